// Drive snapshots, the drive orders and sort ranks, the name and label
// collations, and the drive list manager's lists over hand-made entries.
#include "gui/drives/drive_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/runtime/trace_flags.h"
#include "gui/app/log_front_end.h"
#include "gui/app/param_store.h"
#include "gui/drives/drive_list_manager.h"
#include "gui/tasks/drive_order.h"
#include "gui/drives/drive_relation_queries.h"
#include "gui/app/name_collation.h"
#include "gui/tasks/tests/drive_test_fixture.h"
#include "gui/wizard/tests/log_test_view.h"

namespace {

// Every test of this process starts from an empty drive list, never from
// the machine it runs on (a static initialiser runs before any test).
[[maybe_unused]] const bool kDriveListStartsEmpty = (CDriveListManager::startEmptyForTest(), true);

using drive_fixture::DriveArrayTest;

// Runs the drive orders over snapshots of the fixture's entries. Its helper takes and gives plain
// indices, so an expected order can be written as a list of slots.
class DriveInfoTest : public DriveArrayTest {
protected:
    // Sorts the indices by the order and answers them.
    template <class Less>
    std::vector<int> sorted(std::vector<int> indices, Less less)
    {
        std::vector<CDriveInfo> infos;
        for (int i : indices) infos.emplace_back(i);
        std::vector<size_t> order(infos.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        // Positions are sorted instead of the snapshots, so no CDriveInfo is assigned on the way;
        // its assignment may keep the target's data. The sort is stable: drives that compare equal
        // stay in the order given, and a result that differs from the input comes from the
        // comparison.
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return less(infos[a], infos[b]); });
        std::vector<int> result;
        for (size_t i : order) result.push_back(infos[i].index());
        return result;
    }
};

TEST_F(DriveInfoTest, SnapshotsOfComputersDrivesAndFoundFileSystems)
{
    ASSERT_EQ(add({8, u"Local Computer", {}, {}, -1, -1, 1}), 0);
    ASSERT_EQ(add({16, u"Disk", {}, {0}, -1, 1 << 30}), 1);
    ASSERT_EQ(add({32, u"Partition", {1}, {0}, 1 << 20, 100 << 20}), 2);
    ASSERT_EQ(add({17, u"Found", {}, {0}, -1, 1 << 20}), 3);
    ASSERT_EQ(add({17, u"Found files", {}, {0}, -1, 1 << 20}), 4);
    ASSERT_EQ(add({16, u"Second disk", {}, {0}, -1, 1 << 30}), 5);
    ASSERT_EQ(add({33, u"Set", {1, 5}, {0}, -1, -1}), 6);
    putText(0, DI_COMP_HOST, u"host1");
    putDword(1, DI_SECSIZE, 4096);
    putDword(1, DI_BUS_TYPE, 5);
    putDword(1, MakeInfoId("CUST", 1), 0x80 | 0x1);
    putText(2, DI_VOLUME_LABEL, u"DATA");
    // The last argument is the estimated size. It differs from the DI_SIZE of 1 << 20, so the
    // check on 777 shows which of the two the snapshot takes.
    putRecognized(3, 0, 12, 777);
    putDword(3, DI_REC_PART_UID, 42);
    putRecognized(4, 0, 0, 5);
    putDword(4, DI_FS_TYPE, 4096);

    const CDriveInfo computer(0);
    ASSERT_TRUE(computer.isValid());
    EXPECT_EQ(computer.kindCode(), 8);
    EXPECT_EQ(computer.computerType(), 1);
    EXPECT_EQ(computer.parentIndex(), -1);
    EXPECT_EQ(computer.size(), -1);
    EXPECT_EQ(computer.computerHost(), QStringLiteral("host1"));
    EXPECT_TRUE(computer.isRealComputer());

    const CDriveInfo disk(1);
    // The parent comes from one of two sources, and a flag tells which. Disk 1 has no parent, so
    // its computer 0 is used. Partition 2 has exactly one, which goes before its computer. Set 6
    // has two, 1 and 5, so neither is chosen and the single computer is used again.
    EXPECT_EQ(disk.parentIndex(), 0);
    EXPECT_TRUE(disk.hasFlags(CDriveInfo::eParentFromComputer));
    EXPECT_EQ(disk.sectorSize(), 4096);
    EXPECT_EQ(disk.busType(), 5);
    EXPECT_TRUE(disk.isOpenedImage()) << "custom bit 0x80 copied";
    EXPECT_FALSE(disk.hasFlags(CDriveInfo::eScanAttached)) << "custom bit 0x1 is not";
    EXPECT_TRUE(disk.computerHost().isEmpty()) << "computer texts stay empty for drives";

    const CDriveInfo partition(2);
    EXPECT_EQ(partition.parentIndex(), 1);
    EXPECT_TRUE(partition.hasFlags(CDriveInfo::eParentFromParent));
    EXPECT_EQ(partition.positionInParent(), 1 << 20);
    EXPECT_EQ(partition.volumeLabel(), QStringLiteral("DATA"));
    EXPECT_EQ(partition.recognitionState(), 0);

    const CDriveInfo found(3);
    // A recognised system gives state 2 here. Drive 4 is recognised too but has file system type
    // 4096 and gives 4, and partition 2 without any recognition data gave 0.
    EXPECT_EQ(found.recognitionState(), 2);
    EXPECT_EQ(found.size(), 777) << "the estimated size replaces DI_SIZE";
    EXPECT_EQ(found.recognizedPartitionUid(), 42);
    const CDriveInfo foundFiles(4);
    EXPECT_EQ(foundFiles.recognitionState(), 4);
    EXPECT_TRUE(foundFiles.isFoundFilesFileSystem());

    const CDriveInfo set(6);
    EXPECT_EQ(set.parentIndex(), 0) << "several parents: the single computer";
    EXPECT_TRUE(set.hasFlags(CDriveInfo::eSeveralParents | CDriveInfo::eParentFromComputer));

    CDriveInfo copy(found);
    EXPECT_TRUE(copy.isValid());
    EXPECT_EQ(copy.name(), QStringLiteral("Found"));
    copy.clear();
    EXPECT_FALSE(copy.isValid());
    EXPECT_TRUE(copy.name().isEmpty());
    EXPECT_EQ(copy.index(), -1);
}

