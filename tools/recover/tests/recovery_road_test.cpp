// The road in the process: what a recovery holds of a volume's files stays
// bounded by its batch and the volume's folders, however many files the
// volume has, and the files all come back.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/drives/drive_array.h"
#include "engine/io/irio_sequential.h"
#include "engine/io/target_names.h"
#include "engine/io/vfs_over_abs_lib.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/interface_ids.h"
#include "engine/scan/tests/tool_support.h"
#include "platform/ipc/worker_process.h"
#include "testsupport/cpu_mask.h"
#include "testsupport/forwarding_file.h"
#include "testsupport/made_once.h"
#include "testsupport/scratch_dir.h"
#include "tools/recover/recovery_road.h"
#include "tools/recover/road_worker_protocol.h"

namespace {

class QuietListener final : public RoadListener {};

// The files a batch of the road holds at most.
constexpr uint64_t kBatchFiles = 2048;

// A FAT32 volume of 3,000 small files, 100 to a folder and 10 folders to a
// parent, every tenth deleted (mkfs.fat + mtools): more files than a batch
// and its folders together.
std::string ManyFilesImage()
{
    const std::string folder = testsupport::MadeOnce(
        "road-fat-nested-3000", "bash '" QM_SOURCE_DIR "/bench/make_bulk_recover_images.sh' \"$1\" fat-nested-3000",
        {QM_SOURCE_DIR "/bench/make_bulk_recover_images.sh"});
    return folder.empty() ? folder : folder + "/fat-nested-3000.img";
}

TEST(RecoveryRoad, WhatARecoveryHoldsPerFileIsBoundedByItsBatchAndFolders)
{
    for (const char* tool : {"mkfs.fat", "mcopy", "mdel", "python3"}) {
        if (scan_tests::HaveTool(tool)) continue;
        if (scan_tests::UnderCi()) FAIL() << tool << " is missing (install it: scripts/packages.txt)";
        GTEST_SKIP() << tool << " is not installed";
    }
    const std::string image = ManyFilesImage();
    ASSERT_FALSE(image.empty()) << "the FAT32 fixture could not be made";
    testsupport::ScratchDir target("road-many");
    ASSERT_FALSE(target.Path().empty());

    StartRoadEngine();
    if_ptr<IRDriveArray> array(CreateDriveArray());
    ASSERT_TRUE(array);
    const int32_t drive = AddRoadSource(array.get(), image);
    ASSERT_GE(drive, 0);
    bool recognisedAny = false;
    const std::vector<RoadVolume> volumes = ListRoadVolumes(array.get(), drive, "fat", &recognisedAny);
    ASSERT_EQ(volumes.size(), 1u);
    if_ptr<IRVfs> vfs(new (std::nothrow) CRVfsOverAbsLib(nullptr));
    ASSERT_TRUE(vfs);

    struct Case {
        bool list;
        const char* what;
    };
    for (const Case& c : {Case{false, "recovery"}, Case{true, "listing"}}) {
        SCOPED_TRACE(c.what);
        RoadOptions options;
        options.list = c.list;
        options.target = target.Path();
        RoadTotals totals;
        QuietListener listener;
        TakeRoadHeldNamesPeak();
        ASSERT_TRUE(RecoverRoadVolume(array.get(), volumes[0], options, vfs.get(), totals, listener));
        const uint64_t held = TakeRoadHeldNamesPeak();
        EXPECT_EQ(totals.live, 2700u);
        EXPECT_EQ(totals.deleted, 300u);
        EXPECT_EQ(totals.failed, 0u);
        // The folders' names and the root's, and a batch's files.
        const uint64_t bound = kBatchFiles + totals.folders + 1;
        ASSERT_GT(totals.live + totals.deleted, bound);
        EXPECT_LE(held, bound) << "names held of " << totals.live + totals.deleted << " files";
        EXPECT_GT(held, 0u);
    }
    // The recovery wrote every file: 2,700 live and 300 deleted.
    uint64_t written = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(target.Path()))
        written += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(written, 3000u);
}

