/*
 * Turns the drive list and the relations between drives into one tree of nodes. rebuild first
 * pairs whole-disk volumes with their disks, then hands the top-level drives to addDrive, which
 * picks a parent node; addWithEquals gathers equal drives in one node, and addChildren calls back
 * into addDrive for what lies below. m_placed ends relation loops and keeps a drive from getting
 * two places, while m_waiting holds drives whose named target has no node yet. Sorting comes after
 * the build, and both steps take the tree's lock.
 */
#include "gui/filetree/drive_tree.h"

#include <algorithm>

#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_list_manager.h"
#include "gui/drives/drive_properties.h"
#include "gui/drives/drive_relation_queries.h"
#include "gui/tasks/drive_order.h"

namespace {

constexpr uint32_t kUserCreated = 0x100;
constexpr uint32_t kNamesOwnPlace = 0x400;
constexpr uint32_t kHidden = 0x20;
// Groups in the order they are created under the root.
constexpr int kGroupOrder[6] = {4, 2, 3, 5, 6, 7};
// Kind-0 objects are shown through their children; a relation loop ends
// the walk instead of recursing for ever.
constexpr int kMaxShownDepth = 64;

bool isSetKind(int kind)
{
    return kind == kDriveKindVolumeSet || kind == kDriveKindMirror || kind == kDriveKindBlockRaid;
}

// A kind-0 drive passes the first test when one of its children is shown or its own size is at
// least 1. Two kind-0 drives of size 0 that are each other's only child recurse to depth 64, where
// children are no longer asked, and both come out hidden.
bool isShownAt(int driveIndex, int depth)
{
    const CDriveHandle drive(driveIndex);
    const int kind = driveKind(drive);
    if (kind == 0) {
        bool childShown = false;
        QList<int> children;
        if (depth < kMaxShownDepth && driveChildren(drive, children)) {
            for (int child : children) {
                if (child != -1 && child != driveIndex && isShownAt(child, depth + 1)) {
                    childShown = true;
                    break;
                }
            }
        }
        if (!childShown && driveTotalSize(drive) < 1) return false;
    } else if (kind == kDriveKindVolume) {
        // A volume with neither equals nor children needs a boot sector to be shown; a partition's
        // volume passes without one because it has an equal.
        if (driveEqualCount(drive) == 0 && driveChildCount(drive) == 0 && !drive.isNull()) {
            const uint32_t size = drive.infos()->GetInfoSize(DI_BOOT_SEC_BIN_VOL);
            if (size == kInfoSizeAbsent || size == 0) return false;
        }
    }
    const int osType = driveOsDriveType(drive);
    return osType != 3 && osType != 5 && osType != 6;
}

}  // namespace

bool CDriveTreeNode::containsDrive(int driveIndex) const
{
    return std::any_of(items.begin(), items.end(),
                       [driveIndex](const CDriveTreeItem& item) { return item.info.index() == driveIndex; });
}

CDriveTree& CDriveTree::instance()
{
    static CDriveTree tree;
    return tree;
}

CDriveTree::CDriveTree() { m_empty.current = 0; }

void CDriveTree::resetForTest()
{
    lock();
    m_root.items.clear();
    m_root.children.clear();
    m_root.current = 0;
    m_waiting.clear();
    m_placed.clear();
    m_relationsCounter = 0;
    m_objectsCounter = 0;
    unlock();
}

void CDriveTree::refresh(bool force)
{
    rebuild(force);
    sort(&lessByDefault);
}

bool CDriveTree::isShown(int driveIndex) { return isShownAt(driveIndex, 0); }

