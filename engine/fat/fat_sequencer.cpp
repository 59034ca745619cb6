/*
 * Reads a file allocation table through an IRIO object and answers which clusters follow one
 * another, which are in use, and which copy each table sector is taken from. FAT12 and FAT16
 * tables are loaded whole when the object is built, while 32-bit tables are read piecewise into a
 * small set of cached windows. CreateFatSequencer chooses between them and hands out only an
 * object that reports itself valid. CollectSectors lists the table sectors behind a run with their
 * copy numbers; SetSectorCopy changes one of those numbers and then calls Reload, so that the
 * entries held in memory follow the change.
 */
#include "engine/fat/fat_sequencer.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/io/irio.h"
#include "engine/objects/interface_ids.h"

namespace {

constexpr uint32_t kSector = 512;
// A 12-bit value can name only 4096 clusters and a 16-bit one 65536, so a longer file is cut to
// these counts.
constexpr uint64_t kFat12MaxEntries = 4096;
constexpr uint64_t kFat16MaxEntries = 65536;
constexpr uint64_t kFat32MaxEntries = 0x0FFFFFF0;

// Bit 0 is the lowest bit of the first byte: bit 10 is mask 4 in byte 1.
void SetBit(uint8_t* bytes, uint64_t bit, bool on) noexcept
{
    const uint8_t mask = uint8_t(1u << (bit % 8));
    if (on)
        bytes[bit / 8] |= mask;
    else
        bytes[bit / 8] &= uint8_t(~mask);
}

// How many clusters of [first, first + count) a bitmap from firstBit and
// a table of `entries` can take.
uint64_t BitmapSpan(uint32_t first, uint32_t count, CBufRef bitmap, uint32_t firstBit, uint64_t entries) noexcept
{
    // The result is the smallest of three limits. With first 10, count 100, a 4-byte bitmap,
    // firstBit 8 and 30 entries, the bitmap leaves 24 bits and the table 20 clusters, so 20 is
    // answered. The early returns also keep the subtractions below from wrapping.
    if (bitmap.data == nullptr || first >= entries) return 0;
    const uint64_t bits = uint64_t(bitmap.size) * 8;
    if (firstBit >= bits) return 0;
    uint64_t n = count;
    if (n > bits - firstBit) n = bits - firstBit;
    if (n > entries - first) n = entries - first;
    return n;
}

}  // namespace

// ---- CFatSectorList ----

bool CFatSectorList::Contains(uint32_t sector) const noexcept
{
    const uint32_t word = sector / 64;
    return word < m_seen.Count() && (m_seen[word] >> (sector % 64) & 1) != 0;
}

// Does not look for duplicates itself; CollectSectors asks Contains first.
bool CFatSectorList::Add(uint32_t sector, uint8_t copy) noexcept
{
    const uint32_t word = sector / 64;
    // The bitmap grows to reach the sector's word: sector 130 is bit 2 of word 2, so an empty
    // bitmap gets three words. New words are zeroed, or Contains could report sectors never added.
    if (word >= m_seen.Count()) {
        const uint32_t add = word + 1 - m_seen.Count();
        const uint32_t at = m_seen.Count();
        if (!m_seen.MakeRoom(at, add)) return false;
        std::memset(&m_seen[at], 0, sizeof(uint64_t) * add);
    }
    if (!m_items.Append(SFatSectorCopy{sector, copy})) return false;
    // Marked only after the item is stored, so a failed append does not leave the sector looking
    // present.
    m_seen[word] |= uint64_t(1) << (sector % 64);
    return true;
}

void CFatSectorList::Clear() noexcept
{
    m_items.RemoveAll();
    m_seen.RemoveAll();
}

// ---- CFatSequencer ----

CFatSequencer::CFatSequencer(IRIO* fatFile) noexcept
    : m_file(fatFile != nullptr ? static_cast<IRIO*>(fatFile->AddRefInterface(fatFile)) : nullptr),
      m_copyMap(fatFile != nullptr ? static_cast<IRIO*>(fatFile->QueryInterface(IID_IRIOSmartFatView)) : nullptr)
{
}

CFatSequencer::~CFatSequencer()
{
    if (m_copyMap != nullptr) m_copyMap->Release();
    if (m_file != nullptr) m_file->Release();
}

// The copy map holds one byte per table sector, at the offset equal to the sector's number. The
// list is not cleared here, so calls for several runs build one list, and a sector shared by two
// runs is entered once. After a failure the sectors already added remain.
bool CFatSequencer::CollectSectors(const SFatRun& run, CFatSectorList* list) noexcept
{
    if (list == nullptr || m_copyMap == nullptr) return false;
    if (run.length == 0) return true;
    uint64_t a = 0, b = 0;
    SectorRange(run.start, run.length, &a, &b);
    const uint64_t mapSize = uint64_t(m_copyMap->GetSize() > 0 ? m_copyMap->GetSize() : 0);
    // Sectors past the end of the map are left out without an error.
    for (uint64_t s = a; s < b && s < mapSize && s <= UINT32_MAX; ++s) {
        if (list->Contains(uint32_t(s))) continue;
        uint8_t copy = 0;
        CRIoStatus status;
        if (m_copyMap->Read(&copy, int64_t(s), 1, &status) != 1) return false;
        if (!list->Add(uint32_t(s), copy)) return false;
    }
    return true;
}

