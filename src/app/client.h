#pragma once

#include "album/albumpage.h"
#include "layout/playerlayout.h"
#include "linkcheck/linkverifier.h"
#include "lyrics/lyriccontrols.h"
#include "lyrics/lyricnavigation.h"
#include "lyrics/lyricpage.h"
#include "lyrics/lyricsearch.h"
#include "mpris/mprisservice.h"
#include "platform/filedownload.h"
#include "platform/windowstack.h"
#include "search/harvester.h"
#include "search/searchdriver.h"
#include "songlist/collection.h"
#include "songlist/download.h"
#include "songlist/listcommands.h"
#include "songlist/listfiles.h"
#include "songlist/playback.h"
#include "songlist/songlist.h"

#include <QDBusConnection>
#include <QObject>

namespace tnk {

class Clock;
class MainForm;
class TextEditor;

// What the subsystems need beyond the main window's own platform pieces.
struct ClientServices
{
    TextEditor& editor;
    const Clock& clock;
    QString dataFolder; // where the history list and other files of the client live
    // The bus the desktop's media controls are offered on (the session bus); by default none, and
    // then the client has no media controls.
    QDBusConnection mediaBus{QString()};
};

// The subsystems of the client, built on one main window and wired to its controls and to
// each other: the subsystems emit signals and offer slots, and this is the one place that
// connects them. It must be destroyed before the window.
class Client : public QObject
{
    Q_OBJECT
public:
    Client(MainForm& form, ClientServices services);

    MainForm& form;
    SongList songs;
    LinkVerifier verifier; // link checks during searches and the command bar's verify button
    Harvester harvester;
    SearchDriver search;
    ListFiles lists;
    QtWindowStack windowStack;
    QtShellDownload shellDownload;
    Download download; // the list's key D reaches it through download.keyDown(keyCode, shift)
    PlayerLayout layout;
    Playback playback;
    Collection collection;
    ListCommands commands; // the list's keys and the command bar's modify and delete
    LyricPage lyricPage;
    LyricSearch lyricSearch;
    LyricControls lyricControls;     // the lyric buttons, keyword box and switch
    LyricNavigation lyricNavigation; // the lyric pane's links and its focus
    AlbumPage album;                 // the hidden Command1's picture picker and the album page
    MprisService mpris;              // the desktop's media controls, on the player pane and the list

private:
    void connectSearch();
    void connectPlaying();
    void connectControls();
    void connectMediaControls();
};

} // namespace tnk