// The summary says a count of one in the singular, the named streams' side
// files only where there are any, and the holes after the bytes.
TEST(RecoveryRoad, TheSummarySaysEachCountAsItIs)
{
    struct Case {
        uint64_t volumes, live, deleted, found, streams, folders, failed, bytes, holes;
        const char* said;
    };
    for (const Case& c : {
             Case{1, 1, 0, 1, 0, 1, 0, 10, 0,
                  "1 volume: 1 live, 0 deleted, 1 found file, 1 folder; 0 failed; 10 bytes"},
             Case{0, 0, 0, 2, 0, 0, 0, 7, 0,
                  "0 volumes: 0 live, 0 deleted, 2 found files, 0 folders; 0 failed; 7 bytes"},
             Case{2, 52, 3, 0, 1, 4, 1, 900, 0,
                  "2 volumes: 52 live, 3 deleted, 0 found files, 1 named stream, 4 folders; 1 failed; 900 bytes"},
             Case{1, 5, 0, 0, 2, 1, 0, 9000, 4096,
                  "1 volume: 5 live, 0 deleted, 0 found files, 2 named streams, 1 folder; 0 failed; 9000 bytes, of "
                  "them 4096 in holes, not written"},
         }) {
        RoadTotals totals;
        totals.volumes = c.volumes;
        totals.live = c.live;
        totals.deleted = c.deleted;
        totals.found = c.found;
        totals.streams = c.streams;
        totals.folders = c.folders;
        totals.failed = c.failed;
        totals.bytes = c.bytes;
        totals.holes = c.holes;
        EXPECT_EQ(RoadSummary(totals), c.said);
    }
}

// The road over the FAT32 fixture, once per test: the array, its volume
// and a plain local VFS.
struct Road {
    if_ptr<IRDriveArray> array;
    std::vector<RoadVolume> volumes;
    if_ptr<IRVfs> vfs;
};

bool OpenRoad(const std::string& image, Road& road)
{
    StartRoadEngine();
    road.array.attach(CreateDriveArray());
    if (!road.array) return false;
    const int32_t drive = AddRoadSource(road.array.get(), image);
    bool recognisedAny = false;
    if (drive >= 0) road.volumes = ListRoadVolumes(road.array.get(), drive, "fat", &recognisedAny);
    road.vfs.attach(new (std::nothrow) CRVfsOverAbsLib(nullptr));
    return road.volumes.size() == 1 && road.vfs;
}

// What the listener is told of a recovery, in order: each file's shown
// name, state, bytes, size, time and target (below the target folder), and
// each progress report; and how many files came without their data, as
// those a worker wrote do.
class RecordingListener final : public RoadListener {
public:
    explicit RecordingListener(std::string target) : m_target(std::move(target)) {}
    void Recovered(const RoadFile& file) override
    {
        std::string target = Utf8(file.target, uint32_t(std::char_traits<char16_t>::length(file.target)));
        if (target.rfind(m_target, 0) == 0) target.erase(0, m_target.size());
        told.push_back(file.shown + " " + std::to_string(file.state) + " " + std::to_string(file.written) + " " +
                       std::to_string(file.size) + " " + std::to_string(file.modified) + " " + target + " " +
                       file.text);
        withoutData += file.data == nullptr ? 1 : 0;
    }
    void Progress(const RoadVolume&, uint64_t done, uint64_t count, const RoadTotals& totals) override
    {
        told.push_back("progress " + std::to_string(done) + "/" + std::to_string(count) + " " +
                       std::to_string(totals.failed) + " " + std::to_string(totals.bytes));
    }
    std::vector<std::string> told;
    uint64_t withoutData = 0;

private:
    std::string m_target;
};

// Each file below the folder: its path, size, modification time and bytes.
std::vector<std::string> TreeOf(const std::string& folder)
{
    std::vector<std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string path = entry.path().string().substr(folder.size());
        if (!entry.is_regular_file()) {
            tree.push_back(path + "/");
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        tree.push_back(path + " " + std::to_string(entry.last_write_time().time_since_epoch().count()) + " " + bytes);
    }
    std::sort(tree.begin(), tree.end());
    return tree;
}

