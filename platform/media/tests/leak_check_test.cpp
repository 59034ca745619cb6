// The leak check at the end of a test process that loaded a library with
// thread-local storage of its own (as every media test does, through
// GStreamer's plug-ins): a thread's block of that storage that starts 16
// bytes into a page must leave the check whole. The sanitizer's hook on
// __tls_get_addr would take such a block for one with a header before it and
// make the check scan a range made of that header's words, and the check
// then ended the process (cmake/sanitizer_defaults.cpp turns the hook off).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "testsupport/run_program.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define QM_LEAK_CHECK_TEST 1
#endif
#endif

namespace {

constexpr char kChildVariable[] = "QM_DYNAMIC_TLS_CHILD";
constexpr char kChildTest[] = "LeakCheckChild.ABlockStartingAPage";

// Run by the test below in a process of its own: the check runs once per
// process, and when it fails it ends the process.
TEST(LeakCheckChild, ABlockStartingAPage)
{
    if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "run by LeakCheck in a process of its own";
#ifdef QM_LEAK_CHECK_TEST
    void* module = dlopen(QM_DYNAMIC_TLS_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    const auto block = reinterpret_cast<char* (*)()>(dlsym(module, "qm_dynamic_tls_block"));
    ASSERT_NE(block, nullptr);
    // The sanitizer's allocator hands a thread the chunks of one size in
    // address order, each user block 16 bytes after its chunk's start: once
    // one ends a page, the next (the library's 16-byte block, allocated on
    // the first access) starts the next page and begins 16 bytes into it.
    std::vector<void*> taken;
    taken.reserve(512);
    while (taken.size() < 512 && (taken.empty() || (reinterpret_cast<uintptr_t>(taken.back()) & 0xfff) != 0xff0))
        taken.push_back(std::malloc(16));
    const uintptr_t address = reinterpret_cast<uintptr_t>(block());
    ASSERT_EQ(address & 0xfff, 16u) << "the block was not placed at the start of a page";
    __lsan_do_leak_check();
    for (void* p : taken) std::free(p);
    dlclose(module);
#endif
}

TEST(LeakCheck, ADynamicTlsBlockStartingAPageLeavesTheCheckWhole)
{
#ifndef QM_LEAK_CHECK_TEST
    GTEST_SKIP() << "the leak check is part of the AddressSanitizer build only";
#else
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = '\0';
    setenv(kChildVariable, "1", 1);
    std::string printed;
    const bool passed = testsupport::RunProgram(exe, {std::string("--gtest_filter=") + kChildTest}, &printed);
    unsetenv(kChildVariable);
    EXPECT_TRUE(passed) << "the child process failed; " << kChildVariable << "=1 " << exe
                        << " --gtest_filter=" << kChildTest << " shows why. It printed:\n"
                        << printed;
    EXPECT_NE(printed.find("[       OK ] " + std::string(kChildTest)), std::string::npos) << "the child ran no test";
#endif
}

}  // namespace
