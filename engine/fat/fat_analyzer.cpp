#include "engine/fat/fat_analyzer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engine/fat/fat_boot_sector.h"
#include "engine/fat/fat_dir_quality.h"
#include "engine/runtime/byte_order.h"
#include "engine/fat/fat_layout_check.h"
#include "engine/fat/fat_layouts.h"
#include "engine/fat/fat_scan_items.h"
#include "engine/scan/analyzer_votes.h"
#include "engine/scan/file_part_relations.h"
#include "engine/scan/file_type_array.h"
#include "engine/scan/plugin_contracts.h"
#include "engine/scan/scan_interfaces.h"

namespace {

constexpr int64_t kBootTolerance = 0x7E00;
constexpr uint32_t kProgressFat = 3;
constexpr uint32_t kProgressDir = 35;
constexpr uint32_t kProgressBoot = 25;

// a * b / c in 128 bits; false when c is 0 or the result leaves int64.
bool MulDiv(int64_t a, int64_t b, int64_t c, int64_t& out) noexcept
{
    if (c == 0) return false;
    const __int128 r = static_cast<__int128>(a) * b / c;
    if (r > INT64_MAX || r < INT64_MIN) return false;
    out = int64_t(r);
    return true;
}

bool Mul(int64_t a, int64_t b, int64_t& out) noexcept { return !__builtin_mul_overflow(a, b, &out); }
bool Add(int64_t a, int64_t b, int64_t& out) noexcept { return !__builtin_add_overflow(a, b, &out); }

int64_t ClusterZero(const CFatRecPart& p) noexcept { return p.rec.start + p.params.zeroClusterOffset; }
bool HasRoot(const CFatRecPart& p) noexcept { return p.params.rootSize != 0 || p.params.root != 0; }

// No disk has a position or size past an exbibyte. A boot record of a saved
// scan may hold anything: one whose start or layout passes this is dropped,
// so that the sums of a few of them the candidates are compared by stay
// inside 64 bits.
constexpr int64_t kLayoutLimit = int64_t(1) << 60;

bool LayoutPlausible(const SFatParams& p) noexcept
{
    for (const int64_t v : {p.zeroClusterOffset, p.root, p.fatPosition, p.fatSize, p.volumeSize})
        if (v < -kLayoutLimit || v > kLayoutLimit) return false;
    return true;
}

// A position inside the volume from its start and offset fields, checked.
bool ClusterPosition(const CFatRecPart& p, uint64_t cluster, int64_t& out) noexcept
{
    int64_t product;
    return Mul(int64_t(cluster), int64_t(p.params.clusterSize), product) && Add(ClusterZero(p), product, out);
}

// The first candidate index of each (cluster size, cluster 0) key, in an
// open-addressing table behind a small two-bit filter (most look-ups miss,
// and the filter stays in cache where the table does not).
class CCandidateIndex {
public:
    bool Init(uint32_t count) noexcept
    {
        uint64_t capacity = 16;
        while (capacity < uint64_t(count) * 2) capacity *= 2;
        m_mask = capacity - 1;
        m_filterMask = capacity * 8 - 1;
        m_slots.reset(new (std::nothrow) SSlot[capacity]);
        m_filter.reset(new (std::nothrow) uint64_t[capacity / 8]());
        if (!m_slots || !m_filter) return false;
        for (uint64_t i = 0; i < capacity; ++i) m_slots[i].index = UINT32_MAX;
        return true;
    }
    // Keeps the smallest index of the key.
    void Add(uint32_t clusterSize, int64_t zero, uint32_t index) noexcept
    {
        const uint64_t h = Hash(clusterSize, zero);
        SetBit(h >> 20);
        SetBit(h >> 42 | h << 22);
        SSlot& slot = Slot(h, clusterSize, zero);
        if (slot.index == UINT32_MAX)
            slot = SSlot{zero, clusterSize, index};
        else if (index < slot.index)
            slot.index = index;
    }
    // UINT32_MAX without a candidate of the key.
    uint32_t Find(uint32_t clusterSize, int64_t zero) const noexcept
    {
        const uint64_t h = Hash(clusterSize, zero);
        if (!HasBit(h >> 20) || !HasBit(h >> 42 | h << 22)) return UINT32_MAX;
        return Slot(h, clusterSize, zero).index;
    }

private:
    struct SSlot {
        int64_t zero;
        uint32_t clusterSize;
        uint32_t index;
    };
    void SetBit(uint64_t bits) noexcept
    {
        const uint64_t bit = bits & m_filterMask;
        m_filter[bit / 64] |= uint64_t(1) << (bit % 64);
    }
    bool HasBit(uint64_t bits) const noexcept
    {
        const uint64_t bit = bits & m_filterMask;
        return (m_filter[bit / 64] & uint64_t(1) << (bit % 64)) != 0;
    }
    static uint64_t Hash(uint32_t clusterSize, int64_t zero) noexcept
    {
        uint64_t h = uint64_t(zero) * 0x9E3779B97F4A7C15ull ^ uint64_t(clusterSize) * 0xC2B2AE3D27D4EB4Full;
        return h ^ h >> 29;
    }
    SSlot& Slot(uint64_t h, uint32_t clusterSize, int64_t zero) const noexcept
    {
        for (uint64_t i = h & m_mask;; i = (i + 1) & m_mask) {
            SSlot& slot = m_slots[i];
            if (slot.index == UINT32_MAX || (slot.zero == zero && slot.clusterSize == clusterSize)) return slot;
        }
    }

    std::unique_ptr<SSlot[]> m_slots;
    std::unique_ptr<uint64_t[]> m_filter;
    uint64_t m_mask = 0;
    uint64_t m_filterMask = 0;
};

struct SKeyVote {
    int64_t key;  // at or above 0
    uint32_t self;
    uint32_t first;  // the voting directory's ordinal
};

// Sorts the votes by key, keeping the order of equal keys: a radix sort
// over the bits the largest key has. False when the spare
// buffer cannot be had (the caller sorts otherwise).
bool SortKeysStable(std::vector<SKeyVote>& keys, std::vector<SKeyVote>& spare) noexcept
{
    uint64_t largest = 0;
    for (const SKeyVote& k : keys) largest |= uint64_t(k.key);
    // As few passes of at most 12 bits as the largest key needs.
    const uint32_t bits = largest == 0 ? 0 : uint32_t(64 - __builtin_clzll(largest));
    const uint32_t passes = (bits + 11) / 12;
    if (passes == 0) return true;
    const uint32_t digit = (bits + passes - 1) / passes;
    const uint64_t mask = (uint64_t(1) << digit) - 1;
    std::vector<size_t> counts;
    try {
        spare.resize(keys.size());
        counts.resize(size_t(mask) + 1);
    } catch (...) {
        return false;
    }
    for (uint32_t shift = 0; shift < bits; shift += digit) {
        std::fill(counts.begin(), counts.end(), 0);
        for (const SKeyVote& k : keys) ++counts[(uint64_t(k.key) >> shift) & mask];
        size_t at = 0;
        for (size_t& c : counts) {
            const size_t n = c;
            c = at;
            at += n;
        }
        for (const SKeyVote& k : keys) spare[counts[(uint64_t(k.key) >> shift) & mask]++] = k;
        keys.swap(spare);
    }
    return true;
}

}  // namespace

namespace {

int64_t DirEnd(const CSEFatDir& dir) noexcept { return dir.position + int64_t(dir.size); }
bool DirExFat(const CSEFatDir& dir) noexcept { return dir.bits == kFatBitsExFat; }

// The directory clusters of the group, read in place (the group's shared
// lock is held while the analysis runs).
struct SDirView {
    const CSEFatDir* items = nullptr;
    uint32_t count = 0;

    uint32_t Count() const noexcept { return count; }
    const CSEFatDir& operator[](uint32_t i) const noexcept { return items[i]; }
    const CSEFatDir* begin() const noexcept { return items; }
    const CSEFatDir* end() const noexcept { return items + count; }
    uint32_t IndexOf(const CSEFatDir& dir) const noexcept { return uint32_t(&dir - items); }
};

}  // namespace

