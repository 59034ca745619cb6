// Running a piece of a test on a thread with a small stack, so that code
// that recurses once per level of a deep structure overflows after a few
// thousand levels instead of the hundreds of thousands the main thread's
// 8 MiB take: a test shows that a walk is iterative on a structure of
// modest size. Every test binary includes this header by its path from the
// project root; it needs nothing but the C++ library and POSIX.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace testsupport {

// Runs `work` on a thread of its own with a stack of `stackBytes` and waits
// for it; false when the thread could not be started.
inline bool RunOnSmallStack(const std::function<void()>& work, size_t stackBytes = 128 * 1024)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    bool ok = pthread_attr_setstacksize(&attributes, stackBytes) == 0;
    pthread_t thread;
    auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ok = ok && pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)) == 0;
    if (ok) pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    return ok;
}

}  // namespace testsupport