// The order of the tests decides: a user-created mirror with two parents goes to group 2, not 5,
// because the set test comes before the parent count. A drive that matches no test and has fewer
// than two parents gives 0 and stays below the node it was reached from.
int CDriveTree::groupFor(int driveIndex)
{
    const CDriveHandle drive(driveIndex);
    uint32_t ldm = 0;
    if (driveLdmObjectType(drive, ldm) && ldm == 2) return 7;
    const int kind = driveKind(drive);
    if (kind == kDriveKindImage) return 4;
    const bool user = (driveGuiFlags(drive) & kUserCreated) != 0;
    if (isSetKind(kind)) return user ? 2 : 3;
    if (driveParentCount(drive) < 2) return 0;
    return user ? 5 : 6;
}

void CDriveTree::rebuild(bool force)
{
    lock();
    CDriveListManager& manager = CDriveListManager::instance();
    const int32_t relations = manager.relationsCounter();
    const int32_t objects = manager.objectsCounter();
    if (!force && relations == m_relationsCounter && objects == m_objectsCounter) {
        // Same drive list: only the snapshots are read again.
        std::vector<CDriveTreeNode*> stack{&m_root};
        while (!stack.empty()) {
            CDriveTreeNode* node = stack.back();
            stack.pop_back();
            // Only the snapshot changes here; the item's rank and the node's current position stay
            // as the last full build set them.
            for (CDriveTreeItem& item : node->items) item.info.read(item.info.index());
            for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) stack.push_back(it->get());
        }
        unlock();
        return;
    }
    m_relationsCounter = relations;
    m_objectsCounter = objects;
    m_waiting.clear();
    m_placed.clear();
    m_wholeDiskVolumes.clear();
    m_joinedVolumes.clear();
    m_root.items.clear();
    m_root.children.clear();
    m_root.current = 0;
    // The groups are made before any drive so that groupNode can find them. The stored positions
    // hold during the build only, because sort moves plain drives ahead of the groups.
    for (size_t i = 0; i < 6; ++i) {
        m_groupPositions[i] = m_root.children.size();
        m_root.children.push_back(std::make_unique<CDriveTreeNode>(kGroupOrder[i]));
    }
    // The manager is locked inside the tree's lock, so code that needs both must keep this order.
    // The whole-disk volumes have to be known before the first addDrive, which passes over the
    // joined ones.
    manager.lock();
    findWholeDiskVolumes(manager.allDrives());
    const QList<int> topLevel = manager.topLevelDrives();
    for (int drive : topLevel) {
        if (drive != -1) addDrive(drive, m_root);
    }
    manager.unlock();
    unlock();
}

// The volume of a disk without a partition table lies on the disk's own
// device (its device is the disk's path) and no relation of the drive list
// ties the two, as a partition's volume is its partition's equal: the tree
// shows them as one drive, the disk with its file system, not the disk and
// beside it a volume of the same bytes.
void CDriveTree::findWholeDiskVolumes(const QList<int>& drives)
{
    QHash<QString, int> disks;
    for (int drive : drives) {
        QString device;
        if (drive != -1 && driveKind(CDriveHandle(drive)) == kDriveKindPhysical &&
            driveOsObjectName(CDriveHandle(drive), device) && !device.isEmpty() && isShown(drive))
            disks.insert(device, drive);
    }
    for (int drive : drives) {
        QString device;
        if (drive == -1 || driveKind(CDriveHandle(drive)) != kDriveKindVolume ||
            !driveStringInfo(CDriveHandle(drive), DI_NT_OBJECT, device) || !disks.contains(device))
            continue;
        const int disk = disks.value(device);
        if (m_wholeDiskVolumes.contains(disk)) continue;
        m_wholeDiskVolumes.insert(disk, drive);
        m_joinedVolumes.insert(drive);
    }
    // The partition the disk's scan made of the file system on its whole
    // device ("Direct Volume") is those bytes again: where the disk's row
    // shows the volume's file system, it adds no row of its own.
    for (int drive : drives) {
        QList<int> parents;
        const CDriveHandle handle(drive);
        // Only the presence of DI_PART_IS_DIRECT counts here, not its value. The loop needs the
        // finished disk map, so it cannot be merged with the one above.
        if (drive == -1 || handle.infos() == nullptr ||
            handle.infos()->GetInfoSize(DI_PART_IS_DIRECT) == kInfoSizeAbsent || !driveParents(handle, parents) ||
            parents.size() != 1 || !m_wholeDiskVolumes.contains(parents.first()))
            continue;
        if (driveFsType(CDriveHandle(m_wholeDiskVolumes.value(parents.first()))) != 0) m_joinedVolumes.insert(drive);
    }
}

