// The viewer's private folders in shared places (its conversion base in the
// temporary folder): made mode 0700 and checked before each use to be a
// directory of this user with mode 0700 that is no link, and removed without
// ever following a link.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32/win_types.h"

// "<temp>/<prefix><effective uid>": the temporary folder is $TMPDIR when
// it is set and absolute, else /tmp (as GetTempPathW answers), without a
// trailing separator. Empty when the path would not fit capacity bytes.
bool PrivateTempFolderPath(const char* prefix, char* out, size_t capacity) noexcept;

// Makes the folder when it is missing (its parent must exist), then checks
// it. FALSE with ERROR_ACCESS_DENIED (5) when the folder fails the check,
// with the creation's error when it cannot be made.
bool EnsurePrivateFolder(const char* path) noexcept;

// True when the path is a directory (not a link to one) owned by this
// process's effective user with permission bits exactly 0700; otherwise
// false with ERROR_ACCESS_DENIED, or ERROR_FILE_NOT_FOUND when it is missing.
bool CheckPrivateFolder(const char* path) noexcept;

// Makes the child folder "base/name" (mode 0700) inside a base that passes
// the check; false when the base fails, the name is not one component, or
// the folder exists already.
bool CreatePrivateChildFolder(const char* base, const char* name) noexcept;

// Removes the direct child `name` of the folder `base` (which must still
// pass the check) with everything in it: folders are emptied depth first (up to 32 levels), files and links are
// unlinked, and no link is followed (a link named `name` itself is removed,
// its target stays). Async-signal-safe: open, openat, getdents64, unlinkat
// and close on static buffers; no allocation, no stdio, no locks. A name that
// is empty, ".", ".." or holds a '/' removes nothing. True when the child is
// gone (or was never there).
bool RemoveChildFolderTree(const char* base, const char* name) noexcept;

// Test override of the owner the check expects (-1: the effective user).
void SetPrivateFolderOwnerForTest(int64_t uid) noexcept;

// Ends the process at once with the exit code (no exit handlers, no static
// destructors). Async-signal-safe.
[[noreturn]] void ExitProcess(UINT exitCode) noexcept;
