#include "engine/io/net_connections.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/io/abs_os_api.h"
#include "platform/win32/module_api.h"
#include "platform/win32/tests/block_devices_test_support.h"
#include "platform/win32/win_errors.h"

namespace {

// A scripted network provider: answers from a list (the last answer
// repeats) and records what it was given.
struct Call {
    std::string entry;
    std::u16string remote;
    std::u16string user;  // "<null>" when not passed
    std::u16string password;
    DWORD flags;
    BOOL force;
    uintptr_t owner;
};

std::vector<DWORD> g_answers;
std::vector<Call> g_calls;
std::vector<uint32_t> g_waits;

std::u16string Text(LPCWSTR text) { return text ? std::u16string(text) : u"<null>"; }
std::u16string Text(LPCSTR text) { return text ? std::u16string(text, text + std::strlen(text)) : u"<null>"; }

DWORD Answer() noexcept
{
    const size_t n = g_calls.size() - 1;
    return g_answers.empty() ? 0 : g_answers[n < g_answers.size() ? n : g_answers.size() - 1];
}

DWORD Add3A(HWND owner, const NETRESOURCEA* r, LPCSTR password, LPCSTR user, DWORD flags) noexcept
{
    g_calls.push_back(
        {"3A", Text(r->lpRemoteName), Text(user), Text(password), flags, 0, reinterpret_cast<uintptr_t>(owner)});
    return Answer();
}
DWORD Add3W(HWND owner, const NETRESOURCEW* r, LPCWSTR password, LPCWSTR user, DWORD flags) noexcept
{
    g_calls.push_back(
        {"3W", Text(r->lpRemoteName), Text(user), Text(password), flags, 0, reinterpret_cast<uintptr_t>(owner)});
    return Answer();
}
DWORD Add2A(const NETRESOURCEA* r, LPCSTR password, LPCSTR user, DWORD flags) noexcept
{
    g_calls.push_back({"2A", Text(r->lpRemoteName), Text(user), Text(password), flags, 0, 0});
    return Answer();
}
DWORD Add2W(const NETRESOURCEW* r, LPCWSTR password, LPCWSTR user, DWORD flags) noexcept
{
    g_calls.push_back({"2W", Text(r->lpRemoteName), Text(user), Text(password), flags, 0, 0});
    return Answer();
}
DWORD CancelA(LPCSTR name, DWORD flags, BOOL force) noexcept
{
    g_calls.push_back({"CA", Text(name), u"", u"", flags, force, 0});
    return Answer();
}
DWORD CancelW(LPCWSTR name, DWORD flags, BOOL force) noexcept
{
    g_calls.push_back({"CW", Text(name), u"", u"", flags, force, 0});
    return Answer();
}
void RecordWait(uint32_t ms) noexcept { g_waits.push_back(ms); }

const WNetEntryPoints kScripted = {&Add3A, &Add3W, &Add2A, &Add2W, &CancelA, &CancelW};
const WNetEntryPoints kPlatform = {&WNetAddConnection3A, &WNetAddConnection3W,    &WNetAddConnection2A,
                                   &WNetAddConnection2W, &WNetCancelConnection2A, &WNetCancelConnection2W};

class NetConnectionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_answers.clear();
        g_calls.clear();
        g_waits.clear();
        SetWNetEntryPointsForTest(&kScripted);
        SetNetConnectionSleepForTest(&RecordWait);
    }
    void TearDown() override
    {
        SetWNetEntryPointsForTest(nullptr);
        SetNetConnectionSleepForTest(nullptr);
    }

    static NetConnectRequest Request(uint32_t flags, const char16_t* remote = u"\\\\srv\\Share")
    {
        NetConnectRequest request;
        request.flags = flags;
        std::char_traits<char16_t>::copy(request.remoteName, remote, std::char_traits<char16_t>::length(remote));
        std::char_traits<char16_t>::copy(request.userName, u"alice", 5);
        std::char_traits<char16_t>::copy(request.password, u"s3cret", 6);
        return request;
    }
    static bool PasswordWiped(const NetConnectRequest& request)
    {
        for (char16_t c : request.password)
            if (c != 0) return false;
        return true;
    }
};

