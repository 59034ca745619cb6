// The kernel's block devices seen as volumes, for the volume list of the
// drive code. Shaped after the Windows volume calls where Windows has one:
//
// - QueryDosDeviceW answers the device behind a volume GUID name or a mapped
//   drive letter: the canonical block device path under the device root
//   ("/dev/sda1"), as Windows answers "\Device\HarddiskVolume1";
// - FindFirstVolumeMountPointW lists the folders of a volume where other
//   block-device file systems are mounted, relative to the folder the volume
//   itself is first mounted on (mountinfo order), each with a trailing "/";
//   only mounts whose parent is that first mount count, as Windows lists only
//   the mount points stored on the volume itself;
// - FindFirstBlockVolumeW walks <sys>/class/block in name order and answers
//   every device that can hold a volume: a partition (the two-sector stub of
//   an extended partition left out), an attached loop device without
//   partitions of its own, and any other device whose file system has a UUID
//   (a file system on a whole disk, md, device mapper) or, where no UUID
//   links exist, that is mounted; a loop device detached while still open,
//   and its partitions, are left out (IsDetachedLoopDevice);
// - GetSwapAreasW answers the lines of <proc>/swaps after its header, as the
//   kernel writes them (blanks in names stay "\040"), as a multi-string.
//
// Device paths are paths under the device root with symbolic links
// resolved, the form the rest of the layer uses (volume_api.h).
#pragma once

#include "platform/win32/win_types.h"

// "Volume{G}" (with or without a "\\?\" or "\??\" prefix) or "X:" of a mapped
// letter -> the device path, followed by two terminators. Answers the
// characters stored, terminators included; 0 with ERROR_FILE_NOT_FOUND for a
// name that leads to no block device, ERROR_INSUFFICIENT_BUFFER when the
// buffer is too small, ERROR_INVALID_PARAMETER for null arguments.
DWORD QueryDosDeviceW(LPCWSTR deviceName, LPWSTR targetPath, DWORD maxChars) noexcept;
// Test seam: QueryDosDeviceW answers the volume of this name (a "Volume{G}"
// name in any of the forms above) as gone, as when the volume leaves between
// the volume list and the query and comes back before it is opened. Null
// ends it.
void SetVolumeNameGoneForTest(LPCWSTR volumeName) noexcept;

// rootPathName is "\\?\Volume{G}\". INVALID_HANDLE_VALUE with
// ERROR_NO_MORE_FILES when the volume holds no mount point (or is not
// mounted), ERROR_FILE_NOT_FOUND for an unknown volume, ERROR_INVALID_NAME
// for a name that is no volume GUID path, ERROR_FILENAME_EXCED_RANGE for a
// buffer that is too small.
HANDLE FindFirstVolumeMountPointW(LPCWSTR rootPathName, LPWSTR volumeMountPoint, DWORD bufferLength) noexcept;
BOOL FindNextVolumeMountPointW(HANDLE findMountPoint, LPWSTR volumeMountPoint, DWORD bufferLength) noexcept;
BOOL FindVolumeMountPointClose(HANDLE findMountPoint) noexcept;

// The devices that can hold volumes; ERROR_NO_MORE_FILES at the end.
HANDLE FindFirstBlockVolumeW(LPWSTR devicePath, DWORD bufferLength) noexcept;
BOOL FindNextBlockVolumeW(HANDLE findVolume, LPWSTR devicePath, DWORD bufferLength) noexcept;
BOOL FindBlockVolumeClose(HANDLE findVolume) noexcept;

// The lines of the swap table as a multi-string ended by one more
// terminator. returnLength receives the characters needed; ERROR_MORE_DATA
// when the buffer is too small, the read error when the table cannot be read.
BOOL GetSwapAreasW(LPWSTR buffer, DWORD bufferLength, DWORD* returnLength) noexcept;

// The canonical device path of a "/dev/..." path of the system (the form the
// kernel's tables use). Characters stored without the terminator, 0 on
// failure (ERROR_FILE_NOT_FOUND for a path outside /dev,
// ERROR_INSUFFICIENT_BUFFER).
DWORD GetCanonicalDevicePathW(LPCWSTR systemPath, LPWSTR devicePath, DWORD bufferLength) noexcept;

// The file a loop device ("/dev/loopN") reads, as the kernel names it;
// ERROR_FILE_NOT_FOUND for another device or a loop device without one.
BOOL GetLoopBackingFileW(LPCWSTR devicePath, LPWSTR file, DWORD bufferLength) noexcept;

// The file-system label of a device (its <dev>/disk/by-label name);
// ERROR_FILE_NOT_FOUND when it has none.
BOOL GetBlockDeviceLabelW(LPCWSTR devicePath, LPWSTR label, DWORD bufferLength) noexcept;
