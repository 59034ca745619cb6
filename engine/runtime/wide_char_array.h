// CWideCharArray: a growable array of UTF-16 units, used to collect text
// from engine objects.
//
// Storage is one malloc block {characters, count, capacity}. The array holds
// no terminator of its own: callers append one when they need a terminated
// string, and then the count includes it. Growth takes the larger of the
// need and one and a half times the capacity; a growth that cannot be had
// (no memory, or a count or capacity beyond 32 bits) answers false and leaves
// the array as it was. Positions and counts beyond the end are clamped. The
// array is used by one thread at a time; its lock hooks do nothing.
#pragma once

#include <cstdint>

class CWideCharArray {
public:
    // Empty, with room for `initialCapacity` characters reserved when that
    // much memory can be had (otherwise empty with no block).
    explicit CWideCharArray(uint32_t initialCapacity = 0) noexcept;
    ~CWideCharArray();

    CWideCharArray(const CWideCharArray&) = delete;
    CWideCharArray& operator=(const CWideCharArray&) = delete;

    // The array is not shared between threads: these hooks are empty.
    void Lock() noexcept {}
    void Unlock() noexcept {}

    // Opens a gap of n characters at `position` (clamped to the count); the
    // gap's contents are undefined. n = 0 succeeds at once.
    bool InsertGap(uint32_t position, uint32_t n) noexcept;

    // Inserts n characters of `text` at `position` (clamped). `text` may
    // point into this array. False for null text or when no room was had.
    bool InsertAt(const char16_t* text, uint32_t position, uint32_t n) noexcept;

    // Appends the one character `ch` points to.
    bool AppendChar(const char16_t* ch) noexcept;

    // Removes n characters at `position`, both clamped to the array; the tail
    // moves down. Always succeeds.
    bool RemoveAt(uint32_t position, uint32_t n) noexcept;

    // Address of the character at `index`, or null when index >= count.
    char16_t* ItemAt(uint32_t index) noexcept;
    const char16_t* ItemAt(uint32_t index) const noexcept;

    uint32_t GetCount() const noexcept { return m_count; }

    // Removes all characters; the block stays for reuse.
    void Clear() noexcept { m_count = 0; }

    // Frees the block; the array is then empty with no capacity.
    void Free() noexcept;

private:
    char16_t* m_chars = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};
