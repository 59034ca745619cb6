#include <gtest/gtest.h>

#include <QString>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "viewer/app/conversion_file.h"
#include "viewer/app/conversion_thread.h"
#include "viewer/app/invoke_converter.h"
#include "viewer/converters/protocol/convert_protocol.h"

namespace {

std::string Scratch(const std::string& leaf)
{
    const char* tmp = std::getenv("TEST_TMPDIR");
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Suite, test and leaf name the folder, so a case that needs its own base must pass its own
    // leaf; leftovers of an earlier run are removed first.
    const std::string path =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/" + info->test_suite_name() + "." + info->name() + "." + leaf;
    const std::string command = "rm -rf '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    mkdir(path.c_str(), 0700);
    return path;
}

bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A previewed file in memory with the size it claims.
class FakeClientFile final : public CRClientFile {
public:
    // The claimed size is separate from the bytes held, so a file of 3 GiB can be played with
    // three bytes.
    FakeClientFile(std::string bytes, bool open, uint64_t size, PreviewKind kind) : m_bytes(std::move(bytes))
    {
        m_open = open;
        m_size = size;
        m_kind = kind;
        m_name = u"fake.xls";
    }
    int64_t Read(void* buffer, uint32_t length) override
    {
        // A position at or past the end gives 0 bytes; otherwise the request is cut to what is
        // left, so 12 bytes asked of 10 give 10.
        const uint64_t n = m_position < m_bytes.size() ? std::min<uint64_t>(length, m_bytes.size() - m_position) : 0;
        std::memcpy(buffer, m_bytes.data() + m_position, n);
        m_position += n;
        return static_cast<int64_t>(n);
    }
    // Always fails, so a caller that reads by offset instead of with Seek and Read gets no data.
    int64_t ReadAt(void*, int64_t, uint32_t) override { return -1; }
    int64_t Seek(int64_t distance, int origin) override
    {
        const int64_t base = origin == 0   ? 0
                             : origin == 1 ? static_cast<int64_t>(m_position)
                                           : static_cast<int64_t>(m_size);
        // A target before the start is refused without moving; one past the end is accepted, and
        // the next Read gives 0.
        if (base + distance < 0) return -1;
        m_position = static_cast<uint64_t>(base + distance);
        return static_cast<int64_t>(m_position);
    }
    int64_t Tell() override { return static_cast<int64_t>(m_position); }
    void Finish(bool) override {}

private:
    std::string m_bytes;
    uint64_t m_position = 0;
};

}  // namespace

TEST(BrowserAddress, RunsOfSeparatorsBecomeOneSlash)
{
    const struct {
        const char16_t* path;
        const char16_t* address;
    } cases[] = {
        {u"C:\\Temp\\xls123/test.html", u"C:/Temp/xls123/test.html"},
        {u"C:\\Temp\\\\x//y", u"C:/Temp/x/y"},
        {u"x//y\\z/test.html", u"x/y/z/test.html"},
        {u"/tmp/quillview-0//a\\/\\b", u"/tmp/quillview-0/a/b"},
        {u"", u""},
    };
    // A run may mix both separators: "a\/\b" becomes "a/b".
    for (const auto& c : cases) EXPECT_EQ(BrowserAddressFromResultPath(c.path), c.address);
}

