// Mounting volumes and making loop devices for the local computer's
// mounter. Linux has no drive letters: a volume is mounted at a fresh
// folder under the program's own mount base with mount(2) and unmounted
// with umount2; a partition that the kernel has no device for gets a loop
// device over its disk with the partition's offset and size limit. All of
// it needs root (ERROR_ACCESS_DENIED otherwise, from the kernel's EPERM).
#pragma once

#include <cstdint>

#include "platform/win32/win_types.h"

// The mount base: "/run/<maker>/mounts" unless a test set another; created
// 0700 on first use, and refused (ERROR_ACCESS_DENIED) when it is a link,
// not a folder, or not the effective user's.
void SetMountBaseForTest(const char* folder) noexcept;

// Mounts the block device read-write (read-only with readOnly) at a new
// folder under the mount base, trying each block file system the kernel
// knows (<proc>/filesystems without "nodev") until one takes it. The folder
// (terminated) goes to mountPoint. FALSE with the Win32 error of the last
// attempt; the new folder is removed again on failure.
BOOL MountBlockDeviceW(LPCWSTR devicePath, BOOL readOnly, LPWSTR mountPoint, DWORD capacity) noexcept;

// Unmounts the file system mounted at the folder (umount2, no force); a
// folder under the mount base is removed afterwards.
BOOL UnmountFolderW(LPCWSTR mountPoint) noexcept;

// A new loop device over the file or device at backingPath showing `size`
// bytes from `offset` (size 0: to the end); its path goes to devicePath.
BOOL CreateLoopDeviceW(LPCWSTR backingPath, uint64_t offset, uint64_t size, BOOL readOnly, LPWSTR devicePath,
                       DWORD capacity) noexcept;

// Detaches a loop device made by CreateLoopDeviceW. The kernel detaches it
// once nobody holds it open; the call waits up to 2 s for that.
BOOL DetachLoopDeviceW(LPCWSTR devicePath) noexcept;

// The offset and size limit of an attached loop device (tests, checks).
BOOL GetLoopDeviceRange(LPCWSTR devicePath, uint64_t* offset, uint64_t* size) noexcept;

// Whether the kernel's mount table has the block device mounted exactly at
// the folder (trailing separators ignored; the device's links resolved).
BOOL IsDeviceMountedAtW(LPCWSTR devicePath, LPCWSTR folder) noexcept;
