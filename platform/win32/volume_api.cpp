#include "platform/win32/volume_api.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "platform/win32/fs_probe.h"
#include "platform/win32/handle.h"
#include "platform/win32/last_error.h"
#include "platform/win32/mount_table.h"
#include "platform/win32/name_search.h"
#include "platform/win32/path_mapping.h"
#include "platform/win32/storage_enumeration.h"
#include "platform/win32/utf16_text_out.h"
#include "platform/win32/win_errors.h"

namespace {

// What the volume calls know of the volume that holds a path.
struct VolumeFacts {
    std::string mountPoint;  // canonical, no trailing "/" except for "/"
    std::string fsType;
    std::string source;
    std::string device;  // canonical device path when the source is a /dev device
    bool readOnlyMount = false;
    bool found = false;  // a mount entry holds the path
};

bool StartsWith(const std::string& text, const char* prefix) noexcept
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

std::string RealPathOr(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The mapped path of a volume call's argument; null means the current folder.
DWORD MapArgumentW(LPCWSTR path, std::string* out)
{
    if (!path) return MakeAbsolutePosixPath(".", out);
    MappedPath mapped;
    DWORD error = MapWindowsPath(path, &mapped);
    if (error != ERROR_SUCCESS) return error;
    return MakeAbsolutePosixPath(mapped.path, out);
}

DWORD MapArgumentA(LPCSTR path, std::string* out)
{
    if (!path) return MakeAbsolutePosixPath(".", out);
    MappedPath mapped;
    DWORD error = MapWindowsPathA(path, &mapped);
    if (error != ERROR_SUCCESS) return error;
    return MakeAbsolutePosixPath(mapped.path, out);
}

// Facts of the volume of an absolute path that must exist.
// `loaded` is a mount table the caller already read, or null to read it here.
DWORD GetVolumeFacts(const std::string& absolute, VolumeFacts* facts, const MountTable* loaded = nullptr)
{
    struct stat st;
    if (stat(absolute.c_str(), &st) != 0) return SetLastErrorFromErrno();
    std::string canonical = RealPathOr(absolute);
    MountTable own;
    if (!loaded) LoadMountTable(&own);
    const MountTable& table = loaded ? *loaded : own;
    const MountEntry* entry = table.FindForPath(canonical.c_str());
    if (!entry) {
        facts->mountPoint = "/";
        return ERROR_SUCCESS;
    }
    facts->found = true;
    facts->mountPoint = entry->mountPoint;
    facts->fsType = entry->fsType;
    facts->source = entry->source;
    facts->readOnlyMount = entry->IsReadOnly();
    if (StartsWith(entry->source, "/dev/")) facts->device = CanonicalDevicePath(entry->source);
    return ERROR_SUCCESS;
}

bool IsRemoteFsType(const std::string& type) noexcept
{
    static const char* const kRemote[] = {"cifs", "smb3",      "smbfs", "nfs",        "nfs4",  "ncpfs",      "9p",
                                          "ceph", "glusterfs", "afs",   "fuse.sshfs", "davfs", "fuse.davfs2"};
    for (const char* name : kRemote) {
        if (type == name) return true;
    }
    return false;
}

bool IsKernelFsType(const std::string& type) noexcept
{
    static const char* const kKernel[] = {"proc",       "sysfs",    "devtmpfs", "devpts", "cgroup",      "cgroup2",
                                          "securityfs", "debugfs",  "tracefs",  "pstore", "bpf",         "mqueue",
                                          "hugetlbfs",  "configfs", "fusectl",  "autofs", "binfmt_misc", "efivarfs",
                                          "rpc_pipefs", "nsfs",     "selinuxfs"};
    for (const char* name : kKernel) {
        if (type == name) return true;
    }
    return false;
}

bool IsCaseInsensitiveFsType(const std::string& type) noexcept
{
    return type == "vfat" || type == "msdos" || type == "exfat" || type == "hfsplus" || type == "cifs" ||
           type == "smb3" || type == "smbfs";
}

// OEM name of a boot sector (bytes 3 to 10), when the device can be read.
std::string ReadBootSectorOemName(const std::string& device)
{
    const int fd = open(device.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string();
    unsigned char sector[512];
    const ssize_t got = pread(fd, sector, sizeof(sector), 0);
    close(fd);
    if (got < 11) return std::string();
    constexpr size_t kOemName = 3;  // the boot sector's 8-byte OEM name
    return std::string(reinterpret_cast<const char*>(sector + kOemName), 8);
}

std::string WindowsFsName(const VolumeFacts& facts, const struct statvfs& st)
{
    const std::string& type = facts.fsType;
    if (type == "vfat" || type == "msdos") return st.f_blocks >= 65525 ? "FAT32" : "FAT";
    if (type == "exfat") return "exFAT";
    if (type == "ntfs" || type == "ntfs3") return "NTFS";
    if (type == "iso9660") return "CDFS";
    if (type == "udf") return "UDF";
    if (type == "fuseblk" && !facts.device.empty()) {
        const std::string oem = ReadBootSectorOemName(facts.device);
        if (oem == "NTFS    ") return "NTFS";
        if (oem == "EXFAT   ") return "exFAT";
    }
    return type;
}

DWORD VolumeFlags(const std::string& windowsName, const VolumeFacts& facts, const struct statvfs& st)
{
    DWORD flags = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
    if (facts.fsType == "msdos") flags = 0;
    const bool fatLike = windowsName == "FAT32" || windowsName == "FAT" || windowsName == "exFAT";
    if (!IsCaseInsensitiveFsType(facts.fsType) && !fatLike) flags |= FILE_CASE_SENSITIVE_SEARCH;
    if (!fatLike && !IsRemoteFsType(facts.fsType) && windowsName != "CDFS" && windowsName != "UDF") {
        flags |=
            FILE_PERSISTENT_ACLS | FILE_SUPPORTS_SPARSE_FILES | FILE_SUPPORTS_REPARSE_POINTS | FILE_SUPPORTS_HARD_LINKS;
    }
    if ((st.f_flag & ST_RDONLY) != 0 || facts.readOnlyMount) flags |= FILE_READ_ONLY_VOLUME;
    return flags;
}

DWORD SerialNumber(const VolumeFacts& facts, const struct statvfs& st)
{
    std::string uuid;
    if (!facts.device.empty() && FindFsUuidOfDevice(facts.device, &uuid)) {
        std::u16string guid;
        if (VolumeGuidFromFsUuid(uuid, &guid) && guid.size() == 38) {
            DWORD serial = 0;
            for (size_t i = 29; i < 37; ++i) {
                const char16_t c = guid[i];
                serial = (serial << 4) | static_cast<DWORD>(c <= u'9' ? c - u'0' : c - u'a' + 10);
            }
            return serial;
        }
    }
    return static_cast<DWORD>(st.f_fsid & 0xFFFFFFFFu);
}

// udev writes unsafe bytes of a label as "\xNN".
std::string DecodeUdevName(const std::string& name)
{
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && isxdigit(name[i + 2]) &&
            isxdigit(name[i + 3])) {
            out.push_back(static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16)));
            i += 3;
        } else {
            out.push_back(name[i]);
        }
    }
    return out;
}

