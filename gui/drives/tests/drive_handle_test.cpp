// Drive handles, names and descriptions, relation queries and properties
// over a real engine drive array with small hand-made entries.
#include "gui/drives/drive_handle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "gui/app/param_store.h"
#include "gui/drives/drive_info.h"
#include "gui/drives/drive_names.h"
#include "gui/drives/drive_properties.h"
#include "gui/drives/drive_relation_queries.h"
#include "gui/tasks/drive_operations.h"
#include "gui/tasks/tests/drive_test_fixture.h"
#include "gui/vfs/drive_relations.h"

namespace {

using drive_fixture::DriveArrayTest;
using drive_fixture::Entry;

// Display names depend on options in the process-wide parameter store, so the store is reset both
// before and after each test. Otherwise an option set by one test would change the names the next
// one expects.
class DriveHandleTest : public DriveArrayTest {
protected:
    void SetUp() override
    {
        DriveArrayTest::SetUp();
        CParamStore::instance().resetForTest();
    }
    void TearDown() override
    {
        // Tears down in the reverse order of SetUp: the store first, then the array of the base
        // fixture.
        CParamStore::instance().resetForTest();
        DriveArrayTest::TearDown();
    }
    // Builds a 144-byte identify record that is zero except for the serial at offset 112. At most
    // 32 bytes are copied, and 112 + 32 = 144, so a longer serial is cut at the end of the record
    // instead of running past it.
    void putSerial(int index, const char* serial)
    {
        char record[144] = {};
        std::memcpy(record + 112, serial, std::min<size_t>(std::strlen(serial), 32));
        live(index)->SetInfo(DI_IDENTIFY, CBufRef(record, 144), 0, 0);
    }
    // The result flag is dropped, so a failed call shows only through the text it leaves in
    // `name`.
    static QString displayName(int index)
    {
        QString name;
        driveDisplayName(CDriveHandle(index), name);
        return name;
    }
    static QString description(int index)
    {
        QString text;
        driveDescription(CDriveHandle(index), text);
        return text;
    }
};

TEST_F(DriveHandleTest, EmptyHandlesAnswerTheirFallbacks)
{
    ASSERT_EQ(add({16, u"Disk", {}, {}, -1, 1 << 20}), 0);
    ASSERT_EQ(array->SetDrive(nullptr, 0, nullptr), 0);  // the slot is empty now
    // Four ways to a handle without an object: the default, a negative index, the slot emptied
    // above, and an index past the end of the array. All of them must give the same fallbacks.
    for (const CDriveHandle& none : {CDriveHandle(), CDriveHandle(-1), CDriveHandle(0), CDriveHandle(5)}) {
        EXPECT_TRUE(none.isNull());
        EXPECT_EQ(driveKind(none), 0);
        EXPECT_EQ(driveArrayIndex(none), -1);
        EXPECT_EQ(driveComputerType(none), -1);
        EXPECT_EQ(driveIoTries(none), 1);
        EXPECT_EQ(drivePartitionOffset(none), -1);
        EXPECT_EQ(driveTotalSize(none), -1);
        EXPECT_EQ(driveSectorSize(none), 512);
        EXPECT_EQ(driveBusType(none), 0u);
        EXPECT_EQ(driveComputerFlags(none), 0u);
        EXPECT_TRUE(driveHasNoContent(none));
        // Setting the tries on an empty handle answers true, unlike the list and text functions
        // below, which answer false.
        EXPECT_TRUE(setDriveIoTries(none, 3));
        EXPECT_EQ(driveRecognizer(none), nullptr);
        EXPECT_EQ(driveIoObject(none, false, false), nullptr);
        // The list starts with a stale 7, and the name below with "x", so the checks show that a
        // failing call also empties its output.
        QList<int> list{7};
        EXPECT_FALSE(driveParents(none, list));
        EXPECT_TRUE(list.isEmpty());
        EXPECT_FALSE(driveComputers(none, list));
        QString name = QStringLiteral("x");
        EXPECT_FALSE(driveDisplayName(none, name));
        EXPECT_TRUE(name.isEmpty());
        EXPECT_FALSE(driveDescription(none, name));
        EXPECT_FALSE(CDriveListManager::instance().describeDrive(none, name));
    }
    EXPECT_FALSE(CDriveInfo(-1).isValid());
    EXPECT_FALSE(CDriveInfo(0).isValid());
}

TEST_F(DriveHandleTest, RelationsAndTheirCounts)
{
    // An entry reads as kind, name, parents, computers, offset, size and, for a computer, its
    // type. The returned index is the slot, and later entries refer to earlier ones by it, so the
    // order of these lines matters.
    ASSERT_EQ(add({8, u"Local Computer", {}, {}, -1, -1, 1}), 0);
    ASSERT_EQ(add({16, u"Disk", {}, {0}, -1, 1 << 30}), 1);
    ASSERT_EQ(add({32, u"Partition 1", {1}, {0}, 1 << 20, 100 << 20}), 2);
    ASSERT_EQ(add({16, u"Lonely", {}, {0}, -1, 1 << 20}), 3);
    // Drive 3 gets a children value with no members, while drive 2 gets no such value. Both leave
    // the list empty, and only the result of driveChildren tells them apart.
    putList(3, DI_CHILDREN, {});
    QList<int> list;
    ASSERT_TRUE(driveParents(2, list));
    EXPECT_EQ(list, QList<int>{1});
    // The entries name only parents; drive 1 must nevertheless list drive 2 as its child.
    ASSERT_TRUE(driveChildren(1, list));
    EXPECT_EQ(list, QList<int>{2});
    EXPECT_TRUE(driveChildren(3, list)) << "present but empty";
    EXPECT_TRUE(list.isEmpty());
    EXPECT_FALSE(driveChildren(2, list)) << "absent";
    EXPECT_EQ(driveParentCount(CDriveHandle(2)), 1u);
    EXPECT_EQ(driveChildCount(CDriveHandle(2)), 0u);
    ASSERT_TRUE(driveComputers(CDriveHandle(0), list));
    EXPECT_EQ(list, QList<int>{0}) << "a computer is its own computer";
    ASSERT_TRUE(driveComputers(CDriveHandle(2), list));
    EXPECT_EQ(list, QList<int>{0});
    EXPECT_TRUE(driveIsLocalComputer(CDriveHandle(0)));
    EXPECT_EQ(drivePartitionOffset(2), 1 << 20);
    EXPECT_EQ(drivePartitionOffset(1), -1);
}

TEST_F(DriveHandleTest, TextInfosAreLimitedTo102400BytesAnd10240Characters)
{
    ASSERT_EQ(add({16, u"Disk", {}, {}, -1, -1}), 0);
    struct Case {
        const char* what;
        uint32_t bytes;
        bool read;
        qsizetype length;
    };
    // Two limits apply, with different outcomes. A value above 102400 bytes is refused as a whole,
    // while one within that is read and cut to 10240 characters: 20482 bytes are 10241 UTF-16
    // units and give 10240. An odd last byte is dropped, so 7 bytes give 3 characters.
    const Case cases[] = {
        {"small", 20, true, 10},
        {"10241 characters", 20482, true, 10240},
        {"exactly 102400 bytes", 102400, true, 10240},
        {"102401 bytes", 102401, false, 0},
        {"odd byte count", 7, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rounds up so that an odd byte count still has storage behind its last byte: 7 bytes take
        // 4 units.
        std::vector<char16_t> units((c.bytes + 1) / 2, u'n');
        live(0)->SetInfo(DI_NAME, CBufRef(units.data(), c.bytes), 0, 0);
        // The old text must be gone even after a refused read, where the expected length is 0.
        QString text = QStringLiteral("old");
        EXPECT_EQ(driveStringInfo(CDriveHandle(0), DI_NAME, text), c.read);
        EXPECT_EQ(text.size(), c.length);
    }
}

TEST_F(DriveHandleTest, DisplayNamesFollowTheIndexOptions)
{
    ASSERT_EQ(add({8, u"Local Computer", {}, {}, -1, -1, 1}), 0);
    ASSERT_EQ(add({16, u"Disk", {}, {0}, -1, 1 << 30}), 1);
    ASSERT_EQ(add({32, u"Partition", {1}, {0}, 0, 1 << 20}), 2);
    ASSERT_EQ(add({17, u"/mnt/data", {}, {0}, -1, 1 << 20}), 3);
    ASSERT_EQ(add({32, u"NTFS found", {1}, {0}, 0, 1 << 20}), 4);
    ASSERT_EQ(add({16, u"DVD", {}, {0}, -1, -1}), 5);
    putDword(1, DI_OS_DRIVE_TYPE, 1);
    putDword(5, DI_OS_DRIVE_TYPE, 3);
    // Ties partition 2 to the volume mounted at /mnt/data. Drive 4 reaches that name in two steps:
    // its match index leads to partition 2, and among the equals of 2 is volume 3. The result is
    // the volume's name with the drive's own name in parentheses.
    putList(2, DI_EQUALS, {2, 3});
    putRecognized(4, 1, 5, 4096);
    putDword(4, DI_REC_PART_MATCH_IDX, 2);
    struct Case {
        bool physicalIndex, objectIndex;
        QString computer, disk, partition, found, optical;
    };
    // The physical option numbers only the disks 1 and 5, not the computer or the partitions. The
    // object option numbers every entry, also the one inside the parentheses. The number follows
    // the HDD prefix, which drive 1 gets with OS drive type 1 and drive 5 does not get with type
    // 3.
    const Case cases[] = {
        {false, false, "Local Computer", "HDD: Disk", "Partition", "/mnt/data (NTFS found)", "DVD"},
        {true, false, "Local Computer", "HDD: [1] Disk", "Partition", "/mnt/data (NTFS found)", "[5] DVD"},
        {false, true, "[0] Local Computer", "HDD: [1] Disk", "[2] Partition", "[3] /mnt/data ([4] NTFS found)",
         "[5] DVD"},
    };
    for (const Case& c : cases) {
        // Packs both options into one number for the failure message: 2 is the physical index
        // alone, 1 the object index alone.
        SCOPED_TRACE(c.physicalIndex * 2 + c.objectIndex);
        CParamStore::instance().setBool(91, c.physicalIndex);
        CParamStore::instance().setBool(92, c.objectIndex);
        EXPECT_EQ(displayName(0), c.computer);
        EXPECT_EQ(displayName(1), c.disk);
        EXPECT_EQ(displayName(2), c.partition);
        EXPECT_EQ(displayName(4), c.found);
        EXPECT_EQ(displayName(5), c.optical);
    }
}

TEST_F(DriveHandleTest, AFoundFileSystemKeepsItsNameWithoutAMatchedVolume)
{
    ASSERT_EQ(add({16, u"Disk", {}, {}, -1, 1 << 30}), 0);
    ASSERT_EQ(add({32, u"Partition", {0}, {}, 0, 1 << 20}), 1);
    ASSERT_EQ(add({32, u"Bare partition", {0}, {}, 1 << 20, 1 << 20}), 2);
    ASSERT_EQ(add({17, u"", {}, {}, -1, 1 << 20}), 3);
    ASSERT_EQ(add({32, u"Found", {0}, {}, 0, 1 << 20}), 4);
    putList(1, DI_EQUALS, {1, 3});  // its volume has an empty name
    putRecognized(4, 0, 0, 0);
    struct Case {
        const char* what;
        int match;
    };
    // The way from the found system to a volume name ends at a different step each time: there is
    // no match index, partition 2 has no equals, or partition 1 leads to volume 3, whose name is
    // empty. The own name has to stand in each case, without parentheses.
    for (const Case& c : {Case{"match -1", -1}, Case{"no volume among the equals", 2}, Case{"empty volume name", 1}}) {
        SCOPED_TRACE(c.what);
        // The info is an unsigned dword, so -1 is stored as 0xFFFFFFFF and must count as no match
        // rather than as an index.
        putDword(4, DI_REC_PART_MATCH_IDX, static_cast<uint32_t>(c.match));
        EXPECT_EQ(displayName(4), QStringLiteral("Found"));
    }
}

TEST_F(DriveHandleTest, DescriptionsWalkTheParentsWithTheirSerials)
{
    ASSERT_EQ(add({8, u"Local Computer", {}, {}, -1, -1, 1}), 0);
    ASSERT_EQ(add({16, u"Disk", {}, {0}, -1, 1 << 30}), 1);
    ASSERT_EQ(add({32, u"Partition", {1}, {0}, 0, 1 << 20}), 2);
    ASSERT_EQ(add({17, u"/data", {}, {0}, -1, 1 << 20}), 3);
    ASSERT_EQ(add({17, u"/lonely", {}, {0}, -1, -1}), 4);
    ASSERT_EQ(add({1, u"disk.img", {}, {}, -1, -1}), 5);
    ASSERT_EQ(add({16, u"", {}, {0}, -1, 1 << 30}), 6);
    ASSERT_EQ(add({32, u"Spanned", {6, 0, 1}, {0}, 0, 1 << 20}), 7);
    putSerial(1, "WD-123456");
    putSerial(6, "NONAME-9");
    // Volume 3 has no parent of its own. Its description takes the way through its equal,
    // partition 2, to the disk and leaves the partition's name out, while volume 4, which has
    // neither parent nor equals, stays alone.
    putList(2, DI_EQUALS, {2, 3});
    putList(0, DI_ARR_IDX, {0});
    struct Case {
        int index;
        QString text;
    };
    const Case cases[] = {
        {1, "Disk : WD-123456"},
        {2, "Partition -> Disk : WD-123456"},
        {3, "/data -> Disk : WD-123456"},
        {4, "/lonely"},
        {5, "disk.img"},
        {0, "Local Computer"},
        // An empty engine name adds no arrow but its serial; the computer
        // ends the chain before the disk after it.
        {7, "Spanned : NONAME-9"},
    };
    for (const Case& c : cases) EXPECT_EQ(description(c.index), c.text) << c.index;

    QString line;
    // The value after UID= is not set by this test, so only the start, a stretch in the middle and
    // the end are compared. Each list member is followed by a comma and a blank, the last one
    // included.
    ASSERT_TRUE(CDriveListManager::instance().describeDrive(CDriveHandle(2), line));
    EXPECT_TRUE(line.startsWith(QStringLiteral("UID="))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral(" dwIdx=2 Name=Partition  Parents=1, "))) << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral("  Equals=2, 3, "))) << line.toStdString();
    // The indent is two blanks a level, so level 2 gives four. The first flag gives a plus sign
    // even when the second is set too; the second flag alone gives the asterisk.
    EXPECT_EQ(CDriveListManager::dumpLineText(2, false, true, QStringLiteral("Name"), 12, QStringLiteral("Disk")),
              QStringLiteral("    * Name [12 bytes]: Disk"));
    EXPECT_EQ(CDriveListManager::dumpLineText(0, true, true, QStringLiteral("Size"), 8, QStringLiteral("1")),
              QStringLiteral("+ Size [8 bytes]: 1"));
}

