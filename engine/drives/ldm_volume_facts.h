// What a user and a recovery need to know of a volume of a dynamic disk
// group: its name in the group's database, its kind, and which of its
// members lie on disks that are not at hand, so that a volume that cannot
// be read whole is said and never imaged or recovered as if it were.
#pragma once

#include <cstdint>

#include "engine/drives/drive_array.h"
#include "engine/drives/ldm_database.h"
#include "engine/runtime/dyn_array.h"

enum class LdmVolumeKind { Simple, Spanned, Striped, Mirrored, Raid5 };

// One member of a volume: the array indexes of its partition object and of
// the disk it lies on.
struct LdmVolumeMember {
    uint32_t partition;
    uint32_t disk;
};

struct LdmVolumeFacts {
    bool ldm = false;  // the object is a volume of a dynamic disk group
    LdmVolumeKind kind = LdmVolumeKind::Simple;
    CADynArray<LdmVolumeMember> present;  // members on disks at hand
    CADynArray<LdmVolumeMember> missing;  // members whose disk is absent
    // Members a component counts (DI_PAR_COUNT) of which the group's
    // database gave no partition record: they cannot be read either.
    uint32_t unrecorded = 0;
    bool incomplete = false;  // a member it cannot do without is missing
};

// False when the object is no volume of a group or its members could not
// be listed (out of memory).
bool ReadLdmVolumeFacts(IRDriveArray* array, int32_t index, LdmVolumeFacts* facts) noexcept;

// Where a volume of a group that the disk at array index `disk` holds
// whole in one partition (a simple volume, a mirror's half there) starts,
// in bytes from that disk's first sector: what a scan of the disk finds
// again there is this volume. False for a volume that disk does not hold
// so.
bool LdmVolumeStartOnDisk(IRDriveArray* array, int32_t index, uint32_t disk, uint64_t* start) noexcept;

// Of a file system a scan found (the recognised object at array index
// `found`, lying in the object the scan read: a disk, or a partition of a
// dynamic disk): the dynamic volume that lies on more partitions than one
// (a span, a stripe, a parity volume) an extent of which (one of its
// partitions) starts where that file system does, or, for a file system
// whose records read through one member placed it elsewhere, that its
// range overlaps (the extent holding its start, else the first). The file
// system is then that volume's, read through one member, the data of its
// files partly on the others: read on its own it gives other bytes.
// Answers the volume's array index, or -1 (no such extent, or a volume
// that partition holds whole starting there: a simple volume, a mirror's
// half).
int32_t LdmVolumeOfFoundFileSystem(IRDriveArray* array, int32_t found) noexcept;

// Of a dynamic disk whose database gave records but not all it holds
// (DI_LDM_DB_LOST): what it lost. False for any other object.
bool ReadLdmDatabaseLoss(IRInfos* disk, LdmDatabaseLoss* loss) noexcept;

// "volume", "component", "partition", "disk".
const char* LdmRecordKindName(uint32_t kind) noexcept;

// "simple", "spanned", "striped", "mirrored", "RAID-5".
const char* LdmVolumeKindName(LdmVolumeKind kind) noexcept;
