/*
 * Expands templates in which "%1", "%2" and so on name arguments by position. Setters pack each
 * argument into a record of value bits, flags and width; the formatter walks the template and
 * writes literals and rendered arguments one character at a time into an output buffer. That
 * buffer is either a caller's fixed array, which cuts the text, or a block that doubles when full.
 * The accumulating string lends its text to such a buffer, appends, and takes the result back.
 * Result codes separate cut output, which is kept, from bad arguments, for which the string and
 * array forms drop the partial output.
 */
#include "engine/runtime/positional_format.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "engine/runtime/bounded_printf.h"
#include "engine/runtime/string_routines.h"
#include "engine/runtime/text_conversion.h"

// ---- Argument setters ----------------------------------------------------------

namespace {

// Strips an old type and negative mark from the caller's flags, so flags taken from another record
// cannot change how this one is read.
uint32_t WithType(uint32_t flags, uint32_t type) noexcept
{
    return (flags & ~(kFmtTypeMask | kFmtNegative)) | FmtTypeFlags(type);
}

int32_t ClampWidth(int32_t width) noexcept { return width < 0 ? 0 : width; }

uint64_t PointerBits(const void* p) noexcept { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// A number argument of either width: its bits, and whether a signed
// format shows it negative.
void SetNumber(CAFmtArg* arg, uint64_t bits, bool negative, uint32_t type, int32_t w, uint32_t f) noexcept
{
    arg->width = ClampWidth(w);
    arg->value = bits;
    arg->flags = WithType(f, type);
    // The mark is set only for signed formats. SetInt(-1) with kFmtSigned prints "-1"; with
    // another sign mode the same bits print as 4294967295.
    if ((f & kFmtSignMask) == kFmtSigned && negative) arg->flags |= kFmtNegative;
}

// A text argument of either width, up to its terminator.
void SetText(CAFmtArg* arg, const void* text, uint32_t type, int32_t w, uint32_t f, int32_t cp) noexcept
{
    arg->width = ClampWidth(w);
    // Only the address is stored, so the text must stay alive and unchanged until the formatting
    // call has returned.
    arg->value = PointerBits(text);
    arg->flags = WithType(f, type);
    // Tells WriteText to measure the text up to its terminator.
    arg->length = -1;
    arg->codePageFlags = cp;
}

}  // namespace

void CAFmtArg::SetInt(int32_t v, int32_t w, uint32_t f) noexcept
{
    SetNumber(this, static_cast<uint32_t>(v), v < 0, kFmtTypeInt32, w, f);
}

void CAFmtArg::SetInt64(int64_t v, int32_t w, uint32_t f) noexcept
{
    SetNumber(this, static_cast<uint64_t>(v), v < 0, kFmtTypeInt64, w, f);
}

void CAFmtArg::SetStr(const char* text, int32_t w, uint32_t f, int32_t cp) noexcept
{
    SetText(this, text, kFmtTypeStr, w, f, cp);
}

void CAFmtArg::SetWStr(const char16_t* text, int32_t w, uint32_t f, int32_t cp) noexcept
{
    SetText(this, text, kFmtTypeWStr, w, f, cp);
}

void CAFmtArg::SetPtr(const void* pointer, int32_t w, uint32_t f) noexcept
{
    width = ClampWidth(w);
    // Pointers are rendered by WriteInteger as 64-bit values that never take a minus sign; they
    // come out in decimal unless a hex flag is given.
    value = PointerBits(pointer);
    flags = WithType(f, kFmtTypePointer);
}

// ---- Output buffer ---------------------------------------------------------------

int32_t DefaultFormatCapacity(int32_t capacity) noexcept
{
    if (capacity <= 0) return 260;
    // One slot is kept for the terminator, so a capacity of 1 could not hold a single character.
    if (capacity == 1) return 2;
    if (capacity > kFmtMaxCapacity) return kFmtMaxCapacity;
    return capacity;
}

// Either borrows the given array or, when there is none, allocates a block and ignores `position`
// and `f`. It overwrites the fields without freeing, so a buffer still owning a block must be
// destroyed or detached first.
template <typename Ch>
void CAFmtBufferT<Ch>::Start(Ch* characters, int32_t cap, int32_t position, uint32_t f) noexcept
{
    if (characters && cap > 0) {
        chars = characters;
        capacity = cap;
        // Keeps the write position inside the array with the last slot free: for a capacity of 8
        // the highest start is 7, where nothing more fits.
        count = position < 0 ? 0 : (position > cap - 1 ? cap - 1 : position);
        flags = f;
        return;
    }
    const int32_t size = DefaultFormatCapacity(cap);
    chars = static_cast<Ch*>(std::malloc(static_cast<size_t>(size) * sizeof(Ch)));
    // After a failed allocation the buffer has capacity 0; the first Append then fails to grow and
    // raises the overflow flag.
    capacity = chars ? size : 0;
    count = 0;
    flags = kFmtBufGrowable | kFmtBufOwned;
}

// Doubles the capacity, for example 260 to 520 to 1040. On failure the old block and its contents
// are untouched, so the text written so far can still be used.
template <typename Ch>
bool CAFmtBufferT<Ch>::Grow() noexcept
{
    if (!chars || capacity <= 0) return false;
    // Computed in 64 bits so that doubling cannot overflow. Growth is refused once the doubled
    // size passes the maximum, even if a smaller step would still fit.
    const int64_t wanted = static_cast<int64_t>(capacity) * 2;
    if (wanted > kFmtMaxCapacity) return false;
    const size_t bytes = static_cast<size_t>(wanted) * sizeof(Ch);
    // First growth of a borrowed block. With kFmtBufReallocOk the block itself may be moved, and
    // the lender's pointer is then stale; otherwise the text is copied and the lender's block
    // stays as it is.
    if (flags & kFmtBufExternal) {
        Ch* block;
        if (flags & kFmtBufReallocOk) {
            block = static_cast<Ch*>(std::realloc(chars, bytes));
        } else {
            block = static_cast<Ch*>(std::malloc(bytes));
            if (block) std::memcpy(block, chars, static_cast<size_t>(capacity) * sizeof(Ch));
        }
        if (!block) return false;
        chars = block;
        // From here on the buffer owns its block, and FormatV reads this flag to learn that the
        // block is no longer the one it lent.
        flags = (flags & ~(kFmtBufExternal | kFmtBufReallocOk)) | kFmtBufGrowable | kFmtBufOwned;
    } else {
        Ch* block = static_cast<Ch*>(std::realloc(chars, bytes));
        if (!block) return false;
        chars = block;
    }
    capacity = static_cast<int32_t>(wanted);
    return true;
}

// Adds one character while keeping a slot for the terminator. A capacity of 4 takes three
// characters; the fourth needs growth, since 3 + 1 >= 4.
template <typename Ch>
bool CAFmtBufferT<Ch>::Append(Ch c) noexcept
{
    if (count + 1 >= capacity) {
        if (capacity > 0 && count >= capacity) count = capacity - 1;
        // A caller's fixed array: refused without a flag, so the text is cut silently.
        if (!(flags & (kFmtBufGrowable | kFmtBufExternal))) return false;
        if (!Grow()) {
            // This flag ends the formatter's loop and turns the result into kFmtCut, unlike the
            // silent cut of a fixed array.
            flags = (flags & ~kFmtBufGrowable) | kFmtBufOverflow;
            return false;
        }
    }
    chars[count++] = c;
    return true;
}

// Terminates the text and hands the block over, leaving the buffer empty. Capacity and ownership
// are reset here, so a caller that needs them must read them beforehand, as FormatV does.
template <typename Ch>
Ch* CAFmtBufferT<Ch>::Detach(int32_t* outLength) noexcept
{
    if (!chars || capacity <= 0) {
        if (outLength) *outLength = 0;
        return nullptr;
    }
    const int32_t len = count > capacity - 1 ? capacity - 1 : (count < 0 ? 0 : count);
    if (!(flags & kFmtBufNoTerminator)) chars[len] = 0;
    Ch* handed = chars;
    chars = nullptr;
    capacity = 0;
    count = 0;
    flags = kFmtBufGrowable | kFmtBufOwned;
    if (outLength) *outLength = len;
    return handed;
}

template <typename Ch>
void CAFmtBufferT<Ch>::Destroy() noexcept
{
    if ((flags & kFmtBufOwned) && chars) std::free(chars);
    chars = nullptr;
    capacity = 0;
    count = 0;
    flags = 0;
}

// The member templates are defined in this source file, so both character widths have to be
// instantiated here for other files to link against them.
template struct CAFmtBufferT<char16_t>;
template struct CAFmtBufferT<char>;

// ---- The formatter -----------------------------------------------------------------

namespace {

template <typename Ch>
bool IsOverflow(const CAFmtBufferT<Ch>& b) noexcept
{
    return (b.flags & kFmtBufOverflow) != 0;
}

// Turns a refused Append into a result. Running out of memory or of permitted size gives kFmtCut,
// while a full fixed array counts as kFmtDone, so its callers see a shortened text as success.
template <typename Ch>
int RefusedResult(const CAFmtBufferT<Ch>& b) noexcept
{
    return IsOverflow(b) ? kFmtCut : kFmtDone;
}

// Writes `len` characters with the width and alignment rule of every argument.
template <typename Ch>
int WriteField(CAFmtBufferT<Ch>& b, const Ch* text, int32_t len, int32_t width, bool left, Ch fill) noexcept
{
    // The width is a minimum and never shortens the text: "42" in width 5 becomes three blanks and
    // "42", or "42" and three blanks when left-aligned.
    if (width < 0) width = 0;
    if (left) {
        for (int32_t i = 0; i < len; ++i)
            if (!b.Append(text[i])) return RefusedResult(b);
        if (IsOverflow(b)) return kFmtCut;
        for (int32_t i = len; i < width; ++i)
            if (!b.Append(fill)) return RefusedResult(b);
        return kFmtDone;
    }
    for (int32_t i = len; i < width; ++i)
        if (!b.Append(fill)) return RefusedResult(b);
    if (IsOverflow(b)) return kFmtCut;
    for (int32_t i = 0; i < len; ++i)
        if (!b.Append(text[i])) return RefusedResult(b);
    return kFmtDone;
}

template <typename Ch>
int WriteInteger(CAFmtBufferT<Ch>& b, const CAFmtArg& a, uint32_t type) noexcept
{
    const uint32_t f = a.flags;
    const bool hex = (f & (kFmtHexLower | kFmtHexUpper)) != 0;
    const uint32_t base = hex ? 16 : 10;
    const char* letters = (f & kFmtHexUpper) ? "0123456789ABCDEF" : "0123456789abcdef";

    uint64_t magnitude;
    bool negative = false;
    if (type == kFmtTypeInt32) {
        const uint32_t v = static_cast<uint32_t>(a.value);
        magnitude = v;
        // Hex output skips the sign and shows the raw bits, so a 32-bit -1 prints as eight f
        // digits.
        if (!hex && (f & kFmtNegative) && static_cast<int32_t>(v) < 0) {
            negative = true;
            magnitude = 0u - v;  // also right for INT32_MIN
            magnitude &= 0xFFFFFFFFu;
        }
    } else {
        magnitude = a.value;
        if (type == kFmtTypeInt64 && !hex && (f & kFmtNegative) && static_cast<int64_t>(a.value) < 0) {
            negative = true;
            // Unsigned negation gives the right magnitude for INT64_MIN as well, where negating
            // the signed value would overflow.
            magnitude = 0 - a.value;
        }
    }

    // Digits from the least significant, filled from the end of the scratch area.
    Ch scratch[32];
    int32_t pos = 32;
    // The loop body runs at least once so that zero prints as "0". For 42 it stores '2' in slot 31
    // and '4' in slot 30, leaving pos at 30 and a length of 2.
    do {
        if (pos <= 1) return kFmtNumberFailed;  // more than 31 characters
        scratch[--pos] = static_cast<Ch>(letters[magnitude % base]);
        magnitude /= base;
    } while (magnitude != 0);
    // A minus wins over the two optional signs, and a blank wins over a plus when both flags are
    // set.
    Ch sign = 0;
    if (negative)
        sign = '-';
    else if (f & kFmtBlankSign)
        sign = ' ';
    else if (f & kFmtPlusSign)
        sign = '+';
    if (sign) {
        if (pos <= 1) return kFmtNumberFailed;
        scratch[--pos] = sign;
    }
    const Ch fill = (f & kFmtZeroFill) ? Ch('0') : Ch(' ');
    // The sign is already part of the text here, so it counts toward the width.
    return WriteField(b, scratch + pos, 32 - pos, a.width, (f & kFmtLeftAlign) != 0, fill);
}

// Converted copies of text of the other width.
char16_t* ConvertToOutput(const char* text, int32_t len, int32_t cp, int32_t* outLen, char16_t*) noexcept
{
    // The returned block belongs to WriteText, which frees it after writing.
    return NarrowToNewWide(text, len, static_cast<uint32_t>(cp), outLen, -1);
}
char* ConvertToOutput(const char16_t* text, int32_t len, int32_t cp, int32_t* outLen, char*) noexcept
{
    return WideToNewNarrow(text, len, static_cast<uint32_t>(cp), outLen, -1);
}

int32_t TextLength(const char* t) noexcept { return static_cast<int32_t>(SafeStrLen(t)); }
int32_t TextLength(const char16_t* t) noexcept { return static_cast<int32_t>(SafeWideLength(t)); }

// Writes text of width Src into an output of width Ch. `given` is the record's
// length: -1 (any negative) for NUL-terminated text.
template <typename Ch, typename Src>
int WriteText(CAFmtBufferT<Ch>& b, const CAFmtArg& a, const Src* src, int32_t given) noexcept
{
    // A null text is refused rather than shown as empty, which ends the whole formatting call.
    if (!src) return kFmtBadArgument;
    const bool left = (a.flags & kFmtLeftAlign) != 0;
    const Ch* text;
    int32_t len;
    Ch* converted = nullptr;
    if constexpr (std::is_same_v<Ch, Src>) {
        text = src;
        // A measured length includes the terminator, which the loop further down strips again
        // together with other trailing zeros. A given length is trimmed the same way: five
        // characters "ab" and three zeros print as "ab".
        len = given < 0 ? TextLength(src) + 1 : given;
    } else {
        // Empty text skips the conversion, whose null result would count as failure, and still
        // gets its padding.
        if (given == 0 || (given < 0 && src[0] == 0)) {
            text = nullptr;
            len = 0;
        } else {
            int32_t outLen = -1;
            converted =
                ConvertToOutput(src, given < 0 ? -1 : given, a.codePageFlags, &outLen, static_cast<Ch*>(nullptr));
            // A text that cannot be converted is unusable, whatever its given length.
            if (!converted) return kFmtBadArgument;
            text = converted;
            len = outLen >= 0 ? outLen : TextLength(converted) + 1;
        }
    }
    while (len > 0 && text[len - 1] == 0) --len;
    int result;
    // A text given with a length but made up only of zeros is refused, so a character argument of
    // value 0 is an error, whereas an empty terminated string is fine.
    if (given > 0 && len == 0)
        result = kFmtBadArgument;
    else
        result = WriteField(b, text, len, a.width, left, Ch(' '));
    // Null when both widths match, and free accepts null.
    std::free(converted);
    return result;
}

template <typename Ch>
int WriteFloat(CAFmtBufferT<Ch>& b, const CAFmtArg& a, uint32_t type) noexcept
{
    double number;
    int32_t precision;
    if (type == kFmtTypeDouble) {
        // The bits are copied with memcpy because the record stores them as an integer; a double
        // leaves no spare room there, so its precision travels in `length`.
        std::memcpy(&number, &a.value, sizeof number);
        precision = a.length;
    } else {
        float single;
        // A float shares the 64-bit value with its precision: 1.5 with two decimals is 0x3FC00000
        // in the low half and 2 in the high half.
        const uint32_t bits = static_cast<uint32_t>(a.value);
        std::memcpy(&single, &bits, sizeof single);
        number = single;
        precision = static_cast<int32_t>(static_cast<uint32_t>(a.value >> 32));
    }
    // A negative precision has no printf spelling in a literal format.
    if (precision < 0) return kFmtBadArgument;
    const char* letter;
    // Exactly one letter bit selects a format; no bit, or several together, falls back to "f".
    switch (a.flags & kFmtFloatLetterMask) {
    case 1:
        letter = "e";
        break;
    case 2:
        letter = "E";
        break;
    case 4:
        letter = "g";
        break;
    case 8:
        letter = "G";
        break;
    default:
        letter = "f";
        break;
    }
    const int32_t width = a.width < 0 ? 0 : a.width;
    char format[16];
    // Builds a printf format from the record: left-aligned, width 8, precision 2 gives "%-8.2f".
    // Width 100000 would need ten characters, "%100000.2f", and is refused below.
    const int built = SnprintfRawA(format, sizeof format, "%%%s%s%d.%d%s", (a.flags & kFmtLeftAlign) ? "-" : "",
                                   (a.flags & kFmtZeroFill) ? "0" : "", width, precision, letter);
    // The format is kept to 9 characters; one that would not fit would print
    // a different number, so the argument is refused instead.
    if (built <= 0 || built > 9) return kFmtBadArgument;
    Ch out[32];
    int printed;
    if constexpr (std::is_same_v<Ch, char>) {
        printed = SnprintfRawA(out, 32, format, number);
    } else {
        // Room for the nine characters allowed above plus the terminator, which the loop copies
        // too by running through `built`.
        char16_t wideFormat[10];
        for (int i = 0; i <= built; ++i) wideFormat[i] = static_cast<char16_t>(format[i]);
        printed = SnprintfRawW(out, 32, wideFormat, number);
    }
    // Nothing, or a number cut at 32 characters: refused rather than written wrong.
    if (printed <= 0 || printed > 32) return kFmtBadArgument;
    // printf has already applied the width, so this call normally has no padding left to add.
    return WriteField(b, out, printed, a.width, (a.flags & kFmtLeftAlign) != 0, Ch(' '));
}

// Picks the writer by the type bits of the flags. A null record or an unknown type is an error
// that stops the formatting, unlike a number beyond the argument count, which the caller skips.
template <typename Ch>
int WriteArgument(CAFmtBufferT<Ch>& b, const CAFmtArg* a) noexcept
{
    if (!a) return kFmtBadArgument;
    const uint32_t type = (a->flags & kFmtTypeMask) >> kFmtTypeShift;
    switch (type) {
    case kFmtTypeInt32:
    case kFmtTypeInt64:
    case kFmtTypePointer:
        return WriteInteger(b, *a, type);
    case kFmtTypeChar: {
        const char c = static_cast<char>(a->value);
        // The explicit length 1 matters: `c` is a single local without a terminator, so measuring
        // it would read past it.
        return WriteText(b, *a, &c, 1);
    }
    case kFmtTypeWideChar: {
        const char16_t c = static_cast<char16_t>(a->value);
        return WriteText(b, *a, &c, 1);
    }
    case kFmtTypeStr:
        return WriteText(b, *a, reinterpret_cast<const char*>(static_cast<uintptr_t>(a->value)), a->length);
    case kFmtTypeWStr:
        return WriteText(b, *a, reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(a->value)), a->length);
    case kFmtTypeDouble:
    case kFmtTypeFloat:
        return WriteFloat(b, *a, type);
    default:
        return kFmtBadType;
    }
}

template <typename Ch>
bool IsAsciiDigit(Ch c) noexcept
{
    return c >= Ch('0') && c <= Ch('9');
}

uint64_t ReadDecimal(const char16_t* digits, int32_t n) noexcept { return ParseDecimalW(digits, n); }
uint64_t ReadDecimal(const char* digits, int32_t n) noexcept { return ParseDecimalA(digits, n); }

// Shared body for both widths. With 7 as first and "a" as second argument, "%2=%1;" gives "a=7;".
// A percent sign before a non-digit writes that character alone, so "%%" gives "%" and "%x" gives
// "x".
template <typename Ch>
int FormatPositionalT(CAFmtBufferT<Ch>* buffer, const Ch* templ, const CAFmtArg* const* args, int32_t count) noexcept
{
    if (!buffer || !templ || (!args && count > 0)) return kFmtBadArgument;
    CAFmtBufferT<Ch>& b = *buffer;
    int result = kFmtDone;
    const Ch* p = templ;
    // Stops at the end of the template, on overflow or at the first argument that fails; what was
    // written before stays in the buffer for the caller to keep or drop.
    while (*p && !IsOverflow(b) && result == kFmtDone) {
        if (*p != Ch('%')) {
            if (!b.Append(*p)) break;
            ++p;
            continue;
        }
        ++p;
        if (*p == 0) {
            // A lone "%" at the end is written as itself.
            b.Append(Ch('%'));
            break;
        }
        // All digits in a row belong to the number, so "%12" means argument 12 and never argument
        // 1 followed by a "2".
        if (IsAsciiDigit(*p)) {
            const Ch* digits = p;
            while (IsAsciiDigit(*p)) ++p;
            const int64_t run = p - digits;
            // Longer runs than 10 digits cannot name an argument; they must not
            // wrap around to a small number either.
            const uint64_t n = run > 10 ? 0 : ReadDecimal(digits, static_cast<int32_t>(run));
            // Numbers start at 1. A number outside the list, such as "%0" or "%3" with two
            // arguments, writes nothing and formatting goes on.
            if (n >= 1 && count > 0 && n <= static_cast<uint64_t>(count)) result = WriteArgument(b, args[n - 1]);
            continue;
        }
        if (!b.Append(*p)) break;
        ++p;
    }
    return result;
}

}  // namespace