struct CRFatAnalyzer::SState {
    uint32_t request = 0;
    SDirView dirs;  // sorted by position, as the group
    uint32_t maxDirSize = 0;
    CScanGroupFilePartRel* relations = nullptr;
    CScanGroupFileTypes* files = nullptr;
    CSGFatParts* boots = nullptr;
    CSGFatFats* fats = nullptr;
    bool haveDirs = false;

    // The first directory at or after the position.
    uint32_t FirstAtOrAfter(int64_t position) const noexcept
    {
        uint32_t lo = 0;
        uint32_t hi = dirs.Count();
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (dirs[mid].position < position)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }
    int32_t Relation(const SDir& dir) noexcept
    {
        return relations != nullptr ? relations->GetItemRelation(kFatDirsGroupId, dirs.IndexOf(dir)) : kNoRelation;
    }
    void SetRelation(const SDir& dir, uint32_t id) noexcept
    {
        if (relations != nullptr) relations->SetItemRelation(kFatDirsGroupId, dirs.IndexOf(dir), int32_t(id));
    }
};

uint32_t FatTypeOfBits(uint32_t bits) noexcept
{
    switch (bits) {
    case 12:
        return kFsTypeFat12;
    case 16:
        return kFsTypeFat16;
    case 64:
        return kFsTypeExFat;
    case 11:
        return kFsTypeBitLocker;
    default:
        return kFsTypeFat32;
    }
}

void MoveFatCandidateBack(CFatRecPart& part, int64_t x) noexcept
{
    part.rec.start -= x;
    part.params.zeroClusterOffset += x;
    if (part.params.fatSize > 0) part.params.fatPosition += x;
    if (part.params.rootSize != 0) part.params.root += x;
    part.rec.extent += x;
    part.rec.sizeEstimate += x;
}

bool ComparePartCandidates(const CFatRecPart& a, const CFatRecPart& b) noexcept
{
    if (a.params.clusterSize != b.params.clusterSize) return false;
    const int64_t ta = a.rec.bootEvidence != 0 && a.rec.dirEvidence == 0 ? kBootTolerance : 0;
    const int64_t tb = b.rec.bootEvidence != 0 && b.rec.dirEvidence == 0 ? kBootTolerance : 0;
    const auto within = [ta, tb](int64_t x, int64_t y) { return x <= y + ta && y <= x + tb; };
    if (!within(ClusterZero(a), ClusterZero(b))) return false;
    if (a.params.bits != 0 && b.params.bits != 0 && a.params.bits != b.params.bits) return false;
    if (a.params.fatSize != 0 && b.params.fatSize != 0) {
        if (a.params.fatSize != b.params.fatSize ||
            !within(a.rec.start + a.params.fatPosition, b.rec.start + b.params.fatPosition))
            return false;
    }
    if (!HasRoot(a) || !HasRoot(b)) return true;
    if (a.params.rootSize != 0)
        return b.params.rootSize != 0 && a.rec.start + a.params.root == b.rec.start + b.params.root;
    return b.params.rootSize == 0 && a.params.root == b.params.root;
}

bool MergeFatCandidate(CFatRecPart& a, const CFatRecPart& b) noexcept
{
    if (!ComparePartCandidates(a, b)) return false;
    a.rec.bootEvidence += b.rec.bootEvidence;
    a.rec.dirEvidence += b.rec.dirEvidence;
    const int64_t a0 = ClusterZero(a);
    const int64_t b0 = ClusterZero(b);
    if (b0 > a0) return true;
    if (b0 < a0) a.rec.start = b.rec.start;  // the whole layout moves with the start
    if (b.rec.start < a.rec.start) MoveFatCandidateBack(a, a.rec.start - b.rec.start);
    const int64_t d = b.rec.start - a.rec.start;
    if (b.rec.sizeEstimate + d > a.rec.sizeEstimate) a.rec.sizeEstimate = b.rec.sizeEstimate + d;
    if (a.params.bits == 0) a.params.bits = b.params.bits;
    if (a.params.fatSize == 0) {
        a.params.fatPosition = b.params.fatPosition + d;
        a.params.fatSize = b.params.fatSize;
        a.params.fatCount = b.params.fatCount;
        a.params.activeFat = b.params.activeFat;
    }
    if (!HasRoot(a)) {
        a.params.rootSize = b.params.rootSize;
        a.params.root = b.params.rootSize != 0 ? b.params.root + d : b.params.root;
    } else if (a.params.rootSize != 0 && b.params.rootSize > a.params.rootSize) {
        a.params.rootSize = b.params.rootSize;
    }
    if (a.rec.type == kFsTypeFat32 && b.rec.type != kFsTypeFat32) a.rec.type = b.rec.type;
    return true;
}

bool CRFatAnalyzer::StartPlausible(int64_t start) const noexcept
{
    return start >= 0 && start <= kLayoutLimit && (m_driveSize <= 0 || start < m_driveSize);
}

void CRFatAnalyzer::AddCandidate(const CFatRecPart& part) noexcept
{
    if (!StartPlausible(part.rec.start)) return;
    for (CFatRecPart& own : m_candidates) {
        bool older = false;
        for (const uint32_t id : m_formattedOver) older |= id == own.rec.id;
        if (!older && MergeFatCandidate(own, part)) return;
    }
    m_candidates.Append(part);
}

bool CRFatAnalyzer::Estimate(IRProgressSimple* progress) noexcept
{
    IRScanItems* items = Source();
    if (items == nullptr) return true;
    int64_t total = 0;
    if (CScanGroupInt* g = items->FindGroup(kFatFatsGroupId)) total += int64_t(kProgressFat) * g->GetCount();
    if (CScanGroupInt* g = items->FindGroup(kFatDirsGroupId)) total += int64_t(kProgressDir) * g->GetCount();
    if (CScanGroupInt* g = items->FindGroup(kFatPartsGroupId)) total += int64_t(kProgressBoot) * g->GetCount();
    progress->AddTotal(total);
    return true;
}

bool CRFatAnalyzer::CollectFatStarts(SState& state, IRProgressSimple* progress) noexcept
{
    if (state.fats == nullptr) return true;
    ScopedSharedLock lock(state.fats->RWLock());
    for (uint32_t i = 0; i < state.fats->GetCount(); ++i) {
        progress->AddDone(kProgressFat);
        if (progress->IsCanceled()) return false;
        const SSEFatFat* piece = state.fats->WriterItem(i);
        if (piece == nullptr || piece->clustNum == 0 || piece->fatBits <= 0) continue;
        SFatStart start{piece->position, piece->length,   uint32_t(piece->fatBits),
                        piece->cluster,  piece->clustNum, piece->entriesNum};
        if (start.firstCluster != 0) {
            int64_t shift;
            if (!MulDiv(start.length, start.firstCluster, start.entries, shift) || shift > UINT32_MAX - start.length ||
                uint64_t(start.entries) + start.firstCluster > UINT32_MAX)
                continue;
            start.position -= shift;
            start.length += uint32_t(shift);
            start.entries += start.firstCluster;
            start.firstCluster = 0;
        }
        if (start.position < 0) continue;
        bool merged = false;
        for (SFatStart& known : m_fatStarts) {
            if (known.position == start.position && known.bits == start.bits) {
                if (start.length > known.length) known.length = start.length;
                if (start.entries > known.entries) known.entries = start.entries;
                known.sectors += start.sectors;
                merged = true;
                break;
            }
        }
        if (!merged) m_fatStarts.Append(start);
    }
    for (uint32_t i = m_fatStarts.Count(); i-- > 0;)
        if (m_fatStarts[i].sectors < 2) m_fatStarts.RemoveItems(i, 1);
    return true;
}

