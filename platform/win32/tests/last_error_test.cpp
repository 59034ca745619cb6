#include "platform/win32/last_error.h"

#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

#include "platform/win32/win_errors.h"

namespace {

struct ErrnoCase {
    int errnoValue;
    DWORD expected;
};

TEST(ErrnoToWin32, MapsTheDocumentedNumbers)
{
    const ErrnoCase cases[] = {
        {ENOENT, 2},      {ENOTDIR, 3},    {EACCES, 5},  {EPERM, 5},    {ENOMEM, 8},  {EEXIST, 80},
        {EROFS, 19},      {ENOMEDIUM, 21}, {EIO, 23},    {ENOSPC, 112}, {EINVAL, 87}, {ENAMETOOLONG, 206},
        {ENOTEMPTY, 145}, {EXDEV, 17},     {EFBIG, 223}, {EBUSY, 170},  {ENOSYS, 50}, {EOPNOTSUPP, 50},
        {E2BIG, 206},     {ENOEXEC, 193},  {0, 0},
    };
    for (const ErrnoCase& c : cases) {
        EXPECT_EQ(ErrnoToWin32(c.errnoValue), c.expected) << "errno " << c.errnoValue;
    }
    EXPECT_EQ(ErrnoToWin32(99999), ERROR_GEN_FAILURE);
}

TEST(LastError, IsPerThread)
{
    SetLastError(ERROR_ACCESS_DENIED);
    DWORD seenInOther = 12345;
    std::thread other([&] {
        seenInOther = GetLastError();
        SetLastError(ERROR_DISK_FULL);
    });
    other.join();
    EXPECT_EQ(seenInOther, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(LastError, FromErrnoStoresTheMappedValue)
{
    errno = ENOSPC;
    EXPECT_EQ(SetLastErrorFromErrno(), ERROR_DISK_FULL);
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
}

}  // namespace
