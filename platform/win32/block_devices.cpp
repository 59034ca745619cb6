/*
 * Answers volume and device questions in the form of Windows calls by reading sysfs, the mount
 * table and the swap table. A request turns a volume name, drive letter or path into a device path
 * in UTF-8, looks up the answer there and converts it to UTF-16 for the caller's buffer. The two
 * enumerations hand a callback to the shared name search, which fills a whole list of names; the
 * Next and Close calls then work on that search's handle. Exported functions that build strings
 * themselves catch exceptions and report them through the last error or stay silent, since they
 * are noexcept. The one piece of state shared between calls is the volume name marked as gone for
 * tests, guarded by its own lock.
 */
#include "platform/win32/block_devices.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/handle.h"
#include "platform/win32/last_error.h"
#include "platform/win32/mount_table.h"
#include "platform/win32/name_search.h"
#include "platform/win32/path_mapping.h"
#include "platform/win32/storage_enumeration.h"
#include "platform/win32/utf16_text_out.h"
#include "platform/win32/volume_api.h"
#include "platform/win32/win_errors.h"

namespace {

// A text shorter than the prefix compares unequal, so no length check is needed: "/dev" does not
// start with "/dev/".
bool StartsWith(const std::string& text, const char* prefix) noexcept
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Falls back to the path as given when it does not resolve, for example when a sysfs name has no
// node under the device root, so callers get a path to compare or show in either case.
std::string RealPathOr(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// stat follows symbolic links, so a link whose target is missing counts as absent.
bool PathExists(const std::string& path) noexcept
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool ToUtf8(LPCWSTR text, std::string* out)
{
    size_t length = 0;
    while (text[length] != 0) ++length;
    return Utf16ToUtf8(text, length, out);
}

// Copies UTF-8 text out as UTF-16 with its terminator; false when it does
// not fit.
bool CopyOut(const std::string& utf8, LPWSTR buffer, DWORD size)
{
    std::u16string wide;
    Utf8ToUtf16(utf8, &wide);
    // The terminator needs one unit beyond the text: nine units need a size of at least 10. A size
    // of 0 fails even for an empty text.
    if (!buffer || wide.size() >= size) return false;
    std::memcpy(buffer, wide.data(), wide.size() * sizeof(char16_t));
    buffer[wide.size()] = 0;
    return true;
}

// "Volume{G}" of a volume name without its prefix and trailing separator.
std::u16string BareVolumeName(std::u16string name)
{
    // At most one prefix and one separator are removed, so "\\?\Volume{G}\" and "Volume{G}" come
    // out equal and can be compared directly.
    if (name.compare(0, 4, u"\\\\?\\") == 0 || name.compare(0, 4, u"\\??\\") == 0) name.erase(0, 4);
    if (!name.empty() && name.back() == u'\\') name.pop_back();
    return name;
}

// Held only while the name below is set or compared, not during a device lookup.
std::mutex g_goneLock;
std::u16string g_goneVolumeName;  // bare, empty for none

// The device of a "Volume{G}" name (prefix and trailing separator allowed).
DWORD DeviceOfVolumeName(const std::u16string& given, std::string* device)
{
    const std::u16string name = BareVolumeName(given);
    // A name too short for the prefix, the empty one included, is refused by the first test, so
    // back() is reached only on a name that has characters.
    if (name.compare(0, 7, u"Volume{") != 0 || name.back() != u'}') return ERROR_INVALID_NAME;
    // Index 6 is the opening brace, as "Volume" takes 0 to 5; the lookup is given "{G}" with both
    // braces.
    if (!FindDeviceByVolumeGuid(name.substr(6), device)) return ERROR_FILE_NOT_FOUND;
    return ERROR_SUCCESS;
}

std::string SysBlockFile(const std::string& name, const char* file)
{
    return GetSysRoot() + "/class/block/" + name + "/" + file;
}

// The text is a decimal number and a line end, where strtoull stops. An unreadable file gives 0,
// which CanHoldVolume treats like a device too small for a volume.
unsigned long long ReadSectorCount(const std::string& name)
{
    std::string text;
    if (!ReadSmallTextFile(SysBlockFile(name, "size"), &text, 64)) return 0;
    return std::strtoull(text.c_str(), nullptr, 10);
}

// The kernel shows a partition as a subfolder of its disk that holds a "partition" file: sda has
// sda1/partition. Other subfolders, such as queue, lack that file and are passed over.
bool HasPartitions(const std::string& name)
{
    DIR* stream = opendir((GetSysRoot() + "/class/block/" + name).c_str());
    if (!stream) return false;
    bool found = false;
    while (dirent* entry = readdir(stream)) {
        if (entry->d_name[0] == '.') continue;
        if (PathExists(SysBlockFile(name, entry->d_name) + "/partition")) {
            found = true;
            // Leaves the loop only, so the stream is still closed below.
            break;
        }
    }
    closedir(stream);
    return found;
}

// Whether some mount of the mount table has the device as its source.
bool IsMountSource(const std::string& device)
{
    // The table is loaded again for each call. A table that cannot be loaded counts as no mount,
    // which leaves a whole disk without a known UUID out of the list.
    MountTable table;
    if (LoadMountTable(&table) != ERROR_SUCCESS) return false;
    for (const MountEntry& entry : table.entries) {
        // Sources such as "tmpfs" or "proc" name no device and are skipped. The rest are brought
        // to canonical form, because the table may name a device through a link while the device
        // argument is already resolved.
        if (StartsWith(entry.source, "/dev/") && CanonicalDevicePath(entry.source) == device) return true;
    }
    return false;
}

// Whether a /sys/class/block entry can hold a volume (see the header).
bool CanHoldVolume(const std::string& name, const std::string& device)
{
    if (IsDetachedLoopDevice(name)) return false;
    // Tested before the loop prefix: loop0p1 starts with "loop" too, but it is a partition and has
    // to be judged by its size. A size of 2 sectors or less, or one that cannot be read, means no
    // volume.
    if (PathExists(SysBlockFile(name, "partition"))) return ReadSectorCount(name) > 2;
    if (StartsWith(name, "loop")) {
        // A loop device that has partitions is left out itself, as its partitions are listed in
        // their own right.
        std::string backing;
        return ReadSmallTextFile(SysBlockFile(name, "loop/backing_file"), &backing, 4096) && !backing.empty() &&
               !HasPartitions(name);
    }
    std::string uuid;
    // A whole disk holds a volume when its file system has a UUID, or, where
    // no UUID links exist (no udev), when it is mounted.
    return FindFsUuidOfDevice(device, &uuid) || IsMountSource(device);
}

}  // namespace

void SetVolumeNameGoneForTest(LPCWSTR volumeName) noexcept
{
    // Copying the name can throw. The exception is swallowed, and the name set before then stays
    // in force.
    try {
        std::lock_guard<std::mutex> lock(g_goneLock);
        g_goneVolumeName = volumeName ? BareVolumeName(volumeName) : std::u16string();
    } catch (...) {
    }
}

DWORD QueryDosDeviceW(LPCWSTR deviceName, LPWSTR targetPath, DWORD maxChars) noexcept
{
    if (!deviceName || !targetPath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    try {
        std::u16string name(deviceName);
        std::string device;
        DWORD error = ERROR_FILE_NOT_FOUND;
        // Two characters ending in a colon are a drive letter; everything else is tried as a
        // volume name. The name marked as gone affects only that second form.
        if (name.size() == 2 && name[1] == u':') {
            std::string root;
            if (GetDriveLetterRoot(name[0], &root)) {
                // Links in the drive's root are resolved first, so that the lookup gets the real
                // mount folder. A root that does not resolve comes back as given and may end in
                // slashes; these are trimmed, but "/" itself is kept.
                std::string canonical = RealPathOr(root);
                while (canonical.size() > 1 && canonical.back() == '/') canonical.pop_back();
                if (FindDeviceOfMountPoint(canonical, &device)) error = ERROR_SUCCESS;
            }
        } else {
            bool gone = false;
            {
                std::lock_guard<std::mutex> lock(g_goneLock);
                gone = !g_goneVolumeName.empty() && BareVolumeName(name) == g_goneVolumeName;
            }
            error = gone ? ERROR_FILE_NOT_FOUND : DeviceOfVolumeName(name, &device);
            // The caller sees one error for a malformed name and for an unknown volume;
            // FindFirstVolumeMountPointW keeps the two apart.
            if (error == ERROR_INVALID_NAME) error = ERROR_FILE_NOT_FOUND;
        }
        if (error != ERROR_SUCCESS) {
            SetLastError(error);
            return 0;
        }
        std::u16string wide;
        Utf8ToUtf16(device, &wide);
        // Both terminators count: "/dev/sda1" has 9 units, so maxChars must be at least 11, and 11
        // is returned.
        if (wide.size() + 2 > maxChars) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::memcpy(targetPath, wide.data(), wide.size() * sizeof(char16_t));
        targetPath[wide.size()] = 0;
        targetPath[wide.size() + 1] = 0;
        SetLastError(ERROR_SUCCESS);
        return static_cast<DWORD>(wide.size() + 2);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

HANDLE FindFirstVolumeMountPointW(LPCWSTR rootPathName, LPWSTR volumeMountPoint, DWORD bufferLength) noexcept
{
    if (!rootPathName || !volumeMountPoint) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return StartNameSearchOf(volumeMountPoint, bufferLength, [&](std::vector<std::u16string>* names) {
        std::string device;
        const DWORD error = DeviceOfVolumeName(rootPathName, &device);
        if (error != ERROR_SUCCESS) return error;
        MountTable table;
        LoadMountTable(&table);
        // The first table entry with this device as its source stands for the volume; its later
        // mounts elsewhere are not looked at.
        const MountEntry* first = nullptr;
        for (const MountEntry& entry : table.entries) {
            if (StartsWith(entry.source, "/dev/") && CanonicalDevicePath(entry.source) == device) {
                first = &entry;
                break;
            }
        }
        if (first) {
            const std::string& base = first->mountPoint;
            // The number of characters before the relative part. For "/mnt/a" it is 7, so
            // "/mnt/a/b" gives "b/"; the root already ends in its slash, so it is 1 and "/home"
            // gives "home/".
            const size_t skip = base == "/" ? 1 : base.size() + 1;
            for (const MountEntry& entry : table.entries) {
                if (entry.parentId != first->mountId || &entry == first) continue;
                // Only device mounts count; a tmpfs or proc mounted on the volume is no volume of
                // its own.
                if (!StartsWith(entry.source, "/dev/")) continue;
                // A child mount lies below its parent; the test keeps a damaged
                // table from producing paths outside the volume.
                if (entry.mountPoint.size() <= skip || entry.mountPoint.compare(0, skip - 1, base, 0, skip - 1) != 0 ||
                    entry.mountPoint[skip - 1] != '/') {
                    continue;
                }
                std::string relative = entry.mountPoint.substr(skip) + "/";
                std::u16string wide;
                Utf8ToUtf16(relative, &wide);
                // Several mounts on the same folder give the same name, which is listed once, in
                // the place of the first.
                if (std::find(names->begin(), names->end(), wide) == names->end()) names->push_back(wide);
            }
        }
        return DWORD(ERROR_SUCCESS);
    });
}

BOOL FindNextVolumeMountPointW(HANDLE findMountPoint, LPWSTR volumeMountPoint, DWORD bufferLength) noexcept
{
    return NextSearchNameOf(findMountPoint, volumeMountPoint, bufferLength);
}

BOOL FindVolumeMountPointClose(HANDLE findMountPoint) noexcept { return CloseNameSearch(findMountPoint); }

HANDLE FindFirstBlockVolumeW(LPWSTR devicePath, DWORD bufferLength) noexcept
{
    return StartNameSearchOf(devicePath, bufferLength, [](std::vector<std::u16string>* found) {
        std::vector<std::string> names;
        if (DIR* stream = opendir((GetSysRoot() + "/class/block").c_str())) {
            while (dirent* entry = readdir(stream)) {
                if (entry->d_name[0] != '.') names.push_back(entry->d_name);
            }
            closedir(stream);
        }
        // readdir promises no order, so sorting keeps the list stable between calls. The order is
        // by bytes: sda10 comes before sda2.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            // The node is resolved before the test, because UUIDs and mount sources are looked up
            // by canonical path.
            const std::string device = RealPathOr(GetDevRoot() + "/" + name);
            if (CanHoldVolume(name, device)) {
                std::u16string wide;
                Utf8ToUtf16(device, &wide);
                found->push_back(wide);
            }
        }
        return DWORD(ERROR_SUCCESS);
    });
}

BOOL FindNextBlockVolumeW(HANDLE findVolume, LPWSTR devicePath, DWORD bufferLength) noexcept
{
    return NextSearchNameOf(findVolume, devicePath, bufferLength);
}

BOOL FindBlockVolumeClose(HANDLE findVolume) noexcept { return CloseNameSearch(findVolume); }

BOOL GetSwapAreasW(LPWSTR buffer, DWORD bufferLength, DWORD* returnLength) noexcept
{
    if (returnLength) *returnLength = 0;
    try {
        std::string text;
        if (!ReadSmallTextFile(GetProcRoot() + "/swaps", &text)) return FailWithError(SetLastErrorFromErrno());
        std::vector<std::string> lines;
        size_t start = text.find('\n');  // the header line
        // start stays on the line end before the next line. A text that ends in a line end stops
        // here with nothing after it, and one without any line end yields no lines.
        while (start != std::string::npos && start + 1 < text.size()) {
            const size_t end = text.find('\n', start + 1);
            std::string line = text.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
            if (!line.empty()) lines.push_back(std::move(line));
            start = end;
        }
        return utf16_text::CopyOutMultiString(lines, buffer, bufferLength, returnLength);
    } catch (...) {
        return FailWithError(ERROR_NOT_ENOUGH_MEMORY);
    }
}

DWORD GetCanonicalDevicePathW(LPCWSTR systemPath, LPWSTR devicePath, DWORD bufferLength) noexcept
{
    if (!systemPath || !devicePath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    try {
        std::string path;
        // Text that does not convert and a path outside /dev/ give the same error.
        if (!ToUtf8(systemPath, &path) || !StartsWith(path, "/dev/")) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return 0;
        }
        std::u16string wide;
        Utf8ToUtf16(CanonicalDevicePath(path), &wide);
        if (wide.size() >= bufferLength) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::memcpy(devicePath, wide.data(), wide.size() * sizeof(char16_t));
        devicePath[wide.size()] = 0;
        SetLastError(ERROR_SUCCESS);
        // Counts the path without its terminator, unlike QueryDosDeviceW, whose count includes
        // two.
        return static_cast<DWORD>(wide.size());
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

BOOL GetBlockDeviceLabelW(LPCWSTR devicePath, LPWSTR label, DWORD bufferLength) noexcept
{
    if (!devicePath || !label) return FailWithError(ERROR_INVALID_PARAMETER);
    try {
        std::string device;
        std::string text;
        if (!ToUtf8(devicePath, &device) || !FindFsLabelOfDevice(device, &text))
            return FailWithError(ERROR_FILE_NOT_FOUND);
        if (!CopyOut(text, label, bufferLength)) return FailWithError(ERROR_INSUFFICIENT_BUFFER);
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    } catch (...) {
        return FailWithError(ERROR_NOT_ENOUGH_MEMORY);
    }
}

BOOL GetLoopBackingFileW(LPCWSTR devicePath, LPWSTR file, DWORD bufferLength) noexcept
{
    if (!devicePath || !file) return FailWithError(ERROR_INVALID_PARAMETER);
    try {
        std::string device;
        if (!ToUtf8(devicePath, &device) || !StartsWith(device, "/dev/loop"))
            return FailWithError(ERROR_FILE_NOT_FOUND);
        // Drops "/dev/", so "/dev/loop0" gives "loop0", the name sysfs uses.
        const std::string name = device.substr(5);
        std::string backing;
        // The name becomes one folder name in a sysfs path; with a slash in it the path would lead
        // to some other folder.
        if (name.find('/') != std::string::npos ||
            !ReadSmallTextFile(SysBlockFile(name, "loop/backing_file"), &backing, 4096))
            return FailWithError(ERROR_FILE_NOT_FOUND);
        while (!backing.empty() && backing.back() == '\n') backing.pop_back();
        // A file that held only line ends means no backing file is known, so it is reported as not
        // found and not as an empty name.
        if (backing.empty()) return FailWithError(ERROR_FILE_NOT_FOUND);
        if (!CopyOut(backing, file, bufferLength)) return FailWithError(ERROR_INSUFFICIENT_BUFFER);
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    } catch (...) {
        return FailWithError(ERROR_NOT_ENOUGH_MEMORY);
    }
}
