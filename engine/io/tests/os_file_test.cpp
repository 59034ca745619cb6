/*
 * Checks file-backed I/O objects against real files in a temporary folder, opened by path or built
 * from a property set. A test opens an object, drives reads and writes through its interfaces, and
 * compares counts, status codes and bytes with the file on disk. PlacedFile ties a property set, a
 * container and an object together, so a test can change a property or see the object leave its
 * container. Failures come from a script installed as a transfer hook, which needs the object's
 * uid before the first transfer. The last tests cover a reopen under concurrent readers and the
 * factories.
 */
#include "engine/io/os_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/io/image_openers.h"
#include "engine/io/io_from_description.h"
#include "engine/io/tests/io_test_support.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/status_codes.h"
#include "platform/win32/last_error.h"
#include "platform/win32/tests/file_api_test_support.h"
#include "platform/win32/win_errors.h"

namespace {

using file_test::ReadText;
using file_test::TempFolder;
using file_test::W;
using file_test::WriteText;
using io_test::Pattern;

std::string Bytes(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The length is in bytes and counts the terminator: a path of 10 UTF-16 units is stored as (10 +
// 1) * 2 = 22 bytes. A failed assertion leaves just this helper, and the calling test runs on.
void StoreName(IRInfosRW* infos, InfoId id, const std::string& path)
{
    const std::u16string wide = W(path);
    ASSERT_TRUE(infos->SetInfo(id, CBufRef(wide.c_str(), uint32_t((wide.size() + 1) * 2)), 0, 0));
}

// The test hook: counts the transfers of one object and fails reads with
// chosen Win32 errors, as a device would.
struct TransferScript {
    // Selects the object the script applies to; transfers of other objects pass through
    // unrecorded. Set it from GetUid before the first transfer, or nothing is counted or failed.
    uint32_t uid = 0;
    // Held by the hook for the whole decision. The tests set and read the fields without it, so
    // they must do that between transfers.
    std::mutex lock;
    std::vector<uint32_t> readFailures;  // errors of the next reads, in order
    int64_t failFrom = -1;               // reads at or past this offset fail with tailError
    uint32_t tailError = 0;
    std::vector<std::pair<int64_t, uint32_t>> transfers;
    uint32_t alignmentViolations = 0;
    // 0 or 1 turns the alignment check off. A misaligned transfer is counted, not failed.
    uint32_t alignment = 0;

    // Static, because it is installed as a plain function pointer with the script as its context.
    // Returning true means the script has answered the transfer itself through done and osError;
    // returning false lets the real transfer go ahead.
    static bool Hook(void* context, uint32_t objectUid, bool write, int64_t offset, uint32_t count, uint32_t* done,
                     uint32_t* osError) noexcept
    {
        auto* self = static_cast<TransferScript*>(context);
        if (objectUid != self->uid) return false;
        std::lock_guard<std::mutex> guard(self->lock);
        // Recorded before any failure is decided, so a failed attempt counts as well.
        // LostMediumReopensOnceAndReads relies on this when it expects two transfers.
        self->transfers.push_back({offset, count});
        // One transfer adds at most one violation, even when both its offset and its count are
        // off.
        if (self->alignment > 1 && (offset % self->alignment != 0 || count % self->alignment != 0))
            ++self->alignmentViolations;
        // A read that merely touches the boundary from below passes; one that crosses it is cut
        // there. With failFrom 3072, a read of 2048 at 2048 reports 1024 bytes done and tailError,
        // and a read at 3072 reports 0. This test comes first, so a tail failure uses up no entry
        // of readFailures.
        if (!write && self->failFrom >= 0 && offset + count > self->failFrom) {
            *done = offset >= self->failFrom ? 0 : uint32_t(self->failFrom - offset);
            *osError = self->tailError;
            return true;
        }
        // One read takes one entry from the front and moves no bytes. Once the list is empty,
        // reads pass again, which is how a retry can succeed after a single queued error. Writes
        // leave the list alone.
        if (!write && !self->readFailures.empty()) {
            *osError = self->readFailures.front();
            self->readFailures.erase(self->readFailures.begin());
            *done = 0;
            return true;
        }
        return false;
    }
};

// Keeps the script installed for one scope. The hook holds a pointer to the script, so declare the
// script first: locals are destroyed in reverse order, and the hook is then gone before the script
// is. The destructor clears the hook instead of restoring an earlier one, so two of these must not
// be nested.
class ScopedTransferHook {
public:
    explicit ScopedTransferHook(TransferScript* script) { SetOsFileTransferHook(&TransferScript::Hook, script); }
    ~ScopedTransferHook() { SetOsFileTransferHook(nullptr, nullptr); }
};

// A drive-like object over a file: its own error table names a lost medium
// the way the drive objects do, everything else as a plain OS file.
class TestDrive final : public CROSFile {
public:
    TestDrive(IRInfos* infos, bool* ok) noexcept : CROSFile(infos, ok) {}

    // Decides by the last OS error, so nothing that could change that error may run between the
    // failed transfer and this call. A null status goes to the base class as well.
    void MapOsError(CRIoStatus* status, bool write) noexcept override
    {
        if (status != nullptr && (LastOsError() == ERROR_NOT_READY || LastOsError() == ERROR_DEV_NOT_EXIST)) {
            status->statusCode = kStatusMediaRemoved;
            return;
        }
        CROSFile::MapOsError(status, write);
    }

protected:
    // Protected because the object is reference counted: it ends through Release, and a local
    // variable or a direct delete does not compile.
    ~TestDrive() override = default;
};

// An object built from a property set and placed in a container that
// answers the set, as a drive entry holds its I/O object.
template <class File = CROSFile>
struct PlacedFile {
    // The access mode and the name have to be in the set before the object is built, because its
    // constructor opens the file from them.
    explicit PlacedFile(uint32_t accessMode, const std::string& path)
    {
        infos = CreateDynInfos();
        SetInfoDword(infos, DI_ACCESS_MODE, &accessMode);
        StoreName(infos, DI_OS_OBJ_NAME, path);
        container = io_test::NewContainer();
        container->ownInfos = static_cast<IRInfosRW*>(infos->QueryInterface(IID_IRInfosRW));
        // A failed open is reported through ok while the object itself still exists. Tests that
        // need an open file therefore check ok first, and the destructor can release the object
        // either way.
        file = new (std::nothrow) File(infos, &ok);
        // Gives the object its way to the container. The lost-medium test observes the result in
        // the container's removals.
        file->SetRedirect(container, 0, kRedirectLocalThenForward);
        io = file->IoPart();
    }
    // The set's link to the file is cut first, so no notice can go to an object that is being
    // released. The file goes before the container and the set it was built on.
    ~PlacedFile()
    {
        if (infosObj != nullptr) {
            infosObj->SetRedirect(nullptr, -1, kRedirectLocalThenForward);
            infosObj->Release();
        }
        file->Release();
        container->Release();
        infos->Release();
    }
    // Lets the set's notices reach the object, so its writes go through
    // ApplyDynInfo.
    void ConnectNotices()
    {
        // The reference taken here is kept until the destructor gives it back, so call this once
        // per object. Values stored before the call, such as the first access mode, raise no
        // notice to the file.
        infosObj = static_cast<IRObj*>(infos->QueryInterface(IID_IRObj));
        infosObj->SetRedirect(file, 0, kRedirectLocalThenForward);
    }

    IRInfosRW* infos = nullptr;
    // Null until ConnectNotices runs, which tells the destructor whether there is a link to undo.
    IRObj* infosObj = nullptr;
    io_test::TestContainer* container = nullptr;
    File* file = nullptr;
    IRIO* io = nullptr;  // the file's part, no reference of its own
    // Stays false unless the object's constructor reports success.
    bool ok = false;
};

class OsFileTest : public ::testing::Test {
protected:
    std::string MakeFile(const std::string& name, const std::vector<uint8_t>& content)
    {
        const std::string path = dir / name;
        WriteText(path, Bytes(content));
        return path;
    }

    TempFolder dir;
};

// ---------------------------------------------------------------------------
// Opened by path

TEST_F(OsFileTest, ByPathReadsThroughBothInterfacesInPieces)
{
    const std::vector<uint8_t> content = Pattern(10000, 3);
    const std::string path = MakeFile("data.bin", content);
    // A value no successful open gives, so the zero checked below must have been written by the
    // call.
    uint32_t error = 77;
    IRIOSequential* sequential = CreateOsFileByPath(W(path).c_str(), kAbsOpenRead, nullptr, &error);
    ASSERT_NE(sequential, nullptr);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(sequential->GetOpenFlags(), kIoAccessRead);
    EXPECT_EQ(sequential->GetSize(), 10000);

    auto* io = static_cast<IRIO*>(sequential->QueryInterface(IID_IRIO));
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->GetAccessMode(), kIoAccessRead);
    EXPECT_EQ(io->GetSize(), 10000);
    std::vector<uint8_t> random;
    // Pieces of 999 bytes fall on no convenient boundary. Eleven reads cover the file, and the
    // last one, at 9990, brings just 10 bytes.
    for (int64_t at = 0; at < 10000; at += 999) {
        std::vector<uint8_t> piece = io_test::ReadAll(io, at, 999);
        random.insert(random.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(random, content);

    // Random reads move the file's one position: the stream starts again.
    EXPECT_EQ(sequential->Seek(0, 0), 0);
    std::vector<uint8_t> streamed(content.size() + 100);
    uint32_t total = 0;
    IoErrorTriple triple;
    uint32_t got;
    while ((got = sequential->ReadNext(streamed.data() + total, 1024, &triple)) == 1024) total += got;
    // The loop ends on the first piece that is not full, without adding it. Nine full pieces make
    // 9216 bytes, and the 784 left over are added here to reach 10000.
    total += got;
    streamed.resize(total);
    EXPECT_EQ(streamed, content);
    // The last piece came up short at the end of the file.
    EXPECT_EQ(triple.osError, kAbsShortReadError);
    EXPECT_EQ(triple.statusCode, kStatusFailed);
    EXPECT_EQ(sequential->Tell(), 10000);
    // Origin 2 counts from the end: 10000 - 10 = 9990.
    EXPECT_EQ(sequential->Seek(-10, 2), 9990);
    EXPECT_EQ(sequential->Seek(5, 7), 5);  // an unknown origin counts from the start

    // QueryInterface took a reference of its own, so both pointers have to be released.
    io->Release();
    sequential->Release();
}

// A read inside the size the object saw last is not preceded by a size
// query: the file growing or shrinking under an open object must still read
// as a freshly opened object (which asks the size first) reads it.
TEST_F(OsFileTest, ReadsFollowAFileThatGrowsOrShrinksUnderIt)
{
    const std::vector<uint8_t> content = Pattern(8192, 5);
    // The file starts with the first half of the pattern; the second half is appended later, so a
    // correct read of the grown file matches the whole pattern.
    const std::string path = MakeFile("changing.bin", std::vector<uint8_t>(content.begin(), content.begin() + 4096));
    IRIOSequential* sequential = CreateOsFileByPath(W(path).c_str(), kAbsOpenRead, nullptr, nullptr);
    ASSERT_NE(sequential, nullptr);
    auto* io = static_cast<IRIO*>(sequential->QueryInterface(IID_IRIO));
    ASSERT_NE(io, nullptr);
    // Reads up to the old end once, so the object has worked with a size of 4096 before the file
    // changes.
    EXPECT_EQ(io_test::ReadAll(io, 0, 4096).size(), 4096u);

    struct Read {
        int64_t offset;
        uint32_t length;
    };
    // Repeats every read on the long-open object and on one opened just now, and wants the same
    // count, bytes, status code and text from both. The freshly opened object sets the standard,
    // so no expected numbers are listed here.
    auto sameAsFresh = [&](const char* what, std::initializer_list<Read> reads) {
        IRIOSequential* fresh = CreateOsFileByPath(W(path).c_str(), kAbsOpenRead, nullptr, nullptr);
        ASSERT_NE(fresh, nullptr);
        auto* freshIo = static_cast<IRIO*>(fresh->QueryInterface(IID_IRIO));
        for (const Read& r : reads) {
            SCOPED_TRACE(std::string(what) + " at " + std::to_string(r.offset) + "+" + std::to_string(r.length));
            CRIoStatus kept, opened;
            uint32_t keptGot = 0, openedGot = 0;
            const std::vector<uint8_t> a = io_test::ReadAll(io, r.offset, r.length, &kept, &keptGot);
            const std::vector<uint8_t> b = io_test::ReadAll(freshIo, r.offset, r.length, &opened, &openedGot);
            EXPECT_EQ(keptGot, openedGot);
            EXPECT_EQ(Bytes(a), Bytes(b));
            EXPECT_EQ(kept.statusCode, opened.statusCode);
            EXPECT_EQ(std::u16string(kept.statusText), std::u16string(opened.statusText));
        }
        freshIo->Release();
        fresh->Release();
    };

    // Grown to 8192 bytes: its new end is read.
    {
        // Appends through a descriptor of its own, so the open object is told nothing about the
        // change.
        const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, content.data() + 4096, 4096), 4096);
        close(fd);
    }
    // The reads start at the old end, run past the new end (6000 + 4000 is 1808 bytes beyond
    // 8192), cross the old end in one piece, and start exactly at the new end.
    sameAsFresh("grown", {{4096, 4096}, {6000, 4000}, {0, 8192}, {8192, 16}});
    EXPECT_EQ(Bytes(io_test::ReadAll(io, 0, 8192)), Bytes(content));
    // Shrunk to 5000 bytes: reads inside the old size come up short at the
    // new end, with a clear status, as the size cut gave them before.
    ASSERT_EQ(truncate(path.c_str(), 5000), 0);
    // With the end at 5000, the read at 4096 has 904 bytes left to find, the one at 4999 has a
    // single byte, and those at 5000 and 6000 have none.
    sameAsFresh("shrunk", {{4096, 4096}, {0, 8192}, {6000, 100}, {5000, 1}, {4999, 2}});
    io->Release();
    sequential->Release();
}

TEST_F(OsFileTest, ByPathSequentialEdgesAndFailedOpen)
{
    const std::string path = MakeFile("small.bin", Pattern(64));
    IRIOSequential* sequential = CreateOsFileByPath(W(path).c_str(), kAbsOpenRead | kAbsOpenWrite, nullptr, nullptr);
    ASSERT_NE(sequential, nullptr);
    EXPECT_EQ(sequential->GetOpenFlags(), kIoAccessRead | kIoAccessWrite);

    IoErrorTriple triple;
    // A leftover error is planted so that the empty read has to clear it, not merely leave it
    // alone.
    triple.osError = 5;
    // A null buffer is accepted when nothing is asked for. With a count of 5, as below, it is
    // refused as an invalid parameter.
    EXPECT_EQ(sequential->ReadNext(nullptr, 0, &triple), 0u);
    EXPECT_EQ(triple.osError, 0u);
    EXPECT_EQ(triple.statusCode, 0u);
    EXPECT_EQ(sequential->ReadNext(nullptr, 5, &triple), 0u);
    EXPECT_EQ(triple.osError, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(triple.statusCode, kStatusInvalidParameter);

    // Neither read above moved the position, so the four bytes land at the start of the file.
    EXPECT_EQ(sequential->WriteNext("abcd", 4, &triple), 4u);
    EXPECT_TRUE(sequential->Flush());
    EXPECT_EQ(ReadText(path).substr(0, 4), "abcd");
    sequential->Release();

    uint32_t error = 0;
    EXPECT_EQ(CreateOsFileByPath(W(dir / "missing.bin").c_str(), kAbsOpenRead, nullptr, &error), nullptr);
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
}

// ---------------------------------------------------------------------------
// Opened from a property set

TEST_F(OsFileTest, FromInfosHasNoSequentialPartAndRefusesWritesWhenReadOnly)
{
    const std::vector<uint8_t> content = Pattern(4096, 9);
    const std::string path = MakeFile("image.bin", content);
    PlacedFile<> placed(1, path);
    ASSERT_TRUE(placed.ok);
    EXPECT_EQ(placed.file->GetInterface(IID_IRIOSequential), nullptr);
    EXPECT_EQ(placed.file->OpenAccessBits(), kIoAccessRead);
    EXPECT_EQ(io_test::ReadAll(placed.io, 100, 1000),
              std::vector<uint8_t>(content.begin() + 100, content.begin() + 1100));

    CRIoStatus status;
    // The refusal shows up as a count of 0 with the status that EACCES gets in
    // ShortTransfersMapTheOsError, and the file keeps its bytes.
    EXPECT_EQ(placed.io->Write("xxxx", 0, 4, &status), 0u);
    EXPECT_EQ(status.statusCode, kStatusLogonRefused);  // access denied
    EXPECT_EQ(ReadText(path), Bytes(content));
}

TEST_F(OsFileTest, AccessModeAtConstruction)
{
    const std::string writable = MakeFile("rw.bin", Pattern(512));
    // A running program cannot be opened for writing, whoever runs it.
    const std::string readOnly = "/proc/self/exe";
    // openBits is what the file was really opened with, reported is what GetAccessMode answers.
    // They differ for mode 5 on a writable file: it is opened with 3 but reports 1. In every row
    // the reported value equals mode & 3.
    struct Case {
        uint32_t mode;
        bool writableFile;
        uint32_t openBits;
        uint32_t reported;
    } cases[] = {
        {1, true, 1, 1},  {3, true, 3, 3}, {5, true, 3, 1},  // read, and write when possible
        {5, false, 1, 1},                                    // refused: read-only, still reporting 1
        {4, true, 0, 0},                                     // never "create": only bits 0 and 1 reach the open
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.writableFile ? " writable" : " read-only"));
        PlacedFile<> placed(c.mode, c.writableFile ? writable : readOnly);
        // Mode 4 asks for neither reading nor writing, and this still counts as a successful
        // construction.
        EXPECT_TRUE(placed.ok);
        EXPECT_EQ(placed.file->OpenAccessBits(), c.openBits);
        EXPECT_EQ(placed.io->GetAccessMode(), c.reported);
    }
    // Opening with any of these modes must leave the content as it was, neither cut nor changed.
    EXPECT_EQ(ReadText(writable), Bytes(Pattern(512)));

    PlacedFile<> missing(1, dir / "none.bin");
    EXPECT_FALSE(missing.ok);
}

TEST_F(OsFileTest, SettingAccessModeReopensOrIsRefused)
{
    const std::vector<uint8_t> content = Pattern(1024, 1);
    const std::string path = MakeFile("rw.bin", content);
    {
        PlacedFile<> placed(1, path);
        placed.ConnectNotices();
        const uint32_t mode = 3;
        // The property write reaches the object through the link made by ConnectNotices, and its
        // result tells whether the object accepted the new mode. Without the link the set would
        // change and the file would stay as opened.
        EXPECT_TRUE(SetInfoDword(placed.infos, DI_ACCESS_MODE, &mode));
        EXPECT_EQ(placed.file->OpenAccessBits(), 3u);
        EXPECT_EQ(placed.io->GetAccessMode(), 3u);
        // A write that reaches the disk shows that the reopened file is writable, not just that
        // the bits say so.
        EXPECT_EQ(placed.io->Write("WXYZ", 8, 4, nullptr), 4u);
        EXPECT_EQ(ReadText(path).substr(8, 4), "WXYZ");
        // Asking less than the file is open with reopens nothing.
        const uint32_t readMode = 1;
        EXPECT_TRUE(SetInfoDword(placed.infos, DI_ACCESS_MODE, &readMode));
        EXPECT_EQ(placed.file->OpenAccessBits(), 3u);
        EXPECT_EQ(placed.io->GetAccessMode(), 1u);
    }
    {
        PlacedFile<> placed(1, "/proc/self/exe");
        ASSERT_TRUE(placed.ok);
        placed.ConnectNotices();
        const uint32_t mode = 3;
        // A running program cannot be opened for writing, so the reopen fails, and with it the
        // property write itself. The object has to go on with its old access.
        EXPECT_FALSE(SetInfoDword(placed.infos, DI_ACCESS_MODE, &mode));
        EXPECT_EQ(placed.file->OpenAccessBits(), 1u);
        EXPECT_EQ(placed.io->GetAccessMode(), 1u);
        // The old handle stayed open.
        uint8_t elf[4] = {};
        EXPECT_EQ(placed.io->Read(elf, 0, 4, nullptr), 4u);
        // The literal is split because a hex escape takes every hex digit that follows: written in
        // one piece, the E of ELF would become part of the escape.
        EXPECT_EQ(std::memcmp(elf,
                              "\x7f"
                              "ELF",
                              4),
                  0);
        // A refused reopen is no lost medium, so the object stays in its container.
        EXPECT_TRUE(placed.container->removals.empty());
    }
}

// ---------------------------------------------------------------------------
// Failures, lost media

TEST_F(OsFileTest, ShortTransfersMapTheOsError)
{
    const std::string path = MakeFile("err.bin", Pattern(2048));
    PlacedFile<> placed(1, path);
    ASSERT_TRUE(placed.ok);
    TransferScript script;
    // The uid exists once the object does, so the script is filled in after construction and
    // before the hook is installed.
    script.uid = placed.io->GetUid();
    ScopedTransferHook hook(&script);
    struct Case {
        int errnoValue;
        uint32_t status;
    } cases[] = {
        {EIO, kStatusReadFailed},        // no class of its own: the read failure
        {ENOMEDIUM, kStatusReadFailed},  // a plain file knows no lost medium
        {ENOENT, kStatusFileNotFound},
        {EACCES, kStatusLogonRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errnoValue);
        // One error is queued for one read. If the object retried, the second attempt would find
        // the list empty and return 16 bytes, so the count of 0 below also shows that a plain file
        // does not retry.
        script.readFailures = {ErrnoToWin32(c.errnoValue)};
        CRIoStatus status;
        uint8_t buffer[16];
        EXPECT_EQ(placed.io->Read(buffer, 0, 16, &status), 0u);
        EXPECT_EQ(status.statusCode, c.status);
        EXPECT_NE(status.statusText[0], 0);
    }
    EXPECT_TRUE(placed.container->removals.empty());
}

TEST_F(OsFileTest, LostMediumReopensOnceAndReads)
{
    const std::vector<uint8_t> content = Pattern(8192, 5);
    const std::string path = MakeFile("disk.img", content);
    PlacedFile<TestDrive> placed(1, path);
    ASSERT_TRUE(placed.ok);
    TransferScript script;
    script.uid = placed.io->GetUid();
    ScopedTransferHook hook(&script);

    for (int gone : {ENOMEDIUM, ENXIO, ENODEV}) {
        SCOPED_TRACE(gone);
        script.transfers.clear();
        // A single error: the first transfer fails, and the repeat after the reopen reaches the
        // real file.
        script.readFailures = {ErrnoToWin32(gone)};
        CRIoStatus status;
        EXPECT_EQ(io_test::ReadAll(placed.io, 512, 2048, &status),
                  std::vector<uint8_t>(content.begin() + 512, content.begin() + 2560));
        EXPECT_EQ(status.statusCode, 0u);
        EXPECT_EQ(script.transfers.size(), 2u);  // the failed one and the repeat after reopening
    }
    // A medium that came back after the reopen is no reason to leave the container.
    EXPECT_TRUE(placed.container->removals.empty());

    // Gone for good: the reopen fails too, and the object leaves its
    // container.
    StoreName(placed.infos, DI_OS_OBJ_NAME, dir / "unplugged.img");
    // ConnectNotices was not called, so the object learns of the new name when it reopens. No file
    // has that name, so the reopen fails.
    script.readFailures = {ErrnoToWin32(ENOMEDIUM)};
    CRIoStatus status;
    // Starts at 1 so that the 0 expected below must come from the read.
    uint32_t got = 1;
    io_test::ReadAll(placed.io, 0, 512, &status, &got);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(status.statusCode, kStatusMediaRemoved);
    EXPECT_FALSE(placed.container->removals.empty());
    // A second failure in the same transfer is not retried again.
    script.readFailures = {ErrnoToWin32(ENOMEDIUM), ErrnoToWin32(ENOMEDIUM)};
    // The name is valid again, so this time the reopen works and the repeated transfer is what
    // fails. Both queued errors are used, and the count of two transfers shows that there was no
    // third try.
    StoreName(placed.infos, DI_OS_OBJ_NAME, path);
    script.transfers.clear();
    CRIoStatus again;
    io_test::ReadAll(placed.io, 0, 512, &again, &got);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(again.statusCode, kStatusMediaRemoved);
    EXPECT_EQ(script.transfers.size(), 2u);
}

TEST_F(OsFileTest, AsynchronousRequestsAreRefused)
{
    const std::string path = MakeFile("async.bin", Pattern(512));
    PlacedFile<> placed(1, path);
    CRIoStatus status;
    // A completion callback is what makes the request asynchronous. It is refused with a count of
    // 0 instead of being carried out synchronously.
    status.completion = [](void*, uint32_t) noexcept {};
    status.completionContext = 1;
    uint8_t buffer[8];
    EXPECT_EQ(placed.io->Read(buffer, 0, 8, &status), 0u);
    EXPECT_EQ(status.statusCode, kStatusNotSupported);
}

TEST_F(OsFileTest, TailPastTheBoundaryIsReadTolerantly)
{
    const std::vector<uint8_t> content = Pattern(4096, 2);
    const std::string path = MakeFile("tail.bin", content);
    PlacedFile<> placed(1, path);
    TransferScript script;
    script.uid = placed.io->GetUid();
    // The file on disk is intact; the script alone makes everything from 3072 on unreadable.
    script.failFrom = 3072;
    script.tailError = ERROR_CRC;
    ScopedTransferHook hook(&script);

    // 0xEE differs from the fill byte 0x5A, so bytes the read never touched would stand out in the
    // comparison below.
    std::vector<uint8_t> buffer(2048, 0xEE);
    CRIoStatus status;
    const uint8_t fill[1] = {0x5A};
    status.fillPattern = fill;
    status.fillPatternLength = 1;
    // The read covers 2048 to 4096 with the boundary at 2560. The failure at 3072 lies past the
    // boundary, so it is forgiven: 1024 bytes of data are followed by 1024 bytes of the fill
    // pattern, and the full count is returned without an error.
    EXPECT_EQ(placed.file->ReadWithOptionalTail(2560, buffer.data(), 2048, 2048, &status), 2048u);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 1024),
              std::vector<uint8_t>(content.begin() + 2048, content.begin() + 3072));
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 1024, buffer.end()), std::vector<uint8_t>(1024, 0x5A));
    EXPECT_EQ(status.statusCode, 0u);
    EXPECT_EQ(status.hook, nullptr);

    // Before the boundary a failure ends the read.
    CRIoStatus strict;
    // With the boundary moved to 4096 the same failure at 3072 lies before it, so the read stops
    // after 3072 - 2048 = 1024 bytes and reports the error.
    EXPECT_EQ(placed.file->ReadWithOptionalTail(4096, buffer.data(), 2048, 2048, &strict), 1024u);
    EXPECT_EQ(strict.statusCode, kStatusReadFailed);
}

