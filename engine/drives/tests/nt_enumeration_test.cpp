#include "engine/drives/nt_enumeration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/drives/computer_wnt.h"
#include "engine/drives/drive_array.h"
#include "engine/drives/drive_identity.h"
#include "engine/drives/drive_relations.h"
#include "engine/drives/drives_library.h"
#include "engine/drives/tests/local_machine_test_support.h"
#include "engine/drives/volume_list.h"
#include "engine/drives/tests/drive_test_support.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/log_dispatcher.h"
#include "engine/runtime/trace_flags.h"
#include "platform/win32/volume_api.h"

namespace {

using file_test::W;
using local_machine_test::FakeLocalMachine;

struct Entry {
    uint32_t type = 0;
    std::u16string osName;
    std::u16string name;
    std::u16string ntObject;
    std::vector<std::u16string> mountPoints;
    std::vector<std::u16string> swapNames;
    std::vector<uint32_t> equals;
    std::string scsiAddress;
    std::string serial;
    uint32_t osDriveType = 0;
};

std::u16string Text(IRInfos* infos, InfoId id) { return drive_test::StringInfo(infos, id); }

std::vector<std::u16string> Items(IRInfos* infos, InfoId id)
{
    CWideCharArray list;
    std::vector<std::u16string> items;
    if (!ReadStringProperty(list, infos, id)) return items;
    ForEachMultiStringItem(list, [&](const char16_t* item, uint32_t length) { items.emplace_back(item, length); });
    return items;
}

// The array's entries by index (holes left out).
std::map<uint32_t, Entry> Snapshot(IRDriveArray* array)
{
    std::map<uint32_t, Entry> entries;
    for (uint32_t i = 0; i < array->GetCount(); ++i) {
        if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(i), IID_IRInfos)));
        if (!infos) continue;
        Entry e;
        QueryInfoDword(infos.get(), DI_OBJ_TYPE, e.type);
        QueryInfoDword(infos.get(), DI_OS_DRIVE_TYPE, e.osDriveType);
        e.osName = Text(infos.get(), DI_OS_OBJ_NAME);
        e.name = Text(infos.get(), DI_NAME);
        e.ntObject = Text(infos.get(), DI_NT_OBJECT);
        e.mountPoints = Items(infos.get(), DI_MOUNTPOINTS);
        e.swapNames = Items(infos.get(), DI_SWAP_NAMES);
        CADynArray<uint32_t> equals;
        if (ReadInfoIndexList(infos.get(), DI_EQUALS, equals))
            for (uint32_t q : equals) e.equals.push_back(q);
        uint8_t address[4];
        if (infos->GetInfo(DI_SCSI_ADDR, CBufRef(address, 4)))
            e.scsiAddress = std::to_string(address[0]) + ":" + std::to_string(address[1]) + ":" +
                            std::to_string(address[2]) + ":" + std::to_string(address[3]);
        DriveIdentity identity{};
        if (ReadDriveIdentity(infos.get(), DI_IDENTIFY_OS, &identity))
            e.serial = std::string(identity.serial, IdentityFieldLength(identity.serial, sizeof identity.serial));
        entries[i] = e;
    }
    return entries;
}

int32_t FindByOsName(const std::map<uint32_t, Entry>& entries, const std::u16string& name)
{
    for (const auto& [index, e] : entries)
        if (e.osName == name) return int32_t(index);
    return -1;
}

int32_t FindVolumeByDevice(const std::map<uint32_t, Entry>& entries, const std::u16string& device)
{
    for (const auto& [index, e] : entries)
        if (e.type == 17 && e.ntObject == device) return int32_t(index);
    return -1;
}

std::u16string VolumeOsName(const char* uuid)
{
    std::u16string guid;
    EXPECT_TRUE(VolumeGuidFromFsUuid(uuid, &guid));
    return u"\\\\?\\Volume" + guid;
}

using LocalComputer = local_machine_test::LocalComputerTest;