CDriveTreeNode* CDriveTree::groupNode(int type)
{
    for (size_t i = 0; i < 6; ++i) {
        if (kGroupOrder[i] == type && m_groupPositions[i] < m_root.children.size())
            return m_root.children[m_groupPositions[i]].get();
    }
    return nullptr;
}

// Returns 0 when the branch could not be built, 1 when the drive is placed, waiting or needs no
// place of its own, and 2 when it is not shown. A 0 starts from a missing group node and passes up
// through addChildren and addWithEquals; rebuild still goes on with the next top-level drive.
int CDriveTree::addDrive(int drive, CDriveTreeNode& parent)
{
    // A whole disk's volume comes with its disk.
    if (m_placed.contains(drive) || m_joinedVolumes.contains(drive)) return 1;
    if (!isShown(drive)) return 2;
    const CDriveHandle handle(drive);
    const uint32_t flags = driveGuiFlags(handle);
    if ((flags & kNamesOwnPlace) == 0) {
        const int group = groupFor(drive);
        CDriveTreeNode* under = group != 0 ? groupNode(group) : &parent;
        if (under == nullptr) return 0;
        // Nodes are held by pointer, so the node references carried through the recursion stay
        // valid when a children vector grows.
        under->children.push_back(std::make_unique<CDriveTreeNode>());
        return addWithEquals(drive, *under->children.back()) ? 1 : 0;
    }
    if ((flags & kHidden) != 0) return 2;
    uint32_t target = 0;
    if (!QueryInfoDword(handle.infos(), kCustomPlacementTarget, target)) return 1;
    CDriveTreeNode& targetNode = findNode(static_cast<int>(target));
    // An empty node means that the target has no place yet. The drive then waits until addChildren
    // reaches the target; if that never happens, it gets no row.
    if (!targetNode.items.empty()) return addChildNode(drive, targetNode);
    m_waiting[static_cast<int>(target)].append(drive);
    return 1;
}

int CDriveTree::addChildNode(int drive, CDriveTreeNode& node)
{
    if (m_placed.contains(drive)) return 1;
    if (!isShown(drive)) return 2;
    node.children.push_back(std::make_unique<CDriveTreeNode>());
    return addWithEquals(drive, *node.children.back()) ? 1 : 0;
}

bool CDriveTree::addWithEquals(int drive, CDriveTreeNode& node)
{
    if (!m_placed.contains(drive)) {
        // addItem marks the drive as placed before its children are visited, so a child that leads
        // back to it finds it placed and the recursion ends.
        addItem(drive, node);
        if (!addChildren(drive, node)) return false;
    }
    QList<int> equals;
    if (m_wholeDiskVolumes.contains(drive)) equals.append(m_wholeDiskVolumes.value(drive));
    QList<int> related;
    if (driveEquals(drive, related)) equals.append(related);
    // The list may name the drive itself, which is in m_placed by now and is skipped. The children
    // of each equal go below the same node, so a partition and its volume share one branch.
    for (int equal : equals) {
        if (equal == -1 || m_placed.contains(equal)) continue;
        addItem(equal, node);
        if (!addChildren(equal, node)) return false;
    }
    // A whole disk's volume without a file system adds nothing to show:
    // the row stays the disk's, named by its device.
    if (m_wholeDiskVolumes.contains(drive) && node.current < node.items.size() &&
        node.items[node.current].info.kindCode() == kDriveKindVolume &&
        node.items[node.current].info.fileSystemType() == 0) {
        for (size_t i = 0; i < node.items.size(); ++i)
            if (node.items[i].info.index() == drive) node.current = i;
    }
    return true;
}

