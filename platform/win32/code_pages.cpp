/*
 * Converts text between UTF-16 and either UTF-8 or one of four built-in single-byte code pages,
 * with the parameters and error codes of the Windows calls. The two public conversions check their
 * arguments, settle the length and then branch: UTF-8 goes through its own decoder and encoder,
 * the other pages through tables. All paths write through the Output class, so counting, filling
 * and a buffer that is too small behave alike. The process-wide ANSI and OEM page numbers are
 * atomics, read whenever a caller passes a selector instead of a page number. Tables for the way
 * from unit to byte are built from the forward tables on first use and not changed afterwards.
 */
#include "platform/win32/code_pages.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

// The caller must pass a code point of at most U+10FFFF and no surrogate; neither is checked here.
// U+20AC takes the three-byte form: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC.
size_t EncodeUtf8(char32_t cp, char out[4]) noexcept
{
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

// On bad input the answer is U+FFFD together with the number of bytes to skip, which is at least
// 1, so a loop over the text moves on.
Utf8Char DecodeUtf8(const unsigned char* s, size_t available) noexcept
{
    // Read before available is looked at, so the caller must have at least one byte left.
    const unsigned char lead = s[0];
    if (lead < 0x80) return {lead, 1, true};
    size_t length;
    char32_t value;
    // The allowed range of the next byte. Some lead bytes narrow it for the second byte only,
    // which is enough to rule out overlong forms, surrogates and values above U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;  // overlong below U+0800
        else if (lead == 0xED)
            high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;  // overlong below U+10000
        else if (lead == 0xF4)
            high = 0x8F;  // above U+10FFFF
    } else {
        // Lead bytes that cannot start a character: stray continuation bytes 80 to BF, C0 and C1,
        // which could only begin overlong forms, and F5 upwards.
        return {0xFFFD, 1, false};
    }
    for (size_t i = 1; i < length; ++i) {
        // Skips just the bytes that fitted, so the one that did not is read again as a lead byte.
        // E2 82 41 gives one U+FFFD for two bytes and then "A". A character cut off by the end of
        // the text ends here too.
        if (i >= available || s[i] < low || s[i] > high) return {0xFFFD, i, false};
        value = (value << 6) | (s[i] & 0x3F);
        // From the third byte on the full continuation range applies again.
        low = 0x80;
        high = 0xBF;
    }
    return {value, length, true};
}

