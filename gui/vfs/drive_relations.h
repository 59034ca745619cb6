// Whether the drive that holds a path is, or overlaps, a given drive, so
// that windows can warn before writing onto the disk being scanned.
#pragma once

#include <cstdint>

#include "gui/vfs/virtual_path.h"

// The drive index of the volume whose mount point holds the path (on its
// provider's engine VFS, or on the OS mount points when it has none); a
// mount point holds a path only at a component boundary. -1 for a null
// path, without a drive array, or when no volume holds it.
int driveIndexForPath(const VirtualPathPtr& path);

// A drive's byte range within its parent drive: offset and size -1 when the
// drive infos (and those of its equal drives) give none.
class CDriveExtent {
public:
    explicit CDriveExtent(int driveIndex);

    int driveIndex() const { return m_drive; }
    int64_t offset() const { return m_offset; }
    int64_t size() const { return m_size; }
    void setOffset(int64_t offset) { m_offset = offset; }

    // True when `target` is this drive or lies below it; the offsets of the
    // drives on the way down are added to `offset`.
    bool offsetTo(int target, int64_t& offset) const;
    // Ranges touching at an end count as overlapping.
    bool overlaps(const CDriveExtent& other) const;
    bool overlaps(int driveIndex) const { return overlaps(CDriveExtent(driveIndex)); }

private:
    bool offsetTo(int target, int64_t& offset, int depth) const;

    int m_drive;
    int64_t m_offset = -1;
    int64_t m_size = -1;
};

// Whether drive A is B, one of B's equal drives, or (upward) lies within one
// of B's parents where it overlaps B, or (downward) is related to one of
// B's children. A computer B is related to nothing.
bool driveRelatedTo(int driveA, bool upward, int driveB);

// Whether the drive that holds the path is related to the drive, looked up
// from either side, or the system's storage relates the path's file system
// to the device or image file that the drive is read from (the engine's
// TargetLiesOnSource: partitions of loop devices, a loop device reading
// the source image, device mapper, a FUSE mount of the source); false for
// -1.
bool drivesRelated(const VirtualPathPtr& path, int driveIndex);

// Whether writing the file at the path writes the bytes the drive is read
// from: the path names that image file or device itself (by identity, not
// by name) or a device node of a device related to it; false for -1.
bool pathIsDriveSource(const VirtualPathPtr& path, int driveIndex);
