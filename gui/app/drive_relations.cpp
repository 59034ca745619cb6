/*
 * Decides whether two drives are related by walking the parent or child relations from one in
 * search of the other, accepting its listed equals at each step. On the way up, a drive found
 * elsewhere below a parent counts only if the two extents overlap. CDriveExtent supplies those
 * extents, and its offset search sums the offsets of the drives it passes.
 */
#include "gui/app/drive_relations.h"

#include <QList>

#include "gui/tasks/drive_handle.h"
#include "gui/tasks/drive_info.h"
#include "gui/tasks/drive_properties.h"

namespace {

// Relations form a tree in a sound array; a damaged one could loop, so the
// walks stop at this depth.
constexpr int kMaxDepth = 64;

// A value of -1 means unknown. Only then are the equal drives asked, and the first non-negative
// answer wins: own -1 with equals reading -1 and 2048 gives 2048.
int64_t firstKnown(int drive, int64_t own, int64_t (*read)(int))
{
    if (own != -1) return own;
    QList<int> equals;
    driveEquals(drive, equals);
    for (int other : equals) {
        const int64_t value = read(other);
        if (value >= 0) return value;
    }
    return -1;
}

int64_t partitionOffset(int drive) { return drivePartitionOffset(drive); }
int64_t totalSize(int drive) { return driveTotalSize(drive); }

bool relatedTo(int a, bool upward, int b, int depth)
{
    if (depth > kMaxDepth) return false;
    CDriveInfo info(b);
    // Tested before equality, so the computer itself matches nothing, not even its own index.
    if (info.isComputer()) return false;
    QList<int> equals;
    if (driveEquals(b, equals) ? equals.contains(a) : a == b) return true;
    if (upward) {
        QList<int> parents;
        driveParents(b, parents);
        for (int parent : parents) {
            if (relatedTo(a, upward, parent, depth + 1)) return true;
            const CDriveExtent parentExtent(parent);
            int64_t offset = parentExtent.offset() >= 0 ? parentExtent.offset() : 0;
            if (parentExtent.offsetTo(a, offset)) {
                CDriveExtent extentA(a);
                extentA.setOffset(offset);
                if (extentA.overlaps(CDriveExtent(b))) return true;
            }
        }
    } else {
        QList<int> children;
        driveChildren(b, children);
        for (int child : children)
            if (relatedTo(a, upward, child, depth + 1)) return true;
    }
    return false;
}

}  // namespace

CDriveExtent::CDriveExtent(int driveIndex) : m_drive(driveIndex)
{
    m_offset = firstKnown(driveIndex, drivePartitionOffset(driveIndex), &partitionOffset);
    m_size = firstKnown(driveIndex, driveTotalSize(driveIndex), &totalSize);
}

bool CDriveExtent::offsetTo(int target, int64_t& offset) const { return offsetTo(target, offset, 0); }

// Offsets are added while the recursion unwinds, so a failed search leaves offset untouched.
// Starting from 1000, a target at 50 inside a child at 200 gives 1000 + 50 + 200 = 1250.
bool CDriveExtent::offsetTo(int target, int64_t& offset, int depth) const
{
    if (target == m_drive) return true;
    if (depth > kMaxDepth) return false;
    QList<int> children;
    driveChildren(m_drive, children);
    for (int child : children) {
        const CDriveExtent extent(child);
        // Without a known offset the sum would be wrong, so the child's whole branch is skipped.
        if (extent.offset() < 0) continue;
        if (extent.offsetTo(target, offset, depth + 1)) {
            offset += extent.offset();
            return true;
        }
    }
    return false;
}

bool CDriveExtent::overlaps(const CDriveExtent& other) const
{
    if (m_offset + m_size < other.m_offset) return false;
    return other.m_offset + other.m_size >= m_offset;
}

bool driveRelatedTo(int driveA, bool upward, int driveB) { return relatedTo(driveA, upward, driveB, 0); }

bool drivesRelated(const VirtualPathPtr& path, int driveIndex)
{
    if (driveIndex == -1) return false;
    const int holder = driveIndexForPath(path);
    if (holder == -1) return false;
    return driveRelatedTo(holder, true, driveIndex) || driveRelatedTo(holder, false, driveIndex);
}