std::string TotalsText(const RoadTotals& t)
{
    std::string text = std::to_string(t.live) + " " + std::to_string(t.deleted) + " " + std::to_string(t.found) + " " +
                       std::to_string(t.folders) + " " + std::to_string(t.failed) + " " + std::to_string(t.bytes);
    for (const std::string& failure : t.failures) text += "\n" + failure;
    return text;
}

// The three tests below run over the FAT32 fixture's road.
class ManyFilesRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"mkfs.fat", "mcopy", "mdel", "python3"}) {
            if (scan_tests::HaveTool(tool)) continue;
            if (scan_tests::UnderCi()) FAIL() << tool << " is missing (install it: scripts/packages.txt)";
            GTEST_SKIP() << tool << " is not installed";
        }
        image = ManyFilesImage();
        ASSERT_FALSE(image.empty()) << "the FAT32 fixture could not be made";
        ASSERT_TRUE(OpenRoad(image, road));
    }
    std::string image;
    Road road;
};

// Workers write a volume's files beside the road's own process: a recovery
// with three of them (the 3,000 files are two batches, so four half-batch
// chunks, two for the first worker) leaves the same tree and tells the
// listener the same files, outcomes and progress in the same order as one
// without, both into an empty target and again into the same target, where
// every name exists and each file takes its unique name.
TEST_F(ManyFilesRoad, WorkersWriteAndTellWhatARecoveryWithoutThemDoes)
{
    struct Run {
        explicit Run(uint32_t count) : workers(count) {}
        uint32_t workers;
        testsupport::ScratchDir target{"road-workers"};
        std::vector<std::string> told;
        std::vector<std::string> totals;
        uint64_t withoutData = 0;
    };
    Run runs[2] = {Run(0), Run(3)};
    TakeRoadWorkersStarted();
    for (Run& run : runs) {
        ASSERT_FALSE(run.target.Path().empty());
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(std::to_string(run.workers) + " workers, round " + std::to_string(round));
            RoadOptions options;
            options.target = run.target.Path();
            options.workers = run.workers;
            RoadTotals totals;
            RecordingListener listener(run.target.Path());
            ASSERT_TRUE(
                RecoverRoadVolume(road.array.get(), road.volumes[0], options, road.vfs.get(), totals, listener));
            EXPECT_EQ(TakeRoadWorkersStarted(), run.workers);
            EXPECT_EQ(totals.live + totals.deleted, 3000u);
            EXPECT_EQ(totals.failed, 0u);
            run.told.insert(run.told.end(), listener.told.begin(), listener.told.end());
            run.totals.push_back(TotalsText(totals));
            run.withoutData += listener.withoutData;
        }
    }
    EXPECT_EQ(runs[0].withoutData, 0u);
    EXPECT_GT(runs[1].withoutData, 3000u) << "the workers wrote most files of both rounds";
    EXPECT_EQ(runs[1].totals, runs[0].totals);
    ASSERT_EQ(runs[1].told.size(), runs[0].told.size());
    for (size_t i = 0; i < runs[0].told.size(); ++i) ASSERT_EQ(runs[1].told[i], runs[0].told[i]) << "report " << i;
    const std::vector<std::string> alone = TreeOf(runs[0].target.Path());
    EXPECT_GT(alone.size(), 6000u);
    EXPECT_TRUE(TreeOf(runs[1].target.Path()) == alone) << "the trees differ";
}

// A target VFS on which a worker, once it has made `free` files, makes
// each further one only when the stop is set: whatever a loaded machine
// lets run first, the workers cannot write on past their first chunk
// before the stop comes.
class HoldingWorkerVfs final : public CRVfsOverAbsLib {
public:
    HoldingWorkerVfs(const std::atomic<bool>* stop, uint64_t free) noexcept
        : CRVfsOverAbsLib(nullptr), m_stop(stop), m_free(free)
    {
    }

