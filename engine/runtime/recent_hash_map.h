// CTRecentHashMap: a CTHashMap bounded to its requested size, for caches.
//
// A ring of node pointers, as long as the map's requested size, records the
// entries in insertion order with a cursor at the slot that is replaced next.
// While the ring has room a new entry is appended to it; once it is full the
// entry in the slot at the cursor is removed from the map, the new entry takes
// that slot and the cursor advances, wrapping to 0. Finding an entry that is
// not the newest (the slot just before the cursor) swaps it with the ring
// slot after it, so entries in use move one step away from eviction per use.
//
// Like CTHashMap it takes no lock.
#pragma once

#include <utility>

#include "engine/runtime/dyn_array.h"
#include "engine/runtime/hash_map.h"

template <class K, class V, class Rule = CHashRule<K>, class Heap = CCrtHeap>
class CTRecentHashMap {
    // Each node records its slot in the ring, so a use finds it at once.
    struct Entry {
        uint32_t slot;
        V value;
    };
    using Map = CTHashMap<K, Entry, Rule, Heap>;
    using Node = typename Map::Node;

public:
    CTRecentHashMap() noexcept : CTRecentHashMap(17, 10) {}
    explicit CTRecentHashMap(uint32_t requestedSize, uint32_t nodesPerBlock = 10) noexcept
        : m_map(requestedSize, nodesPerBlock)
    {
        if (m_map.IsValid() && !m_ring.Init(m_map.RequestedSize())) m_map.Destroy();
    }

    CTRecentHashMap(const CTRecentHashMap&) = delete;
    CTRecentHashMap& operator=(const CTRecentHashMap&) = delete;

    // Empties the cache and sizes map and ring for requestedSize entries (17
    // for 0). False when either cannot be allocated; the cache is then empty
    // and refuses insertions.
    bool Init(uint32_t requestedSize, uint32_t nodesPerBlock) noexcept
    {
        m_cursor = 0;
        m_ring.Free();
        if (!m_map.Init(sizeof(Entry), sizeof(K), requestedSize, nodesPerBlock)) return false;
        if (!m_ring.Init(m_map.RequestedSize())) {
            m_map.Destroy();
            return false;
        }
        return true;
    }

    // The value of the key, or null; a found entry is promoted one step.
    V* Find(const K& key) noexcept
    {
        Node* node = m_map.FindNode(key);
        if (node == nullptr) return nullptr;
        Touch(node);
        return &node->Value().value;
    }

    // The value of the key; an absent key is inserted (evicting the entry at
    // the cursor when the ring is full) with a zeroed or default-constructed
    // value and *isNew set, a present one is promoted. Null when the entry
    // cannot be had; nothing is evicted then.
    V* FindOrInsert(const K& key, bool* isNew) noexcept
    {
        if (isNew != nullptr) *isNew = false;
        if (!m_map.IsValid() || m_ring.Capacity() == 0) return nullptr;
        if (Node* node = m_map.FindNode(key)) {
            Touch(node);
            return &node->Value().value;
        }
        const bool full = m_ring.Count() == m_ring.Capacity();
        if (full) m_map.RemoveNode(m_ring[m_cursor]);  // its node goes back to the pool
        bool inserted = false;
        Node* node = m_map.FindOrInsert(key, &inserted);
        if (node == nullptr) return nullptr;  // only when not full: an eviction leaves a pooled node
        if (full) {
            m_ring[m_cursor] = node;
            node->Value().slot = m_cursor;
            m_cursor = m_cursor + 1 == m_ring.Count() ? 0 : m_cursor + 1;
        } else {
            node->Value().slot = m_ring.Count();
            if (!m_ring.Append(node)) {
                m_map.RemoveNode(node);
                return nullptr;
            }
        }
        if (isNew != nullptr) *isNew = true;
        return &node->Value().value;
    }

    // Stores the value under the key as FindOrInsert places it; answers the
    // stored value or null.
    template <class U>
    V* Set(const K& key, U&& value) noexcept
    {
        V* stored = FindOrInsert(key, nullptr);
        if (stored != nullptr) *stored = std::forward<U>(value);
        return stored;
    }

    // Iteration over the entries in bucket order, as CTHashMap::Next; does
    // not promote.
    V* Next(HashMapPos& position, K* key) noexcept
    {
        Entry* entry = m_map.Next(position, key);
        return entry != nullptr ? &entry->value : nullptr;
    }

    // Empties map and ring; the sizes are kept.
    void RemoveAll() noexcept
    {
        m_map.RemoveAll();
        m_ring.RemoveAll();
        m_cursor = 0;
    }

    // Frees everything; Init is needed before further use.
    void Destroy() noexcept
    {
        m_map.Destroy();
        m_ring.Free();
        m_cursor = 0;
    }

    uint32_t Count() const noexcept { return m_map.Count(); }
    // The number of entries kept: the map's requested size.
    uint32_t Capacity() const noexcept { return m_ring.Capacity(); }
    uint32_t BucketCount() const noexcept { return m_map.BucketCount(); }

private:
    void Touch(Node* node) noexcept
    {
        const uint32_t used = m_ring.Count();
        const uint32_t slot = node->Value().slot;
        const uint32_t newest = m_cursor == 0 ? used - 1 : m_cursor - 1;
        if (slot == newest) return;
        const uint32_t after = slot + 1 == used ? 0 : slot + 1;
        Node* other = m_ring[after];
        m_ring[after] = node;
        m_ring[slot] = other;
        node->Value().slot = after;
        other->Value().slot = slot;
    }

    Map m_map;
    CADynArray<Node*, Heap> m_ring;
    uint32_t m_cursor = 0;
};
