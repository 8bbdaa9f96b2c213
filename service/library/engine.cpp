/*
 * Builds the search engine's HTML pages from the music library. parseSearchQuery turns the raw
 * query into a keyword, a format and an offset. findSongs and findLyricSongs split the keyword
 * into folded words and rank the songs that match. resultPage and lyricPage render a search form,
 * format tabs, page links and result rows, with every address built from EngineHosts. Text that
 * the harvesting client reads is reshaped so that it never looks like a media address or like a
 * link already on the page.
 */
#include "service/library/engine.h"

#include "service/library/media.h"
#include "service/text/query.h"
#include "service/text/text.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace tnk::service {

namespace {

// A keyword longer than this is cut: nobody types a paragraph into a search box.
constexpr size_t MaxKeywordBytes = 200;
// Words after the sixteenth are ignored.
constexpr size_t MaxWords = 16;
// A larger pn is clamped to this offset.
constexpr size_t MaxOffset = 1000000;
// Page links shown around the current page.
constexpr size_t PageLinks = 10;
// The lyric page lists at most this many other songs.
constexpr size_t MaxOtherLyrics = 10;

// Replaced by an ASCII space before splitting, so this space separates words too.
const char* const IdeographicSpace = "\xE3\x80\x80";

// Text of a cell the harvester may read: a song's own name must not look like a media address,
// an extension or the engine. A <wbr> (no visible mark; gone when the tags are stripped) breaks
// up "http:" + "//", "local" + "host", and "." + any media extension.
std::string cellText(std::string_view value)
{
    std::string out;
    out.reserve(value.size() + 16);
    // Each step emits `keep` bytes, HTML-escaped, and then an optional <wbr>.
    for (size_t i = 0; i < value.size(); ++i) {
        bool breakAfter = false;
        size_t keep = 1;
        const std::string_view rest = value.substr(i);
        if (startsWithIgnoringCase(rest, "http://")) {
            // Five bytes are kept before the break, giving "http:<wbr>//…" and "local<wbr>host".
            // The rest is emitted on later steps.
            keep = 5;
            breakAfter = true;
        } else if (startsWithIgnoringCase(rest, "localhost")) {
            keep = 5;
            breakAfter = true;
        } else if (value[i] == '.') {
            for (const std::string& extension : mediaExtensions()) {
                if (startsWithIgnoringCase(rest, extension))
                    breakAfter = true;
            }
        }
        out += htmlSerializedText(value.substr(i, keep));
        // Steps past the extra bytes just emitted; when keep is 1, only the loop advances i.
        i += keep - 1;
        if (breakAfter)
            out += "<wbr>";
    }
    return out;
}

bool contains(const std::string& haystack, const std::string& needle)
{
    return haystack.find(needle) != std::string::npos;
}

// -1: not every word matches.
int matchScore(const Song& song, const std::vector<std::string>& words, const std::string& whole)
{
    // The first pass, against foldedAll, rejects a song before any per-field check runs.
    for (const std::string& word : words) {
        if (!contains(song.foldedAll, word))
            return -1;
    }
    int score = 0;
    for (const std::string& word : words) {
        const bool title = contains(song.foldedTitle, word);
        const bool artist = contains(song.foldedArtist, word);
        const bool album = contains(song.foldedAlbum, word);
        // A word found in foldedAll but in none of these four fields still rejects the song.
        if (!title && !artist && !album && !contains(song.foldedFileName, word))
            return -1;
        // Each word scores 4 in the title, 3 in the artist and 1 in the album, and 0 when found
        // only in the file name. "hello adele" against title "Hello" and artist "Adele" scores 4 +
        // 3 = 7.
        score += (title ? 4 : 0) + (artist ? 3 : 0) + (album ? 1 : 0);
    }
    // A keyword equal to the whole folded title adds 8, and one equal to the artist adds 4. So
    // "hello" against the title "Hello" scores 4 + 8 = 12.
    if (song.foldedTitle == whole)
        score += 8;
    if (song.foldedArtist == whole)
        score += 4;
    return score;
}

std::vector<const Song*> rankedMatches(const Library& library, std::string_view keyword,
                                       bool (*accept)(const Song&, FormatFilter), FormatFilter format)
{
    const std::vector<std::string> words = keywordWords(keyword);
    if (words.empty())
        return {};
    // Words are joined by single spaces, so "  Hello   World" is compared as "hello world".
    std::string whole;
    for (const std::string& word : words)
        whole += (whole.empty() ? "" : " ") + word;

    std::vector<std::pair<int, const Song*>> scored;
    for (const Song& song : library.songs()) {
        if (!accept(song, format))
            continue;
        const int score = matchScore(song, words, whole);
        if (score >= 0)
            scored.emplace_back(score, &song);
    }
    // stable_sort keeps library order among equal scores, so the same search pages the same way
    // each time.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<const Song*> result;
    result.reserve(scored.size());
    for (const auto& entry : scored)
        result.push_back(entry.second);
    return result;
}

std::string searchAddress(const EngineHosts& hosts, std::string_view keyword, FormatFilter format,
                          size_t offset)
{
    // pn carries the offset of the first result, not a page number; parseSearchQuery reads it back
    // the same way.
    return hosts.engineBase + "m?lm=" + formatCode(format) + "&word=" + percentEncode(keyword, ".") +
           "&pn=" + std::to_string(offset);
}

std::string lyricAddress(const EngineHosts& hosts, std::string_view keyword)
{
    // A lyric search always starts at pn=0, since the lyric page has no paging.
    return hosts.engineBase + "lrc?word=" + percentEncode(keyword, ".") + "&pn=0";
}

std::string link(const std::string& href, const std::string& content)
{
    return "<a href=\"" + htmlSerializedAttribute(href) + "\">" + content + "</a>";
}

const char* const PageStyle =
    "body{margin:0;font:14px/1.6 sans-serif;color:#222;background:#fff}"
    "table.layout{border-collapse:collapse}td.frame{padding:10px 16px}"
    "form.search{margin:6px 0 10px}div.tabs a,div.tabs b{margin-right:10px}"
    "div.info{color:#666;margin:8px 0}div.none{margin:24px 0;color:#444}"
    "table.list{border-collapse:collapse;margin:6px 0}"
    "table.list th{background:#eef3fa;text-align:left;padding:4px 8px;font-weight:normal;color:#555}"
    "table.list td{padding:4px 8px;border-bottom:1px solid #eee}"
    "div.pages{margin:14px 0}div.pages a,div.pages b{margin-right:8px}"
    "div.lrc{margin:12px 0;padding:10px 14px;background:#f8f8f4;line-height:1.9}"
    "div.more{margin:10px 0;color:#666}div.more a{margin-right:12px}";

std::string pageStart(std::string_view title)
{
    return std::string("<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>") +
           htmlSerializedText(title) + "</title><style>" + PageStyle + "</style></head>\n<body>\n";
}

// The outer layout table. Its cell holds the search form, whose action names the engine, so the
// harvester never takes the whole page for one result.
std::string layoutStart(const EngineHosts& hosts, std::string_view keyword, FormatFilter format, bool lyric)
{
    std::string out = "<table class=\"layout\" width=\"100%\" cellspacing=\"0\" cellpadding=\"0\"><tbody><tr>"
                      "<td class=\"frame\">\n";
    // The form submits word and pn, plus lm for songs, to the same "m" or "lrc" route that the
    // links use.
    out += "<form class=\"search\" action=\"" +
           htmlSerializedAttribute(hosts.engineBase + (lyric ? "lrc" : "m")) + "\" method=\"get\">" +
           link(hosts.engineBase + "m?lm=-1&word=&pn=0", "<b>音乐搜索</b>") + " ";
    if (!lyric)
        out += "<input type=\"hidden\" name=\"lm\" value=\"" + formatCode(format) + "\">";
    out +=
        "<input type=\"text\" name=\"word\" size=\"36\" value=\"" + htmlSerializedAttribute(keyword) + "\">";
    out += "<input type=\"hidden\" name=\"pn\" value=\"0\">";
    out += std::string("<input type=\"submit\" value=\"") + (lyric ? "搜索歌词" : "搜索歌曲") + "\"> ";
    // Links to the other kind of search with the same keyword; a song search reached this way uses
    // every format.
    out += lyric ? link(searchAddress(hosts, keyword, FormatFilter::All, 0), "搜索歌曲")
                 : link(lyricAddress(hosts, keyword), "搜索歌词");
    out += "</form>\n";
    return out;
}

std::string layoutEnd()
{
    return "</td></tr></tbody></table>\n</body></html>\n";
}

// The singer cell: each singer of "A & B" linked to a search of its own.
std::string singerCell(const EngineHosts& hosts, const std::string& artist)
{
    if (artist.empty())
        return "未知歌手";
    // The CJK separators are multibyte UTF-8 strings, so they are found as substrings, never as
    // single bytes.
    static const std::vector<std::string> separators = {"&", "/", ",", ";", "、", "，", "；"};
    std::string out;
    size_t start = 0;
    while (start < artist.size()) {
        size_t next = std::string::npos;
        size_t length = 0;
        // Takes the earliest separator in the rest of the name; on a tie, the one earlier in the
        // list wins.
        for (const std::string& separator : separators) {
            const size_t at = artist.find(separator, start);
            if (at < next) {
                next = at;
                length = separator.size();
            }
        }
        const size_t end = next == std::string::npos ? artist.size() : next;
        // Spaces around each name are trimmed. An empty piece, as in "A && B", gets no link, but
        // its separator is still printed.
        const std::string name = trimmed(std::string_view(artist).substr(start, end - start));
        if (!name.empty())
            out += link(searchAddress(hosts, name, FormatFilter::All, 0), htmlSerializedText(name));
        if (next == std::string::npos)
            break;
        // The separator is echoed between spaces: "A&B" gives a link for A, then " & ", then a
        // link for B.
        out += " " + htmlSerializedText(artist.substr(next, length)) + " ";
        start = next + length;
    }
    return out;
}

std::string formatTabs(const EngineHosts& hosts, std::string_view keyword, FormatFilter current)
{
    static const std::pair<FormatFilter, const char*> tabs[] = {{FormatFilter::All, "全部"},
                                                                {FormatFilter::Mp3, "MP3"},
                                                                {FormatFilter::Real, "RM"},
                                                                {FormatFilter::Wma, "WMA"}};
    std::string out = "<div class=\"tabs\">";
    for (const auto& [filter, label] : tabs) {
        // The current filter is shown bold and unlinked; the others restart at offset 0.
        if (filter == current)
            out += std::string("<b>") + label + "</b>";
        else
            out += link(searchAddress(hosts, keyword, filter, 0), label);
    }
    return out + "</div>\n";
}

std::string pageLinks(const EngineHosts& hosts, const SearchQuery& query, size_t total)
{
    // Ceiling division: results filling exactly one page give one page, and then no links at all.
    const size_t pages = (total + ResultsPerPage - 1) / ResultsPerPage;
    if (pages <= 1)
        return {};
    // Clamping to pages handles an offset past the end: then no page is bold and no "next" link
    // appears.
    const size_t current = std::min(query.offset / ResultsPerPage, pages);
    // Up to 10 links, starting five pages before the current one. Current page 7 of 20 (counting
    // from 0) shows labels [3] to [12]. Near the end the window shrinks instead of shifting:
    // current page 18 shows [14] to [20].
    const size_t first = current > PageLinks / 2 ? current - PageLinks / 2 : 0;
    const size_t last = std::min(pages, first + PageLinks);
    std::string out = "<div class=\"pages\">";
    if (current > 0)
        out +=
            link(searchAddress(hosts, query.keyword, query.format, (current - 1) * ResultsPerPage), "上一页");
    for (size_t page = first; page < last; ++page) {
        const std::string label = "[" + std::to_string(page + 1) + "]";
        if (page == current)
            out += "<b>" + label + "</b>";
        else
            out += link(searchAddress(hosts, query.keyword, query.format, page * ResultsPerPage), label);
    }
    if (current + 1 < pages)
        out +=
            link(searchAddress(hosts, query.keyword, query.format, (current + 1) * ResultsPerPage), "下一页");
    return out + "</div>\n";
}

// The extension the harvester reads a link with: the first of its list that the link contains.
std::string harvestedExtension(const std::string& lowerLink)
{
    // The order of the list decides, not the position in the link. The first listed extension that
    // occurs anywhere in the link wins.
    for (const std::string& extension : mediaExtensions()) {
        if (contains(lowerLink, extension))
            return extension;
    }
    return {};
}

} // namespace

