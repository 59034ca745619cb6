// DataCopyContext: what one whole-object copy works on (the source, the
// target, the map of the source's used clusters, the I/O-error callback and
// the copy's counters), with the two steps the copy threads call: reading a
// chunk of the source with its presence bitmap, and writing a chunk to the
// target run by run so that unused clusters are not written. CRDataCopyBuf
// is one buffer of the copy's pool; GetAsyncCopyBufferCount says how many
// there may be.
//
// The reader thread calls ReadChunk and the writer thread WriteChunk; both
// only read the context's fields, which are set before the copy starts.
// The ignored-error counters are raised atomically by the hook wrapper on
// whichever thread met the error and read after the copy.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/io/img_io.h"
#include "engine/io/io_hook.h"
#include "engine/io/irio.h"
#include "engine/io/irio_bitmaped.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/infos.h"
#include "engine/drives/volume_snapshots.h"

// Context flags.
constexpr uint32_t kCopyUseSnapshot = 0x1;      // read the source through a snapshot of its volume when possible
constexpr uint32_t kCopyRequireSnapshot = 0x2;  // such a view is required
constexpr uint32_t kCopyFindUsedMap = 0x10;     // have the file-system database provide a used-cluster map
constexpr uint32_t kCopyImageWriter = 0x100;    // the target is an image writer that is appended to
constexpr uint32_t kCopyNoTarget = 0x200;       // nothing is written; data is read and counted

// Statuses of the copy's preparation and steps.
constexpr uint32_t kStatusCopyNoSourceObject = 0x123801;
constexpr uint32_t kStatusCopyTargetNoSource = 0x123803;
constexpr uint32_t kStatusCopyNoWriter = 0x123804;
constexpr uint32_t kStatusCopyNoSource = 0x123808;
constexpr uint32_t kStatusCopyNoTarget = 0x123809;
constexpr uint32_t kStatusCopyMapShortWrite = 0x2B823805;
constexpr uint32_t kStatusCopyShortWrite = 0x2B823807;
constexpr uint32_t kStatusCopyMapTooShort = 0xA0003806;
constexpr uint32_t kStatusSnapshotFailed = 0x1CB30000;
constexpr uint32_t kStatusSnapshotRequired = 0x1CB23803;

// The I/O-error callback of a copy: its answer to a failed transfer
// (kIoHookFail, kIoHookSkip or kIoHookRetry), with the caller's data.
using CopyErrorHook = uint32_t (*)(IoRequest* request, void* data) noexcept;

// Told about every chunk read.
using CopyReadObserver = void (*)(void* data, const void* buffer, int64_t position, uint32_t length) noexcept;

// The bitmap part of a buffer: {pointer, length in bytes}.
struct CopyBitmapRef {
    uint8_t* bits = nullptr;
    uint32_t length = 0;
};

class DataCopyContext {
public:
    DataCopyContext() noexcept = default;
    ~DataCopyContext() { Cleanup(); }
    DataCopyContext(const DataCopyContext&) = delete;
    DataCopyContext& operator=(const DataCopyContext&) = delete;

    // Drops every object the context holds and clears its fields.
    void Cleanup() noexcept;

    // Attaches an IRIO target written at offsets: 0x123803 without a
    // source, 0x123804 for a null target unless flag 0x200 is set; the
    // target limit becomes the target's size unless 0x100 or 0x200 is set.
    uint32_t AttachImageWriter(IRIO* writer) noexcept;
    // The same for an image writer that is appended to (flag 0x100), such
    // as the framed object writer; the context does not own it.
    uint32_t AttachImageWriter(IImgIOWithAbsent* writer) noexcept;
    void SetErrorHook(CopyErrorHook hook, void* data) noexcept;
    // Every chunk read is handed to the observer after the read (the image
    // builder scans the data it images this way).
    void SetReadObserver(CopyReadObserver observer, void* data) noexcept;

    // The snapshot parameter block (kSnapshotBlockSize bytes) the copy
    // preparation hands to the snapshot service with the source's volume.
    void SetUsedSpaceInfo(const void* block) noexcept;
    // The three values the snapshot service reported for the source
    // (result or refusal reason, snapshot used, system error); false when
    // it was not asked.
    bool GetSourceInfo(uint32_t out[3]) const noexcept;

    // The interface of the source object or of the IRIO target under the
    // id, with one new reference; null when that object is absent or does
    // not answer the id.
    IRInterface* QuerySource(InterfaceId id) noexcept;
    IRInterface* QueryTarget(InterfaceId id) noexcept;

