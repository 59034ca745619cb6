// The run-time holders of the volume functions and the kernel links that
// stand in for NT symbolic links.
#include "engine/drives/nt_api_holders.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/module_api.h"

namespace {

// Tests the function holders with entry points present and made missing, then the object name
// calls that have no native counterpart here, and last the resolving of kernel device links. The
// holders are shared by the whole process, so the fixture puts them back after each test. The link
// test works on a real block device of the machine and is skipped when there is none.
class HolderBinding : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The overrides go first; rebinding before that would look the functions up with one still
        // missing.
        ResetEntryPointOverridesForTest();
        CW2KVolumeApi::Instance().RebindForTest();
        CWXPVolumeApi::Instance().RebindForTest();
    }
};

TEST_F(HolderBinding, VolumeHoldersBindFromKernel32)
{
    EXPECT_TRUE(CW2KVolumeApi::Instance().IsValid());
    EXPECT_NE(CW2KVolumeApi::Instance().DeleteVolumeMountPointW, nullptr);
    EXPECT_TRUE(CWXPVolumeApi::Instance().IsValid());
    EXPECT_TRUE(CWNTDosDevicesApi::Instance().IsValid());
    // No native API on this system.
    EXPECT_FALSE(CWNTNativeApi::Instance().IsValid());
    EXPECT_EQ(CWNTNativeApi::Instance().Module(), nullptr);
}

TEST_F(HolderBinding, OneMissingEntryPointInvalidatesTheHolder)
{
    struct Case {
        const char* missing;
        bool twoK;
        bool xp;
    };
    const Case cases[] = {
        {"DeleteVolumeMountPointW", false, true},  // the last one looked up
        {"GetVolumeNameForVolumeMountPointW", false, true},
        {"GetVolumePathNamesForVolumeNameW", true, false},
    };
    for (const Case& c : cases) {
        // Clears the previous case's missing function. Otherwise the third case would still find
        // the first holder invalid, although it expects it to be valid.
        ResetEntryPointOverridesForTest();
        ASSERT_TRUE(SetEntryPointMissingForTest("kernel32.dll", c.missing, true)) << c.missing;
        CW2KVolumeApi::Instance().RebindForTest();
        CWXPVolumeApi::Instance().RebindForTest();
        EXPECT_EQ(CW2KVolumeApi::Instance().IsValid(), c.twoK) << c.missing;
        EXPECT_EQ(CWXPVolumeApi::Instance().IsValid(), c.xp) << c.missing;
    }
}

TEST(NtObjects, NoNativeNameSpace)
{
    HANDLE handle = nullptr;
    EXPECT_EQ(OpenNtObject(&handle, nullptr, u"\\Device", 1), kNtStatusNotImplemented);
    EXPECT_FALSE(DeleteNtSymbolicLink(u"\\DosDevices\\Q:"));
}

// The first block device the kernel lists, as its /sys/dev/block name and
// its device path; empty when there is none.
void FirstBlockDevice(std::string* link, std::string* device)
{
    DIR* dir = opendir("/sys/dev/block");
    if (dir == nullptr) return;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const std::string candidate = std::string("/sys/dev/block/") + entry->d_name;
        char resolved[PATH_MAX];
        if (realpath(candidate.c_str(), resolved) == nullptr) continue;
        // The entries are named by device number, but their resolved path ends in the kernel's
        // name, such as sda.
        const std::string name = std::string(resolved).substr(std::string(resolved).rfind('/') + 1);
        struct stat st;
        // The kernel may list a device that has no node under /dev, for instance in a container;
        // such an entry is passed over.
        if (stat(("/dev/" + name).c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
            *link = candidate;
            *device = "/dev/" + name;
            break;
        }
    }
    closedir(dir);
}

// Widens byte by byte, which is right for ASCII paths only.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

TEST(NtObjects, KernelLinksResolveToTheirDevice)
{
    std::string link, device;
    FirstBlockDevice(&link, &device);
    if (link.empty()) GTEST_SKIP() << "no block device is listed under /sys/dev/block";
    char16_t buffer[256];
    ASSERT_TRUE(ResolveNtSymbolicLink(Wide(link).c_str(), buffer, 256));
    EXPECT_EQ(std::u16string(buffer), Wide(device));
    ASSERT_TRUE(ResolveNtSymbolicLink(Wide(device).c_str(), buffer, 256));
    EXPECT_EQ(std::u16string(buffer), Wide(device));

    // A target longer than count / 2 characters does not fit; the buffer
    // stays as it was.
    char16_t small[16];
    for (char16_t& c : small) c = u'#';
    // Half of this count is one character less than the path. For "/dev/sda", 8 characters, 14 / 2
    // = 7 is refused, while the 16 / 2 = 8 tried below fits. The cap of 16 keeps the count within
    // `small`.
    const uint32_t count = uint32_t(device.size()) * 2 - 2;
    EXPECT_FALSE(ResolveNtSymbolicLink(Wide(device).c_str(), small, count < 16 ? count : 16));
    EXPECT_EQ(small[0], u'#');
    EXPECT_TRUE(ResolveNtSymbolicLink(Wide(device).c_str(), buffer, uint32_t(device.size()) * 2));

    // None of these names a block device: a link to a program file, a character device, a missing
    // node and a relative path.
    for (const char16_t* other : {u"/proc/self/exe", u"/dev/null", u"/dev/no-such-device", u"relative"})
        EXPECT_FALSE(ResolveNtSymbolicLink(other, buffer, 256));
}

}  // namespace
