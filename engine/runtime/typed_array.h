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
class CTypedArray : public dyn_array_detail::CArrayStorage<typename Allocator::value_type, Allocator> {
    using Storage = dyn_array_detail::CArrayStorage<typename Allocator::value_type, Allocator>;

public:
    using value_type = typename Allocator::value_type;
    static_assert(std::is_trivially_copyable_v<value_type>, "CTypedArray copies its elements bytewise");

    CTypedArray() noexcept = default;
    CTypedArray(CTypedArray&&) noexcept = default;
    CTypedArray& operator=(CTypedArray&&) noexcept = default;

    // Opens n uninitialised elements at the position (clamped to the count).
    // False, with nothing changed, when storage cannot be had or the count
    // would pass the 32-bit range.
    bool InsertSpace(uint32_t position, uint32_t n) noexcept { return Storage::OpenGap(position, n); }

    // Inserts n elements from source at the position (at the count it
    // appends). False for a null source or a failed allocation; the contents
    // are then unchanged. The source may point into this array.
    bool Write(const value_type* source, uint32_t position, uint32_t n) noexcept
    {
        return Storage::CopyIn(source, position, n);
    }

    // Appends one element; false when the storage cannot grow.
    bool Append(value_type value) noexcept { return Write(&value, m_count, 1); }

    // Removes n elements at the position, both clamped; always true.
    bool Remove(uint32_t position, uint32_t n) noexcept { return Storage::Drop(position, n); }

    value_type* Data() noexcept { return m_items; }
    const value_type* Data() const noexcept { return m_items; }

private:
    using Storage::m_count;
    using Storage::m_items;
};
