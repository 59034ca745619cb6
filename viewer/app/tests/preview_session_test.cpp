// Sessions against a test viewer: this binary, started by the session as
// "quillview" (a link in a folder the test names as the program folder),
// runs the script named by QM_VIEWER_PEER_SCRIPT before main and exits.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/io/memory_io.h"
#include "engine/objects/if_ptr.h"
#include "platform/ipc/child_process.h"
#include "preview/preview_proc.h"
#include "preview/preview_protocol.h"
#include "preview/viewer_proc_stub.h"
#include "viewer/app/client_file.h"
#include "viewer/app/tests/preview_test_support.h"

// One binary plays three parts, picked from the environment while its globals are initialised: a
// scripted viewer, a main program previewing one file, or the ordinary test run. A Session fills a
// buffer, puts script, hash and name into the environment and constructs a preview. The viewer
// reads the file back over the channel, compares it with those values and answers through Finish
// or by how it exits. The outcome returns as a Qt event, so a waiting test must process events
// until the catcher's result leaves 0. The environment is shared state: set before the preview is
// constructed, cleared in TearDown.
extern char** environ;

namespace {

// Both sides hash with this function, the session over what it serves and the viewer over what it
// received, so the two values need only agree with each other. The multiplication wraps modulo
// 2^64, which is defined for unsigned types.
uint64_t Fnv(const uint8_t* data, size_t size, uint64_t hash = 1469598103934665603ull)
{
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
    return hash;
}

// The viewer's code runs before main and is handed no argv, so the arguments come from the
// kernel's copy, where a NUL ends each one. An empty argument still becomes a token, which keeps
// the positions and the count right.
std::vector<std::string> CommandLine()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> tokens;
    std::string token;
    while (std::getline(in, token, '\0')) tokens.push_back(token);
    return tokens;
}

bool OnlyStandardAndEventDescriptors()
{
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) return false;
    // Listing the folder needs a descriptor of its own, which appears in the listing and must not
    // count against the result.
    const int own = dirfd(folder);
    bool only = true;
    while (dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::atoi(entry->d_name);
        // 0 to 2 are the standard streams and 3 is the one extra allowed; a 4 inherited from the
        // main program makes the answer false.
        if (fd != own && fd > 3) only = false;
    }
    closedir(folder);
    return only;
}

// Waits (bounded) until the main program has taken what this side wrote,
// and a little more, so that leaving does not race its last command.
void Linger(CADuplexChannel& channel)
{
    // At most 500 rounds of 10 ms, so about 5 seconds if the other side has stopped reading. The
    // pipe's view starts with a 4-byte count of what is still unread; 0 means everything was
    // taken.
    for (int i = 0; i < 500; ++i) {
        int32_t count = 0;
        if (channel.writePipe().view() == nullptr) break;
        std::memcpy(&count, channel.writePipe().view(), 4);
        if (count == 0) break;
        usleep(10000);
    }
    usleep(100000);
}

