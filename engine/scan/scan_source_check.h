// Whether a scan information file belongs to a source: the set the file
// records of the scanned drive (its 'INSE' object) is compared with the
// source's infos. Sizes (DI_SIZE), sector sizes (DI_SECSIZE) and identity
// records (DI_IDENTIFY, vendor, model, revision, serial) must agree where
// both sides have them; a file that records none of them is taken as it is.
// A scan laid over another disk would recover that disk's bytes from the
// positions of this one's files.
#pragma once

#include <cstdint>
#include <string>

#include "engine/objects/infos.h"

class IRIO;
class CScanGroupInt;
class IRScanItems;
class IRScanItemsImporterInt;
class IRVfs;

// What one side records: -1 (or empty) where it has no such value.
struct ScanSourceFacts {
    int64_t size = -1;
    int32_t sectorSize = -1;
    std::string identity;  // "vendor model revision serial", blanks trimmed
};

ScanSourceFacts ReadScanSourceFacts(IRInfos* infos) noexcept;

// True when the scanned drive of a file the importer has loaded agrees
// with the source; `file` and `sourceFacts` (when not null) receive what
// each records.
bool ImportedScanMatchesSource(IRScanItemsImporterInt* importer, IRInfos* source, ScanSourceFacts* file,
                               ScanSourceFacts* sourceFacts) noexcept;

// Whether what a loaded scan recorded is still on the source's bytes, for
// disks whose facts say nothing (an image file has only its size): of
// every group whose items have an identity check, a few of the items the
// scan stored as sound, spread over the group from its first to its last
// (so over the whole disk), are compared with the bytes at their positions
// as the scan saw them: a boot sector parses to the parameters recorded, a
// directory sector evaluates as recorded, a record holds its number, a
// found file's start is recognised again. An item whose finding depended
// on what the scanner had read before it (an exFAT entry set carried over
// from earlier sectors) is not sound and decides nothing; so is a group
// without a check and an item recorded outside the source. True when every
// sampled item is there; otherwise *difference (when not null) names the
// first one that is not ("NTFS Boot Sectors at byte 1048576").
bool ScanItemsStillOnSource(IRScanItems* loaded, IRIO* source, std::string* difference) noexcept;

// The identity check of one group's items, set by the library whose
// scanner fills the group (the found files' check is built in): `sound`
// tells from the stored item alone whether its finding stands on its own
// bytes; `same` compares it with `length` bytes read from its position
// (fewer at the source's end). Both are given the loaded group and the
// item's index, and answer false for a group that is not theirs.
struct ScanItemIdentityCheck {
    bool (*sound)(CScanGroupInt* group, uint32_t index) noexcept = nullptr;
    bool (*same)(CScanGroupInt* group, uint32_t index, const uint8_t* bytes, uint32_t length) noexcept = nullptr;
};
// Sets (or with an empty check, removes) the check of the group `groupId`.
void SetScanItemIdentityCheck(uint32_t groupId, const ScanItemIdentityCheck& check) noexcept;

// The same before a load, for a file not yet loaded (it is read once into
// a scanner of its own, then dropped): 0 when it agrees, 1 when its facts
// differ, 2 when its items are not on `sourceIo` (when given; *difference
// names one), or the load's status when it cannot be read.
uint32_t CheckScanFileSource(IRVfs* vfs, const char16_t* path, IRInfos* source, ScanSourceFacts* file,
                             ScanSourceFacts* sourceFacts, IRIO* sourceIo = nullptr,
                             std::string* difference = nullptr) noexcept;

// "16777216 bytes, 512-byte sectors, <identity>", of what is known.
std::string DescribeScanSource(const ScanSourceFacts& facts);
