#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tnk::service {

// The media extensions the client harvests, in its own order; only files with one of these are
// songs of the library.
const std::vector<std::string>& mediaExtensions();

struct Song
{
    std::string relativePath; // inside the library, "/"-separated, the file system's bytes
    std::string fileName;     // last segment of relativePath
    std::string extension;    // lower-case, with its dot (".mp3")
    std::string artist;       // from the tags; may be empty
    std::string title;        // from the tags, else the file name without its extension
    std::string album;
    int durationSeconds = 0; // 0 when unknown
    std::uint64_t size = 0;  // bytes, when the library was read
    std::string lyricPath;   // absolute path of a lyric file beside it (".lrc" or ".txt"), or empty

    // Filled by Library: folded texts for matching.
    std::string foldedTitle, foldedArtist, foldedAlbum, foldedFileName;
};

// An in-memory index of a music folder, read once at start and never changed after, so the
// server's threads share it without locks.
class Library
{
public:
    // Hard limits that keep an accidental huge folder from eating the machine.
    static constexpr size_t MaxSongs = 50000;
    static constexpr size_t MaxEntriesVisited = 500000;

    Library() = default;

    // Walks `root` recursively (directory links are not followed; file links only when they
    // resolve inside the root), reads tags with TagLib and finds lyric files. A missing or
    // unreadable root gives an empty library and a message in `warning`.
    static Library scan(const std::string& root, std::string* warning = nullptr);

    // A library of given songs (tests): keys and folded texts are filled in, order kept.
    static Library fromSongs(const std::string& root, std::vector<Song> songs);

    const std::string& root() const { return m_root; }
    const std::vector<Song>& songs() const { return m_songs; }

    // The song whose relative path, ASCII-lower-cased, equals `lowerRelativePath`; null when none.
    const Song* findByLowerPath(const std::string& lowerRelativePath) const;

    // Absolute path of a song's file.
    std::string absolutePath(const Song& song) const;

private:
    void finish();

    std::string m_root; // canonical, without a trailing "/"
    std::vector<Song> m_songs;
    std::unordered_map<std::string, size_t> m_byLowerPath;
};

// The lyric lines of a lyric file's text: UTF-8 (with or without a byte-order mark) or, when it is
// not valid UTF-8, GB18030. For ".lrc": time tags stripped, tag lines ([ti:...], [ar:...]) left
// out. Blank lines are dropped, and blanks at both ends of each line.
std::vector<std::string> lyricLines(std::string_view fileContent, bool timedLyric);

// Reads the song's lyric file (at most a bounded size) and returns its lines; empty when none.
std::vector<std::string> readLyric(const Song& song);

} // namespace tnk::service
