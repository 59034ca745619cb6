#include "engine/drives/raid_reconstructor.h"

#include <atomic>
#include <cstring>
#include <new>

#include "engine/drives/drive_array.h"
#include "engine/io/irio.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/critical_section.h"
#include "engine/runtime/dyn_array.h"
#include "engine/runtime/hash_map.h"
#include "engine/runtime/io_status.h"
#include "engine/runtime/status_codes.h"

namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kChunk = 128 * 1024;
constexpr uint32_t kRanked = 32;
constexpr uint32_t kOutOfMemory128K = 0xA17C140C;

struct Alignment {
    uint32_t count;
    uint32_t base;
    uint32_t offsets[kRaidReconstructMaxMembers];
};

struct AlignmentRule {
    static uint32_t Hash(const Alignment& a) noexcept
    {
        uint32_t h = 0;
        for (uint32_t i = 0; i < a.count && i < kRaidReconstructMaxMembers; ++i) h ^= a.offsets[i];
        return h;
    }
    static bool Equal(const Alignment& a, const Alignment& b) noexcept
    {
        return a.count == b.count && std::memcmp(a.offsets, b.offsets, a.count * sizeof(uint32_t)) == 0;
    }
};

struct Ranked {
    Alignment alignment;
    uint32_t hits;
};

// Progress totals and done counts are signed 64-bit: they saturate at the
// largest signed value.
constexpr uint64_t kProgressCeiling = uint64_t(INT64_MAX);

uint64_t SaturatingAdd(uint64_t a, uint64_t b) noexcept
{
    uint64_t sum;
    return __builtin_add_overflow(a, b, &sum) || sum > kProgressCeiling ? kProgressCeiling : sum;
}

uint64_t SaturatingMul(uint64_t a, uint64_t b) noexcept
{
    uint64_t product;
    return __builtin_mul_overflow(a, b, &product) || product > kProgressCeiling ? kProgressCeiling : product;
}

class CRRaidReconstructor;

class CProgressPart final : public CRProgressSimplePart {
public:
    CProgressPart(IRInterface* owner, CRIoStatus* status, const std::atomic<uint64_t>* scanned) noexcept
        : CRProgressSimplePart(owner, 0), m_status(status), m_scanned(scanned)
    {
    }
    void Cancel() noexcept override
    {
        CRProgressSimplePart::Cancel();
        CRIoStatus::RequestCancel(m_status);
    }
    // DI_SIZE: the bytes of each member scanned so far.
    uint32_t GetInfoSize(InfoId id) noexcept override
    {
        return id == DI_SIZE ? uint32_t(sizeof(uint64_t)) : CRProgressSimplePart::GetInfoSize(id);
    }
    bool GetInfo(InfoId id, CBufRef buffer) noexcept override
    {
        if (id != DI_SIZE) return CRProgressSimplePart::GetInfo(id, buffer);
        if (buffer.data == nullptr) return true;
        if (buffer.size < sizeof(uint64_t)) return false;
        const uint64_t scanned = m_scanned->load();
        std::memcpy(buffer.data, &scanned, sizeof scanned);
        return true;
    }
    // Done counts stay below the total's ceiling.
    void AddDoneSaturating(uint64_t amount) noexcept
    {
        const uint64_t done = GetDone() < 0 ? 0 : uint64_t(GetDone());
        if (amount > kProgressCeiling) amount = kProgressCeiling;
        AddDone(int64_t(done > kProgressCeiling - amount ? kProgressCeiling - done : amount));
    }

private:
    CRIoStatus* m_status;
    const std::atomic<uint64_t>* m_scanned;
};

