// CompressedUnitCache: the last expanded compression unit of a compressed
// chunk reader, in a buffer aligned to 4096 bytes, keyed by the unit's
// parent offset, stored length and length, so consecutive small reads of one
// unit expand it once.
//
// Loading reads the stored bytes from the parent and expands them as LZNT1;
// the worst region kind the parent reported while they were read is kept
// with the unit and reported again, for the whole piece, on every read from
// it when the caller collects regions. A unit longer than 1 MiB, stored
// bytes longer than the unit, a short parent read or undecodable data make
// the read answer 0 with a status code, and the failure is logged.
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
    CompressedUnitCache() noexcept = default;
    CompressedUnitCache(const CompressedUnitCache&) = delete;
    CompressedUnitCache& operator=(const CompressedUnitCache&) = delete;

    // Copies `length` bytes at `offsetInUnit` of the chunk's expanded unit
    // into the buffer and answers their count (0 on failure).
    uint32_t Read(IRIO* parent, void* buffer, int64_t offsetInUnit, uint32_t length, CRIoStatus* status,
                  const CRFileChunk& chunk) noexcept;

    void Invalidate() noexcept { m_loaded = false; }

private:
    bool Load(IRIO* parent, CRIoStatus* status, const CRFileChunk& chunk) noexcept;

    AlignedBuffer m_unit;
    bool m_loaded = false;
    int64_t m_parentOffset = 0;
    int64_t m_storedLength = 0;
    int64_t m_length = 0;
    uint32_t m_regionKind = 0;  // worst kind reported while loading, 0 for none
};
