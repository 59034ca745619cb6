/*
 * Serves reads of one framed object. Construct loads and checks the index frame; a read then
 * splits its range into blocks or sparse runs, has LoadBlock bring each one into a cache of a
 * single block, and copies from there. Threads share that cache: a locked BlockHolder pins the
 * block while its bytes are copied, and a thread that needs another block waits for the holders in
 * use. A plain or MAC index too large for the memory limit is kept as four windows that
 * GetIndexEntry reloads on demand, while a sparse index is held whole.
 */
#include "engine/images/framed_object_reader.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/io/cached_io.h"
#include "engine/runtime/byte_order.h"

namespace {

// Passed as LoadIndex's first entry, this asks for the header and the entries behind it instead of
// a range of entries.
constexpr uint32_t kLoadAll = 0xFFFFFFFF;
constexpr uint16_t kSiteIndexMemory = 0x3074;
constexpr uint32_t kReaderAppend = 0x10304A;
constexpr uint32_t kReaderFinish = 0x10304B;
// Starts and sizes beyond this are refused, so that offset arithmetic on
// them cannot overflow.
constexpr int64_t kMaxObjectSpan = int64_t(1) << 62;
constexpr uint64_t kMaxIndexMemory = 0x7FFFFFFFull;

// floor(a / b) and a mod b (b > 0) for signed a.
inline int64_t FloorDiv(int64_t a, int64_t b) noexcept
{
    const int64_t q = a / b;
    // C++ division rounds toward zero, so -1 / 4096 gives 0 and must become -1, while the exact
    // -4096 / 4096 is already right.
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

}  // namespace

template <class Layer>
TImageObjRead<Layer>::TImageObjRead(ImgStatus* status, IImgIO* archive, const FramedReaderParams& params) noexcept
    : m_archive(archive)
{
    Construct(status, params);
}

// Reports through status and may stop halfway; the destructor frees whatever was allocated by
// then. The fields copied from params come first because LoadIndex works from them.
template <class Layer>
void TImageObjRead<Layer>::Construct(ImgStatus* status, const FramedReaderParams& params) noexcept
{
    std::memcpy(this->m_key, params.keyMaterial, sizeof this->m_key);
    this->m_kind = params.kind;
    this->m_indexPos = params.indexPos;
    this->m_indexLength = params.indexLength;
    this->m_skipMacs = params.skipMacs;
    this->m_memoryLimit = params.memoryLimit;
    SetFrameKeyMaterial(&this->m_frame.settings, params.keyMaterial);
    this->m_frame.settings.flags = 0;
    this->m_frame.settings.level = 0;
    if (m_archive == nullptr) {
        status->Set(kReaderBadKind);
        return;
    }

    uint32_t decoded = 0;
    if (!LoadIndex(&this->m_frame, kLoadAll, 0, status, &decoded)) return;
    // Points into m_frame, which LoadBlock later reuses for data frames, so everything needed from
    // the index is copied out during construction. LoadIndex has already made sure that the header
    // is there.
    const uint8_t* header = this->m_frame.data;
    this->m_objectSize = LeN(header + kIndexObjectSize, 8);
    this->m_start = int64_t(LeN(header + kIndexStart, 8));
    this->m_blockSize = uint32_t(LeN(header + kIndexBlockSize, 4));
    this->m_unitSize = uint32_t(LeN(header + kIndexUnitSize, 4));
    const uint32_t entryCount = uint32_t(LeN(header + kIndexEntryCount, 4));
    const uint32_t B = this->m_blockSize;
    // Without a unit size the whole block counts as one unit, and the payload has no map.
    this->m_unit = this->m_unitSize != 0 ? this->m_unitSize : B;
    // Later code divides by the block and unit sizes and takes a block to be a whole number of
    // units, so both are settled here. The zero tests stand before the modulo.
    if (B == 0 || B > kMaxFramedBlockSize || this->m_unit == 0 || B % this->m_unit != 0 || this->m_start > 0 ||
        this->m_start < -kMaxObjectSpan || this->m_objectSize > uint64_t(kMaxObjectSpan)) {
        status->Set(kReaderBadLayout);
        return;
    }
    const uint32_t units = B / this->m_unit;
    // One bit per unit, rounded up to bytes: a 65536-byte block of 4096-byte units has 16 units
    // and a 2-byte map.
    this->m_mapSize = this->m_unitSize != 0 ? (units + 7) / 8 : 0;
    this->m_sparse = this->m_kind == OBJ_INDEX_SPARSE;
    this->m_hasMac = this->m_kind == OBJ_INDEX_MAC;

    const uint8_t* diskEntries = header + kIndexHeaderSize;
    if (!this->m_sparse) {
        // The 16-byte form is the front of ObjectIndexEntry, without the two MAC words. Entries
        // are copied by this size, so the order of that struct's fields matters.
        m_entrySize = (this->m_kind == OBJ_INDEX_MAC && this->m_skipMacs == 0) ? 32 : 16;
        const uint64_t total = uint64_t(entryCount) * m_entrySize;
        uint64_t held = entryCount;
        // Windows are needed when the table exceeds the limit or when the first read did not
        // deliver all entries.
        if (total > this->m_memoryLimit || decoded < entryCount) {
            uint64_t limited = total < this->m_memoryLimit ? total : this->m_memoryLimit;
            // A quarter of the memory per window: 10000 entries of 16 bytes under a limit of 65536
            // give 1024 entries per window and 4096 held. The minimum of 2 keeps a tiny limit
            // workable, even if it is then exceeded.
            uint64_t size = limited / (4ull * m_entrySize);
            if (size < 2) size = 2;
            m_windowSize = uint32_t(size);
            held = 4ull * size;
        }
        const uint64_t bytes = held * m_entrySize;
        // An empty index still asks for 1 byte, so a null result can only mean that memory ran
        // out.
        if (bytes > kMaxIndexMemory ||
            (m_entries = static_cast<uint8_t*>(std::calloc(size_t(bytes ? bytes : 1), 1))) == nullptr) {
            status->Set(OutOfMemoryStatus(bytes, kSiteIndexMemory));
            return;
        }
        m_entriesBytes = bytes;
        // Disk entries are smaller than those in memory, so more may arrive than fit: 65536
        // payload bytes hold 5459 plain entries where the windows take 4096.
        if (decoded > held) decoded = uint32_t(held);
        if (m_windowSize == 0 && decoded < entryCount) {
            status->Set(kReaderNotAllDecoded);
            return;
        }
        if (!ConvertIndexEntries(diskEntries, decoded, m_entries, nullptr)) {
            status->Set(kReaderBadEntry);
            return;
        }
        m_entryCount = entryCount;
        // The entries just converted lie back to back, which is exactly the layout of the window
        // slots, so they are shared out as windows starting at 0, 1024, 2048 and 3072 in the
        // example above.
        if (m_windowSize != 0) {
            uint32_t left = decoded;
            for (uint32_t w = 0; w < 4 && left > 0; ++w) {
                const uint32_t n = left < m_windowSize ? left : m_windowSize;
                m_windows[w] = {w * m_windowSize, n, 1};
                left -= n;
            }
        }
    } else {
        // A later run can cut or replace an earlier one, so a partial list would give wrong data.
        if (decoded < entryCount) {
            status->Set(kReaderNotAllDecoded);
            return;
        }
        CADynArray<ObjectIndexEntry> runs;
        if (!runs.Init(entryCount)) {
            status->Set(OutOfMemoryStatus(uint64_t(entryCount) * sizeof(ObjectIndexEntry), kSiteIndexMemory));
            return;
        }
        // Entries go in by disk order, which is what lets the later write win an overlap.
        if (!ConvertIndexEntries(diskEntries, entryCount, nullptr, &runs)) {
            status->Set(kReaderBadEntry);
            return;
        }
        m_entrySize = 32;
        const uint64_t bytes = uint64_t(runs.Count()) * sizeof(ObjectIndexEntry);
        m_entries = static_cast<uint8_t*>(std::malloc(size_t(bytes ? bytes : 1)));
        if (m_entries == nullptr) {
            status->Set(OutOfMemoryStatus(bytes, kSiteIndexMemory));
            return;
        }
        if (bytes != 0) std::memcpy(m_entries, runs.Items(), size_t(bytes));
        m_entriesBytes = bytes;
        // May be less than the count on disk, since overlapping runs can be dropped. From here on
        // an entry's number is its place in this merged list.
        m_entryCount = runs.Count();
        // ReadSparse compares offsets with the runs directly and never applies m_start, so it has
        // to be 0.
        if (this->m_start != 0) {
            status->Set(kReaderBadLayout);
            return;
        }
    }
    m_unitOffsets = static_cast<int32_t*>(std::malloc(size_t(units) * sizeof(int32_t)));
    if (m_unitOffsets == nullptr) {
        status->Set(OutOfMemoryStatus(uint64_t(units) * sizeof(int32_t), kSiteIndexMemory));
        return;
    }
    status->Clear();
}

// Holders are freed here and nowhere else, so no thread may still be reading.
template <class Layer>
TImageObjRead<Layer>::~TImageObjRead()
{
    while (m_holders != nullptr) {
        BlockHolder* next = m_holders->next;
        delete m_holders;
        m_holders = next;
    }
    std::free(m_fillBuffer);
    std::free(m_unitOffsets);
    std::free(m_entries);
}

// Works in two modes. With kLoadAll the payload starts with the header and decoded counts the
// entries that arrived behind it; otherwise the payload is entries only, beginning at first. The
// caller passes the frame because LoadWindow must not disturb m_frame.
template <class Layer>
bool TImageObjRead<Layer>::LoadIndex(CImgFrame* frame, uint32_t first, uint32_t count, ImgStatus* status,
                                     uint32_t* decoded) noexcept
{
    *decoded = 0;
    const uint32_t d = IndexEntryDiskSize(this->m_kind);
    if (d == 0) {
        status->Set(kReaderBadKind);
        return false;
    }
    const uint64_t size = m_archive->GetSize();
    // The first test keeps the subtraction in the second from wrapping.
    if (this->m_indexPos > size || this->m_indexLength > size - this->m_indexPos) {
        status->Set(kReaderBadLayout);
        return false;
    }
    uint32_t wantOffset = 0;
    uint32_t wantLength = kFrameWholePayload;
    if (first == kLoadAll) {
        if (this->m_kind != OBJ_INDEX_SPARSE) {
            // Asks for the header and two entries at least, however low the limit: 52 bytes for a
            // plain index. A sparse index keeps the whole payload as its request.
            const uint32_t least = kIndexHeaderSize + 2 * d;
            wantLength = this->m_memoryLimit > least ? this->m_memoryLimit : least;
        }
    } else {
        // Computed in 64 bits and then checked against the 32-bit request: plain entry 1000 starts
        // at 28 + 12000 = 12028.
        const uint64_t at = kIndexHeaderSize + uint64_t(first) * d;
        const uint64_t length = uint64_t(count) * d;
        if (at > UINT32_MAX || length > UINT32_MAX) {
            status->Set(kReaderIndexTooShort);
            return false;
        }
        wantOffset = uint32_t(at);
        wantLength = uint32_t(length);
    }
    if (!frame->ReadFrame(m_archive, this->m_indexPos, uint32_t(this->m_indexLength), status, wantOffset, wantLength))
        return false;
    // The frame type carries the index bit and the kind does not: 0x91 matches 17.
    if ((frame->frameType & 0x7F) != this->m_kind) {
        status->Set(kReaderFrameTypeMismatch);
        return false;
    }
    if (first == kLoadAll) {
        if (frame->dataSize < kIndexHeaderSize) {
            status->Set(kReaderIndexTooShort);
            return false;
        }
        const uint32_t entryCount = uint32_t(LeN(frame->data + kIndexEntryCount, 4));
        // Compares against the length of the full payload, not the part delivered, so a partly
        // read index passes but one too short for its own count fails. Three sparse entries need
        // 28 + 72 = 100 bytes.
        if (uint64_t(frame->decodedLength) < kIndexHeaderSize + uint64_t(d) * entryCount) {
            status->Set(kReaderIndexTooShort);
            return false;
        }
        uint32_t n = (frame->dataSize - kIndexHeaderSize) / d;
        *decoded = n < entryCount ? n : entryCount;
    } else {
        *decoded = frame->dataSize / d;
        // Never more than asked for, since a window slot has no room beyond count.
        if (*decoded > count) *decoded = count;
    }
    return true;
}

// Checks and unpacks n disk entries, either into the merged list runs or, when that is null, into
// destination in steps of m_entrySize. On false the target may be partly filled.
template <class Layer>
bool TImageObjRead<Layer>::ConvertIndexEntries(const uint8_t* entries, uint32_t n, uint8_t* destination,
                                               CADynArray<ObjectIndexEntry>* runs) noexcept
{
    const uint32_t d = IndexEntryDiskSize(this->m_kind);
    for (uint32_t i = 0; i < n; ++i) {
        const ObjectIndexEntry entry = DecodeIndexEntry(this->m_kind, entries + uint64_t(i) * d);
        // A block's frame must end at or before the index frame: with the index at 5000, a frame
        // at 4900 may have 100 bytes but not 101.
        if (entry.framePos > this->m_indexPos || entry.frameSize > this->m_indexPos - entry.framePos) return false;
        if (runs != nullptr) {
            // These bounds keep the sum of run offset and length, formed when merging and reading,
            // far from overflow.
            if (entry.RunLength() > this->m_blockSize || entry.RunOffset() < 0 || entry.RunOffset() > kMaxObjectSpan)
                return false;
            if (!InsertSparseRange(runs, entry)) return false;
        } else {
            std::memcpy(destination + uint64_t(i) * m_entrySize, &entry, m_entrySize);
        }
    }
    return true;
}

// The list stays sorted by runOffset and free of overlaps: a run wholly
// inside an earlier one is dropped, earlier runs wholly inside the new one
// are removed, and a partial overlap is cut from the older run (its tail, or
// its head through runSkip), so the later write wins there.
template <class Layer>
bool TImageObjRead<Layer>::InsertSparseRange(CADynArray<ObjectIndexEntry>* list, const ObjectIndexEntry& run) noexcept
{
    // Nothing to store, which counts as success.
    if (run.RunLength() == 0) return true;
    const int64_t start = run.RunOffset();
    const int64_t end = start + run.RunLength();
    uint32_t lo = 0;
    uint32_t hi = list->Count();
    while (lo < hi) {  // first run that starts after start
        const uint32_t mid = lo + (hi - lo) / 2;
        if ((*list)[mid].RunOffset() <= start)
            lo = mid + 1;
        else
            hi = mid;
    }
    uint32_t at = lo;
    // The list has no overlaps, so of the runs starting at or before start only the last can reach
    // past it.
    if (at > 0) {
        ObjectIndexEntry& before = (*list)[at - 1];
        const int64_t beforeEnd = before.RunOffset() + before.RunLength();
        if (beforeEnd >= end && before.RunOffset() <= start) {
            if (before.RunOffset() < start || beforeEnd > end) return true;  // wholly inside an earlier run
            list->RemoveItems(at - 1, 1);                                    // the same range: the new run replaces it
            --at;
        } else if (beforeEnd > start) {
            // Cuts the tail: an older run 0 to 100 met by a new one 60 to 150 keeps 0 to 60. An
            // older run with the same start but an earlier end stays in the list with length 0,
            // which ReadSparse passes over.
            before.SetRun(before.RunOffset(), before.RunSkip(), uint32_t(start - before.RunOffset()));
        }
    }
    while (at < list->Count()) {
        ObjectIndexEntry& after = (*list)[at];
        const int64_t afterEnd = after.RunOffset() + after.RunLength();
        if (after.RunOffset() >= end) break;
        if (afterEnd <= end) {
            // The next run moves into this place, so at does not advance.
            list->RemoveItems(at, 1);
            continue;
        }
        // Cuts the head: a run 100 to 200 met by a new one 60 to 150 becomes 150 to 200 with 50
        // added to its skip, so its bytes still come from the right place in its block.
        const uint32_t cut = uint32_t(end - after.RunOffset());
        after.SetRun(end, after.RunSkip() + cut, after.RunLength() - cut);
        break;
    }
    // Everything before this place starts no later than the new run, and the run now here starts
    // at its end or beyond, so the order holds.
    return list->InsertItems(&run, at, 1);
}

// Fills slot w with entries from i onward, so a window starts at the entry wanted and not at a
// multiple of the window size. The caller holds m_windowLock.
template <class Layer>
bool TImageObjRead<Layer>::LoadWindow(uint32_t w, uint32_t i) noexcept
{
    // A frame of its own, because m_cachedData may point into the payload of m_frame and reading
    // there would overwrite the cached block.
    CImgFrame frame;
    frame.settings = this->m_frame.settings;
    uint32_t count = m_entryCount - i;
    if (count > m_windowSize) count = m_windowSize;
    ImgStatus status;
    uint32_t decoded = 0;
    uint8_t* destination = m_entries + uint64_t(w) * m_windowSize * m_entrySize;
    if (!LoadIndex(&frame, i, count, &status, &decoded) ||
        !ConvertIndexEntries(frame.data, decoded, destination, nullptr) || decoded == 0) {
        // GetIndexEntry has no status to fill, so the code is kept here for LoadBlock to pass on.
        m_windowStatus = status.code != 0 ? status.code : kReaderBadEntry;
        // The slot may be partly overwritten by now, so it must not answer for its old range.
        m_windows[w] = {0, 0, 0};
        return false;
    }
    m_windows[w] = {i, decoded, 0};
    return true;
}

// Returns 0 on failure, otherwise the form of the entry: 1 for a sparse run, 2 without MAC words,
// 3 with them. In form 2 the two extra words read as 0.
template <class Layer>
uint32_t TImageObjRead<Layer>::GetIndexEntry(uint32_t i, ObjectIndexEntry* out) noexcept
{
    if (out == nullptr || i >= m_entryCount) return 0;
    *out = ObjectIndexEntry{};
    const uint32_t kind = this->m_sparse ? 1 : (m_entrySize == 32 ? 3 : 2);
    // Without windows the table does not change after construction, so it is read without a lock.
    if (m_windowSize == 0) {
        std::memcpy(out, m_entries + uint64_t(i) * m_entrySize, m_entrySize);
        return kind;
    }
    ScopedSpinLock lock(&m_windowLock);
    // The first pass looks for a window holding i and loads one if there is none; the second pass
    // then finds it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (uint32_t w = 0; w < 4; ++w) {
            IndexWindow& window = m_windows[w];
            if (window.count != 0 && i >= window.first && i - window.first < window.count) {
                ++window.uses;
                std::memcpy(out, m_entries + (uint64_t(w) * m_windowSize + (i - window.first)) * m_entrySize,
                            m_entrySize);
                return kind;
            }
        }
        if (attempt == 1) break;
        int victim = -1;
        for (int w = 3; w >= 0 && victim < 0; --w)
            if (m_windows[w].count == 0) victim = w;
        if (victim < 0) {
            victim = 0;
            // With no empty slot, the window with the fewest hits since its load is replaced, the
            // lowest slot on a tie: hits of 5, 2, 2 and 9 pick slot 1.
            for (int w = 1; w < 4; ++w)
                if (m_windows[w].uses < m_windows[victim].uses) victim = w;
        }
        if (!LoadWindow(uint32_t(victim), i)) return 0;
    }
    return 0;
}

