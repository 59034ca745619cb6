// The mount table of the running system, read from <proc>/self/mountinfo,
// and the roots of the kernel's information folders.
//
// The platform layer reads /proc, /sys and /dev through the roots kept here
// so that tests can point them at fake trees (a fake mountinfo file, a fake
// /sys/block, a fake /dev/disk/by-uuid). Paths inside the mount table are
// always the system's own ("/dev/sda1", "/mnt/usb"); only the information
// files are read through the roots. DevicePath turns a "/dev/..." path from
// the table into the path under the device root.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/win_types.h"

// One line of mountinfo.
struct MountEntry {
    DWORD mountId = 0;
    DWORD parentId = 0;
    DWORD major = 0;
    DWORD minor = 0;
    std::string root;          // the folder of the file system mounted here ("/" for its top)
    std::string mountPoint;    // where it is mounted, escapes decoded
    std::string mountOptions;  // per-mount options ("rw,nosuid,...")
    std::string fsType;        // "ext4", "vfat", "cifs", "fuseblk", ...
    std::string source;        // "/dev/sda1", "//server/share", "tmpfs", ...
    std::string superOptions;  // per-superblock options

    // True when the mount is read-only ("ro" among the per-mount or the
    // superblock options).
    bool IsReadOnly() const noexcept;
};

// The mounts that hold a path: every entry whose mount point is the path or
// a folder above it, in table order, each by the mount's id and device as
// mountinfo gives them and the length of its mount point. Two answers for
// one path name the same mounts when they are equal: mount ids are unique
// among the mounts present, and the mount point (a folder above the path,
// told by its length) and the device tell a later mount given a freed id.
struct MountHolder {
    DWORD mountId = 0;
    DWORD major = 0;
    DWORD minor = 0;
    size_t mountPointLength = 0;
    bool operator==(const MountHolder&) const = default;
};
struct MountHolders {
    static constexpr uint32_t kMost = 16;
    uint32_t count = 0;  // kMost + 1: more than kMost, never equal to another answer
    MountHolder items[kMost];
    // Whether a mount point lies inside the path's folder (the path up to
    // its last separator): the path itself or anything else in or below
    // that folder. Without one, every path of the folder has these holders.
    // Not compared.
    bool mountInFolder = false;
    bool operator==(const MountHolders& other) const noexcept;
};

// All mounts in mountinfo order (a later mount hides an earlier one on the
// same mount point).
class MountTable {
public:
    std::vector<MountEntry> entries;

    // Replaces the entries by those parsed from mountinfo text. Lines that
    // do not have the mountinfo form are skipped. False only when memory ran
    // short (the table is then empty).
    bool Parse(const char* text, size_t length) noexcept;

    // The mount that holds an absolute, canonical path: the entry with the
    // longest mount point that is the path or a folder above it, the later
    // entry on a tie. Null when none matches (a table without "/").
    const MountEntry* FindForPath(const char* canonicalPath) const noexcept;

    // The last entry mounted exactly on mountPoint (canonical, without a
    // trailing separator except for "/"), or null.
    const MountEntry* FindByMountPoint(const char* mountPoint) const noexcept;

    // The mounts of this table that hold an absolute, canonical path.
    MountHolders HoldersOf(const char* canonicalPath) const noexcept;
};

// Reads <proc>/self/mountinfo into the table. 0, or the Win32 error of the
// failed read (ERROR_NOT_ENOUGH_MEMORY when memory ran short). Over the real
// /proc the table comes from a copy kept until the kernel reports a mount or
// unmount; under a test's root it is read every time.
DWORD LoadMountTable(MountTable* table) noexcept;

// The mount point of the mount that holds an absolute, canonical path, as
// LoadMountTable + FindForPath answer it, without copying the table: empty
// when no mount matches. 0 or the error of the table's read.
DWORD FindMountPointOfPath(const char* canonicalPath, std::string* mountPoint) noexcept;

// The mounts that hold an absolute, canonical path in the table as the last
// GetMountTableGeneration left it (the kernel's change reports are not asked
// again: call it right after asking the generation), without copying it. 0
// or the error of the table's read.
DWORD FindMountHoldersOfPath(const char* canonicalPath, MountHolders* holders) noexcept;

// How many times the table was read from <proc>/self/mountinfo by this
// process (the kept copy's reads included): tests tell by it that an
// unchanged table is not read again.
uint64_t GetMountTableReadCount() noexcept;

// Reads the table from <proc>/self/mountinfo now, past the kept copy.
DWORD ReadMountTable(MountTable* table) noexcept;

// A number that changes when the mount table changed: compare it with the
// one taken before an earlier read of the table to tell whether a copy made
// from that read is out of date. Over the real /proc it counts the mounts and
// unmounts the kernel reported; under a test's root it is taken from the
// table's text.
uint64_t GetMountTableGeneration() noexcept;

// Decodes the octal escapes of mountinfo fields ("\040" is a blank).
std::string DecodeMountField(const char* field, size_t length);

// The roots of the kernel's information folders, "/proc", "/sys" and "/dev"
// unless a test set others. A null or empty argument restores that root.
void SetSystemRootsForTest(const char* procRoot, const char* sysRoot, const char* devRoot) noexcept;
void ResetSystemRootsForTest() noexcept;
std::string GetProcRoot();
std::string GetSysRoot();
std::string GetDevRoot();

// A "/dev/..." path of the system turned into the same path under the
// device root; any other path is answered unchanged.
std::string DevicePath(const std::string& systemPath);

// Reads a small text file whole (at most maxBytes); false when it cannot be
// read. Used for mountinfo and the one-line files of /sys.
bool ReadSmallTextFile(const std::string& path, std::string* text, size_t maxBytes = 1 << 20);
