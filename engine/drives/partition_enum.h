// The partition enumerator of one drive: decides which partition layouts to
// look for (DI_PART_LAYOUT_DETECT, or DI_PART_LAYOUT_FORCE when set), runs
// one scanner per layout in a fixed order over one shared region list,
// keeps the scanners that found their layout as its members, and writes
// the result into the drive's infos (DI_PART_LAYOUTS, DI_PART_LAYOUT_REGS,
// DI_PART_SCAN_UID, DI_BOOT_SEC_BIN_HDD).
//
// It sits in the drive's container and hears the drive's info changes: a
// new forced layout enumerates again at once, a changed layout sector size
// after the change.
#pragma once

#include <cstdint>

#include "engine/drives/obj_container.h"
#include "engine/drives/partition_scanner.h"
#include "engine/io/irio.h"
#include "engine/objects/infos.h"

class IRPartEnum : public IRInterface {
public:
    // Slot 3: the OR of the kept scanners' layouts.
    virtual uint32_t GetFoundLayouts() noexcept = 0;
    // Slot 4: enumerates again (io may be null: a cached reader over the
    // drive's own I/O).
    virtual void Rescan(IRIO* io) noexcept = 0;

protected:
    ~IRPartEnum() = default;
};

struct MergedRegion {
    int64_t offset;
    int64_t length;
};
static_assert(sizeof(MergedRegion) == 16);

// Regions of positive length in ascending offset order, overlapping and
// touching ones merged.
void MergeLayoutRegions(const LayoutRegions& regions, CADynArray<MergedRegion>& merged) noexcept;

// The enumerator for the drive (IRPartEnum part, one reference), or null
// when its first enumeration kept no scanner.
IRInterface* CreatePartEnum(void* parameter, IRInfosRW* drive, IRIO* io) noexcept;

// Installs the enumerator's maker and rescan in the drive control member.
void RegisterPartitionEnumeration() noexcept;
