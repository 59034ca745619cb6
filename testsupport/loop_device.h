// Loop devices over sparse files for tests that need a real block device.
//
// A LoopDevice makes its backing file under the caller's folder, attaches
// it with losetup and detaches it (and unmounts what the test mounted on
// it) when it goes away, also after a failed assertion. Tests call
// QM_REQUIRE_LOOP_DEVICES() first: without root or loop support the test
// is skipped with the reason, except under CI=true, where it fails.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace testsupport {

// Runs a shell command; its standard output, trailing newlines cut. Its
// standard error is dropped unless `quiet` is false (a command that sends it
// to the output itself, "... 2>&1").
inline bool RunCommand(const std::string& command, std::string* output = nullptr, bool quiet = true)
{
    FILE* pipe = popen((quiet ? command + " 2>/dev/null" : command).c_str(), "r");
    if (pipe == nullptr) return false;
    std::string text;
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    const int status = pclose(pipe);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (output != nullptr) *output = text;
    return status == 0;
}

inline bool HaveTool(const char* name) { return RunCommand(std::string("command -v ") + name + " >/dev/null"); }

// Why loop devices cannot be used here, or "".
inline std::string LoopDeviceSkipReason()
{
    if (geteuid() != 0) return "loop devices need root";
    if (!HaveTool("losetup")) return "losetup (util-linux) is not installed";
    struct stat st;
    if (stat("/dev/loop-control", &st) != 0) return "the kernel offers no loop devices (/dev/loop-control missing)";
    return "";
}

// The backing file of a loop device ("/dev/loopN"), "" when it has none.
// Test processes run side by side and the kernel hands a freed number out
// again at once, so a test that checks a device is gone after its detach
// asks whether the device is still backed by its own image.
inline std::string LoopBackingFile(const std::string& device)
{
    std::string file;
    const std::string name = device.substr(device.rfind('/') + 1);
    return RunCommand("cat '/sys/block/" + name + "/loop/backing_file'", &file) ? file : "";
}

// Whether a detached loop device waits only for its users to close it (the
// kernel's autoclear flag, which a detach of a busy device sets).
inline bool LoopLeavesWithItsLastUser(const std::string& device)
{
    std::string flag;
    const std::string name = device.substr(device.rfind('/') + 1);
    return RunCommand("cat /sys/block/" + name + "/loop/autoclear", &flag) && flag == "1";
}

inline bool UnderCi()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

#define QM_REQUIRE_LOOP_DEVICES()                                                                        \
    do {                                                                                                 \
        const std::string qmLoopReason = ::testsupport::LoopDeviceSkipReason();                          \
        if (!qmLoopReason.empty()) {                                                                     \
            if (::testsupport::UnderCi()) FAIL() << "under CI loop devices must work: " << qmLoopReason; \
            GTEST_SKIP() << qmLoopReason;                                                                \
        }                                                                                                \
    } while (0)

#define QM_REQUIRE_TOOL(name)                                                                          \
    do {                                                                                               \
        if (!::testsupport::HaveTool(name)) {                                                          \
            if (::testsupport::UnderCi()) FAIL() << "under CI the tool must be installed: " << (name); \
            GTEST_SKIP() << (name) << " is not installed";                                             \
        }                                                                                              \
    } while (0)

// How long a test waits for the kernel (or the machine's drive list) to
// show a device it attached: far beyond what it takes on a loaded machine
// (the kernel adds a new loop device's partitions a moment after the table
// is written, and a machine with many builds running takes seconds), so
// that only a device that never comes fails the wait.
constexpr std::chrono::seconds kDeviceSettleBound{120};

// Asks `ready` until it answers true, with pauses doubling from 5 ms to
// 200 ms between the tries, for at most `bound`; its last answer. A test
// polls with it what no event announces (a partition's entry in a drive
// list that is read on demand).
inline bool WaitUntil(const std::function<bool()>& ready, std::chrono::milliseconds bound = kDeviceSettleBound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    useconds_t pause = 5000;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline) return ready();
        usleep(pause);
        if (pause < 200000) pause *= 2;
    }
    return true;
}

class LoopDevice {
public:
    LoopDevice() = default;
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;
    ~LoopDevice() { Detach(); }

    // A sparse backing file of `bytes` (made when it does not exist) and a
    // loop device over it; `options` go to losetup ("-b 4096", "-r", "-P").
    bool Attach(const std::string& file, uint64_t bytes, const std::string& options = "")
    {
        Detach();
        const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        struct stat st;
        const bool sized = fstat(fd, &st) == 0 && (uint64_t(st.st_size) >= bytes || ftruncate(fd, off_t(bytes)) == 0);
        close(fd);
        if (!sized) return false;
        m_file = file;
        std::string path;
        if (!RunCommand("losetup -f --show " + options + " '" + file + "'", &path) || path.empty()) return false;
        m_path = path;
        return true;
    }

    // Asks the kernel to read the partition table again (after sfdisk).
    // partx adds the partitions the kernel does not pick up by itself
    // (losetup -P does not always scan), then updates changed ones.
    bool Rescan()
    {
        const bool added = RunCommand("partx -a '" + m_path + "'");
        const bool updated = RunCommand("partx -u '" + m_path + "'");
        return added || updated;
    }

    // Writes a partition table with sfdisk (its script, one partition a
    // line), has the kernel pick the partitions up and waits for the device
    // of partition `last` to appear. False when any step fails.
    bool WritePartitionTable(const std::string& sfdiskScript, int last)
    {
        if (!RunCommand("printf '" + sfdiskScript + "' | sfdisk -q '" + m_path + "'")) return false;
        Rescan();
        return WaitForPartition(last);
    }

