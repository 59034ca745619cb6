/*
 * Checks the text dumps of drives, queued operations, volumes and files, and the system summary,
 * by comparing the produced text with exact lines or prefixes. Small fakes feed the dump code: a
 * drive object answers properties from an inner set and bytes from an optional I/O object, a
 * container hands out drives and a queue, and the queue hands out source sets. A test fills a set
 * through SetValue or SetText, runs one dump into a character array or a file, and turns the
 * result into UTF-8 with Text before comparing.
 */
#include "engine/io/info_dumps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "engine/io/memory_io.h"
#include "engine/io/ops_queue_control.h"
#include "engine/io/system_summary.h"
#include "engine/io/tests/log_capture_support.h"
#include "engine/io/tests/recover_test_support.h"
#include "engine/io/vfs_over_abs_lib.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/ifs_container.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/object_names.h"

namespace {

using namespace recover_test;

// A drive object: its own info set and bytes.
class DriveObject final : public CTRObjWithIfs<IRInfos> {
public:
    // The drive keeps both pointers in owning members and the tests do not release them
    // afterwards; io may be null for a drive without bytes.
    DriveObject(IRInfosRW* infos, IRIO* io) : m_infos(infos), m_io(io) {}
    IRInterface* QueryInterface(InterfaceId id) noexcept override
    {
        // The bytes belong to a separate object, so this id is answered from there with a
        // reference of its own, or with null when the drive has no bytes.
        if (id == IID_IRIO) return m_io.get() != nullptr ? m_io->AddRefInterface(m_io.get()) : nullptr;
        return CTRObjWithIfs<IRInfos>::QueryInterface(id);
    }
    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        if (id == IID_IRInfos) return PartOf<IRInfos>();
        return CRObj::GetInterface(id);
    }
    // Reads go straight to the inner set, so a property changed later through Infos is seen by the
    // next dump.
    uint32_t GetInfoSize(InfoId id) noexcept override { return m_infos->GetInfoSize(id); }
    bool GetInfo(InfoId id, CBufRef buffer) noexcept override { return m_infos->GetInfo(id, buffer); }
    // Adds no reference: the pointer is good only while the drive lives.
    IRInfosRW* Infos() { return m_infos.get(); }

private:
    if_ptr<IRInfosRW> m_infos;
    if_ptr<IRIO> m_io;
};

// A container of drive objects that also answers the queue, its control
// part and its progress when they are given.
class DumpContainer final : public CTRObjWithIfs<IRIfsContainer> {
public:
    ~DumpContainer() override
    {
        for (DriveObject* d : drives) d->Release();
    }
    IRInterface* QueryInterface(InterfaceId id) noexcept override
    {
        // A container without a queue falls through to the base class, so the same fake serves the
        // tests that dump drives alone.
        if (id == IID_IROpsQueue && queue != nullptr) return queue->AddRefInterface(queue);
        if (id == IID_IRProgressOpsQueue && progress != nullptr) return progress->QueryInterface(IID_IRInfos);
        return CTRObjWithIfs<IRIfsContainer>::QueryInterface(id);
    }
    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        if (id == IID_IRIfsContainer) return PartOf<IRIfsContainer>();
        return CRObj::GetInterface(id);
    }
    uint32_t GetCount() noexcept override { return uint32_t(drives.size()); }
    IRInterface* GetObject(void*, int32_t index, InterfaceId id) noexcept override
    {
        // The index is signed, so negative values are turned away before the cast; any interface
        // other than the property set gets null as well.
        if (index < 0 || size_t(index) >= drives.size() || id != IID_IRInfos) return nullptr;
        return drives[size_t(index)]->QueryInterface(IID_IRInfos);
    }
    // Refuses every placement; the tests put drives straight into the vector.
    int32_t SetObject(IRInterface*, int32_t, uint32_t) noexcept override { return -1; }

    // Each pointer brings one reference, which the destructor gives back.
    std::vector<DriveObject*> drives;
    IROpsQueue* queue = nullptr;    // not owned
    IRInfosRW* progress = nullptr;  // not owned
};

