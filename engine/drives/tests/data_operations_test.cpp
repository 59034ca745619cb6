/*
 * Runs read, copy, wipe and image-check operations through the queue of a drive array and compares
 * the result infos and the bytes left behind. DataOpsTest works on image files in a scratch
 * folder: Run commits one operation and runs the queue, while Check asks a pending operation for
 * its validity and discards it. Bad reads and cancels come from Transfers::Hook, whose static
 * settings must be made before the run and are reset by SetUp. MapCopyTest uses memory objects
 * instead, found through a slot number that leads from an entry's definition into g_testIos.
 */
#include "engine/drives/data_operations.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/drives/computer_generic.h"
#include "engine/drives/data_copy_async.h"
#include "engine/drives/drive_control.h"
#include "engine/drives/drive_wnt.h"
#include "engine/drives/ops_queue.h"
#include "engine/drives/tests/copy_test_support.h"
#include "engine/drives/tests/drive_array_test_support.h"
#include "engine/drives/tests/log_capture.h"
#include "engine/drives/tests/relations_test_support.h"
#include "engine/io/io_from_description.h"
#include "engine/io/ops_queue_control.h"
#include "engine/io/os_device.h"
#include "engine/objects/info_id.h"
#include "engine/runtime/status_codes.h"
#include "testsupport/scratch_dir.h"

namespace {

using rel_test::ArrayFixture;
using rel_test::Def;

constexpr uint32_t kMiB = 1 << 20;
// The transfer size the wipe tests count in: 1 MiB is four pieces, so piece n starts at n *
// 262144.
constexpr uint32_t kPiece = 262144;

// Opening at the end makes tellg the file size; the seek back to 0 has to come before the read.
// The file must exist.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> bytes(size_t(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

// The stream is flushed and closed on return, so the whole image is on disk before a drive opens
// it.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// What the transfer hook of a test does.
struct Transfers {
    // Reads that touch the half-open byte range from badStart up to badEnd fail; a negative
    // badStart turns this off.
    static inline int64_t badStart = -1;
    static inline int64_t badEnd = -1;
    // The first write at or beyond this offset cancels the run; a negative value turns this off.
    static inline int64_t cancelAtWrite = -1;
    // Borrowed, not owned: the fixture's progress pointer has to outlive the run.
    static inline IRProgressSimple* cancel = nullptr;
    static inline std::atomic<int> writes{0};
    static void Reset()
    {
        badStart = badEnd = cancelAtWrite = -1;
        cancel = nullptr;
        writes = 0;
    }
    // Returning false lets the real transfer go on; returning true means the hook has answered it
    // with done and osError. The file is not told apart, so a bad range applies to every file read
    // while the hook is set.
    static bool Hook(void*, uint32_t, bool write, int64_t offset, uint32_t count, uint32_t* done,
                     uint32_t* osError) noexcept
    {
        if (write) {
            ++writes;
            // The pointer is cleared after use, so one run is cancelled once. The write that
            // triggers it still goes through, because the hook then returns false.
            if (cancelAtWrite >= 0 && offset >= cancelAtWrite && cancel != nullptr) {
                cancel->Cancel();
                cancel = nullptr;
            }
            return false;
        }
        // Ranges that only touch do not overlap. With badStart 1052672, a read of 262144 bytes at
        // 1048576 fails after 4096 good bytes, and a read that starts inside the bad range fails
        // with 0 done.
        if (badStart < 0 || offset + int64_t(count) <= badStart || offset >= badEnd) return false;
        *done = offset < badStart ? uint32_t(badStart - offset) : 0;
        *osError = 23;
        return true;
    }
};

// The local computer of the tests: answers the mounter and records the
// system volumes it is asked for.
struct MountLog {
    // Entry indexes in the order of the calls; static, so SetUp has to empty it for each test.
    static inline std::vector<int32_t> made;
};

class CFakeComputer : public CTRObjWithIfs<IRComputerMounter> {
public:
    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        if (id == IID_IRComputerMounter) return PartOf<IRComputerMounter>();
        return CRObj::GetInterface(id);
    }
    bool Mount(uint32_t, int32_t, const char16_t*, uint32_t) noexcept override { return false; }
    // Only a call with cleanUp false and a buffer size of 256 is recorded, so a caller that passes
    // anything else shows up as a missing index in the test's comparison.
    int32_t MkSysVolume(int32_t index, bool cleanUp, char16_t*, uint32_t bufferSize) noexcept override
    {
        if (!cleanUp && bufferSize == 256) MountLog::made.push_back(index);
        return 0;
    }
};

