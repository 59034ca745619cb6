// The two-thread copier of whole objects: a reader thread and a writer
// thread pass a small pool of large aligned buffers between them, so that
// reading and writing overlap. With a used-cluster map every buffer carries
// the map of its clusters and only used clusters are written; unused ones
// count 20 units in the progress instead of their bytes.
//
// StartAsyncCopy runs one copy on the caller's thread (which waits for
// both threads); failures and a cancel are reported through the progress
// (its state), whose first failure stops both threads.
#pragma once

#include <cstdint>

#include "engine/drives/data_copy_context.h"
#include "engine/drives/simple_progress.h"
#include "engine/runtime/cond_var.h"
#include "engine/runtime/dyn_array.h"

// Statuses of the copier's own checks.
constexpr uint32_t kStatusCopyReaderNoBuffer = 0xA000380A;
constexpr uint32_t kStatusCopyWriterNoBuffer = 0xA000380B;
constexpr uint32_t kStatusCopyOutOfOrder = 0xA000380C;

constexpr uint32_t kAsyncCopyBufferSize = 262144;

// The buffer pool: entries are made on demand up to the most allowed,
// handed out by state under the condition variable's lock and trimmed
// toward recent use every `shrink period` releases.
template <class Buffer>
class TAsyncRwBuffers {
public:
    explicit TAsyncRwBuffers(uint32_t maxBuffers) noexcept : m_maxBuffers(maxBuffers) {}
    virtual ~TAsyncRwBuffers() { FreeAll(); }
    TAsyncRwBuffers(const TAsyncRwBuffers&) = delete;
    TAsyncRwBuffers& operator=(const TAsyncRwBuffers&) = delete;

    virtual bool IsStopped() noexcept = 0;
    virtual bool HasMoreToRead() noexcept = 0;
    virtual bool NewBuffer(Buffer* entry, uint32_t index) noexcept = 0;

    // A free buffer for filling (sequence < 0) or the filled buffer with
    // that sequence number for writing; its fields are copied into *out.
    bool AcquireBuffer(Buffer* out, int32_t sequence) noexcept;
    // The entry with the same id takes the caller's fields and moves on:
    // being filled -> filled, being written -> free.
    void ReleaseBuffer(const Buffer& entry) noexcept;
    void FreeAll() noexcept;

    uint32_t GetMaxBuffers() const noexcept { return m_maxBuffers; }
    // The most entries the pool held at once (tests and measurements).
    uint32_t GetLargestPool() const noexcept { return m_largestPool; }

protected:
    // Wakes the waiters (after a state change a thread waits on).
    void WakeAll() noexcept { m_cond.Notify(true); }

private:
    bool AnyInState(int32_t state) const noexcept;
    void Trim() noexcept;

    CADynArray<Buffer> m_entries;  // the fields below are guarded by m_cond's lock
    CACondVar m_cond;
    uint32_t m_maxBuffers;
    uint32_t m_shrinkPeriod = 8;
    int32_t m_nextId = 0;
    int32_t m_nextSequence = 0;
    uint32_t m_inUse = 0;
    uint32_t m_peak = 0;
    uint32_t m_releases = 0;
    uint32_t m_largestPool = 0;
};

class CRDataCopyAsync : public TAsyncRwBuffers<CRDataCopyBuf> {
public:
    CRDataCopyAsync(DataCopyContext* context, IRProgressSimple* progress, uint32_t mapSize, uint32_t bufferSize,
                    bool useMap, int64_t sourceOffset, int64_t targetOffset, int64_t length,
                    int64_t expectedUnits) noexcept;

    // Runs the reader and the writer on threads of their own and waits for
    // both; bytes written.
    int64_t Run() noexcept;
    int64_t GetExpectedUnits() const noexcept { return m_expectedUnits; }

    bool IsStopped() noexcept override;
    bool HasMoreToRead() noexcept override;
    bool NewBuffer(CRDataCopyBuf* entry, uint32_t index) noexcept override;

private:
    static unsigned ReaderThread(void* self);
    static unsigned WriterThread(void* self);
    void ReadLoop() noexcept;
    void WriteLoop() noexcept;
    void Fail(uint32_t status) noexcept;

    DataCopyContext* m_context;
    IRProgressSimple* m_progress;
    uint32_t m_mapSize;
    uint32_t m_bufferSize;
    bool m_useMap;
    int64_t m_readOffset;           // written by the reader only
    int64_t m_writeOffset;          // written by the writer only
    std::atomic<int64_t> m_toRead;  // written by the reader, read by both
    std::atomic<int64_t> m_written{0};
    int64_t m_expectedUnits;
};

// One copy: `most` bytes (at most) from the source offset to the target
// offset; bytes written, 0 when nothing was copied. With `useMapWish` and a
// used-cluster map only used clusters are written.
int64_t StartAsyncCopy(DataCopyContext* context, IRProgressSimple* progress, int64_t sourceOffset, int64_t targetOffset,
                       int64_t most, bool useMapWish) noexcept;

// Fills the context for copying the source object under the flags: its
// IRIO and size, the used-cluster map when there is one, and the cluster
// grid. 0, or the failure status.
uint32_t PrepareCopySource(DataCopyContext* context, IRInterface* sourceObject, uint32_t flags) noexcept;

// The whole source into the image writer (or nowhere under 0x200). Any
// failure goes to the progress; `ignored` (optional) gets the ignored read
// and write error counts.
void CopyObjectData(IRInterface* sourceObject, IRIO* writer, IRProgressSimple* progress, uint32_t flags,
                    CopyErrorHook hook, void* hookData, uint32_t ignored[2]) noexcept;