bool CRFatAnalyzer::DirectoryCandidates(SState& state, IRProgressSimple* progress) noexcept
{
    if (!state.haveDirs) return true;
    uint64_t hint = uint64_t(state.dirs.Count()) * 7;
    hint = hint < 117 ? 117 : hint > 16384 ? 16384 : hint;
    bool done = true;
    {
        CProgressBatch batch(progress, kProgressDir);
        for (const SDir& dir : state.dirs) {
            if (!batch.Step()) {
                done = false;
                break;
            }
            if (dir.position > m_evidenceLimit) m_evidenceLimit = dir.position;
        }
        done = done && batch.Flush();
    }
    // The votes are counted by sorting, one cluster size at a time: each
    // directory's key (position - s x c) for the size, sorted, gives every
    // key's count and largest self cluster without holding all single
    // votes at once. The keys with two votes or more are then taken in the
    // order the vote map of the hint's size visits them: buckets in
    // increasing index, within a bucket the entry made last first (an
    // entry is made by its first vote; directories vote in group order,
    // each for the sizes from small to large).
    struct SMade {
        SVoteEntry entry;
        uint64_t made;
        uint32_t bucket;
    };
    std::vector<SKeyVote> keys;
    std::vector<SKeyVote> spare;
    std::vector<SMade> made;
    if (done) {
        // The voting directories, compact: each size's pass reads them
        // instead of the group's larger items. Their ordinals keep the
        // group's order.
        struct SVoter {
            int64_t position;
            uint32_t self;
        };
        std::vector<SVoter> voters;
        voters.reserve(state.dirs.Count());
        for (const SDir& dir : state.dirs)
            if (!DirExFat(dir) && dir.selfCluster != 0 && dir.position >= 0)
                voters.push_back(SVoter{dir.position, dir.selfCluster});
        keys.reserve(voters.size());
        uint32_t sizeIndex = 0;
        for (uint32_t c = 512; c <= 65536; c *= 2, ++sizeIndex) {
            keys.clear();
            for (uint32_t v = 0; v < uint32_t(voters.size()); ++v) {
                // A key before the drive's first byte takes no vote.
                const int64_t key = voters[v].position - int64_t(voters[v].self) * c;
                if (key >= 0) keys.push_back(SKeyVote{key, voters[v].self, v});
            }
            // By key, equal keys in voting order (they are pushed in it).
            if (!SortKeysStable(keys, spare))
                std::sort(keys.begin(), keys.end(), [](const SKeyVote& a, const SKeyVote& b) {
                    return a.key != b.key ? a.key < b.key : a.first < b.first;
                });
            for (size_t i = 0; i < keys.size();) {
                size_t j = i;
                uint32_t largest = 0;
                for (; j < keys.size() && keys[j].key == keys[i].key; ++j) largest = std::max(largest, keys[j].self);
                if (j - i >= 2) {
                    const SVoteEntry entry{keys[i].key, c, uint32_t(j - i), largest, 0};
                    made.push_back(SMade{entry, uint64_t(keys[i].first) * 8 + sizeIndex,
                                         CVoteMap::Bucket(keys[i].key, c, uint32_t(hint))});
                }
                i = j;
            }
        }
        std::vector<SKeyVote>().swap(keys);
        std::vector<SKeyVote>().swap(spare);
        std::sort(made.begin(), made.end(), [](const SMade& a, const SMade& b) {
            return a.bucket != b.bucket ? a.bucket < b.bucket : a.made > b.made;
        });
    }
    for (size_t i = 0; done && i < made.size(); ++i) {
        const SVoteEntry& entry = made[i].entry;
        if (!StartPlausible(entry.position)) continue;
        CFatRecPart part{};
        part.rec.start = entry.position;
        part.rec.dirEvidence = entry.count;
        part.rec.extent = m_driveSize - entry.position;
        int64_t span;
        if (!Mul(int64_t(entry.size), int64_t(entry.largest), span)) span = INT64_MAX;
        part.rec.sizeEstimate = span < part.rec.extent ? span : part.rec.extent;
        part.rec.type = kFsTypeFat32;
        part.rec.id = NextRecPartId();
        part.rec.match = kMatchNone;
        part.params.clusterSize = entry.size;
        part.params.activeFat = 1;
        // The candidates so far are all of these votes, each with its own
        // (cluster 0, cluster size) and no boot evidence, so none accepts
        // another: appending is what merging would do.
        m_candidates.Append(part);
    }
    if (done && state.boots != nullptr) {
        ScopedSharedLock lock(state.boots->RWLock());
        for (uint32_t i = 0; i < state.boots->GetCount(); ++i) {
            const CSEFatPart* boot = state.boots->WriterItem(i);
            if (boot != nullptr && boot->Params().bits == kFatBitsBitLocker && boot->position > m_evidenceLimit)
                m_evidenceLimit = boot->position;
        }
    }
    return done;
}

void CRFatAnalyzer::RootDirectories(SState& state) noexcept
{
    if (!state.haveDirs) return;
    // The directories that may be a FAT12/16 root (no "." entry, few
    // clusters), in the group's order: the only ones the search below takes.
    std::vector<uint32_t> roots;
    for (uint32_t i = 0; i < state.dirs.Count(); ++i) {
        const SDir& dir = state.dirs[i];
        if (!DirExFat(dir) && dir.selfCluster == 0 && dir.maxCluster < 0xFFFF) roots.push_back(i);
    }
    for (CFatRecPart& part : m_candidates) {
        const uint32_t c = part.params.clusterSize;
        if (c < 128 || HasRoot(part) || roots.empty()) continue;
        const int64_t zero = ClusterZero(part);
        const int64_t before = c > 16384 ? c : 16384;
        const int64_t lower = zero - before > 0 ? zero - before : 0;
        const int64_t upper = zero + 2 * int64_t(c);
        auto at = std::lower_bound(roots.begin(), roots.end(), lower, [&state](uint32_t i, int64_t position) {
            return state.dirs[i].position < position;
        });
        for (; at != roots.end(); ++at) {
            const SDir& dir = state.dirs[*at];
            if (dir.position > upper) break;
            if (DirEnd(dir) > upper) continue;
            if (dir.position < part.rec.start) MoveFatCandidateBack(part, part.rec.start - dir.position);
            part.params.root = dir.position - part.rec.start;
            part.params.rootSize = dir.size;
            break;
        }
    }
}

