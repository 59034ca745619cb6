#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/win32/file_api.h"
#include "platform/win32/file_api_internal.h"
#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

using file_internal::LastErrno;
using file_internal::AnsiArgument;
using file_internal::RunOnPath;

namespace {

DWORD RemoveDirectoryMapped(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        const DWORD error = LastErrno();
        return errno == ENOENT ? RefineNotFound(path, error) : error;
    }
    if (S_ISLNK(st.st_mode)) {
        struct stat target;
        if (stat(path.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) return ERROR_DIRECTORY;
        return unlink(path.c_str()) == 0 ? ERROR_SUCCESS : LastErrno();
    }
    if (!S_ISDIR(st.st_mode)) return ERROR_DIRECTORY;
    if (rmdir(path.c_str()) != 0) return errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY : LastErrno();
    return ERROR_SUCCESS;
}

DWORD CreateDirectoryMapped(const std::string& path)
{
    if (mkdir(path.c_str(), 0777) == 0) return ERROR_SUCCESS;
    if (errno == EEXIST) return ERROR_ALREADY_EXISTS;
    if (errno == ENOENT) return ERROR_PATH_NOT_FOUND;
    return LastErrno();
}

}  // namespace

BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES /*securityAttributes*/) noexcept
{
    return RunOnPath(pathName, CreateDirectoryMapped);
}

BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES securityAttributes) noexcept
{
    const AnsiArgument wide(pathName);
    return wide.ok() && CreateDirectoryW(wide.get(), securityAttributes);
}

BOOL RemoveDirectoryW(LPCWSTR pathName) noexcept { return RunOnPath(pathName, RemoveDirectoryMapped); }

BOOL RemoveDirectoryA(LPCSTR pathName) noexcept
{
    const AnsiArgument wide(pathName);
    return wide.ok() && RemoveDirectoryW(wide.get());
}
