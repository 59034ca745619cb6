// Dr. Halo palettes (.pal): a 40-byte little-endian header ("AH", the
// version, a size, the file type 0x0A and its subtype, the board and the
// graphics mode, the highest colour index and the highest red, green and
// blue values, "Dr. Halo" and 12 zero bytes), then the colours as triples
// of words, laid in 512-byte blocks.
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"

// The row's check: the name and the zeros after it.
bool CheckHaloPalette(CBufRef span, FileTypeMatch* result, bool head) noexcept;
