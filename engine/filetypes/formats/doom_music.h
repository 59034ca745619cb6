// DMX music (.mus, the Doom engine's): "MUS" 0x1A, then little-endian words
// of the score's length and start, the primary and secondary channels, the
// count of instruments and a zero word; the instruments' numbers follow,
// then the score. The header states the file's size.
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"

// The row's check: channels and instruments the format allows, a score
// after the instrument list, and the zero word; the size.
bool CheckDoomMusic(CBufRef span, FileTypeMatch* result, bool head) noexcept;
