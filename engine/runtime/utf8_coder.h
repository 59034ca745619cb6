// The engine's UTF-8 coder.
//
// Decoding follows the Unicode rules: characters beyond U+FFFF become
// surrogate pairs; overlong forms, encoded surrogates (ED A0..BF xx) and
// values above U+10FFFF are invalid. An invalid or cut sequence is replaced
// by one U+FFFD per maximal ill-formed part (a lead byte with the valid
// continuation bytes that follow it, or a single stray byte) and decoding goes
// on, so bad input never drops the rest of the text. Encoding writes a
// surrogate pair as one 4-byte sequence and a lone surrogate as U+FFFD.
//
// Utf8ToWide and WideToUtf8 take the arguments and answer the results of
// NarrowToWide / WideToNarrow (text_conversion.h): -1 lengths include the
// terminator, capacity 0 measures, a null target with capacity above 0 answers
// 0, and a target that is too small cuts the output at the last whole
// character (never half a surrogate pair). The compose and decompose bits of
// flags (0x1000000, 0x2000000) apply the decomposition table on the way.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr char32_t kReplacementCharacter = 0xFFFD;

struct Utf8Decoded {
    char32_t codePoint;  // the character, or U+FFFD when invalid
    int32_t used;        // bytes consumed, at least 1 when bytes were available
    bool valid;
};

// Decodes the character at bytes[0 .. available). available must be >= 1.
Utf8Decoded Utf8DecodeChar(const unsigned char* bytes, int32_t available) noexcept;

// Encodes one code point; answers the bytes written, or 0 when the room is
// too small or the code point is 0. Surrogate code points and values above
// U+10FFFF are written as U+FFFD.
int32_t Utf8EncodeChar(char32_t codePoint, unsigned char* target, int32_t room) noexcept;

int32_t Utf8ToWide(const char* source, int32_t length, char16_t* target, int32_t capacity, uint32_t flags) noexcept;
int32_t WideToUtf8(const char16_t* source, int32_t length, char* target, int32_t capacity, uint32_t flags) noexcept;

// The UTF-8 form of `length` UTF-16 units as a string of char (a type with
// size, resize, push_back and data: the tools' and tests' std::string), by
// the WideToUtf8 rules: a pair becomes one 4-byte sequence and a lone
// surrogate U+FFFD. Every unit is encoded: a NUL unit is a NUL byte of the
// text, not its end (WideToUtf8 stops at one), since a listed name may hold
// one, as a deleted FAT entry does in place of its lost first character.
// Empty for no units.
template <class String>
String WideToUtf8String(const char16_t* units, uint32_t length)
{
    String out;
    if (units == nullptr || length > uint32_t(INT32_MAX)) return out;
    uint32_t at = 0;
    while (at < length) {
        if (units[at] == 0) {
            out.push_back('\0');
            ++at;
            continue;
        }
        uint32_t end = at;
        bool ascii = true;
        while (end < length && units[end] != 0) {
            ascii = ascii && units[end] < 0x80;
            ++end;
        }
        if (ascii) {
            // Each ASCII unit is its own byte: most names are nothing else.
            const size_t start = out.size();
            out.resize(start + size_t(end - at));
            for (uint32_t k = at; k < end; ++k) out.data()[start + (k - at)] = char(units[k]);
            at = end;
            continue;
        }
        const int32_t n = int32_t(end - at);
        const int32_t needed = WideToUtf8(units + at, n, nullptr, 0, 0);
        if (needed > 0) {
            const size_t start = out.size();
            out.resize(start + size_t(needed));
            const int32_t written = WideToUtf8(units + at, n, out.data() + start, needed, 0);
            out.resize(start + (written > 0 ? size_t(written) : 0));
        }
        at = end;
    }
    return out;
}
