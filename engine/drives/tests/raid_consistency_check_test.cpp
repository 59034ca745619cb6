/*
 * Builds small RAID sets over in-memory member images and checks what the block RAID object
 * reports about them: fault tolerance, per-sector consistency verdicts, and the error flags of
 * supplied layout tables. The consistency tests go through Make, which spreads a payload over
 * member images and appends them in order, and then query the set for its checker. The tolerance
 * and table tests assemble their sets by hand from zero-filled members and use ObjectOf to reach
 * methods that the IRIO interface does not offer.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/drives/raid_block_io.h"
#include "engine/drives/tests/raid_set_images.h"
#include "engine/drives/tests/raid_test_support.h"

using namespace raid_test;

namespace {

constexpr uint32_t kBlock = 4096;

// Returns a borrowed pointer that is valid only while the caller keeps its IRIO reference. The
// static casts are unchecked, so pass only objects that came from NewBlockRaidIo.
CRBlockRaidIO* ObjectOf(IRIO* io)
{
    IRInterface* self = io->QueryInterface(IID_IRObj);
    self->Release();  // the test holds the IRIO reference
    return static_cast<CRBlockRaidIO*>(static_cast<CRObj*>(static_cast<IRObj*>(self)));
}

// Members are declared before the RAID on purpose: destruction runs in reverse, so the RAID
// reference goes first and the members it reads from go after it.
struct Set {
    std::vector<std::unique_ptr<Member>> members;
    if_ptr<IRIO> raid;
};

// The position of an image in the list becomes its slot in the RAID, so the append order has to
// match the order MakeMemberImages used. Members sit behind unique_ptr so that their addresses
// stay put while the vector grows.
Set Make(const SetLayout& layout, uint32_t rows, std::vector<uint8_t> payload)
{
    Set set;
    const auto images = MakeMemberImages(layout, kBlock, rows, payload);
    set.raid = if_ptr<IRIO>(NewBlockRaidIo(layout.type, kBlock, layout.order, CBufRef()));
    for (const auto& image : images) {
        set.members.push_back(std::make_unique<Member>(image));
        Append(set.raid.get(), set.members.back()->io);
    }
    return set;
}

TEST(RaidFaultTolerance, ByLayout)
{
    struct Case {
        int32_t type, order;
        uint32_t members, tolerance;
    };
    const Case cases[] = {
        {kRaidType0, -1, 3, 0},
        {kRaidType4, -1, 3, 1},
        {kRaidType5, 0, 4, 1},
        {kRaidType6Rs, 2, 5, 2},
        {kRaidType6Xor, kRaidOrderEvenOdd, 5, 2},
        {kRaidType6Xor, kRaidOrderRaidDp, 6, 2},
        {kRaidType6Xor, kRaidOrderXCode2, 5, 2},
        {kRaidType6Xor, kRaidOrderXCode3, 7, 2},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<Member>> members;
        if_ptr<IRIO> raid(NewBlockRaidIo(c.type, kBlock, c.order, CBufRef()));
        for (uint32_t m = 0; m < c.members; ++m) {
            members.push_back(std::make_unique<Member>(std::vector<uint8_t>(64 * kBlock)));
            Append(raid.get(), members.back()->io);
        }
        // Tolerance is read only after the last append, when the set has its full member count.
        EXPECT_EQ(ObjectOf(raid.get())->FaultTolerance(), c.tolerance) << c.type << "/" << c.order;
        IRInterface* checker = raid->QueryInterface(IID_IRRaidConsistencyChecker);
        // A set without redundancy has nothing to compare, so the RAID 0 case expects a null
        // checker and the other cases expect one.
        EXPECT_EQ(checker != nullptr, c.tolerance != 0);
        if (checker != nullptr) checker->Release();
    }
}

TEST(RaidConsistency, ConsistentSetVerifiesAndOneCorruptedByteShowsItsRow)
{
    const SetLayout layout{kRaidType5, 0, 3, 1, "RAID5"};
    std::vector<uint8_t> payload = Pattern(6 * 2 * kBlock, 4);
    // With two data blocks per row, row 1 covers payload blocks 2 and 3. Its parity is zero as
    // well, and that gives it a verdict of its own below.
    std::fill(payload.begin() + 2 * kBlock, payload.begin() + 4 * kBlock, 0);  // row 1 all zero
    Set set = Make(layout, 6, payload);
    if_ptr<IRRaidConsistencyChecker> checker(
        static_cast<IRRaidConsistencyChecker*>(set.raid->QueryInterface(IID_IRRaidConsistencyChecker)));
    ASSERT_TRUE(checker);
    EXPECT_EQ(checker->GetCheckSectorSize(), 512u);
    const uint32_t unit = checker->GetCheckUnit();
    ASSERT_EQ(unit, 16u);  // two data blocks of eight sectors per row
    // One result byte per data sector: 48 bytes for three rows of 16 sectors.
    std::vector<uint8_t> results(3 * unit);
    EXPECT_EQ(checker->CheckSectors(0, 3 * unit, results.data()), 3 * unit);
    // Sectors 16 to 31 belong to row 1 and answer 4 for all zero; the other sectors answer 3 for
    // consistent.
    for (uint32_t i = 0; i < 3 * unit; ++i) EXPECT_EQ(results[i], i / unit == 1 ? 4 : 3) << i;

    // Row 2: D4 on member 1 at its block 2; corrupt byte 700 (sector 1).
    set.members[1]->object->data[2 * kBlock + 700] ^= 0x40;
    // The start is a sector number, 32 here, but results are written from index 0. Byte 700 lies
    // in the second 512-byte sector of its block, and parity cannot tell which block is wrong, so
    // that sector is marked 5 in both data blocks: indexes 1 and 9.
    EXPECT_EQ(checker->CheckSectors(2 * unit, unit, results.data()), unit);
    for (uint32_t i = 0; i < unit; ++i) EXPECT_EQ(results[i], i % 8 == 1 ? 5 : 3) << i;
    EXPECT_EQ(checker->CheckSectors(1, unit, results.data()), 0u);  // not on a unit
}

// A check whose working memory cannot be had answers 0 with its results
// cleared, never a partial verdict, and leaves the set readable.
TEST(RaidConsistency, AllocationFailureAnswersNothing)
{
    const SetLayout layout{kRaidType5, 0, 3, 1, "RAID5"};
    const std::vector<uint8_t> payload = Pattern(6 * 2 * kBlock, 5);
    Set set = Make(layout, 6, payload);
    if_ptr<IRRaidConsistencyChecker> checker(
        static_cast<IRRaidConsistencyChecker*>(set.raid->QueryInterface(IID_IRRaidConsistencyChecker)));
    ASSERT_TRUE(checker);
    const uint32_t count = 2 * checker->GetCheckUnit();
    std::vector<uint8_t> results(count);
    bool failedOnce = false, passedOnce = false;
    // Raises the limit one step at a time until a check succeeds, so the failure is tried at
    // successive allocations. The bound of 64 keeps a check that never succeeds from looping
    // forever.
    for (int64_t limit = 0; limit < 64 && !passedOnce; ++limit) {
        SetRaidCheckAllocationLimit(limit);
        // The filler differs from 0 and from the verdicts, so zeros afterwards prove that the
        // failed check cleared the buffer itself.
        std::fill(results.begin(), results.end(), 0xEE);
        const uint32_t answer = checker->CheckSectors(0, count, results.data());
        // Reset before the assertions and the read, so that the limit covers the check alone.
        SetRaidCheckAllocationLimit(-1);
        if (answer == 0) {
            failedOnce = true;
            EXPECT_EQ(results, std::vector<uint8_t>(count, 0)) << limit;
        } else {
            passedOnce = true;
            EXPECT_EQ(answer, count) << limit;
            EXPECT_EQ(results, std::vector<uint8_t>(count, 3)) << limit;
        }
        std::vector<uint8_t> bytes(payload.size());
        ASSERT_EQ(set.raid->Read(bytes.data(), 0, uint32_t(bytes.size()), nullptr), bytes.size());
        EXPECT_EQ(bytes, payload) << limit;
    }
    // Both outcomes must have occurred; otherwise one branch of the loop was never tested.
    EXPECT_TRUE(failedOnce);
    EXPECT_TRUE(passedOnce);
}

TEST(RaidSuppliedTable, RecognisedAndRefused)
{
    CADynArray<uint32_t> words;
    uint32_t data = 0;
    // Order 3 with four members: four rows of three data blocks, hence the count of 12 expected
    // below.
    ASSERT_TRUE(BuildRaidLayoutTable(kRaidType5, 3, 4, 0, &words, &data));
    int32_t type = -1, order = -1;
    uint32_t count = 0;
    EXPECT_EQ(ValidateRaidLayout(words.Items(), words.Count() * 4, -1, &count, &type, &order), 0u);
    EXPECT_EQ(type, kRaidType5);
    EXPECT_EQ(order, 3);
    EXPECT_EQ(count, 12u);

    const auto delay = DelayTable(1, 4, 2);
    EXPECT_EQ(ValidateRaidLayout(delay.data(), uint32_t(delay.size()), -1, &count, &type, &order), 0u);
    EXPECT_EQ(type, kRaidType5Delay);
    EXPECT_EQ(order, 1);

    struct Case {
        uint32_t word;  // the cell changed
        uint32_t value;
        uint32_t flags;
    };
    // Cells start at word 4, after the header. The table has 4 x 4 = 16 cells, so 13 is in range
    // and only leaves a gap, while 99 is out of range.
    const Case cases[] = {
        {4 + 1, 13, 0x40},                  // data 0 becomes 13: 0 is skipped
        {4 + 2, 0, 0x20},                   // data 0 twice
        {4 + 1, 99, 0x10},                  // beyond R x N
        {4 + 1, kRaidCellP, 0x100 | 0x40},  // two P in row 0
        {4 + 1, kRaidCellQ, 0x40},          // Q with a P: fine as parity, but data 1 is gone
        {4 + 1, kRaidGroupXor + 3, 0x80 | 0x40},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one changed cell from adding its flags to the next.
        std::vector<uint32_t> bad(words.begin(), words.end());
        bad[c.word] = c.value;
        EXPECT_EQ(ValidateRaidLayout(bad.data(), uint32_t(bad.size() * 4), -1, &count, &type, &order), c.flags)
            << c.value;
    }
    // 20 bytes hold the four header words and a single cell, far short of 16 cells.
    EXPECT_EQ(ValidateRaidLayout(words.Items(), 20, -1, &count, &type, &order), 0x1u);
    // Rows, members and groups whose sizes wrap 64 bits to a small table.
    std::vector<uint32_t> wrapping(16, 0);
    wrapping[0] = wrapping[1] = wrapping[2] = 0xFFFFFFFFu;
    EXPECT_EQ(ValidateRaidLayout(wrapping.data(), 64, -1, &count, &type, &order), 0x1u);
    CRRaidLayout layout;
    // Assign counts in words, so 16 here is the same table as the 64 bytes above.
    EXPECT_FALSE(layout.Assign(wrapping.data(), 16));

    // A table for another member count is not used: the standard layout is.
    std::vector<std::unique_ptr<Member>> members;
    // The table describes four members, but only three are appended.
    if_ptr<IRIO> raid(NewBlockRaidIo(kRaidType5, kBlock, 0, CBufRef(words.Items(), words.Count() * 4)));
    for (uint32_t m = 0; m < 3; ++m) {
        members.push_back(std::make_unique<Member>(std::vector<uint8_t>(8 * kBlock)));
        Append(raid.get(), members.back()->io);
    }
    EXPECT_EQ(ObjectOf(raid.get())->TableError(), 0x10000u);
    EXPECT_EQ(ObjectOf(raid.get())->Layout().Members(), 3u);
}

}  // namespace
