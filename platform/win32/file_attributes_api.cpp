/*
 * Reads and changes file attributes and times by the Windows rules on top of Linux metadata. The
 * path functions turn the caller's path into a POSIX one with MapW, while the handle functions
 * work on the descriptor of the file object. Queries of both kinds end in QueryFileFacts, which
 * fills one FileFacts from statx. Of the attributes only read-only can be changed, and it lives in
 * the permission bits. The inner helpers return an error code, which the Windows functions turn
 * into the last error and their result.
 */
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/win32/file_api.h"
#include "platform/win32/file_api_internal.h"
#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

using file_internal::BaseNameOf;
using file_internal::FileOf;
using file_internal::LastErrno;
using file_internal::AnsiArgument;
using file_internal::MapW;

namespace {

// Seconds from the FILETIME epoch (1601-01-01) to the Unix epoch (1970-01-01).
constexpr int64_t kUnixEpochInFileTimeSeconds = 11644473600LL;

// Passing the last component lets QueryFileFacts see a leading dot even when the path ends in a
// separator.
DWORD GetAttributesMapped(const std::string& path, FileFacts* facts)
{
    const DWORD error = QueryFileFacts(AT_FDCWD, path.c_str(), BaseNameOf(path).c_str(), facts);
    if (error == ERROR_FILE_NOT_FOUND) return RefineNotFound(path, error);
    return error;
}

// The permission bits a regular file of `mode` gets for the attributes:
// read-only takes every write bit away, anything else gives the owner's
// back to a file that has none.
mode_t ModeForAttributes(mode_t mode, DWORD attributes)
{
    // Drops the file type so that the result can be compared and handed to chmod. The round trip
    // loses information: 0664 made read-only is 0444, and clearing read-only then gives 0644,
    // without the group's write bit.
    mode &= 07777;
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return mode & ~static_cast<mode_t>(0222);
    return (mode & 0222) == 0 ? mode | S_IWUSR : mode;
}

DWORD SetAttributesMapped(const std::string& path, DWORD attributes)
{
    // stat follows links, so the permissions of the target change, whereas a query by path
    // describes the link itself.
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        const DWORD error = LastErrno();
        return errno == ENOENT ? RefineNotFound(path, error) : error;
    }
    // Folders and special files are left alone and the call still succeeds. Attributes other than
    // read-only are likewise accepted without effect.
    if (!S_ISREG(st.st_mode)) return ERROR_SUCCESS;
    const mode_t wanted = ModeForAttributes(st.st_mode, attributes);
    // Without a change of bits chmod is not called, so a caller who does not own the file still
    // succeeds when it already has the wanted state.
    if (wanted != (st.st_mode & 07777) && chmod(path.c_str(), wanted) != 0) return LastErrno();
    return ERROR_SUCCESS;
}

}  // namespace

// Counts 100-nanosecond ticks since 1601; a time before that cannot be expressed and becomes zero.
// One second and 250 ns after the Unix epoch gives 11644473601 * 10000000 + 2 = 116444736010000002
// ticks, the last 50 ns being cut off.
FILETIME UnixTimeToFileTime(int64_t seconds, int64_t nanoseconds) noexcept
{
    FILETIME ft{0, 0};
    if (seconds < -kUnixEpochInFileTimeSeconds) return ft;
    const uint64_t ticks = static_cast<uint64_t>(seconds + kUnixEpochInFileTimeSeconds) * 10000000ull +
                           static_cast<uint64_t>(nanoseconds / 100);
    ft.dwLowDateTime = static_cast<DWORD>(ticks);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return ft;
}

