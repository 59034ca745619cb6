// The drive control member in a real drive array: the objects it makes,
// instance ids, recognition and partition enumeration on attach, the
// propagation to equal volumes, and drive objects under concurrent access.
#include "engine/drives/drive_control.h"
#include "engine/io/info_dumps.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine/drives/drive_wnt.h"
#include "engine/drives/drives_library.h"
#include "engine/drives/raid_reconstructor.h"
#include "engine/drives/tests/drive_array_test_support.h"
#include "engine/drives/tests/relations_test_support.h"
#include "engine/io/io_from_description.h"
#include "engine/io/os_device.h"
#include "engine/runtime/trace_flags.h"
#include "platform/win32/win_errors.h"
#include <sys/stat.h>

namespace {

using rel_test::ArrayFixture;
using rel_test::Def;

std::string ScratchFile(const char* name, uint64_t size)
{
    const char* base = std::getenv("TEST_TMPDIR");
    const std::string path = std::string(base != nullptr ? base : "/tmp") + "/drive_control_" + name + "_" +
                             std::to_string(getpid()) + ".img";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> data(size);
    for (uint64_t i = 0; i < size; ++i) data[i] = char(i * 31);
    out.write(data.data(), std::streamsize(size));
    return path;
}

void PutName(IRInfosRW* infos, const std::string& path)
{
    const std::u16string name(path.begin(), path.end());
    infos->SetInfo(DI_OS_OBJ_NAME, CBufRef(const_cast<char16_t*>(name.c_str()), uint32_t(name.size() + 1) * 2), 0, 0);
}

struct HookLog {
    static inline std::atomic<int> recognized{0};
    static inline std::atomic<int> created{0};
    static inline std::atomic<int> rescanned{0};
    static void Reset()
    {
        recognized = 0;
        created = 0;
        rescanned = 0;
    }
};

bool FakeRecognize(IRInfosRW*, IRIO* reader) noexcept
{
    EXPECT_GT(reader->GetSize(), 512);
    ++HookLog::recognized;
    return true;
}

IRInterface* FakeFsDatabase(void*, IRInfosRW*) noexcept
{
    return static_cast<IRObj*>(array_test::NewProbe({IID_IRFsEnum}));
}

IRInterface* FakePartEnum(void*, IRInfosRW*, IRIO*) noexcept
{
    ++HookLog::created;
    return static_cast<IRObj*>(array_test::NewProbe({IID_IRPartEnum}));
}

void FakeRescan(IRInterface*) noexcept { ++HookLog::rescanned; }

// The real control member and drive opener, and the fake libraries above.
class DriveControlTest : public ArrayFixture {
protected:
    void SetUp() override
    {
        HookLog::Reset();
        SetDriveControlMaker(&CreateDriveControl);
        DriveOpeners openers{};
        openers.openNtDrive = [](IRInfos* infos, void*) noexcept { return CreateDriveWNTForInfos(infos); };
        SetDriveOpeners(&openers);
        const FsRecognitionHooks fs{FakeRecognize, FakeFsDatabase, nullptr};
        SetFsRecognitionHooks(&fs);
        const PartitionEnumHooks part{FakePartEnum, FakeRescan};
        SetPartitionEnumHooks(&part);
        m_saved = GetTraceFlags();
        ArrayFixture::SetUp();
    }
    void TearDown() override
    {
        ArrayFixture::TearDown();
        SetTraceFlags(m_saved);
        SetFsRecognitionHooks(nullptr);
        SetPartitionEnumHooks(nullptr);
        SetDriveControlMaker(nullptr);
        SetDriveOpeners(nullptr);
        for (const std::string& file : m_files) unlink(file.c_str());
    }

    // A physical drive over an image file.
    Def Disk(uint64_t size, uint32_t flags = 0, const char* name = "disk")
    {
        m_files.push_back(ScratchFile(name, size));
        Def def(16, flags);
        def.Dword(DI_FLAGS, flags);
        PutName(def.get(), m_files.back());
        def.Dword(DI_ACCESS_MODE, kIoAccessRead);
        return def;
    }
    if_ptr<IRIO> Io(uint32_t index)
    {
        return if_ptr<IRIO>(static_cast<IRIO*>(array->GetObject(nullptr, int32_t(index), IID_IRIO)));
    }
    template <class T>
    if_ptr<T> Part(uint32_t index, InterfaceId id)
    {
        return if_ptr<T>(static_cast<T*>(array->GetObject(nullptr, int32_t(index), id)));
    }

