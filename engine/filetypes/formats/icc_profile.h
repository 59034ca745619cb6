// ICC colour profiles (.icc, .icm): a 128-byte big-endian header (the
// profile's size, the colour management module, the version, the device
// class, ..., the file signature "acsp" at 36), then the tag count and the
// tag table. The header states the profile's size.
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"

// The row's check: the file signature, a version and a device class of the
// format, and a size that holds the header and the tag table; that size.
bool CheckIccProfile(CBufRef span, FileTypeMatch* result, bool head) noexcept;
