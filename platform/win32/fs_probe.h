// File-system identities read from the block devices themselves, for
// machines without udev (containers, CI), where no <dev>/disk/by-uuid
// links tell a file system's UUID and label.
//
// The probe is libblkid's low-level superblock probe: it only opens the
// device read-only and reads superblock areas, never writes. It answers the
// same file systems udev links in by-uuid and by-label: those whose usage is
// "filesystem", "other" (swap) or "crypto"; members of RAID sets and volume
// groups ("raid") are no volumes of their own. Each call reads the device
// again, except inside a BlockDevicePass (block_device_pass.h), which reads
// each device once.
#pragma once

#include <string>
#include <vector>

struct FsIdentity {
    std::string uuid;   // as libblkid writes it ("1b4e28ba-2fa1-...", "ABCD-1234")
    std::string label;  // raw bytes of the label, empty when it has none
};

// Probes one device path (a block device, or a regular file holding an
// image). False, and identity untouched, when it cannot be opened, is no
// block device or regular file, holds no file system (or more than one
// signature that contradict each other) or a file system of another usage.
// A device of the device root whose <sys>/class/block entry gives the size
// 0 (a free loop device, a drive without a medium) is not even opened.
bool ProbeFsIdentity(const std::string& device, FsIdentity* identity);

// The devices the kernel lists in <sys>/class/block, in name order, as
// paths under the device root (GetDevRoot) with symbolic links resolved;
// those without a node there are left out.
std::vector<std::string> ListBlockDevices();

// Test hook: called with the path of each device ProbeFsIdentity reads
// (not for the answers a pass kept). Null removes it.
void SetFsProbeObserverForTest(void (*observer)(const std::string& device)) noexcept;
