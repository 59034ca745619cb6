// CDriveTree: the process-wide tree of drives behind the drive pages. It is
// built from the drive list manager's top-level drives and the drives'
// relations: every computer with its disks, their partitions and volumes
// below them, and six fixed groups under the root for image files, volume
// sets and RAIDs, objects with several parents and dynamic-disk components.
// A drive and the objects equal to it share one node; each placed drive is
// held as a snapshot with its sort rank, and siblings are sorted.
//
// Callers hold the tree's lock (re-entrant) while they refresh it and while
// they read its nodes; the tree is used on the user-interface thread.
#pragma once

#include <QHash>
#include <QList>
#include <QSet>

#include <cstddef>
#include <memory>
#include <vector>

#include "engine/runtime/critical_section.h"
#include "gui/drives/drive_info.h"

struct CDriveTreeItem {
    CDriveInfo info;
    int rank = 0;
};

class CDriveTreeNode {
public:
    enum Type : int {
        eRoot = 0,
        eDrive = 1,
        eVirtualSets = 2,
        eSystemSets = 3,
        eImageFiles = 4,
        eVirtualMultiParent = 5,
        eSystemMultiParent = 6,
        eLdmComponents = 7,
    };

    CDriveTreeNode() = default;
    explicit CDriveTreeNode(int nodeType) : type(nodeType) {}

    bool containsDrive(int driveIndex) const;
    bool hasCurrentItem() const { return current < items.size(); }
    // The item the node shows; only with hasCurrentItem.
    const CDriveTreeItem& currentItem() const { return items[current]; }

    int type = eDrive;
    std::vector<CDriveTreeItem> items;
    std::vector<std::unique_ptr<CDriveTreeNode>> children;
    // Position in items of the shown item; items.size() (past the end) when
    // there is none.
    size_t current = 0;
};

using DriveLessFunction = bool (*)(const CDriveInfo& a, const CDriveInfo& b);

class CDriveTree {
public:
    static CDriveTree& instance();

    void lock() { m_lock.lock(); }
    void unlock() { m_lock.unlock(); }
    CDriveTreeNode& root() { return m_root; }

    // rebuild, then sort by the default order.
    void refresh(bool force);
    // Builds the tree again when forced or when the drive list changed
    // since the last build; otherwise re-reads every snapshot.
    void rebuild(bool force);
    void sort(DriveLessFunction less);
    // The first node (depth-first from the root's children) holding the
    // drive; the empty node when none does.
    CDriveTreeNode& findNode(int driveIndex);

    // Whether the drive gets a node at all.
    static bool isShown(int driveIndex);
    // The group type (2 to 7) the drive is placed under, 0 for none.
    static int groupFor(int driveIndex);

    // Drops every node, as before the first refresh.
    void resetForTest();

private:
    CDriveTree();

    int addDrive(int drive, CDriveTreeNode& parent);
    int addChildNode(int drive, CDriveTreeNode& node);
    bool addWithEquals(int drive, CDriveTreeNode& node);
    bool addChildren(int drive, CDriveTreeNode& node);
    void addItem(int drive, CDriveTreeNode& node);
    void findWholeDiskVolumes(const QList<int>& drives);
    static void chooseCurrent(CDriveTreeNode& node);
    CDriveTreeNode* groupNode(int type);

    CriticalSection m_lock;
    int32_t m_relationsCounter = 0;
    int32_t m_objectsCounter = 0;
    CDriveTreeNode m_root{CDriveTreeNode::eRoot};
    // Positions in the root's children of the groups 4, 2, 3, 5, 6, 7.
    size_t m_groupPositions[6] = {};
    QHash<int, QList<int>> m_waiting;
    QSet<int> m_placed;
    // Disks without a partition table whose whole device holds the
    // operating system's volume: disk -> that volume, shown as one drive.
    QHash<int, int> m_wholeDiskVolumes;
    // Those volumes, and the disks' partitions of the same whole device:
    // placed with their disk, never on their own.
    QSet<int> m_joinedVolumes;
    CDriveTreeNode m_empty;
};
