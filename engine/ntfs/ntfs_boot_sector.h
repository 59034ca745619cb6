// The NTFS boot-sector test: recognises an NTFS boot sector and fills all
// seven fields of the parameter record from it. The sector is outside data:
// every product is checked, and a sector whose MFT positions or volume size
// do not fit 64 bits is refused.
#pragma once

#include <cstdint>

#include "engine/ntfs/ntfs_params.h"

bool TestNtfsBootSector(const uint8_t* bytes, uint64_t length, SNtfsParams* params) noexcept;