int FormatPositional(CAFmtBuffer* buffer, const char16_t* templ, const CAFmtArg* const* args, int32_t count) noexcept
{
    return FormatPositionalT(buffer, templ, args, count);
}

int FormatPositionalA(CAFmtBufferA* buffer, const char* templ, const CAFmtArg* const* args, int32_t count) noexcept
{
    return FormatPositionalT(buffer, templ, args, count);
}

// ---- Accumulating string -------------------------------------------------------------

template <typename Ch>
void CAFmtStringT<Ch>::Init() noexcept
{
    // Sets the fields without freeing, so it is meant for a string that holds no block yet; Free
    // is the call for one in use.
    text = nullptr;
    capacity = 0;
    length = 0;
    flags = 0;
}

template <typename Ch>
void CAFmtStringT<Ch>::Free() noexcept
{
    // Text marked kFmtStrNotOwned is only forgotten here and remains with whoever supplied it.
    if (text && !(flags & kFmtStrNotOwned)) std::free(text);
    text = nullptr;
    capacity = 0;
    length = 0;
    flags = kFmtStrMayGrow;
}

template <typename Ch>
const Ch* CAFmtStringT<Ch>::GetText() const noexcept
{
    // One shared constant stands in for a missing text, so callers get a terminated string and
    // never null.
    static const Ch empty[1] = {0};
    return text ? text : empty;
}

