#include "engine/io/recovered_file_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "engine/io/efs_raw_stream.h"
#include "engine/io/path_under_root.h"
#include "engine/io/tests/recover_test_support.h"
#include "engine/io/vfs_over_abs_lib.h"
#include "engine/runtime/file_name_chars.h"
#include "engine/runtime/status_codes.h"

namespace {

using namespace recover_test;

// A context over the local VFS whose reads can be cut short: after
// `cancelAfter` reads it requests the cancel; a read at or past
// `failFrom` comes up short, telling the writer to skip the file when
// `skipOnFailure` is set and the state allows it.
class TestContext final : public RecoverContext {
public:
    explicit TestContext(uint32_t optionBits = 0)
    {
        IRVfs* vfs = CreateLocalVfs();
        SetTargetVfs(vfs);
        vfs->Release();
        options = optionBits;
    }
    ~TestContext() override = default;

    uint32_t ReadWithRecoverHook(IRIO* source, void* buffer, int64_t offset, uint32_t size, const StreamKey& key,
                                 int32_t* state) noexcept override
    {
        ++reads;
        // The cancel arrives from another thread while the piece is read.
        struct CancelAfterRead {
            TestContext* context;
            ~CancelAfterRead()
            {
                if (context->cancelAfter != 0 && context->reads >= context->cancelAfter)
                    CRIoStatus::RequestCancel(&context->status);
            }
        } cancelLater{this};
        if (offset + int64_t(size) > failFrom) {
            const uint32_t good = offset < failFrom ? uint32_t(failFrom - offset) : 0;
            const uint32_t got = RecoverContext::ReadWithRecoverHook(source, buffer, offset, good, key, state);
            if (skipOnFailure && *state != kReadStateNoSkip) *state = kReadStateSkipped;
            return got;
        }
        return RecoverContext::ReadWithRecoverHook(source, buffer, offset, size, key, state);
    }

    uint32_t reads = 0;
    uint32_t cancelAfter = 0;
    int64_t failFrom = INT64_MAX;
    bool skipOnFailure = false;
};

class RecoveredFileWriter : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.ok()); }
    std::string Target(TestContext& context, const std::string& name)
    {
        const std::string path = folder / name;
        EXPECT_TRUE(context.SetTargetPath(W(path).c_str()));
        return path;
    }
    ScratchFolder folder;
};

// A folder's answer is kept for the files that follow it: it must be the
// answer of the folder asked, whatever came before (folders of the same
// length that climb out or not, a folder left without its separator by a
// cut path, UNC and drive forms that are never kept).
TEST(RecoverContextTarget, EachFolderIsJudgedAsItselfWhateverCameBefore)
{
    const struct {
        const char16_t* path;
        bool stays;
    } cases[] = {
        {u"/t/abc/def/f1", true},
        {u"/t/abc/def/f2", true},
        {u"/t/abc/../../../f", false},  // as long as the folder above, climbs out
        {u"/t/abc/../../../g", false},
        {u"/t/abc/def/f3", true},
        {u"/t/abc/..x/../f", true},
        {u"/../t/abc/def/f", false},
        {u"/t/abc/def/f4", true},
        {u"\\\\server\\f", false},  // a share without its share name
        {u"\\\\server\\share\\f", true},
        {u"C:\\x\\..\\..\\f", false},
        {u"C:\\x\\f", true},
        {u"/t/abc/def/f5", true},
    };
    TestContext context;
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            ASSERT_TRUE(context.SetTargetPath(c.path));
            const std::u16string path(c.path);
            const std::u16string folder = path.substr(0, path.find_last_of(u"/\\") + 1);
            EXPECT_EQ(IsPathUnderRoot(folder.c_str(), c.path), c.stays) << round << " " << U8(c.path);
            EXPECT_EQ(context.TargetPathStaysInFolder(), c.stays) << round << " " << U8(c.path);
        }
    }
}

