// Minolta camera raw pictures (.mrw): blocks of a four-byte name and a
// big-endian length; the file's block "\0MRM" holds the header blocks
// ("\0PRD" first: the sensor's and the picture's sizes, the bits a sample
// and how samples are stored), and the raw data follows it.
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"

// The row's check: the picture block first, its sizes and its storage;
// the file's size from them.
bool CheckMinoltaRaw(CBufRef span, FileTypeMatch* result, bool head) noexcept;
