#include "engine/runtime/text_conversion.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/runtime/decomposition.h"
#include "engine/runtime/string_routines.h"
#include "platform/win32/code_pages.h"

namespace {

UINT SystemCodePage(uint32_t flags) noexcept { return CodePageKind(flags) == kCodePageKindOem ? CP_OEMCP : CP_ACP; }

bool BadTarget(const void* source, const void* target, int32_t capacity) noexcept
{
    return source == nullptr || capacity < 0 || (target == nullptr && capacity > 0);
}

size_t TextLength(const char* s) noexcept { return SafeStrLen(s); }
size_t TextLength(const char16_t* s) noexcept { return SafeWideLength(s); }

// Lengths counted no further than maximum (at most 2^31 here).
int64_t TextLengthMax(const char* s, int64_t maximum) noexcept
{
    return SafeStrLenMax(s, static_cast<uint32_t>(maximum));
}
int64_t TextLengthMax(const char16_t* s, int64_t maximum) noexcept
{
    int64_t n = 0;
    while (n < maximum && s[n] != 0) ++n;
    return n;
}

// The allocating forms share one rule set: limit or measure the source,
// measure the converted text, allocate it with room for a terminator and
// convert again.
template <typename In, typename Out, typename Convert>
Out* ConvertToNew(const In* source, int32_t length, uint32_t flags, int32_t* outLength, int32_t maximum,
                  Convert convert) noexcept
{
    if (source == nullptr) return nullptr;
    int64_t sourceLength = length;
    if (maximum >= 0) {
        if (sourceLength < 0) sourceLength = TextLengthMax(source, static_cast<int64_t>(maximum) + 1);
        sourceLength = std::min<int64_t>(sourceLength, maximum);
    } else if (sourceLength < 0) {
        sourceLength = static_cast<int64_t>(std::min<size_t>(TextLength(source), INT32_MAX));
    }
    if (sourceLength <= 0) return nullptr;
    const int32_t needed = convert(source, static_cast<int32_t>(sourceLength), nullptr, 0, flags);
    if (needed <= 0 || needed == INT32_MAX) return nullptr;
    auto* copy = static_cast<Out*>(std::malloc((static_cast<size_t>(needed) + 1) * sizeof(Out)));
    if (copy == nullptr) return nullptr;
    const int32_t done = convert(source, static_cast<int32_t>(sourceLength), copy, needed, flags);
    if (done <= 0) {
        std::free(copy);
        return nullptr;
    }
    copy[done] = 0;
    if (outLength != nullptr) *outLength = done + 1;
    return copy;
}

}  // namespace

int32_t NarrowToWide(const char* source, int32_t length, char16_t* target, int32_t capacity, uint32_t flags) noexcept
{
    if (CodePageKind(flags) == kCodePageKindUtf8) return Utf8ToWide(source, length, target, capacity, flags);
    if (BadTarget(source, target, capacity)) return 0;
    const DWORD mbFlags = (flags & kCodePageDecompose) != 0 ? MB_COMPOSITE : MB_PRECOMPOSED;
    return MultiByteToWideChar(SystemCodePage(flags), mbFlags, source, length, target, capacity);
}

int32_t WideToNarrow(const char16_t* source, int32_t length, char* target, int32_t capacity, uint32_t flags) noexcept
{
    if (CodePageKind(flags) == kCodePageKindUtf8) return WideToUtf8(source, length, target, capacity, flags);
    if (BadTarget(source, target, capacity)) return 0;
    const DWORD wcFlags = (flags & kCodePageDecompose) != 0 ? WC_COMPOSITECHECK : 0;
    const char defaultChar = CodePageDefaultChar(flags);
    return WideCharToMultiByte(SystemCodePage(flags), wcFlags, source, length, target, capacity, &defaultChar, nullptr);
}

char16_t* NarrowToNewWide(const char* source, int32_t length, uint32_t flags, int32_t* outLength,
                          int32_t maximum) noexcept
{
    return ConvertToNew<char, char16_t>(source, length, flags, outLength, maximum, NarrowToWide);
}

char* WideToNewNarrow(const char16_t* source, int32_t length, uint32_t flags, int32_t* outLength,
                      int32_t maximum) noexcept
{
    return ConvertToNew<char16_t, char>(source, length, flags, outLength, maximum, WideToNarrow);
}

