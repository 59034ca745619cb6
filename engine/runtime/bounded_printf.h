// Printf-style formatting into a caller's fixed buffer, narrow (capacity in
// bytes) and UTF-16 (capacity in char16_t units), with the results of the
// Windows run-time library's _vsnprintf:
//   - the text and its terminator fit: terminator written, length answered;
//   - the text fits exactly without its terminator: capacity characters, no
//     terminator, the capacity answered;
//   - the text is longer: the first capacity characters, no terminator, -1.
// A capacity above 0x7FFFFFFF counts as 0x7FFFFFFF. A cut text is left
// unterminated: callers that reuse it size the buffer for the worst case or
// terminate it themselves.
//
// Grammar: % [flags - + space # 0] [width or *] [.precision or .*]
//          [size h, l, ll, I32, I64, I, w] conversion
//   d i            signed integer       u o x X   unsigned integer
//   c C            character            s S       text (null prints "(null)")
//   p              pointer, 16 upper-case hexadecimal digits
//   e E f g G      double (decimal point always '.'; exponent at least 2 digits)
//   %              a '%'
// Argument widths follow Windows, where `long` is 32 bits:
//   (none), l, I32 -> 32-bit int / uint32_t: pass DWORD and LONG with %lu/%ld
//   ll, I64, I     -> 64-bit int64_t / uint64_t (I is pointer-sized)
//   h              -> int passed, printed as 16-bit
// Text widths: in the narrow form %s and %c take narrow text and %S and %C
// UTF-16; in the UTF-16 form it is the other way round. The prefix h always
// means narrow, l and w always UTF-16. UTF-16 text in narrow output gives units
// below 0x100 as that byte and any other unit as '?'; narrow text in UTF-16
// output gives each byte as its unit in the process's ANSI code page (1252
// unless set otherwise), one unit per byte.
// The '0' flag pads every conversion with zeros (as Windows does), except an
// integer with a precision and "inf"/"nan".
// %n stores nothing (its pointer argument is skipped); a letter that is no
// conversion is written as itself; a directive cut off by the end of the
// format writes nothing.
//
// No process locale is read and nothing is allocated (a call needs about 1.5 KB
// of stack, most of it for a floating-point conversion), so crash handlers may
// use these; every routine is re-entrant.
#pragma once

#include <cstdarg>
#include <cstddef>

// Null buffer or null format: answer 0 and touch nothing.
int SnprintfA(char* buffer, size_t capacity, const char* format, ...) noexcept;
int SnprintfW(char16_t* buffer, size_t capacity, const char16_t* format, ...) noexcept;

// The run-time library's bounded formatting. A null buffer with capacity 0
// answers the length the text needs; a null format, or a null buffer with a
// capacity, is an invalid parameter: nothing is written and -1 answered.
int VsnprintfA(char* buffer, size_t capacity, const char* format, va_list args) noexcept;
int VsnprintfW(char16_t* buffer, size_t capacity, const char16_t* format, va_list args) noexcept;

// Variadic forms of the above without the null checks of SnprintfA/W, for
// callers whose pointers are known to be valid.
int SnprintfRawA(char* buffer, size_t capacity, const char* format, ...) noexcept;
int SnprintfRawW(char16_t* buffer, size_t capacity, const char16_t* format, ...) noexcept;
