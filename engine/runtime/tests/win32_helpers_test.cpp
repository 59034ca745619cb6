#include "engine/runtime/win32_helpers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/win32/com_api.h"
#include "platform/win32/module_api.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/security_api.h"
#include "platform/win32/version_api.h"
#include "testsupport/scratch_dir.h"

namespace {

// ---- Error texts -------------------------------------------------------------------

TEST(ErrorTextTest, SystemTextIsCutAndGetsTheNumber)
{
    struct Case {
        DWORD code;
        uint32_t capacity;
        const char16_t* text;
    };
    const Case cases[] = {
        {2, 256, u"The system cannot find the file specified (2)"},
        {5, 256, u"Access is denied (5)"},
        {0x20000001, 256, u"Operation failed with Win32 error code 536870913."},
        // The text and its line break just fit; the suffix then cuts the text.
        {2, 45, u"The system cannot find the file specifie (2)"},
        // The text does not fit at all: the template, cut to the buffer.
        {2, 20, u"Operation failed wi"},
    };
    for (const Case& c : cases) {
        char16_t buffer[256];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_TRUE(GetWin32ErrorText(buffer, c.capacity, c.code));
        EXPECT_EQ(std::u16string(buffer), c.text) << c.code << " in " << c.capacity;
    }
}

TEST(ErrorTextTest, SmallOrMissingBufferIsRefused)
{
    char16_t buffer[19];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_FALSE(GetWin32ErrorText(buffer, 19, 2));
    EXPECT_EQ(buffer[0], u'#');
    EXPECT_EQ(buffer[18], u'#');
    EXPECT_FALSE(GetWin32ErrorText(nullptr, 100, 2));
}

// ---- Registry-based helpers ----------------------------------------------------------

TEST(SetupBootDir, PresentOnAnInstalledSystem)
{
    EXPECT_FALSE(IsSetupBootDirMissing());
    SetRegistryBootDirHiddenForTest(true);
    EXPECT_TRUE(IsSetupBootDirMissing());
    SetRegistryBootDirHiddenForTest(false);
}

TEST(DllVersion, MissingDllOrEntryPointAnswersFalseAndFreesTheDll)
{
    DWORD minor = 77, major = 77;
    EXPECT_FALSE(GetDllVersion("comctl32.dll", &minor, &major));
    const LONG loads = GetModuleLoadCountForTest("kernel32.dll");
    EXPECT_FALSE(GetDllVersion("kernel32.dll", &minor, &major));
    EXPECT_EQ(GetModuleLoadCountForTest("kernel32.dll"), loads);
    EXPECT_EQ(minor, 77u);
    EXPECT_EQ(major, 77u);
    EXPECT_FALSE(GetDllVersion(nullptr, &minor, &major));
}

// ---- Administrator and privileges ----------------------------------------------------------

class PrivilegeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = testsupport::MakeScratchFolder("qm-privilege");
        ASSERT_FALSE(m_root.empty());
        std::filesystem::create_directories(m_root + "/proc/self");
        SetSystemFilesRootForTest(m_root.c_str());
        ResetTokenPrivilegesForTest();
        ResetPrivilegeAnswersForTest();
    }

    void TearDown() override
    {
        SetSystemFilesRootForTest(nullptr);
        ResetTokenPrivilegesForTest();
        ResetPrivilegeAnswersForTest();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    void Identity(unsigned euid, uint64_t caps)
    {
        std::ofstream out(m_root + "/proc/self/status", std::ios::trunc);
        char text[32];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(caps));
        out << "Uid:\t" << euid << "\t" << euid << "\t" << euid << "\t" << euid << "\nCapEff:\t" << text << "\n";
    }

    std::string m_root;
};

constexpr uint64_t kBackupCap = uint64_t(1) << 2;   // CAP_DAC_READ_SEARCH
constexpr uint64_t kRestoreCap = uint64_t(1) << 1;  // CAP_DAC_OVERRIDE
constexpr uint64_t kAdminCap = uint64_t(1) << 21;   // CAP_SYS_ADMIN

TEST_F(PrivilegeTest, AdministratorIsUidZeroOrTheAdminCapabilities)
{
    Identity(1000, 0);
    EXPECT_FALSE(IsUserAdmin());
    Identity(0, 0);
    EXPECT_TRUE(IsUserAdmin());
    Identity(1000, kAdminCap);
    EXPECT_TRUE(IsUserAdmin());
}

TEST_F(PrivilegeTest, EnablingAPrivilegeNotHeldFails)
{
    Identity(1000, 0);
    EXPECT_FALSE(EnablePrivilege("SeBackupPrivilege"));
    EXPECT_FALSE(IsPrivilegeEnabled("SeBackupPrivilege"));
    EXPECT_FALSE(EnablePrivilege("SeNoSuchPrivilege"));
    Identity(1000, kBackupCap);
    EXPECT_TRUE(EnablePrivilege("SeBackupPrivilege"));
    EXPECT_TRUE(IsPrivilegeEnabled("SeBackupPrivilege"));
    EXPECT_FALSE(IsPrivilegeEnabled("SeRestorePrivilege"));
}

