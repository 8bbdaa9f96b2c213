#include "lyricsync.h"

#include "browser/browser.h"

using namespace Qt::StringLiterals;

namespace tnk {

LyricSync::LyricSync(Browser& pane) : m_pane(pane)
{
    connect(&m_pane, &Browser::loadFinished, this, &LyricSync::onLoadFinished);
}

void LyricSync::pageStarted()
{
    m_shown = Shown::Other;
}

void LyricSync::timedLyricWritten()
{
    // The writes wait for the refresh that starts every written page; the page is there when
    // that load has ended.
    if (m_pane.ReadyState() == Browser::ReadyComplete) {
        m_shown = Shown::Timed;
        follow();
    } else {
        m_shown = Shown::TimedComing;
    }
}

bool LyricSync::followsPlayer() const
{
    return m_shown == Shown::Timed && m_pane.ReadyState() == Browser::ReadyComplete;
}

void LyricSync::onLoadFinished()
{
    if (m_shown == Shown::TimedComing) {
        m_shown = Shown::Timed;
        // A paused player tells nothing more: the line of its last position shows at once.
        follow();
    } else {
        // Any other load (a link, a reload) has replaced the timed lyric page.
        m_shown = Shown::Other;
    }
}

void LyricSync::followPlayerPosition(qint64 positionMs)
{
    m_positionMs = positionMs;
    follow();
}

void LyricSync::follow()
{
    if (m_positionMs < 0 || !followsPlayer())
        return;
    m_pane.runScript(u"window.tnkFollow && tnkFollow(%1);"_s.arg(m_positionMs));
}

} // namespace tnk
