/*
 * Runs the Win9x computer's drive enumeration on a fake driver transport and reads the result back
 * from a real drive array. Devices come from three sources: the driver's IOS records, a walk over
 * the INT 13h units, and the mapped drive letters. The tests set up one or more of these, call the
 * enumeration directly and then look entries up by the infos they carry. The transport, the letter
 * mappings, the engine settings and the captured log lines are shared by the process, so they have
 * to be set before an enumeration and put back or cleared afterwards.
 */
#include "engine/drives/computer_w9x.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "engine/drives/drive_array.h"
#include "engine/drives/drive_identity.h"
#include "engine/drives/drives_library.h"
#include "engine/drives/tests/w9x_test_support.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/engine_config.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/log_dispatcher.h"
#include "platform/win32/path_mapping.h"
#include "testsupport/scratch_dir.h"

namespace {

using w9x_test::Dword;
using w9x_test::FakeW9xTransport;
using w9x_test::IosRecord;
using w9x_test::LogLines;
using w9x_test::RecordSpec;
using w9x_test::ScopedTransport;
using w9x_test::Text;

// Copies the bytes out, because the CInfoBytes that gives access to them ends with this function.
// The vector is empty when the count is 0.
std::vector<uint8_t> Value(IRInfos* infos, InfoId id)
{
    CInfoBytes bytes(infos, id);
    return std::vector<uint8_t>(bytes.Data(), bytes.Data() + bytes.Count());
}

// Saves the settings a test changes.
struct ConfigGuard {
    // Has to stay the first member: the saved values below are read through it, and members are
    // initialised in the order of their declaration. The destructor restores them even when an
    // ASSERT leaves the test early.
    CRConfig* config = GetEngineConfig();
    uint32_t scsi = config->win9xIosScsi.load();
    uint32_t zeroExt = config->win9xIosZeroExt.load();
    uint32_t allLetters = config->enumAllLogDrives.load();
    ~ConfigGuard()
    {
        config->win9xIosScsi.store(scsi);
        config->win9xIosZeroExt.store(zeroExt);
        config->enumAllLogDrives.store(allLetters);
    }
};

// Gives each test a fresh array with one computer entry, a separate Win9x computer object and an
// empty scratch folder that can stand in for a drive letter's root.
class W9xComputer : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterDrivesLibrary();
        array = if_ptr<IRDriveArray>(CreateDriveArray());
        // A computer entry without a computer object: the enumeration
        // under test is called directly.
        if_ptr<IRInfosRW> definition(CreateObjInfos(8, 0, u"Computer"));
        // The enumeration is told by this index which entry it works for, so a test that replaces
        // the array must set it again.
        computerIndex = array->SetDrive(definition.get(), -1, nullptr);
        computer = if_ptr<IRObj>(static_cast<IRObj*>(CreateComputerW9X()));
        // The shards of this binary run at the same time and share
        // TEST_TMPDIR: a fixed name would be made and removed under another
        // test's feet, so that its letter C: had no root at times.
        root = testsupport::MakeScratchFolder("w9x_computer_c");
        ASSERT_FALSE(root.empty());
    }
    void TearDown() override
    {
        // The letters go before the folder they may point to. The folder must still be empty here,
        // as rmdir removes no other.
        ClearDriveLetterMappings();
        if (!root.empty()) rmdir(root.c_str());
        computer.reset();
        array.reset();
    }

    bool Enumerate(uint32_t flags)
    {
        // The pointer is held as IRObj, so the way down to the class leads through CRObj. Neither
        // cast is checked at run time; they hold because SetUp made the object with
        // CreateComputerW9X.
        auto* w9x = static_cast<CRComputerW9X*>(static_cast<CRObj*>(computer.get()));
        return w9x->EnumerateDrives(array.get(), computerIndex, flags, &changed);
    }
    // Array indices of the entries carrying the key.
    std::vector<int32_t> With(InfoId key)
    {
        std::vector<int32_t> found;
        for (uint32_t i = 0; i < array->GetCount(); ++i) {
            if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(i), IID_IRInfos)));
            // The empty buffer reference fetches no data; the result only tells whether the key is
            // there. Indices are collected in ascending order, and the tests rely on that when
            // they match results to records by position.
            if (infos && infos->GetInfo(key, CBufRef())) found.push_back(int32_t(i));
        }
        return found;
    }
    if_ptr<IRInfos> Entry(int32_t index)
    {
        return if_ptr<IRInfos>(static_cast<IRInfos*>(array->GetObject(nullptr, index, IID_IRInfos)));
    }

    // Declared ahead of the array and the computer, so it is destroyed after them and the fake
    // outlives the objects that may still use it.
    ScopedTransport t;
    FakeW9xTransport& fake = t.fake;
    if_ptr<IRDriveArray> array;
    if_ptr<IRObj> computer;
    int32_t computerIndex = -1;
    CADynArray<uint32_t> changed;
    std::string root;
};

