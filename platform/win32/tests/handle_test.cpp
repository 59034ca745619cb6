#include "platform/win32/handle.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "platform/win32/last_error.h"
#include "platform/win32/sync_api.h"
#include "platform/win32/thread_api.h"
#include "platform/win32/win_errors.h"

namespace {

// An object that reports its own destruction.
class ProbeObject final : public KernelObject {
public:
    explicit ProbeObject(bool* destroyed) noexcept : m_destroyed(destroyed) {}
    ~ProbeObject() override { *m_destroyed = true; }

private:
    bool* m_destroyed;
};

HANDLE ClosedHandle()
{
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_NE(event, nullptr);
    EXPECT_TRUE(CloseHandle(event));
    return event;
}

struct BadHandleCase {
    const char* name;
    HANDLE handle;
};

// Every entry point that takes a handle answers ERROR_INVALID_HANDLE for one
// that names no live object, without touching memory behind it.
TEST(Handle, BadHandlesAnswerInvalidHandleEverywhere)
{
    const BadHandleCase cases[] = {
        {"null", nullptr},
        {"INVALID_HANDLE_VALUE", INVALID_HANDLE_VALUE},
        {"closed", ClosedHandle()},
        {"never issued", reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7FFFFFF0))},
        {"misaligned pointer", reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x1003))},
    };
    const struct {
        const char* call;
        bool (*fails)(HANDLE);
    } calls[] = {
        {"CloseHandle", [](HANDLE h) { return CloseHandle(h) == FALSE; }},
        {"DuplicateHandle",
         [](HANDLE h) {
             HANDLE target = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x55));
             const BOOL made =
                 DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &target, 0, FALSE, DUPLICATE_SAME_ACCESS);
             return made == FALSE && target == nullptr;
         }},
        {"WaitForSingleObject", [](HANDLE h) { return WaitForSingleObject(h, 0) == WAIT_FAILED; }},
        {"WaitForMultipleObjects", [](HANDLE h) { return WaitForMultipleObjects(1, &h, FALSE, 0) == WAIT_FAILED; }},
        {"SetEvent", [](HANDLE h) { return SetEvent(h) == FALSE; }},
        {"ResetEvent", [](HANDLE h) { return ResetEvent(h) == FALSE; }},
        {"PulseEvent", [](HANDLE h) { return PulseEvent(h) == FALSE; }},
        {"ReleaseSemaphore", [](HANDLE h) { return ReleaseSemaphore(h, 1, nullptr) == FALSE; }},
        {"GetExitCodeThread",
         [](HANDLE h) {
             DWORD code = 1234;
             return GetExitCodeThread(h, &code) == FALSE && code == 1234;
         }},
        {"SetThreadPriority", [](HANDLE h) { return SetThreadPriority(h, THREAD_PRIORITY_NORMAL) == FALSE; }},
        {"GetThreadPriority", [](HANDLE h) { return GetThreadPriority(h) == THREAD_PRIORITY_ERROR_RETURN; }},
    };
    for (const BadHandleCase& c : cases) {
        for (const auto& call : calls) {
            SCOPED_TRACE(std::string(c.name) + " handle, " + call.call);
            SetLastError(0);
            EXPECT_TRUE(call.fails(c.handle));
            EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        }
    }
}

// A handle of one kind handed to a function of another kind is refused the
// same way.
TEST(Handle, HandleOfAnotherKindIsInvalid)
{
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 1, nullptr);
    ASSERT_NE(event, nullptr);
    ASSERT_NE(semaphore, nullptr);
    DWORD code = 0;

    SetLastError(0);
    EXPECT_FALSE(SetEvent(semaphore));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(0);
    EXPECT_FALSE(ReleaseSemaphore(event, 1, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(0);
    EXPECT_FALSE(GetExitCodeThread(event, &code));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // The refused calls changed nothing.
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(event));
    EXPECT_TRUE(CloseHandle(semaphore));
}

// The object lives as long as any handle to it does.
TEST(Handle, ObjectLivesUntilItsLastHandleCloses)
{
    const size_t before = GetLiveHandleCountForTest();
    bool destroyed = false;
    ProbeObject* probe = new ProbeObject(&destroyed);
    HANDLE first = CreateHandleForObject(probe, 0x1234);
    ASSERT_NE(first, nullptr);
    probe->Release();  // the creator's reference
    EXPECT_FALSE(destroyed);

    HANDLE second = nullptr;
    ASSERT_TRUE(
        DuplicateHandle(GetCurrentProcess(), first, GetCurrentProcess(), &second, 0, FALSE, DUPLICATE_SAME_ACCESS));
    EXPECT_NE(second, first);
    EXPECT_EQ(GetLiveHandleCountForTest(), before + 2);

    EXPECT_TRUE(CloseHandle(first));
    EXPECT_FALSE(destroyed);
    KernelObject* viaSecond = ReferenceObjectByHandle(second);
    EXPECT_EQ(viaSecond, probe);
    if (viaSecond) viaSecond->Release();
    EXPECT_EQ(ReferenceObjectByHandle(first), nullptr);

    EXPECT_TRUE(CloseHandle(second));
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(GetLiveHandleCountForTest(), before);
}

TEST(Handle, DuplicateNamesTheSameObject)
{
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    HANDLE copy = nullptr;
    ASSERT_TRUE(
        DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
    EXPECT_TRUE(SetEvent(copy));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(event));
    EXPECT_TRUE(CloseHandle(copy));
}

TEST(Handle, DuplicateWithCloseSourceClosesTheSource)
{
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    ASSERT_NE(event, nullptr);
    HANDLE moved = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &moved, 0, FALSE,
                                DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForSingleObject(moved, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(moved));
}

TEST(Handle, DuplicateRefusesBadArguments)
{
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    HANDLE target = nullptr;
    const struct {
        const char* name;
        HANDLE sourceProcess;
        HANDLE targetProcess;
        HANDLE* target;
        DWORD options;
        DWORD error;
    } cases[] = {
        {"source process not this one", event, GetCurrentProcess(), &target, DUPLICATE_SAME_ACCESS,
         ERROR_INVALID_HANDLE},
        {"target process null", GetCurrentProcess(), nullptr, &target, DUPLICATE_SAME_ACCESS, ERROR_INVALID_HANDLE},
        {"unknown option", GetCurrentProcess(), GetCurrentProcess(), &target, 0x8, ERROR_INVALID_PARAMETER},
        {"no target", GetCurrentProcess(), GetCurrentProcess(), nullptr, DUPLICATE_SAME_ACCESS,
         ERROR_INVALID_PARAMETER},
    };
    const size_t before = GetLiveHandleCountForTest();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(0);
        EXPECT_FALSE(DuplicateHandle(c.sourceProcess, event, c.targetProcess, c.target, 0, FALSE, c.options));
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(GetLiveHandleCountForTest(), before);
    EXPECT_TRUE(CloseHandle(event));
}

TEST(Handle, PseudoHandles)
{
    // The thread pseudo handle needs no closing; the process pseudo handle
    // has the value of INVALID_HANDLE_VALUE and is no handle to close.
    EXPECT_TRUE(CloseHandle(GetCurrentThread()));
    EXPECT_EQ(GetCurrentProcess(), INVALID_HANDLE_VALUE);
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(GetCurrentProcess()));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
