/*
 * Serves reads of an IRIO source from whole blocks kept in memory, in two independent ways.
 * CIoBlockStore keeps single blocks in a map and orders them in a ring that decides which one is
 * replaced. CRCachedIoObj puts that store behind the IRIO interface: it cuts byte requests into
 * blocks and holds its critical section meanwhile, as the store takes no lock itself.
 * CIoBlockCache keeps one consecutive run of blocks and replaces it on a miss. Both count only
 * complete blocks, so a partial block at the source's end is not served.
 */
#include "engine/io/cached_io.h"

#include <cstring>
#include <new>

#include "engine/objects/info_accessors.h"
#include "engine/runtime/status_codes.h"

namespace {

constexpr uint32_t kBufferAlignment = 4096;

// Blocks per source read are limited so that one read stays within the
// 32-bit length of IRIO.
uint32_t MaxBlocksPerRead(uint32_t blockSize) noexcept { return blockSize == 0 ? 0 : UINT32_MAX / blockSize; }

// Rounds up, so a nonzero byte count gives at least one block: 1025 bytes in blocks of 512 give 3.
// The sum is 64-bit because a count near the 32-bit limit would otherwise wrap to a small one. The
// block size must not be 0.
uint32_t BlocksFor(uint32_t bytes, uint32_t blockSize) noexcept
{
    return uint32_t((uint64_t(bytes) + blockSize - 1) / blockSize);
}

// The store's status for a source read that came up short: the source's
// own code, or the plain read failure when it stored none.
uint32_t ShortReadStatus(const CRIoStatus* record) noexcept
{
    return record->statusCode != 0 ? record->statusCode : kStatusReadFailed;
}

}  // namespace

// Packs the size that could not be had into one byte, as its top three bits and a shift, above the
// 16 bits of the site. For 6000 the highest bit is 12 and the shift 10: 6000 >> 10 is 5, 10 << 3
// is 80, and the byte 85 reads back as 5 << 10, or 5120.
uint32_t OutOfMemoryStatus(uint64_t size, uint16_t site) noexcept
{
    // Starting at 2 keeps the shift from going below 0; sizes under 8 are stored exactly, with
    // shift 0.
    unsigned highest = 2;
    for (unsigned bit = 63; bit > 2; --bit) {
        if ((size >> bit) & 1) {
            highest = bit;
            break;
        }
    }
    const unsigned exponent = highest - 2;
    const uint32_t code = uint32_t((size >> exponent) | (uint64_t(exponent) << 3)) & 0xFF;
    return kStatusOutOfMemory | (code << 16) | site;
}

// Tries the reported sector size, then the drive type, then settles for 512, so the result is
// never 0 and can be divided by. A size outside 512 to 65536 counts as not reported: 0 together
// with drive type 5 gives 2048.
uint32_t SectorSizeOfInfos(IRInfos* infos) noexcept
{
    if (infos == nullptr) return 512;
    uint32_t size = 0;
    if (QueryInfoDword(infos, DI_SECSIZE, size) && size >= 512 && size <= 65536) return size;
    uint32_t kind = 0;
    if (QueryInfoDword(infos, DI_OS_DRIVE_TYPE, kind) && kind != 0) return kind == 3 || kind == 5 ? 2048 : 512;
    return 512;
}

// ---- Block store ------------------------------------------------------------------

CIoBlockStore::~CIoBlockStore()
{
    Empty();
    m_map.Destroy();
    if (m_source != nullptr) m_source->Release();
}

bool CIoBlockStore::Init(IRIO* source, uint32_t blockSize, uint32_t capacity, uint32_t readAhead) noexcept
{
    // A store is set up once. The source stays set even when the map fails below, so a second call
    // is refused then too.
    if (source == nullptr || blockSize == 0 || m_source != nullptr) return false;
    m_source = static_cast<IRIO*>(source->AddRefInterface(source));
    if (m_source == nullptr) return false;
    m_blockSize = blockSize;
    const int64_t size = m_source->GetSize();
    // Rounds down: 1000 bytes in blocks of 512 are 1 block. A zero or negative size gives no
    // blocks, and requests are then out of range.
    m_blockCount = size > 0 ? uint64_t(size) / blockSize : 0;
    m_capacity = capacity;
    m_readAhead = readAhead;
    // A map value has room for the node and the block's bytes together, so a block needs no
    // allocation of its own for its data.
    const uint64_t valueSize = uint64_t(sizeof(Node)) + blockSize;
    return m_map.Init(uint32_t(valueSize), sizeof(uint64_t), capacity, 10);
}