// A queue of committed operations, each a source set.
class FakeQueue final : public IROpsQueue {
public:
    // Counting does nothing in this class because the test keeps the queue on its stack: Release
    // must not free it, and AddRefInterface just returns the same pointer.
    IRInterface* QueryInterface(InterfaceId) noexcept override { return nullptr; }
    IRInterface* AddRefInterface(IRInterface* part) noexcept override { return part; }
    void Release() noexcept override {}
    void SetObserver(uint64_t, uint64_t) noexcept override {}
    void SetNotifier(OpsQueueNotifier, void*) noexcept override {}
    uint32_t GetCommittedCount() noexcept override { return uint32_t(sources.size()); }
    IRInterface* GetCommittedOperation(IRInterface** out, void*, uint32_t index, InterfaceId id) noexcept override
    {
        // Only the source side of an operation exists here. An index past the end or another id
        // gives null, which is also written to out, so the caller never reads an old pointer
        // there.
        IRInterface* part =
            index < sources.size() && id == IID_IRInfosOp1 ? sources[index]->QueryInterface(IID_IRInfos) : nullptr;
        if (out != nullptr) *out = part;
        return part;
    }
    IRInfosRW* AddOperation(IRInfosRW**, void*, uint32_t, int32_t) noexcept override { return nullptr; }
    bool AddAndCommit(void*, uint32_t, int32_t, InfoId, uint64_t) noexcept override { return false; }
    bool Rollback() noexcept override { return false; }
    void ResetStatus() noexcept override {}
    bool RunQueue() noexcept override { return false; }
    // Borrowed: the test that adds a set also releases it, after the dump.
    std::vector<IRInfosRW*> sources;
};

std::string Text(const CWideCharArray& text)
{
    std::u16string units;
    for (uint32_t i = 0; i < text.GetCount(); ++i) {
        // Zero units are dropped wherever they stand, so comparisons do not depend on whether the
        // array counts its terminator.
        const char16_t c = *text.ItemAt(i);
        if (c != 0) units += c;
    }
    return U8(units);
}

void SetText(IRInfosRW* infos, InfoId id, const std::u16string& text)
{
    // The size is in bytes and includes the terminator: "NTFS" is stored as (4 + 1) * 2 = 10
    // bytes.
    infos->SetInfo(id, CBufRef(text.c_str(), uint32_t((text.size() + 1) * 2)), 0, 0);
}

// The stored size is that of T, which is why callers spell out the type: uint32_t(1) stores 4
// bytes, int64_t 8, and an array passed by reference is stored whole.
template <class T>
void SetValue(IRInfosRW* infos, InfoId id, const T& value)
{
    infos->SetInfo(id, CBufRef(&value, sizeof value), 0, 0);
}

// The values reappear in the expected summary line, so changing one here means changing the text
// there: 999424 / 1024 gives "976kb", the match index gives "[1]", and 2, 512 and the uid 7 give
// "(2,512,7)". The caller owns the returned reference.
DriveObject* NewVolume()
{
    IRInfosRW* infos = CreateDynInfos();
    SetValue(infos, DI_ACCESS_MODE, uint32_t(1));
    SetValue(infos, DI_OBJ_TYPE, uint32_t(17));
    SetText(infos, DI_NAME, u"Disk name");
    SetValue(infos, DI_SIZE, int64_t(999424));
    SetValue(infos, DI_REC_PART_MATCH_IDX, int32_t(1));
    const uint32_t recognized[4] = {2, 512, 0, 0};
    SetValue(infos, DI_RECOGNIZED, recognized);
    SetValue(infos, DI_REC_PART_UID, int32_t(7));
    SetValue(infos, DI_OS_DRIVE_TYPE, uint32_t(1));
    SetText(infos, DI_FSNAME, u"NTFS");
    SetValue(infos, DI_COMPUTERS, uint32_t(0));
    SetValue(infos, DI_PARENTS, uint32_t(1));
    return new DriveObject(infos, nullptr);
}

