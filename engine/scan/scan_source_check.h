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
// every group of file-system structures and of found files, a few items
// spread over the group, from its first to its last (so over the whole
// disk), are looked for again where the scan found them: the sector
// scanners scan a window from each item's position in a scanner of their
// own, and an item of the same group must start there (or cover it). An
// item recorded outside the source is passed over; a group no scanner here
// fills decides nothing. True when every sampled item is found again;
// otherwise *difference (when not null) names the first one that is not
// ("NTFS Boot Sectors at byte 1048576").
bool ScanItemsStillOnSource(IRScanItems* loaded, IRIO* source, std::string* difference) noexcept;

// The same before a load, for a file not yet loaded (it is read once into
// a scanner of its own, then dropped): 0 when it agrees, 1 when its facts
// differ, 2 when its items are not on `sourceIo` (when given; *difference
// names one), or the load's status when it cannot be read.
uint32_t CheckScanFileSource(IRVfs* vfs, const char16_t* path, IRInfos* source, ScanSourceFacts* file,
                             ScanSourceFacts* sourceFacts, IRIO* sourceIo = nullptr,
                             std::string* difference = nullptr) noexcept;

// "16777216 bytes, 512-byte sectors, <identity>", of what is known.
std::string DescribeScanSource(const ScanSourceFacts& facts);