void CRFatAnalyzer::FatLayouts(SState& /*state*/) noexcept
{
    struct SHypothesis {
        int64_t position;
        int64_t length;
        uint32_t bits;
        uint32_t copies;
        int64_t entries;
        uint32_t sectors;
        int64_t single;
    };
    const uint32_t count = m_candidates.Count();
    CADynArray<SHypothesis> hypotheses;
    for (uint32_t ci = 0; ci < count; ++ci) {
        const CFatRecPart part = m_candidates[ci];
        const int64_t c = part.params.clusterSize;
        if (c < 128 || part.params.fatSize > 0) continue;
        int64_t d;
        if (part.params.rootSize != 0)
            d = part.rec.start + part.params.root;
        else
            d = ClusterZero(part) + 2 * c;
        const uint64_t n = uint64_t(part.rec.sizeEstimate > 0 ? part.rec.sizeEstimate : 0) / uint64_t(c);
        const uint64_t r = uint32_t(uint64_t(part.rec.extent > 0 ? part.rec.extent : 0) / uint64_t(c));
        const uint64_t lo = n / 2;
        const uint64_t hi = lo + r;
        hypotheses.RemoveAll();
        for (const SFatStart& g : m_fatStarts) {
            if (g.position > d || (part.params.bits != 0 && g.bits != part.params.bits) || g.length == 0) continue;
            int64_t m;
            if (!MulDiv(d - g.position, g.entries, g.length, m) || m < 0 || uint64_t(m) < lo || uint64_t(m) > hi)
                continue;
            int64_t t;
            if (!MulDiv(m, g.length, g.entries, t)) continue;
            int64_t e = t;
            if (part.params.rootSize == 0 && g.bits <= 16 && n != 0 && (m == 0 || !MulDiv(t, int64_t(n), m, e)))
                continue;
            if (m == 0 || t == 0 || e == 0) continue;
            hypotheses.Append(SHypothesis{g.position, t, g.bits, 1, m, g.sectors, e});
        }
        for (const SFatStart& g : m_fatStarts) {
            if (g.position > d || g.sectors == 0) continue;
            for (uint32_t hi2 = 0; hi2 < hypotheses.Count(); ++hi2) {
                SHypothesis& h = hypotheses[hi2];
                if (h.sectors == 0 || h.bits != g.bits) continue;
                if (!(g.position + h.length >= h.position && g.position + h.single <= h.position)) continue;
                if (h.length != h.single) {
                    const int64_t distance = int64_t(uint32_t(h.position - g.position));
                    int64_t entries;
                    if (!MulDiv(distance, h.entries, h.length, entries)) continue;
                    h.length = h.single = distance;
                    h.entries = entries;
                }
                h.position = g.position;
                ++h.copies;
                h.sectors += g.sectors;
                for (uint32_t k = 0; k < hypotheses.Count(); ++k)
                    if (k != hi2 && hypotheses[k].sectors != 0 && hypotheses[k].bits == h.bits &&
                        hypotheses[k].position == h.position)
                        hypotheses[k] = SHypothesis{};
            }
        }
        bool first = true;
        for (const SHypothesis& h : hypotheses) {
            if (h.sectors < 8) continue;
            CFatRecPart variant = part;
            variant.rec.id = NextRecPartId();
            variant.params.fatSize = h.length;
            variant.params.fatCount = h.copies & 0xFF;
            variant.params.bits = h.bits;
            variant.params.fatPosition = 0;
            if (h.position < variant.rec.start) MoveFatCandidateBack(variant, variant.rec.start - h.position);
            variant.params.fatPosition = h.position - variant.rec.start;
            if (first) {
                m_candidates[ci] = variant;
                first = false;
            } else {
                AddCandidate(variant);
            }
        }
    }
}

bool CRFatAnalyzer::BootCandidates(SState& state, IRProgressSimple* progress) noexcept
{
    if (state.boots == nullptr) return true;
    ScopedSharedLock lock(state.boots->RWLock());
    for (uint32_t i = 0; i < state.boots->GetCount(); ++i) {
        progress->AddDone(kProgressBoot);
        if (progress->IsCanceled()) return false;
        const CSEFatPart* boot = state.boots->WriterItem(i);
        if (boot == nullptr) continue;
        CFatRecPart part{};
        part.params = boot->Params();
        part.rec.start = boot->position;
        part.rec.bootEvidence = 1;
        part.rec.sizeEstimate = part.params.volumeSize;
        part.rec.type = FatTypeOfBits(part.params.bits);
        part.rec.id = NextRecPartId();
        part.rec.match = kMatchNone;
        if (!StartPlausible(part.rec.start) || !LayoutPlausible(part.params)) continue;
        // Past the farthest folder found only a record its own volume
        // bears out is kept.
        if (m_evidenceLimit >= 0 && part.rec.start > m_evidenceLimit && !RecordReadsAsItsVolume(part)) continue;
        // A stored record whose layout no FAT has (a saved scan's, which
        // was not parsed here) is left, as the scanner leaves such a
        // sector: the volume is rebuilt from its other evidence.
        const uint32_t bits = part.params.bits;
        if ((bits == 12 || bits == 16 || bits == 32) && !FatLayoutPossible(part.params)) continue;
        part.rec.extent = m_driveSize - part.rec.start;
        // A backup record (FAT32's at the sector its BPB names, exFAT's at
        // sector 12) describes the volume that starts that far before it.
        PlaceBackupRecord(state, part);
        if (!RootFoldersAgree(state, part)) continue;
        if (FoldersFormattedOver(state, part, kNoRelation) >= 2) {
            KeepFormattedOverApart(state, part);
            continue;
        }
        AddCandidate(part);
    }
    return true;
}

void CRFatAnalyzer::ExFatFolderCandidates(SState& state) noexcept
{
    if (!state.haveDirs) return;
    for (const CFatRecPart& part : m_candidates)
        if (part.params.bits == kFatBitsExFat && part.rec.bootEvidence != 0) return;
    constexpr uint32_t kNaming = 32;    // folders whose subfolders vote, at most
    constexpr uint32_t kNamed = 8;      // subfolders of each
    constexpr uint32_t kPlaces = 1024;  // folders a subfolder may be, at most
    try {
        std::vector<int64_t> places;  // the exFAT folders' positions, sorted
        std::vector<const SDir*> naming;
        for (const SDir& dir : state.dirs) {
            if (!DirExFat(dir) || dir.position < 0) continue;
            if (places.size() < kPlaces) places.push_back(dir.position);
            if (naming.size() < kNaming && dir.dirClust != nullptr && dir.dirClust->Count() != 0)
                naming.push_back(&dir);
        }
        if (naming.empty() || places.size() < 2) return;
        struct SBest {
            int64_t zero = -1;
            uint32_t size = 0, votes = 0;
        } best;
        std::vector<int64_t> keys;
        for (uint32_t c = 512; c <= (32u << 20); c *= 2) {
            keys.clear();
            for (const SDir* dir : naming) {
                uint32_t named = 0;
                for (const uint32_t k : *dir->dirClust) {
                    if (k < 2 || ++named > kNamed) continue;
                    for (const int64_t q : places) {
                        int64_t offset, zero;
                        // The naming folder lies on a cluster of the same
                        // geometry, past cluster 1.
                        if (!Mul(int64_t(k), int64_t(c), offset) || q == dir->position ||
                            __builtin_sub_overflow(q, offset, &zero) || zero < 0 || (dir->position - zero) % c != 0 ||
                            dir->position - zero < 2 * int64_t(c))
                            continue;
                        keys.push_back(zero);
                    }
                }
            }
            std::sort(keys.begin(), keys.end());
            for (size_t i = 0; i < keys.size();) {
                size_t j = i;
                while (j < keys.size() && keys[j] == keys[i]) ++j;
                if (j - i >= 2 && j - i > best.votes) best = SBest{keys[i], c, uint32_t(j - i)};
                i = j;
            }
        }
        if (best.votes < 2 || !StartPlausible(best.zero)) return;
        CFatRecPart part{};
        part.rec.start = best.zero;
        part.rec.dirEvidence = best.votes;
        part.rec.extent = m_driveSize - best.zero;
        part.rec.sizeEstimate = part.rec.extent;
        part.rec.type = kFsTypeExFat;
        part.rec.id = NextRecPartId();
        part.rec.match = kMatchNone;
        part.params.bits = kFatBitsExFat;
        part.params.clusterSize = best.size;
        part.params.activeFat = 1;
        part.params.volumeSize = part.rec.extent;
        // Its root: the first folder on a cluster of it that no folder
        // names (0, a root to be chosen from the folders, when none is).
        std::vector<uint32_t> named;
        for (const SDir& dir : state.dirs)
            if (DirExFat(dir) && dir.dirClust != nullptr)
                named.insert(named.end(), dir.dirClust->begin(), dir.dirClust->end());
        std::sort(named.begin(), named.end());
        for (uint32_t i = state.FirstAtOrAfter(best.zero + 2 * int64_t(best.size)); i < state.dirs.Count(); ++i) {
            const SDir& dir = state.dirs[i];
            const int64_t rel = dir.position - best.zero;
            if (!DirExFat(dir) || rel % best.size != 0 || rel / best.size > 0xFFFFFFF) continue;
            const uint32_t k = uint32_t(rel / best.size);
            if (std::binary_search(named.begin(), named.end(), k)) continue;
            part.params.root = k;
            break;
        }
        m_candidates.Append(part);
    } catch (...) {
    }
}

