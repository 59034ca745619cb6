// Creative Music Files (.cmf): "CTMF", a little-endian header of the
// version (major in the high byte), the offsets of the instrument and music
// blocks, timing, the offsets of three strings, a channel-in-use table of
// 16 bytes (each 0 or 1), the count of instruments and the tempo.
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"

// The row's check: version 1, a table of zeros and ones, and the music
// after the instruments (16 bytes each) after the header.
bool CheckCreativeMusic(CBufRef span, FileTypeMatch* result, bool head) noexcept;
