// The engine attribute word of a file (also used in the directory entries of
// the virtual file system) and its translation to and from the Windows
// attributes.
#pragma once

#include <cstdint>

constexpr uint32_t kAbsAttrFolder = 0x1;
constexpr uint32_t kAbsAttrFile = 0x2;  // every entry that is not a folder
constexpr uint32_t kAbsAttrCompressed = 0x4;
constexpr uint32_t kAbsAttrEncrypted = 0x8;
constexpr uint32_t kAbsAttrReparsePoint = 0x2010;  // both bits
constexpr uint32_t kAbsAttrAlways = 0x20;
constexpr uint32_t kAbsAttrReadOnly = 0x80;
constexpr uint32_t kAbsAttrHidden = 0x100;
constexpr uint32_t kAbsAttrSystem = 0x200;
constexpr uint32_t kAbsAttrArchive = 0x400;
constexpr uint32_t kAbsAttrNotContentIndexed = 0x800;
constexpr uint32_t kAbsAttrOffline = 0x1000;
constexpr uint32_t kAbsAttrSparse = 0x4000;
constexpr uint32_t kAbsAttrTemporary = 0x8000;

// Windows attributes -> attribute word (0x20 always, 0x2 for non-folders).
uint32_t Win32ToAttrWord(uint32_t win32Attributes) noexcept;

// Attribute word -> the Windows attributes that can be written: read-only,
// hidden, system and archive; every other bit is dropped.
uint32_t AttrWordToWin32(uint32_t attrWord) noexcept;
