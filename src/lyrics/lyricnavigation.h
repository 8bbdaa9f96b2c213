#pragma once

#include "lyriclink.h"

#include <QDateTime>
#include <QObject>
#include <QString>

namespace tnk {

class Clock;
class LinkChecker;
class LyricControls;
class MainForm;
class SearchDriver;
class SongList;
class TextEditor;
struct LyricPageTexts;

// The lines of a lyric file, CR LF after each, in the order they are written: a header, the
// formatted lyric, and a footer with the time of saving; for a time-tagged lyric, the timed
// lyric file of formatTimedLyric.
QString lyricFileText(const QString& strLyricText, const LyricPageTexts& texts, const QDateTime& savedAt);

// The lyric pane's navigation handling: save requests write the lyric file; "?ZQV_SN=" addresses
// are cancelled and become a collected song's play, a song search or a lyric search. The pane's
// hook decides from the address at once; the work runs from the event loop right after.
class LyricNavigation : public QObject
{
    Q_OBJECT
public:
    // `links` checks a collected song's address before it is played.
    LyricNavigation(MainForm& form, SongList& songs, SearchDriver& search, LyricControls& controls,
                    LinkChecker& links, TextEditor& editor, const Clock& clock);

    // The lyric pane's navigation hook: true when the navigation is cancelled. What the address
    // asks for is queued.
    bool beforeNavigate(const QString& address);

    // What an address asks for, done now (the queued part of beforeNavigate).
    void handle(const LyricLink& link);

    // Saves the kept lyric through the save dialog into a lyric file and opens it in the editor.
    void saveLyric();

    // The lyric pane got the keyboard focus: the typed-address bar goes.
    void wbLyric_GotFocus();

signals:
    // A collected song of the lyric pane was sent to the player: its name and address.
    void songPlayed(const QString& name, const QString& address);

private:
    void playCollectedSong(const QString& name, const QString& songUrl);

    MainForm& m_form;
    SongList& m_songs;
    SearchDriver& m_search;
    LyricControls& m_controls;
    TextEditor& m_editor;
    LinkChecker& m_links;
    const Clock& m_clock;
};

} // namespace tnk
