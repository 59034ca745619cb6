#include "gui/vfs/drive_relations.h"

#include <QList>

#include "engine/drives/computer_lookups.h"
#include "engine/io/vfs.h"
#include "engine/io/vfs_os_mountpoints.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/interface_ids.h"

#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_info.h"
#include "gui/drives/drive_list_manager.h"
#include "gui/drives/drive_properties.h"
#include "gui/vfs/virtual_path.h"

namespace {

// Relations form a tree in a sound array; a damaged one could loop, so the
// walks stop at this depth.
constexpr int kMaxDepth = 64;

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

// The system's name of the bytes of a drive: the device or image file the
// drive itself, one of its equals or (for a partition the engine found,
// which the system does not name) the nearest parent is opened by, or the
// image file of the image computer a disk belongs to.
QString driveSystemPath(int drive, int depth)
{
    if (drive < 0 || depth > kMaxDepth) return QString();
    QList<int> candidates{drive};
    QList<int> equals;
    if (driveEquals(drive, equals)) candidates += equals;
    for (int candidate : candidates) {
        QString name;
        if (driveOsObjectName(CDriveHandle(candidate), name) && name.startsWith(QLatin1Char('/'))) return name;
    }
    QList<int> parents;
    driveParents(drive, parents);
    for (int parent : parents) {
        const QString name = driveSystemPath(parent, depth + 1);
        if (!name.isEmpty()) return name;
    }
    // The disk of an image file: the image computer it belongs to names the
    // file.
    QList<int> computers;
    driveComputers(CDriveHandle(drive), computers);
    for (int computer : computers) {
        QString name;
        if (computer != drive && driveOsObjectName(CDriveHandle(computer), name) && name.startsWith(QLatin1Char('/')))
            return name;
    }
    return QString();
}

using StorageTest = bool (*)(const char16_t*, const char16_t*, CWideCharArray*);

// Whether the system's storage relates the path to the drive by the test:
// the relations the drive array does not hold (a loop device reading an
// image file, a FUSE mount of the source, device mapper over it).
bool storageRelated(const VirtualPathPtr& path, int driveIndex, StorageTest test)
{
    if (driveIndex == -1) return false;
    const QString source = driveSystemPath(driveIndex, 0);
    if (source.isEmpty() || !path) return false;
    if_ptr<IRVfs> vfs;
    if (IRVfs* own = virtualPathVfs(path)) {
        vfs.attach(static_cast<IRVfs*>(own->QueryInterface(IID_IRVfs)));
    } else {
        vfs.attach(GetOsVfs(nullptr));
    }
    const QString text = virtualPathString(path);
    char16_t osPath[1024] = {};
    if (!vfs || !vfs->VfsToOsPath(reinterpret_cast<const char16_t*>(text.utf16()), osPath, 1024)) return false;
    return test(reinterpret_cast<const char16_t*>(source.utf16()), osPath, nullptr);
}

}  // namespace

CDriveExtent::CDriveExtent(int driveIndex) : m_drive(driveIndex)
{
    m_offset = firstKnown(driveIndex, drivePartitionOffset(driveIndex), &partitionOffset);
    m_size = firstKnown(driveIndex, driveTotalSize(driveIndex), &totalSize);
}

bool CDriveExtent::offsetTo(int target, int64_t& offset) const { return offsetTo(target, offset, 0); }

bool CDriveExtent::offsetTo(int target, int64_t& offset, int depth) const
{
    if (target == m_drive) return true;
    if (depth > kMaxDepth) return false;
    QList<int> children;
    driveChildren(m_drive, children);
    for (int child : children) {
        const CDriveExtent extent(child);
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

int driveIndexForPath(const VirtualPathPtr& path)
{
    if (!path) return -1;
    const QString text = virtualPathString(path);
    if_ptr<IRDriveArray> array(CDriveListManager::instance().driveArray());
    if (!array) return -1;
    if_ptr<IRVfs> vfs;
    if (IRVfs* own = virtualPathVfs(path)) {
        vfs.attach(static_cast<IRVfs*>(own->QueryInterface(IID_IRVfs)));
    } else {
        vfs.attach(GetOsVfs(nullptr));
    }
    return FindVolumeForVfsPath(array.get(), vfs.get(), reinterpret_cast<const char16_t*>(text.utf16()));
}

bool drivesRelated(const VirtualPathPtr& path, int driveIndex)
{
    if (driveIndex == -1) return false;
    const int holder = driveIndexForPath(path);
    if (holder != -1 && (driveRelatedTo(holder, true, driveIndex) || driveRelatedTo(holder, false, driveIndex)))
        return true;
    return storageRelated(path, driveIndex, &TargetLiesOnSource);
}

bool pathIsDriveSource(const VirtualPathPtr& path, int driveIndex)
{
    return storageRelated(path, driveIndex, &FileIsSource);
}
