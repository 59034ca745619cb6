// Whether a volume fits the space that holds it. A file system states its
// own size (its boot record, or what a scan's analysis estimated from it);
// the object it is read through holds what its disk holds from the
// volume's start on. A volume that states more than that lies partly
// elsewhere: past the end of a cut image, or on the other members of a
// dynamic disk set whose database could not say which. Its files' data
// that the space does not hold, or that such a set spreads over its
// members, is not the file's own, and is never written as if it were.
#pragma once

#include <cstdint>

#include "engine/objects/infos.h"

struct VolumeSpace {
    int64_t stated = 0;  // the size the file system states, bytes
    int64_t held = 0;    // what the object it is read through holds, bytes (its DI_SIZE)
    // A scan found the volume without a boot record: its size is only the
    // analysis's guess (as far as the disk goes), not the volume's own.
    bool guessed = false;
    // The volume is read from one disk of a dynamic disk group (its
    // database readable or not), not through the group's volume: its
    // clusters may lie on the group's other members, in stripes.
    bool dynamicDisk = false;

    bool Beyond() const noexcept { return stated > 0 && held > 0 && stated > held; }
    // Data outside a file's records may belong to other disks: a volume on
    // one dynamic disk that states more than the disk holds, or whose size
    // nothing states.
    bool MaySpreadOverMembers() const noexcept { return dynamicDisk && (Beyond() || guessed); }
};

// The facts of a file-system object (a partition, a volume a scan found);
// false when it has no size to tell.
bool ReadVolumeSpace(IRInfos* fsObject, VolumeSpace* space) noexcept;

// True when the file-system object's stated size passes what its object
// holds, or it lies on one dynamic disk with a size nothing states: its
// files cannot all be read whole from it. `space` is filled when given.
bool VolumeBeyondItsSpace(IRInfos* fsObject, VolumeSpace* space) noexcept;
