// CTHashMap: the engine's associative container.
//
// A chained hash table over a prime number of buckets (NextPrime of the
// requested size + a fifth, 17 asked for 0). Nodes come from blocks of a fixed
// number of nodes kept on a free list; nodes never move while their key is in
// the map, so a pointer to a value stays valid until the key is removed or the
// map is emptied. The map never resizes by itself: SetBucketCount is a reset
// to a new size, and chains simply grow.
//
// Keys are copied bytewise (trivially copyable) and found through the Rule's
// Hash (bucket = Hash % bucket count) and Equal. Values that are trivially
// copyable are copied bytewise and may carry extra trailing bytes (a value
// size above sizeof(V), reached through the value pointer); any other value
// type is constructed in its node on insertion and destroyed when the node is
// removed or the map emptied.
//
// Failed allocations are reported: Init and SetBucketCount answer false and
// leave an empty map without buckets, on which Find answers null and
// insertions fail until a later SetBucketCount succeeds; an insertion that
// needs a node block it cannot get answers null and changes nothing.
//
// The map takes no lock. Only the element count is kept atomically; owners
// guard lookups, insertions, removals and iteration with their own lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "engine/runtime/dyn_array.h"
#include "engine/runtime/prime.h"

// Hash rule for 32-bit and 64-bit numbers, enumerations and pointers: the
// low 32 bits of the key, compared as numbers.
template <class K>
struct CHashRule {
    static_assert(std::is_integral_v<K> || std::is_enum_v<K> || std::is_pointer_v<K>,
                  "composite keys need a hash rule of their own");

    static uint32_t Hash(const K& key) noexcept
    {
        if constexpr (std::is_pointer_v<K>)
            return uint32_t(reinterpret_cast<uintptr_t>(key));
        else if constexpr (std::is_enum_v<K>)
            return uint32_t(static_cast<std::underlying_type_t<K>>(key));
        else
            return uint32_t(key);
    }
    static bool Equal(const K& a, const K& b) noexcept { return a == b; }
};

// Hash rule of the 64-bit info ids of property sets: high 32 bits OR low 32.
struct CInfoIdHashRule {
    static uint32_t Hash(uint64_t id) noexcept { return uint32_t(id >> 32) | uint32_t(id); }
    static bool Equal(uint64_t a, uint64_t b) noexcept { return a == b; }
};

// Iteration token of CTHashMap::Next: kHashMapStart before the first entry,
// kHashMapEnd after the last, otherwise the node to visit next.
using HashMapPos = intptr_t;
inline constexpr HashMapPos kHashMapStart = -1;
inline constexpr HashMapPos kHashMapEnd = 0;

template <class K, class V, class Rule, class Heap>
class CTRecentHashMap;

template <class K, class V, class Rule = CHashRule<K>, class Heap = CCrtHeap>
class CTHashMap {
    static_assert(std::is_trivially_copyable_v<K>, "keys are copied bytewise");

    static constexpr bool kBytewiseValue = std::is_trivially_copyable_v<V>;

public:
    class Node {
    public:
        const K& Key() const noexcept { return *std::launder(reinterpret_cast<const K*>(m_key)); }
        V& Value() noexcept { return *std::launder(reinterpret_cast<V*>(m_value)); }
        const V& Value() const noexcept { return *std::launder(reinterpret_cast<const V*>(m_value)); }
        uint32_t Bucket() const noexcept { return m_bucket; }

    private:
        friend class CTHashMap;
        Node* m_next;       // next in the bucket, or on the free list
        uint32_t m_bucket;  // the bucket the node is linked in
        alignas(K) unsigned char m_key[sizeof(K)];
        alignas(V) unsigned char m_value[sizeof(V)];
    };
    static_assert(alignof(Node) <= alignof(std::max_align_t), "node blocks come from the C run-time heap");

    // Sized at once for requestedSize entries (17 for 0); a failed sizing
    // leaves a map without buckets (IsValid false).
    CTHashMap() noexcept : CTHashMap(17, 10) {}
    explicit CTHashMap(uint32_t requestedSize, uint32_t nodesPerBlock = 10) noexcept
    {
        Init(sizeof(V), sizeof(K), requestedSize, nodesPerBlock);
    }
    ~CTHashMap() { Destroy(); }

