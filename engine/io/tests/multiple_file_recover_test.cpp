/*
 * Runs sets of files through the recovery object and checks what lands on disk, the state of the
 * set and of its items, the log lines and the progress. A test builds records with Record(), hands
 * them to SetFiles, which returns the total to be written, then calls RecoverAll and reads the
 * results. Records hold bare pointers, so the paths and sources behind them have to live until the
 * run is over. The sources range from plain chunked data to one that cancels the run in the middle
 * of a read, one that claims an impossible size and a volume that counts questions.
 */
#include "engine/io/multiple_file_recover.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>

#include "engine/io/file_std.h"
#include "engine/io/filled_io.h"
#include "engine/io/tests/io_test_support.h"
#include "engine/io/tests/log_capture_support.h"
#include "engine/io/tests/recover_test_support.h"
#include "engine/io/vfs_over_abs_lib.h"
#include "engine/runtime/status_codes.h"

namespace {

using namespace recover_test;

// A memory source that runs an action at its first read (standing for
// the user interface cancelling while the file is copied).
class ActionSource final : public CRFileStd {
public:
    explicit ActionSource(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    ~ActionSource() override { DestroyBase(); }
    bool ProvidesDynInfo(InfoId) noexcept override { return false; }
    uint32_t GetAccessMode() noexcept override { return kIoAccessRead; }
    int64_t GetSize() noexcept override { return int64_t(m_bytes.size()); }
    uint32_t WriteImpl(const void*, int64_t, uint32_t, CRIoStatus*) noexcept override { return 0; }
    // Does no clipping of its own: the range asked for has to lie within GetSize(), or the copy
    // runs past the bytes.
    uint32_t ReadImpl(void* buffer, int64_t offset, uint32_t length, CRIoStatus*) noexcept override
    {
        if (action) {
            // The action is moved out and the member cleared before it runs, so it happens once
            // even if it leads to another read. The explicit null is needed because a moved-from
            // std::function may still hold something.
            auto run = std::move(action);
            action = nullptr;
            run();
        }
        std::memcpy(buffer, m_bytes.data() + offset, length);
        return length;
    }
    std::function<void()> action;

private:
    std::vector<uint8_t> m_bytes;
};

// Gives a test a scratch folder, a local file system and an empty set that writes through it. The
// set is released before the file system it was created with.
class MultipleFileRecover : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.ok());
        vfs = CreateLocalVfs();
        set = CreateFileRecover(nullptr, vfs);
        ASSERT_NE(set, nullptr);
    }
    void TearDown() override
    {
        set->Release();
        vfs->Release();
    }
    // Builds a record whose target is `name` in the scratch folder. The record borrows the path
    // from `paths` and the source from the caller, who keeps the reference.
    RecoverFileRecord Record(const std::string& name, IRIO* source, uint32_t options = 0)
    {
        paths.push_back(W(folder / name));
        RecoverFileRecord record;
        record.options = options;
        record.targetPath = paths.back().c_str();
        record.sourceObject = source;
        return record;
    }
    uint32_t StateOf(int32_t index)
    {
        // GetItem hands over a reference, released below. A missing item returns 0, which is also
        // the state of a good file, so the EXPECT_NE is what reports it.
        IRSingleFileRecover* item = set->GetItem(nullptr, nullptr, index);
        EXPECT_NE(item, nullptr);
        const uint32_t state = item != nullptr ? item->GetState() : 0;
        if (item != nullptr) item->Release();
        return state;
    }

    ScratchFolder folder;
    IRVfs* vfs = nullptr;
    IRFileRecover* set = nullptr;
    // A deque because push_back leaves its elements where they are: records made earlier keep
    // pointing at their paths. A vector would move the strings when it grows, and short texts
    // stored inside them would move too.
    std::deque<std::u16string> paths;
};

TEST_F(MultipleFileRecover, EmptySetEndsAtOnce)
{
    // A null array counts as no files, whatever the count says.
    EXPECT_EQ(set->SetFiles(nullptr, 3), 0);
    EXPECT_EQ(set->GetCount(), 0u);
    set->RecoverAll();
    EXPECT_EQ(set->GetState(), 0u);
    EXPECT_EQ(set->GetItem(nullptr, nullptr, 0), nullptr);
}

