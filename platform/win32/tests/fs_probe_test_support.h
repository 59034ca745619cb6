// A real file system for the volume tests of a machine without udev: an
// ext4 image with a known UUID and label on a loop device, mounted at a
// scratch folder, with the system roots at the real /proc and /sys and a
// device root that has no disk/by-uuid folder (the real /dev where it has
// none, else a folder of links to the entries of /dev but "disk").
//
// Callers check QM_REQUIRE_LOOP_DEVICES() and the tools first, then
// ASSERT_TRUE(Setup()).
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/win32/mount_table.h"
#include "platform/win32/tests/file_api_test_support.h"
#include "testsupport/loop_device.h"

namespace probe_test {

constexpr const char* kLabel = "ProbeVol";

// A fresh random UUID, so that a loop device another run left attached
// never carries the same file system.
inline std::string FreshUuid()
{
    std::string uuid;
    std::ifstream("/proc/sys/kernel/random/uuid") >> uuid;
    return uuid;
}

class MountedExt4Loop {
public:
    MountedExt4Loop() = default;
    MountedExt4Loop(const MountedExt4Loop&) = delete;
    MountedExt4Loop& operator=(const MountedExt4Loop&) = delete;
    ~MountedExt4Loop()
    {
        ResetSystemRootsForTest();
        m_loop.Detach();
    }

    // Makes, attaches and mounts the file system and points the roots.
    // The message says which step failed.
    ::testing::AssertionResult Setup()
    {
        m_uuid = FreshUuid();
        if (m_uuid.size() != 36) return ::testing::AssertionFailure() << "no random UUID";
        const std::string image = m_scratch / "ext4.img";
        if (!testsupport::RunCommand("truncate -s 16M '" + image + "' && mkfs.ext4 -q -F -U " + m_uuid + " -L " +
                                     kLabel + " '" + image + "'"))
            return ::testing::AssertionFailure() << "mkfs.ext4 failed";
        if (!m_loop.Attach(image, 16 << 20)) return ::testing::AssertionFailure() << "losetup failed";
        m_folder = m_scratch / "mnt";
        if (!m_loop.Mount(m_loop.Path(), m_folder)) return ::testing::AssertionFailure() << "mount failed";
        if (!testsupport::RunCommand("mkdir -p '" + m_folder + "/sub' && touch '" + m_folder + "/sub/file'"))
            return ::testing::AssertionFailure() << "cannot write to the mounted file system";
        std::string dev = "/dev";
        struct stat st;
        if (stat("/dev/disk/by-uuid", &st) == 0) {
            // udev runs here: its links must not answer.
            dev = m_scratch / "dev";
            mkdir(dev.c_str(), 0755);
            DIR* stream = opendir("/dev");
            if (!stream) return ::testing::AssertionFailure() << "cannot list /dev";
            while (dirent* entry = readdir(stream)) {
                const std::string name = entry->d_name;
                if (name == "." || name == ".." || name == "disk") continue;
                [[maybe_unused]] const int rc = symlink(("/dev/" + name).c_str(), (dev + "/" + name).c_str());
            }
            closedir(stream);
        }
        SetSystemRootsForTest("/proc", "/sys", dev.c_str());
        return ::testing::AssertionSuccess();
    }

    const std::string& Uuid() const { return m_uuid; }
    // "\\?\Volume{<uuid>}\"
    std::string VolumeName() const { return "\\\\?\\Volume{" + m_uuid + "}\\"; }
    // The mount folder (a real path, no trailing "/").
    const std::string& Folder() const { return m_folder; }
    // "/dev/loopN"
    const std::string& Device() const { return m_loop.Path(); }

private:
    file_test::TempFolder m_scratch;
    testsupport::LoopDevice m_loop;
    std::string m_uuid;
    std::string m_folder;
};

}  // namespace probe_test
