// CompressedUnitCache: the last decompressed compression unit of a
// compressed chunk reader, keyed by the chunk entry that starts it (its
// parent offset, stored length and plain length), so consecutive small
// reads of one unit decompress it once.
//
// A unit starts at an entry of kind 257 or 256 whose plain length is the
// unit's size; its compressed bytes are that entry's piece of the parent
// and those of the entries after it, up to and including the first of kind
// 256 (kind 257 continues the unit). The pieces are read into one buffer
// and decompressed as LZNT1. The region kind reported for the unit starts
// at 16 and becomes the highest kind the parent reported while the pieces
// were read, so no clean piece hides an unreadable one.
//
// Units over 1 MiB, pieces that add up to the plain size or more ("Sum of
// compressed units sizes exceed uncompressed, aborting"), a short parent
// read and undecodable data ("Invalid data to decompress") fail the load;
// the read then logs "Decompression failed" and answers 0, and the key
// stays cleared so the next read tries again. Both buffers grow to the
// largest unit seen.
//
// Used under the owning object's critical section; no lock of its own.
#pragma once

#include <cstdint>

#include "engine/io/file_chunks.h"
#include "engine/io/irio.h"
#include "engine/runtime/aligned_buffer.h"

constexpr uint32_t kMaxCompressedUnitLength = 0x100000;

class CompressedUnitCache {
public:
    CompressedUnitCache() noexcept { ForgetKey(); }
    CompressedUnitCache(const CompressedUnitCache&) = delete;
    CompressedUnitCache& operator=(const CompressedUnitCache&) = delete;

    // Copies `length` bytes at `offsetInChunk` of the unit started by
    // `entry` (the chunk at `index` of the list) into the buffer and answers
    // their count, 0 when the unit cannot be loaded.
    uint32_t ReadFromUnit(IRIO* parent, CRFileChunks* chunks, uint32_t index, void* buffer, int64_t offsetInChunk,
                          uint32_t length, CRIoStatus* status, const CRFileChunk& entry) noexcept;

    // Loads the unit unless it is the loaded one.
    bool LoadUnit(IRIO* parent, CRFileChunks* chunks, uint32_t index, const CRFileChunk& entry,
                  CRIoStatus* status) noexcept;

    void Invalidate() noexcept { ForgetKey(); }

    uint32_t RegionKind() const noexcept { return m_regionKind; }

private:
    void ForgetKey() noexcept;
    bool ReadPiece(IRIO* parent, const CRFileChunk& piece, uint32_t at, CRIoStatus* status) noexcept;

    AlignedBuffer m_compressed;
    AlignedBuffer m_plain;
    CRFileChunk m_key;
    uint32_t m_regionKind = 16;
    bool m_kindReported = false;
};