// Tells a waiting test that this viewer is being served: makes the file
// QM_VIEWER_PEER_READY names, when set.
void MarkServing()
{
    const char* ready = std::getenv("QM_VIEWER_PEER_READY");
    if (ready == nullptr || *ready == 0) return;
    // Only the file's existence matters. Without O_EXCL a second call finds the file there and
    // changes nothing.
    const int fd = open(ready, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
}

// Speaks the channel's records by hand, to send what CRNetClientFile would not. The codes from 40
// up tell which step failed.
int RawClient(const std::string& script, const char* name)
{
    CADuplexChannel channel;
    if (channel.open(name, kChannelInfinite, nullptr) != kChannelOk) return 40;
    if (channel.waitForPeer(kChannelInfinite) != kChannelOk) return 41;
    if (script == "cut2") {
        // Two bytes are less than a record, and then the viewer leaves: the session must end with
        // a failure instead of waiting for the rest.
        const uint8_t half[2] = {1, 0};
        channel.write(half, 2, kChannelInfinite);
        Linger(channel);
        return 0;
    }
    if (script == "odd_reads") {
        // None of these lies inside the 100-byte file: two are negative, two far past the end.
        // Each must be answered with offset -1 and count 0, and the channel must stay usable for
        // the next request.
        const int64_t offsets[] = {INT64_MIN, -1, INT64_MAX, 1 << 30};
        for (int64_t offset : offsets) {
            uint8_t request[kPreviewHeaderSize];
            EncodePreviewRecord(request, kPreviewRead, offset, 0xFFFFFFFFu);
            if (channel.write(request, sizeof request, kChannelInfinite) != kChannelOk) return 42;
            uint8_t reply[kPreviewHeaderSize];
            if (channel.read(reply, sizeof reply, kChannelInfinite) != kChannelOk) return 43;
            const PreviewReplyHeader header = DecodePreviewRecord(reply);
            if (header.offset != -1 || header.count != 0) return 44;
        }
        const uint8_t finished[4] = {0, 0, 0, 0};
        channel.write(finished, 4, kChannelInfinite);
        Linger(channel);
        return 0;
    }
    if (script == "flood") {
        // Reads whose replies are never taken, until the session is stopped.
        for (bool first = true;; first = false) {
            uint8_t request[kPreviewHeaderSize];
            EncodePreviewRecord(request, kPreviewRead, 0, 0xFFFFFFFFu);
            // Once the replies fill their pipe the session is stuck writing while requests keep
            // coming. Stopping it makes this write fail, and that is the way out of the loop.
            if (channel.write(request, sizeof request, kChannelInfinite) != kChannelOk) return 0;
            if (first) {
                // The first reply's header shows the session is serving.
                uint8_t reply[kPreviewHeaderSize];
                // Takes the header alone; whatever follows it stays in the pipe.
                if (channel.read(reply, sizeof reply, kChannelInfinite) != kChannelOk) return 0;
                MarkServing();
            }
        }
    }
    return 49;
}

// The well-behaved viewer, with scripted departures from it. Codes from 30 up name the failed
// check; the later checks all run, and the last one to fail sets the code.
int ViewerPeer(const std::string& script)
{
    const std::vector<std::string> argv = CommandLine();
    // The program's name and six arguments; the first is the channel's name.
    if (argv.size() != 7) return 30;
    if (script == "early_exit") return 0;
    if (script == "cut2" || script == "odd_reads" || script == "flood") return RawClient(script, argv[1].c_str());
    // Taken before the client file is opened, since opening the channel may add descriptors of its
    // own. The verdict is reported further down, as 36.
    const bool cleanFds = OnlyStandardAndEventDescriptors();
    CRNetClientFile* file =
        new CRNetClientFile(argv[1].c_str(), std::atoi(argv[2].c_str()), std::atoi(argv[3].c_str()));
    if (!file->IsOpen()) return 31;
    std::vector<uint8_t> data(file->Size());
    size_t done = 0;
    int code = 0;
    while (done < data.size()) {
        // Pieces of at most 64 KiB: 300000 bytes take four full reads and one of 37856. The
        // scripts segv, exit10 and hang act after the first piece, so the session loses its viewer
        // in the middle of a file.
        const uint32_t want = static_cast<uint32_t>(std::min<size_t>(65536, data.size() - done));
        const int64_t got = file->ReadAt(data.data() + done, static_cast<int64_t>(done), want);
        if (got <= 0) {
            code = 32;
            break;
        }
        done += static_cast<size_t>(got);
        if (script == "segv") {
            // With the default action restored, the raise kills the process even if a handler had
            // been installed.
            std::signal(SIGSEGV, SIG_DFL);
            raise(SIGSEGV);
        }
        if (script == "exit10") _exit(10);
        if (script == "hang") {
            MarkServing();
            pause();
        }
    }
    // One byte at the offset just past the end must be refused with -1, not answered with 0.
    if (file->ReadAt(data.data(), static_cast<int64_t>(data.size()), 1) != -1) code = 33;
    const char* expect = std::getenv("QM_VIEWER_PEER_EXPECT");
    if (expect == nullptr || std::strtoull(expect, nullptr, 16) != Fnv(data.data(), data.size())) code = 34;
    const char* name = std::getenv("QM_VIEWER_PEER_NAME");
    if (name == nullptr || QString::fromStdU16String(file->Name()).toStdString() != name) code = 35;
    if (!cleanFds) code = 36;
    if (script == "abort") code = code == 0 ? 0 : code;
    file->Finish(code == 0 && script != "abort");
    // Must come before the Release: the channel is reached through the file, and the Finish just
    // sent has to be taken first.
    Linger(file->Channel());
    file->Release();
    return code;
}

// Runs during static initialisation, so for a viewer the test framework's main is never reached.
// QM_VIEWER_SERVER takes precedence, leaving such a process to g_mainProgram below. _exit skips
// the destructors of globals that may not have been constructed yet.
const int g_viewerPeer = [] {
    const char* script = std::getenv("QM_VIEWER_PEER_SCRIPT");
    if (script == nullptr || getenv("QM_VIEWER_SERVER") != nullptr) return 0;
    _exit(ViewerPeer(script));
}();

// ---- the main program's side -------------------------------------------------

using preview_test::ResultCatcher;

// The process id keeps test runs side by side apart. A second call in one process gets the same
// folder and renews the link.
std::string ViewerFolder()
{
    const char* tmp = std::getenv("TEST_TMPDIR");
    const std::string folder = std::string(tmp != nullptr ? tmp : "/tmp") + "/viewer-" + std::to_string(getpid());
    mkdir(folder.c_str(), 0700);
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        // readlink writes no terminator, hence the byte kept free above.
        self[length] = '\0';
        const std::string link = folder + "/quillview";
        // symlink refuses a name that exists, so a link left by an earlier call has to go first.
        unlink(link.c_str());
        if (symlink(self, link.c_str()) != 0) return std::string();
    }
    return folder;
}

