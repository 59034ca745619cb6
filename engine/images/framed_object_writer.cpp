/*
 * Cuts a byte stream into blocks, gives each block a new frame or just an index entry, and closes
 * the object with its index frames. PutData fills the slot at m_fill, SubmitSlot moves it into the
 * pending ring, EncodeBlocks encodes and indexes it, and Finish drains the ring before
 * WriteIndexFrame runs. m_lock admits one caller at a time, m_monitor guards the ring and the
 * shared status, and m_archiveLock keeps base reads apart from data frame appends. With one worker
 * SubmitSlot calls EncodeBlocks itself; with more, threads do. Finish must be called, because the
 * destructor writes no index.
 */
#include "engine/images/framed_object_writer.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/io/cached_io.h"
#include "engine/runtime/byte_order.h"
#include "engine/runtime/system_info.h"

namespace {

constexpr uint16_t kSiteSlots = 0x3033;
constexpr uint16_t kSiteBuffers = 0x3034;
constexpr uint16_t kSiteIndexGrowth = 0x303F;
constexpr uint16_t kSiteIndexPayload = 0x3073;
constexpr uint32_t kMaxWorkers = 4;
constexpr uint32_t kWaitStepMs = 100;

std::atomic<uint32_t> g_workerLimit{0};

// Extra workers pay only when a frame has to be compressed or enciphered. With 16 processors the
// count is 4, and a limit of 2 lowers it to 2; a limit of 8 leaves it at 4.
uint32_t WorkerCountFor(const FrameCodingSettings& coding) noexcept
{
    if ((coding.flags & (FRAME_F_ZIP | FRAME_F_GOST)) == 0) return 1;
    uint32_t n = CRSystemInfoWin32::instance().GetProcessorCount();
    if (n < 1) n = 1;
    if (n > kMaxWorkers) n = kMaxWorkers;
    const uint32_t limit = g_workerLimit.load();
    if (limit != 0 && n > limit) n = limit;
    return n;
}

}  // namespace

void SetFramedWriterWorkerLimit(uint32_t limit) noexcept { g_workerLimit.store(limit); }

// Lets a block's frame be appended only once every earlier block is done,
// and hands the frame writer the shared status, so that nothing is written
// after a failed block.
template <class Layer>
class TImgObjWrite<Layer>::PendingWaiter final : public CRImgWriteSyncronizer {
public:
    PendingWaiter(TImgObjWrite* writer, WriteSlot* slot) noexcept : m_writer(writer), m_slot(slot) {}
    ~PendingWaiter()
    {
        // The exclusive hold is given back only if Wait took it: a wait that ended with a failed
        // shared status leaves m_appending false.
        if (m_appending) m_writer->m_archiveLock.Unlock();
    }
    PendingWaiter(const PendingWaiter&) = delete;
    PendingWaiter& operator=(const PendingWaiter&) = delete;

    // Waits for the slot's turn; on success the frame is appended under the
    // exclusive hold of the archive lock, given back when the waiter ends.
    uint32_t Wait(ImgStatus* status) noexcept override
    {
        m_writer->m_monitor.Lock();
        while (m_writer->m_pending != m_slot) m_writer->m_monitor.Wait(kWaitStepMs);
        status->CopyFrom(m_writer->m_shared);
        // The monitor is released before the archive lock is requested. Waiting for base readers
        // with the monitor held would stall the caller and the other workers.
        m_writer->m_monitor.Unlock();
        if (status->code == 0) m_appending = m_writer->m_archiveLock.LockExclusive();
        return status->code;
    }

private:
    TImgObjWrite* m_writer;
    WriteSlot* m_slot;
    bool m_appending = false;
};