class DataOpsTest : public ArrayFixture {
protected:
    void SetUp() override
    {
        // The settings are static and would otherwise carry over from the test before.
        Transfers::Reset();
        MountLog::made.clear();
        // Makers and openers are registered before ArrayFixture::SetUp, because the array is in
        // use as soon as that returns: its queue is asked for right after.
        SetOpsQueueMaker(&CreateOpsQueue);
        SetDriveControlMaker(&CreateDriveControl);
        DriveOpeners openers{};
        openers.openNtDrive = [](IRInfos* infos, void*) noexcept { return CreateDriveWNTForInfos(infos); };
        SetDriveOpeners(&openers);
        SetComputerObjectMaker(ComputerMakerKind::LocalNT, [](IRInfos*) noexcept -> IRInterface* {
            return static_cast<IRObj*>(new (std::nothrow) CFakeComputer());
        });
        ArrayFixture::SetUp();
        queue.attach(static_cast<IROpsQueue*>(array->QueryInterface(IID_IROpsQueue)));
        // The queue's progress is reached through the array as well; the tests read the final
        // state from it and cancel through it.
        progress.attach(static_cast<IRProgressSimple*>(array->QueryInterface(IID_IRProgressOpsQueue)));
        ASSERT_TRUE(queue && progress);
        ASSERT_TRUE(dir.IsValid());
    }
    void TearDown() override
    {
        // TearDown goes backwards: the hook goes first, as it may still hold the borrowed progress
        // pointer, then the references into the array, then the array, and the makers it was built
        // with last.
        SetOsFileTransferHook(nullptr, nullptr);
        progress.reset();
        queue.reset();
        ArrayFixture::TearDown();
        SetComputerObjectMaker(ComputerMakerKind::LocalNT, nullptr);
        SetDriveOpeners(nullptr);
        SetDriveControlMaker(nullptr);
        SetOpsQueueMaker(nullptr);
    }

    // A physical drive over an image file with a pattern (or zeros).
    uint32_t Disk(const std::string& name, uint32_t size, uint32_t seed, int32_t computer = -1, uint32_t type = 16)
    {
        const std::string path = dir.File(name);
        // Seed 0 stands for an image of zeros, which the copy targets use so that copied bytes
        // stand out.
        WriteFile(path, seed != 0 ? copy_test::Pattern(size, seed) : std::vector<uint8_t>(size));
        Def def(type, 0x20);
        // Each byte of the path becomes one UTF-16 unit, which gives the right name for ASCII
        // paths.
        const std::u16string wide(path.begin(), path.end());
        // The size is in bytes and includes the terminator: a name of 10 characters is stored as
        // 22 bytes.
        def.get()->SetInfo(DI_OS_OBJ_NAME, CBufRef(const_cast<char16_t*>(wide.c_str()), uint32_t(wide.size() + 1) * 2),
                           0, 0);
        // Copy and wipe targets are defined with this read mode too, so their tests also cover
        // writing to an entry that was set up for reading.
        def.Dword(DI_ACCESS_MODE, kIoAccessRead);
        // The default of -1 leaves the entry without a computer list.
        if (computer >= 0) def.List(DI_COMPUTERS, {uint32_t(computer)});
        return Add(def);
    }