// One preview with all it needs. The destructor stops the preview in its body, before the members,
// and with them the catcher and the bytes, are destroyed.
struct Session {
    std::vector<uint8_t> bytes;
    if_ptr<IRIO> file;
    ResultCatcher catcher;
    CWtlPreviewProc* proc = nullptr;

    Session(const std::string& script, size_t size, const char* name = "/found/picture.jpg")
    {
        bytes.resize(size);
        // The size shifts the pattern, so files of different sizes differ from the first byte:
        // 200000 starts with 64, 277777 with 17.
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + size);
        file.attach(CreateMemStoreIo(CBufRef(bytes.data(), static_cast<uint32_t>(bytes.size())), false));
        setenv("QM_VIEWER_PEER_SCRIPT", script.c_str(), 1);
        char hash[32];
        std::snprintf(hash, sizeof hash, "%llx", static_cast<unsigned long long>(Fnv(bytes.data(), bytes.size())));
        setenv("QM_VIEWER_PEER_EXPECT", hash, 1);
        setenv("QM_VIEWER_PEER_NAME", name, 1);
        // Constructing the preview starts the session, with no separate call, so the three
        // variables above must already be set for the viewer to inherit them.
        proc = new CWtlPreviewProc(file.get(), QString::fromUtf8(name).toStdU16String(), kPreviewPicture, nullptr,
                                   &catcher, "de_DE");
    }
    ~Session()
    {
        // A test that ends early must not leave its viewer behind.
        if (proc != nullptr) {
            proc->stop();
            proc->Release();
        }
    }
    // The result is delivered as a posted event, so sleeping would never see it. Returns 0 if none
    // came in time, and returns at once if the result is already there.
    int Wait(int ms = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        while (catcher.result == 0 && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return catcher.result;
    }
};

// A main program of its own: QM_VIEWER_SERVER gives the size of the file it
// previews, QM_VIEWER_FOLDER the viewer's folder; its exit code is the
// result.
const int g_mainProgram = [] {
    const char* size = std::getenv("QM_VIEWER_SERVER");
    const char* folder = std::getenv("QM_VIEWER_FOLDER");
    if (size == nullptr || folder == nullptr) return 0;
    // Converted before the unsetenv below, after which the string may no longer be valid.
    const size_t bytes = std::strtoul(size, nullptr, 10);
    // The viewers it starts are viewers, not main programs.
    unsetenv("QM_VIEWER_SERVER");
    int argc = 1;
    char name[] = "main-program";
    char* argv[] = {name, nullptr};
    // This process never reaches main, so the application object that event processing needs is
    // made here.
    QCoreApplication app(argc, argv);
    CViewerProcStub::SetViewerFolderForTest(folder);
    Session session("read_all", bytes);
    _exit(session.Wait());
}();

