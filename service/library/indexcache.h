#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tnk::service {

// What the index knew of a song file: enough to take its tags without reading the file again as
// long as its size and modification time are unchanged.
struct CachedFile
{
    std::string relativePath;
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    int reader = 0; // the version of the tag reading that gave the texts below
    std::string title, artist, album;
    int durationSeconds = 0;
};

// The library index kept across restarts, one set of files per library folder.
class IndexCache
{
public:
    virtual ~IndexCache() = default;
    // Every file kept for `root`; empty when none or on failure.
    virtual std::vector<CachedFile> load(const std::string& root) = 0;
    // Adds or replaces files of `root`, all or none.
    virtual bool store(const std::string& root, const std::vector<CachedFile>& files) = 0;
    virtual bool remove(const std::string& root, const std::vector<std::string>& relativePaths) = 0;
    virtual std::string lastError() const = 0;
};

// The cache for the service's database `db` (what --db names): a table of its own in the same
// SQLite file, on a connection of its own. Null when there is none: with `error` set when it
// could not be opened, with `error` empty for a kind of database that keeps no index.
std::unique_ptr<IndexCache> openIndexCache(const std::string& db, std::string& error);

} // namespace tnk::service
