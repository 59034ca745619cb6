#include "gui/hexview/pattern_search.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Tables and copies of one pattern: 23 bytes per pattern byte and four
// 256-entry tables.
constexpr uint64_t kStorageTables = 4096;
// Patterns the searcher accepts are far smaller; this keeps the storage size
// and every int32 table index inside their types.
constexpr uint64_t kLongestPattern = (INT32_MAX - kStorageTables) / 23;

uint64_t storageBytes(uint64_t n) { return 23 * n + kStorageTables; }

// The storage of a context laid out for n bytes: unchanged for the same n,
// grown when n is larger than what it was laid out for, kept when smaller.
template <class Capacity>
bool sizeStorage(uint8_t*& storage, size_t& size, Capacity& capacity, uint64_t n)
{
    if (n > kLongestPattern) return false;
    if (storage != nullptr && static_cast<uint64_t>(capacity) == n) return true;
    const size_t wanted = static_cast<size_t>(storageBytes(n));
    if (storage == nullptr || static_cast<uint64_t>(capacity) < n) {
        // The old contents need not survive: a fresh block avoids copying.
        std::free(storage);
        storage = static_cast<uint8_t*>(std::malloc(wanted));
        size = storage == nullptr ? 0 : wanted;
        if (storage == nullptr) {
            capacity = static_cast<Capacity>(-1);
            return false;
        }
    }
    capacity = static_cast<Capacity>(n);
    return true;
}

