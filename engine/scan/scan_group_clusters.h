// CScanGroupWithClusters: the scan-group base of items that name clusters
// (the directory and file clusters of a FAT directory sector, the data
// clusters of an NTFS file record), so an analyzer can read the cluster
// numbers of any such group item by item without knowing its item type.
// Both operations answer null for an index not below the count, else the
// address of the array inside the item; they take no lock, and the array
// stays valid until the group's items are appended to, removed or cleared
// (analyzers read them after the scan, when no scanner writes).
#pragma once

#include <cstdint>

#include "engine/runtime/dyn_array.h"
#include "engine/scan/scan_group.h"

using CClusterList = CADynArray<uint32_t>;

class CScanGroupWithClusters : public CScanGroupInt {
public:
    virtual CClusterList* GetDirClusters(uint32_t index) noexcept = 0;
    virtual CClusterList* GetFileClusters(uint32_t index) noexcept = 0;

protected:
    ~CScanGroupWithClusters() = default;
};