TEST(InfoDumps, DriveSummaryLineInColumns)
{
    DriveObject* drive = NewVolume();
    CWideCharArray out;
    DumpObjectInfos(kDumpKindDrive, 3, drive, out, kDumpSummary, nullptr);
    // The type names come from the same lookups the product uses, so this pins the layout of the
    // line; the check of type 17 below pins one name by itself.
    const std::string expected = "[03R] Disk name 976kb [1] (2,512,7) [" + U8(std::u16string(GetObjTypeName(17))) +
                                 "," + U8(std::u16string(GetDeviceTypeName(1))) + ",NTFS]  Comp=(0)  Parents=(1)";
    EXPECT_EQ(Text(out), expected);
    EXPECT_EQ(GetObjTypeName(17), std::u16string(u"Volume"));

    // With the full dump the summary stands first, then one line per info.
    CWideCharArray full;
    DumpObjectInfos(0, 3, drive, full, 0x13, nullptr);
    const std::string text = Text(full);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(text.rfind(expected + "\n", 0), 0u);
    // The search starts behind the summary because that line already contains the name.
    EXPECT_NE(text.find("Disk name", expected.size()), std::string::npos);
    drive->Release();
}

TEST(InfoDumps, SectorDumpReportsEmptyRunsAndDumpsSectors)
{
    std::vector<uint8_t> disk(33 * 512, 0);
    // Sector 32 gets the letters A to P and the rest stays zero, so sectors 0-31 form one empty
    // run and the dump proper starts at byte 16384.
    for (int i = 0; i < 16; ++i) disk[32 * 512 + i] = uint8_t('A' + i);
    IRInfosRW* infos = CreateDynInfos();
    SetValue(infos, DI_OBJ_TYPE, uint32_t(16));
    SetValue(infos, DI_SIZE, int64_t(disk.size()));
    DriveObject* drive = new DriveObject(infos, CreateMemStoreIo(CBufRef(disk.data(), uint32_t(disk.size())), false));
    CWideCharArray out;
    DumpObjectInfos(kDumpKindDrive, 0, drive, out, kDumpSectors, nullptr);
    const std::string text = Text(out);
    EXPECT_EQ(text.rfind("[Sectors 0-31 are empty]\n[Dump of sector 32]\n00000000 41 42 43", 0), 0u) << text;
    EXPECT_NE(text.find("ABCDEFGHIJKLMNOP"), std::string::npos);

    // A region list from an imported file asking for 512 MiB is read sector
    // by sector: the dump ends where the object does.
    const int64_t regions[4] = {0, 512, 31 * 512, int64_t(512) << 20};
    // The list holds pairs of byte offset and length: one sector at 0, then 512 MiB from sector
    // 31. The object ends after sector 32, so the second region yields just two sectors, and
    // sectors 1 to 30 are not mentioned.
    infos->SetInfo(DI_PART_LAYOUT_REGS, CBufRef(regions, sizeof regions), 0, 0);
    CWideCharArray hostile;
    DumpObjectInfos(kDumpKindDrive, 0, drive, hostile, kDumpSectors, nullptr);
    // The dump of sector 32 must look as it did in the first run, so its text is taken from there.
    EXPECT_EQ(Text(hostile), "[Sector 0 is empty]\n[Sector 31 is empty]\n" + text.substr(text.find("[Dump")));
    drive->Release();
}

