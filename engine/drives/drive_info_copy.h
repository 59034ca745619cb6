// Copying, comparing and deleting drive infos, and reading a drive's sector
// size and geometry.
//
// An id list is a sequence of 64-bit info ids ended by a zero id; a null
// list is an empty one. All functions work on any IRInfos/IRInfosRW, take
// plain pointers that may be null, never take or drop references, and log
// nothing.
#pragma once

#include <cstdint>

#include "engine/objects/infos.h"

// CopyInfos / CompareInfos flags.
constexpr uint32_t kCopyInfosOverwrite = 0x1;      // copy: overwrite existing target values
constexpr uint32_t kCopyInfosDeleteMissing = 0x2;  // copy: delete target ids the source lacks
constexpr uint32_t kCopyInfosOnlyListed = 0x4;     // only the ids of the list
constexpr uint32_t kCopyInfosSkipListed = 0x8;     // all ids but those of the list
constexpr uint32_t kCompareInfosExact = 0x1;       // compare: b may hold no further ids
constexpr uint32_t kCompareInfosAllPresent = 0x2;  // compare: b must hold every id of a

// Geometry record (DI_GEOMETRY_BIOS, _OS, _DEV): 20 bytes in the info value.
struct DriveGeometry {
    uint64_t cylinders;
    uint32_t heads;
    uint32_t sectorsPerTrack;
    uint32_t bytesPerSector;
};
constexpr uint32_t kDriveGeometryRecordSize = 20;

// Copies the source's values into the target under the flags; false only
// for a null source or target.
bool CopyInfos(IRInfos* source, IRInfosRW* target, uint32_t flags, const InfoId* list) noexcept;

// True when the two sets agree under the flags.
bool CompareInfos(IRInfos* a, IRInfos* b, uint32_t flags, const InfoId* list) noexcept;

// Deletes every id of the list (no flags, no source); nothing for a null
// object.
void DeleteInfos(IRInfosRW* object, const InfoId* list) noexcept;

// True when `id` is among the ids of `list` (up to its zero).
bool InfoIdListContains(const InfoId* list, InfoId id) noexcept;

// DI_SECSIZE when it is 512 to 65536, else the default of DI_OS_DRIVE_TYPE,
// else 512 (also for a null object).
uint32_t GetDriveSectorSize(IRInfos* object) noexcept;
// 2048 for OS drive types 3 (CD-ROM) and 5 (changer), else 512.
uint32_t GetDefaultSectorSize(uint32_t osDriveType) noexcept;

// The object's geometry, from DI_GEOMETRY_BIOS, _OS or _DEV (the first
// present), made usable for CHS addressing; without one the standard
// {1024, 255, 63, sector size}. `found` (optional) tells whether the object
// carried a geometry.
void GetDriveGeometry(IRInfos* object, DriveGeometry* geometry, bool* found) noexcept;

// Keeps a record whose sectors per track are 1 to 63 and heads 1 to 255
// (and, with `limit`, whose C*H*S is at most 0x1000000); otherwise applies
// the standard translation (255 heads, 63 sectors) to `sectors`.
void CheckGeometry(DriveGeometry* geometry, uint64_t sectors, bool limit) noexcept;

// Reads and writes the 20-byte record of a geometry info.
bool ReadDriveGeometry(IRInfos* object, InfoId id, DriveGeometry* geometry) noexcept;
