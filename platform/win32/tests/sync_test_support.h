// What the tests of the locks and waits share: a wait for a condition
// bounded by a patience a working test never runs out of, and a look from
// another thread at whether a critical section is free.
#pragma once

#include <chrono>
#include <thread>

#include "platform/win32/critical_section_api.h"
#include "platform/win32/win_types.h"

namespace sync_test {

using Clock = std::chrono::steady_clock;

// Long enough never to run out in a working test, short enough that a broken
// wait fails the test instead of hanging it.
constexpr DWORD kPatienceMs = 20000;

template <typename Predicate>
bool WaitUntil(Predicate predicate)
{
    const auto until = Clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (!predicate()) {
        if (Clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

// Answers whether another thread can enter the section right now.
inline bool OtherThreadCanEnter(CRITICAL_SECTION* section)
{
    BOOL entered = FALSE;
    std::thread other([&] {
        entered = TryEnterCriticalSection(section);
        if (entered) LeaveCriticalSection(section);
    });
    other.join();
    return entered != FALSE;
}

}  // namespace sync_test