    uint8_t m_saved = 0;
    std::vector<std::string> m_files;
};

TEST_F(DriveControlTest, NewEntryGetsItsControlAndItsDriveObject)
{
    const uint32_t disk = Add(Disk(1 << 20));
    EXPECT_TRUE((Part<IRDriveCtrl>(disk, IID_IRDriveCtrl)));
    EXPECT_TRUE((Part<IRDrvArrObjCtrl>(disk, IID_IRDrvArrObjCtrl)));
    if_ptr<IRIO> io = Io(disk);
    ASSERT_TRUE(io);
    EXPECT_EQ(io->GetSize(), 1 << 20);
    // The I/O object is the drive object.
    EXPECT_TRUE((Part<IRDriveWNT>(disk, IID_IRDriveWNT)));
    EXPECT_TRUE((Part<IRInterface>(disk, IID_IRSystemPartitionMapper)));
    // Rows of the libraries above: the file-system database through its
    // hook; partition enumerators only when made.
    EXPECT_TRUE((Part<IRInterface>(disk, IID_IRFsEnum)));
    // The RAID detector is made on request and kept as a member; a disk
    // has no RAID members, which its run reports.
    if_ptr<IRRaidReconstructor> detector = Part<IRRaidReconstructor>(disk, IID_IRRaidReconstructor);
    ASSERT_TRUE(detector);
    uint32_t status = 0;
    detector->Run(&status);
    EXPECT_EQ(status, 0x120000u);
    EXPECT_EQ(Part<IRRaidReconstructor>(disk, IID_IRRaidReconstructor).get(), detector.get());
    // Queries it does not answer go to the entry.
    if_ptr<IRInfos> infos(static_cast<IRInfos*>(detector->QueryInterface(IID_IRInfos)));
    EXPECT_TRUE(infos);
    EXPECT_FALSE((Part<IRInterface>(disk, IID_IRRecognize)));
    SetFsRecognitionHooks(nullptr);
    const uint32_t second = Add(Disk(1 << 20, 0, "second"));
    EXPECT_FALSE((Part<IRInterface>(second, IID_IRFsEnum)));
    if_ptr<IRDriveCtrl> control = Part<IRDriveCtrl>(second, IID_IRDriveCtrl);
    ASSERT_TRUE(control);
    EXPECT_FALSE(control->RecognizeFileSystems());
    EXPECT_TRUE(control->RefreshIo());
}

TEST_F(DriveControlTest, RegistrationInstallsTheMakers)
{
    SetDriveControlMaker(nullptr);
    SetDriveOpeners(nullptr);
    RegisterDrivesLibrary();
    RegisterDrivesLibrary();  // idempotent
    const uint32_t disk = Add(Disk(1 << 20));
    EXPECT_TRUE((Part<IRDriveCtrl>(disk, IID_IRDriveCtrl)));
    EXPECT_TRUE((Part<IRDriveWNT>(disk, IID_IRDriveWNT)));
    // New arrays hold the real operations queue as their second member.
    if_ptr<IRDriveArray> fresh(CreateDriveArray());
    ASSERT_TRUE(fresh);
    if_ptr<IRInterface> queue(fresh->QueryInterface(IID_IROpsQueue));
    EXPECT_TRUE(queue);
    if_ptr<IRInterface> control(fresh->QueryInterface(IID_IROpsQueueControl));
    EXPECT_TRUE(control);
    // The text dumps take the computer flags from this library: a drive of
    // no computer has none.
    const DumpComputerFlagsRoutine flags = SetDumpComputerFlagsSource(nullptr);
    ASSERT_NE(flags, nullptr);
    if_ptr<IRInfosRW> infos = Infos(disk);
    EXPECT_EQ(flags(infos.get()), 0u);
    SetDumpComputerFlagsSource(flags);
}

TEST(DriveInstanceIds, CounterSkipsMinusOneAndZero)
{
    struct Case {
        uint32_t counter;
        uint32_t next;
    };
    const Case cases[] = {{0x7A928928, 0x7A928929}, {0xFFFFFFFE, 1}, {0xFFFFFFFF, 1}, {0, 1}};
    for (const Case& c : cases) {
        SetDriveInstanceCounterForTest(c.counter);
        EXPECT_EQ(NextDriveInstanceId(), c.next) << c.counter;
    }
    SetDriveInstanceCounterForTest(0x7A928928);
}

TEST_F(DriveControlTest, AttachGivesANewInstanceId)
{
    Def def = Disk(1 << 20);
    const uint32_t disk = Add(def);
    if_ptr<IRInfosRW> infos = Infos(disk);
    Io(disk);  // opens, places and so attaches the I/O
    uint32_t first = 0;
    ASSERT_TRUE(QueryInfoDword(infos.get(), DI_DRV_INST_UID, first));
    if_ptr<IRDriveCtrl> control = Part<IRDriveCtrl>(disk, IID_IRDriveCtrl);
    ASSERT_TRUE(control->RefreshIo());
    Io(disk);
    uint32_t second = 0;
    ASSERT_TRUE(QueryInfoDword(infos.get(), DI_DRV_INST_UID, second));
    EXPECT_NE(first, second);
}

TEST_F(DriveControlTest, SafeModeSkipsEnumerationOnAttachButNotOnRescan)
{
    struct Case {
        bool safe;
        int onAttach;
    };
    for (const Case& c : {Case{false, 1}, Case{true, 0}}) {
        HookLog::Reset();
        SetTraceFlags(c.safe ? uint8_t(m_saved | 0x2) : uint8_t(m_saved & ~0x2));
        Def def = Disk(1 << 20, 0, c.safe ? "safe" : "normal");
        def.Dword(DI_PART_LAYOUT_DETECT, 0x5);
        const uint32_t disk = Add(def);
        ASSERT_TRUE(Io(disk));
        EXPECT_EQ(HookLog::created.load(), c.onAttach) << c.safe;
        if_ptr<IRDriveCtrl> control = Part<IRDriveCtrl>(disk, IID_IRDriveCtrl);
        control->RescanPartitions();
        // Made on the first enumeration, told to enumerate again after.
        EXPECT_EQ(HookLog::created.load(), 1) << c.safe;
        EXPECT_EQ(HookLog::rescanned.load(), c.onAttach) << c.safe;
        EXPECT_TRUE((Part<IRInterface>(disk, IID_IRPartEnum)));
    }
}

TEST_F(DriveControlTest, RecognitionOnAttachFollowsTheFlags)
{
    struct Case {
        uint32_t flags;
        uint32_t fsType;  // 0: none stored
        uint64_t size;
        int recognized;
    };
    const Case cases[] = {
        {0x40000, 0, 1 << 20, 1}, {0x40004, 0, 1 << 20, 1},
        {0x40004, 7, 1 << 20, 0},  // constant with a known file system: not again
        {0x40000, 7, 1 << 20, 1}, {0, 0, 1 << 20, 0},
        {0x40000, 0, 512, 0},  // 512 bytes or fewer never reach the database
    };
    int i = 0;
    for (const Case& c : cases) {
        HookLog::Reset();
        const std::string name = "recognize" + std::to_string(i++);
        Def def = Disk(c.size, c.flags, name.c_str());
        if (c.fsType != 0) def.Dword(DI_FS_TYPE, c.fsType);
        const uint32_t disk = Add(def);
        ASSERT_TRUE(Io(disk));
        EXPECT_EQ(HookLog::recognized.load(), c.recognized) << std::hex << c.flags << " " << c.fsType;
    }
}

TEST_F(DriveControlTest, MountPointsReachEqualVolumesAndDoNotComeBack)
{
    const uint32_t a = Add(Def(17, 0xC0));
    const uint32_t b = Add(Def(17, 0xC0));
    const uint32_t c = Add(Def(17, 0xC0));
    SetList(a, DI_EQUALS, {a, b, c});
    SetList(b, DI_EQUALS, {a, b, c});
    SetList(c, DI_EQUALS, {a, b, c});
    const std::u16string points = u"/mnt/a";
    ASSERT_TRUE(Infos(a)->SetInfo(DI_MOUNTPOINTS, CBufRef(const_cast<char16_t*>(points.c_str()), 14), 0, 0));
    for (uint32_t index : {b, c}) {
        char16_t value[8] = {};
        ASSERT_TRUE(Infos(index)->GetInfo(DI_MOUNTPOINTS, CBufRef(value, 14))) << index;
        EXPECT_EQ(std::u16string(value), points);
    }
    // A write marked as the control member's own is not passed on.
    const std::u16string other = u"/mnt/b";
    ASSERT_TRUE(
        Infos(b)->SetInfo(DI_MOUNTPOINTS, CBufRef(const_cast<char16_t*>(other.c_str()), 14), 0, kDriveContainerSource));
    char16_t value[8] = {};
    ASSERT_TRUE(Infos(a)->GetInfo(DI_MOUNTPOINTS, CBufRef(value, 14)));
    EXPECT_EQ(std::u16string(value), points);
}

// ---------------------------------------------------------------------------
// Two writers of the access mode, a flusher and a reader that loses its
// medium: none of them may wait for another forever.

std::atomic<uint32_t> g_transfers{0};

bool LoseMediumSometimes(void*, uint32_t, bool, int64_t, uint32_t, uint32_t* done, uint32_t* osError) noexcept
{
    if (g_transfers.fetch_add(1) % 5 != 0) return false;
    *done = 0;
    *osError = ERROR_NOT_READY;
    return true;
}

TEST_F(DriveControlTest, WritersOfTheAccessModeAndAReaderLosingItsMediumDoNotDeadlock)
{
    m_files.push_back(ScratchFile("busy", 1 << 20));
    Def def(17, 0);
    PutName(def.get(), m_files.back());
    def.Dword(DI_ACCESS_MODE, kIoAccessRead);
    const uint32_t volume = Add(def);
    if_ptr<IRIO> io = Io(volume);
    ASSERT_TRUE(io);
    if_ptr<IRDriveExtension> extension(static_cast<IRDriveExtension*>(io->QueryInterface(IID_IRDriveExtension)));
    ASSERT_TRUE(extension);
    if_ptr<IRInfosRW> infos = Infos(volume);
    SetOsFileTransferHook(LoseMediumSometimes, nullptr);

    std::atomic<bool> stop{false};
    auto writer = [&](uint32_t mode) {
        for (int i = 0; i < 300 && !stop; ++i) {
            const uint32_t value = (i & 1) != 0 ? mode : kIoAccessRead;
            SetInfoDword(infos.get(), DI_ACCESS_MODE, &value);
        }
    };
    auto reader = [&]() {
        std::vector<uint8_t> buffer(65536);
        for (int i = 0; i < 300 && !stop; ++i) {
            CRIoStatus status;
            io->Read(buffer.data(), (i * 65536) % (1 << 20), 65536, &status);
        }
    };
    auto flusher = [&]() {
        for (int i = 0; i < 100 && !stop; ++i) extension->Flush();
    };
    std::vector<std::future<void>> runs;
    runs.push_back(std::async(std::launch::async, writer, kIoAccessRead | 0x4));
    runs.push_back(std::async(std::launch::async, writer, kIoAccessRead | kIoAccessWrite));
    runs.push_back(std::async(std::launch::async, reader));
    runs.push_back(std::async(std::launch::async, flusher));
    for (auto& run : runs) {
        if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            stop = true;
            ADD_FAILURE() << "a thread did not finish: deadlock";
            std::abort();
        }
    }
    SetOsFileTransferHook(nullptr, nullptr);
    // Still usable afterwards.
    std::vector<uint8_t> buffer(4096);
    EXPECT_EQ(io->Read(buffer.data(), 0, 4096, nullptr), 4096u);
}

}  // namespace

