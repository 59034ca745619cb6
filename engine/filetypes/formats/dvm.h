// DVM movie: "DVM", then "Q" or "F" (the first version, a quarter or the
// full screen) or "V" with a version byte (major and minor nibbles) and an
// info byte whose bits say full screen, compressed, enhanced palette, 256
// colours and text, the ones a version knows; a frame's wait in
// milliseconds, the text if there is one, then the frames: a palette of
// 6-bit colour values where the palette is enhanced and the pixels, one a
// byte (a colour number below 16 in the 16-colour frames) unless
// compressed. The header states no frame count: the row has no length.
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"

// The row's check: a version, info bits and a first frame its writer makes.
bool CheckDvmMovie(CBufRef span, FileTypeMatch* result, bool head) noexcept;