bool CRFatAnalyzer::FatEntryFree(const CFatRecPart& part, uint32_t cluster) noexcept
{
    const uint32_t bits = part.params.bits;
    const int64_t offset = bits == 12 ? int64_t(cluster) * 3 / 2 : int64_t(cluster) * (bits / 8);
    int64_t at;
    if (part.params.fatSize <= 0 || offset + 4 > part.params.fatSize ||
        !Add(part.rec.start + part.params.fatPosition, offset, at))
        return false;
    uint8_t entry[4] = {};
    if (ReadDrive(at, entry, sizeof entry) != sizeof entry) return false;
    uint32_t value = Le32(entry, 0);
    if (bits == 12) value = (cluster & 1) != 0 ? (value >> 4) & 0xFFF : value & 0xFFF;
    if (bits == 16) value &= 0xFFFF;
    if (bits == 32) value &= 0x0FFFFFFF;
    return value == 0;
}

uint32_t CRFatAnalyzer::FoldersFormattedOver(SState& state, const CFatRecPart& part, int32_t relate) noexcept
{
    const uint32_t bits = part.params.bits;
    const bool exFat = bits == kFatBitsExFat;
    if (bits != 12 && bits != 16 && bits != 32 && !exFat) return 0;
    // The root as the record places it: a formatter's empty root holds no
    // entry the scan takes for a folder.
    int64_t rootAt;
    uint32_t rootBytes = part.params.rootSize != 0 ? part.params.rootSize : part.params.clusterSize;
    if (part.params.rootSize != 0 ? !Add(part.rec.start, part.params.root, rootAt)
                                  : !ClusterPosition(part, uint64_t(part.params.root), rootAt))
        return 0;
    std::vector<uint8_t> bytes(rootBytes < 65536 ? rootBytes : 65536);
    if (bytes.empty() || ReadDrive(rootAt, bytes.data(), uint32_t(bytes.size())) != bytes.size()) return 0;
    if (!RootNamesNothing(bytes.data(), uint32_t(bytes.size()), exFat)) return 0;
    // A formatter's exFAT root holds the bitmap's entry; a zeroed one is a
    // damaged root, not a new one.
    bool bitmap = !exFat;
    for (size_t at = 0; !bitmap && at + kFatDirEntrySize <= bytes.size(); at += kFatDirEntrySize)
        bitmap = bytes[at + kExEntryType] == (kExTypeInUse | kExCodeBitmap);
    if (!bitmap) return 0;
    int64_t heap, end;
    if (!ClusterPosition(part, 2, heap) || !Add(part.rec.start, part.rec.sizeEstimate, end)) return 0;
    const uint32_t rootCluster = bits == 32 ? uint32_t(part.params.root) : 0;
    uint32_t n = 0;
    for (uint32_t i = state.FirstAtOrAfter(heap); i < state.dirs.Count() && state.dirs[i].position < end; ++i) {
        const SDir& dir = state.dirs[i];
        if (dir.position == rootAt || DirExFat(dir) != exFat) continue;
        if (!exFat && dir.selfCluster == 0) {
            // A later cluster of a folder, in the record's data area.
            if (relate != kNoRelation && (dir.position - heap) % part.params.clusterSize == 0)
                state.SetRelation(dir, uint32_t(relate));
            continue;
        }
        if (!exFat) {
            int64_t at;
            if (dir.selfCluster < 2 || !ClusterPosition(part, dir.selfCluster, at) || at != dir.position) continue;
        }
        if (relate != kNoRelation) state.SetRelation(dir, uint32_t(relate));
        if (!exFat && dir.parentCluster != 0 && dir.parentCluster != rootCluster) continue;
        // A child of the root the record's FAT holds in use is the
        // record's own folder, its root damaged: no older volume.
        if (!exFat && !FatEntryFree(part, dir.selfCluster)) return 0;
        ++n;
    }
    return n;
}

void CRFatAnalyzer::KeepFormattedOverApart(SState& state, const CFatRecPart& part) noexcept
{
    // The folders' own candidate (no boot evidence, the same geometry)
    // comes before the record, so that their directories are tied to it.
    // A record merged into it (the record's backup, read before it) is
    // the new volume's: the folders' candidate keeps none, and no later
    // record merges into it.
    bool older = false;
    for (CFatRecPart& own : m_candidates) {
        if (own.rec.dirEvidence == 0 || !ComparePartCandidates(own, part)) continue;
        own.params.bits = part.params.bits;
        own.rec.type = part.rec.type;
        own.rec.bootEvidence = 0;
        m_formattedOver.Append(own.rec.id);
        if (!older) FoldersFormattedOver(state, part, int32_t(own.rec.id));
        older = true;
    }
    if (!older) {
        CFatRecPart old = part;
        old.rec.bootEvidence = 0;
        old.rec.id = NextRecPartId();
        old.params.root = 0;
        old.params.rootSize = 0;
        // Its own boot region and FAT are the record's now: it is read
        // from its clusters, from cluster 0's place on.
        old.params.fatSize = 0;
        old.params.fatPosition = 0;
        MoveFatCandidateBack(old, -old.params.zeroClusterOffset);
        old.rec.dirEvidence = FoldersFormattedOver(state, part, int32_t(old.rec.id));
        m_formattedOver.Append(old.rec.id);
        m_candidates.Append(old);
    }
    // Its empty root, read where it says, is the record's evidence of
    // folders: it outranks the older volume where the analysis matches a
    // listed volume at its place.
    CFatRecPart record = part;
    if (record.rec.dirEvidence == 0) record.rec.dirEvidence = 1;
    m_candidates.Append(record);
}

// A FAT12/16/32 record whose root names two or more subfolders, none of
// which the scan found where the record's layout puts it (a folder whose
// "." names that cluster), is left as the handler leaves it: read as it
// stands it would give every file other clusters. The volume is rebuilt
// from the folders themselves.
bool CRFatAnalyzer::RootFoldersAgree(const SState& state, const CFatRecPart& part) noexcept
{
    const uint32_t bits = part.params.bits;
    if (bits != 12 && bits != 16 && bits != 32) return true;
    const SDir* root = RootDirectory(state, part);
    if (root == nullptr || root->size == 0) return true;
    std::vector<uint8_t> bytes(root->size < 65536 ? root->size : 65536);
    if (ReadDrive(root->position, bytes.data(), uint32_t(bytes.size())) != bytes.size()) return true;
    uint32_t folders[kLayoutFoldersChecked];
    const uint32_t checked =
        RootSubfolderClusters(bytes.data(), uint32_t(bytes.size()), bits == 32, folders, kLayoutFoldersChecked);
    uint32_t agreed = 0;
    for (uint32_t n = 0; n < checked; ++n) {
        int64_t at;
        if (!ClusterPosition(part, folders[n], at)) continue;
        for (uint32_t i = state.FirstAtOrAfter(at); i < state.dirs.Count() && state.dirs[i].position == at; ++i)
            if (!DirExFat(state.dirs[i]) && state.dirs[i].selfCluster == folders[n]) {
                ++agreed;
                break;
            }
    }
    return LayoutStands(checked, agreed);
}

const CRFatAnalyzer::SDir* CRFatAnalyzer::RootDirectory(const SState& state, const CFatRecPart& part) noexcept
{
    if (!HasRoot(part) || part.params.bits == kFatBitsBitLocker) return nullptr;
    int64_t root;
    if (part.params.rootSize != 0) {
        if (!Add(part.rec.start, part.params.root, root)) return nullptr;
    } else if (!ClusterPosition(part, uint64_t(part.params.root), root)) {
        return nullptr;
    }
    const bool exFat = part.params.bits == kFatBitsExFat;
    for (uint32_t i = state.FirstAtOrAfter(root); i < state.dirs.Count() && state.dirs[i].position == root; ++i) {
        const SDir& dir = state.dirs[i];
        if (DirExFat(dir) == exFat && (exFat || dir.selfCluster == 0)) return &dir;
    }
    return nullptr;
}

