// Links (reparse points) of the OS file-system layer. On Linux every kind of
// link is a symbolic link: a junction is created as a link to its folder and
// read back as a symbolic link; volume mount points cannot be created.
#pragma once

#include <cstdint>

constexpr uint32_t kAbsLinkChoose = 0;
constexpr uint32_t kAbsLinkSymbolic = 1;
constexpr uint32_t kAbsLinkJunction = 2;
constexpr uint32_t kAbsLinkMountPoint = 3;
constexpr uint32_t kAbsLinkKindMask = 0x0F;
constexpr uint32_t kAbsLinkTargetFile = 16;
constexpr uint32_t kAbsLinkTargetFolder = 32;
constexpr uint32_t kAbsLinkTargetMask = 0xF0;

// Reads the link at path: its target (cut to capacity - 1 characters and
// terminated) and its kind (1 symbolic link, 2 junction, 3 volume mount
// point; 0 on failure). 0 or a Windows error; 87 for an empty path or
// buffer, a capacity of 0, reparse data that is too short, of another kind
// or whose name lies outside it, and when nothing could be copied.
uint32_t AbsReadLink(const char16_t* path, char16_t* target, uint32_t capacity, uint32_t* kind) noexcept;

// Creates a link at linkPath to target. linkKind: low 4 bits the kind (0
// choose: a symbolic link for a file, a junction otherwise), high 4 bits the
// target type (16 file, 32 folder, 0 find out). A junction or mount point
// needs a folder target; a mount point needs a "\\?\Volume..." target. 0 or
// a Windows error.
uint32_t AbsCreateLink(const char16_t* target, const char16_t* linkPath, uint32_t linkKind, uint32_t flags) noexcept;

// Removes the link at path (the link, not its target). 0 or a Windows error.
uint32_t AbsRemoveLink(const char16_t* path, uint32_t flags) noexcept;
