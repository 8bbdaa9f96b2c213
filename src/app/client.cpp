#include "client.h"

#include "browser/browser.h"
#include "platform/clock.h"
#include "platform/texteditor.h"
#include "shell/mainform.h"
#include "shell/presswatcher.h"

#include <QComboBox>
#include <QPushButton>
#include <QToolButton>

namespace tnk {

Client::Client(MainForm& form_, ClientServices services)
    : form(form_), songs(form), verifier(form, songs), harvester(form, songs, verifier),
      search(form, songs, harvester),
      lists(songs, form, form.platform.dialogs, services.editor, services.clock, services.dataFolder),
      shellDownload(form.platform.dialogs, &form), download(form, songs, shellDownload),
      layout(form, windowStack), playback(form, songs), collection(form, songs),
      commands(form, songs, playback, collection), lyricPage(form),
      lyricSearch(form, songs, lyricPage, services.clock), lyricControls(form, songs, lyricSearch),
      lyricNavigation(form, songs, search, lyricControls, verifier, services.editor, services.clock),
      album(form, lyricPage, services.dataFolder)
{
    connectSearch();
    connectPlaying();
    connectControls();
    layout.connectControls();
    connectMediaControls();
    mpris.registerOn(services.mediaBus);
}

// Every connection is direct: each signal is emitted in the middle of its handler, and the slot's
// effects must come at that point.

void Client::connectSearch()
{
    connect(&search, &SearchDriver::heightRestoreRequested, &layout, &PlayerLayout::chkZoomHeight_Click);
    connect(&search, &SearchDriver::historySaveRequested, this, [this] { lists.SaveSongList(true); });
    connect(&search, &SearchDriver::playRequested, &playback, &Playback::PlaySelectedRow);
    connect(&search, &SearchDriver::lyricRefreshRequested, &lyricControls,
            [this] { lyricControls.cmdRefreshLyric_MouseDown(1, 0, 0, 0); });
    connect(&songs, &SongList::historyRequested, this, [this] { lists.LoadSongList(true); });
}

void Client::connectPlaying()
{
    // With lyric search on, playing searches the lyric, and the search starts the player.
    connect(&playback, &Playback::lyricRequested, this,
            [this] { lyricSearch.getLyric(form.txtLyricKey->currentText(), 0, 1); });
    connect(&verifier, &LinkVerifier::playRequested, &playback, &Playback::PlaySelectedRow);
    connect(&commands, &ListCommands::downloadRequested, this,
            [this](int shift) { download.keyDown(ListCommands::D, shift); });
}

void Client::connectControls()
{
    connect(form.cmdHistory, &QToolButton::clicked, this, [this] { lists.LoadSongList(true); });
    // The download button presses D, without modifiers, through the list's key handler.
    connect(form.cmdDown, &QPushButton::clicked, &commands, &ListCommands::cmdDown_Click);
    connect(form.cmdCRC, &QPushButton::clicked, &verifier, &LinkVerifier::cmdCRC_Click);
    connect(form.Command1, &QPushButton::clicked, this, [this] { album.Command1_Click(); });
    // The save and open buttons act on a mouse button being pressed, any button.
    connect(new PressWatcher(*form.cmdSaveMusicList, this), &PressWatcher::pressed, this,
            [this] { lists.SaveSongList(false); });
    connect(new PressWatcher(*form.cmdLoadMusicList, this), &PressWatcher::pressed, this,
            [this] { lists.LoadSongList(false); });
    // The lyric pane asks before it navigates; the answer is needed at once.
    connect(
        &form.wbLyric, &Browser::navigationRequested, &lyricNavigation,
        [this](const QString& address, bool* cancel) { *cancel = lyricNavigation.beforeNavigate(address); },
        Qt::DirectConnection);
}

void Client::connectMediaControls()
{
    // What the player pane's page reports, and the song and the rows around it.
    Browser& player = form.wbPlay;
    connect(&player, &Browser::mediaStateChanged, &mpris, &MprisService::setMediaState);
    connect(&player, &Browser::mediaPositionChanged, &mpris, &MprisService::followPosition);
    // A time-tagged lyric follows the song.
    connect(&player, &Browser::mediaPositionChanged, &lyricPage.sync(), &LyricSync::followPlayerPosition);
    connect(&player, &Browser::mediaSeeked, &mpris, &MprisService::mediaSeeked);
    connect(&playback, &Playback::songPlayed, &mpris, &MprisService::setTrack);
    connect(&lyricNavigation, &LyricNavigation::songPlayed, &mpris, &MprisService::setTrack);
    connect(&lyricNavigation, &LyricNavigation::songPlayed, &playback, &Playback::updateNeighbours);
    connect(&playback, &Playback::neighboursChanged, &mpris, &MprisService::setNeighbours);
    mpris.setMediaState(player.mediaState());
    mpris.setNeighbours(playback.canGoNext(), playback.canGoPrevious());

    // What the desktop asks for.
    connect(&mpris, &MprisService::playRequested, &player, &Browser::mediaPlay);
    connect(&mpris, &MprisService::pauseRequested, &player, &Browser::mediaPause);
    connect(&mpris, &MprisService::stopRequested, &player, &Browser::mediaStop);
    connect(&mpris, &MprisService::seekRequested, &player, &Browser::mediaSeekBy);
    connect(&mpris, &MprisService::positionRequested, &player, &Browser::mediaSetPosition);
    connect(&mpris, &MprisService::volumeRequested, &player, &Browser::mediaSetVolume);
    connect(&mpris, &MprisService::nextRequested, &playback, &Playback::playNext);
    connect(&mpris, &MprisService::previousRequested, &playback, &Playback::playPrevious);
    connect(&mpris, &MprisService::raiseRequested, this, [this] {
        form.setWindowState(form.windowState() & ~Qt::WindowMinimized);
        form.show();
        form.raise();
        form.activateWindow();
    });
    // Quitting closes the window as its close button does; the question it asks waits for the
    // user, so it runs after the bus has had its answer.
    connect(&mpris, &MprisService::quitRequested, &form, &QWidget::close, Qt::QueuedConnection);
}

} // namespace tnk
