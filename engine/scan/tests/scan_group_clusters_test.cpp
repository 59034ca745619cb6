/*
 * Checks a group whose items each own a heap-allocated cluster list: Add builds the list and
 * appends the item, the getters are called through the base class, and removal ends the list's
 * life.
 */
#include "engine/scan/scan_group_clusters.h"

#include <gtest/gtest.h>

#include "engine/scan/scan_group_std.h"

namespace {

// An item owning a list of directory clusters, as FAT directory items do.
struct SClusterItem {
    int64_t position;
    // Owned through a raw pointer, so copies of the item share one list and only one of them may
    // be released.
    CClusterList* dirs;

    static constexpr uint32_t kInfoSize = 0;
    static constexpr bool kHasLength = true;
    int64_t GetPosition() const noexcept { return position; }
    int64_t GetLength() const noexcept { return 512; }
    void GetInfoRecord(void*) const noexcept {}
    // Only the position goes through the cursor; the clusters do not.
    bool Serialize(uint32_t, CSerialCursor& cursor, int64_t) noexcept { return SerialField64(cursor, &position); }
    bool Dump(char16_t*, uint32_t) const noexcept { return false; }
    void Release() noexcept
    {
        delete dirs;
        dirs = nullptr;
    }
    static void MakeRemoval(SClusterItem* out, int64_t p) noexcept { *out = SClusterItem{p, nullptr}; }
};

class CClusterGroup : public CTScanGroupStd<CScanGroupWithClusters, SClusterItem, MakeScanGroupId('T', 'C', 1), 0> {
public:
    CClusterList* GetDirClusters(uint32_t index) noexcept override
    {
        return index < GetCount() ? ViewItems()[index].dirs : nullptr;
    }
    CClusterList* GetFileClusters(uint32_t) noexcept override { return nullptr; }
    void Add(int64_t position, std::initializer_list<uint32_t> clusters)
    {
        auto* list = new CClusterList;
        for (uint32_t c : clusters) list->Append(c);
        // The list is filled before the lock is taken, so the item is appended with its clusters
        // complete.
        ScopedSpinLock writers(WritersLock());
        AppendItem(SClusterItem{position, list});
    }
};

TEST(ScanGroupWithClusters, ListsAreReadInPlaceAndEndAtTheCount)
{
    CClusterGroup group;
    group.Add(0, {});
    group.Add(512, {5, 9});
    CScanGroupWithClusters& base = group;
    // An item added without clusters still has a list, unlike an index out of range, which gives
    // null.
    ASSERT_NE(base.GetDirClusters(0), nullptr);
    EXPECT_EQ(base.GetDirClusters(0)->Count(), 0u);
    ASSERT_NE(base.GetDirClusters(1), nullptr);
    EXPECT_EQ((*base.GetDirClusters(1))[1], 9u);
    EXPECT_EQ(base.GetDirClusters(2), nullptr);  // index equal to the count
    EXPECT_EQ(base.GetFileClusters(2), nullptr);
    // With length 512 the first item ends at 512 and stays; the second overlaps 512 to 513 and
    // goes, leaving index 1 equal to the count.
    group.RemoveRange(512, 1);  // releases the item's list (ASan checks the leak)
    EXPECT_EQ(base.GetDirClusters(1), nullptr);
}

}  // namespace