    IRIOSequential* OpenFile(void* reserved, const char16_t* path, uint32_t openFlags,
                             uint32_t* osError) noexcept override
    {
        if ((openFlags & (kVfsOpenWrite | kVfsOpenCreate)) != 0 && getpid() != m_maker && ++m_made > m_free)
            while (!m_stop->load()) std::this_thread::yield();
        return CRVfsOverAbsLib::OpenFile(reserved, path, openFlags, osError);
    }

private:
    ~HoldingWorkerVfs() override = default;
    const pid_t m_maker = getpid();
    const std::atomic<bool>* m_stop;
    const uint64_t m_free;
    std::atomic<uint64_t> m_made{0};  // in a worker, the files it made
};

// An interrupt seen in the page shared with the workers stops them too: the
// recovery ends early, and every worker has ended before the road returns.
// Each batch of 256 files is one worker's; the stop is set when the first
// is reported, and the workers wait for it after their first batch, so a
// road whose workers went on would write all 3,000 files.
TEST_F(ManyFilesRoad, AnInterruptStopsTheWorkersBeforeTheRoadReturns)
{
    auto* stop = static_cast<std::atomic<bool>*>(ipc::MapPageSharedWithWorkers(sizeof(std::atomic<bool>)));
    ASSERT_NE(stop, nullptr);
    stop->store(false);
    testsupport::ScratchDir target("road-stop");
    ASSERT_FALSE(target.Path().empty());

    // The first batch reported sets the stop.
    class StoppingListener final : public RoadListener {
    public:
        explicit StoppingListener(std::atomic<bool>* stop) : m_stop(stop) {}
        void Progress(const RoadVolume&, uint64_t, uint64_t, const RoadTotals&) override { m_stop->store(true); }

    private:
        std::atomic<bool>* m_stop;
    } listener(stop);
    RoadOptions options;
    options.target = target.Path();
    options.workers = 3;
    options.batchFiles = 256;
    options.interrupted = stop;
    if_ptr<IRVfs> vfs(new (std::nothrow) HoldingWorkerVfs(stop, options.batchFiles));
    ASSERT_TRUE(vfs);
    RoadTotals totals;
    TakeRoadWorkersStarted();
    EXPECT_FALSE(RecoverRoadVolume(road.array.get(), road.volumes[0], options, vfs.get(), totals, listener));
    EXPECT_EQ(TakeRoadWorkersStarted(), 3u);
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a worker is still running";
    EXPECT_EQ(errno, ECHILD);
    uint64_t written = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(target.Path()))
        written += entry.is_regular_file() ? 1 : 0;
    EXPECT_GE(written, 256u);
    EXPECT_LT(written, 3000u) << "the workers went on after the interrupt";
}

// A target VFS on which the worker that opens `fatal` for writing dies at
// once, as a worker that crashes would.
class DyingWorkerVfs final : public CRVfsOverAbsLib {
public:
    explicit DyingWorkerVfs(std::u16string fatal) noexcept : CRVfsOverAbsLib(nullptr), m_fatal(std::move(fatal)) {}

    IRIOSequential* OpenFile(void* reserved, const char16_t* path, uint32_t openFlags,
                             uint32_t* osError) noexcept override
    {
        const std::u16string_view name(path);
        if (getpid() != m_maker && name.size() >= m_fatal.size() &&
            name.substr(name.size() - m_fatal.size()) == m_fatal)
            raise(SIGKILL);
        return CRVfsOverAbsLib::OpenFile(reserved, path, openFlags, osError);
    }

private:
    ~DyingWorkerVfs() override = default;
    const pid_t m_maker = getpid();
    const std::u16string m_fatal;
};

// The first file the listing of a volume names (below its kind folder).
class FirstListed final : public RoadListener {
public:
    void Listed(const RoadFile& file) override
    {
        if (first.empty()) first = file.shown.substr(file.shown.find('/'));
    }
    std::string first;
};

