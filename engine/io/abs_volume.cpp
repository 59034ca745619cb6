#include "engine/io/abs_volume.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "engine/io/abs_os_api.h"
#include "engine/runtime/byte_order.h"
#include "engine/runtime/os_info.h"
#include "engine/runtime/string_routines.h"
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/volume_api.h"
#include "platform/win32/win_errors.h"

namespace {

// The sizes of a volume record from GetDiskFreeSpaceEx.
void SetSizes(AbsVolumeInfo* info, ULONGLONG caller, ULONGLONG total, ULONGLONG totalFree) noexcept
{
    info->freeBytesForCaller = static_cast<int64_t>(caller);
    info->totalBytes = total;
    info->totalFreeBytes = totalFree;
}

// The sizes from the older cluster counts, for systems without
// GetDiskFreeSpaceEx; they are filled but not marked valid.
void SetSizesFromClusters(AbsVolumeInfo* info, DWORD sectorsPerCluster, DWORD bytesPerSector, DWORD freeClusters,
                          DWORD totalClusters) noexcept
{
    const uint64_t cluster = static_cast<uint64_t>(sectorsPerCluster) * bytesPerSector;
    info->freeBytesForCaller = static_cast<int64_t>(cluster * freeClusters);
    info->totalFreeBytes = cluster * freeClusters;
    info->totalBytes = cluster * totalClusters;
}

template <typename Char>
size_t Length(const Char* text) noexcept
{
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

bool IsSeparator(char16_t c) noexcept { return c == u'\\' || c == u'/'; }

// Cuts trailing separators, keeping a root made of one separator.
template <typename Char>
void CutTrailingSeparators(Char* text) noexcept
{
    size_t n = Length(text);
    while (n > 1 && IsSeparator(static_cast<char16_t>(text[n - 1]))) text[--n] = 0;
}

// The path with a "\" at its end, as a new block.
template <typename Char>
Char* WithSeparator(const Char* path) noexcept
{
    const size_t n = Length(path);
    const bool add = n == 0 || path[n - 1] != '\\';
    auto* copy = static_cast<Char*>(malloc((n + 2) * sizeof(Char)));
    if (!copy) return nullptr;
    std::memcpy(copy, path, n * sizeof(Char));
    if (add) copy[n] = '\\';
    copy[n + (add ? 1 : 0)] = 0;
    return copy;
}

bool IsDriveRoot(const char16_t* text) noexcept
{
    const char16_t c = text[0];
    return ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) && text[1] == u':' && IsSeparator(text[2]);
}

bool StartsWith(const char16_t* text, const char16_t* prefix) noexcept
{
    for (; *prefix != 0; ++prefix, ++text) {
        if (*text != *prefix) return false;
    }
    return true;
}

// The file-system kind and largest file size of a Windows file-system name.
bool KindOfFsName(const char16_t* name, int32_t* kind, int64_t* maxFileSize) noexcept
{
    if (StartsWith(name, u"FAT32")) {
        *kind = kAbsFsFat32;
    } else if (StartsWith(name, u"FAT")) {
        *kind = kAbsFsFat;
    } else if (std::u16string_view(name) == u"NTFS") {
        *kind = kAbsFsNtfs;
    } else if (std::u16string_view(name) == u"exFAT") {
        *kind = kAbsFsExFat;
    } else {
        return false;
    }
    *maxFileSize = (*kind == kAbsFsFat || *kind == kAbsFsFat32) ? 0xFFFFFFFFll : -1;
    return true;
}

// The work of the query; the root folder, volume name, label and
// file-system name are written to the record.
uint32_t QueryWide(const char16_t* path, uint32_t wanted, AbsVolumeInfo* info) noexcept
{
    char16_t* withSeparator = WithSeparator(path);
    if (!withSeparator) return 0;
    uint32_t valid = 0;
    const CWin32VolumePathApi& volumePath = GetVolumePathApi();
    if (volumePath.IsAvailable()) {
        if (volumePath.Wide()(withSeparator, info->rootFolder, kAbsVolPathUnits)) valid |= kAbsVolRoot;
    } else {
        char16_t full[kAbsVolPathUnits];
        const DWORD n = GetFullPathNameW(withSeparator, kAbsVolPathUnits, full, nullptr);
        if (n > 0 && n < kAbsVolPathUnits && IsDriveRoot(full)) {
            full[3] = 0;
            CopyWideStringN(info->rootFolder, full, kAbsVolPathUnits);
            valid |= kAbsVolRoot;
        }
    }
    free(withSeparator);
    if ((valid & kAbsVolRoot) == 0) return 0;
    const char16_t* root = info->rootFolder;

    if ((wanted & kAbsVolDriveTypeWanted) != 0) valid |= DriveTypeToVolumeFlags(info, GetDriveTypeW(root));
    if ((wanted & kAbsVolRemovableOrUsb) != 0) {
        info->removableOrUsb = IsRemovableOrUsbVolume(root) ? 1 : 0;
        valid |= kAbsVolRemovableOrUsb;
    }
    if ((wanted & kAbsVolInformationWanted) != 0) {
        char16_t label[kAbsVolTextUnits];
        char16_t fsName[kAbsVolPathUnits];
        DWORD serial = 0;
        DWORD maxComponent = 0;
        DWORD fsFlags = 0;
        if (GetVolumeInformationW(root, label, kAbsVolTextUnits, &serial, &maxComponent, &fsFlags, fsName,
                                  kAbsVolPathUnits)) {
            CopyWideStringN(info->label, label, kAbsVolTextUnits);
            CopyWideStringN(info->fsName, fsName, kAbsVolTextUnits);
            info->maxComponentLength = maxComponent;
            valid |= kAbsVolInformation;
            if (KindOfFsName(info->fsName, &info->fsKind, &info->maxFileSize)) valid |= kAbsVolFsKind;
            if (GetOsInfo().kindNT > kOsNt2000) {
                info->readOnly = (fsFlags & FILE_READ_ONLY_VOLUME) != 0 ? 1 : 0;
                valid |= kAbsVolReadOnly;
            }
        }
    }
    if ((wanted & kAbsVolName) != 0) {
        PFN_GetVolumeNameForVolumeMountPointW volumeName = GetVolumeNameForMountPointEntry();
        if (volumeName) {
            if (volumeName(root, info->volumeName, kAbsVolPathUnits)) {
                const size_t n = Length(info->volumeName);
                if (n > 1 && IsSeparator(info->volumeName[n - 1])) info->volumeName[n - 1] = 0;
                valid |= kAbsVolName;
            }
        } else {
            char16_t device[kAbsVolPathUnits + 4] = u"\\\\.\\";
            CopyWideStringN(device + 4, root, kAbsVolPathUnits);
            const size_t n = Length(device);
            if (n > 4) device[n - 1] = 0;
            CopyWideStringN(info->volumeName, device, kAbsVolPathUnits);
        }
    }
    if ((wanted & kAbsVolSizes) != 0) {
        PFN_GetDiskFreeSpaceExW freeSpace = GetDiskFreeSpaceExEntry();
        ULONGLONG caller = 0;
        ULONGLONG total = 0;
        ULONGLONG totalFree = 0;
        if (freeSpace) {
            if (freeSpace(root, &caller, &total, &totalFree)) {
                SetSizes(info, caller, total, totalFree);
                valid |= kAbsVolSizes;
            }
        } else {
            DWORD sectorsPerCluster = 0;
            DWORD bytesPerSector = 0;
            DWORD freeClusters = 0;
            DWORD totalClusters = 0;
            if (GetDiskFreeSpaceW(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters))
                SetSizesFromClusters(info, sectorsPerCluster, bytesPerSector, freeClusters, totalClusters);
        }
    }
    CutTrailingSeparators(info->rootFolder);
    return valid;
}

// Both widths lay out their leading numbers alike, up to the root folder.
static_assert(offsetof(AbsVolumeInfo, rootFolder) == offsetof(AbsVolumeInfoA, rootFolder));
static_assert(offsetof(AbsVolumeInfo, maxFileSize) == offsetof(AbsVolumeInfoA, maxFileSize));

// The numbers of a volume record into one of the other width.
template <class From, class To>
void CopyNumbers(const From& from, To* to) noexcept
{
    std::memcpy(to, &from, offsetof(From, rootFolder));
    to->totalBytes = from.totalBytes;
    to->totalFreeBytes = from.totalFreeBytes;
    to->freeBytesForCaller = from.freeBytesForCaller;
}

}  // namespace

