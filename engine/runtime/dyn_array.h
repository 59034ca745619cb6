// CADynArray: the engine's growable array of plain-data elements.
//
// Contiguous storage on the C run-time heap, {items, count, capacity}. Room is
// made by growing to the larger of the need and one and a half times the
// current capacity; storage is never shrunk until Free. Elements are moved and
// copied bytewise and no destructor runs on removal, so only trivially
// copyable types are accepted. Positions and counts beyond the end are clamped
// rather than rejected. The array takes no lock: callers that share one guard
// it with their own.
//
// The Heap parameter exists so tests can make allocations fail; the engine
// always uses the C run-time heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

// The C run-time heap behind the engine's arrays, byte buffers and hash maps.
struct CCrtHeap {
    static void* Alloc(size_t bytes) noexcept { return std::malloc(bytes); }
    static void Free(void* block) noexcept { std::free(block); }
};

namespace dyn_array_detail {

// New capacity for a container of `count` used and `capacity` held elements
// that needs `n` more: the larger of count + n and capacity + capacity / 2.
// Both sums are taken in 64 bits; answers false when count + n does not fit
// in 32 bits or the byte size of the new storage does not fit in size_t. The
// one-and-a-half growth is capped at the 32-bit maximum rather than wrapping.
inline bool GrownCapacity(uint32_t count, uint32_t capacity, uint32_t n, size_t elementSize,
                          uint32_t* newCapacity) noexcept
{
    const uint64_t need = uint64_t(count) + n;
    if (need > UINT32_MAX) return false;
    uint64_t grown = uint64_t(capacity) + capacity / 2;
    if (grown > UINT32_MAX) grown = UINT32_MAX;
    const uint64_t chosen = need > grown ? need : grown;
    if (elementSize != 0 && chosen > SIZE_MAX / elementSize) return false;
    *newCapacity = uint32_t(chosen);
    return true;
}

// Opens a gap of n elements at position p (already clamped to count) in the
// storage {items, count, capacity}, growing it through Heap when needed.
// Answers false with nothing changed when the storage cannot be had.
template <class Heap>
bool MakeRoomBytes(unsigned char** items, uint32_t* count, uint32_t* capacity, uint32_t p, uint32_t n,
                   size_t elementSize) noexcept
{
    if (n == 0) return true;
    const uint32_t c = *count;
    if (p > c) p = c;
    unsigned char* storage = *items;
    unsigned char* fresh = nullptr;
    uint32_t freshCapacity = *capacity;
    if (uint64_t(c) + n > *capacity) {
        if (!GrownCapacity(c, *capacity, n, elementSize, &freshCapacity)) return false;
        fresh = static_cast<unsigned char*>(Heap::Alloc(size_t(freshCapacity) * elementSize));
        if (fresh == nullptr) return false;
        if (p != 0) std::memcpy(fresh, storage, size_t(p) * elementSize);
    }
    unsigned char* target = fresh != nullptr ? fresh : storage;
    if (c > p && storage != nullptr)
        std::memmove(target + (size_t(p) + n) * elementSize, storage + size_t(p) * elementSize,
                     size_t(c - p) * elementSize);
    if (fresh != nullptr) {
        if (storage != nullptr) Heap::Free(storage);
        *items = fresh;
        *capacity = freshCapacity;
    }
    *count = c + n;
    return true;
}

// Removes n elements at p from {items, count}, clamping both; always true.
inline bool RemoveBytes(unsigned char* items, uint32_t* count, uint32_t p, uint32_t n, size_t elementSize) noexcept
{
    const uint32_t c = *count;
    if (p > c) p = c;
    if (n > c - p) n = c - p;
    if (n == 0) return true;
    if (p + n < c)
        std::memmove(items + size_t(p) * elementSize, items + (size_t(p) + n) * elementSize,
                     size_t(c - p - n) * elementSize);
    *count = c - n;
    return true;
}

// Inserts n elements from source at p. A source that lies inside the
// container's own storage is copied aside first, because making room may move
// or free the bytes it points to.
template <class Heap>
bool InsertBytes(unsigned char** items, uint32_t* count, uint32_t* capacity, const void* source, uint32_t p, uint32_t n,
                 size_t elementSize) noexcept
{
    if (source == nullptr) return false;
    if (n == 0) return true;
    const size_t bytes = size_t(n) * elementSize;
    const unsigned char* from = static_cast<const unsigned char*>(source);
    unsigned char* aside = nullptr;
    if (*items != nullptr) {
        const auto begin = reinterpret_cast<uintptr_t>(*items);
        const auto end = begin + size_t(*capacity) * elementSize;
        const auto s = reinterpret_cast<uintptr_t>(from);
        if (s < end && s + bytes > begin) {
            aside = static_cast<unsigned char*>(Heap::Alloc(bytes));
            if (aside == nullptr) return false;
            std::memcpy(aside, from, bytes);
            from = aside;
        }
    }
    if (p > *count) p = *count;
    const bool made = MakeRoomBytes<Heap>(items, count, capacity, p, n, elementSize);
    if (made) std::memcpy(*items + size_t(p) * elementSize, from, bytes);
    if (aside != nullptr) Heap::Free(aside);
    return made;
}

// The storage both growable arrays are made of: one block of T from Heap,
// {items, count, capacity}, owned alone (moved on, never copied) and freed
// with the container. The element operations are the containers' own; they
// reach the block through the protected helpers below.
template <class T, class Heap>
class CArrayStorage {
public:
    CArrayStorage() noexcept = default;
    ~CArrayStorage() { Free(); }