#include "engine/drives/volume_locator.h"
#include "testsupport/loop_device.h"

namespace {

// A loop disk with two partitions as array entries with real drive objects.
class DriveControlLoop : public DriveControlTest {
protected:
    void SetUp() override
    {
        DriveControlTest::SetUp();
        QM_REQUIRE_LOOP_DEVICES();
        QM_REQUIRE_TOOL("sfdisk");
        const char* base = std::getenv("TEST_TMPDIR");
        m_folder = std::string(base != nullptr ? base : "/tmp") + "/drive_control_loop_" + std::to_string(getpid());
        mkdir(m_folder.c_str(), 0700);
        m_image = m_folder + "/disk.img";
        unlink(m_image.c_str());
        ASSERT_TRUE(m_loop.Attach(m_image, 64ull << 20, "-P"));
        ASSERT_TRUE(m_loop.WritePartitionTable("start=2048,size=16384,type=83\\nstart=18432,size=32768,type=83\\n", 2));

        Def disk(16, 0xC0);
        disk.Dword(DI_FLAGS, 0xC0);
        PutName(disk.get(), m_loop.Path());
        disk.Dword(DI_ACCESS_MODE, kIoAccessRead | kIoAccessWrite);
        m_disk = Add(disk);
        for (int k = 1; k <= 2; ++k) {
            Def volume(17, 0xC0);
            volume.Dword(DI_FLAGS, 0xC0);
            PutName(volume.get(), m_loop.Partition(k));
            volume.Dword(DI_ACCESS_MODE, kIoAccessRead);
            volume.List(DI_PARENTS, {m_disk});
            m_volumes[k - 1] = Add(volume);
            ASSERT_TRUE(Io(m_volumes[k - 1]));  // probes DI_PART_PAR_OFS and DI_SIZE
        }
        ASSERT_TRUE(Io(m_disk));
    }
    void TearDown() override
    {
        ArrayFixture::TearDown();  // the drive objects close their devices first
        array.reset();
        m_loop.Detach();
        unlink(m_image.c_str());
        rmdir((m_folder + "/mnt").c_str());
        rmdir(m_folder.c_str());
        DriveControlTest::TearDown();
    }
    bool HeldExclusively(const std::string& device)
    {
        const int fd = open(device.c_str(), O_RDONLY | O_EXCL);
        if (fd >= 0) close(fd);
        return fd < 0;
    }