// Each unit of a target path is judged as the name classifier judges it,
// under the strict and the relaxed rules in turn (ASCII answers are kept).
TEST(RecoverContextTarget, EachUnitTheTargetCannotHoldIsReplaced)
{
    TestContext context;
    for (const uint32_t flags : {0u, kVfsFlagRelaxedNames, 0u, kVfsFlagRelaxedNames}) {
        context.vfsFlags = flags;
        const bool relaxed = flags != 0;
        for (uint32_t unit = 1; unit < 0x180; ++unit) {
            if (unit == '/' || unit == '\\') continue;
            const char16_t path[] = {u'/', u't', u'/', u'a', char16_t(unit), u'b', 0};
            ASSERT_TRUE(context.SetTargetPath(path));
            const bool invalid = (ClassifyNameCharW(char16_t(unit), 65, relaxed) & kNameCharInvalid) != 0;
            EXPECT_EQ(context.TargetPath()[4], invalid ? u'$' : char16_t(unit)) << unit << " " << relaxed;
            EXPECT_EQ(std::u16string(context.TargetPath()).size(), 6u);
        }
    }
}

TEST_F(RecoveredFileWriter, WritesPrefixDataAndSuffixByOption)
{
    const std::vector<uint8_t> data = Bytes(200000);
    const struct {
        const char* what;
        bool withSource;
        std::string prefix;
        std::string suffix;
        uint32_t options;
        uint32_t code;
        bool created;
        std::string expected;  // "data" stands for the source bytes
    } cases[] = {
        {"nothing at all", false, "", "", 0, kStatusCantOpenRecoverSource, false, ""},
        {"a prefix alone", false, "HEAD", "", 0, 0, true, "HEAD"},
        {"prefix, data, suffix", true, "P", "S", 0, 0, true,
         "P"
         "data"
         "S"},
        {"zeros instead of the source", true, "", "", kRecoverWriteZeros, 0, true, "zeros"},
        {"created empty", true, "P", "S", kRecoverCreateEmpty, 0, true, ""},
    };
    for (const auto& c : cases) {
        TestContext context(c.options);
        const std::string path = Target(context, "out");
        std::remove(path.c_str());
        if_ptr<IRIO> source(c.withSource ? NewChunkedSource(data) : nullptr);
        const OperationStatus result =
            WriteStream(context, source.get(), StreamKey::Make(128, u""), c.prefix.data(), uint32_t(c.prefix.size()),
                        c.suffix.data(), uint32_t(c.suffix.size()));
        EXPECT_EQ(result.code, c.code) << c.what;
        EXPECT_EQ(Exists(path), c.created) << c.what;
        if (!c.created) continue;
        std::vector<uint8_t> expected;
        const std::string e = c.expected;
        if (e == "zeros") {
            expected.assign(data.size(), 0);
        } else if (e.find("data") != std::string::npos) {
            expected.assign(e.begin(), e.begin() + long(e.find("data")));
            expected.insert(expected.end(), data.begin(), data.end());
            expected.insert(expected.end(), e.begin() + long(e.find("data") + 4), e.end());
        } else {
            expected.assign(e.begin(), e.end());
        }
        EXPECT_EQ(ReadFileBytes(path), expected) << c.what;
        EXPECT_EQ(context.bytesDone.load(), c.withSource && c.options != kRecoverCreateEmpty ? 200000 : 0) << c.what;
    }
}

// The digest is that of every byte written, as md5sum sees the file; with
// nothing written, the digest of no bytes.
TEST_F(RecoveredFileWriter, DigestMatchesMd5sum)
{
    const std::vector<uint8_t> data = Bytes(200000, 7);
    for (uint32_t extra : {0u, kRecoverCreateEmpty}) {
        TestContext context(kRecoverDigest | extra);
        const std::string path = Target(context, extra != 0 ? "empty" : "full");
        if_ptr<IRIO> source(NewChunkedSource(data));
        const OperationStatus result =
            WriteStream(context, source.get(), StreamKey::Make(128, u""), "ab", 2, nullptr, 0);
        ASSERT_EQ(result.code, 0u);
        ASSERT_EQ(context.digestPresent, 1);
        EXPECT_EQ(Hex(context.digest, 16), Md5Sum(path));
        if (extra != 0) {
            EXPECT_EQ(Hex(context.digest, 16), "d41d8cd98f00b204e9800998ecf8427e");
        }
    }
}

