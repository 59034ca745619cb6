// Cached reading of the few sectors that partition enumeration, the
// file-system readers and the drive control read again and again.
//
// CRCachedIoObj is a read-only IRIO in front of another I/O object. Its
// store (CIoBlockStore) keeps at most `capacity` whole blocks (one block =
// one sector of the source) in a hash map whose nodes sit in a ring: a new
// block replaces the one at the ring position once the ring is full, and a
// hit moves its block one slot away from that position. A miss reads ahead
// a few blocks; a run of whole blocks goes to the source in one read
// straight into the caller's buffer, of which only the last blocks are
// kept. Reads are serialised by the object's locks, so any number of
// threads may read through one object.
//
// CIoBlockCache is a single read window over an IRIO for one reader
// thread: a run of blocks in one aligned buffer, refilled when a block
// outside it is asked for.
#pragma once

#include <cstdint>

#include "engine/io/file_std.h"
#include "engine/io/obj_defs.h"
#include "engine/objects/infos.h"
#include "engine/runtime/aligned_buffer.h"
#include "engine/runtime/critical_section.h"
#include "engine/runtime/dyn_array.h"
#include "engine/runtime/hash_map.h"

// Status codes of the store and the window.
constexpr uint32_t kStatusWindowBlockOutOfRange = 0x121401;
constexpr uint32_t kStatusStoreBlockOutOfRange = 0x121408;
constexpr uint32_t kStatusRunOutOfRange = 0x12140A;
constexpr uint32_t kStatusRunWithoutBuffer = 0x12140B;
constexpr uint32_t kStatusWindowEmpty = 0xA0001403;
constexpr uint16_t kOutOfMemorySiteWindow = 0x1402;
constexpr uint16_t kOutOfMemorySiteStore = 0x1409;

// The out-of-memory status of a failed request of `size` bytes at a site:
// 0xA1000000, the size code in bits 16 to 23 (the top three bits of the
// size and its exponent), the site in the low 16 bits.
uint32_t OutOfMemoryStatus(uint64_t size, uint16_t site) noexcept;

// The sector size of a drive's infos: DI_SECSIZE when it lies within
// 512..65536, else 2048 for the CD-ROM and changer kinds of
// DI_OS_DRIVE_TYPE, else 512 (also for no infos).
uint32_t SectorSizeOfInfos(IRInfos* infos) noexcept;

class CIoBlockStore {
public:
    CIoBlockStore() noexcept = default;
    ~CIoBlockStore();

    CIoBlockStore(const CIoBlockStore&) = delete;
    CIoBlockStore& operator=(const CIoBlockStore&) = delete;

    // Takes a reference on the source. False when the map cannot be made
    // or the block size is 0.
    bool Init(IRIO* source, uint32_t blockSize, uint32_t capacity, uint32_t readAhead) noexcept;

    // The bytes of one block (valid until the next call), or null with
    // Status() set.
    const uint8_t* GetCached(uint64_t index, CRIoStatus* status) noexcept;
    // Copies `count` blocks from `first` into the buffer: cached ones from
    // the map, the rest in one source read; answers the blocks delivered.
    uint32_t ReadRun(void* buffer, uint64_t first, uint32_t count, CRIoStatus* status) noexcept;
    // Frees every block, the ring and the read buffer.
    void Empty() noexcept;

    uint32_t BlockSize() const noexcept { return m_blockSize; }
    uint64_t BlockCount() const noexcept { return m_blockCount; }
    uint32_t Capacity() const noexcept { return m_capacity; }
    uint32_t ReadAhead() const noexcept { return m_readAhead; }
    uint32_t Status() const noexcept { return m_status; }
    uint32_t Hits() const noexcept { return m_hits; }
    uint32_t Misses() const noexcept { return m_misses; }
    uint32_t CachedBlocks() const noexcept { return m_map.Count(); }

private:
    // The value of a map node: the block index, its ring slot, then the
    // block's bytes (the map's value size covers them).
    struct Node {
        uint64_t index;
        uint32_t ringSlot;
        uint32_t reserved;
    };
    using BlockMap = CTHashMap<uint64_t, Node>;

    static uint8_t* BytesOf(Node* node) noexcept { return reinterpret_cast<uint8_t*>(node) + sizeof(Node); }

