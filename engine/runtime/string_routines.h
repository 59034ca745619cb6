// The engine's small text toolkit: null-tolerant lengths, bounded copies and
// appends that always terminate, ordinal and case-insensitive comparisons,
// decimal and hexadecimal conversions and a big-endian 16-bit read.
//
// Narrow text is 8-bit text; wide text is UTF-16 in char16_t units. Every
// routine accepts null pointers: lengths give 0, copies and appends answer
// null, comparisons answer 1 ("different"), parsers give 0. Nothing here
// reads or changes the process locale: case-insensitive comparisons lower
// through the locale-free rules of char_classes.h (ASCII for narrow text,
// the built-in case tables for UTF-16).
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Lengths ---------------------------------------------------------------

// Number of characters before the terminator; 0 for null.
uint32_t SafeStrLen(const char* text) noexcept;
uint32_t SafeWideLength(const char16_t* text) noexcept;

// As SafeStrLen, but counting stops at `maximum`: at most `maximum` bytes are
// read, and the answer is never above it.
uint32_t SafeStrLenMax(const char* text, uint32_t maximum) noexcept;

// ---- Copies and appends ----------------------------------------------------

// Copy at most capacity - 1 characters, stopping after a copied terminator;
// when the source is longer the target is terminated at capacity - 1. Nothing
// is written after the terminator. Capacity 0 leaves the target untouched.
// Answer the target, or null (nothing done) when either pointer is null.
char* SafeStrCopyN(char* target, const char* source, uint32_t capacity) noexcept;
char16_t* CopyWideStringN(char16_t* target, const char16_t* source, uint32_t capacity) noexcept;

// Append the source to the terminated text in a target of `capacity`
// characters. When no terminator lies within the capacity the target stays
// unchanged; otherwise characters are appended while one place remains for
// the terminator, and the result is terminated. Answer the target, or null
// when either pointer is null.
char* StrCatNA(char* target, const char* source, uint32_t capacity) noexcept;
char16_t* StrCatNW(char16_t* target, const char16_t* source, uint32_t capacity) noexcept;

// Copy the whole source with its terminator into a target of `capacity`
// characters. Never cuts: when the source and its terminator do not fit, the
// target is left empty (terminated at 0 when capacity > 0) and null is
// answered. Answer the target on success; null for null pointers.
char16_t* StrCopyW(char16_t* target, const char16_t* source, uint32_t capacity) noexcept;

// Copy `bytes` bytes; the two ranges may overlap (a tail may be moved toward
// lower addresses within one block). Answer the destination; null pointers
// with a count above 0 do nothing and answer null.
void* MemCopy(void* destination, const void* source, size_t bytes) noexcept;

// ---- Comparisons (null on either side answers 1) ----------------------------

// Ordinal; narrow characters compare as signed 8-bit values, UTF-16 units as
// unsigned 16-bit values. Answer -1, 0 or 1.
int32_t StrCmpA(const char* a, const char* b) noexcept;
int32_t StrCmpW(const char16_t* a, const char16_t* b) noexcept;

// Compare at most n characters after lowering both sides (ASCII lowering for
// narrow text, compared as unsigned bytes; ToLowerByTable for UTF-16). Answer
// the difference of the first differing lowered characters, not clamped; 0
// when equal or when n is 0.
int32_t StrNICmpA(const char* a, const char* b, uint32_t n) noexcept;
int32_t StrNICmpW(const char16_t* a, const char16_t* b, uint32_t n) noexcept;

// Case-insensitive comparison of whole narrow texts by the same ASCII
// lowering; answers the difference as StrNICmpA does.
int32_t StrICmpA(const char* a, const char* b) noexcept;

// ---- Numbers ----------------------------------------------------------------

// "0"-"9" give 0-9, "a"-"f" and "A"-"F" give 10-15; anything else 0xFF.
uint8_t HexDigitValue(char16_t c) noexcept;

// The decimal value of all the digits of the text in order, every other
// character skipped ("1,234" reads 1234, "12a3" 123); null gives 0. No
// overflow check: the value wraps modulo 2^64.
uint64_t ParseUInt64A(const char* text) noexcept;
uint64_t ParseUInt64W(const char16_t* text) noexcept;

// An optional "-" as the very first character, then as ParseUInt64; the
// value is negated when the sign was there ("-12x3" gives -123, "1-2" 12).
int64_t ParseInt64A(const char* text) noexcept;
int64_t ParseInt64W(const char16_t* text) noexcept;

// The hexadecimal value of all the hexadecimal digits, every other character
// skipped ("0x1F" gives 0x1F); wraps like ParseUInt64.
uint64_t ParseHexA(const char* text) noexcept;
uint64_t ParseHexW(const char16_t* text) noexcept;

// The value of exactly `count` decimal digits at `digits`, not validated (for
// callers that found the run of digits themselves); count <= 0 gives 0.
uint64_t ParseDecimalW(const char16_t* digits, int32_t count) noexcept;
uint64_t ParseDecimalA(const char* digits, int32_t count) noexcept;

// Signed decimal 32-bit reading as strtol with base 10: leading white space,
// an optional sign, digits; out-of-range values saturate at INT32_MIN /
// INT32_MAX; no digits give 0.
int32_t StrToIntA(const char* text) noexcept;
int32_t StrToIntW(const char16_t* text) noexcept;

// Digits of the value in `base` (2 to 36), lower-case letters from 10 on,
// most significant first, terminated. In base 10 a value with the top bit set
// is written as "-" and its magnitude; every other base writes it unsigned.
// `capacity` is the target's size in characters including the terminator
// (66 always suffices). When the text and its terminator do not fit, or the
// base is outside 2 to 36, the target is left empty (terminated at 0 when
// capacity > 0) and null is answered; otherwise the target is answered.
char* UInt64ToTextA(uint64_t value, char* target, uint32_t base, uint32_t capacity) noexcept;
char16_t* UInt64ToTextW(uint64_t value, char16_t* target, uint32_t base, uint32_t capacity) noexcept;

// Characters UInt64ToTextA/W may need, terminator included.
constexpr uint32_t kUInt64TextCapacity = 66;

// ---- Byte order ---------------------------------------------------------------

// The unsigned 16-bit value of two bytes, the first most significant; 0 for
// null.
uint16_t ReadBE16(const uint8_t* bytes) noexcept;
