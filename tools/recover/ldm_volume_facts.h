// What the road needs to know of a volume of a dynamic disk group: its name
// in the group's database, and which of its members lie on disks that are
// not at hand, so that a volume that cannot be read whole is said and never
// written as if it were.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/drives/drive_array.h"

struct LdmVolumeFacts {
    bool ldm = false;                  // the object is a volume of a dynamic disk group
    std::string name;                  // its name there ("Volume1", "Stripe1")
    std::vector<std::string> missing;  // "<partition> on <disk>" of each member whose disk is absent
    bool incomplete = false;           // a member it cannot do without is missing
    std::vector<uint32_t> disks;       // the array indexes of the disks its members lie on, where present
};

LdmVolumeFacts ReadLdmVolumeFacts(IRDriveArray* array, int32_t index);

// "member Disk5-01 on Disk5 is missing" and the like, for the road's notes.
std::string LdmMissingText(const LdmVolumeFacts& facts);
