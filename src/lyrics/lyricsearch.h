#pragma once

#include "lyrictext.h"

#include <QString>

namespace tnk {

class Clock;
class LyricPage;
class MainForm;
class SongList;

// The values the lyric page and the lyric file name beside the service addresses.
LyricPageTexts lyricPageTexts(const MainForm& form);

// Finds a song's lyric through the engine's lyric search and writes it into the lyric pane, under
// the page head, with a footer; keeps its plain text for saving; and, when asked, plays the
// selected song afterwards.
class LyricSearch
{
public:
    LyricSearch(MainForm& form, SongList& songs, LyricPage& page, const Clock& clock);

    // Returns once the result page has loaded and the lyric page is written; yields to the event
    // loop while the page loads. `pgNum` is not used. With `replayOrNot` 1 the selected row is
    // played afterwards, when the result page had any content.
    void getLyric(const QString& sn, int pgNum, int replayOrNot);

private:
    MainForm& m_form;
    SongList& m_songs;
    LyricPage& m_page;
    const Clock& m_clock;
};

} // namespace tnk