    // Runs one committed operation; its result set.
    if_ptr<IRInfosRW> Run(uint32_t code, uint32_t target, InfoId id = 0, uint64_t value = 0)
    {
        // EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in
        // a function that returns one. Callers check the pointer themselves.
        EXPECT_TRUE(queue->AddAndCommit(nullptr, code, int32_t(target), id, value));
        EXPECT_TRUE(queue->RunQueue());
        // Starts as null so that a queue with no result set to give leads to an empty pointer.
        IRInterface* found = nullptr;
        queue->GetCommittedOperation(&found, nullptr, 0, IID_IRInfosRWOp3);
        return if_ptr<IRInfosRW>(static_cast<IRInfosRW*>(found));
    }
    // A pending operation's check: its validity and its result set.
    bool Check(uint32_t code, uint32_t target, InfoId id, uint32_t value, if_ptr<IRInfosRW>* results)
    {
        IRInfosRW* out = nullptr;
        if_ptr<IRInfosRW> params(queue->AddOperation(&out, nullptr, code, int32_t(target)));
        // Id 0 means the operation takes no parameter. The parameter has to be in place before
        // validity is asked, since the verdict depends on it.
        if (id != 0) array_test::PutDword(params.get(), id, value);
        // No buffer is passed: the returned bool is itself the verdict.
        const bool valid = params->GetInfo(DI_OP_VALID, CBufRef());
        // Taken before the discard; the caller's pointer holds its own reference and reads status
        // and duration from it afterwards.
        results->attach(static_cast<IRInfosRW*>(params->QueryInterface(IID_IRInfosRWOp3)));
        // Without the discard the pending operations of earlier cases would pile up in the queue.
        params->SetInfo(DI_OP_DISCARD, CBufRef(), 0, 0);
        return valid;
    }
    static uint32_t Value(IRInfos* infos, InfoId id) { return array_test::Dword(infos, id); }

    testsupport::ScratchDir dir{"data_ops"};
    if_ptr<IROpsQueue> queue;
    if_ptr<IRProgressSimple> progress;
};

// A 4096-byte hole inside a 4 MiB disk must not fail the pass: the status stays 0 and the loss
// shows in the ignored-read count and in the log.
TEST_F(DataOpsTest, ReadPassCountsIgnoredReadsAndLogsTheFailingRange)
{
    const uint32_t disk = Disk("read.img", 4 * kMiB, 3);
    Transfers::badStart = kMiB + 4096;
    Transfers::badEnd = kMiB + 8192;
    SetOsFileTransferHook(&Transfers::Hook, nullptr);
    // Has to exist before Run to catch what the pass logs.
    drive_test::LogCapture log;
    if_ptr<IRInfosRW> results = Run(kOpReadObject, disk);
    ASSERT_TRUE(results);
    EXPECT_EQ(Value(results.get(), DI_OP_STATUS), 0u);
    // 12 per MiB, so 4 MiB give 48.
    EXPECT_EQ(Value(results.get(), DI_OP_DURATION), 48u);
    EXPECT_GT(Value(results.get(), DI_OP_IGNORED_READ), 0u);
    EXPECT_EQ(Value(results.get(), DI_OP_IGNORED_WRITE), 0u);
    // 1 MiB + 4096 = 1048576 + 4096 = 1052672, the start of the bad range rather than the start of
    // the transfer that met it.
    EXPECT_TRUE(log.Find(u"1052672") != nullptr) << "the first unreadable byte is logged";
    EXPECT_EQ(progress->GetState(), 0u);
}