int64_t CRFatAnalyzer::BackupDistance(const CFatRecPart& part, int64_t position) noexcept
{
    const int64_t sector =
        part.params.sectorSize >= 512 && part.params.sectorSize <= 4096 ? part.params.sectorSize : 512;
    if (part.params.bits == kFatBitsExFat) return kExFatBackupBootSector * sector;
    if (part.params.bits != 32) return 0;
    // The backup is a copy of the main record: its BPB names its own sector.
    uint8_t bpb[kBpb32BackupBootSector + 2] = {};
    if (ReadDrive(position, bpb, sizeof bpb) != sizeof bpb) return kFat32BackupBootSector * sector;
    const uint32_t backup = Le16(bpb, kBpb32BackupBootSector);
    return backup != 0 && backup != 0xFFFF ? int64_t(backup) * sector : 0;
}

void CRFatAnalyzer::PlaceBackupRecord(SState& state, CFatRecPart& part) noexcept
{
    if (!state.haveDirs || RootDirectory(state, part) != nullptr) return;
    const int64_t distance = BackupDistance(part, part.rec.start);
    if (distance <= 0 || part.rec.start < distance) return;
    CFatRecPart moved = part;
    moved.rec.start -= distance;
    moved.rec.extent += distance;
    if (RootDirectory(state, moved) != nullptr) part = moved;
}

void CRFatAnalyzer::ConfirmByRoot(SState& state) noexcept
{
    if (!state.haveDirs || state.relations == nullptr) return;
    for (CFatRecPart& part : m_candidates) {
        const SDir* dir = RootDirectory(state, part);
        if (dir == nullptr) continue;
        ++part.rec.dirEvidence;
        state.SetRelation(*dir, part.rec.id);
        if (dir->labelLength != 0) SetRecPartLabel(m_labels, part.rec, dir->label, dir->labelLength);
    }
}

bool CRFatAnalyzer::RecordReadsAsItsVolume(const CFatRecPart& part) noexcept
{
    const SFatParams& p = part.params;
    if (part.rec.bootEvidence == 0 || (p.bits != 12 && p.bits != 16 && p.bits != 32)) return false;
    uint8_t boot[512];
    SFatParams read;
    if (ReadDrive(part.rec.start, boot, sizeof boot) != sizeof boot ||
        !ParseFatBootSector(&read, CBufRef(boot, sizeof boot), true))
        return false;
    // A record merged with other evidence or moved from its backup is not
    // the sector at its start: only a record read as it lies is asked.
    if (read.bits != p.bits || read.clusterSize != p.clusterSize || read.zeroClusterOffset != p.zeroClusterOffset ||
        read.fatPosition != p.fatPosition || read.fatSize != p.fatSize || read.fatCount != p.fatCount ||
        read.root != p.root || read.rootSize != p.rootSize)
        return false;
    return FatsAsRecorded(part, boot) && (p.bits != 32 || Fat32RecordsAsRecorded(part, boot)) &&
           RootReadsAsFolder(part);
}

bool CRFatAnalyzer::FatsAsRecorded(const CFatRecPart& part, const uint8_t* boot) noexcept
{
    const SFatParams& p = part.params;
    const uint8_t media = boot[kBpbMedia];
    if (media < 0xF0 || p.fatCount == 0 || p.fatSize < 512) return false;
    uint8_t first[2][512];
    const uint32_t copies = p.fatCount < 2 ? p.fatCount : 2;
    for (uint32_t copy = 0; copy < copies; ++copy) {
        int64_t at;
        if (!Mul(int64_t(copy), p.fatSize, at) || !Add(at, p.fatPosition, at) || !Add(at, part.rec.start, at) ||
            ReadDrive(at, first[copy], 512) != 512)
            return false;
        const uint8_t* f = first[copy];
        uint32_t entry0, entry1;
        if (p.bits == 12) {
            entry0 = Le16(f, 0) & 0xFFF;
            entry1 = uint32_t(Le16(f, kFat12Entry1)) >> 4;
        } else if (p.bits == 16) {
            entry0 = Le16(f, 0);
            entry1 = Le16(f, kFat16Entry1) | kFat16Entry1Flags;
        } else {
            entry0 = Le32(f, 0) & kFat32EntryBits;
            entry1 = (Le32(f, kFat32Entry1) & kFat32EntryBits) | kFat32Entry1Flags;
        }
        const uint32_t mask = p.bits == 12 ? 0xFFF : p.bits == 16 ? 0xFFFF : kFat32EntryBits;
        if (entry0 != ((mask & ~0xFFu) | media) || entry1 < mask - 7) return false;
        if (copy != 0 && std::memcmp(f, first[0], 512) != 0) return false;
    }
    return true;
}

bool CRFatAnalyzer::Fat32RecordsAsRecorded(const CFatRecPart& part, const uint8_t* boot) noexcept
{
    const uint32_t sector =
        part.params.sectorSize >= 512 && part.params.sectorSize <= 4096 ? part.params.sectorSize : 512;
    const uint32_t backup = Le16(boot, kBpb32BackupBootSector);
    const uint32_t info = Le16(boot, kBpb32FsInfoSector);
    if (backup == 0 || backup == 0xFFFF || info == 0 || info == 0xFFFF || info == backup) return false;
    uint8_t copy[512], fsInfo[512];
    if (ReadDrive(part.rec.start + int64_t(backup) * sector, copy, sizeof copy) != sizeof copy ||
        std::memcmp(copy, boot, sizeof copy) != 0 ||
        ReadDrive(part.rec.start + int64_t(info) * sector, fsInfo, sizeof fsInfo) != sizeof fsInfo)
        return false;
    return Le32(fsInfo, kFsiLeadSignature) == 0x41615252 && Le32(fsInfo, kFsiStructSignature) == 0x61417272 &&
           Le32(fsInfo, kFsiTrailSignature) == 0xAA550000;
}

bool CRFatAnalyzer::RootReadsAsFolder(const CFatRecPart& part) noexcept
{
    const SFatParams& p = part.params;
    int64_t root;
    if (p.bits == 32 ? !ClusterPosition(part, uint64_t(p.root), root) || FatEntryFree(part, uint32_t(p.root))
                     : p.rootSize < 512 || !Add(part.rec.start, p.root, root))
        return false;
    uint8_t bytes[512];
    if (ReadDrive(root, bytes, sizeof bytes) != sizeof bytes || RootNamesNothing(bytes, sizeof bytes, false))
        return false;
    int64_t clusters = 0;
    if (p.clusterSize != 0 && p.volumeSize > p.zeroClusterOffset)
        clusters = (p.volumeSize - p.zeroClusterOffset) / p.clusterSize;
    if (clusters < 3) return false;
    CFatDirQuality quality(32, uint32_t(clusters - 1 < int64_t(UINT32_MAX) ? clusters - 1 : UINT32_MAX), false);
    CClusterList files;
    constexpr uint32_t kFilesChecked = 16;
    if (!quality.Evaluate(bytes, sizeof bytes, true, nullptr, &files, kFilesChecked, nullptr, 0) ||
        (!quality.HoldsOneFaultlessEntry() && quality.Quality() < 0))
        return false;
    for (const uint32_t cluster : files)
        if (FatEntryFree(part, cluster)) return false;
    return true;
}

void CRFatAnalyzer::DropUnconfirmed(SState& state) noexcept
{
    if ((state.request & kAnalyseKeepUnconfirmed) != 0 || !state.haveDirs) return;
    for (uint32_t ci = m_candidates.Count(); ci-- > 0;) {
        CFatRecPart& part = m_candidates[ci];
        if (part.rec.dirEvidence != 0 || part.params.bits == kFatBitsBitLocker) continue;
        int64_t fats;
        int64_t dataStart;
        if (!Mul(int64_t(part.params.fatCount), part.params.fatSize, fats) ||
            !Add(part.rec.start + part.params.fatPosition, fats, dataStart))
            dataStart = INT64_MAX;
        const int64_t end = part.rec.start + part.rec.sizeEstimate;
        const int64_t from = dataStart - int64_t(state.maxDirSize);
        bool kept = false;
        for (uint32_t i = state.FirstAtOrAfter(from < dataStart ? from : dataStart);
             !kept && i < state.dirs.Count() && state.dirs[i].position < end; ++i) {
            const SDir& dir = state.dirs[i];
            if (DirEnd(dir) <= dataStart) continue;
            const int32_t relation = state.Relation(dir);
            kept = relation == kNoRelation || relation == int32_t(part.rec.id);
        }
        // Else its root, read where the record says, is its evidence of
        // folders.
        if (!kept && RecordReadsAsItsVolume(part)) {
            part.rec.dirEvidence = 1;
            kept = true;
        }
        if (!kept) m_candidates.RemoveItems(ci, 1);
    }
}

