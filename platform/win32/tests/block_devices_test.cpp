/*
 * Checks the volume, swap and device-name calls of volume_api.h against a fake machine instead of
 * the real disks. Each test builds a FakeMachine first, which points the system roots at its
 * temporary tree, and its destructor puts them back. Expected values are derived from the same
 * object through Device() and Mount(), because the temporary folder's path is only known at run
 * time. Failing calls are followed at once by a look at GetLastError, before another call can
 * change it.
 */
#include "platform/win32/block_devices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/last_error.h"
#include "platform/win32/path_mapping.h"
#include "platform/win32/volume_api.h"
#include "platform/win32/tests/block_devices_test_support.h"
#include "platform/win32/win_errors.h"

namespace {

using file_test::W;
using volume_test::FakeMachine;

// Gives the full volume name with its closing backslash, the form the mount point search takes.
// The GUID check is an EXPECT because a gtest ASSERT cannot be used in a function that returns a
// value.
std::u16string VolumeNameOf(const char* uuid)
{
    std::u16string guid;
    EXPECT_TRUE(VolumeGuidFromFsUuid(uuid, &guid));
    return u"\\\\?\\Volume" + guid + u"\\";
}

TEST(QueryDosDevice, AnswersTheDeviceBehindAVolumeOrAMappedLetter)
{
    FakeMachine machine;
    char16_t target[300];
    const std::u16string name = VolumeNameOf(volume_test::kUuidSda1);
    // The device query takes the name without the four characters "\\?\" in front and the
    // backslash at the end: 49 characters become 44, hence size minus 5 from offset 4.
    const std::u16string bare = name.substr(4, name.size() - 5);  // "Volume{...}"
    const DWORD n = QueryDosDeviceW(bare.c_str(), target, 300);
    ASSERT_NE(n, 0u);
    EXPECT_EQ(std::u16string(target), W(machine.Device("sda1")));
    // The answer is a list closed by an empty string, so the count is the path plus two
    // terminators, and the unit at n - 1 is the second of them.
    EXPECT_EQ(n, W(machine.Device("sda1")).size() + 2);
    EXPECT_EQ(target[n - 1], 0);

    // The letter leads to a folder, and the answer is the device mounted there, loop0. The checks
    // up to the clearing are EXPECTs: an ASSERT failing there would return early and leave X:
    // mapped for later tests.
    ASSERT_TRUE(SetDriveLetterMapping(u'X', machine.Mount("database").c_str()));
    EXPECT_NE(QueryDosDeviceW(u"X:", target, 300), 0u);
    EXPECT_EQ(std::u16string(target), W(machine.Device("loop0")));
    ClearDriveLetterMappings();

    EXPECT_EQ(QueryDosDeviceW(u"Volume{00000000-0000-0000-0000-000000000001}", target, 300), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(QueryDosDeviceW(u"Y:", target, 300), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(QueryDosDeviceW(bare.c_str(), target, 5), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

// Walks a whole search and collects the names. When the search cannot start, the empty list is
// returned with the last error still standing, so the caller can tell why.
std::vector<std::u16string> MountPointsInside(const std::u16string& volume)
{
    std::vector<std::u16string> found;
    char16_t buffer[256];
    HANDLE search = FindFirstVolumeMountPointW(volume.c_str(), buffer, 256);
    if (search == INVALID_HANDLE_VALUE) return found;
    do {
        found.push_back(buffer);
    } while (FindNextVolumeMountPointW(search, buffer, 256));
    // Read before the search is closed, since closing may set an error of its own.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindVolumeMountPointClose(search));
    return found;
}

TEST(VolumeMountPoints, ListsBlockDeviceMountsStoredOnTheVolume)
{
    FakeMachine machine;
    // The tmpfs and the share below other folders are no volume mount points;
    // the bind mount of sda1 elsewhere is no child of its first mount.
    EXPECT_EQ(MountPointsInside(VolumeNameOf(volume_test::kUuidSda1)),
              (std::vector<std::u16string>{u"inner/", u"nouuid/"}));
    // A known volume with nothing mounted inside ends with ERROR_NO_MORE_FILES, while the unknown
    // GUID below gives ERROR_FILE_NOT_FOUND and a plain folder path ERROR_INVALID_NAME.
    EXPECT_TRUE(MountPointsInside(VolumeNameOf(volume_test::kUuidSdb)).empty());
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);

    char16_t buffer[256];
    EXPECT_EQ(FindFirstVolumeMountPointW(u"\\\\?\\Volume{00000000-0000-0000-0000-000000000001}\\", buffer, 256),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindFirstVolumeMountPointW(u"/m/data/", buffer, 256), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    // The first name, "inner/", needs seven units with its terminator, so three are too few.
    EXPECT_EQ(FindFirstVolumeMountPointW(VolumeNameOf(volume_test::kUuidSda1).c_str(), buffer, 3),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST(BlockVolumes, ListsPartitionsLoopDevicesAndWholeDiskFileSystems)
{
    FakeMachine machine;
    std::vector<std::u16string> found;
    char16_t buffer[256];
    HANDLE search = FindFirstBlockVolumeW(buffer, 256);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do {
        found.push_back(buffer);
    } while (FindNextBlockVolumeW(search, buffer, 256));
    EXPECT_TRUE(FindBlockVolumeClose(search));
    // Not listed: the partitioned disks sda and sdc, the extended stub sda4,
    // the detached loop1.
    std::vector<std::u16string> expected;
    // The order is part of the check. sda2 has no mount, sda3 is swap and sdc1 has no UUID, yet
    // all three belong in the list.
    for (const char* name : {"loop0", "sda1", "sda2", "sda3", "sdb", "sdc1"})
        expected.push_back(W(machine.Device(name)));
    EXPECT_EQ(found, expected);
}

TEST(SwapAreas, AnswersTheTableLinesAfterTheHeader)
{
    FakeMachine machine;
    DWORD needed = 0;
    // The measuring call fails by design, but leaves the size in needed for the second call.
    EXPECT_FALSE(GetSwapAreasW(nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    // The filler is not a terminator, so a list that was not fully written would fail the checks
    // on its lengths and its end.
    std::u16string list(needed, u'?');
    ASSERT_TRUE(GetSwapAreasW(list.data(), needed, &needed));
    const std::u16string first = list.c_str();
    const std::u16string second = list.c_str() + first.size() + 1;
    // Only the start of a line is compared, as type, size and priority follow the path. The second
    // line keeps the table's "\040" for the space, undecoded.
    EXPECT_EQ(first.substr(0, 9), u"/dev/sda3");
    EXPECT_EQ(second.substr(0, W(machine.Mount("data/swap\\040file")).size()), W(machine.Mount("data/swap\\040file")));
    // Three units beyond the text: one terminator for each line and one that closes the list.
    EXPECT_EQ(list.size(), first.size() + second.size() + 3);
    EXPECT_EQ(list.back(), 0);

    SetSystemRootsForTest((machine.Root() + "/none").c_str(), nullptr, nullptr);
    EXPECT_FALSE(GetSwapAreasW(list.data(), needed, &needed));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(BlockDeviceNames, CanonicalPathAndLabel)
{
    FakeMachine machine;
    char16_t buffer[256];
    // "/dev/sda3" is looked up below the fake device root, and the returned length leaves the
    // terminator out, unlike the count of QueryDosDeviceW.
    EXPECT_EQ(GetCanonicalDevicePathW(u"/dev/sda3", buffer, 256), W(machine.Device("sda3")).size());
    EXPECT_EQ(std::u16string(buffer), W(machine.Device("sda3")));
    EXPECT_EQ(GetCanonicalDevicePathW(u"/swapfile", buffer, 256), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // The label link is named "My\x20Disk", so this also checks that the escape is decoded. sdc1
    // has no label link, and "My Disk" with its terminator needs eight units, not four.
    ASSERT_TRUE(GetBlockDeviceLabelW(W(machine.Device("sdb")).c_str(), buffer, 256));
    EXPECT_EQ(std::u16string(buffer), u"My Disk");
    EXPECT_FALSE(GetBlockDeviceLabelW(W(machine.Device("sdc1")).c_str(), buffer, 256));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(GetBlockDeviceLabelW(W(machine.Device("sdb")).c_str(), buffer, 4));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

}  // namespace