TEST_F(RecoveredFileWriter, CancelLeavesWholePieces)
{
    const std::vector<uint8_t> data = Bytes(5 * 65536 + 100);
    TestContext context;
    context.cancelAfter = 2;
    const std::string path = Target(context, "cancelled");
    if_ptr<IRIO> source(NewChunkedSource(data));
    const OperationStatus result =
        WriteStream(context, source.get(), StreamKey::Make(128, u""), nullptr, 0, nullptr, 0);
    EXPECT_EQ(result.code, kStatusCancelled);
    EXPECT_EQ(ReadFileBytes(path).size(), 2u * 65536);
}

TEST_F(RecoveredFileWriter, ShortReadKeepsOrDeletesByState)
{
    const std::vector<uint8_t> data = Bytes(3 * 65536);
    for (bool skip : {false, true}) {
        TestContext context;
        context.failFrom = 65536 + 1000;
        context.skipOnFailure = skip;
        const std::string path = Target(context, skip ? "skipped" : "partial");
        if_ptr<IRIO> source(NewChunkedSource(data));
        const OperationStatus result =
            WriteStream(context, source.get(), StreamKey::Make(128, u""), nullptr, 0, nullptr, 0);
        EXPECT_EQ(result.code, kStatusCantReadRecoverSource);
        EXPECT_EQ(result.givenUp, skip ? 1 : 0);
        EXPECT_EQ(Exists(path), !skip);
        if (!skip) {
            EXPECT_EQ(ReadFileBytes(path), std::vector<uint8_t>(data.begin(), data.begin() + 65536 + 1000));
        }
    }
}

// A chunked source over memory: the chunks as given, the declared size.
IRIO* NewLaidOutSource(const std::vector<uint8_t>& bytes, int64_t declaredSize, const std::vector<CRFileChunk>& chunks)
{
    if_ptr<IRIO> memory(NewMemorySource(bytes));
    IRIO* file = CreateChunkedFile(memory.get(), declaredSize);
    auto* list = static_cast<ITChunksAp<CRFileChunk>*>(file->QueryInterface(IID_ChunksFile));
    for (const CRFileChunk& chunk : chunks) EXPECT_TRUE(list->AppendChunk(chunk));
    list->Release();
    return file;
}

CRFileChunk StoredChunk(int64_t parentOffset, int64_t length)
{
    return CRFileChunk{kChunkStored, parentOffset, length, length, 0, 0};
}

CRFileChunk HoleChunk(int64_t length) { return CRFileChunk{kChunkZeroFilled, 0, 0, length, 0, 0}; }

int64_t AllocatedBytes(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? int64_t(st.st_blocks) * 512 : -1;
}

// A size beyond what the allocation holds: the allocation's bytes are
// written, never more, and the file is incomplete. The bytes done count
// what was written.
TEST_F(RecoveredFileWriter, WritesWhatTheAllocationHoldsAndNoMore)
{
    const std::vector<uint8_t> data = Bytes(12000);
    const struct {
        const char* what;
        int64_t size;
        std::vector<CRFileChunk> chunks;
        uint32_t code;
        int64_t written;
    } cases[] = {
        {"all held", 3000, {StoredChunk(0, 4096)}, 0, 3000},
        {"2^40 bytes over one cluster", int64_t(1) << 40, {StoredChunk(0, 4096)}, kStatusCantReadRecoverSource, 4096},
        {"2^63-1 bytes over one cluster", INT64_MAX, {StoredChunk(4096, 4096)}, kStatusCantReadRecoverSource, 4096},
        {"a chunk past the volume's end",
         9000,
         {StoredChunk(0, 1000), StoredChunk(10000, 8000)},
         kStatusCantReadRecoverSource,
         3000},
    };
    for (const auto& c : cases) {
        TestContext context;
        const std::string path = Target(context, "sized");
        std::remove(path.c_str());
        if_ptr<IRIO> source(NewLaidOutSource(data, c.size, c.chunks));
        const OperationStatus result =
            WriteStream(context, source.get(), StreamKey::Make(128, u""), nullptr, 0, nullptr, 0);
        EXPECT_EQ(result.code, c.code) << c.what;
        EXPECT_EQ(context.bytesDone.load(), c.written) << c.what;
        std::vector<uint8_t> expected;
        for (const CRFileChunk& chunk : c.chunks) {
            const int64_t end = chunk.parentOffset + chunk.length < int64_t(data.size())
                                    ? chunk.parentOffset + chunk.length
                                    : int64_t(data.size());
            expected.insert(expected.end(), data.begin() + chunk.parentOffset, data.begin() + end);
        }
        expected.resize(size_t(c.written));
        EXPECT_EQ(ReadFileBytes(path), expected) << c.what;
    }
}