namespace {

struct SingleBytePage {
    UINT number;
    // One unit for each of the 256 byte values, indexed by the byte.
    const char16_t* toUnit;
};

// ReverseOf keeps its tables in this same order and finds them by position, so pages have to be
// handed around as pointers into this array.
constexpr SingleBytePage kPages[] = {
    {1252, kCodePage1252},
    {437, kCodePage437},
    {850, kCodePage850},
    {1251, kCodePage1251},
};
constexpr size_t kPageCount = std::size(kPages);

// Holds only numbers found in kPages: the starting value is one of them, and SetProcessCodePages
// refuses others. The same goes for the OEM page, so resolving a selector always finds a page.
std::atomic<UINT> g_ansiCodePage{1252};
std::atomic<UINT> g_oemCodePage{437};

// Null for a number that is not in kPages. That includes CP_UTF8, so callers deal with UTF-8
// before they come here.
const SingleBytePage* FindPage(UINT codePage) noexcept
{
    if (codePage == CP_ACP)
        codePage = g_ansiCodePage.load(std::memory_order_acquire);
    else if (codePage == CP_OEMCP)
        codePage = g_oemCodePage.load(std::memory_order_acquire);
    for (const SingleBytePage& page : kPages) {
        if (page.number == codePage) return &page;
    }
    return nullptr;
}

// Unit -> byte of one page, sorted by unit for a binary search, and the
// same answers for units below 0x100 (ASCII names, Latin-1 letters) in a
// direct table: file names convert one unit at a time.
struct ReverseEntry {
    char16_t unit;
    unsigned char byte;
};
using ReversePage = std::array<ReverseEntry, 256>;
// Lies outside 0 to 255, which is why the direct table holds int16_t: as a byte it could not be
// told from a real answer.
constexpr int16_t kNoByte = -1;

struct PageReverse {
    ReversePage sorted;
    std::array<int16_t, 256> low;  // the byte of units 0-0xFF, or kNoByte
};

bool SearchPageByte(const ReversePage& reverse, char16_t unit, unsigned char* out) noexcept
{
    // Finds the first entry not below the unit, which may be a larger one or the end; only an
    // exact match counts. Near matches are never substituted.
    auto it = std::lower_bound(reverse.begin(), reverse.end(), unit,
                               [](const ReverseEntry& e, char16_t u) { return e.unit < u; });
    if (it == reverse.end() || it->unit != unit) return false;
    *out = it->byte;
    return true;
}

const PageReverse& ReverseOf(const SingleBytePage* page) noexcept
{
    // Built once, on first use, by the thread-safe initialisation of a
    // function-local static.
    static const std::array<PageReverse, kPageCount> reverse = [] {
        // The tables of all pages are built together, whichever page is asked for first.
        std::array<PageReverse, kPageCount> all{};
        for (size_t p = 0; p < kPageCount; ++p) {
            ReversePage& sorted = all[p].sorted;
            // Turns the forward table around: the index b becomes the answer, and the unit becomes
            // the key to sort by.
            for (int b = 0; b < 256; ++b) sorted[b] = ReverseEntry{kPages[p].toUnit[b], static_cast<unsigned char>(b)};
            std::sort(sorted.begin(), sorted.end(),
                      [](const ReverseEntry& a, const ReverseEntry& b) { return a.unit < b.unit; });
            // Taken from the search itself, so both give the same byte
            // where two bytes share a unit.
            for (int u = 0; u < 256; ++u) {
                unsigned char byte = 0;
                all[p].low[u] = SearchPageByte(sorted, static_cast<char16_t>(u), &byte) ? byte : kNoByte;
            }
        }
        return all;
    }();
    // The distance from the start of kPages is the index; a pointer to a copy of an entry would
    // give a meaningless one.
    return reverse[static_cast<size_t>(page - kPages)];
}

bool UnitToPageByte(const SingleBytePage* page, char16_t unit, char* out) noexcept
{
    const PageReverse& reverse = ReverseOf(page);
    // Units from 0x100 up need the binary search, at most about eight steps over 256 entries.
    if (unit < 0x100) {
        const int16_t byte = reverse.low[unit];
        if (byte == kNoByte) return false;
        *out = static_cast<char>(byte);
        return true;
    }
    unsigned char byte = 0;
    if (!SearchPageByte(reverse.sorted, unit, &byte)) return false;
    *out = static_cast<char>(byte);
    return true;
}

// The binary search relies on kCodePageComposites being in ascending order of its character field.
const CodePageComposite* FindComposite(char16_t character) noexcept
{
    const CodePageComposite* end = kCodePageComposites + kCodePageCompositeCount;
    const CodePageComposite* it = std::lower_bound(
        kCodePageComposites, end, character, [](const CodePageComposite& e, char16_t c) { return e.character < c; });
    return it != end && it->character == character ? it : nullptr;
}

// A linear walk, because the table is ordered by the composed character and not by the pair.
// Returns 0 when the pair has no composed form in the table.
char16_t ComposePair(char16_t base, char16_t mark) noexcept
{
    for (const CodePageComposite& e : kCodePageComposites) {
        if (e.base == base && e.mark == mark) return e.character;
    }
    return 0;
}

// The combining diacritical marks, the nonspacing characters the single-byte
// pages' letters are composed with.
bool IsNonspacing(char16_t unit) noexcept { return unit >= 0x0300 && unit <= 0x036F; }

bool IsHighSurrogate(char32_t u) noexcept { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char32_t u) noexcept { return u >= 0xDC00 && u <= 0xDFFF; }

// Output of a conversion: counts always, writes while there is room, and
// remembers an overflow. A capacity of 0 only counts.
template <typename Unit>
class Output {
public:
    Output(Unit* target, int capacity) noexcept : m_target(target), m_capacity(capacity) {}

    void Put(Unit u) noexcept
    {
        // With a capacity of 3, five calls store three units and set the overflow mark; with 0,
        // the same calls store nothing and the count of 5 is the answer.
        if (m_capacity != 0) {
            if (m_count < m_capacity)
                m_target[m_count] = u;
            else
                m_overflow = true;
        }
        // Also counts units that were not stored. The counter has 64 bits, so a long text cannot
        // wrap it before Result checks the range.
        ++m_count;
    }

