#include "engine/drives/raid_block_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/drives/tests/raid_set_images.h"
#include "engine/drives/tests/raid_test_support.h"
#include "engine/io/io_hook.h"
#include "engine/runtime/status_codes.h"

using namespace raid_test;

namespace {

constexpr uint32_t kBlock = 4096;

std::vector<uint32_t> BuildTable(int32_t type, int32_t order, uint32_t members, uint32_t* dataCount = nullptr)
{
    CADynArray<uint32_t> words;
    uint32_t data = 0;
    if (!BuildRaidLayoutTable(type, order, members, 0, &words, &data)) return {};
    if (dataCount != nullptr) *dataCount = data;
    return std::vector<uint32_t>(words.begin(), words.end());
}

// "D3" for data 3, "P", "Q", "G" for a group parity.
std::string CellText(uint32_t cell)
{
    if (IsRaidData(cell)) return "D" + std::to_string(cell);
    if (cell == kRaidCellP) return "P";
    if (cell == kRaidCellQ) return "Q";
    if (IsRaidParity(cell)) return "G";
    return "?";
}

std::string Row(const std::vector<uint32_t>& table, uint32_t row)
{
    std::string text;
    const uint32_t n = table[1];
    for (uint32_t c = 0; c < n; ++c) text += (c != 0 ? " " : "") + CellText(table[4 + row * n + c]);
    return text;
}

TEST(RaidLayout, StandardRows)
{
    struct Case {
        int32_t type, order;
        uint32_t members, row;
        const char* cells;
    };
    const Case cases[] = {
        {kRaidType5, 0, 3, 0, "D0 D1 P"},     {kRaidType5, 0, 3, 1, "D3 P D2"},
        {kRaidType5, 0, 3, 2, "P D4 D5"},     {kRaidType5, 1, 3, 1, "D2 P D3"},
        {kRaidType5, 2, 3, 0, "P D0 D1"},     {kRaidType5, 3, 3, 1, "D2 P D3"},
        {kRaidType5, 2, 3, 1, "D3 P D2"},     {kRaidType6Rs, 0, 4, 0, "Q D0 D1 P"},
        {kRaidType6Rs, 0, 4, 1, "D2 D3 P Q"}, {kRaidType6Rs, 0, 4, 2, "D5 P Q D4"},
        {kRaidType6Rs, 0, 4, 3, "P Q D6 D7"}, {kRaidType6Rs, 1, 4, 2, "D4 P Q D5"},
        {kRaidType4, 0, 3, 0, "D0 D1 P"},     {kRaidType4, 0, 3, 2, "D4 D5 P"},
        {kRaidType0, 0, 3, 1, "D3 D4 D5"},    {kRaidType6Xor, kRaidOrderEvenOdd, 5, 1, "D3 D4 D5 P G"},
    };
    for (const Case& c : cases) {
        const auto table = BuildTable(c.type, c.order, c.members);
        ASSERT_FALSE(table.empty()) << c.type << "/" << c.order;
        EXPECT_EQ(Row(table, c.row), c.cells) << "type " << c.type << " order " << c.order << " row " << c.row;
    }
}

TEST(RaidLayout, PeriodsAndDataBlocks)
{
    struct Case {
        int32_t type, order;
        uint32_t members;
        uint32_t rows;  // 0: no layout
        uint32_t data;
    };
    const Case cases[] = {
        {kRaidType4, 0, 3, 3, 6},
        {kRaidType5, 0, 2, 0, 0},
        {kRaidType6Rs, 0, 3, 0, 0},
        {kRaidType6Xor, kRaidOrderEvenOdd, 5, 2, 6},
        {kRaidType6Xor, kRaidOrderRaidDp, 5, 4, 12},
        {kRaidType6Xor, kRaidOrderXCode3, 6, 0, 0},
        {kRaidType6Xor, kRaidOrderXCode3, 5, 5, 15},
        {kRaidType6Xor, kRaidOrderXCode2, 5, 4, 10},
        {7, 0, 5, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t data = 0;
        const auto table = BuildTable(c.type, c.order, c.members, &data);
        EXPECT_EQ(table.empty() ? 0u : table[0], c.rows) << c.type << "/" << c.order << " x" << c.members;
        EXPECT_EQ(table.empty() ? 0u : data, c.data) << c.type << "/" << c.order << " x" << c.members;
    }
    // Without a supplied table a delay of 1 is plain RAID 5.
    EXPECT_EQ(BuildTable(kRaidType5Delay, 1, 4), BuildTable(kRaidType5, 1, 4));
}

// The layouts the generator writes, each read back whole and with every
// set of members absent that the layout tolerates.
const SetLayout kLayouts[] = {
    {kRaidType0, 0, 3, 1, "RAID0"},
    {kRaidType4, 0, 4, 1, "RAID4"},
    {kRaidType5, 0, 4, 1, "RAID5 LS"},
    {kRaidType5, 1, 4, 1, "RAID5 LA"},
    {kRaidType5, 2, 4, 1, "RAID5 RS"},
    {kRaidType5, 3, 3, 1, "RAID5 RA"},
    {kRaidType5Delay, 0, 4, 2, "RAID5 delay LS"},
    {kRaidType5Delay, 3, 3, 3, "RAID5 delay RA"},
    {kRaidType6Rs, 0, 4, 1, "RAID6 LS 4"},
    {kRaidType6Rs, 1, 5, 1, "RAID6 LA 5"},
    {kRaidType6Rs, 2, 6, 1, "RAID6 RS 6"},
    {kRaidType6Rs, 3, 5, 1, "RAID6 RA 5"},
    {kRaidType6Xor, kRaidOrderEvenOdd, 5, 1, "EVENODD"},
    {kRaidType6Xor, kRaidOrderRaidDp, 5, 1, "RAID-DP"},
    {kRaidType6Xor, kRaidOrderXCode2, 5, 1, "X-Code(2)"},
    {kRaidType6Xor, kRaidOrderXCode3, 5, 1, "X-Code(3)"},
};

struct BuiltSet {
    std::vector<std::unique_ptr<Member>> members;
    if_ptr<IRIO> raid;
    std::vector<uint8_t> payload;
};

uint32_t RowsFor(const SetLayout& layout)
{
    uint32_t period = layout.members * layout.delay;
    if (layout.type == kRaidType6Xor) period = BuildTable(layout.type, layout.order, layout.members)[0];
    return period * 2;  // two periods
}

// absentMask: members left out; starts: where the RAID's data begins in each
// member (0 for those not given).
BuiltSet Build(const SetLayout& layout, uint32_t absentMask = 0, const std::vector<int64_t>& starts = {})
{
    BuiltSet set;
    const uint32_t rows = RowsFor(layout);
    set.payload = Pattern(size_t(rows) * layout.members * kBlock, layout.members * 31 + uint32_t(layout.type));
    const auto images = MakeMemberImages(layout, kBlock, rows, set.payload);
    std::vector<uint8_t> table;
    if (layout.type == kRaidType5Delay && layout.delay > 1)
        table = DelayTable(layout.order, layout.members, layout.delay);
    set.raid = if_ptr<IRIO>(NewBlockRaidIo(layout.type, kBlock, layout.order,
                                           CBufRef(table.empty() ? nullptr : table.data(), uint32_t(table.size()))));
    for (uint32_t m = 0; m < layout.members; ++m) {
        set.members.push_back(std::make_unique<Member>(images[m]));
        EXPECT_TRUE(Append(set.raid.get(), (absentMask >> m & 1) != 0 ? nullptr : set.members.back()->io,
                           m < starts.size() ? starts[m] : 0));
    }
    set.payload.resize(size_t(set.raid->GetSize()));
    return set;
}

// Reads in pieces that do not line up with blocks.
std::vector<uint8_t> ReadAll(IRIO* io, uint32_t* code)
{
    std::vector<uint8_t> bytes(size_t(io->GetSize()));
    CRIoStatus status;
    status.hook = &StrictIoHook;
    size_t at = 0;
    *code = 0;
    while (at < bytes.size()) {
        const uint32_t want = uint32_t(std::min<size_t>(3 * kBlock + 1000, bytes.size() - at));
        const uint32_t got = io->Read(bytes.data() + at, int64_t(at), want, &status);
        at += got;
        if (got < want) {
            *code = status.statusCode;
            bytes.resize(at);
            break;
        }
    }
    return bytes;
}

TEST(RaidBlockIo, GeneratedSetsReadBackTheirPayload)
{
    for (const SetLayout& layout : kLayouts) {
        BuiltSet set = Build(layout);
        ASSERT_GT(set.raid->GetSize(), 0) << layout.name;
        uint32_t code = 0;
        EXPECT_EQ(ReadAll(set.raid.get(), &code), set.payload) << layout.name;
        EXPECT_EQ(code, 0u) << layout.name;
    }
}

uint32_t Tolerance(const SetLayout& layout)
{
    if (layout.type == kRaidType0) return 0;
    return layout.type == kRaidType6Rs || layout.type == kRaidType6Xor ? 2 : 1;
}

TEST(RaidBlockIo, AbsentMembersAreRegenerated)
{
    for (const SetLayout& layout : kLayouts) {
        const uint32_t tolerance = Tolerance(layout);
        for (uint32_t a = 0; a < layout.members; ++a) {
            for (uint32_t b = a; b < layout.members; ++b) {
                if (tolerance < (a == b ? 1u : 2u)) continue;
                BuiltSet set = Build(layout, (1u << a) | (1u << b));
                uint32_t code = 0;
                EXPECT_EQ(ReadAll(set.raid.get(), &code), set.payload)
                    << layout.name << " without " << a << " and " << b;
                EXPECT_EQ(code, 0u) << layout.name;
            }
        }
    }
}

TEST(RaidBlockIo, MoreAbsentMembersThanTheLayoutToleratesFailRegeneration)
{
    struct Case {
        SetLayout layout;
        uint32_t absent;
    };
    const Case cases[] = {
        {kLayouts[0], 0x2},  // RAID 0, one member
        {kLayouts[2], 0x5},  // RAID 5, two members
        {kLayouts[8], 0x7},  // RAID 6, three members
    };
    for (const Case& c : cases) {
        BuiltSet set = Build(c.layout, c.absent);
        uint32_t code = 0;
        const auto bytes = ReadAll(set.raid.get(), &code);
        EXPECT_LT(bytes.size(), set.payload.size()) << c.layout.name;
        EXPECT_EQ(code, kStatusRaidChecksum) << c.layout.name;
    }
}

TEST(RaidBlockIo, FailingMemberReadComesFromParity)
{
    BuiltSet set = Build(kLayouts[2]);
    set.members[1]->object->failReadFrom = 5 * kBlock + 512;
    set.members[1]->object->failReadTo = 7 * kBlock;
    uint32_t code = 0;
    EXPECT_EQ(ReadAll(set.raid.get(), &code), set.payload);
    EXPECT_EQ(code, 0u);
}

// Two members fail overlapping sector ranges: within one block some
// sectors miss one member, some both, some neither, and each is rebuilt
// from what its row or period still holds.
TEST(RaidBlockIo, OverlappingFailedSectorsOfTwoMembersRegenerate)
{
    for (const SetLayout& layout : kLayouts) {
        if (Tolerance(layout) < 2) continue;
        BuiltSet set = Build(layout);
        set.members[1]->object->failReadFrom = 5 * kBlock + 512;
        set.members[1]->object->failReadTo = 5 * kBlock + 2560;
        set.members[3]->object->failReadFrom = 5 * kBlock + 1536;
        set.members[3]->object->failReadTo = 6 * kBlock + 1024;
        uint32_t code = 0;
        EXPECT_EQ(ReadAll(set.raid.get(), &code), set.payload) << layout.name;
        EXPECT_EQ(code, 0u) << layout.name;
    }
}

// A stored definition may give a member a start near the end of 64 bits:
// its rows lie nowhere, so a read stops with a status where it needs them,
// the bytes before are the set's own, and a write says it failed.
TEST(RaidBlockIo, AMemberStartingPast64BitsFailsWithAStatus)
{
    BuiltSet set = Build(kLayouts[2], 0, {0, INT64_MAX - 4096});  // RAID5 LS
    ASSERT_GT(set.raid->GetSize(), 0);
    uint32_t code = 0;
    const std::vector<uint8_t> got = ReadAll(set.raid.get(), &code);
    EXPECT_LT(got.size(), set.payload.size());
    EXPECT_NE(code, 0u);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), set.payload.begin()));
    CRIoStatus status;
    const std::vector<uint8_t> bytes(kBlock, 7);
    EXPECT_LT(set.raid->Write(bytes.data(), 0, kBlock, &status), uint32_t(kBlock));
    EXPECT_NE(status.statusCode, 0u);
}