TEST_F(W9xComputer, WithoutTheVxdTheEnumerationLogsAndAddsNothing)
{
    // No transport stands for a system without the driver. The enumeration still returns true, and
    // the log line is the only trace of the difference.
    SetW9xTransport(nullptr);
    const uint32_t before = array->GetCount();
    LogLines log;
    EXPECT_TRUE(Enumerate(0));
    EXPECT_EQ(array->GetCount(), before);
    EXPECT_EQ(LogLines::lines,
              std::vector<std::u16string>{u"No qmd_hdio.vxd installed on system. Using alternative drive enumeration"});

    SetW9xTransport(&fake);
    // Now the driver is there but reports no IOS capability, which leads to the other message. The
    // captured lines are static, so they are emptied to leave only those of the second run.
    fake.caps[4] = 0;
    LogLines::lines.clear();
    EXPECT_TRUE(Enumerate(0));
    EXPECT_EQ(LogLines::lines,
              std::vector<std::u16string>{
                  u"Installed qmd_hdio.vxd has no IOS capabilities. Using alternative drive enumeration"});
    EXPECT_FALSE(computer->QueryInterface(IID_IRComputerMounter)) << "only the NT computer mounts";
}

TEST_F(W9xComputer, IosRecordsAreFilteredBySettings)
{
    ConfigGuard guard;
    RecordSpec plain;
    RecordSpec zeroExt;
    zeroExt.extWord = 0;
    RecordSpec scsi;
    scsi.bus = 1;
    RecordSpec unknownType;
    unknownType.typeOrLetter = 1;  // not a drive kind
    // A record's position becomes the DI_W9X_HBW9_NUM of its entry, so the lists below name
    // records: 0 is plain, 1 has the zero extWord, 2 is on bus 1. Number 3 is in no list, as
    // neither setting lets the unknown type through.
    fake.records = {IosRecord(plain), IosRecord(zeroExt), IosRecord(scsi), IosRecord(unknownType)};
    struct Case {
        uint32_t scsiOn, zeroExtOn;
        std::vector<uint32_t> devices;
    };
    const Case cases[] = {{0, 0, {0}}, {1, 0, {0, 2}}, {0, 1, {0, 1}}, {1, 1, {0, 1, 2}}};
    for (const Case& c : cases) {
        guard.config->win9xIosScsi.store(c.scsiOn);
        guard.config->win9xIosZeroExt.store(c.zeroExtOn);
        // Each case needs an empty array. Enumerate(0) removes nothing, so after case {1, 0} entry
        // 2 would still be found in case {0, 1}, which expects only 0 and 1.
        array = if_ptr<IRDriveArray>(CreateDriveArray());
        if_ptr<IRInfosRW> definition(CreateObjInfos(8, 0, u"Computer"));
        computerIndex = array->SetDrive(definition.get(), -1, nullptr);
        ASSERT_TRUE(Enumerate(0));
        std::vector<uint32_t> devices;
        for (int32_t index : With(DI_W9X_HBW9_NUM)) devices.push_back(Dword(Entry(index).get(), DI_W9X_HBW9_NUM));
        EXPECT_EQ(devices, c.devices) << c.scsiOn << c.zeroExtOn;
    }
}

