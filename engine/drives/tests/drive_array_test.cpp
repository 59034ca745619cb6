#include "engine/drives/drive_array.h"

#include <gtest/gtest.h>

#include "engine/drives/simple_progress.h"
#include "engine/drives/tests/drive_array_test_support.h"
#include "engine/objects/object_types.h"

using namespace array_test;

namespace {

constexpr uint32_t kFlagsDependentPartition = 0x100 | 0x4000;

class DriveArrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        array.attach(CreateDriveArray());
        ASSERT_TRUE(array);
    }

    int32_t Add(IRInfosRW* definition, uint32_t* status = nullptr) { return array->SetDrive(definition, -1, status); }
    if_ptr<IRInfosRW> Live(int32_t index) { return Entry<IRInfosRW>(array.get(), index, IID_IRInfosRW); }
    bool Occupied(int32_t index) { return bool(Entry<IRInterface>(array.get(), index, IID_IRObj)); }
    template <class T>
    if_ptr<T> Part(InterfaceId id)
    {
        return if_ptr<T>(static_cast<T*>(array->QueryInterface(id)));
    }

    // A computer at 0, a disk at 1 and two partitions of the disk at 2 and 3.
    void BuildComputerDiskAndPartitions()
    {
        ASSERT_EQ(Add(Definition(kObjTypeComputer, 0, u"Computer").get()), 0);
        if_ptr<IRInfosRW> disk = Definition(kObjTypePhysicalDrive, 0, u"Disk");
        PutList(disk.get(), DI_COMPUTERS, {0});
        PutQword(disk.get(), DI_SIZE, 1 << 30);
        ASSERT_EQ(Add(disk.get()), 1);
        for (uint32_t n = 0; n < 2; ++n) {
            if_ptr<IRInfosRW> part = Definition(kObjTypePartition, kFlagsDependentPartition, n == 0 ? u"P1" : u"P2");
            PutList(part.get(), DI_PARENTS, {1});
            PutQword(part.get(), DI_PART_PAR_OFS, 1048576 * (n + 1));
            ASSERT_EQ(Add(part.get()), int32_t(2 + n));
        }
    }

    if_ptr<IRDriveArray> array;
};