template <class Layer>
TImgObjWrite<Layer>::TImgObjWrite(ImgStatus* status, IImgIO* archive, const FramedWriterParams& params) noexcept
{
    // Set before anything else, so that the return on a null archive below already carries its
    // status.
    status->Set(kWriterNoArchive);
    FramedObjectLayout layout = params.layout;
    // The base's layout replaces the one in params, so that block n here covers the same bytes as
    // block n of the base.
    if (params.base != nullptr) params.base->GetLayout(&layout);
    this->m_objectId = params.objectId;
    this->m_objectTag = params.objectTag;
    this->m_imageData = params.imageData;
    this->m_frame.settings = params.coding;
    m_sparse = params.sparse != 0 ? 1 : 0;
    m_macMode = params.macMode;
    // Sparse goes into bit 0 and the MAC mode into the upper half: mode 2 without sparse gives
    // 0x200000000.
    layout.flags = uint64_t(m_sparse) | uint64_t(m_macMode) << 32;
    this->m_layout = layout;
    if (archive == nullptr) return;
    const uint32_t B = layout.BlockSize();
    if (B == 0 || B > kMaxFramedBlockSize) {
        status->Set(kWriterBadBlockSize);
        return;
    }
    status->Clear();
    m_base = params.base;
    m_archive = archive;
    const uint32_t U = layout.UnitSize();
    // Without a unit size the whole block counts as one unit and has no bitmap.
    this->m_unit = U != 0 ? U : B;
    // A block must hold whole units, and the start may be zero or negative but not positive.
    // Sparse objects allow neither units, a shifted start nor MACs.
    if (B % this->m_unit != 0 || layout.start > 0 || m_macMode > 2 ||
        (m_sparse && (U != 0 || layout.start != 0 || m_macMode != 0))) {
        status->Set(kWriterBadLayout);
        return;
    }
    // One bit per unit, rounded up to bytes: a block of 4096 with units of 512 has 8 units and a
    // bitmap of 1 byte.
    this->m_mapSize = U != 0 ? (B / this->m_unit + 7) / 8 : 0;
    if (m_macMode != 0) VhashSetKey(FramedObjectMacKey(), &m_vhash);

    m_workers = WorkerCountFor(params.coding);
    m_slots = new (std::nothrow) WriteSlot[m_workers];
    if (m_slots == nullptr) {
        status->Set(OutOfMemoryStatus(uint64_t(m_workers) * sizeof(WriteSlot), kSiteSlots));
        return;
    }
    const uint32_t M = this->m_mapSize;
    // Each slot holds its bitmap followed by the block, rounded up to 16 bytes: 1 + 4096 takes
    // 4112. The 16 bytes added to the total leave room to align the first slot, which moves it by
    // at most 15.
    const uint64_t stride = (uint64_t(M) + B + 15) & ~uint64_t(15);
    const uint64_t bytes = m_workers * stride + 16;
    // The zero fill matters: a clear bit means an absent unit, and bytes that no caller supplies
    // must read as zeros.
    m_dataBuffer = static_cast<uint8_t*>(std::calloc(size_t(bytes), 1));
    if (m_dataBuffer == nullptr) {
        status->Set(OutOfMemoryStatus(bytes, kSiteBuffers));
        return;
    }
    uint8_t* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(m_dataBuffer) + 15) & ~uintptr_t(15));
    for (uint32_t i = 0; i < m_workers; ++i) {
        WriteSlot& slot = m_slots[i];
        slot.data = aligned + i * stride;
        slot.capacity = M + B;
        slot.filled = 0;
        slot.blockIndex = 0;
        slot.blockOffset = 0;
        slot.busy = 0;
    }
    // This must be set before a thread starts, because EncodeBlocks takes a null m_fill as the
    // order to stop.
    m_fill = m_slots;
    m_pending = nullptr;

    const int64_t S = layout.start;
    // Blocks wholly before object offset 0 get entries without frames. With S = -10000 and B =
    // 4096 there are two of them; the first slot then has index 2, offset -1808 and 1808 bytes
    // already filled, so the first byte appended lands at offset 0.
    if (S < 0) {
        const uint64_t whole = uint64_t(-S) / B;
        for (uint64_t i = 0; i < whole; ++i) {
            ObjectIndexEntry entry;
            entry.framePos = archive->GetSize();
            if (!m_index.Append(entry)) {
                status->Set(OutOfMemoryStatus((i + 1) * sizeof(ObjectIndexEntry), kSiteIndexGrowth));
                return;
            }
        }
    }
    m_slots[0].blockIndex = m_index.Count();
    m_slots[0].blockOffset = int64_t(m_slots[0].blockIndex) * B + S;
    m_slots[0].filled = uint32_t(uint64_t(-S) % B);

    // A single worker gets no thread; its blocks are encoded on the caller's thread.
    if (m_workers > 1) {
        m_threads = new (std::nothrow) CAThread[m_workers];
        if (m_threads == nullptr) {
            status->Set(OutOfMemoryStatus(uint64_t(m_workers) * sizeof(CAThread), kSiteBuffers));
            return;
        }
        for (uint32_t i = 0; i < m_workers; ++i) {
            if (!m_threads[i].Start(&TImgObjWrite::WorkerMain, this)) {
                status->Set(OutOfMemoryStatus(sizeof(CAThread), kSiteBuffers));
                return;
            }
            // Counts the threads that really run, so that after a failed start the destructor
            // joins just those.
            ++m_threadsStarted;
        }
    }
}