// ---------------------------------------------------------------------------
// Devices: whole sectors through the bounce buffer

// Each piece is one positioned transfer; the end of the file is a short
// read without a system error of its own (the layer's short-read number).
TEST_F(OsFileTest, DeviceTransfersArePositionedAndShortAtTheEnd)
{
    const std::vector<uint8_t> content = Pattern(100, 2);
    const std::string path = MakeFile("end.bin", content);
    uint32_t openError = 1;
    std::unique_ptr<COsHandle> handle(OpenOsHandle(W(path).c_str(), kAbsOpenRead | kAbsOpenWrite, &openError));
    ASSERT_TRUE(handle && handle->file.IsOpen());
    EXPECT_EQ(openError, 0u);
    COsDeviceTransfer transfer;
    // The rows share one file and depend on their order. The reads near the end expect 100 bytes,
    // so the read at 90 gets 10 of its 20; the write of 8 at 96 comes after them and makes the
    // file 104 bytes long.
    struct Case {
        bool write;
        int64_t offset;
        uint32_t count;
        uint32_t done;
        uint32_t osError;
    } cases[] = {
        {false, 10, 20, 20, 0}, {false, 90, 20, 10, kAbsShortReadError}, {false, 100, 8, 0, kAbsShortReadError},
        {true, 96, 8, 8, 0},  // a write may pass the end
        {false, 0, 4, 4, 0},
    };
    std::vector<uint8_t> expected = content;
    // Makes room for the write past the end. The four bytes added here are replaced once that row
    // has run.
    expected.resize(104);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.write ? "write at " : "read at ") << c.offset);
        std::vector<uint8_t> buffer(c.count, 0xEE);
        if (c.write) std::memcpy(&expected[size_t(c.offset)], buffer.data(), c.count);
        uint32_t osError = 99;
        EXPECT_EQ(transfer.Transfer(*handle, 0, c.write, buffer.data(), c.offset, c.count, &osError), c.done);
        EXPECT_EQ(osError, c.osError);
        if (!c.write) {
            // Only the bytes reported as done are compared, since the rest of the buffer holds no
            // file data.
            EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + c.done),
                      std::vector<uint8_t>(expected.begin() + c.offset, expected.begin() + c.offset + c.done));
        }
    }
    EXPECT_EQ(ReadText(path), Bytes(expected));
}