EngineHosts engineHosts(int port, const std::string& listenHost)
{
    const std::string portText = std::to_string(port);
    // Only an address with ':' that is not the wildcard "::" gets the IPv6 loopback. The two bases
    // differ: one names localhost, the other a numeric loopback address.
    const bool ipv6 = listenHost.find(':') != std::string::npos && listenHost != "::";
    return {"http://localhost:" + portText + "/",
            (ipv6 ? "http://[::1]:" : "http://127.0.0.1:") + portText + "/"};
}

FormatFilter formatFilterFromCode(std::string_view code)
{
    // Any other code, including "-1" or an empty value, means all formats.
    if (code == "0")
        return FormatFilter::Mp3;
    if (code == "1")
        return FormatFilter::Real;
    if (code == "2")
        return FormatFilter::Wma;
    return FormatFilter::All;
}

std::string formatCode(FormatFilter filter)
{
    switch (filter) {
    case FormatFilter::Mp3:
        return "0";
    case FormatFilter::Real:
        return "1";
    case FormatFilter::Wma:
        return "2";
    case FormatFilter::All:
        break;
    }
    // All gives "-1", which formatFilterFromCode maps back to All.
    return "-1";
}

bool formatAccepts(FormatFilter filter, const std::string& extension)
{
    switch (filter) {
    case FormatFilter::Mp3:
        return extension == ".mp3";
    case FormatFilter::Real:
        return extension == ".rm" || extension == ".ra" || extension == ".ram";
    case FormatFilter::Wma:
        return extension == ".wma";
    case FormatFilter::All:
        break;
    }
    // All accepts every extension, even an empty one.
    return true;
}