TEST_F(LocalComputer, FirstEnumerationFillsDevicesDrivesAndVolumes)
{
    const auto entries = Snapshot(array.get());

    // SCSI devices port by port, then the whole disks, then the volumes.
    std::vector<std::string> scsi;
    std::vector<uint32_t> order;
    for (const auto& [index, e] : entries) {
        if (e.type == 0) scsi.push_back(e.scsiAddress);
        if (int32_t(index) != computerIndex) order.push_back(e.type);
    }
    EXPECT_EQ(scsi, (std::vector<std::string>{"0:0:0:0", "1:0:0:0", "1:0:1:0", "2:0:0:0"}));
    const std::vector<uint32_t> kinds(order.begin(), order.begin() + 7);
    EXPECT_EQ(kinds, (std::vector<uint32_t>{0, 0, 0, 0, 16, 16, 16}));
    for (const auto& [index, e] : entries)
        if (e.scsiAddress == "1:0:1:0") {
            EXPECT_EQ(e.osDriveType, 3u) << "the optical drive";
        }

    // Whole disks by their Linux names; the CD drive is no physical drive.
    const int32_t sda = FindByOsName(entries, W(machine.Device("sda")));
    const int32_t sdb = FindByOsName(entries, W(machine.Device("sdb")));
    const int32_t sdc = FindByOsName(entries, W(machine.Device("sdc")));
    ASSERT_GE(sda, 0);
    ASSERT_GE(sdb, 0);
    ASSERT_GE(sdc, 0);
    EXPECT_EQ(FindByOsName(entries, W(machine.Device("sr0"))), -1);
    EXPECT_EQ(entries.at(uint32_t(sda)).type, 16u);
    EXPECT_EQ(entries.at(uint32_t(sda)).ntObject, W(machine.Root() + "/sys/block/sda/"));
    EXPECT_EQ(entries.at(uint32_t(sdc)).serial, local_machine_test::kUsbSerial) << "from the USB ancestor";
    EXPECT_EQ(entries.at(uint32_t(sda)).serial, "");

    // Volumes with mount points, swap names and their devices.
    const int32_t root = FindVolumeByDevice(entries, W(machine.Device("sda1")));
    const int32_t swap = FindVolumeByDevice(entries, W(machine.Device("sda2")));
    const int32_t data = FindVolumeByDevice(entries, W(machine.Device("sdb1")));
    const int32_t usb = FindVolumeByDevice(entries, W(machine.Device("sdc1")));
    ASSERT_GE(root, 0);
    ASSERT_GE(swap, 0);
    ASSERT_GE(data, 0);
    ASSERT_GE(usb, 0);
    EXPECT_EQ(entries.at(uint32_t(root)).mountPoints, (std::vector<std::u16string>{u"/"}));
    EXPECT_EQ(entries.at(uint32_t(root)).name, u"/");
    EXPECT_EQ(entries.at(uint32_t(root)).osName, VolumeOsName(local_machine_test::kUuidSda1));
    EXPECT_EQ(entries.at(uint32_t(data)).mountPoints, (std::vector<std::u16string>{u"/data/"}));
    EXPECT_EQ(entries.at(uint32_t(data)).name, u"/data");
    EXPECT_EQ(entries.at(uint32_t(swap)).swapNames, (std::vector<std::u16string>{u"/"}));
    EXPECT_EQ(entries.at(uint32_t(usb)).mountPoints, (std::vector<std::u16string>{W(machine.Root() + "/media/usb/")}));
}

TEST_F(LocalComputer, RefreshRemovesTheUnpluggedDiskAndKeepsEveryOtherIndex)
{
    const auto before = Snapshot(array.get());
    const int32_t sdc = FindByOsName(before, W(machine.Device("sdc")));
    const int32_t usb = FindVolumeByDevice(before, W(machine.Device("sdc1")));
    ASSERT_GE(sdc, 0);
    ASSERT_GE(usb, 0);

    machine.UnplugUsbDisk();
    CADynArray<uint32_t> changed;
    CRComputerWNT* computer = Computer();
    ASSERT_NE(computer, nullptr);
    ASSERT_TRUE(computer->UpdateDrives(computerIndex, 9, &changed));

    const auto after = Snapshot(array.get());
    EXPECT_EQ(after.count(uint32_t(sdc)), 0u) << "the USB disk is gone";
    EXPECT_EQ(after.count(uint32_t(usb)), 0u) << "and its volume";
    for (const auto& [index, e] : before) {
        if (int32_t(index) == sdc || int32_t(index) == usb) continue;
        ASSERT_EQ(after.count(index), 1u) << "entry " << index << " kept";
        EXPECT_EQ(after.at(index).type, e.type);
        EXPECT_EQ(after.at(index).osName, e.osName) << "entry " << index << " keeps its index";
    }
    std::vector<uint32_t> refound(changed.begin(), changed.end());
    EXPECT_EQ(refound, (std::vector<uint32_t>{uint32_t(FindByOsName(before, W(machine.Device("sda")))),
                                              uint32_t(FindByOsName(before, W(machine.Device("sdb"))))}));
    // The SCSI device of the unplugged disk has no OS name: a refresh never
    // touches SCSI devices.
    size_t devices = 0;
    for (const auto& [index, e] : after) devices += e.type == 0;
    EXPECT_EQ(devices, 4u);
}

// The disk the probe of number 1 takes out of /sys/block, and the machine.
FakeLocalMachine* g_leavingMachine = nullptr;

void TakeADiskOutAtTheSecondProbe(uint32_t, const char16_t* text) noexcept
{
    if (g_leavingMachine != nullptr && std::u16string(text) == u"WinNT: checking physical drive #1") {
        g_leavingMachine->HideDisk("sda");
        g_leavingMachine = nullptr;
    }
}