TEST_F(OsFileTest, UnbufferedDeviceTransfersKeepSectorAlignment)
{
    const std::vector<uint8_t> content = Pattern(8 * 512, 4);
    const std::string path = MakeFile("device.bin", content);
    // The override is needed just while the object is built and opened. It is reset at once so
    // that objects made later are not affected, while this one goes on working in sectors of 512.
    SetOsFileAlignmentOverride(512);
    PlacedFile<> placed(3, path);
    SetOsFileAlignmentOverride(0);
    ASSERT_TRUE(placed.ok);
    TransferScript script;
    script.uid = placed.io->GetUid();
    script.alignment = 512;
    ScopedTransferHook hook(&script);

    // Bytes 100 to 1100 touch three sectors, so the aligned transfers have to cover 0 to 1536 and
    // the caller gets the middle part.
    EXPECT_EQ(io_test::ReadAll(placed.io, 100, 1000),
              std::vector<uint8_t>(content.begin() + 100, content.begin() + 1100));
    // The request runs to 4500 but the file ends at 4096, so 96 bytes come back.
    EXPECT_EQ(io_test::ReadAll(placed.io, 4000, 500), std::vector<uint8_t>(content.begin() + 4000, content.end()));

    std::vector<uint8_t> expected = content;
    const std::string patch(700, 'Q');
    std::memcpy(&expected[300], patch.data(), patch.size());
    // Bytes 300 to 1000 cover neither of their two sectors completely. The old bytes around the
    // patch must survive, which the comparison of the whole file checks.
    EXPECT_EQ(placed.io->Write(patch.data(), 300, uint32_t(patch.size()), nullptr), 700u);
    EXPECT_EQ(ReadText(path), Bytes(expected));
    EXPECT_EQ(script.alignmentViolations, 0u);
    // Without recorded transfers the zero violations above would prove nothing.
    EXPECT_GT(script.transfers.size(), 3u);
}

