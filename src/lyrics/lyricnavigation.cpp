/*
 * Turns lyric pane navigations into work. beforeNavigate parses the address and queues handle.
 * handle saves the lyric, plays a collected song once LinkChecker has checked its address, or
 * starts a song or lyric search through SearchDriver and LyricControls. saveLyric writes
 * lyricFileText's text as GBK bytes and opens the file in the editor. The constructor watches the
 * application's focus so that focus entering the pane hides Frame2.
 */
#include "lyricnavigation.h"

#include "browser/browser.h"
#include "formatlyric.h"
#include "lyriccontrols.h"
#include "lyricsearch.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/gbktext.h"
#include "platform/texteditor.h"
#include "search/linkchecker.h"
#include "search/searchdriver.h"
#include "shell/mainform.h"
#include "shell/textutil.h"
#include "songlist/songlist.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace tnk {

namespace {
// Diagnostic lines, quiet unless turned on (QT_LOGGING_RULES="tnk.lyrics.info=true").
Q_LOGGING_CATEGORY(lcLyrics, "tnk.lyrics", QtWarningMsg)

const QString CrLf = u"\r\n"_s;
// A name holding this marker asks for a lyric search only; handle removes the marker before it
// fills the boxes.
const QString OnlySearchLyric = u"flagonlysearchlyric"_s;

// The system's general date form: the short date and the time with seconds.
QString generalDate(const QDateTime& time)
{
    // The date follows the system locale's short form and the time is always 24-hour with seconds,
    // e.g. the date, then "14:05:09".
    const QLocale locale = QLocale::system();
    return locale.toString(time.date(), QLocale::ShortFormat) + u' ' + time.time().toString(u"HH:mm:ss"_s);
}

bool isInside(const QWidget* widget, const QWidget* container)
{
    // The widget itself counts as inside, so focus on the pane's own widget matches as well as
    // focus on its children.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (w == container)
            return true;
    }
    return false;
}

} // namespace

QString lyricFileText(const QString& strLyricText, const LyricPageTexts& texts, const QDateTime& savedAt)
{
    // A time-tagged lyric stays a timed lyric file, which players read; the greeting, the hint
    // and the footer would be lines they cannot place.
    if (const QString timed = formatTimedLyric(strLyricText); !timed.isEmpty())
        return timed;
    // Every entry, the last included, gets CR LF; the empty entries make blank lines, and
    // formatLyric's entry may hold several lines of its own.
    const QString indent = u"    "_s;
    const QStringList lines = {
        QString(),
        indent + u"Corvane("_s + texts.homePageUrl + u") Tunoka 欢迎您"_s,
        QString(),
        indent +
            u"提示：您可以将下面的歌词编辑成您的MP3机所需的同步歌词格式，以供您的MP3机同步显示歌词时使用。"_s,
        formatLyric(strLyricText),
        indent + lyricRule(),
        indent + u"歌词输出自:Corvane Tunoka "_s,
        indent + u"官方下载网址:"_s + texts.announcementUrl,
        indent + u"存储时间:"_s + generalDate(savedAt),
        indent + lyricRule(),
    };
    QString text;
    for (const QString& line : lines)
        text += line + CrLf;
    return text;
}

LyricNavigation::LyricNavigation(MainForm& form, SongList& songs, SearchDriver& search,
                                 LyricControls& controls, LinkChecker& links, TextEditor& editor,
                                 const Clock& clock)
    : m_form(form), m_songs(songs), m_search(search), m_controls(controls), m_editor(editor), m_links(links),
      m_clock(clock)
{
    // focusChanged fires for every focus move in the application; only a new focus widget inside
    // the pane counts, and nothing happens while the pane has no widget or focus left the
    // application.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        const QWidget* pane = m_form.wbLyric.widget();
        if (pane && now && isInside(now, pane))
            wbLyric_GotFocus();
    });
}

bool LyricNavigation::beforeNavigate(const QString& address)
{
    // The link is read from the keyword box as it is now and is captured by value, so the queued
    // work sees this address even if the box changes first.
    const LyricLink link = parseLyricLink(address, m_form.txtLyricKey->currentText());
    // The browser asks from inside its own callback: the network check (which may show a box) and
    // the work the address asks for run from the event loop right after.
    QTimer::singleShot(0, this, [this, link] {
        m_form.net.chkNet();
        handle(link);
    });
    // Only a command cancels the navigation; a save and any other address let it go on.
    return link.kind == LyricLink::Kind::Command;
}