// A worker that dies leaves no file of its chunk reported as recovered:
// each one it did not report is a failure that says so, and the road
// writes the rest of that worker's share itself.
TEST_F(ManyFilesRoad, TheFilesOfAWorkerThatDiedAreFailuresAndItsLaterShareIsWritten)
{
    RoadOptions list;
    list.list = true;
    RoadTotals listed;
    FirstListed first;
    ASSERT_TRUE(RecoverRoadVolume(road.array.get(), road.volumes[0], list, nullptr, listed, first));
    ASSERT_FALSE(first.first.empty());

    // The first file is the first of the first chunk, the first worker's.
    if_ptr<IRVfs> vfs(new (std::nothrow) DyingWorkerVfs(RoadText(first.first)));
    testsupport::ScratchDir target("road-dying");
    ASSERT_FALSE(target.Path().empty());
    RoadOptions options;
    options.target = target.Path();
    options.workers = 3;
    RoadTotals totals;
    QuietListener listener;
    TakeRoadWorkersStarted();
    ASSERT_TRUE(RecoverRoadVolume(road.array.get(), road.volumes[0], options, vfs.get(), totals, listener));
    EXPECT_EQ(TakeRoadWorkersStarted(), 3u);
    EXPECT_EQ(totals.failed, kBatchFiles / 2) << "the first chunk, half a batch";
    ASSERT_FALSE(totals.failures.empty());
    EXPECT_NE(totals.failures[0].find("ended before it reported"), std::string::npos) << totals.failures[0];
    uint64_t written = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(target.Path()))
        written += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(written, 3000u - kBatchFiles / 2);
}

// Files right in a kind folder (a FAT32 volume of 3,000 files in its root)
// go to the workers too: the kind folder is made before them, so that it is
// known by its identity.
TEST(RecoveryRoad, FilesRightInAKindFolderAreSharedWithWorkersToo)
{
    for (const char* tool : {"mkfs.fat", "mcopy", "python3"}) {
        if (scan_tests::HaveTool(tool)) continue;
        if (scan_tests::UnderCi()) FAIL() << tool << " is missing (install it: scripts/packages.txt)";
        GTEST_SKIP() << tool << " is not installed";
    }
    const std::string image = testsupport::MadeOnce(
        "road-fat-root-3000",
        "mkdir -p \"$1.files\" && python3 -c \"import sys\nfor i in range(3000): open(sys.argv[1] + '/f%04d.bin' % i, "
        "'wb').write(bytes([i % 256]) * 512)\" \"$1.files\" && mkfs.fat -C -F 32 \"$1\" 65536 && mcopy -i \"$1\" "
        "\"$1.files\"/* ::/ && rm -rf \"$1.files\"",
        {});
    ASSERT_FALSE(image.empty()) << "the FAT32 fixture could not be made";
    Road road;
    ASSERT_TRUE(OpenRoad(image, road));
    testsupport::ScratchDir target("road-root");
    ASSERT_FALSE(target.Path().empty());
    RoadOptions options;
    options.target = target.Path();
    options.workers = 3;
    RoadTotals totals;
    RecordingListener listener(target.Path());
    TakeRoadWorkersStarted();
    ASSERT_TRUE(RecoverRoadVolume(road.array.get(), road.volumes[0], options, road.vfs.get(), totals, listener));
    EXPECT_EQ(TakeRoadWorkersStarted(), 3u);
    EXPECT_EQ(totals.live, 3000u);
    EXPECT_EQ(totals.failed, 0u);
    EXPECT_EQ(listener.withoutData, 3000u) << "files the main process wrote itself";
}