// Holes in the middle and at the end take no room in the target, read back
// as zeros, count as bytes done and enter the digest.
TEST_F(RecoveredFileWriter, HolesArePassedOverInTheTarget)
{
    const std::vector<uint8_t> data = Bytes(100000, 3);
    constexpr int64_t kHole = 256 << 10;
    if_ptr<IRIO> source(
        NewLaidOutSource(data, 70000 + kHole + 30000 + kHole,
                         {StoredChunk(0, 70000), HoleChunk(kHole), StoredChunk(70000, 30000), HoleChunk(kHole)}));
    TestContext context(kRecoverDigest);
    const std::string path = Target(context, "sparse");
    const OperationStatus result =
        WriteStream(context, source.get(), StreamKey::Make(128, u""), nullptr, 0, nullptr, 0);
    ASSERT_EQ(result.code, 0u);
    EXPECT_EQ(context.bytesDone.load(), 100000 + 2 * kHole);
    const std::vector<uint8_t> written = ReadFileBytes(path);
    ASSERT_EQ(written.size(), size_t(100000 + 2 * kHole));
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 70000, written.begin()));
    EXPECT_TRUE(
        std::all_of(written.begin() + 70000, written.begin() + 70000 + kHole, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(data.begin() + 70000, data.end(), written.begin() + 70000 + kHole));
    EXPECT_TRUE(std::all_of(written.end() - kHole, written.end(), [](uint8_t b) { return b == 0; }));
    // The stored bytes and the blocks they share with a hole, no more.
    EXPECT_LE(AllocatedBytes(path), 100000 + 5 * 4096);
    EXPECT_EQ(Hex(context.digest, 16), Md5Sum(path));
}

// Under the digest a hole's zeros go through MD5 a piece at a time, each
// piece counted done, and a cancel is seen between two pieces as it is
// between pieces of stored data: a sparse run of 2^40 bytes (a hostile run
// list can state up to 2^63) ends when cancelled instead of running on
// until all its zeros are digested.
TEST_F(RecoveredFileWriter, ACancelEndsTheDigestOfAHole)
{
    constexpr int64_t kHole = int64_t(1) << 40;
    const std::vector<uint8_t> data = Bytes(4096);
    if_ptr<IRIO> source(NewLaidOutSource(data, kHole + 4096, {HoleChunk(kHole), StoredChunk(0, 4096)}));
    TestContext context(kRecoverDigest);
    Target(context, "sparse-cancelled");
    OperationStatus result;
    std::atomic<bool> ended{false};
    std::thread writer([&] {
        result = WriteStream(context, source.get(), StreamKey::Make(128, u""), nullptr, 0, nullptr, 0);
        ended.store(true);
    });
    // The cancel comes, as from the user interface, once the hole has begun.
    while (context.bytesDone.load() == 0 && !ended.load()) std::this_thread::yield();
    CRIoStatus::RequestCancel(&context.status);
    writer.join();
    EXPECT_EQ(result.code, kStatusCancelled);
    EXPECT_GT(context.bytesDone.load(), 0);
    EXPECT_LT(context.bytesDone.load(), kHole);
    EXPECT_EQ(context.reads, 0u) << "the stored piece past the hole is never reached";
}

