// On a machine without udev's /dev/disk links, a real ext4 volume on a
// loop device keeps its mount point in the volume list, and the local
// computer finds it for a path below that folder: the warning against
// recovering onto the source disk depends on it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/drives/computer_lookups.h"
#include "engine/drives/computer_wnt.h"
#include "engine/drives/drive_array.h"
#include "engine/drives/drives_library.h"
#include "engine/drives/volume_list.h"
#include "engine/drives/tests/drive_test_support.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "platform/win32/tests/file_api_test_support.h"
#include "platform/win32/tests/fs_probe_test_support.h"
#include "testsupport/loop_device.h"

namespace {

using file_test::U8;
using file_test::W;

// The volume list, with the mount points it skipped.
class RecordingVolumes : public CAWNTVolumes {
public:
    // Build runs here and not in the base constructor because a virtual call made during base
    // construction would reach the base's MountPointSkipped. In this body the override is in
    // effect and the skipped vector already exists.
    explicit RecordingVolumes(uint32_t flags) noexcept : CAWNTVolumes(flags, DeferBuild{}) { Build(); }
    void MountPointSkipped(const char16_t* mountPoint, const char16_t*) noexcept override
    {
        skipped.push_back(U8(mountPoint));
    }
    std::vector<std::string> skipped;
};

std::string Text(IRInfos* infos, InfoId id) { return U8(drive_test::StringInfo(infos, id)); }

class ProbedVolumeLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        QM_REQUIRE_LOOP_DEVICES();
        QM_REQUIRE_TOOL("mkfs.ext4");
        ASSERT_TRUE(loop.Setup());
    }
    probe_test::MountedExt4Loop loop;
};

TEST_F(ProbedVolumeLoop, TheVolumeListGivesTheVolumeItsMountPoint)
{
    RecordingVolumes list(kVolListNativeVolumes);
    // The list stores mount points with a closing slash and Folder() comes without one, so the
    // slash is added for the exact comparisons below.
    const std::string folder = loop.Folder() + "/";
    const CAWNTVolume* found = nullptr;
    for (uint32_t i = 0; i < list.GetCount(); ++i) {
        if (U8(list.GetVolume(i)->volumeName) == loop.VolumeName()) found = list.GetVolume(i);
    }
    ASSERT_NE(found, nullptr) << "the volume is listed by its name";
    EXPECT_EQ(U8(found->ntDeviceName), loop.Device());
    EXPECT_EQ(U8(found->label), probe_test::kLabel);
    std::vector<std::string> points;
    ForEachMultiStringItem(found->mountPoints, [&](const char16_t* item, uint32_t length) {
        points.push_back(U8(std::u16string(item, length)));
    });
    // Comparing the whole vector also rules out a second or repeated mount point.
    EXPECT_EQ(points, std::vector<std::string>{folder});
    EXPECT_EQ(std::find(list.skipped.begin(), list.skipped.end(), folder), list.skipped.end())
        << "not skipped as an inaccessible volume";

    MountPointRef mountPoint;
    EXPECT_EQ(list.FindVolumeOfPath(W(loop.Folder() + "/sub/file").c_str(), &mountPoint), found);
}

TEST_F(ProbedVolumeLoop, TheLocalComputerFindsTheVolumeOfAPathBelowTheFolder)
{
    RegisterDrivesLibrary();
    SetComputerObjectMaker(ComputerMakerKind::LocalNT, &MakeComputerWNT);
    if_ptr<IRDriveArray> array(CreateDriveArray());
    if_ptr<IRInfosRW> definition(CreateLocalComputerDefinition(nullptr));
    // SetDrive returns the index of the computer in the array. The lookups below take that index,
    // and FindLocalComputer has to arrive at the same one.
    const int32_t computer = array->SetDrive(definition.get(), -1, nullptr);
    ASSERT_GE(computer, 0);
    ASSERT_EQ(FindLocalComputer(array.get()), computer);

    int32_t volume = -1;
    for (uint32_t i = 0; i < array->GetCount(); ++i) {
        if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(i), IID_IRInfos)));
        uint32_t type = 0;
        // The tests are chained so that type is read after a successful query, and an index that
        // yields no IRInfos is passed over. Both the type and the device path have to match,
        // because the path alone could also fit another object for the same device.
        if (infos && QueryInfoDword(infos.get(), DI_OBJ_TYPE, type) && type == 17 &&
            Text(infos.get(), DI_NT_OBJECT) == loop.Device())
            volume = int32_t(i);
    }
    ASSERT_GE(volume, 0) << "the loop device's volume";
    EXPECT_EQ(FindVolumeForPath(array.get(), computer, W(loop.Folder() + "/sub/file").c_str(), true, u'/'), volume);
    // The folder itself counts as lying on the volume, even without the closing slash.
    EXPECT_EQ(FindVolumeForPath(array.get(), computer, W(loop.Folder()).c_str(), true, u'/'), volume);
    // The neighbour's path begins with the same characters as the folder but goes on with "x"
    // where a separator would have to stand. The check is for a different result and not for -1,
    // since the neighbour may well lie on another volume of the array.
    EXPECT_NE(FindVolumeForPath(array.get(), computer, W(loop.Folder() + "x/file").c_str(), true, u'/'), volume)
        << "a neighbour folder is another volume's";
}

}  // namespace
