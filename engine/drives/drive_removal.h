// Taking a drive out of the drive array together with what was read
// through it, as the user's Remove of an opened image or disk asks.
//
// The array's removal alone takes the dependent children that lose their
// last parent (a disk's partitions), but an object built over several
// parents stays (the partition of a dynamic disk, the set or RAID of its
// group built from it), still holding the I/O of the drive that went and
// with it the drive's file or device. Here every object whose I/O was
// built over the drive lets go of that I/O (it is made again from what is
// left when next asked for), and a dynamic disk group the drive was a
// member of is read again from its members still at hand: the drive's
// place becomes the stand-in of a missing disk, so that its volumes show
// incomplete; with no member left the group's objects leave too.
#pragma once

#include <cstdint>

#include "engine/drives/drive_array.h"

// Removes the entry at `index` (SetDrive with null) and lets go of what
// was read through it, as above. `status` (optional) gets SetDrive's
// status; answers SetDrive's answer.
int32_t RemoveDriveAndLetGo(IRDriveArray* array, int32_t index, uint32_t* status) noexcept;