TEST_F(MultipleFileRecover, AFileFailingItsCheckDoesNotStopTheOthers)
{
    const std::vector<uint8_t> a = Bytes(100000, 1);
    const std::vector<uint8_t> c = Bytes(5000, 2);
    if_ptr<IRIO> sourceA(NewChunkedSource(a));
    if_ptr<IRIO> sourceC(NewChunkedSource(c));
    RecoverFileRecord records[3] = {Record("a", sourceA.get(), kRecoverLogStart), Record("b", nullptr),
                                    Record("c", sourceC.get())};
    log_test::LogCapture capture;
    // The file without a source adds nothing to the total: 100000 + 5000.
    EXPECT_EQ(set->SetFiles(records, 3), 105000);
    set->RecoverAll();
    // The set keeps the failure of the second file although the third one ends well after it.
    EXPECT_EQ(set->GetState(), kStatusCantOpenRecoverSource);
    EXPECT_EQ(StateOf(0), 0u);
    EXPECT_EQ(StateOf(1), kStatusCantOpenRecoverSource);
    EXPECT_EQ(StateOf(2), 0u);
    EXPECT_EQ(ReadFileBytes(folder / "a"), a);
    EXPECT_EQ(ReadFileBytes(folder / "c"), c);
    EXPECT_EQ(
        capture.matching("Recovering file " + folder / "b" + " failed. Can't open file to be recovered (800).").size(),
        1u);
    // Option 0x100: the start line and the " OK." line; without it nothing for a good file.
    EXPECT_EQ(capture.matching("Recovering file " + folder / "a").size(), 2u);
    EXPECT_EQ(capture.matching("Recovering file " + folder / "a" + " OK.").size(), 1u);
    EXPECT_TRUE(capture.matching("Recovering file " + folder / "c").empty());
    EXPECT_EQ(set->GetTotalProgress(), 0xFFFF);
    int64_t done = 0;
    ASSERT_TRUE(set->GetInfo(DI_SIZE, CBufRef(&done, 8)));
    EXPECT_EQ(done, 105000);
}

// An existing target is the caller's to report when the file says so: the
// state stays 0x1E810000 (the caller writes the file again or reports it),
// and no failure line is logged for it; without the option, and for every
// other failure, the line is logged as before.
TEST_F(MultipleFileRecover, AnExistingTargetLeftToTheCallerLogsNoFailure)
{
    const std::vector<uint8_t> bytes = Bytes(3000, 3);
    if_ptr<IRIO> source(NewChunkedSource(bytes));
    for (const char* name : {"quiet", "told"}) WriteFileBytes(folder / name, "held before");
    // The third record carries the same option but has no source, which shows that the option
    // silences only the existing target and not other failures.
    RecoverFileRecord records[3] = {Record("quiet", source.get(), kRecoverExistsToCaller), Record("told", source.get()),
                                    Record("none", nullptr, kRecoverExistsToCaller)};
    log_test::LogCapture capture;
    set->SetFiles(records, 3);
    set->RecoverAll();
    EXPECT_EQ(StateOf(0), kStatusFileExists);
    EXPECT_EQ(StateOf(1), kStatusFileExists);
    EXPECT_EQ(StateOf(2), kStatusCantOpenRecoverSource);
    EXPECT_TRUE(capture.matching("Recovering file " + folder / "quiet").empty());
    EXPECT_EQ(capture.matching("Recovering file " + folder / "told" + " failed. The file exists").size(), 1u);
    EXPECT_EQ(capture.matching("Recovering file " + folder / "none" + " failed. ").size(), 1u);
    const std::string held = "held before";
    EXPECT_EQ(ReadFileBytes(folder / "quiet"), std::vector<uint8_t>(held.begin(), held.end())) << "the old file stays";
}

