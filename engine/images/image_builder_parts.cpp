/*
 * Keeps two sets of progress figures in step, the current object's counters held here and the
 * overall ones in the base class, and works out block and region geometry for imaging. BeginObject
 * resets the object's counters; SetTotal, AddTotal and AddDone then change them and pass the same
 * change to the base. Counters, ticks and the start flag share the base's lock, while the list of
 * I/O records that Cancel flags has its own. FullObjectLayout and MergeHeadRegion are plain
 * calculations that touch none of this state.
 */
#include "engine/images/image_builder_parts.h"

#include <algorithm>
#include <cstring>

#include "engine/objects/info_id.h"
#include "engine/runtime/time_calendar.h"

namespace {

constexpr uint32_t kMinFullBlock = 256 * 1024;
constexpr uint32_t kMaxFullBlock = 16 * 1024 * 1024;

// Copies bytewise, so the buffer needs no alignment; a larger buffer is accepted and only its
// first four bytes change.
bool PutDword(CBufRef buffer, uint32_t value) noexcept
{
    if (buffer.data == nullptr || buffer.size < 4) return false;
    std::memcpy(buffer.data, &value, 4);
    return true;
}

}  // namespace

uint32_t CKsiImageBuilderProgress::GetInfoSize(InfoId id) noexcept
{
    if (id == DI_OP_IDX || id == DI_ARR_IDX) return 4;
    // Absent until SetTicks has run, matching GetInfo, which fails for this id in the same state.
    if (id == DI_REAL_TOTAL_DUR) return BuildStarted() ? 4 : kInfoSizeAbsent;
    return CRProgressSimplePart::GetInfoSize(id);
}

bool CKsiImageBuilderProgress::GetInfo(InfoId id, CBufRef buffer) noexcept
{
    if (id == DI_OP_IDX) return PutDword(buffer, ObjectIndex());
    if (id == DI_ARR_IDX) return PutDword(buffer, static_cast<uint32_t>(DriveIndex()));
    if (id == DI_REAL_TOTAL_DUR) {
        uint32_t start, end;
        bool started;
        {
            ScopedSpinLock lock(GetLock());
            start = m_startTick;
            end = m_endTick;
            started = m_started;
        }
        if (!started) return false;
        // An end of 0 means the build still runs, so the current tick is used. Unsigned
        // subtraction survives a wrap of the 32-bit counter: start 0xFFFFFFF0 and end 0x10 give 32
        // ms.
        return PutDword(buffer, (end != 0 ? end : GetTickMs()) - start);
    }
    return CRProgressSimplePart::GetInfo(id, buffer);
}

uint16_t CKsiImageBuilderProgress::GetOpProgress() noexcept
{
    uint64_t done, total;
    {
        ScopedSpinLock lock(GetLock());
        done = m_objectDone;
        total = m_objectTotal;
    }
    if (total == 0) return 0;
    if (done >= total) return 0xFFFF;
    // A fraction in steps of 1/65536: 1 of 4 bytes gives 0x4000. The 128-bit shift keeps bits that
    // 64 bits would lose once done reaches 2^48, and as done is below total here, the quotient
    // fits 16 bits.
    return static_cast<uint16_t>((static_cast<unsigned __int128>(done) << 16) / total);
}

void CKsiImageBuilderProgress::Cancel() noexcept
{
    CRProgressSimplePart::Cancel();
    ScopedSpinLock lock(&m_cancelLock);
    for (CRIoStatus* record : m_cancelRecords) CRIoStatus::RequestCancel(record);
}

void CKsiImageBuilderProgress::SetTotal(int64_t total) noexcept
{
    int64_t previous;
    {
        ScopedSpinLock lock(GetLock());
        // Read and replaced under one hold of the lock, so concurrent calls each measure from the
        // value the other left and their differences add up. Going from 100 to 70 moves the
        // overall total by -30.
        previous = static_cast<int64_t>(m_objectTotal);
        m_objectTotal = static_cast<uint64_t>(total);
    }
    CRProgressSimplePart::AddTotal(total - previous);
}

void CKsiImageBuilderProgress::AddTotal(int64_t amount) noexcept
{
    {
        ScopedSpinLock lock(GetLock());
        m_objectTotal += static_cast<uint64_t>(amount);
    }
    CRProgressSimplePart::AddTotal(amount);
}

int64_t CKsiImageBuilderProgress::GetDone() noexcept { return static_cast<int64_t>(ObjectDone()); }

void CKsiImageBuilderProgress::AddDone(int64_t amount) noexcept
{
    {
        ScopedSpinLock lock(GetLock());
        m_objectDone += static_cast<uint64_t>(amount);
    }
    CRProgressSimplePart::AddDone(amount);
}