// Whether udev keeps <dev>/disk links here. Without them (containers, CI)
// the identities come from probing the devices; with them a device is
// never read for its identity, so that a failing disk is not read again
// on every enumeration.
bool HaveUdevDiskLinks()
{
    struct stat st;
    return stat((GetDevRoot() + "/disk/by-uuid").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of <dev>/disk/<folder> whose link leads to the device.
bool FindDiskLinkOfDevice(const char* folder, const std::string& device, std::string* name)
{
    const std::string dir = GetDevRoot() + "/disk/" + folder;
    DIR* stream = opendir(dir.c_str());
    if (!stream) return false;
    bool found = false;
    while (dirent* entry = readdir(stream)) {
        if (entry->d_name[0] == '.') continue;
        if (RealPathOr(dir + "/" + entry->d_name) == device) {
            *name = entry->d_name;
            found = true;
            break;
        }
    }
    closedir(stream);
    return found;
}

bool CopyTextOutW(const std::string& utf8, LPWSTR buffer, DWORD size)
{
    if (!buffer) return true;
    std::u16string wide;
    Utf8ToUtf16(utf8, &wide);
    if (wide.size() >= size) return false;
    std::memcpy(buffer, wide.data(), wide.size() * sizeof(char16_t));
    buffer[wide.size()] = 0;
    return true;
}

bool CopyTextOutA(const std::string& utf8, LPSTR buffer, DWORD size)
{
    if (!buffer) return true;
    std::u16string wide;
    std::string narrow;
    Utf8ToUtf16(utf8, &wide);
    Utf16ToAnsi(wide, &narrow);
    if (narrow.size() >= size) return false;
    std::memcpy(buffer, narrow.data(), narrow.size());
    buffer[narrow.size()] = 0;
    return true;
}

std::string WithTrailingSlash(const std::string& mountPoint)
{
    return mountPoint == "/" ? mountPoint : mountPoint + "/";
}

DWORD VolumePathOf(const std::string& absolute, std::string* out)
{
    std::string canonical;
    DWORD error = CanonicalizeExistingPrefix(absolute, &canonical);
    if (error != ERROR_SUCCESS) return error;
    std::string mountPoint;
    FindMountPointOfPath(canonical.c_str(), &mountPoint);
    *out = WithTrailingSlash(mountPoint.empty() ? std::string("/") : mountPoint);
    return ERROR_SUCCESS;
}

DWORD VolumeNameOf(const std::string& absolute, std::string* out)
{
    std::string canonical;
    DWORD error = CanonicalizeExistingPrefix(absolute, &canonical);
    if (error != ERROR_SUCCESS) return error;
    while (canonical.size() > 1 && canonical.back() == '/') canonical.pop_back();
    std::string device;
    if (!FindDeviceOfMountPoint(canonical, &device)) {
        MountTable table;
        LoadMountTable(&table);
        return table.FindByMountPoint(canonical.c_str()) ? ERROR_FILE_NOT_FOUND : ERROR_NOT_A_REPARSE_POINT;
    }
    std::string uuid;
    std::u16string guid;
    if (!FindFsUuidOfDevice(device, &uuid) || !VolumeGuidFromFsUuid(uuid, &guid)) return ERROR_FILE_NOT_FOUND;
    std::string guidUtf8;
    Utf16ToUtf8(guid.data(), guid.size(), &guidUtf8);
    *out = "\\\\?\\Volume" + guidUtf8 + "\\";
    return ERROR_SUCCESS;
}

struct VolumeInformation {
    std::string label;
    std::string fsName;
    DWORD serial = 0;
    DWORD maxComponent = 0;
    DWORD flags = 0;
};

DWORD QueryVolumeInformation(const std::string& absolute, VolumeInformation* info)
{
    VolumeFacts facts;
    DWORD error = GetVolumeFacts(absolute, &facts);
    if (error != ERROR_SUCCESS) return error;
    struct statvfs st;
    if (statvfs(absolute.c_str(), &st) != 0) return SetLastErrorFromErrno();
    info->fsName = WindowsFsName(facts, st);
    info->flags = VolumeFlags(info->fsName, facts, st);
    info->serial = SerialNumber(facts, st);
    info->maxComponent = static_cast<DWORD>(std::min<unsigned long>(st.f_namemax, 0xFFFFFFFFul));
    if (!facts.device.empty()) FindFsLabelOfDevice(facts.device, &info->label);
    return ERROR_SUCCESS;
}

UINT DriveTypeOf(const std::string& absolute)
{
    // A network mount point is answered from the mount table alone: asking
    // the file system of a dead share would block the caller.
    MountTable table;
    LoadMountTable(&table);
    std::string point = absolute;
    while (point.size() > 1 && point.back() == '/') point.pop_back();
    const MountEntry* entry = table.FindByMountPoint(point.c_str());
    if (entry != nullptr && IsRemoteFsType(entry->fsType)) return DRIVE_REMOTE;
    struct stat st;
    if (stat(absolute.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return DRIVE_NO_ROOT_DIR;
    VolumeFacts facts;
    if (GetVolumeFacts(absolute, &facts, &table) != ERROR_SUCCESS) return DRIVE_NO_ROOT_DIR;
    if (!facts.found) return DRIVE_UNKNOWN;
    if (IsRemoteFsType(facts.fsType)) return DRIVE_REMOTE;
    if (facts.fsType == "tmpfs" || facts.fsType == "ramfs") return DRIVE_RAMDISK;
    if (IsKernelFsType(facts.fsType)) return DRIVE_UNKNOWN;
    if (facts.fsType == "iso9660" || facts.fsType == "udf") return DRIVE_CDROM;
    if (!facts.device.empty()) {
        const std::string disk = DiskOfBlockDevice(BaseName(facts.device));
        if (StartsWith(disk, "sr")) return DRIVE_CDROM;
        if (IsRemovableDisk(disk)) return DRIVE_REMOVABLE;
    }
    return DRIVE_FIXED;
}

DWORD FreeSpaceOf(const std::string& absolute, ULONGLONG* caller, ULONGLONG* total, ULONGLONG* totalFree)
{
    // A block device names its volume: the file system mounted from it
    // answers, and an unmounted device has none to ask.
    std::string path = absolute;
    struct stat node;
    if (stat(absolute.c_str(), &node) == 0 && S_ISBLK(node.st_mode)) {
        std::string mountPoint;
        if (!FindMountPointOfDevice(CanonicalDevicePath(absolute), &mountPoint)) return ERROR_NOT_READY;
        path = mountPoint;
    }
    struct statvfs st;
    if (statvfs(path.c_str(), &st) != 0) return SetLastErrorFromErrno();
    const ULONGLONG unit = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
    if (caller) *caller = static_cast<ULONGLONG>(st.f_bavail) * unit;
    if (total) *total = static_cast<ULONGLONG>(st.f_blocks) * unit;
    if (totalFree) *totalFree = static_cast<ULONGLONG>(st.f_bfree) * unit;
    return ERROR_SUCCESS;
}

DWORD OldFreeSpaceOf(const std::string& absolute, DWORD* sectorsPerCluster, DWORD* bytesPerSector, DWORD* freeClusters,
                     DWORD* totalClusters)
{
    struct statvfs st;
    if (statvfs(absolute.c_str(), &st) != 0) return SetLastErrorFromErrno();
    const ULONGLONG unit = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
    if (bytesPerSector) *bytesPerSector = 512;
    if (sectorsPerCluster) *sectorsPerCluster = static_cast<DWORD>(unit >= 512 ? unit / 512 : 1);
    if (freeClusters) *freeClusters = static_cast<DWORD>(std::min<ULONGLONG>(st.f_bavail, 0xFFFFFFFFull));
    if (totalClusters) *totalClusters = static_cast<DWORD>(std::min<ULONGLONG>(st.f_blocks, 0xFFFFFFFFull));
    return ERROR_SUCCESS;
}

}  // namespace

namespace {

DWORD MapArgument(LPCWSTR path, std::string* out) { return MapArgumentW(path, out); }
DWORD MapArgument(LPCSTR path, std::string* out) { return MapArgumentA(path, out); }
bool CopyTextOut(const std::string& utf8, LPWSTR buffer, DWORD size) { return CopyTextOutW(utf8, buffer, size); }
bool CopyTextOut(const std::string& utf8, LPSTR buffer, DWORD size) { return CopyTextOutA(utf8, buffer, size); }

// Maps a volume call's path argument (either width) and runs `work` on the
// absolute POSIX path; its Win32 error becomes the call's result.
template <class Char, class Work>
BOOL OnMappedPath(const Char* path, Work work) noexcept
{
    try {
        std::string absolute;
        DWORD error = MapArgument(path, &absolute);
        if (error == ERROR_SUCCESS) error = work(absolute);
        if (error != ERROR_SUCCESS) return FailWithError(error);
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    } catch (...) {
        return FailWithError(ERROR_NOT_ENOUGH_MEMORY);
    }
}

template <class Char>
BOOL VolumeInformationOf(const Char* rootPathName, Char* volumeNameBuffer, DWORD volumeNameSize,
                         DWORD* volumeSerialNumber, DWORD* maximumComponentLength, DWORD* fileSystemFlags,
                         Char* fileSystemNameBuffer, DWORD fileSystemNameSize) noexcept
{
    return OnMappedPath(rootPathName, [&](const std::string& absolute) {
        VolumeInformation info;
        const DWORD error = QueryVolumeInformation(absolute, &info);
        if (error != ERROR_SUCCESS) return error;
        if (!CopyTextOut(info.label, volumeNameBuffer, volumeNameSize) ||
            !CopyTextOut(info.fsName, fileSystemNameBuffer, fileSystemNameSize)) {
            return ERROR_BAD_LENGTH;
        }
        if (volumeSerialNumber) *volumeSerialNumber = info.serial;
        if (maximumComponentLength) *maximumComponentLength = info.maxComponent;
        if (fileSystemFlags) *fileSystemFlags = info.flags;
        return ERROR_SUCCESS;
    });
}

// The shape of the calls that map one path and answer one text about it, in
// either width: both pointers required, the text cut never (too small a
// buffer is ERROR_FILENAME_EXCED_RANGE).
template <class InChar, class OutChar>
BOOL AnswerPathText(const InChar* path, OutChar* text, DWORD size,
                    DWORD (*query)(const std::string& absolute, std::string* out)) noexcept
{
    if (!path || !text) return FailWithError(ERROR_INVALID_PARAMETER);
    return OnMappedPath(path, [&](const std::string& absolute) {
        std::string answer;
        const DWORD error = query(absolute, &answer);
        if (error != ERROR_SUCCESS) return error;
        return CopyTextOut(answer, text, size) ? ERROR_SUCCESS : ERROR_FILENAME_EXCED_RANGE;
    });
}

}  // namespace

BOOL GetVolumePathNameW(LPCWSTR fileName, LPWSTR volumePathName, DWORD bufferLength) noexcept
{
    return AnswerPathText(fileName, volumePathName, bufferLength, VolumePathOf);
}

BOOL GetVolumePathNameA(LPCSTR fileName, LPSTR volumePathName, DWORD bufferLength) noexcept
{
    return AnswerPathText(fileName, volumePathName, bufferLength, VolumePathOf);
}

BOOL GetVolumeNameForVolumeMountPointW(LPCWSTR volumeMountPoint, LPWSTR volumeName, DWORD bufferLength) noexcept
{
    return AnswerPathText(volumeMountPoint, volumeName, bufferLength, VolumeNameOf);
}

BOOL GetVolumeNameForVolumeMountPointA(LPCSTR volumeMountPoint, LPSTR volumeName, DWORD bufferLength) noexcept
{
    return AnswerPathText(volumeMountPoint, volumeName, bufferLength, VolumeNameOf);
}

BOOL GetVolumeInformationW(LPCWSTR rootPathName, LPWSTR volumeNameBuffer, DWORD volumeNameSize,
                           DWORD* volumeSerialNumber, DWORD* maximumComponentLength, DWORD* fileSystemFlags,
                           LPWSTR fileSystemNameBuffer, DWORD fileSystemNameSize) noexcept
{
    return VolumeInformationOf(rootPathName, volumeNameBuffer, volumeNameSize, volumeSerialNumber,
                               maximumComponentLength, fileSystemFlags, fileSystemNameBuffer, fileSystemNameSize);
}

BOOL GetVolumeInformationA(LPCSTR rootPathName, LPSTR volumeNameBuffer, DWORD volumeNameSize, DWORD* volumeSerialNumber,
                           DWORD* maximumComponentLength, DWORD* fileSystemFlags, LPSTR fileSystemNameBuffer,
                           DWORD fileSystemNameSize) noexcept
{
    return VolumeInformationOf(rootPathName, volumeNameBuffer, volumeNameSize, volumeSerialNumber,
                               maximumComponentLength, fileSystemFlags, fileSystemNameBuffer, fileSystemNameSize);
}

BOOL GetDiskFreeSpaceExW(LPCWSTR directoryName, ULONGLONG* freeBytesAvailableToCaller, ULONGLONG* totalNumberOfBytes,
                         ULONGLONG* totalNumberOfFreeBytes) noexcept
{
    return OnMappedPath(directoryName, [&](const std::string& absolute) {
        return FreeSpaceOf(absolute, freeBytesAvailableToCaller, totalNumberOfBytes, totalNumberOfFreeBytes);
    });
}

BOOL GetDiskFreeSpaceExA(LPCSTR directoryName, ULONGLONG* freeBytesAvailableToCaller, ULONGLONG* totalNumberOfBytes,
                         ULONGLONG* totalNumberOfFreeBytes) noexcept
{
    return OnMappedPath(directoryName, [&](const std::string& absolute) {
        return FreeSpaceOf(absolute, freeBytesAvailableToCaller, totalNumberOfBytes, totalNumberOfFreeBytes);
    });
}

BOOL GetDiskFreeSpaceW(LPCWSTR rootPathName, DWORD* sectorsPerCluster, DWORD* bytesPerSector,
                       DWORD* numberOfFreeClusters, DWORD* totalNumberOfClusters) noexcept
{
    return OnMappedPath(rootPathName, [&](const std::string& absolute) {
        return OldFreeSpaceOf(absolute, sectorsPerCluster, bytesPerSector, numberOfFreeClusters, totalNumberOfClusters);
    });
}

BOOL GetDiskFreeSpaceA(LPCSTR rootPathName, DWORD* sectorsPerCluster, DWORD* bytesPerSector,
                       DWORD* numberOfFreeClusters, DWORD* totalNumberOfClusters) noexcept
{
    return OnMappedPath(rootPathName, [&](const std::string& absolute) {
        return OldFreeSpaceOf(absolute, sectorsPerCluster, bytesPerSector, numberOfFreeClusters, totalNumberOfClusters);
    });
}

UINT GetDriveTypeW(LPCWSTR rootPathName) noexcept
{
    try {
        std::string absolute;
        if (MapArgumentW(rootPathName, &absolute) != ERROR_SUCCESS) return DRIVE_NO_ROOT_DIR;
        return DriveTypeOf(absolute);
    } catch (...) {
        return DRIVE_UNKNOWN;
    }
}

UINT GetDriveTypeA(LPCSTR rootPathName) noexcept
{
    try {
        std::string absolute;
        if (MapArgumentA(rootPathName, &absolute) != ERROR_SUCCESS) return DRIVE_NO_ROOT_DIR;
        return DriveTypeOf(absolute);
    } catch (...) {
        return DRIVE_UNKNOWN;
    }
}

DWORD GetLogicalDrives() noexcept { return GetMappedDriveMask(); }

namespace {

std::vector<std::string> MountPointsOfDevice(const std::string& device)
{
    std::vector<std::string> points;
    MountTable table;
    if (LoadMountTable(&table) != ERROR_SUCCESS) return points;
    for (const MountEntry& entry : table.entries) {
        if (!StartsWith(entry.source, "/dev/") || CanonicalDevicePath(entry.source) != device) continue;
        const std::string point = WithTrailingSlash(entry.mountPoint);
        if (std::find(points.begin(), points.end(), point) == points.end()) points.push_back(point);
    }
    return points;
}

// Whether the device (a /dev path) is a loop device, or a partition of one,
// that was detached while open: its file system is no volume any more.
bool IsDetachedLoopPath(const std::string& device)
{
    const std::string name = device.substr(device.rfind('/') + 1);
    return StartsWith(name, "loop") && IsDetachedLoopDevice(name);
}

}  // namespace

HANDLE FindFirstVolumeW(LPWSTR volumeName, DWORD bufferLength) noexcept
{
    return StartNameSearchOf(volumeName, bufferLength, [](std::vector<std::u16string>* names) {
        const std::string dir = GetDevRoot() + "/disk/by-uuid";
        std::vector<std::string> uuids;
        if (!HaveUdevDiskLinks()) {
            for (const std::string& device : ListBlockDevices()) {
                FsIdentity identity;
                if (!IsDetachedLoopPath(device) && ProbeFsIdentity(device, &identity) && !identity.uuid.empty())
                    uuids.push_back(identity.uuid);
            }
        } else if (DIR* stream = opendir(dir.c_str())) {
            while (dirent* entry = readdir(stream)) {
                if (entry->d_name[0] != '.' && !IsDetachedLoopPath(RealPathOr(dir + "/" + entry->d_name)))
                    uuids.push_back(entry->d_name);
            }
            closedir(stream);
        }
        std::sort(uuids.begin(), uuids.end());
        // Two devices can carry one file system (a loop device over a
        // partition): it is one volume.
        uuids.erase(std::unique(uuids.begin(), uuids.end()), uuids.end());
        for (const std::string& uuid : uuids) {
            std::u16string guid;
            if (VolumeGuidFromFsUuid(uuid, &guid)) names->push_back(u"\\\\?\\Volume" + guid + u"\\");
        }
        return DWORD(ERROR_SUCCESS);
    });
}

BOOL FindNextVolumeW(HANDLE findVolume, LPWSTR volumeName, DWORD bufferLength) noexcept
{
    return NextSearchNameOf(findVolume, volumeName, bufferLength);
}

BOOL FindVolumeClose(HANDLE findVolume) noexcept { return CloseNameSearch(findVolume); }

BOOL GetVolumePathNamesForVolumeNameW(LPCWSTR volumeName, LPWSTR volumePathNames, DWORD bufferLength,
                                      DWORD* returnLength) noexcept
{
    if (returnLength) *returnLength = 0;
    if (!volumeName) return FailWithError(ERROR_INVALID_PARAMETER);
    try {
        std::u16string name(volumeName);
        if (name.compare(0, 10, u"\\\\?\\Volume") != 0) return FailWithError(ERROR_INVALID_NAME);
        if (!name.empty() && name.back() == u'\\') name.pop_back();
        std::string device;
        if (!FindDeviceByVolumeGuid(name.substr(10), &device)) return FailWithError(ERROR_FILE_NOT_FOUND);
        return utf16_text::CopyOutMultiString(MountPointsOfDevice(device), volumePathNames, bufferLength, returnLength);
    } catch (...) {
        return FailWithError(ERROR_NOT_ENOUGH_MEMORY);
    }
}

bool VolumeGuidFromFsUuid(const std::string& uuid, std::u16string* guid)
{
    std::string digits;
    for (char c : uuid) {
        if (c == '-') continue;
        if (!isxdigit(static_cast<unsigned char>(c))) return false;
        digits.push_back(static_cast<char>(c >= 'A' && c <= 'F' ? c + 32 : c));
    }
    if (digits.empty() || digits.size() > 32) return false;
    digits.insert(0, 32 - digits.size(), '0');
    std::string text = "{" + digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" +
                       digits.substr(16, 4) + "-" + digits.substr(20, 12) + "}";
    guid->assign(text.begin(), text.end());
    return true;
}

std::string CanonicalDevicePath(const std::string& mountSource)
{
    if (!StartsWith(mountSource, "/dev/")) return mountSource;
    return RealPathOr(DevicePath(mountSource));
}

bool FindFsUuidOfDevice(const std::string& device, std::string* uuid)
{
    if (!HaveUdevDiskLinks()) {
        FsIdentity identity;
        if (!ProbeFsIdentity(device, &identity) || identity.uuid.empty()) return false;
        *uuid = identity.uuid;
        return true;
    }
    return FindDiskLinkOfDevice("by-uuid", device, uuid);
}

bool FindFsLabelOfDevice(const std::string& device, std::string* label)
{
    if (!HaveUdevDiskLinks()) {
        FsIdentity identity;
        if (!ProbeFsIdentity(device, &identity) || identity.label.empty()) return false;
        *label = identity.label;
        return true;
    }
    std::string name;
    if (!FindDiskLinkOfDevice("by-label", device, &name)) return false;
    *label = DecodeUdevName(name);
    return true;
}

namespace {

// Whether the file-system UUID makes the volume GUID (compared without case).
bool UuidMakesGuid(const std::string& uuid, const std::u16string& guid)
{
    std::u16string candidate;
    if (!VolumeGuidFromFsUuid(uuid, &candidate) || candidate.size() != guid.size()) return false;
    for (size_t i = 0; i < guid.size(); ++i) {
        char16_t a = guid[i];
        if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a + 32);
        if (a != candidate[i]) return false;
    }
    return true;
}

}  // namespace

bool FindDeviceByVolumeGuid(const std::u16string& guid, std::string* device)
{
    if (!HaveUdevDiskLinks()) {
        // Where two devices carry the file system (a loop device over a
        // partition), the mounted one is the volume; else the first in
        // name order.
        std::string first;
        for (const std::string& candidate : ListBlockDevices()) {
            FsIdentity identity;
            if (IsDetachedLoopPath(candidate) || !ProbeFsIdentity(candidate, &identity) ||
                !UuidMakesGuid(identity.uuid, guid))
                continue;
            std::string mountPoint;
            if (FindMountPointOfDevice(candidate, &mountPoint)) {
                *device = candidate;
                return true;
            }
            if (first.empty()) first = candidate;
        }
        if (first.empty()) return false;
        *device = first;
        return true;
    }
    const std::string dir = GetDevRoot() + "/disk/by-uuid";
    DIR* stream = opendir(dir.c_str());
    if (!stream) return false;
    bool found = false;
    while (dirent* entry = readdir(stream)) {
        if (entry->d_name[0] == '.') continue;
        if (UuidMakesGuid(entry->d_name, guid) && !IsDetachedLoopPath(RealPathOr(dir + "/" + entry->d_name))) {
            *device = RealPathOr(dir + "/" + entry->d_name);
            found = true;
            break;
        }
    }
    closedir(stream);
    return found;
}

bool FindMountPointOfDevice(const std::string& device, std::string* mountPoint)
{
    MountTable table;
    if (LoadMountTable(&table) != ERROR_SUCCESS) return false;
    const MountEntry* first = nullptr;
    for (const MountEntry& entry : table.entries) {
        if (!StartsWith(entry.source, "/dev/") || CanonicalDevicePath(entry.source) != device) continue;
        if (entry.root == "/") {
            *mountPoint = entry.mountPoint;
            return true;
        }
        if (!first) first = &entry;
    }
    if (!first) return false;
    *mountPoint = first->mountPoint;
    return true;
}

bool FindDeviceOfMountPoint(const std::string& mountPoint, std::string* device)
{
    MountTable table;
    if (LoadMountTable(&table) != ERROR_SUCCESS) return false;
    const MountEntry* entry = table.FindByMountPoint(mountPoint.c_str());
    if (!entry || !StartsWith(entry->source, "/dev/")) return false;
    *device = CanonicalDevicePath(entry->source);
    return true;
}

bool GetPhysicalDrivePath(DWORD index, std::string* device)
{
    // The same numbering as the computer's enumeration of whole disks.
    const std::vector<std::string> disks = ListWholeDisks();
    if (index >= disks.size()) return false;
    *device = GetDevRoot() + "/" + disks[index];
    return true;
}

std::string DiskOfBlockDevice(const std::string& deviceName)
{
    const std::string dir = GetSysRoot() + "/block";
    struct stat st;
    if (stat((dir + "/" + deviceName).c_str(), &st) == 0) return deviceName;
    DIR* stream = opendir(dir.c_str());
    if (!stream) return deviceName;
    std::string disk = deviceName;
    while (dirent* entry = readdir(stream)) {
        if (entry->d_name[0] == '.') continue;
        if (stat((dir + "/" + entry->d_name + "/" + deviceName).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            disk = entry->d_name;
            break;
        }
    }
    closedir(stream);
    return disk;
}

bool IsRemovableDisk(const std::string& disk)
{
    std::string text;
    if (!ReadSmallTextFile(GetSysRoot() + "/block/" + disk + "/removable", &text, 64)) return false;
    return !text.empty() && text[0] == '1';
}

bool IsUsbDisk(const std::string& disk)
{
    const std::string link = RealPathOr(GetSysRoot() + "/block/" + disk);
    return link.find("/usb") != std::string::npos;
}