TEST_F(MultipleFileRecover, CancelDuringTheSecondFileLeavesTheThirdUntouched)
{
    const std::vector<uint8_t> a = Bytes(1000, 1);
    if_ptr<IRIO> sourceA(NewChunkedSource(a));
    // Four times 65536 bytes, so that a cancel during the first read leaves most of the file still
    // to be copied.
    auto* raw = new ActionSource(Bytes(4 * 65536, 2));
    if_ptr<IRIO> sourceB(static_cast<IRIO*>(TakeInterface(raw, IID_IRIO, true)));
    // `raw` stays valid only while sourceB holds its reference.
    raw->action = [this] { set->Cancel(); };
    if_ptr<IRIO> sourceC(NewChunkedSource(a));
    RecoverFileRecord records[3] = {Record("a", sourceA.get()), Record("b", sourceB.get()), Record("c", sourceC.get())};
    set->SetFiles(records, 3);
    set->RecoverAll();
    EXPECT_EQ(set->GetState(), kStatusCancelled);
    EXPECT_EQ(StateOf(0), 0u);
    EXPECT_EQ(StateOf(1), kStatusCancelled);
    // A file the run never reached keeps the in-progress state; it is not marked as cancelled.
    EXPECT_EQ(StateOf(2), kStatusInProgress);
    // The bytes of the read during which the cancel came are still written, 65536 of 262144, and
    // the partial file stays on disk.
    EXPECT_EQ(ReadFileBytes(folder / "b").size(), 65536u);
    EXPECT_FALSE(Exists(folder / "c"));
}

TEST_F(MultipleFileRecover, CancelBeforeTheRunIsHonoured)
{
    const std::vector<uint8_t> a = Bytes(1000, 1);
    if_ptr<IRIO> sourceA(NewChunkedSource(a));
    RecoverFileRecord records[1] = {Record("a", sourceA.get())};
    set->SetFiles(records, 1);
    // Cancelling after SetFiles but before RecoverAll must not be lost when the run starts.
    set->Cancel();
    set->RecoverAll();
    EXPECT_EQ(set->GetState(), kStatusCancelled);
    EXPECT_FALSE(Exists(folder / "a"));
    // The cancel was the run's: the next run goes ahead.
    set->RecoverAll();
    // The second run works from the records of the one SetFiles call, so the cancelled run must
    // leave them usable.
    EXPECT_EQ(set->GetState(), 0u);
    EXPECT_EQ(ReadFileBytes(folder / "a"), a);
}

// A file whose size field says 2^63-1 over one cluster: the set's total
// counts what will be written, the file alone fails with its cluster
// written, the others are recovered.
TEST_F(MultipleFileRecover, ASizeBeyondTheAllocationFailsThatFileAlone)
{
    const std::vector<uint8_t> a = Bytes(1584, 1);
    const std::vector<uint8_t> cluster = Bytes(4096, 2);
    if_ptr<IRIO> sourceA(NewChunkedSource(a));
    if_ptr<IRIO> memory(NewMemorySource(cluster));
    if_ptr<IRIO> huge(CreateChunkedFile(memory.get(), INT64_MAX));
    // QueryInterface returns a reference of its own, given back once the chunk is added.
    auto* chunks = static_cast<ITChunksAp<CRFileChunk>*>(huge->QueryInterface(IID_ChunksFile));
    ASSERT_TRUE(chunks->AppendChunk(CRFileChunk{kChunkStored, 0, 4096, 4096, 0, 0}));
    chunks->Release();
    if_ptr<IRIO> sourceC(NewChunkedSource(a));
    RecoverFileRecord records[3] = {Record("a", sourceA.get()), Record("huge", huge.get()), Record("c", sourceC.get())};
    // The huge file counts with its 4096 allocated bytes, giving 7264 in all. Its claimed size
    // would have pushed the total to the limit and kept the progress near zero.
    EXPECT_EQ(set->SetFiles(records, 3), 1584 + 4096 + 1584);
    set->RecoverAll();
    EXPECT_EQ(set->GetState(), kStatusCantReadRecoverSource);
    EXPECT_EQ(StateOf(0), 0u);
    EXPECT_EQ(StateOf(1), kStatusCantReadRecoverSource);
    EXPECT_EQ(StateOf(2), 0u);
    EXPECT_EQ(ReadFileBytes(folder / "a"), a);
    EXPECT_EQ(ReadFileBytes(folder / "huge"), cluster);
    EXPECT_EQ(ReadFileBytes(folder / "c"), a);
    int64_t done = 0;
    ASSERT_TRUE(set->GetInfo(DI_SIZE, CBufRef(&done, 8)));
    // The cluster written for the failed file counts as done, so the progress can still reach its
    // end.
    EXPECT_EQ(done, 1584 + 4096 + 1584);
    EXPECT_EQ(set->GetTotalProgress(), 0xFFFF);
}

