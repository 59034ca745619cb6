#include "engine/drives/computer_wnt.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "engine/drives/computer_lookups.h"
#include "engine/drives/drive_info_copy.h"
#include "engine/drives/drive_relations.h"
#include "engine/drives/nt_logon.h"
#include "engine/drives/tests/local_machine_test_support.h"
#include "engine/io/info_dumps.h"
#include "engine/io/vfs_os_mountpoints.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/log_dispatcher.h"
#include "engine/runtime/trace_flags.h"
#include "platform/win32/volume_api.h"

namespace {

using file_test::W;
using local_machine_test::LocalComputerTest;

std::mutex g_logMutex;
std::vector<std::pair<uint32_t, std::u16string>> g_log;

void CollectLog(uint32_t type, const char16_t* text) noexcept
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.emplace_back(type, text);
}

// Collects the engine log with trace flag 1 set while it lives.
class LogCapture {
public:
    LogCapture()
    {
        g_log.clear();
        m_saved = GetTraceFlags();
        SetTraceFlags(1);
        m_sink = AddLogSink(&CollectLog, nullptr, 1);
    }
    ~LogCapture()
    {
        RemoveLogSink(m_sink);
        SetTraceFlags(m_saved);
    }
    size_t Count(const std::u16string& text) const
    {
        size_t n = 0;
        for (const auto& [type, line] : g_log) n += line == text;
        return n;
    }
    size_t CountContaining(const std::u16string& text) const
    {
        size_t n = 0;
        for (const auto& [type, line] : g_log) n += line.find(text) != std::u16string::npos;
        return n;
    }

private:
    uint8_t m_saved = 0;
    int32_t m_sink = -1;
};

const std::u16string kBegin = u"WinNT: begin drives emumeration";
const std::u16string kScsiScanned = u"WinNT: SCSI ports were scanned";
const std::u16string kDiskProbe = u"WinNT: checking physical drive #0";

int32_t VolumeOf(IRDriveArray* array, const std::u16string& device)
{
    for (uint32_t i = 0; i < array->GetCount(); ++i) {
        if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(i), IID_IRInfos)));
        uint32_t type = 0;
        CWideCharArray text;
        if (infos && QueryInfoDword(infos.get(), DI_OBJ_TYPE, type) && type == 17 &&
            ReadStringProperty(text, infos.get(), DI_NT_OBJECT) && std::u16string(text.ItemAt(0)) == device)
            return int32_t(i);
    }
    return -1;
}

using LocalComputerControl = LocalComputerTest;

TEST_F(LocalComputerControl, UpdateBracketRunsOneRefreshWithTheMergedFlags)
{
    ASSERT_NE(Computer(), nullptr) << "a definition of computer type 1 gets the NT computer";
    if_ptr<IRComputerInt> control(
        static_cast<IRComputerInt*>(array->GetObject(nullptr, computerIndex, IID_IRComputerInt)));
    ASSERT_TRUE(control);
    LogCapture log;
    control->BeginUpdate();
    EXPECT_TRUE(control->Refresh(3));
    EXPECT_TRUE(control->Refresh(9));
    EXPECT_EQ(log.Count(kBegin), 0u);
    control->EndUpdate();
    EXPECT_EQ(log.Count(kBegin), 1u) << "one refresh";
    // Flags 9: a refresh (no SCSI scan) that probes the disks (not
    // volumes-only: the 2 of the first request was cleared).
    EXPECT_EQ(log.Count(kScsiScanned), 0u);
    EXPECT_EQ(log.Count(kDiskProbe), 1u);
}