TEST_F(DriveInfoTest, SnapshotsAreReadAgainOnlyForANewObjectInTheSlot)
{
    ASSERT_EQ(add({16, u"Disk", {}, {}, -1, 1 << 20}), 0);
    ASSERT_EQ(add({16, u"Without instance uid", {}, {}, -1, 1 << 20}), 1);
    // The instance uid is what ties a snapshot to the object in its slot. Drive 0 gets the known
    // value 7, while drive 1 ends up with none, so its snapshot has nothing to recognise the
    // object by and reads it again each time.
    live(0)->DeleteInfo(DI_DRV_INST_UID, 0, 0);
    putDword(0, DI_DRV_INST_UID, 7);
    live(1)->DeleteInfo(DI_DRV_INST_UID, 0, 0);
    CDriveInfo unstamped(1);
    putText(1, DI_NAME, u"Read again");
    unstamped.read(1);
    EXPECT_EQ(unstamped.name(), QStringLiteral("Read again")) << "stored as 0: read again every time";
    CDriveInfo snapshot(0);
    ASSERT_TRUE(snapshot.isValid());
    EXPECT_FALSE(snapshot.isStale());
    // A changed info does not make a snapshot stale, because the object and its uid remain the
    // same.
    putText(0, DI_NAME, u"Renamed");
    snapshot.read(0);
    EXPECT_EQ(snapshot.name(), QStringLiteral("Disk")) << "same object: the stored data stand";

    // Copied before the slot changes, so that one old snapshot can go through the assignment and
    // the other through read().
    CDriveInfo stale(snapshot);
    if_ptr<IRInfosRW> replacement(CreateObjInfos(16, 0, u"New disk"));
    // Puts a different object into the same slot. The index stays 0 but the uid is another one,
    // and isStale() notices that without a new read.
    ASSERT_EQ(array->SetDrive(replacement.get(), 0, nullptr), 0);
    EXPECT_TRUE(snapshot.isStale());
    CDriveInfo fresh(0);
    stale = fresh;  // the same slot and live object: the stale data are kept
    EXPECT_EQ(stale.name(), QStringLiteral("Disk"));
    CDriveInfo other(1);
    other = fresh;  // another drive: copied
    EXPECT_EQ(other.name(), QStringLiteral("New disk"));
    // Unlike the assignment to `stale`, read() compares with the object it had read, finds another
    // one and takes the new name.
    snapshot.read(0);
    EXPECT_EQ(snapshot.name(), QStringLiteral("New disk"));

    CDriveInfo sameObject(0);
    putText(0, DI_NAME, u"Later");
    CDriveInfo later(0);
    sameObject = later;  // the same object (same index and live uid): nothing copied
    EXPECT_EQ(sameObject.name(), QStringLiteral("New disk"));
}

