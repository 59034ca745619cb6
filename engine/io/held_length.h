// HeldLength: how much of an object's data, from its start, the disk
// actually holds. A found file's size comes from its metadata; what can be
// read of it is what its allocation (run list, cluster chain, contiguous
// extent) maps and what the volume below holds of that.
//
// An object with a chunk list (found files, NTFS attributes, partitions)
// holds what its chunks map: a stored piece as far as it lies inside its
// parent (a chunked parent is walked the same way), a hole or a range never
// written whole, a compressed unit when all its stored bytes lie inside the
// parent. The first offset no chunk maps, or a piece its parent does not
// hold, ends it. Any other object (a drive, an OS file, memory) holds its
// whole size. The answer lies in [0, GetSize] (0 for an unknown size).
#pragma once

#include <cstdint>

#include "engine/io/irio.h"

int64_t HeldLength(IRIO* object) noexcept;

// The length of the range from `offset` that has no parent data behind it
// (a hole, a range never written), at most `length`; 0 when the range
// starts on stored data or the object has no chunk list to tell.
int64_t HoleLengthAt(IRIO* object, int64_t offset, int64_t length) noexcept;

// The length of the range from `offset`, at most `length`, that ends before
// the next hole: `length` for an object without a chunk list.
int64_t DataLengthAt(IRIO* object, int64_t offset, int64_t length) noexcept;