// waitpid gives 0 while a child still runs and its pid if it had ended unreaped; ECHILD alone
// means there is none. A call that finds an ended child reaps it and answers false, and the next
// call can then be true.
bool NoChildLeft()
{
    int status = 0;
    return waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

class PreviewSession : public testing::Test {
protected:
    void SetUp() override
    {
        const std::string folder = ViewerFolder();
        ASSERT_FALSE(folder.empty());
        CViewerProcStub::SetViewerFolderForTest(folder);
    }
    void TearDown() override
    {
        CViewerProcStub::SetViewerFolderForTest(std::string());
        // Every later start of this program reads them before main: left
        // set, a later test's child process (a threadsafe death test) would
        // run the stand-in viewer's script and exit with its code instead.
        for (const char* name :
             {"QM_VIEWER_PEER_SCRIPT", "QM_VIEWER_PEER_EXPECT", "QM_VIEWER_PEER_NAME", "QM_VIEWER_PEER_READY"})
            unsetenv(name);
    }
};

TEST_F(PreviewSession, OutcomesFollowTheViewer)
{
    struct Case {
        const char* script;
        size_t size;
        int result;
    };
    const Case cases[] = {
        {"read_all", 300000, kPreviewShown},  // every byte, name and size right; only fds 0-3
        {"abort", 5000, kPreviewAborted},     {"segv", 300000, kPreviewFailed},  // the channel lost, no exit code
        {"exit10", 300000, kPreviewShown},                                       // the channel lost, exit code 10
        {"early_exit", 100, kPreviewAborted},                                    // gone before the handshake: no hang
        {"cut2", 100, kPreviewFailed},        {"odd_reads", 100, kPreviewShown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Session session(c.script, c.size);
        EXPECT_EQ(session.Wait(), c.result);
        // Asked while the session still exists, so the viewer was reaped by the time the result
        // arrived and not by the destructor.
        EXPECT_TRUE(NoChildLeft());
    }
}

// The test passes this path on in the environment, because the viewer has another process id and
// would build a different name.
std::string ReadyMarkerPath(const char* script)
{
    const char* folder = std::getenv("TEST_TMPDIR");
    return std::string(folder != nullptr ? folder : "/tmp") + "/viewer-serving-" + script + "-" +
           std::to_string(getpid());
}

TEST_F(PreviewSession, StopWhileServingEndsWithFailureAndReapsTheViewer)
{
    for (const char* script : {"hang", "flood"}) {
        SCOPED_TRACE(script);
        const std::string ready = ReadyMarkerPath(script);
        // A marker left by an earlier run would end the wait before the viewer is served.
        unlink(ready.c_str());
        setenv("QM_VIEWER_PEER_READY", ready.c_str(), 1);
        Session session(script, 4 << 20);
        // Stop once the viewer is being served, not before its handshake.
        QElapsedTimer ready_wait;
        ready_wait.start();
        while (access(ready.c_str(), F_OK) != 0 && ready_wait.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The viewer has its own copy of the environment by now.
        unsetenv("QM_VIEWER_PEER_READY");
        ASSERT_EQ(access(ready.c_str(), F_OK), 0);
        unlink(ready.c_str());
        QElapsedTimer timer;
        timer.start();
        session.proc->stop();
        // stop() itself must return in bounded time, though one viewer sleeps and the other has
        // left its replies unread. The result is still collected through the event loop
        // afterwards.
        EXPECT_LT(timer.elapsed(), 10000);
        EXPECT_EQ(session.Wait(), kPreviewFailed);
        EXPECT_TRUE(NoChildLeft());
    }
}

// A name is a decimal counter followed by 32 hex digits that stay the same for the process. If the
// first session gets 7 plus the text, the second must get 8 plus the same text, so no other
// session may start between them.
TEST_F(PreviewSession, ChannelNamesAreTheCounterThenThisProcessesText)
{
    const std::string text = ChannelNameText();
    ASSERT_EQ(text.size(), 32u);
    for (char c : text) EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c)));
    Session first("abort", 10);
    first.Wait();
    Session second("abort", 10);
    second.Wait();
    const std::string a = first.proc->session()->channelName();
    const std::string b = second.proc->session()->channelName();
    ASSERT_GT(a.size(), 32u);
    EXPECT_EQ(a.substr(a.size() - 32), text);
    EXPECT_EQ(std::stoi(b.substr(0, b.size() - 32)), std::stoi(a.substr(0, a.size() - 32)) + 1);
}

