/*
 * Keeps the ranked matches of recent searches for one library snapshot, keyed by lyric flag,
 * format filter and keyword. songs and lyricSongs only build the key and the ranking call; lookup
 * answers from the map under the mutex, or ranks unlocked, stores the result, and drops the oldest
 * entries past the bounds.
 */
#include "service/library/searchcache.h"

namespace tnk::service {

namespace {

// About 8 MB of matches on 64-bit machines, whatever the library's size.
constexpr size_t MaxPointers = 1000000;
constexpr size_t MaxEntries = 512;

} // namespace

SearchCache::Matches SearchCache::songs(const std::shared_ptr<const Library>& library,
                                        const std::string& keyword, FormatFilter format)
{
    return lookup(library, Key(false, format, keyword), [&] { return findSongs(*library, keyword, format); });
}

SearchCache::Matches SearchCache::lyricSongs(const std::shared_ptr<const Library>& library,
                                             const std::string& keyword)
{
    return lookup(library, Key(true, FormatFilter::All, keyword),
                  [&] { return findLyricSongs(*library, keyword); });
}

template <typename Find>
SearchCache::Matches SearchCache::lookup(const std::shared_ptr<const Library>& library, Key key, Find find)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Entries count only for the very snapshot object they were ranked on.
        if (m_library == library) {
            if (const auto found = m_entries.find(key); found != m_entries.end())
                return found->second;
        }
    }
    // Ranked outside the lock: two requests may rank the same search at once, but none waits for
    // another's.
    auto matches = std::make_shared<const std::vector<const Song*>>(find());
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_library != library) {
        m_library = library;
        m_entries.clear();
        m_order.clear();
        m_pointers = 0;
    }
    // A result over MaxPointers is returned uncached, as is one another thread stored first under
    // the same key, leaving m_pointers unchanged.
    if (matches->size() > MaxPointers || !m_entries.emplace(key, matches).second)
        return matches;
    m_order.push_back(std::move(key));
    m_pointers += matches->size();
    // Eviction follows insertion order: a cache hit does not make an entry younger.
    while (m_pointers > MaxPointers || m_order.size() > MaxEntries) {
        const auto oldest = m_entries.find(m_order.front());
        m_pointers -= oldest->second->size();
        m_entries.erase(oldest);
        m_order.pop_front();
    }
    return matches;
}

} // namespace tnk::service
