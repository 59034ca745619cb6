// A heap for container tests that counts blocks and fails on request.
#pragma once

#include <cstddef>
#include <cstdlib>

struct TestHeap {
    static inline int allocations = 0;  // successful allocations
    static inline int frees = 0;
    static inline int attempts = 0;        // every call of Alloc
    static inline int failFrom = -1;       // attempt number from which Alloc fails; -1 never
    static inline size_t lastRequest = 0;  // bytes asked for by the last call

    static void Reset() noexcept
    {
        allocations = frees = attempts = 0;
        failFrom = -1;
        lastRequest = 0;
    }
    static int Live() noexcept { return allocations - frees; }

    static void* Alloc(size_t bytes) noexcept
    {
        lastRequest = bytes;
        const int attempt = attempts++;
        if (failFrom >= 0 && attempt >= failFrom) return nullptr;
        void* block = std::malloc(bytes);
        if (block != nullptr) ++allocations;
        return block;
    }
    static void Free(void* block) noexcept
    {
        ++frees;
        std::free(block);
    }
    // Makes every further allocation fail.
    static void FailNow() noexcept { failFrom = attempts; }
};