    std::string m_folder, m_image;
    testsupport::LoopDevice m_loop;
    uint32_t m_disk = 0;
    uint32_t m_volumes[2] = {};
};

TEST_F(DriveControlLoop, LockObjectOfTheDiskLocksItsVolumesOnce)
{
    std::unique_ptr<CRMultipleVolumeLocker> locker(CreateMultipleVolumeLocker(array.get(), nullptr, nullptr, 0));
    ASSERT_EQ(locker->LockObject(int32_t(m_disk)), 0u);
    EXPECT_TRUE(HeldExclusively(m_loop.Partition(1)));
    EXPECT_TRUE(HeldExclusively(m_loop.Partition(2)));
    EXPECT_TRUE(Infos(m_volumes[0])->GetInfo(DI_VOLUME_LOCKED, CBufRef()));
    ASSERT_EQ(locker->LockObject(int32_t(m_disk)), 0u);
    ASSERT_TRUE(locker->UnlockAll());
    // Once each: one unlock frees them.
    EXPECT_FALSE(HeldExclusively(m_loop.Partition(1)));
    EXPECT_FALSE(HeldExclusively(m_loop.Partition(2)));
    EXPECT_FALSE(Infos(m_volumes[0])->GetInfo(DI_VOLUME_LOCKED, CBufRef()));
}

TEST_F(DriveControlLoop, DiskWritesLockTheVolumesTheyTouch)
{
    QM_REQUIRE_TOOL("mkfs.ext4");
    ASSERT_TRUE(testsupport::RunCommand("mkfs.ext4 -q -F '" + m_loop.Partition(2) + "'"));
    ASSERT_TRUE(m_loop.Mount(m_loop.Partition(2), m_folder + "/mnt"));
    if_ptr<IRIO> disk = Io(m_disk);
    std::vector<uint8_t> data(4096, 0xA5);
    struct Case {
        int64_t offset;
        uint32_t written;
        uint32_t status;
    };
    const Case cases[] = {
        {2048 * 512 + 8192, 4096, 0},                // inside the unmounted first volume
        {512, 512, 0},                               // before every volume
        {18432 * 512, 0, kStatusLockFailed},         // the mounted file system's first bytes
        {18432 * 512 - 2048, 0, kStatusLockFailed},  // a range reaching into it
    };
    for (const Case& c : cases) {
        CRIoStatus status;
        const uint32_t length = c.offset == 512 ? 512 : 4096;
        EXPECT_EQ(disk->Write(data.data(), c.offset, length, &status), c.written) << c.offset;
        EXPECT_EQ(status.statusCode, c.status) << c.offset;
    }
    // The locks taken for the writes are gone again.
    EXPECT_FALSE(HeldExclusively(m_loop.Partition(1)));
}

}  // namespace