TEST_F(DataOpsTest, CopyGivesIdenticalBytesAndASmallerTargetItsOwnSize)
{
    struct Case {
        uint32_t sourceSize, targetSize;
    } cases[] = {{16 * kMiB, 16 * kMiB}, {16 * kMiB, 8 * kMiB}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = std::to_string(n++);
        const uint32_t source = Disk("src" + name, c.sourceSize, 5);
        const uint32_t target = Disk("dst" + name, c.targetSize, 0);
        if_ptr<IRInfosRW> results = Run(kOpCopyObject, source, DI_ARR_IDX, target);
        ASSERT_TRUE(results);
        EXPECT_EQ(Value(results.get(), DI_OP_STATUS), 0u) << c.targetSize;
        // The estimate follows the target, not the source: 16 MiB give 192, and 8 MiB give 96
        // although the source has 16.
        EXPECT_EQ(Value(results.get(), DI_OP_DURATION), uint32_t(uint64_t(c.targetSize) * 12 >> 20));
        const std::vector<uint8_t> copied = ReadFile(dir.File("dst" + name));
        const std::vector<uint8_t> original = ReadFile(dir.File("src" + name));
        // Asserted first because the comparison below runs over the length of the copy; for the
        // smaller target it covers the first 8 MiB of the source.
        ASSERT_EQ(copied.size(), c.targetSize);
        EXPECT_TRUE(std::equal(copied.begin(), copied.end(), original.begin()));
        // The pattern is made again from its seed, which shows the source file unchanged without
        // keeping a second copy of it.
        EXPECT_EQ(original, copy_test::Pattern(c.sourceSize, 5)) << "the source is never written";
    }
    // Only the first pair is compared this way, as its files have equal sizes; cmp exits with 0
    // when they are identical.
    const std::string cmp = "cmp -s " + dir.File("src0") + " " + dir.File("dst0");
    EXPECT_EQ(std::system(cmp.c_str()), 0);
}

// The entries have sizes and relations but no device name, which is enough because the operations
// are checked and discarded, never run.
TEST_F(DataOpsTest, CopyOntoItsOwnPartitionIsRefused)
{
    const uint32_t computer = Add(Def(8, 0x30));
    Def disk(16, 0x30);
    array_test::PutQword(disk.get(), DI_SIZE, 16 * kMiB);
    const uint32_t whole = Add(disk.List(DI_COMPUTERS, {computer}));
    Def part(32, 0x130);
    array_test::PutQword(part.get(), DI_SIZE, 4 * kMiB);
    // The partition covers 1 MiB to 5 MiB of the disk, so a copy in either direction would write
    // over its own source.
    array_test::PutQword(part.get(), DI_PART_PAR_OFS, kMiB);
    const uint32_t partition = Add(part.List(DI_PARENTS, {whole}).List(DI_COMPUTERS, {computer}));
    Def other(16, 0x30);
    array_test::PutQword(other.get(), DI_SIZE, 16 * kMiB);
    // Same size and same computer as the first disk, so the accepted case differs from the refused
    // ones by its relation alone.
    const uint32_t elsewhere = Add(other.List(DI_COMPUTERS, {computer}));
    struct Case {
        const char* what;
        uint32_t source, destination;
        bool valid;
    } cases[] = {{"a disk onto its partition", whole, partition, false},
                 {"a partition onto its disk", partition, whole, false},
                 {"a disk onto itself", whole, whole, false},
                 {"a disk onto another disk", whole, elsewhere, true}};
    for (const Case& c : cases) {
        if_ptr<IRInfosRW> results;
        EXPECT_EQ(Check(kOpCopyObject, c.source, DI_ARR_IDX, c.destination, &results), c.valid) << c.what;
        EXPECT_EQ(Value(results.get(), DI_OP_STATUS), c.valid ? 0u : kStatusInvalidParameter) << c.what;
    }
}

