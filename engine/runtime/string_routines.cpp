#include "engine/runtime/string_routines.h"

#include <cstring>
#include <type_traits>

#include "engine/runtime/byte_order.h"
#include "engine/runtime/char_classes.h"

namespace {

template <class Ch>
uint32_t LengthOf(const Ch* text) noexcept
{
    if (!text) return 0;
    uint32_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

template <class Ch>
Ch* CopyBounded(Ch* target, const Ch* source, uint32_t capacity) noexcept
{
    if (!target || !source) return nullptr;
    if (capacity == 0) return target;
    for (uint32_t i = 0; i + 1 < capacity; ++i) {
        target[i] = source[i];
        if (source[i] == 0) return target;
    }
    target[capacity - 1] = 0;
    return target;
}

template <class Ch>
Ch* AppendBounded(Ch* target, const Ch* source, uint32_t capacity) noexcept
{
    if (!target || !source) return nullptr;
    uint32_t end = 0;
    while (end < capacity && target[end] != 0) ++end;
    if (end == capacity) return target;  // no terminator within the capacity
    // At least one place must remain for the terminator after each character.
    while (end + 1 < capacity && *source != 0) target[end++] = *source++;
    target[end] = 0;
    return target;
}

// Signed 8-bit narrow characters, unsigned 16-bit UTF-16 units.
inline int32_t OrdinalValue(char c) noexcept { return static_cast<signed char>(c); }
inline int32_t OrdinalValue(char16_t c) noexcept { return c; }

template <class Ch>
int32_t CompareOrdinal(const Ch* a, const Ch* b) noexcept
{
    if (!a || !b) return 1;
    for (;; ++a, ++b) {
        const int32_t x = OrdinalValue(*a);
        const int32_t y = OrdinalValue(*b);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}

// Lowered values compared by the case-insensitive routines: narrow text as
// unsigned bytes lowered by the ASCII rule, UTF-16 through the case tables.
inline int32_t LoweredValue(char c) noexcept { return static_cast<unsigned char>(ToLowerA(c)); }
inline int32_t LoweredValue(char16_t c) noexcept { return ToLowerByTable(c); }

template <class Ch>
int32_t CompareCaseless(const Ch* a, const Ch* b, uint64_t n) noexcept
{
    if (!a || !b) return 1;
    for (uint64_t i = 0; i < n; ++i) {
        const int32_t x = LoweredValue(a[i]);
        const int32_t y = LoweredValue(b[i]);
        if (x != y) return x - y;
        if (x == 0) break;
    }
    return 0;
}

template <class Ch>
inline bool IsDecimalDigit(Ch c) noexcept
{
    return c >= '0' && c <= '9';
}

template <class Ch>
uint64_t ReadAllDigits(const Ch* text) noexcept
{
    uint64_t value = 0;
    if (!text) return 0;
    for (; *text != 0; ++text)
        if (IsDecimalDigit(*text)) value = value * 10 + uint64_t(*text - '0');
    return value;
}

template <class Ch>
int64_t ReadSigned(const Ch* text) noexcept
{
    if (!text) return 0;
    const bool negative = *text == '-';
    const uint64_t magnitude = ReadAllDigits(negative ? text + 1 : text);
    // Negation in unsigned arithmetic: wraps like the reading itself.
    return static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
}

template <class Ch>
uint64_t ReadAllHexDigits(const Ch* text) noexcept
{
    uint64_t value = 0;
    if (!text) return 0;
    for (; *text != 0; ++text) {
        const uint8_t digit = HexDigitValue(static_cast<char16_t>(static_cast<std::make_unsigned_t<Ch>>(*text)));
        if (digit != 0xFF) value = (value << 4) | digit;
    }
    return value;
}

template <class Ch>
uint64_t ReadDecimalRun(const Ch* digits, int32_t count) noexcept
{
    if (!digits) return 0;
    uint64_t value = 0;
    for (int32_t i = 0; i < count; ++i) value = value * 10 + uint64_t(digits[i] - '0');
    return value;
}

inline bool IsSpaceChar(char c) noexcept { return IsSpaceA(c); }
inline bool IsSpaceChar(char16_t c) noexcept { return IsSpaceW(c); }

// strtol with base 10 for a 32-bit result: white space, sign, digits;
// a value out of range saturates.
template <class Ch>
int32_t ReadInt32(const Ch* text) noexcept
{
    if (!text) return 0;
    while (IsSpaceChar(*text)) ++text;
    bool negative = false;
    if (*text == '-' || *text == '+') {
        negative = *text == '-';
        ++text;
    }
    const uint64_t limit = negative ? uint64_t(INT32_MAX) + 1 : uint64_t(INT32_MAX);
    uint64_t value = 0;
    for (; IsDecimalDigit(*text); ++text) {
        value = value * 10 + uint64_t(*text - '0');
        if (value > limit) value = limit + 1;  // stays out of range, never wraps
    }
    if (value > limit) return negative ? INT32_MIN : INT32_MAX;
    return negative ? static_cast<int32_t>(0 - static_cast<int64_t>(value)) : static_cast<int32_t>(value);
}

template <class Ch>
Ch* WriteNumber(uint64_t value, Ch* target, uint32_t base, uint32_t capacity) noexcept
{
    if (!target) return nullptr;
    if (capacity > 0) target[0] = 0;
    if (base < 2 || base > 36) return nullptr;

    char digits[kUInt64TextCapacity];
    uint32_t n = 0;
    const bool negative = base == 10 && (value >> 63) != 0;
    uint64_t magnitude = negative ? 0 - value : value;
    do {
        const uint32_t d = static_cast<uint32_t>(magnitude % base);
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + (d - 10));
        magnitude /= base;
    } while (magnitude != 0);
    const uint32_t needed = n + (negative ? 1u : 0u) + 1u;
    if (needed > capacity) return nullptr;

    uint32_t pos = 0;
    if (negative) target[pos++] = '-';
    while (n > 0) target[pos++] = static_cast<Ch>(digits[--n]);
    target[pos] = 0;
    return target;
}

}  // namespace

uint32_t SafeStrLen(const char* text) noexcept { return LengthOf(text); }
uint32_t SafeWideLength(const char16_t* text) noexcept { return LengthOf(text); }

uint32_t SafeStrLenMax(const char* text, uint32_t maximum) noexcept
{
    if (!text) return 0;
    uint32_t n = 0;
    while (n < maximum && text[n] != 0) ++n;
    return n;
}

char* SafeStrCopyN(char* target, const char* source, uint32_t capacity) noexcept
{
    return CopyBounded(target, source, capacity);
}

char16_t* CopyWideStringN(char16_t* target, const char16_t* source, uint32_t capacity) noexcept
{
    return CopyBounded(target, source, capacity);
}

char* StrCatNA(char* target, const char* source, uint32_t capacity) noexcept
{
    return AppendBounded(target, source, capacity);
}

char16_t* StrCatNW(char16_t* target, const char16_t* source, uint32_t capacity) noexcept
{
    return AppendBounded(target, source, capacity);
}

char16_t* StrCopyW(char16_t* target, const char16_t* source, uint32_t capacity) noexcept
{
    if (!target || !source) return nullptr;
    // Measure first, reading no further than the capacity allows, so a source
    // that does not fit leaves no partial copy behind.
    uint32_t n = 0;
    while (n < capacity && source[n] != 0) ++n;
    if (n == capacity) {
        if (capacity > 0) target[0] = 0;
        return nullptr;
    }
    std::memmove(target, source, (size_t(n) + 1) * sizeof(char16_t));
    return target;
}

void* MemCopy(void* destination, const void* source, size_t bytes) noexcept
{
    if (bytes == 0) return destination;
    if (!destination || !source) return nullptr;
    return std::memmove(destination, source, bytes);
}

int32_t StrCmpA(const char* a, const char* b) noexcept { return CompareOrdinal(a, b); }
int32_t StrCmpW(const char16_t* a, const char16_t* b) noexcept { return CompareOrdinal(a, b); }

int32_t StrNICmpA(const char* a, const char* b, uint32_t n) noexcept { return CompareCaseless(a, b, n); }
int32_t StrNICmpW(const char16_t* a, const char16_t* b, uint32_t n) noexcept { return CompareCaseless(a, b, n); }
int32_t StrICmpA(const char* a, const char* b) noexcept { return CompareCaseless(a, b, UINT64_MAX); }

uint8_t HexDigitValue(char16_t c) noexcept
{
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    return 0xFF;
}

uint64_t ParseUInt64A(const char* text) noexcept { return ReadAllDigits(text); }
uint64_t ParseUInt64W(const char16_t* text) noexcept { return ReadAllDigits(text); }
int64_t ParseInt64A(const char* text) noexcept { return ReadSigned(text); }
int64_t ParseInt64W(const char16_t* text) noexcept { return ReadSigned(text); }
uint64_t ParseHexA(const char* text) noexcept { return ReadAllHexDigits(text); }
uint64_t ParseHexW(const char16_t* text) noexcept { return ReadAllHexDigits(text); }
uint64_t ParseDecimalW(const char16_t* digits, int32_t count) noexcept { return ReadDecimalRun(digits, count); }
uint64_t ParseDecimalA(const char* digits, int32_t count) noexcept { return ReadDecimalRun(digits, count); }
int32_t StrToIntA(const char* text) noexcept { return ReadInt32(text); }
int32_t StrToIntW(const char16_t* text) noexcept { return ReadInt32(text); }

char* UInt64ToTextA(uint64_t value, char* target, uint32_t base, uint32_t capacity) noexcept
{
    return WriteNumber(value, target, base, capacity);
}

char16_t* UInt64ToTextW(uint64_t value, char16_t* target, uint32_t base, uint32_t capacity) noexcept
{
    return WriteNumber(value, target, base, capacity);
}

uint16_t ReadBE16(const uint8_t* bytes) noexcept { return bytes != nullptr ? Be16(bytes) : 0; }
