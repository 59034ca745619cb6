// Digital Speech Standard (Olympus and Philips dictation): a header of
// two 512-byte blocks, then 512-byte blocks of coded speech. The header
// holds the author, the recording's start and end times (12 ASCII digits
// each, YYMMDDhhmmss, at 0x26 and 0x32) and the codec (0 for SP, 2 for LP,
// at 0x2A4); it states no length, so the row has a check only and the find
// ends at the next file.
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"

// The row's check: both times are dates and the codec is one of the two.
bool CheckDssHeader(CBufRef span, FileTypeMatch* result, bool head) noexcept;
