#include "service/library/library.h"

#include "service/library/tags.h"
#include "service/text/text.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace tnk::service {

namespace {

// Tag texts longer than this are cut; nobody names a song with a page of text.
constexpr size_t MaxTagBytes = 256;
// A lyric file is a page of text; anything larger is not read past this.
constexpr std::streamsize MaxLyricBytes = 256 * 1024;
constexpr size_t MaxLyricLines = 400;
constexpr size_t MaxLyricLineBytes = 400;

// Tag values as shown on a page: valid UTF-8, one line, bounded.
std::string cleanTag(const std::string& value)
{
    return cutUtf8(trimmed(controlsBlanked(toValidUtf8(value))), MaxTagBytes);
}

std::string lowerExtension(const fs::path& path)
{
    return asciiLower(path.extension().string());
}

bool isMediaExtension(const std::string& extension)
{
    const auto& list = mediaExtensions();
    return std::find(list.begin(), list.end(), extension) != list.end();
}

bool isInside(const std::string& root, const std::string& path)
{
    return path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
           path[root.size()] == '/';
}

void readTags(const std::string& path, Song& song)
{
    const SongTags tags = readSongTags(path);
    song.title = cleanTag(tags.title);
    song.artist = cleanTag(tags.artist);
    song.album = cleanTag(tags.album);
    song.durationSeconds = tags.durationSeconds;
}

// "[mm:ss]", "[mm:ss.xx]" or "[mm:ss:xx]" without the brackets.
bool isTimeTag(std::string_view tag)
{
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

// The path of a regular file inside the library at base; a link counts only when it resolves
// inside too, as it may point anywhere. Empty for anything else.
std::string fileInside(const fs::directory_entry& entry, const std::string& base)
{
    std::error_code error;
    if (!entry.is_regular_file(error))
        return {};
    std::string path = entry.path().string();
    if (!isInside(base, path))
        return {};
    if (entry.is_symlink(error)) {
        const fs::path target = fs::canonical(entry.path(), error);
        if (error || !isInside(base, target.string()))
            return {};
    }
    return path;
}

// Lyric files by folder and lower-cased base name, relative to the library.
using LyricFiles = std::map<std::string, std::string>;

// A lyric file goes with the song of the same folder and base name; ".lrc" wins over ".txt".
void addLyricFile(LyricFiles& lyrics, const std::string& relative, const std::string& extension,
                  const std::string& path)
{
    const std::string stem = asciiLower(relative.substr(0, relative.size() - extension.size()));
    auto [slot, added] = lyrics.emplace(stem, path);
    if (!added && extension == ".lrc")
        slot->second = path;
}

void attachLyrics(std::vector<Song>& songs, const LyricFiles& lyrics)
{
    for (Song& song : songs) {
        const std::string stem =
            asciiLower(song.relativePath.substr(0, song.relativePath.size() - song.extension.size()));
        if (const auto found = lyrics.find(stem); found != lyrics.end())
            song.lyricPath = found->second;
    }
}

} // namespace

const std::vector<std::string>& mediaExtensions()
{
    static const std::vector<std::string> list = {".rm",  ".mp3", ".asf",  ".swf", ".wma",
                                                  ".wmv", ".mpg", ".mpeg", ".ra",  ".ram"};
    return list;
}

Library Library::scan(const std::string& root, std::string* warning)
{
    Library library;
    std::error_code ec;
    const fs::path canonicalRoot = fs::canonical(root, ec);
    if (ec || !fs::is_directory(canonicalRoot, ec)) {
        if (warning)
            *warning = "music library not readable: " + root;
        library.m_root = root;
        return library;
    }
    library.m_root = canonicalRoot.string();
    const std::string& base = library.m_root;

    LyricFiles lyrics;
    size_t visited = 0;
    fs::recursive_directory_iterator it(canonicalRoot, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        if (++visited > MaxEntriesVisited) {
            if (warning)
                *warning = "music library has too many files; only part of it is indexed";
            break;
        }
        const fs::directory_entry& entry = *it;
        const std::string path = fileInside(entry, base);
        if (path.empty())
            continue;
        const std::string extension = lowerExtension(entry.path());
        const std::string relative = path.substr(base.size() + 1);
        if (extension == ".lrc" || extension == ".txt") {
            addLyricFile(lyrics, relative, extension, path);
            continue;
        }
        if (!isMediaExtension(extension) || library.m_songs.size() >= MaxSongs)
            continue;
        Song song;
        song.relativePath = relative;
        song.extension = extension;
        std::error_code sizeError;
        song.size = entry.file_size(sizeError);
        readTags(path, song);
        library.m_songs.push_back(std::move(song));
    }
    if (ec && warning && warning->empty())
        *warning = "music library not fully readable: " + ec.message();

    std::sort(library.m_songs.begin(), library.m_songs.end(),
              [](const Song& a, const Song& b) { return a.relativePath < b.relativePath; });
    attachLyrics(library.m_songs, lyrics);
    library.finish();
    return library;
}

Library Library::fromSongs(const std::string& root, std::vector<Song> songs)
{
    Library library;
    library.m_root = root;
    library.m_songs = std::move(songs);
    library.finish();
    return library;
}

void Library::finish()
{
    m_byLowerPath.clear();
    for (size_t i = 0; i < m_songs.size(); ++i) {
        Song& song = m_songs[i];
        const size_t slash = song.relativePath.rfind('/');
        song.fileName = slash == std::string::npos ? song.relativePath : song.relativePath.substr(slash + 1);
        if (song.extension.empty())
            song.extension = lowerExtension(song.fileName);
        if (song.title.empty()) {
            song.title = toValidUtf8(song.fileName.substr(0, song.fileName.size() - song.extension.size()));
            if (song.title.empty())
                song.title = toValidUtf8(song.fileName);
        }
        song.foldedTitle = foldCase(song.title);
        song.foldedArtist = foldCase(song.artist);
        song.foldedAlbum = foldCase(song.album);
        song.foldedFileName = foldCase(toValidUtf8(song.fileName));
        // Two files that differ only in case: the first in path order answers.
        m_byLowerPath.emplace(asciiLower(song.relativePath), i);
    }
}

const Song* Library::findByLowerPath(const std::string& lowerRelativePath) const
{
    const auto found = m_byLowerPath.find(lowerRelativePath);
    return found == m_byLowerPath.end() ? nullptr : &m_songs[found->second];
}

std::string Library::absolutePath(const Song& song) const
{
    return m_root + "/" + song.relativePath;
}

std::vector<std::string> lyricLines(std::string_view fileContent, bool timedLyric)
{
    std::string_view content = fileContent;
    if (content.substr(0, 3) == "\xEF\xBB\xBF")
        content.remove_prefix(3);
    const std::string text = textFromBytes(content);

    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size() && lines.size() < MaxLyricLines) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;

        bool keep = true;
        while (timedLyric) {
            const size_t open = line.find_first_not_of(WhiteSpace);
            if (open == std::string_view::npos || line[open] != '[')
                break;
            const size_t close = line.find(']', open);
            if (close == std::string_view::npos)
                break;
            const std::string_view tag = line.substr(open + 1, close - open - 1);
            if (isTimeTag(tag)) {
                line.remove_prefix(close + 1);
                continue;
            }
            keep = !isInfoTag(tag);
            break;
        }
        std::string cleaned = trimmed(line);
        if (!keep || cleaned.empty())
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
    std::string content(static_cast<size_t>(MaxLyricBytes), '\0');
    file.read(content.data(), MaxLyricBytes);
    content.resize(static_cast<size_t>(file.gcount()));
    return lyricLines(content, asciiLower(fs::path(song.lyricPath).extension().string()) == ".lrc");
}

} // namespace tnk::service