    // Waits (WaitUntil) until the kernel shows partition `number` of the
    // device (the last of its table: the kernel adds them in order), with
    // its device node and its size, asking partx again now and then: a scan
    // another program's open of the device kept busy is done again.
    bool WaitForPartition(int number)
    {
        const std::string device = Partition(number);
        const std::string size = "/sys/class/block/" + device.substr(device.rfind('/') + 1) + "/size";
        int tries = 0;
        return WaitUntil([&] {
            if (++tries % 8 == 0) Rescan();
            std::ifstream sizeFile(size);
            unsigned long long sectors = 0;
            return access(device.c_str(), F_OK) == 0 && (sizeFile >> sectors) && sectors != 0;
        });
    }

    // Mounts a partition or the device on a folder; unmounted at Detach.
    bool Mount(const std::string& device, const std::string& folder, const std::string& options = "")
    {
        mkdir(folder.c_str(), 0700);
        if (!RunCommand("mount " + options + " '" + device + "' '" + folder + "'")) return false;
        m_mounts.push_back(folder);
        return true;
    }

    // Unmounts what Mount mounted, last first, and detaches the device. A
    // mount that stays busy (a FUSE daemon still answering, udev's probe, a
    // file still open in it) is tried again a few times, and then taken
    // off the tree lazily: its device is let go with its last user, and the
    // loop device, detached meanwhile, goes with it. What could not be
    // undone at once is reported, as a failure of the running test.
    void Detach()
    {
        for (auto it = m_mounts.rbegin(); it != m_mounts.rend(); ++it) Unmount(*it);
        m_mounts.clear();
        if (!m_path.empty()) {
            std::string said;
            if (!RunCommand("losetup -d '" + m_path + "' 2>&1", &said, false))
                Report("losetup -d " + m_path + " failed: " + said);
        }
        m_path.clear();
    }

    const std::string& Path() const { return m_path; }
    const std::string& File() const { return m_file; }
    // "/dev/loopNpK"
    std::string Partition(int k) const { return m_path + "p" + std::to_string(k); }

private:
    // Tries of a plain unmount of a busy mount, with a pause doubling from
    // 50 ms between them (1.55 s in all) before the lazy one.
    static constexpr int kUnmountTries = 6;

    void Unmount(const std::string& folder)
    {
        std::string said;
        for (int i = 0; i < kUnmountTries && MountCount(folder) > 0; ++i) {
            if (i > 0) {
                // udev's probe of a device that changed is the usual holder.
                RunCommand("udevadm settle -t 5");
                usleep(50000u << (i - 1));
            }
            RunCommand("umount '" + folder + "' 2>&1", &said, false);
        }
        if (MountCount(folder) == 0) return;
        std::string lazy;
        const bool unhooked = RunCommand("umount -l '" + folder + "' 2>&1", &lazy, false) && MountCount(folder) == 0;
        Report("the mount at " + folder + " stayed busy (umount: " + said + "); " +
               (unhooked ? "unmounted lazily: its device goes with its last user"
                         : "the lazy unmount failed too (" + lazy + "): it is left on the machine"));
    }

    // How many mounts the kernel's table holds at the folder.
    static int MountCount(const std::string& folder)
    {
        char resolved[PATH_MAX];
        const std::string wanted = realpath(folder.c_str(), resolved) != nullptr ? resolved : folder;
        std::ifstream table("/proc/self/mountinfo");
        std::string line;
        int count = 0;
        while (std::getline(table, line)) {
            // "id parent major:minor root mount-point ...", octal escapes
            // for blanks and backslashes in the mount point.
            size_t at = 0;
            for (int field = 0; field < 4 && at != std::string::npos; ++field) at = line.find(' ', at + 1);
            if (at == std::string::npos) continue;
            const size_t end = line.find(' ', at + 1);
            const std::string escaped = line.substr(at + 1, end == std::string::npos ? end : end - at - 1);
            std::string point;
            for (size_t i = 0; i < escaped.size(); ++i) {
                if (escaped[i] == '\\' && i + 3 < escaped.size()) {
                    point += char(std::stoi(escaped.substr(i + 1, 3), nullptr, 8));
                    i += 3;
                } else {
                    point += escaped[i];
                }
            }
            if (point == wanted) ++count;
        }
        return count;
    }

    // On standard error, and as a failure of the test that runs, if any.
    static void Report(const std::string& what)
    {
        std::fprintf(stderr, "LoopDevice: %s\n", what.c_str());
        if (testing::UnitTest::GetInstance()->current_test_info() != nullptr) ADD_FAILURE() << "LoopDevice: " << what;
    }

    std::string m_path;
    std::string m_file;
    std::vector<std::string> m_mounts;
};

// Held by a test that attaches the members of the dynamic disk groups
// (testdata/ldm) as loop devices, or needs them absent: the engine finds
// every member attached to the machine, so two such tests in parallel
// processes would see each other's disks. The lock is a file of the
// machine's temp folder, held with flock until the object goes.
class LdmMembersLock {
public:
    LdmMembersLock() : m_fd(open("/tmp/qm-ldm-members.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666))
    {
        if (m_fd >= 0) flock(m_fd, LOCK_EX);
    }
    ~LdmMembersLock()
    {
        if (m_fd >= 0) close(m_fd);
    }
    LdmMembersLock(const LdmMembersLock&) = delete;
    LdmMembersLock& operator=(const LdmMembersLock&) = delete;

private:
    int m_fd;
};

}  // namespace testsupport
