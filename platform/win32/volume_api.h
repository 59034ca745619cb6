// Volume queries shaped after the Windows calls, answered from statvfs, the
// mount table (mount_table.h) and the kernel's device folders:
//
// - the volume of a path is the mount that holds it; its root folder is the
//   mount point, answered with a trailing "/" ("/", "/mnt/usb/");
// - the volume name is "\\?\Volume{G}\", G made from the file system's UUID
//   (the name of its /dev/disk/by-uuid entry) by VolumeGuidFromFsUuid; a
//   file system without a UUID (tmpfs, overlay, network shares) has none;
// - the label is the name of the device's /dev/disk/by-label entry (udev's
//   "\xNN" escapes decoded);
// - where udev keeps no /dev/disk/by-uuid folder at all (containers, CI),
//   UUIDs and labels are read from the devices of /sys/class/block by a
//   read-only superblock probe (fs_probe.h), which gives the same names;
// - the file-system name is the Windows name where there is one ("NTFS",
//   "FAT32", "FAT", "exFAT", "CDFS", "UDF"), else the Linux type ("ext4");
//   FAT32 and FAT are told apart by the cluster count (65525 and above is
//   FAT32), NTFS on fuseblk by the boot sector's OEM name when readable;
// - the flags tell case sensitivity the Linux way: names compare by case
//   (FILE_CASE_SENSITIVE_SEARCH) except on FAT, exFAT, HFS+ and SMB shares;
// - the drive type is DRIVE_REMOTE for network file systems, DRIVE_RAMDISK
//   for tmpfs and ramfs, DRIVE_CDROM for iso9660/udf or an "sr" device,
//   DRIVE_REMOVABLE when /sys/block/<disk>/removable is 1, DRIVE_UNKNOWN for
//   the kernel's own file systems (proc, sysfs, ...), DRIVE_FIXED otherwise,
//   and DRIVE_NO_ROOT_DIR for a path that does not exist.
//
// The calls accept any existing path on a volume where Windows wants the
// volume's root; paths go through the path mapping (path_mapping.h).
// ULARGE_INTEGER results are passed as ULONGLONG, which has its layout.
#pragma once

#include <string>

#include "platform/win32/win_types.h"

constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

constexpr DWORD FILE_CASE_SENSITIVE_SEARCH = 0x00000001;
constexpr DWORD FILE_CASE_PRESERVED_NAMES = 0x00000002;
constexpr DWORD FILE_UNICODE_ON_DISK = 0x00000004;
constexpr DWORD FILE_PERSISTENT_ACLS = 0x00000008;
constexpr DWORD FILE_SUPPORTS_SPARSE_FILES = 0x00000040;
constexpr DWORD FILE_SUPPORTS_REPARSE_POINTS = 0x00000080;
constexpr DWORD FILE_READ_ONLY_VOLUME = 0x00080000;
constexpr DWORD FILE_SUPPORTS_HARD_LINKS = 0x00400000;

// The mount point of the volume that holds the path, with a trailing "/".
// The path need not exist (its deepest existing folder decides).
// ERROR_FILENAME_EXCED_RANGE when the buffer is too small.
BOOL GetVolumePathNameW(LPCWSTR fileName, LPWSTR volumePathName, DWORD bufferLength) noexcept;
BOOL GetVolumePathNameA(LPCSTR fileName, LPSTR volumePathName, DWORD bufferLength) noexcept;

// "\\?\Volume{G}\" of the file system mounted exactly at the folder;
// ERROR_NOT_A_REPARSE_POINT when nothing is mounted there, ERROR_FILE_NOT_FOUND
// when its file system has no UUID.
BOOL GetVolumeNameForVolumeMountPointW(LPCWSTR volumeMountPoint, LPWSTR volumeName, DWORD bufferLength) noexcept;
BOOL GetVolumeNameForVolumeMountPointA(LPCSTR volumeMountPoint, LPSTR volumeName, DWORD bufferLength) noexcept;

// Label, serial number (the last 8 hex digits of the UUID, else the low half
// of the file-system id), longest component, flags and file-system name of
// the volume that holds rootPathName (null: the current folder). Each out
// argument may be null.
BOOL GetVolumeInformationW(LPCWSTR rootPathName, LPWSTR volumeNameBuffer, DWORD volumeNameSize,
                           DWORD* volumeSerialNumber, DWORD* maximumComponentLength, DWORD* fileSystemFlags,
                           LPWSTR fileSystemNameBuffer, DWORD fileSystemNameSize) noexcept;
BOOL GetVolumeInformationA(LPCSTR rootPathName, LPSTR volumeNameBuffer, DWORD volumeNameSize, DWORD* volumeSerialNumber,
                           DWORD* maximumComponentLength, DWORD* fileSystemFlags, LPSTR fileSystemNameBuffer,
                           DWORD fileSystemNameSize) noexcept;