bool CFatSequencer::SetSectorCopy(uint32_t sector, uint8_t copy) noexcept
{
    // Only a whole sector within TableBytes() is accepted, since Reload reads a full 512 bytes.
    // The 64-bit sum keeps the highest sector number from wrapping to 0.
    if (m_copyMap == nullptr || uint64_t(sector + 1ull) * kSector > TableBytes()) return false;
    CRIoStatus status;
    if (m_copyMap->Write(&copy, int64_t(sector), 1, &status) != 1) return false;
    return Reload(uint64_t(sector) * kSector);
}

// ---- Plain sequencers ----

template <class Rules>
CFatPlainSequencer<Rules>::CFatPlainSequencer(IRIO* fatFile) noexcept : CTFatParser<Rules, CFatSequencer>(fatFile)
{
    if (this->m_file == nullptr) return;
    const int64_t size = this->m_file->GetSize();
    if (size <= 0) return;
    const uint64_t cap = Rules::kBits == 12 ? kFat12MaxEntries : kFat16MaxEntries;
    uint64_t count = Rules::EntriesIn(uint64_t(size));
    if (count > cap) count = cap;
    // Either test demands at least two entries; two FAT16 entries take 4 bytes.
    if (Rules::kBits == 12 ? count <= 1 : size <= 3) return;
    const uint64_t bytes = Rules::BytesFor(count);
    // One spare byte: the 16-bit read of the last FAT12 entry may touch it.
    this->m_table = static_cast<uint8_t*>(std::calloc(size_t(bytes) + 1, 1));
    if (this->m_table == nullptr) return;
    CRIoStatus status;
    if (this->m_file->Read(this->m_table, 0, uint32_t(bytes), &status) != bytes) return;
    this->m_count = count;
    // Set last, so a failed allocation or a short read leaves the object invalid; the destructor
    // still frees the table.
    m_valid = true;
}

template <class Rules>
CFatPlainSequencer<Rules>::~CFatPlainSequencer()
{
    std::free(this->m_table);
}

// A bit is set for a nonzero entry and cleared for a free one; mode 1 also clears it for bad
// clusters. The result is the number of bits written, which can be less than count.
template <class Rules>
uint32_t CFatPlainSequencer<Rules>::FillBitmap(uint32_t mode, uint32_t first, uint32_t count, CBufRef bitmap,
                                               uint32_t firstBit) noexcept
{
    if (!m_valid) return 0;
    const uint64_t n = BitmapSpan(first, count, bitmap, firstBit, this->m_count);
    auto* bytes = static_cast<uint8_t*>(bitmap.data);
    for (uint64_t i = 0; i < n; ++i) {
        const uint32_t v = CTFatTableWalk<Rules>::Entry(this->m_table, first + i);
        SetBit(bytes, firstBit + i, v != 0 && !(mode == 1 && v == kFatBadCluster));
    }
    return uint32_t(n);
}

// The range is half open, from *a up to but not including *b. For FAT16, f = 2 and n = 254 give 0
// and 2: the sector of entry f + n is included.
template <class Rules>
void CFatPlainSequencer<Rules>::SectorRange(uint64_t f, uint64_t n, uint64_t* a, uint64_t* b) const noexcept
{
    if (Rules::kBits == 12) {
        *a = (3 * f + 1) / 1024;
        *b = (((3 * (f + n) + 4) / 2) + 510) / 512;
    } else {
        *a = 2 * f / 512;
        *b = (2 * (f + n) + 512) / 512;
    }
}

template <class Rules>
bool CFatPlainSequencer<Rules>::Reload(uint64_t offset) noexcept
{
    CRIoStatus status;
    return this->m_file->Read(this->m_table + offset, int64_t(offset), kSector, &status) == kSector;
}

// The member templates are defined in this source file, so other sources can link only against the
// forms instantiated here.
template class CFatPlainSequencer<CRFat12Rules>;
template class CFatPlainSequencer<CRFat16Rules>;

// ---- CFat32Sequencer ----

CFat32Sequencer::CFat32Sequencer(IRIO* fatFile) noexcept : CFatSequencer(fatFile)
{
    if (m_file == nullptr) return;
    const int64_t size = m_file->GetSize();
    uint64_t count = size > 0 ? uint64_t(size) / 4 : 0;
    if (count > kFat32MaxEntries) count = kFat32MaxEntries;
    if (count <= 1) return;
    for (Window& w : m_windows) {
        w.entries = static_cast<uint32_t*>(std::malloc(kWindowEntries * 4));
        if (w.entries == nullptr) return;
    }
    // The count is stored only once each window has its buffer.
    m_count = count;
}

CFat32Sequencer::~CFat32Sequencer()
{
    for (Window& w : m_windows) std::free(w.entries);
}