template <typename Ch>
void CAFmtStringT<Ch>::Clear() noexcept
{
    // The block is kept, so the next format call writes into it from the start without allocating.
    length = 0;
    if (text && capacity > 0) text[0] = 0;
}

// Appends to the current text and returns how many characters were added. A text argument must not
// point into this string's own block, because growth may move that block while the argument is
// still being read.
template <typename Ch>
int32_t CAFmtStringT<Ch>::FormatV(const Ch* templ, const CAFmtArg* const* args, int32_t count) noexcept
{
    if (!templ || (!args && count > 0)) return 0;
    const int32_t oldLength = length;
    const bool owned = !(flags & kFmtStrNotOwned);
    CAFmtBufferT<Ch> b;
    if (text && capacity > 0) {
        uint32_t bufferFlags = 0;
        // A text that may not grow gets neither flag and behaves like a fixed array: output past
        // its capacity is cut. A growable text that is not owned is copied on growth, never
        // reallocated.
        if (flags & kFmtStrMayGrow) bufferFlags |= kFmtBufExternal;
        if (owned) bufferFlags |= kFmtBufReallocOk;
        b.Start(text, capacity, length, bufferFlags);
    } else {
        b.Start(nullptr, 0, 0, 0);
    }
    // Noted before formatting because `text` may be replaced in the failure branch.
    const bool started = text && capacity > 0;

    const int result = FormatPositionalT(&b, templ, args, count);
    // The buffer owns its block only when it is not the string's text as it
    // was handed in: a heap start, or a growth away from the string's text.
    const bool newBlock = (b.flags & kFmtBufOwned) != 0;
    if (result != kFmtDone && result != kFmtCut) {
        if (started && newBlock && owned) {
            // Growth reallocated the string's own block, so the old pointer is
            // gone: the string keeps the larger block.
            text = b.chars;
            capacity = b.capacity;
            b.chars = nullptr;
            b.flags = 0;
        }
        b.Destroy();  // frees only a block the string did not take
        // Drop the partial output; the previous text stays as it was.
        if (text && oldLength >= 0 && oldLength < capacity) text[oldLength] = 0;
        return 0;
    }

    // Read before Detach, which resets the capacity to 0.
    const int32_t newCapacity = b.capacity;
    int32_t detached = 0;
    Ch* chars = b.Detach(&detached);
    if (!chars) return 0;  // an empty string whose first block could not be allocated
    if (newBlock) {
        // A new block belongs to the string, and a block of its own may be
        // grown by later calls.
        flags = (flags & ~kFmtStrNotOwned) | kFmtStrMayGrow;
    }
    text = chars;
    capacity = newCapacity;
    // Start clamps its position to the capacity, so the result can be shorter than a recorded
    // length; the length then stays put and 0 is returned. Normally 5 old characters and 3 new
    // ones give 8, and the call returns 3.
    length = detached < oldLength ? oldLength : detached;
    return length - oldLength;
}