// The ring points to nodes owned by the map, so both are emptied together. Pointers that Fetch
// returned earlier are invalid afterwards, whether they led to a node or to the read buffer.
void CIoBlockStore::Empty() noexcept
{
    m_map.RemoveAll();
    m_ring.Free();
    m_ringPosition = 0;
    m_readBuffer.Reset(0, kBufferAlignment);
}

// Moves a block that was hit one slot towards the newest end by swapping it with its neighbour, so
// it takes repeated hits to get far from replacement. With 4 slots and ring position 1, slot 1 is
// replaced next and slot 0 is the newest: a hit in slot 2 moves the block to slot 3, another one
// to slot 0.
void CIoBlockStore::MoveForward(Node* node) noexcept
{
    const uint32_t count = m_ring.Count();
    if (count < 2) return;
    const uint32_t slot = node->ringSlot;
    // The newest node sits just before the ring position (the last slot
    // while the ring is still filling, when the position stays at 0).
    const uint32_t newest = (m_ringPosition + count - 1) % count;
    if (slot == newest || slot >= count) return;
    const uint32_t next = (slot + 1) % count;
    Node* other = m_ring[next];
    m_ring[next] = node;
    m_ring[slot] = other;
    // Both nodes must learn their new slots, as the next hit finds a node's place in the ring
    // through ringSlot alone.
    node->ringSlot = next;
    other->ringSlot = slot;
}

// Stores a copy of one block. With capacity 0 or too little memory it keeps nothing and does not
// report it, so callers go on using the bytes in their own buffer.
void CIoBlockStore::Insert(uint64_t index, const uint8_t* bytes) noexcept
{
    if (m_capacity == 0) return;
    // The block can be here already, because a run read after its first miss may cover cached
    // blocks. It is refreshed in place, which keeps one node per index.
    if (Node* known = m_map.Find(index)) {
        std::memcpy(BytesOf(known), bytes, m_blockSize);
        MoveForward(known);
        return;
    }
    const bool full = m_ring.Count() >= m_capacity;
    if (full) {
        // The replaced node goes back to the pool first, so the new block
        // reuses it and nothing is allocated.
        Node* old = m_ring[m_ringPosition];
        m_map.Remove(old->index);
        m_ring[m_ringPosition] = nullptr;
    }
    bool isNew = false;
    BlockMap::Node* entry = m_map.FindOrInsert(index, &isNew);
    Node* node = entry != nullptr ? &entry->Value() : nullptr;
    if (node == nullptr) {
        if (full) {
            // The slot cannot stay empty: close the ring over it.
            m_ring.RemoveItems(m_ringPosition, 1);
            // The nodes behind the removed slot have moved down by one, so their slot numbers are
            // set again.
            for (uint32_t i = m_ringPosition; i < m_ring.Count(); ++i) m_ring[i]->ringSlot = i;
            m_ringPosition = 0;
        }
        return;
    }
    node->index = index;
    std::memcpy(BytesOf(node), bytes, m_blockSize);
    if (full) {
        node->ringSlot = m_ringPosition;
        m_ring[m_ringPosition] = node;
        // The slot just filled is now the newest and the one after it is replaced next; after the
        // last slot the position returns to 0.
        m_ringPosition = (m_ringPosition + 1) % m_capacity;
        return;
    }
    if (!m_ring.Append(node)) {
        // A node without a ring slot could never be chosen for replacement, so it is taken out of
        // the map again.
        m_map.Remove(index);
        return;
    }
    node->ringSlot = m_ring.Count() - 1;
}

