// Unbuffered transfers on disks.
//
// A disk being recovered is read past the page cache, so a failing sector
// is asked of the device itself and a retry is not answered from a cached
// copy. On Linux that is O_DIRECT, which holds only for block devices:
// transfers through such a handle need buffers, offsets and sizes that are
// multiples of the device's logical sector size (others answer
// ERROR_INVALID_PARAMETER). Regular files (image files) stay buffered.
#pragma once

#include "platform/win32/handle.h"
#include "platform/win32/win_types.h"

// For a handle opened on a block device: switches the handle to unbuffered
// transfers and answers the alignment they need (the logical sector size)
// in *alignment. For any other handle (a regular file, a pipe): FALSE with
// ERROR_INVALID_FUNCTION, and the handle is left as it is. A bad handle
// answers ERROR_INVALID_HANDLE, a null alignment ERROR_INVALID_PARAMETER.
BOOL MakeDiskHandleUnbuffered(HANDLE file, DWORD* alignment) noexcept;