// A path that a stream name made leave the folder is refused before anything
// is created.
TEST_F(RecoveredFileWriter, RefusesPathsOutsideTheFolder)
{
    const std::vector<uint8_t> data = Bytes(10);
    ASSERT_EQ(mkdir((folder / "sub").c_str(), 0700), 0);
    for (const char16_t* suffix : {u"/../escaped", u"/x", u"\\..\\y"}) {
        TestContext context;
        context.SetTargetPath(W(folder / "sub/file").c_str());
        context.AppendToTargetPath(suffix);
        if_ptr<IRIO> source(NewChunkedSource(data));
        const OperationStatus result =
            WriteStream(context, source.get(), StreamKey::Make(128, u""), nullptr, 0, nullptr, 0);
        EXPECT_EQ(result.code, kStatusInvalidParameter) << U8(std::u16string(suffix));
    }
    EXPECT_EQ(Listing(folder.path()), std::vector<std::string>{"sub"});
    EXPECT_TRUE(Listing(folder / "sub").empty());
}

TEST(AppleDouble, HeaderSizeMakesWholeBlocks)
{
    const struct {
        uint64_t fork;
        uint64_t header;
    } cases[] = {{0, 4096}, {3976, 120}, {3977, 4215}, {4000, 4192}, {8192, 4096}};
    for (const auto& c : cases) EXPECT_EQ(AppleDoubleHeaderSize(c.fork), c.header) << c.fork;
}

TEST_F(RecoveredFileWriter, AppleDoubleFileHoldsHeaderFinderInfoAndFork)
{
    std::vector<uint8_t> finder(32, 0);
    std::memcpy(finder.data(), "TEXTttxt", 8);
    const std::vector<uint8_t> fork = Bytes(4000, 3);
    const struct {
        std::vector<StreamSpec> streams;
        size_t size;
        uint32_t header;
    } cases[] = {
        {{{kAttrKindHfsData, u"Finder", finder}, {kAttrKindHfsData, u"Resource", fork}}, 8192, 4192},
        {{{kAttrKindHfsData, u"Finder", finder}}, 4096, 4096},
    };
    for (const auto& c : cases) {
        if_ptr<IRIO> file(NewAttributedFile(nullptr, c.streams));
        ASSERT_TRUE(file);
        if_ptr<IRInterface> attributes(file->QueryInterface(IID_IRFileAttr));
        TestContext context;
        const std::string path = Target(context, "._f");
        const OperationStatus result = WriteAppleDouble(context, static_cast<IRFileAttr*>(attributes.get()));
        ASSERT_EQ(result.code, 0u);
        const std::vector<uint8_t> written = ReadFileBytes(path);
        ASSERT_EQ(written.size(), c.size);
        const uint8_t magic[] = {0x00, 0x05, 0x16, 0x07, 0x00, 0x02, 0x00, 0x00};
        EXPECT_EQ(std::memcmp(written.data(), magic, 8), 0);
        EXPECT_EQ(std::string(written.begin() + 8, written.begin() + 24), "Mac OS X        ");
        auto be32 = [&](size_t at) {
            return uint32_t(written[at]) << 24 | uint32_t(written[at + 1]) << 16 | uint32_t(written[at + 2]) << 8 |
                   written[at + 3];
        };
        EXPECT_EQ(written[25], 2);
        EXPECT_EQ(be32(26), 9u);
        EXPECT_EQ(be32(30), 50u);
        EXPECT_EQ(be32(34), c.header - 50);
        EXPECT_EQ(be32(38), 2u);
        EXPECT_EQ(be32(42), c.header);
        EXPECT_EQ(be32(46), uint32_t(c.size - c.header));
        EXPECT_EQ(std::string(written.begin() + 84, written.begin() + 88), "ATTR");
        EXPECT_EQ(be32(92), c.header);
        EXPECT_EQ(be32(96), 120u);
        EXPECT_TRUE(std::equal(finder.begin(), finder.end(), written.begin() + 50));
        EXPECT_TRUE(std::equal(written.begin() + c.header, written.end(), fork.begin()));
    }
}