template <class Layer>
TImgObjWrite<Layer>::~TImgObjWrite()
{
    // A null m_fill under the monitor tells the threads to stop, and they must be joined before
    // the slots and buffers they use are freed. Blocks that no thread has taken by then are
    // dropped, so Finish has to come first. A constructor that failed halfway is also cleaned up
    // here.
    if (m_threads != nullptr) {
        m_monitor.Lock();
        m_fill = nullptr;
        m_monitor.Notify(true);
        m_monitor.Unlock();
        for (uint32_t i = 0; i < m_threadsStarted; ++i) m_threads[i].Join();
        delete[] m_threads;
    }
    delete[] m_slots;
    std::free(m_dataBuffer);
}

template <class Layer>
unsigned TImgObjWrite<Layer>::WorkerMain(void* self)
{
    auto* writer = static_cast<TImgObjWrite*>(self);
    while (writer->EncodeBlocks()) {
    }
    return 0;
}

template <class Layer>
void TImgObjWrite<Layer>::StoreShared(const ImgStatus& status) noexcept
{
    // Called with the monitor held; the first failure stays.
    if (m_shared.code == 0 && status.code != 0) {
        m_shared.CopyFrom(status);
        // The atomic copy of the code lets PutData and EncodeBlocks notice a failure without the
        // monitor; the full status is read only with it held.
        m_sharedCode.store(status.code);
    }
}

template <class Layer>
uint32_t TImgObjWrite<Layer>::Read(void*, uint64_t, uint32_t, ImgStatus* status) noexcept
{
    if (status != nullptr) status->Set(kWriterRead);
    return 0;
}

template <class Layer>
uint32_t TImgObjWrite<Layer>::Append(const void* buffer, uint32_t size, ImgStatus* status) noexcept
{
    if (buffer == nullptr) {
        status->Set(kWriterNoBuffer);
        return 0;
    }
    return uint32_t(PutData(static_cast<const uint8_t*>(buffer), false, 0, size, status));
}

template <class Layer>
uint32_t TImgObjWrite<Layer>::WriteAt(const void* buffer, int64_t offset, uint32_t size, ImgStatus* status) noexcept
{
    if (buffer == nullptr) {
        status->Set(kWriterNoBuffer);
        return 0;
    }
    return uint32_t(PutData(static_cast<const uint8_t*>(buffer), true, offset, size, status));
}