TEST_F(DriveHandleTest, BusTypeNames)
{
    const char* const names[] = {"",      "ATA",  "ATAPI", "SCSI", "",     "USB",   "1394", "SSA",
                                 "Fibre", "RAID", "",      "",     "SATA", "SATA2", ""};
    // The position in the table is the bus code, so the empty entries 0, 4, 10, 11 and 14 are
    // codes that must give an empty name.
    for (uint32_t i = 0; i < std::size(names); ++i) EXPECT_EQ(busTypeName(i), QLatin1String(names[i])) << i;
    // The largest code lies far beyond the names and must also answer an empty string.
    EXPECT_EQ(busTypeName(0xFFFFFFFF), QString());
}

TEST_F(DriveHandleTest, CanAddMember)
{
    ASSERT_EQ(add({8, u"Local Computer", {}, {}, -1, -1, 1}), 0);
    ASSERT_EQ(add({16, u"Disk A", {}, {0}, -1, 1 << 30}), 1);
    ASSERT_EQ(add({16, u"Disk B", {}, {0}, -1, 1 << 30}), 2);
    ASSERT_EQ(add({33, u"Set", {1}, {0}, -1, -1}), 3);
    ASSERT_EQ(add({0, u"No kind", {}, {0}, -1, -1}), 4);
    ASSERT_EQ(add({32, u"Found files", {2}, {0}, 0, 1 << 20}), 5);
    ASSERT_EQ(add({32, u"Partition of A", {1}, {0}, 0, 1 << 20}), 6);
    ASSERT_EQ(add({33, u"Locked set", {}, {0}, -1, -1}), 7);
    // canAddMember masks the type with kFsTypeExtraFiles, so another bit set beside that flag must
    // not hide it.
    putDword(5, DI_FS_TYPE, 0x1001);
    // The same bit as kGuiFlagNoMembers in the relation queries, written here as a number; the two
    // have to stay in step.
    putDword(7, MakeInfoId("CUST", 1), 0x400);
    struct Case {
        const char* what;
        int target, candidate;
        bool checkParents, allowed;
    };
    // Only the first row passes every check. Partition 6 is not a parent of set 3 itself: it is
    // refused because it lies on disk 1, which is one, and that link is found by
    // relatedThroughParents. Disk 1 as a candidate is the direct parent.
    const Case cases[] = {
        {"another disk", 3, 2, true, true},
        {"no target", -1, 2, true, false},
        {"the target itself", 3, 3, true, false},
        {"no candidate", 3, -1, true, false},
        {"a computer", 3, 0, true, false},
        {"a drive without kind", 3, 4, true, false},
        {"a pseudo file system", 3, 5, true, false},
        {"a partition of a member", 3, 6, true, false},
        {"a direct parent without equals, checked", 3, 1, true, false},
        {"a target that takes no members", 7, 2, true, false},
    };
    for (const Case& c : cases) EXPECT_EQ(canAddMember(c.target, c.candidate, c.checkParents), c.allowed) << c.what;
}

