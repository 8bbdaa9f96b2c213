/*
 * Recent search entries live in a list ordered by use and a hash map from key to list node, both
 * under one mutex. find moves hits to the front; store evicts from the back until the new cost
 * fits; m_used sums costOf over the held slots.
 */
#include "service/storage/searchcache.h"

namespace tnk::service {

SearchCache::SearchCache(size_t bytes, size_t idsPerKey) : m_budget(bytes), m_idsPerKey(idsPerKey) {}

size_t SearchCache::costOf(const Slot& slot)
{
    // The key is held twice (list and index); the rest is a rough share of the nodes and blocks.
    constexpr size_t Overhead = 128;
    // With 8-byte ids, key "abc" holding 10 ids costs 6 + 80 + 128 = 214 bytes.
    return 2 * slot.key.size() + slot.entry->ids.size() * sizeof(long long) + Overhead;
}

std::shared_ptr<const SearchCache::Entry> SearchCache::find(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_byKey.find(key);
    if (found == m_byKey.end())
        return nullptr;
    // splice relinks the node in place, so the map's stored iterator stays valid.
    m_slots.splice(m_slots.begin(), m_slots, found->second);
    return found->second->entry;
}

void SearchCache::store(const std::string& key, std::shared_ptr<const Entry> entry)
{
    Slot slot{key, std::move(entry)};
    const size_t cost = costOf(slot);
    std::lock_guard lock(m_mutex);
    if (const auto found = m_byKey.find(key); found != m_byKey.end()) {
        // An equal version still replaces the held entry; only a strictly newer one wins.
        if (found->second->entry->version > slot.entry->version)
            return;
        dropLocked(found->second);
    }
    // The old entry is already dropped here, so a newer entry larger than the whole budget leaves
    // the key with no entry.
    if (cost > m_budget)
        return;
    while (m_used + cost > m_budget)
        dropLocked(std::prev(m_slots.end()));
    m_slots.push_front(std::move(slot));
    m_byKey.emplace(key, m_slots.begin());
    m_used += cost;
}

void SearchCache::forget(const std::string& key, const Entry* stale)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_byKey.find(key);
    if (found != m_byKey.end() && found->second->entry.get() == stale)
        dropLocked(found->second);
}

size_t SearchCache::bytesUsed() const
{
    std::lock_guard lock(m_mutex);
    return m_used;
}

void SearchCache::dropLocked(std::list<Slot>::iterator slot)
{
    m_used -= costOf(*slot);
    m_byKey.erase(slot->key);
    m_slots.erase(slot);
}

} // namespace tnk::service
