// Whether writing below a folder can change the bytes of a source (a block
// device or an image file), as the kernel's tables tell it: the devices a
// folder's file system is written to are followed down through the mount
// table's source (a FUSE file system such as ntfs-3g names its device
// only there), the device of the folder itself, a partition's disk, a
// loop device's backing file and the file system that file lies on, and
// the devices below a device-mapper or md device (its "slaves"). The
// source's own devices are followed the same way, except that the file
// system holding a loop device's backing file is not part of the source:
// writing beside an image leaves the image's bytes as they are.
//
// Two devices are related when they are one device, when one is a
// partition of the other, or when they are partitions of one disk whose
// sector ranges overlap; two files when they are one file. Partitions are
// told by their "partition" entry, not by device numbers, so loop, NVMe
// and MMC partitions (major 259) count as sd ones do.
//
// Everything is read through the system roots of mount_table.h, so tests
// answer it from fake /proc and /sys trees.
#pragma once

#include <string>

// True when writing below targetPath (an existing folder, or one still to
// be made: its nearest existing folder counts) can change the bytes of
// sourcePath; `why` (when not null) then receives how, in a few words
// ("/dev/loop0p1 is a partition of /dev/loop0"). False when no relation is
// found, also for paths that cannot be looked at.
bool StorageRelated(const std::string& sourcePath, const std::string& targetPath, std::string* why);

// The same for a file to be written at filePath (made or replaced): true
// when it is the source itself (one file by device and inode, whatever
// its name), a device node of a device related to the source, or when the
// file system that holds it is related, as for a folder; `why` as above
// ("target on disk.img; disk.img is the source").
bool StorageFileRelated(const std::string& sourcePath, const std::string& filePath, std::string* why);

// Only the first part of that: the file is the source itself or a device
// node of a device related to it (writing it writes the source's bytes).
bool StorageFileIsSource(const std::string& sourcePath, const std::string& filePath, std::string* why);
