// CGrowingHashMap: a CTHashMap that is sized again as its content grows.
//
// The engine's hash map keeps the bucket count it was made with, so a map
// created for 117 entries that collects millions of them (the change map of
// a scan group during a long scan, the relation map of an analysis) would
// turn every lookup into a walk of a long chain. This wrapper moves its
// entries into a map of twice the entries once the count passes twice the
// bucket count; when the larger map cannot be had it keeps the old one
// (slower, still correct). Not locked: owners guard it as they would the
// map itself.
#pragma once

#include <cstdint>
#include <new>

#include "engine/runtime/hash_map.h"

template <class K, class V, class Rule = CHashRule<K>>
class CGrowingHashMap {
public:
    using Map = CTHashMap<K, V, Rule>;

    explicit CGrowingHashMap(uint32_t sizeHint, uint32_t nodesPerBlock = 64) noexcept
        : m_map(new (std::nothrow) Map(sizeHint, nodesPerBlock)), m_nodesPerBlock(nodesPerBlock)
    {
    }
    ~CGrowingHashMap() { delete m_map; }
    CGrowingHashMap(const CGrowingHashMap&) = delete;
    CGrowingHashMap& operator=(const CGrowingHashMap&) = delete;

    V* Find(const K& key) noexcept { return m_map != nullptr ? m_map->Find(key) : nullptr; }

    // Inserts or overwrites; null when no node could be had.
    V* Set(const K& key, const V& value) noexcept
    {
        if (m_map == nullptr) return nullptr;
        if (m_map->Count() >= 2ull * m_map->BucketCount()) Grow();
        return m_map->Set(key, value);
    }

    bool Remove(const K& key) noexcept { return m_map != nullptr && m_map->Remove(key); }
    void RemoveAll() noexcept
    {
        if (m_map != nullptr) m_map->RemoveAll();
    }
    uint32_t Count() const noexcept { return m_map != nullptr ? m_map->Count() : 0; }
    uint32_t BucketCount() const noexcept { return m_map != nullptr ? m_map->BucketCount() : 0; }

    // Iteration as CTHashMap::Next.
    V* Next(HashMapPos& position, K* key) noexcept
    {
        if (m_map == nullptr) {
            position = kHashMapEnd;
            return nullptr;
        }
        return m_map->Next(position, key);
    }

private:
    void Grow() noexcept
    {
        const uint64_t wanted = uint64_t(m_map->Count()) * 2;
        if (wanted > UINT32_MAX / 2) return;
        Map* bigger = new (std::nothrow) Map(uint32_t(wanted), m_nodesPerBlock);
        if (bigger == nullptr) return;
        if (!bigger->IsValid()) {
            delete bigger;
            return;
        }
        HashMapPos position = kHashMapStart;
        K key{};
        while (V* value = m_map->Next(position, &key)) {
            if (bigger->Set(key, *value) == nullptr) {
                delete bigger;
                return;
            }
        }
        delete m_map;
        m_map = bigger;
    }

    Map* m_map;
    uint32_t m_nodesPerBlock;
};
