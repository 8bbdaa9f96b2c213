// The lyric extraction: one whole getLyric over a lyric result page on the real main window. The
// page is built as the fetching browser builds it; each element's content is searched for the
// song's words, the no-result phrase and the configured markers, the lyric part is cut out,
// converted and written as the lyric page (as timed lines when it is time-tagged), and its plain
// text kept; the kept text then goes through formatLyric and formatTimedLyric as a save does.
//
// Input: three lines (the lyric keyword box's text, the begin and end markers in their configured
// form with "[" and "]"), then the page's bytes (UTF-8 or declared by the page).
#include "harness/fuzzform.h"
#include "harness/fuzzinput.h"
#include "lyrics/formatlyric.h"
#include "lyrics/lyricpage.h"
#include "lyrics/lyricsearch.h"

#include <QComboBox>
#include <cstddef>
#include <cstdint>

using namespace Qt::StringLiterals;
using namespace tnk;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startOffscreenApplication();
    fuzz::fuzzForm();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzForm& f = fuzz::fuzzForm();
    f.reset();
    const fuzz::HeadedInput input = fuzz::splitHeadLines(data, size, 3);

    MainForm& form = *f.form;
    form.state.config.strsearchlyric1 = u"http://localhost/lrc?word="_s;
    form.state.config.strsearchlyric2 = u"&pn=0"_s;
    form.state.config.strbeginflag = QString::fromUtf8(input.lines.at(1));
    form.state.config.strendflag = QString::fromUtf8(input.lines.at(2));
    // A row to play afterwards, so that the replay path runs too.
    f.songs->AppendRow(u"1[未知,mp3,未验].林夏"_s, u"http://127.0.0.1/media/a.mp3"_s);
    f.songs->select(0);

    f.wbSong->setPage(fuzz::documentFromBytes(input.body, "text/html"));
    LyricPage page(form);
    LyricSearch search(form, *f.songs, page, f.clock);
    search.getLyric(QString::fromUtf8(input.lines.at(0)), 1, 1);

    if (!f.wbLyric->written().endsWith(u"</body></html>\n"_s))
        fuzz::fail("the lyric page was not finished with its footer");
    formatLyric(form.state.strLyricText);
    formatTimedLyric(form.state.strLyricText);
    return 0;
}
