// Reading a GUID partition table: the primary header at LBA 1, the backup
// at the last sector and the alternate one the first header names, each
// with its entry array.
//
// The table is outside data. Header fields are range-checked; an entry
// array is read where its header says when that lies inside the drive
// (else where it is expected: after the primary header, before a backup);
// the header and array CRC-32s are verified. When any copy verifies, the
// entries are those of the first copy that verifies (primary first); only
// when none does are the entries of all copies merged, identical records
// counting once.
#pragma once

#include <cstdint>

#include "engine/drives/partition_scanner.h"
#include "engine/io/irio.h"
#include "engine/runtime/dyn_array.h"

struct GptEntryRecord {
    uint8_t typeGuid[16];
    uint8_t uniqueGuid[16];
    uint64_t firstLba;
    uint64_t lastLba;
    uint64_t attributes;
    char16_t name[36];
};
static_assert(sizeof(GptEntryRecord) == 128);

struct GptState {
    CADynArray<GptEntryRecord> entries;  // the chosen entry set
    uint32_t sectorSize = 512;
    uint64_t driveSize = 0;
    uint8_t savedHeader[512] = {};  // the first valid header (all zero while none)
    bool haveSavedHeader = false;
    bool savedHeaderVerified = false;
    bool protectiveMbr = false;  // every used MBR entry has type 0xEE
    // Copies read so far: entries of verified copies and of the rest.
    CADynArray<GptEntryRecord> verified;
    CADynArray<GptEntryRecord> unverified;
    bool haveVerified = false;

    void Reset() noexcept;
};

constexpr uint32_t kGptMaxEntries = 2048;

// Reads and checks one header (position 0: the MBR and the primary header
// after it) and its entry array; false when the header is not usable.
bool ReadGptHeader(GptState& state, IRIO* io, int64_t position, LayoutRegions* regions) noexcept;
// Reads `length` bytes of entries at `position` for the header; false on a
// short read.
bool ReadGptEntries(GptState& state, IRIO* io, int64_t position, uint32_t length, const uint8_t* header,
                    bool headerVerified) noexcept;
// The whole table into state.entries.
void ReadGpt(GptState& state, IRIO* io, LayoutRegions* regions) noexcept;

// The LDM metadata partition type, as the entry stores it.
extern const uint8_t kLdmMetadataTypeGuid[16];
