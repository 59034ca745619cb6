/*
 * Builds volume lists over a FakeMachine and compares the records with the devices, mount points,
 * labels and page files it presents. Further tests feed hand-made input to the helpers for adding
 * and finding mount points and to the pattern matcher. The fake machine, and a drive letter
 * mapping where one is used, must be in place before the list is constructed, because construction
 * is when the list reads them. Records are looked up by device path, so the tests don't depend on
 * the order of the volumes. The log test changes the process-wide trace flags and log sinks and
 * puts them back.
 */
#include "engine/drives/volume_list.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "engine/runtime/log_dispatcher.h"
#include "engine/runtime/trace_flags.h"
#include "platform/win32/path_mapping.h"
#include "platform/win32/tests/block_devices_test_support.h"
#include "platform/win32/volume_api.h"

namespace {

using file_test::W;
using volume_test::FakeMachine;

// Keeps the stored order, so comparisons with the result check the order of the items as well as
// their text.
std::vector<std::u16string> Items(const CWideCharArray& list)
{
    std::vector<std::u16string> items;
    ForEachMultiStringItem(list, [&](const char16_t* item, uint32_t length) { items.emplace_back(item, length); });
    return items;
}

// The result ends in a backslash, as volumeName does; win32DeviceName is the same name without it.
std::u16string VolumeNameOf(const char* uuid)
{
    std::u16string guid;
    EXPECT_TRUE(VolumeGuidFromFsUuid(uuid, &guid));
    return u"\\\\?\\Volume" + guid + u"\\";
}

// Returns null when no record has the device, which the tests use to show that a device is left
// out. The pointer comes from the list and is used while the list is alive.
const CAWNTVolume* ByDevice(const CAWNTVolumes& list, const std::string& device)
{
    for (uint32_t i = 0; i < list.GetCount(); ++i) {
        if (std::u16string(list.GetVolume(i)->ntDeviceName) == W(device)) return list.GetVolume(i);
    }
    return nullptr;
}

TEST(VolumeList, FillsRecordsFromTheKernelTables)
{
    FakeMachine machine;
    CAWNTVolumes list(0x1C);

    const CAWNTVolume* data = ByDevice(list, machine.Device("sda1"));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::u16string(data->volumeName), VolumeNameOf(volume_test::kUuidSda1));
    const std::u16string win32 = VolumeNameOf(volume_test::kUuidSda1);
    EXPECT_EQ(std::u16string(data->win32DeviceName), win32.substr(0, win32.size() - 1));
    EXPECT_EQ(std::u16string(data->label), u"DATA");
    // The bind mount is a second mount point of the same volume.
    EXPECT_EQ(Items(data->mountPoints),
              (std::vector<std::u16string>{W(machine.Mount("data/")), W(machine.Mount("bind/"))}));
    EXPECT_EQ(data->driveType, static_cast<int32_t>(DRIVE_FIXED));
    EXPECT_EQ(data->hasDriveLetter, 0);

    const CAWNTVolume* whole = ByDevice(list, machine.Device("sdb"));
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(std::u16string(whole->label), u"My Disk");
    // Listed once, though the further-mount-point scan finds it again.
    EXPECT_EQ(Items(whole->mountPoints), (std::vector<std::u16string>{W(machine.Mount("data/inner/"))}));

    const CAWNTVolume* loop = ByDevice(list, machine.Device("loop0"));
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(std::u16string(loop->volumeName), VolumeNameOf(volume_test::kUuidLoop0));
    EXPECT_EQ(Items(loop->mountPoints), (std::vector<std::u16string>{W(machine.Mount("database/"))}));

    // A FAT serial gives a zero-padded GUID; an unmounted volume has no
    // mount points and no drive type.
    const CAWNTVolume* fat = ByDevice(list, machine.Device("sda2"));
    ASSERT_NE(fat, nullptr);
    EXPECT_EQ(std::u16string(fat->volumeName), u"\\\\?\\Volume{00000000-0000-0000-0000-0000abcd1234}\\");
    EXPECT_TRUE(Items(fat->mountPoints).empty());
    EXPECT_EQ(fat->driveType, 0);