class CRRaidReconstructor final : public CTRObjWithIfs<IRRaidReconstructor, IRRaidRecognizedOffsets> {
public:
    explicit CRRaidReconstructor(IRObj* driveObject) noexcept : m_progress(static_cast<IRObj*>(this), &m_io, &m_scanned)
    {
        SetRedirect(driveObject, -1, kRedirectLocalThenForward);
    }
    ~CRRaidReconstructor() override
    {
        m_section.lock();  // waits for a running scan
        m_section.unlock();
        m_hits.Destroy();
    }

    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        if (id == IID_IRRaidReconstructor) return PartOf<IRRaidReconstructor>();
        if (id == IID_IRRaidRecognizedOffsets) return PartOf<IRRaidRecognizedOffsets>();
        if (id == IID_IRProgressRaidReconstructor) return &m_progress;
        return CRObj::GetInterface(id);
    }

    void GetScanParams(RaidScanParams* params) noexcept override
    {
        if (params != nullptr) *params = RaidScanParams{m_limit, m_factor};
    }
    uint32_t SetScanParams(const RaidScanParams& params) noexcept override
    {
        m_limit = params.limit < kSector ? kSector : params.limit;
        m_factor = params.factor < 3 ? 2 : params.factor;
        return params.factor;
    }
    void Run(uint32_t* status) noexcept override;

    uint32_t GetMemberCount() noexcept override { return m_memberCount; }
    uint32_t GetCandidateCount() noexcept override
    {
        ScopedSpinLock lock(&m_rankedLock);
        return m_ranked.Count();
    }
    uint32_t GetCandidate(uint32_t index, uint32_t* hits, RaidMemberOffset* entries, uint32_t room) noexcept override
    {
        ScopedSpinLock lock(&m_rankedLock);
        if (index >= m_ranked.Count() || room == 0 || entries == nullptr) return 0;
        const Ranked& entry = m_ranked[index];
        if (hits != nullptr) *hits = entry.hits;
        const uint32_t n = room < entry.alignment.count ? room : entry.alignment.count;
        for (uint32_t k = 0; k < n; ++k)
            entries[k] =
                RaidMemberOffset{m_indices[k], (int64_t(entry.alignment.base) + entry.alignment.offsets[k]) * kSector};
        return n;
    }

private:
    bool SearchAlignments(uint32_t oldCount) noexcept;
    bool RecordAlignment(const uint32_t* positions) noexcept;
    bool Holds(const Alignment& a, uint32_t base) const noexcept
    {
        uint32_t x = 0;
        for (uint32_t j = 0; j + 1 < a.count; ++j) x ^= m_signatures[j][base + a.offsets[j]];
        return x == m_signatures[a.count - 1][base + a.offsets[a.count - 1]];
    }

    CProgressPart m_progress;
    uint64_t m_limit = UINT64_MAX;
    uint32_t m_factor = 16;
    CriticalSection m_section;
    CRIoStatus m_io;
    std::atomic<uint64_t> m_scanned{0};  // read by the progress part on other threads
    uint32_t m_memberCount = 0;
    uint32_t m_indices[kRaidReconstructMaxMembers] = {};
    CADynArray<uint32_t> m_signatures[kRaidReconstructMaxMembers];
    CTHashMap<Alignment, uint32_t, AlignmentRule> m_hits{117, 10};
    CADynArray<Ranked> m_ranked;
    uint32_t m_lastRankedHits = 0;
    SpinLockWord m_rankedLock{0};
};