namespace {
// Collects the addresses of the arguments for one FormatV call. The closing null keeps the array
// non-empty for an empty pack and is not counted.
template <typename Ch, typename... A>
int32_t FormatPack(CAFmtStringT<Ch>& s, const Ch* templ, const A&... a) noexcept
{
    const CAFmtArg* list[] = {&a..., nullptr};
    return s.FormatV(templ, list, static_cast<int32_t>(sizeof...(A)));
}
}  // namespace

// With no arguments a "%1" in the template vanishes, and a literal percent sign still has to be
// written as "%%".
template <typename Ch>
int32_t CAFmtStringT<Ch>::Format0(const Ch* templ) noexcept
{
    return FormatV(templ, nullptr, 0);
}
// This and the longer forms keep no reference to the records after returning, so temporaries can
// be passed.
template <typename Ch>
int32_t CAFmtStringT<Ch>::Format1(const Ch* templ, const CAFmtArg& a1) noexcept
{
    return FormatPack(*this, templ, a1);
}
template <typename Ch>
int32_t CAFmtStringT<Ch>::Format2(const Ch* templ, const CAFmtArg& a1, const CAFmtArg& a2) noexcept
{
    return FormatPack(*this, templ, a1, a2);
}
template <typename Ch>
int32_t CAFmtStringT<Ch>::Format3(const Ch* templ, const CAFmtArg& a1, const CAFmtArg& a2, const CAFmtArg& a3) noexcept
{
    return FormatPack(*this, templ, a1, a2, a3);
}
template <typename Ch>
int32_t CAFmtStringT<Ch>::Format4(const Ch* templ, const CAFmtArg& a1, const CAFmtArg& a2, const CAFmtArg& a3,
                                  const CAFmtArg& a4) noexcept
{
    return FormatPack(*this, templ, a1, a2, a3, a4);
}
template <typename Ch>
int32_t CAFmtStringT<Ch>::Format5(const Ch* templ, const CAFmtArg& a1, const CAFmtArg& a2, const CAFmtArg& a3,
                                  const CAFmtArg& a4, const CAFmtArg& a5) noexcept
{
    return FormatPack(*this, templ, a1, a2, a3, a4, a5);
}
template <typename Ch>
int32_t CAFmtStringT<Ch>::Format6(const Ch* templ, const CAFmtArg& a1, const CAFmtArg& a2, const CAFmtArg& a3,
                                  const CAFmtArg& a4, const CAFmtArg& a5, const CAFmtArg& a6) noexcept
{
    return FormatPack(*this, templ, a1, a2, a3, a4, a5, a6);
}
template <typename Ch>
int32_t CAFmtStringT<Ch>::Format7(const Ch* templ, const CAFmtArg& a1, const CAFmtArg& a2, const CAFmtArg& a3,
                                  const CAFmtArg& a4, const CAFmtArg& a5, const CAFmtArg& a6,
                                  const CAFmtArg& a7) noexcept
{
    return FormatPack(*this, templ, a1, a2, a3, a4, a5, a6, a7);
}

