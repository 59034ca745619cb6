// Waits of the GUI tests that attach loop devices for the machine's drive
// list to show them (or to let them go). The kernel shows a new loop
// device's partitions a moment after the table is written, and the tests
// beside one (loop devices of their own, refreshes of their own drive lists
// that open every disk of the machine) can hold a device's scan or its
// detach back: one refresh may come too early, so the test refreshes until
// the list shows what it needs, within testsupport::WaitUntil's bound.
#pragma once

#include <functional>
#include <string>

#include <QList>
#include <QString>

#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_list_manager.h"
#include "testsupport/loop_device.h"

namespace qm_testing {

// Refreshes the drive list until `ready` answers true; its last answer.
inline bool RefreshDrivesUntil(const std::function<bool()>& ready)
{
    return testsupport::WaitUntil([&] { return CDriveListManager::instance().refreshComputers() && ready(); });
}

// The entry of the physical disk whose device is `device`, -1 for none.
inline int PhysicalDriveOf(const std::string& device)
{
    CDriveListManager::instance().lock();
    const QList<int> all = CDriveListManager::instance().allDrives();
    CDriveListManager::instance().unlock();
    for (int index : all) {
        QString name;
        driveOsObjectName(CDriveHandle(index), name);
        if (name == QString::fromStdString(device) && driveKind(CDriveHandle(index)) == kDriveKindPhysical)
            return index;
    }
    return -1;
}

// The partition entries among the disk's children.
inline QList<int> PartitionsOf(int disk)
{
    QList<int> children, partitions;
    driveChildren(CDriveHandle(disk), children);
    for (int child : children)
        if (driveKind(CDriveHandle(child)) == kDriveKindPartition) partitions.append(child);
    return partitions;
}

// Refreshes until the list shows the loop disk `device` with at least
// `partitions` partitions: the disk's entry, or -1 when it never does.
inline int WaitForLoopDisk(const std::string& device, int partitions = 0)
{
    int disk = -1;
    RefreshDrivesUntil([&] {
        disk = PhysicalDriveOf(device);
        return disk != -1 && PartitionsOf(disk).size() >= partitions;
    });
    return disk != -1 && PartitionsOf(disk).size() >= partitions ? disk : -1;
}

}  // namespace qm_testing