TEST_F(W9xComputer, NewIosDevicesCarryTheirRecordsInfos)
{
    ConfigGuard guard;
    // Without this setting the record with bus 1 would be filtered out and only two entries would
    // be found.
    guard.config->win9xIosScsi.store(1);
    RecordSpec scsi;
    scsi.bus = 1;
    scsi.biosUnit = 0x80;
    scsi.vendor = "ACME";
    scsi.product = "DISK 9";
    RecordSpec floppy;
    floppy.typeOrLetter = 10;
    RecordSpec volume;
    volume.physical = false;
    // For a logical record this field is the letter counted from A as 0, so 2 gives C: and also
    // the DI_W9X_LOG_NUM checked below. In the physical records it is the kind of drive.
    volume.typeOrLetter = 2;
    volume.partitionType = 0x0C;
    fake.records = {IosRecord(scsi), IosRecord(floppy), IosRecord(volume)};
    // A logical device's kind is its drive letter's type.
    ASSERT_TRUE(SetDriveLetterMapping(u'C', root.c_str()));
    ASSERT_TRUE(Enumerate(0));
    const auto ios = With(DI_W9X_HBW9_NUM);
    ASSERT_EQ(ios.size(), 3u);

    if_ptr<IRInfos> disk = Entry(ios[0]);
    EXPECT_EQ(Dword(disk.get(), DI_OBJ_TYPE), 16u);
    EXPECT_EQ(Dword(disk.get(), DI_OS_DRIVE_TYPE), 1u);
    EXPECT_EQ(Dword(disk.get(), DI_FLAGS), 0x8000u);
    EXPECT_EQ(Dword(disk.get(), DI_PART_LAYOUT_DETECT), 0xFFFFFFFFu);
    EXPECT_EQ(Dword(disk.get(), DI_INT13_DEV_NUM), 0x80u);
    EXPECT_EQ(Value(disk.get(), DI_SCSI_ADDR), (std::vector<uint8_t>{2, 0, 5, 1}));
    EXPECT_EQ(Dword(disk.get(), DI_W9X_THIS_DCB), 0x1000u);
    EXPECT_EQ(Dword(disk.get(), DI_W9X_PHYS_DCB), 0x2000u);
    EXPECT_EQ(Dword(disk.get(), DI_BUS_TYPE), 3u);
    DriveIdentity identity;
    ASSERT_TRUE(ReadDriveIdentity(disk.get(), DI_IDENTIFY_OS, &identity));
    EXPECT_EQ(std::string(identity.vendor), "ACME");
    EXPECT_EQ(std::string(identity.product), "DISK 9");
    EXPECT_TRUE(disk->GetInfo(DI_IDENTIFY, CBufRef()));

    EXPECT_EQ(Dword(Entry(ios[1]).get(), DI_FLAGS), 0x8001u) << "a floppy is delayed";
    EXPECT_EQ(Dword(Entry(ios[1]).get(), DI_OS_DRIVE_TYPE), 6u);

    if_ptr<IRInfos> logical = Entry(ios[2]);
    EXPECT_EQ(Dword(logical.get(), DI_OBJ_TYPE), 17u);
    EXPECT_EQ(Dword(logical.get(), DI_FLAGS) & 0x40000u, 0x40000u);
    EXPECT_EQ(Dword(logical.get(), DI_PART_LAYOUT_DETECT), 0u);
    EXPECT_EQ(Text(logical.get(), DI_NAME), u"C:");
    EXPECT_EQ(Text(logical.get(), DI_MOUNTPOINTS), u"C:\\");
    EXPECT_EQ(Dword(logical.get(), DI_W9X_LOG_NUM), 2u);
    EXPECT_EQ(Dword(logical.get(), DI_PART_BASIC_SYSCODE), 0x0Cu);

    // A refresh finds them again in place and lists the physical ones as
    // changed.
    const uint32_t count = array->GetCount();
    // The list belongs to the fixture and every Enumerate call gets it, so it is emptied to hold
    // the refresh's entries alone. The logical entry, ios[2], is not expected in it.
    changed.RemoveAll();
    ASSERT_TRUE(Enumerate(kEnumRefresh));
    EXPECT_EQ(array->GetCount(), count);
    EXPECT_EQ(With(DI_W9X_HBW9_NUM), ios);
    std::vector<uint32_t> listed(changed.begin(), changed.end());
    EXPECT_EQ(listed, (std::vector<uint32_t>{uint32_t(ios[0]), uint32_t(ios[1])}));
}