SearchQuery parseSearchQuery(std::string_view rawQuery)
{
    SearchQuery query;
    std::string raw;
    if (rawQueryValue(rawQuery, "word", raw)) {
        // The word is percent-decoded, turned into text and cleared of control characters, then
        // cut to MaxKeywordBytes and trimmed.
        std::string keyword = controlsBlanked(textFromBytes(percentDecodeBytes(raw, true)));
        query.keyword = trimmed(cutUtf8(std::move(keyword), MaxKeywordBytes));
    }
    if (rawQueryValue(rawQuery, "lm", raw))
        query.format = formatFilterFromCode(raw);
    // Only one to nine digits are taken, so stoul cannot overflow. "12a" or "-1" leave the default
    // offset, and "999999999" is clamped to MaxOffset.
    if (rawQueryValue(rawQuery, "pn", raw) && !raw.empty() && raw.size() <= 9 &&
        std::all_of(raw.begin(), raw.end(), [](char c) { return c >= '0' && c <= '9'; }))
        query.offset = std::min<size_t>(std::stoul(raw), MaxOffset);
    return query;
}

std::vector<std::string> keywordWords(std::string_view keyword)
{
    std::string folded = foldCase(keyword);
    replaceAll(folded, IdeographicSpace, " ");
    std::vector<std::string> words;
    size_t start = 0;
    while (words.size() < MaxWords) {
        start = folded.find_first_not_of(WhiteSpace, start);
        if (start == std::string::npos)
            break;
        // When no more whitespace follows, npos is clamped to the size, so the last word runs to
        // the end.
        const size_t end = std::min(folded.find_first_of(WhiteSpace, start), folded.size());
        words.push_back(folded.substr(start, end - start));
        start = end;
    }
    return words;
}