// Turns the presence map at the front of a payload into one payload offset per unit, -1 for an
// absent one. With 4096-byte units, a 2-byte map and bits 0 and 2 set, units 0 to 2 get 2, -1 and
// 4098, and the length must be 8194. The caller makes sure that the map itself is inside the
// payload.
template <class Layer>
bool TImageObjRead<Layer>::BuildUnitMap(const uint8_t* payload, uint32_t length) noexcept
{
    const uint32_t units = this->m_blockSize / this->m_unit;
    const uint32_t M = this->m_mapSize;
    uint64_t at = M;
    uint32_t present = 0;
    for (uint32_t i = 0; i < units; ++i) {
        if (M == 0 || TestBit(payload, i)) {
            // Fits 32 signed bits: a block has at most 16 MiB and its map at most 2 MiB.
            m_unitOffsets[i] = int32_t(at);
            at += this->m_unit;
            ++present;
        } else {
            m_unitOffsets[i] = -1;
        }
    }
    // The length must match exactly. On a mismatch the offsets are already overwritten, but
    // m_presentUnits and m_cachedData are not touched.
    if (at != length) return false;
    m_presentUnits = present;
    m_cachedData = payload;
    return true;
}

// Returns a holder with its section locked, reusing a free one or adding one at the end of the
// list. The caller holds m_lock.
template <class Layer>
typename TImageObjRead<Layer>::BlockHolder* TImageObjRead<Layer>::AcquireBlockHolder() noexcept
{
    BlockHolder** link = &m_holders;
    for (BlockHolder* h = m_holders; h != nullptr; h = h->next) {
        // A waiter still has to pass through the section, so such a holder is not free even
        // without users. With both counts 0 nobody has the section, and locking it does not block.
        if (h->users.load() == 0 && h->waiters.load() == 0) {
            h->users.fetch_add(1);
            h->section.lock();
            return h;
        }
        link = &h->next;
    }
    auto* holder = new (std::nothrow) BlockHolder();
    if (holder == nullptr) return nullptr;
    *link = holder;
    holder->users.fetch_add(1);
    holder->section.lock();
    return holder;
}

