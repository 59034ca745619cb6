// The names under which recovered files are written, shared by every
// recovery front end (the wizard's recovery task and quillrecover): one
// valid target name made of a name found on a scanned disk or typed by the
// user, and the ".Id_" names under which a file is written when its target
// already exists.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/runtime/wide_char_array.h"

// At most this many unique names follow one another for one file.
constexpr uint32_t kMaxUniqueTargetNames = 100;

// Makes the name one valid file name of the target in place:
// SanitizeFileName with name class 0, relaxed = keepTrailingDotsAndSpaces
// and "$" for every refused character (separators, ':', '*', '?', '"', '<',
// '>', '|', control characters, NUL and unpaired surrogates), so that the
// name is cut to 255 characters and 255 UTF-8 bytes and a name of dots and
// blanks only becomes all "$". An empty name becomes "$$$" when
// emptyAsDollars is set (and stays empty otherwise); a name that the
// sanitizer leaves empty becomes "$$$" in any case. The array holds the
// characters without a terminator. Answers 0 when nothing changed, 1 when
// the name changed (an empty name counts as changed), -1 when memory is
// short (the name is then as it was).
int32_t MakeValidTargetName(CWideCharArray& name, bool keepTrailingDotsAndSpaces, bool emptyAsDollars) noexcept;

// The unique name number `counter` (0 for the first) of a file whose target
// exists, made from its source name (`length` characters) and its item id:
// the source name's last extension (the text after its last '.', when that
// dot follows the last separator -- '\', or '/' when there is no '\' -- and
// is not the last character) is replaced by
//   ".Id_<id>.<extension>"   or ".Id_<id>_<counter>.<extension>", or, without
//   ".Id_<id>"               or ".Id_<id>_<counter>"
// (a final dot goes too), the id in unsigned decimal. So photo.jpg with id
// 1234 gives photo.Id_1234.jpg, then photo.Id_1234_1.jpg. When the result
// would not fit in 255 UTF-8 bytes, the part before the suffix is cut (then,
// should that not do, the extension's end), so that the name stays
// writable. `out` receives the name without a terminator. False when
// counter >= kMaxUniqueTargetNames (`out` unchanged) or memory is short.
bool MakeUniqueTargetName(const char16_t* sourceName, uint32_t length, uint64_t itemId, uint32_t counter,
                          CWideCharArray& out) noexcept;

// The key of a target file name under which a target may hold two names of
// one folder as one file, whatever its rules for ASCII names (letters of
// either case, dots and spaces at the end); *bindsFolder tells whether the
// name might meet another name in ways the key does not see (characters
// beyond ASCII, which targets fold and normalise in their own ways; '~' of
// short aliases, '$' of stream side files, ".Id_" of the unique names, and
// names of over 200 units, which unique names cut), so that every file of
// its folder must keep the order in which it is listed. Files of one folder
// with distinct keys and no binding name end under the same names whatever
// order they are written in.
uint64_t TargetNameOrderKey(std::u16string_view name, bool* bindsFolder) noexcept;
