// Audio Visual Research sounds (.avr): "2BIT", an 8-byte name, then
// big-endian fields (stereo 0 or all ones, bits a sample 8, 12 or 16,
// signed 0 or all ones, loop 0 or all ones, a MIDI note, the rate in the
// low 24 bits, the length in sample periods, the loop's ends), reserved
// and user bytes to 128, then the samples (12 bits coded on 16).
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"

// The row's check: the flags and the sample size the format has, a rate;
// the size the length gives.
bool CheckAvrSound(CBufRef span, FileTypeMatch* result, bool head) noexcept;