    // The Windows answer: the count, or 0 with the last error set.
    int Result() const noexcept
    {
        if (m_overflow) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        // Reached only when counting: a real buffer holds at most INT32_MAX units, so a larger
        // count would have set the overflow mark first.
        if (m_count > INT32_MAX) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        return static_cast<int>(m_count);
    }

private:
    Unit* m_target;
    int64_t m_capacity;
    int64_t m_count = 0;
    bool m_overflow = false;
};

int Utf8ToUtf16(DWORD flags, const unsigned char* s, size_t n, LPWSTR target, int capacity) noexcept
{
    Output<char16_t> out(target, capacity);
    size_t i = 0;
    while (i < n) {
        Utf8Char c = DecodeUtf8(s + i, n - i);
        // Stops at the first bad sequence; units converted before it may already be in the target.
        // Without the flag, U+FFFD takes its place.
        if (!c.valid && (flags & MB_ERR_INVALID_CHARS) != 0) return FailWithError(ERROR_NO_UNICODE_TRANSLATION);
        // Beyond U+FFFF a character needs a surrogate pair. For U+1F600 the offset is 0xF600; its
        // upper bits 0x3D give D83D and its lower ten bits 0x200 give DE00.
        if (c.codePoint > 0xFFFF) {
            out.Put(static_cast<char16_t>(0xD800 + ((c.codePoint - 0x10000) >> 10)));
            out.Put(static_cast<char16_t>(0xDC00 + ((c.codePoint - 0x10000) & 0x3FF)));
        } else {
            out.Put(static_cast<char16_t>(c.codePoint));
        }
        i += c.used;
    }
    return out.Result();
}

int Utf16ToUtf8(DWORD flags, LPCWSTR s, size_t n, LPSTR target, int capacity) noexcept
{
    Output<char> out(target, capacity);
    for (size_t i = 0; i < n; ++i) {
        char32_t cp = s[i];
        // The bound is tested before the next unit is read, so a high surrogate at the very end
        // counts as unpaired.
        if (IsHighSurrogate(cp) && i + 1 < n && IsLowSurrogate(s[i + 1])) {
            // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of i
            // then passes over the low half.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(cp) || IsLowSurrogate(cp)) {
            if ((flags & WC_ERR_INVALID_CHARS) != 0) return FailWithError(ERROR_NO_UNICODE_TRANSLATION);
            // An unpaired surrogate has no valid UTF-8 form; its replacement takes three bytes.
            cp = 0xFFFD;
        }
        char bytes[4];
        // This n counts the bytes of one character and hides the parameter inside the loop body;
        // the outer loop's condition still uses the number of units.
        const size_t n = EncodeUtf8(cp, bytes);
        for (size_t k = 0; k < n; ++k) out.Put(bytes[k]);
    }
    return out.Result();
}

size_t WideLength(LPCWSTR s) noexcept
{
    size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

}  // namespace

BOOL SetProcessCodePages(UINT ansiCodePage, UINT oemCodePage) noexcept
{
    auto builtIn = [](UINT cp) {
        return std::any_of(std::begin(kPages), std::end(kPages),
                           [cp](const SingleBytePage& p) { return p.number == cp; });
    };
    // Both numbers are checked before either is stored, so a refused call leaves both settings as
    // they were. CP_UTF8 is refused, as it is not in kPages.
    if (!builtIn(ansiCodePage) || !builtIn(oemCodePage)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    g_ansiCodePage.store(ansiCodePage, std::memory_order_release);
    g_oemCodePage.store(oemCodePage, std::memory_order_release);
    return TRUE;
}

UINT GetACP() noexcept { return g_ansiCodePage.load(std::memory_order_acquire); }

UINT GetOEMCP() noexcept { return g_oemCodePage.load(std::memory_order_acquire); }

BOOL IsValidCodePage(UINT codePage) noexcept
{
    // Answered ahead of the lookup, since UTF-8 has no table there.
    if (codePage == CP_UTF8) return TRUE;
    // CP_ACP and CP_OEMCP are selectors, not code pages.
    if (codePage == CP_ACP || codePage == CP_OEMCP) return FALSE;
    return FindPage(codePage) != nullptr ? TRUE : FALSE;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByteStr, int multiByteCount, LPWSTR wideCharStr,
                        int wideCharCount) noexcept
{
    // A null target is allowed only with a count of 0, which asks for the needed size. A source
    // length of 0 is an error and not an empty result.
    if (multiByteStr == nullptr || multiByteCount == 0 || wideCharCount < 0 ||
        (wideCharStr == nullptr && wideCharCount != 0))
        return FailWithError(ERROR_INVALID_PARAMETER);
    // A negative count means text up to its terminator, which is converted and counted as well:
    // "abc" gives 4. With an explicit count no terminator is added.
    const size_t n = multiByteCount < 0 ? std::strlen(multiByteStr) + 1 : static_cast<size_t>(multiByteCount);
    const auto* bytes = reinterpret_cast<const unsigned char*>(multiByteStr);

    if (codePage == CP_UTF8) {
        if ((flags & ~MB_ERR_INVALID_CHARS) != 0) return FailWithError(ERROR_INVALID_FLAGS);
        return Utf8ToUtf16(flags, bytes, n, wideCharStr, wideCharCount);
    }
    const SingleBytePage* page = FindPage(codePage);
    if (page == nullptr) return FailWithError(ERROR_INVALID_PARAMETER);
    // Precomposed and composite output exclude each other, so both flags together are refused
    // along with unknown ones.
    if ((flags & ~(MB_PRECOMPOSED | MB_COMPOSITE | MB_ERR_INVALID_CHARS)) != 0 ||
        (flags & (MB_PRECOMPOSED | MB_COMPOSITE)) == (MB_PRECOMPOSED | MB_COMPOSITE))
        return FailWithError(ERROR_INVALID_FLAGS);

    Output<char16_t> out(wideCharStr, wideCharCount);
    for (size_t i = 0; i < n; ++i) {
        const char16_t unit = page->toUnit[bytes[i]];
        // Splits a letter into base and mark where the table has an entry for it, so the result
        // can be longer than the input, by up to twice.
        const CodePageComposite* composite = (flags & MB_COMPOSITE) != 0 ? FindComposite(unit) : nullptr;
        if (composite != nullptr) {
            out.Put(composite->base);
            out.Put(composite->mark);
        } else {
            out.Put(unit);
        }
    }
    return out.Result();
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideCharStr, int wideCharCount, LPSTR multiByteStr,
                        int multiByteCount, LPCSTR defaultChar, BOOL* usedDefaultChar) noexcept
{
    if (wideCharStr == nullptr || wideCharCount == 0 || multiByteCount < 0 ||
        (multiByteStr == nullptr && multiByteCount != 0))
        return FailWithError(ERROR_INVALID_PARAMETER);
    const size_t n = wideCharCount < 0 ? WideLength(wideCharStr) + 1 : static_cast<size_t>(wideCharCount);

    if (codePage == CP_UTF8) {
        // UTF-8 can write every character, so there is no default character to choose or report,
        // and passing either pointer is an error.
        if (defaultChar != nullptr || usedDefaultChar != nullptr) return FailWithError(ERROR_INVALID_PARAMETER);
        if ((flags & ~WC_ERR_INVALID_CHARS) != 0) return FailWithError(ERROR_INVALID_FLAGS);
        return Utf16ToUtf8(flags, wideCharStr, n, multiByteStr, multiByteCount);
    }
    const SingleBytePage* page = FindPage(codePage);
    if (page == nullptr) return FailWithError(ERROR_INVALID_PARAMETER);
    if ((flags & ~(WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_NO_BEST_FIT_CHARS)) != 0)
        return FailWithError(ERROR_INVALID_FLAGS);

    // Only the first byte is used, as these pages write one byte per character. An empty string
    // therefore makes the zero byte the replacement.
    const char fallback = defaultChar != nullptr ? defaultChar[0] : '?';
    bool usedFallback = false;
    Output<char> out(multiByteStr, multiByteCount);
    // Converts one unit by exact match and notes when the replacement had to be used.
    auto putUnit = [&](char16_t unit) {
        char byte;
        if (UnitToPageByte(page, unit, &byte)) {
            out.Put(byte);
        } else {
            out.Put(fallback);
            usedFallback = true;
        }
    };
    for (size_t i = 0; i < n; ++i) {
        const char16_t unit = wideCharStr[i];
        const bool markFollows = i + 1 < n && IsNonspacing(wideCharStr[i + 1]);
        // The composed letter is tried first. Only when there is none, or the page lacks it, do
        // the flags decide: replace the pair, drop the mark, or convert both apart.
        if ((flags & WC_COMPOSITECHECK) != 0 && markFollows) {
            const char16_t composed = ComposePair(unit, wideCharStr[i + 1]);
            char byte;
            if (composed != 0 && UnitToPageByte(page, composed, &byte)) {
                out.Put(byte);
                // Passes over the mark, which is already part of the byte written. Only one mark
                // is taken with its base; a second one is handled as a unit of its own.
                ++i;
                continue;
            }
            // Comes before WC_DISCARDNS, so it wins when both flags are set: one replacement
            // stands for base and mark together.
            if ((flags & WC_DEFAULTCHAR) != 0) {
                out.Put(fallback);
                usedFallback = true;
                ++i;
                continue;
            }
            if ((flags & WC_DISCARDNS) != 0) {
                putUnit(unit);
                ++i;
                continue;
            }
            // WC_SEPCHARS, the default: base and mark are converted apart.
        }
        if (IsHighSurrogate(unit) && i + 1 < n && IsLowSurrogate(wideCharStr[i + 1])) {
            // A character beyond U+FFFF is one character without a narrow form.
            out.Put(fallback);
            usedFallback = true;
            // Skips the low half, so that the pair yields one replacement and not two.
            ++i;
            continue;
        }
        putUnit(unit);
    }
    // Set before the result is worked out, so the caller gets it when only counting and also when
    // the buffer was too small.
    if (usedDefaultChar != nullptr) *usedDefaultChar = usedFallback ? TRUE : FALSE;
    return out.Result();
}