std::vector<const Song*> findSongs(const Library& library, std::string_view keyword, FormatFilter format)
{
    // Filters by the song's extension before ranking.
    return rankedMatches(
        library, keyword,
        [](const Song& song, FormatFilter filter) { return formatAccepts(filter, song.extension); }, format);
}

std::vector<const Song*> findLyricSongs(const Library& library, std::string_view keyword)
{
    // Ignores the format and keeps only songs that have a lyric path.
    return rankedMatches(
        library, keyword, [](const Song& song, FormatFilter) { return !song.lyricPath.empty(); },
        FormatFilter::All);
}

std::string sizeText(std::uint64_t bytes)
{
    constexpr std::uint64_t Mebibyte = 1024 * 1024;
    char buffer[48];
    // Values from 1 MiB up show one decimal, so 1572864 bytes gives "1.5 m". Smaller sizes round
    // up to whole kilobytes: 1500 gives "2 k" and 0 gives "0 k".
    if (bytes >= Mebibyte)
        std::snprintf(buffer, sizeof buffer, "%.1f m", static_cast<double>(bytes) / Mebibyte);
    else
        std::snprintf(buffer, sizeof buffer, "%llu k",
                      static_cast<unsigned long long>((bytes + 1023) / 1024));
    return buffer;
}

