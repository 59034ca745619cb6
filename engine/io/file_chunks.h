// The chunk list of a chunked file: CRFileChunk records in the file's
// order (never sorted), each with its derived stored start and start (sums
// of the stored lengths and lengths of the chunks before it), recomputed
// after every change. Interface 0x12003 (ITChunksAp<CRFileChunk>).
//
// Chunks are checked as they come in: no negative offset or length, and no
// sum (parent offset + stored length, the running starts) beyond the 64-bit
// range; a chunk that fails is refused. The list is guarded by the owning
// object's critical section, so it may change while other threads read
// through the object.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/objects/robj.h"
#include "engine/runtime/critical_section.h"
#include "engine/runtime/dyn_array.h"

// Chunk types.
constexpr uint32_t kChunkStored = 0;        // the bytes lie in the parent byte for byte
constexpr uint32_t kChunkCompressed = 256;  // an LZNT1 unit expanding to the chunk's length
constexpr uint32_t kChunkCompressedAlt = 257;
constexpr uint32_t kChunkNoDataAlt = 271;   // no data
constexpr uint32_t kChunkZeroFilled = 512;  // no stored bytes, reads as zeros
constexpr uint32_t kChunkNoData = 0xFFFF;   // no data

bool IsKnownChunkType(uint32_t type) noexcept;
bool IsCompressedChunkType(uint32_t type) noexcept;

struct CRFileChunk {
    uint32_t type;
    int64_t parentOffset;  // where the stored bytes begin in the parent
    int64_t storedLength;  // bytes the chunk occupies in the parent
    int64_t length;        // bytes the chunk contributes to the file
    int64_t storedStart;   // derived
    int64_t start;         // derived
};

template <class Chunk>
class ITChunksAp;

template <>
class ITChunksAp<CRFileChunk> : public IRInterface {
public:
    // Slot 3.
    virtual uint32_t GetCount() noexcept = 0;
    // Slot 4: copies the chunk out; an index beyond the list gives the first
    // chunk; false for an empty list.
    virtual bool GetChunk(uint32_t index, CRFileChunk* chunk) noexcept = 0;
    // Slots 5 to 8. The derived fields of a given chunk are ignored. Set,
    // insert and remove refuse an index at or beyond the count; remove
    // clamps the count.
    virtual bool AppendChunk(const CRFileChunk& chunk) noexcept = 0;
    virtual bool SetChunk(uint32_t index, const CRFileChunk& chunk) noexcept = 0;
    virtual bool InsertChunk(uint32_t index, const CRFileChunk& chunk) noexcept = 0;
    virtual bool RemoveChunks(uint32_t index, uint32_t count) noexcept = 0;

protected:
    ~ITChunksAp() = default;
};

// Which coordinates of a chunk a reader searches: the stored view covers
// [stored start, + stored length), the expanded view [start, + length).
enum class ChunkView { Stored, Expanded };

inline int64_t ViewStart(const CRFileChunk& chunk, ChunkView view) noexcept
{
    return view == ChunkView::Stored ? chunk.storedStart : chunk.start;
}

inline int64_t ViewLength(const CRFileChunk& chunk, ChunkView view) noexcept
{
    return view == ChunkView::Stored ? chunk.storedLength : chunk.length;
}

class CRFileChunks final : public CTIfRedirector<ITChunksAp<CRFileChunk>> {
public:
    CRFileChunks(IRInterface* owner, CriticalSection* section) noexcept;

    uint32_t GetCount() noexcept override;
    bool GetChunk(uint32_t index, CRFileChunk* chunk) noexcept override;
    bool AppendChunk(const CRFileChunk& chunk) noexcept override;
    bool SetChunk(uint32_t index, const CRFileChunk& chunk) noexcept override;
    bool InsertChunk(uint32_t index, const CRFileChunk& chunk) noexcept override;
    bool RemoveChunks(uint32_t index, uint32_t count) noexcept override;

    // The chunk holding the offset in the view: tries the chunk at the
    // cursor, then a binary search whose first probe is the next chunk. A
    // hit becomes the new cursor. False for a negative offset, an empty
    // list or an offset outside every chunk.
    bool FindChunk(ChunkView view, int64_t offset, std::atomic<uint32_t>* cursor, CRFileChunk* chunk) noexcept;

    // The chunk at the index; false beyond the list (unlike GetChunk).
    bool ChunkAt(uint32_t index, CRFileChunk* chunk) noexcept;

    // End of the last chunk in the view; 0 without chunks.
    int64_t End(ChunkView view) noexcept;

    // A copy of every chunk, taken under the lock; false when the copy
    // cannot be allocated.
    bool Snapshot(CADynArray<CRFileChunk>* copy) noexcept;

private:
    // Recomputes the derived fields from `index` on; false (with the list
    // as it was) when a sum would leave the 64-bit range.
    bool Recompute(uint32_t index) noexcept;

    CriticalSection* m_section;
    CADynArray<CRFileChunk> m_chunks;
};
