/*
 * Pulls file names out of two kinds of NTFS data, a change journal and a range of index blocks,
 * one record or entry for each successful Next(). The journal reader slides one heap buffer over
 * its stream: Next() parses in it and calls Refill() when it runs short. The index reader works
 * inside the blocks of its cache and keeps its place as a block number and an offset. Both hand
 * out pointers into those bytes, so a result must be used before Next() is called again. When a
 * constructor gives up, Next() returns false at once.
 */
#include "engine/ntfs/ntfs_journal_readers.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/io/file_chunks.h"
#include "engine/ntfs/mft_record.h"
#include "engine/runtime/byte_order.h"
#include "engine/objects/interface_ids.h"

// ---- Change journal ----

CUsnRecordReader::CUsnRecordReader(IRIO* stream) noexcept
{
    if (stream == nullptr) return;
    m_size = stream->GetSize();
    if (m_size <= 0) return;
    m_capacity = uint32_t(m_size < kUsnBufferSize ? m_size : kUsnBufferSize);
    m_buffer = static_cast<uint8_t*>(std::malloc(m_capacity));
    if (m_buffer == nullptr) return;
    // Taken last, so a null m_stream marks a reader that cannot run. The destructor gives this
    // reference back.
    m_stream = static_cast<IRIO*>(stream->AddRefInterface(stream));
}

CUsnRecordReader::~CUsnRecordReader()
{
    std::free(m_buffer);
    if (m_stream != nullptr) m_stream->Release();
}

// Restarts the buffer at m_position, keeping the unread tail and reading more behind it. With
// 262144 valid bytes from offset 0 and m_position at 261900, the last 244 move to the front and up
// to 261900 new ones follow. False means that no new byte came, even if a tail was kept, and ends
// the walk in Next().
bool CUsnRecordReader::Refill() noexcept
{
    uint32_t kept = 0;
    if (m_position >= m_bufferStart && m_position < m_bufferStart + int64_t(m_valid)) {
        kept = uint32_t(m_bufferStart + m_valid - m_position);
        std::memmove(m_buffer, m_buffer + (m_position - m_bufferStart), kept);
    }
    m_bufferStart = m_position;
    m_valid = kept;
    auto* chunks = static_cast<ITChunksAp<CRFileChunk>*>(m_stream->QueryInterface(IID_ChunksFile));
    if (chunks != nullptr) {
        const uint32_t count = chunks->GetCount();
        CRFileChunk chunk{};
        bool found = false;
        uint32_t i = 0;
        for (; i < count; ++i) {
            if (!chunks->GetChunk(i, &chunk)) break;
            if (chunk.start <= m_bufferStart && m_bufferStart < chunk.start + chunk.length) {
                found = true;
                break;
            }
        }
        // The position lies in a hole, so reading goes on at the next chunk that has stored bytes.
        // The kept tail does not belong to that new start and is dropped, and parsing begins there
        // undamaged.
        if (found && chunk.storedLength == 0) {
            bool next = false;
            for (++i; i < count; ++i) {
                if (chunks->GetChunk(i, &chunk) && chunk.storedLength > 0) {
                    next = true;
                    break;
                }
            }
            if (!next) {
                chunks->Release();
                return false;
            }
            m_bufferStart = m_position = chunk.start;
            m_valid = kept = 0;
            m_damaged = false;
        }
        chunks->Release();
    }
    const int64_t leftInStream = m_size - m_bufferStart - int64_t(kept);
    const uint32_t room = m_capacity - kept;
    const uint32_t want = leftInStream <= 0 ? 0 : (uint64_t(leftInStream) < room ? uint32_t(leftInStream) : room);
    if (want == 0) return false;
    const uint32_t got = m_stream->Read(m_buffer + kept, m_bufferStart + kept, want, nullptr);
    if (got == 0) return false;
    m_valid = kept + got;
    return true;
}

bool CUsnRecordReader::Next() noexcept
{
    m_current = nullptr;
    m_currentPosition = -1;
    if (m_stream == nullptr || m_buffer == nullptr || m_size <= 0 || m_position >= m_size) return false;
    while (m_position < m_size) {
        const int64_t bufferEnd = m_bufferStart + int64_t(m_valid);
        const bool atStreamEnd = bufferEnd >= m_size;
        // The first call also fills the buffer here, since nothing is valid yet. Once the buffer
        // reaches the stream's end, a shorter rest is parsed as it is.
        if (bufferEnd - m_position < 574 && !atStreamEnd) {
            if (!Refill()) return false;
        }
        if (m_position < m_bufferStart || m_position >= m_bufferStart + int64_t(m_valid)) return false;
        // Computed only after the refill, which can change both m_bufferStart and m_position.
        uint64_t at = uint64_t(m_position - m_bufferStart);
        bool lastZero = false;
        // Zero words are stepped over. After damage, other words are too, until two zero words in
        // a row end it: in 7, 0, 0, 96 the 7 is skipped, the second 0 clears m_damaged and 96 is
        // tried as a record length.
        while (at + 4 <= m_valid) {
            const uint32_t word = Le32(m_buffer + at);
            if (word == 0) {
                if (lastZero) m_damaged = false;
                lastZero = true;
            } else {
                lastZero = false;
                if (!m_damaged) break;
            }
            at += 4;
        }
        m_position = m_bufferStart + int64_t(at);
        if (m_valid - at < kUsnMinRecord) {
            if (m_bufferStart + int64_t(m_valid) >= m_size) return false;
            if (!Refill()) return false;
            continue;
        }
        const uint8_t* r = m_buffer + at;
        const uint32_t L = Le32(r + kUsnRecordLength);
        const uint32_t nameLength = Le16(r + kUsnNameLength), nameOffset = Le16(r + kUsnNameOffset);
        bool ok = L >= kUsnMinRecord && L <= kUsnMaxRecord;
        if (ok) {
            if (nameOffset == 0)
                ok = nameLength == 0;
            else
                ok = nameOffset >= kUsnMinRecord && uint32_t(nameOffset) + nameLength <= L && nameLength % 2 == 0;
        }
        if (!ok) {
            // The length cannot be relied on to find the next record, so the scan above takes over
            // from the next word.
            m_damaged = true;
            m_position += 4;
            continue;
        }
        if (at + L <= m_valid) {
            m_current = r;
            m_currentPosition = m_position;
            m_position += L;
            return true;
        }
        // A record that starts the buffer and still does not fit would be read again without
        // progress, so the walk ends. Otherwise it is reread from its start: 1000 bytes at 261444
        // pass the end at 262144, but fit once the buffer begins there.
        if (m_bufferStart + int64_t(m_valid) >= m_size || at == 0) return false;
        m_bufferStart = m_position;
        m_valid = 0;
        if (!Refill()) return false;
    }
    return false;
}

