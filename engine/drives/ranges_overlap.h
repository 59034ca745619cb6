// RangesOverlap and DrivesOverlap: whether two byte ranges of two entries
// of the drive array lie on a common object, found by walking from each
// entry to its equals and parents (a partition's range moves by its offset
// in the parent) until one walk reaches a range the other walk holds.
//
// Both entries must belong to the same array and share a computer; a
// negative offset counts as 0, a negative length as the entry's DI_SIZE.
#pragma once

#include <cstdint>

#include "engine/objects/robj.h"

// `a` and `b` are any engine objects of the two entries.
bool RangesOverlap(IRInterface* a, int64_t offsetA, int64_t lengthA, IRInterface* b, int64_t offsetB,
                   int64_t lengthB) noexcept;

// RangesOverlap of the two whole entries.
bool DrivesOverlap(IRInterface* a, IRInterface* b) noexcept;
