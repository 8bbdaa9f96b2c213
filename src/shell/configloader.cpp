/*
 * Runs the start-up configuration request. checkReg checks the network, loads the service's check
 * address in the hidden song browser, and waits for the page. It then reads the last element's
 * content through readConfigAnswer. When the answer is usable, it opens the player and lyric
 * panes. Each failing outcome ends the program through Lifetime before returning false.
 */
#include "configloader.h"

#include "browser/browser.h"
#include "browser/browserwait.h"
#include "configanswer.h"
#include "netcheck.h"
#include "platform/dialogs.h"
#include "platform/lifetime.h"
#include "serviceaddresses.h"

#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace tnk {

namespace {
// Diagnostic lines, quiet unless turned on (QT_LOGGING_RULES="tnk.shell.info=true").
Q_LOGGING_CATEGORY(lcShell, "tnk.shell", QtWarningMsg)
} // namespace

bool ConfigLoader::checkReg(const QString& myID, ServiceConfiguration& config, const QString& lyricKey,
                            QString& searchBoxText)
{
    m_net.chkNet();
    Browser& wbSong = m_panes.wbSong;
    wbSong.Navigate(m_addresses.checkReg(myID));
    waitForReady(wbSong);
    // Nothing after this point runs if the program is already ending, and the panes keep their
    // pages.
    if (m_lifetime.ending())
        return false; // ended while waiting, by a click on the splash window

    // The answer is the content of the document's last element.
    QString answer;
    // An empty document leaves the answer empty, and readConfigAnswer treats that as EndSilently.
    const int count = wbSong.elementCount();
    if (count > 0)
        answer = configAnswerText(wbSong.innerHTML(count - 1));

    switch (readConfigAnswer(answer, config)) {
    case ConfigOutcome::EndSilently:
    // A restart request and an answer with no records both end the program without a message.
    case ConfigOutcome::Restart:
        m_lifetime.endProgram();
        return false;
    case ConfigOutcome::ShowErrorAndEnd:
        qCInfo(lcShell, "configuration answer not usable: %s", qUtf8Printable(wbSong.LocationURL()));
        m_dialogs.MsgBox(u"网络连接出错，可能是网络不通或者网速太慢所致，请稍后再试！"_s);
        m_lifetime.endProgram();
        return false;
    case ConfigOutcome::Applied:
        break;
    }
    if (config.defaultsinger)
        searchBoxText = *config.defaultsinger;

    // The player's start address carries the pane's current width. This call and the next run only
    // after an Applied outcome.
    m_panes.wbPlay.Navigate(m_addresses.playerStart(m_panes.wbPlay.Width(), lyricKey));
    m_panes.wbLyric.Navigate(m_addresses.lyricStart());
    return true;
}

void ConfigLoader::expectCheckReg(const QString& myID)
{
    // Uses the same checkReg address that checkReg navigates to, so the early request and the
    // later one match.
    m_panes.wbSong.expectNavigations({m_addresses.checkReg(myID)}, {});
}

} // namespace tnk