TEST(RaidBlockIo, OffsetsPastTheUsableLengthAreInvalid)
{
    BuiltSet set = Build(kLayouts[2]);
    CRIoStatus status;
    uint8_t byte = 0;
    auto* raid = set.raid.get();
    // Read clips to the size; the raw mapping refuses what lies beyond.
    EXPECT_EQ(raid->Read(&byte, raid->GetSize(), 1, &status), 0u);
    CRBlockRaidIO* object = nullptr;
    {
        IRInterface* self = raid->QueryInterface(IID_IRObj);
        object = static_cast<CRBlockRaidIO*>(static_cast<CRObj*>(static_cast<IRObj*>(self)));
        self->Release();
    }
    EXPECT_EQ(object->RawRead(&byte, raid->GetSize(), 1, &status), 0u);
    EXPECT_EQ(status.statusCode, kStatusInvalidParameter);
}

// XOR of every row of a RAID 5 member set.
bool RowsConsistent(const BuiltSet& set, uint32_t rows)
{
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t k = 0; k < kBlock; ++k) {
            uint8_t x = 0;
            for (const auto& m : set.members) x ^= m->object->data[size_t(r) * kBlock + k];
            if (x != 0) return false;
        }
    return true;
}

TEST(RaidBlockIo, Raid5WriteKeepsEveryRowConsistent)
{
    for (uint32_t absent : {0u, 4u}) {
        BuiltSet set = Build(kLayouts[2], absent);
        const auto data = Pattern(5 * kBlock + 777, 77);
        CRIoStatus status;
        ASSERT_EQ(set.raid->Write(data.data(), 2 * kBlock + 100, uint32_t(data.size()), &status), data.size());
        EXPECT_EQ(status.statusCode, 0u);
        std::memcpy(set.payload.data() + 2 * kBlock + 100, data.data(), data.size());
        uint32_t code = 0;
        EXPECT_EQ(ReadAll(set.raid.get(), &code), set.payload);
        if (absent == 0) {
            EXPECT_TRUE(RowsConsistent(set, RowsFor(kLayouts[2])));
        } else {
            // Read again without the cache: rebuilt from the written members.
            BuiltSet again;
            again.raid = if_ptr<IRIO>(NewBlockRaidIo(kRaidType5, kBlock, 0, CBufRef()));
            for (uint32_t m = 0; m < 4; ++m) Append(again.raid.get(), m == 2 ? nullptr : set.members[m]->io);
            EXPECT_EQ(ReadAll(again.raid.get(), &code), set.payload);
        }
    }
}