TEST(CFile, ReadsWholeItemsRefusesWritesAndHugeFiles)
{
    FakeClientFile* open = new FakeClientFile("0123456789", true, 10, kPreviewXls);
    CFile file(open);
    char buffer[16];
    EXPECT_EQ(file.Read(buffer, 4, 3), 2u);  // 10 bytes: two whole items
    // The 2 bytes of the third, incomplete item are consumed too: the position is 10, not 8.
    EXPECT_EQ(file.Tell(), 10);
    EXPECT_EQ(file.Read(buffer, 0, 3), 0u);
    EXPECT_EQ(file.Write(buffer, 1, 1), 0u);
    EXPECT_EQ(file.GetError(), EACCES);
    EXPECT_EQ(file.Seek(2, 0), 0);
    EXPECT_EQ(file.Read(buffer, 1, 2), 2u);
    EXPECT_EQ(file.GetError(), EACCES);  // reads keep the error number
    // The position is 4 here, so the target would be -16; CFile reports 1 for a refused seek and 0
    // for success.
    EXPECT_EQ(file.Seek(-20, 1), 1);
    EXPECT_EQ(file.GetName(), u"fake.xls");
    open->Release();

    FakeClientFile* closed = new FakeClientFile("", false, 0, kPreviewXls);
    CFile closedFile(closed);
    EXPECT_FALSE(closedFile.IsOpen());
    EXPECT_EQ(closedFile.VPrintf("x", nullptr), 0);
    EXPECT_EQ(closedFile.GetError(), EINVAL);
    closed->Release();

    CFile none(nullptr);
    EXPECT_FALSE(none.IsOpen());
    EXPECT_EQ(none.Tell(), -1);

    // 32-bit positions cannot address a file of 2 GiB or more.
    FakeClientFile* huge = new FakeClientFile("abc", true, uint64_t{3} << 30, kPreviewXls);
    CFile hugeFile(huge);
    EXPECT_EQ(hugeFile.Seek(0, 0), -1);
    EXPECT_EQ(hugeFile.Tell(), -1);
    // Nothing is read although three bytes are there: the claimed size alone decides.
    EXPECT_EQ(hugeFile.Read(buffer, 1, 3), 0u);
    huge->Release();
}

namespace {

// The list belongs to the thread that runs the conversion; another thread may look only at the
// flag, which is atomic.
struct Folders {
    std::vector<std::string> made;
    std::atomic<bool> told{false};  // for another thread: a folder was told
};

// Keeps the address of the record, which has to live until the converter call has returned.
ConverterProcess Process(const std::string& program, const std::string& base, Folders& folders)
{
    ConverterProcess p;
    p.program = program;
    p.base = base;
    p.user = &folders;
    // Called while the child is still running, before the outcome of the conversion is known.
    p.folderMade = [](void* user, const std::string& folder) {
        static_cast<Folders*>(user)->made.push_back(folder);
        static_cast<Folders*>(user)->told = true;
    };
    return p;
}

}  // namespace