    // Native volume: a partition whose file system has no UUID gets a
    // record with its device only; its mount point was skipped.
    const CAWNTVolume* native = ByDevice(list, machine.Device("sdc1"));
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->volumeName[0], 0);
    EXPECT_EQ(native->win32DeviceName[0], 0);
    EXPECT_TRUE(Items(native->mountPoints).empty());

    // Swap: the partition is all swap, the file is recorded relative to the
    // mount point that holds it.
    const CAWNTVolume* swap = ByDevice(list, machine.Device("sda3"));
    ASSERT_NE(swap, nullptr);
    EXPECT_EQ(Items(swap->pageFiles), (std::vector<std::u16string>{u"/"}));
    EXPECT_EQ(Items(data->pageFiles), (std::vector<std::u16string>{u"swap file"}));

    // Nothing else: no disks, no stub, no tmpfs or share, no detached loop.
    EXPECT_EQ(list.GetCount(), 6u);
    // The six records are the ones met above: sda1, sdb, loop0, sda2, sdc1 and sda3. The count
    // therefore leaves no room for a further record of any kind.
    EXPECT_EQ(ByDevice(list, machine.Device("sda")), nullptr);
    EXPECT_EQ(ByDevice(list, machine.Device("sda4")), nullptr);
}

TEST(VolumeList, FlagsLeaveOutNativeVolumesAndPageFiles)
{
    FakeMachine machine;
    // This is 0x1C without the bits 0x04 and 0x08. The record of sdc1 goes, which takes the count
    // from six to five, while the swap partition sda3 stays listed with no page files.
    CAWNTVolumes list(0x10);
    EXPECT_EQ(list.GetCount(), 5u);
    EXPECT_EQ(ByDevice(list, machine.Device("sdc1")), nullptr);
    for (uint32_t i = 0; i < list.GetCount(); ++i) EXPECT_EQ(list.GetVolume(i)->pageFiles.GetCount(), 0u);
}

TEST(VolumeList, DriveLetterAndFolderGiveOneRecordWithTheRootFirst)
{
    FakeMachine machine;
    ASSERT_TRUE(SetDriveLetterMapping(u'X', machine.Mount("data").c_str()));
    CAWNTVolumes list(0x1C);
    // The list has taken in the letter by now and keeps it. Clearing comes before the first
    // ASSERT, since a failed ASSERT leaves the test and would otherwise carry the X mapping over
    // into later tests.
    ClearDriveLetterMappings();
    const CAWNTVolume* data = ByDevice(list, machine.Device("sda1"));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->hasDriveLetter, 1);
    EXPECT_EQ(Items(data->mountPoints),
              (std::vector<std::u16string>{u"X:\\", W(machine.Mount("data/")), W(machine.Mount("bind/"))}));
    // The letter adds a mount point to the record of sda1, not a record of its own.
    EXPECT_EQ(list.GetCount(), 6u);
}