// Ends the caller's claim on the cached data; once the last user is gone another block may replace
// it. The count changes under m_lock, where LoadBlock examines it.
template <class Layer>
void TImageObjRead<Layer>::ReleaseBlockHolder(BlockHolder* holder) noexcept
{
    ScopedCriticalSectionLock lock(m_lock);
    holder->section.unlock();
    holder->users.fetch_sub(1);
}

// Makes block k the cached one and returns a locked holder that pins it, or null with status set.
// Until ReleaseBlockHolder the caller may use m_cachedData, m_unitOffsets and m_presentUnits
// without m_lock. A block outside the index or without a frame is no error: it is cached with no
// present units.
template <class Layer>
typename TImageObjRead<Layer>::BlockHolder* TImageObjRead<Layer>::LoadBlock(int64_t k, ImgReadStatusEx* status,
                                                                            int64_t offset) noexcept
{
    m_lock.lock();
    for (;;) {
        // Threads reading the same block share it, each with a holder of its own.
        if (k == m_cachedBlock) break;
        BlockHolder* busy = nullptr;
        for (BlockHolder* h = m_holders; h != nullptr && busy == nullptr; h = h->next)
            if (h->users.load() != 0) busy = h;
        // Holders in use pin the block cached now, so it cannot be replaced yet. The waiter count
        // goes up before m_lock is given up, which stops AcquireBlockHolder from handing this
        // holder out again.
        if (busy != nullptr) {
            busy->waiters.fetch_add(1);
            m_lock.unlock();
            // Blocks until the reader lets go; the section itself is not needed, so it is released
            // at once.
            busy->section.lock();
            busy->section.unlock();
            m_lock.lock();
            busy->waiters.fetch_sub(1);
            // Another thread may have changed the cache or taken a holder meanwhile, so both tests
            // start over.
            continue;
        }
        // Reading a frame overwrites the old payload, so the cache must stop claiming it before
        // that.
        m_cachedBlock = kNoBlock;
        m_presentUnits = 0;
        m_cachedData = nullptr;
        m_fill = 0;
        status->status.Clear();
        bool failed = false;
        if (k >= 0 && k < int64_t(GetIndexCount())) {
            ObjectIndexEntry entry;
            if (GetIndexEntry(uint32_t(k), &entry) == 0) {
                status->status.Set(m_windowStatus != 0 ? m_windowStatus : kReaderBadEntry);
                failed = true;
            } else if (entry.frameSize != 0) {
                CImgFrame& frame = this->m_frame;
                if (!frame.ReadFrame(m_archive, entry.framePos, entry.frameSize, &status->status)) {
                    failed = true;
                } else if ((frame.frameType & 0x7F) != OBJ_FRAME_DATA) {
                    status->status.Set(kReaderFrameTypeMismatch);
                    failed = true;
                } else if (frame.dataSize < this->m_mapSize) {
                    status->status.Set(kReaderPayloadBelowMap);
                    failed = true;
                } else if (!BuildUnitMap(frame.data, frame.dataSize)) {
                    status->status.Set(kReaderPayloadMismatch);
                    failed = true;
                }
            }
        }
        if (failed && status->handler != nullptr) {
            // The handler decides about a bad block while m_lock is held; an answer of 1 asks for
            // fill data, and any other keeps the error.
            BadBlockRequest request{&status->status, offset, status->handlerContext};
            if (status->handler(&request) == 1) {
                const uint32_t need = this->m_mapSize + this->m_blockSize;
                if (m_fillSize < need) {
                    std::free(m_fillBuffer);
                    m_fillSize = 0;
                    m_fillBuffer = static_cast<uint8_t*>(std::malloc(need));
                    if (m_fillBuffer != nullptr) m_fillSize = need;
                }
                // If there is no buffer, failed stays set and the caller gets the original error.
                if (m_fillBuffer != nullptr) {
                    // The buffer imitates a payload with all units present, so BuildUnitMap
                    // accepts it and reads treat it like stored data: 65538 bytes for a 65536-byte
                    // block with a 2-byte map.
                    std::memset(m_fillBuffer, 0xFF, this->m_mapSize);
                    uint8_t* data = m_fillBuffer + this->m_mapSize;
                    const auto* pattern = static_cast<const uint8_t*>(status->fillPattern);
                    // A missing or empty pattern fills with zeros. A longer one starts afresh at
                    // the beginning of every filled block.
                    const uint32_t length = pattern != nullptr ? status->fillLength : 0;
                    if (length == 0)
                        std::memset(data, 0, this->m_blockSize);
                    else if (length == 1)
                        std::memset(data, pattern[0], this->m_blockSize);
                    else
                        for (uint32_t i = 0; i < this->m_blockSize; ++i) data[i] = pattern[i % length];
                    m_fill = 1;
                    BuildUnitMap(m_fillBuffer, need);
                    status->status.Clear();
                    failed = false;
                }
            }
        }
        if (failed) {
            // m_cachedBlock is still kNoBlock here, so the next call tries the block again.
            m_presentUnits = 0;
            m_cachedData = nullptr;
            m_lock.unlock();
            return nullptr;
        }
        m_cachedBlock = k;
        break;
    }
    // Taken before m_lock is released; otherwise another thread could replace the block before it
    // is pinned.
    BlockHolder* holder = AcquireBlockHolder();
    if (holder == nullptr) {
        m_cachedBlock = kNoBlock;
        status->status.Set(OutOfMemoryStatus(sizeof(BlockHolder), kSiteIndexMemory));
    }
    m_lock.unlock();
    return holder;
}