    CTHashMap(const CTHashMap&) = delete;
    CTHashMap& operator=(const CTHashMap&) = delete;

    // Empties the map (freeing everything it held) and sizes it afresh for
    // requestedSize entries. The key size must be sizeof(K); the value size
    // at least sizeof(V), and exactly that unless V is trivially copyable.
    // Nodes per block of 0 counts as 1. False for sizes that do not fit or
    // when the bucket array cannot be allocated.
    bool Init(uint32_t valueSize, uint32_t keySize, uint32_t requestedSize, uint32_t nodesPerBlock) noexcept
    {
        Destroy();
        if (keySize != sizeof(K) || valueSize < sizeof(V) || (!kBytewiseValue && valueSize != sizeof(V))) return false;
        const uint64_t nodeSize =
            (uint64_t(sizeof(Node)) + (valueSize - sizeof(V)) + alignof(Node) - 1) / alignof(Node) * alignof(Node);
        if (nodeSize > UINT32_MAX) return false;
        m_keySize = keySize;
        m_valueSize = valueSize;
        m_nodeSize = uint32_t(nodeSize);
        m_nodesPerBlock = nodesPerBlock == 0 ? 1 : nodesPerBlock;
        return SetBucketCount(requestedSize);
    }

    // Empties the map and frees its buckets, then sizes it for n entries (17
    // for 0): NextPrime(n + n / 5) buckets, all empty. Entries are not
    // carried over. False, leaving an empty map without buckets, when the
    // bucket array cannot be allocated.
    bool SetBucketCount(uint32_t n) noexcept
    {
        RemoveAll();
        if (m_buckets != nullptr) Heap::Free(m_buckets);
        m_buckets = nullptr;
        m_bucketCount = 0;
        m_requestedSize = n == 0 ? 17 : n;
        const uint64_t wanted = uint64_t(m_requestedSize) + m_requestedSize / 5;
        if (wanted > UINT32_MAX) return false;
        const uint32_t count = NextPrime(uint32_t(wanted));
        if (count == 0 || count > SIZE_MAX / sizeof(Node*)) return false;
        auto* buckets = static_cast<Node**>(Heap::Alloc(size_t(count) * sizeof(Node*)));
        if (buckets == nullptr) return false;
        for (uint32_t i = 0; i < count; ++i) buckets[i] = nullptr;
        m_buckets = buckets;
        m_bucketCount = count;
        return true;
    }

    // The value of the key, or null.
    V* Find(const K& key) noexcept
    {
        Node* node = FindNode(key);
        return node != nullptr ? &node->Value() : nullptr;
    }
    const V* Find(const K& key) const noexcept
    {
        const Node* node = FindNode(key);
        return node != nullptr ? &node->Value() : nullptr;
    }

    // The node holding the key. An absent key gets a node from the pool,
    // linked at the head of its bucket, with a zeroed (bytewise) or
    // default-constructed value for the caller to fill, and *isNew set. Null
    // when there are no buckets or no node can be had.
    Node* FindOrInsert(const K& key, bool* isNew) noexcept
    {
        if (isNew != nullptr) *isNew = false;
        if (m_buckets == nullptr) return nullptr;
        const uint32_t bucket = BucketOf(key);
        for (Node* node = m_buckets[bucket]; node != nullptr; node = node->m_next) {
            if (Rule::Equal(node->Key(), key)) return node;
        }
        Node* node = TakeNode();
        if (node == nullptr) return nullptr;
        new (node->m_key) K(key);
        if constexpr (kBytewiseValue)
            std::memset(node->m_value, 0, m_valueSize);
        else
            new (node->m_value) V();
        Link(node, bucket);
        if (isNew != nullptr) *isNew = true;
        return node;
    }

