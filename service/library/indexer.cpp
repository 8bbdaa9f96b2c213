/*
 * Walks the library folders and keeps one entry per media or lyric file, keyed by root position
 * and relative path, then turns those entries into a Library. The constructor resolves each root.
 * sync and syncAll load that root's persisted index once, then walk a folder or revisit a single
 * path. Each visit bumps a pass counter, and entries the pass did not see are dropped afterwards.
 * A file whose size and modification time match keeps its tags; otherwise its tags are read again
 * and queued for storing, while drops queue removals, and flushCache writes both queues. snapshot
 * pairs each song with a lyric file of the same stem, and warnings gather into one text until
 * takeWarning.
 */
#include "service/library/indexer.h"

#include "service/library/tags.h"
#include "service/text/text.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace tnk::service {

namespace {

// Raised whenever tag reading gives other texts for the same file, so that cached tags are read
// again: 2 reads Latin-1 text holding GBK bytes as GB18030.
constexpr int TagReading = 2;
// Tag texts longer than this are cut; nobody names a song with a page of text.
constexpr size_t MaxTagBytes = 256;
// Files between two progress calls of a walk.
constexpr size_t ProgressEvery = 64;

// Tag values as shown on a page: valid UTF-8, one line, bounded.
std::string cleanTag(const std::string& value)
{
    // Bytes are made valid UTF-8 first, then control characters are blanked so the tag fits on one
    // line. After trimming, cutUtf8 bounds it to MaxTagBytes.
    return cutUtf8(trimmed(controlsBlanked(toValidUtf8(value))), MaxTagBytes);
}

std::string lowerExtension(const std::string& path)
{
    // The extension keeps its dot, so "Disc/Song.MP3" gives ".mp3". A name without a dot gives "".
    return asciiLower(fs::path(path).extension().string());
}

bool isMediaExtension(const std::string& extension)
{
    const auto& list = mediaExtensions();
    return std::find(list.begin(), list.end(), extension) != list.end();
}

bool isLyricExtension(const std::string& extension)
{
    return extension == ".lrc" || extension == ".txt";
}

bool isInside(const std::string& root, const std::string& path)
{
    // Needs a '/' right after the root and at least one byte after it. "/music2/a" is therefore
    // not inside "/music", and "/music" itself is not inside either.
    return path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
           path[root.size()] == '/';
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string joined(const std::string& folder, const std::string& name)
{
    return folder.empty() ? name : folder + "/" + name;
}

// The status of a regular file inside `base`; a link counts only when it resolves inside too, as
// it may point anywhere. False for anything else.
bool regularFileInside(const std::string& base, const std::string& path, struct stat& info)
{
    // lstat does not follow a link, so a link is seen as one here.
    if (::lstat(path.c_str(), &info) != 0)
        return false;
    if (S_ISLNK(info.st_mode)) {
        // realpath resolves the whole chain of links. The stat that follows fills `info` with the
        // target's own size and time.
        char* resolved = ::realpath(path.c_str(), nullptr);
        const bool inside = resolved && isInside(base, resolved);
        std::free(resolved);
        if (!inside || ::stat(path.c_str(), &info) != 0)
            return false;
    }
    return S_ISREG(info.st_mode);
}

std::int64_t modificationNs(const struct stat& info)
{
    // For example, 2 s and 5 ns give 2000000005.
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

} // namespace

Library Library::scan(const std::string& root, std::string* warning)
{
    // A one-shot indexer without a cache, so every song's tags are read from its file.
    LibraryIndexer indexer({root});
    indexer.syncAll();
    if (warning)
        *warning = indexer.takeWarning();
    return indexer.snapshot();
}

LibraryIndexer::LibraryIndexer(const std::vector<std::string>& roots, IndexCache* cache)
    : m_cache(cache), m_cached(roots.size()), m_cacheLoaded(roots.size(), false)
{
    for (const std::string& root : roots) {
        std::error_code ec;
        const fs::path canonical = fs::canonical(root, ec);
        // An unreadable root is still kept, as given and with a warning, so root indices stay in
        // step with the caller's list.
        if (ec || !fs::is_directory(canonical, ec)) {
            warn("music library not readable: " + root);
            m_roots.push_back(root);
        } else {
            m_roots.push_back(canonical.string());
        }
    }
}

void LibraryIndexer::setProgress(std::function<void()> progress, const std::atomic<bool>* stop)
{
    m_progress = std::move(progress);
    m_stop = stop;
}

void LibraryIndexer::syncAll()
{
    for (size_t root = 0; root < m_roots.size(); ++root)
        sync(root, {});
}

void LibraryIndexer::sync(size_t root, const std::string& relative)
{
    if (root >= m_roots.size())
        return;
    loadCache(root);
    const std::string absolute = joined(m_roots[root], relative);
    struct stat info
    {};
    // A link to a folder is never walked (it may lead anywhere, or round in a circle).
    const bool exists = ::lstat(absolute.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) {
        walk(root, relative);
        return;
    }
    // A new pass, so dropBelow keeps only the file just visited. Everything under `relative` as a
    // former folder goes, and if nothing exists there, every entry below it goes. An empty
    // `relative` on a missing root drops the whole root.
    ++m_pass;
    if (exists && !relative.empty())
        visitFile(root, relative, absolute);
    dropBelow(root, relative, true);
    if (m_observer)
        m_observer->folderGone(root, relative);
}

void LibraryIndexer::walk(size_t root, const std::string& relative)
{
    ++m_pass;
    // The visit count restarts for each walk, so MaxEntriesVisited caps one walk and not the
    // indexer's lifetime.
    m_visited = 0;
    const std::string& base = m_roots[root];
    const std::string absolute = joined(base, relative);
    if (m_observer)
        m_observer->folderFound(root, relative, absolute);

    std::error_code ec;
    fs::recursive_directory_iterator it(absolute, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        if (m_stop && m_stop->load())
            return; // the service is ending: nothing is dropped for not being seen
        if (++m_visited > Library::MaxEntriesVisited) {
            warn("music library has too many files; only part of it is indexed");
            // Entries past the cap were not seen this pass, so the dropBelow after the loop
            // removes them.
            break;
        }
        const std::string path = it->path().string();
        // Skips any path not below the root and a slash, so the substring below always has a
        // relative part.
        if (!isInside(base, path))
            continue;
        std::error_code typeError;
        // is_directory follows links, so is_symlink keeps a link to a folder out of this branch.
        // visitFile then checks it as a file.
        if (it->is_directory(typeError) && !it->is_symlink(typeError)) {
            if (m_observer)
                m_observer->folderFound(root, path.substr(base.size() + 1), path);
            continue;
        }
        visitFile(root, path.substr(base.size() + 1), path);
        // The check runs only after a file, so a multiple of 64 reached on a folder gives no call.
        if (m_progress && m_visited % ProgressEvery == 0)
            m_progress();
    }
    if (ec)
        warn("music library not fully readable: " + ec.message());
    dropBelow(root, relative, true);
    // Only a whole-root walk does this. readSong erases each cached row it meets, so the rows
    // still here name files no longer found.
    if (relative.empty() && !m_cached[root].empty()) {
        // Files the cache knew that are gone now.
        for (const auto& known : m_cached[root])
            m_toRemove.emplace_back(root, known.first);
        m_cached[root] = {};
    }
}

void LibraryIndexer::visitFile(size_t root, const std::string& relative, const std::string& absolute)
{
    const std::string extension = lowerExtension(relative);
    const bool lyric = isLyricExtension(extension);
    auto it = m_entries.find({root, relative});
    struct stat info
    {};
    // Neither a media nor a lyric extension, or not a regular file inside the root: an entry kept
    // from an earlier pass is dropped.
    if ((!lyric && !isMediaExtension(extension)) || !regularFileInside(m_roots[root], absolute, info)) {
        if (it != m_entries.end())
            drop(it);
        return;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const std::int64_t mtime = modificationNs(info);
    // Same size and modification time: only marked as seen this pass, and the tags are kept.
    if (it != m_entries.end() && it->second.size == size && it->second.mtimeNs == mtime) {
        it->second.pass = m_pass;
        return;
    }
    if (it == m_entries.end()) {
        // Only new songs count towards MaxSongs. Lyric files are never capped, and a changed song
        // already indexed is still read.
        if (!lyric && m_songCount >= Library::MaxSongs) {
            warn("music library has too many songs; only part of it is indexed");
            return;
        }
        it = m_entries.emplace(Key(root, relative), Entry()).first;
        it->second.lyric = lyric;
        m_songCount += lyric ? 0 : 1;
    }
    Entry& entry = it->second;
    entry.size = size;
    entry.mtimeNs = mtime;
    entry.pass = m_pass;
    // Lyric entries keep only size and time; their paths are matched to songs in snapshot.
    if (!lyric)
        readSong(entry, root, relative, absolute);
}

void LibraryIndexer::readSong(Entry& entry, size_t root, const std::string& relative,
                              const std::string& absolute)
{
    Song& song = entry.song;
    // Cleared so that nothing from an earlier reading of the file remains.
    song = Song();
    song.root = root;
    song.relativePath = relative;
    song.size = entry.size;

    auto& cached = m_cached[root];
    const auto known = cached.find(relative);
    // Cached tags are used only when size, time and TagReading all match. A raised TagReading
    // therefore makes every file be read again once.
    if (known != cached.end() && known->second.size == entry.size && known->second.mtimeNs == entry.mtimeNs &&
        known->second.reader == TagReading) {
        song.title = known->second.title;
        song.artist = known->second.artist;
        song.album = known->second.album;
        song.durationSeconds = known->second.durationSeconds;
    } else {
        const SongTags tags = readSongTags(absolute);
        ++m_tagReads;
        song.title = cleanTag(tags.title);
        song.artist = cleanTag(tags.artist);
        song.album = cleanTag(tags.album);
        song.durationSeconds = tags.durationSeconds;
        if (m_cache)
            m_toStore.emplace_back(root,
                                   CachedFile{relative, entry.size, entry.mtimeNs, TagReading, song.title,
                                              song.artist, song.album, song.durationSeconds});
    }
    // Erased whether it was used or not, so that after a whole walk m_cached holds only files that
    // are gone.
    if (known != cached.end())
        cached.erase(known);
    completeSong(song);
}

void LibraryIndexer::dropBelow(size_t root, const std::string& relative, bool keepSeen)
{
    auto stale = [&](const Entry& entry) {
        // With keepSeen false every entry below is stale; with true, only those not seen this
        // pass.
        return !keepSeen || entry.pass != m_pass;
    };
    if (!relative.empty()) {
        if (auto it = m_entries.find({root, relative}); it != m_entries.end() && stale(it->second))
            drop(it);
    }
    // The slash keeps "a/b" from matching "a/bc". An empty `relative` makes the prefix empty,
    // which covers the whole root.
    const std::string prefix = relative.empty() ? relative : relative + "/";
    // The map is ordered by (root, path), so every path starting with the prefix forms one run
    // that begins at lower_bound.
    auto it = m_entries.lower_bound({root, prefix});
    while (it != m_entries.end() && it->first.first == root && startsWith(it->first.second, prefix)) {
        // Taken before the drop, since erase invalidates `it`.
        auto next = std::next(it);
        if (stale(it->second))
            drop(it);
        it = next;
    }
}

void LibraryIndexer::drop(std::map<Key, Entry>::iterator it)
{
    // Lyric entries are neither counted as songs nor kept in the cache.
    if (!it->second.lyric) {
        --m_songCount;
        if (m_cache)
            m_toRemove.emplace_back(it->first);
    }
    m_entries.erase(it);
}

void LibraryIndexer::loadCache(size_t root)
{
    // Marked loaded even without a cache, so each root is checked only once.
    if (m_cacheLoaded[root])
        return;
    m_cacheLoaded[root] = true;
    if (!m_cache)
        return;
    for (CachedFile& file : m_cache->load(m_roots[root])) {
        // The path is copied first, since `file` is moved in the same call.
        std::string path = file.relativePath;
        m_cached[root].emplace(std::move(path), std::move(file));
    }
}

void LibraryIndexer::flushCache()
{
    if (!m_cache) {
        m_toStore.clear();
        m_toRemove.clear();
        return;
    }
    for (size_t root = 0; root < m_roots.size(); ++root) {
        std::vector<CachedFile> files;
        std::vector<std::string> gone;
        // Queued files are moved out root by root, so each store call covers one root.
        for (auto& [fileRoot, file] : m_toStore) {
            if (fileRoot == root)
                files.push_back(std::move(file));
        }
        for (auto& [fileRoot, path] : m_toRemove) {
            if (fileRoot == root)
                gone.push_back(std::move(path));
        }
        // remove is skipped when store fails. Both queues are cleared either way, so a failed
        // write is not retried.
        if (!m_cache->store(m_roots[root], files) || !m_cache->remove(m_roots[root], gone))
            warn("library index not saved: " + m_cache->lastError());
    }
    m_toStore.clear();
    m_toRemove.clear();
}

Library LibraryIndexer::snapshot() const
{
    // A lyric file goes with the song of the same folder and base name; ".lrc" wins over ".txt",
    // else the first in path order.
    std::map<Key, std::pair<bool, std::string>> lyrics;
    for (const auto& [key, entry] : m_entries) {
        if (!entry.lyric)
            continue;
        const std::string& path = key.second;
        const std::string extension = lowerExtension(path);
        const bool timed = extension == ".lrc";
        // The key is the lowercased path without its extension, so "Disc/Song.LRC" gives
        // "disc/song".
        auto [slot, added] =
            lyrics.emplace(Key(key.first, asciiLower(path.substr(0, path.size() - extension.size()))),
                           std::make_pair(timed, joined(m_roots[key.first], path)));
        // A ".lrc" replaces an earlier ".txt". Otherwise the first file in path order stays.
        if (!added && timed && !slot->second.first)
            slot->second = {timed, joined(m_roots[key.first], path)};
    }
    std::vector<Song> songs;
    songs.reserve(m_songCount);
    for (const auto& [key, entry] : m_entries) {
        if (entry.lyric)
            continue;
        songs.push_back(entry.song);
        Song& song = songs.back();
        const std::string stem =
            song.relativePath.substr(0, song.relativePath.size() - song.extension.size());
        // The stem is lowercased as well, so "Song.mp3" finds "song.lrc" in the same folder.
        if (const auto found = lyrics.find({key.first, asciiLower(stem)}); found != lyrics.end())
            song.lyricPath = found->second.second;
    }
    return Library::fromIndexed(m_roots, std::move(songs));
}

std::string LibraryIndexer::takeWarning()
{
    // Hands over the gathered text and leaves it empty for the next run.
    return std::exchange(m_warning, {});
}

void LibraryIndexer::warn(const std::string& text)
{
    // One message of each kind per pass is enough.
    if (m_warning.find(text) != std::string::npos)
        return;
    m_warning += (m_warning.empty() ? "" : "; ") + text;
}

} // namespace tnk::service