void CRRaidReconstructor::Run(uint32_t* out) noexcept
{
    uint32_t status = kStatusInvalidParameter;
    auto* array = static_cast<IRDriveArray*>(QueryInterface(IID_IRDriveArray));
    auto* infos = static_cast<IRInfos*>(QueryInterface(IID_IRInfos));
    IRIO* members[kRaidReconstructMaxMembers] = {};
    uint32_t memberCount = 0;
    CInfoBytes parentBytes(infos, DI_PARENTS);
    const uint32_t n = parentBytes.Count() / 4;
    uint64_t limit = m_limit;
    if (array != nullptr && infos != nullptr && n > 2 && n < kRaidReconstructMaxMembers) {
        for (uint32_t i = 0; i < n; ++i) {
            status = kStatusInvalidParameter;
            int32_t index;
            std::memcpy(&index, parentBytes.Data() + 4 * i, 4);
            auto* parentInfos = static_cast<IRInfos*>(array->GetObject(nullptr, index, IID_IRInfos));
            const bool empty = parentInfos == nullptr || parentInfos->GetInfoSize(DI_IS_EMPTY_OBJ) != kInfoSizeAbsent;
            if (parentInfos != nullptr) parentInfos->Release();
            if (empty) break;
            auto* io = static_cast<IRIO*>(array->GetObject(nullptr, index, IID_IRIO));
            if (io == nullptr) break;
            members[memberCount++] = io;
            const int64_t size = io->GetSize();
            if (size >= 0 && uint64_t(size) < limit) limit = uint64_t(size);
            if (limit == 0) break;
            status = kStatusInProgress;
        }
    }
    if (status == kStatusInProgress) {
        ScopedCriticalSectionLock lock(m_section);
        m_scanned.store(0);
        m_memberCount = 0;
        for (auto& list : m_signatures) list.RemoveAll();
        m_hits.RemoveAll();
        {
            ScopedSpinLock rankedLock(&m_rankedLock);
            m_ranked.RemoveAll();
            m_lastRankedHits = 0;
        }
        m_memberCount = n;
        for (uint32_t i = 0; i < kRaidReconstructMaxMembers; ++i) m_indices[i] = 0;
        std::memcpy(m_indices, parentBytes.Data(), n * 4);
        CRIoStatus::ClearError(&m_io);
        m_io.cancelRequested.store(false);
        // S^(n-1) + 1000 n, saturated: the product overflows on real disks.
        const uint64_t sectors = limit / kSector;
        uint64_t total = 1;
        for (uint32_t i = 0; i + 1 < n; ++i) total = SaturatingMul(total, sectors);
        m_progress.Start(kOpCodeRaidReconstruct, int64_t(SaturatingAdd(total, 1000ull * n)));
        auto* buffer = static_cast<uint8_t*>(std::malloc(kChunk));
        if (buffer == nullptr) status = kOutOfMemory128K;
        while (buffer != nullptr && !CRIoStatus::IsCancelRequested(&m_io) && status == kStatusInProgress &&
               m_scanned.load() < limit) {
            const uint64_t scanned = m_scanned.load();
            uint64_t chunk = limit - scanned < kChunk ? limit - scanned : kChunk;
            if (chunk < kSector) break;
            chunk -= chunk % kSector;
            const uint32_t oldCount = m_signatures[0].Count();
            for (uint32_t i = 0; i < n && status == kStatusInProgress; ++i) {
                const uint32_t got = members[i]->Read(buffer, int64_t(scanned), uint32_t(chunk), &m_io);
                if (got < chunk) {
                    status = m_io.statusCode == 0 || m_io.statusCode == kStatusInProgress ? kStatusReadFailed
                                                                                          : m_io.statusCode;
                    break;
                }
                for (uint32_t s = 0; s < chunk / kSector; ++s) {
                    uint32_t signature = 0;
                    for (uint32_t w = 0; w < kSector / 4; ++w) {
                        uint32_t word;
                        std::memcpy(&word, buffer + s * kSector + w * 4, 4);
                        signature ^= word;
                    }
                    if (!m_signatures[i].Append(signature)) {
                        status = kStatusOutOfMemory;
                        break;
                    }
                }
                m_progress.AddDoneSaturating(chunk * 1000 / limit);
            }
            if (status != kStatusInProgress) break;
            m_scanned.store(scanned + chunk);
            if (CRIoStatus::IsCancelRequested(&m_io)) break;
            if (!SearchAlignments(oldCount)) status = kStatusSuccess;
        }
        std::free(buffer);
    }
    for (uint32_t i = 0; i < memberCount; ++i) members[i]->Release();
    if (array != nullptr) array->Release();
    if (infos != nullptr) infos->Release();
    if (CRIoStatus::IsCancelRequested(&m_io)) status = kStatusCancelled;
    m_progress.SetState(status);
    if (out != nullptr) *out = status;
}