void LyricNavigation::handle(const LyricLink& link)
{
    MainForm& f = m_form;
    if (link.kind == LyricLink::Kind::Save) {
        saveLyric();
        return;
    }
    if (link.kind != LyricLink::Kind::Command)
        return;

    // Both boxes take the name before any search starts, because the searches read the boxes.
    f.txtSN->setCurrentText(link.name);
    f.txtLyricKey->setCurrentText(link.name);
    if (link.hasZm)
        f.state.strZm = link.zm;

    // A song address wins over the empty-name and marker checks, so a collected song plays even
    // with an empty name.
    if (!link.songUrl.isEmpty()) {
        playCollectedSong(link.name, link.songUrl);
        return;
    }
    if (link.name.isEmpty())
        return;
    if (link.name.contains(OnlySearchLyric)) {
        QString word = link.name;
        word.remove(OnlySearchLyric);
        f.txtLyricKey->setCurrentText(word);
        f.txtSN->setCurrentText(word);
        m_controls.cmdRefreshLyric_MouseDown(0, 0, 0, 0);
        return;
    }
    // An ordinary name runs the song search first, and then a lyric search only while the lock
    // switch is checked.
    m_search.cmdGO_MouseDown(1);
    if (f.chkLockLyric->isChecked())
        m_controls.cmdRefreshLyric_MouseDown(0, 0, 0, 0);
}

void LyricNavigation::playCollectedSong(const QString& name, const QString& songUrl)
{
    MainForm& f = m_form;
    // The colour and the stop state change before the check, so they stay changed even when the
    // check fails and the user declines.
    m_songs.setColour(SongList::Green);
    f.state.stop.clear();
    const QString checkAddress = songCheckAddress(songUrl);
    // The check uses the address cut at "&curPg". Only -1 counts as invalid; any other verdict
    // plays the song.
    const int verdict = m_links.chkSongUrl(checkAddress);
    if (verdict == -1) {
        const Dialogs::Answer answer = f.platform.dialogs.MsgBox(u"当前所收藏的URL无效,要重新搜索歌曲吗？"_s,
                                                                 Dialogs::Buttons::YesNo, u"歌曲地址无效"_s);
        if (answer != Dialogs::Answer::Yes)
            return;
        // A link count of 0 becomes 5 before the new search, so that search still checks links.
        if (wholeNumber(f.cmbCRC->currentText()) == 0)
            f.cmbCRC->setCurrentText(u"5"_s); // the new search verifies its first five links
        m_search.cmdGO_MouseDown(0);
        return;
    }
    // The player gets the full song address, "&curPg" part included, while lblPlaying keeps the
    // cut address.
    f.wbPlay.Navigate(f.addresses.play(f.state.myID, f.wbPlay.Width(), songUrl, name));
    f.Label1->hide();
    f.lblPlaying->hide();
    f.lblPlaying->setText(checkAddress);
    // The signal goes out even for an empty name; only the lyric search after it needs a name.
    emit songPlayed(name, songUrl);
    if (name.isEmpty())
        return;
    if (f.chkLockLyric->isChecked())
        m_controls.cmdRefreshLyric_MouseDown(0, 0, 0, 0);
}

void LyricNavigation::saveLyric()
{
    MainForm& f = m_form;
    // For the keyword "title singer" the dialog proposes "title singer_歌词.tnk".
    const QString proposed = trimBlanks(f.txtLyricKey->currentText()) + u"_歌词.tnk"_s;
    const QString path = f.platform.dialogs.GetSaveFileName(u"(*.tnk)|*.tnk"_s, proposed);
    // A cancelled dialog gives an empty path: nothing is written and the editor is not started.
    if (path.isEmpty())
        return;
    // A file that cannot be written is passed over in silence; the editor is started anyway.
    QFile file(path);
    // Truncate replaces any existing file's content with the new lyric text.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(toGbkFileBytes(lyricFileText(f.state.strLyricText, lyricPageTexts(f), m_clock.now())));
    else
        qCInfo(lcLyrics, "lyric file not written: %s: %s", qUtf8Printable(path),
               qUtf8Printable(file.errorString()));
    file.close();
    m_editor.open(QFileInfo(path).absoluteFilePath());
}

void LyricNavigation::wbLyric_GotFocus()
{
    if (!m_form.Frame2->isHidden())
        m_form.Frame2->hide();
}

} // namespace tnk
