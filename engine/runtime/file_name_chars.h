// Character classes of single file names and the reserved device names of
// Windows, by the file system a name is written to.
//
// File-system kinds are the numbers of the engine's file-system
// descriptions: 0 none, 16 NTFS, 32-35 FAT12/FAT16/FAT32/exFAT, 36 BitLocker,
// 48-50 Ext2-Ext4, 64-65 UFS1-UFS2, 80-82 HFS/HFS+/HFSX, 96 ISO9660,
// 112 CPIO. Windows naming rules apply to kinds 0, 16 and 32-35 always, and
// to every kind unless the caller asks for relaxed rules.
//
// Text lengths of -1 mean NUL-terminated; a null name is never valid and
// never reserved.
#pragma once

#include <cstdint>

// Class bits of one name character.
constexpr uint32_t kNameCharSeparator = 0x1;   // "/", ":" or "\"
constexpr uint32_t kNameCharInvalid = 0x2;     // control character, '"', "*", "<", ">", "?", "|"
constexpr uint32_t kNameCharDotOrBlank = 0x4;  // "." or " "
constexpr uint32_t kNameCharNoTrailing = 0x8;  // a dot or blank that may not end a name

// True for NTFS and the FAT family (16, 32-35).
bool IsWindowsNameFs(uint32_t fsKind) noexcept;

// Class bits of one character. With relaxed rules on a file system outside
// 0, 16 and 32-35 only "/" separates, a dot is 4 and nothing is refused.
// Otherwise the Windows rules apply, and a dot or blank also carries 8
// unless relaxed is set. The narrow form refuses every byte from 0x80 up
// under Windows rules. NUL is 2 alone in every mode.
uint32_t ClassifyNameCharW(char16_t c, uint32_t fsKind, bool relaxed) noexcept;
uint32_t ClassifyNameCharA(char c, uint32_t fsKind, bool relaxed) noexcept;

// True when the name is not empty, holds no separator and no refused
// character, is not made only of dots and blanks, and does not end in a
// character of class 8.
bool IsValidFileNameW(uint32_t fsKind, bool relaxed, const char16_t* name, int32_t length) noexcept;
bool IsValidFileNameA(uint32_t fsKind, bool relaxed, const char* name, int32_t length) noexcept;

// True for exactly "aux", "con", "nul", "prn" and "com0".."com9",
// "lpt0".."lpt9", compared without case; a name with an extension
// ("con.txt") is not matched. The UTF-16 form converts the name to the ANSI
// code page and asks the narrow form.
bool IsReservedDeviceNameA(const char* name, int32_t length) noexcept;
bool IsReservedDeviceNameW(const char16_t* name, int32_t length) noexcept;
