// Windows help files (.hlp): a 16-byte little-endian header (the magic,
// where the internal directory's file header lies, the first block of the
// free list or all ones, and the file's size), then the internal files,
// each after a header of the bytes reserved for it and the bytes it uses.
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"

// The row's check: a directory, a free list and the first internal file
// inside the size the header states; that size.
bool CheckWinHelpHeader(CBufRef span, FileTypeMatch* result, bool head) noexcept;
