// Sun and NeXT audio (.au, .snd): a header of six big-endian words (the
// magic, the data's offset, the data's size, the encoding, the sample rate
// and the channels), an annotation up to the data's offset, then the data.
// A writer that cannot seek back states the size as all ones (unknown).
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"

// The row's check: the header's fields are those of a sound, and its size
// where the header states it.
bool CheckSunAudio(CBufRef span, FileTypeMatch* result, bool head) noexcept;
