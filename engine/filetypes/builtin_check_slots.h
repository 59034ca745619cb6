// The check slots of the built-in Metadata rows. Their checks read NTFS,
// FAT, exFAT, ext2, UFS, HFS, MBR and BSD structures and are built in the
// NTFS and FAT libraries, which link this one, not the other way round: each
// of those libraries hands its checks to SetBuiltinFileTypeCheck in its
// library registration, before the engine starts, and every run of
// RegisterBuiltinFileTypes passes the slots' checks on to SetFileTypeCheck.
// A slot filled later takes effect at the next RegisterBuiltinFileTypes
// (after ResetFileTypes): the recognisers read a type's check when it is
// committed. Slots are filled on the start-up thread, before any scan.
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"

constexpr uint32_t kBuiltinCheckSlotCount = 12;

struct BuiltinCheckSlot {
    uint32_t typeId;        // the row whose check it is
    const char* checkName;  // the name under which the owning library provides it
};

// Slot n (1-12) is kBuiltinCheckSlots[n - 1].
extern const BuiltinCheckSlot kBuiltinCheckSlots[kBuiltinCheckSlotCount];

// Fills (or, with null, empties) the slot of a row; false for an id that
// has no slot.
bool SetBuiltinFileTypeCheck(uint32_t typeId, FileTypeCheckFn check) noexcept;
// The check a slot holds, null when empty or when the id has no slot.
FileTypeCheckFn GetBuiltinFileTypeCheck(uint32_t typeId) noexcept;
// The check of slot 1-12, null when empty or out of range.
FileTypeCheckFn GetBuiltinCheckSlot(uint32_t slot) noexcept;

// Test hook: every slot emptied.
void ClearBuiltinFileTypeChecksForTest() noexcept;
