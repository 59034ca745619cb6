#include "platform/win32/volume_mount.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/last_error.h"
#include "platform/win32/maker_name.h"
#include "platform/win32/mount_table.h"
#include "platform/win32/path_mapping.h"
#include "platform/win32/utf16_text_out.h"
#include "platform/win32/volume_api.h"
#include "platform/win32/win_errors.h"

namespace {

std::mutex g_baseLock;
std::string g_baseForTest;

using utf16_text::CopyOut;
using utf16_text::ToUtf8;

std::string MountBase()
{
    std::lock_guard<std::mutex> lock(g_baseLock);
    if (!g_baseForTest.empty()) return g_baseForTest;
    std::string maker = kMakerName;
    for (char& c : maker) c = char(std::tolower(static_cast<unsigned char>(c)));
    return "/run/" + maker + "/mounts";
}

// Makes the base (and its parent) 0700 and checks it is our own folder.
DWORD PrepareBase(const std::string& base)
{
    const size_t slash = base.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        const std::string parent = base.substr(0, slash);
        if (mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) return ErrnoToWin32(errno);
    }
    if (mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) return ErrnoToWin32(errno);
    struct stat st;
    if (lstat(base.c_str(), &st) != 0) return ErrnoToWin32(errno);
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 0022) != 0) return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

std::vector<std::string> BlockFileSystems()
{
    std::vector<std::string> types;
    std::string text;
    if (!ReadSmallTextFile(GetProcRoot() + "/filesystems", &text, 64 * 1024)) return types;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.compare(0, 5, "nodev") == 0) continue;
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        // fuseblk needs a helper process; the kernel's own file systems mount alone.
        const std::string type = line.substr(first);
        if (type != "fuseblk") types.push_back(type);
    }
    return types;
}

bool IsUnderBase(const std::string& path)
{
    const std::string base = MountBase() + "/";
    return path.compare(0, base.size(), base) == 0 && path.find('/', base.size()) == std::string::npos;
}

int OpenLoopDevice(const std::string& path, int flags) { return open(path.c_str(), flags | O_CLOEXEC); }