// A disk that goes while the refresh walks the disks by number shifts
// nobody's number: the disk after it is still found, keeps its entry and
// is not taken for gone.
TEST_F(LocalComputer, ADiskLeavingDuringTheRefreshCostsNoOtherDiskItsEntry)
{
    const auto before = Snapshot(array.get());
    const int32_t sdb = FindByOsName(before, W(machine.Device("sdb")));
    const int32_t sdbVolume = FindVolumeByDevice(before, W(machine.Device("sdb1")));
    ASSERT_GE(sdb, 0);
    ASSERT_GE(sdbVolume, 0);

    const uint8_t savedFlags = GetTraceFlags();
    SetTraceFlags(1);
    g_leavingMachine = &machine;
    const int32_t sink = AddLogSink(&TakeADiskOutAtTheSecondProbe, nullptr, 1);
    CADynArray<uint32_t> changed;
    const bool refreshed = Computer()->UpdateDrives(computerIndex, 9, &changed);
    RemoveLogSink(sink);
    SetTraceFlags(savedFlags);
    ASSERT_EQ(g_leavingMachine, nullptr) << "the disk went during the walk";
    ASSERT_TRUE(refreshed);

    const auto after = Snapshot(array.get());
    ASSERT_EQ(after.count(uint32_t(sdb)), 1u) << "the disk after the one that went is kept";
    EXPECT_EQ(after.at(uint32_t(sdb)).osName, W(machine.Device("sdb")));
    EXPECT_EQ(after.count(uint32_t(sdbVolume)), 1u) << "with its volume";
    std::vector<uint32_t> refound(changed.begin(), changed.end());
    EXPECT_NE(std::find(refound.begin(), refound.end(), uint32_t(sdb)), refound.end()) << "found again";
}

TEST_F(LocalComputer, VolumesOnlyRefreshLeavesTheDisksAlone)
{
    const auto before = Snapshot(array.get());
    const int32_t sdb = FindByOsName(before, W(machine.Device("sdb")));
    ASSERT_GE(sdb, 0);
    machine.HideDisk("sdb");
    CADynArray<uint32_t> changed;
    ASSERT_TRUE(Computer()->UpdateDrives(computerIndex, 3, &changed));
    EXPECT_EQ(changed.Count(), 0u);
    auto after = Snapshot(array.get());
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(after.count(uint32_t(sdb)), 1u) << "a volumes-only refresh does not probe disks";

    ASSERT_TRUE(Computer()->UpdateDrives(computerIndex, 1, &changed));
    after = Snapshot(array.get());
    EXPECT_EQ(after.count(uint32_t(sdb)), 0u) << "a full refresh removes the disk that went";
}

// ---- the inquiry walk and the GUID texts ------------------------------------

void CountUnit(void* context, const ScsiInquiryUnit& unit) noexcept
{
    static_cast<std::vector<uint32_t>*>(context)->push_back(unit.inquiryLength);
}

TEST(ScsiAdapterInquiry, RecordsReachingPastTheAnswerEndTheirBus)
{
    struct Case {
        const char* name;
        uint32_t returned;  // bytes the answer claims
        uint32_t length1;   // inquiry length of the second record
        uint8_t buses;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {"both records", 64, 8, 1, {8, 8}},
        {"second inquiry past the end", 64, 200, 1, {8}},
        {"second head past the end", 40, 8, 1, {8}},
        {"nothing but the count", 1, 8, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t buffer[64] = {};
        buffer[0] = c.buses;
        buffer[8] = 12;  // first record at 12
        buffer[12 + 4] = 8;
        buffer[12 + 8] = 32;  // next at 32
        buffer[32 + 4] = uint8_t(c.length1);
        std::vector<uint32_t> seen;
        WalkScsiAdapterInquiry(buffer, c.returned, &CountUnit, &seen);
        EXPECT_EQ(seen, c.expected);
        EXPECT_LE(buffer[0], (c.returned > 4 ? (c.returned - 4) / 8 : 0));
    }
    // A stated bus count above what the answer holds is cut to what fits.
    uint8_t buffer[20] = {200};
    std::vector<uint32_t> seen;
    WalkScsiAdapterInquiry(buffer, sizeof buffer, &CountUnit, &seen);
    EXPECT_EQ(buffer[0], 2);
    EXPECT_TRUE(seen.empty());
}

TEST(GuidText, ParsesHexGroupsAndRefusesOtherCharacters)
{
    struct Case {
        const char16_t* text;
        bool ok;
    };
    const Case cases[] = {
        {u"0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d", true},  {u"0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D}", true},
        {u"0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5G", false}, {u"0a1b2c3d-4e5f-6a7b_8c9d-0e1f2a3b4c5d", false},
        {u"0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5", false},
    };
    for (const Case& c : cases) {
        uint8_t guid[16] = {};
        std::u16string text(c.text);
        EXPECT_EQ(ParseGuidText(text.c_str(), uint32_t(text.size()), guid), c.ok) << text.size();
        if (c.ok) {
            const uint8_t expected[16] = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f, 0x6a, 0x7b,
                                          0x8c, 0x9d, 0x0e, 0x1f, 0x2a, 0x3b, 0x4c, 0x5d};
            EXPECT_EQ(std::memcmp(guid, expected, 16), 0);
        }
    }
    uint8_t out[2];
    EXPECT_TRUE(ParseHexBytes(out, 2, u"abc", 3));
    EXPECT_EQ(out[0], 0xAB);
    EXPECT_EQ(out[1], 0xC0);
    EXPECT_FALSE(ParseHexBytes(out, 1, u"abc", 3)) << "the output is too small";
}

}  // namespace