// Reads straight into the caller's buffer and copies at most `keep` blocks, taken from the end of
// the run, into the store. The result counts complete blocks only; the bytes of a block cut short
// are ignored.
uint32_t CIoBlockStore::ReadInto(uint8_t* buffer, uint64_t first, uint32_t count, uint32_t keep,
                                 CRIoStatus* status) noexcept
{
    // The source's code is needed for m_status even when the caller passes no record.
    CRIoStatus local;
    CRIoStatus* record = status != nullptr ? status : &local;
    const uint32_t bytes = count * m_blockSize;  // count is limited by the callers
    const uint32_t got = m_source->Read(buffer, int64_t(first * m_blockSize), bytes, record);
    const uint32_t blocks = (got < bytes ? got : bytes) / m_blockSize;
    m_status = blocks < count ? ShortReadStatus(record) : record->statusCode;
    // With 10 blocks read and keep 4, the loop runs i from 10 down to 7 and inserts blocks 9, 8, 7
    // and 6 of the run.
    const uint32_t kept = keep < blocks ? keep : blocks;
    // Last block first, so the first block of the run ends up newest.
    for (uint32_t i = blocks; i > blocks - kept; --i) Insert(first + i - 1, buffer + size_t(i - 1) * m_blockSize);
    return blocks;
}

// Returns one block and, on a miss, reads up to readAhead blocks after it as well. The pointer
// leads into a node or into the read buffer, and later calls may overwrite either, so the caller
// must copy the bytes before it uses the store again.
const uint8_t* CIoBlockStore::Fetch(uint64_t index, uint32_t readAhead, CRIoStatus* status) noexcept
{
    if (m_source == nullptr || index >= m_blockCount) {
        m_status = kStatusStoreBlockOutOfRange;
        return nullptr;
    }
    if (Node* node = m_map.Find(index)) {
        MoveForward(node);
        return BytesOf(node);
    }
    uint64_t blocks = uint64_t(readAhead) + 1;
    // Trimmed to the end of the source and to one read's limit, so the 32-bit product below cannot
    // overflow.
    if (blocks > m_blockCount - index) blocks = m_blockCount - index;
    if (blocks > MaxBlocksPerRead(m_blockSize)) blocks = MaxBlocksPerRead(m_blockSize);
    const uint32_t count = uint32_t(blocks);
    const uint32_t bytes = count * m_blockSize;
    if (m_readBuffer.Size() < bytes && !m_readBuffer.Reset(bytes, kBufferAlignment)) {
        // All cached blocks are dropped with the buffer; the store remains usable and starts again
        // from empty.
        Empty();
        m_status = OutOfMemoryStatus(bytes, kOutOfMemorySiteStore);
        CRIoStatus::StoreError(status, m_status);
        return nullptr;
    }
    if (ReadInto(m_readBuffer.Data(), index, count, count, status) == 0) return nullptr;
    // The buffer begins with the asked block. The node is not used, because Insert may have kept
    // none.
    return m_readBuffer.Data();
}

const uint8_t* CIoBlockStore::GetCached(uint64_t index, CRIoStatus* status) noexcept
{
    return Fetch(index, m_readAhead, status);
}

