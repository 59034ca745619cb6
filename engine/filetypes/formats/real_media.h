// RealMedia (.rm, .rmvb): big-endian chunks, each a four-character type,
// its size (the 8-byte preamble included) and a 16-bit version; the first
// is the file header ".RMF" (a file version and the count of headers),
// then the properties, stream and content headers, the data and the
// indexes. Older RealAudio files (".ra" and 0xFD) state a version 3 to 5.
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"

// The row's check: a file header of the format's versions followed, where
// the data given reaches, by a chunk of a type the format has; or a
// RealAudio header of a known version.
bool CheckRealMedia(CBufRef span, FileTypeMatch* result, bool head) noexcept;
