#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/win32/file_api.h"
#include "platform/win32/file_api_internal.h"
#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

using file_internal::LastErrno;
using file_internal::AnsiArgument;
using file_internal::MapW;
using file_internal::ParentOf;
using file_internal::RunOnPath;

namespace {

DWORD DeleteMapped(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        const DWORD error = LastErrno();
        return errno == ENOENT ? RefineNotFound(path, error) : error;
    }
    if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
    if (unlink(path.c_str()) != 0) return LastErrno();
    return ERROR_SUCCESS;
}

// Renames without replacing an existing target.
int RenameNoReplace(const std::string& from, const std::string& to)
{
#ifdef SYS_renameat2
    const long rc = syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 1 /* RENAME_NOREPLACE */);
    if (rc == 0 || (errno != EINVAL && errno != ENOSYS)) return static_cast<int>(rc);
#endif
    // File systems without the flag: check, then rename (a target made in
    // between would be replaced; such file systems give no better way).
    struct stat st;
    if (lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return rename(from.c_str(), to.c_str());
}

bool WriteAll(int fd, const uint8_t* data, size_t size) noexcept
{
    while (size > 0) {
        const ssize_t put = write(fd, data, size);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (put == 0) {
            errno = ENOSPC;
            return false;
        }
        data += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

// Copies a regular file or a link to another file system: into a private
// temporary file beside the target, which then takes the target's name.
DWORD CopyAcrossFileSystems(const std::string& from, const std::string& to, bool replace, bool writeThrough)
{
    struct stat st;
    if (lstat(from.c_str(), &st) != 0) return LastErrno();
    if (S_ISLNK(st.st_mode)) {
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t length = readlink(from.c_str(), target.data(), PATH_MAX);
        if (length < 0) return LastErrno();
        target[static_cast<size_t>(length)] = 0;
        if (replace) unlink(to.c_str());
        if (symlink(target.data(), to.c_str()) != 0) return errno == EEXIST ? ERROR_ALREADY_EXISTS : LastErrno();
        if (unlink(from.c_str()) != 0) {
            const DWORD error = LastErrno();
            unlink(to.c_str());
            return error;
        }
        return ERROR_SUCCESS;
    }
    if (!S_ISREG(st.st_mode)) return ERROR_NOT_SAME_DEVICE;

    const int source = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (source < 0) return LastErrno();
    std::string temporary = ParentOf(to) + "/.move-XXXXXX";
    const int target = mkostemp(temporary.data(), O_CLOEXEC);
    if (target < 0) {
        const DWORD error = LastErrno();
        close(source);
        return error;
    }
    DWORD error = ERROR_SUCCESS;
    std::vector<uint8_t> buffer(1 << 16);
    for (;;) {
        const ssize_t got = read(source, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            error = LastErrno();
            break;
        }
        if (got == 0) break;
        if (!WriteAll(target, buffer.data(), static_cast<size_t>(got))) {
            error = LastErrno();
            break;
        }
    }
    close(source);
    if (error == ERROR_SUCCESS) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        fchmod(target, st.st_mode & 07777);
        futimens(target, times);
        if (writeThrough && fsync(target) != 0) error = LastErrno();
    }
    if (close(target) != 0 && error == ERROR_SUCCESS) error = LastErrno();
    if (error == ERROR_SUCCESS) {
        const int rc = replace ? rename(temporary.c_str(), to.c_str()) : RenameNoReplace(temporary, to);
        if (rc != 0) error = errno == EEXIST ? ERROR_ALREADY_EXISTS : LastErrno();
    }
    if (error != ERROR_SUCCESS) {
        unlink(temporary.c_str());
        return error;
    }
    if (unlink(from.c_str()) != 0) {
        error = LastErrno();
        unlink(to.c_str());
        return error;
    }
    return ERROR_SUCCESS;
}

DWORD MoveMapped(const std::string& from, const std::string& to, DWORD flags)
{
    if ((flags & MOVEFILE_DELAY_UNTIL_REBOOT) != 0) return ERROR_NOT_SUPPORTED;
    struct stat st;
    if (lstat(from.c_str(), &st) != 0) {
        const DWORD error = LastErrno();
        return errno == ENOENT ? RefineNotFound(from, error) : error;
    }
    // A folder (or a link in place of one) moved away takes the folders
    // made below it along: those are looked at again.
    if (!S_ISREG(st.st_mode)) file_internal::ForgetFoldersMade();
    const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
    const int rc = replace ? rename(from.c_str(), to.c_str()) : RenameNoReplace(from, to);
    if (rc == 0) {
        if ((flags & MOVEFILE_WRITE_THROUGH) != 0) {
            const int dir = open(ParentOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0) {
                fsync(dir);
                close(dir);
            }
        }
        return ERROR_SUCCESS;
    }
    if (errno == EXDEV) {
        if ((flags & MOVEFILE_COPY_ALLOWED) == 0) return ERROR_NOT_SAME_DEVICE;
        return CopyAcrossFileSystems(from, to, replace, (flags & MOVEFILE_WRITE_THROUGH) != 0);
    }
    if (errno == EEXIST || errno == ENOTEMPTY) return ERROR_ALREADY_EXISTS;
    return errno == ENOENT ? ERROR_PATH_NOT_FOUND : LastErrno();
}

}  // namespace

BOOL DeleteFileW(LPCWSTR fileName) noexcept { return RunOnPath(fileName, DeleteMapped); }

BOOL DeleteFileA(LPCSTR fileName) noexcept
{
    const AnsiArgument wide(fileName);
    return wide.ok() && DeleteFileW(wide.get());
}

BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags) noexcept
{
    try {
        MappedPath source;
        MappedPath target;
        DWORD error = MapW(existingFileName, &source);
        if (error == ERROR_SUCCESS) error = MapW(newFileName, &target);
        if (error == ERROR_SUCCESS) error = MoveMapped(source.path, target.path, flags);
        if (error != ERROR_SUCCESS) return FailWithError(error);
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    } catch (...) {
        return FailWithError(ERROR_NOT_ENOUGH_MEMORY);
    }
}

BOOL MoveFileExA(LPCSTR existingFileName, LPCSTR newFileName, DWORD flags) noexcept
{
    const AnsiArgument from(existingFileName);
    const AnsiArgument to(newFileName);
    return from.ok() && to.ok() && MoveFileExW(from.get(), to.get(), flags);
}

BOOL MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName) noexcept
{
    return MoveFileExW(existingFileName, newFileName, MOVEFILE_COPY_ALLOWED);
}

BOOL MoveFileA(LPCSTR existingFileName, LPCSTR newFileName) noexcept
{
    return MoveFileExA(existingFileName, newFileName, MOVEFILE_COPY_ALLOWED);
}