TEST_F(NetConnectionsTest, RefusedRequestsMakeNoCall)
{
    for (uint32_t flags : {0u, 3u, 0x303u}) {
        NetConnectRequest request = Request(flags | 0x200);
        uint8_t denied = 7;
        EXPECT_EQ(NetConnection(&request, &denied), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(denied, 0);
        EXPECT_TRUE(PasswordWiped(request));
    }
    NetConnectRequest empty = Request(1, u"");
    EXPECT_EQ(NetConnection(&empty, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(NetConnection(nullptr, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(NetConnectionsTest, PassesCredentialsOnlyWhenFlaggedAndWipesThePassword)
{
    NetConnectRequest request = Request(kNetConnectAdd | kNetConnectUserName | kNetConnectPassword);
    EXPECT_EQ(NetConnection(&request, nullptr), 0u);
    NetConnectRequest bare = Request(kNetConnectAdd);
    EXPECT_EQ(NetConnection(&bare, nullptr), 0u);
    NetConnectRequest prompt = Request(kNetConnectAdd | kNetConnectOwnerWindow);
    prompt.ownerWindow = 0x1234;
    EXPECT_EQ(NetConnection(&prompt, nullptr), 0u);
    NetConnectRequest cancel = Request(kNetConnectCancel | kNetConnectForce);
    EXPECT_EQ(NetConnection(&cancel, nullptr), 0u);
    ASSERT_EQ(g_calls.size(), 4u);
    EXPECT_EQ(g_calls[0].entry, "2W");
    EXPECT_EQ(g_calls[0].remote, u"\\\\srv\\Share");
    EXPECT_EQ(g_calls[0].user, u"alice");
    EXPECT_EQ(g_calls[0].password, u"s3cret");
    EXPECT_EQ(g_calls[0].flags, 0u);
    EXPECT_EQ(g_calls[1].user, u"<null>");
    EXPECT_EQ(g_calls[1].password, u"<null>");
    EXPECT_EQ(g_calls[2].entry, "3W");
    EXPECT_EQ(g_calls[2].flags, CONNECT_INTERACTIVE);
    EXPECT_EQ(g_calls[2].owner, 0x1234u);
    EXPECT_EQ(g_calls[3].entry, "CW");
    EXPECT_EQ(g_calls[3].force, TRUE);
    for (const NetConnectRequest* r : {&request, &bare, &prompt, &cancel}) EXPECT_TRUE(PasswordWiped(*r));
    EXPECT_EQ(std::u16string(request.userName), u"alice");
}

TEST_F(NetConnectionsTest, BusyProviderIsTriedEightTimes)
{
    g_answers = {ERROR_BUSY};
    NetConnectRequest request = Request(kNetConnectAdd);
    EXPECT_EQ(NetConnection(&request, nullptr), ERROR_BUSY);
    EXPECT_EQ(g_calls.size(), 8u);
    EXPECT_EQ(g_waits, (std::vector<uint32_t>{10, 15, 22, 33, 49, 73, 109, 163}));

    g_calls.clear();
    g_waits.clear();
    g_answers = {ERROR_BUSY, ERROR_BUSY, 0};
    EXPECT_EQ(NetConnection(&request, nullptr), 0u);
    EXPECT_EQ(g_calls.size(), 3u);
    EXPECT_EQ(g_waits, (std::vector<uint32_t>{10, 15}));
}

TEST_F(NetConnectionsTest, AccessDeniedMarkAndCancelledPrompt)
{
    struct Case {
        uint32_t flags;
        DWORD answer;
        uint32_t expected;
        uint8_t denied;
    };
    const Case cases[] = {
        {kNetConnectAdd | kNetConnectOwnerWindow, ERROR_CANCELLED, ERROR_INVALID_PASSWORD, 1},
        {kNetConnectAdd, ERROR_CANCELLED, ERROR_CANCELLED, 0},
        {kNetConnectAdd, ERROR_LOGON_FAILURE, ERROR_LOGON_FAILURE, 1},
        {kNetConnectAdd, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, 1},
        {kNetConnectAdd, ERROR_BAD_NET_NAME, ERROR_BAD_NET_NAME, 0},
        {kNetConnectAdd, ERROR_NO_NETWORK, ERROR_NO_NETWORK, 0},
    };
    for (const Case& c : cases) {
        g_answers = {c.answer};
        g_calls.clear();
        NetConnectRequest request = Request(c.flags | kNetConnectPassword);
        uint8_t denied = 9;
        EXPECT_EQ(NetConnection(&request, &denied), c.expected);
        EXPECT_EQ(denied, c.denied) << c.answer;
        EXPECT_TRUE(PasswordWiped(request));
    }
}

TEST_F(NetConnectionsTest, MountedShareConnectsOthersAreUnavailable)
{
    volume_test::FakeMachine machine;  // //srv/Share is mounted as CIFS
    SetWNetEntryPointsForTest(&kPlatform);
    NetConnectRequest mounted = Request(kNetConnectAdd | kNetConnectUserName | kNetConnectPassword);
    EXPECT_EQ(NetConnection(&mounted, nullptr), 0u);
    EXPECT_TRUE(PasswordWiped(mounted));
    NetConnectRequest other = Request(kNetConnectAdd | kNetConnectPassword, u"\\\\srv\\other");
    uint8_t denied = 9;
    EXPECT_EQ(NetConnection(&other, &denied), ERROR_NO_NETWORK);
    EXPECT_EQ(denied, 0);
    EXPECT_TRUE(PasswordWiped(other));
}

// The holder binds once per process, so the missing module is tried in a
// fresh child process (the threadsafe style runs this test alone there),
// whatever other tests have done with the holder here. The exit code names
// the first check that failed.
TEST_F(NetConnectionsTest, UnavailableHolderAnswersInvalidParameter)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SetWNetEntryPointsForTest(nullptr);
            if (!SetModuleMissingForTest("mpr.dll", true)) std::_Exit(1);
            if (GetWNetApi().IsAvailable()) std::_Exit(2);
            NetConnectRequest request = Request(kNetConnectAdd | kNetConnectPassword);
            if (NetConnection(&request, nullptr) != ERROR_INVALID_PARAMETER) std::_Exit(3);
            if (!PasswordWiped(request)) std::_Exit(4);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
