/*
 * Runs the single-file recoverer against the real local VFS and judges it by what lands on disk:
 * bytes, names, times, mode bits and the absence of leftovers. The usual path is a source object
 * and an option mask handed to Make, which prepares a recoverer, then Recover, then GetState,
 * where 0 means success, and GetInfo for the digest, side-file list, error count or region map.
 * The fixture keeps the recoverers and the VFS until TearDown, while sources belong to the test
 * body or to FaultyRecover. That derived fixture adds a source with failing sectors and a named
 * disk, so that log texts and region lists can be checked too.
 */
#include "engine/io/single_file_recover.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "engine/io/abs_attributes.h"
#include "engine/io/tests/io_test_support.h"
#include "engine/io/tests/log_capture_support.h"
#include "engine/io/tests/recover_test_support.h"
#include "engine/io/vfs_over_abs_lib.h"
#include "engine/objects/dyn_infos.h"
#include "engine/runtime/status_codes.h"

namespace {

using namespace recover_test;

// One recoverer over the real local VFS writing into a scratch folder.
class SingleFileRecover : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.ok());
        vfs = CreateLocalVfs();
        ASSERT_NE(vfs, nullptr);
    }
    void TearDown() override
    {
        // The recoverers were created over vfs, so they are released before it. The if_ptr sources
        // local to a test body have already dropped their references by this point.
        for (IRSingleFileRecover* r : made) r->Release();
        vfs->Release();
    }

    // Prepares a recoverer for the source (an IRIO or an attributed file).
    CRSingleFileRecover* Make(uint32_t options, const std::string& name, IRIO* source,
                              const RecoverFileInfo* info = nullptr, bool isFolder = false)
    {
        IRSingleFileRecover* recoverer = CreateSingleFileRecover(nullptr, vfs, options);
        // EXPECT rather than ASSERT: gtest's ASSERT macros return without a value and so compile
        // only in void functions.
        EXPECT_NE(recoverer, nullptr);
        made.push_back(recoverer);
        // The record takes a bare pointer, so the converted path is stored in the fixture first; a
        // temporary from W() would be gone before Prepare reads it.
        paths.push_back(W(folder / name));
        RecoverFileRecord record;
        record.options = options;
        record.targetPath = paths.back().c_str();
        record.sourceObject = source;
        record.info = info;
        record.folder = isFolder ? 1 : 0;
        recoverer->Prepare(&record, nullptr);
        // The factory returns the interface; the cast relies on it having built a
        // CRSingleFileRecover, whose Result() some tests read.
        return static_cast<CRSingleFileRecover*>(recoverer);
    }

    std::string Md5Info(CRSingleFileRecover* recoverer)
    {
        // Zeroed so that a refused request still leaves defined bytes to format and compare.
        uint8_t digest[16] = {};
        EXPECT_TRUE(recoverer->GetInfo(DI_REC_MD5, CBufRef(digest, 16)));
        return Hex(digest, 16);
    }

    ScratchFolder folder;
    IRVfs* vfs = nullptr;
    // One reference for each created recoverer, dropped in TearDown, so tests never release what
    // Make returns.
    std::vector<IRSingleFileRecover*> made;
    std::vector<std::u16string> paths;
};