template <class Layer>
uint64_t TImgObjWrite<Layer>::AppendAbsent(uint64_t size, ImgStatus* status) noexcept
{
    // Null data marks the bytes as absent: PutData skips over them in a sparse object and fills in
    // zeros in any other.
    return PutData(nullptr, false, 0, size, status);
}

template <class Layer>
void TImgObjWrite<Layer>::GetLayout(FramedObjectLayout* out) noexcept
{
    if (out != nullptr) *out = this->m_layout;
}

// Takes the bytes chunk by chunk, each at most what is left in the current slot. On failure it
// returns 0, even if earlier passes of the same call took some bytes.
template <class Layer>
uint64_t TImgObjWrite<Layer>::PutData(const uint8_t* data, bool hasOffset, int64_t offset, uint64_t size,
                                      ImgStatus* status) noexcept
{
    if (!this->StillOpen(status)) return 0;
    if (size == 0) {
        status->Clear();
        return 0;
    }
    ScopedCriticalSectionLock lock(m_lock);
    const uint32_t M = this->m_mapSize;
    const uint32_t U = this->m_unit;
    uint64_t accepted = 0;
    while (size > 0) {
        if (m_sharedCode.load() != 0) {
            m_monitor.Lock();
            status->CopyFrom(m_shared);
            m_monitor.Unlock();
            return 0;
        }
        // Read again on each pass, since SubmitSlot moves m_fill to the next slot.
        WriteSlot* fill = m_fill;
        // The next expected byte is the slot's offset plus what it holds. Only a sparse object may
        // jump: 1000 bytes at offset 0 followed by a write at 8192 first submit the run 0..999,
        // and the next pass moves the empty slot to 8192.
        if (hasOffset && fill->blockOffset + int64_t(fill->filled) != offset) {
            if (!m_sparse) {
                status->Set(kWriterNotNextByte);
                return 0;
            }
            if (fill->filled > 0) {
                SubmitSlot(status);
                continue;
            }
            fill->blockOffset = offset;
        }
        // Capacity includes the bitmap, so this is the room left in the block. A slot that has
        // just become full stays here until more bytes arrive or Finish submits it.
        uint64_t chunk = fill->capacity - M - fill->filled;
        if (chunk > size) chunk = size;
        if (chunk == 0) {
            SubmitSlot(status);
            continue;
        }
        if (data != nullptr) {
            std::memcpy(fill->data + M + fill->filled, data, size_t(chunk));
            if (!m_sparse && M > 0) {
                // Marks every unit the chunk touches, even partly. With units of 512, 100 bytes
                // added at position 1000 set bits 1 and 2, as they cover bytes 1000 to 1099.
                const uint64_t first = fill->filled / U;
                uint64_t last = (fill->filled + chunk - 1) / U;
                if (last >= uint64_t(M) * 8) last = uint64_t(M) * 8 - 1;
                if (first <= last) SetBitRange(fill->data, first, last - first + 1);
            }
            fill->filled += uint32_t(chunk);
            data += chunk;
        } else if (m_sparse) {
            // A gap ends the run collected so far; once the slot is empty, only its offset moves
            // on and nothing is stored.
            if (fill->filled > 0) {
                SubmitSlot(status);
                continue;
            }
            fill->blockOffset += int64_t(chunk);
        } else {
            // The zeros keep later bytes in their place while the bits stay clear, so units that
            // are wholly absent are left out of the frame. Without a bitmap the zeros are written
            // as data.
            std::memset(fill->data + M + fill->filled, 0, size_t(chunk));
            fill->filled += uint32_t(chunk);
        }
        // Absent bytes count too, so GetSize reports them as part of the object.
        m_total += chunk;
        offset += int64_t(chunk);
        size -= chunk;
        accepted += chunk;
    }
    status->Clear();
    return accepted;
}