// Which files a recovery with workers lets be written in any order: a name
// no other file of its folder may be taken for, in a folder whose names are
// all plain ASCII; a folder known by its identity only.
TEST(RecoveryRoad, FilesFreeOfOrderAreThoseNoOtherNameOfTheirFolderCanMeet)
{
    struct Case {
        uint64_t folder;
        const char16_t* name;
        bool free;
    };
    const Case cases[] = {
        {1, u"a.txt", false},  // the same as "A.TXT" where case does not count
        {1, u"A.TXT", false},         {1, u"b.txt", true},  {1, u"b2.txt", true},      {2, u"b.txt", false},
        {2, u"b.txt ", false},                               // dots and spaces at the end drop on FAT targets
        {2, u"c.txt", true},          {3, u"d.txt", false},  // a name beyond ASCII binds its whole folder
        {3, u"\u00e9.txt", false},    {4, u"e.txt", false},  // so do unique names, short aliases and stream side files
        {4, u"e.Id_7.txt", false},    {5, u"f.txt", false}, {5, u"FILE~1.TXT", false}, {6, u"g.txt", false},
        {6, u"g.txt.$data.s", false}, {7, u"h.txt", true},  // the same name in another folder is free
        {0, u"i.txt", false},                               // a folder of unknown identity
    };
    std::vector<std::pair<uint64_t, std::u16string>> files;
    for (const Case& c : cases) files.emplace_back(c.folder, c.name);
    const std::vector<bool> free = RoadFilesFreeOfOrder(files);
    ASSERT_EQ(free.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(free[i], cases[i].free) << Utf8(files[i].second.data(), uint32_t(files[i].second.size()));
    // Over 200 units binds too: unique names cut such a name's end.
    bool binds = false;
    TargetNameOrderKey(std::u16string(201, u'x'), &binds);
    EXPECT_TRUE(binds);
    TargetNameOrderKey(std::u16string(200, u'x'), &binds);
    EXPECT_FALSE(binds);
}

// A worker's message as the road reads it: the files it carries, in its
// order, and nothing of a message cut short, of one whose record claims a
// text beyond the bounds or whose bytes run past its last file, past the
// files before the fault; a place the road refuses ends the message.
TEST(RecoveryRoad, AWorkersMessageIsReadAsHostileInput)
{
    const std::u16string target = u"/t/p0-fat32/live/a.txt";
    WorkerMessage builder;
    builder.Add({{3, 0, 10, 2, 12, 99}, "p0-fat32/live/a.txt", target, ""});
    builder.Add({{5, 0xC0000001, 0, 0, 7, 0}, "p0-fat32/live/b.txt", u"", "cannot read"});
    const std::string whole = builder.Take();
    const std::string body = whole.substr(sizeof(uint32_t));  // what ReceiveWorkerMessage keeps
    std::string beyond = body;
    const uint32_t tooLong = (1u << 20) + 1;
    std::memcpy(beyond.data() + sizeof(uint32_t) + 40, &tooLong, sizeof tooLong);  // the first record's shown length
    struct Case {
        const char* what;
        std::string message;
        bool refuseSlot5;
        bool whole;
        size_t files;
    };
    const Case cases[] = {
        {"whole", body, false, true, 2},
        {"cut inside its last text", body.substr(0, body.size() - 3), false, false, 1},
        {"cut inside its first record", body.substr(0, 20), false, false, 0},
        {"bytes after its last file", body + "x", false, false, 2},
        {"a text beyond the bounds", beyond, false, false, 0},
        {"a place the road refuses", body, true, false, 1},
    };
    const std::vector<std::string> all = {"3 0 10 12 p0-fat32/live/a.txt /t/p0-fat32/live/a.txt ",
                                          "5 3221225473 0 7 p0-fat32/live/b.txt  cannot read"};
    for (const Case& c : cases) {
        std::vector<std::string> taken;
        const bool read = ReadWorkerMessage(c.message, [&](const WorkerFileReport& file) {
            if (c.refuseSlot5 && file.outcome.slot == 5) return false;
            taken.push_back(std::to_string(file.outcome.slot) + " " + std::to_string(file.outcome.state) + " " +
                            std::to_string(file.outcome.written) + " " + std::to_string(file.outcome.size) + " " +
                            std::string(file.shown) + " " + Utf8(file.target.data(), uint32_t(file.target.size())) +
                            " " + std::string(file.text));
            return true;
        });
        EXPECT_EQ(read, c.whole) << c.what;
        EXPECT_EQ(taken, std::vector<std::string>(all.begin(), all.begin() + ptrdiff_t(c.files))) << c.what;
    }
    uint32_t length = 0;
    std::memcpy(&length, whole.data(), sizeof length);
    EXPECT_EQ(length, body.size());
}

// The workers of a recovery are counted from the CPUs the process may run
// on, as the README says: none on one CPU, one for each CPU but one up to
// seven; a mask of one CPU on a large machine starts none.
TEST(RecoveryRoad, WorkersAreCountedFromTheCpusOfTheAffinityMask)
{
    const std::pair<uint32_t, uint32_t> rule[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {8, 7}, {9, 7}, {64, 7}};
    for (const auto& [cpus, workers] : rule) EXPECT_EQ(RoadWorkersForCpus(cpus), workers) << cpus << " CPUs";
    for (const auto& [cpus, workers] : {std::pair<int, uint32_t>{1, 0}, {2, 1}}) {
        testsupport::ScopedCpuMask mask(cpus);
        if (!mask.Applied()) {
            if (cpus == 1) FAIL() << "the thread's mask could not be narrowed to one CPU";
            GTEST_SKIP() << "the process may run on one CPU only";
        }
        EXPECT_EQ(RoadWorkersForThisProcess(), workers) << "under a mask of " << cpus << " CPUs";
    }
}

}  // namespace

