#include "platform/win32/security_api.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win32/code_pages.h"
#include "platform/win32/last_error.h"
#include "platform/win32/version_api.h"
#include "platform/win32/win_errors.h"
#include "testsupport/scratch_dir.h"

namespace {

constexpr uint64_t kCapDacReadSearch = uint64_t(1) << 2;
constexpr uint64_t kCapSysRawio = uint64_t(1) << 17;
constexpr uint64_t kCapSysAdmin = uint64_t(1) << 21;

// Stands in a process identity: /proc/self/status below a fake root.
class SecurityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = testsupport::MakeScratchFolder("qm-security");
        ASSERT_FALSE(m_root.empty());
        std::filesystem::create_directories(m_root + "/proc/self");
        SetSystemFilesRootForTest(m_root.c_str());
        ResetTokenPrivilegesForTest();
    }

    void TearDown() override
    {
        SetSystemFilesRootForTest(nullptr);
        ResetTokenPrivilegesForTest();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    void Identity(unsigned euid, uint64_t capEff)
    {
        std::ofstream out(m_root + "/proc/self/status", std::ios::trunc);
        char caps[32];
        std::snprintf(caps, sizeof caps, "%016llx", static_cast<unsigned long long>(capEff));
        out << "Name:\ttest\nUid:\t" << euid + 1 << "\t" << euid << "\t" << euid << "\t" << euid << "\n"
            << "CapInh:\t0000000000000000\nCapPrm:\t" << caps << "\nCapEff:\t" << caps << "\n";
    }

    HANDLE Token(DWORD access)
    {
        HANDLE token = nullptr;
        EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), access, &token));
        return token;
    }

    // The SIDs of the token's groups as "S-1-..." texts.
    std::vector<std::string> Groups()
    {
        HANDLE token = Token(TOKEN_QUERY);
        DWORD needed = 0;
        EXPECT_FALSE(GetTokenInformation(token, TokenGroups, nullptr, 0, &needed));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        std::vector<uint64_t> buffer((needed + 7) / 8);
        EXPECT_TRUE(GetTokenInformation(token, TokenGroups, buffer.data(), needed, &needed));
        CloseHandle(token);
        const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
        std::vector<std::string> sids;
        for (DWORD i = 0; i < groups->GroupCount; ++i) {
            SID_AND_ATTRIBUTES entry;
            std::memcpy(&entry,
                        reinterpret_cast<const BYTE*>(groups) + offsetof(TOKEN_GROUPS, Groups) + i * sizeof entry,
                        sizeof entry);
            const auto* sid = static_cast<const BYTE*>(entry.Sid);
            std::string text = "S-" + std::to_string(sid[0]) + "-" + std::to_string(sid[7]);
            for (BYTE s = 0; s < sid[1]; ++s) {
                DWORD sub;
                std::memcpy(&sub, sid + 8 + 4 * s, 4);
                text += "-" + std::to_string(sub);
            }
            sids.push_back(text);
        }
        return sids;
    }

    std::string m_root;
};

TEST_F(SecurityTest, AdministratorsGroupFollowsUidAndCapabilities)
{
    struct Case {
        unsigned euid;
        uint64_t caps;
        bool admin;
    };
    const Case cases[] = {
        {1000, 0, false},
        {0, 0, true},
        {1000, kCapSysAdmin, true},
        {1000, kCapSysRawio, true},
        {1000, kCapDacReadSearch, false},
    };
    for (const Case& c : cases) {
        Identity(c.euid, c.caps);
        const std::vector<std::string> groups = Groups();
        ASSERT_GE(groups.size(), 2u);
        EXPECT_EQ(groups[0], "S-1-1-0");
        EXPECT_EQ(groups[1], "S-1-5-32-545");
        const bool admin = std::find(groups.begin(), groups.end(), "S-1-5-32-544") != groups.end();
        EXPECT_EQ(admin, c.admin) << "uid " << c.euid << " caps " << c.caps;
    }
}