// One request on a loop device opened for it; FALSE with the Win32 error.
BOOL LoopControl(const std::string& device, unsigned long request, void* argument)
{
    const int loop = OpenLoopDevice(device, O_RDONLY);
    if (loop < 0) return FailWithError(ErrnoToWin32(errno));
    const int rc = argument != nullptr ? ioctl(loop, request, argument) : ioctl(loop, request, 0);
    const int failure = errno;
    close(loop);
    if (rc != 0) return FailWithError(ErrnoToWin32(failure));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace

void SetMountBaseForTest(const char* folder) noexcept
{
    std::lock_guard<std::mutex> lock(g_baseLock);
    try {
        g_baseForTest = folder != nullptr ? folder : "";
    } catch (...) {
        g_baseForTest.clear();
    }
}

BOOL MountBlockDeviceW(LPCWSTR devicePath, BOOL readOnly, LPWSTR mountPoint, DWORD capacity) noexcept
{
    if (devicePath == nullptr || mountPoint == nullptr || capacity == 0) return FailWithError(ERROR_INVALID_PARAMETER);
    try {
        std::string device;
        if (!ToUtf8(devicePath, &device) || device.empty()) return FailWithError(ERROR_INVALID_NAME);
        struct stat st;
        if (stat(device.c_str(), &st) != 0) return FailWithError(ErrnoToWin32(errno));
        if (!S_ISBLK(st.st_mode)) return FailWithError(ERROR_INVALID_PARAMETER);
        const std::string base = MountBase();
        const DWORD prepared = PrepareBase(base);
        if (prepared != ERROR_SUCCESS) return FailWithError(prepared);
        std::string folder = base + "/volXXXXXX";
        if (mkdtemp(folder.data()) == nullptr) return FailWithError(ErrnoToWin32(errno));
        DWORD error = ERROR_UNRECOGNIZED_VOLUME;
        const unsigned long flags = MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
        for (const std::string& type : BlockFileSystems()) {
            if (mount(device.c_str(), folder.c_str(), type.c_str(), flags, nullptr) == 0) {
                if (CopyOut(folder, mountPoint, capacity)) return TRUE;
                umount2(folder.c_str(), 0);
                rmdir(folder.c_str());
                return FailWithError(ERROR_INSUFFICIENT_BUFFER);
            }
            const int failure = errno;
            // EINVAL: not this file system. A device that is mounted
            // already answers EBUSY to every other type, so that goes on
            // too (and is the answer when no type took it); anything else
            // (no rights, no device) ends the attempts.
            if (failure == EBUSY) {
                error = ERROR_BUSY;
            } else if (failure != EINVAL && failure != ENODEV) {
                error = ErrnoToWin32(failure);
                break;
            }
        }
        rmdir(folder.c_str());
        return FailWithError(error);
    } catch (...) {
        return FailWithError(ERROR_NOT_ENOUGH_MEMORY);
    }
}

BOOL UnmountFolderW(LPCWSTR mountPoint) noexcept
{
    if (mountPoint == nullptr) return FailWithError(ERROR_INVALID_PARAMETER);
    try {
        std::string folder;
        if (!ToUtf8(mountPoint, &folder) || folder.empty()) return FailWithError(ERROR_INVALID_NAME);
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        if (umount2(folder.c_str(), UMOUNT_NOFOLLOW) != 0) return FailWithError(ErrnoToWin32(errno));
        if (IsUnderBase(folder)) rmdir(folder.c_str());
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    } catch (...) {
        return FailWithError(ERROR_NOT_ENOUGH_MEMORY);
    }
}

BOOL CreateLoopDeviceW(LPCWSTR backingPath, uint64_t offset, uint64_t size, BOOL readOnly, LPWSTR devicePath,
                       DWORD capacity) noexcept
{
    if (backingPath == nullptr || devicePath == nullptr) return FailWithError(ERROR_INVALID_PARAMETER);
    try {
        std::string backing;
        if (!ToUtf8(backingPath, &backing) || backing.empty()) return FailWithError(ERROR_INVALID_NAME);
        const int backingFd = open(backing.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
        if (backingFd < 0) return FailWithError(ErrnoToWin32(errno));
        const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        if (control < 0) {
            const DWORD error = ErrnoToWin32(errno);
            close(backingFd);
            return FailWithError(error);
        }
        DWORD error = ERROR_BUSY;
        // Another program may take the free device between the two calls.
        for (int attempt = 0; attempt < 8; ++attempt) {
            const int number = ioctl(control, LOOP_CTL_GET_FREE);
            if (number < 0) {
                error = ErrnoToWin32(errno);
                break;
            }
            const std::string device = "/dev/loop" + std::to_string(number);
            const int loop = OpenLoopDevice(device, readOnly ? O_RDONLY : O_RDWR);
            if (loop < 0) {
                error = ErrnoToWin32(errno);
                continue;
            }
            loop_config config{};
            config.fd = uint32_t(backingFd);
            config.info.lo_offset = offset;
            config.info.lo_sizelimit = size;
            config.info.lo_flags = readOnly ? LO_FLAGS_READ_ONLY : 0;
            const int rc = ioctl(loop, LOOP_CONFIGURE, &config);
            const int failure = errno;
            close(loop);
            if (rc == 0) {
                close(control);
                close(backingFd);
                if (CopyOut(device, devicePath, capacity)) return TRUE;
                LoopControl(device, LOOP_CLR_FD, nullptr);
                return FailWithError(ERROR_INSUFFICIENT_BUFFER);
            }
            error = ErrnoToWin32(failure);
            if (failure != EBUSY) break;
        }
        close(control);
        close(backingFd);
        return FailWithError(error);
    } catch (...) {
        return FailWithError(ERROR_NOT_ENOUGH_MEMORY);
    }
}

BOOL DetachLoopDeviceW(LPCWSTR devicePath) noexcept
{
    if (devicePath == nullptr) return FailWithError(ERROR_INVALID_PARAMETER);
    try {
        std::string device;
        if (!ToUtf8(devicePath, &device) || device.compare(0, 9, "/dev/loop") != 0)
            return FailWithError(ERROR_INVALID_PARAMETER);
        if (!LoopControl(device, LOOP_CLR_FD, nullptr)) return FALSE;
        // The kernel lets the device go after its last user closed it, and
        // may finish that a moment later: wait for it (bounded) so that a
        // refresh right after this call no longer finds the device. While
        // another program holds the device open, the kernel keeps it marked
        // to go with that last user (autoclear); the enumeration already
        // leaves such a device out, so there is nothing to wait for.
        for (int i = 0; i < 200; ++i) {
            loop_info64 info{};
            if (!LoopControl(device, LOOP_GET_STATUS64, &info) || (info.lo_flags & LO_FLAGS_AUTOCLEAR) != 0) break;
            usleep(10000);
        }
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    } catch (...) {
        return FailWithError(ERROR_NOT_ENOUGH_MEMORY);
    }
}

BOOL GetLoopDeviceRange(LPCWSTR devicePath, uint64_t* offset, uint64_t* size) noexcept
{
    if (devicePath == nullptr || offset == nullptr || size == nullptr) return FailWithError(ERROR_INVALID_PARAMETER);
    try {
        std::string device;
        if (!ToUtf8(devicePath, &device)) return FailWithError(ERROR_INVALID_NAME);
        loop_info64 info{};
        if (!LoopControl(device, LOOP_GET_STATUS64, &info)) return FALSE;
        *offset = info.lo_offset;
        *size = info.lo_sizelimit;
        return TRUE;
    } catch (...) {
        return FailWithError(ERROR_NOT_ENOUGH_MEMORY);
    }
}

BOOL IsDeviceMountedAtW(LPCWSTR devicePath, LPCWSTR folder) noexcept
{
    if (devicePath == nullptr || folder == nullptr) return FailWithError(ERROR_INVALID_PARAMETER);
    try {
        std::string device, point;
        if (!ToUtf8(devicePath, &device) || !ToUtf8(folder, &point)) return FailWithError(ERROR_INVALID_NAME);
        while (point.size() > 1 && point.back() == '/') point.pop_back();
        std::string mounted;
        if (!FindDeviceOfMountPoint(point, &mounted)) return FailWithError(ERROR_NOT_FOUND);
        if (mounted != CanonicalDevicePath(device)) return FailWithError(ERROR_NOT_FOUND);
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    } catch (...) {
        return FailWithError(ERROR_NOT_ENOUGH_MEMORY);
    }
}