TEST_F(DataOpsTest, WipeMethodsLeaveTheirPatterns)
{
    // The size is four whole pieces and a rest of 4096 bytes, so a wipe that drops the short last
    // piece is noticed.
    const uint32_t zeros = Disk("wipe0.img", kMiB + 4096, 7);
    if_ptr<IRInfosRW> results = Run(kOpWipeObject, zeros, DI_OP_WIPE_METHOD, 0);
    EXPECT_EQ(Value(results.get(), DI_OP_STATUS), 0u);
    EXPECT_EQ(ReadFile(dir.File("wipe0.img")), std::vector<uint8_t>(kMiB + 4096));

    const uint32_t random = Disk("wipe2.img", kMiB, 9);
    Transfers::writes = 0;
    SetOsFileTransferHook(&Transfers::Hook, nullptr);
    results = Run(kOpWipeObject, random, DI_OP_WIPE_METHOD, 2);
    EXPECT_EQ(Value(results.get(), DI_OP_STATUS), 0u);
    // 1 MiB / 262144 = 4 writes a pass, 12 for three. It is a lower bound, so smaller transfers
    // also pass.
    EXPECT_GE(Transfers::writes.load(), 3 * 4) << "three passes of four pieces";
    // The last pass is the generator's stream continued: every word is the
    // one before it advanced once.
    const std::vector<uint8_t> bytes = ReadFile(dir.File("wipe2.img"));
    ASSERT_EQ(bytes.size(), kMiB);
    // Puts a little-endian word together. The top byte is widened before its shift, since a shift
    // by 24 could reach the sign bit of an int.
    auto word = [&](size_t i) {
        return uint32_t(bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 |
                        uint32_t(bytes[4 * i + 3]) << 24);
    };
    // Unsigned arithmetic wraps at 2^32 as the generator needs. The loop crosses piece borders,
    // for example at word 65536, so a generator started anew for each piece would fail. ASSERT
    // stops at the first wrong word instead of reporting up to 262143 of them.
    for (size_t i = 1; i < kMiB / 4; ++i) ASSERT_EQ(word(i), word(i - 1) * 1664525u + 1013904223u) << i;
}

TEST_F(DataOpsTest, WipeEstimatesAndRefusesUnknownMethods)
{
    Def big(16, 0x30);
    array_test::PutQword(big.get(), DI_SIZE, 100ull * kMiB);
    const uint32_t disk = Add(big);
    // 100 MiB at 12 per MiB are 1200 for one pass; method 2 counts three passes and method 5
    // counts 35. A refused method still reports the estimate of a single pass.
    struct Case {
        uint32_t method;
        bool valid;
        uint32_t duration;
    } cases[] = {{0, true, 1200}, {2, true, 3 * 1200}, {5, true, 35 * 1200}, {6, false, 1200}, {77, false, 1200}};
    for (const Case& c : cases) {
        if_ptr<IRInfosRW> results;
        EXPECT_EQ(Check(kOpWipeObject, disk, DI_OP_WIPE_METHOD, c.method, &results), c.valid) << c.method;
        EXPECT_EQ(Value(results.get(), DI_OP_DURATION), c.duration) << c.method;
        EXPECT_EQ(Value(results.get(), DI_OP_STATUS), c.valid ? 0u : kStatusInvalidParameter) << c.method;
    }
    // Guards the width of the estimate: 2^30 * 12 is exactly 3 * 2^32, which would wrap to 0 in 32
    // bits, while the right result is 1024 * 12 = 12288.
    Def gig(16, 0x30);
    array_test::PutQword(gig.get(), DI_SIZE, 1ull << 30);
    if_ptr<IRInfosRW> results;
    EXPECT_TRUE(Check(kOpReadObject, Add(gig), 0, 0, &results));
    EXPECT_EQ(Value(results.get(), DI_OP_DURATION), 12288u);
}

TEST_F(DataOpsTest, CancelBetweenWipePiecesStopsWithWholePiecesWritten)
{
    const uint32_t disk = Disk("cancel.img", 2 * kMiB, 11);
    Transfers::cancelAtWrite = 2 * kPiece;  // inside the third piece
    Transfers::cancel = progress.get();
    SetOsFileTransferHook(&Transfers::Hook, nullptr);
    if_ptr<IRInfosRW> results = Run(kOpWipeObject, disk, DI_OP_WIPE_METHOD, 0);
    // Run also expects RunQueue to return true here: a cancel is reported in the operation's
    // status and the progress state, not as a failure of the queue.
    EXPECT_EQ(Value(results.get(), DI_OP_STATUS), kStatusCancelled);
    EXPECT_EQ(progress->GetState(), kStatusCancelled);
    const std::vector<uint8_t> bytes = ReadFile(dir.File("cancel.img"));
    const std::vector<uint8_t> original = copy_test::Pattern(2 * kMiB, 11);
    // The write at 524288 triggers the cancel and is still completed, so the first 3 * 262144 =
    // 786432 bytes are zero and the rest keeps the old pattern.
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.begin() + 3 * kPiece, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(bytes.begin() + 3 * kPiece, bytes.end(), original.begin() + 3 * kPiece));
}