void CRFatAnalyzer::TieDirectories(SState& state) noexcept
{
    if (!state.haveDirs || state.relations == nullptr) return;
    // The first candidate of each (cluster size, cluster 0), hashed, so
    // each directory finds the first candidate it lies in by one look-up
    // per cluster size.
    CCandidateIndex index;
    std::vector<uint32_t> sizes;
    if (!index.Init(m_candidates.Count())) return;
    for (uint32_t i = 0; i < m_candidates.Count(); ++i) {
        const uint32_t c = m_candidates[i].params.clusterSize;
        index.Add(c, ClusterZero(m_candidates[i]), i);
        if (std::find(sizes.begin(), sizes.end(), c) == sizes.end()) sizes.push_back(c);
    }
    // The (size, cluster 0) key of a directory for a size; false when the
    // directory gives none.
    const auto keyOf = [](const SDir& dir, uint32_t c, int64_t& zero) {
        int64_t offset;
        return dir.selfCluster != 0 && !DirExFat(dir) && Mul(int64_t(dir.selfCluster), int64_t(c), offset) &&
               !__builtin_sub_overflow(dir.position, offset, &zero);
    };
    for (uint32_t d = 0; d < state.dirs.Count(); ++d) {
        const SDir& dir = state.dirs[d];
        uint32_t first = UINT32_MAX;
        for (const uint32_t c : sizes) {
            int64_t zero;
            if (!keyOf(dir, c, zero)) continue;
            const uint32_t at = index.Find(c, zero);
            if (at < first) first = at;
        }
        if (first == UINT32_MAX) continue;
        CFatRecPart& part = m_candidates[first];
        state.SetRelation(dir, part.rec.id);
        if (part.rec.label[0] == 0 && dir.labelLength != 0)
            SetRecPartLabel(m_labels, part.rec, dir.label, dir.labelLength);
    }
}

namespace {

// The largest cluster a directory names: its own, its parent's and the
// first clusters of its entries, each read with both halves.
uint32_t HighestCluster(const CSEFatDir& dir) noexcept
{
    uint32_t highest = std::max({dir.maxCluster, dir.selfCluster, dir.parentCluster});
    for (const CClusterList* list : {dir.fileClust, dir.dirClust})
        if (list != nullptr)
            for (const uint32_t k : *list) highest = std::max(highest, k);
    return highest;
}

// The width a count of data clusters allows: FAT12 holds at most 4,084
// clusters, FAT16 65,524; a volume with more is FAT32.
uint32_t BitsOfClusterCount(uint64_t clusters) noexcept
{
    return clusters < uint64_t(kFat16MinClusters) ? 12 : clusters < uint64_t(kFat32MinClusters) ? 16 : 32;
}

// What the directories tell of 32-bit entries, gathered once for all the
// candidates whose width is not known: the directories that name a cluster
// whose high half is not zero (by the cluster 0 each cluster size puts
// their "." entry at, and by the candidate they are tied to), and the
// labelled directories without a "." entry (roots).
struct SWideSigns {
    struct SHigh {
        uint32_t clusterSize;
        int64_t zero;
        uint32_t highest;
        bool operator<(const SHigh& o) const noexcept
        {
            return clusterSize != o.clusterSize ? clusterSize < o.clusterSize : zero < o.zero;
        }
    };
    struct SRoot {
        int64_t position;
        int32_t relation;
    };
    std::vector<SHigh> high;  // sorted
    // Every directory with a "." entry, by the cluster 0 each cluster size
    // puts it at, with the highest cluster it lies in or its entries name
    // (those of a folder whose "." and ".." stand): a volume holds them
    // (sorted).
    std::vector<SHigh> selves;
    std::vector<std::pair<int32_t, uint32_t>> related;  // (candidate id, highest cluster)
    std::vector<SRoot> roots;

    // Whether the candidate's directories name a high cluster it has (one
    // of fewer than `clusters`), or its root lies in its data area.
    bool Show(const CFatRecPart& part, uint64_t clusters) const noexcept
    {
        const int64_t c = part.params.clusterSize;
        const int64_t zero = ClusterZero(part);
        const int32_t id = int32_t(part.rec.id);
        const SHigh key{uint32_t(c), zero, 0};
        for (auto at = std::lower_bound(high.begin(), high.end(), key); at != high.end() && !(key < *at); ++at)
            if (at->highest < clusters) return true;
        for (const auto& [owner, highest] : related)
            if (owner == id && highest < clusters) return true;
        for (const SRoot& root : roots) {
            const int64_t rel = root.position - zero;
            if (rel >= 2 * c && rel % c == 0 && uint64_t(rel / c) < clusters &&
                (root.relation == kNoRelation || root.relation == id))
                return true;
        }
        return false;
    }

    // The highest cluster the candidate's folders lie in or name, of those
    // whose "." entries lie where its geometry puts them; 0 when none does.
    uint32_t Reach(const CFatRecPart& part) const noexcept
    {
        const SHigh key{uint32_t(part.params.clusterSize), ClusterZero(part), 0};
        uint32_t reach = 0;
        for (auto at = std::lower_bound(selves.begin(), selves.end(), key); at != selves.end() && !(key < *at); ++at)
            reach = std::max(reach, at->highest);
        return reach;
    }
};

}  // namespace

// A candidate whose bits no FAT layout or boot record gave is FAT32 on any
// sign of 32-bit entries: a directory of it that names a cluster whose high
// half is not zero (FAT12/16 keep that half 0, and reading such a volume
// as one drops the half, which points every file at another's clusters), a
// root that is a cluster chain (it lies in the data area, not in the region
// before cluster 2), or the nearest FAT piece before its data of 32-bit
// entries. Otherwise the width is the wider of the one the clusters its
// folders reach need and that of that FAT piece.
void CRFatAnalyzer::InferBits(SState& state) noexcept
{
    bool unknown = false;
    for (const CFatRecPart& part : m_candidates) unknown |= part.params.bits == 0;
    if (!unknown) return;
    SWideSigns signs;
    try {
        for (uint32_t i = 0; state.haveDirs && i < state.dirs.Count(); ++i) {
            const SDir& dir = state.dirs[i];
            if (DirExFat(dir)) continue;
            if (dir.selfCluster == 0 && dir.labelLength != 0)
                signs.roots.push_back(SWideSigns::SRoot{dir.position, state.Relation(dir)});
            for (uint32_t c = 512; dir.selfCluster >= 2 && c <= 65536; c *= 2) {
                int64_t offset, zero;
                if (Mul(int64_t(dir.selfCluster), int64_t(c), offset) &&
                    !__builtin_sub_overflow(dir.position, offset, &zero))
                    signs.selves.push_back(SWideSigns::SHigh{c, zero, std::max(dir.selfCluster, dir.maxCluster)});
            }
            const uint32_t highest = HighestCluster(dir);
            if (highest <= 0xFFFF) continue;
            const int32_t relation = state.Relation(dir);
            if (relation >= 0) signs.related.emplace_back(relation, highest);
            for (uint32_t c = 512; dir.selfCluster != 0 && c <= 65536; c *= 2) {
                int64_t offset, zero;
                if (Mul(int64_t(dir.selfCluster), int64_t(c), offset) &&
                    !__builtin_sub_overflow(dir.position, offset, &zero))
                    signs.high.push_back(SWideSigns::SHigh{c, zero, highest});
            }
        }
    } catch (...) {
        signs = SWideSigns{};
    }
    std::sort(signs.high.begin(), signs.high.end());
    std::sort(signs.selves.begin(), signs.selves.end());
    for (CFatRecPart& part : m_candidates) {
        const int64_t c = part.params.clusterSize;
        if (part.params.bits != 0 || c == 0) continue;
        const uint64_t clusters = uint64_t(part.rec.extent > 0 ? part.rec.extent : 0) / uint64_t(c) + 2;
        const bool rootChain = part.params.rootSize == 0 && part.params.root != 0;
        // The clusters its data reaches, by the size estimate and by the
        // highest cluster its folders lie in or name (clusters 2 to that
        // one), need at least their width; a piece of its FAT may show a
        // wider one.
        const uint32_t reach = signs.Reach(part);
        const uint64_t n =
            std::max<uint64_t>(uint64_t(part.rec.sizeEstimate > 0 ? part.rec.sizeEstimate : 0) / uint64_t(c),
                               reach >= 2 && reach < clusters ? reach - 1 : 0);
        const uint32_t pieceBits = NearestFatPieceBits(part, clusters);
        const uint32_t roomBits = RoomBeforeDataBits(part);
        const bool wide = rootChain || pieceBits == 32 || roomBits == 32 || signs.Show(part, clusters);
        part.params.bits = wide ? 32 : std::max({BitsOfClusterCount(n), pieceBits == 16 ? 16u : 12u, roomBits});
    }
}