TEST_F(DriveInfoTest, OrderCodesAndTieBreaks)
{
    // Kinds 17, 32, 33 and 37 share the code 30000, so volumes, partitions and empty space mix in
    // one group and are told apart by later criteria. Kind 99 is not among the known ones and
    // falls into the last group.
    const std::pair<int, int> codes[] = {{8, 10000},  {16, 20000}, {17, 30000}, {32, 30000}, {33, 30000}, {37, 30000},
                                         {34, 40000}, {40, 40000}, {0, 50000},  {1, 60000},  {48, 70000}, {99, 80000}};
    for (const auto& [kind, code] : codes) EXPECT_EQ(driveOrderCode(kind), code) << kind;
    // Kind 37 goes after 32 and after 17, with the sign following the order of the arguments.
    // Between 33 and 37 the answer is 0, which leaves the choice to the caller's other criteria.
    EXPECT_EQ(volumeKindTieBreak(32, 37), -1);
    EXPECT_EQ(volumeKindTieBreak(37, 17), 1);
    EXPECT_EQ(volumeKindTieBreak(33, 37), 0);
}

TEST_F(DriveInfoTest, DefaultAndPropertyOrders)
{
    ASSERT_EQ(add({16, u"Disk one", {}, {}, -1, 300}), 0);
    ASSERT_EQ(add({8, u"Computer", {}, {}, -1, -1, 1}), 1);
    ASSERT_EQ(add({16, u"Disk zero", {}, {}, -1, 200}), 2);
    ASSERT_EQ(add({16, u"Disk none", {}, {}, -1, 100}), 3);
    ASSERT_EQ(add({37, u"A free space", {0}, {}, 0, 100}), 4);
    ASSERT_EQ(add({32, u"Z partition", {0}, {}, 0, 100}), 5);
    ASSERT_EQ(add({32, u"Far", {0}, {}, 5000, 100}), 6);
    putDword(0, DI_PHYS_NUM_SYS, 1);
    putDword(2, DI_PHYS_NUM_SYS, 0);
    // Computer 1 comes first by its order code, 10000 against 20000 for the disks. Among these,
    // system numbers 0 and 1 put drive 2 before drive 0, and drive 3, which has no number, ends
    // the list.
    EXPECT_EQ(sorted({0, 1, 2, 3}, lessByDefault), (std::vector<int>{1, 2, 0, 3}));
    EXPECT_EQ(sorted({0, 1, 2, 3}, greaterByDefault), (std::vector<int>{3, 0, 2, 1}));
    // By name alone "A free space" would lead. The tie-break between kinds 32 and 37 is asked
    // before the names, so "Z partition" comes first.
    EXPECT_EQ(sorted({4, 5}, lessByName), (std::vector<int>{5, 4})) << "the partition before empty space";
    EXPECT_EQ(sorted({4, 5}, greaterByName), (std::vector<int>{4, 5}));
    EXPECT_EQ(sorted({6, 5}, lessByPosition), (std::vector<int>{5, 6}));
    EXPECT_EQ(sorted({5, 6}, greaterByPosition), (std::vector<int>{6, 5}));
    EXPECT_EQ(sorted({0, 2, 3}, lessBySize), (std::vector<int>{3, 2, 0}));
    EXPECT_EQ(sorted({0, 2, 3}, greaterBySize), (std::vector<int>{0, 2, 3}));
    // Drives 4 and 5 both begin at 0, where the kind decides for the partition; drive 6 follows
    // because it begins at 5000.
    EXPECT_EQ(sorted({4, 6, 5}, lessByDefault), (std::vector<int>{5, 4, 6})) << "position, then the tie-break";
}