// Queues the filled slot and prepares the next one. An empty slot is left alone, which lets Finish
// call this in any case.
template <class Layer>
void TImgObjWrite<Layer>::SubmitSlot(ImgStatus* status) noexcept
{
    WriteSlot* slot = m_fill;
    if (slot == nullptr || slot->filled == 0) return;
    // Copied out because with one worker the next slot is this same slot, and its fields are reset
    // below before the new offset is worked out.
    const uint32_t blockIndex = slot->blockIndex;
    const int64_t blockOffset = slot->blockOffset;
    const uint32_t filled = slot->filled;

    m_monitor.Lock();
    slot->status.CopyFrom(*status);
    slot->status.context = status->context;
    if (m_pendingCount == 0) m_pending = slot;
    ++m_pendingCount;
    WriteSlot* next = NextSlot(slot);
    m_fill = next;
    m_monitor.Notify(true);
    // While all slots are pending, the next one still belongs to a worker and must not be cleared.
    // With 4 workers the caller goes on once at most 3 are pending.
    if (m_workers > 1) {
        while (m_pendingCount == m_workers) m_monitor.Wait(kWaitStepMs);
    }
    m_monitor.Unlock();
    if (m_workers == 1) EncodeBlocks();

    // Clears bitmap and data alike: old bits would mark absent units as present, and old bytes
    // would show up behind a short block.
    std::memset(next->data, 0, next->capacity);
    next->filled = 0;
    next->blockIndex = blockIndex + 1;
    // Dense offsets follow from the index; a sparse block begins where the last run ended, until a
    // gap or a write elsewhere moves it.
    next->blockOffset =
        m_sparse ? blockOffset + filled : int64_t(this->m_layout.BlockSize()) * next->blockIndex + this->m_layout.start;
    // EncodeBlocks leaves busy set when it is done, so the slot can be taken again only after this
    // reset.
    next->busy = 0;
    next->status.Clear();
}