namespace {

// A target file whose first write sets the stop flag and returns only once
// the road has cancelled the file being written for it.
class InterruptingFile final : public testsupport::ForwardingFile {
public:
    InterruptingFile(IRIOSequential* inner, std::atomic<bool>* stop) noexcept : ForwardingFile(inner), m_stop(stop) {}

    uint32_t WriteNext(const void* buffer, uint32_t length, IoErrorTriple* error) noexcept override
    {
        if (!m_stop->exchange(true)) {
            // The stop is an event the road watches for: the write goes on
            // once it has been seen, however loaded the machine is.
            const uint64_t before = RoadCancelsSent();
            while (RoadCancelsSent() == before) std::this_thread::yield();
        }
        return ForwardingFile::WriteNext(buffer, length, error);
    }

private:
    ~InterruptingFile() override = default;

    std::atomic<bool>* m_stop;
};

class InterruptingVfs final : public CRVfsOverAbsLib {
public:
    explicit InterruptingVfs(std::atomic<bool>* stop) noexcept : CRVfsOverAbsLib(nullptr), m_stop(stop) {}

    IRIOSequential* OpenFile(void* reserved, const char16_t* path, uint32_t openFlags,
                             uint32_t* osError) noexcept override
    {
        IRIOSequential* file = CRVfsOverAbsLib::OpenFile(reserved, path, openFlags, osError);
        if (file == nullptr || (openFlags & (kVfsOpenWrite | kVfsOpenCreate)) == 0) return file;
        return new (std::nothrow) InterruptingFile(file, m_stop);
    }

private:
    ~InterruptingVfs() override = default;
    std::atomic<bool>* m_stop;
};

}  // namespace

// An interrupt stops the file being written, not only the files after it:
// of a 4 MiB file, the interrupt that comes with its first piece leaves
// nothing on the target (what was written is removed), the file after it
// is never made, the listener is told the file was interrupted, and the
// road answers that it stopped.
TEST(RecoveryRoad, AnInterruptStopsTheFileBeingWritten)
{
    for (const char* tool : {"mkfs.fat", "mcopy", "python3"}) {
        if (scan_tests::HaveTool(tool)) continue;
        if (scan_tests::UnderCi()) FAIL() << tool << " is missing (install it: scripts/packages.txt)";
        GTEST_SKIP() << tool << " is not installed";
    }
    testsupport::ScratchDir work("road-interrupt");
    ASSERT_FALSE(work.Path().empty());
    const std::string image = work.Path() + "/fat16.img";
    ASSERT_EQ(scan_tests::RunTool("cd '" + work.Path() +
                                  "' && python3 -c \"open('big.bin','wb').write(bytes(range(256)) * 16384)\" && "
                                  "echo small > small.txt && mkfs.fat -C -F 16 fat16.img 16384 >/dev/null && "
                                  "mcopy -i fat16.img big.bin ::/BIG.BIN && mcopy -i fat16.img small.txt ::/SMALL.TXT "
                                  "&& echo ok"),
              "ok\n");
    Road road;
    ASSERT_TRUE(OpenRoad(image, road));
    std::atomic<bool> stop{false};
    if_ptr<IRVfs> vfs(new (std::nothrow) InterruptingVfs(&stop));
    const std::string target = work.Path() + "/out";
    std::filesystem::create_directories(target);
    RoadOptions options;
    options.target = target;
    options.interrupted = &stop;
    RoadTotals totals;
    RecordingListener listener(target);
    EXPECT_FALSE(RecoverRoadVolume(road.array.get(), road.volumes[0], options, vfs.get(), totals, listener));
    EXPECT_TRUE(stop.load());
    uint64_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(target))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 0u) << "a file was written on after the interrupt";
    ASSERT_FALSE(listener.told.empty());
    EXPECT_EQ(listener.told[0].rfind("p0-fat16/live/BIG.BIN 131072 0 4194304 ", 0), 0u) << listener.told[0];
    EXPECT_NE(listener.told[0].find("interrupted"), std::string::npos) << listener.told[0];
}