TEST(RaidBlockIo, Raid6WriteRecomputesBothParities)
{
    BuiltSet set = Build(kLayouts[9]);
    const auto data = Pattern(9 * kBlock, 5);
    ASSERT_EQ(set.raid->Write(data.data(), kBlock / 2, uint32_t(data.size()), nullptr), data.size());
    std::memcpy(set.payload.data() + kBlock / 2, data.data(), data.size());
    // Any two members missing: the written data still comes back.
    BuiltSet again;
    again.raid = if_ptr<IRIO>(NewBlockRaidIo(kRaidType6Rs, kBlock, 1, CBufRef()));
    for (uint32_t m = 0; m < 5; ++m) Append(again.raid.get(), m == 1 || m == 3 ? nullptr : set.members[m]->io);
    uint32_t code = 0;
    EXPECT_EQ(ReadAll(again.raid.get(), &code), set.payload);
}

TEST(RaidBlockIo, WriteWithAFailingMemberDoesNotReportSuccess)
{
    struct Case {
        uint32_t layout;
        uint32_t code;
    };
    const Case cases[] = {{2, kStatusWriteFailed}, {0, kStatusWriteFailed}};
    for (const Case& c : cases) {
        BuiltSet set = Build(kLayouts[c.layout]);
        for (auto& m : set.members) {
            m->object->failWriteFrom = 0;
            m->object->failWriteTo = int64_t(m->object->data.size());
        }
        const auto data = Pattern(kBlock, 1);
        CRIoStatus status;
        EXPECT_LT(set.raid->Write(data.data(), 0, kBlock, &status), kBlock) << kLayouts[c.layout].name;
        EXPECT_EQ(status.statusCode, c.code) << kLayouts[c.layout].name;
    }
}

TEST(RaidBlockIo, RaidZeroWriteToAnAbsentMemberFails)
{
    BuiltSet set = Build(kLayouts[0], 0x1);
    const auto data = Pattern(kBlock, 1);
    CRIoStatus status;
    EXPECT_EQ(set.raid->Write(data.data(), 0, kBlock, &status), 0u);
    EXPECT_EQ(status.statusCode, kStatusRaidChecksum);
}

}  // namespace
