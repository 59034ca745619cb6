// Small text and number functions of the user interface, each offered for
// 8-bit text (char) and for UTF-16 text (char16_t) under one name: character
// classes, integer, real and byte-size texts, bounded copies and prints,
// searching and in-place replacement, and the ANSI conversions into
// common::RString and new buffers.
//
// Sizes and capacities count characters and include the terminator. Every
// function takes a null pointer as a request to do nothing and answers
// false, 0, null or an empty target; a text that does not fit is refused,
// never written past the buffer. Character classes follow the engine's
// locale-free rules (engine/runtime/char_classes.h); the 8-bit forms take
// the byte as an unsigned value 0-255. Nothing here keeps state except
// parseDoubleText's compiled pattern, which is shared read-only, so every
// function may be called from any thread.
#pragma once

#include "gui/app/int_types.h"
#include "gui/app/rstring.h"

namespace common {

char toUpperChar(char c);
char16_t toUpperChar(char16_t c);
char toLowerChar(char c);
char16_t toLowerChar(char16_t c);
bool isSpaceChar(char c);
bool isSpaceChar(char16_t c);
bool isDigitChar(char c);
bool isDigitChar(char16_t c);
bool isHexDigitChar(char c);
bool isHexDigitChar(char16_t c);
bool isLetterChar(char c);
bool isLetterChar(char16_t c);
bool isLetterOrDigitChar(char c);
bool isLetterOrDigitChar(char16_t c);
bool isPrintableChar(char c);
bool isPrintableChar(char16_t c);
bool isPunctuationChar(char c);
bool isPunctuationChar(char16_t c);
bool isGraphicChar(char c);
bool isGraphicChar(char16_t c);
bool isControlChar(char c);
bool isControlChar(char16_t c);
bool isLowerChar(char c);
bool isLowerChar(char16_t c);
bool isUpperChar(char c);
bool isUpperChar(char16_t c);
// A code below 0x80.
bool isAsciiChar(char c);
bool isAsciiChar(char16_t c);

// Digits of the value in base 2 to 36, lower-case letters from 10 on. The
// signed form writes "-" and the magnitude only in base 10; in other bases
// it writes the 64-bit two's complement. Answers the buffer, or null (the
// buffer emptied when it has room for that) when the text does not fit or
// the base is outside 2 to 36.
char* unsignedToText(u64 value, char* buffer, int size, int base);
char16_t* unsignedToText(u64 value, char16_t* buffer, int size, int base);
char* signedToText(i64 value, char* buffer, int size, int base);
char16_t* signedToText(i64 value, char16_t* buffer, int size, int base);
// The signed conversion with upper-case letters above base 10.
bool integerToText(i64 value, char* buffer, int size, int base);
bool integerToText(i64 value, char16_t* buffer, int size, int base);

// Characters before the terminator; 0 for null.
int textLength(const char* text);
int textLength(const char16_t* text);
// Characters before the terminator but at most `maximum` (reading no
// further); 0 for null or a maximum below 1.
int boundedLength(const char* text, int maximum);
int boundedLength(const char16_t* text, int maximum);

// Printf (the engine's grammar, engine/runtime/bounded_printf.h) into the
// buffer, cut to fit and always terminated: the characters written, -1 when
// the text was cut (a size of 0 cuts everything), 0 without buffer or
// format.
int printBounded(char* buffer, int size, const char* format, ...);
int printBounded(char16_t* buffer, int size, const char16_t* format, ...);
// The same, but 0 also for a size of 0, and errno set to ERANGE (34) before
// the text is printed.
int printBoundedChecked(char* buffer, int size, const char* format, ...);
int printBoundedChecked(char16_t* buffer, int size, const char16_t* format, ...);

// Copies as much of the text as fits, terminated; answers the copy's length
// (counted up to 10240).
int copyBounded(char* buffer, int size, const char* text);
int copyBounded(char16_t* buffer, int size, const char16_t* text);
// Appends as much of the text as fits behind the buffer's content, the
// whole terminated within size; a buffer without a terminator within size
// is left alone. Answers the buffer.
char* appendBounded(char* buffer, int size, const char* text);
char16_t* appendBounded(char16_t* buffer, int size, const char16_t* text);
// Frees a buffer of narrowToNewWideAnsi or wideToNewNarrowAnsi.
void freeBuffer(char* buffer);
void freeBuffer(char16_t* buffer);

// A number text: blanks, an optional sign, blanks, digits, an optional "."
// with digits, blanks, and an optional exponent ("e", "E", "d" or "D",
// optional sign, digits; a letter without digits counts as exponent 0),
// blanks. Read in the "C" rules ("." is the decimal point), whatever the
// locale; beyond the range of a double the value is +/-infinity, below it
// +/-0. False, *value untouched, for null or any other text.
bool parseDoubleText(const char* text, double* value);
bool parseDoubleText(const char16_t* text, double* value);

// The value with at most `digits` significant digits (1 when fewer are
// asked) in the "%g" style: trailing zeros of the fraction removed, an
// exponent for very large and very small values. False when it does not
// fit. The wide form converts the narrow text with the ANSI code page.
bool doubleToText(double value, char* buffer, int size, int digits);
bool doubleToWideText(double value, char16_t* buffer, int size, int digits);

// The signed conversion in the base with `separator` after every group of
// groupSize digits counted from the right ("1,234,567"); a group size below
// 1 copies the digits unchanged. A "-" is written in base 10 only, as the
// signed conversion does; other bases group the two's complement digits.
// False (the buffer emptied) when the text does not fit in capacity.
bool groupDigits(i64 value, char* buffer, int capacity, int base, char separator, int groupSize);
bool groupDigits(i64 value, char16_t* buffer, int capacity, int base, char16_t separator, int groupSize);

// A size in bytes as "0", "512 B", "1.5 KB", "2 KB", ... up to EB (2^50
// bytes, so 2^61 is "2048 EB"): whole numbers without decimals, others with
// one. False for a size below 2 or a text that does not fit.
bool byteSizeText(i64 value, char* buffer, int size);
bool byteSizeText(i64 value, char16_t* buffer, int size);

// Sets the target from ANSI text of `length` bytes (-1: up to its
// terminator), cut at `maximum` bytes (-1 or below: no limit); a null text,
// a maximum of 0 or a text that converts to nothing leaves it empty.
void assignNarrow(RString& target, const char* text, int length, int maximum);
// Sets the target from at most `maximum` units of UTF-16 text (below 0: no
// limit; RString's own limit of 10240 holds); `ignored` is not read.
void assignWide(RString& target, const char16_t* text, int ignored, int maximum);
// New terminated copies in the other width through the ANSI code page;
// *count (when given) gets the units or bytes with the terminator. Null for
// null, empty or unconvertible text. Free them with freeBuffer.
char16_t* narrowToNewWideAnsi(const char* text, int length, int* count, int maximum);
char* wideToNewNarrowAnsi(const char16_t* text, int length, int* count, int maximum);

// Copies a text whose length (-1: measured, at most 10240) is below size
// whole; a longer one, with a size above 5, as "..." and its last size - 5
// characters; with a size of 5 or less as much of its start as fits.
// Answers the buffer.
char* copyKeepingEnd(char* buffer, int size, const char* text, int length);
char16_t* copyKeepingEnd(char16_t* buffer, int size, const char16_t* text, int length);

// The first occurrence of needle in text; text itself for an empty needle;
// null when absent or either is null.
const char* findText(const char* text, const char* needle);
const char16_t* findText(const char16_t* text, const char16_t* needle);
// Ordinal comparison of at most n units, stopping at the first difference
// or at a terminator of a: the difference of the units there (0 when they
// agree); 1 when either is null, 0 for n of 0 or less.
int wideCompareN(const char16_t* a, const char16_t* b, int n);
// Index of the first occurrence at or after start; -1 when there is none,
// for a start outside the text and for null.
int findFrom(const char* text, const char* needle, int start);
int findFrom(const char16_t* text, const char16_t* needle, int start);

// Replaces every occurrence of needle in the buffer's text, from the start,
// each search going on behind the inserted replacement; answers the count.
// Nothing changes (0) when there is none, the needle is empty, the buffer
// holds no terminator within capacity or the result and its terminator
// would not fit in capacity.
int replaceAll(char* buffer, int capacity, const char* needle, const char* replacement);
int replaceAll(char16_t* buffer, int capacity, const char16_t* needle, const char16_t* replacement);

}  // namespace common
