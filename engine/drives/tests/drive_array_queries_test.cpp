#include "engine/drives/drive_array_queries.h"

#include <gtest/gtest.h>

#include "engine/drives/tests/drive_array_test_support.h"

using namespace array_test;

namespace {

constexpr uint32_t kTypeComputer = 8;
constexpr uint32_t kTypePhysical = 16;
constexpr uint32_t kTypeVolume = 17;
constexpr uint32_t kTypePartition = 32;
constexpr uint32_t kTypeRaid = 40;

class DriveQueriesTest : public ::testing::Test {
protected:
    void SetUp() override { array.attach(CreateDriveArray()); }

    int32_t Add(uint32_t type, uint32_t flags, std::initializer_list<std::pair<InfoId, std::vector<uint32_t>>> lists = {})
    {
        if_ptr<IRInfosRW> definition = Definition(type, flags);
        for (const auto& [id, values] : lists)
            definition->SetInfo(id, CBufRef(const_cast<uint32_t*>(values.data()), uint32_t(values.size() * 4)), 0, 0);
        return array->SetDrive(definition.get(), -1, nullptr);
    }
    if_ptr<IRInfosRW> Live(int32_t index) { return Entry<IRInfosRW>(array.get(), index, IID_IRInfosRW); }
    std::vector<uint32_t> Vec(const CADynArray<uint32_t>& list) { return std::vector<uint32_t>(list.begin(), list.end()); }

