#pragma once

#include "service/library/indexcache.h"
#include "service/library/library.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tnk::service {

// Told of the folders the indexer walks and of those it finds gone (the folder watcher).
class FolderObserver
{
public:
    virtual ~FolderObserver() = default;
    virtual void folderFound(size_t root, const std::string& relative, const std::string& absolute) = 0;
    virtual void folderGone(size_t root, const std::string& relative) = 0;
};

// The index of the library's folders as the files are now: songs with their tags, and the lyric
// files beside them. sync() brings one file or folder in line with the disk; a file whose size and
// modification time are what the index (or the cache) knows is only looked at, never read again.
// Not thread-safe: one thread drives it and hands out snapshot()s.
class LibraryIndexer
{
public:
    // Folders are made canonical here; one that cannot be read stays as given, empty, with a
    // warning. The cache (may be null) outlives the indexer.
    explicit LibraryIndexer(const std::vector<std::string>& roots, IndexCache* cache = nullptr);

    const std::vector<std::string>& roots() const { return m_roots; }

    void setObserver(FolderObserver* observer) { m_observer = observer; }
    // Called every so many files during a walk (to publish what there is so far); a walk stops
    // early once `stop` is set.
    void setProgress(std::function<void()> progress, const std::atomic<bool>* stop);

    // Every folder, whole.
    void syncAll();
    // The file or folder `relative` ("" for the whole folder) of folder `root`: added, read
    // again, or dropped with everything below it, as the disk has it now.
    void sync(size_t root, const std::string& relative);

    Library snapshot() const;
    // Writes what was read or dropped since the last call to the cache.
    void flushCache();

    size_t songCount() const { return m_songCount; }
    // Files whose tags were read, since the start.
    size_t tagReads() const { return m_tagReads; }
    // What went wrong since the last call (empty: nothing).
    std::string takeWarning();

private:
    struct Entry
    {
        bool lyric = false;
        std::uint64_t size = 0;
        std::int64_t mtimeNs = 0;
        unsigned pass = 0; // the walk that last saw it
        Song song;         // songs only
    };
    using Key = std::pair<size_t, std::string>; // root, relative path

    void walk(size_t root, const std::string& relative);
    void visitFile(size_t root, const std::string& relative, const std::string& absolute);
    void readSong(Entry& entry, size_t root, const std::string& relative, const std::string& absolute);
    void dropBelow(size_t root, const std::string& relative, bool keepSeen);
    void drop(std::map<Key, Entry>::iterator it);
    void loadCache(size_t root);
    void warn(const std::string& text);

    std::vector<std::string> m_roots;
    IndexCache* m_cache;
    FolderObserver* m_observer = nullptr;
    std::function<void()> m_progress;
    const std::atomic<bool>* m_stop = nullptr;

    std::map<Key, Entry> m_entries;
    size_t m_songCount = 0;
    size_t m_tagReads = 0;
    unsigned m_pass = 0;
    size_t m_visited = 0; // entries of the current walk

    // Each folder's cached files until its first walk has used them.
    std::vector<std::unordered_map<std::string, CachedFile>> m_cached;
    std::vector<bool> m_cacheLoaded;
    std::vector<std::pair<size_t, CachedFile>> m_toStore;
    std::vector<std::pair<size_t, std::string>> m_toRemove;
    std::string m_warning;
};

} // namespace tnk::service