template <class Layer>
bool TImgObjWrite<Layer>::EncodeBlocks() noexcept
{
    WriteSlot* slot = nullptr;
    m_monitor.Lock();
    for (;;) {
        if (m_fill == nullptr) {
            m_monitor.Unlock();
            return false;
        }
        // The search starts at the oldest slot, so blocks are taken in order. With nothing pending
        // the loop body does not run and the null candidate is not touched.
        WriteSlot* candidate = m_pending;
        for (uint32_t i = 0; i < m_pendingCount; ++i, candidate = NextSlot(candidate)) {
            if (!candidate->busy) {
                slot = candidate;
                break;
            }
        }
        if (slot != nullptr || m_workers == 1) break;
        m_monitor.Wait(kWaitStepMs);
    }
    if (slot == nullptr) {
        m_monitor.Unlock();
        return true;
    }
    // Set under the monitor, so that no two workers take the same slot.
    slot->busy = 1;
    m_monitor.Unlock();

    const uint32_t B = this->m_layout.BlockSize();
    const uint32_t U = this->m_unit;
    const uint32_t M = this->m_mapSize;
    const uint32_t units = B / U;
    uint32_t present = units;
    if (M > 0) {
        present = 0;
        for (uint32_t i = 0; i < units; ++i) present += TestBit(slot->data, i);
    }
    ObjectIndexEntry entry;
    // Reused means that no frame is written. That already holds for a block without a present
    // unit, whose entry then names no frame.
    bool reused = present == 0;
    bool reusedWithMac = false;
    uint32_t baseKind = 0;
    ObjectIndexEntry baseEntry;
    const bool sharedClear = m_sharedCode.load() == 0;

    // Compares with the base before the units are packed together below, while each one still lies
    // at its own offset. A negative offset is excluded because the base is read by an unsigned
    // one.
    if (sharedClear && present > 0 && slot->blockOffset >= 0 && !m_sparse && m_base != nullptr) {
        // The base's index and blocks may be read from the archive itself.
        m_archiveLock.LockShared();
        baseKind = m_base->GetIndexEntry(slot->blockIndex, &baseEntry);
        // In MAC mode 2 a base entry with a MAC spares reading the base block: the MACs are
        // compared further down. A kind 3 entry whose MAC is zero counts as kind 2 when there is
        // no bitmap, and its block is read.
        bool byMac = false;
        if (baseKind == 3) {
            if (M == 0 && baseEntry.MacLow() == 0 && baseEntry.MacHigh() == 0)
                baseKind = 2;
            else if (m_macMode == 2)
                byMac = true;
        }
        if (baseKind >= 1 && baseKind <= 3 && !byMac) {
            // Running out of memory here only costs the chance of reuse; the block is then written
            // as a frame.
            auto* compare = static_cast<uint8_t*>(std::malloc(B));
            if (compare != nullptr) {
                const uint32_t got = m_base->Read(compare, uint64_t(slot->blockOffset), B, &slot->status);
                if (got == B && std::memcmp(compare, slot->data + M, B) == 0) {
                    entry = baseEntry;
                    reused = true;
                    // A kind 3 entry brings its own MAC along; for the other kinds the MAC is
                    // computed below.
                    reusedWithMac = baseKind == 3;
                }
                std::free(compare);
            }
            // A base block that can't be read is no failure of this object: the error is dropped
            // and the block gets its own frame.
            slot->status.Clear();
        }
        m_archiveLock.Unlock();
    }
    // Packs the present units together behind the bitmap: of units 0 and 3, unit 3 moves to place
    // 1. Units only move down, so none is overwritten before it has been moved. A block whose
    // frame and MAC are both settled skips this.
    if (sharedClear && M > 0 && (!reused || (!reusedWithMac && m_macMode != 0))) {
        uint8_t* to = slot->data + M;
        for (uint32_t i = 0; i < units; ++i) {
            if (!TestBit(slot->data, i)) continue;
            uint8_t* from = slot->data + M + uint64_t(i) * U;
            if (from != to) std::memmove(to, from, U);
            to += U;
        }
    }
    if (sharedClear && !reusedWithMac) {
        if (m_macMode != 0) {
            // Each block works on its own copy of the keyed context, as several workers may be
            // here at once. The MAC covers the bitmap and the packed units: 1 + 3 * 512 = 1537
            // bytes for three present units.
            VhashContext context = m_vhash;
            const Vhash128Result mac = Vhash128(slot->data, M + uint64_t(present) * U, &context);
            entry.word2 = mac.first;
            entry.word3 = mac.second;
        } else {
            entry.word2 = 0;
            entry.word3 = 0;
        }
        // A sparse block's place can't be worked out from its index, so the entry records the
        // run's offset and its real length.
        if (m_sparse) entry.SetRun(slot->blockOffset, 0, slot->filled);
    }
    // Equal MACs are taken as equal content. The whole base entry is copied, so the index points
    // at the base's frame.
    if (m_macMode == 2 && baseKind == 3 && !reused && entry.MacLow() == baseEntry.MacLow() &&
        entry.MacHigh() == baseEntry.MacHigh()) {
        entry = baseEntry;
        reused = true;
    }
    if (m_sharedCode.load() == 0 && !reused) {
        WriteDataFrame(slot, present, &entry);
        if (slot->status.code != 0) {
            m_monitor.Lock();
            // Stored before this slot leaves the pending ring, so the next block's waiter finds
            // the failure before it can append.
            StoreShared(slot->status);
            m_monitor.Unlock();
        }
    }

    // Reused blocks reach this point without having waited in WriteDataFrame, so the turn is
    // awaited here for them too. Entry n must describe block n.
    m_monitor.Lock();
    while (m_pending != slot) m_monitor.Wait(kWaitStepMs);
    if (slot->status.code == 0 && m_shared.code == 0) {
        if (slot->blockIndex != m_index.Count()) {
            ImgStatus order;
            order.Set(kWriterOutOfOrder);
            StoreShared(order);
        } else if (!m_index.Append(entry)) {
            ImgStatus memory;
            memory.Set(
                OutOfMemoryStatus((uint64_t(slot->blockIndex) + 1) * sizeof(ObjectIndexEntry), kSiteIndexGrowth));
            StoreShared(memory);
        }
    }
    --m_pendingCount;
    m_pending = m_pendingCount != 0 ? NextSlot(slot) : nullptr;
    // Wakes the worker whose slot is now the oldest, and a caller waiting for a free slot or, in
    // Finish, for an empty ring.
    m_monitor.Notify(true);
    m_monitor.Unlock();
    return true;
}

