// Making a name from a scanned disk safe as one file name on the target.
#pragma once

#include <cstdint>

// Changes the name in place so that it can be written as one component:
//   - cut to 255 UTF-16 units (never between the halves of a surrogate pair);
//   - every character that the file system's rules (ClassifyNameCharW with
//     fsKind and relaxed) mark as a separator or refused, every "/" and "\"
//     whatever the rules, and every lone surrogate become the replacement
//     character;
//   - cut further, at a character boundary, until its UTF-8 form fits in 255
//     bytes (the limit of a Linux name);
//   - a name that had a character replaced, or holds anything but dots and
//     blanks, loses the trailing dots and blanks the rules forbid at the end;
//   - a name made only of dots and blanks ("." and ".." among them) becomes
//     the replacement character repeated over its whole length.
// A replacement character that is itself a separator, refused, a surrogate
// or NUL is taken as "_". The length (in: -1 measures the text) receives the
// new length, and a terminator is written when the name got shorter. A null
// name gives length 0; a null or empty name answers false. True when
// anything changed.
bool SanitizeFileName(char16_t* name, int32_t* length, uint32_t fsKind, bool relaxed, char16_t replacement) noexcept;

// The UTF-8 size of the first n units of a name (a surrogate pair takes 4
// bytes, an unpaired surrogate 3, as its replacement does).
int64_t Utf8NameBytes(const char16_t* name, int32_t n) noexcept;

// The number of leading units of a name whose UTF-8 form fits in maxBytes,
// whole characters only.
int32_t Utf8FittingUnits(const char16_t* name, int32_t n, int32_t maxBytes) noexcept;

// The class bits of a name character for the virtual file system
// (ClassifyNameCharW).
uint32_t ClassifyNameCharForVfs(char16_t c, uint32_t fsKind, bool relaxed) noexcept;