bool CRRaidReconstructor::SearchAlignments(uint32_t a) noexcept
{
    const uint32_t n = m_memberCount;
    const uint32_t b = m_signatures[0].Count();
    if (a >= b) return true;
    uint32_t from[kRaidReconstructMaxMembers], to[kRaidReconstructMaxMembers], pos[kRaidReconstructMaxMembers];
    auto nextUsable = [&](uint32_t j, uint32_t p) {
        while (p < to[j] && m_signatures[j][p] == 0) ++p;
        return p;
    };
    for (uint32_t i = 0; i < n; ++i) {
        bool usable = true;
        for (uint32_t j = 0; j < n && usable; ++j) {
            from[j] = j < i ? 0 : (j == i ? a : 0);
            to[j] = j < i ? a : b;
            from[j] = nextUsable(j, from[j]);
            pos[j] = from[j];
            usable = from[j] < to[j];
        }
        if (!usable) continue;
        for (;;) {
            uint32_t x = 0;
            for (uint32_t j = 0; j + 1 < n; ++j) x ^= m_signatures[j][pos[j]];
            if (x == m_signatures[n - 1][pos[n - 1]] && !RecordAlignment(pos)) return false;
            uint32_t digit = 0;
            for (; digit < n; ++digit) {
                pos[digit] = nextUsable(digit, pos[digit] + 1);
                if (pos[digit] < to[digit]) break;
                pos[digit] = from[digit];
                m_progress.AddDoneSaturating(1);
                if (CRIoStatus::IsCancelRequested(&m_io)) return true;
            }
            if (digit == n) break;
        }
    }
    return true;
}

bool CRRaidReconstructor::RecordAlignment(const uint32_t* positions) noexcept
{
    const uint32_t n = m_memberCount;
    Alignment alignment{};
    alignment.count = n;
    uint32_t base = positions[0];
    for (uint32_t j = 1; j < n; ++j) base = positions[j] < base ? positions[j] : base;
    for (uint32_t j = 0; j < n; ++j) alignment.offsets[j] = positions[j] - base;
    alignment.base = base;
    uint32_t hits;
    if (uint32_t* known = m_hits.Find(alignment)) {
        hits = ++*known;
    } else {
        while (alignment.base > 0 && Holds(alignment, alignment.base - 1)) --alignment.base;
        if (m_hits.Set(alignment, 1u) == nullptr) return true;
        hits = 1;
    }
    if (m_ranked.Count() == kRanked && hits <= m_lastRankedHits) return true;
    ScopedSpinLock lock(&m_rankedLock);
    // The first entry whose count does not exceed the new one.
    uint32_t low = 0, high = m_ranked.Count();
    while (low < high) {
        const uint32_t mid = (low + high) / 2;
        if (m_ranked[mid].hits > hits)
            low = mid + 1;
        else
            high = mid;
    }
    uint32_t existing = m_ranked.Count();
    for (uint32_t k = 0; k < m_ranked.Count(); ++k) {
        if (AlignmentRule::Equal(m_ranked[k].alignment, alignment)) {
            existing = k;
            break;
        }
    }
    Ranked entry{alignment, hits};
    if (existing != m_ranked.Count()) {
        entry.alignment.base =
            m_ranked[existing].alignment.base < alignment.base ? m_ranked[existing].alignment.base : alignment.base;
        m_ranked.RemoveItems(existing, 1);
        if (low > existing) --low;
    }
    m_ranked.InsertItems(&entry, low, 1);
    if (m_ranked.Count() > kRanked) m_ranked.RemoveItems(kRanked, m_ranked.Count() - kRanked);
    m_lastRankedHits = m_ranked[m_ranked.Count() - 1].hits;
    if (m_ranked.Count() == 1) return m_ranked[0].hits < m_factor;
    return uint64_t(m_ranked[0].hits) < uint64_t(m_ranked[1].hits) * m_factor;
}

}  // namespace

IRRaidReconstructor* CreateRaidReconstructor(IRObj* driveObject) noexcept
{
    auto* object = new (std::nothrow) CRRaidReconstructor(driveObject);
    if (object == nullptr) return nullptr;
    auto* answer = static_cast<IRRaidReconstructor*>(object->QueryInterface(IID_IRRaidReconstructor));
    object->Release();
    return answer;
}