// Copies block by block and returns the bytes finished before a block that failed, or size. With a
// bitmap, one bit tells for each unit touched whether it has data, and absent units leave the
// buffer as it was; without one they are zero-filled.
template <class Layer>
uint32_t TImageObjRead<Layer>::ReadPlain(uint8_t* buffer, int64_t offset, uint32_t size, const IoPresenceBitmap& bitmap,
                                         ImgReadStatusEx* status) noexcept
{
    const int64_t B = this->m_blockSize;
    const uint32_t U = this->m_unit;
    uint8_t* bits = bitmap.bits != nullptr && bitmap.bytes != 0 ? bitmap.bits : nullptr;
    const uint64_t capacity = bits != nullptr ? uint64_t(bitmap.bytes) * 8 : 0;
    uint64_t position = 0;
    // Blocks are counted from m_start, not from 0: with a start of -512, offset 0 lies 512 bytes
    // into block 0.
    int64_t r = offset - this->m_start;
    uint32_t left = size;
    uint32_t done = 0;
    while (left > 0) {
        // Rounding down keeps f between 0 and B - 1 before the start as well: r = -100 with
        // 4096-byte blocks gives k = -1 and f = 3996. A negative block has no index entry and
        // reads as absent.
        const int64_t k = FloorDiv(r, B);
        const uint32_t f = uint32_t(r - k * B);
        const uint32_t piece = uint32_t(left < B - f ? left : B - f);
        const uint32_t units = uint32_t(B / U) - f / U;
        BlockHolder* holder = LoadBlock(k, status, offset + done);
        if (holder == nullptr) return done;
        if (m_presentUnits == 0) {
            if (bits != nullptr) {
                if (position < capacity)
                    ClearBitRange(bits, position, units < capacity - position ? units : capacity - position);
            } else {
                std::memset(buffer + done, 0, piece);
            }
            position += units;
        } else {
            uint32_t at = f;
            uint32_t copied = 0;
            while (copied < piece) {
                const uint32_t unit = at / U;
                const uint32_t inUnit = at % U;
                uint32_t n = U - inUnit;
                if (n > piece - copied) n = piece - copied;
                const int32_t source = m_unitOffsets[unit];
                if (source >= 0) {
                    std::memcpy(buffer + done + copied, m_cachedData + source + inUnit, n);
                    // Without a bitmap capacity is 0, so this test also covers the null array.
                    // Bits beyond the bitmap's end are dropped.
                    if (position < capacity) SetBitRange(bits, position, 1);
                } else if (bits == nullptr) {
                    std::memset(buffer + done + copied, 0, n);
                } else if (position < capacity) {
                    ClearBitRange(bits, position, 1);
                }
                // A unit touched in part still takes a whole bit: 6000 bytes from offset 1000 with
                // 4096-byte units are pieces of 3096 and 2904 bytes and two bits.
                ++position;
                copied += n;
                at += n;
            }
        }
        ReleaseBlockHolder(holder);
        r += piece;
        done += piece;
        left -= piece;
    }
    status->status.Clear();
    return size;
}