// Volume sets and other drives ordered by name count the numbers in their
// names.
TEST_F(DriveInfoTest, NamesOrderTheirNumbersAsNumbers)
{
    ASSERT_EQ(add({34, u"Volume10", {}, {}, -1, 100}), 0);
    ASSERT_EQ(add({34, u"Volume2", {}, {}, -1, 100}), 1);
    ASSERT_EQ(add({34, u"Volume1", {}, {}, -1, 100}), 2);
    // As plain text "Volume10" would come before "Volume2", since '1' is below '2'. Read as
    // numbers the order is 1, 2, 10, which are the slots 2, 1 and 0.
    EXPECT_EQ(sorted({0, 1, 2}, lessByName), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(sorted({0, 1, 2}, greaterByName), (std::vector<int>{0, 1, 2}));
}

TEST_F(DriveInfoTest, RecognisedSystemsByUidLabelsAndFileSystems)
{
    ASSERT_EQ(add({32, u"B found", {}, {}, 0, 100}), 0);
    ASSERT_EQ(add({32, u"A found", {}, {}, 0, 100}), 1);
    ASSERT_EQ(add({32, u"C plain", {}, {}, 0, 100}), 2);
    ASSERT_EQ(add({32, u"Unlabelled 2", {}, {}, 0, 100}), 3);
    ASSERT_EQ(add({32, u"Unlabelled 1", {}, {}, 0, 100}), 4);
    ASSERT_EQ(add({32, u"Labelled", {}, {}, 0, 100}), 5);
    putRecognized(0, 1, 1, 10);
    putRecognized(1, 1, 1, 10);
    // The uids run against the names: "B found" gets 1 and "A found" gets 2. An order by uid can
    // thus be told from an order by name.
    putDword(0, DI_REC_PART_UID, 1);
    putDword(1, DI_REC_PART_UID, 2);
    putText(5, DI_VOLUME_LABEL, u"data");
    putText(0, DI_FSNAME, u"NTFS");
    putText(1, DI_FSNAME, u"FAT32");
    putText(2, DI_FSNAME, u"ntfs");
    EXPECT_EQ(sorted({1, 0}, lessByName), (std::vector<int>{0, 1})) << "by recognised uid, not name";
    EXPECT_EQ(sorted({2, 1}, lessByName), (std::vector<int>{1, 2})) << "one recognised: by name";
    // Drives without a label come before the labelled one, and among themselves they are ordered
    // by name: "Unlabelled 1" in slot 4, then "Unlabelled 2" in slot 3.
    EXPECT_EQ(sorted({5, 3, 4}, lessByLabel), (std::vector<int>{4, 3, 5}));
    EXPECT_EQ(sorted({5, 3, 4}, greaterByLabel), (std::vector<int>{5, 3, 4}));
    // FAT32 leads. NTFS and ntfs count as equal, and as drive 2 is not recognised, the names
    // decide between "B found" and "C plain".
    EXPECT_EQ(sorted({0, 2, 1}, lessByFileSystem), (std::vector<int>{1, 0, 2})) << "NTFS = ntfs: by uid/name";
}

TEST_F(DriveInfoTest, SortRanks)
{
    ASSERT_EQ(add({8, u"Local Computer", {}, {}, -1, -1, 1}), 0);
    ASSERT_EQ(add({1, u"disk.img", {}, {}, -1, 100}), 1);
    ASSERT_EQ(add({16, u"Internal", {}, {}, -1, 100}), 2);
    ASSERT_EQ(add({16, u"Stick", {}, {}, -1, 100}), 3);
    ASSERT_EQ(add({17, u"Found", {}, {}, -1, 100}), 4);
    ASSERT_EQ(add({34, u"Mirror", {}, {}, -1, 100}), 5);
    ASSERT_EQ(add({32, u"Plain", {}, {}, 0, 100}), 6);
    ASSERT_EQ(add({32, u"Files only", {}, {}, 0, 100}), 7);
    ASSERT_EQ(add({32, u"Boot only", {}, {}, 0, 100}), 8);
    ASSERT_EQ(add({32, u"Nothing", {}, {}, 0, 100}), 9);
    ASSERT_EQ(add({37, u"Found files", {}, {}, 0, 100}), 10);
    ASSERT_EQ(add({0, u"Odd", {}, {}, -1, 100}), 11);
    ASSERT_EQ(add({8, u"Image computer", {}, {}, -1, -1, 3}), 12);
    putDword(1, MakeInfoId("CUST", 1), 0x80);
    putDword(3, DI_BUS_TYPE, 5);
    putRecognized(4, 2, 9, 100);
    putDword(5, DI_BUS_TYPE, 6);
    putRecognized(7, 0, 9, 100);
    putRecognized(8, 2, 0, 100);
    putRecognized(9, 0, 0, 100);
    putDword(10, DI_FS_TYPE, 4096);
    // The recognised drives differ in their first two values: both set gives 10400 (drive 4), only
    // the second 10600 (7), only the first 10700 (8) and none 10800 (9). File system type 4096
    // gives 10500, and plain partition 6 gets 10100. Bus type 5 alone moves a disk from 0 to
    // 100000, and a computer ranks 1 with type 1 and 3 with type 3.
    const std::pair<int, int> ranks[] = {{0, 1},      {1, 4},      {2, 0},     {3, 100000}, {4, 10400},
                                         {5, 201100}, {6, 10100},  {7, 10600}, {8, 10700},  {9, 10800},
                                         {10, 10500}, {11, 90000}, {12, 3}};
    for (const auto& [index, rank] : ranks) EXPECT_EQ(driveSortRank(CDriveInfo(index)), rank) << index;
}

TEST(NameCollation, NamesAndLabels)
{
    struct Case {
        const char* a;
        const char* b;
        int names, labels;
    };
    // Names treat É and é as the same letter; labels do not, and É, with the lower code, goes
    // first. "_x" before "a" fits labels folded to lower case: '_' is 0x5F, below 'a' (0x61) but
    // above 'A' (0x41).
    const Case cases[] = {
        {"disk", "DISK", 0, 0},
        {"Alpha", "beta", -1, -1},
        {"File10", "File9", -1, -1},         // no numeric ordering
        {"\xc3\xa9t\xc3\xa9", "ETE", 1, 1},  // accents: after the plain letters; labels fold A-Z only
        {"\xc3\x89T\xc3\x89", "\xc3\xa9t\xc3\xa9", 0, -1},
        {"a-b", "ab", -1, -1},  // hyphens count
        {"_x", "a", -1, -1},
        {"", "a", -1, -1},
    };
    for (const Case& c : cases) {
        const QString a = QString::fromUtf8(c.a), b = QString::fromUtf8(c.b);
        EXPECT_EQ(compareNames(a, b), c.names) << c.a << " / " << c.b;
        // Swapping the arguments must exactly negate the result, which a sort relies on.
        EXPECT_EQ(compareNames(b, a), -c.names) << c.b << " / " << c.a;
        EXPECT_EQ(compareLabels(a, b), c.labels) << c.a << " / " << c.b;
    }
    // Drive names count their numbers.
    const std::pair<const char*, const char*> before[] = {
        {"/dev/loop2", "/dev/loop10"},
        {"HDD: /dev/loop9 (/tmp/b.img)", "HDD: /dev/loop10 (/tmp/a.img)"},
        {"Volume2", "volume10"},
        {"sdb", "sdc"},
    };
    // In the second pair loop9 against loop10 decides before the image paths are reached, which
    // alone would give the opposite order. The third pair differs in case as well, and still the
    // number decides.
    for (const auto& [a, b] : before) {
        EXPECT_EQ(compareDriveNames(QString::fromUtf8(a), QString::fromUtf8(b)), -1) << a << " / " << b;
        EXPECT_EQ(compareDriveNames(QString::fromUtf8(b), QString::fromUtf8(a)), 1) << b << " / " << a;
    }
}

class DriveListTest : public DriveArrayTest {
protected:
    void SetUp() override
    {
        DriveArrayTest::SetUp();
        CParamStore::instance().resetForTest();
    }
};

TEST_F(DriveListTest, ComputerListsTopLevelAndCounters)
{
    ASSERT_EQ(add({8, u"Local Computer", {}, {}, -1, -1, 1}), 0);
    ASSERT_EQ(add({8, u"Remote", {}, {}, -1, -1, 2}), 1);
    ASSERT_EQ(add({16, u"Disk", {}, {0}, -1, 100}), 2);
    ASSERT_EQ(add({32, u"Partition", {2}, {0}, 0, 50}), 3);
    ASSERT_EQ(add({16, u"Shared", {}, {0, 1}, -1, 100}), 4);
    ASSERT_EQ(add({1, u"loose.img", {}, {}, -1, 100}), 5);
    ASSERT_EQ(add({8, u"Empty computer", {}, {}, -1, -1, 3}), 6);
    CDriveListManager& manager = CDriveListManager::instance();
    manager.rebuild(false);
    struct Case {
        int computer, which;
        QList<int> list;
    };
    // A computer's own lists begin with the computer itself and hold the drives that name no other
    // computer. Disk 4 names both 0 and 1, so it is in the shared lists of both and in no own
    // list. The root lists leave out partition 3, which has a parent. Drive 5 names no computer
    // and is in none of these lists.
    const Case cases[] = {
        {0, CDriveListManager::eOwnDrives, {0, 2, 3}},  {0, CDriveListManager::eSharedDrives, {4}},
        {0, CDriveListManager::eOwnRootDrives, {0, 2}}, {0, CDriveListManager::eSharedRootDrives, {4}},
        {1, CDriveListManager::eOwnDrives, {1}},        {1, CDriveListManager::eSharedRootDrives, {4}},
        {6, CDriveListManager::eOwnDrives, {6}},        {6, CDriveListManager::eOwnRootDrives, {6}},
    };
    for (const Case& c : cases) {
        // The 99 must vanish: the call replaces the list instead of adding to it.
        QList<int> list{99};
        EXPECT_TRUE(manager.computerDrives(CDriveHandle(c.computer), list, c.which)) << c.computer << "/" << c.which;
        EXPECT_EQ(list, c.list) << c.computer << "/" << c.which;
    }
    QList<int> list{99};
    // 4 selects none of the lists; the call fails and still empties the output.
    EXPECT_FALSE(manager.computerDrives(CDriveHandle(0), list, 4));
    EXPECT_TRUE(list.isEmpty());
    EXPECT_FALSE(manager.computerDrives(CDriveHandle(2), list, 0)) << "not a computer";
    // For a computer the tree takes the manager's root list, so the partition shows only below its
    // disk, where driveChildren supplies it.
    ASSERT_TRUE(driveTreeChildren(CDriveHandle(0), list));
    EXPECT_EQ(list, (QList<int>{0, 2})) << "the computer's own root drives";
    ASSERT_TRUE(driveTreeChildren(CDriveHandle(2), list));
    EXPECT_EQ(list, QList<int>{3});

    // The lists are read between lock() and unlock().
    manager.lock();
    EXPECT_EQ(manager.allDrives(), (QList<int>{0, 1, 2, 3, 4, 5, 6}));
    // Top level are the three computers and drive 5, which has neither a computer nor a parent.
    EXPECT_EQ(manager.topLevelDrives(), (QList<int>{0, 1, 5, 6}));
    manager.unlock();

    // Unchanged counters rebuild nothing and trace nothing; a forced
    // rebuild writes both lines.
    TestLogView view;
    attachLogView(&view);
    // Tracing is on only around these two rebuilds, so the one further down adds no lines to the
    // count.
    SetTraceFlags(1);
    const int32_t objects = manager.objectsCounter();
    manager.rebuild(false);
    manager.rebuild(true);
    SetTraceFlags(0);
    auto traced = [&] {
        int lines = 0;
        for (const LogRecord& record : view.records())
            if (record.text == QStringLiteral("Rebuild drives list") || record.text == QStringLiteral("Drives count 7"))
                ++lines;
        return lines;
    };
    // The lines may reach the view after rebuild() has returned, so this polls for them, up to
    // 1000 times 2 ms or about two seconds.
    for (int i = 0; i < 1000 && traced() < 2; ++i) QThread::msleep(2);
    // Gives a surplus line time to arrive, so that a trace from the unforced rebuild would make
    // the count exceed 2.
    QThread::msleep(20);
    EXPECT_EQ(traced(), 2);
    // The view is a local object, so it has to be detached before the test ends.
    detachLogView(&view);
    EXPECT_EQ(manager.objectsCounter(), objects);

    // A removed slot keeps the other indices.
    ASSERT_EQ(array->SetDrive(nullptr, 3, nullptr), 3);
    // Not forced this time, yet it has work to do: emptying slot 3 changed the array, so the
    // objects counter must differ and index 3 must leave the list.
    manager.rebuild(false);
    EXPECT_NE(manager.objectsCounter(), objects);
    manager.lock();
    EXPECT_EQ(manager.allDrives(), (QList<int>{0, 1, 2, 4, 5, 6}));
    manager.unlock();
    EXPECT_EQ(CDriveInfo(4).name(), QStringLiteral("Shared"));

    // The reset leaves a stored 0, which differs from the 1 that a drive without a value answers.
    manager.resetIoTries();
    EXPECT_EQ(driveIoTries(CDriveHandle(2)), 0);
}

}  // namespace
