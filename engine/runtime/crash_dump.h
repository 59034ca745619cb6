// The crash dump: a small binary dump of the crashing process (no system
// dump writer exists here), written to a file and embedded in the report as
// a gzip member encoded with a 32-character alphabet.
//
// File layout, little-endian:
//   header  "QMD1", u32 version 1, u32 level, u32 process id,
//           u32 crashing thread id, u32 stream count
//   streams u32 type, u32 payload size, payload:
//     1 exception  u32 code, u32 flags, u64 address, u32 parameter count,
//                  u64 parameters
//     2 context    u32 thread id, u64 RIP RSP RBP RAX RBX RCX RDX RSI RDI
//                  R8..R15, u32 EFlags, u16 CS SS DS ES FS GS
//     3 stack      u32 thread id, u64 start address, the bytes
//     4 mappings   per /proc/self/maps line: u64 start, u64 end, u64 offset,
//                  u8 permissions (1 r, 2 w, 4 x), u16 path length, path
//     5 threads    u32 count, u32 ids
//     6 program    the program's path, UTF-16LE
// The level decides the stack bytes kept from the stack pointer up: level 2
// 16 KiB, 4 64 KiB, 8 the whole stack, any other non-zero level 4 KiB.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32/crash_signal_api.h"

constexpr uint32_t kCrashDumpMagic = 0x31444D51;  // "QMD1"
constexpr uint32_t kDumpStreamException = 1;
constexpr uint32_t kDumpStreamContext = 2;
constexpr uint32_t kDumpStreamStack = 3;
constexpr uint32_t kDumpStreamMappings = 4;
constexpr uint32_t kDumpStreamThreads = 5;
constexpr uint32_t kDumpStreamProgram = 6;

// Stack bytes a dump of the level keeps.
uint64_t CrashDumpStackBytes(uint32_t level) noexcept;

// Writes a dump: for the report into a fresh file of the state's temporary
// folder, or (inCrashFolder) below documents folder + crash folder as
// "minidump_%.4d%.2d%.2d_%.2d%.2d%.2d.dmp", creating the folders. The path
// goes to pathOut (512 characters), empty on failure.
bool WriteCrashDump(EXCEPTION_POINTERS* pointers, uint32_t level, bool inCrashFolder, char* pathOut) noexcept;

// Writes a dump of the current process into the file (created or truncated,
// mode 0600); deletes it when writing failed. Fails for an empty path, a
// missing module path, or another process.
bool WriteMiniDumpFile(const char* path, uint32_t level, uint32_t processId, const char16_t* modulePath,
                       EXCEPTION_POINTERS* pointers) noexcept;

// Appends "\r\n[Begin of crash minidump]\r\n", the compressed and encoded
// dump named by the state's dump path, and "\r\n[End of crash minidump]\r\n"
// at the end of the text in output (room characters in all). On failure the
// text is cut back to where the section began.
bool AppendEmbeddedDump(char* output, size_t room) noexcept;

// The encoding of the embedded dump: 5-byte little-endian groups, 5 bits at
// a time from the lowest, ceil(8 * bytes / 5) characters per group.
char CrashDumpAlphabet(uint32_t value) noexcept;
