#include "engine/drives/drive_defs_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/objects/info_importer.h"
#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"
#include "relations_test_support.h"

namespace {

using rel_test::ArrayFixture;
using rel_test::Def;
using rel_test::Indices;

constexpr InfoId kMark = MakeInfoId("TEST", 0x20);

struct Source {
    std::vector<IRInfos*> items;
    SDriveDefinitions Definitions() const { return SDriveDefinitions{uint32_t(items.size()), items.data()}; }
};

uint32_t Mark(IRInfos* infos)
{
    uint32_t value = 0;
    QueryInfoDword(infos, kMark, value);
    return value;
}

class DriveDefsImport : public ArrayFixture {
protected:
    // An array whose computer entry is at index 5.
    uint32_t PrepareComputer()
    {
        AddFillers(5);
        const char16_t name[] = u"Here";
        Def computer(8, 0x10);
        computer.get()->SetInfo(DI_NAME, CBufRef(const_cast<char16_t*>(name), sizeof name), 0, 0);
        return Add(computer);
    }
    // The entry whose kMark is `mark`, or -1.
    int32_t Find(uint32_t mark)
    {
        for (uint32_t i = 0; i < array->GetCount(); ++i) {
            if_ptr<IRInfosRW> infos = Infos(i);
            if (infos && Mark(infos.get()) == mark) return int32_t(i);
        }
        return -1;
    }
};

// The computer 0, a disk and a partition on it, with flag 0x1: the
// computer maps to the target's computer, the disk and the partition become
// new entries and the partition's parent is renumbered.
TEST_F(DriveDefsImport, ComputerDiskAndPartitionAreRenumbered)
{
    const uint32_t computer = PrepareComputer();
    ASSERT_EQ(computer, 5u);
    const char16_t otherName[] = u"There";
    Def sourceComputer(8);
    sourceComputer.Dword(DI_COMP_DESCR, 77).Dword(DI_DRV_OBJ_UID, 0x1234);
    sourceComputer.get()->SetInfo(DI_NAME, CBufRef(const_cast<char16_t*>(otherName), sizeof otherName), 0, 0);
    Def disk(16, 0x10);
    disk.List(DI_COMPUTERS, {0})
        .Dword(kMark, 1)
        .Dword(DI_DRV_OBJ_UID, 0x99)
        .Dword(DI_ARR_IDX, 1)
        .List(DI_CHILDREN, {2});
    Def part(32, 0x10);
    part.List(DI_COMPUTERS, {0}).List(DI_PARENTS, {1}).Dword(kMark, 2);
    Source source{{sourceComputer.get(), disk.get(), part.get()}};
    const SDriveDefinitions definitions = source.Definitions();
    const SDriveImportTarget target{kDriveImportToArray, kDriveImportCopyComputer, array.get(), computer};
    ASSERT_TRUE(ImportDrivesIntoArray(&definitions, &target));

    EXPECT_EQ(array->GetCount(), 8u);  // the computer definition was not added
    const int32_t newDisk = Find(1);
    const int32_t newPart = Find(2);
    ASSERT_EQ(newDisk, 6);
    ASSERT_EQ(newPart, 7);
    EXPECT_EQ(Rel(7, DI_PARENTS), Indices{6});
    EXPECT_EQ(Rel(6, DI_CHILDREN), Indices{7});  // derived by the relations database
    EXPECT_EQ(Rel(6, DI_COMPUTERS), Indices{computer});
    EXPECT_EQ(Rel(7, DI_COMPUTERS), Indices{computer});
    // Identity ids do not travel with the definition.
    uint32_t uid = 0;
    ASSERT_TRUE(QueryInfoDword(Infos(6).get(), DI_DRV_OBJ_UID, uid));
    EXPECT_NE(uid, 0x99u);
    uint32_t index = 0;
    ASSERT_TRUE(QueryInfoDword(Infos(6).get(), DI_ARR_IDX, index));
    EXPECT_EQ(index, 6u);
    // The target computer received only the ids it lacked.
    uint32_t descr = 0;
    EXPECT_TRUE(QueryInfoDword(Infos(computer).get(), DI_COMP_DESCR, descr));
    EXPECT_EQ(descr, 77u);
    EXPECT_EQ(Infos(computer)->GetInfoSize(DI_NAME), uint32_t(sizeof u"Here"));
    uid = 0;
    QueryInfoDword(Infos(computer).get(), DI_DRV_OBJ_UID, uid);
    EXPECT_NE(uid, 0x1234u);
}

TEST_F(DriveDefsImport, WithoutTheFlagTheComputerBecomesAnEntry)
{
    const uint32_t computer = PrepareComputer();
    Def sourceComputer(8, 0x10);
    sourceComputer.Dword(kMark, 10);
    Def disk(16, 0x10);
    disk.List(DI_COMPUTERS, {0}).Dword(kMark, 11);
    // Equals in both directions and an index that names nothing.
    Def volume(17, 0x10);
    volume.List(DI_COMPUTERS, {0}).List(DI_EQUALS, {1, 3, 40}).Dword(kMark, 12);
    // Computers that are never imported: the definition waits for ever.
    Def orphan(16, 0x10);
    orphan.List(DI_COMPUTERS, {9}).Dword(kMark, 13);
    Source source{{sourceComputer.get(), disk.get(), volume.get(), orphan.get(), nullptr}};
    const SDriveDefinitions definitions = source.Definitions();
    const SDriveImportTarget target{kDriveImportToArray, 0, array.get(), computer};
    ASSERT_TRUE(ImportDrivesIntoArray(&definitions, &target));

    const int32_t newComputer = Find(10);
    const int32_t newDisk = Find(11);
    const int32_t newVolume = Find(12);
    ASSERT_GE(newComputer, 0);
    ASSERT_GE(newDisk, 0);
    ASSERT_GE(newVolume, 0);
    EXPECT_EQ(Find(13), -1);
    EXPECT_EQ(Rel(uint32_t(newComputer), DI_COMPUTERS), Indices{computer});
    EXPECT_EQ(Rel(uint32_t(newDisk), DI_COMPUTERS), Indices{uint32_t(newComputer)});
    Indices equals = Rel(uint32_t(newDisk), DI_EQUALS);
    std::sort(equals.begin(), equals.end());
    EXPECT_EQ(equals, (Indices{uint32_t(newDisk), uint32_t(newVolume)}));
}

// A numbered list of info sets: children are renumbered too.
TEST(DriveDefsImportList, ListTargetRenumbersChildren)
{
    Def disk(16);
    disk.List(DI_CHILDREN, {1}).Dword(kMark, 1);
    Def part(32);
    part.List(DI_PARENTS, {0}).List(DI_COMPUTERS, {1}).Dword(kMark, 2);  // only itself
    Source source{{disk.get(), part.get()}};
    const SDriveDefinitions definitions = source.Definitions();
    CRInfosImporter list(64);
    ASSERT_NE(list.GetInfos(3), nullptr);  // the computer
    const SDriveImportTarget target{kDriveImportToList, 0, &list, 3};
    ASSERT_TRUE(ImportDrivesIntoArray(&definitions, &target));

    IRInfosRW* newDisk = list.GetInfos(4);
    IRInfosRW* newPart = list.GetInfos(5);
    EXPECT_EQ(Mark(newDisk), 1u);
    EXPECT_EQ(Mark(newPart), 2u);
    CADynArray<uint32_t> values;
    ASSERT_TRUE(ReadInfoIndexList(newDisk, DI_CHILDREN, values));
    EXPECT_EQ(rel_test::ToVector(values), Indices{5});
    values.RemoveAll();
    ASSERT_TRUE(ReadInfoIndexList(newPart, DI_PARENTS, values));
    EXPECT_EQ(rel_test::ToVector(values), Indices{4});
    values.RemoveAll();
    ASSERT_TRUE(ReadInfoIndexList(newPart, DI_COMPUTERS, values));
    EXPECT_EQ(rel_test::ToVector(values), Indices{3});  // its own index dropped: the target computer
    values.RemoveAll();
    ASSERT_TRUE(ReadInfoIndexList(newDisk, DI_COMPUTERS, values));
    EXPECT_EQ(rel_test::ToVector(values), Indices{3});
}

// A locator target: existing entries are updated, new ones inserted.
class FakeLocator : public IRDriveImportLocator {
public:
    explicit FakeLocator(IRDriveArray* array) : m_array(array) {}
    IRDriveArray* GetArray() noexcept override { return m_array; }
    int32_t GetComputerIndex() noexcept override { return 0; }
    int32_t UpdateExisting(IRInfos* definition, InfoId keyId, const InfoId*, const InfoId*) noexcept override
    {
        keys.push_back(keyId);
        return Mark(definition) == 1 ? 1 : -1;  // the disk is known at index 1
    }
    int32_t InsertNew(IRInfos* definition) noexcept override { return m_array->SetDrive(definition, -1, nullptr); }
    std::vector<InfoId> keys;

private:
    IRDriveArray* m_array;
};

TEST_F(DriveDefsImport, LocatorUpdatesOrInserts)
{
    Add(Def(8, 0x10));
    const uint32_t known = Add(Def(16, 0x10));
    Def disk(16, 0x10);
    disk.Dword(kMark, 1);
    Def part(32, 0x10);
    part.List(DI_PARENTS, {0}).Dword(kMark, 2);
    Source source{{disk.get(), part.get()}};
    const SDriveDefinitions definitions = source.Definitions();
    FakeLocator locator(array.get());
    const SDriveImportTarget target{kDriveImportToLocator, 0, &locator, DI_NAME};
    ASSERT_TRUE(ImportDrivesIntoArray(&definitions, &target));
    EXPECT_EQ(locator.keys, (std::vector<InfoId>{DI_NAME, DI_NAME}));
    ASSERT_EQ(array->GetCount(), 3u);
    EXPECT_EQ(Rel(2, DI_PARENTS), Indices{known});
}

TEST_F(DriveDefsImport, RefusedArguments)
{
    Def disk(16);
    Source source{{disk.get()}};
    const SDriveDefinitions definitions = source.Definitions();
    const SDriveImportTarget good{kDriveImportToArray, 0, array.get(), 0};
    const SDriveImportTarget badKind{4, 0, array.get(), 0};
    const SDriveImportTarget noComputer{kDriveImportToArray, 0, array.get(), 0xFFFFFFFFu};
    const SDriveImportTarget noComputer64{kDriveImportToArray, 0, array.get(), ~uint64_t(0)};
    const SDriveImportTarget noArray{kDriveImportToArray, 0, nullptr, 0};
    EXPECT_FALSE(ImportDrivesIntoArray(nullptr, &good));
    EXPECT_FALSE(ImportDrivesIntoArray(&definitions, nullptr));
    EXPECT_FALSE(ImportDrivesIntoArray(&definitions, &badKind));
    EXPECT_FALSE(ImportDrivesIntoArray(&definitions, &noComputer));
    EXPECT_FALSE(ImportDrivesIntoArray(&definitions, &noComputer64));
    EXPECT_FALSE(ImportDrivesIntoArray(&definitions, &noArray));
    EXPECT_EQ(array->GetCount(), 0u);
}

// The index map's allocations fail after a given number: the import answers
// false with ERROR_NOT_ENOUGH_MEMORY, keeps what it imported before and adds
// no definition the map did not record.
TEST_F(DriveDefsImport, MapAllocationFailureIsReported)
{
    struct Case {
        int32_t allowed;      // map allocations that succeed
        uint32_t disksAdded;  // of the 11 disks
    };
    // 1: the buckets; 2: the first block of 10 nodes (the common computer
    // and 9 disks).
    const Case cases[] = {{0, 0}, {1, 0}, {2, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allowed);
        array.reset();
        array.attach(CreateDriveArray());
        ASSERT_TRUE(array);
        const uint32_t computer = PrepareComputer();
        Def sourceComputer(8);
        std::vector<Def> disks;
        Source source{{sourceComputer.get()}};
        for (uint32_t i = 0; i < 11; ++i) {
            disks.emplace_back(16, 0x10);
            disks.back().List(DI_COMPUTERS, {0}).Dword(kMark, 100 + i);
        }
        for (Def& disk : disks) source.items.push_back(disk.get());
        const SDriveDefinitions definitions = source.Definitions();
        const SDriveImportTarget target{kDriveImportToArray, kDriveImportCopyComputer, array.get(), computer};

        SetDriveImportMapAllocationsForTest(c.allowed);
        SetLastError(0);
        const bool imported = ImportDrivesIntoArray(&definitions, &target);
        const DWORD error = GetLastError();
        SetDriveImportMapAllocationsForTest(-1);
        EXPECT_FALSE(imported);
        EXPECT_EQ(error, ERROR_NOT_ENOUGH_MEMORY);
        EXPECT_EQ(array->GetCount(), computer + 1 + c.disksAdded);
        for (uint32_t i = 0; i < c.disksAdded; ++i) EXPECT_EQ(Find(100 + i), int32_t(computer + 1 + i));
    }
}

}  // namespace