TEST_F(RecoveredFileWriter, FinderInfoNeedsKeepingUnlessEmptyOrALink)
{
    auto finder = [](const char* typeAndCreator) {
        std::vector<uint8_t> bytes(32, 0);
        if (typeAndCreator != nullptr) std::memcpy(bytes.data(), typeAndCreator, 8);
        return bytes;
    };
    const struct {
        std::vector<uint8_t> bytes;
        uint32_t code;
    } cases[] = {
        {finder(nullptr), 0},
        {finder("slnkrhap"), 0},
        {finder("hlnkhfs+"), 0},
        {finder("TEXTttxt"), kStatusNotSupported},
        {finder("slnkhfs+"), kStatusNotSupported},
        {std::vector<uint8_t>(10, 1), kStatusReadFailed},
    };
    for (const auto& c : cases) {
        TestContext context;
        if_ptr<IRIO> stream(NewChunkedSource(c.bytes));
        EXPECT_EQ(CheckFinderInfo(context, stream.get()).code, c.code);
    }
}

// On Linux "/rsrc" is no fork: the write fails and the caller falls back
// to the AppleDouble file; other HFS streams need nothing.
TEST_F(RecoveredFileWriter, MacAttributesDispatchByName)
{
    TestContext context;
    const std::string path = Target(context, "f");
    WriteFileBytes(path, "data");
    if_ptr<IRIO> fork(NewChunkedSource(Bytes(100)));
    AttrDescriptor descriptor;
    descriptor.kind = kAttrKindHfsData;
    descriptor.name = u"Resource";
    descriptor.nameLength = 8;
    EXPECT_NE(WriteMacAttribute(context, descriptor, fork.get()).code, 0u);
    descriptor.name = u"Other";
    descriptor.nameLength = 5;
    EXPECT_EQ(WriteMacAttribute(context, descriptor, fork.get()).code, 0u);
    descriptor.kind = kAttrKindData;
    EXPECT_EQ(WriteMacAttribute(context, descriptor, fork.get()).code, 0u);
    EXPECT_EQ(Listing(folder.path()), std::vector<std::string>{"f"});
}

// The local Linux VFS is no Windows file system: security, extended
// attributes and the raw encrypted form cannot be written natively.
TEST_F(RecoveredFileWriter, NativeWindowsStreamsAreNotSupportedHere)
{
    TestContext context;
    const std::string path = Target(context, "f");
    WriteFileBytes(path, "data");
    if_ptr<IRIO> stream(NewChunkedSource(Bytes(64)));
    AttrDescriptor descriptor;
    descriptor.kind = kAttrKindSecurity;
    EXPECT_EQ(WriteBackupStream(context, descriptor, stream.get()).code, kStatusNotSupported);
    descriptor.kind = kAttrKindEaData;
    EXPECT_EQ(WriteBackupStream(context, descriptor, stream.get()).code, kStatusNotSupported);
    const std::vector<uint8_t> main = Bytes(100);
    if_ptr<IRIO> file(NewAttributedFile(&main, {{kAttrKindEfsData, u"", Bytes(50)}}));
    if_ptr<IRInterface> attributes(file->QueryInterface(IID_IRFileAttr));
    EXPECT_EQ(ImportEncryptedRaw(context, static_cast<IRFileAttr*>(attributes.get())).code, kStatusNotSupported);
    EXPECT_EQ(ReadFileBytes(path), std::vector<uint8_t>({'d', 'a', 't', 'a'}));
}

