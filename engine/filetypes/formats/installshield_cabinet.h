// InstallShield cabinets (data1.hdr, data1.cab): a 20-byte little-endian
// common header ("ISc(", the encoded version, the volume's information, the
// offset and the size of the cabinet descriptor), the descriptor and the
// file tables in the header file, the files' data in the volumes.
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"

// The row's check: a descriptor after the common header, of a size a
// cabinet's tables have (nonzero, under 64 MiB), within the first 64 MiB.
bool CheckInstallShieldCabinet(CBufRef span, FileTypeMatch* result, bool head) noexcept;