template <class Layer>
void TImgObjWrite<Layer>::WriteDataFrame(WriteSlot* slot, uint32_t present, ObjectIndexEntry* entry) noexcept
{
    const uint32_t B = this->m_layout.BlockSize();
    const uint32_t M = this->m_mapSize;
    uint8_t extra[kBlockDescriptorSize];
    PutLeN(extra + kExtraObjectId, this->m_objectId, 4);
    PutLeN(extra + kExtraObjectTag, this->m_objectTag, 4);
    PutLeN(extra + kBlockDescOffset, uint64_t(slot->blockOffset), 8);
    PutLeN(extra + kBlockDescBlockSize, B, 4);
    PutLeN(extra + kBlockDescUnitSize, M > 0 ? this->m_layout.UnitSize() : 0, 4);
    CImgFrame frame;
    frame.settings = this->m_frame.settings;
    frame.frameType = OBJ_FRAME_DATA;
    frame.extra = extra;
    frame.extraSize = kBlockDescriptorSize;
    frame.data = slot->data;
    // A sparse frame carries the full block with its zero tail; the run length in the index entry
    // tells how much of it counts. Other frames hold the bitmap and the present units only.
    frame.dataSize = m_sparse ? B : uint32_t(M + uint64_t(present) * this->m_unit);
    // Lives to the end of the function, so the exclusive hold on the archive covers the whole
    // append.
    PendingWaiter waiter(this, slot);
    if (frame.WriteFrame(m_archive, &slot->status, &waiter)) {
        entry->framePos = frame.frameOffset;
        entry->frameSize = frame.frameLength;
    }
}

template <class Layer>
bool TImgObjWrite<Layer>::WriteIndexFrame(uint8_t kind, uint32_t n, ImgStatus* status) noexcept
{
    const uint32_t d = IndexEntryDiskSize(kind);
    const uint64_t length = kIndexHeaderSize + uint64_t(n) * d;
    // The length is computed in 64 bits because a frame's data size has only 32; a longer index is
    // reported as out of memory.
    uint8_t* payload = length <= UINT32_MAX ? static_cast<uint8_t*>(std::malloc(size_t(length))) : nullptr;
    if (payload == nullptr) {
        status->Set(OutOfMemoryStatus(length, kSiteIndexPayload));
        return false;
    }
    PutLeN(payload + kIndexObjectSize, this->m_layout.objectSize, 8);
    PutLeN(payload + kIndexStart, uint64_t(this->m_layout.start), 8);
    PutLeN(payload + kIndexBlockSize, this->m_layout.BlockSize(), 4);
    PutLeN(payload + kIndexUnitSize, this->m_mapSize > 0 ? this->m_layout.UnitSize() : 0, 4);
    PutLeN(payload + kIndexEntryCount, n, 4);
    for (uint32_t i = 0; i < n; ++i) EncodeIndexEntry(kind, m_index[i], payload + kIndexHeaderSize + uint64_t(i) * d);
    uint8_t extra[kIndexExtraSize];
    PutLeN(extra + kExtraObjectId, this->m_objectId, 4);
    PutLeN(extra + kExtraObjectTag, this->m_objectTag, 4);
    CImgFrame frame;
    frame.settings = this->m_frame.settings;
    frame.frameType = uint8_t(kObjIndexFrameBit | kind);
    frame.extra = extra;
    frame.extraSize = kIndexExtraSize;
    frame.data = payload;
    frame.dataSize = uint32_t(length);
    // No waiter is needed, since Finish has emptied the ring and no worker is appending any more.
    const bool ok = frame.WriteFrame(m_archive, status);
    std::free(payload);
    if (ok && this->m_imageData != nullptr &&
        this->m_imageData->AddEntry(this->m_objectId, frame.frameType, {frame.frameOffset, frame.frameLength}) ==
            0xFFFFFFFF) {
        // The object table would not name this index: the object could not
        // be opened again.
        status->Set(OutOfMemoryStatus(sizeof(ObjectIndexEntry), kSiteIndexPayload));
        return false;
    }
    return ok;
}

