#include "engine/io/abs_error_kind.h"

#include "platform/win32/win_errors.h"

namespace {

struct ErrorKind {
    uint32_t error;
    uint32_t kind;
};

constexpr ErrorKind kErrorKinds[] = {
    {ERROR_SUCCESS, kWin32ErrorSuccess},
    {ERROR_FILE_NOT_FOUND, kWin32ErrorNotFound},
    {ERROR_PATH_NOT_FOUND, kWin32ErrorNotFound},
    {ERROR_DEV_NOT_EXIST, kWin32ErrorNotFound},
    {ERROR_FILE_EXISTS, kWin32ErrorAlreadyExists},
    {ERROR_ALREADY_EXISTS, kWin32ErrorAlreadyExists},
    {ERROR_NOT_ENOUGH_MEMORY, kWin32ErrorOutOfMemory},
    {ERROR_ACCESS_DENIED, kWin32ErrorAccessDenied},
    {ERROR_INVALID_PASSWORD, kWin32ErrorAccessDenied},
    {ERROR_SESSION_CREDENTIAL_CONFLICT, kWin32ErrorAccessDenied},
    {ERROR_LOGON_FAILURE, kWin32ErrorAccessDenied},
    {ERROR_BAD_USERNAME, kWin32ErrorAccessDenied},
    {ERROR_DISK_FULL, kWin32ErrorDiskFull},
    {ERROR_BROKEN_PIPE, kWin32ErrorBrokenPipe},
};

}  // namespace

bool IsWin32ErrorOfKind(uint32_t error, uint32_t kind) noexcept
{
    for (const ErrorKind& entry : kErrorKinds) {
        if (entry.error == error) return entry.kind == kind;
    }
    return false;
}