TEST(InfoDumps, QueueOperationsAndProgress)
{
    DumpContainer* container = new DumpContainer();
    container->drives.push_back(NewVolume());
    FakeQueue queue;
    IRInfosRW* source = CreateDynInfos();
    SetValue(source, DI_OP_CODE, uint32_t(0x12345));
    // Progress is a fraction of 65536: 32768 is shown as 50%.
    SetValue(source, DI_OP_PROGRESS, uint32_t(32768));
    SetValue(source, DI_OP_DURATION, uint32_t(40));
    queue.sources.push_back(source);
    container->queue = &queue;
    CWideCharArray out;
    DumpDriveArray(static_cast<IRObj*>(container), out, 0xF03, 0, -1);
    const std::string text = Text(out);
    char16_t name[64];
    GetOperationCodeName(0x12345, name, 64);
    EXPECT_NE(text.find("[Queue:00:Source] " + U8(std::u16string(name)) + " [50% 40ms]"), std::string::npos) << text;
    EXPECT_NE(text.find("[00R] Disk name"), std::string::npos);
    source->Release();
    // The container goes before the queue, which it only borrows, leaves the scope.
    container->Release();
}

TEST(InfoDumps, WriteDebugDumpToLogAndFiles)
{
    ScratchFolder folder;
    ASSERT_TRUE(folder.ok());
    DumpContainer* container = new DumpContainer();
    container->drives.push_back(NewVolume());
    {
        log_test::LogCapture capture;
        EXPECT_TRUE(
            WriteDebugDump(static_cast<IRObj*>(container), kDebugDumpToLog, u"Mount failed", 20, nullptr, nullptr));
        const auto lines = capture.lines();
        // The whole dump arrives as one log entry with line breaks inside it, under the type
        // passed in.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].type, 20u);
        EXPECT_EQ(lines[0].text.rfind("Mount failed\n[00R] Disk name", 0), 0u);
    }
    // The encoding flag picks the byte order mark: EF BB BF for UTF-8, FF FE and low byte first
    // for UTF-16, and no mark without a flag.
    const struct {
        uint32_t flags;
        std::vector<uint8_t> start;
    } cases[] = {
        {kDebugDumpToFile | kDebugDumpUtf8, {0xEF, 0xBB, 0xBF, 'H', 'e', 'a', 'd'}},
        {kDebugDumpToFile | kDebugDumpUtf16, {0xFF, 0xFE, 'H', 0, 'e', 0}},
        {kDebugDumpToFile, {'H', 'e', 'a', 'd', '\n', '['}},
    };
    for (const auto& c : cases) {
        // All rounds write to the same path, so each dump has to replace the one before; added
        // text would leave the first round's mark in front.
        const std::string path = folder / "dump.txt";
        EXPECT_TRUE(WriteDebugDump(static_cast<IRObj*>(container), c.flags, u"Head", 20, nullptr, W(path).c_str()));
        const std::vector<uint8_t> bytes = ReadFileBytes(path);
        // The comparison below reads as many bytes as the expected start has, so a shorter file
        // must stop the test here.
        ASSERT_GE(bytes.size(), c.start.size());
        EXPECT_TRUE(std::equal(c.start.begin(), c.start.end(), bytes.begin())) << std::hex << c.flags;
    }
    // The disabled flag wins over a valid target, and a call that names no target at all also
    // answers false.
    EXPECT_FALSE(WriteDebugDump(static_cast<IRObj*>(container), kDebugDumpToLog | kDebugDumpDisabled, nullptr, 20,
                                nullptr, nullptr));
    EXPECT_FALSE(WriteDebugDump(static_cast<IRObj*>(container), 0, nullptr, 20, nullptr, nullptr));
    EXPECT_TRUE(WriteDebugDump(static_cast<IRObj*>(container), kDebugDumpToLog | kDebugDumpIfTraced, nullptr, 20,
                               nullptr, nullptr));
    container->Release();
}

TEST(InfoDumps, DisplayNameOfAnObject)
{
    DriveObject* drive = NewVolume();
    EXPECT_EQ(U8(std::u16string(GetObjectDisplayName(static_cast<IRObj*>(drive)))), "Disk name");
    // The low 16 bits of the uid are put before the name as hex digits: 0x1234ABCD gives "ABCD".
    SetValue(drive->Infos(), DI_DRV_OBJ_UID, uint32_t(0x1234ABCD));
    EXPECT_EQ(U8(std::u16string(GetObjectDisplayName(static_cast<IRObj*>(drive)))), "ABCD Disk name");
    // Null gives an empty string and not a null pointer, so callers may read the first unit.
    EXPECT_EQ(GetObjectDisplayName(nullptr)[0], 0);
    drive->Release();
}

