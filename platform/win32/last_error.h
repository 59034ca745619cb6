// Thread-local last-error value of the platform layer and the one table that
// turns a Linux errno into a Win32 error number.
#pragma once

#include "platform/win32/win_types.h"

DWORD GetLastError() noexcept;
void SetLastError(DWORD error) noexcept;

// Maps an errno value to its Win32 error number; unknown values give
// ERROR_GEN_FAILURE (31). This table is the only place errno is interpreted.
DWORD ErrnoToWin32(int errnoValue) noexcept;

// Reads errno, maps it, stores it as the thread's last error and answers it.
DWORD SetLastErrorFromErrno() noexcept;

// Stores `error` as the thread's last error and answers FALSE (0), the usual
// failure result of the layer's entry points.
inline BOOL FailWithError(DWORD error) noexcept
{
    SetLastError(error);
    return FALSE;
}