// Free bytes for the caller (f_bavail), total bytes and total free bytes.
BOOL GetDiskFreeSpaceExW(LPCWSTR directoryName, ULONGLONG* freeBytesAvailableToCaller, ULONGLONG* totalNumberOfBytes,
                         ULONGLONG* totalNumberOfFreeBytes) noexcept;
BOOL GetDiskFreeSpaceExA(LPCSTR directoryName, ULONGLONG* freeBytesAvailableToCaller, ULONGLONG* totalNumberOfBytes,
                         ULONGLONG* totalNumberOfFreeBytes) noexcept;
// The old form: 512-byte sectors, clusters of the file system's fragment
// size; counts above 32 bits are cut to 0xFFFFFFFF.
BOOL GetDiskFreeSpaceW(LPCWSTR rootPathName, DWORD* sectorsPerCluster, DWORD* bytesPerSector,
                       DWORD* numberOfFreeClusters, DWORD* totalNumberOfClusters) noexcept;
BOOL GetDiskFreeSpaceA(LPCSTR rootPathName, DWORD* sectorsPerCluster, DWORD* bytesPerSector,
                       DWORD* numberOfFreeClusters, DWORD* totalNumberOfClusters) noexcept;

UINT GetDriveTypeW(LPCWSTR rootPathName) noexcept;
UINT GetDriveTypeA(LPCSTR rootPathName) noexcept;

// The mapped drive letters (path_mapping.h), bit 0 for A:.
DWORD GetLogicalDrives() noexcept;

// The volumes of the computer: every file system with a UUID (an entry of
// <dev>/disk/by-uuid, or without that folder one the probe finds, in UUID
// order, each once), mounted or not, as "\\?\Volume{G}\".
// FindNextVolumeW answers ERROR_NO_MORE_FILES at the end; a buffer that is
// too small ERROR_FILENAME_EXCED_RANGE.
HANDLE FindFirstVolumeW(LPWSTR volumeName, DWORD bufferLength) noexcept;
BOOL FindNextVolumeW(HANDLE findVolume, LPWSTR volumeName, DWORD bufferLength) noexcept;
BOOL FindVolumeClose(HANDLE findVolume) noexcept;

// The folders a volume is mounted on, each with a trailing "/" and its
// terminator, the list ended by one more terminator (an unmounted volume
// gives the empty list). returnLength receives the characters the list
// needs; a buffer that is too small answers ERROR_MORE_DATA. A name that is
// no volume GUID path answers ERROR_INVALID_NAME, an unknown volume
// ERROR_FILE_NOT_FOUND.
BOOL GetVolumePathNamesForVolumeNameW(LPCWSTR volumeName, LPWSTR volumePathNames, DWORD bufferLength,
                                      DWORD* returnLength) noexcept;

// ---------------------------------------------------------------------------
// Block devices and file-system identities, shared with the path mapping and
// the storage query of DeviceIoControl. Device paths here are paths under
// the device root (GetDevRoot), with symbolic links resolved.

// The volume GUID of a file-system UUID, with braces. A standard 36-character
// UUID keeps its groups; a shorter hexadecimal serial ("ABCD-1234" of FAT,
// the 16 digits of NTFS) is left-padded with zeros to 32 digits and grouped
// 8-4-4-4-12. Letters are lower case. False for a UUID with other characters
// or more than 32 digits.
bool VolumeGuidFromFsUuid(const std::string& uuid, std::u16string* guid);

// The canonical device path of a mount source ("/dev/sda1" -> the real path
// of <dev>/sda1); other sources are answered unchanged.
std::string CanonicalDevicePath(const std::string& mountSource);

// By-uuid and by-label names of a device (without <dev>/disk/by-uuid: the
// UUID and label its probe finds); false when it has none.
bool FindFsUuidOfDevice(const std::string& device, std::string* uuid);
bool FindFsLabelOfDevice(const std::string& device, std::string* label);

// The device of the file system whose volume GUID is guid (compared without
// case, braces included); without <dev>/disk/by-uuid the device of
// <sys>/class/block whose probe finds that UUID, a mounted one before the
// others, else the first in name order.
bool FindDeviceByVolumeGuid(const std::u16string& guid, std::string* device);

// The first mount point of the device's file system (its top folder when
// mounted several times).
bool FindMountPointOfDevice(const std::string& device, std::string* mountPoint);

// The device of the file system mounted exactly at the canonical folder.
bool FindDeviceOfMountPoint(const std::string& mountPoint, std::string* device);

// The Nth whole disk of <sys>/block in natural name order (ListWholeDisks of
// storage_enumeration.h), as a device path.
bool GetPhysicalDrivePath(DWORD index, std::string* device);

// The whole disk a block device belongs to ("sda1" -> "sda"), by <sys>/block.
std::string DiskOfBlockDevice(const std::string& deviceName);

// <sys>/block/<disk>/removable is 1.
bool IsRemovableDisk(const std::string& disk);

// Whether the disk hangs on a USB bus (its /sys/block link leads through a
// "usb" device).
bool IsUsbDisk(const std::string& disk);