    const uint8_t* Fetch(uint64_t index, uint32_t readAhead, CRIoStatus* status) noexcept;
    uint32_t ReadInto(uint8_t* buffer, uint64_t first, uint32_t count, uint32_t keep, CRIoStatus* status) noexcept;
    void Insert(uint64_t index, const uint8_t* bytes) noexcept;
    void MoveForward(Node* node) noexcept;

    IRIO* m_source = nullptr;
    uint32_t m_blockSize = 0;
    uint64_t m_blockCount = 0;
    BlockMap m_map{0, 10};
    CADynArray<Node*> m_ring;
    uint32_t m_ringPosition = 0;
    AlignedBuffer m_readBuffer;
    uint32_t m_capacity = 0;
    uint32_t m_readAhead = 0;
    uint32_t m_hits = 0;
    uint32_t m_misses = 0;
    uint32_t m_status = 0;
};

class CRCachedIoObj final : public CTFileStd<CRIOStd> {
public:
    // Takes its own references on the source; Constructed() tells whether
    // the store could be made.
    CRCachedIoObj(IRIO* source, uint32_t blockSize, uint32_t readAheadBlocks, uint32_t capacityBlocks) noexcept;
    ~CRCachedIoObj() override;

    bool Constructed() const noexcept { return m_constructed; }

    IRInterface* GetInterface(InterfaceId id) noexcept override;
    bool ProvidesDynInfo(InfoId) noexcept override { return false; }

    uint32_t GetAccessMode() noexcept override { return kIoAccessRead; }
    int64_t GetSize() noexcept override;
    IRIO* MapRegion(void* context, int64_t offset, int64_t length, IoRegionMapping* mapping) noexcept override;
    uint32_t ReadImpl(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override;
    uint32_t WriteImpl(const void*, int64_t, uint32_t, CRIoStatus*) noexcept override { return 0; }

    bool ExportDefinition(uint32_t uid, CRFileObjDefsWriter* writer) noexcept;

    // For tests and diagnostics: the store's counters.
    uint32_t Hits() noexcept;
    uint32_t Misses() noexcept;

private:
    CTDefsExporterPart<CRCachedIoObj> m_exporter;
    CriticalSection m_cacheSection;
    IRIO* m_source;  // one reference, for the exporter
    CIoBlockStore m_store;
    bool m_constructed = false;
};

// A cached view of the source (one block = the source's sector size; the
// read-ahead and capacity in bytes are rounded up to whole blocks), or null
// when there is no source or the object cannot be made.
IRIO* CreateCachedIo(IRIO* source, uint32_t readAheadBytes, uint32_t capacityBytes) noexcept;

class CIoBlockCache {
public:
    // Takes a reference on the source; the window starts empty, without a
    // buffer. A blocks-per-read of 0 counts as 1.
    CIoBlockCache(IRIO* source, uint32_t blockSize, uint64_t blockCount, uint32_t blocksPerRead) noexcept;
    ~CIoBlockCache();

    CIoBlockCache(const CIoBlockCache&) = delete;
    CIoBlockCache& operator=(const CIoBlockCache&) = delete;

    // The block's bytes inside the window and, in *available, the blocks
    // from it to the window's end; null with *status set on failure. The
    // pointer stays valid until the next GetBlock or SetBlockSize.
    uint8_t* GetBlock(uint64_t index, uint32_t* status, CRIoStatus* record, uint32_t* available) noexcept;

    // Changes the block size and count, keeping the window's bytes that
    // still form whole blocks of the new size. A size of 0 does nothing.
    void SetBlockSize(uint32_t blockSize, uint64_t blockCount) noexcept;

    uint32_t BlockSize() const noexcept { return m_blockSize; }
    uint64_t BlockCount() const noexcept { return m_blockCount; }
    uint32_t BlocksPerRead() const noexcept { return m_blocksPerRead; }
    uint64_t WindowFirst() const noexcept { return m_first; }
    uint32_t WindowBlocks() const noexcept { return m_windowBlocks; }

private:
    void FreeWindow() noexcept;

    IRIO* m_source;
    uint32_t m_blockSize;
    uint64_t m_blockCount;
    AlignedBuffer m_window;
    uint64_t m_first = 0;
    uint32_t m_windowBlocks = 0;
    uint32_t m_blocksPerRead;
};