// Clears the buffer and the bitmap first, so gaps between runs need no work, then copies the part
// of each run that falls into the range. Bits count 512-byte sectors from the one that contains
// offset.
template <class Layer>
uint32_t TImageObjRead<Layer>::ReadSparse(uint8_t* buffer, int64_t offset, uint32_t size,
                                          const IoPresenceBitmap& bitmap, ImgReadStatusEx* status) noexcept
{
    std::memset(buffer, 0, size);
    uint8_t* bits = bitmap.bits != nullptr && bitmap.bytes != 0 ? bitmap.bits : nullptr;
    const uint64_t capacity = bits != nullptr ? uint64_t(bitmap.bytes) * 8 : 0;
    if (bits != nullptr) std::memset(bits, 0, bitmap.bytes);
    if (m_windowSize != 0) {
        status->status.Set(kReaderSparseWindowed);
        return 0;
    }
    const auto* runs = reinterpret_cast<const ObjectIndexEntry*>(m_entries);
    const int64_t end = offset + int64_t(size);
    uint32_t lo = 0;
    uint32_t hi = m_entryCount;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (runs[mid].RunOffset() <= offset)
            lo = mid + 1;
        else
            hi = mid;
    }
    const int64_t firstSector = FloorDiv(offset, kSparseBitmapUnit);
    // Begins one run before the search result, since that run starts at or before offset and may
    // reach into the range.
    for (uint32_t i = lo > 0 ? lo - 1 : 0; i < m_entryCount && runs[i].RunOffset() < end; ++i) {
        const ObjectIndexEntry& run = runs[i];
        const int64_t runEnd = run.RunOffset() + run.RunLength();
        if (run.RunLength() == 0 || runEnd <= offset) continue;
        const int64_t from = run.RunOffset() > offset ? run.RunOffset() : offset;
        const int64_t to = runEnd < end ? runEnd : end;
        // Each run has a data block of its own, so the run's number in the merged list is also the
        // block number.
        BlockHolder* holder = LoadBlock(i, status, from);
        // Bytes up to this run count as read, including the zeros of a gap before it.
        if (holder == nullptr) return uint32_t(from - offset);
        // For a run at 150 whose head was cut by 50, a read from 160 takes its bytes from 60 on.
        const uint64_t source = uint64_t(run.RunSkip()) + uint64_t(from - run.RunOffset());
        const bool present = source + uint64_t(to - from) <= this->m_blockSize && m_presentUnits != 0;
        if (present) std::memcpy(buffer + (from - offset), m_cachedData + m_unitOffsets[0] + source, size_t(to - from));
        ReleaseBlockHolder(holder);
        if (bits != nullptr && present) {
            // A sector covered in part counts as present. For a read from 1000, the first sector
            // is 1; bytes 1500 to 2099 lie in sectors 2 to 4 and set bits 1 to 3.
            const uint64_t a = uint64_t(FloorDiv(from, kSparseBitmapUnit) - firstSector);
            const uint64_t b = uint64_t(FloorDiv(to - 1, kSparseBitmapUnit) - firstSector) + 1;
            if (a < capacity) SetBitRange(bits, a, (b < capacity ? b : capacity) - a);
        }
    }
    status->status.Clear();
    return size;
}