    // Reads `length` bytes at `position`: through the used-cluster map when
    // the bitmap has bytes (which fills it), else a plain read.
    uint32_t ReadChunk(void* buffer, int64_t position, uint32_t length, CopyBitmapRef bitmap,
                       CRIoStatus* status) noexcept;
    // Writes the chunk at `position` of the target, only its used runs when
    // a bitmap is given (the first block has firstBlockLength bytes, each
    // further one the cluster size, at most blockCount blocks). Answers the
    // bytes covered; a failure stores its code in ioStatus and the target's
    // details in `detail`.
    uint32_t WriteChunk(const void* buffer, int64_t position, uint32_t length, CopyBitmapRef bitmap,
                        uint32_t firstBlockLength, uint32_t blockCount, CRIoStatus* ioStatus,
                        ImgStatus* detail) noexcept;

    uint32_t flags = 0;
    if_ptr<IRInterface> sourceObject;
    if_ptr<IRIO> source;  // the source's IRIO (a snapshot view's when one was made)
    if_ptr<IRInfos> sourceInfos;
    if_ptr<IRIOBitmaped> usedMap;  // the source seen through its used-cluster map
    if_ptr<IRIO> ioTarget;
    IImgIOWithAbsent* imageTarget = nullptr;  // not owned
    CopyReadObserver readObserver = nullptr;
    void* readObserverData = nullptr;
    int64_t sourceSize = 0;
    int64_t targetSize = 0;  // the target limit
    uint32_t clusterSize = 0;
    int64_t clusterStart = 0;  // F: where the cluster area of the source starts
    int64_t clusterCount = 0;  // N = ceil(F / cluster size)
    int64_t clusterShift = 0;  // S = N x cluster size - F
    CopyErrorHook errorHook = nullptr;
    void* errorHookData = nullptr;
    std::atomic<uint32_t> skippedErrors{0};       // ignored read errors
    std::atomic<uint32_t> skippedKind2Errors{0};  // ignored write errors
    ImgStatus status;                             // the target's details of the last failure
    bool usedSpaceInfoSet = false;
    uint8_t usedSpaceInfo[kSnapshotBlockSize] = {};
    bool sourceInfoSet = false;
    uint32_t sourceInfo[3] = {};
    bool snapshotMade = false;  // the source is read through a snapshot view

    // The cluster boundary at or below `position`.
    int64_t ClusterBoundaryBelow(int64_t position) const noexcept;
};

// The hook of the copy's status records (their hook context is the
// DataCopyContext): asks the context's callback, or the process-wide hook,
// and counts the failures it answered with kIoHookSkip.
uint32_t CopyErrorHookWrapper(IoRequest* request) noexcept;

// A copy callback that asks the process-wide default hook (which skips
// unreadable data after the retries and logs each failed range).
uint32_t DefaultCopyErrorHook(IoRequest* request, void* data) noexcept;

// One buffer of the copy's pool.
struct CRDataCopyBuf {
    int32_t state = 0;  // 0 free, 1 being filled, 2 filled, 3 being written
    int32_t id = -1;
    int32_t sequence = -1;
    uint8_t* data = nullptr;  // aligned to 4096 bytes
    uint32_t capacity = 0;
    void* allocation = nullptr;
    int64_t position = 0;     // source offset of the data
    uint32_t bitmapSize = 0;  // bytes of used-cluster bitmap after the data
    uint32_t length = 0;      // bytes of data held

    // Fresh fields and an aligned allocation of `size` bytes (none for 0);
    // capacity 0 when it failed. An earlier allocation is freed first.
    void Init(uint32_t size) noexcept;
    // The same for dataBytes + bitmapBytes, the bitmap after the data.
    void Init(uint32_t bitmapBytes, uint32_t dataBytes) noexcept;
    void Free() noexcept;
    uint8_t* Bitmap() const noexcept { return data != nullptr ? data + (capacity - bitmapSize) : nullptr; }
};

// The buffers of a new copy for the machine's physical memory: memory / 32
// MiB, kept within 4 to 16.
uint32_t AsyncCopyBufferCountFor(uint64_t physicalMemory) noexcept;
uint32_t GetAsyncCopyBufferCount() noexcept;
// Test hook: the physical memory GetAsyncCopyBufferCount assumes (0 ends it).
void SetAsyncCopyMemoryForTest(uint64_t bytes) noexcept;