// ---------------------------------------------------------------------------
// Reopening while other threads read

TEST_F(OsFileTest, ReadersDuringReopenNeverSeeAnotherFile)
{
    const std::vector<uint8_t> mine = Pattern(65536, 0x11);
    // One constant byte value, so data that came from this file shows up against the pattern of
    // the other.
    const std::vector<uint8_t> other(65536, 0xBB);
    const std::string minePath = MakeFile("mine.bin", mine);
    const std::string otherPath = MakeFile("other.bin", other);

    std::atomic<bool> stop{false};
    std::atomic<uint32_t> wrongBytes{0};
    std::atomic<uint32_t> shortReads{0};
    std::atomic<uint64_t> reads{0};
    // Another part of the program opening files all the while takes every
    // descriptor that is freed.
    std::thread opener([&] {
        // The system gives out the lowest free descriptor number, so a number the reopen has just
        // closed is soon taken by other.bin. A reader still using the old number would then get
        // 0xBB bytes.
        while (!stop.load()) {
            CAbsFile file;
            file.Open(W(otherPath).c_str(), kAbsOpenRead);
        }
    });

    for (int round = 0; round < 40; ++round) {
        PlacedFile<> placed(1, minePath);
        ASSERT_TRUE(placed.ok);
        std::atomic<bool> roundDone{false};
        std::vector<std::thread> readers;
        for (int r = 0; r < 3; ++r) {
            readers.emplace_back([&, r] {
                std::vector<uint8_t> buffer(4096);
                // The readers start one block apart and step three blocks at a time. The file has
                // 16 blocks, and 3 and 16 share no factor, so each reader comes to every block in
                // turn. All reads lie inside the file, so any short count is an error.
                int64_t at = 4096 * r;
                while (!roundDone.load()) {
                    const uint32_t got = placed.io->Read(buffer.data(), at, 4096, nullptr);
                    reads.fetch_add(1);
                    if (got != 4096) shortReads.fetch_add(1);
                    // Compares just the bytes received, so a short read is counted as short and
                    // not as wrong data too.
                    if (std::memcmp(buffer.data(), &mine[size_t(at)], got) != 0) wrongBytes.fetch_add(1);
                    at = (at + 4096 * 3) % 65536;
                }
            });
        }
        uint32_t mode = 3;
        uint32_t flags = 0;
        // Calls the object directly, as a notice from the set would, to reopen the file for
        // writing while the three readers are at work.
        EXPECT_EQ(placed.file->ApplyDynInfo(DI_ACCESS_MODE, CBufRef(&mode, sizeof mode), &flags), kDynInfoStore);
        EXPECT_EQ(placed.file->OpenAccessBits(), 3u);
        // Leaves the readers some time on the reopened file before the round ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        roundDone.store(true);
        // The readers use placed, roundDone and their counters by reference, so they must have
        // ended before the round's locals go away.
        for (std::thread& t : readers) t.join();
    }
    stop.store(true);
    opener.join();
    // If no read had run, the two zero counters below would say nothing.
    EXPECT_GT(reads.load(), 0u);
    EXPECT_EQ(wrongBytes.load(), 0u);
    EXPECT_EQ(shortReads.load(), 0u);
}