TEST_F(DriveArrayTest, RelationsOfADiskAndItsPartitionsAreKeptOnBothSides)
{
    const uint32_t relationsBefore = array->GetCounter(2);
    BuildComputerDiskAndPartitions();
    EXPECT_EQ(array->GetCount(), 4u);
    EXPECT_EQ(List(Live(1).get(), DI_CHILDREN), (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(List(Live(2).get(), DI_PARENTS), (std::vector<uint32_t>{1}));
    EXPECT_EQ(List(Live(3).get(), DI_PARENTS), (std::vector<uint32_t>{1}));
    EXPECT_EQ(Dword(Live(3).get(), DI_ARR_IDX), 3u);
    EXPECT_GT(array->GetCounter(2), relationsBefore);
}

TEST_F(DriveArrayTest, RemovingTheDiskRemovesItsDependentPartitions)
{
    BuildComputerDiskAndPartitions();
    const uint32_t membershipBefore = array->GetCounter(1);
    EXPECT_EQ(array->SetDrive(nullptr, 1, nullptr), 1);
    EXPECT_FALSE(Occupied(2));
    EXPECT_FALSE(Occupied(3));
    EXPECT_EQ(array->GetCount(), 1u);
    EXPECT_TRUE(Occupied(0));
    EXPECT_GT(array->GetCounter(1), membershipBefore);
}

TEST_F(DriveArrayTest, RemovalKeepsTheIndicesOfEarlierEntries)
{
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Add(Definition(kObjTypeVolume, 0).get()), i);
    EXPECT_EQ(array->SetDrive(nullptr, 1, nullptr), 1);
    EXPECT_EQ(array->GetCount(), 3u);
    EXPECT_FALSE(Occupied(1));
    EXPECT_EQ(array->SetDrive(nullptr, 2, nullptr), 2);
    EXPECT_EQ(array->GetCount(), 1u);
}

TEST_F(DriveArrayTest, AnEqualDefinitionIsRefusedOnlyWhenItAsksForUniqueness)
{
    if_ptr<IRInfosRW> first = Definition(kObjTypePhysicalDrive, 0x800, u"Disk");
    PutQword(first.get(), DI_SIZE, 4096);
    uint32_t status = 0xFFFF;
    ASSERT_EQ(Add(first.get(), &status), 0);
    EXPECT_EQ(status, 0u);

    // Equal apart from identity and state ids (size, flags).
    if_ptr<IRInfosRW> same = Definition(kObjTypePhysicalDrive, 0x800, u"Disk");
    PutQword(same.get(), DI_SIZE, 8192);
    EXPECT_EQ(Add(same.get(), &status), -1);
    EXPECT_EQ(status, kStatusEqualDriveInArray);
    EXPECT_EQ(array->GetCount(), 1u);

    if_ptr<IRInfosRW> unchecked = Definition(kObjTypePhysicalDrive, 0, u"Disk");
    EXPECT_EQ(Add(unchecked.get(), &status), 1);
    EXPECT_EQ(status, 0u);

    if_ptr<IRInfosRW> different = Definition(kObjTypePhysicalDrive, 0x800, u"Other disk");
    EXPECT_EQ(Add(different.get(), &status), 2);
}

TEST_F(DriveArrayTest, ANonZeroAttachStatusTakesTheEntryOutAgain)
{
    ScopedFakeControl control;
    ControlLog::attachStatus = 0x1234;
    uint32_t status = 0;
    EXPECT_EQ(Add(Definition(kObjTypeComputer, 0).get(), &status), -1);
    EXPECT_EQ(status, 0x1234u);
    EXPECT_EQ(array->GetCount(), 0u);
}

TEST_F(DriveArrayTest, RevertBringsARemovedDriveBackWithItsIdentity)
{
    if_ptr<IRInfosRW> volume = Definition(kObjTypeVolume, 0, u"Data");
    PutQword(volume.get(), DI_SIZE, 123456);
    ASSERT_EQ(Add(Definition(kObjTypeVolume, 0).get()), 0);
    ASSERT_EQ(Add(volume.get()), 1);
    const uint32_t uid = Dword(Live(1).get(), DI_DRV_OBJ_UID);

    if_ptr<IRDriveArrayShadow> shadow = Part<IRDriveArrayShadow>(IID_IRDriveArrayShadow);
    ASSERT_TRUE(shadow->MakeShadow(1));
    EXPECT_TRUE(Live(1)->GetInfo(DI_VIRTUAL, CBufRef()));
    EXPECT_TRUE(shadow->MakeShadow(1));  // already has one

    EXPECT_EQ(array->SetDrive(nullptr, 1, nullptr), 1);
    EXPECT_FALSE(Live(1));                                               // no live entry,
    EXPECT_TRUE(Entry<IRInterface>(array.get(), 1, IID_IRInfosFrozen));  // but a placeholder

    EXPECT_TRUE(shadow->RevertToShadow(1));
    if_ptr<IRInfosRW> back = Live(1);
    ASSERT_TRUE(back);
    EXPECT_EQ(Dword(back.get(), DI_DRV_OBJ_UID), uid);
    EXPECT_EQ(Text(back.get(), DI_NAME), u"Data");
    uint64_t size = 0;
    EXPECT_TRUE(QueryInfoQword(back.get(), DI_SIZE, size));
    EXPECT_EQ(size, 123456u);
    EXPECT_EQ(Dword(back.get(), DI_ARR_IDX), 1u);
    EXPECT_FALSE(back->GetInfo(DI_VIRTUAL, CBufRef()));
    // The shadow has left the entry.
    EXPECT_FALSE(Entry<IRInterface>(array.get(), 1, IID_IRInfosFrozen));
    EXPECT_FALSE(shadow->RevertToShadow(1));
}

TEST_F(DriveArrayTest, RevertRestoresInfosAndLayoutSettings)
{
    if_ptr<IRInfosRW> disk = Definition(kObjTypePhysicalDrive, 0, u"Disk");
    PutDword(disk.get(), DI_PART_LAYOUT_FORCE, 1);
    ASSERT_EQ(Add(disk.get()), 0);
    if_ptr<IRDriveArrayShadow> shadow = Part<IRDriveArrayShadow>(IID_IRDriveArrayShadow);
    ASSERT_TRUE(shadow->MakeShadow(0));

    if_ptr<IRInfosRW> live = Live(0);
    PutDword(live.get(), DI_PART_LAYOUT_FORCE, 4);
    PutDword(live.get(), DI_PART_LAYOUT_SEC_SIZE, 4096);
    PutDword(live.get(), DI_FLAGS, 0x4800);
    const char16_t planned[] = u"Planned";
    live->SetInfo(DI_NAME, CBufRef(const_cast<char16_t*>(planned), sizeof planned), 0, 0);

    EXPECT_FALSE(shadow->RevertToShadow(-1));  // nothing was removed
    EXPECT_EQ(Dword(live.get(), DI_PART_LAYOUT_FORCE), 1u);
    EXPECT_EQ(Dword(live.get(), DI_PART_LAYOUT_SEC_SIZE), 0xDEADBEEFu);
    EXPECT_EQ(Dword(live.get(), DI_FLAGS), 0u);
    EXPECT_EQ(Text(live.get(), DI_NAME), u"Disk");
}

TEST_F(DriveArrayTest, RevertOfAPlannedEntryEmptiesItsSlot)
{
    ASSERT_EQ(Add(Definition(kObjTypePhysicalDrive, 0, u"Disk").get()), 0);
    if_ptr<IRDriveArrayShadow> shadow = Part<IRDriveArrayShadow>(IID_IRDriveArrayShadow);
    if_ptr<IRInfosRW> planned = Definition(kObjTypePartition, 0, u"New");
    const int32_t index = shadow->AddVirtualDrive(planned.get());
    ASSERT_EQ(index, 1);
    EXPECT_TRUE(Live(1)->GetInfo(DI_VIRTUAL, CBufRef()));
    EXPECT_FALSE(shadow->RevertToShadow(-1));
    EXPECT_FALSE(Occupied(1));
    EXPECT_EQ(array->GetCount(), 1u);
}

TEST_F(DriveArrayTest, RemovedPlannedEntryLeavesNoTraceInSavedRelations)
{
    ASSERT_EQ(Add(Definition(kObjTypePhysicalDrive, 0, u"Disk").get()), 0);
    if_ptr<IRDriveArrayShadow> shadow = Part<IRDriveArrayShadow>(IID_IRDriveArrayShadow);
    ASSERT_TRUE(shadow->MakeShadow(0));
    if_ptr<IRInfosRW> saved = Entry<IRInfosRW>(array.get(), 0, IID_IRInfosRWFrozen);
    ASSERT_TRUE(saved);
    PutList(saved.get(), DI_CHILDREN, {1, 5, 1});
    ASSERT_EQ(shadow->AddVirtualDrive(Definition(kObjTypePartition, 0).get()), 1);
    EXPECT_EQ(array->SetDrive(nullptr, 1, nullptr), 1);
    EXPECT_EQ(List(saved.get(), DI_CHILDREN), (std::vector<uint32_t>{5}));
}

TEST_F(DriveArrayTest, RevertBringsBackADiskWithItsDependentPartitions)
{
    BuildComputerDiskAndPartitions();
    const uint32_t diskUid = Dword(Live(1).get(), DI_DRV_OBJ_UID);
    const uint32_t partUid = Dword(Live(3).get(), DI_DRV_OBJ_UID);
    if_ptr<IRDriveArrayShadow> shadow = Part<IRDriveArrayShadow>(IID_IRDriveArrayShadow);
    ASSERT_TRUE(shadow->MakeShadow(1));
    // Dependent children were saved with their parent.
    EXPECT_TRUE(Entry<IRInterface>(array.get(), 3, IID_IRInfosFrozen));

    array->SetDrive(nullptr, 1, nullptr);
    EXPECT_FALSE(Live(1));
    EXPECT_FALSE(Live(3));

    EXPECT_TRUE(shadow->RevertToShadow(-1));
    EXPECT_EQ(Dword(Live(1).get(), DI_DRV_OBJ_UID), diskUid);
    EXPECT_EQ(Dword(Live(3).get(), DI_DRV_OBJ_UID), partUid);
    EXPECT_EQ(List(Live(1).get(), DI_CHILDREN), (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(List(Live(2).get(), DI_PARENTS), (std::vector<uint32_t>{1}));
}

TEST_F(DriveArrayTest, CountersAnswerOnlyTheirKinds)
{
    if_ptr<IRDriveArrayCounters> counters = Part<IRDriveArrayCounters>(IID_IRDriveArrayCounters);
    EXPECT_EQ(array->GetCounter(0), 0u);
    EXPECT_EQ(array->GetCounter(4), 0u);
    EXPECT_EQ(array->GetCounter(3), 0xFFFFFFFFu);
    const uint32_t first = array->GetCounter(1);
    const uint32_t second = array->GetCounter(2);
    counters->IncrementCounter(4);
    counters->IncrementCounter(2);
    EXPECT_EQ(array->GetCounter(1), first);
    EXPECT_EQ(array->GetCounter(2), second + 1);
    Add(Definition(kObjTypeVolume, 0).get());
    EXPECT_GT(array->GetCounter(1), first);
}

TEST_F(DriveArrayTest, ArrayAnswersItsPartsAndHandsContainerQueriesToTheList)
{
    for (InterfaceId id : {IID_IRDriveArray, IID_IRDriveArrayShadow, IID_IRDriveArrayCounters, IID_IRDriveIoIfUpdater,
                           IID_IRDriveFsInfoUpdater, IID_IRProgressDriveArray}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(Part<IRInterface>(id));
    }
    ASSERT_EQ(Add(Definition(kObjTypeVolume, 0).get()), 0);
    if_ptr<IRIfsContainer> list = Part<IRIfsContainer>(IID_IRIfsContainer);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->GetCount(), 1u);
    // The drive list does not pass queries on to the drives.
    EXPECT_FALSE(Part<IRInterface>(IID_IRInfos));
}

class IoUpdateTest : public DriveArrayTest {
protected:
    ScopedFakeControl control;
};

TEST_F(IoUpdateTest, OutsideABracketTheIoIsOpenedAtOnce)
{
    ASSERT_EQ(Add(Definition(kObjTypeVolume, 0).get()), 0);
    EXPECT_EQ(ControlLog::ioMade.load(), 1);
}

TEST_F(IoUpdateTest, NestedBracketsRunOnePassAtTheOutermostEnd)
{
    if_ptr<IRDriveIoIfUpdater> updater = Part<IRDriveIoIfUpdater>(IID_IRDriveIoIfUpdater);
    if_ptr<IRProgressSimple> progress = Part<IRProgressSimple>(IID_IRProgressDriveArray);
    updater->BeginIoUpdate();
    updater->BeginIoUpdate();
    EXPECT_EQ(progress->GetOpCode(), kOpCodeDriveEnum);
    EXPECT_EQ(progress->GetState(), 0x10000u);
    ASSERT_EQ(Add(Definition(kObjTypeVolume, 0).get()), 0);
    ASSERT_EQ(Add(Definition(kObjTypeVolume, 0).get()), 1);
    updater->EndIoUpdate();
    EXPECT_EQ(ControlLog::ioMade.load(), 0);
    updater->EndIoUpdate();
    EXPECT_EQ(ControlLog::ioMade.load(), 2);
    EXPECT_EQ(progress->GetState(), 0u);
    EXPECT_EQ(progress->GetTotal(), 2u);
    EXPECT_EQ(progress->GetDone(), 2u);
    EXPECT_EQ(array->GetCounter(3), 0xFFFFFFFFu);
    EXPECT_EQ(progress->GetInfoSize(DI_ARR_IDX), 4u);
    uint32_t index = 0;
    EXPECT_TRUE(progress->GetInfo(DI_ARR_IDX, CBufRef(&index, sizeof index)));
    EXPECT_EQ(index, 0xFFFFFFFFu);
    EXPECT_FALSE(progress->GetInfo(DI_ARR_IDX, CBufRef(&index, 2)));
}

TEST_F(IoUpdateTest, AQueuedEntryWhoseSlotChangedHandsIsSkipped)
{
    if_ptr<IRDriveIoIfUpdater> updater = Part<IRDriveIoIfUpdater>(IID_IRDriveIoIfUpdater);
    updater->BeginIoUpdate();
    ASSERT_EQ(Add(Definition(kObjTypeVolume, 0).get()), 0);
    ASSERT_EQ(array->SetDrive(Definition(kObjTypeVolume, 0, u"Other").get(), 0, nullptr), 0);
    updater->EndIoUpdate();
    EXPECT_EQ(ControlLog::ioMade.load(), 1);
}

TEST_F(IoUpdateTest, ACancelledPassOpensNothing)
{
    if_ptr<IRDriveIoIfUpdater> updater = Part<IRDriveIoIfUpdater>(IID_IRDriveIoIfUpdater);
    if_ptr<IRProgressSimple> progress = Part<IRProgressSimple>(IID_IRProgressDriveArray);
    updater->BeginIoUpdate();
    Add(Definition(kObjTypeVolume, 0).get());
    progress->Cancel();
    updater->EndIoUpdate();
    EXPECT_EQ(ControlLog::ioMade.load(), 0);
    EXPECT_EQ(progress->GetState(), 0x20000u);
    // The next query opens it.
    EXPECT_TRUE(Entry<IRInterface>(array.get(), 0, IID_IRIO));
    EXPECT_EQ(ControlLog::ioMade.load(), 1);
}

TEST_F(IoUpdateTest, FileSystemRefreshSkipsComputersAndWaitsForTheBracket)
{
    if_ptr<IRDriveFsInfoUpdater> fs = Part<IRDriveFsInfoUpdater>(IID_IRDriveFsInfoUpdater);
    ASSERT_EQ(Add(Definition(kObjTypeComputer, 0).get()), 0);
    ASSERT_EQ(Add(Definition(kObjTypeVolume, 0).get()), 1);
    ASSERT_EQ(Add(Definition(kObjTypeVolume, 0x1).get()), 2);
    ASSERT_EQ(Add(Definition(kObjTypeVolume, 0).get()), 3);

    fs->FsInfoChanged(Live(0).get());
    EXPECT_EQ(ControlLog::recognized.load(), 0);

    // Entry 1 lists 2 and 3 as equals; entry 2 wants no updates.
    PutList(Live(1).get(), DI_EQUALS, {1, 2, 3});
    fs->BeginFsUpdate();
    fs->FsInfoChanged(Live(1).get());
    fs->FsInfoChanged(Live(3).get());
    EXPECT_EQ(ControlLog::recognized.load(), 0);
    fs->EndFsUpdate();
    EXPECT_EQ(ControlLog::recognized.load(), 2);

    // Outside a bracket the refresh runs at once; entry 3 now lists its
    // equals too, so 3 and 1 are refreshed.
    fs->FsInfoChanged(Live(3).get());
    EXPECT_EQ(ControlLog::recognized.load(), 4);
}

}  // namespace
