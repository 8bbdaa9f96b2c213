#include "client.h"

#include "platform/clock.h"
#include "platform/texteditor.h"
#include "shell/mainform.h"

#include <QComboBox>
#include <QEvent>
#include <QPushButton>
#include <QToolButton>

namespace tnk {

Client::Client(MainForm& form_, ClientServices services)
    : form(form_), songs(form), harvester(form, songs), search(form, songs, harvester),
      lists(songs, form, form.platform.dialogs, services.editor, services.clock, services.dataFolder),
      shellDownload(form.platform.dialogs, &form), download(form, songs, shellDownload),
      layout(form, windowStack), playback(form, songs), collection(form, songs),
      commands(form, songs, playback, collection), verifier(form, songs), lyricPage(form),
      lyricSearch(form, songs, lyricPage, services.clock), lyricControls(form, songs, lyricSearch),
      lyricNavigation(form, songs, search, lyricControls, services.editor, services.clock),
      album(form, lyricPage, services.dataFolder)
{
    songs.setHistoryLoader([this] { lists.LoadSongList(true); });

    SearchDriver::Hooks hooks;
    hooks.saveHistory = [this] { lists.SaveSongList(true); };
    hooks.zoomHeightClick = [this] { layout.chkZoomHeight_Click(); };
    hooks.playSelectedRow = [this] { playback.PlaySelectedRow(); };
    hooks.refreshLyric = [this] { lyricControls.cmdRefreshLyric_MouseDown(1, 0, 0, 0); };
    search.setHooks(std::move(hooks));

    connect(form.cmdHistory, &QToolButton::clicked, this, [this] { lists.LoadSongList(true); });
    // The download button presses D, without modifiers, through the list's key handler.
    connect(form.cmdDown, &QPushButton::clicked, this, [this] { commands.cmdDown_Click(); });
    harvester.setLinkVerifier([this](const QString& link) { return verifier.chkSongUrl(link); });
    verifier.playSelectedRow = [this] { playback.PlaySelectedRow(); };
    // With lyric search on, playing searches the lyric, and the search starts the player.
    playback.getLyric = [this] { lyricSearch.getLyric(form.txtLyricKey->currentText(), 0, 1); };
    lyricNavigation.setLinkChecker([this](const QString& link) { return verifier.chkSongUrl(link); });
    connect(form.cmdCRC, &QPushButton::clicked, this, [this] { verifier.cmdCRC_Click(); });
    connect(form.Command1, &QPushButton::clicked, this, [this] { album.Command1_Click(); });
    commands.download = [this](int shift) { download.keyDown(ListCommands::D, shift); };
    layout.connectControls();
    // The save and open buttons act on a mouse button being pressed, any button.
    form.cmdSaveMusicList->installEventFilter(this);
    form.cmdLoadMusicList->installEventFilter(this);
}

bool Client::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == form.cmdSaveMusicList) {
            lists.SaveSongList(false);
            return true;
        }
        if (watched == form.cmdLoadMusicList) {
            lists.LoadSongList(false);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tnk