bool CDriveTree::addChildren(int drive, CDriveTreeNode& node)
{
    QList<int> children;
    driveTreeChildren(CDriveHandle(drive), children);
    for (int child : children) {
        if (child == -1 || m_placed.contains(child)) continue;
        if (addDrive(child, node) == 0) return false;
    }
    // Taken as a copy, because placing a waiting drive can add to m_waiting and move its entries.
    const QList<int> waiting = m_waiting.value(drive);
    for (int waiter : waiting) {
        if (waiter == -1 || m_placed.contains(waiter)) continue;
        if (addChildNode(waiter, node) == 0) return false;
    }
    return true;
}

void CDriveTree::addItem(int drive, CDriveTreeNode& node)
{
    CDriveTreeItem item;
    item.info.read(drive);
    item.rank = driveSortRank(item.info);
    node.items.push_back(std::move(item));
    chooseCurrent(node);
    m_placed.insert(drive);
}

// Weighs the item just added against the one shown. A known size beats an unknown one, then a file
// system beats none, then a fresh volume wins. If a partition is added first and its volume
// second, both with a size and without a file system, the volume is shown.
void CDriveTree::chooseCurrent(CDriveTreeNode& node)
{
    const size_t added = node.items.size() - 1;
    // A node whose current position was past its old end has none.
    if (node.current >= added) {
        node.current = added;
        return;
    }
    const CDriveInfo& fresh = node.items[added].info;
    const CDriveInfo& shown = node.items[node.current].info;
    if (fresh.size() < 0) return;
    if (shown.size() < 0) {
        node.current = added;
        return;
    }
    const bool freshFs = fresh.fileSystemType() != 0;
    const bool shownFs = shown.fileSystemType() != 0;
    if (freshFs && !shownFs) {
        node.current = added;
        return;
    }
    if (shownFs && !freshFs) return;
    if (fresh.kindCode() == kDriveKindVolume) node.current = added;
}

void CDriveTree::sort(DriveLessFunction less)
{
    lock();
    auto before = [less](const std::unique_ptr<CDriveTreeNode>& a, const std::unique_ptr<CDriveTreeNode>& b) {
        // The type values set the order under the root: plain drives (1) come first, then the
        // groups from 2 to 7, whatever order they were created in.
        if (a->type != CDriveTreeNode::eDrive || b->type != CDriveTreeNode::eDrive) return a->type < b->type;
        // Empty nodes are settled first because front() needs an item. A node sorts by its first
        // placed item, not by the one it shows; rank outweighs less, and the stable sort keeps the
        // build order of ties.
        if (a->items.empty() || b->items.empty()) return a->items.empty() && !b->items.empty();
        const CDriveTreeItem& x = a->items.front();
        const CDriveTreeItem& y = b->items.front();
        if (x.rank != y.rank) return x.rank < y.rank;
        return less(x.info, y.info);
    };
    std::vector<CDriveTreeNode*> stack{&m_root};
    while (!stack.empty()) {
        CDriveTreeNode* node = stack.back();
        stack.pop_back();
        std::stable_sort(node->children.begin(), node->children.end(), before);
        for (auto& child : node->children) stack.push_back(child.get());
    }
    unlock();
}

CDriveTreeNode& CDriveTree::findNode(int driveIndex)
{
    std::vector<CDriveTreeNode*> stack;
    for (auto it = m_root.children.rbegin(); it != m_root.children.rend(); ++it) stack.push_back(it->get());
    while (!stack.empty()) {
        CDriveTreeNode* node = stack.back();
        stack.pop_back();
        if (node->containsDrive(driveIndex)) return *node;
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) stack.push_back(it->get());
    }
    // The same node is handed out for every miss, so it is emptied first; callers test its items
    // before they use it.
    m_empty.items.clear();
    m_empty.children.clear();
    return m_empty;
}
