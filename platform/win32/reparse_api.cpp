#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/win32/device_io_control_api.h"
#include "platform/win32/file_api.h"
#include "platform/win32/file_api_internal.h"
#include "platform/win32/last_error.h"
#include "platform/win32/path_mapping.h"
#include "platform/win32/win_errors.h"

using file_internal::LastErrno;
using file_internal::Load16;
using file_internal::Load32;
using file_internal::AnsiArgument;
using file_internal::MapW;
using file_internal::Store16;
using file_internal::Store32;

// ---------------------------------------------------------------------------
// Reparse data

namespace file_internal {

BOOL GetReparsePoint(FileObject* object, void* out, DWORD outSize, DWORD* returned)
{
    struct stat st;
    if (fstat(object->Descriptor(), &st) != 0) return FailWithError(LastErrno());
    if (!S_ISLNK(st.st_mode)) return FailWithError(ERROR_NOT_A_REPARSE_POINT);
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t length = readlinkat(object->Descriptor(), "", target.data(), target.size());
    if (length < 0) return FailWithError(LastErrno());
    std::u16string wide;
    Utf8ToUtf16(std::string(target.data(), static_cast<size_t>(length)), &wide);
    const size_t nameBytes = wide.size() * 2;
    using namespace reparse_data;
    const size_t total = kSymlinkPaths + 2 * nameBytes;
    if (total > MAXIMUM_REPARSE_DATA_BUFFER_SIZE) return FailWithError(ERROR_INVALID_REPARSE_DATA);
    if (!out || outSize < kSymlinkPaths) return FailWithError(ERROR_INSUFFICIENT_BUFFER);
    if (outSize < total) return FailWithError(ERROR_MORE_DATA);
    auto* p = static_cast<uint8_t*>(out);
    Store32(p + kTag, IO_REPARSE_TAG_SYMLINK);
    Store16(p + kDataLength, static_cast<uint16_t>(total - kDataStart));
    Store16(p + kReserved, 0);
    Store16(p + kSubstituteOffset, 0);
    Store16(p + kSubstituteLength, static_cast<uint16_t>(nameBytes));
    Store16(p + kPrintOffset, static_cast<uint16_t>(nameBytes));
    Store16(p + kPrintLength, static_cast<uint16_t>(nameBytes));
    Store32(p + kSymlinkFlags, (!wide.empty() && wide[0] == u'/') ? 0 : SYMLINK_FLAG_RELATIVE);
    for (size_t i = 0; i < wide.size(); ++i) {
        Store16(p + kSymlinkPaths + 2 * i, wide[i]);
        Store16(p + kSymlinkPaths + nameBytes + 2 * i, wide[i]);
    }
    if (returned) *returned = static_cast<DWORD>(total);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetReparsePoint(FileObject* object, const void* in, DWORD inSize)
{
    using namespace reparse_data;
    if (!in || inSize < kDataStart) return FailWithError(ERROR_INVALID_REPARSE_DATA);
    const auto* p = static_cast<const uint8_t*>(in);
    const DWORD tag = Load32(p + kTag);
    const DWORD dataLength = Load16(p + kDataLength);
    if (dataLength + kDataStart != inSize) return FailWithError(ERROR_INVALID_REPARSE_DATA);
    size_t header = 0;
    if (tag == IO_REPARSE_TAG_MOUNT_POINT) {
        header = kMountPointPaths;
    } else if (tag == IO_REPARSE_TAG_SYMLINK) {
        header = kSymlinkPaths;
    } else {
        return FailWithError(ERROR_NOT_SUPPORTED);
    }
    if (inSize < header) return FailWithError(ERROR_INVALID_REPARSE_DATA);
    const size_t offset = Load16(p + kSubstituteOffset);
    const size_t length = Load16(p + kSubstituteLength);
    if ((offset | length) % 2 != 0 || header + offset + length > inSize || length == 0) {
        return FailWithError(ERROR_INVALID_REPARSE_DATA);
    }
    std::u16string target(length / 2, u'\0');
    for (size_t i = 0; i < target.size(); ++i) target[i] = Load16(p + header + offset + 2 * i);
    if (target.compare(0, 4, u"\\??\\") == 0) {
        if (target.compare(4, 7, u"Volume{") == 0) return FailWithError(ERROR_NOT_SUPPORTED);
        target.erase(0, 4);
    }
    MappedPath mapped;
    const DWORD error = MapWindowsPathN(target.data(), target.size(), &mapped);
    if (error != ERROR_SUCCESS) return FailWithError(error);

    const std::string& path = object->Path();
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return FailWithError(LastErrno());
    if (S_ISDIR(st.st_mode)) {
        file_internal::ForgetFoldersMade();
        if (rmdir(path.c_str()) != 0) {
            return FailWithError(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY : LastErrno());
        }
    } else if (S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_size == 0)) {
        if (unlink(path.c_str()) != 0) return FailWithError(LastErrno());
    } else {
        return FailWithError(ERROR_ACCESS_DENIED);
    }
    if (symlink(mapped.path.c_str(), path.c_str()) != 0) {
        const DWORD linkError = LastErrno();
        // Put the emptied object back so the caller's clean-up finds it.
        if (S_ISDIR(st.st_mode)) mkdir(path.c_str(), st.st_mode & 07777);
        return FailWithError(linkError);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL DeleteReparsePoint(FileObject* object, const void* in, DWORD inSize)
{
    if (!in || inSize < 8) return FailWithError(ERROR_INVALID_REPARSE_DATA);
    struct stat st;
    if (fstat(object->Descriptor(), &st) != 0) return FailWithError(LastErrno());
    if (!S_ISLNK(st.st_mode)) return FailWithError(ERROR_NOT_A_REPARSE_POINT);
    const DWORD tag = Load32(static_cast<const uint8_t*>(in) + reparse_data::kTag);
    if (tag != IO_REPARSE_TAG_SYMLINK && tag != IO_REPARSE_TAG_MOUNT_POINT)
        return FailWithError(ERROR_REPARSE_TAG_MISMATCH);
    // The link itself is the reparse point; the caller's removal of the
    // path takes it away.
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
}  // namespace file_internal

namespace {

DWORD CreateLinkMapped(const std::string& link, const MappedPath& target)
{
    if (symlink(target.path.c_str(), link.c_str()) == 0) return ERROR_SUCCESS;
    if (errno == EEXIST) return ERROR_ALREADY_EXISTS;
    if (errno == ENOENT) return ERROR_PATH_NOT_FOUND;
    return LastErrno();
}

}  // namespace

BOOLEAN CreateSymbolicLinkW(LPCWSTR symlinkFileName, LPCWSTR targetFileName, DWORD /*flags*/) noexcept
{
    try {
        MappedPath linkPath;
        MappedPath targetPath;
        DWORD error = MapW(symlinkFileName, &linkPath);
        if (error == ERROR_SUCCESS) error = MapW(targetFileName, &targetPath);
        if (error == ERROR_SUCCESS) error = CreateLinkMapped(linkPath.path, targetPath);
        if (error != ERROR_SUCCESS) {
            SetLastError(error);
            return 0;
        }
        SetLastError(ERROR_SUCCESS);
        return 1;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

BOOLEAN CreateSymbolicLinkA(LPCSTR symlinkFileName, LPCSTR targetFileName, DWORD flags) noexcept
{
    const AnsiArgument link(symlinkFileName);
    const AnsiArgument target(targetFileName);
    return link.ok() && target.ok() ? CreateSymbolicLinkW(link.get(), target.get(), flags) : 0;
}
