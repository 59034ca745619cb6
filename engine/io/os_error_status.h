// Engine status codes of Windows error numbers, by the error classes of the
// OS file-system layer (IsWin32ErrorOfKind).
#pragma once

#include <cstdint>

// Sets the status (when given) and answers it:
//   0                           -> 0
//   2, 3, 55 (not found)        -> 0x1E820000
//   80, 183 (already exists)    -> 0x1E810000
//   8 (not enough memory)       -> 0xA1000000
//   112 (disk full)             -> 0x1E840000
//   5, 86, 1219, 1326, 2202     -> 0x66C20000 (access or logon refused)
//   any other                   -> 0x00FF0000
// The text (when a buffer and a capacity are given; its first character is
// cleared first, and it is cut to the capacity): message 44801 for 0, else
// the system's text of the error (without its line break), else with the
// fallback flag message 44808 ("Error code %1") with the number in decimal.
// Never fails.
uint32_t MapOsErrorToStatus(uint32_t osError, uint32_t* status, char16_t* text, uint32_t capacity,
                            bool fallback) noexcept;