// ---------------------------------------------------------------------------
// Factories

TEST_F(OsFileTest, CreateOsFileForInfosByVfsUse)
{
    const std::vector<uint8_t> content = Pattern(600, 8);
    const std::string path = MakeFile("f.bin", content);
    // An absent property and the value 1 both open the file, provided there is a name. The values
    // 3 and 7 give no object even with a valid name.
    struct Case {
        int32_t useVfs;  // -1: absent
        bool withName;
        bool opens;
    } cases[] = {
        {-1, true, true}, {1, true, true}, {1, false, false}, {7, true, false}, {3, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.useVfs);
        IRInfosRW* infos = CreateDynInfos();
        const uint32_t mode = 1;
        SetInfoDword(infos, DI_ACCESS_MODE, &mode);
        if (c.useVfs >= 0) {
            const uint32_t use = uint32_t(c.useVfs);
            SetInfoDword(infos, DI_IMAGE_USE_VFS, &use);
        }
        if (c.withName) StoreName(infos, DI_OS_OBJ_NAME, path);
        IRIO* io = CreateOsFileForInfos(infos);
        EXPECT_EQ(io != nullptr, c.opens);
        if (io != nullptr) {
            EXPECT_EQ(io_test::ReadAll(io, 0, 600), content);
            io->Release();
        }
        infos->Release();
    }
}