TEST(SystemSummary, VolumeAndFileLines)
{
    VfsVolumeInfoRecord volume;
    // The mask decides which lines appear. The sizes bit brings all three sizes, so the two left
    // unset are printed as 0MB, while 3 * 1048576 bytes become 3MB.
    volume.mask = kVfsVolFlags | kVfsVolCaseSensitivity | kVfsVolSizes;
    volume.volumeFlags = 0x1010;
    volume.caseSensitivity = 2;
    volume.totalBytes = 3 * 1048576;
    CWideCharArray text;
    DumpVfsVolumeInfo(text, volume);
    EXPECT_EQ(
        Text(text),
        "total=3MB, sys_free=0MB, user_free=0MB\nflags = readonly,remount (0x1010)\ncase_sensitive = case sensitive");
    VfsItemInfo item;
    item.mask = kVfsItemAttributes | kVfsItemOwner | kVfsItemSize;
    item.attributes = 0x21;
    item.ownerId = 5;
    // The size is printed as a signed number, so -1 stays visible as such; the owner bit also
    // prints the group, here still 0.
    item.size = -1;
    CWideCharArray file;
    DumpVfsFileInfo(file, item);
    EXPECT_EQ(Text(file), "file_attr = 0x21\nuid=5, gid=0\nos_size = -1");
}

bool FakeLog(uint32_t n, char** text, uint32_t* length) noexcept
{
    // Only log 2 has text, which ends up as DI_SYS_EXEC_LOG; the refusal for other numbers is what
    // keeps DI_SYS_STARTUP_LOG absent.
    if (n != 2) return false;
    *text = static_cast<char*>(std::malloc(6));
    // Copies the five letters and the terminator, hence the property size of 6 expected below. The
    // memory comes from malloc and is left to the taker.
    std::memcpy(*text, "hello", 6);
    *length = 6;
    return true;
}

// The summary lists the mounted volumes; the logs are there only when the
// log store has text.
TEST(SystemSummary, ListsMountedVolumesAndLogs)
{
    // With true and false the summary is asked for its logs; the later call with false and true
    // asks for the volume list.
    IRInfosRW* bare = BuildSystemSummaryInfo(nullptr, true, false);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->GetInfoSize(DI_SYS_EXEC_LOG), kInfoSizeAbsent);
    bare->Release();
    const MemoryLogTextRoutine before = SetMemoryLogTextSource(&FakeLog);
    IRInfosRW* withLog = BuildSystemSummaryInfo(nullptr, true, false);
    // The former source is put back before any check, so a failing one cannot leave the fake in
    // place for other tests.
    SetMemoryLogTextSource(before);
    EXPECT_EQ(withLog->GetInfoSize(DI_SYS_EXEC_LOG), 6u);
    EXPECT_EQ(withLog->GetInfoSize(DI_SYS_STARTUP_LOG), kInfoSizeAbsent);
    withLog->Release();

    IRInfosRW* summary = BuildSystemSummaryInfo(nullptr, false, true);
    ASSERT_NE(summary, nullptr);
    CWideCharArray name;
    ASSERT_TRUE(ReadStringProperty(name, summary, DI_NAME));
    EXPECT_EQ(Text(name), "System summary info");
    CWideCharArray devices;
    ASSERT_TRUE(ReadStringProperty(devices, summary, DI_SYS_VFS_DEVS));
    const std::string text = Text(devices);
    EXPECT_EQ(text.rfind("[", 0), 0u);
    // Every mount point of the root file system's table appears as a root.
    EXPECT_NE(text.find("root_dir = /\n"), std::string::npos) << text.substr(0, 2000);
    // An empty line separates two entries, so this needs at least two mounted volumes on the
    // machine that runs the test.
    EXPECT_NE(text.find("\n\n["), std::string::npos);
    summary->Release();
}

}  // namespace
