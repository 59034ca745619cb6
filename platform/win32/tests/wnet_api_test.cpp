/*
 * Tests the network connection calls on a fake machine where one share is already mounted.
 * Connecting succeeds only for a share that is mounted, and cancelling never removes one, so the
 * calls report the state of the mounts and do not change it.
 */
#include "platform/win32/wnet_api.h"

#include <gtest/gtest.h>

#include "platform/win32/tests/block_devices_test_support.h"
#include "platform/win32/win_errors.h"

namespace {

// The Windows record has non-const pointers, hence the casts. It only borrows the texts, so they
// must outlive it.
NETRESOURCEW Share(const char16_t* remote, const char16_t* local = nullptr)
{
    NETRESOURCEW resource{};
    resource.dwType = RESOURCETYPE_ANY;
    resource.lpRemoteName = const_cast<LPWSTR>(remote);
    resource.lpLocalName = const_cast<LPWSTR>(local);
    return resource;
}

TEST(WNetConnections, MountedSharesResolveOthersAreUnavailable)
{
    volume_test::FakeMachine machine;  // //srv/Share is mounted as CIFS
    struct Case {
        const char16_t* remote;
        DWORD expected;
    };
    // A name needs exactly a server and a share, with a closing backslash allowed. Too few or too
    // many parts are a bad name, while a well-formed but unmounted share means no network.
    const Case cases[] = {
        {u"\\\\srv\\Share", ERROR_SUCCESS},    {u"\\\\SRV\\share\\", ERROR_SUCCESS},  // names compare without case
        {u"\\\\srv\\other", ERROR_NO_NETWORK}, {u"\\\\elsewhere\\Share", ERROR_NO_NETWORK},
        {u"\\\\srv", ERROR_BAD_NET_NAME},      {u"\\\\srv\\Share\\folder", ERROR_BAD_NET_NAME},
        {u"/mnt/share", ERROR_BAD_NET_NAME},
    };
    for (const Case& c : cases) {
        const NETRESOURCEW resource = Share(c.remote);
        // Both calls must agree, with credentials and without.
        EXPECT_EQ(WNetAddConnection2W(&resource, u"secret", u"user", 0), c.expected);
        EXPECT_EQ(WNetAddConnection3W(nullptr, &resource, nullptr, nullptr, CONNECT_INTERACTIVE), c.expected);
    }
    // The share is mounted, so the drive letter alone causes the refusal.
    const NETRESOURCEW withLetter = Share(u"\\\\srv\\Share", u"Z:");
    EXPECT_EQ(WNetAddConnection2W(&withLetter, nullptr, nullptr, 0), ERROR_BAD_DEVICE);
    EXPECT_EQ(WNetAddConnection2W(nullptr, nullptr, nullptr, 0), ERROR_INVALID_PARAMETER);

    NETRESOURCEA narrow{};
    narrow.lpRemoteName = const_cast<LPSTR>("\\\\srv\\Share");
    EXPECT_EQ(WNetAddConnection2A(&narrow, "secret", "user", 0), ERROR_SUCCESS);
    narrow.lpRemoteName = const_cast<LPSTR>("\\\\srv\\nothing");
    EXPECT_EQ(WNetAddConnection3A(nullptr, &narrow, nullptr, nullptr, 0), ERROR_NO_NETWORK);
}

TEST(WNetConnections, CancelNeverTakesAMountAway)
{
    volume_test::FakeMachine machine;
    // The force argument is TRUE here and FALSE in the narrow call below; neither releases the
    // mount.
    EXPECT_EQ(WNetCancelConnection2W(u"\\\\srv\\Share", 0, TRUE), ERROR_DEVICE_IN_USE);
    EXPECT_EQ(WNetCancelConnection2W(u"\\\\srv\\other", 0, FALSE), ERROR_NOT_CONNECTED);
    EXPECT_EQ(WNetCancelConnection2A("\\\\srv\\Share", 0, FALSE), ERROR_DEVICE_IN_USE);
    EXPECT_EQ(WNetCancelConnection2W(nullptr, 0, FALSE), ERROR_INVALID_PARAMETER);
}

}  // namespace
