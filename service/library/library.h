#pragma once

#include <cstdint>
#include <memory>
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
    size_t root = 0;          // which of the library's folders holds it
    std::string relativePath; // inside that folder, "/"-separated, the file system's bytes
    std::string fileName;     // last segment of relativePath
    std::string extension;    // lower-case, with its dot (".mp3")
    std::string artist;       // from the tags; may be empty
    std::string title;        // from the tags, else the file name without its extension
    std::string album;
    int durationSeconds = 0; // 0 when unknown
    std::uint64_t size = 0;  // bytes, when the library was read
    std::string lyricPath;   // absolute path of a lyric file beside it (".lrc" or ".txt"), or empty

    // Derived by completeSong(): folded texts for matching, and all four joined by "\n" (which no
    // search word holds), so that a song lacking a word is passed over with one look.
    std::string foldedTitle, foldedArtist, foldedAlbum, foldedFileName, foldedAll;
};

// Fills what a song's path and tags give: file name, extension, the file name as title when the
// tags have none, and the folded texts.
void completeSong(Song& song);

// One published state of the index over the library's folders. It never changes once made, so the
// server's threads share it without locks; the indexer publishes a new one as it goes.
class Library
{
public:
    // Hard limits that keep an accidental huge folder from eating the machine.
    static constexpr size_t MaxSongs = 50000;
    static constexpr size_t MaxEntriesVisited = 500000;

    Library() = default;

    // Indexes `root` at once, without a cache (see LibraryIndexer): directory links are not
    // followed, file links only when they resolve inside the root. A missing or unreadable root
    // gives an empty library and a message in `warning`.
    static Library scan(const std::string& root, std::string* warning = nullptr);

    // A library of given songs (tests): derived fields are filled in, order kept.
    static Library fromSongs(const std::string& root, std::vector<Song> songs);

    // Songs already completed, in (root, path) order.
    static Library fromIndexed(std::vector<std::string> roots, std::vector<Song> songs);

    // Canonical folders without a trailing "/", in the order they were given.
    const std::vector<std::string>& roots() const { return m_roots; }
    const std::vector<Song>& songs() const { return m_songs; }

    // The song of folder `root` whose relative path, ASCII-lower-cased, equals
    // `lowerRelativePath`; null when none.
    const Song* findByLowerPath(const std::string& lowerRelativePath, size_t root = 0) const;

    // The folder holding a song, and the absolute path of its file.
    const std::string& rootOf(const Song& song) const { return m_roots[song.root]; }
    std::string absolutePath(const Song& song) const;

private:
    void buildLookup();

    std::vector<std::string> m_roots;
    std::vector<Song> m_songs;
    std::vector<std::unordered_map<std::string, size_t>> m_byLowerPath; // one per root
};

// Where the pages take the library from: the newest published index. A request keeps the
// snapshot it got until it is answered.
class LibrarySource
{
public:
    virtual ~LibrarySource() = default;
    virtual std::shared_ptr<const Library> current() const = 0;
};

// The lyric lines of a lyric file's text: UTF-8 (with or without a byte-order mark) or, when it is
// not valid UTF-8, GB18030. For ".lrc": lines keep their time tags and the offset line stays; the
// other tag lines ([ti:...], [ar:...]) are left out. Blank lines are dropped, and blanks at both
// ends of each line.
std::vector<std::string> lyricLines(std::string_view fileContent, bool timedLyric);

// Reads the song's lyric file (at most a bounded size) and returns its lines; empty when none.
std::vector<std::string> readLyric(const Song& song);

} // namespace tnk::service