// Since the split is made on the unsigned tick count, the nanoseconds are never negative, even
// before 1970: 5 ticks give -11644473600 seconds and 500 nanoseconds.
void FileTimeToUnixTime(const FILETIME& fileTime, int64_t* seconds, int64_t* nanoseconds) noexcept
{
    const uint64_t ticks = (static_cast<uint64_t>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
    const uint64_t wholeSeconds = ticks / 10000000ull;
    *seconds = static_cast<int64_t>(wholeSeconds) - kUnixEpochInFileTimeSeconds;
    *nanoseconds = static_cast<int64_t>(ticks % 10000000ull) * 100;
}

// Returns the error without setting the last error. The name serves only the hidden test and may
// be null, as for a query by descriptor; facts is written only after statx has succeeded.
DWORD QueryFileFacts(int dirFd, const char* path, const char* name, FileFacts* facts) noexcept
{
    if (!path || !facts) return ERROR_INVALID_PARAMETER;
    // An empty path names dirFd itself.
    const int emptyPath = path[0] == 0 ? AT_EMPTY_PATH : 0;
    struct statx stx;
    // A link is described as itself, not as its target, and an automount point is not mounted just
    // by being looked at.
    if (statx(dirFd, path, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | emptyPath, STATX_BASIC_STATS | STATX_BTIME, &stx) !=
        0) {
        return LastErrno();
    }
    DWORD attributes = 0;
    const mode_t mode = stx.stx_mode;
    if (S_ISDIR(mode)) {
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    } else if (S_ISLNK(mode)) {
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        struct stat target;
        // This call does follow the link, so a link to a folder carries both the reparse point and
        // the directory flag. A dangling link fails here and keeps the reparse flag alone.
        if (fstatat(dirFd, path, &target, emptyPath) == 0 && S_ISDIR(target.st_mode)) {
            attributes |= FILE_ATTRIBUTE_DIRECTORY;
        }
    } else if (S_ISREG(mode) && (mode & 0222) == 0) {
        // Read-only means that nobody has a write bit: 0444 counts, 0464 does not. It describes
        // the mode, not whether this process may write.
        attributes |= FILE_ATTRIBUTE_READONLY;
    }
    if (name && name[0] == '.' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    }
    if ((stx.stx_attributes & STATX_ATTR_COMPRESSED) != 0) attributes |= FILE_ATTRIBUTE_COMPRESSED;
    if ((stx.stx_attributes & STATX_ATTR_ENCRYPTED) != 0) attributes |= FILE_ATTRIBUTE_ENCRYPTED;
    // FILE_ATTRIBUTE_NORMAL is valid only on its own, so it is set when no other flag was found.
    if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
    facts->attributes = attributes;
    facts->size = (S_ISREG(mode)) ? stx.stx_size : 0;
    facts->lastAccessTime = UnixTimeToFileTime(stx.stx_atime.tv_sec, stx.stx_atime.tv_nsec);
    facts->lastWriteTime = UnixTimeToFileTime(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec);
    if ((stx.stx_mask & STATX_BTIME) != 0) {
        facts->creationTime = UnixTimeToFileTime(stx.stx_btime.tv_sec, stx.stx_btime.tv_nsec);
    } else {
        // The file system gave no birth time, so the earlier of change and modification time
        // stands in. The modification time may have been set back to well before the last change,
        // and a creation time after the last write would look odd to callers.
        const bool changeFirst =
            stx.stx_ctime.tv_sec < stx.stx_mtime.tv_sec ||
            (stx.stx_ctime.tv_sec == stx.stx_mtime.tv_sec && stx.stx_ctime.tv_nsec < stx.stx_mtime.tv_nsec);
        const auto& earlier = changeFirst ? stx.stx_ctime : stx.stx_mtime;
        facts->creationTime = UnixTimeToFileTime(earlier.tv_sec, earlier.tv_nsec);
    }
    return ERROR_SUCCESS;
}

// ---------------------------------------------------------------------------
BOOL GetFileTime(HANDLE file, FILETIME* creationTime, FILETIME* lastAccessTime, FILETIME* lastWriteTime) noexcept
{
    ObjectRef<FileObject> object = FileOf(file);
    if (!object) return FALSE;
    FileFacts facts;
    // The empty path makes statx describe the descriptor itself, so the answer holds even after
    // the file was renamed.
    const DWORD error = QueryFileFacts(object->Descriptor(), "", nullptr, &facts);
    if (error != ERROR_SUCCESS) return FailWithError(error);
    if (creationTime) *creationTime = facts.creationTime;
    if (lastAccessTime) *lastAccessTime = facts.lastAccessTime;
    if (lastWriteTime) *lastWriteTime = facts.lastWriteTime;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME* /*creationTime: cannot be set on Linux*/, const FILETIME* lastAccessTime,
                 const FILETIME* lastWriteTime) noexcept
{
    ObjectRef<FileObject> object = FileOf(file);
    if (!object) return FALSE;
    auto toTimespec = [](const FILETIME* ft) {
        timespec ts{};
        // A null pointer, an all-zero time and an all-ones time each leave that timestamp as it
        // is.
        const bool keep = !ft || (ft->dwLowDateTime == 0 && ft->dwHighDateTime == 0) ||
                          (ft->dwLowDateTime == 0xFFFFFFFF && ft->dwHighDateTime == 0xFFFFFFFF);
        if (keep) {
            ts.tv_nsec = UTIME_OMIT;
            return ts;
        }
        int64_t seconds = 0;
        int64_t nanoseconds = 0;
        FileTimeToUnixTime(*ft, &seconds, &nanoseconds);
        ts.tv_sec = static_cast<time_t>(seconds);
        ts.tv_nsec = static_cast<long>(nanoseconds);
        return ts;
    };
    const timespec times[2] = {toTimespec(lastAccessTime), toTimespec(lastWriteTime)};
    // A call that brings only a creation time ends here: it succeeds and changes nothing.
    if (times[0].tv_nsec == UTIME_OMIT && times[1].tv_nsec == UTIME_OMIT) {
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    int rc;
    if (object->IsPathOnly()) {
        // futimens refuses a descriptor opened for its path alone, so the file is reached through
        // its /proc link, which utimensat follows because its flags are 0.
        char procPath[64];
        snprintf(procPath, sizeof(procPath), "/proc/self/fd/%d", object->Descriptor());
        rc = utimensat(AT_FDCWD, procPath, times, 0);
    } else {
        rc = futimens(object->Descriptor(), times);
    }
    if (rc != 0) return FailWithError(LastErrno());
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// On success the last error is cleared too, so a caller can test it as well as the returned value.
DWORD GetFileAttributesW(LPCWSTR fileName) noexcept
{
    try {
        MappedPath mapped;
        FileFacts facts;
        DWORD error = MapW(fileName, &mapped);
        if (error == ERROR_SUCCESS) error = GetAttributesMapped(mapped.path, &facts);
        if (error != ERROR_SUCCESS) {
            SetLastError(error);
            return INVALID_FILE_ATTRIBUTES;
        }
        SetLastError(ERROR_SUCCESS);
        return facts.attributes;
    } catch (...) {
        // The path strings may throw, and an exception leaving a noexcept function would end the
        // process.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_FILE_ATTRIBUTES;
    }
}

DWORD GetFileAttributesA(LPCSTR fileName) noexcept
{
    const AnsiArgument wide(fileName);
    return wide.ok() ? GetFileAttributesW(wide.get()) : INVALID_FILE_ATTRIBUTES;
}

BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS infoLevel, LPVOID fileInformation) noexcept
{
    // Checked before the path is mapped, so a bad level or a null buffer is reported even when the
    // path is bad as well.
    if (infoLevel != GetFileExInfoStandard || !fileInformation) return FailWithError(ERROR_INVALID_PARAMETER);
    try {
        MappedPath mapped;
        FileFacts facts;
        DWORD error = MapW(fileName, &mapped);
        if (error == ERROR_SUCCESS) error = GetAttributesMapped(mapped.path, &facts);
        if (error != ERROR_SUCCESS) return FailWithError(error);
        // The caller's buffer is written only once everything has succeeded.
        CopyFileFacts(facts, static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(fileInformation));
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    } catch (...) {
        return FailWithError(ERROR_NOT_ENOUGH_MEMORY);
    }
}

BOOL GetFileAttributesExA(LPCSTR fileName, GET_FILEEX_INFO_LEVELS infoLevel, LPVOID fileInformation) noexcept
{
    const AnsiArgument wide(fileName);
    return wide.ok() && GetFileAttributesExW(wide.get(), infoLevel, fileInformation);
}

BOOL SetFileAttributesW(LPCWSTR fileName, DWORD fileAttributes) noexcept
{
    try {
        MappedPath mapped;
        DWORD error = MapW(fileName, &mapped);
        if (error == ERROR_SUCCESS) error = SetAttributesMapped(mapped.path, fileAttributes);
        if (error != ERROR_SUCCESS) return FailWithError(error);
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    } catch (...) {
        return FailWithError(ERROR_NOT_ENOUGH_MEMORY);
    }
}

// Follows the same rules as the path form, but reads and changes the mode through the open object,
// so no path is looked up again by name.
BOOL SetFileAttributesOfHandle(HANDLE file, DWORD fileAttributes) noexcept
{
    ObjectRef<FileObject> object = FileOf(file);
    if (!object) return FALSE;
    struct stat st;
    if (fstat(object->Descriptor(), &st) != 0) return FailWithError(LastErrno());
    const mode_t wanted = ModeForAttributes(st.st_mode, fileAttributes);
    if (S_ISREG(st.st_mode) && wanted != (st.st_mode & 07777)) {
        int rc;
        if (object->IsPathOnly()) {
            // A descriptor opened for its path alone takes no fchmod.
            char procPath[64];
            snprintf(procPath, sizeof(procPath), "/proc/self/fd/%d", object->Descriptor());
            rc = chmod(procPath, wanted);
        } else {
            rc = fchmod(object->Descriptor(), wanted);
        }
        if (rc != 0) return FailWithError(LastErrno());
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetFileAttributesA(LPCSTR fileName, DWORD fileAttributes) noexcept
{
    // If the conversion failed, its last error stands and the UTF-16 form is not called.
    const AnsiArgument wide(fileName);
    return wide.ok() && SetFileAttributesW(wide.get(), fileAttributes);
}
