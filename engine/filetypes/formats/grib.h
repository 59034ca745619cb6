// GRIB weather data messages: the indicator section ("GRIB", then in
// edition 1 the message's length in three octets and the edition, in
// edition 2 two reserved octets, the discipline, the edition and the
// length in eight octets), then numbered sections each stating its length,
// and "7777" at the end. The indicator states the message's length.
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"

// The row's check: edition 1 or 2, and a first section inside the length
// the indicator states (in edition 2 numbered 1); that length.
bool CheckGribMessage(CBufRef span, FileTypeMatch* result, bool head) noexcept;
