// Named events, mutexes and wide-named mappings, and thread messages.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/win32/file_mapping_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/sync_api.h"
#include "platform/win32/thread_api.h"
#include "platform/win32/thread_message_api.h"
#include "platform/win32/win_errors.h"

namespace {

// Process and thread id keep test programs running at the same time from meeting in one object.
// With kind "ev", process 41 and thread 42 the name is "QmTest_ev41_42".
std::u16string UniqueName(const char16_t* kind)
{
    std::u16string name = u"QmTest_";
    name += kind;
    for (char c : std::to_string(getpid()) + "_" + std::to_string(GetCurrentThreadId())) name += char16_t(c);
    return name;
}

// Cuts each UTF-16 unit down to one char, which is right only for ASCII names such as those
// UniqueName builds here.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

TEST(NamedEvent, IsSharedByNameAndPrivateToTheUser)
{
    const std::u16string name = UniqueName(u"ev");
    SetLastError(0);
    HANDLE first = CreateEventW(nullptr, FALSE, FALSE, name.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    struct stat st;
    // The named event has a file behind it, and mode 0600 lets only its owner open it.
    ASSERT_EQ(stat(SharedMemoryPathForName(Narrow(name).c_str()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Creating under a taken name still yields a valid handle; only the last error tells the
    // caller that the object was there before.
    HANDLE second = CreateEventW(nullptr, FALSE, FALSE, name.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_TIMEOUT);
    // Sets the event through the second handle while the wait below uses the first, so waking up
    // proves that both share one state. The pause lets the wait begin first in the usual case, but
    // the result is the same in either order.
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        SetEvent(second);
    });
    // Never set, and placed first in the array, so the wait can only end with index 1.
    HANDLE other = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE both[] = {other, first};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 60000), WAIT_OBJECT_0 + 1);
    // The thread uses the second handle, so it must have ended before that handle is closed.
    setter.join();
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_TIMEOUT);  // auto-reset took it
    CloseHandle(other);
    CloseHandle(second);
    CloseHandle(first);
    // The maker's object gone, the name is gone.
    EXPECT_NE(stat(SharedMemoryPathForName(Narrow(name).c_str()).c_str(), &st), 0);
}

TEST(NamedMutex, IsMadeOnceAndReleasedByItsOwner)
{
    const std::u16string name = UniqueName(u"mx");
    HANDLE owned = CreateMutexW(nullptr, TRUE, name.c_str());
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE again = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // The name already belongs to a mutex, so an object of another kind cannot be made under it.
    EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // Ownership belongs to the thread, not to the handle: this thread took the mutex through the
    // first handle and may release it through the other. That was its only hold, so the release
    // after it fails.
    EXPECT_TRUE(ReleaseMutex(again));
    EXPECT_FALSE(ReleaseMutex(owned));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    // Only named mutexes are offered; one without a name is refused.
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    CloseHandle(again);
    CloseHandle(owned);
}

TEST(FileMappingW, WideNamesShareTheNarrowNamespace)
{
    const std::u16string name = UniqueName(u"fm");
    // INVALID_HANDLE_VALUE asks for memory with no file of the caller's behind it, so the name is
    // the only way for others to reach it.
    HANDLE wide = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str());
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE narrow = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, Narrow(name).c_str());
    ASSERT_NE(narrow, nullptr);
    auto* a = static_cast<char*>(MapViewOfFile(wide, FILE_MAP_WRITE, 0, 0, 0));
    auto* b = static_cast<char*>(MapViewOfFile(narrow, FILE_MAP_READ, 0, 0, 0));
    ASSERT_TRUE(a && b);
    // Written through the view of the wide-named handle and read through that of the narrow one:
    // both names lead to the same memory.
    a[100] = 'q';
    EXPECT_EQ(b[100], 'q');
    HANDLE again = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str());
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    UnmapViewOfFile(a);
    UnmapViewOfFile(b);
    CloseHandle(again);
    CloseHandle(narrow);
    CloseHandle(wide);
}

TEST(ThreadMessages, ArriveInOrderThroughTheTargetsQueue)
{
    DWORD targetId = 0;
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Filled by the target thread alone and read here only after the join, so it needs no lock.
    std::vector<MSG> got;
    std::thread target([&] {
        MSG message;
        EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE));  // makes the queue
        // Stored before the event is set; the main thread reads it only after its wait on that
        // event.
        targetId = GetCurrentThreadId();
        SetEvent(ready);
        // Holds the target back until all three messages are queued, so the filtered call has to
        // pass over 1025 to reach 1027.
        WaitForSingleObject(done, 5000);
        // A filter skips what lies outside it.
        EXPECT_TRUE(PeekMessageW(&message, nullptr, 1027, 1027, PM_REMOVE));
        got.push_back(message);
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) got.push_back(message);
    });
    ASSERT_EQ(WaitForSingleObject(ready, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(PostThreadMessageW(targetId, 1025, 1, -2));
    EXPECT_TRUE(PostThreadMessageW(targetId, 1027, WPARAM(0x1234), 0));
    EXPECT_TRUE(PostThreadMessageW(targetId, 1026, 0, 0));
    SetEvent(done);
    target.join();
    ASSERT_EQ(got.size(), 3u);
    // Posted as 1025, 1027, 1026. The filter takes 1027 out first, and the other two keep their
    // order.
    EXPECT_EQ(got[0].message, 1027u);
    EXPECT_EQ(got[0].wParam, WPARAM(0x1234));
    EXPECT_EQ(got[1].message, 1025u);
    EXPECT_EQ(got[1].lParam, -2);
    EXPECT_EQ(got[2].message, 1026u);
    // The thread has ended: its queue with it.
    EXPECT_FALSE(PostThreadMessageW(targetId, 1025, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    // Zero is no thread's id, so the post is refused.
    EXPECT_FALSE(PostThreadMessageW(0, 1025, 0, 0));
    CloseHandle(ready);
    CloseHandle(done);
}

}  // namespace