// Both volumes have the copy's target as parent; they differ in the stored NT volume name, and
// only the one without it may be passed to MkSysVolume.
TEST_F(DataOpsTest, CopiedVolumesWithoutASystemVolumeGetOne)
{
    Def local(8, 0x10);
    local.Dword(DI_COMPUTER_TYPE, 1);
    const uint32_t computer = Add(local);
    const uint32_t source = Disk("mk_src", 2 * kMiB, 13, int32_t(computer));
    const uint32_t target = Disk("mk_dst", 2 * kMiB, 0, int32_t(computer));
    Def volume(17, 0x130);
    const uint32_t unnamed = Add(volume.List(DI_PARENTS, {target}).List(DI_COMPUTERS, {computer}));
    Def mounted(17, 0x130);
    const std::u16string name = u"\\\\?\\Volume{1}\\";
    // 14 characters and the terminator make 30 bytes.
    mounted.get()->SetInfo(DI_NT_VOL_NAME, CBufRef(const_cast<char16_t*>(name.c_str()), uint32_t(name.size() + 1) * 2),
                           0, 0);
    Add(mounted.List(DI_PARENTS, {target}).List(DI_COMPUTERS, {computer}));
    if_ptr<IRInfosRW> results = Run(kOpCopyObject, source, DI_ARR_IDX, target);
    EXPECT_EQ(Value(results.get(), DI_OP_STATUS), 0u);
    // Comparing the whole list also rules out a second call for the same volume and a call for the
    // named one.
    EXPECT_EQ(MountLog::made, (std::vector<int32_t>{int32_t(unnamed)}));
    EXPECT_EQ(ReadFile(dir.File("mk_dst")), copy_test::Pattern(2 * kMiB, 13));
}

// The same check is accepted in the next test, where the computer entry has type 3 instead of 1.
TEST_F(DataOpsTest, ImageCheckNeedsAnImageComputer)
{
    const uint32_t computer = Add(Def(8, 0x30).Dword(DI_COMPUTER_TYPE, 1));
    if_ptr<IRInfosRW> results;
    EXPECT_FALSE(Check(kOpCheckImage, computer, 0, 0, &results));
    EXPECT_EQ(Value(results.get(), DI_OP_STATUS), kStatusInvalidParameter);
}

}  // namespace

namespace {

TEST_F(DataOpsTest, ImageCheckReadsTheObjectsOfTheLatestSession)
{
    const uint32_t image = Add(Def(8, 0x30).Dword(DI_COMPUTER_TYPE, 3));
    const uint32_t older = Add(Def(8, 0x30).List(DI_COMPUTERS, {image}).Dword(DI_COMP_IMG_SESSIONS, 1));
    const uint32_t latest = Add(Def(8, 0x30).List(DI_COMPUTERS, {image}).Dword(DI_COMP_IMG_SESSIONS, 2));
    // Makes an entry of the given session. With file set it has a readable image behind it;
    // without, only a definition, so any attempt to read it would show up as a failure.
    auto imaged = [&](const std::string& name, uint32_t session, bool limited, bool file) {
        const uint32_t index = file ? Disk(name, kMiB, 17) : Add(Def(16, 0x30));
        if_ptr<IRInfosRW> infos = Infos(index);
        const uint32_t list[] = {session};
        // Replaces the computer list on the live entry, since Disk was called without a computer.
        SetInfoIndexList(infos.get(), DI_COMPUTERS, list, 1, 0, 0);
        array_test::PutDword(infos.get(), DI_IMG_IO_OBJ_TYPE, 1);
        array_test::PutQword(infos.get(), DI_SIZE, kMiB);
        if (limited) infos->SetInfo(DI_IMG_IO_LIMITED, CBufRef(), 0, 0);
        return index;
    };
    imaged("checked1", latest, false, true);
    imaged("checked2", latest, false, true);
    // Neither of these has an I/O object: reading one would fail the check.
    imaged("limited", latest, true, false);
    imaged("old", older, false, false);
    // The hook does not look at which file is read, so both checked images have this bad range;
    // the check must still end with status 0.
    Transfers::badStart = 4096;
    Transfers::badEnd = 8192;
    SetOsFileTransferHook(&Transfers::Hook, nullptr);
    if_ptr<IRInfosRW> results = Run(kOpCheckImage, image);
    ASSERT_TRUE(results);
    EXPECT_EQ(Value(results.get(), DI_OP_STATUS), 0u);
    // Two objects of 1 MiB give 24, and three fifths of that in integer arithmetic are 72 / 5 =
    // 14. The limited object and the older session's add nothing.
    EXPECT_EQ(Value(results.get(), DI_OP_DURATION), 2u * 12 * 3 / 5);
    EXPECT_GT(Value(results.get(), DI_OP_IGNORED_READ), 0u);
}

}  // namespace

