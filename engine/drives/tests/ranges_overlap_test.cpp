/*
 * Checks whether two byte ranges, given on partitions or disks, are found to meet on a storage
 * object that both of them reach. The fixture fills a drive array with two computers, a disk on
 * each and two partitions on the first disk, linked by index lists, so an entry has to be added
 * before others can name it. Offsets on a partition count from its own start, so a comparison with
 * the disk has to shift them.
 */
#include "engine/drives/ranges_overlap.h"

#include <gtest/gtest.h>

#include "engine/drives/tests/drive_array_test_support.h"
#include "engine/drives/tests/relations_test_support.h"
#include "engine/objects/info_id.h"

namespace {

using rel_test::ArrayFixture;
using rel_test::Def;

class RangesOverlapTest : public ArrayFixture {
protected:
    void SetUp() override
    {
        ArrayFixture::SetUp();
        // Entries without control members or computers of their own: plain
        // definitions with the relations the walk follows.
        computer = Add(Def(8, 0x30));
        other = Add(Def(8, 0x30));
        disk = Add(Sized(Def(16, 0x30), 1 << 20).List(DI_COMPUTERS, {computer}));
        // Part reads disk and computer, so both must have been added by now. The partitions touch
        // without sharing a byte: 0x10000 + 0x40000 = 0x50000, where the second one starts.
        first = Add(Part(0x10000, 0x40000));
        second = Add(Part(0x50000, 0x40000));
        foreign = Add(Sized(Def(16, 0x30), 1 << 20).List(DI_COMPUTERS, {other}));
    }

    Def Part(uint64_t offset, uint64_t size)
    {
        Def def(32, 0x130);
        array_test::PutQword(def.get(), DI_PART_PAR_OFS, offset);
        Sized(def, size).List(DI_PARENTS, {disk}).List(DI_COMPUTERS, {computer});
        return def;
    }
    Def& Sized(Def& def, uint64_t size)
    {
        array_test::PutQword(def.get(), DI_SIZE, size);
        return def;
    }
    Def Sized(Def&& def, uint64_t size)
    {
        array_test::PutQword(def.get(), DI_SIZE, size);
        return std::move(def);
    }
    if_ptr<IRInfosRW> Entry(uint32_t index) { return Infos(index); }

    uint32_t computer = 0, other = 0, disk = 0, first = 0, second = 0, foreign = 0;
};

TEST_F(RangesOverlapTest, RangesMeetOnTheObjectsTheyShare)
{
    // An offset and length of -1 mean the whole object. In the third case 0x100 on the partition
    // is 0x10000 + 0x100 = 0x10100 on the disk, so both ranges are the same bytes.
    struct Case {
        const char* what;
        uint32_t a;
        int64_t offsetA, lengthA;
        uint32_t b;
        int64_t offsetB, lengthB;
        bool overlap;
    } cases[] = {
        {"a partition and its whole disk", 0, -1, -1, 1, -1, -1, true},
        {"a partition and the disk before it", 0, -1, -1, 1, 0, 0x10000, false},
        {"a partition and the disk where it lies", 0, 0x100, 0x10, 1, 0x10100, 0x10, true},
        {"two partitions side by side", 0, -1, -1, 2, -1, -1, false},
        {"the disk and a partition, walked from the disk", 1, 0x60000, 0x1000, 2, 0x10000, 0x1000, true},
        {"the disk and a partition beside the range", 1, 0x60000, 0x1000, 2, 0, 0x1000, false},
        {"one partition with itself", 0, 0, 0x1000, 0, 0x800, 0x1000, true},
        {"disjoint ranges of one partition", 0, 0, 0x1000, 0, 0x1000, 0x1000, false},
        {"disks of different computers", 1, -1, -1, 3, -1, -1, false},
    };
    // The numbers 0 to 3 in the cases are positions in this list, not array indices.
    const uint32_t indices[] = {first, disk, second, foreign};
    for (const Case& c : cases) {
        if_ptr<IRInfosRW> a = Entry(indices[c.a]);
        if_ptr<IRInfosRW> b = Entry(indices[c.b]);
        EXPECT_EQ(RangesOverlap(a.get(), c.offsetA, c.lengthA, b.get(), c.offsetB, c.lengthB), c.overlap) << c.what;
    }
}

TEST_F(RangesOverlapTest, WholeDrivesAndMissingObjects)
{
    if_ptr<IRInfosRW> part = Entry(first);
    if_ptr<IRInfosRW> whole = Entry(disk);
    EXPECT_TRUE(DrivesOverlap(part.get(), whole.get()));
    EXPECT_TRUE(DrivesOverlap(whole.get(), part.get()));
    EXPECT_FALSE(DrivesOverlap(part.get(), nullptr));
    EXPECT_FALSE(DrivesOverlap(nullptr, whole.get()));
    // A range past the end of the disk is clipped to nothing.
    EXPECT_FALSE(RangesOverlap(whole.get(), 2 << 20, 0x1000, whole.get(), 2 << 20, 0x1000));
}

}  // namespace
