#include "engine/runtime/wide_char_array.h"

#include <cstdlib>
#include <cstring>

namespace {

// The capacity to grow to when count + n exceeds capacity: the larger of
// count + n and capacity + capacity / 2. Both sums are taken in 64 bits and
// refused (false) when they do not fit the 32-bit fields, so a wrapped,
// too-small size is never allocated.
bool GrownCapacity(uint32_t count, uint32_t capacity, uint32_t n, uint32_t* grown) noexcept
{
    const uint64_t need = uint64_t(count) + n;
    const uint64_t half = uint64_t(capacity) + capacity / 2;
    if (need > UINT32_MAX || half > UINT32_MAX) return false;
    const uint64_t chosen = need > half ? need : half;
    if (chosen > SIZE_MAX / sizeof(char16_t)) return false;
    *grown = static_cast<uint32_t>(chosen);
    return true;
}

}  // namespace

CWideCharArray::CWideCharArray(uint32_t initialCapacity) noexcept
{
    if (initialCapacity == 0) return;
    m_chars = static_cast<char16_t*>(std::malloc(size_t(initialCapacity) * sizeof(char16_t)));
    if (m_chars) m_capacity = initialCapacity;
}

CWideCharArray::~CWideCharArray() { Free(); }

bool CWideCharArray::InsertGap(uint32_t position, uint32_t n) noexcept
{
    if (n == 0) return true;
    if (position > m_count) position = m_count;
    const uint32_t tail = m_count - position;

    if (uint64_t(m_count) + n > m_capacity) {
        uint32_t capacity = 0;
        if (!GrownCapacity(m_count, m_capacity, n, &capacity)) return false;
        auto* block = static_cast<char16_t*>(std::malloc(size_t(capacity) * sizeof(char16_t)));
        if (!block) return false;
        // Both parts go straight to their places in the new block before the
        // old one is released.
        if (position > 0) std::memcpy(block, m_chars, size_t(position) * sizeof(char16_t));
        if (tail > 0) std::memcpy(block + position + n, m_chars + position, size_t(tail) * sizeof(char16_t));
        std::free(m_chars);
        m_chars = block;
        m_capacity = capacity;
    } else if (tail > 0) {
        std::memmove(m_chars + position + n, m_chars + position, size_t(tail) * sizeof(char16_t));
    }
    m_count += n;
    return true;
}

bool CWideCharArray::InsertAt(const char16_t* text, uint32_t position, uint32_t n) noexcept
{
    if (!text) return false;
    if (n == 0) return true;
    if (position > m_count) position = m_count;

    // Text taken from this very array would move or be freed by the gap:
    // copy it aside first.
    char16_t* copy = nullptr;
    const auto at = reinterpret_cast<uintptr_t>(text);
    const auto begin = reinterpret_cast<uintptr_t>(m_chars);
    if (m_chars && at >= begin && at < begin + uintptr_t(m_capacity) * sizeof(char16_t)) {
        copy = static_cast<char16_t*>(std::malloc(size_t(n) * sizeof(char16_t)));
        if (!copy) return false;
        std::memcpy(copy, text, size_t(n) * sizeof(char16_t));
        text = copy;
    }
    const bool ok = InsertGap(position, n);
    if (ok) std::memcpy(m_chars + position, text, size_t(n) * sizeof(char16_t));
    std::free(copy);
    return ok;
}

bool CWideCharArray::AppendChar(const char16_t* ch) noexcept { return InsertAt(ch, m_count, 1); }

bool CWideCharArray::RemoveAt(uint32_t position, uint32_t n) noexcept
{
    if (position > m_count) position = m_count;
    if (n > m_count - position) n = m_count - position;
    if (n == 0) return true;
    const uint32_t tail = m_count - position - n;
    if (tail > 0) std::memmove(m_chars + position, m_chars + position + n, size_t(tail) * sizeof(char16_t));
    m_count -= n;
    return true;
}

char16_t* CWideCharArray::ItemAt(uint32_t index) noexcept { return index < m_count ? m_chars + index : nullptr; }

const char16_t* CWideCharArray::ItemAt(uint32_t index) const noexcept
{
    return index < m_count ? m_chars + index : nullptr;
}

void CWideCharArray::Free() noexcept
{
    std::free(m_chars);
    m_chars = nullptr;
    m_count = 0;
    m_capacity = 0;
}
