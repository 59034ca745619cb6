#include "engine/io/vol_set_io.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/io/filled_io.h"
#include "engine/io/memory_io.h"
#include "io_test_support.h"

namespace {

using io_test::Pattern;
using io_test::ReadAll;

ITChunksAp<CRVolChunk>* Members(IRIO* set)
{
    return static_cast<ITChunksAp<CRVolChunk>*>(set->QueryInterface(IID_ChunksVolSet));
}

// Two members of 100 and 50 bytes, laid end to end.
class VolumeSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        first = Pattern(100, 1);
        second = Pattern(50, 101);
        a = CreateMemStoreIo(CBufRef(first.data(), 100), true);
        b = CreateMemStoreIo(CBufRef(second.data(), 50), false);
        set = CreateVolumeSet();
        ASSERT_NE(set, nullptr);
        members = Members(set);
        ASSERT_TRUE(members->AddMember(CRVolChunk{a, -1, 0}));
        ASSERT_TRUE(members->AddMember(CRVolChunk{b, -1, 12345}));  // the length given is not used
    }
    void TearDown() override
    {
        members->Release();
        set->Release();
        a->Release();
        b->Release();
    }

    std::vector<uint8_t> first;
    std::vector<uint8_t> second;
    IRIO* a = nullptr;
    IRIO* b = nullptr;
    IRIO* set = nullptr;
    ITChunksAp<CRVolChunk>* members = nullptr;
};

TEST_F(VolumeSetTest, ReadsReachTheSecondMemberAtItsOwnOffsetZero)
{
    EXPECT_EQ(set->GetSize(), 150);
    EXPECT_EQ(ReadAll(set, 100, 1), std::vector<uint8_t>{second[0]});
    std::vector<uint8_t> across(first.begin() + 90, first.end());
    across.insert(across.end(), second.begin(), second.begin() + 20);
    EXPECT_EQ(ReadAll(set, 90, 30), across);
    EXPECT_EQ(ReadAll(set, 140, 100), std::vector<uint8_t>(second.begin() + 40, second.end()));
    CRVolChunk member;
    ASSERT_TRUE(members->GetChunk(1, &member));
    EXPECT_EQ(member.start, 100);
    EXPECT_EQ(member.length, 50);
    EXPECT_EQ(member.member, b);
    member.member->Release();
}

TEST_F(VolumeSetTest, AccessModeIsWhatEveryMemberAllows)
{
    EXPECT_EQ(set->GetAccessMode(), kIoAccessRead);  // memory objects answer 1
    IRIO* empty = CreateVolumeSet();
    EXPECT_EQ(empty->GetAccessMode(), kIoAccessRead | kIoAccessWrite);
    EXPECT_EQ(empty->GetSize(), 0);
    empty->Release();
}

TEST_F(VolumeSetTest, AGapBetweenMembersEndsTheTransfer)
{
    IRIO* filled = CreateFilledIo(10, 0x42, false);
    ASSERT_TRUE(members->AddMember(CRVolChunk{filled, 200, 0}));
    EXPECT_EQ(set->GetSize(), 210);
    EXPECT_EQ(ReadAll(set, 140, 100).size(), 10u);
    EXPECT_EQ(ReadAll(set, 205, 10), std::vector<uint8_t>(5, 0x42));
    // A member placed before others is kept in the order of the starts.
    CRVolChunk member;
    ASSERT_TRUE(members->GetChunk(2, &member));
    EXPECT_EQ(member.start, 200);
    member.member->Release();
    filled->Release();
}

TEST_F(VolumeSetTest, WritesGoToTheMembers)
{
    EXPECT_EQ(set->Write("xyz", 98, 3, nullptr), 2u);  // the second member is read-only
    EXPECT_EQ(ReadAll(a, 98, 2), (std::vector<uint8_t>{'x', 'y'}));
}

TEST_F(VolumeSetTest, RefusedMembers)
{
    EXPECT_FALSE(members->AddMember(CRVolChunk{nullptr, -1, 0}));
    EXPECT_FALSE(members->AddMember(CRVolChunk{a, -2, 0}));
    IRIO* huge = CreateFilledIo(INT64_MAX, 0, false);
    EXPECT_FALSE(members->AddMember(CRVolChunk{huge, 10, 0}));
    huge->Release();
    EXPECT_EQ(members->GetCount(), 2u);
}

TEST_F(VolumeSetTest, MapRegionNamesTheMemberAndItsRange)
{
    IoRegionMapping mapping;
    IRIO* parent = set->MapRegion(nullptr, 120, 100, &mapping);
    ASSERT_EQ(parent, b);
    EXPECT_EQ(mapping.kind, kIoMapByteForByte);
    EXPECT_EQ(mapping.parentOffset, 20);
    EXPECT_EQ(mapping.parentLength, 30);
    EXPECT_EQ(mapping.length, 30);
    parent->Release();
    EXPECT_EQ(set->MapRegion(nullptr, 150, 1, &mapping), nullptr);
    EXPECT_EQ(mapping.kind, kIoMapNone);
}

}  // namespace