// ---- Index blocks ----

CIndexBlockReader::CIndexBlockReader(IRIO* range) noexcept
{
    if (range == nullptr) return;
    const int64_t size = range->GetSize();
    if (size <= 0) return;
    const uint64_t sectors = uint64_t(size) / 512;
    m_cache = new (std::nothrow) CIoBlockCache(range, 512, sectors, 256);
    if (m_cache == nullptr) return;
    const uint64_t probe = sectors < 256 ? sectors : 256;
    for (uint64_t i = 0; i < probe; ++i) {
        uint32_t status = 0, available = 0;
        const uint8_t* block = m_cache->GetBlock(i, &status, nullptr, &available);
        if (block == nullptr || Le32(block + kMsSignature) != kSigIndx) continue;
        const uint32_t count = Le16(block + kMsFixupCount);
        // The fixup array has one entry for the sequence number and one per 512-byte sector, so a
        // count of 9 gives blocks of 4096 bytes; the limits allow 512 to 32768.
        if (count >= 2 && count <= 65) {
            const uint32_t blockSize = (count - 1) * 512;
            m_cache->SetBlockSize(blockSize, uint64_t(size) / blockSize);
            return;
        }
    }
    // Without an index block in the sectors probed the block size is unknown, and a null cache
    // makes Next() return false.
    delete m_cache;
    m_cache = nullptr;
}

CIndexBlockReader::~CIndexBlockReader() { delete m_cache; }

bool CIndexBlockReader::Next() noexcept
{
    m_key = nullptr;
    if (m_cache == nullptr) return false;
    const uint32_t b = m_cache->BlockSize();
    const int64_t N = int64_t(m_cache->BlockCount());
    while (m_block < N) {
        uint32_t status = 0, available = 0;
        // Zero in m_next means that the block has not been entered yet. Its header check and
        // fixups run only then, not again for each entry.
        if (m_next == 0) {
            uint8_t* block = m_cache->GetBlock(uint64_t(m_block), &status, nullptr, &available);
            if (block == nullptr) {
                ++m_block;
                continue;
            }
            if (b < kIbMinimumSize) return false;
            SFixupState state;
            if (!CheckMultiSectorHeader(&state, block, b, kSigIndx, kIbMinimumSize, b) ||
                !ApplyFixups(&state, b, b, -1)) {
                ++m_block;
                continue;
            }
            const uint64_t first = uint64_t(Le32(block + kIbNode + kInEntriesOffset)) + kIbNode;
            // An offset beyond the block becomes b, which fails the room test below and leads to
            // the next block.
            m_next = first < b ? uint32_t(first) : b;
            if (m_next == 0) {
                ++m_block;
                continue;
            }
        }
        const uint8_t* block = m_cache->GetBlock(uint64_t(m_block), &status, nullptr, &available);
        if (block == nullptr) return false;
        uint64_t usable = kIbNode + uint64_t(Le32(block + kIbNode + kInEntriesOffset));
        const uint32_t indexLength = Le32(block + kIbNode + kInTotalSize),
                       allocated = Le32(block + kIbNode + kInAllocatedSize);
        usable += indexLength < allocated ? indexLength : allocated;
        // This cap keeps the entry checks below within the block, whatever sizes the header
        // states.
        if (usable > b) usable = b;
        const uint64_t o = m_next;
        if (o + kIeMinimumFileName > usable) {
            ++m_block;
            m_next = 0;
            continue;
        }
        const uint8_t* entry = block + o;
        const uint64_t n = usable - o;
        const uint32_t entryLength = Le16(entry + kIeLength), keyLength = Le16(entry + kIeKeyLength);
        // The next entry is found only through this one's length, so a bad entry, like the end
        // marker (flag 0x2), gives up the rest of the block.
        if (entryLength < kIeMinimumFileName || entryLength > n || (entry[kIeFlags] & 0x2) != 0 ||
            uint32_t(keyLength) + kIeKey > entryLength) {
            ++m_block;
            m_next = 0;
            continue;
        }
        // Advanced before the key is tested, so that passing over an entry cannot loop on it.
        m_next = uint32_t(o + entryLength);
        if (keyLength < kFnName + 2u * entry[kIeKey + kFnNameLength]) continue;  // a short key is passed over
        m_entryBlock = m_block;
        m_lsn = Le64(block + kIbLsn);
        m_vcn = Le64(block + kIbVcn);
        m_key = entry + kIeKey;
        m_keyLength = keyLength;
        // Builds a 48-bit number: a high part of 1 and a low part of 5 give 0x100000005.
        m_reference = uint64_t(Le16(entry + kIeReferenceHigh)) << 32 | Le32(entry + kIeReference);
        return true;
    }
    return false;
}