    // Replaces the value of an existing key, or inserts the key with the
    // value at the head of its bucket. Answers the stored value, or null when
    // a new node cannot be had (the map is then unchanged). Trailing bytes of
    // a value size above sizeof(V) are zeroed in a new node and kept in an
    // existing one.
    template <class U>
    V* Set(const K& key, U&& value) noexcept
    {
        if (m_buckets == nullptr) return nullptr;
        const uint32_t bucket = BucketOf(key);
        for (Node* node = m_buckets[bucket]; node != nullptr; node = node->m_next) {
            if (Rule::Equal(node->Key(), key)) {
                node->Value() = std::forward<U>(value);
                return &node->Value();
            }
        }
        Node* node = TakeNode();
        if (node == nullptr) return nullptr;
        new (node->m_key) K(key);
        if constexpr (kBytewiseValue) {
            if (m_valueSize > sizeof(V)) std::memset(node->m_value + sizeof(V), 0, m_valueSize - sizeof(V));
        }
        new (node->m_value) V(std::forward<U>(value));
        Link(node, bucket);
        return &node->Value();
    }

    // Unlinks the key's node and returns it to the pool; false, changing
    // nothing, when the key is absent.
    bool Remove(const K& key) noexcept
    {
        if (m_buckets == nullptr) return false;
        Node** link = &m_buckets[BucketOf(key)];
        for (Node* node = *link; node != nullptr; link = &node->m_next, node = node->m_next) {
            if (Rule::Equal(node->Key(), key)) {
                *link = node->m_next;
                ReturnNode(node);
                return true;
            }
        }
        return false;
    }

    // Empties every bucket, destroys the values that need it, drops the free
    // list and frees every node block. The bucket array is kept.
    void RemoveAll() noexcept
    {
        if (m_buckets != nullptr) {
            for (uint32_t i = 0; i < m_bucketCount; ++i) {
                if constexpr (!kBytewiseValue) {
                    for (Node* node = m_buckets[i]; node != nullptr; node = node->m_next) node->Value().~V();
                }
                m_buckets[i] = nullptr;
            }
        }
        m_count.store(0);
        m_free = nullptr;
        FreeBlocks();
    }

    // RemoveAll, then frees the bucket array; the map must be initialised
    // again (Init or SetBucketCount) before use.
    void Destroy() noexcept
    {
        // Bytewise values need no destruction, and buckets about to be
        // freed need no emptying: only the blocks go.
        if constexpr (kBytewiseValue) {
            m_count.store(0);
            m_free = nullptr;
            FreeBlocks();
        } else {
            RemoveAll();
        }
        if (m_buckets != nullptr) Heap::Free(m_buckets);
        m_buckets = nullptr;
        m_bucketCount = 0;
    }

    // Calls f(key, value) for every entry in the order Next visits them.
    // f must not insert or remove entries.
    template <class F>
    void ForEach(F&& f) noexcept
    {
        // Held apart from the members, which f's writes could otherwise
        // be taken to change.
        Node* const* const buckets = m_buckets;
        const uint32_t count = buckets != nullptr ? m_bucketCount : 0;
        for (uint32_t i = 0; i < count; ++i) {
            for (Node* node = buckets[i]; node != nullptr;) {
                Node* const next = node->m_next;
                f(node->Key(), node->Value());
                node = next;
            }
        }
    }

    // Iteration in bucket order, then chain order (newest first within a
    // bucket). Start with kHashMapStart; each call answers the value at the
    // position (storing its key when key is not null) and advances the
    // position, to kHashMapEnd after the last entry. At kHashMapEnd, and for
    // kHashMapStart on an empty map, it answers null and the position is
    // kHashMapEnd.
    V* Next(HashMapPos& position, K* key) noexcept
    {
        Node* node = nullptr;
        if (position == kHashMapStart)
            node = FirstFrom(0);
        else if (position != kHashMapEnd)
            node = reinterpret_cast<Node*>(position);
        if (node == nullptr) {
            position = kHashMapEnd;
            return nullptr;
        }
        Node* following = node->m_next != nullptr ? node->m_next : FirstFrom(uint64_t(node->m_bucket) + 1);
        position = following != nullptr ? reinterpret_cast<HashMapPos>(following) : kHashMapEnd;
        if (key != nullptr) *key = node->Key();
        return &node->Value();
    }