TEST_F(LocalComputerControl, MountWithEqualListsMountsNothingAndRefreshesVolumes)
{
    const int32_t data = VolumeOf(array.get(), W(machine.Device("sdb1")));
    ASSERT_GE(data, 0);
    if_ptr<IRComputerMounter> mounter(
        static_cast<IRComputerMounter*>(array->GetObject(nullptr, computerIndex, IID_IRComputerMounter)));
    ASSERT_TRUE(mounter);
    // The present mount points come from the system's volume list, with
    // the volume's name; a partition index reaches its volume.
    CWideCharArray points, name;
    ASSERT_TRUE(Computer()->GetMountPoints(array.get(), data, points, &name));
    EXPECT_EQ(std::u16string(points.ItemAt(0), points.GetCount()), std::u16string(u"/data/\0\0", 8));
    std::u16string guid;
    ASSERT_TRUE(VolumeGuidFromFsUuid(local_machine_test::kUuidSdb1, &guid));
    EXPECT_EQ(std::u16string(name.ItemAt(0)), u"\\\\?\\Volume" + guid + u"\\");

    LogCapture log;
    const char16_t present[] = u"/data/\0";
    EXPECT_TRUE(mounter->Mount(2, data, present, 8));
    EXPECT_EQ(log.CountContaining(u"WNT: Begin mount/unmount"), 0u) << "no mount call";
    EXPECT_EQ(log.Count(kBegin), 1u);
    EXPECT_EQ(log.Count(kDiskProbe), 0u) << "a volumes-only refresh";
    EXPECT_EQ(VolumeOf(array.get(), W(machine.Device("sdb1"))), data);
}

TEST_F(LocalComputerControl, FailedMountsLogTheArrayDumpAndAnswerFalse)
{
    CRComputerWNT::SetMountRetryWaitForTest(1);
    const int32_t usb = VolumeOf(array.get(), W(machine.Device("sdc1")));
    ASSERT_GE(usb, 0);
    if_ptr<IRComputerMounter> mounter(
        static_cast<IRComputerMounter*>(array->GetObject(nullptr, computerIndex, IID_IRComputerMounter)));
    ASSERT_TRUE(mounter);
    LogCapture log;
    // The present mount point is a plain folder (nothing to unmount), and a
    // named folder is never mounted over.
    const char16_t wanted[] = u"/elsewhere/\0";
    EXPECT_FALSE(mounter->Mount(2, usb, wanted, 12));
    CRComputerWNT::SetMountRetryWaitForTest(1000);
    EXPECT_EQ(log.CountContaining(u"WNT: Begin mount/unmount(1)"), 3u) << "three attempts";
    EXPECT_EQ(log.CountContaining(u"Mount failed"), 3u);
    EXPECT_EQ(log.CountContaining(u"Unmount failed"), 3u);
    EXPECT_EQ(log.Count(kBegin), 1u) << "the volumes-only refresh still runs";
}

TEST_F(LocalComputerControl, RememberedMountPointsAndForeignEntries)
{
    const int32_t data = VolumeOf(array.get(), W(machine.Device("sdb1")));
    ASSERT_GE(data, 0);
    if_ptr<IRComputerMounter> mounter(
        static_cast<IRComputerMounter*>(array->GetObject(nullptr, computerIndex, IID_IRComputerMounter)));
    if_ptr<IRInfos> volume(static_cast<IRInfos*>(array->GetObject(nullptr, data, IID_IRInfos)));
    ASSERT_TRUE(mounter);
    ASSERT_TRUE(volume);

    const char16_t wanted[] = u"/srv/\0";
    EXPECT_TRUE(mounter->Mount(1, data, wanted, 7));
    CWideCharArray stored;
    ASSERT_TRUE(ReadStringProperty(stored, volume.get(), DI_MOUNTPOINTS));
    EXPECT_EQ(std::u16string(stored.ItemAt(0), stored.GetCount()), std::u16string(wanted, 7));

    EXPECT_TRUE(mounter->Mount(1, data, kAnyLetterMountPoint, 4));
    EXPECT_EQ(volume->GetInfoSize(DI_MOUNTPOINTS), kInfoSizeAbsent) << "the any-letter token is not stored";

    EXPECT_TRUE(mounter->Mount(0, data, nullptr, 0));
    EXPECT_FALSE(mounter->Mount(3, data, wanted, 7));
    EXPECT_FALSE(mounter->Mount(1, computerIndex, wanted, 7)) << "an entry of no computer";
    EXPECT_FALSE(mounter->Mount(1, 4000, wanted, 7)) << "a missing entry";
    EXPECT_EQ(mounter->MkSysVolume(data, false, nullptr, 0), 0);
    char16_t buffer[8] = {};
    EXPECT_EQ(mounter->MkSysVolume(data, true, buffer, 8), -1) << "nothing to clean up";
}

