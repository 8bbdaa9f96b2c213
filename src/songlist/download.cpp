#include "download.h"

#include "platform/dialogs.h"
#include "platform/filedownload.h"
#include "shell/mainform.h"
#include "shell/textutil.h"
#include "songlist.h"

#include <QLabel>

using namespace Qt::StringLiterals;

namespace tnk {

namespace {

// A web song of someone else's: the maker's own pages (the welcome row, the home page shown as
// playing at start) and local paths are never handed to the download.
bool isWebSong(const QString& url)
{
    return url.contains(u"http://"_s) && !url.contains(u"corvane"_s);
}

} // namespace

Download::Download(MainForm& form, SongList& songs, ShellDownload& shell)
    : m_form(form), m_songs(songs), m_shell(shell)
{}

QString Download::question(const QString& selectedTitle, const QString& playingTitle)
{
    const QString br = u"\r"_s;
    return u"温馨提示："_s % br % br % u"◎按\"是\",下载所选中的歌曲:"_s % br % br % u"    "_s %
           trimBlanks(selectedTitle) % br % br % u"◎按\"否\"，下载正在播放的歌曲:"_s % br % br % u"    "_s %
           trimBlanks(playingTitle) % br % br % u"◎按\"取消=不下载\""_s;
}

void Download::keyDown(int keyCode, int shift)
{
    if (keyCode != KeyD || !m_songs.list1OK())
        return;
    const int row = m_songs.selected();
    const QString selectedUrl = m_songs.url(row);
    const QString playingUrl = m_form.lblPlaying->text();

    if (!isWebSong(selectedUrl))
        return;
    // Nothing from the web is playing (the home page at start, or a typed local file), or the
    // selected row is the song playing: there is only one song to mean.
    if (!isWebSong(playingUrl) || selectedUrl == playingUrl) {
        m_shell.download(selectedUrl);
        return;
    }
    if (shift != 0) {
        if (shift == CtrlMask)
            m_shell.download(selectedUrl);
        else if (shift == AltMask)
            m_shell.download(playingUrl);
        return;
    }
    switch (m_form.platform.dialogs.MsgBox(question(m_songs.title(row), m_form.state.nowPlayingTitle),
                                           Dialogs::Buttons::YesNoCancel, u"Tunoka 下载"_s)) {
    case Dialogs::Answer::Yes:
        m_shell.download(selectedUrl);
        break;
    case Dialogs::Answer::No:
        m_shell.download(playingUrl);
        break;
    default:
        break;
    }
}

} // namespace tnk