// Always returns 0; the outcome is in the status alone. The buffer arguments are ignored.
template <class Layer>
uint32_t TImgObjWrite<Layer>::Finish(void*, uint32_t, ImgStatus* status) noexcept
{
    ImgStatus local;
    if (status == nullptr) status = &local;
    if (!this->StillOpen(status)) return 0;
    this->m_closed = 1;
    ScopedCriticalSectionLock lock(m_lock);
    status->Clear();
    // Sends off the last block, which may be partly filled, before the wait for the ring to drain.
    SubmitSlot(status);
    m_monitor.Lock();
    while (m_pendingCount != 0) m_monitor.Wait(kWaitStepMs);
    // An index that lacks the blocks from a failed one on would open as a
    // complete object: report the failure instead of writing it.
    if (m_shared.code != 0) {
        status->CopyFrom(m_shared);
        m_monitor.Unlock();
        return 0;
    }
    m_monitor.Unlock();
    uint32_t n = m_index.Count();
    // Entries at the end that name no frame are left out: of five entries whose last two have size
    // 0, three are written. Sparse objects keep all of theirs.
    if (!m_sparse)
        while (n > 0 && m_index[n - 1].frameSize == 0) --n;
    // The MAC index follows only if the plain one was written, and it covers the same n entries.
    if (WriteIndexFrame(m_sparse ? OBJ_INDEX_SPARSE : OBJ_INDEX_PLAIN, n, status) && !m_sparse && m_macMode != 0)
        WriteIndexFrame(OBJ_INDEX_MAC, n, status);
    return 0;
}

// The member functions are defined in this source file, so the one layer in use must be
// instantiated here for other files to link against it.
template class TImgObjWrite<CRFramedObjIoWriteLayer>;

namespace {

CRFramedObjectWriter* MakeWriter(ImgStatus* status, IImgIO* archive, const FramedWriterParams& params) noexcept
{
    if (status == nullptr) return nullptr;
    auto* writer = new (std::nothrow) CRFramedObjectWriter(status, archive, params);
    if (writer == nullptr) {
        status->Set(OutOfMemoryStatus(sizeof(CRFramedObjectWriter), kSiteSlots));
        return nullptr;
    }
    // The constructor can report failure only through the status, so a half-built writer is
    // deleted here and callers get either a usable one or null.
    if (status->code != 0) {
        delete writer;
        return nullptr;
    }
    return writer;
}

}  // namespace

CRFramedObjectWriter* CreateFramedObjectWriter(ImgStatus* status, IImgIO* archive, const FramedWriterParams& params,
                                               const FramedObjectLayout& layout) noexcept
{
    FramedWriterParams copy = params;
    copy.layout = layout;
    // A base left in params is dropped; otherwise its layout would replace the one passed in.
    copy.base = nullptr;
    return MakeWriter(status, archive, copy);
}

CRFramedObjectWriter* CreateFramedObjectWriterOnBase(ImgStatus* status, IImgIO* archive,
                                                     const FramedWriterParams& params,
                                                     CRImgIoObjRead* baseReader) noexcept
{
    FramedWriterParams copy = params;
    copy.base = baseReader;
    return MakeWriter(status, archive, copy);
}
