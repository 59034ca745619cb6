#include "engine/runtime/utf8_coder.h"

#include <algorithm>
#include <cstring>

#include "engine/runtime/decomposition.h"
#include "engine/runtime/string_routines.h"
#include "engine/runtime/text_conversion.h"
#include "platform/win32/code_pages.h"

namespace {

bool IsHighSurrogate(char32_t u) noexcept { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char32_t u) noexcept { return u >= 0xDC00 && u <= 0xDFFF; }

// Stops a count short of the largest answer a 32-bit length can carry; the
// longest step writes 12 bytes or 4 units.
constexpr int64_t kMaxCount = INT32_MAX - 16;

int32_t Available(size_t n) noexcept { return static_cast<int32_t>(std::min<size_t>(n, INT32_MAX)); }

}  // namespace

Utf8Decoded Utf8DecodeChar(const unsigned char* bytes, int32_t available) noexcept
{
    // The platform's strict decoder is the one set of UTF-8 rules of the
    // program; CP_UTF8 conversions use it too.
    const Utf8Char c = DecodeUtf8(bytes, available > 0 ? static_cast<size_t>(available) : 1);
    return {c.codePoint, static_cast<int32_t>(c.used), c.valid};
}

int32_t Utf8EncodeChar(char32_t codePoint, unsigned char* target, int32_t room) noexcept
{
    if (codePoint == 0) return 0;
    if (IsHighSurrogate(codePoint) || IsLowSurrogate(codePoint) || codePoint > 0x10FFFF)
        codePoint = kReplacementCharacter;
    // The platform's encoder writes UTF-8 for the whole program, as its
    // decoder reads it.
    char bytes[4];
    const int32_t length = static_cast<int32_t>(EncodeUtf8(codePoint, bytes));
    if (room < length) return 0;
    std::memcpy(target, bytes, static_cast<size_t>(length));
    return length;
}

int32_t Utf8ToWide(const char* source, int32_t length, char16_t* target, int32_t capacity, uint32_t flags) noexcept
{
    if (source == nullptr || capacity < 0 || (target == nullptr && capacity > 0)) return 0;
    const bool measure = capacity == 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(source);
    const size_t n = length < 0 ? size_t{SafeStrLen(source)} + 1 : static_cast<size_t>(length);

    // Decoded units wait in a window so that a compose step can see a base
    // character with up to three marks; one more slot lets a surrogate pair
    // join a window that holds three units.
    char16_t window[5];
    int32_t held = 0;
    bool ended = false;
    size_t pos = 0;
    int64_t written = 0;
    char16_t scratch[4];
    while (written <= kMaxCount) {
        while (!ended && held < 4) {
            if (pos >= n) {
                ended = true;
                break;
            }
            if (bytes[pos] == 0) {
                window[held++] = 0;
                ended = true;
                break;
            }
            const Utf8Decoded c = Utf8DecodeChar(bytes + pos, Available(n - pos));
            pos += static_cast<size_t>(c.used);
            if (c.codePoint > 0xFFFF) {
                window[held++] = static_cast<char16_t>(0xD800 + ((c.codePoint - 0x10000) >> 10));
                window[held++] = static_cast<char16_t>(0xDC00 + ((c.codePoint - 0x10000) & 0x3FF));
            } else {
                window[held++] = static_cast<char16_t>(c.codePoint);
            }
        }
        if (held == 0) break;
        char16_t* out = measure ? scratch : target + written;
        const int32_t room = measure ? 4 : static_cast<int32_t>(capacity - written);
        int32_t consumed = 0;
        const int32_t step = ConvertUnitStep(window, held, out, room, flags, &consumed);
        if (step == 0) break;  // the target is full: the output ends at the last whole character
        written += step;
        held -= consumed;
        std::memmove(window, window + consumed, static_cast<size_t>(held) * sizeof(char16_t));
    }
    return static_cast<int32_t>(written);
}

int32_t WideToUtf8(const char16_t* source, int32_t length, char* target, int32_t capacity, uint32_t flags) noexcept
{
    if (source == nullptr || capacity < 0 || (target == nullptr && capacity > 0)) return 0;
    const bool measure = capacity == 0;
    const size_t n = length < 0 ? size_t{SafeWideLength(source)} + 1 : static_cast<size_t>(length);
    const bool convert = (flags & (kCodePageCompose | kCodePageDecompose)) != 0;

    int64_t written = 0;
    size_t i = 0;
    while (i < n && written <= kMaxCount) {
        if (source[i] == 0) {
            if (measure) return static_cast<int32_t>(written + 1);
            if (written < capacity) {
                target[written] = 0;
                return static_cast<int32_t>(written + 1);
            }
            break;
        }
        if (!convert && source[i] < 0x80) {
            // ASCII, one byte of its own: most names are nothing else.
            if (!measure) {
                if (written + 1 > capacity) break;
                target[written] = static_cast<char>(source[i]);
            }
            ++written;
            ++i;
            continue;
        }
        char16_t units[4];
        int32_t count;
        int32_t consumed;
        if (convert) {
            count = ConvertUnitStep(source + i, static_cast<int32_t>(std::min<size_t>(n - i, 4)), units, 4, flags,
                                    &consumed);
            if (count == 0) break;
        } else if (IsHighSurrogate(source[i]) && i + 1 < n && IsLowSurrogate(source[i + 1])) {
            units[0] = source[i];
            units[1] = source[i + 1];
            count = 2;
            consumed = 2;
        } else {
            units[0] = source[i];
            count = 1;
            consumed = 1;
        }
        // Encode the whole step first, so that a step that does not fit
        // leaves nothing of itself behind.
        unsigned char bytes[16];
        int32_t byteCount = 0;
        for (int32_t k = 0; k < count; ++k) {
            char32_t cp = units[k];
            if (IsHighSurrogate(cp) && k + 1 < count && IsLowSurrogate(units[k + 1])) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (units[k + 1] - 0xDC00);
                ++k;
            }
            byteCount += Utf8EncodeChar(cp, bytes + byteCount, static_cast<int32_t>(sizeof(bytes)) - byteCount);
        }
        if (!measure) {
            if (written + byteCount > capacity) break;
            std::memcpy(target + written, bytes, static_cast<size_t>(byteCount));
        }
        written += byteCount;
        i += static_cast<size_t>(consumed);
    }
    return static_cast<int32_t>(written);
}