TEST(BackupStreams, ExtendedAttributeListEndsAfterItsLastWholeEntry)
{
    auto list = [](std::vector<uint32_t> lengths, size_t total) {
        std::vector<uint8_t> bytes(total, 0xAB);
        size_t at = 0;
        for (uint32_t length : lengths) {
            for (int i = 0; i < 4 && at + i < total; ++i) bytes[at + i] = uint8_t(length >> (8 * i));
            at += length;
        }
        return bytes;
    };
    const struct {
        const char* what;
        std::vector<uint8_t> data;
        uint32_t length;
        size_t lastEntry;
    } cases[] = {
        {"last entry keeps its length", list({12, 16}, 28), 28, 12},
        {"entry of length 0 ends the walk", list({12, 0}, 28), 12, 0},
        {"entry past the end ends the walk", list({12, 40}, 28), 12, 0},
        {"no entry ends within the data", list({40}, 28), 0, 0},
        {"entry shorter than its length field", list({12, 2}, 28), 12, 0},
        {"empty", {}, 0, 0},
    };
    for (auto c : cases) {
        const uint32_t length = TerminateEaList(c.data.data(), uint32_t(c.data.size()));
        EXPECT_EQ(length, c.length) << c.what;
        if (length != 0) {
            EXPECT_EQ(c.data[c.lastEntry], 0) << c.what;
            EXPECT_EQ(c.data[c.lastEntry + 3], 0) << c.what;
        }
    }
    uint8_t header[20];
    FillBackupStreamHeader(header, kAttrKindSecurity, 0x1122);
    const uint8_t security[20] = {3, 0, 0, 0, 2, 0, 0, 0, 0x22, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(header, security, 20), 0);
    FillBackupStreamHeader(header, kAttrKindEaData, 5);
    EXPECT_EQ(header[0], 2);
    EXPECT_EQ(header[4], 0);
}

TEST(EfsRawStream, ChunkShift)
{
    const struct {
        uint32_t valid;
        uint32_t shift;
    } cases[] = {{0, 11},     {1536, 11},  {1537, 12},  {2048, 11}, {4096, 12},
                 {32256, 15}, {32768, 15}, {32769, 16}, {65536, 16}};
    for (const auto& c : cases) EXPECT_EQ(EfsChunkShift(c.valid), c.shift) << c.valid;
}

