// CTypedArray: the engine's growable byte buffer, {data, count, capacity}.
//
// Grows by the same rule as CADynArray (the larger of the need and one and a
// half times the capacity) and is never shrunk until Free. The engine's byte
// buffers are CTypedArray<> (unsigned char from the C run-time heap).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "engine/runtime/dyn_array.h"

// Allocator of T elements from the heap H; also serves as the raw heap of
// the container that uses it.
template <class T, class H>
struct CSimpleAllocator {
    using value_type = T;
    static void* Alloc(size_t bytes) noexcept { return H::Alloc(bytes); }
    static void Free(void* block) noexcept { H::Free(block); }
};

template <class Allocator = CSimpleAllocator<unsigned char, CCrtHeap>>
class CTypedArray {
public:
    using value_type = typename Allocator::value_type;
    static_assert(std::is_trivially_copyable_v<value_type>, "CTypedArray copies its elements bytewise");

    CTypedArray() noexcept = default;
    ~CTypedArray() { Free(); }

    CTypedArray(const CTypedArray&) = delete;
    CTypedArray& operator=(const CTypedArray&) = delete;

    CTypedArray(CTypedArray&& other) noexcept
        : m_data(other.m_data), m_count(other.m_count), m_capacity(other.m_capacity)
    {
        other.m_data = nullptr;
        other.m_count = other.m_capacity = 0;
    }
    CTypedArray& operator=(CTypedArray&& other) noexcept
    {
        if (this != &other) {
            Free();
            m_data = other.m_data;
            m_count = other.m_count;
            m_capacity = other.m_capacity;
            other.m_data = nullptr;
            other.m_count = other.m_capacity = 0;
        }
        return *this;
    }

    // Drops any storage and starts empty with exactly the asked capacity.
    bool Init(uint32_t initialCapacity) noexcept
    {
        Free();
        const bool made = InsertSpace(0, initialCapacity);
        m_count = 0;
        return made;
    }

    void Free() noexcept
    {
        if (m_data != nullptr)
            Allocator::Free(m_data);
        m_data = nullptr;
        m_count = 0;
        m_capacity = 0;
    }

    // Opens n uninitialised elements at the position (clamped to the count).
    // False, with nothing changed, when storage cannot be had or the count
    // would pass the 32-bit range.
    bool InsertSpace(uint32_t position, uint32_t n) noexcept
    {
        unsigned char* bytes = reinterpret_cast<unsigned char*>(m_data);
        const bool made = dyn_array_detail::MakeRoomBytes<Allocator>(&bytes, &m_count, &m_capacity, position, n,
                                                                     sizeof(value_type));
        m_data = reinterpret_cast<value_type*>(bytes);
        return made;
    }

    // Inserts n elements from source at the position (at the count it
    // appends). False for a null source or a failed allocation; the contents
    // are then unchanged. The source may point into this array.
    bool Write(const value_type* source, uint32_t position, uint32_t n) noexcept
    {
        unsigned char* bytes = reinterpret_cast<unsigned char*>(m_data);
        const bool made = dyn_array_detail::InsertBytes<Allocator>(&bytes, &m_count, &m_capacity, source,
                                                                   position, n, sizeof(value_type));
        m_data = reinterpret_cast<value_type*>(bytes);
        return made;
    }

    // Appends one element; false when the storage cannot grow.
    bool Append(value_type value) noexcept { return Write(&value, m_count, 1); }

    // Removes n elements at the position, both clamped; always true.
    bool Remove(uint32_t position, uint32_t n) noexcept
    {
        return dyn_array_detail::RemoveBytes(reinterpret_cast<unsigned char*>(m_data), &m_count, position, n,
                                             sizeof(value_type));
    }

    value_type* Data() noexcept { return m_data; }
    const value_type* Data() const noexcept { return m_data; }
    uint32_t Count() const noexcept { return m_count; }
    uint32_t Capacity() const noexcept { return m_capacity; }
    value_type& operator[](uint32_t index) noexcept { return m_data[index]; }
    const value_type& operator[](uint32_t index) const noexcept { return m_data[index]; }

private:
    value_type* m_data = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};
