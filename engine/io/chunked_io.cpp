#include "engine/io/chunked_io.h"

#include <cstring>

namespace {

// The asked length cut to a known size from the offset, then to the rest of
// the chunk [chunkStart, chunkStart + chunkLength).
int64_t CoveredLength(int64_t offset, int64_t length, int64_t size, int64_t chunkStart, int64_t chunkLength) noexcept
{
    int64_t usable = length;
    if (size >= 0 && size - offset < usable) usable = size - offset;
    const int64_t rest = chunkStart + chunkLength - offset;
    return usable < rest ? usable : rest;
}

uint32_t PieceOf(int64_t offset, uint32_t length, int64_t chunkStart, int64_t chunkLength) noexcept
{
    const int64_t rest = chunkStart + chunkLength - offset;
    return rest < int64_t(length) ? uint32_t(rest) : length;
}

}  // namespace

uint32_t CRChunkReaderBase::GetAccessMode() noexcept
{
    if (m_chunks == nullptr || m_chunks->GetCount() == 0) return kIoAccessRead | kIoAccessWrite;
    if (m_parent == nullptr) return kIoAccessRead | kIoAccessWrite;
    return m_parent->GetAccessMode() & (kIoAccessRead | kIoAccessWrite);
}

IRIO* CRChunkReaderBase::MapToParent(int64_t parentOffset, int64_t covered, IoRegionMapping* mapping) noexcept
{
    mapping->kind = kIoMapNoParentData;
    mapping->length = covered;
    if (m_parent == nullptr || m_parent->AddRefInterface(m_parent) == nullptr) return nullptr;
    mapping->kind = kIoMapByteForByte;
    mapping->parentOffset = parentOffset;
    mapping->parentLength = covered;
    return m_parent;
}

// ---- Direct chunks ------------------------------------------------------------------

int64_t CRChunkDirectIO::GetSize() noexcept { return m_chunks != nullptr ? m_chunks->End(ChunkView::Stored) : 0; }

uint32_t CRChunkDirectIO::TransferPiece(bool write, void* buffer, int64_t offset, uint32_t length, CRIoStatus* status,
                                        uint32_t* pieceLength) noexcept
{
    *pieceLength = 0;
    CRFileChunk chunk;
    if (!Find(ChunkView::Stored, offset, &chunk)) return 0;
    const uint32_t piece = PieceOf(offset, length, chunk.storedStart, chunk.storedLength);
    *pieceLength = piece;
    if (m_parent == nullptr) return 0;
    const int64_t at = chunk.parentOffset + (offset - chunk.storedStart);
    return write ? m_parent->Write(buffer, at, piece, status) : m_parent->Read(buffer, at, piece, status);
}

IRIO* CRChunkDirectIO::MapRegion(void*, int64_t offset, int64_t length, IoRegionMapping* mapping) noexcept
{
    if (mapping == nullptr) return nullptr;
    *mapping = IoRegionMapping{};
    CRFileChunk chunk;
    if (offset < 0 || !Find(ChunkView::Stored, offset, &chunk) || offset < chunk.storedStart) return nullptr;
    const int64_t covered = CoveredLength(offset, length, GetSize(), chunk.storedStart, chunk.storedLength);
    if (covered < 0) return nullptr;
    return MapToParent(chunk.parentOffset + (offset - chunk.storedStart), covered, mapping);
}

// ---- Compressed and sparse chunks -----------------------------------------------------

int64_t CRChunkCompressedIO::GetSize() noexcept { return m_chunks != nullptr ? m_chunks->End(ChunkView::Expanded) : 0; }

uint32_t CRChunkCompressedIO::TransferPiece(bool write, void* buffer, int64_t offset, uint32_t length,
                                            CRIoStatus* status, uint32_t* pieceLength) noexcept
{
    *pieceLength = 0;
    CRFileChunk chunk;
    // The found chunk's index comes back in a cursor of this call's own: a
    // compressed unit continues in the entries after it.
    std::atomic<uint32_t> found{m_cursor.load(std::memory_order_relaxed)};
    if (m_chunks == nullptr || !m_chunks->FindChunk(ChunkView::Expanded, offset, &found, &chunk)) return 0;
    const uint32_t index = found.load(std::memory_order_relaxed);
    m_cursor.store(index, std::memory_order_relaxed);
    const uint32_t piece = PieceOf(offset, length, chunk.start, chunk.length);
    *pieceLength = piece;
    const int64_t inChunk = offset - chunk.start;
    if (chunk.type == kChunkStored) {
        if (m_parent == nullptr) return 0;
        const int64_t at = chunk.parentOffset + inChunk;
        return write ? m_parent->Write(buffer, at, piece, status) : m_parent->Read(buffer, at, piece, status);
    }
    if (write) return 0;  // compressed, zero-filled and empty chunks are not written
    if (IsCompressedChunkType(chunk.type))
        return m_cache.ReadFromUnit(m_parent, m_chunks, index, buffer, inChunk, piece, status, chunk);
    if (chunk.type == kChunkZeroFilled) {
        std::memset(buffer, 0, piece);
        return piece;
    }
    return 0;
}

IRIO* CRChunkCompressedIO::MapRegion(void*, int64_t offset, int64_t length, IoRegionMapping* mapping) noexcept
{
    if (mapping == nullptr) return nullptr;
    *mapping = IoRegionMapping{};
    CRFileChunk chunk;
    if (offset < 0 || !Find(ChunkView::Expanded, offset, &chunk) || offset < chunk.start) return nullptr;
    const int64_t covered = CoveredLength(offset, length, GetSize(), chunk.start, chunk.length);
    if (covered < 0) return nullptr;
    if (chunk.type == kChunkNoDataAlt || chunk.type == kChunkZeroFilled || chunk.type == kChunkNoData) {
        mapping->kind = kIoMapNoParentData;
        mapping->length = covered;
        return nullptr;
    }
    if (IsCompressedChunkType(chunk.type)) {
        if (chunk.storedLength <= 0) return nullptr;  // a unit with no stored bytes has no mapping
        IRIO* parent = MapToParent(chunk.parentOffset, covered, mapping);
        if (parent != nullptr) {
            mapping->kind = kIoMapDerived;
            mapping->parentLength = chunk.storedLength;
        }
        return parent;
    }
    return MapToParent(chunk.parentOffset + (offset - chunk.start), covered, mapping);
}

int64_t CRChunkSizedIO::GetSize() noexcept { return m_size >= 0 ? m_size : CRChunkCompressedIO::GetSize(); }
