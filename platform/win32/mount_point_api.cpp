/*
 * Refuses three calls that would change volume or device names, and resolves a link to the
 * canonical path of its block device. The resolver converts the name to UTF-8 and picks one of
 * three branches by its form; each leaves a candidate in `device`. A common tail then checks that
 * candidate and converts it back to UTF-16 for the caller.
 */
#include "platform/win32/mount_point_api.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "platform/win32/last_error.h"
#include "platform/win32/mount_table.h"
#include "platform/win32/path_mapping.h"
#include "platform/win32/storage_enumeration.h"
#include "platform/win32/win_errors.h"

BOOL SetVolumeMountPointW(LPCWSTR volumeMountPoint, LPCWSTR volumeName) noexcept
{
    if (volumeMountPoint == nullptr || volumeName == nullptr) return FailWithError(ERROR_INVALID_PARAMETER);
    return FailWithError(ERROR_NOT_SUPPORTED);
}

BOOL DeleteVolumeMountPointW(LPCWSTR volumeMountPoint) noexcept
{
    if (volumeMountPoint == nullptr) return FailWithError(ERROR_INVALID_PARAMETER);
    return FailWithError(ERROR_NOT_SUPPORTED);
}

BOOL DefineDosDeviceW(DWORD flags, LPCWSTR deviceName, LPCWSTR targetPath) noexcept
{
    // The target may be absent only for a removal: a null target with flags 0x2 passes this check,
    // with flags 0 it does not.
    if (deviceName == nullptr || (targetPath == nullptr && (flags & DDD_REMOVE_DEFINITION) == 0))
        return FailWithError(ERROR_INVALID_PARAMETER);
    return FailWithError(ERROR_NOT_SUPPORTED);
}

DWORD ResolveDeviceLinkW(LPCWSTR name, LPWSTR buffer, DWORD bufferLength) noexcept
{
    if (name == nullptr || buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The strings may throw on allocation, and an exception leaving a noexcept function would end
    // the process.
    try {
        std::string path;
        std::u16string text(name);
        if (!Utf16ToUtf8(text.data(), text.size(), &path)) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return 0;
        }
        const std::string sysBlock = GetSysRoot() + "/dev/block/";
        std::string device;
        std::string partition;
        if (ResolvePartitionLink(path, &partition)) {
            char resolved[PATH_MAX];
            if (realpath(partition.c_str(), resolved) == nullptr) {
                SetLastError(ERROR_FILE_NOT_FOUND);
                return 0;
            }
            device = resolved;
        } else if (path.compare(0, sysBlock.size(), sysBlock) == 0) {
            char resolved[PATH_MAX];
            if (realpath(path.c_str(), resolved) == nullptr) {
                SetLastError(ERROR_FILE_NOT_FOUND);
                return 0;
            }
            const std::string target = resolved;
            // The link's target ends in the kernel's device name: "8:1" leading to
            // ".../block/sda/sda1" gives "/dev/sda1".
            device = GetDevRoot() + "/" + target.substr(target.rfind('/') + 1);
        } else {
            const std::string devRoot = GetDevRoot() + "/";
            char resolved[PATH_MAX];
            // The root is compared with its trailing slash, so "/devices/x" is not taken for a
            // name under "/dev".
            if (path.compare(0, devRoot.size(), devRoot) != 0 || realpath(path.c_str(), resolved) == nullptr) {
                SetLastError(ERROR_FILE_NOT_FOUND);
                return 0;
            }
            device = resolved;
        }
        struct stat st;
        // Turns away folders and character devices such as "/dev/null", which also resolve under
        // the device root.
        if (stat(device.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return 0;
        }
        std::u16string wide;
        Utf8ToUtf16(device, &wide);
        // Counted in UTF-16 units with the terminator: "/dev/sda1" has 9 and needs a bufferLength
        // of 10. A short buffer is left unwritten.
        if (wide.size() + 1 > bufferLength) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::copy(wide.begin(), wide.end(), buffer);
        buffer[wide.size()] = 0;
        SetLastError(ERROR_SUCCESS);
        return DWORD(wide.size());
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}
