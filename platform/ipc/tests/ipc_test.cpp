/*
 * Exercises shared memory, robust mutexes, the doorbell, child processes, the peer watcher and
 * forked workers against the real system. Tests that need another program start this same binary
 * again with an environment variable set; a static initialiser sees the variable, does the named
 * job and exits before any test can run. Worker tests fork instead, and so need the process to be
 * down to one thread, which is why helper threads are joined before a test ends. Long deadlines
 * such as 20000 ms only bound a failing run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ipc/child_process.h"
#include "platform/ipc/process_sync.h"
#include "platform/ipc/shared_memory.h"
#include "platform/ipc/worker_process.h"

namespace {

// This binary started again as a child: QM_IPC_CHILD names what it does.
int ChildMain(const std::string& what)
{
    if (what == "fds") {
        // Exit code: a bit per open descriptor number 0..6.
        int bits = 0;
        // Listing the folder takes a descriptor of its own, which is left out of the answer below.
        DIR* folder = opendir("/proc/self/fd");
        const int own = dirfd(folder);
        while (dirent* entry = readdir(folder)) {
            if (entry->d_name[0] == '.') continue;
            const int fd = std::atoi(entry->d_name);
            // Descriptors 0 to 3 give 1 + 2 + 4 + 8 = 0x0F; one numbered 7 or higher sets 0x80, so
            // a leaked descriptor changes the exit code whatever its number.
            if (fd != own) bits |= fd < 7 ? 1 << fd : 0x80;
        }
        closedir(folder);
        ipc::SetViewerEvent(ipc::kViewerEventFd);
        return bits;
    }
    if (what == "exit7") return 7;
    if (what == "kill_self") raise(SIGKILL);
    if (what == "sleep") pause();
    // Also the answer for a name not listed above, so a misspelt job fails its test.
    return 99;
}

// Runs during static initialisation. In a child it ends the process through _exit, so neither main
// nor the exit handlers run; in the test run itself the variable is absent and nothing happens.
const int g_child = [] {
    const char* what = std::getenv("QM_IPC_CHILD");
    if (what == nullptr) return 0;
    _exit(ChildMain(what));
}();

pid_t StartChild(const char* what, int eventFd)
{
    // The child reads its job from the environment it starts with, so the variable is set before
    // the spawn and removed right after, or a later start of this binary would act as a child too.
    setenv("QM_IPC_CHILD", what, 1);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    const pid_t pid = ipc::SpawnViewer(self, argv, "/", eventFd);
    unsetenv("QM_IPC_CHILD");
    return pid;
}

std::string FreshName()
{
    // Sixteen digits and the terminator. A random name keeps runs apart, since creation refuses a
    // name that exists.
    char digits[17];
    EXPECT_TRUE(ipc::RandomHexText(digits, 16));
    return std::string("qmipc") + digits;
}

TEST(SharedMemory, CreatedPrivateAndExclusiveOpenedByName)
{
    const std::string name = FreshName();
    ipc::SharedMemory made;
    // With the umask at 0 no mode bits are masked away, so the 0600 found below comes from the
    // creation itself. The old mask is put back at once because it belongs to the whole process.
    const mode_t old = umask(0);
    ASSERT_EQ(ipc::CreateSharedMemory(name.c_str(), 10000, &made), ipc::ShmStatus::Ok);
    umask(old);
    unsigned mode = 0;
    ASSERT_TRUE(ipc::SharedMemoryMode(name.c_str(), &mode));
    EXPECT_EQ(mode, 0600u);
    std::memcpy(made.address, "hello", 5);
    ipc::SharedMemory again;
    EXPECT_EQ(ipc::CreateSharedMemory(name.c_str(), 10000, &again), ipc::ShmStatus::Exists);
    ipc::SharedMemory opened;
    // A second mapping of the same object in one process: the text written through the first must
    // show through this one.
    ASSERT_EQ(ipc::OpenSharedMemory(name.c_str(), &opened), ipc::ShmStatus::Ok);
    EXPECT_EQ(opened.size, 10000u);  // from the object, not a guess
    EXPECT_EQ(std::memcmp(opened.address, "hello", 5), 0);
    ipc::UnmapSharedMemory(&opened);
    ipc::UnmapSharedMemory(&made);
    EXPECT_TRUE(ipc::UnlinkSharedMemory(name.c_str()));
    // Unlinking took the name away, so the answer is Missing; the two names after it are turned
    // down before the system is asked and answer Failed.
    EXPECT_EQ(ipc::OpenSharedMemory(name.c_str(), &opened), ipc::ShmStatus::Missing);
    EXPECT_EQ(ipc::OpenSharedMemory("with/slash", &opened), ipc::ShmStatus::Failed);
    EXPECT_EQ(ipc::OpenSharedMemory(std::string(300, 'x').c_str(), &opened), ipc::ShmStatus::Failed);
}

TEST(SharedMemory, AnObjectOthersCanReachIsRefused)
{
    const std::string name = FreshName();
    ipc::SharedMemory made;
    ASSERT_EQ(ipc::CreateSharedMemory(name.c_str(), 4096, &made), ipc::ShmStatus::Ok);
    // Gives group and others read access, which is enough for a refusal even though the owner is
    // still this user.
    ASSERT_EQ(chmod(("/dev/shm/" + name).c_str(), 0644), 0);
    ipc::SharedMemory opened;
    EXPECT_EQ(ipc::OpenSharedMemory(name.c_str(), &opened), ipc::ShmStatus::Refused);
    ipc::UnmapSharedMemory(&made);
    ipc::UnlinkSharedMemory(name.c_str());
}

TEST(RandomHexText, GivesTheDigitsAsked)
{
    char a[33];
    char b[33];
    ASSERT_TRUE(ipc::RandomHexText(a, 32));
    ASSERT_TRUE(ipc::RandomHexText(b, 32));
    EXPECT_EQ(std::strlen(a), 32u);
    // Two draws of 32 digits are 128 random bits each, so equal texts would mean the source is not
    // random.
    EXPECT_STRNE(a, b);
    for (char c : std::string(a)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
}

TEST(RobustMutex, AThreadThatEndsHoldingItAbandonsIt)
{
    pthread_mutex_t mutex;
    ASSERT_TRUE(ipc::InitRobustMutex(&mutex));
    EXPECT_EQ(ipc::TryLockRobust(&mutex), ipc::LockResult::Acquired);
    EXPECT_EQ(ipc::TryLockRobust(&mutex), ipc::LockResult::Busy);  // held by this thread
    std::thread([&] { EXPECT_EQ(ipc::TryLockRobust(&mutex), ipc::LockResult::Busy); }).join();
    EXPECT_TRUE(ipc::UnlockRobust(&mutex));
    // The thread ends without unlocking, which the system records as the death of the mutex's
    // owner.
    std::thread([&] { EXPECT_EQ(ipc::TryLockRobust(&mutex), ipc::LockResult::Acquired); }).join();
    // Abandoned also means held, so it is unlocked next. The Acquired that follows shows the state
    // was repaired; a robust mutex unlocked without being made consistent can no longer be locked.
    EXPECT_EQ(ipc::TryLockRobust(&mutex), ipc::LockResult::Abandoned);
    EXPECT_TRUE(ipc::UnlockRobust(&mutex));
    EXPECT_EQ(ipc::TryLockRobust(&mutex), ipc::LockResult::Acquired);
    EXPECT_TRUE(ipc::UnlockRobust(&mutex));
    pthread_mutex_destroy(&mutex);
}

TEST(Doorbell, AWaitEndsWhenRungOrAtItsDeadline)
{
    ipc::Doorbell bell;
    const int64_t start = ipc::MonotonicMs();
    // The bell still shows 0 and nobody rings, so the deadline alone ends the wait. The check
    // after it asks for 45 ms rather than 50 to leave room for rounding to whole milliseconds.
    EXPECT_FALSE(ipc::WaitDoorbell(&bell, 0, ipc::DeadlineAfter(50)));
    EXPECT_GE(ipc::MonotonicMs() - start, 45);
    std::thread ringer([&] {
        usleep(20000);
        ipc::RingDoorbell(&bell);
    });
    EXPECT_TRUE(ipc::WaitDoorbell(&bell, 0, ipc::DeadlineAfter(60000)));
    ringer.join();
    // The value has moved on from 0, so the wait returns at once although it has no deadline.
    EXPECT_TRUE(ipc::WaitDoorbell(&bell, 0, -1));  // already changed
}

TEST(ChildProcess, TheViewerGetsOnlyTheStandardDescriptorsAndItsEvent)
{
    const int event = ipc::CreateViewerEvent();
    ASSERT_GE(event, 0);
    EXPECT_FALSE(ipc::PollViewerEvent(event));
    const pid_t pid = StartChild("fds", event);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(ipc::WaitProcess(pid, 20000), 0x0F);  // 0, 1, 2 and 3
    // The child signalled the event before it exited, so after the wait the first poll must find
    // it set.
    EXPECT_TRUE(ipc::PollViewerEvent(event));
    EXPECT_FALSE(ipc::PollViewerEvent(event));  // reading reset it
    ipc::CloseDescriptor(event);
}

TEST(ChildProcess, ExitCodesAndKills)
{
    struct Case {
        const char* what;
        bool kill;
        int code;
    };
    // A process ended by a signal is reaped with code 0, whether it killed itself or was killed
    // from here.
    const Case cases[] = {{"exit7", false, 7}, {"kill_self", false, 0}, {"sleep", true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const pid_t pid = StartChild(c.what, -1);
        ASSERT_GT(pid, 0);
        if (c.kill) {
            // The sleeping child outlasts the 100 ms, which shows that a wait running out answers
            // false and leaves the process for the kill.
            EXPECT_FALSE(ipc::AwaitProcessEnd(pid, 100));
            EXPECT_TRUE(ipc::KillProcess(pid));
        }
        ASSERT_TRUE(ipc::AwaitProcessEnd(pid, 20000));
        EXPECT_EQ(ipc::ReapProcess(pid), c.code);
        EXPECT_EQ(ipc::ReapProcess(pid), -1);  // reaped once
    }
    // A program that cannot be started is reported by the spawn itself, not by a child that exits
    // with an error.
    char missing[] = "/nonexistent/quillview";
    char* argv[] = {missing, nullptr};
    EXPECT_EQ(ipc::SpawnViewer(missing, argv, nullptr, -1), -1);
}

TEST(PeerWatcher, RingsTheBellWhenThePeerEnds)
{
    // Declared before the watcher and so destroyed after it: the watcher's thread may touch the
    // bell until it is stopped.
    ipc::Doorbell bell;
    const pid_t pid = StartChild("sleep", -1);
    ASSERT_GT(pid, 0);
    ipc::PeerWatcher watcher;
    ASSERT_TRUE(watcher.Watch(pid, &bell));
    EXPECT_FALSE(watcher.PeerGone());
    ipc::KillProcess(pid);
    EXPECT_TRUE(ipc::WaitDoorbell(&bell, 0, ipc::DeadlineAfter(20000)));
    // The bell has woken this thread already, so the gone mark must be set before the ring.
    EXPECT_TRUE(watcher.PeerGone());
    watcher.Stop();
    // Watching does not reap the child; this does, so no zombie is left behind.
    ipc::WaitProcess(pid);
    EXPECT_FALSE(watcher.Watch(-5, &bell));
    EXPECT_TRUE(watcher.PeerGone());
}

// A worker answers through its pipe and its exit code and sees the shared
// page; one that dies ends its pipe; one whose reader is gone is told so by
// its write instead of dying of SIGPIPE; a read that is told to stop waiting
// stops; and a process that runs a second thread forks none.
TEST(WorkerProcess, AnswersThroughItsPipeAndEndsAsItsMakerSees)
{
    // Mapped before the fork, because just the workers forked afterwards share the page; ordinary
    // memory would be a separate copy in each.
    auto* shared = static_cast<std::atomic<int>*>(ipc::MapPageSharedWithWorkers(sizeof(std::atomic<int>)));
    ASSERT_NE(shared, nullptr);
    ipc::WorkerProcess worker;
    ASSERT_TRUE(ipc::StartWorkerProcess(
        [&](int fd) {
            shared->store(42);
            return ipc::WriteToPipe(fd, "hello", 5) ? 7 : 1;
        },
        &worker));
    char got[5] = {};
    ASSERT_TRUE(ipc::ReadFromWorker(worker.fd, got, sizeof got, 10, nullptr));
    EXPECT_EQ(std::string(got, sizeof got), "hello");
    EXPECT_FALSE(ipc::ReadFromWorker(worker.fd, got, 1, 10, nullptr)) << "the pipe ends with the worker";
    EXPECT_EQ(ipc::EndWorker(worker), 7);
    EXPECT_EQ(shared->load(), 42);
    EXPECT_EQ(ipc::EndWorker(worker), -1) << "an ended worker is not waited for again";

    ASSERT_TRUE(ipc::StartWorkerProcess([](int) { return raise(SIGKILL); }, &worker));
    EXPECT_FALSE(ipc::ReadFromWorker(worker.fd, got, 1, 10, nullptr));
    // SIGKILL is 9, so the expected answer is 137.
    EXPECT_EQ(ipc::EndWorker(worker), 128 + SIGKILL);

    ASSERT_TRUE(ipc::StartWorkerProcess(
        [](int fd) {
            const char block[4096] = {};
            // The worker fills the pipe and blocks in a write. EndWorker closes the read end
            // first, which makes that write fail and lets the worker return 5; waiting before
            // closing would hang both sides.
            while (ipc::WriteToPipe(fd, block, sizeof block)) {
            }
            return 5;
        },
        &worker));
    EXPECT_EQ(ipc::EndWorker(worker), 5) << "a write to a closed pipe fails and the worker goes on";

    shared->store(1);
    ASSERT_TRUE(ipc::StartWorkerProcess(
        [&](int) {
            while (shared->load() != 0) usleep(1000);
            return 0;
        },
        &worker));
    int asked = 0;
    // The callback answers true, true, false while the worker stays silent, so the read gives up
    // at the third question.
    EXPECT_FALSE(ipc::ReadFromWorker(worker.fd, got, 1, 1, [&] { return ++asked < 3; }));
    EXPECT_EQ(asked, 3);
    // Releases the worker from its loop; without this the wait in EndWorker would not return.
    shared->store(0);
    EXPECT_EQ(ipc::EndWorker(worker), 0);

    // A folder is known by its identity however a path spells it.
    uint64_t device[2] = {}, inode[2] = {};
    ASSERT_TRUE(ipc::FolderIdentity("/proc/self", &device[0], &inode[0]));
    ASSERT_TRUE(ipc::FolderIdentity("/proc/self/../self/.", &device[1], &inode[1]));
    EXPECT_EQ(device[0], device[1]);
    EXPECT_EQ(inode[0], inode[1]);
    EXPECT_FALSE(ipc::FolderIdentity("/proc/self/status", &device[0], &inode[0])) << "a file is no folder";

    // A path held open is named by its descriptor, which an exec closes.
    const int held = ipc::HoldPathOpen("/proc/self/status");
    ASSERT_GE(held, 0);
    struct stat byPath {
    }, byDescriptor{};
    ASSERT_EQ(stat("/proc/self/status", &byPath), 0);
    ASSERT_EQ(stat(("/proc/self/fd/" + std::to_string(held)).c_str(), &byDescriptor), 0);
    EXPECT_EQ(byPath.st_ino, byDescriptor.st_ino);
    EXPECT_NE(fcntl(held, F_GETFD) & FD_CLOEXEC, 0);
    close(held);
    EXPECT_EQ(ipc::HoldPathOpen("/proc/self/no-such-entry"), -1);

    std::atomic<bool> release{false};
    std::thread other([&] {
        while (!release.load()) usleep(1000);
    });
    EXPECT_FALSE(ipc::StartWorkerProcess([](int) { return 0; }, &worker));
    // Still the -1 the last EndWorker left: a refused start does not touch the output.
    EXPECT_EQ(worker.pid, -1);
    release.store(true);
    other.join();
}

}  // namespace