// A volume whose entries read differently on the last pass than on the
// first (here a file deleted while the road lists the volume) is not left
// without a word: the files read before that point are listed or written,
// the rest counted failed with the reason, and the summary's kinds count
// only the files reported, so that listed and failed add up to the files
// the first pass found.
TEST(RecoveryRoad, AVolumeThatReadsDifferentlyOnTheLastPassCountsItsUnreportedFilesFailed)
{
    for (const char* tool : {"mkfs.fat", "mcopy", "mdel", "python3"}) {
        if (scan_tests::HaveTool(tool)) continue;
        if (scan_tests::UnderCi()) FAIL() << tool << " is missing (install it: scripts/packages.txt)";
        GTEST_SKIP() << tool << " is not installed";
    }
    // 40 files, 8 to a folder, a batch of 8: the 21st, in the third
    // folder, is deleted when the first batch is reported, before the
    // last pass reads that folder.
    class DeletingListener final : public RoadListener {
    public:
        explicit DeletingListener(std::string image) : m_image(std::move(image)) {}
        void Listed(const RoadFile& file) override { Told(file); }
        void Recovered(const RoadFile& file) override { Told(file); }
        uint64_t told = 0;

    private:
        void Told(const RoadFile&)
        {
            if (told++ != 0) return;
            EXPECT_EQ(scan_tests::RunTool("MTOOLS_SKIP_CHECK=1 mdel -i '" + m_image + "' ::/D2/F0020.BIN && echo ok"),
                      "ok\n");
        }
        std::string m_image;
    };
    for (const bool list : {true, false}) {
        SCOPED_TRACE(list ? "listing" : "recovery");
        testsupport::ScratchDir work("road-changed");
        ASSERT_FALSE(work.Path().empty());
        const std::string image = work.Path() + "/fat16.img";
        ASSERT_EQ(
            scan_tests::RunTool("cd '" + work.Path() +
                                "' && python3 -c \"import os\nfor i in range(40): os.makedirs('files/D%d' % (i // 8), "
                                "exist_ok=True); open('files/D%d/F%04d.BIN' % (i // 8, i), 'wb').write(bytes([i]) "
                                "* 700)\" && mkfs.fat -C -F "
                                "16 fat16.img 16384 >/dev/null && MTOOLS_SKIP_CHECK=1 mcopy -i fat16.img "
                                "files/* ::/ && echo ok"),
            "ok\n");
        Road road;
        ASSERT_TRUE(OpenRoad(image, road));
        const std::string target = work.Path() + "/out";
        std::filesystem::create_directories(target);
        RoadOptions options;
        options.list = list;
        options.target = target;
        options.batchFiles = 8;
        RoadTotals totals;
        DeletingListener listener(image);
        EXPECT_FALSE(RecoverRoadVolume(road.array.get(), road.volumes[0], options, road.vfs.get(), totals, listener));
        EXPECT_GE(listener.told, 16u) << "the files of the folders read before the delete";
        EXPECT_LT(listener.told, 40u);
        EXPECT_EQ(totals.live + totals.deleted, listener.told);
        EXPECT_EQ(totals.failed + listener.told, 40u);
        ASSERT_EQ(totals.failures.size(), 1u);
        EXPECT_EQ(totals.failures[0], "p0-fat16 (" + std::to_string(40 - listener.told) + " files " +
                                          (list ? "not listed" : "not written") +
                                          ": the volume's entries read differently on a later pass)");
    }
}