// The files of a set lie on one volume, whose size costs an image an
// fstat: preparing the set asks it once, and the run (the checks, the
// reads) no more often for forty files than for one.
TEST_F(MultipleFileRecover, TheVolumeUnderASetIsAskedItsSizeOncePerPass)
{
    io_test::SizeCountingVolume* counted = nullptr;
    if_ptr<IRIO> volume(io_test::NewSizeCountingVolume(Bytes(64 * 1024, 3), &counted));
    // Recovers `files` files of 1000 bytes and returns how often the volume's size was asked,
    // first while preparing and then during the run.
    auto questions = [&](int files) {
        std::vector<if_ptr<IRIO>> sources;
        std::vector<RecoverFileRecord> records;
        for (int i = 0; i < files; ++i) {
            sources.emplace_back(CreateChunkedFile(volume.get(), 1000));
            auto* chunks = static_cast<ITChunksAp<CRFileChunk>*>(sources.back()->QueryInterface(IID_ChunksFile));
            // The chunks lie 1024 bytes apart; forty of them end at 40960, inside the volume's
            // 65536 bytes.
            EXPECT_TRUE(chunks->AppendChunk(CRFileChunk{kChunkStored, i * 1024, 1024, 1024, 0, 0}));
            chunks->Release();
            // The name includes the number of files, so the second call does not meet the target
            // left by the first and fail on an existing file.
            records.push_back(Record("f" + std::to_string(files) + "-" + std::to_string(i), sources.back().get()));
        }
        // Reset only now, so that questions asked while the sources were being built do not count.
        counted->sizeQuestions = 0;
        EXPECT_EQ(set->SetFiles(records.data(), uint32_t(files)), 1000 * files);
        const int preparing = counted->sizeQuestions;
        set->RecoverAll();
        EXPECT_EQ(set->GetState(), 0u);
        EXPECT_EQ(ReadFileBytes(folder / ("f" + std::to_string(files) + "-0")), Bytes(1000, 3));
        return std::vector<int>{preparing, counted->sizeQuestions - preparing};
    };
    const std::vector<int> one = questions(1);
    const std::vector<int> forty = questions(40);
    EXPECT_EQ(one[0], 1);
    EXPECT_EQ(forty[0], 1);
    // Only an upper bound: the run may ask a few times, but not more with more files.
    EXPECT_LE(forty[1], one[1]);
}

// Sizes whose sum leaves 64 bits: the total stops at the limit and the
// progress stays in range.
TEST_F(MultipleFileRecover, TotalsStopAtTheLimit)
{
    // The sum of the two sizes is about one and a half times INT64_MAX and would turn negative if
    // simply added. Nothing is recovered here, so the progress is still 0.
    if_ptr<IRIO> first(CreateFilledIo(INT64_MAX - 1000, 0, false));
    if_ptr<IRIO> second(CreateFilledIo(INT64_MAX / 2, 0, false));
    RecoverFileRecord records[2] = {Record("first", first.get()), Record("second", second.get())};
    EXPECT_EQ(set->SetFiles(records, 2), INT64_MAX);
    EXPECT_EQ(set->GetTotalProgress(), 0);
}

// Stands outside the fixture because the set is created without a file system. The source itself
// is good, yet the run ends with the can't-open-source state and leaves the folder empty.
TEST(MultipleFileRecoverWithoutTarget, WritesNothing)
{
    ScratchFolder folder;
    const std::vector<uint8_t> a = Bytes(10);
    if_ptr<IRIO> source(NewChunkedSource(a));
    // Kept in a local because the record stores only the pointer to its text.
    const std::u16string path = W(folder / "a");
    RecoverFileRecord record;
    record.targetPath = path.c_str();
    record.sourceObject = source.get();
    IRFileRecover* set = CreateFileRecover(nullptr, nullptr);
    set->SetFiles(&record, 1);
    set->RecoverAll();
    EXPECT_EQ(set->GetState(), kStatusCantOpenRecoverSource);
    EXPECT_TRUE(Listing(folder.path()).empty());
    set->Release();
}

}  // namespace
