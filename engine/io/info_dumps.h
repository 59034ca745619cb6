// Text dumps of object infos: the plain-text picture of engine objects that
// goes to the log when only their state explains a failure (a rollback
// that cannot be done, a failed mount), or to a text file.
//
// For one object up to three parts: a one-line summary in columns, one
// line per info (the full dump), and hex dumps of the sectors holding its
// partition layout, read sector by sector. For a drive container: every
// drive object, every queued operation, the operation being defined and
// the queue's progress.
#pragma once

#include <cstdint>

#include "engine/io/vfs.h"
#include "engine/objects/infos.h"
#include "engine/runtime/wide_char_array.h"

// Object kinds of DumpObjectInfos.
constexpr int32_t kDumpKindDrive = 1;
constexpr int32_t kDumpKindShadow = 2;
constexpr int32_t kDumpKindSource = 16;
constexpr int32_t kDumpKindTarget = 32;
constexpr int32_t kDumpKindResult = 64;
constexpr int32_t kDumpKindProgress = 128;

// DumpObjectInfos flags.
constexpr uint32_t kDumpSummary = 0x1;
constexpr uint32_t kDumpFull = 0x2;
constexpr uint32_t kDumpSectors = 0x8;
constexpr uint32_t kDumpNoComputerFlags = 0x10;

// WriteDebugDump flags.
constexpr uint32_t kDebugDumpSectors = 0x1;
constexpr uint32_t kDebugDumpDisabled = 0x2;
constexpr uint32_t kDebugDumpIfTraced = 0x4;
constexpr uint32_t kDebugDumpToLog = 0x10;
constexpr uint32_t kDebugDumpToFile = 0x20;
constexpr uint32_t kDebugDumpUtf16 = 0x100;
constexpr uint32_t kDebugDumpUtf8 = 0x200;
constexpr uint32_t kDebugDumpOem = 0x400;

// Sends the dump of the container to the log (0x10) or into the file at
// the path (0x20) over the file system (a local one when none is given).
bool WriteDebugDump(IRInterface* container, uint32_t flags, const char16_t* header, uint32_t logKind, IRVfs* vfs,
                    const char16_t* path) noexcept;

// Drives (flag 0x100) from first up to end (-1: all), operations (0x200),
// the operation being defined and the progress (0x400); the low bits go to
// DumpObjectInfos.
void DumpDriveArray(IRInterface* container, CWideCharArray& out, uint32_t flags, int32_t first, int32_t end) noexcept;

// Dumps one object's infos; `ids` is a zero-terminated list or null.
void DumpObjectInfos(int32_t kind, int32_t index, IRInfos* object, CWideCharArray& out, uint32_t flags,
                     const InfoId* ids) noexcept;

// "%.4X " with the low 16 bits of DI_DRV_OBJ_UID and DI_NAME, in one
// process-wide array that the next call overwrites.
const char16_t* GetObjectDisplayName(IRInterface* object) noexcept;

// The OR of DI_COMP_FLAGS of a drive's computers comes from the drive
// array's library, above this one, through this routine; without one the
// computer flags are 0.
using DumpComputerFlagsRoutine = uint32_t (*)(IRInfos* drive) noexcept;
DumpComputerFlagsRoutine SetDumpComputerFlagsSource(DumpComputerFlagsRoutine routine) noexcept;
