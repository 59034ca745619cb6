// CGrowableArray: a growable array of plain elements in one block of the
// process heap, grown and shrunk by reallocation.
//
// Element i lies at base + i; base keeps its distance from data when the
// block moves. reserve(n) gives room for n elements plus a spare step: the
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
        if (allocate(initialCapacity)) {
            m_end = m_data + initialSize;
            std::memset(static_cast<void*>(m_data), 0, static_cast<size_t>(initialSize) * sizeof(T));
        }
        m_scratch = static_cast<T*>(std::calloc(1, sizeof(T)));
    }
    CGrowableArray(const CGrowableArray& other) : m_growStep(other.m_growStep), m_link(other.m_link)
    {
        const int64_t n = other.size();
        if (n > 0 && allocate(n)) {
            std::memcpy(static_cast<void*>(m_data), other.m_data, static_cast<size_t>(n) * sizeof(T));
            m_end = m_data + n;
            m_base = m_data + (other.m_base - other.m_data);
        }
        m_scratch = static_cast<T*>(std::calloc(1, sizeof(T)));
    }
    CGrowableArray& operator=(const CGrowableArray&) = delete;
    ~CGrowableArray()
    {
        std::free(m_data);
        std::free(m_scratch);
    }

    int64_t size() const { return m_end - m_data; }
    int64_t capacity() const { return m_capacityEnd - m_data; }
    int64_t spare() const { return m_capacityEnd - m_end; }
    int64_t growStep() const { return m_growStep; }
    void setGrowStep(int64_t step) { m_growStep = step; }
    // No range check.
    T& at(int64_t index) { return m_base[index]; }
    const T& at(int64_t index) const { return m_base[index]; }
    const T* data() const { return m_data; }
    void* link() const { return m_link; }
    void setLink(void* link) { m_link = link; }

    bool reserve(int64_t n)
    {
        if (n == capacity()) return true;
        if (n < size()) n = size();
        int64_t step = m_growStep;
        if (step <= 0) {
            step = n / 8;
            if (step < 4) step = 4;
            if (step > 1024) step = 1024;
        }
        if (capacity() < n || capacity() - n > step) return reallocate(n + step);
        return true;
    }

    bool resize(int64_t n, bool shrink)
    {
        if (n < 0) return false;
        const int64_t old = size();
        if (n == old) return true;
        if (n > old) {
            if (capacity() < n && !reserve(n)) return false;
            std::memset(static_cast<void*>(m_end), 0, static_cast<size_t>(n - old) * sizeof(T));
            m_end = m_data + n;
            return true;
        }
        erase(n, old, false);
        if (shrink) reserve(size());
        return true;
    }

    bool append(const T& element)
    {
        if (spare() <= 0 && !reserve(size() + 1)) return false;
        if (spare() <= 0) return false;
        *m_end++ = element;
        return true;
    }

    // Removes [first, last) (last -1: first + 1), both kept within the size.
    void erase(int64_t first, int64_t last = -1, bool shrink = false)
    {
        const int64_t n = size();
        if (last < 0) last = first + 1;
        if (first < 0) first = 0;
        if (last > n) last = n;
        if (first >= last) return;
        std::memmove(static_cast<void*>(m_data + first), m_data + last, static_cast<size_t>(n - last) * sizeof(T));
        m_end -= last - first;
        if (shrink && size() < spare()) reserve(0);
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
        m_base = m_data;
        m_end = m_data;
        m_capacityEnd = m_data + n;
        return true;
    }
    bool reallocate(int64_t n)
    {
        if (m_data == nullptr) return allocate(n);
        size_t bytes = 0;
        if (!byteCount(n, &bytes)) return false;
        const int64_t count = size();
        const int64_t baseOffset = m_base - m_data;
        T* moved = static_cast<T*>(std::realloc(static_cast<void*>(m_data), bytes));
        if (moved == nullptr) return false;
        m_data = moved;
        m_base = m_data + baseOffset;
        m_end = m_data + count;
        m_capacityEnd = m_data + n;
        return true;
    }

    T* m_data = nullptr;
    T* m_base = nullptr;
    T* m_end = nullptr;
    T* m_capacityEnd = nullptr;
    int64_t m_growStep = 0;
    void* m_link = nullptr;
    T* m_scratch = nullptr;
};
