#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace tnk::service {

// The matches of recent collection searches by key, each for one version of the collection. The
// database counts every change of the collection in that version, so a reader that finds the
// database at another version than an entry knows the entry is stale, on every instance at once.
// Bounded: a key with more than `idsPerKey` matches keeps no ids, only the mark that it has too
// many, and the least recently used keys go once the entries take more than `bytes`.
class SearchCache
{
public:
    struct Entry
    {
        long long version = 0;
        bool complete = true;       // false: more matches than a key keeps; `ids` is empty
        std::vector<long long> ids; // every match, newest first
    };

    SearchCache(size_t bytes, size_t idsPerKey);
    SearchCache(const SearchCache&) = delete;
    SearchCache& operator=(const SearchCache&) = delete;

    size_t idsPerKey() const { return m_idsPerKey; }
    // False when the cache may hold nothing (a budget of 0 bytes).
    bool enabled() const { return m_budget > 0; }

    // The key's entry, now the most recently used; null when there is none.
    std::shared_ptr<const Entry> find(const std::string& key);
    // Keeps `entry` for the key unless the key holds a newer version already.
    void store(const std::string& key, std::shared_ptr<const Entry> entry);
    // Drops the key's entry when it is still `stale` (another thread may have stored a newer one).
    void forget(const std::string& key, const Entry* stale);

    // Bytes the entries take as the budget counts them.
    size_t bytesUsed() const;

private:
    struct Slot
    {
        std::string key;
        std::shared_ptr<const Entry> entry;
    };
    static size_t costOf(const Slot& slot);
    void dropLocked(std::list<Slot>::iterator slot);

    const size_t m_budget;
    const size_t m_idsPerKey;
    mutable std::mutex m_mutex;
    std::list<Slot> m_slots; // most recently used first
    std::unordered_map<std::string, std::list<Slot>::iterator> m_byKey;
    size_t m_used = 0;
};

} // namespace tnk::service
