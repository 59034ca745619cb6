/*
 * Presents the copies of a FAT as one file, choosing for each 512-byte sector the copy to use.
 * CreateFatFile opens a plain range when the parameters name one copy, else the smart file, whose
 * map holds one byte per sector. Transfers and region mapping both go through MapPiece, which has
 * Evaluate fill map bytes still unset and joins neighbours with the same choice into one piece.
 * Evaluate compares checksums, then tries the FAT-piece test, then two fallbacks for copies that
 * differ. A sector once given a choice is not evaluated again here.
 */
#include "engine/fat/smart_fat_file.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/fat/fat_bytes.h"
#include "engine/fat/fat_table.h"
#include "engine/io/chunked_file.h"
#include "engine/io/file_std.h"
#include "engine/io/loop_io.h"
#include "engine/io/memory_io.h"
#include "engine/objects/interface_ids.h"
#include "engine/objects/obj_messages.h"
#include "engine/runtime/byte_order.h"

namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kEvaluateSectors = 128;
// Bytes of copies read for one evaluation batch: a batch of many copies
// takes fewer sectors at a time.
constexpr uint32_t kEvaluateBudgetSectors = 2048;

// Used only to tell whether the copies of a sector are alike; the values are never stored.
uint32_t Crc32(const uint8_t* bytes, uint32_t count) noexcept
{
    // Built on the first call; initialisation of a local static is thread-safe.
    static const auto table = [] {
        struct Table {
            uint32_t v[256];
        } t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t.v[i] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFF;
    for (uint32_t i = 0; i < count; ++i) crc = table.v[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Holds its own references to the volume and to the map object. m_map points into that object's
// memory, so it is valid only while m_mapObject is held.
class CRSmartFatFile : public CTFileStd<CRIOStd> {
public:
    CRSmartFatFile(IRIO* volume, const SFatParams& params) noexcept
        : m_volume(volume != nullptr ? static_cast<IRIO*>(volume->AddRefInterface(volume)) : nullptr), m_params(params)
    {
        // The map covers no more than entries of this width can address: a FAT12 table of 9216
        // bytes is mapped for 6144, 12 sectors. A trailing part of a sector is left out too.
        int64_t mapped = params.fatSize;
        const int64_t cap = FatAddressableBytes(params.bits);
        if (mapped > cap) mapped = cap;
        m_sectors = mapped > 0 ? uint64_t(mapped) / kSector : 0;
        m_copies = params.fatCount < kFatMaxCopies ? params.fatCount : kFatMaxCopies;
        // Each early return leaves m_mapIo null, which Constructed reports as failure.
        if (m_volume == nullptr || m_sectors == 0 || m_copies == 0) return;
        void* bytes = std::malloc(size_t(m_sectors));
        if (bytes == nullptr) return;
        std::memset(bytes, kFatCopyNotEvaluated, size_t(m_sectors));
        auto* store = new (std::nothrow) CRMemStoreIoObj(CBufRef(bytes, uint32_t(m_sectors)), true);
        std::free(bytes);
        if (store == nullptr) return;
        if (!store->Constructed()) {
            store->Release();
            return;
        }
        m_mapObject = store;
        // Taken from the store, not from the buffer above, which is already freed.
        m_map = static_cast<uint8_t*>(store->GetMemory().data);
        m_mapIo = static_cast<IRIO*>(store->QueryInterface(IID_IRIO));
    }

    ~CRSmartFatFile() override
    {
        // Comes first, while the map and the volume are still held.
        DestroyBase();
        m_map = nullptr;
        if (m_mapIo != nullptr) m_mapIo->Release();
        if (m_mapObject != nullptr) m_mapObject->Release();
        if (m_volume != nullptr) m_volume->Release();
    }

    bool Constructed() const noexcept { return m_mapIo != nullptr; }

    MessageAnswer HandleMessage(MessageType type, CBufRef record) noexcept override
    {
        if (type == kMsgQueryInterface && record.data != nullptr && record.size == sizeof(SRInterfaceQuery)) {
            auto* query = static_cast<SRInterfaceQuery*>(record.data);
            // Both view interfaces are answered with the map itself, one byte of choice per
            // sector, under a reference of the caller's own. Without a map the query goes to the
            // base like any other.
            if ((query->id == IID_IRIOAttrView || query->id == IID_IRIOSmartFatView) && m_mapIo != nullptr) {
                query->result = m_mapIo->AddRefInterface(m_mapIo);
                return query->result != nullptr ? kMsgHandled : kMsgRefused;
            }
        }
        return CTFileStd<CRIOStd>::HandleMessage(type, record);
    }

    bool ProvidesDynInfo(InfoId) noexcept override { return false; }
    uint32_t GetAccessMode() noexcept override { return m_volume != nullptr ? m_volume->GetAccessMode() : 0; }
    // The full size of one copy, even where the map is shorter; transfers beyond the map return 0.
    int64_t GetSize() noexcept override { return m_params.fatSize; }

    // Tells where a stretch of the FAT lies on the volume. Only sectors with a readable copy can
    // be mapped; zero-filled stretches and those beyond the map give null, with the mapping
    // already reset. The returned volume carries a new reference.
    IRIO* MapRegion(void*, int64_t offset, int64_t length, IoRegionMapping* mapping) noexcept override
    {
        if (mapping != nullptr) *mapping = IoRegionMapping{};
        if (offset < 0 || length <= 0 || mapping == nullptr) return nullptr;
        // A longer request is cut to 32 bits; the caller learns from the mapping how much is
        // covered.
        const uint32_t n = length > UINT32_MAX ? UINT32_MAX : uint32_t(length);
        // MapPiece may evaluate sectors and so write the map, hence the lock.
        ScopedCriticalSectionLock lock(*CRFileObj::Section());
        int64_t position = 0;
        uint32_t cut = 0;
        if (MapPiece(offset, n, &position, &cut) != 1) return nullptr;
        mapping->kind = kIoMapByteForByte;
        mapping->parentOffset = position;
        mapping->parentLength = cut;
        mapping->length = cut;
        return static_cast<IRIO*>(m_volume->AddRefInterface(m_volume));
    }

    // Serves one piece, the first run of sectors with the same choice. *pieceLength says how far
    // that piece reaches, the return value how many bytes were transferred. A write goes to the
    // chosen copy alone.
    uint32_t TransferPiece(bool write, void* buffer, int64_t offset, uint32_t length, CRIoStatus* status,
                           uint32_t* pieceLength) noexcept
    {
        int64_t position = 0;
        uint32_t cut = 0;
        const int kind = MapPiece(offset, length, &position, &cut);
        *pieceLength = cut;
        if (kind == 0) return 0;
        // No copy is usable here: a read yields zeros and counts as complete, while a write is
        // refused with an empty piece.
        if (kind == 2) {
            if (write) {
                *pieceLength = 0;
                return 0;
            }
            std::memset(buffer, 0, cut);
            return cut;
        }
        return write ? m_volume->Write(buffer, position, cut, status) : m_volume->Read(buffer, position, cut, status);
    }

private:
    // 0 beyond the map (cut 0), 1 mapped at *position, 2 unreadable.
    int MapPiece(int64_t p, uint32_t n, int64_t* position, uint32_t* cut) noexcept
    {
        *cut = 0;
        if (m_map == nullptr || p < 0 || n == 0) return 0;
        const uint64_t s = uint64_t(p) / kSector;
        if (s >= m_sectors) return 0;
        // Clipped to the map, so that neither the loops nor Evaluate index past its end.
        uint64_t last = (uint64_t(p) + n - 1) / kSector;
        if (last >= m_sectors) last = m_sectors - 1;
        // Evaluate may stop short of last, so the loops below call it again where they meet an
        // unset byte. It settles at least the sector it is given, even without memory, and so they
        // end.
        if (m_map[s] == kFatCopyNotEvaluated) Evaluate(s, last);
        const uint8_t choice = m_map[s];
        uint64_t run = 1;
        while (s + run <= last && m_map[s + run] == kFatCopyNotEvaluated) Evaluate(s + run, last);
        // Runs join on the stored byte, not on the copy it leads to: an all-equal sector beside
        // one marked 0 ends the run, though both are read from copy 0.
        while (s + run <= last && m_map[s + run] == choice) {
            ++run;
            while (s + run <= last && m_map[s + run] == kFatCopyNotEvaluated) Evaluate(s + run, last);
        }
        // The run less the part before p: p = 700 lies 188 bytes into sector 1, so a run of 2
        // sectors leaves 1024 - 188 = 836 bytes.
        const uint64_t span = run * kSector - uint64_t(p) % kSector;
        *cut = span < n ? uint32_t(span) : n;
        if (choice == kFatCopyUnreadable) return 2;
        // Below kFatCopyAllEqualGood the byte is the copy number itself, so copy numbers must stay
        // under that mark. The marks from there on read copy 0; the unreadable one has already
        // returned.
        const uint32_t copy = choice >= kFatCopyAllEqualGood ? 0 : choice;
        *position = m_params.fatPosition + int64_t(copy) * m_params.fatSize + p;
        return 1;
    }

    // Evaluates sectors from s to last, at most one batch.
    void Evaluate(uint64_t s, uint64_t last) noexcept
    {
        uint64_t k = last - s + 1;
        // Two copies give 2048 / 2 = 1024, cut to 128 sectors; 32 copies would give 64. At least
        // one sector is always taken, or the callers would not advance.
        uint32_t limit = kEvaluateBudgetSectors / m_copies;
        if (limit == 0) limit = 1;
        if (limit > kEvaluateSectors) limit = kEvaluateSectors;
        if (k > limit) k = limit;
        const size_t bytes = size_t(k) * kSector * m_copies;
        // Zeroed because the outcome of the reads is not looked at: whatever a read leaves
        // unfilled is judged as zeros.
        auto* data = static_cast<uint8_t*>(std::calloc(bytes, 1));
        if (data == nullptr) {
            // Without memory nothing can be compared; the sectors are settled on copy 0.
            for (uint64_t i = 0; i < k; ++i) m_map[s + i] = kFatCopyAllEqualBad;
            return;
        }
        for (uint32_t c = 0; c < m_copies; ++c) {
            CRIoStatus status;
            const int64_t at = m_params.fatPosition + int64_t(c) * m_params.fatSize + int64_t(s * kSector);
            // The copies lie one after another, k sectors each: with k = 4, sector 2 of copy 1 is
            // the buffer's sector 6, at byte 3072.
            m_volume->Read(data + size_t(c) * k * kSector, at, uint32_t(k * kSector), &status);
        }
        // exFAT entries are 32 bits wide like those of FAT32; the test knows them by that width.
        const uint32_t testBits = m_params.bits == kFatBitsExFat ? 32 : m_params.bits;
        SFatPieceResult result;
        for (uint64_t i = 0; i < k; ++i) {
            const uint64_t sector = s + i;
            // Two FAT12 entries share 3 bytes, and 512 is no multiple of 3. Sector 1 starts at
            // byte 512, and the next pair at 513, so 1 is skipped; sector 2 starts at 1024, the
            // pair at 1026, so 2.
            const uint32_t skip = m_params.bits == 12 ? uint32_t(sector % 3) : 0;
            uint32_t crc0 = 0;
            bool equal = true;
            int32_t best = -1;
            uint32_t bestTally = 0;
            for (uint32_t c = 0; c < m_copies; ++c) {
                const uint8_t* bytes512 = data + (size_t(c) * k + i) * kSector;
                const uint32_t crc = Crc32(bytes512, kSector);
                if (c == 0)
                    crc0 = crc;
                else if (crc != crc0)
                    equal = false;
                // A copy that reads as a FAT of another width does not count. Among the rest the
                // highest tally wins, and the earlier copy on a tie.
                if (TestFatPiece(&result, bytes512 + skip, kSector - skip, false) && result.bits == testBits &&
                    (best < 0 || result.tally > bestTally)) {
                    best = int32_t(c);
                    bestTally = result.tally;
                }
            }
            if (!equal && best < 0) best = TheOnlyCopyHoldingEntries(data, k, i);
            // When the copies are equal, the test only decides which of the two all-equal marks is
            // kept.
            if (equal)
                m_map[sector] = best >= 0 ? kFatCopyAllEqualGood : kFatCopyAllEqualBad;
            else if (best >= 0)
                m_map[sector] = uint8_t(best);
            else
                m_map[sector] = MostPlausibleCopy(data, k, i, skip);
        }
        std::free(data);
    }

    // A sector of many short chains (small files, folders whose clusters
    // lie apart) passes no FAT-piece test, and a wipe or a failed write
    // leaves a copy's sector all zeros: where every copy of the sector but
    // one is all zeros and that one holds only values its width allows
    // (free, a cluster the FAT can address, a reserved mark), that copy is
    // read; else none (-1). FAT12, whose entries cross sectors, is left to
    // the test.
    int32_t TheOnlyCopyHoldingEntries(const uint8_t* data, uint64_t k, uint64_t i) const noexcept
    {
        if (m_params.bits != 16 && m_params.bits != 32 && m_params.bits != kFatBitsExFat) return -1;
        const bool wide = m_params.bits != 16;
        // Entries the mapped part holds, not the volume's cluster count: 32 sectors of FAT16 give
        // 8192.
        const uint64_t entries = m_sectors * kSector / (wide ? 4 : 2);
        int32_t holding = -1;
        for (uint32_t c = 0; c < m_copies; ++c) {
            const uint8_t* bytes = data + (size_t(c) * k + i) * kSector;
            if (fat_bytes::AllZero(bytes, kSector)) continue;
            // A second copy with data makes the case undecided here.
            if (holding >= 0) return -1;
            for (uint32_t at = 0; at < kSector; at += wide ? 4 : 2) {
                uint32_t v = wide ? Le32(bytes, at) : Le16(bytes, at);
                // The top four bits of a FAT32 entry are not part of the cluster number.
                if (m_params.bits == 32) v &= 0x0FFFFFFF;
                const uint32_t reserved = m_params.bits == 16 ? 0xFFF0 : m_params.bits == 32 ? 0x0FFFFFF0 : 0xFFFFFFF0;
                // 1 is never a valid link. With 8192 FAT16 entries, 0x3000 is refused as beyond
                // the table, while 0xFFF8 passes as a mark.
                if (v == 1 || (v >= entries && v < reserved)) return -1;
            }
            holding = int32_t(c);
        }
        return holding;
    }

    // Copies that differ where none reads as a piece of a FAT (a sector of
    // end marks and short chains, beside a copy of other bytes): the copy
    // whose entries are most often a FAT's own values (free, a reserved or
    // end mark, a cluster the table holds), the first on a tie, so that a
    // copy of garbage costs the sound one nothing; unreadable when no copy
    // holds such values nearly throughout.
    uint8_t MostPlausibleCopy(const uint8_t* data, uint64_t k, uint64_t i, uint32_t skip) const noexcept
    {
        const uint32_t bits = m_params.bits == 12 || m_params.bits == 16 ? m_params.bits : 32;
        // Counted in bits so that one formula serves each width: 12 sectors of FAT12 give 49152 /
        // 12 = 4096 entries.
        const uint64_t limit = m_sectors * kSector * 8 / bits;
        int32_t best = -1;
        uint32_t bestCount = 0, total = 0;
        for (uint32_t c = 0; c < m_copies; ++c) {
            const uint8_t* b = data + (size_t(c) * k + i) * kSector;
            uint32_t count = 0, entries = 0;
            auto plausible = [&](uint32_t v, uint32_t reservedFrom) {
                ++entries;
                count += v == 0 || v >= reservedFrom || (v >= 2 && v < limit) ? 1 : 0;
            };
            if (bits == 12) {
                // Whole pairs only; the bytes before skip and a rest of fewer than three are not
                // counted.
                for (uint32_t at = skip; at + 3 <= kSector; at += 3) {
                    // The low 12 bits are the first entry: bytes 03 40 00 make 0x004003, entries
                    // 0x003 and 0x004.
                    const uint32_t pair = b[at] | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16;
                    plausible(pair & 0xFFF, 0xFF0);
                    plausible(pair >> 12, 0xFF0);
                }
            } else if (bits == 16) {
                for (uint32_t at = 0; at + 2 <= kSector; at += 2) plausible(b[at] | uint32_t(b[at + 1]) << 8, 0xFFF0);
            } else {
                for (uint32_t at = 0; at + 4 <= kSector; at += 4) {
                    uint32_t v;
                    std::memcpy(&v, b + at, 4);
                    plausible(m_params.bits == kFatBitsExFat ? v : v & 0x0FFFFFFF,
                              m_params.bits == kFatBitsExFat ? 0xFFFFFFF0u : 0x0FFFFFF0u);
                }
            }
            if (count > bestCount) {
                best = int32_t(c);
                bestCount = count;
            }
            // The same for each copy, as it depends on width and skip alone. A FAT16 sector has
            // 256 entries, so the winner needs 240 plausible ones.
            total = entries;
        }
        // A sound sector holds only such values; one of garbage hardly a
        // quarter. A copy is taken with at most one entry in 16 otherwise.
        return best >= 0 && bestCount * 16 >= total * 15 ? uint8_t(best) : kFatCopyUnreadable;
    }

    IRIO* m_volume;
    const SFatParams m_params;
    uint64_t m_sectors = 0;
    uint32_t m_copies = 0;
    CRMemStoreIoObj* m_mapObject = nullptr;
    // Set last in the constructor; null means the file could not be built.
    IRIO* m_mapIo = nullptr;
    uint8_t* m_map = nullptr;
};

using CRSmartFatFileIo = CRLoopIO<CRSmartFatFile>;

// Refuses empty or negative ranges and those whose end leaves 64 bits, so that the offsets
// computed later from position, copy and size cannot overflow.
bool FatRangeValid(const SFatParams& p, uint32_t copies) noexcept
{
    if (p.fatSize <= 0 || p.fatPosition < 0 || copies == 0) return false;
    int64_t span;
    if (__builtin_mul_overflow(p.fatSize, int64_t(copies), &span)) return false;
    int64_t end;
    return !__builtin_add_overflow(p.fatPosition, span, &end);
}

}  // namespace

// Largest table worth mapping: 4096 entries of 1.5 bytes for FAT12, 65536 of 2 bytes for FAT16,
// and 4 bytes an entry for any other width, exFAT included.
int64_t FatAddressableBytes(uint32_t bits) noexcept
{
    switch (bits) {
    case 12:
        return 6 * 1024;
    case 16:
        return 128 * 1024;
    default:
        return int64_t(4) * 0x0FFFFFF0;
    }
}

IRIO* CreateFatFile(IRIO* volume, const SFatParams& params) noexcept
{
    if (volume == nullptr) return nullptr;
    // From 2 on the value names a copy: 2 is copy 0, 3 is copy 1, one fatSize further on. That
    // copy is used as it stands, without evaluation; 0 and 1 lead to the smart file.
    if (params.activeFat >= 2) {
        const uint32_t copy = params.activeFat - 2;
        if (!FatRangeValid(params, copy + 1)) return nullptr;
        return CreateChunkedFileRange(volume, params.fatPosition + int64_t(copy) * params.fatSize, params.fatSize);
    }
    // Cut as in the constructor, so that the range checked is the range the file will use.
    const uint32_t copies = params.fatCount < kFatMaxCopies ? params.fatCount : kFatMaxCopies;
    if (!FatRangeValid(params, copies)) return nullptr;
    auto* file = new (std::nothrow) CRSmartFatFileIo(volume, params);
    if (file == nullptr) return nullptr;
    return static_cast<IRIO*>(TakeInterface(file, IID_IRIO, file->Constructed()));
}