TEST_F(PrivilegeTest, HasPrivilegeKeepsItsFirstAnswer)
{
    Identity(1000, kBackupCap);
    EXPECT_TRUE(HasPrivilege("SeBackupPrivilege"));
    EXPECT_FALSE(HasPrivilege("SeRestorePrivilege"));
    // Later changes are not asked again in this process.
    Identity(1000, kRestoreCap);
    EXPECT_FALSE(HasPrivilege("SeRestorePrivilege"));
    EXPECT_TRUE(HasPrivilege("SeBackupPrivilege"));
    EXPECT_FALSE(HasPrivilege("SeLoadDriverPrivilege")) << "not one of the kept three";
    ResetPrivilegeAnswersForTest();
    EXPECT_TRUE(HasPrivilege("SeRestorePrivilege"));
}

// ---- User name ---------------------------------------------------------------------------

TEST(UserNameText, GivesTheUsersName)
{
    DWORD size = 256;
    char16_t expected[256];
    ASSERT_TRUE(GetUserNameW(expected, &size));
    char16_t name[256];
    EXPECT_TRUE(GetUserNameText(name, 256));
    EXPECT_EQ(std::u16string(name), std::u16string(expected));
    EXPECT_FALSE(GetUserNameText(name, size - 1)) << "one place short of the terminator";
    EXPECT_FALSE(GetUserNameText(nullptr, 256));
    EXPECT_FALSE(GetUserNameText(name, 0));
}

// ---- COM -----------------------------------------------------------------------------------

class ComInitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetComInitializerForTest();
        ResetComSecurityForTest();
    }
    void TearDown() override
    {
        SetCoInitializeFailureForTest(S_OK);
        ResetComInitializerForTest();
        ResetComSecurityForTest();
    }
};

TEST_F(ComInitTest, EachThreadIsInitialisedOnce)
{
    const ULONG before = GetComInitCountForTest();
    EXPECT_TRUE(ComInitForThread());
    EXPECT_EQ(GetComInitCountForTest(), before + 1);
    EXPECT_TRUE(ComInitForThread());
    EXPECT_EQ(GetComInitCountForTest(), before + 1) << "a known thread is not initialised again";
    std::thread other([] {
        EXPECT_TRUE(ComInitForThread());
        EXPECT_EQ(GetComInitCountForTest(), 1u);
        EXPECT_TRUE(ComInitForThread());
        EXPECT_EQ(GetComInitCountForTest(), 1u);
        CoUninitialize();
    });
    other.join();
    // Process security was set by the initialiser: too late for anyone else.
    EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT_PRIVACY,
                                   RPC_C_IMP_LEVEL_IDENTIFY, nullptr, EOAC_NONE, nullptr),
              RPC_E_TOO_LATE);
    ResetComInitializerForTest();
    EXPECT_EQ(GetComInitCountForTest(), before) << "uninitialised once when the initialiser goes";
}

TEST_F(ComInitTest, FailedThreadsMayAskAgain)
{
    ASSERT_TRUE(ComInitForThread());
    std::thread other([] {
        SetCoInitializeFailureForTest(E_OUTOFMEMORY);
        EXPECT_FALSE(ComInitForThread());
        SetCoInitializeFailureForTest(S_OK);
        EXPECT_TRUE(ComInitForThread());
        CoUninitialize();
    });
    other.join();
}

TEST_F(ComInitTest, FailedCreationIsTriedAgain)
{
    SetCoInitializeFailureForTest(E_OUTOFMEMORY);
    EXPECT_FALSE(ComInitForThread());
    SetCoInitializeFailureForTest(S_OK);
    EXPECT_TRUE(ComInitForThread());
}

TEST_F(ComInitTest, SecurityAlreadySetByOthersCountsAsReady)
{
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ASSERT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT_PRIVACY,
                                   RPC_C_IMP_LEVEL_IDENTIFY, nullptr, EOAC_NONE, nullptr),
              S_OK);
    EXPECT_TRUE(ComInitForThread());
    CoUninitialize();
}

// ---- Shared memory ---------------------------------------------------------------------------

TEST(SharedMemory, SecondOpenSharesTheBlockAndIsNotTheCreator)
{
    const std::string name = "qm-helpers-" + std::to_string(getpid());
    CSharedMemory first = OpenSharedMemory(name.c_str(), 4096);
    ASSERT_TRUE(first.IsOpen());
    EXPECT_TRUE(first.Created());
    std::strcpy(static_cast<char*>(first.View()), "state block");
    CSharedMemory second = OpenSharedMemory(name.c_str(), 4096);
    ASSERT_TRUE(second.IsOpen());
    EXPECT_FALSE(second.Created());
    EXPECT_STREQ(static_cast<const char*>(second.View()), "state block");
    EXPECT_NE(first.View(), second.View());

    // Asking for more than the existing block holds gives nothing to overrun.
    CSharedMemory larger = OpenSharedMemory(name.c_str(), 8192);
    EXPECT_FALSE(larger.IsOpen());
    EXPECT_EQ(larger.Mapping(), nullptr);

    CSharedMemory moved = std::move(second);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_TRUE(moved.IsOpen());
    moved.Release();
    EXPECT_FALSE(moved.IsOpen());
}

TEST(SharedMemory, NoNameOrNoSizeGivesAnEmptyRecord)
{
    EXPECT_FALSE(OpenSharedMemory(nullptr, 100).IsOpen());
    EXPECT_FALSE(OpenSharedMemory("qm-helpers-empty", 0).IsOpen());
}

}  // namespace
