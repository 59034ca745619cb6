// See leftover_guard.h. Threads and child processes are read from /proc:
// /proc/self/task lists the process's threads, each thread's "children"
// file its child processes. A thread or child is told apart from an earlier
// one with the same number by its start time. Where a thread started is
// recorded as it starts: the binary's own pthread_create (below) takes the
// place of the C library's for every library of the process.
#include "testsupport/leftover_guard.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "testsupport/test_scratch.h"

namespace testsupport {
namespace {

// How long a thread that is on its way out may take to go before the guard
// counts it as left running.
constexpr auto kExitGrace = std::chrono::seconds(5);
// How long the guard then waits for a thread it counted. A thread a test
// left is already a failure: the wait only keeps it from meeting the next
// test, and a thread still running after this long is one that would not
// end (waiting on something that never comes), which the guard reports and
// leaves, rather than holding the whole run until its time-out.
constexpr auto kLeftoverWait = std::chrono::seconds(120);
constexpr auto kPoll = std::chrono::milliseconds(5);

struct Registry {
    std::mutex lock;
    std::vector<LeftoverCheck> checks;
    // Qt's global thread pool, D-Bus and GLib's own threads.
    std::vector<std::string> processThreads{"Thread (pooled)", "QDBusConnection", "gmain", "gdbus", "pool-"};
    // Libraries whose threads belong to the process (by file name prefix).
    std::vector<std::string> processLibraries;
};

// Where a thread started: the library (file name) its start routine lies in
// and the routine, by its symbol or else its offset in the library, as
// dladdr tells them.
struct Origin {
    std::string library;
    std::string routine;
};

// Thread number -> origin, for the threads that run now and were started
// through pthread_create. Made on first use and never destroyed: threads
// start and end before main and after exit too.
struct Origins {
    std::mutex lock;
    std::unordered_map<long, Origin> byThread;
};

Origins& origins()
{
    static Origins* instance = new Origins;
    return *instance;
}

// Threads being started that have not yet recorded their origin: until they
// have, a thread of unknown origin may be one of them.
std::atomic<int> g_startsPending{0};

Origin OriginOf(const void* routine)
{
    Origin origin;
    Dl_info info{};
    if (dladdr(routine, &info) == 0) return origin;
    if (info.dli_fname != nullptr) {
        origin.library = info.dli_fname;
        const size_t slash = origin.library.rfind('/');
        if (slash != std::string::npos) origin.library.erase(0, slash + 1);
    }
    if (info.dli_sname != nullptr) {
        origin.routine = info.dli_sname;
    } else {
        char offset[32];
        std::snprintf(
            offset, sizeof offset, "+0x%zx",
            static_cast<size_t>(static_cast<const char*>(routine) - static_cast<const char*>(info.dli_fbase)));
        origin.routine = offset;
    }
    return origin;
}

// What a new thread runs first: it records its origin, runs the routine it
// was started with and forgets its origin as it ends (a return, or the
// unwinding of pthread_exit and cancellation).
struct Start {
    void* (*routine)(void*);
    void* argument;
    Origin origin;
};

void* StartThread(void* data)
{
    std::unique_ptr<Start> start(static_cast<Start*>(data));
    const long tid = static_cast<long>(syscall(SYS_gettid));
    {
        Origins& o = origins();
        std::lock_guard<std::mutex> hold(o.lock);
        o.byThread[tid] = std::move(start->origin);
    }
    g_startsPending.fetch_sub(1);
    struct Forget {
        long tid;
        ~Forget()
        {
            Origins& o = origins();
            std::lock_guard<std::mutex> hold(o.lock);
            o.byThread.erase(tid);
        }
    } forget{tid};
    void* (*routine)(void*) = start->routine;
    void* argument = start->argument;
    start.reset();
    return routine(argument);
}

bool OriginKnown(long tid, Origin* origin)
{
    Origins& o = origins();
    std::lock_guard<std::mutex> hold(o.lock);
    const auto found = o.byThread.find(tid);
    if (found == o.byThread.end()) return false;
    *origin = found->second;
    return true;
}

Registry& registry()
{
    static Registry instance;
    return instance;
}

// What /proc/<path>/stat says of a thread or process.
struct Stat {
    bool read = false;
    std::string name;
    char state = '?';
    unsigned long long start = 0;
    unsigned long long vsize = 0;
};

// A whole file of /proc; empty when it cannot be read (a thread or process
// that ended meanwhile: its files then fail with ESRCH).
std::string ReadText(const std::string& path)
{
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return text;
}

Stat ReadStat(const std::string& path)
{
    Stat stat;
    const std::string text = ReadText(path + "/stat");
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const size_t open = text.find('(');
    const size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return stat;
    stat.name = text.substr(open + 1, close - open - 1);
    std::istringstream fields(text.substr(close + 1));
    std::vector<std::string> values;
    std::string value;
    while (fields >> value) values.push_back(value);
    // Fields 3 (state), 22 (start time) and 23 (virtual size), counted from 1.
    if (values.size() < 21) return stat;
    stat.state = values[0].empty() ? '?' : values[0][0];
    stat.start = std::strtoull(values[19].c_str(), nullptr, 10);
    stat.vsize = std::strtoull(values[20].c_str(), nullptr, 10);
    stat.read = true;
    return stat;
}

// Thread or process number -> start time.
using Ids = ThreadMarks;

std::vector<long> Numbers(const std::string& folder)
{
    std::vector<long> numbers;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return numbers;
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9')
            numbers.push_back(std::strtol(entry->d_name, nullptr, 10));
    closedir(dir);
    return numbers;
}

std::string ThreadPath(long tid) { return "/proc/self/task/" + std::to_string(tid); }
std::string ProcessPath(long pid) { return "/proc/" + std::to_string(pid); }

Ids Threads()
{
    Ids ids;
    for (long tid : Numbers("/proc/self/task")) {
        const Stat stat = ReadStat(ThreadPath(tid));
        if (stat.read) ids[tid] = stat.start;
    }
    return ids;
}

Ids Children()
{
    Ids ids;
    for (long tid : Numbers("/proc/self/task")) {
        std::istringstream in(ReadText(ThreadPath(tid) + "/children"));
        long pid;
        while (in >> pid) {
            const Stat stat = ReadStat(ProcessPath(pid));
            if (stat.read) ids[pid] = stat.start;
        }
    }
    return ids;
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool Allowed(long tid, const std::string& name)
{
    Origin origin;
    const bool known = OriginKnown(tid, &origin);
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    for (const std::string& prefix : r.processThreads)
        if (StartsWith(name, prefix)) return true;
    if (known)
        for (const std::string& prefix : r.processLibraries)
            if (StartsWith(origin.library, prefix)) return true;
    return false;
}

// "thread 12 "name" (started at routine in library)".
std::string ThreadName(long tid)
{
    std::string text = "thread " + std::to_string(tid) + " \"" + ReadStat(ThreadPath(tid)).name + "\"";
    Origin origin;
    if (OriginKnown(tid, &origin))
        text += " (started at " + origin.routine + " in " + (origin.library.empty() ? "?" : origin.library) + ")";
    return text;
}

// A thread that has let go of the process's memory has ended as far as its
// joiner can tell (a join returns at that point); the rest of its exit is
// the system's.
bool Running(long tid, unsigned long long start)
{
    const Stat stat = ReadStat(ThreadPath(tid));
    return stat.read && stat.start == start && stat.state != 'Z' && stat.state != 'X' && stat.vsize != 0;
}

std::string CommandLine(long pid)
{
    std::string text = ReadText(ProcessPath(pid) + "/cmdline");
    while (!text.empty() && text.back() == '\0') text.pop_back();
    for (char& c : text)
        if (c == '\0') c = ' ';
    if (text.size() > 200) text = text.substr(0, 200) + "...";
    return text;
}

// Threads not among `before` that still run, but for the process's own.
Ids NewThreadsSince(const Ids& before)
{
    Ids running;
    for (const auto& [tid, start] : Threads()) {
        const auto known = before.find(tid);
        if (known != before.end() && known->second == start) continue;
        if (!Running(tid, start) || Allowed(tid, ReadStat(ThreadPath(tid)).name)) continue;
        running[tid] = start;
    }
    return running;
}

class LeftoverGuard : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override
    {
        m_threads = Threads();
        m_children = Children();
    }

    void OnTestEnd(const testing::TestInfo&) override
    {
        std::vector<LeftoverCheck> checks;
        {
            Registry& r = registry();
            std::lock_guard<std::mutex> hold(r.lock);
            checks = r.checks;
        }
        for (LeftoverCheck check : checks) check();

        // Past the grace, a thread is counted only once every thread being
        // started has recorded where it started (it may be a process thread),
        // or, should threads be started without end, after the guard's bound.
        Ids left = NewThreadsRunning();
        const auto now = std::chrono::steady_clock::now();
        const auto deadline = now + kExitGrace;
        const auto limit = now + kLeftoverWait;
        const auto undecided = [&] {
            const auto t = std::chrono::steady_clock::now();
            return t < deadline || (g_startsPending.load() > 0 && t < limit);
        };
        while (!left.empty() && undecided()) {
            std::this_thread::sleep_for(kPoll);
            left = NewThreadsRunning();
        }
        for (const auto& [tid, start] : left)
            ADD_FAILURE() << ThreadName(tid)
                          << ", started by the test, still runs after it (the guard waits for it to end)";

        // Before the wait for those threads: one of them may be waiting for
        // its child.
        for (const auto& [pid, start] : Children()) {
            const auto known = m_children.find(pid);
            if (known != m_children.end() && known->second == start) continue;
            const Stat stat = ReadStat(ProcessPath(pid));
            // The sanitizers' symbolizer, kept by their run-time once it
            // printed a stack.
            if (stat.name == "llvm-symbolizer" || stat.name == "addr2line") continue;
            ADD_FAILURE() << "child process " << pid << " (" << CommandLine(pid) << ", state " << stat.state
                          << ") outlives the test (the guard kills and reaps it)";
            kill(static_cast<pid_t>(pid), SIGKILL);
            while (waitpid(static_cast<pid_t>(pid), nullptr, 0) < 0 && errno == EINTR) {
            }
        }

        if (left.empty()) return;
        std::fprintf(stderr, "leftover guard: waiting for %zu thread(s) of %s.%s\n", left.size(),
                     testing::UnitTest::GetInstance()->current_test_info()->test_suite_name(),
                     testing::UnitTest::GetInstance()->current_test_info()->name());
        std::fflush(stderr);
        const auto giveUp = std::chrono::steady_clock::now() + kLeftoverWait;
        for (const auto& [tid, start] : left) {
            while (Running(tid, start) && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(kPoll);
            if (Running(tid, start))
                ADD_FAILURE() << ThreadName(tid) << " has not ended "
                              << std::chrono::duration_cast<std::chrono::seconds>(kLeftoverWait).count()
                              << " s after its test: the guard leaves it running and goes on";
        }
    }

    // Threads that were not there when the test started and still run.
    Ids NewThreadsRunning() const { return NewThreadsSince(m_threads); }

    Ids m_threads;
    Ids m_children;
};

// The per-test scratch folder first: its end comes after the guard's (ends
// go in the reverse order), so a test the guard fails keeps its scratch.
[[maybe_unused]] const bool g_installed =
    (testing::UnitTest::GetInstance()->listeners().Append(MakeTestScratchListener()),
     testing::UnitTest::GetInstance()->listeners().Append(new LeftoverGuard), true);

}  // namespace

bool AddLeftoverCheck(LeftoverCheck check)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.checks.push_back(check);
    return true;
}

bool AllowProcessThreads(const char* prefix)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.processThreads.emplace_back(prefix);
    return true;
}

