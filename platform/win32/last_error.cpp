/*
 * Keeps one error number per thread and translates Linux errno values into Win32 numbers through a
 * constant table. After a failed system call, SetLastErrorFromErrno looks errno up and stores the
 * result in the calling thread's slot, where GetLastError finds it. The slot keeps its value until
 * the next store, so a success does not clear it by itself.
 */
#include "platform/win32/last_error.h"

#include <cerrno>

#include "platform/win32/win_errors.h"

namespace {

thread_local DWORD t_lastError = ERROR_SUCCESS;

struct ErrnoMapping {
    int errnoValue;
    DWORD win32;
};

// errno -> Win32. Where Windows has several candidates the one its own file
// functions answer for the same situation is chosen.
constexpr ErrnoMapping kErrnoTable[] = {
    {0, ERROR_SUCCESS},
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EBADF, ERROR_INVALID_HANDLE},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EROFS, ERROR_WRITE_PROTECT},
    {ENOMEDIUM, ERROR_NOT_READY},
    {EIO, ERROR_CRC},
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},
    {EFBIG, ERROR_FILE_TOO_LARGE},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {EEXIST, ERROR_FILE_EXISTS},
    {EXDEV, ERROR_NOT_SAME_DEVICE},
    {EBUSY, ERROR_BUSY},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
    {ENOSYS, ERROR_NOT_SUPPORTED},
    {EOPNOTSUPP, ERROR_NOT_SUPPORTED},
    {ENOTTY, ERROR_NOT_SUPPORTED},
    {ENODEV, ERROR_DEV_NOT_EXIST},
    {ENXIO, ERROR_DEV_NOT_EXIST},
    {EISDIR, ERROR_ACCESS_DENIED},
    {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
    {EPIPE, ERROR_BROKEN_PIPE},
    {EAGAIN, ERROR_BUSY},
    {EINTR, ERROR_OPERATION_ABORTED},
    {ECANCELED, ERROR_OPERATION_ABORTED},
    {ETIMEDOUT, ERROR_SEM_TIMEOUT},
    {EFAULT, ERROR_NOACCESS},
    {ESPIPE, ERROR_SEEK},
    {EHOSTUNREACH, ERROR_BAD_NETPATH},
    {ENETUNREACH, ERROR_BAD_NETPATH},
    {ECONNREFUSED, ERROR_BAD_NETPATH},
    {ENOTCONN, ERROR_CONNECTION_UNAVAIL},
    {ENOLCK, ERROR_LOCK_VIOLATION},
    {EILSEQ, ERROR_NO_UNICODE_TRANSLATION},
    {ERANGE, ERROR_INSUFFICIENT_BUFFER},
    {E2BIG, ERROR_FILENAME_EXCED_RANGE},
    {ENOEXEC, ERROR_BAD_EXE_FORMAT},
};

}  // namespace

DWORD GetLastError() noexcept { return t_lastError; }

void SetLastError(DWORD error) noexcept { t_lastError = error; }

DWORD ErrnoToWin32(int errnoValue) noexcept
{
    // The first match wins. Names that share a number on Linux, such as EAGAIN and EWOULDBLOCK,
    // are served by one row.
    for (const ErrnoMapping& m : kErrnoTable) {
        if (m.errnoValue == errnoValue) return m.win32;
    }
    return ERROR_GEN_FAILURE;
}

DWORD SetLastErrorFromErrno() noexcept
{
    // Call this right after the failing call: cleanup in between, such as a close, may change
    // errno. An errno of 0 stores ERROR_SUCCESS.
    const DWORD error = ErrnoToWin32(errno);
    t_lastError = error;
    return error;
}