    if_ptr<IRDriveArray> array;
};

TEST_F(DriveQueriesTest, ArrayObjectNeedsAHolderAndAnId)
{
    ASSERT_EQ(Add(kTypeComputer, 0), 0);
    ASSERT_EQ(Add(kTypePhysical, 0, {{DI_COMPUTERS, {0}}}), 1);
    if_ptr<IRInfosRW> disk = Live(1);
    EXPECT_EQ(GetArrayObject(nullptr, 0, IID_IRInfos), nullptr);
    EXPECT_EQ(GetArrayObject(disk.get(), 0, 0), nullptr);
    if_ptr<IRInfos> computer(static_cast<IRInfos*>(GetDriveComputer(disk.get(), IID_IRInfos)));
    ASSERT_TRUE(computer);
    EXPECT_EQ(Dword(computer.get(), DI_OBJ_TYPE), kTypeComputer);
    EXPECT_EQ(GetDriveComputer(Live(0).get(), IID_IRInfos), nullptr);
}

TEST_F(DriveQueriesTest, EqualVolumeIsFoundAmongEquals)
{
    ASSERT_EQ(Add(kTypePartition, 0), 0);
    ASSERT_EQ(Add(kTypePartition, 0), 1);
    ASSERT_EQ(Add(kTypeVolume, 0), 2);
    ASSERT_EQ(Add(kTypePartition, 0), 3);
    PutList(Live(0).get(), DI_EQUALS, {0, 1, 2});
    EXPECT_EQ(FindEqualDriveOfType(array.get(), 0), 2);
    EXPECT_EQ(FindEqualDriveOfType(array.get(), 2), 2);
    EXPECT_EQ(FindEqualDriveOfType(array.get(), 3), -1);
    EXPECT_EQ(FindEqualDriveOfType(array.get(), 9), -1);
}

TEST_F(DriveQueriesTest, AccessModeGoesDownToTheMembersOfAComposite)
{
    ASSERT_EQ(Add(kTypePhysical, 0), 0);
    ASSERT_EQ(Add(kTypeRaid, 0x100, {{DI_PARENTS, {0, 7}}}), 1);
    int32_t failing = -1;
    EXPECT_FALSE(SetDriveAccessMode(Live(1).get(), 3, &failing));
    EXPECT_EQ(failing, 7);
    EXPECT_EQ(Dword(Live(0).get(), DI_ACCESS_MODE), 3u);
    EXPECT_EQ(Dword(Live(1).get(), DI_ACCESS_MODE), 0xDEADBEEFu);

    ASSERT_EQ(Add(kTypeRaid, 0x100, {{DI_PARENTS, {0}}}), 2);
    EXPECT_TRUE(SetDriveAccessMode(Live(2).get(), 1, &failing));
    EXPECT_EQ(Dword(Live(0).get(), DI_ACCESS_MODE), 1u);
    EXPECT_TRUE(SetDriveAccessMode(Live(0).get(), 1, &failing));
}

TEST_F(DriveQueriesTest, ComputerFlagsOfARaidOverTwoComputers)
{
    ASSERT_EQ(Add(kTypeComputer, 0), 0);
    ASSERT_EQ(Add(kTypeComputer, 0), 1);
    PutDword(Live(0).get(), DI_COMP_FLAGS, 0x1);
    PutDword(Live(1).get(), DI_COMP_FLAGS, 0x4);
    ASSERT_EQ(Add(kTypePhysical, 0, {{DI_COMPUTERS, {0}}}), 2);
    ASSERT_EQ(Add(kTypePhysical, 0, {{DI_COMPUTERS, {1}}}), 3);
    ASSERT_EQ(Add(kTypeRaid, 0x100, {{DI_PARENTS, {2, 3}}}), 4);
    if_ptr<IRInfosRW> raid = Live(4);
    EXPECT_EQ(GetDriveComputerFlags(raid.get(), 0, 0, nullptr), 0x5u);
    CADynArray<uint32_t> chosen;
    EXPECT_EQ(GetDriveComputerFlags(raid.get(), 0x4, 0x4, &chosen), 0x4u);
    EXPECT_EQ(Vec(chosen), std::vector<uint32_t>{1});
}

TEST_F(DriveQueriesTest, AncestorsAreCollectedOnce)
{
    ASSERT_EQ(Add(kTypePhysical, 0), 0);
    ASSERT_EQ(Add(kTypePhysical, 0), 1);
    ASSERT_EQ(Add(kTypeRaid, 0x100, {{DI_PARENTS, {0, 1}}}), 2);
    ASSERT_EQ(Add(kTypePartition, 0x100, {{DI_PARENTS, {2}}}), 3);
    CADynArray<uint32_t> list;
    CollectParentDrives(array.get(), 3, list);
    EXPECT_EQ(Vec(list), (std::vector<uint32_t>{2, 0, 1}));
    CADynArray<uint32_t> none;
    CollectParentDrives(array.get(), -1, none);
    EXPECT_EQ(none.Count(), 0u);
}

TEST_F(DriveQueriesTest, FirstPartitionOffsetIgnoresPartitionsAtZero)
{
    ASSERT_EQ(Add(kTypePhysical, 0), 0);
    PutQword(Live(0).get(), DI_DISK_OFFSET, 0x100000);
    const uint64_t starts[] = {0, 0x80000, 0x40000};
    for (uint32_t n = 0; n < 3; ++n) {
        if_ptr<IRInfosRW> part = Definition(kTypePartition, 0x100);
        PutList(part.get(), DI_PARENTS, {0});
        PutQword(part.get(), DI_PART_PAR_OFS, starts[n]);
        ASSERT_EQ(array->SetDrive(part.get(), -1, nullptr), int32_t(n + 1));
    }
    ASSERT_EQ(Add(kTypeVolume, 0, {{DI_PARENTS, {0}}}), 4);  // not a partition
    EXPECT_EQ(FirstPartitionOffset(Live(0).get()), 0x40000u);
    // The disk's own offset counts for partitions that ask for it.
    if_ptr<IRInfosRW> third = Live(3);
    third->SetInfo(DI_PAR_USE_POS, CBufRef(), 0, 0);
    EXPECT_EQ(PartitionStartOnDisk(third.get(), 5), 0x140000u);
    EXPECT_EQ(FirstPartitionOffset(Live(0).get()), 0x80000u);
    EXPECT_EQ(PartitionStartOnDisk(Live(4).get(), 5), 5u);
    EXPECT_EQ(FirstPartitionOffset(Live(4).get()), ~uint64_t(0));
}

TEST(RelationRulePresetsTest, StoredAsTwelveByteRecords)
{
    struct Record {
        InfoId id;
        int32_t value;
    };
    auto read = [](IRInfos* infos) {
        std::vector<Record> out;
        const uint32_t size = infos->GetInfoSize(DI_REL_RULES);
        std::vector<unsigned char> bytes(size);
        infos->GetInfo(DI_REL_RULES, CBufRef(bytes.data(), size));
        for (uint32_t at = 0; at + 12 <= size; at += 12) {
            Record r;
            std::memcpy(&r.id, &bytes[at], 8);
            std::memcpy(&r.value, &bytes[at + 8], 4);
            out.push_back(r);
        }
        return std::make_pair(size, out);
    };
    if_ptr<IRInfosRW> disk(CreateDynInfos());
    ASSERT_TRUE(SetPhysicalDriveRelRules(disk.get()));
    auto [diskSize, diskRules] = read(disk.get());
    EXPECT_EQ(diskSize, 48u);
    ASSERT_EQ(diskRules.size(), 4u);
    EXPECT_EQ(diskRules[1].id, DI_OBJ_TYPE);
    EXPECT_EQ(diskRules[3].id, DI_REL_RULES);
    EXPECT_EQ(diskRules[3].value, -1);

    if_ptr<IRInfosRW> volume(CreateDynInfos());
    ASSERT_TRUE(SetVolumeRelRules(volume.get()));
    auto [volumeSize, volumeRules] = read(volume.get());
    EXPECT_EQ(volumeSize, 36u);
    ASSERT_EQ(volumeRules.size(), 3u);
    EXPECT_EQ(volumeRules[0].value, -1);
    EXPECT_EQ(volumeRules[2].value, 0);
    EXPECT_FALSE(SetVolumeRelRules(nullptr));
}

}  // namespace
