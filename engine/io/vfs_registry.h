// The process-wide registry of VFS objects.
//
// The registry holds one reference on every VFS registered with it and
// gives them back at process exit (static destruction). Callers reach a
// registered VFS only through GetRegisteredVfs, which takes a new reference
// under the registry's lock, so a VFS cannot be released by the registry
// while a reference is being taken.
#pragma once

#include "engine/io/vfs.h"

// Adds the VFS; the registry takes over the reference the caller passes.
// False (the reference released) for null or when memory is short.
bool RegisterVfs(IRVfs* vfs) noexcept;

// A new reference on `registered` when it is in the registry, else null.
// `context` travels with the reference query and is not used otherwise.
IRVfs* GetRegisteredVfs(void* context, IRVfs* registered) noexcept;

// Test hook: releases every registered VFS and empties the registry.
void ResetVfsRegistryForTest() noexcept;