bool AllowThreadsStartedIn(const char* library)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.processLibraries.emplace_back(library);
    return true;
}

ThreadMarks RunningThreads() { return Threads(); }

std::vector<std::string> ThreadsStartedSince(const ThreadMarks& before)
{
    std::vector<std::string> names;
    for (const auto& [tid, start] : NewThreadsSince(before)) names.push_back(ThreadName(tid));
    return names;
}

size_t ThreadsStartedIn(const char* library)
{
    size_t count = 0;
    for (const auto& [tid, start] : Threads()) {
        Origin origin;
        if (Running(tid, start) && OriginKnown(tid, &origin) && StartsWith(origin.library, library)) ++count;
    }
    return count;
}

}  // namespace testsupport

// The sanitizers' run-times start threads through an interceptor of their
// own, which the binary's pthread_create below takes the place of: it calls
// the interceptor where there is one, else the C library's.
extern "C" int __interceptor_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)
    __attribute__((weak));

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
                              void* argument) noexcept
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create next = __interceptor_pthread_create != nullptr
                                   ? &__interceptor_pthread_create
                                   : reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    auto* start = new testsupport::Start{routine, argument, testsupport::OriginOf(reinterpret_cast<void*>(routine))};
    testsupport::g_startsPending.fetch_add(1);
    const int rc = next(thread, attributes, &testsupport::StartThread, start);
    if (rc != 0) {
        testsupport::g_startsPending.fetch_sub(1);
        delete start;
    }
    return rc;
}
