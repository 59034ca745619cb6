// Microsoft Paint pictures (.msp): "DanM" (version 1) or "LinS" (version
// 2), then little-endian words: width, height, the bitmap's and the
// printer's aspect ratios, the printer's width and height, the aspect
// corrections and a checksum that makes the XOR of the first 13 words zero,
// three words of padding (32 bytes in all). Version 1 rows follow
// uncompressed, a bit a pixel, each padded to a byte; version 2 has a map of
// each row's coded length (a word a row) and the rows run-length coded.
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"

// The row's check: the checksum and a size; the size the rows give (for
// version 2 when the span holds the row map).
bool CheckMsPaint(CBufRef span, FileTypeMatch* result, bool head) noexcept;
