// The original Autodesk Animator's pictures and cels (.pic, .cel): a 32-byte
// little-endian header (0x9119, width, height, the x and y offsets, 8 bits
// a pixel, compression 0, the size of the image data, 16 reserved zero
// bytes), a colour map of 256 RGB entries of 0-63 each, then the pixels, a
// byte each.
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"

// The row's check: the reserved bytes, an image size of width times height
// and a colour map of 6-bit values where the span holds it; the size.
bool CheckAnimatorPicture(CBufRef span, FileTypeMatch* result, bool head) noexcept;
