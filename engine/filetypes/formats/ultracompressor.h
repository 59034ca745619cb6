// UltraCompressor II archives (.uc2): a little-endian file header ("UC2" and
// 0x1A, the component's length, that length plus 0x01B2C3D4, a damage
// protection flag), then the extended header (the central directory's
// volume, always 1, its offset, a checksum, a busy flag, the versions made
// by and needed), the files' compressed data and the central directory.
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"

// The row's check: the length and its validation copy agree, and the
// central directory is on volume 1.
bool CheckUltraCompressor(CBufRef span, FileTypeMatch* result, bool head) noexcept;
