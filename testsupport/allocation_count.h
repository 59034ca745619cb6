// Counts the heap allocations a piece of test code makes on the calling
// thread, through the allocation hooks the sanitizer runtimes call for every
// allocation (the asan build only; elsewhere counting is unavailable and the
// test skips). Threads of other tests cannot disturb the count.
//
//   if (!testsupport::AllocationCountingWorks()) GTEST_SKIP() << "...";
//   EXPECT_EQ(testsupport::AllocationsIn([&] { ... }), 0);
#pragma once

#include <atomic>
#include <cstddef>

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*)) __attribute__((weak));

namespace testsupport {

namespace allocation_count_detail {

inline thread_local bool armed = false;
inline std::atomic<int> count{0};

inline void CountMalloc(const volatile void*, size_t)
{
    if (armed) count.fetch_add(1, std::memory_order_relaxed);
}

inline void IgnoreFree(const volatile void*) {}

}  // namespace allocation_count_detail

// The allocations the calling thread made while running f.
template <class F>
int AllocationsIn(F&& f)
{
    using namespace allocation_count_detail;
    count = 0;
    armed = true;
    f();
    armed = false;
    return count.load();
}

// Whether allocations can be counted: the hooks exist (sanitizer builds),
// they were installed (once per process), and they see an allocation made to
// check them, so that a silent hook cannot pass a test.
inline bool AllocationCountingWorks()
{
    using namespace allocation_count_detail;
    if (__sanitizer_install_malloc_and_free_hooks == nullptr) return false;
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(CountMalloc, IgnoreFree) != 0;
    return installed && AllocationsIn([] { delete[] new char[16]; }) == 1;
}

}  // namespace testsupport
