// Locators over a real drive array: definitions imported through a
// locator, and an entry removed with its last parent while the locator
// writes its infos.
#include "engine/drives/drive_array_locator.h"

#include <gtest/gtest.h>

#include "engine/drives/computer_lookups.h"
#include "engine/drives/drive_defs_import.h"
#include "engine/drives/nt_enumeration.h"
#include "engine/drives/tests/drive_array_test_support.h"
#include "engine/drives/tests/relations_test_support.h"

namespace {

using rel_test::ArrayFixture;
using rel_test::Def;

constexpr InfoId kKey = MakeInfoId("TEST", 7);

class LocatorTest : public ArrayFixture {};

TEST_F(LocatorTest, ImportedDefinitionsUpdateMatchesAndAddTheRest)
{
    const uint32_t computer = Add(Def(8, 0));
    Def existing(16, 0);
    existing.Dword(kKey, 1).List(DI_COMPUTERS, {computer}).Dword(MakeInfoId("TEST", 8), 5);
    const uint32_t matched = Add(existing);
    const uint32_t count = array->GetCount();

    CRDriveArrayLocator locator(kLocatorDirect, array.get(), int32_t(computer), nullptr);
    locator.CollectCandidates(kKey);
    ASSERT_EQ(locator.Candidates().Count(), 1u);
    Def same(16, 0);
    same.Dword(kKey, 1).List(DI_COMPUTERS, {0}).Dword(MakeInfoId("TEST", 8), 6);
    Def fresh(16, 0);
    fresh.Dword(kKey, 2).List(DI_COMPUTERS, {0});
    IRInfos* items[] = {same.get(), fresh.get()};
    const SDriveDefinitions source{2, items};
    const SDriveImportTarget target{kDriveImportToLocator, 0, static_cast<IRDriveImportLocator*>(&locator), kKey};
    ASSERT_TRUE(ImportDrivesIntoArray(&source, &target));
    locator.Finish();

    EXPECT_EQ(array_test::Dword(Infos(matched).get(), MakeInfoId("TEST", 8)), 6u);
    EXPECT_EQ(array->GetCount(), count + 1);
    EXPECT_EQ(array_test::Dword(Infos(count).get(), kKey), 2u);
}

TEST_F(LocatorTest, EntryLosingItsLastParentInsideAnUpdateStaysValid)
{
    const uint32_t disk = Add(Def(16, 0));
    Def part(32, 0x4000);
    part.List(DI_PARENTS, {disk}).Empty(DI_PART_CORE_CREATED).Dword(kKey, 9);
    const uint32_t partition = Add(part);
    ASSERT_TRUE(Present(partition));

    CRPlainPartLocator locator(kLocatorDirect, array.get(), disk);
    locator.CollectCandidates(kKey);
    ASSERT_EQ(locator.Candidates().Count(), 1u);
    // The found object matches and carries no parent: the write takes the
    // entry's last parent, and the relations database removes it.
    Def found(32, 0x4000);
    found.Dword(kKey, 9).List(DI_PARENTS, {});
    EXPECT_EQ(locator.UpdateExisting(found.get(), kKey, nullptr, nullptr), int32_t(partition));
    locator.Finish();
    EXPECT_FALSE(Present(partition));
    EXPECT_TRUE(Present(disk));
}

// A refresh of the local computer matches the disks and volumes it finds
// with the entries by their device name. A volume can carry its disk's
// device name (a file system on the whole disk, a volume known by its
// device): each found object takes only the entry of its own kind, whichever
// of the two comes first in the array, in both matching modes.
TEST_F(LocatorTest, ADiskAndAVolumeOfOneDeviceNameEachTakeTheirOwnEntry)
{
    const uint32_t computer = Add(Def(8, 0));
    // A name no device of the machine has: nothing opens it.
    const char16_t* kDevice = u"/nonexistent/quillmend-locator-disk";
    const auto entry = [&](uint32_t type) {
        Def def(type, 0);
        def.List(DI_COMPUTERS, {computer});
        SetInfoWString(def.get(), DI_OS_OBJ_NAME, kDevice, 0);
        return def;
    };
    struct Case {
        const char* what;
        bool volumeFirst;
        int32_t matchMode;
    };
    for (const Case& c :
         {Case{"volume first", true, 0}, Case{"volume first, sizes compared", true, 1}, Case{"disk first", false, 0}}) {
        SCOPED_TRACE(c.what);
        const uint32_t first = Add(entry(c.volumeFirst ? 17 : 16));
        const uint32_t second = Add(entry(c.volumeFirst ? 16 : 17));
        const uint32_t volume = c.volumeFirst ? first : second;
        const uint32_t disk = c.volumeFirst ? second : first;

        CRWntDiskLocator locator(array.get(), int32_t(computer), false);
        locator.CollectCandidates(DI_OS_OBJ_NAME);
        ASSERT_EQ(locator.Candidates().Count(), 2u);
        locator.matchMode = c.matchMode;
        EXPECT_EQ(locator.UpdateExisting(entry(16).get(), DI_OS_OBJ_NAME, nullptr, nullptr), int32_t(disk))
            << "the disk";
        EXPECT_EQ(locator.UpdateExisting(entry(17).get(), DI_OS_OBJ_NAME, nullptr, nullptr), int32_t(volume))
            << "the volume";
        locator.Finish();
        EXPECT_EQ(array_test::Dword(Infos(disk).get(), DI_OBJ_TYPE), 16u);
        EXPECT_EQ(array_test::Dword(Infos(volume).get(), DI_OBJ_TYPE), 17u);
        array->SetDrive(nullptr, int32_t(first), nullptr);
        array->SetDrive(nullptr, int32_t(second), nullptr);
    }
}

}  // namespace
