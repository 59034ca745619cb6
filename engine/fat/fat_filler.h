// The FAT filler: turns a file's first cluster and size into its data as a
// chunked file over the volume. It follows the chain (repairing it from
// other FAT copies when its length disagrees with the size), continues a
// deleted file's zeroed chain over the free clusters that follow, and logs
// what ended the chain (messages 48132-48136 and 48139, kind 0x2002; an
// empty chain 0x2004). A size of 0 or less (a directory) follows the chain
// as it stands and the file is as long as its clusters. It also fills
// cluster-allocation bitmaps.
#pragma once

#include <cstdint>

#include "engine/runtime/buf_ref.h"

class IRIO;
class CRIoStatus;

class CFatFiller {
public:
    virtual ~CFatFiller() = default;
    // The file's data, or null (an empty chain, or no memory).
    virtual IRIO* CreateFileIO(uint32_t firstCluster, int64_t size, bool report, CRIoStatus* status) noexcept = 0;
    // Whether the run from the cluster ends on the bad-cluster mark.
    virtual bool IsBadRun(uint32_t cluster) noexcept = 0;
    // Bit i of the bitmap = cluster first + i is in use (mode 1: bad
    // clusters count as free); answers the clusters done.
    virtual int64_t FillBitmap(uint32_t mode, uint32_t first, int64_t count, CBufRef bitmap) noexcept = 0;
};

// A filler over the volume (positions from its first byte) and its FAT
// file; null when the FAT file gives no sequencer for the bits, or the
// volume or cluster size is missing.
CFatFiller* CreateFatFiller(IRIO* volume, uint32_t clusterSize, IRIO* fatFile, int64_t zeroClusterOffset, uint32_t bits,
                            uint32_t fatCopies) noexcept;

// Moves every bit of a count-byte bitmap: a shift of 1-7 towards higher bit
// numbers (answers the new byte 0), a negative 8-bit shift by its magnitude
// towards lower ones (answers the old last byte); 0, no buffer or no bytes:
// nothing, answering the shift.
uint8_t ShiftBitmap(uint8_t* buffer, uint32_t count, uint8_t shift) noexcept;