TEST(LocalComputerKinds, OnlyComputerTypeOneGetsTheNtComputer)
{
    RegisterDrivesLibrary();
    SetComputerObjectMaker(ComputerMakerKind::LocalNT, &MakeComputerWNT);
    local_machine_test::FakeLocalMachine machine;
    for (uint32_t type : {1u, 2u}) {
        if_ptr<IRDriveArray> array(CreateDriveArray());
        IRInfosRW* definition = CreateObjInfos(8, 0x810, u"Computer");
        SetInfoDword(definition, DI_COMPUTER_TYPE, &type);
        const int32_t index = array->SetDrive(definition, -1, nullptr);
        definition->Release();
        ASSERT_GE(index, 0);
        if_ptr<IRInterface> computer(array->GetObject(nullptr, index, IID_IRComputerWNT));
        EXPECT_EQ(bool(computer), type == 1) << "type " << type;
        EXPECT_EQ(array->GetCount() > 1, type == 1) << "only the NT computer enumerates";
    }
}

// ---- the account ------------------------------------------------------------

bool HoldsText(IRInfos* infos, const std::u16string& text)
{
    for (InfoId id : {DI_COMP_ACCOUNT, DI_NAME, DI_OS_OBJ_NAME}) {
        CTypedArray<> bytes;
        if (!ReadInfoBytes(bytes, infos, id) || bytes.Count() < text.size() * 2) continue;
        for (uint32_t at = 0; at + text.size() * 2 <= bytes.Count(); ++at)
            if (std::memcmp(bytes.Data() + at, text.data(), text.size() * 2) == 0) return true;
    }
    return false;
}

