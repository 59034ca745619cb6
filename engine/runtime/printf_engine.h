// The one formatter behind the narrow and UTF-16 bounded printf routines
// (bounded_printf.h), written once for both character widths. Internal to the
// runtime; callers use the public routines, which document the grammar.
//
// Writes into buffer[0..capacity) and answers like the Windows run-time
// library's _vsnprintf:
//   - the text and its terminator fit: terminator written, length answered;
//   - the text fits exactly without terminator: no terminator, capacity answered;
//   - the text is longer: capacity characters written, no terminator, -1.
// A capacity above 0x7FFFFFFF counts as 0x7FFFFFFF. A null buffer with capacity
// 0 writes nothing and answers the length the text needs (-1 beyond
// 0x7FFFFFFF). A null format, or a null buffer with a capacity, is an invalid
// parameter: nothing is written and -1 answered.
//
// Never allocates and reads no locale or other process state, so it is safe in
// crash handlers and re-entrant.
#pragma once

#include <cstdarg>
#include <cstddef>

template <typename CharT>
int FormatBounded(CharT* buffer, size_t capacity, const CharT* format, va_list args) noexcept;

extern template int FormatBounded<char>(char*, size_t, const char*, va_list) noexcept;
extern template int FormatBounded<char16_t>(char16_t*, size_t, const char16_t*, va_list) noexcept;