int32_t ConvertCodePage(const char16_t* source, int32_t length, char16_t* target, int32_t capacity,
                        uint32_t flags) noexcept
{
    if (BadTarget(source, target, capacity)) return 0;
    const bool measure = capacity == 0;
    const size_t n = length < 0 ? TextLength(source) + 1 : static_cast<size_t>(length);
    int64_t written = 0;
    size_t i = 0;
    char16_t scratch[4];
    while (i < n && written < INT32_MAX - 4) {
        const int32_t available = static_cast<int32_t>(std::min<size_t>(n - i, 4));
        char16_t* out = measure ? scratch : target + written;
        const int32_t room = measure ? 4 : static_cast<int32_t>(capacity - written);
        int32_t consumed = 0;
        const int32_t step = ConvertUnitStep(source + i, available, out, room, flags, &consumed);
        if (step == 0) break;
        written += step;
        i += static_cast<size_t>(consumed);
    }
    return static_cast<int32_t>(written);
}

int32_t ConvertCodePageA(const char* source, int32_t length, char* target, int32_t capacity, uint32_t flags) noexcept
{
    if (BadTarget(source, target, capacity)) return 0;
    const bool measure = capacity == 0;
    const size_t n = length < 0 ? TextLength(source) + 1 : static_cast<size_t>(length);
    int64_t written = 0;
    size_t i = 0;
    while (i < n && written < INT32_MAX - 4) {
        char16_t window[4];
        const int32_t available = static_cast<int32_t>(std::min<size_t>(n - i, 4));
        for (int32_t k = 0; k < available; ++k)
            window[k] = ByteToUnit(static_cast<unsigned char>(source[i + static_cast<size_t>(k)]), flags);
        char16_t units[4];
        const int32_t room = measure ? 4 : static_cast<int32_t>(std::min<int64_t>(capacity - written, 4));
        int32_t consumed = 0;
        const int32_t step = ConvertUnitStep(window, available, units, room, flags, &consumed);
        if (step == 0) break;
        if (!measure) {
            for (int32_t k = 0; k < step; ++k) target[written + k] = UnitToByte(units[k], flags);
        }
        written += step;
        i += static_cast<size_t>(consumed);
    }
    return static_cast<int32_t>(written);
}

char16_t* ConvertCodePageToNew(const char16_t* source, int32_t length, uint32_t flags, int32_t* outLength,
                               int32_t maximum) noexcept
{
    return ConvertToNew<char16_t, char16_t>(source, length, flags, outLength, maximum, ConvertCodePage);
}

char* ConvertCodePageToNewA(const char* source, int32_t length, uint32_t flags, int32_t* outLength,
                            int32_t maximum) noexcept
{
    return ConvertToNew<char, char>(source, length, flags, outLength, maximum, ConvertCodePageA);
}

char16_t ByteToUnit(unsigned char byte, uint32_t flags) noexcept
{
    if (byte >= 0x80 && CodePageKind(flags) == kCodePageKindBytes) return static_cast<char16_t>(0x0800 + byte);
    return byte;
}

char UnitToByte(char16_t unit, uint32_t flags) noexcept
{
    if (unit < 0x80) return static_cast<char>(unit);
    if (CodePageKind(flags) == kCodePageKindBytes) {
        if (unit >= 0x0800 && unit <= 0x08FF) return static_cast<char>(unit & 0xFF);
    } else if (unit <= 0x00FF) {
        return static_cast<char>(unit);
    }
    return CodePageDefaultChar(flags);
}

int32_t NarrowToWideByChar(const char* source, int32_t length, char16_t* target, int32_t capacity,
                           uint32_t flags) noexcept
{
    if (BadTarget(source, target, capacity)) return 0;
    const size_t n = length < 0 ? TextLength(source) + 1 : static_cast<size_t>(length);
    const size_t count = capacity == 0 ? n : std::min<size_t>(n, static_cast<size_t>(capacity));
    if (capacity != 0) {
        for (size_t i = 0; i < count; ++i) target[i] = ByteToUnit(static_cast<unsigned char>(source[i]), flags);
    }
    return static_cast<int32_t>(std::min<size_t>(count, INT32_MAX));
}

int32_t WideToNarrowByChar(const char16_t* source, int32_t length, char* target, int32_t capacity,
                           uint32_t flags) noexcept
{
    if (BadTarget(source, target, capacity)) return 0;
    const size_t n = length < 0 ? TextLength(source) + 1 : static_cast<size_t>(length);
    const size_t count = capacity == 0 ? n : std::min<size_t>(n, static_cast<size_t>(capacity));
    if (capacity != 0) {
        for (size_t i = 0; i < count; ++i) target[i] = UnitToByte(source[i], flags);
    }
    return static_cast<int32_t>(std::min<size_t>(count, INT32_MAX));
}
