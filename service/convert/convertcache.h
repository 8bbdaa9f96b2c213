#pragma once

#include "service/http/message.h"

#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace tnk::service {

// A file being written in the cache folder under a temporary name, removed unless kept.
class CacheTemporary
{
public:
    CacheTemporary() = default;
    CacheTemporary(UniqueFd file, std::string path) : m_file(std::move(file)), m_path(std::move(path)) {}
    ~CacheTemporary();
    CacheTemporary(CacheTemporary&& other) noexcept;
    CacheTemporary& operator=(CacheTemporary&& other) noexcept;

    bool valid() const { return m_file.valid(); }
    int fd() const { return m_file.get(); }
    const std::string& path() const { return m_path; }
    // The file now has another name: nothing to remove.
    void release() { m_path.clear(); }

private:
    UniqueFd m_file;
    std::string m_path;
};

// The finished conversions: one file each in one folder, named after the song file's path, size
// and modification time, so that a changed song is converted again. The folder is its own index:
// a file's modification time is its last use, and when the files together pass the bound, the
// least recently used go. Several instances may share the folder.
class ConvertCache
{
public:
    ConvertCache(std::string folder, std::uint64_t maxBytes);

    // Creates the folder when it is missing and removes what a conversion cut short by a crash
    // left. False, with `error` set, when the folder cannot be used.
    bool prepare(std::string& error);

    // The cache file name of the song file at `path` in the state `info` gives.
    static std::string keyOf(const std::string& path, const struct stat& info);

    // The finished conversion of that name, opened, with its size in `info`, and marked as used
    // now; an invalid descriptor when there is none.
    UniqueFd open(const std::string& key, struct stat& info) const;

    // A new file for a conversion to write.
    CacheTemporary create(const std::string& key) const;

    // Gives a written file its name, then removes the least recently used files past the bound.
    // False when the file could not be named (it stays usable by whoever has it open).
    bool keep(CacheTemporary& file, const std::string& key);

    // What the finished conversions take, in bytes.
    std::uint64_t size() const;

    const std::string& folder() const { return m_folder; }

private:
    void trim();

    std::string m_folder;
    std::uint64_t m_maxBytes;
};

} // namespace tnk::service
