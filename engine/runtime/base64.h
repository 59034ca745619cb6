// Base64 text of bytes and back: the standard alphabet (A-Z a-z 0-9 + /)
// with "=" padding and no line breaks.
//
// The encoders append to the caller's growable array and answer true, also
// for 0 bytes; they answer false, with the array as it was, for a null byte
// pointer or when the array cannot grow. The decoder maps each alphabet
// character to 6 bits, skips every other character (so line feeds between
// Base64 lines do no harm) and stops, successfully, at the first "="; the
// bytes decoded before it are kept.
#pragma once

#include <cstdint>

#include "engine/runtime/typed_array.h"
#include "engine/runtime/wide_char_array.h"

// Appends the Base64 text of `count` bytes as UTF-16 units.
bool Base64EncodeToText(const void* bytes, uint32_t count, CWideCharArray& text) noexcept;

// Appends the Base64 text of `count` bytes as ASCII bytes.
bool Base64EncodeToBytes(const void* bytes, uint32_t count, CTypedArray<>& out) noexcept;

// Appends the bytes that the narrow Base64 text decodes to (length in bytes,
// -1 for a terminated text). False for a null or empty text or when the
// array cannot grow; the array is then as it was.
bool Base64Decode(const char* text, int32_t length, CTypedArray<>& out) noexcept;

// Number of Base64 characters for `count` bytes (4 per started group of 3).
constexpr uint64_t Base64EncodedLength(uint64_t count) noexcept { return (count + 2) / 3 * 4; }