uint8_t upperByte(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }
uint8_t lowerByte(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

// The plain, upper-case and lower-case copies; a UNICODE pattern is folded
// unit by unit, which for the classic locale changes the low byte of an
// ASCII letter's unit alone.
void copyPattern(const uint8_t* source, uint64_t n, uint8_t* plain, uint8_t* upper, uint8_t* lower)
{
    std::memcpy(plain, source, n);
    for (uint64_t i = 0; i < n; ++i) {
        upper[i] = upperByte(plain[i]);
        lower[i] = lowerByte(plain[i]);
    }
}

void copyUnicodePattern(const char16_t* units, uint64_t count, uint8_t* plain, uint8_t* upper, uint8_t* lower)
{
    for (uint64_t i = 0; i < count; ++i) {
        const char16_t unit = units[i];
        const char16_t up = unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 32) : unit;
        const char16_t low = unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit;
        plain[2 * i] = static_cast<uint8_t>(unit & 0xFF);
        plain[2 * i + 1] = static_cast<uint8_t>(unit >> 8);
        upper[2 * i] = static_cast<uint8_t>(up & 0xFF);
        upper[2 * i + 1] = static_cast<uint8_t>(up >> 8);
        lower[2 * i] = static_cast<uint8_t>(low & 0xFF);
        lower[2 * i + 1] = static_cast<uint8_t>(low >> 8);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// CBMSearchContext

CBMSearchContext::~CBMSearchContext() { std::free(m_storage); }

bool CBMSearchContext::layOut(int32_t n)
{
    if (!sizeStorage(m_storage, m_storageSize, m_capacity, static_cast<uint64_t>(n))) {
        m_ready = false;
        return false;
    }
    // The same 23 n + 4096 bytes as the tables and copies need, with the
    // 32-bit tables first so every one of them is aligned for its entries.
    const size_t un = static_cast<size_t>(n);
    auto table = [this](size_t byteOffset) { return reinterpret_cast<int32_t*>(m_storage + byteOffset); };
    m_gsNoCaseForward = table(0);
    m_gsForward = table(4 * un);
    m_gsBackward = table(8 * un);
    m_gsNoCaseBackward = table(12 * un);
    m_work = table(16 * un);
    m_bcNoCaseForward = table(20 * un);
    m_bcForward = table(20 * un + 1024);
    m_bcBackward = table(20 * un + 2048);
    m_bcNoCaseBackward = table(20 * un + 3072);
    m_pattern = m_storage + 20 * un + 4096;
    m_upper = m_pattern + un;
    m_lower = m_upper + un;
    m_n = n;
    return true;
}

bool CBMSearchContext::init(const uint8_t* pattern, int32_t n)
{
    m_ready = false;
    if (pattern == nullptr || n <= 0 || !layOut(n)) return false;
    copyPattern(pattern, static_cast<uint64_t>(n), m_pattern, m_upper, m_lower);
    buildTables();
    m_ready = true;
    return true;
}

bool CBMSearchContext::initUnicode(const char16_t* units, int32_t count)
{
    m_ready = false;
    if (units == nullptr || count <= 0 || static_cast<uint64_t>(count) * 2 > kLongestPattern || !layOut(count * 2))
        return false;
    copyUnicodePattern(units, static_cast<uint64_t>(count), m_pattern, m_upper, m_lower);
    buildTables();
    m_ready = true;
    return true;
}

template <class Differs>
void CBMSearchContext::buildGoodSuffix(int32_t* g, Differs differs)
{
    // Knuth-Morris-Pratt construction of the good-suffix shifts in Rytter's
    // corrected form; G and f are indexed from 1 (entry k is k - 1).
    const int32_t n = m_n;
    int32_t* f = m_work;
    auto G = [g](int32_t k) -> int32_t& { return g[k - 1]; };
    auto F = [f](int32_t k) -> int32_t& { return f[k - 1]; };
    for (int32_t k = 1; k <= n; ++k) G(k) = 2 * n - k;
    int32_t t = n + 1;
    for (int32_t j = n; j >= 1; --j) {
        F(j) = t;
        while (t <= n && differs(j - 1, t - 1)) {
            G(t) = std::min(G(t), n - j);
            t = F(t);
        }
        t = t - 1;
    }
    int32_t q = t;
    t = n + 1 - q;
    int32_t q1 = 1;
    int32_t j1 = 0;
    for (int32_t j = 1; j <= t; ++j) {
        F(j) = j1;
        while (j1 >= 1 && differs(j - 1, j1 - 1)) j1 = F(j1);
        j1 = j1 + 1;
    }
    while (q < n) {
        for (int32_t k = q1; k <= q; ++k) G(k) = std::min(G(k), n + q - k);
        q1 = q + 1;
        q = q + t - F(t);
        t = F(t);
    }
}

void CBMSearchContext::buildTables()
{
    const int32_t n = m_n;
    for (int32_t c = 0; c < 256; ++c) {
        m_bcNoCaseForward[c] = n;
        m_bcForward[c] = n;
        m_bcBackward[c] = n;
        m_bcNoCaseBackward[c] = n;
    }
    for (int32_t j = 0; j < n; ++j) {
        m_bcNoCaseForward[m_lower[j]] = n - 1 - j;
        m_bcNoCaseForward[m_upper[j]] = n - 1 - j;
        m_bcForward[m_pattern[j]] = n - 1 - j;
    }
    for (int32_t j = n - 1; j >= 0; --j) {
        m_bcNoCaseBackward[m_lower[j]] = j;
        m_bcNoCaseBackward[m_upper[j]] = j;
        m_bcBackward[m_pattern[j]] = j;
    }
    const uint8_t* p = m_pattern;
    const uint8_t* up = m_upper;
    const uint8_t* low = m_lower;
    buildGoodSuffix(m_gsForward, [p](int32_t a, int32_t b) { return p[a] != p[b]; });
    buildGoodSuffix(m_gsNoCaseForward, [p, up, low](int32_t a, int32_t b) { return p[a] != up[b] && p[a] != low[b]; });
    buildGoodSuffix(m_gsBackward, [p, n](int32_t a, int32_t b) { return p[n - 1 - a] != p[n - 1 - b]; });
    buildGoodSuffix(m_gsNoCaseBackward, [p, up, low, n](int32_t a, int32_t b) {
        return p[n - 1 - a] != up[n - 1 - b] && p[n - 1 - a] != low[n - 1 - b];
    });
}

// One Boyer-Moore pass over the block. Backward runs the forward search over
// the block and the pattern both read from their ends (the backward tables
// are those of the pattern so read); its hit is given as the match's start
// in the block as it lies.
template <bool NoCase, bool Backward>
int32_t CBMSearchContext::scan(const uint8_t* text, int32_t length, const int32_t* bc, const int32_t* g)
{
    if (!m_ready || text == nullptr || length <= 0) return -1;
    m_textLength = length;
    m_backward = Backward;
    const int32_t n = m_n;
    const uint8_t* pattern = m_pattern;
    const uint8_t* upper = m_upper;
    const uint8_t* lower = m_lower;
    auto at = [&](int32_t i) { return Backward ? text[length - 1 - i] : text[i]; };
    auto equal = [&](uint8_t c, int32_t j) {
        const int32_t k = Backward ? n - 1 - j : j;
        return NoCase ? (c == upper[k] || c == lower[k]) : c == pattern[k];
    };
    // While the window's last byte differs, the shift is the larger of its
    // bad-character entry and the good-suffix entry of the last position:
    // one table for the whole block, 0 for the bytes that match there.
    int32_t skip[256];
    const int32_t lastShift = g[n - 1];
    for (int c = 0; c < 256; ++c) skip[c] = equal(static_cast<uint8_t>(c), n - 1) ? 0 : std::max(bc[c], lastShift);
    int32_t i = n - 1;
    while (i < length) {
        int32_t shift;
        while ((shift = skip[at(i)]) != 0) {
            i += shift;
            if (i >= length) {
                m_position = i;
                return -1;
            }
        }
        int32_t j = n - 2;
        --i;
        while (j >= 0 && equal(at(i), j)) {
            --i;
            --j;
        }
        if (j == -1) {
            m_position = Backward ? length - (i + 1) - n : i + 1;
            return m_position;
        }
        i += std::max(bc[at(i)], g[j]);
    }
    m_position = i;
    return -1;
}

int32_t CBMSearchContext::findForward(const uint8_t* text, int32_t length)
{
    return scan<false, false>(text, length, m_bcForward, m_gsForward);
}

int32_t CBMSearchContext::findForwardNoCase(const uint8_t* text, int32_t length)
{
    return scan<true, false>(text, length, m_bcNoCaseForward, m_gsNoCaseForward);
}

int32_t CBMSearchContext::findBackward(const uint8_t* text, int32_t length)
{
    return scan<false, true>(text, length, m_bcBackward, m_gsBackward);
}

int32_t CBMSearchContext::findBackwardNoCase(const uint8_t* text, int32_t length)
{
    return scan<true, true>(text, length, m_bcNoCaseBackward, m_gsNoCaseBackward);
}

// ---------------------------------------------------------------------------
// CStepSearchContext

CStepSearchContext::~CStepSearchContext() { std::free(m_storage); }

bool CStepSearchContext::layOut(uint64_t n)
{
    if (!sizeStorage(m_storage, m_storageSize, m_capacity, n)) return false;
    m_pattern = m_storage;
    m_upper = m_storage + n;
    m_lower = m_storage + 2 * n;
    m_n = n;
    return true;
}

bool CStepSearchContext::init(const uint8_t* pattern, uint64_t n, int64_t offset)
{
    if (n > 0 && pattern == nullptr) return false;
    if (!layOut(n)) return false;
    m_offset = offset;
    copyPattern(pattern == nullptr ? m_storage : pattern, n, m_pattern, m_upper, m_lower);
    return true;
}

bool CStepSearchContext::initUnicode(const char16_t* units, uint64_t count, int64_t offset)
{
    if (count > kLongestPattern / 2 || (count > 0 && units == nullptr)) return false;
    if (!layOut(count * 2)) return false;
    m_offset = offset;
    copyUnicodePattern(units, count, m_pattern, m_upper, m_lower);
    return true;
}

bool CStepSearchContext::matches(const uint8_t* window, bool noCase) const
{
    if (!noCase) return std::memcmp(window, m_pattern, m_n) == 0;
    for (uint64_t k = m_n; k-- > 0;)
        if (window[k] != m_upper[k] && window[k] != m_lower[k]) return false;
    return true;
}

int32_t CStepSearchContext::forward(int64_t position, uint32_t unit, const uint8_t* text, int32_t length,
                                    bool noCase) const
{
    if (text == nullptr || length <= 0 || m_n == 0 || m_n > static_cast<uint64_t>(length)) return -1;
    const int64_t n = static_cast<int64_t>(unit == 0 ? 1 : unit);
    const int64_t offset = m_offset < 0 ? 0 : m_offset % n;
    const int64_t r = ((position % n) + n) % n;
    int64_t p = r > offset ? n - r + offset : offset - r;
    const int64_t last = static_cast<int64_t>(length) - static_cast<int64_t>(m_n);
    for (; p <= last; p += n)
        if (matches(text + p, noCase)) return static_cast<int32_t>(p);
    return -1;
}

int32_t CStepSearchContext::backward(int64_t position, uint32_t unit, const uint8_t* text, int32_t length,
                                     bool noCase) const
{
    if (text == nullptr || length <= 0 || m_n == 0 || m_n > static_cast<uint64_t>(length)) return -1;
    const int64_t n = static_cast<int64_t>(unit == 0 ? 1 : unit);
    const int64_t offset = m_offset < 0 ? 0 : m_offset % n;
    const int64_t c = ((position % n) + n) % n;
    // The last byte of the block whose absolute position lies at the offset
    // within its unit, then back a unit at a time until the window fits.
    int64_t p = static_cast<int64_t>(length) - 1 - (((c - offset) % n) + n) % n;
    const int64_t last = static_cast<int64_t>(length) - static_cast<int64_t>(m_n);
    if (p > last) p -= ((p - last) + n - 1) / n * n;
    for (; p >= 0; p -= n)
        if (matches(text + p, noCase)) return static_cast<int32_t>(p);
    return -1;
}

int32_t CStepSearchContext::findForward(int64_t position, uint32_t unit, const uint8_t* text, int32_t length)
{
    return forward(position, unit, text, length, false);
}

int32_t CStepSearchContext::findForwardNoCase(int64_t position, uint32_t unit, const uint8_t* text, int32_t length)
{
    return forward(position, unit, text, length, true);
}

int32_t CStepSearchContext::findBackward(int64_t position, uint32_t unit, const uint8_t* text, int32_t length)
{
    return backward(position, unit, text, length, false);
}

int32_t CStepSearchContext::findBackwardNoCase(int64_t position, uint32_t unit, const uint8_t* text, int32_t length)
{
    return backward(position, unit, text, length, true);
}
