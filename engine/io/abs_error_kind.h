// Classes of Windows error numbers, as the OS file-system layer and its
// callers test them.
#pragma once

#include <cstdint>

constexpr uint32_t kWin32ErrorSuccess = 0;        // 0
constexpr uint32_t kWin32ErrorNotFound = 1;       // 2, 3, 55
constexpr uint32_t kWin32ErrorAlreadyExists = 2;  // 80, 183
constexpr uint32_t kWin32ErrorOutOfMemory = 3;    // 8
constexpr uint32_t kWin32ErrorAccessDenied = 4;   // 5, 86, 1219, 1326, 2202 (access or logon refused)
constexpr uint32_t kWin32ErrorDiskFull = 5;       // 112
constexpr uint32_t kWin32ErrorBrokenPipe = 7;     // 109

// True when the error belongs to the kind; no error belongs to any other
// kind (6 included).
bool IsWin32ErrorOfKind(uint32_t error, uint32_t kind) noexcept;
