// Conversions between narrow text (the ANSI or OEM code page of the process,
// UTF-8, or byte-preserving) and UTF-16, steered by one 32-bit code-page
// flags word. The same word travels with formatter arguments and file names.
//
// Flags word:
//   bits 0-7   default character for a UTF-16 character without a narrow form
//              (0 means a blank)
//   bits 8-15  kind: 4 UTF-8 (the engine's own coder), 2 the OEM code page,
//              3 byte-preserving (bytes 0x80-0xFF <-> units 0x0880-0x08FF in
//              the per-character converters), anything else the ANSI page
//   bit 24     compose: base character + combining marks -> precomposed
//   bit 25     decompose: precomposed -> its decomposition; for the system
//              code pages it selects MB_COMPOSITE / WC_COMPOSITECHECK
// Most callers pass kCodePageAnsi (256); kCodePageUtf8 (0x400) selects UTF-8.
//
// Lengths are bytes for narrow text and 16-bit units for UTF-16 text; -1
// means NUL-terminated with the terminator included. A target capacity of 0
// measures (answers the length needed); a null target with a capacity above 0
// answers 0. Failure answers 0 (counts) or null (allocating forms). Every
// routine is re-entrant and allocates nothing except the ...New forms.
#pragma once

#include <cstdint>

#include "engine/runtime/utf8_coder.h"  // Utf8ToWide, WideToUtf8

constexpr uint32_t kCodePageDefaultCharMask = 0x000000FF;
constexpr uint32_t kCodePageKindMask = 0x0000FF00;
constexpr uint32_t kCodePageKindShift = 8;
constexpr uint32_t kCodePageKindAnsi = 1;
constexpr uint32_t kCodePageKindOem = 2;
constexpr uint32_t kCodePageKindBytes = 3;
constexpr uint32_t kCodePageKindUtf8 = 4;

constexpr uint32_t kCodePageAnsi = kCodePageKindAnsi << kCodePageKindShift;    // 0x100
constexpr uint32_t kCodePageOem = kCodePageKindOem << kCodePageKindShift;      // 0x200
constexpr uint32_t kCodePageBytes = kCodePageKindBytes << kCodePageKindShift;  // 0x300
constexpr uint32_t kCodePageUtf8 = kCodePageKindUtf8 << kCodePageKindShift;    // 0x400
// The byte-order mark a UTF-8 file of ours starts with.
constexpr uint8_t kUtf8Mark[] = {0xEF, 0xBB, 0xBF};
constexpr uint32_t kCodePageCompose = 0x01000000;
constexpr uint32_t kCodePageDecompose = 0x02000000;

// The kind byte (bits 8-15) of a flags word.
constexpr uint32_t CodePageKind(uint32_t flags) noexcept { return (flags & kCodePageKindMask) >> kCodePageKindShift; }

// The default character of a flags word: bits 0-7, a blank when they are 0.
constexpr char CodePageDefaultChar(uint32_t flags) noexcept
{
    return (flags & kCodePageDefaultCharMask) != 0 ? static_cast<char>(flags & kCodePageDefaultCharMask) : ' ';
}

// Narrow to UTF-16; answers the units written (or needed), 0 on failure.
// Kind 4 uses the engine's UTF-8 coder (a target that is too small cuts the
// output at the last whole character); other kinds convert through the
// system code page, which fails with 0 when the target is too small.
int32_t NarrowToWide(const char* source, int32_t length, char16_t* target, int32_t capacity, uint32_t flags) noexcept;

// UTF-16 to narrow; answers the bytes written (or needed), 0 on failure. A
// character without a narrow form becomes the default character of flags.
int32_t WideToNarrow(const char16_t* source, int32_t length, char* target, int32_t capacity, uint32_t flags) noexcept;

// Allocating forms: a terminated converted copy (free it with free()), its
// length including the terminator stored in *outLength when given. With a
// maximum of 0 or more the source length is first limited to it (a -1 length
// is measured up to maximum + 1). A null source, a measured length of 0 or
// less, a failed allocation or a failed conversion answer null.
char16_t* NarrowToNewWide(const char* source, int32_t length, uint32_t flags, int32_t* outLength = nullptr,
                          int32_t maximum = -1) noexcept;
char* WideToNewNarrow(const char16_t* source, int32_t length, uint32_t flags, int32_t* outLength = nullptr,
                      int32_t maximum = -1) noexcept;

// UTF-16 to UTF-16 applying only the compose and decompose bits of flags;
// answers units written or needed. A target that is too small cuts the output
// at the last whole step.
int32_t ConvertCodePage(const char16_t* source, int32_t length, char16_t* target, int32_t capacity,
                        uint32_t flags) noexcept;

// The narrow twin: each byte is taken as one character by the byte rules of
// NarrowToWideByChar, composed or decomposed, and turned back into a byte by
// the rules of WideToNarrowByChar.
int32_t ConvertCodePageA(const char* source, int32_t length, char* target, int32_t capacity, uint32_t flags) noexcept;

// Allocating forms of ConvertCodePage and ConvertCodePageA, with the rules of
// NarrowToNewWide.
char16_t* ConvertCodePageToNew(const char16_t* source, int32_t length, uint32_t flags, int32_t* outLength = nullptr,
                               int32_t maximum = -1) noexcept;
char* ConvertCodePageToNewA(const char* source, int32_t length, uint32_t flags, int32_t* outLength = nullptr,
                            int32_t maximum = -1) noexcept;

// Character-by-character converters that need no code page.
// Byte to unit: the byte value; for kind 3 bytes 0x80-0xFF become
// 0x0880-0x08FF so they come back unchanged.
// Unit to byte: units below 0x80 are the byte; kind 3 takes the low byte of
// 0x0800-0x08FF, other kinds the low byte of 0x0080-0x00FF; every other unit
// gives the default character of flags. A too-small target cuts the output.
char16_t ByteToUnit(unsigned char byte, uint32_t flags) noexcept;
char UnitToByte(char16_t unit, uint32_t flags) noexcept;
int32_t NarrowToWideByChar(const char* source, int32_t length, char16_t* target, int32_t capacity,
                           uint32_t flags) noexcept;
int32_t WideToNarrowByChar(const char16_t* source, int32_t length, char* target, int32_t capacity,
                           uint32_t flags) noexcept;