TEST_F(PreviewSession, TwoMainProgramsPreviewingAtOnceNeverCross)
{
    const std::string folder = ViewerFolder();
    pid_t servers[2];
    for (int i = 0; i < 2; ++i) {
        // 200000 and 277777 bytes: a viewer that reached the wrong main program would see another
        // size and hash, and the result would not be kPreviewShown.
        const std::string size = std::to_string(200000 + 77777 * i);
        std::vector<std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
        env.push_back("QM_VIEWER_SERVER=" + size);
        env.push_back("QM_VIEWER_FOLDER=" + folder);
        std::vector<char*> envp;
        // The pointers are collected only once env is complete, since growing the vector can move
        // the strings. Both vectors must live until posix_spawn returns.
        for (std::string& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        char self[] = "/proc/self/exe";
        char* argv[] = {self, nullptr};
        ASSERT_EQ(posix_spawn(&servers[i], self, nullptr, nullptr, argv, envp.data()), 0);
    }
    // Both programs are started before the first wait, so that their previews can overlap.
    for (pid_t server : servers) {
        EXPECT_EQ(ipc::WaitProcess(server, 60000), kPreviewShown);
    }
}

// A file whose last reference says so.
class CountedFile final : public IRIO {
public:
    explicit CountedFile(std::atomic<bool>* gone) : m_gone(gone) {}
    IRInterface* QueryInterface(InterfaceId) noexcept override { return nullptr; }
    IRInterface* AddRefInterface(IRInterface* part) noexcept override
    {
        m_count.fetch_add(1);
        return part;
    }
    void Release() noexcept override
    {
        // fetch_sub gives the count before the subtraction, so 1 means this was the last
        // reference. The object does not delete itself; the test does. The count is atomic because
        // a session's worker may drop it.
        if (m_count.fetch_sub(1) == 1) m_gone->store(true);
    }
    uint32_t Read(void* buffer, int64_t, uint32_t length, CRIoStatus*) noexcept override
    {
        std::memset(buffer, 0, length);
        return length;
    }
    uint32_t Write(const void*, int64_t, uint32_t, CRIoStatus*) noexcept override { return 0; }
    uint32_t GetAccessMode() noexcept override { return kIoAccessRead; }
    int64_t GetSize() noexcept override { return 1000; }
    uint32_t GetUid() noexcept override { return 1; }
    IRIO* MapRegion(void*, int64_t, int64_t, IoRegionMapping*) noexcept override { return nullptr; }
    int64_t CollectRegions(uint32_t, int64_t, int64_t, CRIoStatus*) noexcept override { return 0; }

private:
    std::atomic<int> m_count{1};
    std::atomic<bool>* m_gone;
};

TEST_F(PreviewSession, AWorkerDroppingTheLastReferenceEndsItsSessionWithoutWaitingForItself)
{
    std::atomic<bool> gone{false};
    CountedFile* file = new CountedFile(&gone);
    setenv("QM_VIEWER_PEER_SCRIPT", "abort", 1);
    // No receiver: nothing else holds the preview once the test lets go.
    CWtlPreviewProc* proc = new CWtlPreviewProc(file, u"x", kPreviewPicture, nullptr, nullptr, "C");
    proc->Release();
    // The creator's reference goes as well, so what the preview still holds keeps the count above
    // zero, and gone tells when that too was let go.
    file->Release();
    QElapsedTimer timer;
    timer.start();
    while (!gone.load() && timer.elapsed() < 60000) usleep(5000);
    EXPECT_TRUE(gone.load());  // the session's worker destroyed the preview
    while (!NoChildLeft() && timer.elapsed() < 60000) usleep(5000);
    EXPECT_TRUE(NoChildLeft());
    delete file;
}

TEST_F(PreviewSession, AMissingViewerOrFileFailsAtOnce)
{
    // Set before the Session is constructed, replacing SetUp's folder; TearDown clears it.
    CViewerProcStub::SetViewerFolderForTest("/nonexistent-folder");
    Session missing("read_all", 10);
    EXPECT_EQ(missing.Wait(), kPreviewFailed);
    // A fresh catcher, because the one inside the first session already holds a result and would
    // end the wait at once.
    ResultCatcher catcher;
    CWtlPreviewProc* none = new CWtlPreviewProc(nullptr, u"x", kPreviewPicture, nullptr, &catcher, "C");
    QElapsedTimer timer;
    timer.start();
    while (catcher.result == 0 && timer.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(catcher.result, kPreviewFailed);
    none->Release();
}

}  // namespace
