// StuffIt archives of the classic format ("SIT!"): a 22-byte big-endian
// header (the entries of the root folder, the archive's size, a second
// magic "rLau", the version), then the entries.
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"

// The row's check: the second magic and a size that holds the header; the
// size.
bool CheckStuffItArchive(CBufRef span, FileTypeMatch* result, bool head) noexcept;