TEST_F(SingleFileRecover, ExistingTargetNeedsTheReplaceOption)
{
    const std::vector<uint8_t> data = Bytes(150000);
    if_ptr<IRIO> source(NewChunkedSource(data));
    WriteFileBytes(folder / "a", "old contents");

    // With no options the refusal must come before the target is touched, hence the check of the
    // old bytes as well as of the status.
    CRSingleFileRecover* refused = Make(0, "a", source.get());
    refused->Recover();
    EXPECT_EQ(refused->GetState(), kStatusFileExists);
    EXPECT_EQ(ReadFileBytes(folder / "a"),
              std::vector<uint8_t>({'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't', 's'}));

    CRSingleFileRecover* replacing = Make(kRecoverReplaceExisting | kRecoverDigest, "a", source.get());
    replacing->Recover();
    EXPECT_EQ(replacing->GetState(), 0u);
    EXPECT_EQ(ReadFileBytes(folder / "a"), data);
    // The reported digest is compared with one computed afresh from the file on disk, so it has to
    // describe what was really written.
    EXPECT_EQ(Md5Info(replacing), Md5Sum(folder / "a"));
    // Nothing but the replaced file is left behind.
    EXPECT_EQ(Listing(folder.path()), std::vector<std::string>{"a"});
    // Progress ends at 0xFFFF; the folder test below shows the other end, 0 before Recover.
    EXPECT_EQ(replacing->GetOpProgress(), 0xFFFF);

    // A folder of that name is never replaced.
    ASSERT_EQ(mkdir((folder / "d").c_str(), 0700), 0);
    CRSingleFileRecover* overFolder = Make(kRecoverReplaceExisting, "d", source.get());
    overFolder->Recover();
    EXPECT_EQ(overFolder->GetState(), kStatusFileExists);
}

// The record's times reach the written file whether it is new or replaces
// a file, also when the record makes it read-only.
TEST_F(SingleFileRecover, RecordTimesReachNewAndReplacedFiles)
{
    const std::vector<uint8_t> data = Bytes(5000);
    // One source serves all four rounds and each must yield the full data, so a recovery cannot
    // depend on where an earlier one stopped reading.
    if_ptr<IRIO> source(NewChunkedSource(data));
    // The added 1234567 is a fraction of 0.1234567 s, which a conversion rounding to whole
    // seconds, or even microseconds, would lose.
    const int64_t kWrite = 131000000000000000LL + 1234567;  // 100 ns units since 1601
    const struct {
        const char* name;
        bool existing;
        bool readOnly;
    } cases[] = {
        {"new", false, false}, {"replaced", true, false}, {"new-ro", false, true}, {"replaced-ro", true, true}};
    for (const auto& c : cases) {
        if (c.existing) WriteFileBytes(folder / c.name, "old");
        RecoverFileInfo info;
        // The attribute flag is raised in the read-only cases alone, while the attributes field
        // below is filled in all four. The "new" and "replaced" files must therefore stay
        // writable: a value without its flag has no effect.
        info.flags = kRecoverInfoTimesMask | (c.readOnly ? kRecoverInfoAttributes : 0);
        info.creationTime = 130000000000000000LL;
        info.lastWriteTime = kWrite;
        info.lastAccessTime = 132000000000000000LL;
        info.attributes = kAbsAttrReadOnly;
        CRSingleFileRecover* recoverer = Make(c.existing ? kRecoverReplaceExisting : 0, c.name, source.get(), &info);
        recoverer->Recover();
        EXPECT_EQ(recoverer->GetState(), 0u) << c.name;
        EXPECT_EQ(ReadFileBytes(folder / c.name), data) << c.name;
        struct stat st;
        ASSERT_EQ(stat((folder / c.name).c_str(), &st), 0);
        // The distance from 1601 to 1970 in 100 ns units. Here kWrite less this offset is
        // 14555264001234567, that is tv_sec 1455526400 and tv_nsec 123456700.
        const int64_t unixOffset = 116444736000000000LL;
        // Only the write time is compared. ReadFileBytes has just read the file, which can move
        // its access time, and struct stat on Linux carries no creation time.
        EXPECT_EQ(int64_t(st.st_mtim.tv_sec) * 10000000 + st.st_mtim.tv_nsec / 100, kWrite - unixOffset) << c.name;
        // Read-only means no write bit for owner, group or others: 0444 & 0222 is 0, while 0644 &
        // 0222 is 0200.
        EXPECT_EQ((st.st_mode & 0222) == 0, c.readOnly) << c.name;
        // The address difference gives the case's index, which needs c to be a reference into the
        // array. After the third case the folder must hold exactly 3 files, so a leftover
        // temporary file would show up here.
        EXPECT_EQ(Listing(folder.path()).size(), size_t(&c - cases + 1)) << c.name;
    }
}

// A replacement whose copy fails leaves the user's file as it was.
TEST_F(SingleFileRecover, FailedReplacementKeepsTheOldFile)
{
    // A borrowed view of the object that the if_ptr owns, used to set the failures; it must not be
    // released.
    io_test::FaultySource* faulty = nullptr;
    if_ptr<IRIO> source(io_test::NewFaultySource(Bytes(8192), 512, &faulty));
    // The key is a sector number. With 512-byte sectors, sector 3 covers bytes 1536 to 2047, so
    // the copy fails after readable data, not at its start.
    faulty->failures[3] = 100;
    WriteFileBytes(folder / "keep", "precious");
    // Both rounds expect the same folder content: even without the delete option, a failed
    // replacement may not leave a partial file beside the old one.
    for (uint32_t extra : {kRecoverSkipOnReadError, kRecoverSkipOnReadError | kRecoverDeleteIncomplete}) {
        CRSingleFileRecover* recoverer = Make(kRecoverReplaceExisting | extra, "keep", source.get());
        recoverer->Recover();
        EXPECT_EQ(recoverer->GetState(), kStatusCantReadRecoverSource);
        EXPECT_EQ(recoverer->Result().givenUp, 1);
        EXPECT_EQ(ReadFileBytes(folder / "keep"), std::vector<uint8_t>({'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
        EXPECT_EQ(Listing(folder.path()), std::vector<std::string>{"keep"});
    }
}

TEST_F(SingleFileRecover, FolderRecordsCreateOrAcceptTheFolder)
{
    RecoverFileInfo info;
    // This flag alone makes the record a folder: the source is null and record.folder stays 0,
    // because Make's isFolder is left at its default.
    info.flags = kRecoverInfoFolder;
    // Round 0 creates the folder and round 1 finds it there. Both must succeed with options 0, so
    // an existing folder, unlike an existing file, needs no replace option.
    for (int round = 0; round < 2; ++round) {
        CRSingleFileRecover* recoverer = Make(0, "dir", nullptr, &info);
        EXPECT_EQ(recoverer->GetOpProgress(), 0);
        recoverer->Recover();
        EXPECT_EQ(recoverer->GetState(), 0u) << round;
        struct stat st;
        ASSERT_EQ(stat((folder / "dir").c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
    }
    WriteFileBytes(folder / "file", "x");
    // The opposite clash, a file where a folder should go, is refused with the same status as a
    // folder where a file should go.
    CRSingleFileRecover* overFile = Make(0, "file", nullptr, &info);
    overFile->Recover();
    EXPECT_EQ(overFile->GetState(), kStatusFileExists);
}

TEST_F(SingleFileRecover, CheckRefusesMissingPathsAndDotComponents)
{
    const std::vector<uint8_t> data = Bytes(10);
    if_ptr<IRIO> source(NewChunkedSource(data));
    // A path is refused when a whole component is "." or "..", wherever it stands. Dots inside a
    // longer component are fine: "/x./y" contains "./" and "/x/..y" contains "/..", so a plain
    // substring search would wrongly refuse both. kStatusInProgress means that Check found nothing
    // to object to.
    const struct {
        const char16_t* path;
        uint32_t code;
    } cases[] = {
        {nullptr, kStatusCantOpenRecoverSource}, {u"/x/../y", kStatusInvalidParameter},
        {u"/x/./y", kStatusInvalidParameter},    {u"..", kStatusInvalidParameter},
        {u"/x/..y", kStatusInProgress},          {u".", kStatusInvalidParameter},
        {u"/x/.", kStatusInvalidParameter},      {u"/x/..", kStatusInvalidParameter},
        {u"./x", kStatusInvalidParameter},       {u"../x", kStatusInvalidParameter},
        {u"/x/...", kStatusInProgress},          {u"/x/y./z", kStatusInProgress},
        {u"/x/.y/z.", kStatusInProgress},        {u"/x./y", kStatusInProgress},
    };
    for (const auto& c : cases) {
        // Built by hand because Make places the name under the scratch folder and cannot pass a
        // null path. Only Check is called, so nothing is written to these absolute paths.
        IRSingleFileRecover* recoverer = CreateSingleFileRecover(nullptr, vfs, 0);
        made.push_back(recoverer);
        RecoverFileRecord record;
        record.targetPath = c.path;
        // A valid source is given in each case, which leaves the path as the one thing that can
        // change the status.
        record.sourceObject = source.get();
        recoverer->Prepare(&record, nullptr);
        recoverer->Check();
        // The null path is handled apart, since building a std::u16string from a null pointer is
        // undefined.
        EXPECT_EQ(recoverer->GetState(), c.code) << (c.path != nullptr ? U8(std::u16string(c.path)) : "null");
    }
}

// Named streams go to ".$data.<name>" (the VFS refuses "name:stream"); a
// Mac fork to the "._" AppleDouble file; the digest stays the main data's.
TEST_F(SingleFileRecover, StreamsLandInSideFiles)
{
    const std::vector<uint8_t> main = Bytes(70000, 5);
    const std::vector<uint8_t> stream = Bytes(3000, 6);
    const std::vector<uint8_t> security = Bytes(120, 7);
    const std::vector<uint8_t> fork = Bytes(4000, 8);
    std::vector<uint8_t> finder(32, 0);
    // Copies the 8 characters without the literal's terminating zero; the other 24 bytes of the
    // Finder information stay zero.
    std::memcpy(finder.data(), "TEXTttxt", 8);
    // At 300 characters the stream's name alone is longer than one path component may be.
    const std::u16string longName(300, u's');
    if_ptr<IRIO> file(NewAttributedFile(&main, {{kAttrKindData, u"x", stream},
                                                {kAttrKindData, longName, stream},
                                                {kAttrKindSecurity, u"", security},
                                                {kAttrKindHfsData, u"Finder", finder},
                                                {kAttrKindHfsData, u"Resource", fork}}));
    ASSERT_TRUE(file);
    const uint32_t options = kRecoverStreams | kRecoverSecurity | kRecoverDigest;
    CRSingleFileRecover* recoverer = Make(options, "f", file.get());
    recoverer->Recover();
    EXPECT_EQ(recoverer->GetState(), 0u);
    EXPECT_EQ(ReadFileBytes(folder / "f"), main);
    EXPECT_EQ(ReadFileBytes(folder / "f.$data.x"), stream);
    EXPECT_EQ(ReadFileBytes(folder / "f.$sec"), security);
    // The side file's name is cut to the 255 bytes of one component.
    const std::string longSide = "f.$data." + std::string(255 - 8, 's');
    // The prefix "f.$data." takes 8 bytes, so 247 of the 300 letters remain.
    EXPECT_EQ(ReadFileBytes(folder / longSide), stream);
    const std::vector<uint8_t> appleDouble = ReadFileBytes(folder / "._f");
    // The size must be settled before the next line, which reads 4000 bytes from offset 4192 and
    // would run past a shorter buffer. The sum, 8192, is two blocks of 4096.
    ASSERT_EQ(appleDouble.size(), 4192u + 4000);
    EXPECT_TRUE(std::equal(fork.begin(), fork.end(), appleDouble.begin() + 4192));
    EXPECT_EQ(Md5Info(recoverer), Md5Sum(folder / "f"));
    std::vector<std::string> expected{"._f", "f", "f.$data.x", longSide, "f.$sec"};
    // The vectors are compared element by element, so the expected names are put in sorted order
    // to match the listing.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listing(folder.path()), expected);

    // The side files written, each with the digest of its own bytes.
    const uint32_t size = recoverer->GetInfoSize(DI_REC_SIDE_FILES);
    std::vector<uint8_t> list(size);
    ASSERT_TRUE(recoverer->GetInfo(DI_REC_SIDE_FILES, CBufRef(list.data(), size)));
    std::map<std::string, std::string> sides;
    std::set<uint32_t> ends{0};
    uint32_t end = 0;
    // Called once for each entry. It takes the path by length, without relying on a terminating
    // zero, and adds up entry sizes: a fixed head plus 2 bytes for each UTF-16 unit. The running
    // sum after each entry goes into ends, which starts with 0 for the empty list.
    const auto collect = [&](const char16_t* path, uint32_t units, const uint8_t* digest) {
        const std::filesystem::path written(std::u16string(path, units));
        sides[written.filename().string()] = Hex(digest, 16);
        end += WrittenSideFiles::kEntryHead + 2 * units;
        ends.insert(end);
    };
    EXPECT_TRUE(WrittenSideFiles::ForEach(list.data(), size, collect));
    // The comparison is for equality, so it also pins what is not listed: "._f" was written above
    // but has no entry.
    const std::map<std::string, std::string> digests{{"f.$data.x", Md5Sum(folder / "f.$data.x")},
                                                     {longSide, Md5Sum(folder / longSide)},
                                                     {"f.$sec", Md5Sum(folder / "f.$sec")}};
    EXPECT_EQ(sides, digests);
    // The entries fill the block exactly, with no padding or trailing bytes.
    EXPECT_EQ(end, size);
    // A list cut inside an entry gives the entries before the cut, no more.
    const std::set<uint32_t> entryEnds = ends;
    for (uint32_t cut = 1; cut < size; ++cut) {
        sides.clear();
        const bool whole = WrittenSideFiles::ForEach(list.data(), cut, collect);
        // ForEach reports success only when the cut falls exactly on the end of an entry.
        EXPECT_EQ(whole, entryEnds.count(cut) == 1) << cut;
        // Counts the boundaries up to the cut, less the leading 0. With ends {0, 40, 600, 640}, a
        // cut at 100 gives 0 and 40, so one entry; a cut at 40 gives one as well, this time as a
        // whole list.
        EXPECT_EQ(sides.size(), size_t(std::distance(entryEnds.begin(), entryEnds.upper_bound(cut)) - 1)) << cut;
    }
}

// A side file never takes another item's place: a file of its name (another
// recovered file of the folder, say) keeps its bytes, and a name whose 255
// bytes leave the suffix no room never makes the side file the recovered
// file itself. Under the replace option an earlier run's side file is
// replaced as before.
TEST_F(SingleFileRecover, SideFilesNeverReplaceAnotherItem)
{
    const std::vector<uint8_t> main = Bytes(5000, 2);
    const std::vector<uint8_t> side = Bytes(300, 3);
    std::vector<uint8_t> finder(32, 0);
    std::memcpy(finder.data(), "TEXTttxt", 8);
    // Cutting this name plus ".$data.x" to 255 bytes would drop the whole suffix and give the main
    // file's own name; the check of the main bytes would then fail.
    const std::string longName(255, 'L');
    const struct {
        const char* what;
        std::string name;      // of the recovered file
        StreamSpec stream;     // the one that goes to a side file
        std::string existing;  // an item of the folder before; "" for none
        uint32_t options;
    } cases[] = {
        {"a named stream", "a", {kAttrKindData, u"x", side}, "a.$data.x", 0},
        {"a raw encrypted form", "e", {kAttrKindEfsData, u"", side}, "e.$efs", 0},
        {"an AppleDouble file", "m", {kAttrKindHfsData, u"Finder", finder}, "._m", 0},
        {"a security descriptor", "s", {kAttrKindSecurity, u"", side}, "s.$sec", kRecoverSecurity},
        {"a stream of a 255-byte name", longName, {kAttrKindData, u"x", side}, "", 0},
    };
    int index = 0;
    for (const auto& c : cases) {
        // Each case gets a folder of its own, so files of one case cannot collide with those of
        // another.
        const std::string in = "case" + std::to_string(index++);
        const std::string dir = folder / in;
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        if (!c.existing.empty()) WriteFileBytes(dir + "/" + c.existing, "precious");
        if_ptr<IRIO> file(NewAttributedFile(&main, {c.stream}));
        CRSingleFileRecover* recoverer = Make(kRecoverStreams | c.options, in + "/" + c.name, file.get());
        recoverer->Recover();
        // A taken side-file name does not fail the recovery; the main file still succeeds and is
        // complete.
        EXPECT_EQ(recoverer->GetState(), 0u) << c.what;
        EXPECT_EQ(ReadFileBytes(dir + "/" + c.name), main) << c.what;
        if (!c.existing.empty()) {
            EXPECT_EQ(ReadFileBytes(dir + "/" + c.existing),
                      std::vector<uint8_t>({'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}))
                << c.what;
        }
    }
    WriteFileBytes(folder / "r.$data.x", "from an earlier run");
    if_ptr<IRIO> file(NewAttributedFile(&main, {{kAttrKindData, u"x", side}}));
    // The returned pointer can be ignored, since made still holds the recoverer for TearDown.
    Make(kRecoverStreams | kRecoverReplaceExisting, "r", file.get())->Recover();
    EXPECT_EQ(ReadFileBytes(folder / "r.$data.x"), side);
}

TEST_F(SingleFileRecover, EmptyForkGivesAWholeBlockOfHeader)
{
    const std::vector<uint8_t> main = Bytes(10);
    std::vector<uint8_t> finder(32, 0);
    std::memcpy(finder.data(), "TEXTttxt", 8);
    // No "Resource" stream is given, so the file consists of the header alone, padded to 4096
    // bytes.
    if_ptr<IRIO> file(NewAttributedFile(&main, {{kAttrKindHfsData, u"Finder", finder}}));
    CRSingleFileRecover* recoverer = Make(kRecoverStreams, "m", file.get());
    recoverer->Recover();
    EXPECT_EQ(recoverer->GetState(), 0u);
    EXPECT_EQ(ReadFileBytes(folder / "._m").size(), 4096u);
}

// A hostile stream name cannot climb out of the folder.
TEST_F(SingleFileRecover, HostileStreamNamesStayInTheFolder)
{
    ASSERT_EQ(mkdir((folder / "in").c_str(), 0700), 0);
    const std::vector<uint8_t> main = Bytes(10);
    const std::vector<uint8_t> stream = Bytes(20);
    if_ptr<IRIO> file(NewAttributedFile(
        &main,
        {{kAttrKindData, u"../../escaped", stream}, {kAttrKindData, u"a/b", stream}, {kAttrKindData, u"..", stream}}));
    CRSingleFileRecover* recoverer = Make(kRecoverStreams, "in/f", file.get());
    recoverer->Recover();
    EXPECT_EQ(recoverer->GetState(), 0u);
    // Looks one level up: a stream name followed as a path could have left something beside "in".
    EXPECT_EQ(Listing(folder.path()), std::vector<std::string>{"in"});
    for (const std::string& name : Listing(folder / "in")) {
        EXPECT_EQ(name.find('/'), std::string::npos);
        // rfind with position 0 can match only at the start, so this asks that each name begin
        // with the main file's "f".
        EXPECT_EQ(name.rfind("f", 0), 0u) << name;
    }
    // The main file plus three streams: none was dropped, and no two were merged under one
    // cleaned-up name.
    EXPECT_EQ(Listing(folder / "in").size(), 4u);
}

// The raw encrypted import cannot run on Linux: the data is written as
// read, the raw stream is kept in ".$efs", and a warning names the file.
TEST_F(SingleFileRecover, EncryptedFileKeepsItsRawStreamAndWarns)
{
    const std::vector<uint8_t> main = Bytes(5000, 2);
    const std::vector<uint8_t> efs = Bytes(300, 3);
    if_ptr<IRIO> file(NewAttributedFile(&main, {{kAttrKindEfsData, u"", efs}}));
    // Opened before Recover so that the lines logged during the recovery are captured.
    log_test::LogCapture capture;
    CRSingleFileRecover* recoverer = Make(kRecoverStreams | kRecoverDigest, "enc", file.get());
    recoverer->Recover();
    EXPECT_EQ(recoverer->GetState(), 0u);
    EXPECT_EQ(ReadFileBytes(folder / "enc"), main);
    EXPECT_EQ(ReadFileBytes(folder / "enc.$efs"), efs);
    EXPECT_EQ(Md5Info(recoverer), Md5Sum(folder / "enc"));
    // The / binds tighter than the +, so the full path is built first and then appended to the
    // message.
    const auto warnings = capture.matching("Saving encrypted file to dump as " + folder / "enc.$efs");
    ASSERT_EQ(warnings.size(), 1u);
    // The warning found above itself contains "encrypted", so this loop checks the type of at
    // least one line.
    for (const auto& line : capture.lines()) {
        if (line.text.find("encrypted") != std::string::npos) {
            EXPECT_EQ(line.type, 0x8002u);
        }
    }
}

TEST_F(SingleFileRecover, CreateEmptyWithDigestGivesTheDigestOfNothing)
{
    const std::vector<uint8_t> main = Bytes(1000);
    if_ptr<IRIO> source(NewChunkedSource(main));
    // The source holds 1000 bytes, so an empty target shows that the option, not the source,
    // decided the size.
    CRSingleFileRecover* recoverer = Make(kRecoverCreateEmpty | kRecoverDigest, "e", source.get());
    recoverer->Recover();
    EXPECT_EQ(recoverer->GetState(), 0u);
    EXPECT_TRUE(ReadFileBytes(folder / "e").empty());
    // The well-known MD5 of zero bytes. The next line holds the test's own helper to the same
    // constant, so the two cannot agree on a wrong value.
    EXPECT_EQ(Md5Info(recoverer), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5Sum(folder / "e"), "d41d8cd98f00b204e9800998ecf8427e");
}

// A source with unreadable sectors 0 and 8, named "Disk 1".
class FaultyRecover : public SingleFileRecover {
protected:
    void SetUp() override
    {
        // The base fixture goes first, as it prepares the folder and the VFS that Make uses.
        SingleFileRecover::SetUp();
        data = Bytes(8192, 9);
        sourceIo = io_test::NewFaultySource(data, 512, &source);
        ASSERT_NE(sourceIo, nullptr);
        entry = io_test::NewContainer();
        entry->ownInfos = CreateObjInfos(1, 0, u"Disk 1");
        // Links the source to the container that carries the name "Disk 1"; the log lines expected
        // below take the disk's name from there.
        source->SetRedirect(entry, 0, kRedirectLocalThenForward);
        source->failures[0] = 100;
        source->failures[8] = 100;
    }
    void TearDown() override
    {
        // The link is cut while both objects are still alive, so the source does not point at
        // entry once that is released. The base TearDown comes last and drops the recoverers and
        // the VFS.
        source->SetRedirect(nullptr, -1, kRedirectLocalThenForward);
        sourceIo->Release();
        entry->Release();
        SingleFileRecover::TearDown();
    }
    std::vector<uint8_t> data;
    // sourceIo and entry are owned here and released in TearDown; source is the same object as
    // sourceIo seen through its concrete type, and has no release of its own.
    IRIO* sourceIo = nullptr;
    io_test::FaultySource* source = nullptr;
    io_test::TestContainer* entry = nullptr;
};

TEST_F(FaultyRecover, UnreadableSectorsAreFilledCountedLoggedAndMapped)
{
    // Both settings must give the same count, log texts and region map, so none of them may depend
    // on the source explaining its failures.
    for (bool explained : {true, false}) {
        source->explainFailures = explained;
        log_test::LogCapture capture;
        // The rounds share one folder and the replace option is off, so a repeated name would end
        // in kStatusFileExists.
        const std::string name = explained ? "bad" : "bad-unexplained";
        CRSingleFileRecover* recoverer = Make(kRecoverCollectRegions | kRecoverDigest, name, sourceIo);
        recoverer->Recover();
        EXPECT_EQ(recoverer->GetState(), 0u);
        int32_t errors = 0;
        ASSERT_TRUE(recoverer->GetInfo(DI_REC_READ_ERRORS, CBufRef(&errors, 4)));
        EXPECT_EQ(errors, 2) << name;
        const std::string path = folder / name;
        // Messages count sectors from 1: the failing sector 0 is reported as 1, and sector 8 as 9.
        EXPECT_EQ(
            capture.matching("Unable to recover a part of " + path + " because of disk Disk 1 read failure at sector 1")
                .size(),
            1u);
        EXPECT_EQ(capture.matching("at sector 9").size(), 1u);
        // Ranges are in bytes with both ends included: sector 8 starts at 8 * 512 = 4096 and ends
        // at 4607.
        const auto regions = capture.matching("The list of regions of file " + path +
                                              " unread due to disk error during its recovery: 0-511,4096-4607");
        EXPECT_EQ(regions.size(), 1u) << name;
        // Unreadable sectors are filled, not left out, so the file keeps its full length and later
        // data keeps its offset. The digest below covers the filled bytes as well.
        EXPECT_EQ(ReadFileBytes(path).size(), 8192u);
        EXPECT_EQ(Md5Info(recoverer), Md5Sum(path));

        // The region map leaves as 'ROPI':0x73 and parses back.
        const uint32_t size = recoverer->GetInfoSize(DI_REC_REGIONS);
        std::vector<uint8_t> block(size);
        ASSERT_TRUE(recoverer->GetInfo(DI_REC_REGIONS, CBufRef(block.data(), size)));
        // A buffer one byte too small is refused outright, not given a truncated map.
        EXPECT_FALSE(recoverer->GetInfo(DI_REC_REGIONS, CBufRef(block.data(), size - 1)));
        StreamRegionMap parsed;
        ASSERT_TRUE(parsed.Parse(block.data(), block.size()));
        const IoRegionsByKind* unnamed = parsed.Find(StreamKey::Make(128, u""));
        ASSERT_NE(unnamed, nullptr);
        ASSERT_NE(unnamed->Find(17), nullptr);
        // The two bad sectors do not touch, so they stay two regions.
        EXPECT_EQ(unnamed->Find(17)->Count(), 2u);
    }
}

TEST_F(FaultyRecover, SkipOptionGivesTheFileUpAtTheFirstError)
{
    const std::vector<uint8_t> stream = Bytes(100);
    // Assembled by hand because the main data has to come from the failing source, not from a byte
    // vector.
    if_ptr<IRIO> file(CreateAttributedFile(kAttrFileKeepList));
    {
        // The inner scope drops the append interface and the local reference to the named stream
        // before the recovery starts.
        if_ptr<IRInterface> part(file->QueryInterface(IID_IRFileAttrAppend));
        auto* append = static_cast<IRFileAttrAppend*>(part.get());
        AttrDescriptor main;
        main.kind = kAttrKindData;
        ASSERT_TRUE(append->Append(main, sourceIo, kAttrAppendSizeFromStream));
        if_ptr<IRIO> named(NewChunkedSource(stream));
        AttrDescriptor x;
        x.kind = kAttrKindData;
        x.name = u"x";
        x.nameLength = 1;
        ASSERT_TRUE(append->Append(x, named.get(), kAttrAppendSizeFromStream));
    }
    log_test::LogCapture capture;
    CRSingleFileRecover* recoverer = Make(kRecoverSkipOnReadError | kRecoverStreams, "gone", file.get());
    recoverer->Recover();
    EXPECT_EQ(recoverer->GetState(), kStatusCantReadRecoverSource);
    EXPECT_EQ(recoverer->Result().givenUp, 1);
    EXPECT_EQ(capture
                  .matching("Recovery of file " + folder / "gone" +
                            " skipped because of disk Disk 1 read failure at sector 1")
                  .size(),
              1u);
    // Nothing remains, although kRecoverDeleteIncomplete was not given: neither the partial main
    // file nor a side file for stream "x", which was readable.
    EXPECT_TRUE(Listing(folder.path()).empty());
}

}  // namespace
