// Small helpers of the path and VFS code for UTF-16 texts on the C heap:
// the owning pointer, a terminated copy, a child path, and the separator
// test of paths that accept both '/' and '\'.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

struct FreeDeleter {
    void operator()(void* block) const noexcept { std::free(block); }
};
using HeapText = std::unique_ptr<char16_t, FreeDeleter>;

bool IsAnySeparator(char16_t c) noexcept;

// A heap copy of count units of text with a terminator; null when memory is
// short.
char16_t* CopyUnits(const char16_t* text, uint32_t count) noexcept;

// folder + "/" + name ("/" left out when the folder already ends in a
// separator; an empty folder gives "/" + name). Null when memory is short.
char16_t* MakeChildPath(const char16_t* folder, const char16_t* name) noexcept;