uint32_t CRFatAnalyzer::RoomBeforeDataBits(const CFatRecPart& part) const noexcept
{
    const int64_t c = part.params.clusterSize;
    const int64_t data = ClusterZero(part) + 2 * c;
    // The most a formatter puts before the data of a width: reserved
    // sectors (64 KiB), two FATs of its most entries, a root of 1,024
    // entries and a cluster of alignment.
    const auto most = [c](int64_t entryBytesTimesTwo, int64_t entries) {
        return (int64_t(64) << 10) + entries * entryBytesTimesTwo + (int64_t(32) << 10) + c;
    };
    uint32_t bits = 0;
    for (const CFatRecPart& record : m_candidates) {
        if (record.rec.bootEvidence == 0 || record.rec.start >= data || record.params.volumeSize <= 0 ||
            data - record.rec.start >= record.params.volumeSize)
            continue;
        const int64_t room = data - record.rec.start;
        // Two FATs: 3 bytes an entry pair for FAT12 (1.5 each, twice), 4
        // bytes an entry for FAT16 (2 each, twice).
        const uint32_t b = room > most(4, kFat32MinClusters + 2) ? 32 : room > most(3, kFat16MinClusters + 2) ? 16 : 12;
        bits = std::max(bits, b);
    }
    return bits;
}

uint32_t CRFatAnalyzer::NearestFatPieceBits(const CFatRecPart& part, uint64_t clusters) const noexcept
{
    // The FAT lies before the data: its nearest piece there tells the
    // width of its entries, when it lies within the room two copies of
    // this many clusters and a few MiB of reserved sectors take.
    const int64_t data = ClusterZero(part) + 2 * int64_t(part.params.clusterSize);
    const SFatStart* nearest = nullptr;
    for (const SFatStart& g : m_fatStarts)
        if (g.position < data && g.position + int64_t(g.length) <= data &&
            (nearest == nullptr || g.position > nearest->position))
            nearest = &g;
    const int64_t room = int64_t(std::min<uint64_t>(clusters, 0x10000000)) * 8 + (int64_t(4) << 20);
    return nearest != nullptr && data - nearest->position <= room ? nearest->bits : 0;
}

bool CRFatAnalyzer::TieFoundFiles(SState& state, IRProgressSimple* progress) noexcept
{
    if (!state.haveDirs || state.files == nullptr || state.relations == nullptr) return true;
    const uint32_t n = m_candidates.Count();
    CADynArray<uint32_t> counts;
    if (n != 0 && !counts.MakeRoom(0, n)) return true;
    CProgressBatch batch(progress, 0);
    for (const SDir& dir : state.dirs) {
        if (!batch.Step()) return false;
        if (dir.fileClust == nullptr || dir.fileClust->Count() == 0) continue;
        const int32_t known = state.Relation(dir);
        const int32_t relation = ClaimFoundFiles(
            known, m_candidates, *dir.fileClust, dir.fileClust->Count(), *state.files, counts.begin(),
            [](const CFatRecPart& part, uint32_t k, int64_t& at) noexcept { return ClusterPosition(part, k, at); });
        if (known == kNoRelation && relation != kNoRelation) state.SetRelation(dir, uint32_t(relation));
    }
    return true;
}

bool CRFatAnalyzer::Analyse(uint32_t request, IRProgressSimple* progress) noexcept
{
    m_evidenceLimit = 0;
    m_candidates.RemoveAll();
    m_fatStarts.RemoveAll();
    m_formattedOver.RemoveAll();
    IRScanItems* items = Source();
    if (items == nullptr) return false;
    m_driveSize = DriveSize();
    auto* state = new (std::nothrow) SState;
    if (state == nullptr) return false;
    state->request = request;
    state->fats = SourceGroup<CSGFatFats>(kFatFatsGroupId);
    state->boots = SourceGroup<CSGFatParts>(kFatPartsGroupId);
    state->relations = SourceGroup<CScanGroupFilePartRel>(kFilePartRelationsGroupId);
    state->files = SourceGroup<CScanGroupFileTypes>(kFileTypeGroupId);
    auto* dirs = SourceGroup<CSGFatDirs>(kFatDirsGroupId);
    if (dirs != nullptr) {
        dirs->RWLock().LockShared();
        state->haveDirs = true;
        uint32_t count = dirs->GetCount();
        while (count != 0 && dirs->WriterItem(count - 1) == nullptr) --count;
        state->dirs.count = count;
        state->dirs.items = state->dirs.count != 0 ? dirs->WriterItem(0) : nullptr;
        for (const CSEFatDir& dir : state->dirs)
            if (dir.size > state->maxDirSize) state->maxDirSize = dir.size;
    }
    bool ok = CollectFatStarts(*state, progress) && !progress->IsCanceled();
    ok = ok && DirectoryCandidates(*state, progress) && !progress->IsCanceled();
    if (ok) {
        RootDirectories(*state);
        FatLayouts(*state);
        const bool boots = BootCandidates(*state, progress);
        ExFatFolderCandidates(*state);
        ConfirmByRoot(*state);
        DropUnconfirmed(*state);
        TieDirectories(*state);
        InferBits(*state);
        ok = TieFoundFiles(*state, progress) && boots && !progress->IsCanceled();
    }
    if (dirs != nullptr) dirs->RWLock().UnlockShared();
    delete state;
    return ok;
}

bool CRFatAnalyzer::ReadExisting(IRInfos* infos, int64_t start, CFatRecPart& out) noexcept
{
    out = CFatRecPart{};
    if (!ExchangeFatParamsEx(out.params, infos, nullptr)) return false;
    out.rec.start = start;
    out.rec.bootEvidence = 1;
    out.rec.sizeEstimate = out.params.volumeSize;
    out.rec.type = FatTypeOfBits(out.params.bits);
    out.rec.match = kMatchNone;
    return true;
}

bool CRFatAnalyzer::WriteParams(const CFatRecPart& part, IRInfosRW* infos) noexcept
{
    SFatParams params = part.params;
    return ExchangeFatParams(params, nullptr, infos);
}

void CRFatAnalyzer::MakeBlank(CFatRecPart& part) noexcept
{
    part = CFatRecPart{};
    part.rec.type = kFsTypeFat32;
    part.params.bits = 0;
    part.params.clusterSize = 512;
    part.params.activeFat = 1;
}

CRFsAnalyzer* CreateFatAnalyzer(IRInterface* source, CRFsHandler* owner) noexcept
{
    if (source == nullptr) return nullptr;
    return new (std::nothrow) CRFatAnalyzer(static_cast<IRScanItems*>(source), owner, u"FAT");
}