// Copies cached blocks up to the first miss, then reads the whole rest in one request, even if
// later blocks are cached. Hence one call adds at most one miss. The result is lower than count
// when the run is cut at the source's end or at the 32-bit limit, or when the source reads short.
uint32_t CIoBlockStore::ReadRun(void* buffer, uint64_t first, uint32_t count, CRIoStatus* status) noexcept
{
    if (m_source == nullptr || first >= m_blockCount) {
        m_status = kStatusRunOutOfRange;
        return 0;
    }
    if (count > m_blockCount - first) count = uint32_t(m_blockCount - first);
    if (count > MaxBlocksPerRead(m_blockSize)) count = MaxBlocksPerRead(m_blockSize);
    if (count == 0) return 0;
    if (buffer == nullptr) {
        m_status = kStatusRunWithoutBuffer;
        return 0;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        Node* node = m_map.Find(first + done);
        if (node == nullptr) {
            ++m_misses;
            break;
        }
        ++m_hits;
        MoveForward(node);
        std::memcpy(out + size_t(done) * m_blockSize, BytesOf(node), m_blockSize);
        ++done;
    }
    if (done == count) return count;

    // Limits how much of the store one long run can displace. With capacity 64 and read-ahead 8,
    // keep is 16 and ahead 8, so the last 8 blocks of the run are stored. With capacity 16, keep
    // is 9 and ahead 4, so 5 are stored.
    const uint32_t quarter = m_capacity / 4;
    const uint32_t keep = quarter > m_readAhead + 1 ? quarter : m_readAhead + 1;
    const uint32_t ahead = m_readAhead < keep / 2 ? m_readAhead : keep / 2;
    const uint32_t rest = count - done;
    const uint32_t got = ReadInto(out + size_t(done) * m_blockSize, first + done, rest, keep - ahead, status);
    done += got;
    if (got == rest && ahead > 0 && first + count < m_blockCount) {
        // Reading ahead is the store's own idea: it runs with a record of
        // its own, so a bad sector beyond the asked range neither prompts
        // the caller's error hook nor leaves a code in the caller's record.
        CRIoStatus local;
        Fetch(first + count, ahead, &local);
        // The asked run is complete at this point, so a code left by the read-ahead must not pass
        // for its result.
        m_status = 0;
    }
    return done;
}

// ---- Cached I/O object ------------------------------------------------------------

CRCachedIoObj::CRCachedIoObj(IRIO* source, uint32_t blockSize, uint32_t readAheadBlocks,
                             uint32_t capacityBlocks) noexcept
    : m_exporter(this), m_source(source != nullptr ? static_cast<IRIO*>(source->AddRefInterface(source)) : nullptr)
{
    // The store takes a reference of its own, so the object and the store each release one.
    m_constructed = m_source != nullptr && m_store.Init(source, blockSize, capacityBlocks, readAheadBlocks);
}

CRCachedIoObj::~CRCachedIoObj()
{
    DestroyBase();
    {
        // Waits for a thread still inside the section before the blocks it may be copying go away.
        ScopedCriticalSectionLock lock(m_cacheSection);
        m_store.Empty();
    }
    if (m_source != nullptr) m_source->Release();
}

IRInterface* CRCachedIoObj::GetInterface(InterfaceId id) noexcept
{
    if (id == IID_IRFileObjDefsExporter) return &m_exporter;
    return CTFileStd<CRIOStd>::GetInterface(id);
}

int64_t CRCachedIoObj::GetSize() noexcept
{
    // The partial last sector of the source is not part of the view.
    return int64_t(uint64_t(m_store.BlockSize()) * m_store.BlockCount());
}

IRIO* CRCachedIoObj::MapRegion(void* context, int64_t offset, int64_t length, IoRegionMapping* mapping) noexcept
{
    if (mapping != nullptr) *mapping = IoRegionMapping{};
    // The view maps one to one onto its source, so the source's answer
    // holds for it unchanged.
    return m_source != nullptr ? m_source->MapRegion(context, offset, length, mapping) : nullptr;
}