TEST_F(DriveHandleTest, DriveIndexForPathPicksTheLongestMountAtComponentBoundaries)
{
    ASSERT_EQ(add({8, u"Local Computer", {}, {}, -1, -1, 1}), 0);
    ASSERT_EQ(add({17, u"/", {}, {0}, -1, -1}), 1);
    ASSERT_EQ(add({17, u"/data", {}, {0}, -1, -1}), 2);
    ASSERT_EQ(add({17, u"/data/nested", {}, {0}, -1, -1}), 3);
    setMounts({{QStringLiteral("/"), 1}, {QStringLiteral("/data"), 2}, {QStringLiteral("/data/nested"), 3}});
    struct Case {
        const char* path;
        int volume;
    };
    // A mount matches only up to the end of a path component. "/data/nestedness" begins with the
    // letters of "/data/nested" but falls back to "/data", and "/database/x" falls back to "/" in
    // the same way. A mount point without anything after it belongs to its own volume.
    const Case cases[] = {
        {"/data/x", 2},     {"/data/nested/y", 3}, {"/data/nestedness", 2},
        {"/database/x", 1}, {"/data", 2},          {"/etc/passwd", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(driveIndexForPath(VirtualPath::make(QString::fromLatin1(c.path))), c.volume) << c.path;
    EXPECT_EQ(driveIndexForPath(VirtualPathPtr()), -1);
    // Takes the array away last, since the cases above need it; the same path that gave volume 2
    // now gives -1.
    CDriveListManager::instance().setDriveArrayForTest(nullptr);
    EXPECT_EQ(driveIndexForPath(VirtualPath::make(QStringLiteral("/data/x"))), -1) << "without an array";
}

TEST_F(DriveHandleTest, SizesAndSectorSizes)
{
    ASSERT_EQ(add({16, u"Optical", {}, {}, -1, -1}), 0);
    ASSERT_EQ(add({32, u"Track", {0}, {}, 0, 1 << 20}), 1);
    ASSERT_EQ(add({16, u"Changer", {}, {}, -1, -1}), 2);
    ASSERT_EQ(add({32, u"Slot", {2}, {}, 0, 1 << 20}), 3);
    ASSERT_EQ(add({16, u"Disk", {}, {}, -1, -1}), 4);
    ASSERT_EQ(add({32, u"Partition", {4}, {}, 0, 1 << 20}), 5);
    ASSERT_EQ(add({17, u"Volume", {5}, {}, -1, -1}), 6);
    ASSERT_EQ(add({32, u"Found", {4}, {}, 0, 1 << 20}), 7);
    putDword(0, DI_OS_DRIVE_TYPE, 3);
    putDword(0, DI_SECSIZE, 512);
    putDword(1, DI_SECSIZE, 4096);
    putDword(2, DI_OS_DRIVE_TYPE, 5);
    putDword(4, DI_SECSIZE, 4096);
    putDword(5, DI_SECSIZE, 0);
    // The last argument is the found size. Drive 7 also has 1 << 20 as DI_SIZE, so the two sources
    // differ and the check at the end shows which one is taken.
    putRecognized(7, 1, 1, 0);
    struct Case {
        const char* what;
        int index, sectorSize;
    };
    // Track 1 keeps its own 4096 although its parent says 512. Partition 5 stores 0 and gets 512
    // even though disk 4 has 4096. Volume 6 stores nothing, so the search passes the 0 of
    // partition 5 and takes the 4096 of disk 4. Slot 3 finds no value at all, and OS drive type 5
    // above it does not count as optical, which leaves 512.
    const Case cases[] = {
        {"own value", 1, 4096},
        {"own 0 gives 512 without looking further", 5, 512},
        {"an ancestor's 0 is skipped before the first value", 6, 4096},
        {"a changer ancestor", 3, 512},
        {"an ancestor's value", 7, 4096},
    };
    for (const Case& c : cases) EXPECT_EQ(driveSectorSize(CDriveHandle(c.index)), c.sectorSize) << c.what;
    EXPECT_EQ(driveTotalSize(7), 0) << "the found size wins over DI_SIZE, also when it is 0";
    EXPECT_EQ(driveTotalSize(1), 1 << 20);
}

TEST_F(DriveHandleTest, SectorSizeOfAVolumeWhoseAncestorsDisagree)
{
    ASSERT_EQ(add({16, u"DVD", {}, {}, -1, -1}), 0);
    ASSERT_EQ(add({32, u"Session", {0}, {}, 0, 1 << 20}), 1);
    ASSERT_EQ(add({17, u"Volume", {1}, {}, -1, -1}), 2);
    // The two ancestors of volume 2 now hold 4096 and 512, so there is no common value to inherit.
    putDword(0, DI_SECSIZE, 4096);
    putDword(1, DI_SECSIZE, 512);
    EXPECT_EQ(driveSectorSize(CDriveHandle(2)), 512) << "no common value, no optical ancestor";
    putDword(0, DI_OS_DRIVE_TYPE, 2);
    // Only the drive type has changed, yet the answer moves from 512 to 2048. So the 512 before
    // was the general fallback and not the value taken from session 1.
    EXPECT_EQ(driveSectorSize(CDriveHandle(2)), 2048) << "no common value below an optical drive";
}

TEST_F(DriveHandleTest, RawValuesAndWriters)
{
    ASSERT_EQ(add({16, u"Disk", {}, {}, -1, -1}), 0);
    const CDriveHandle disk(0);
    const InfoId id = MakeInfoId("CUST", 0x0F);
    struct Case {
        uint32_t length;
        bool stored;
    };
    // Both ends of the allowed range, 1 and 102400, and the first length outside each of them.
    for (const Case& c : {Case{1, true}, Case{102400, true}, Case{102401, false}, Case{0, false}}) {
        SCOPED_TRACE(c.length);
        // Length 0 still gets one byte of storage, so that data() is a real pointer and the
        // refusal can only come from the length.
        std::vector<uint8_t> data(std::max<uint32_t>(c.length, 1), uint8_t(c.length & 0xFF));
        EXPECT_EQ(setDriveRawInfo(disk, id, data.data(), c.length), c.stored);
        std::vector<uint8_t> back(std::max<uint32_t>(c.length, 1), 0);
        // The length serves as the capacity here, and reading must fail for the same two lengths
        // as writing.
        const bool read = driveRawInfo(disk, id, back.data(), c.length);
        EXPECT_EQ(read, c.stored);
        if (c.stored) {
            EXPECT_EQ(back, data);
        }
    }
    uint8_t small[4];
    EXPECT_FALSE(driveRawInfo(disk, id, small, 4)) << "larger than the buffer";
    EXPECT_FALSE(driveRawInfo(disk, id, nullptr, 4));

    EXPECT_EQ(driveIoTries(disk), 1);
    // An absent value reads as 1, so setting 1 succeeds without creating the info; 3 differs from
    // it and is stored.
    EXPECT_TRUE(setDriveIoTries(disk, 1));
    EXPECT_EQ(live(0)->GetInfoSize(DI_IO_TRIES), kInfoSizeAbsent) << "the current value writes nothing";
    EXPECT_TRUE(setDriveIoTries(disk, 3));
    EXPECT_EQ(driveIoTries(disk), 3);
    EXPECT_TRUE(setDriveScanUnsaved(disk, true));
    EXPECT_TRUE(driveScanUnsaved(disk));
}

TEST_F(DriveHandleTest, ViewStateUpdatesMergeByGroupFromTwoThreads)
{
    ASSERT_EQ(add({16, u"Disk", {}, {}, -1, -1}), 0);
    const CDriveHandle disk(0);
    DriveViewState state;
    // Nothing is stored yet, so the read answers false, and `state` holds the defaults afterwards:
    // view mode 1 and all bits set at offset 308.
    EXPECT_FALSE(driveViewState(disk, state));
    EXPECT_EQ(state.scanMapViewMode(), 1u) << "defaults";
    EXPECT_EQ(state.word(308), 0xFFFFFFFFu);
    DriveViewState none;
    none.setFlags(0);
    EXPECT_FALSE(setDriveViewState(disk, none)) << "flag word 0 changes nothing";

    DriveViewState first;
    first.setFlags(DriveViewState::kGroupSelectedEqual | DriveViewState::kGroupScanMask);
    first.setSelectedEqual(1);
    first.setScanMask(0xF0);
    ASSERT_TRUE(setDriveViewState(disk, first));
    // The second update carries a single group. Its flag word replaces the stored one, so 0x006
    // becomes 0x200 and not 0x206, while the values of the groups it does not name, selected 1 and
    // mask 0xF0, stay as the first update left them.
    DriveViewState map;
    map.setFlags(DriveViewState::kGroupScanMap);
    map.setScanMapViewMode(7);
    map.setSelectedEqual(0);  // not in its groups: left as stored
    ASSERT_TRUE(setDriveViewState(disk, map));
    ASSERT_TRUE(driveViewState(disk, state));
    EXPECT_EQ(state.flags(), DriveViewState::kGroupScanMap) << "replaced, not added";
    EXPECT_EQ(state.selectedEqual(), 1);
    EXPECT_EQ(state.scanMask(), 0xF0u);
    EXPECT_EQ(state.scanMapViewMode(), 7u);

    // Two threads update different groups many times; neither loses the other's.
    auto writer = [&](bool selected) {
        // Each round starts from a fresh state full of defaults and names one group. If a write
        // stored the whole state, or if reading and merging were not one step under the lock, the
        // other thread's field would be put back to an older value.
        for (uint32_t i = 0; i < 200; ++i) {
            DriveViewState update;
            if (selected) {
                update.setFlags(DriveViewState::kGroupSelectedEqual);
                update.setSelectedEqual(uint8_t(i & 1));
            } else {
                update.setFlags(DriveViewState::kGroupReservedBlock);
                update.bytes[52] = uint8_t(i);
            }
            setDriveViewState(disk, update);
        }
    };
    // Each thread writes its own fields only, so the final state does not depend on which of them
    // ends first.
    std::thread a(writer, true), b(writer, false);
    a.join();
    b.join();
    ASSERT_TRUE(driveViewState(disk, state));
    // The last round has i = 199, which leaves 199 & 1 = 1 here and 199 in byte 52. The mask and
    // the view mode belong to neither thread's group and must still be those stored before the
    // threads began.
    EXPECT_EQ(state.selectedEqual(), 1);
    EXPECT_EQ(state.bytes[52], 199);
    EXPECT_EQ(state.scanMask(), 0xF0u);
    EXPECT_EQ(state.scanMapViewMode(), 7u);
}

TEST_F(DriveHandleTest, MembersAndRemoval)
{
    ASSERT_EQ(add({8, u"Local Computer", {}, {}, -1, -1, 1}), 0);
    ASSERT_EQ(add({16, u"Disk A", {}, {0}, -1, 1 << 30}), 1);
    ASSERT_EQ(add({16, u"Disk B", {}, {0}, -1, 1 << 30}), 2);
    ASSERT_EQ(add({33, u"Set", {}, {0}, -1, -1}), 3);
    ASSERT_EQ(add({32, u"Partition of A", {1}, {0}, 0, 1 << 20}), 4);
    ASSERT_EQ(add({8, u"Image computer", {}, {}, -1, -1, 3}), 5);
    ASSERT_EQ(add({1, u"disk.img", {}, {5}, -1, 1 << 20}), 6);
    const CDriveHandle set(3);
    // This insert makes disk 1 a parent of the set, and the next check builds on it: partition 4
    // lies on disk 1 and is therefore refused.
    EXPECT_TRUE(insertDriveMember(set, 1, false));
    EXPECT_FALSE(insertDriveMember(set, 4, false)) << "already lies under the set";
    EXPECT_FALSE(insertDriveMember(set, -1, false));
    QList<int> members;
    ASSERT_TRUE(driveParents(set, members));
    EXPECT_EQ(members, QList<int>{1});

    // An info set outside the array keeps what is written, unchecked.
    if_ptr<IRInfosRW> loose(CreateObjInfos(33, 0, u"Loose set"));
    QList<int> many;
    for (int i = 0; i < 1500; ++i) many.append(i);
    // Members are stored as four-byte indices and cut after 1000, which makes 1000 * 4 = 4000
    // bytes. The call still answers true, so a caller is not told that 500 members were left out.
    ASSERT_TRUE(setDriveMembers(CDriveHandle::fromObject(loose.get()), many, false));
    EXPECT_EQ(loose->GetInfoSize(DI_PARENTS), 4000u) << "1500 members store 1000";
    // Clearing the members leaves the info present with zero bytes, which is not the same as an
    // absent info.
    ASSERT_TRUE(setDriveMembers(CDriveHandle::fromObject(loose.get()), {}, false));
    EXPECT_EQ(loose->GetInfoSize(DI_PARENTS), 0u) << "an empty list writes an empty value";

    // Removal empties the slot and moves nothing, so the indices used further down still name the
    // same drives.
    ASSERT_TRUE(removeDriveFromList(4, true));
    EXPECT_TRUE(CDriveHandle(4).isNull());
    EXPECT_FALSE(CDriveHandle(0).isNull()) << "a partition leaves its computer";
    EXPECT_FALSE(CDriveHandle(1).isNull()) << "other indices kept";
    // Computer 5 has no drive but image 6 and disappears with it, whereas computer 0 above still
    // had its disks when partition 4 went.
    ASSERT_TRUE(removeDriveFromList(6, true));
    EXPECT_TRUE(CDriveHandle(6).isNull());
    EXPECT_TRUE(CDriveHandle(5).isNull()) << "the image's computer goes with its only drive";
    EXPECT_FALSE(removeDriveFromList(-1, false));
    CDriveListManager::instance().setDriveArrayForTest(nullptr);
    EXPECT_FALSE(removeDriveFromList(1, true)) << "without an array";
}

}  // namespace