void CKsiImageBuilderProgress::BeginObject(uint32_t opCode, uint32_t index, int32_t driveIndex, uint64_t total) noexcept
{
    // The operation code changes through Start's sibling: keep the overall
    // figures and only swap the code.
    ScopedSpinLock lock(GetLock());
    m_objectIndex = index;
    m_driveIndex = driveIndex;
    m_objectDone = 0;
    // The overall total does not move here; a later SetTotal shifts it by the difference from this
    // value.
    m_objectTotal = total;
    SetOpCodeHeld(opCode);
}

void CKsiImageBuilderProgress::SetTicks(uint32_t start, uint32_t end) noexcept
{
    ScopedSpinLock lock(GetLock());
    m_startTick = start;
    m_endTick = end;
    // A separate flag, because 0 is a possible start tick.
    m_started = true;
}

void CKsiImageBuilderProgress::SetEndTick(uint32_t end) noexcept
{
    ScopedSpinLock lock(GetLock());
    // A tick count of 0 would read as "still running".
    m_endTick = end != 0 ? end : 1;
}

bool CKsiImageBuilderProgress::BuildStarted() noexcept
{
    ScopedSpinLock lock(GetLock());
    return m_started;
}

void CKsiImageBuilderProgress::RegisterCancel(CRIoStatus* record) noexcept
{
    const bool canceled = IsCanceled();
    ScopedSpinLock lock(&m_cancelLock);
    if (canceled) CRIoStatus::RequestCancel(record);
    m_cancelRecords.push_back(record);
}

// Takes the lock Cancel holds during its walk, so after the return Cancel no longer reaches the
// record and its owner may destroy it. An unknown record changes nothing.
void CKsiImageBuilderProgress::UnregisterCancel(CRIoStatus* record) noexcept
{
    ScopedSpinLock lock(&m_cancelLock);
    m_cancelRecords.erase(std::remove(m_cancelRecords.begin(), m_cancelRecords.end(), record), m_cancelRecords.end());
}

uint32_t CKsiImageBuilderProgress::ObjectIndex() noexcept
{
    ScopedSpinLock lock(GetLock());
    return m_objectIndex;
}

int32_t CKsiImageBuilderProgress::DriveIndex() noexcept
{
    ScopedSpinLock lock(GetLock());
    return m_driveIndex;
}

uint64_t CKsiImageBuilderProgress::ObjectDone() noexcept
{
    ScopedSpinLock lock(GetLock());
    return m_objectDone;
}

uint64_t CKsiImageBuilderProgress::ObjectTotal() noexcept
{
    ScopedSpinLock lock(GetLock());
    return m_objectTotal;
}

FramedObjectLayout FullObjectLayout(uint64_t objectSize, bool withMacs, uint32_t mapBlockSize,
                                    int64_t mapTotalSize) noexcept
{
    const uint64_t k = withMacs ? 120 : 88;
    // The product in 128 bits: no object size can overflow it.
    const uint64_t t = static_cast<uint64_t>((static_cast<unsigned __int128>(k) * objectSize) >> 30);
    // For 4 TiB without MACs, t is 88 x 4096 = 360448, so the block doubles once, from 262144 to
    // 524288. Doubling stops at 16 MiB even when t is larger.
    uint32_t block = kMinFullBlock;
    while (block < t && block < kMaxFullBlock) block *= 2;
    uint32_t unit = 0;
    int64_t start = 0;
    if (mapBlockSize != 0) {
        unit = mapBlockSize;
        if (mapTotalSize > 0) {
            // Moves the start back so that a unit boundary falls on the object's end: a total of
            // 10000 with blocks of 4096 leaves 1808, so the start is -2288 and three units end at
            // 10000.
            const int64_t rest = mapTotalSize % mapBlockSize;
            start = rest != 0 ? rest - int64_t(mapBlockSize) : 0;
        }
        // Rounding comes after the cap, so the result can exceed 16 MiB and need not be a power of
        // two: 262144 with a unit of 196608 becomes 393216.
        if (block % unit != 0) block = (block / unit + 1) * unit;
    }
    FramedObjectLayout layout;
    layout.sizes = FramedObjectLayout::Sizes(block, unit);
    layout.start = start;
    layout.objectSize = objectSize;
    return layout;
}

// The regions must be sorted by offset, since only the direct neighbour is compared. Head 100 with
// {50,100}, {150,10}, {400,10} grows to 150, then to 160 because touching counts as overlap, and
// stops before 400. An empty list ends up with the head alone.
void MergeHeadRegion(std::vector<LayoutRegion>* regions, uint64_t head) noexcept
{
    regions->insert(regions->begin(), LayoutRegion{0, head});
    while (regions->size() >= 2) {
        LayoutRegion& first = (*regions)[0];
        const LayoutRegion& second = (*regions)[1];
        const uint64_t firstEnd = first.offset + first.length;
        if (firstEnd < second.offset) break;
        first.length = std::max(firstEnd, second.offset + second.length) - first.offset;
        regions->erase(regions->begin() + 1);
    }
}
