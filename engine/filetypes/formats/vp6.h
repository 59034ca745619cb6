// VP6 streams: the row's signature is a few zero bytes around one letter,
// which erased space, file-system log pages and the tables of programs and
// catalogues (relocations, offsets: mostly zero bytes) hold too. The check
// wants the coded data after the header to be as dense as coded frames are.
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"

bool CheckVp6Stream(CBufRef span, FileTypeMatch* result, bool head) noexcept;
