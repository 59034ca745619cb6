// File-name masks of the directory search, by the Windows rules:
//
//   *   any run of characters, empty included; a "*" right before a "." (as
//       in "*.txt" or "*.") never runs over the last "." of the name, so
//       "*." matches only names without an extension
//   ?   one character; at a "." or at the end of the name it matches nothing
//       (so "file?.txt" matches "file.txt", and "a?b" does not match "a.b")
//   .   a "." in the name; when only "*" and "?" follow it in the mask it
//       also matches the end of the name ("*.*" matches "readme", "foo.*"
//       matches "foo")
//   any other character matches itself; case counts (the local file
//   systems tell names apart by case).
//
// Matching is iterative with one back-track point (the last "*" seen), so
// its cost is bounded by mask length x name length, whatever the mask.
// Surrogate pairs count as one character.
#pragma once

#include <cstddef>

// True when the name matches the mask.
bool MatchFileMask(const char16_t* mask, size_t maskLength, const char16_t* name, size_t nameLength) noexcept;

// True when the mask holds "*" or "?".
bool HasFileMaskWildcards(const char16_t* mask, size_t maskLength) noexcept;