// Comes after all member definitions, since an explicit instantiation covers only members already
// defined at that point.
template struct CAFmtStringT<char16_t>;
template struct CAFmtStringT<char>;

// ---- Fixed-array forms ------------------------------------------------------------------

int32_t FormatToBufferW(char16_t* array, int32_t capacity, bool noTerminator, const char16_t* templ,
                        const CAFmtArg* const* args, int32_t count) noexcept
{
    CAFmtBuffer b;
    if (!array || capacity <= 0) {
        // Measure: format into a temporary growable block and keep only the length.
        b.Start(nullptr, 0, 0, 0);
        const int result = FormatPositional(&b, templ, args, count);
        // Taken before Destroy clears it. The count excludes the terminator, so an array for the
        // text needs one more character.
        const int32_t needed = b.count;
        b.Destroy();
        return (result == kFmtDone || result == kFmtCut) ? needed : 0;
    }
    // No growth flags are passed, so the array is never replaced: "abcdef" into a capacity of 4
    // leaves "abc" and returns 3. The last slot stays reserved even when no terminator is wanted.
    b.Start(array, capacity, 0, noTerminator ? kFmtBufNoTerminator : 0);
    const int result = FormatPositional(&b, templ, args, count);
    if (result != kFmtDone && result != kFmtCut) {
        // No half-written text is left behind for a caller that ignores the result.
        if (!noTerminator) array[0] = 0;
        b.flags = 0;
        return 0;
    }
    int32_t written = 0;
    // Called for the terminator and the length; the returned pointer is the caller's own array and
    // needs no freeing.
    b.Detach(&written);
    return written;
}

// Passing a null array or a capacity of 0 measures instead of writing; this holds for the two- and
// three-argument forms as well.
int32_t FormatArgsW(char16_t* array, int32_t capacity, const char16_t* templ, const CAFmtArg& a1) noexcept
{
    const CAFmtArg* list[] = {&a1};
    return FormatToBufferW(array, capacity, false, templ, list, 1);
}

int32_t FormatArgs2W(char16_t* array, int32_t capacity, const char16_t* templ, const CAFmtArg& a1,
                     const CAFmtArg& a2) noexcept
{
    const CAFmtArg* list[] = {&a1, &a2};
    return FormatToBufferW(array, capacity, false, templ, list, 2);
}

int32_t FormatArgs3W(char16_t* array, int32_t capacity, const char16_t* templ, const CAFmtArg& a1, const CAFmtArg& a2,
                     const CAFmtArg& a3) noexcept
{
    const CAFmtArg* list[] = {&a1, &a2, &a3};
    return FormatToBufferW(array, capacity, false, templ, list, 3);
}