std::string durationText(int seconds)
{
    // An unknown or zero duration shows "--"; 125 seconds gives "2:05".
    if (seconds <= 0)
        return "--";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d:%02d", seconds / 60, seconds % 60);
    return buffer;
}

std::string mediaPath(std::string_view relativePath, int repeat)
{
    const size_t slash = relativePath.rfind('/');
    const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const size_t lastDot = relativePath.rfind('.');
    // Only a dot inside the file name counts as its extension dot. A dot in a folder name, or a
    // leading dot as in ".hidden", does not.
    const size_t extensionDot =
        lastDot != std::string_view::npos && lastDot > nameStart ? lastDot : std::string::npos;

    std::string out;
    for (size_t i = 0; i < relativePath.size(); ++i) {
        if (i == nameStart) {
            // Each repeat adds another spelling of the same file: "a/song.wma" with repeat 1 gives
            // "a/./song.wma".
            for (int r = 0; r < repeat; ++r)
                out += "./";
        }
        const auto c = static_cast<unsigned char>(relativePath[i]);
        // Every byte other than unreserved bytes, slashes and the extension dot is
        // percent-escaped, other dots included.
        if (isUnreservedByte(c) || c == '/' || (c == '.' && i == extensionDot))
            out += static_cast<char>(c);
        else
            appendPercentEscape(out, c);
    }
    // Replaces the character after the first letter of each "localhost", in any case, with an
    // escape, so the path never reads as that name. The search starts again at the same place,
    // which no longer matches.
    for (size_t at = 0; (at = asciiLower(out).find("localhost", at)) != std::string::npos;)
        out.replace(at + 1, 1, "%6F");
    return out;
}

std::string resultPage(const EngineHosts& hosts, const SearchQuery& query,
                       const std::vector<const Song*>& matches)
{
    const std::string& keyword = query.keyword;
    std::string page = pageStart(keyword.empty() ? std::string("音乐搜索") : keyword + " - 音乐搜索");
    page += layoutStart(hosts, keyword, query.format, false);
    page += formatTabs(hosts, keyword, query.format);

    const size_t total = matches.size();
    // first is clamped to total, so an offset past the end gives first == last and the "this page
    // is empty" message.
    const size_t first = std::min(query.offset, total);
    const size_t last = std::min(total, first + ResultsPerPage);
    // There are three cases: no matches, an offset past the end, or a table of at most
    // ResultsPerPage rows.
    if (total == 0) {
        page += "<div class=\"none\">抱歉，没有找到与“" + htmlSerializedText(keyword) + "”相关的歌曲。<br>" +
                NoResultPhrase + "，或者换一个关键词再搜。</div>\n";
    } else if (first == last) {
        page += "<div class=\"none\">找到相关歌曲 " + std::to_string(total) + " 首，这一页已经没有了。" +
                link(searchAddress(hosts, keyword, query.format, 0), "回到第一页") + "</div>\n";
    } else {
        page += "<div class=\"info\">找到相关歌曲 " + std::to_string(total) + " 首，这是第 " +
                std::to_string(first + 1) + "-" + std::to_string(last) + " 首。</div>\n";
        page += "<table class=\"list\" width=\"100%\" cellspacing=\"0\"><tbody>\n"
                "<tr><th>序号</th><th>歌曲名</th><th>歌手</th><th>专辑</th><th>大小</th><th>格式</"
                "th><th>时长</th></tr>\n";
        // The harvester drops a link whose text (before the extension) already stands in a link or
        // title taken earlier on the page: "a/song" after "a/song2.mp3", "a/song.wma" after
        // "a/song.mp3". Such a file is given another spelling of its path ("a/./song.wma").
        std::string harvested;
        for (size_t i = first; i < last; ++i) {
            const Song& song = *matches[i];
            std::string address;
            std::string lowerLink;
            // Tries repeat counts 0, 1 and so on, stopping at the first spelling whose text before
            // the extension is not yet in harvested, or at a link with no extension. If every
            // spelling collides, the last one tried is used.
            for (int repeat = 0; repeat <= static_cast<int>(ResultsPerPage); ++repeat) {
                address = hosts.mediaBase + mediaFolder(song.root) + mediaPath(song.relativePath, repeat);
                lowerLink = asciiLower(address);
                const std::string extension = harvestedExtension(lowerLink);
                if (extension.empty())
                    break;
                // The compared text runs from just after "://" to the first place the extension
                // occurs.
                const size_t body = lowerLink.find("://") + 3;
                const size_t end = lowerLink.find(extension, body);
                if (harvested.find(lowerLink.substr(body, end - body)) == std::string::npos)
                    break;
            }
            // Each row adds its link and folded title, with separators, so later rows are checked
            // against both.
            harvested += lowerLink + "@#" + foldCase(song.title) + "#$";

            // The format column drops the extension's leading dot: ".mp3" shows "mp3". Title and
            // album go through cellText, and the singer through singerCell.
            page += "<tr><td class=\"no\">" + std::to_string(i + 1) + "</td><td class=\"song\"><a href=\"" +
                    htmlSerializedAttribute(address) + "\" target=\"_blank\">" + cellText(song.title) +
                    "</a></td><td class=\"singer\">" + singerCell(hosts, song.artist) +
                    "</td><td class=\"album\">" + cellText(song.album) + "</td><td class=\"size\">" +
                    sizeText(song.size) + "</td><td class=\"fmt\">" +
                    htmlSerializedText(song.extension.substr(1)) + "</td><td class=\"time\">" +
                    durationText(song.durationSeconds) + "</td></tr>\n";
        }
        page += "</tbody></table>\n";
        page += pageLinks(hosts, query, total);
    }
    page += layoutEnd();
    return page;
}