namespace {

// No snapshot provider exists here: a copy that wants a view of a local
// volume reads the live volume, one that requires it fails.
TEST_F(DataOpsTest, SnapshotsAreNeverMadeAndARequiredOneFails)
{
    Def local(8, 0x10);
    local.Dword(DI_COMPUTER_TYPE, 1);
    const uint32_t computer = Add(local);
    // This entry and the next differ in type alone, 17 against 16, so the different outcome for a
    // required snapshot comes from the type.
    const uint32_t volume = Disk("volume", kMiB, 19, int32_t(computer), 17);
    const uint32_t disk = Disk("disk", kMiB, 19, int32_t(computer));
    struct Case {
        uint32_t index;
        uint32_t flags;
        uint32_t status;
    } cases[] = {{volume, kCopyUseSnapshot, 0},
                 {volume, kCopyRequireSnapshot, kStatusSnapshotRequired},
                 {disk, kCopyRequireSnapshot, 0}};
    for (const Case& c : cases) {
        if_ptr<IRIO> io(static_cast<IRIO*>(array->GetObject(nullptr, int32_t(c.index), IID_IRIO)));
        ASSERT_TRUE(io);
        DataCopyContext context;
        EXPECT_EQ(PrepareCopySource(&context, io.get(), c.flags), c.status) << c.index << " " << c.flags;
        EXPECT_FALSE(context.snapshotMade);
        // The source size is compared only where the preparation succeeds.
        if (c.status == 0) {
            EXPECT_EQ(context.sourceSize, int64_t(kMiB));
        }
    }
}

}  // namespace

