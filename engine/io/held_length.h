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

// While one lives on a thread, the size and the chunk-list presence of each
// object below a found file (a volume, an image) are asked once, by
// HeldLength and ParentIoSize. A set prepares and checks thousands of files
// over the same few parents, and each answer costs a system call (the
// image's fstat) or a walk through a container's members. The sources of a
// recovery are opened read-only and keep their size and kind for the length
// of one call. Remembered objects are held until the scope ends, so no
// address can come back as another object. An inner scope uses the outer;
// a full memo asks again.
class ScopedIoFactsMemo {
public:
    ScopedIoFactsMemo() noexcept;
    ~ScopedIoFactsMemo();
    ScopedIoFactsMemo(const ScopedIoFactsMemo&) = delete;
    ScopedIoFactsMemo& operator=(const ScopedIoFactsMemo&) = delete;
};

// The size of an object below a found file, remembered as above.
int64_t ParentIoSize(IRIO* parent) noexcept;

// The length of the range from `offset` that has no parent data behind it
// (a hole, a range never written), at most `length`; 0 when the range
// starts on stored data or the object has no chunk list to tell.
int64_t HoleLengthAt(IRIO* object, int64_t offset, int64_t length) noexcept;

// The length of the range from `offset`, at most `length`, that ends before
// the next hole: `length` for an object without a chunk list.
int64_t DataLengthAt(IRIO* object, int64_t offset, int64_t length) noexcept;
