#include "engine/runtime/char_classes.h"

#include "engine/runtime/case_tables.h"

namespace {

// ASCII class bits of the "C" rules, one table lookup per narrow class.
enum : uint8_t {
    kUpper = 0x01,
    kLower = 0x02,
    kDigit = 0x04,
    kSpace = 0x08,
    kPunct = 0x10,
    kCntrl = 0x20,
    kXDigit = 0x40,
    kBlank = 0x80,  // the space character itself: printable, not graphic
};

constexpr uint8_t AsciiClass(unsigned c) noexcept
{
    if (c >= 'A' && c <= 'Z') return c <= 'F' ? (kUpper | kXDigit) : kUpper;
    if (c >= 'a' && c <= 'z') return c <= 'f' ? (kLower | kXDigit) : kLower;
    if (c >= '0' && c <= '9') return kDigit | kXDigit;
    if (c == ' ') return kSpace | kBlank;
    if (c >= 0x09 && c <= 0x0D) return kSpace | kCntrl;
    if (c < 0x20 || c == 0x7F) return kCntrl;
    if (c < 0x7F) return kPunct;
    return 0;
}

struct AsciiClassTable {
    uint8_t bits[128];
    constexpr AsciiClassTable() noexcept : bits{}
    {
        for (unsigned c = 0; c < 128; ++c) bits[c] = AsciiClass(c);
    }
};
constexpr AsciiClassTable kAscii;

// Class bits of a narrow character: bytes from 0x80 on have none.
inline uint8_t NarrowBits(char c) noexcept
{
    const unsigned char b = static_cast<unsigned char>(c);
    return b < 0x80 ? kAscii.bits[b] : 0;
}

inline bool Has(uint8_t bits, uint8_t mask) noexcept { return (bits & mask) != 0; }

// The number of entries of a table sorted by first unit whose first unit is
// not above c: the entry that may hold c is the one before.
template <class Range>
uint32_t EntriesUpTo(const Range* table, uint32_t count, char16_t c) noexcept
{
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (table[mid].first <= c)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

bool InRanges(const UnitRange* ranges, uint32_t count, char16_t c) noexcept
{
    const uint32_t upTo = EntriesUpTo(ranges, count, c);
    return upTo > 0 && c <= ranges[upTo - 1].last;
}

// What a UTF-16 unit from 0xA0 on is, by the built-in class ranges.
enum class WideKind { kLetter, kPunct, kSpace, kNoBreakSpace, kNone };

WideKind KindAbove9F(char16_t c) noexcept
{
    if (InRanges(kUnclassifiedRanges, kUnclassifiedRangeCount, c)) return WideKind::kNone;
    if (InRanges(kWideSpaceRanges, kWideSpaceRangeCount, c)) return WideKind::kSpace;
    if (InRanges(kNoBreakSpaceRanges, kNoBreakSpaceRangeCount, c)) return WideKind::kNoBreakSpace;
    if (InRanges(kPunctuationRanges, kPunctuationRangeCount, c)) return WideKind::kPunct;
    return WideKind::kLetter;
}

inline bool IsC1Control(char16_t c) noexcept { return c >= 0x80 && c <= 0x9F; }

char16_t MapByTable(const CaseRange* table, uint32_t count, char16_t c) noexcept
{
    const uint32_t upTo = EntriesUpTo(table, count, c);
    if (upTo == 0) return c;
    const CaseRange& r = table[upTo - 1];
    const uint32_t offset = uint32_t(c) - r.first;
    if (offset >= r.length) return c;
    if (r.alternating != 0 && (offset & 1) != 0) return c;
    return static_cast<char16_t>(r.firstMapped + offset);
}

}  // namespace

// ---- Narrow -------------------------------------------------------------------

bool IsLowerA(char c) noexcept { return Has(NarrowBits(c), kLower); }
bool IsUpperA(char c) noexcept { return Has(NarrowBits(c), kUpper); }
bool IsSpaceA(char c) noexcept { return Has(NarrowBits(c), kSpace); }
bool IsDigitA(char c) noexcept { return Has(NarrowBits(c), kDigit); }
bool IsXDigitA(char c) noexcept { return Has(NarrowBits(c), kXDigit); }
bool IsAlphaA(char c) noexcept { return Has(NarrowBits(c), kUpper | kLower); }
bool IsAlnumA(char c) noexcept { return Has(NarrowBits(c), kUpper | kLower | kDigit); }
bool IsPrintA(char c) noexcept { return Has(NarrowBits(c), kUpper | kLower | kDigit | kPunct | kBlank); }
bool IsPunctA(char c) noexcept { return Has(NarrowBits(c), kPunct); }
bool IsGraphA(char c) noexcept { return Has(NarrowBits(c), kUpper | kLower | kDigit | kPunct); }
bool IsCntrlA(char c) noexcept { return Has(NarrowBits(c), kCntrl); }
char ToUpperA(char c) noexcept { return IsLowerA(c) ? static_cast<char>(c - 'a' + 'A') : c; }
char ToLowerA(char c) noexcept { return IsUpperA(c) ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsAsciiA(char c) noexcept { return static_cast<unsigned char>(c) < 0x80; }

// ---- UTF-16 ---------------------------------------------------------------------

bool IsLowerW(char16_t c) noexcept { return IsLowerByTable(c); }
bool IsUpperW(char16_t c) noexcept { return IsUpperByTable(c); }

bool IsSpaceW(char16_t c) noexcept
{
    if (c < 0x80) return Has(kAscii.bits[c], kSpace);
    return c >= 0xA0 && KindAbove9F(c) == WideKind::kSpace;
}

bool IsDigitW(char16_t c) noexcept { return c >= '0' && c <= '9'; }
bool IsXDigitW(char16_t c) noexcept { return c < 0x80 && Has(kAscii.bits[c], kXDigit); }

bool IsAlphaW(char16_t c) noexcept
{
    if (c < 0x80) return Has(kAscii.bits[c], kUpper | kLower);
    return c >= 0xA0 && KindAbove9F(c) == WideKind::kLetter;
}

bool IsAlnumW(char16_t c) noexcept { return IsDigitW(c) || IsAlphaW(c); }

bool IsPunctW(char16_t c) noexcept
{
    if (c < 0x80) return Has(kAscii.bits[c], kPunct);
    return c >= 0xA0 && KindAbove9F(c) == WideKind::kPunct;
}

bool IsGraphW(char16_t c) noexcept
{
    if (c < 0x80) return Has(kAscii.bits[c], kUpper | kLower | kDigit | kPunct);
    if (IsC1Control(c)) return false;
    const WideKind kind = KindAbove9F(c);
    return kind == WideKind::kLetter || kind == WideKind::kPunct;
}

bool IsPrintW(char16_t c) noexcept
{
    if (c < 0x80) return Has(kAscii.bits[c], kUpper | kLower | kDigit | kPunct | kBlank);
    if (IsC1Control(c)) return false;
    return KindAbove9F(c) != WideKind::kNone;
}

bool IsCntrlW(char16_t c) noexcept { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }
char16_t ToUpperW(char16_t c) noexcept { return ToUpperByTable(c); }
char16_t ToLowerW(char16_t c) noexcept { return ToLowerByTable(c); }
bool IsAsciiW(char16_t c) noexcept { return c < 0x80; }

// ---- Table case change -------------------------------------------------------------

char16_t ToUpperByTable(char16_t c) noexcept { return MapByTable(kUpperCaseRanges, kUpperCaseRangeCount, c); }
char16_t ToLowerByTable(char16_t c) noexcept { return MapByTable(kLowerCaseRanges, kLowerCaseRangeCount, c); }
bool IsLowerByTable(char16_t c) noexcept { return ToUpperByTable(c) != c; }
bool IsUpperByTable(char16_t c) noexcept { return ToLowerByTable(c) != c; }
