// Musepack stream version 7: a header of 32-bit little-endian words, read
// from each word's top bit: "MP+" and the version byte (7, its minor
// version in the top nibble), the frame count, then a word of flags, the
// highest band (0..31), the profile, the sample rate and the peak level,
// the gains, and a word whose top bit marks a true gapless stream and whose
// next 11 bits hold the last frame's samples (1..1152). The frames follow
// as one bit stream: the header states no length, so the row has a check
// only and the find ends at the next file.
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"

// The row's check: a version 7 header whose fields an encoder writes.
bool CheckMusepackHeader(CBufRef span, FileTypeMatch* result, bool head) noexcept;