    CArrayStorage(const CArrayStorage&) = delete;
    CArrayStorage& operator=(const CArrayStorage&) = delete;

    CArrayStorage(CArrayStorage&& other) noexcept
        : m_items(other.m_items), m_count(other.m_count), m_capacity(other.m_capacity)
    {
        other.m_items = nullptr;
        other.m_count = other.m_capacity = 0;
    }
    CArrayStorage& operator=(CArrayStorage&& other) noexcept
    {
        if (this != &other) {
            Free();
            m_items = other.m_items;
            m_count = other.m_count;
            m_capacity = other.m_capacity;
            other.m_items = nullptr;
            other.m_count = other.m_capacity = 0;
        }
        return *this;
    }

    // Drops any storage and starts empty with exactly the asked capacity
    // (none for 0). False when that storage cannot be allocated; the array is
    // then empty and usable.
    bool Init(uint32_t initialCapacity) noexcept
    {
        Free();
        const bool made = OpenGap(0, initialCapacity);
        m_count = 0;
        return made;
    }

    // Frees the storage; the array is empty and can be used again.
    void Free() noexcept
    {
        if (m_items != nullptr) Heap::Free(m_items);
        m_items = nullptr;
        m_count = 0;
        m_capacity = 0;
    }

    // Plain field reads: callers check indices against Count themselves.
    uint32_t Count() const noexcept { return m_count; }
    uint32_t Capacity() const noexcept { return m_capacity; }
    T& operator[](uint32_t index) noexcept { return m_items[index]; }
    const T& operator[](uint32_t index) const noexcept { return m_items[index]; }

protected:
    // Opens n uninitialised elements at the position (clamped to the count);
    // false, with nothing changed, when storage cannot be had or the count
    // would pass the 32-bit range.
    bool OpenGap(uint32_t position, uint32_t n) noexcept
    {
        unsigned char* bytes = reinterpret_cast<unsigned char*>(m_items);
        const bool made = MakeRoomBytes<Heap>(&bytes, &m_count, &m_capacity, position, n, sizeof(T));
        m_items = reinterpret_cast<T*>(bytes);
        return made;
    }
    // Copies n elements from source into a gap opened at the position; false
    // for a null source or when room cannot be made. The source may point
    // into this storage.
    bool CopyIn(const T* source, uint32_t position, uint32_t n) noexcept
    {
        unsigned char* bytes = reinterpret_cast<unsigned char*>(m_items);
        const bool made = InsertBytes<Heap>(&bytes, &m_count, &m_capacity, source, position, n, sizeof(T));
        m_items = reinterpret_cast<T*>(bytes);
        return made;
    }
    // Removes n elements at the position, both clamped; always true.
    bool Drop(uint32_t position, uint32_t n) noexcept
    {
        return RemoveBytes(reinterpret_cast<unsigned char*>(m_items), &m_count, position, n, sizeof(T));
    }

    T* m_items = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};

}  // namespace dyn_array_detail

template <class T, class Heap = CCrtHeap>
class CADynArray : public dyn_array_detail::CArrayStorage<T, Heap> {
    static_assert(std::is_trivially_copyable_v<T>, "CADynArray moves its elements bytewise and runs no destructors");
    using Storage = dyn_array_detail::CArrayStorage<T, Heap>;

public:
    CADynArray() noexcept = default;
    CADynArray(CADynArray&&) noexcept = default;
    CADynArray& operator=(CADynArray&&) noexcept = default;

    // Opens n uninitialised elements at the position (clamped to the count)
    // and adds n to the count. False, with nothing changed, when the storage
    // cannot be allocated or the count would pass the 32-bit range.
    bool MakeRoom(uint32_t position, uint32_t n) noexcept { return Storage::OpenGap(position, n); }

    // Copies n elements from source into a gap opened at the position. False
    // for a null source or when room cannot be made; the array is then
    // unchanged. The source may point into this array.
    bool InsertItems(const T* source, uint32_t position, uint32_t n) noexcept
    {
        return Storage::CopyIn(source, position, n);
    }

    // Appends one element (InsertItems at the count).
    bool Append(const T& item) noexcept { return InsertItems(&item, m_count, 1); }

    // Removes n elements at the position, both clamped to the array; always
    // true. The storage is kept.
    bool RemoveItems(uint32_t position, uint32_t n) noexcept { return Storage::Drop(position, n); }

    // Removes every element; the storage is kept.
    bool RemoveAll() noexcept { return RemoveItems(0, m_count); }

    T* Items() noexcept { return m_items; }
    const T* Items() const noexcept { return m_items; }
    T* begin() noexcept { return m_items; }
    T* end() noexcept { return m_items + m_count; }
    const T* begin() const noexcept { return m_items; }
    const T* end() const noexcept { return m_items + m_count; }

private:
    using Storage::m_count;
    using Storage::m_items;
};

// Binary search over values[first..last] (inclusive, ascending, unsigned
// comparison): the first index whose element is greater than value, last + 1
// when none is, first when the range is empty (last < first). The indices are
// signed so that (0, count - 1) also describes an empty array.
int32_t UpperBoundU32(const uint32_t* values, uint32_t value, int32_t first, int32_t last) noexcept;
