// AutoCAD drawings (.dwg): six ASCII characters name the format's version
// ("AC1009" release 11 and 12, "AC1015" 2000, "AC1032" 2018); from release
// 13 on five zero bytes follow them.
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"

// The row's check: a version the format had, and the zeros after it.
bool CheckDwgVersion(CBufRef span, FileTypeMatch* result, bool head) noexcept;