TEST(LocalComputerAccount, SplitsFieldsAndNeverKeepsThePassword)
{
    struct Case {
        const char16_t* account;
        bool ok;
        const char16_t* user;
        const char16_t* domain;
        const char16_t* password;
        const char16_t* kept;
    };
    const Case cases[] = {
        {u"bob@corp:s3cret", true, u"bob", u"corp", u"s3cret", u"bob@corp"},
        {u"bob", true, u"bob", u".", u"", u"bob"},
        {u"bob:s3cret@corp", true, u"bob", u"corp", u"s3cret", u"bob@corp"},
        {u"@corp:s3cret", false, u"", u"corp", u"s3cret", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(file_test::U8(c.account));
        AccountFields fields;
        EXPECT_EQ(SplitAccountText(c.account, &fields), c.ok);
        EXPECT_EQ(std::u16string(fields.user), c.user);
        EXPECT_EQ(std::u16string(fields.domain), c.domain);
        EXPECT_EQ(std::u16string(fields.password), c.password);
        char16_t kept[64];
        EXPECT_EQ(AccountTextWithoutPassword(c.account, kept, 64), c.ok);
        if (c.ok) {
            EXPECT_EQ(std::u16string(kept), c.kept);
        }
        DWORD error = 0;
        EXPECT_EQ(LogonForAccount(c.account, &error), nullptr) << "no logon here";
        EXPECT_EQ(error, c.ok ? ERROR_NOT_SUPPORTED : kErrorNoUserName);
    }
    EXPECT_FALSE(IsLogonAvailable());

    // The definition, a copy of it and the dump of an array holding it.
    if_ptr<IRInfosRW> definition(CreateLocalComputerDefinition(u"bob@corp:s3cret"));
    ASSERT_TRUE(definition);
    CWideCharArray account;
    ASSERT_TRUE(ReadStringProperty(account, definition.get(), DI_COMP_ACCOUNT));
    EXPECT_EQ(std::u16string(account.ItemAt(0)), u"bob@corp");
    if_ptr<IRInfosRW> copy(CreateDynInfos());
    ASSERT_TRUE(CopyInfos(definition.get(), copy.get(), kCopyInfosOverwrite, nullptr));
    EXPECT_FALSE(HoldsText(definition.get(), u"s3cret"));
    EXPECT_FALSE(HoldsText(copy.get(), u"s3cret"));
}

TEST_F(LocalComputerControl, APasswordThatCameWithADefinitionIsTakenOut)
{
    if_ptr<IRDriveArray> other(CreateDriveArray());
    if_ptr<IRInfosRW> definition(CreateLocalComputerDefinition(nullptr));
    ASSERT_TRUE(SetInfoWString(definition.get(), DI_COMP_ACCOUNT, u"eve@lab:hunter2", 0));
    const int32_t index = other->SetDrive(definition.get(), -1, nullptr);
    ASSERT_GE(index, 0);
    if_ptr<IRInfos> entry(static_cast<IRInfos*>(other->GetObject(nullptr, index, IID_IRInfos)));
    ASSERT_TRUE(entry);
    CWideCharArray account;
    ASSERT_TRUE(ReadStringProperty(account, entry.get(), DI_COMP_ACCOUNT));
    EXPECT_EQ(std::u16string(account.ItemAt(0)), u"eve@lab");
    EXPECT_FALSE(HoldsText(entry.get(), u"hunter2"));
    CWideCharArray dump;
    DumpDriveArray(other.get(), dump, 0x100 | kDumpFull, 0, -1);
    const char16_t nul = 0;
    dump.AppendChar(&nul);
    EXPECT_EQ(std::u16string(dump.ItemAt(0)).find(u"hunter2"), std::u16string::npos);
}

TEST(LocalComputerDisks, OpensAWholeDiskWithTheProcessRights)
{
    {
        local_machine_test::FakeLocalMachine machine;
        EXPECT_TRUE(CanAccountOpenDisks(nullptr)) << "the fake disks are readable files";
        EXPECT_TRUE(CanAccountOpenDisks(u"bob:pw")) << "an account changes nothing without a logon";
    }
    file_test::TempFolder empty;
    for (const char* dir : {"/proc", "/sys", "/sys/block", "/dev"}) mkdir((empty.path() + dir).c_str(), 0755);
    SetSystemRootsForTest((empty.path() + "/proc").c_str(), (empty.path() + "/sys").c_str(),
                          (empty.path() + "/dev").c_str());
    EXPECT_FALSE(CanAccountOpenDisks(nullptr)) << "no disk at all";
    ResetSystemRootsForTest();
}

// ---- lookups ----------------------------------------------------------------

// An array of plain definitions (no computer object enumerates): the local
// computer at 0, another computer at 1, volumes after them.
class VolumeLookup : public ::testing::Test {
public:
    void SetUp() override
    {
        SetComputerObjectMaker(ComputerMakerKind::LocalNT, nullptr);
        array.attach(CreateDriveArray());
        local = AddComputer(1);
        other = AddComputer(0);
        root = AddVolume({u"/"}, {local});
        data = AddVolume({u"/data/"}, {local});
        media = AddVolume({u"/Media"}, {local});
        otherData = AddVolume({u"/data/x"}, {other});
        AddVolume({u"/data/y"}, {local, other});
    }
    void TearDown() override
    {
        array.reset();
        SetComputerObjectMaker(ComputerMakerKind::LocalNT, &MakeComputerWNT);
    }
    int32_t AddComputer(uint32_t type)
    {
        // Flags 0x10: no duplicate check, so both plain computers stay.
        IRInfosRW* infos = CreateObjInfos(8, 0x10, type != 0 ? u"Local" : u"Other");
        if (type != 0) SetInfoDword(infos, DI_COMPUTER_TYPE, &type);
        const int32_t index = array->SetDrive(infos, -1, nullptr);
        infos->Release();
        return index;
    }
    int32_t AddVolume(std::vector<std::u16string> points, std::vector<int32_t> signedComputers)
    {
        IRInfosRW* infos = CreateObjInfos(17, 0, u"Volume");
        std::vector<uint32_t> computers(signedComputers.begin(), signedComputers.end());
        std::u16string multi;
        for (const auto& p : points) multi += p + u'\0';
        multi += u'\0';
        infos->SetInfo(DI_MOUNTPOINTS, CBufRef(multi.data(), uint32_t(multi.size() * 2)), 0, 0);
        SetInfoIndexList(infos, DI_COMPUTERS, computers.data(), uint32_t(computers.size()), 0, 0);
        const int32_t index = array->SetDrive(infos, -1, nullptr);
        infos->Release();
        return index;
    }

    if_ptr<IRDriveArray> array;
    int32_t local = -1, other = -1, root = -1, data = -1, media = -1, otherData = -1;
};

TEST_F(VolumeLookup, PathsMatchMountPointsAtComponentBoundaries)
{
    struct Case {
        const char16_t* path;
        bool caseSensitive;
        char16_t separator;
        int32_t VolumeLookup::*expected;  // null: -1
    };
    const Case cases[] = {
        {u"/data/x", true, u'/', &VolumeLookup::data},
        {u"/database/x", true, u'/', &VolumeLookup::root},
        {u"/", true, u'/', &VolumeLookup::root},
        {u"/data", true, u'/', &VolumeLookup::data},
        {u"/data///", true, u'/', &VolumeLookup::data},
        {u"/data/x/deeper", true, u'/', &VolumeLookup::data},
        {u"/media/y", true, u'/', &VolumeLookup::root},
        {u"/media/y", false, u'/', &VolumeLookup::media},
        {u"/DATA/x", false, u'/', &VolumeLookup::data},
        {u"\\data\\x", true, u'\\', &VolumeLookup::data},
        {u"", true, u'/', nullptr},
        {u"relative", true, u'/', nullptr},
    };
    ASSERT_EQ(FindLocalComputer(array.get()), local);
    ASSERT_NE(other, -1);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "path " << file_test::U8(c.path) << " case " << c.caseSensitive);
        const int32_t expected = c.expected != nullptr ? this->*c.expected : -1;
        EXPECT_EQ(FindVolumeForPath(array.get(), local, c.path, c.caseSensitive, c.separator), expected);
    }
    EXPECT_EQ(FindVolumeForPath(array.get(), -1, u"/data/x", true, u'/'), -1);
    EXPECT_EQ(FindVolumeForPath(nullptr, local, u"/data/x", true, u'/'), -1);
    EXPECT_EQ(FindVolumeForPath(array.get(), other, u"/data/x/y", true, u'/'), otherData);

    // The OS layer's VFS belongs to the local computer.
    if_ptr<IRVfs> vfs(GetOsVfs(nullptr));
    ASSERT_TRUE(vfs);
    EXPECT_EQ(FindVolumeForVfsPath(array.get(), vfs.get(), u"/data/x"), data);
    EXPECT_EQ(FindVolumeForVfsPath(array.get(), vfs.get(), u"/database"), root);
    EXPECT_EQ(FindVolumeForVfsPath(array.get(), nullptr, u"/data/x"), -1);
}

