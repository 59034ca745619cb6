// SGI images (.sgi, .rgb, .bw): a 512-byte big-endian header (474, the
// storage, 0 verbatim or 1 run-length coded, bytes a channel value, 1 or
// 2, the dimension, 1 to 3, the width, the height and the channels, the
// smallest and largest pixel values, 4 zero bytes, an 80-byte name, the
// colour map kind, 0 to 3, and padding), then the channels' rows: verbatim
// one after the other, or coded, after a table of each row's offset and a
// table of each row's coded length (a 4-byte word a row of each channel).
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"

// The row's check: the fields the format has; the size the rows give (for
// coded images when the span holds both tables).
bool CheckSgiImage(CBufRef span, FileTypeMatch* result, bool head) noexcept;