// A path lies on a volume only below one of its mount points: at a component
// boundary, by case for POSIX paths. A wrong answer would let the recovery
// target be taken for another disk than the source.
TEST(VolumeList, MountPointLookupMatchesAtComponentBoundaries)
{
    struct Case {
        std::vector<std::u16string> items;
        const char16_t* path;
        const char16_t* expected;  // null: no mount point
    };
    // Where several items contain the path, the longest wins: "/data/x/y" gives "/data/" and not
    // "/". "/database/y" falls back to "/", because "/data/" ends at a component boundary that the
    // path doesn't have. Paths with a drive letter ignore case, so "c:\dir\file" is found under
    // "C:\", while "/DATA/x" is not found under "/data/".
    const Case cases[] = {
        {{u"/data/"}, u"/database/x", nullptr},       {{u"/data"}, u"/database", nullptr},
        {{u"/data/"}, u"/data/x", u"/data/"},         {{u"/data/"}, u"/data", u"/data/"},
        {{u"/data"}, u"/data/x", u"/data"},           {{u"/data/"}, u"/DATA/x", nullptr},
        {{u"/", u"/data/"}, u"/data/x/y", u"/data/"}, {{u"/", u"/data/"}, u"/database/y", u"/"},
        {{u"C:\\"}, u"c:\\dir\\file", u"C:\\"},       {{u"C:\\mnt\\"}, u"C:\\mntx", nullptr},
    };
    for (const Case& c : cases) {
        CAWNTVolume record;
        for (const std::u16string& item : c.items) ASSERT_TRUE(AddMountPointToRecord(&record, item.c_str()));
        // With 1 the path may be the mount point itself or lie below it, and a missing closing
        // slash is tolerated.
        const MountPointRef found = FindMountPoint(&record, 1, c.path);
        if (!c.expected) {
            EXPECT_EQ(found.text, nullptr) << std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path));
        } else {
            // An ASSERT, because the next line would build a string from a null pointer.
            ASSERT_NE(found.text, nullptr);
            // The result is the item as it was stored, not a piece of the path: "/data" comes back
            // without a slash. The length is passed along so that the comparison covers exactly
            // this item.
            EXPECT_EQ(std::u16string(found.text, found.length), c.expected);
        }
    }

    CAWNTVolume record;
    AddMountPointToRecord(&record, u"/data/");
    // With 0 the text has to equal the stored item. "/data" without its slash is not found here,
    // though with 1 the same pair matches.
    EXPECT_NE(FindMountPoint(&record, 0, u"/data/").text, nullptr);
    EXPECT_EQ(FindMountPoint(&record, 0, u"/Data/").text, nullptr);
    EXPECT_EQ(FindMountPoint(&record, 0, u"/data").text, nullptr);

    // Over the whole list: "database" is another volume than "data".
    FakeMachine machine;
    CAWNTVolumes list(0x1C);
    EXPECT_EQ(list.FindVolumeOfPath(W(machine.Mount("database/recovered")).c_str()),
              ByDevice(list, machine.Device("loop0")));
    EXPECT_EQ(list.FindVolumeOfPath(W(machine.Mount("data/recovered")).c_str()),
              ByDevice(list, machine.Device("sda1")));
    // The path lies below both data/ and data/inner/, and the deeper mount decides, so the volume
    // is sdb and not sda1.
    EXPECT_EQ(list.FindVolumeOfPath(W(machine.Mount("data/inner/x")).c_str()), ByDevice(list, machine.Device("sdb")));
    // No listed volume is mounted at a folder above this path, so there is nothing to fall back
    // to.
    EXPECT_EQ(list.FindVolumeOfPath(W(machine.Mount("datax")).c_str()), nullptr);
}

TEST(VolumeList, DriveRootGoesFrontAndDuplicatesAreDropped)
{
    CAWNTVolume record;
    ASSERT_TRUE(AddMountPointToRecord(&record, u"/mnt/a/"));
    // The root moves ahead of the folder added before it, giving "D:\", "/mnt/a/". Folders then go
    // to the end, so "/mnt/b/" comes third.
    ASSERT_TRUE(AddMountPointToRecord(&record, u"D:\\"));
    // A duplicate counts as success: the call returns true and leaves the list as it was.
    ASSERT_TRUE(AddMountPointToRecord(&record, u"/mnt/a/"));
    ASSERT_TRUE(AddMountPointToRecord(&record, u"/mnt/b/"));
    EXPECT_EQ(Items(record.mountPoints), (std::vector<std::u16string>{u"D:\\", u"/mnt/a/", u"/mnt/b/"}));
    EXPECT_EQ(record.hasDriveLetter, 1);
}

