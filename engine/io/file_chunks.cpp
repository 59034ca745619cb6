#include "engine/io/file_chunks.h"

namespace {

bool ChunkIsSane(const CRFileChunk& chunk) noexcept
{
    int64_t end;
    return chunk.parentOffset >= 0 && chunk.storedLength >= 0 && chunk.length >= 0 &&
           !__builtin_add_overflow(chunk.parentOffset, chunk.storedLength, &end);
}

// -1 below the chunk, 1 at or past its end, 0 inside.
int Compare(const CRFileChunk& chunk, ChunkView view, int64_t offset) noexcept
{
    const int64_t start = ViewStart(chunk, view);
    if (offset < start) return -1;
    return offset - start >= ViewLength(chunk, view) ? 1 : 0;
}

}  // namespace

bool IsKnownChunkType(uint32_t type) noexcept
{
    return type == kChunkStored || type == kChunkCompressed || type == kChunkCompressedAlt || type == kChunkNoDataAlt ||
           type == kChunkZeroFilled || type == kChunkNoData;
}

bool IsCompressedChunkType(uint32_t type) noexcept { return type == kChunkCompressed || type == kChunkCompressedAlt; }

CRFileChunks::CRFileChunks(IRInterface* owner, CriticalSection* section) noexcept
    : CTIfRedirector<ITChunksAp<CRFileChunk>>(owner), m_section(section)
{
}

bool CRFileChunks::Recompute(uint32_t index) noexcept
{
    const uint32_t count = m_chunks.Count();
    int64_t storedStart = 0;
    int64_t start = 0;
    if (index > 0 && index <= count) {
        const CRFileChunk& before = m_chunks[index - 1];
        if (__builtin_add_overflow(before.storedStart, before.storedLength, &storedStart) ||
            __builtin_add_overflow(before.start, before.length, &start))
            return false;
    }
    // Checked first, so a refused change leaves every chunk as it was.
    int64_t checkStored = storedStart;
    int64_t checkStart = start;
    for (uint32_t i = index; i < count; ++i) {
        if (__builtin_add_overflow(checkStored, m_chunks[i].storedLength, &checkStored) ||
            __builtin_add_overflow(checkStart, m_chunks[i].length, &checkStart))
            return false;
    }
    for (uint32_t i = index; i < count; ++i) {
        m_chunks[i].storedStart = storedStart;
        m_chunks[i].start = start;
        storedStart += m_chunks[i].storedLength;
        start += m_chunks[i].length;
    }
    return true;
}

uint32_t CRFileChunks::GetCount() noexcept
{
    ScopedCriticalSectionLock lock(*m_section);
    return m_chunks.Count();
}

bool CRFileChunks::GetChunk(uint32_t index, CRFileChunk* chunk) noexcept
{
    ScopedCriticalSectionLock lock(*m_section);
    if (chunk == nullptr || m_chunks.Count() == 0) return false;
    *chunk = m_chunks[index < m_chunks.Count() ? index : 0];
    return true;
}

bool CRFileChunks::ChunkAt(uint32_t index, CRFileChunk* chunk) noexcept
{
    ScopedCriticalSectionLock lock(*m_section);
    if (chunk == nullptr || index >= m_chunks.Count()) return false;
    *chunk = m_chunks[index];
    return true;
}

bool CRFileChunks::AppendChunk(const CRFileChunk& chunk) noexcept
{
    if (!ChunkIsSane(chunk)) return false;
    ScopedCriticalSectionLock lock(*m_section);
    const uint32_t index = m_chunks.Count();
    if (!m_chunks.Append(chunk)) return false;
    if (!Recompute(index)) {
        m_chunks.RemoveItems(index, 1);
        return false;
    }
    return true;
}

bool CRFileChunks::SetChunk(uint32_t index, const CRFileChunk& chunk) noexcept
{
    if (!ChunkIsSane(chunk)) return false;
    ScopedCriticalSectionLock lock(*m_section);
    if (index >= m_chunks.Count()) return false;
    const CRFileChunk old = m_chunks[index];
    m_chunks[index] = chunk;
    if (!Recompute(index)) {
        m_chunks[index] = old;
        return false;
    }
    return true;
}

bool CRFileChunks::InsertChunk(uint32_t index, const CRFileChunk& chunk) noexcept
{
    if (!ChunkIsSane(chunk)) return false;
    ScopedCriticalSectionLock lock(*m_section);
    if (index >= m_chunks.Count()) return false;
    if (!m_chunks.InsertItems(&chunk, index, 1)) return false;
    if (!Recompute(index)) {
        m_chunks.RemoveItems(index, 1);
        return false;
    }
    return true;
}

bool CRFileChunks::RemoveChunks(uint32_t index, uint32_t count) noexcept
{
    ScopedCriticalSectionLock lock(*m_section);
    if (index >= m_chunks.Count()) return false;
    m_chunks.RemoveItems(index, count);
    // Removing only lowers the sums, so this cannot fail.
    Recompute(index);
    return true;
}

bool CRFileChunks::FindChunk(ChunkView view, int64_t offset, std::atomic<uint32_t>* cursor, CRFileChunk* chunk) noexcept
{
    if (offset < 0) return false;
    ScopedCriticalSectionLock lock(*m_section);
    const uint32_t count = m_chunks.Count();
    if (count == 0) return false;
    uint32_t at = cursor->load(std::memory_order_relaxed);
    if (at >= count) at = count - 1;
    if (Compare(m_chunks[at], view, offset) == 0) {
        cursor->store(at, std::memory_order_relaxed);
        *chunk = m_chunks[at];
        return true;
    }
    // Sequential reading ends one chunk and starts the next: probe that
    // first, then halve.
    int64_t low = 0;
    int64_t high = int64_t(count) - 1;
    int64_t probe = int64_t(at) + 1 <= high ? int64_t(at) + 1 : high;
    while (low <= high) {
        const int side = Compare(m_chunks[uint32_t(probe)], view, offset);
        if (side == 0) {
            cursor->store(uint32_t(probe), std::memory_order_relaxed);
            *chunk = m_chunks[uint32_t(probe)];
            return true;
        }
        if (side < 0)
            high = probe - 1;
        else
            low = probe + 1;
        probe = low + (high - low) / 2;
    }
    return false;
}

int64_t CRFileChunks::End(ChunkView view) noexcept
{
    ScopedCriticalSectionLock lock(*m_section);
    if (m_chunks.Count() == 0) return 0;
    const CRFileChunk& last = m_chunks[m_chunks.Count() - 1];
    return ViewStart(last, view) + ViewLength(last, view);
}

bool CRFileChunks::Snapshot(CADynArray<CRFileChunk>* copy) noexcept
{
    ScopedCriticalSectionLock lock(*m_section);
    copy->RemoveAll();
    return m_chunks.Count() == 0 || copy->InsertItems(m_chunks.Items(), 0, m_chunks.Count());
}
