// Character classes and case change for narrow bytes and UTF-16 units.
//
// None of these reads the process locale, so results are the same on every
// machine:
// - Narrow characters follow the "C" rules: ASCII letters, digits, spaces,
//   punctuation and controls; a byte of 0x80 or above belongs to no class and
//   is not changed by ToUpperA / ToLowerA (narrow text may be in any code
//   page, so no meaning is guessed for it).
// - UTF-16 units below 0x80 follow the same rules. Case change beyond ASCII
//   goes through the built-in case tables (ToUpperByTable / ToLowerByTable),
//   so upper and lower case are the units those tables change. The other
//   classes follow fixed rules: 0x80-0x9F are controls; white space is the
//   Unicode white space other than the no-break spaces; digits and
//   hexadecimal digits are ASCII only (as iswdigit); a short built-in list of
//   ranges gives punctuation and symbols; every other unit from 0xA0 on is a
//   letter, except the no-break spaces (printable only), surrogates and the
//   non-characters 0xFFFE and 0xFFFF, which belong to no class.
#pragma once

#include <cstdint>

// ---- Narrow ("C" rules) ----------------------------------------------------
bool IsLowerA(char c) noexcept;
bool IsUpperA(char c) noexcept;
bool IsSpaceA(char c) noexcept;
bool IsDigitA(char c) noexcept;
bool IsXDigitA(char c) noexcept;
bool IsAlphaA(char c) noexcept;
bool IsAlnumA(char c) noexcept;
bool IsPrintA(char c) noexcept;
bool IsPunctA(char c) noexcept;
bool IsGraphA(char c) noexcept;
bool IsCntrlA(char c) noexcept;
char ToUpperA(char c) noexcept;
char ToLowerA(char c) noexcept;
// The byte is below 0x80.
bool IsAsciiA(char c) noexcept;

// ---- UTF-16 ---------------------------------------------------------------
bool IsLowerW(char16_t c) noexcept;
bool IsUpperW(char16_t c) noexcept;
bool IsSpaceW(char16_t c) noexcept;
bool IsDigitW(char16_t c) noexcept;
bool IsXDigitW(char16_t c) noexcept;
bool IsAlphaW(char16_t c) noexcept;
bool IsAlnumW(char16_t c) noexcept;
bool IsPrintW(char16_t c) noexcept;
bool IsPunctW(char16_t c) noexcept;
bool IsGraphW(char16_t c) noexcept;
bool IsCntrlW(char16_t c) noexcept;
char16_t ToUpperW(char16_t c) noexcept;
char16_t ToLowerW(char16_t c) noexcept;
// The unit is below 0x80.
bool IsAsciiW(char16_t c) noexcept;

// ---- Table case change ------------------------------------------------------
// Case change through the built-in tables; units outside every range are
// returned unchanged.
char16_t ToUpperByTable(char16_t c) noexcept;
char16_t ToLowerByTable(char16_t c) noexcept;
// The unit changes under ToUpperByTable / ToLowerByTable.
bool IsLowerByTable(char16_t c) noexcept;
bool IsUpperByTable(char16_t c) noexcept;
