// Matching the components of an OS path against the names on disk without
// case: a mount whose name property asks for it lets "Docs/readme.TXT" reach
// "docs/README.txt" on a file system that tells names apart by case.
#pragma once

#include <cstdint>

#include "engine/io/vfs.h"

// Kind the last component must have.
constexpr uint32_t kFixNameAnyKind = 0;
constexpr uint32_t kFixNameFolder = 1;
constexpr uint32_t kFixNameFile = 2;

// Flags.
constexpr uint32_t kFixNameSkipDirectTest = 0x1;  // do not first test the path as it is
constexpr uint32_t kFixNameMissingTail = 0x2;     // components that exist under no case are kept

// Corrects, in place, the components of `path` after its first
// `osPrefixLength` units (the mount's own OS path, never touched) to the
// names found on disk. Separators are those of `info`. Inner components
// must be folders, the last one must have the wanted kind. True when the
// path as it is already names an item of that kind (unless the direct test
// is skipped) or every component was found; with kFixNameMissingTail also
// when the components from some point on exist under no spelling. A
// replaced name always has the length of the component it replaces
// (names equal without case have the same number of units).
bool FixNameCase(char16_t* path, uint32_t osPrefixLength, const VfsInfoBlock& info, uint32_t wantedKind,
                 uint32_t flags) noexcept;
