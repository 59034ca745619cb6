// The drives of a device tree model's rows whose file system type lies in a
// range, in the order of a walk from the first row (each row, then the rows
// below the last row of a level first): how a test finds the file systems a
// scan found among the rows the user picks from.
#pragma once

#include <QModelIndex>

#include <cstdint>
#include <vector>

#include "engine/objects/info_id.h"
#include "gui/drives/drive_handle.h"
#include "gui/filetree/device_tree_model.h"

namespace filetree_test {

inline std::vector<int> FoundDrives(const CDeviceTreeModel& model, uint32_t fsLow, uint32_t fsHigh)
{
    std::vector<int> found;
    std::vector<QModelIndex> pending{QModelIndex()};
    while (!pending.empty()) {
        const QModelIndex parent = pending.back();
        pending.pop_back();
        for (int row = 0; row < model.rowCount(parent); ++row) {
            const QModelIndex index = model.index(row, 0, parent);
            const int drive = model.driveIndexAt(index);
            const uint32_t type = drive >= 0 ? driveDword(CDriveHandle(drive), DI_FS_TYPE, 0) : 0;
            if (type >= fsLow && type <= fsHigh) found.push_back(drive);
            pending.push_back(index);
        }
    }
    return found;
}

// The first of them, -1 for none.
inline int FirstFoundDrive(const CDeviceTreeModel& model, uint32_t fsLow, uint32_t fsHigh)
{
    const std::vector<int> found = FoundDrives(model, fsLow, fsHigh);
    return found.empty() ? -1 : found.front();
}

}  // namespace filetree_test
