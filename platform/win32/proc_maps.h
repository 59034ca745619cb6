// Readers of the process's own /proc entries for the crash report: the
// memory mappings (/proc/self/maps), the thread ids (/proc/self/task) and a
// readability check of an address range. They read through a fixed buffer on
// the caller's stack with open/read/getdents only, so they may run inside a
// signal handler; nothing is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32/win_types.h"

// One line of /proc/self/maps.
struct ProcMapEntry {
    uint64_t start;
    uint64_t end;  // one past the last byte
    uint64_t offset;
    bool readable;
    bool writable;
    bool executable;
    const char* path;  // text after the inode, "" for anonymous memory; valid during the callback only
};

// Calls back for every mapping in address order; the callback answers false
// to stop. Answers false when the file could not be read.
using ProcMapCallback = bool (*)(const ProcMapEntry& entry, void* context);
bool EnumProcMaps(ProcMapCallback callback, void* context) noexcept;

// Parses one maps line (without its line feed); false for a malformed line.
// The path points into the line.
bool ParseProcMapLine(const char* line, size_t length, ProcMapEntry* entry) noexcept;

// Calls back with every thread id of the process; the callback answers false
// to stop. Answers false when /proc/self/task could not be read.
using ProcTaskCallback = bool (*)(DWORD threadId, void* context);
bool EnumProcTasks(ProcTaskCallback callback, void* context) noexcept;

// True when every byte of [address, address + length) lies in readable
// mappings.
bool IsRangeReadable(uint64_t address, uint64_t length) noexcept;
