// The chunk readers over one parent: each an I/O part that transfers one
// piece (up to the end of the chunk holding the offset) per call; CRLoopIO
// (loop_io.h) turns them into whole transfers.
//
// CRChunkDirectIO: chunk i covers [stored start, + stored length) of the
// object and lies byte for byte at its parent offset.
// CRChunkCompressedIO: chunk i covers [start, + length) and is read by its
// type: stored chunks from the parent, compressed units through the unit
// cache, zero-filled chunks as zeros, chunks without data as nothing. Only
// stored chunks can be written.
// CRChunkSizedIO: the compressed reader, looped, with a fixed size (-1: the
// end of the last chunk).
//
// The readers do not own the parent or the chunk list: the object that
// holds them does. Their cursor (the chunk found last) is only a starting
// hint and may be used without the object's lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/io/compressed_unit_cache.h"
#include "engine/io/file_chunks.h"
#include "engine/io/io_std.h"
#include "engine/io/loop_io.h"

class CRChunkReaderBase : public CRIOStd {
public:
    CRChunkReaderBase(const std::atomic<uint32_t>* validity, IRInterface* owner, CriticalSection* section, IRIO* parent,
                      CRFileChunks* chunks) noexcept
        : CRIOStd(validity, owner, section), m_parent(parent), m_chunks(chunks)
    {
    }

    // 3 without chunks; else the parent's mode & 3 (3 without a parent).
    uint32_t GetAccessMode() noexcept override;

protected:
    ~CRChunkReaderBase() = default;

    bool Find(ChunkView view, int64_t offset, CRFileChunk* chunk) noexcept
    {
        return m_chunks != nullptr && m_chunks->FindChunk(view, offset, &m_cursor, chunk);
    }
    // The mapping of the start of (offset, length) onto the parent; kind 2
    // at `parentOffset` when the parent can be referenced, else kind 1.
    IRIO* MapToParent(int64_t parentOffset, int64_t covered, IoRegionMapping* mapping) noexcept;

    IRIO* m_parent;
    CRFileChunks* m_chunks;
    std::atomic<uint32_t> m_cursor{0};
};

class CRChunkDirectIO : public CRChunkReaderBase {
public:
    using CRChunkReaderBase::CRChunkReaderBase;

    int64_t GetSize() noexcept override;
    IRIO* MapRegion(void* context, int64_t offset, int64_t length, IoRegionMapping* mapping) noexcept override;

    // One piece; *pieceLength is the piece's full length, 0 when no chunk
    // holds the offset.
    uint32_t TransferPiece(bool write, void* buffer, int64_t offset, uint32_t length, CRIoStatus* status,
                           uint32_t* pieceLength) noexcept;

protected:
    ~CRChunkDirectIO() = default;
};

class CRChunkCompressedIO : public CRChunkReaderBase {
public:
    using CRChunkReaderBase::CRChunkReaderBase;

    int64_t GetSize() noexcept override;
    IRIO* MapRegion(void* context, int64_t offset, int64_t length, IoRegionMapping* mapping) noexcept override;

    uint32_t TransferPiece(bool write, void* buffer, int64_t offset, uint32_t length, CRIoStatus* status,
                           uint32_t* pieceLength) noexcept;

protected:
    ~CRChunkCompressedIO() = default;

private:
    CompressedUnitCache m_cache;
};

class CRChunkSizedIO final : public CRLoopIO<CRChunkCompressedIO> {
public:
    CRChunkSizedIO(const std::atomic<uint32_t>* validity, IRInterface* owner, CriticalSection* section, IRIO* parent,
                   CRFileChunks* chunks, int64_t size) noexcept
        : CRLoopIO<CRChunkCompressedIO>(validity, owner, section, parent, chunks), m_size(size)
    {
    }
    ~CRChunkSizedIO() = default;

    int64_t GetSize() noexcept override;

private:
    const int64_t m_size;
};

class CRChunkDirectLoopIO final : public CRLoopIO<CRChunkDirectIO> {
public:
    using CRLoopIO<CRChunkDirectIO>::CRLoopIO;
    ~CRChunkDirectLoopIO() = default;
};

class CRChunkCompressedLoopIO final : public CRLoopIO<CRChunkCompressedIO> {
public:
    using CRLoopIO<CRChunkCompressedIO>::CRLoopIO;
    ~CRChunkCompressedLoopIO() = default;
};
