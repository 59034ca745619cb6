// CGrowableArray: a growable array of plain elements in one block of the
// process heap, grown and shrunk by moving to a new block of the new size.
//
// Element i lies at data + base offset + i (the base keeps its distance from
// the data when the block moves); the end and the capacity are counts. reserve(n) gives room for n elements plus a spare step: the
// grow step when it is above 0, else n / 8 kept within 4 and 1024; a block
// with more spare room than one step shrinks to n + step. The link and the
// scratch block are carried for users of the template that need them.
//
// Sizes are checked in 64 bits: a request for more than 2^40 bytes, or an
// allocation that fails, changes nothing and answers false.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

template <class T>
class CGrowableArray {
    static_assert(std::is_trivially_copyable_v<T>, "elements move with the block");

public:
    CGrowableArray(int64_t initialSize = 0, int64_t initialCapacity = 0)
    {
        if (initialSize < 0) initialSize = 0;
        if (initialCapacity < initialSize || initialCapacity == 0) initialCapacity = initialSize != 0 ? initialSize : 4;
        if (allocate(initialCapacity)) m_size = initialSize;  // calloc: already zero
        m_scratch = static_cast<T*>(std::calloc(1, sizeof(T)));
    }
    CGrowableArray(const CGrowableArray& other) : m_growStep(other.m_growStep), m_link(other.m_link)
    {
        const int64_t n = other.m_size;
        if (n > 0 && allocate(n)) {
            std::memcpy(static_cast<void*>(m_data), other.m_data, static_cast<size_t>(n) * sizeof(T));
            m_size = n;
            m_baseOffset = other.m_baseOffset;
        }
        m_scratch = static_cast<T*>(std::calloc(1, sizeof(T)));
    }
    CGrowableArray& operator=(const CGrowableArray&) = delete;
    ~CGrowableArray()
    {
        std::free(m_data);
        std::free(m_scratch);
    }

    int64_t size() const { return m_size; }
    int64_t capacity() const { return m_capacity; }
    int64_t spare() const { return m_capacity - m_size; }
    int64_t growStep() const { return m_growStep; }
    void setGrowStep(int64_t step) { m_growStep = step; }
    // No range check.
    T& at(int64_t index) { return m_data[m_baseOffset + index]; }
    const T& at(int64_t index) const { return m_data[m_baseOffset + index]; }
    const T* data() const { return m_data; }
    void* link() const { return m_link; }
    void setLink(void* link) { m_link = link; }

    bool reserve(int64_t n)
    {
        if (n == m_capacity) return true;
        if (n < m_size) n = m_size;
        int64_t step = m_growStep;
        if (step <= 0) {
            step = n / 8;
            if (step < 4) step = 4;
            if (step > 1024) step = 1024;
        }
        if (m_capacity < n || m_capacity - n > step) return reallocate(n + step);
        return true;
    }

    bool resize(int64_t n, bool shrink)
    {
        if (n < 0) return false;
        const int64_t old = m_size;
        if (n == old) return true;
        if (n > old) {
            if (m_capacity < n && !reserve(n)) return false;
            std::memset(static_cast<void*>(m_data + old), 0, static_cast<size_t>(n - old) * sizeof(T));
            m_size = n;
            return true;
        }
        erase(n, old, false);
        if (shrink) reserve(m_size);
        return true;
    }

    bool append(const T& element)
    {
        if (spare() <= 0 && !reserve(m_size + 1)) return false;
        if (spare() <= 0) return false;
        m_data[m_size++] = element;
        return true;
    }

    // Removes [first, last) (last -1: first + 1), both kept within the size.
    void erase(int64_t first, int64_t last = -1, bool shrink = false)
    {
        const int64_t n = m_size;
        if (last < 0) last = first + 1;
        if (first < 0) first = 0;
        if (last > n) last = n;
        if (first >= last) return;
        std::memmove(static_cast<void*>(m_data + first), m_data + last, static_cast<size_t>(n - last) * sizeof(T));
        m_size -= last - first;
        if (shrink && m_size < spare()) reserve(0);
    }

private:
    // Larger blocks are refused as requests no caller can mean.
    static constexpr uint64_t kMaxBytes = uint64_t(1) << 40;

    static bool byteCount(int64_t n, size_t* bytes)
    {
        if (n <= 0 || static_cast<uint64_t>(n) > kMaxBytes / sizeof(T)) return false;
        *bytes = static_cast<size_t>(n) * sizeof(T);
        return true;
    }
    bool allocate(int64_t n)
    {
        size_t bytes = 0;
        if (!byteCount(n, &bytes)) return false;
        m_data = static_cast<T*>(std::calloc(1, bytes));
        if (m_data == nullptr) return false;
        m_capacity = n;
        return true;
    }
    // The contents move to a new block; the old one stays whole until the
    // new one exists.
    bool reallocate(int64_t n)
    {
        if (m_data == nullptr) return allocate(n);
        size_t bytes = 0;
        if (!byteCount(n, &bytes)) return false;
        T* moved = static_cast<T*>(std::malloc(bytes));
        if (moved == nullptr) return false;
        const size_t keep = static_cast<size_t>(m_size < n ? m_size : n) * sizeof(T);
        if (keep != 0 && keep <= bytes) std::memcpy(static_cast<void*>(moved), m_data, keep);
        std::free(m_data);
        m_data = moved;
        m_capacity = n;
        return true;
    }

    T* m_data = nullptr;
    int64_t m_baseOffset = 0;  // element i lies at m_data + m_baseOffset + i
    int64_t m_size = 0;
    int64_t m_capacity = 0;
    int64_t m_growStep = 0;
    void* m_link = nullptr;
    T* m_scratch = nullptr;
};