// Needs a status, unlike Read. Reading 0 bytes is a success and touches neither the index nor the
// cache.
template <class Layer>
uint32_t TImageObjRead<Layer>::ReadEx(void* buffer, int64_t offset, uint32_t size, const IoPresenceBitmap& bitmap,
                                      ImgReadStatusEx* status) noexcept
{
    if (buffer == nullptr) {
        status->status.Set(kReaderNoBuffer);
        return 0;
    }
    if (size == 0) {
        status->status.Clear();
        return 0;
    }
    if (offset < -kMaxObjectSpan || offset > kMaxObjectSpan) {
        status->status.Set(0x120000);
        return 0;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    return this->m_sparse ? ReadSparse(out, offset, size, bitmap, status)
                          : ReadPlain(out, offset, size, bitmap, status);
}

template <class Layer>
uint32_t TImageObjRead<Layer>::Read(void* buffer, uint64_t offset, uint32_t size, ImgStatus* status) noexcept
{
    ImgReadStatusEx extended;
    if (status != nullptr) extended.status.context = status->context;
    // The offset is reinterpreted as signed, so 2^64 - 512 reaches the bytes at -512 of an object
    // with a negative start. No bitmap is passed, so absent data arrives as zeros.
    const uint32_t n = ReadEx(buffer, int64_t(offset), size, IoPresenceBitmap{}, &extended);
    if (status != nullptr) status->CopyFrom(extended.status);
    return n;
}

// The object is read-only: Append and Finish take no bytes and answer with a code of their own.
template <class Layer>
uint32_t TImageObjRead<Layer>::Append(const void*, uint32_t, ImgStatus* status) noexcept
{
    if (status != nullptr) status->Set(kReaderAppend);
    return 0;
}

template <class Layer>
uint32_t TImageObjRead<Layer>::Finish(void*, uint32_t, ImgStatus* status) noexcept
{
    if (status != nullptr) status->Set(kReaderFinish);
    return 0;
}

template <class Layer>
void TImageObjRead<Layer>::GetLayout(FramedObjectLayout* out) noexcept
{
    if (out == nullptr) return;
    // A sparse object reports 512, the unit of its read bitmaps, whatever its index header says.
    // For the others 0 still means that there is no unit map.
    const uint32_t unit = this->m_sparse ? kSparseBitmapUnit : this->m_unitSize;
    out->sizes = FramedObjectLayout::Sizes(this->m_blockSize, unit);
    out->start = this->m_start;
    out->objectSize = this->m_objectSize;
    // The MAC flag follows the index kind, so it is set even when the MACs were skipped on
    // loading.
    out->flags = uint64_t(this->m_sparse) | uint64_t(this->m_hasMac) << 32;
}

// Lists the parts in which the blocks' frames begin, without duplicates and up to capacity.
// Entries that cannot be read are passed over, and an archive without parts gives 0.
template <class Layer>
uint32_t TImageObjRead<Layer>::CollectVolumes(uint32_t* out, uint32_t capacity) noexcept
{
    uint32_t found = 0;
    auto add = [&](uint32_t volume) {
        for (uint32_t i = 0; i < found; ++i)
            if (out[i] == volume) return;
        if (found < capacity) out[found++] = volume;
    };
    if (out == nullptr) return 0;
    const uint32_t count = GetIndexCount();
    for (uint32_t i = 0; i < count; ++i) {
        ObjectIndexEntry entry;
        if (GetIndexEntry(i, &entry) == 0) continue;
        IImgIO* object = m_archive;
        uint64_t position = entry.framePos;
        uint32_t last = 0xFFFFFFFF;
        // Goes down through nested parts, with position carried from level to level, and keeps the
        // number of the innermost one. A position found in no part discards the result.
        while (object != nullptr && object->GetPartCount() > 0) {
            const uint32_t part = object->LocatePart(&position);
            if (part == 0xFFFFFFFF) {
                last = 0xFFFFFFFF;
                break;
            }
            last = part;
            object = object->GetPart(part);
        }
        if (last != 0xFFFFFFFF) add(last);
    }
    // Once any volume was found, the archive's last part is listed too.
    if (found > 0 && m_archive->GetPartCount() > 0) add(m_archive->GetPartCount() - 1);
    return found;
}

// The member definitions are in this source file, so other sources can link only to the layer
// instantiated here.
template class TImageObjRead<CRFramedObjIoReadLayer>;

// The destructor does not delete archive, so the caller has to keep it alive as long as the
// reader. Returns null on failure with the reason in status; without a status nothing is created.
CRFramedObjectReader* CreateFramedObjectReader(ImgStatus* status, IImgIO* archive, uint8_t kind,
                                               const ImageFrameLocation& indexRef, const uint8_t keyMaterial[40],
                                               bool skipMacs, uint32_t memoryLimit) noexcept
{
    if (status == nullptr) return nullptr;
    FramedReaderParams params;
    if (keyMaterial != nullptr) std::memcpy(params.keyMaterial, keyMaterial, sizeof params.keyMaterial);
    params.kind = kind;
    params.indexPos = indexRef.offset;
    params.indexLength = indexRef.length;
    params.skipMacs = skipMacs ? 1 : 0;
    params.memoryLimit = memoryLimit;
    auto* reader = new (std::nothrow) CRFramedObjectReader(status, archive, params);
    if (reader == nullptr) {
        status->Set(OutOfMemoryStatus(sizeof(CRFramedObjectReader), kSiteIndexMemory));
        return nullptr;
    }
    if (status->code != 0) {
        // Construct may have stopped halfway; the destructor releases what it had allocated.
        delete reader;
        return nullptr;
    }
    return reader;
}
