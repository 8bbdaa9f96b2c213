/*
 * Builds the immutable Library snapshots and reads lyric files. fromSongs completes each song,
 * then fromIndexed moves roots and songs in and buildLookup maps each root's ASCII-lower-cased
 * relative paths to song indices, which findByLowerPath answers from. readLyric reads a bounded
 * prefix of the lyric file, and lyricLines strips a byte-order mark, decodes the text, splits it
 * into lines, drops LRC header tags and blanks, and caps the count and width of the lines.
 */
#include "service/library/library.h"

#include "service/text/text.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace tnk::service {

namespace {

// A lyric file is a page of text; anything larger is not read past this.
constexpr std::streamsize MaxLyricBytes = 256 * 1024;
// Only kept lines count toward this cap, and each kept line is cut to the byte limit by cutUtf8.
constexpr size_t MaxLyricLines = 400;
constexpr size_t MaxLyricLineBytes = 400;

std::string lowerExtension(const std::string& name)
{
    return asciiLower(fs::path(name).extension().string());
}

// "[mm:ss]", "[mm:ss.xx]" or "[mm:ss:xx]" without the brackets.
bool isTimeTag(std::string_view tag)
{
    // Digits, a colon, digits, then an optional "." or ":" followed by digits, with nothing after:
    // "01:02.50" passes, while "01:" and "01:02x" fail.
    size_t i = 0;
    auto digits = [&]() {
        const size_t start = i;
        while (i < tag.size() && tag[i] >= '0' && tag[i] <= '9')
            ++i;
        return i > start;
    };
    if (!digits() || i >= tag.size() || tag[i] != ':')
        return false;
    ++i;
    if (!digits())
        return false;
    if (i < tag.size() && (tag[i] == '.' || tag[i] == ':')) {
        ++i;
        if (!digits())
            return false;
    }
    return i == tag.size();
}

// "[ti:...]", "[ar:...]", "[offset:...]": an LRC header line, not lyric text.
bool isInfoTag(std::string_view tag)
{
    // Letters only before the first colon, and at least one: "ti:Song" is an info tag, but "01:02"
    // (a digit) and ":x" (empty name) are not.
    const size_t colon = tag.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    for (size_t i = 0; i < colon; ++i) {
        const char c = tag[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    return true;
}

// Whether a line of a timed lyric is shown: lyric lines are, with their time tags, so that the
// client can follow the player, and so is the offset line, which shifts all their times. The
// other information lines ("[ti:...]", "[ar:...]") are not lyric text.
bool keepTimedLine(std::string_view line)
{
    // Leading blanks are skipped; a line that does not open with "[", or never closes it, is
    // ordinary text and kept.
    const size_t open = line.find_first_not_of(WhiteSpace);
    if (open == std::string_view::npos || line[open] != '[')
        return true;
    const size_t close = line.find(']', open);
    if (close == std::string_view::npos)
        return true;
    const std::string_view tag = line.substr(open + 1, close - open - 1);
    // Unknown bracketed text is kept too, so only letter-named headers other than "offset" (in any
    // case) are dropped.
    if (isTimeTag(tag) || !isInfoTag(tag))
        return true;
    return asciiLower(tag.substr(0, tag.find(':'))) == "offset";
}

} // namespace

const std::vector<std::string>& mediaExtensions()
{
    static const std::vector<std::string> list = {".rm",  ".mp3", ".asf",  ".swf", ".wma",
                                                  ".wmv", ".mpg", ".mpeg", ".ra",  ".ram"};
    return list;
}

Library Library::fromSongs(const std::string& root, std::vector<Song> songs)
{
    for (Song& song : songs)
        completeSong(song);
    return fromIndexed({root}, std::move(songs));
}

Library Library::fromIndexed(std::vector<std::string> roots, std::vector<Song> songs)
{
    Library library;
    library.m_roots = std::move(roots);
    library.m_songs = std::move(songs);
    library.buildLookup();
    return library;
}

void completeSong(Song& song)
{
    const size_t slash = song.relativePath.rfind('/');
    // With no "/", the whole relative path is the file name.
    song.fileName = slash == std::string::npos ? song.relativePath : song.relativePath.substr(slash + 1);
    if (song.extension.empty())
        song.extension = lowerExtension(song.fileName);
    if (song.title.empty()) {
        // The extension comes from the file name itself, so cutting its length off leaves the
        // stem: "a/Song.MP3" gives ".mp3" and "Song"; when the stem is empty, the whole name is
        // the title.
        song.title = toValidUtf8(song.fileName.substr(0, song.fileName.size() - song.extension.size()));
        if (song.title.empty())
            song.title = toValidUtf8(song.fileName);
    }
    song.foldedTitle = foldCase(song.title);
    song.foldedArtist = foldCase(song.artist);
    song.foldedAlbum = foldCase(song.album);
    song.foldedFileName = foldCase(toValidUtf8(song.fileName));
    song.foldedAll =
        song.foldedTitle + '\n' + song.foldedArtist + '\n' + song.foldedAlbum + '\n' + song.foldedFileName;
}

void Library::buildLookup()
{
    // One map per root; a song whose root index is out of range is left out and cannot be found by
    // path.
    m_byLowerPath.assign(m_roots.size(), {});
    for (size_t i = 0; i < m_songs.size(); ++i) {
        const Song& song = m_songs[i];
        // Two files that differ only in case: the first in path order answers.
        if (song.root < m_roots.size())
            m_byLowerPath[song.root].emplace(asciiLower(song.relativePath), i);
    }
}

const Song* Library::findByLowerPath(const std::string& lowerRelativePath, size_t root) const
{
    if (root >= m_byLowerPath.size())
        return nullptr;
    const auto found = m_byLowerPath[root].find(lowerRelativePath);
    // The pointer stays valid only while this Library lives.
    return found == m_byLowerPath[root].end() ? nullptr : &m_songs[found->second];
}

std::string Library::absolutePath(const Song& song) const
{
    return rootOf(song) + "/" + song.relativePath;
}

std::vector<std::string> lyricLines(std::string_view fileContent, bool timedLyric)
{
    std::string_view content = fileContent;
    // The UTF-8 byte-order mark is removed before decoding, so it cannot end up inside the first
    // line.
    if (content.substr(0, 3) == "\xEF\xBB\xBF")
        content.remove_prefix(3);
    const std::string text = textFromBytes(content);

    std::vector<std::string> lines;
    size_t start = 0;
    // After the last line start becomes size + 1 and the loop ends; text ending in "\n" yields one
    // empty final piece, which is dropped as blank.
    while (start <= text.size() && lines.size() < MaxLyricLines) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;

        if (timedLyric && !keepTimedLine(line))
            continue;
        std::string cleaned = trimmed(line);
        if (cleaned.empty())
            continue;
        lines.push_back(cutUtf8(std::move(cleaned), MaxLyricLineBytes));
    }
    return lines;
}

std::vector<std::string> readLyric(const Song& song)
{
    if (song.lyricPath.empty())
        return {};
    std::ifstream file(song.lyricPath, std::ios::binary);
    if (!file)
        return {};
    // A file longer than the limit is cut at that byte count; gcount gives how much was actually
    // read. The ".lrc" test ignores case, so ".LRC" is timed too.
    std::string content(static_cast<size_t>(MaxLyricBytes), '\0');
    file.read(content.data(), MaxLyricBytes);
    content.resize(static_cast<size_t>(file.gcount()));
    return lyricLines(content, asciiLower(fs::path(song.lyricPath).extension().string()) == ".lrc");
}

} // namespace tnk::service
