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

int32_t Utf8ToWide(const char* source, int32_t length, char16_t* target, int32_t capacity,
                   uint32_t flags) noexcept;
int32_t WideToUtf8(const char16_t* source, int32_t length, char* target, int32_t capacity,
                   uint32_t flags) noexcept;