TEST(TextHelpers, SplitAndStore)
{
    struct Case {
        std::u16string text;
        bool skipEmpty;
        std::vector<std::u16string> pieces;
    };
    const Case cases[] = {
        {u"a,b,,c", false, {u"a", u"b", u"", u"c"}},
        {u"a,b,,c", true, {u"a", u"b", u"c"}},
        {u"abc", false, {u"abc"}},
        {u"", false, {u""}},
        {u"a,", false, {u"a"}},
        {std::u16string(u"/x/\0/y/\0\0", 9), false, {u"/x/", u"/y/", u""}},
    };
    for (const Case& c : cases) {
        CADynArray<TextPiece> list;
        const char16_t separators[] = {u',', 0};
        ASSERT_TRUE(SplitText(list, c.text.data(), int32_t(c.text.size()), separators, 2, c.skipEmpty));
        std::vector<std::u16string> got;
        for (const TextPiece& p : list) got.emplace_back(p.text, p.length);
        EXPECT_EQ(got, c.pieces);
    }
    if_ptr<IRInfosRW> infos(CreateDynInfos());
    ASSERT_TRUE(SetInfoWString(infos.get(), DI_NAME, u"abc", 0));
    EXPECT_EQ(infos->GetInfoSize(DI_NAME), 8u);
    ASSERT_TRUE(SetInfoString(infos.get(), DI_NAME, u"abc", 2, 0));
    EXPECT_EQ(infos->GetInfoSize(DI_NAME), 4u);
    EXPECT_FALSE(SetInfoWString(infos.get(), DI_NAME, nullptr, 0));
}

}  // namespace
