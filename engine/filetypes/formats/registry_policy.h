// Registry policy files (Registry.pol): "PReg", a little-endian version
// (1), then records "[key;value;type;size;data]" in UTF-16.
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"

// The row's check: version 1 and a first record's opening bracket.
bool CheckRegistryPolicy(CBufRef span, FileTypeMatch* result, bool head) noexcept;