    uint32_t Count() const noexcept { return m_count.load(); }
    uint32_t BucketCount() const noexcept { return m_bucketCount; }
    uint32_t RequestedSize() const noexcept { return m_requestedSize; }
    uint32_t NodesPerBlock() const noexcept { return m_nodesPerBlock; }
    uint32_t KeySize() const noexcept { return m_keySize; }
    uint32_t ValueSize() const noexcept { return m_valueSize; }
    // False while the map has no bucket array (a failed sizing, or Destroy).
    bool IsValid() const noexcept { return m_buckets != nullptr; }

private:
    template <class, class, class, class>
    friend class CTRecentHashMap;

    struct BlockLink {
        BlockLink* previous;
    };
    static constexpr size_t kBlockHeader = (sizeof(BlockLink) + alignof(Node) - 1) / alignof(Node) * alignof(Node);

    uint32_t BucketOf(const K& key) const noexcept { return Rule::Hash(key) % m_bucketCount; }

    void FreeBlocks() noexcept
    {
        while (m_blocks != nullptr) {
            BlockLink* previous = m_blocks->previous;
            Heap::Free(m_blocks);
            m_blocks = previous;
        }
    }

    Node* FindNode(const K& key) const noexcept
    {
        if (m_buckets == nullptr) return nullptr;
        for (Node* node = m_buckets[BucketOf(key)]; node != nullptr; node = node->m_next) {
            if (Rule::Equal(node->Key(), key)) return node;
        }
        return nullptr;
    }

    Node* FirstFrom(uint64_t bucket) const noexcept
    {
        if (m_buckets == nullptr) return nullptr;
        for (; bucket < m_bucketCount; ++bucket) {
            if (m_buckets[bucket] != nullptr) return m_buckets[bucket];
        }
        return nullptr;
    }

    void Link(Node* node, uint32_t bucket) noexcept
    {
        node->m_bucket = bucket;
        node->m_next = m_buckets[bucket];
        m_buckets[bucket] = node;
    }

    // Unlinks a node known to be in the map and returns it to the pool.
    void RemoveNode(Node* target) noexcept
    {
        for (Node** link = &m_buckets[target->m_bucket]; *link != nullptr; link = &(*link)->m_next) {
            if (*link == target) {
                *link = target->m_next;
                ReturnNode(target);
                return;
            }
        }
    }

    // Pops a node from the free list, first allocating a block and pushing
    // its nodes last to first (so the block's first node is on top) when the
    // list is empty. Null when the block cannot be allocated.
    Node* TakeNode() noexcept
    {
        if (m_free == nullptr) {
            const uint64_t bytes = kBlockHeader + uint64_t(m_nodesPerBlock) * m_nodeSize;
            if (bytes > SIZE_MAX) return nullptr;
            auto* block = static_cast<unsigned char*>(Heap::Alloc(size_t(bytes)));
            if (block == nullptr) return nullptr;
            auto* link = new (block) BlockLink{m_blocks};
            m_blocks = link;
            for (uint32_t i = m_nodesPerBlock; i-- > 0;) {
                Node* node = new (block + kBlockHeader + size_t(i) * m_nodeSize) Node;
                node->m_next = m_free;
                m_free = node;
            }
        }
        Node* node = m_free;
        m_free = node->m_next;
        m_count.fetch_add(1);
        return node;
    }

    void ReturnNode(Node* node) noexcept
    {
        if constexpr (!kBytewiseValue) node->Value().~V();
        node->m_next = m_free;
        m_free = node;
        m_count.fetch_sub(1);
    }

    uint32_t m_keySize = sizeof(K);
    uint32_t m_valueSize = sizeof(V);
    Node** m_buckets = nullptr;
    uint32_t m_bucketCount = 0;
    uint32_t m_requestedSize = 0;
    std::atomic<uint32_t> m_count{0};
    Node* m_free = nullptr;
    BlockLink* m_blocks = nullptr;
    uint32_t m_nodesPerBlock = 10;
    uint32_t m_nodeSize = sizeof(Node);
};
