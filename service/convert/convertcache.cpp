/*
 * Keeps finished conversions as files in one folder, with no separate index. A key hashes the
 * song's path, size and modification time; open() finds the file by that name and touches its
 * modification time, create() makes a uniquely named temporary file, and keep() renames it to the
 * key's name and then trims. Trimming lists the finished files, and when their sizes add up past
 * the bound removes the oldest by modification time until the total fits. prepare() removes
 * temporary files left over for more than an hour.
 */
#include "service/convert/convertcache.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <unistd.h>
#include <vector>

namespace tnk::service {

namespace {

constexpr const char* Suffix = ".webm";
constexpr const char* TemporarySuffix = ".part";
// A file being written is never this old: a conversion runs many times faster than real time.
constexpr time_t LeftOverSeconds = 3600;
// Part of the key: a change of the output's form makes every old file a miss.
constexpr const char* FormVersion = "opus-webm-1";

// False for a text shorter than the tail, so compare() never starts before the text.
bool endsWith(const std::string& text, const char* tail)
{
    const size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// FNV-1a over the text, from a given start.
std::uint64_t fnv1a(const std::string& text, std::uint64_t hash)
{
    for (unsigned char c : text) {
        hash ^= c;
        // The FNV-1a 64-bit prime; each byte is mixed in before the multiply.
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// One file in the folder, with its modification time as its last use.
struct CachedFile
{
    std::string path;
    std::uint64_t size;
    timespec used;
};

// The folder's files whose names end with `suffix`.
std::vector<CachedFile> filesIn(const std::string& folder, const char* suffix)
{
    std::vector<CachedFile> files;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return files;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat info
        {};
        // Symbolic links and anything not a regular file are passed over, as are names without the
        // suffix.
        if (!endsWith(name, suffix) ||
            ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        // A finished file's name ends with ".webm" and a temporary one with ".part", so the two
        // suffixes never list the same file.
        files.push_back({folder + "/" + name, static_cast<std::uint64_t>(info.st_size), info.st_mtim});
    }
    ::closedir(dir);
    return files;
}

bool earlier(const timespec& a, const timespec& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

} // namespace

CacheTemporary::~CacheTemporary()
{
    if (!m_path.empty())
        ::unlink(m_path.c_str());
}

// The moved-from object gets an empty path, so its destructor removes nothing.
CacheTemporary::CacheTemporary(CacheTemporary&& other) noexcept
    : m_file(std::move(other.m_file)), m_path(std::exchange(other.m_path, {}))
{}

CacheTemporary& CacheTemporary::operator=(CacheTemporary&& other) noexcept
{
    // The file this object held is removed before it takes the other's; a self-assignment would
    // otherwise remove the file it keeps.
    if (this != &other) {
        if (!m_path.empty())
            ::unlink(m_path.c_str());
        m_file = std::move(other.m_file);
        m_path = std::exchange(other.m_path, {});
    }
    return *this;
}

ConvertCache::ConvertCache(std::string folder, std::uint64_t maxBytes)
    : m_folder(std::move(folder)), m_maxBytes(maxBytes)
{}

bool ConvertCache::prepare(std::string& error)
{
    std::error_code failure;
    std::filesystem::create_directories(m_folder, failure);
    // A folder that exists but cannot be written or searched is as unusable as one that could not
    // be created.
    if (failure || ::access(m_folder.c_str(), W_OK | X_OK) != 0) {
        error = "cache folder " + m_folder +
                " is not usable: " + (failure ? failure.message() : std::string(std::strerror(errno)));
        return false;
    }
    const time_t now = std::time(nullptr);
    // Going by modification time: a temporary older than an hour belongs to no running conversion.
    for (const CachedFile& file : filesIn(m_folder, TemporarySuffix)) {
        if (now - file.used.tv_sec > LeftOverSeconds)
            ::unlink(file.path.c_str());
    }
    trim();
    return true;
}

std::string ConvertCache::keyOf(const std::string& path, const struct stat& info)
{
    // The fields are separated by NUL bytes so that no two different paths, sizes and times join
    // into the same text.
    const std::string text = std::string(FormVersion) + '\0' + path + '\0' + std::to_string(info.st_size) +
                             '\0' + std::to_string(info.st_mtim.tv_sec) + '.' +
                             std::to_string(info.st_mtim.tv_nsec);
    char name[40];
    // Two FNV-1a passes with different starts (the second start is the first with its halves
    // swapped) give 32 hexadecimal digits, which with the NUL fit the 40-byte buffer.
    std::snprintf(name, sizeof name, "%016llx%016llx",
                  static_cast<unsigned long long>(fnv1a(text, 0xcbf29ce484222325ULL)),
                  static_cast<unsigned long long>(fnv1a(text, 0x84222325cbf29ce4ULL)));
    return name;
}

UniqueFd ConvertCache::open(const std::string& key, struct stat& info) const
{
    const std::string path = m_folder + "/" + key + Suffix;
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return UniqueFd();
    // The modification time is the last use.
    ::futimens(file.get(), nullptr);
    return file;
}

CacheTemporary ConvertCache::create(const std::string& key) const
{
    // Each thread has its own generator, so create() needs no lock.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 8; ++attempt) {
        char tail[24];
        std::snprintf(tail, sizeof tail, ".%016llx", static_cast<unsigned long long>(random()));
        const std::string path = m_folder + "/" + key + tail + TemporarySuffix;
        // O_EXCL makes a name another instance or conversion already uses fail with EEXIST rather
        // than be shared.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0)
            return CacheTemporary(UniqueFd(fd), path);
        // Only a name clash is worth another try; any other error ends the attempts, and the
        // result is an invalid temporary.
        if (errno != EEXIST)
            break;
    }
    return {};
}

bool ConvertCache::keep(CacheTemporary& file, const std::string& key)
{
    const std::string path = m_folder + "/" + key + Suffix;
    // A temporary with no path has already been kept or was never created.
    if (file.path().empty() || ::rename(file.path().c_str(), path.c_str()) != 0)
        return false;
    // The old name no longer exists after the rename, so the destructor must not remove anything
    // by it.
    file.release();
    trim();
    return true;
}

std::uint64_t ConvertCache::size() const
{
    std::uint64_t total = 0;
    for (const CachedFile& file : filesIn(m_folder, Suffix))
        total += file.size;
    return total;
}

void ConvertCache::trim()
{
    std::vector<CachedFile> files = filesIn(m_folder, Suffix);
    std::uint64_t total = 0;
    for (const CachedFile& file : files)
        total += file.size;
    // Within the bound nothing is sorted or removed.
    if (total <= m_maxBytes)
        return;
    // Oldest use first; with a bound of 100 and files of 60 (older) and 50 bytes, 110 in all, only
    // the 60-byte file goes.
    std::sort(files.begin(), files.end(),
              [](const CachedFile& a, const CachedFile& b) { return earlier(a.used, b.used); });
    // A file some answer still sends stays readable to it after the unlink.
    for (const CachedFile& file : files) {
        if (total <= m_maxBytes)
            break;
        // A file another instance removed first is not subtracted, so the loop goes on to the
        // next.
        if (::unlink(file.path.c_str()) == 0)
            total -= file.size;
    }
}

} // namespace tnk::service
