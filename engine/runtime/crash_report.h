// The text crash report, written inside the unhandled-exception filter into
// the report field of the crash state block with the non-allocating printf:
// environment, memory use, the exception, the crashing thread's registers,
// code and stack bytes, the loaded modules, the other threads, and the heap
// memory the stacks point to. Lines end with "\r\n".
//
// On Linux the module list comes from /proc/self/maps (one entry per mapped
// file), the thread list from /proc/self/task (other threads are listed by id:
// their registers cannot be read without stopping them), the heap blocks are
// the process's "[heap]" mappings, and stack bounds come from the thread's
// attributes. Memory is only read where the mappings say it is readable.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32/crash_signal_api.h"

// Name of an exception code, null when the table has none.
const char* CrashExceptionName(uint32_t code) noexcept;

// Writes the report into output (size characters, always terminated).
// False when the report was cut; the text written so far stays.
bool WriteCrashReport(EXCEPTION_POINTERS* pointers, char* output, size_t size) noexcept;

// Appends hex-dump lines of the bytes (16 per line: indent, "%.8X " address,
// 16 "%.2X " or three blanks, the bytes as characters with "?" for bytes
// below 33 or above 122, a blank past the end, "\r\n") at output + *used.
// False when it starts with less than 257 characters of room or a line would
// start with less than 256.
bool HexDumpLines(const void* bytes, uint32_t count, int indent, char* output, size_t room, size_t* used) noexcept;

// A heap block of the reference scan.
struct CrashHeapBlock {
    uint64_t address;
    uint64_t size;
};
constexpr uint32_t kCrashMaxHeapBlocks = 4096;

// The reference scan of one byte range at depth 0..2: each 8-byte value that
// points into a block prints "  [Heap@%.8x%.8x]\r\n" and a hex dump (indent 4)
// of up to 128 bytes from it; those bytes are cut out of the block list so
// they are never shown twice, and scanned again one level deeper. False when
// the output is full.
bool ScanHeapReferences(uint64_t address, uint64_t length, int depth, CrashHeapBlock* blocks, uint32_t* blockCount,
                        char* output, size_t size, size_t* used) noexcept;

// Copies memory without the address sanitizer's checks (the report reads
// stacks and heap blocks it does not own); the caller has checked that the
// range is mapped readable.
void CopyForeignMemory(void* destination, const void* source, size_t count) noexcept;