TEST(MatchPattern, ClassesRunsAndCaptures)
{
    // The closing 0 is needed because the array is read as a null-terminated string. The cases
    // below show what the pattern asks for: both sizes have to be present, but the path is the one
    // part that is captured.
    const char16_t pageFile[] = {0x1A, 0x02, 0x03, 0x02, 0x03, 0};
    struct Case {
        const char16_t* text;
        std::u16string pattern;
        bool matches;
        std::vector<std::u16string> captures;
    };
    // A match covers the start of the text and may leave a rest, so the empty pattern matches
    // "abc"; a pattern longer than the text fails. A run stops at the first length where the
    // remaining pattern fits: in "a b c" with " c" to follow, stopping after "a" leaves " b c",
    // which doesn't fit, so the run grows to "a b".
    const Case cases[] = {
        {u"C:\\pagefile.sys 2048 4096", pageFile, true, {u"C:\\pagefile.sys"}},
        {u"C:\\pagefile.sys 2048 4096 trailing", pageFile, true, {u"C:\\pagefile.sys"}},
        {u"C:\\pagefile.sys", pageFile, false, {}},  // no sizes
        {u"abc", u"", true, {}},
        {u"", u"a", false, {}},
        {u"ab", u"abc", false, {}},
        {u"x12y", std::u16string{u'x', 0x03, u'y'}, true, {}},
        {u"12345", std::u16string{0x13}, true, {u"12345"}},            // a last class takes all
        {u"aaa b", std::u16string{0x11, u' ', u'b'}, true, {u"aaa"}},  // a run grows only as needed
        {u"a b c", std::u16string{0x11, u' ', u'c'}, true, {u"a b"}},
        {u"12 x", std::u16string{0x13, 0x02, 0x13}, false, {}},  // captures of failures dropped
        {u"123", std::u16string{0x03, 0x02}, false, {}},         // the text ends inside
        {u"ab1-", std::u16string{0x14}, true, {u"ab1"}},
        {u"\x05z", std::u16string{0x05, u'z'}, true, {}},  // not a class: a literal
        {u"\tx", std::u16string{0x0A}, false, {}},         // inverted white space
    };
    for (const Case& c : cases) {
        CADynArray<PatternCapture> captures;
        const bool matched = MatchPattern(c.text, c.pattern.c_str(), &captures);
        EXPECT_EQ(matched, c.matches) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        std::vector<std::u16string> got;
        // A capture is an offset and a length into the text, so the strings are copied out here,
        // before Free drops the captures.
        for (const PatternCapture& capture : captures) got.emplace_back(c.text + capture.start, capture.length);
        EXPECT_EQ(got, c.captures);
        captures.Free();
    }
    EXPECT_FALSE(MatchPattern(nullptr, pageFile, nullptr));
}

std::mutex g_logMutex;
std::vector<std::pair<uint32_t, std::u16string>> g_log;

// The text is copied into the entry, so g_log doesn't depend on the caller's buffer after the
// return.
void CollectLog(uint32_t type, const char16_t* text) noexcept
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.emplace_back(type, text);
}

TEST(VolumeListLog, SkippedMountPointsAlwaysTracesOnlyWithTheFlag)
{
    FakeMachine machine;
    g_log.clear();
    const int32_t sink = AddLogSink(&CollectLog, nullptr, 1);
    ASSERT_GE(sink, 0);
    const uint8_t savedFlags = GetTraceFlags();
    SetTraceFlags(0);
    {
        CRWNTVolumes list(0x1C);
    }
    // The messages of the first run are set aside and the log emptied, so that the two runs can be
    // judged apart.
    std::vector<std::pair<uint32_t, std::u16string>> quiet = g_log;
    g_log.clear();
    SetTraceFlags(1);
    {
        CRWNTVolumes list(0x1C);
    }
    // The flags and the sink are put back before the checks on the messages, since a failed ASSERT
    // there would leave the test early.
    SetTraceFlags(savedFlags);
    RemoveLogSink(sink);

    // The message is compared letter for letter, including the blank at its end, so a change to
    // the wording in the list has to be made here too.
    const std::u16string skipped = u"Skipping mount point " + W(machine.Mount("data/nouuid/")) +
                                   u" since it refers to currently inaccesible volume ";
    // With the flags at 0 the traces are silent but the skipped mount point is still reported, and
    // nothing else is. The size is asserted first because the next lines index the entry.
    ASSERT_EQ(quiet.size(), 1u);
    EXPECT_EQ(quiet[0].first, 0x422u);
    EXPECT_EQ(quiet[0].second, skipped);

    bool begin = false;
    bool adding = false;
    bool count = false;
    for (const auto& [type, text] : g_log) {
        // Skips entries of other types, such as the 0x422 message about a skipped mount point.
        if (type != 0x121u) continue;
        begin |= text == u"NtVolumes: begin of enumeration of system volumes";
        adding |= text == u"NtVolumes: adding mount point " + W(machine.Mount("data/inner/"));
        // The scan does come across data/inner/ again, but a mount point that is already recorded
        // is not new, hence the 0.
        count |= text == u"NtVolumes: end of scan for additional mount points, 0 new mount point have been found";
    }
    EXPECT_TRUE(begin);
    EXPECT_TRUE(adding);
    EXPECT_TRUE(count);
}

}  // namespace