TEST_F(W9xComputer, TheInt13WalkSkipsCoveredUnitsAndStopsAtTheFirstSilentOne)
{
    RecordSpec first;
    first.biosUnit = 0x80;
    RecordSpec second;
    second.biosUnit = 0x81;
    fake.records = {IosRecord(first), IosRecord(second)};
    // Unit 0x83 gets no answer, while 0x84 behind it would give one. That tells a walk that stops
    // at the gap from one that steps over it.
    for (uint8_t unit : {0x80, 0x81, 0x82, 0x84}) fake.int13[unit] = w9x_test::Int13Params(512, 16, 10, 63, 0, 0);
    ASSERT_TRUE(Enumerate(0));
    std::vector<uint32_t> asked;
    for (const auto& call : fake.hdioCalls)
        if (call.code == kHdioInt13Params && call.in.size() == 2) asked.push_back(call.in[0]);
    // The walk ends at 0x83; opening the drive objects asks their units
    // again (0x80, 0x81 for the BIOS geometry of the IOS disks, 0x82).
    EXPECT_EQ(std::count(asked.begin(), asked.end(), 0x83u), 1);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), 0x84u), 0);
    const auto units = With(DI_INT13_DEV_NUM);
    // The IOS disks carry a unit number too, so entries that also have an IOS number are left out.
    // What remains came from the walk alone.
    std::vector<uint32_t> int13Only;
    for (int32_t index : units)
        if (!Entry(index)->GetInfo(DI_W9X_HBW9_NUM, CBufRef()))
            int13Only.push_back(Dword(Entry(index).get(), DI_INT13_DEV_NUM));
    EXPECT_EQ(int13Only, std::vector<uint32_t>{0x82});
    // Unit 0x82 is the last one found, because the walk adds its entry behind those of the IOS
    // records.
    if_ptr<IRInfos> unit = Entry(units.back());
    EXPECT_EQ(Dword(unit.get(), DI_FLAGS), 0x48000u);
    EXPECT_EQ(Dword(unit.get(), DI_OS_DRIVE_TYPE), 1u);

    // Logical-only: no physical device is created or probed.
    fake.hdioCalls.clear();
    ASSERT_TRUE(Enumerate(kEnumVolumesOnly));
    EXPECT_EQ(fake.CountHdio(kHdioInt13Params), 0u);
}

TEST_F(W9xComputer, DriveLettersFollowTheirKindAndTheRefresh)
{
    ConfigGuard guard;
    // With no driver there are no IOS volumes, so each entry with a letter comes from the drive
    // letters themselves.
    SetW9xTransport(nullptr);
    ASSERT_TRUE(SetDriveLetterMapping(u'C', root.c_str()));
    ASSERT_TRUE(SetDriveLetterMapping(u'D', "/proc"));  // a kernel file system: kind 0
    // Reads the array anew at each call and gives the names in index order, so one helper serves
    // before and after every enumeration.
    auto letters = [&] {
        std::vector<std::u16string> names;
        for (int32_t index : With(DI_W9X_LOG_NUM)) names.push_back(Text(Entry(index).get(), DI_NAME));
        return names;
    };
    ASSERT_TRUE(Enumerate(0));
    ASSERT_EQ(letters(), std::vector<std::u16string>{u"C:"});
    if_ptr<IRInfos> c = Entry(With(DI_W9X_LOG_NUM)[0]);
    EXPECT_EQ(Dword(c.get(), DI_W9X_LOG_NUM), 2u);
    EXPECT_EQ(Text(c.get(), DI_MOUNTPOINTS), u"C:\\");
    EXPECT_NE(Dword(c.get(), DI_OS_DRIVE_TYPE), 0u);

    // D: has kind 0 and was passed over above; with this setting on, the same mapping is listed as
    // well.
    guard.config->enumAllLogDrives.store(1);
    ASSERT_TRUE(Enumerate(kEnumRefresh));
    EXPECT_EQ(letters(), (std::vector<std::u16string>{u"C:", u"D:"}));

    ClearDriveLetterMappings();
    ASSERT_TRUE(Enumerate(0));
    EXPECT_EQ(letters(), (std::vector<std::u16string>{u"C:", u"D:"})) << "without refresh nothing is removed";
    // Only C: is mapped again. The setting is still on, so D: now goes because its letter no
    // longer exists, not because of its kind.
    ASSERT_TRUE(SetDriveLetterMapping(u'C', root.c_str()));
    ASSERT_TRUE(Enumerate(kEnumRefresh));
    EXPECT_EQ(letters(), std::vector<std::u16string>{u"C:"}) << "a refresh removes it";
}

// Asks the factory for a local computer (type 1) and tells the class it chose by an interface of
// the NT one. The queried pointer is held in an if_ptr so that its reference is released.
TEST(W9xComputerChoice, TheRunningSystemNeverGetsTheW9xComputer)
{
    RegisterDrivesLibrary();
    if_ptr<IRInfosRW> definition(CreateObjInfos(8, 0x810, u"Local"));
    const uint32_t type = 1;
    SetInfoDword(definition.get(), DI_COMPUTER_TYPE, &type);
    if_ptr<IRInterface> local(CreateComputerObject(definition.get()));
    ASSERT_TRUE(local);
    EXPECT_TRUE(if_ptr<IRInterface>(local->QueryInterface(IID_IRComputerWNT)));
}

}  // namespace