std::string lyricPage(const EngineHosts& hosts, std::string_view keyword, const Song* song,
                      const std::vector<std::string>& lines, const std::vector<const Song*>& others)
{
    std::string page = pageStart(std::string(keyword) + " - 歌词搜索");
    page += layoutStart(hosts, keyword, FormatFilter::All, true);
    // With no song, only the not-found message is shown before the layout closes.
    if (!song) {
        page += "<div class=\"none\">抱歉，没有找到与“" + htmlSerializedText(keyword) + "”相关的歌词。<br>" +
                NoResultPhrase + "，或者换一个关键词再搜。</div>\n";
        page += layoutEnd();
        return page;
    }

    page += "<div class=\"info\">歌曲：" +
            link(hosts.mediaBase + mediaFolder(song->root) + mediaPath(song->relativePath),
                 htmlSerializedText(song->title));
    if (!song->artist.empty())
        page += "　歌手：" + singerCell(hosts, song->artist);
    page += "</div>\n";

    // The client cuts from <div class="lrc"> to <div class="lrcend">, turns <b> into a title box
    // and <p> into a paragraph, and keeps single <br> (two in a row would vanish, so blank lines
    // are never written). The title box puts the title in a double-quoted value.
    std::string title = song->title;
    // Double quotes become single ones, so the title fits inside the client's double-quoted value.
    replaceAll(title, "\"", "'");
    page += "<div class=\"lrc\"><b>" + htmlSerializedText(title) + "</b><p>";
    for (size_t i = 0; i < lines.size(); ++i)
        page += (i ? "<br>" : "") + htmlSerializedText(lines[i]);
    page += "</p></div><div class=\"lrcend\"></div>\n";

    if (!others.empty()) {
        page += "<div class=\"more\">其他歌词：";
        // Each of at most MaxOtherLyrics songs links to a lyric search for its title plus artist,
        // or its title alone.
        for (size_t i = 0; i < others.size() && i < MaxOtherLyrics; ++i) {
            const Song& other = *others[i];
            const std::string words = other.artist.empty() ? other.title : other.title + " " + other.artist;
            page += link(
                lyricAddress(hosts, words),
                htmlSerializedText(other.artist.empty() ? other.title : other.title + " - " + other.artist));
        }
        page += "</div>\n";
    }
    page += layoutEnd();
    return page;
}

} // namespace tnk::service