struct FakeImages {
    // Accepts a null header, and otherwise looks at its first six bytes.
    static uint32_t Header(const uint8_t* header) noexcept
    {
        return header != nullptr && std::memcmp(header, "FRAMED", 6) == 0 ? kFramedImageHeaderFound : 0;
    }
    // Puts the opaque argument into the object type, so the test can see that its argument 0x77
    // arrived. The new set belongs to the caller.
    static IRInfosRW* Computer(void*, const char16_t*, void* argument) noexcept
    {
        IRInfosRW* infos = CreateDynInfos();
        const uint32_t marker = uint32_t(reinterpret_cast<uintptr_t>(argument));
        SetInfoDword(infos, DI_OBJ_TYPE, &marker);
        return infos;
    }
};

// A property that cannot be read shows up as 0xDEAD, which the counter check below uses to tell
// that the value was set.
uint32_t Dword(IRInfos* infos, InfoId id)
{
    uint32_t value = 0xDEAD;
    QueryInfoDword(infos, id, value);
    return value;
}

TEST_F(OsFileTest, OpenImageFileObjectDescribesPlainAndFramedImages)
{
    std::vector<uint8_t> framedBytes = Pattern(200);
    std::memcpy(framedBytes.data(), "FRAMED", 6);
    const std::string plain = MakeFile("plain.img", Pattern(200));
    const std::string framed = MakeFile("framed.img", framedBytes);
    const std::string tiny = MakeFile("tiny.img", std::vector<uint8_t>(10, 'F'));
    // The table is a local, so it is unregistered further down before this scope ends.
    const ImageOpeners openers{nullptr, &FakeImages::Header, &FakeImages::Computer};
    SetImageOpeners(&openers);

    IRInfosRW* first = OpenImageFileObject(nullptr, W(plain).c_str(), kImageOpenDetect, 0x4, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Dword(first, DI_OBJ_TYPE), 1u);
    // The caller's flag 0x4 is kept beside the bits the function adds.
    EXPECT_EQ(Dword(first, DI_FLAGS), 0xC0004u);
    EXPECT_EQ(Dword(first, DI_ACCESS_MODE), 1u);
    EXPECT_EQ(Dword(first, DI_PART_LAYOUT_DETECT), 0xFFFFFFFFu);
    EXPECT_EQ(Dword(first, DI_IMAGE_TYPE), 1u);
    EXPECT_EQ(Dword(first, DI_IMAGE_USE_VFS), 1u);
    EXPECT_EQ(first->GetInfoSize(DI_REL_RULES), 48u);
    EXPECT_EQ(first->GetInfoSize(DI_COMPUTERS), kInfoSizeAbsent);
    CWideCharArray name;
    ASSERT_TRUE(ReadStringProperty(name, first, DI_OS_OBJ_NAME));
    EXPECT_EQ(std::u16string(name.ItemAt(0)), W(plain));
    // The set opens as the image file it describes.
    IRIO* io = CreateOsFileForInfos(first);
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io_test::ReadAll(io, 0, 200), Pattern(200));
    io->Release();

    IRInfosRW* second = OpenImageFileObject(nullptr, W(tiny).c_str(), kImageOpenDetect, 0, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Dword(second, DI_IMAGE_TYPE), 1u);  // fewer than 52 bytes: a plain file
    // Two descriptions made one after the other get consecutive counter values, so no other image
    // may be opened between them.
    EXPECT_EQ(Dword(second, DI_IMG_COUNTER), Dword(first, DI_IMG_COUNTER) + 1);

    void* argument = reinterpret_cast<void*>(uintptr_t(0x77));
    // The first pair finds the framed image by its header. The second asks for the framed kind
    // outright, which works although the plain file has no such header.
    for (auto [path, mode] : {std::pair{framed, kImageOpenDetect}, std::pair{plain, kImageOpenFramed}}) {
        IRInfosRW* computer = OpenImageFileObject(nullptr, W(path).c_str(), mode, 0, argument);
        ASSERT_NE(computer, nullptr);
        EXPECT_EQ(Dword(computer, DI_OBJ_TYPE), 0x77u);
        EXPECT_EQ(Dword(computer, DI_IMAGE_TYPE), 2u);
        EXPECT_EQ(Dword(computer, DI_IMAGE_USE_VFS), 1u);
        EXPECT_NE(Dword(computer, DI_IMG_COUNTER), 0xDEADu);
        computer->Release();
    }
    SetImageOpeners(nullptr);

    // Without registered openers a framed image cannot be described, even one with the right
    // header.
    EXPECT_EQ(OpenImageFileObject(nullptr, W(framed).c_str(), kImageOpenFramed, 0, nullptr), nullptr);
    // A mode that is not known, a missing file and a null path all give null.
    EXPECT_EQ(OpenImageFileObject(nullptr, W(plain).c_str(), 5, 0, nullptr), nullptr);
    EXPECT_EQ(OpenImageFileObject(nullptr, W(dir / "none.img").c_str(), kImageOpenPlainFile, 0, nullptr), nullptr);
    EXPECT_EQ(OpenImageFileObject(nullptr, nullptr, kImageOpenPlainFile, 0, nullptr), nullptr);
    first->Release();
    second->Release();
}

}  // namespace
