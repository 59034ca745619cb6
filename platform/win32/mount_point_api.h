// The Windows calls that change the system's name space of volumes:
// volume mount points and DOS device names. On Linux the program mounts
// and names nothing (mounting is the administrator's), so each refuses with
// ERROR_NOT_SUPPORTED after checking its arguments (ERROR_INVALID_PARAMETER
// for a missing one). They exist so that the run-time holders of the drive
// code bind them and their callers take the documented failure path.
#pragma once

#include "platform/win32/win_types.h"

constexpr DWORD DDD_RAW_TARGET_PATH = 0x1;
constexpr DWORD DDD_REMOVE_DEFINITION = 0x2;
constexpr DWORD DDD_EXACT_MATCH_ON_REMOVE = 0x4;
constexpr DWORD DDD_NO_BROADCAST_SYSTEM = 0x8;

BOOL SetVolumeMountPointW(LPCWSTR volumeMountPoint, LPCWSTR volumeName) noexcept;
BOOL DeleteVolumeMountPointW(LPCWSTR volumeMountPoint) noexcept;
BOOL DefineDosDeviceW(DWORD flags, LPCWSTR deviceName, LPCWSTR targetPath) noexcept;

// The device a kernel link leads to: a name under the device root
// ("/dev/disk/by-uuid/...", "/dev/sda1") resolves to its canonical device
// path; "/sys/dev/block/M:m" (under the sysfs root) to the device path of
// the block device it names; "/sys/block/<disk>/Partition<N>" to the
// disk's partition number N (storage_enumeration.h). Answers the characters stored without the
// terminator; 0 with ERROR_FILE_NOT_FOUND for other names and links that
// lead nowhere, ERROR_INSUFFICIENT_BUFFER when the path does not fit.
DWORD ResolveDeviceLinkW(LPCWSTR name, LPWSTR buffer, DWORD bufferLength) noexcept;