template <typename Info>
uint32_t DriveTypeToVolumeFlags(Info* info, uint32_t driveType) noexcept
{
    info->removable = (driveType == DRIVE_REMOVABLE || driveType == DRIVE_CDROM || driveType == DRIVE_UNKNOWN ||
                       driveType == DRIVE_NO_ROOT_DIR)
                          ? 1
                          : 0;
    info->network = driveType == DRIVE_REMOTE ? 1 : 0;
    char16_t letter = static_cast<char16_t>(static_cast<unsigned char>(info->rootFolder[0]));
    if (letter >= u'a' && letter <= u'z') letter = static_cast<char16_t>(letter - 32);
    info->floppy =
        (driveType == DRIVE_REMOVABLE && (letter == u'A' || letter == u'B') && info->rootFolder[1] == ':') ? 1 : 0;
    info->cdrom = driveType == DRIVE_CDROM ? 1 : 0;
    return kAbsVolDriveType;
}

template uint32_t DriveTypeToVolumeFlags<AbsVolumeInfo>(AbsVolumeInfo*, uint32_t) noexcept;
template uint32_t DriveTypeToVolumeFlags<AbsVolumeInfoA>(AbsVolumeInfoA*, uint32_t) noexcept;

bool IsRemovableOrUsbVolume(const char16_t* rootFolder) noexcept
{
    if (!rootFolder || rootFolder[0] == 0) return false;
    const UINT type = GetDriveTypeW(rootFolder);
    if (type == DRIVE_REMOVABLE || type == DRIVE_CDROM) return true;
    if (type != DRIVE_FIXED) return false;
    // The volume's device: "\\.\" and the root without its trailing separator.
    char16_t device[kAbsVolPathUnits + 4] = u"\\\\.\\";
    CopyWideStringN(device + 4, rootFolder, kAbsVolPathUnits);
    CutTrailingSeparators(device + 4);
    ScopedErrorModeSuppress quiet;
    HANDLE handle = CreateFileW(device, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    uint8_t query[12] = {};  // StorageDeviceProperty, PropertyStandardQuery
    uint8_t descriptor[kStorageDeviceDescriptorSize] = {};
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(handle, IOCTL_STORAGE_QUERY_PROPERTY, query, sizeof(query), descriptor,
                                    sizeof(descriptor), &returned, nullptr);
    CloseHandle(handle);
    if (!ok || returned < kStorageDescriptorBusTypeOffset + 4) return false;
    const uint32_t busType = Le32(descriptor + kStorageDescriptorBusTypeOffset);
    return busType == BusTypeUsb;
}

uint32_t AbsGetVolumeInfo(const char16_t* path, uint32_t wanted, AbsVolumeInfo* info, uint32_t) noexcept
{
    if (!path || path[0] == 0 || wanted == 0 || !info) return 0;
    ScopedErrorModeSuppress quiet;
    return QueryWide(path, wanted, info);
}

uint32_t AbsGetVolumeInfoA(const char* path, uint32_t wanted, AbsVolumeInfoA* info, uint32_t flags) noexcept
{
    if (!path || path[0] == 0 || wanted == 0 || !info) return 0;
    AbsAnsiText widePath(path);
    auto* wide = static_cast<AbsVolumeInfo*>(calloc(1, sizeof(AbsVolumeInfo)));
    uint32_t valid = 0;
    if (widePath.Get() && wide) {
        // The numbers the query does not answer stay as the caller had them.
        CopyNumbers(*info, wide);
        valid = AbsGetVolumeInfo(widePath.Get(), wanted, wide, flags);
        CopyNumbers(*wide, info);
        if ((valid & kAbsVolRoot) != 0) AbsWideToAnsi(wide->rootFolder, info->rootFolder, kAbsVolPathUnits);
        if (wide->volumeName[0] != 0) AbsWideToAnsi(wide->volumeName, info->volumeName, kAbsVolPathUnits);
    }
    free(wide);
    return valid;
}