namespace {

// Entries whose I/O objects are the tests' memory objects: the control
// member hands out the object whose slot the entry's definition names.
constexpr InfoId kTestIoSlot = MakeInfoId("TEST", 9);
// Holds one reference to each object until TearDown; the position in the vector is the slot number
// stored in the entry.
std::vector<copy_test::CTestIo*> g_testIos;

class CMemoryControl : public array_test::CFakeControl {
public:
    MessageAnswer HandleMessage(MessageType type, CBufRef record) noexcept override
    {
        // The size is compared before the cast, so a record of another shape goes to the base
        // class.
        if (type == kMsgCreateInterfaceObject && record.size == sizeof(SRInterfaceQuery)) {
            auto* query = static_cast<SRInterfaceQuery*>(record.data);
            if (query->id == IID_IRIO) {
                if_ptr<IRInfos> infos(static_cast<IRInfos*>(QueryInterface(IID_IRInfos)));
                uint32_t slot = 0;
                // An entry without a slot, or with one past the end, also falls through to the
                // base class.
                if (QueryInfoDword(infos.get(), kTestIoSlot, slot) && slot < g_testIos.size()) {
                    copy_test::CTestIo* io = g_testIos[slot];
                    // The caller gets a reference of its own. Without this its release would use
                    // up the one g_testIos holds, and the Release in TearDown would reach a
                    // destroyed object.
                    static_cast<IRIO*>(io)->AddRefInterface(static_cast<IRIO*>(io));
                    query->result = static_cast<IRObj*>(io);
                    return kMsgHandled;
                }
            }
        }
        return array_test::CFakeControl::HandleMessage(type, record);
    }
};

class MapCopyTest : public ArrayFixture {
protected:
    void SetUp() override
    {
        // The stand-in controls answer the attach status other tests set.
        array_test::ControlLog::Reset();
        SetOpsQueueMaker(&CreateOpsQueue);
        SetDriveControlMaker([]() noexcept -> IRInterface* { return static_cast<IRObj*>(new CMemoryControl()); });
        ArrayFixture::SetUp();
        queue.attach(static_cast<IROpsQueue*>(array->QueryInterface(IID_IROpsQueue)));
    }
    void TearDown() override
    {
        // The queue and the array go first, while the objects their entries may still use are kept
        // alive by g_testIos.
        queue.reset();
        ArrayFixture::TearDown();
        for (copy_test::CTestIo* io : g_testIos) static_cast<IRIO*>(io)->Release();
        g_testIos.clear();
        SetDriveControlMaker(nullptr);
        SetOpsQueueMaker(nullptr);
    }
    // Takes over the caller's reference to the object. The slot is the index just filled: the
    // first entry of a test gets 0.
    uint32_t Entry(copy_test::CTestIo* io)
    {
        g_testIos.push_back(io);
        Def def(16, 0x20);
        def.Dword(kTestIoSlot, uint32_t(g_testIos.size() - 1));
        array_test::PutQword(def.get(), DI_SIZE, uint64_t(io->data.size()));
        return Add(def);
    }
    if_ptr<IROpsQueue> queue;
};

// A copy that names the source's file system copies only its used
// clusters; the map comes with the source (as an opened image's drives
// give it) since no file-system database exists below the scan library.
TEST_F(MapCopyTest, CopyOfAFatVolumeLeavesItsUnusedClustersUnwritten)
{
    testsupport::ScratchDir folder("map_copy");
    copy_test::FatVolume fat;
    std::string why;
    // The volume may not be possible to make on a given machine: with CI set in the environment
    // that is a failure, elsewhere the test is skipped.
    if (!fat.Make(folder.Path(), &why)) {
        if (std::getenv("CI") != nullptr) FAIL() << why;
        GTEST_SKIP() << why;
    }
    // The raw pointers stay usable after the run, because g_testIos keeps its references until
    // TearDown.
    auto* source = new copy_test::CTestIo(fat.bytes);
    fat.ApplyMap(source);
    // The fill of 0xEE marks what the copy never wrote: a skipped cluster still shows it, where a
    // target of zeros could pass for copied empty data.
    auto* target = new copy_test::CTestIo(std::vector<uint8_t>(fat.bytes.size(), 0xEE));
    const uint32_t from = Entry(source);
    const uint32_t to = Entry(target);
    // Built by hand because Run sets one parameter and this copy needs two, the target and the
    // file system.
    IRInfosRW* out = nullptr;
    if_ptr<IRInfosRW> params(queue->AddOperation(&out, nullptr, kOpCopyObject, int32_t(from)));
    array_test::PutDword(params.get(), DI_ARR_IDX, to);
    array_test::PutDword(params.get(), DI_FS_TYPE, 1);
    ASSERT_TRUE(params->GetInfo(DI_OP_VALID, CBufRef()));
    ASSERT_TRUE(params->SetInfo(DI_OP_COMMIT, CBufRef(), 0, 0));
    ASSERT_TRUE(queue->RunQueue());
    if_ptr<IRInfosRW> results(static_cast<IRInfosRW*>(params->QueryInterface(IID_IRInfosRWOp3)));
    EXPECT_EQ(array_test::Dword(results.get(), DI_OP_STATUS), 0u);
    EXPECT_EQ(fat.CheckCopy(target->data, 0xEE), "");
    EXPECT_EQ(source->writeCount.load(), 0);
}

}  // namespace