TEST_F(SecurityTest, PrivilegesAreEnabledOnlyWhenTheirCapabilityIsHeld)
{
    LUID backup;
    ASSERT_TRUE(LookupPrivilegeValueA(nullptr, "sebackupprivilege", &backup));
    EXPECT_EQ(backup.LowPart, 17u);
    TOKEN_PRIVILEGES enable{1, {{backup, SE_PRIVILEGE_ENABLED}}};
    PRIVILEGE_SET check{1, PRIVILEGE_SET_ALL_NECESSARY, {{backup, 0}}};
    HANDLE token = Token(TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY);

    Identity(1000, 0);
    EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &enable, sizeof enable, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ALL_ASSIGNED);
    BOOL granted = TRUE;
    ASSERT_TRUE(PrivilegeCheck(token, &check, &granted));
    EXPECT_FALSE(granted);

    Identity(1000, kCapDacReadSearch);
    ASSERT_TRUE(PrivilegeCheck(token, &check, &granted));
    EXPECT_FALSE(granted) << "held but not yet enabled";
    TOKEN_PRIVILEGES previous{};
    DWORD length = 0;
    EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &enable, sizeof previous, &previous, &length));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(previous.PrivilegeCount, 1u);
    EXPECT_EQ(previous.Privileges[0].Luid.LowPart, 17u);
    EXPECT_EQ(previous.Privileges[0].Attributes, 0u);
    ASSERT_TRUE(PrivilegeCheck(token, &check, &granted));
    EXPECT_TRUE(granted);
    EXPECT_EQ(check.Privilege[0].Attributes & SE_PRIVILEGE_USED_FOR_ACCESS, SE_PRIVILEGE_USED_FOR_ACCESS);

    // Losing the capability takes the privilege with it.
    Identity(1000, 0);
    ASSERT_TRUE(PrivilegeCheck(token, &check, &granted));
    EXPECT_FALSE(granted);
    CloseHandle(token);
}

TEST_F(SecurityTest, TokenCallsCheckTheirArguments)
{
    Identity(1000, 0);
    HANDLE queryOnly = Token(TOKEN_QUERY);
    TOKEN_PRIVILEGES enable{1, {{{23, 0}, SE_PRIVILEGE_ENABLED}}};
    EXPECT_FALSE(AdjustTokenPrivileges(queryOnly, FALSE, &enable, sizeof enable, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(queryOnly);
    HANDLE adjustOnly = Token(TOKEN_ADJUST_PRIVILEGES);
    DWORD needed = 0;
    EXPECT_FALSE(GetTokenInformation(adjustOnly, TokenGroups, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(adjustOnly);

    HANDLE token = nullptr;
    EXPECT_FALSE(OpenProcessToken(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x1000)), TOKEN_QUERY, &token));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    LUID luid;
    EXPECT_FALSE(LookupPrivilegeValueA(nullptr, "SeNoSuchPrivilege", &luid));
    EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_PRIVILEGE);
    EXPECT_FALSE(LookupPrivilegeValueA("\\\\server", "SeBackupPrivilege", &luid));
    EXPECT_EQ(GetLastError(), ERROR_BAD_NETPATH);

    // Everyone holds SeChangeNotifyPrivilege, enabled from the start.
    HANDLE query = Token(TOKEN_QUERY);
    PRIVILEGE_SET check{1, PRIVILEGE_SET_ALL_NECESSARY, {{{23, 0}, 0}}};
    BOOL granted = FALSE;
    ASSERT_TRUE(PrivilegeCheck(query, &check, &granted));
    EXPECT_TRUE(granted);
    CloseHandle(query);
}

TEST(SecuritySids, AllocatedSidsCompareByValue)
{
    PSID admins = nullptr;
    PSID again = nullptr;
    PSID users = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                         DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins));
    ASSERT_TRUE(AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                         DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &again));
    ASSERT_TRUE(AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS,
                                         0, 0, 0, 0, 0, 0, &users));
    EXPECT_TRUE(EqualSid(admins, again));
    EXPECT_FALSE(EqualSid(admins, users));
    EXPECT_EQ(GetLengthSid(admins), 16u);
    EXPECT_EQ(FreeSid(admins), nullptr);
    FreeSid(again);
    FreeSid(users);
    PSID none = nullptr;
    EXPECT_FALSE(AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 0, 0, 0, 0, 0, 0, 0, 0, 0, &none));
}

TEST(SecurityUserName, SizesFollowTheWindowsProtocol)
{
    DWORD size = 0;
    EXPECT_FALSE(GetUserNameW(nullptr, &size));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    ASSERT_GE(size, 2u);
    std::u16string wide(size, u'?');
    DWORD exact = size;
    ASSERT_TRUE(GetUserNameW(wide.data(), &exact));
    EXPECT_EQ(exact, size);
    EXPECT_EQ(wide[size - 1], u'\0');
    DWORD tooSmall = size - 1;
    EXPECT_FALSE(GetUserNameW(wide.data(), &tooSmall));
    EXPECT_EQ(tooSmall, size);

    // The narrow form names the same user in the ANSI code page.
    char narrow[512];
    DWORD narrowSize = sizeof narrow;
    ASSERT_TRUE(GetUserNameA(narrow, &narrowSize));
    char16_t converted[512];
    const int n = MultiByteToWideChar(CP_ACP, 0, narrow, -1, converted, 512);
    ASSERT_GT(n, 0);
    const std::u16string name = wide.c_str();
    if (std::all_of(name.begin(), name.end(), [](char16_t u) { return u < 0x80; })) {
        EXPECT_EQ(std::u16string(converted), name);
    }
    EXPECT_FALSE(GetUserNameA(narrow, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