// The raw layout the import is fed: file header, the metadata stream, then
// the data stream with 512 bytes of headers before each 64 KiB segment.
TEST(EfsRawStream, ProducesTheRawLayout)
{
    const std::vector<uint8_t> metadata = Bytes(100, 9);
    const std::vector<uint8_t> data = Bytes(70000, 4);
    if_ptr<IRIO> file(NewAttributedFile(&data, {{kAttrKindEfsData, u"", metadata}}));
    ASSERT_TRUE(file);
    if_ptr<IRInterface> attributes(file->QueryInterface(IID_IRFileAttr));
    class PlainContext final : public RecoverContext {
    public:
        ~PlainContext() override = default;
    } context;
    EfsRawStreamList list(context, static_cast<IRFileAttr*>(attributes.get()));
    ASSERT_TRUE(list.Valid());

    std::vector<std::vector<uint8_t>> pieces;
    for (;;) {
        std::vector<uint8_t> buffer(200000);
        uint32_t length = uint32_t(buffer.size());
        ASSERT_EQ(EfsImportCallback(buffer.data(), &list, &length), 0u);
        if (length == 0) break;
        buffer.resize(length);
        pieces.push_back(buffer);
        ASSERT_LT(pieces.size(), 10u);
    }
    ASSERT_EQ(pieces.size(), 4u);  // file header, metadata, two data segments
    auto u32 = [](const std::vector<uint8_t>& b, size_t at) {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
    };
    const uint8_t fileHeader[20] = {0, 1, 0, 0, 'R', 0, 'O', 0, 'B', 0, 'S', 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(pieces[0], std::vector<uint8_t>(fileHeader, fileHeader + 20));

    // Metadata: stream header (28 + 2), segment header (16), the data.
    const std::vector<uint8_t>& meta = pieces[1];
    ASSERT_EQ(meta.size(), 30u + 16 + 100);
    EXPECT_EQ(u32(meta, 0), 30u);
    EXPECT_EQ(u32(meta, 24), 2u);
    EXPECT_EQ(meta[28] | meta[29] << 8, 0x1910);
    EXPECT_EQ(u32(meta, 30), 100u + 16);
    EXPECT_EQ(std::string(meta.begin() + 34, meta.begin() + 42), std::string("G\0U\0R\0E\0", 8));
    EXPECT_TRUE(std::equal(metadata.begin(), metadata.end(), meta.begin() + 46));

    // First data segment: stream header ":" "::$DATA" (L = 14), segment and
    // encryption headers to 512 bytes, 65536 data bytes.
    const std::vector<uint8_t>& first = pieces[2];
    ASSERT_EQ(first.size(), 512u + 65536);
    EXPECT_EQ(u32(first, 0), 42u);
    EXPECT_EQ(u32(first, 24), 14u);
    const size_t segment = 42;
    const uint32_t padding = 496 - 42;
    EXPECT_EQ(u32(first, segment), 65536u + padding + 16);
    EXPECT_EQ(u32(first, segment + 16), 0u);           // stream position
    EXPECT_EQ(u32(first, segment + 16 + 8), padding);  // P
    EXPECT_EQ(u32(first, segment + 16 + 12), 65536u);  // V
    EXPECT_EQ(first[segment + 16 + 22], 16);           // shift
    EXPECT_EQ(u32(first, segment + 16 + 24), 0x0001010Bu);
    EXPECT_EQ(u32(first, segment + 16 + 28), 65536u);  // E
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 65536, first.begin() + 512));

    // Second segment: 512 bytes of headers, then the rest; the end rounded
    // up to 512 is lowered to the stored bytes there are.
    const std::vector<uint8_t>& second = pieces[3];
    const uint32_t rest = 70000 - 65536;
    const uint32_t rounded = rest;
    ASSERT_EQ(second.size(), 512u + rounded);
    EXPECT_EQ(u32(second, 16), 65536u);
    EXPECT_EQ(u32(second, 16 + 8), 496u);
    EXPECT_EQ(u32(second, 16 + 12), rest);
    EXPECT_EQ(u32(second, 16 + 28), rounded);
    EXPECT_TRUE(std::equal(data.begin() + 65536, data.end(), second.begin() + 512));
    EXPECT_EQ(context.bytesDone.load(), int64_t(100 + 65536 + rounded));
}

TEST(EfsRawStream, ListNeedsOneMetadataAndSomeData)
{
    const std::vector<uint8_t> data = Bytes(100);
    class PlainContext final : public RecoverContext {
    public:
        ~PlainContext() override = default;
    } context;
    const struct {
        const char* what;
        bool withMain;
        std::vector<StreamSpec> streams;
        bool valid;
    } cases[] = {
        {"two metadata streams", true, {{kAttrKindEfsData, u"", Bytes(10)}, {kAttrKindEfsData, u"", Bytes(10)}}, false},
        {"no data stream", false, {{kAttrKindEfsData, u"", Bytes(10)}}, false},
        {"name too long for the layout",
         true,
         {{kAttrKindEfsData, u"", Bytes(10)}, {kAttrKindData, std::u16string(212, u'n'), Bytes(10)}},
         false},
        {"metadata and named data",
         true,
         {{kAttrKindEfsData, u"", Bytes(10)}, {kAttrKindData, std::u16string(211, u'n'), Bytes(10)}},
         true},
    };
    for (const auto& c : cases) {
        if_ptr<IRIO> file(NewAttributedFile(c.withMain ? &data : nullptr, c.streams));
        ASSERT_TRUE(file) << c.what;
        if_ptr<IRInterface> attributes(file->QueryInterface(IID_IRFileAttr));
        EfsRawStreamList list(context, static_cast<IRFileAttr*>(attributes.get()));
        EXPECT_EQ(list.Valid(), c.valid) << c.what;
    }
    uint32_t length = 10;
    uint8_t buffer[10];
    EXPECT_EQ(EfsImportCallback(buffer, nullptr, &length), kEfsCodeNoList);
}

}  // namespace
