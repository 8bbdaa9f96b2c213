#pragma once

#include "service/library/library.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tnk::service {

// The stand-in music search engine. Its result pages are read by the client's harvester, which
// knows no layout and relies on three traits only: every result sits in table cells; a result
// cell's markup holds the media address after an "http://" and ending in a known extension;
// sizes stand alone in cells as a number, a blank and "m" or "k". Cells whose markup holds the
// engine's domain are the engine's own and are skipped. So:
//
//   - the engine's own links (other pages, other searches) name the engine as "localhost", and
//     media addresses name the same server as "127.0.0.1";
//   - every layout cell around the results holds an engine link, so it is never read as a result;
//   - a result row's cells are: number, title (one media link and nothing else), singer (links
//     to new searches), album, size (only the size text), format, duration;
//   - the header row uses <th>, which the harvester never looks at;
//   - the markup is written the way a browser serializes it back (double-quoted attributes,
//     explicit <tbody>), so a cell's innerHTML is exactly the text between its tags here.
//
// Everything below is a pure function of its inputs.

constexpr size_t ResultsPerPage = 30;

// The client's no-result phrase: a lyric page that holds it is read as "nothing found".
inline constexpr const char* NoResultPhrase = "建议您检查输入文字有无错误";

struct EngineHosts
{
    std::string engineBase; // "http://localhost:PORT/"
    std::string mediaBase;  // "http://127.0.0.1:PORT/"
};

// `listenHost` is the address the service listens on; media addresses use a loopback address of
// the same family.
EngineHosts engineHosts(int port, const std::string& listenHost = "127.0.0.1");

// The engine's format codes ("lm"): -1 (or anything else) all, 0 mp3, 1 RealMedia, 2 wma.
enum class FormatFilter
{
    All,
    Mp3,
    Real,
    Wma,
};

FormatFilter formatFilterFromCode(std::string_view code);
std::string formatCode(FormatFilter filter);
bool formatAccepts(FormatFilter filter, const std::string& extension);

struct SearchQuery
{
    std::string keyword; // decoded, blanks trimmed, bounded
    FormatFilter format = FormatFilter::All;
    size_t offset = 0; // "pn"
};

// Reads "lm", "word" and "pn" from a raw query. The word may come percent-encoded (UTF-8, as
// browsers send it) or as raw bytes; "+" is a blank; text that is not UTF-8 is read as GB18030.
SearchQuery parseSearchQuery(std::string_view rawQuery);

// The keyword's words: case-folded, split at blanks, at most a bounded number.
std::vector<std::string> keywordWords(std::string_view keyword);

// Songs whose title, singer, album or file name hold every word of the keyword (case-insensitive),
// best first: title hits weigh more than singer hits, which weigh more than album hits; equal
// scores keep library order. An empty keyword finds nothing.
std::vector<const Song*> findSongs(const Library& library, std::string_view keyword, FormatFilter format);

// Like findSongs, among the songs that have a lyric file.
std::vector<const Song*> findLyricSongs(const Library& library, std::string_view keyword);

// "3.5 m" from 1 MiB up (one decimal), else "700 k" (kibibytes, rounded up).
std::string sizeText(std::uint64_t bytes);

// "m:ss", or "--" when unknown.
std::string durationText(int seconds);

// The percent-encoded path of a library file below its media folder (see mediaFolder()): every byte but
// letters, digits,
// "-", "_", "~" and "/" is encoded, dots too except the one before the extension (so that no
// folder or name can look like a media extension to the harvester), and an "o" of any
// "localhost" in a name (so that no name looks like the engine). `repeat` adds that many "./"
// segments before the file name: the same file under another spelling.
std::string mediaPath(std::string_view relativePath, int repeat = 0);

// The song search's result page for `matches` (all matches of the query; the page shows the 30
// from the query's offset).
std::string resultPage(const EngineHosts& hosts, const SearchQuery& query,
                       const std::vector<const Song*>& matches);

// The lyric search's page: with a song and its lyric lines, the lyric between
// <div class="lrc"> and <div class="lrcend"> (title in <b>, lines in one <p> separated by <br>);
// without a song, a page with the no-result phrase. `others` are further matches, linked.
std::string lyricPage(const EngineHosts& hosts, std::string_view keyword, const Song* song,
                      const std::vector<std::string>& lines, const std::vector<const Song*>& others);

} // namespace tnk::service