// Needs k below m_count, or the size computed for the last window would wrap. The returned window
// may be refilled by the next call.
CFat32Sequencer::Window* CFat32Sequencer::Find(uint64_t k) noexcept
{
    for (Window& w : m_windows)
        if (w.first <= k && k < w.end) {
            w.lastUse = ++m_useCounter;
            return &w;
        }
    Window* victim = &m_windows[0];
    for (Window& w : m_windows)
        if (w.lastUse <= victim->lastUse) victim = &w;
    const uint64_t first = k / kWindowEntries * kWindowEntries;
    uint64_t n = m_count - first;
    if (n > kWindowEntries) n = kWindowEntries;
    CRIoStatus status;
    const uint32_t got = m_file->Read(victim->entries, int64_t(first * 4), uint32_t(n * 4), &status);
    victim->first = first;
    // A short read shortens the window to the whole entries received. After a failed read of 0
    // bytes it is empty and matches no cluster.
    victim->end = first + (got < n * 4 ? got : n * 4) / 4;
    victim->lastUse = ++m_useCounter;
    for (uint64_t i = 0; i < victim->end - first; ++i) {
        // Stored little-endian; normalise to the host's order once.
        const auto* b = reinterpret_cast<const uint8_t*>(&victim->entries[i]);
        victim->entries[i] = Le32(b, 0) & 0x0FFFFFFF;
    }
    return k < victim->end ? victim : nullptr;
}

// With entries 5 to 6, 6 to 7 and 7 to 20, a start of 5 gives length 3 and answers 20. A run also
// ends at the window's edge: if the window ended before 7, the length would be 2 and the answer 7,
// from which the caller can go on. Length 0 with start returned means the entry is outside the
// table or could not be read.
uint32_t CFat32Sequencer::GetRun(SFatRun* run) noexcept
{
    const uint32_t start = run->start;
    run->length = 0;
    if (!IsValid() || start <= 1) return 0;
    if (start >= m_count) return start;
    Window* w = Find(start);
    if (w == nullptr) return start;
    uint64_t current = start;
    uint32_t length = 1;
    for (;;) {
        const uint32_t next = CRFat32Rules::Extend(w->entries[current - w->first]);
        if (next == current + 1 && next < w->end) {
            ++current;
            ++length;
            continue;
        }
        run->length = length;
        return next;
    }
}

uint32_t CFat32Sequencer::FillBitmap(uint32_t mode, uint32_t first, uint32_t count, CBufRef bitmap,
                                     uint32_t firstBit) noexcept
{
    if (!IsValid()) return 0;
    uint64_t n = BitmapSpan(first, count, bitmap, firstBit, m_count);
    if (n == 0) return 0;
    Window* w = Find(first);
    if (w == nullptr) return 0;
    // One call covers at most one window, so a caller wanting more continues from first plus the
    // result.
    if (n > w->end - first) n = w->end - first;
    auto* bytes = static_cast<uint8_t*>(bitmap.data);
    for (uint64_t i = 0; i < n; ++i) {
        const uint32_t v = CRFat32Rules::Extend(w->entries[first + i - w->first]);
        SetBit(bytes, firstBit + i, v != 0 && !(mode == 1 && v == kFatBadCluster));
    }
    return uint32_t(n);
}

void CFat32Sequencer::SectorRange(uint64_t f, uint64_t n, uint64_t* a, uint64_t* b) const noexcept
{
    *a = 4 * f / 512;
    *b = (4 * (f + n) + 514) / 512;
}

bool CFat32Sequencer::Reload(uint64_t offset) noexcept
{
    uint8_t bytes[kSector];
    CRIoStatus status;
    if (m_file->Read(bytes, int64_t(offset), kSector, &status) != kSector) return false;
    const uint64_t firstEntry = offset / 4;
    // Only entries now cached are patched; others are read from the file when their window is next
    // loaded.
    for (Window& w : m_windows)
        for (uint64_t i = 0; i < kSector / 4; ++i) {
            const uint64_t k = firstEntry + i;
            if (k >= w.first && k < w.end) w.entries[k - w.first] = Le32(bytes, uint32_t(4 * i)) & 0x0FFFFFFF;
        }
    return true;
}

CFatSequencer* CreateFatSequencer(IRIO* fatFile, uint32_t bits) noexcept
{
    CFatSequencer* sequencer = nullptr;
    switch (bits) {
    case 12:
        sequencer = new (std::nothrow) CFatPlainSequencer<CRFat12Rules>(fatFile);
        break;
    case 16:
        sequencer = new (std::nothrow) CFatPlainSequencer<CRFat16Rules>(fatFile);
        break;
    // exFAT tables, asked for as 64, also have four-byte entries and share this reader.
    case 32:
    case 64:
        sequencer = new (std::nothrow) CFat32Sequencer(fatFile);
        break;
    default:
        return nullptr;
    }
    // A constructor cannot return an error, so validity is asked here. The caller owns the object
    // returned.
    if (sequencer != nullptr && !sequencer->IsValid()) {
        delete sequencer;
        sequencer = nullptr;
    }
    return sequencer;
}