TEST(InvokeConverter, ABrokenChildGivesMinusOneAndItsFolderIsStillTold)
{
    const struct {
        int mode;
        const char* label;
        bool folderTold;
    } cases[] = {
        {1, "segfault", true},
        {2, "exit from a library", true},
        {3, "garbage message", true},
        {4, "folder outside the base", false},
        {5, "page outside its folder", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string base = Scratch(std::to_string(c.mode));
        Folders folders;
        FakeClientFile* source = new FakeClientFile("data", true, 4, kPreviewXls);
        CFile file(source);
        std::string resultPath;
        // The mode is handed on to the child, which picks its misbehaviour by it.
        EXPECT_EQ(
            InvokeConverter(Process(QM_MISBEHAVING_CONVERT, base, folders), c.mode, &file, "test.html", resultPath),
            -1);
        EXPECT_EQ(resultPath, "");
        // A folder told before the failure must still be known to the caller, so that it can be
        // removed; one outside the base must not be told, or a removal could reach it.
        EXPECT_EQ(folders.made.size(), c.folderTold ? 1u : 0u);
        source->Release();
    }
    // The well-behaved stand-in passes the same checks.
    const std::string base = Scratch("good");
    Folders folders;
    FakeClientFile* source = new FakeClientFile("data", true, 4, kPreviewXls);
    CFile file(source);
    std::string resultPath;
    EXPECT_EQ(InvokeConverter(Process(QM_MISBEHAVING_CONVERT, base, folders), 7, &file, "test.html", resultPath), 0);
    ASSERT_EQ(folders.made.size(), 1u);
    EXPECT_EQ(resultPath, folders.made[0] + "/test.html");
    source->Release();
}

TEST(InvokeConverter, StopKillsTheRunningChild)
{
    const std::string base = Scratch("stop");
    Folders folders;
    FakeClientFile* source = new FakeClientFile("data", true, 4, kPreviewXls);
    CFile file(source);
    std::string resultPath;
    // The stop comes once the child runs and has told its folder (a stop
    // before that ends a child that has told nothing), or after a minute.
    std::atomic<std::chrono::steady_clock::rep> stopped{0};
    std::thread stopper([&folders, &stopped] {
        for (int i = 0; i < 6000 && !folders.told; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Taken before the call, so the measured time includes the stop itself.
        stopped = std::chrono::steady_clock::now().time_since_epoch().count();
        StopConverter();
    });
    // Mode 6 keeps the child running, so the call can return in time only through the other
    // thread's stop.
    EXPECT_EQ(InvokeConverter(Process(QM_MISBEHAVING_CONVERT, base, folders), 6, &file, "test.html", resultPath), -1);
    const auto ended = std::chrono::steady_clock::now();
    // Joined before the stop time is read and before the locals the thread refers to go away.
    stopper.join();
    const std::chrono::steady_clock::time_point stop{std::chrono::steady_clock::duration(stopped.load())};
    EXPECT_LT(ended - stop, std::chrono::seconds(20)) << "the stop ends the child at once";
    EXPECT_EQ(folders.made.size(), 1u);
    source->Release();
}

TEST(ConversionSession, ChecksEveryMessage)
{
    namespace cp = convert_protocol;
    FakeClientFile* source = new FakeClientFile("0123456789", true, 10, kPreviewXls);
    CFile file(source);
    ConvertSession session("/base", &file);
    std::vector<unsigned char> reply;
    // The return value tells whether the message was acceptable at all; a valid request that fails
    // still returns true and carries -1 in its reply.
    auto send = [&](const cp::Message& m) {
        const auto bytes = cp::Encode(m);
        return session.Handle(bytes.data(), bytes.size(), reply);
    };
    cp::Message read;
    read.type = cp::kRead;
    read.length = 4;
    ASSERT_TRUE(send(read));
    cp::Message answer;
    ASSERT_TRUE(cp::Decode(reply.data(), reply.size(), answer));
    EXPECT_EQ(std::string(answer.bytes.begin(), answer.bytes.end()), "0123");
    cp::Message seek;
    seek.type = cp::kSeek;
    // Cut to 32 bits this offset would become 0, and the seek would succeed at the wrong place.
    seek.offset = int64_t{1} << 40;  // beyond 32 bits: refused, not cut
    ASSERT_TRUE(send(seek));
    ASSERT_TRUE(cp::Decode(reply.data(), reply.size(), answer));
    EXPECT_EQ(answer.result, -1);

    const struct {
        const char* path;
        bool accepted;
    } folders[] = {
        {"/base/xls1_abc", true}, {"/base", false},    {"/base/", false},      {"/base/..", false},
        {"/base/a/b", false},     {"/other/x", false}, {"/basement/x", false},
    };
    // "/basement/x" begins with the same letters as the base, so comparing text alone would let it
    // through. The base has a trailing slash here and none above; both forms are accepted.
    for (const auto& f : folders) {
        ConvertSession fresh("/base/", &file);
        cp::Message m;
        m.type = cp::kFolder;
        m.path = f.path;
        const auto bytes = cp::Encode(m);
        EXPECT_EQ(fresh.Handle(bytes.data(), bytes.size(), reply), f.accepted) << f.path;
    }
    const unsigned char garbage[] = {0x81, 0, 0, 0, 1, 2, 3, 4};  // a reply from the child
    EXPECT_FALSE(session.Handle(garbage, sizeof garbage, reply));
    source->Release();
}

namespace {

// The copy's name matters because a local file's kind comes from its extension. Both streams are
// closed on return, so the copy is complete before it is opened for reading.
std::string CopyFixture(const std::string& folder, const std::string& name, const std::string& as)
{
    std::ifstream in(std::string(QM_CONVERTER_TESTDATA) + "/" + name, std::ios::binary);
    const std::string target = folder + "/" + as;
    std::ofstream out(target, std::ios::binary);
    out << in.rdbuf();
    return target;
}

struct ThreadSeen {
    std::vector<std::string> recorded;
    int closed = 0;
};

// Two user pointers are in play: the process callback gets the folder record, the thread callbacks
// get the other one. Swapping them would cast to the wrong type.
ConversionEnvironment Environment(const std::string& base, ThreadSeen& seen, Folders& folders)
{
    ConversionEnvironment e;
    e.process = Process(QM_QUILLCONVERT, base, folders);
    e.user = &seen;
    e.recordResult = [](void* user, const std::string& r) { static_cast<ThreadSeen*>(user)->recorded.push_back(r); };
    e.closeWaitDialog = [](void* user) { ++static_cast<ThreadSeen*>(user)->closed; };
    return e;
}

}  // namespace

TEST(ConversionThreadProc, ConvertsInQuillconvertByTheFilesKind)
{
    const struct {
        const char* fixture;
        const char* as;
        PreviewKind kind;
        const char* prefix;
    } cases[] = {
        {"pictures.xls", "book.xls", kPreviewXls, "/xls"},
        {"letter.doc", "letter.doc", kPreviewDoc, "/doc"},
        {"slides.ppt", "slides.ppt", kPreviewPpt, "/ppt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string files = Scratch(std::string("files.") + c.as);
        const std::string base = Scratch(std::string("base.") + c.as);
        const std::string path = CopyFixture(files, c.fixture, c.as);
        CRClientFile* source = new CRLocalClientFile(QString::fromStdString(path).toStdU16String().c_str());
        ASSERT_TRUE(source->IsOpen());
        ASSERT_EQ(source->Kind(), c.kind);
        ThreadSeen seen;
        Folders folders;
        ConversionRequest request{source, {}};
        EXPECT_EQ(ConversionThreadProc(&request, Environment(base, seen, folders)), 0);
        ASSERT_EQ(folders.made.size(), 1u);
        // rfind with start 0 can match only at the beginning, so this tests for a prefix.
        EXPECT_EQ(folders.made[0].rfind(base + c.prefix, 0), 0u);
        const std::string page = folders.made[0] + "/test.html";
        EXPECT_EQ(QString::fromStdU16String(request.resultPath).toStdString(), page);
        EXPECT_TRUE(Exists(page));
        // The page comes back twice: as UTF-16 in the request and as a byte string through
        // recordResult.
        EXPECT_EQ(seen.recorded, std::vector<std::string>{page});
        // The wait dialog is closed exactly once, whether or not a page was made; the failing
        // kinds below expect the same.
        EXPECT_EQ(seen.closed, 1);
        source->Release();
    }
}

TEST(ConversionThreadProc, OtherKindsAndFailedConversionsShowNothing)
{
    const std::string files = Scratch("files");
    const std::string base = Scratch("base");
    // A kind of 4096 or above without a converter: the dialog closes at once.
    const struct {
        PreviewKind kind;
        bool converterRuns;
    } cases[] = {{4096, false}, {4097, false}, {4106, false}, {4105, true}};
    // 4105 is the kind of a ".pdf" file and has a converter, which fails on this text. A result is
    // recorded once all the same, while the request's path stays empty.
    for (const auto& c : cases) {
        ThreadSeen seen;
        Folders folders;
        FakeClientFile* source = new FakeClientFile("not a document", true, 14, c.kind);
        ConversionRequest request{source, {}};
        // Returns 0 even when nothing was converted, so failure shows in the empty path.
        EXPECT_EQ(ConversionThreadProc(&request, Environment(base, seen, folders)), 0);
        EXPECT_TRUE(request.resultPath.empty()) << c.kind;
        EXPECT_EQ(seen.closed, 1);
        EXPECT_EQ(seen.recorded.size(), c.converterRuns ? 1u : 0u) << c.kind;
        source->Release();
    }
    // A document its converter refuses: no page, no folder.
    const std::string path = CopyFixture(files, "slide1.png", "fake.xls");
    // The extension makes this picture an ".xls" file for the thread, so it reaches the converter
    // for that kind, which must turn it down without leaving a folder to report.
    CRClientFile* source = new CRLocalClientFile(QString::fromStdString(path).toStdU16String().c_str());
    ThreadSeen seen;
    Folders folders;
    ConversionRequest request{source, {}};
    ConversionThreadProc(&request, Environment(base, seen, folders));
    EXPECT_TRUE(request.resultPath.empty());
    EXPECT_TRUE(folders.made.empty());
    source->Release();
}
