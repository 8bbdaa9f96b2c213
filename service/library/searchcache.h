#pragma once

#include "service/library/engine.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace tnk::service {

// The ranked matches of recent searches on the newest library snapshot. The client asks for a
// keyword's pages one after another, and many clients ask for the same keywords: each is ranked
// once per snapshot. A new snapshot empties it. Safe from any thread.
class SearchCache
{
public:
    using Matches = std::shared_ptr<const std::vector<const Song*>>;

    // findSongs() and findLyricSongs() of `library`; the matches point into it.
    Matches songs(const std::shared_ptr<const Library>& library, const std::string& keyword,
                  FormatFilter format);
    Matches lyricSongs(const std::shared_ptr<const Library>& library, const std::string& keyword);

private:
    using Key = std::tuple<bool, FormatFilter, std::string>; // lyric search, format, keyword

    template <typename Find>
    Matches lookup(const std::shared_ptr<const Library>& library, Key key, Find find);

    std::mutex m_mutex;
    std::shared_ptr<const Library> m_library; // the snapshot the entries were ranked on
    std::map<Key, Matches> m_entries;
    std::deque<Key> m_order; // oldest first
    size_t m_pointers = 0;   // matches held, to bound the memory
};

} // namespace tnk::service
