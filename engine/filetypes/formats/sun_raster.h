// Sun raster pictures: a header of eight big-endian words (the magic, width,
// height, depth, the image data's length, the type, the colour map's type
// and length), the colour map, then the image. Rows of the uncompressed
// types are padded to 16 bits; the byte-encoded type states its data's
// length.
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"

// The row's check: the header's fields are those of a picture, and its
// size, where the header gives it.
bool CheckSunRaster(CBufRef span, FileTypeMatch* result, bool head) noexcept;