// Works in three steps: a partial first block, a run of whole blocks, a partial last one. With
// blocks of 512, offset 700 and length 2000, the head takes 324 bytes from block 1, the run 1536
// bytes from blocks 2 to 4, and the tail 140 bytes from block 5.
uint32_t CRCachedIoObj::ReadImpl(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept
{
    ScopedCriticalSectionLock lock(m_cacheSection);
    if (!m_constructed) return CRIoStatus::SetError(status, 0u, kStatusInternalError);
    const uint32_t block = m_store.BlockSize();
    auto* out = static_cast<uint8_t*>(buffer);
    uint64_t position = uint64_t(offset);
    uint32_t done = 0;

    const uint32_t head = uint32_t(position % block);
    if (head != 0) {
        const uint8_t* bytes = m_store.GetCached(position / block, status);
        if (bytes == nullptr) return CRIoStatus::SetError(status, 0u, m_store.Status());
        // A short request may end inside this same block; the two steps below then have nothing
        // left to do.
        const uint32_t piece = block - head < length ? block - head : length;
        std::memcpy(out, bytes + head, piece);
        done += piece;
        position += piece;
    }
    if (length - done >= block) {
        const uint32_t wanted = (length - done) / block;
        const uint32_t got = m_store.ReadRun(out + done, position / block, wanted, status);
        done += got * block;
        position += uint64_t(got) * block;
        // The bytes copied so far are still reported, together with the error, so the caller can
        // use the part before the failure.
        if (got < wanted) return CRIoStatus::SetError(status, done, m_store.Status());
    }
    if (done < length) {
        const uint8_t* bytes = m_store.GetCached(position / block, status);
        if (bytes == nullptr) return CRIoStatus::SetError(status, done, m_store.Status());
        // Less than one block is left here, so the copy stays within the cached block.
        std::memcpy(out + done, bytes, length - done);
        done = length;
    }
    return done;
}

bool CRCachedIoObj::ExportDefinition(uint32_t uid, CRFileObjDefsWriter* writer) noexcept
{
    return writer != nullptr && writer->AddParentRef(uid, m_source);
}

uint32_t CRCachedIoObj::Hits() noexcept
{
    // Reads change the counters under the same section.
    ScopedCriticalSectionLock lock(m_cacheSection);
    return m_store.Hits();
}

uint32_t CRCachedIoObj::Misses() noexcept
{
    ScopedCriticalSectionLock lock(m_cacheSection);
    return m_store.Misses();
}

// The sector size found for the source becomes the block size, and both byte amounts are rounded
// up to it: 5000 bytes of capacity at 512 give 10 blocks. A capacity of 0 gives a view that stores
// no blocks but still reads through.
IRIO* CreateCachedIo(IRIO* source, uint32_t readAheadBytes, uint32_t capacityBytes) noexcept
{
    if (source == nullptr) return nullptr;
    auto* infos = static_cast<IRInfos*>(source->QueryInterface(IID_IRInfos));
    const uint32_t sector = SectorSizeOfInfos(infos);
    if (infos != nullptr) infos->Release();
    auto* object = new (std::nothrow)
        CRCachedIoObj(source, sector, BlocksFor(readAheadBytes, sector), BlocksFor(capacityBytes, sector));
    return static_cast<IRIO*>(TakeInterface(object, IID_IRIO, object != nullptr && object->Constructed()));
}

// ---- Block window -----------------------------------------------------------------

CIoBlockCache::CIoBlockCache(IRIO* source, uint32_t blockSize, uint64_t blockCount, uint32_t blocksPerRead) noexcept
    : m_source(source != nullptr ? static_cast<IRIO*>(source->AddRefInterface(source)) : nullptr),
      m_blockSize(blockSize),
      m_blockCount(blockCount),
      m_blocksPerRead(blocksPerRead == 0 ? 1 : blocksPerRead)
{
}

CIoBlockCache::~CIoBlockCache()
{
    if (m_source != nullptr) m_source->Release();
}

// A window of size 0 is what makes GetBlock allocate again, with the block size and count per read
// valid by then.
void CIoBlockCache::FreeWindow() noexcept
{
    m_window.Reset(0, kBufferAlignment);
    m_first = 0;
    m_windowBlocks = 0;
}

// The pointer leads into the window, and `available` says how many consecutive blocks can be used
// from it: with blocks 100 to 107 loaded, index 103 gives 5. Both hold until the window is loaded
// again or freed, or the block size changes.
uint8_t* CIoBlockCache::GetBlock(uint64_t index, uint32_t* status, CRIoStatus* record, uint32_t* available) noexcept
{
    uint32_t ignoredStatus;
    uint32_t ignoredCount;
    uint32_t& code = status != nullptr ? *status : ignoredStatus;
    uint32_t& count = available != nullptr ? *available : ignoredCount;
    code = 0;
    count = 0;
    if (m_source == nullptr || m_blockSize == 0 || index >= m_blockCount) {
        code = kStatusWindowBlockOutOfRange;
        return nullptr;
    }
    if (m_window.Size() == 0) {
        uint64_t bytes = uint64_t(m_blocksPerRead) * m_blockSize;
        // Cut to whole blocks that fit a 32-bit length, since the window is filled by a single
        // read.
        if (bytes > UINT32_MAX) bytes = uint64_t(MaxBlocksPerRead(m_blockSize)) * m_blockSize;
        if (!m_window.Reset(uint32_t(bytes), kBufferAlignment)) {
            code = OutOfMemoryStatus(bytes, kOutOfMemorySiteWindow);
            CRIoStatus::StoreError(record, code);
            return nullptr;
        }
        m_first = 0;
        m_windowBlocks = 0;
    }
    if (index < m_first || index - m_first >= m_windowBlocks) {
        uint64_t blocks = m_window.Size() / m_blockSize;
        if (blocks > m_blockCount - index) blocks = m_blockCount - index;
        CRIoStatus local;
        CRIoStatus* used = record != nullptr ? record : &local;
        const uint32_t bytes = uint32_t(blocks) * m_blockSize;
        const uint32_t got = m_source->Read(m_window.Data(), int64_t(index * m_blockSize), bytes, used);
        const uint32_t read = (got < bytes ? got : bytes) / m_blockSize;
        if (read == 0) {
            // The read went into the window's own memory, so the blocks held before can no longer
            // be relied on and are given up too.
            FreeWindow();
            code = ShortReadStatus(used);
            return nullptr;
        }
        // The window starts at the asked block, so it serves forward access: after blocks 100 to
        // 107, asking for 99 loads again from 99.
        m_first = index;
        m_windowBlocks = read;
    }
    if (index < m_first || index - m_first >= m_windowBlocks) {
        code = kStatusWindowEmpty;
        return nullptr;
    }
    const uint64_t offsetInWindow = index - m_first;
    count = uint32_t(m_windowBlocks - offsetInWindow);
    return m_window.Data() + offsetInWindow * m_blockSize;
}

// Changes the block size but keeps bytes already read where they still form whole blocks. With
// blocks 3 to 10 of 512 bytes loaded and a new size of 1024, the data begins at byte 1536 and the
// next boundary is 2048. So 512 bytes are skipped, and the remaining 3584 give blocks 2 to 4.
void CIoBlockCache::SetBlockSize(uint32_t blockSize, uint64_t blockCount) noexcept
{
    if (blockSize == 0) return;
    const uint32_t oldSize = m_blockSize;
    // Keeps the bytes per read about the same: 8 blocks of 512 become 4 of 1024. If not even one
    // new block fits, the window is freed, to be allocated in the new size.
    const uint64_t perRead = uint64_t(m_blocksPerRead) * oldSize / blockSize;
    if (perRead == 0) {
        FreeWindow();
        m_blocksPerRead = 1;
    } else {
        m_blocksPerRead = perRead > UINT32_MAX ? UINT32_MAX : uint32_t(perRead);
    }
    if (m_windowBlocks != 0 && oldSize != 0) {
        const uint64_t firstByte = m_first * oldSize;
        const uint64_t aligned = (firstByte + blockSize - 1) / blockSize * blockSize;
        const uint64_t skip = aligned - firstByte;
        const uint64_t bytes = uint64_t(m_windowBlocks) * oldSize;
        if (bytes < skip || bytes - skip < blockSize) {
            FreeWindow();
        } else {
            // Source and target overlap, hence memmove. The kept data must start at the window's
            // beginning, where GetBlock expects block m_first.
            std::memmove(m_window.Data(), m_window.Data() + skip, size_t(bytes - skip));
            m_first = aligned / blockSize;
            m_windowBlocks = uint32_t((bytes - skip) / blockSize);
        }
    }
    m_blockSize = blockSize;
    m_blockCount = blockCount;
    // Blocks past the new end are not handed out.
    if (m_windowBlocks != 0) {
        if (m_first >= m_blockCount)
            FreeWindow();
        else if (m_windowBlocks > m_blockCount - m_first)
            m_windowBlocks = uint32_t(m_blockCount - m_first);
    }
}
