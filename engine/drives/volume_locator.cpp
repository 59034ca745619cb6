#include "engine/drives/volume_locator.h"

#include <atomic>
#include <cstring>
#include <new>

#include "engine/drives/drive_array.h"
#include "engine/drives/drive_array_queries.h"
#include "engine/drives/drive_relations.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/runtime/byte_reader.h"
#include "engine/runtime/bounded_printf.h"
#include "engine/runtime/spin_lock.h"
#include "engine/runtime/status_codes.h"
#include "engine/runtime/thread.h"
#include "engine/objects/object_types.h"
#include "platform/win32/time_api.h"

namespace {

constexpr InfoId kRaidMemberList = MakeInfoId("RAID", 3);
constexpr uint32_t kRaidMemberEntry = 16;
constexpr uint32_t kLockRetryMs = 50;

std::atomic<int32_t> g_callbackCounter{0};

IRInfos* InfosAt(IRDriveArray* array, int32_t index) noexcept
{
    if (array == nullptr || index < 0) return nullptr;
    return static_cast<IRInfos*>(array->GetObject(nullptr, index, IID_IRInfos));
}

uint32_t DwordOr(IRInfos* infos, InfoId id, uint32_t value) noexcept
{
    QueryInfoDword(infos, id, value);
    return value;
}

uint32_t TypeOf(IRInfos* infos) noexcept { return DwordOr(infos, DI_OBJ_TYPE, 0); }

int64_t SizeOf(IRInfos* infos) noexcept
{
    uint64_t size = 0;
    return QueryInfoQword(infos, DI_SIZE, size) ? int64_t(size) : 0;
}

bool Contains(const CADynArray<uint32_t>& list, uint32_t value) noexcept
{
    for (uint32_t v : list)
        if (v == value) return true;
    return false;
}

// The offset of o inside its parent u and whether positioning survives.
int64_t OffsetBelowParent(IRInfos* o, uint32_t parentIndex, bool* positioned) noexcept
{
    const uint32_t type = TypeOf(o);
    if (type == kObjTypeVolume || type == kObjTypePartition || type == kObjTypeEmptySpace) {
        uint64_t offset = 0;
        QueryInfoQword(o, DI_PART_PAR_OFS, offset);
        return int64_t(offset);
    }
    *positioned = false;
    if (type != kObjTypeRaid) return 0;
    CInfoBytes members(o, kRaidMemberList);
    ByteReader reader(members.Data(), members.Count());
    while (reader.Has(kRaidMemberEntry)) {
        const uint32_t index = reader.ReadU32();
        reader.ReadU32();  // absent flag
        const int64_t start = reader.ReadI64();
        if (index == parentIndex) return start;
    }
    return 0;
}

struct Extent {
    int64_t start;
    int64_t length;
    int64_t End() const noexcept
    {
        int64_t end;
        return __builtin_add_overflow(start, length, &end) ? INT64_MAX : end;
    }
};

int64_t Min(int64_t a, int64_t b) noexcept { return a < b ? a : b; }
int64_t Max(int64_t a, int64_t b) noexcept { return a > b ? a : b; }

struct Region {
    int64_t start;
    int64_t length;
    CADynArray<uint32_t>* volumes;  // owned by the locator
};

class CRArrObjVolumeLocatorImp final : public CRArrObjVolumeLocator {
public:
    explicit CRArrObjVolumeLocatorImp(int32_t index) noexcept : m_index(index) {}
    ~CRArrObjVolumeLocatorImp() override { Clear(); }

    void Rebuild(IRDriveArray* array) noexcept;

    uint32_t GetRegionCount(IRDriveArray* array) noexcept override
    {
        ScopedSpinLock lock(&m_lock);
        Refresh(array);
        return m_regions.Count();
    }

    bool GetRegion(IRDriveArray* array, uint32_t i, VolumeRange* range, CADynArray<uint32_t>* volumes) noexcept override
    {
        ScopedSpinLock lock(&m_lock);
        Refresh(array);
        if (i >= m_regions.Count()) return false;
        Answer(m_regions[i], range, volumes);
        return true;
    }

    bool FindRegionAt(IRDriveArray* array, int64_t offset, VolumeRange* range,
                      CADynArray<uint32_t>* volumes) noexcept override
    {
        ScopedSpinLock lock(&m_lock);
        Refresh(array);
        return Find(offset, range, volumes);
    }

    bool LocateVolumes(IRDriveArray* array, VolumeRange* range, CADynArray<uint32_t>* volumes) noexcept override
    {
        if (volumes != nullptr) volumes->RemoveAll();
        if (range == nullptr || range->length <= 0) return true;
        if (array == nullptr) return false;
        ScopedSpinLock lock(&m_lock);
        Refresh(array);
        VolumeRange found;
        CADynArray<uint32_t> part;
        if (!Find(range->offset, &found, &part)) return false;
        do {
            if (volumes != nullptr)
                for (uint32_t v : part) volumes->Append(v);
            const int64_t rest = found.offset + found.length - range->offset;
            const int64_t step = Min(rest, range->length);
            range->offset += step;
            range->length -= step;
        } while (range->length > 0 && Find(range->offset, &found, &part));
        return true;
    }

private:
    void Clear() noexcept
    {
        for (Region& region : m_regions) delete region.volumes;
        m_regions.RemoveAll();
    }

    void Refresh(IRDriveArray* array) noexcept
    {
        if (array == nullptr) return;
        const uint32_t members = array->GetCounter(1);
        const uint32_t relations = array->GetCounter(2);
        if (!m_built || members != m_members || relations != m_relations) Rebuild(array);
    }

    static void Answer(const Region& region, VolumeRange* range, CADynArray<uint32_t>* volumes) noexcept
    {
        if (range != nullptr) *range = VolumeRange{region.start, region.length};
        if (volumes != nullptr) {
            volumes->RemoveAll();
            if (region.volumes != nullptr)
                for (uint32_t v : *region.volumes) volumes->Append(v);
        }
    }

    bool Find(int64_t offset, VolumeRange* range, CADynArray<uint32_t>* volumes) noexcept
    {
        if (volumes != nullptr) volumes->RemoveAll();
        if (offset < 0 || offset >= m_size) return false;
        // The last region starting at or before the offset.
        uint32_t low = 0, high = m_regions.Count();
        while (low < high) {
            const uint32_t mid = low + (high - low) / 2;
            if (m_regions[mid].start <= offset)
                low = mid + 1;
            else
                high = mid;
        }
        int64_t gapStart = 0;
        if (low > 0) {
            const Region& before = m_regions[low - 1];
            if (offset < before.start + before.length) {
                Answer(before, range, volumes);
                return true;
            }
            gapStart = before.start + before.length;
        }
        const int64_t gapEnd = low < m_regions.Count() ? m_regions[low].start : m_size;
        if (range != nullptr) *range = VolumeRange{gapStart, gapEnd - gapStart};
        return gapEnd > gapStart;
    }

    void AddRegion(int64_t start, int64_t length, uint32_t volume) noexcept;
    void Walk(IRDriveArray* array, int32_t o, int32_t parent, Extent e, bool positioned, Extent w, bool exact,
              CADynArray<uint32_t>& visited) noexcept;

    const int32_t m_index;
    SpinLockWord m_lock{0};
    CADynArray<Region> m_regions;
    int64_t m_size = 0;
    uint32_t m_members = 0;
    uint32_t m_relations = 0;
    bool m_built = false;
};

void CRArrObjVolumeLocatorImp::AddRegion(int64_t start, int64_t length, uint32_t volume) noexcept
{
    auto* set = new (std::nothrow) CADynArray<uint32_t>();
    if (set == nullptr || !set->Append(volume)) {
        delete set;
        return;
    }
    Region added{start, length, set};
    // Its place by start; it merges with the region before it when they
    // overlap, then with every following region it reaches.
    uint32_t at = 0;
    while (at < m_regions.Count() && m_regions[at].start <= start) ++at;
    if (at > 0 && m_regions[at - 1].start + m_regions[at - 1].length > start) {
        --at;
    } else if (!m_regions.InsertItems(&added, at, 1)) {
        delete set;
        return;
    } else {
        set = nullptr;
    }
    Region& grown = m_regions[at];
    auto merge = [&](const Region& other) noexcept {
        const int64_t end = Max(grown.start + grown.length, other.start + other.length);
        grown.start = Min(grown.start, other.start);
        grown.length = end - grown.start;
        for (uint32_t v : *other.volumes)
            if (!Contains(*grown.volumes, v)) grown.volumes->Append(v);
    };
    if (set != nullptr) {
        merge(added);
        delete set;
    }
    while (at + 1 < m_regions.Count() && m_regions[at + 1].start < grown.start + grown.length) {
        merge(m_regions[at + 1]);
        delete m_regions[at + 1].volumes;
        m_regions.RemoveItems(at + 1, 1);
    }
}

void CRArrObjVolumeLocatorImp::Walk(IRDriveArray* array, int32_t o, int32_t parent, Extent e, bool positioned, Extent w,
                                    bool exact, CADynArray<uint32_t>& visited) noexcept
{
    if (o == -1 || Contains(visited, uint32_t(o))) return;
    visited.Append(uint32_t(o));
    if_ptr<IRInfos> infos(InfosAt(array, o));
    if (!infos) return;
    const int64_t s = SizeOf(infos.get());
    if (s <= 0) return;
    if (parent == -1) {
        e = Extent{0, s};
        if (o == m_index) m_size = s;
        w.length = w.length > 0 ? Min(s - w.start, w.length) : s - w.start;
        if (w.length <= 0) return;
    } else if (positioned) {
        const int64_t off = OffsetBelowParent(infos.get(), uint32_t(parent), &positioned);
        e.start += off;
        e.length -= off;
        if (positioned) e.length = Min(e.length, s);
    }
    if (e.length <= 0 || e.start >= w.End() || w.start >= e.End()) return;
    if (TypeOf(infos.get()) == kObjTypeVolume) {
        if (exact) {
            const int64_t from = Max(e.start, w.start);
            const int64_t length = Min(e.End(), w.End()) - from;
            if (length > 0) AddRegion(from - w.start, length, uint32_t(o));
        } else {
            AddRegion(0, m_size, uint32_t(o));
        }
        return;
    }
    CADynArray<uint32_t> children;
    ReadInfoIndexList(infos.get(), DI_CHILDREN, children);
    for (uint32_t child : children) Walk(array, int32_t(child), o, e, positioned, w, exact, visited);
    if (parent != -1 || !positioned || m_regions.Count() != 0) return;
    CADynArray<uint32_t> equals;
    ReadInfoIndexList(infos.get(), DI_EQUALS, equals);
    for (uint32_t equal : equals)
        if (int32_t(equal) != o) Walk(array, int32_t(equal), -1, e, positioned, w, exact, visited);
    if (m_regions.Count() != 0) return;
    CADynArray<uint32_t> parents;
    ReadInfoIndexList(infos.get(), DI_PARENTS, parents);
    for (uint32_t u : parents) {
        bool placedExact = exact;
        Extent placed = w;
        placed.start += OffsetBelowParent(infos.get(), u, &placedExact);
        placed.length = placedExact ? Min(placed.length, s) : 0;
        Walk(array, int32_t(u), -1, Extent{0, 0}, true, placed, placedExact, visited);
    }
}

void CRArrObjVolumeLocatorImp::Rebuild(IRDriveArray* array) noexcept
{
    Clear();
    m_size = 0;
    CADynArray<uint32_t> visited;
    // The counters are read before the walk: a change during it makes the
    // next operation rebuild again.
    m_members = array->GetCounter(1);
    m_relations = array->GetCounter(2);
    Walk(array, m_index, -1, Extent{0, 0}, true, Extent{0, 0}, true, visited);
    m_built = true;
}

// ---------------------------------------------------------------------------

struct LockedEntry {
    int32_t index;
    uint32_t uid;
    IRVolumeLock* lock;  // one reference
};

class CRMultipleVolumeLockerImp final : public CRMultipleVolumeLocker {
public:
    CRMultipleVolumeLockerImp(IRDriveArray* array, VolumeBusyCallback callback, void* userData,
                              uint32_t timeoutMs) noexcept
        : m_array(array), m_callback(callback), m_userData(userData), m_timeout(timeoutMs)
    {
    }
    ~CRMultipleVolumeLockerImp() override
    {
        UnlockAll();
        if (m_array != nullptr) m_array->Release();
    }

    uint32_t LockObject(int32_t index) noexcept override
    {
        CADynArray<uint32_t> visited;
        return Lock(index, visited);
    }

    bool UnlockAll() noexcept override
    {
        for (LockedEntry& entry : m_locked) {
            entry.lock->Unlock();
            entry.lock->Release();
        }
        m_locked.RemoveAll();
        return true;
    }

private:
    uint32_t Lock(int32_t index, CADynArray<uint32_t>& visited) noexcept;

    IRDriveArray* m_array;
    VolumeBusyCallback m_callback;
    void* m_userData;
    uint32_t m_timeout;
    CADynArray<LockedEntry> m_locked;
};

uint32_t CRMultipleVolumeLockerImp::Lock(int32_t index, CADynArray<uint32_t>& visited) noexcept
{
    if (m_array == nullptr) return kStatusInvalidParameter;
    if (index < 0 || Contains(visited, uint32_t(index))) return 0;
    visited.Append(uint32_t(index));
    if_ptr<IRInfos> infos(InfosAt(m_array, index));
    const uint32_t uid = infos ? DwordOr(infos.get(), DI_DRV_OBJ_UID, 0) : 0;
    for (const LockedEntry& entry : m_locked)
        if (entry.index == index && entry.uid == uid) return 0;
    if_ptr<IRVolumeLock> lock(static_cast<IRVolumeLock*>(m_array->GetObject(nullptr, index, IID_IRVolumeLock)));
    if (lock) {
        for (;;) {
            if (LockVolumeWithTimeout(lock.get(), m_timeout)) {
                if (!m_locked.Append(LockedEntry{index, uid, lock.get()})) {
                    lock->Unlock();
                    return kStatusVolumeNotLocked;
                }
                (void)lock.detach();
                return 0;
            }
            const int32_t answer = m_callback != nullptr ? m_callback(lock.get(), m_userData) : 0;
            if (answer == 2) continue;
            return answer == 1 ? 0 : kStatusVolumeNotLocked;
        }
    }
    if (!infos) return 0;
    CADynArray<uint32_t> children;
    ReadInfoIndexList(infos.get(), DI_CHILDREN, children);
    for (uint32_t child : children) {
        const uint32_t status = Lock(int32_t(child), visited);
        if (status != 0) return status;
    }
    return 0;
}

// Appends a text value terminated by a NUL to a list; empty values add
// nothing.
void CollectText(IRInfos* infos, InfoId id, CWideCharArray& list) noexcept
{
    CWideCharArray value;
    if (!ReadStringProperty(value, infos, id)) return;
    uint32_t length = 0;
    while (length < value.GetCount() && *value.ItemAt(length) != 0) ++length;
    if (length == 0) return;
    list.InsertAt(value.ItemAt(0), list.GetCount(), length);
    const char16_t nul = 0;
    list.AppendChar(&nul);
}

void AppendVariable(CWideCharArray& block, const char16_t* name, CWideCharArray& list) noexcept
{
    while (list.GetCount() > 0 && *list.ItemAt(list.GetCount() - 1) == 0) list.RemoveAt(list.GetCount() - 1, 1);
    if (list.GetCount() == 0) return;
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        if (*list.ItemAt(i) == 0) *list.ItemAt(i) = u',';
    uint32_t nameLength = 0;
    while (name[nameLength] != 0) ++nameLength;
    block.InsertAt(name, block.GetCount(), nameLength);
    block.InsertAt(list.ItemAt(0), block.GetCount(), list.GetCount());
    const char16_t nul = 0;
    block.AppendChar(&nul);
}

}  // namespace

CRArrObjVolumeLocator* CreateArrObjVolumeLocator(IRInterface* arrayHolder, int32_t index) noexcept
{
    auto* locator = new (std::nothrow) CRArrObjVolumeLocatorImp(index);
    if (locator == nullptr) return nullptr;
    if (arrayHolder != nullptr) {
        if_ptr<IRDriveArray> array(static_cast<IRDriveArray*>(arrayHolder->QueryInterface(IID_IRDriveArray)));
        if (array) locator->GetRegionCount(array.get());
    }
    return locator;
}

CRMultipleVolumeLocker* CreateMultipleVolumeLocker(IRInterface* arrayHolder, VolumeBusyCallback callback,
                                                   void* userData, uint32_t timeoutMs) noexcept
{
    IRDriveArray* array =
        arrayHolder != nullptr ? static_cast<IRDriveArray*>(arrayHolder->QueryInterface(IID_IRDriveArray)) : nullptr;
    auto* locker = new (std::nothrow) CRMultipleVolumeLockerImp(array, callback, userData, timeoutMs);
    if (locker == nullptr && array != nullptr) array->Release();
    return locker;
}

bool LockVolumeWithTimeout(IRVolumeLock* lock, uint32_t timeoutMs) noexcept
{
    if (lock == nullptr) return false;
    const DWORD start = GetTickCount();
    while (!lock->Lock()) {
        if (timeoutMs == 0 || GetTickCount() - start >= timeoutMs) return false;
        SleepMs(kLockRetryMs);
    }
    return true;
}

void BuildCallbackEnvironment(IRInterface* arrayHolder, const CADynArray<uint32_t>& indices,
                              CWideCharArray& block) noexcept
{
    CWideCharArray names;
    CWideCharArray guids;
    if_ptr<IRDriveArray> array(
        arrayHolder != nullptr ? static_cast<IRDriveArray*>(arrayHolder->QueryInterface(IID_IRDriveArray)) : nullptr);
    for (uint32_t index : indices) {
        const int32_t volume = array ? FindEqualDriveOfType(array.get(), int32_t(index)) : -1;
        if_ptr<IRInfos> infos(InfosAt(array.get(), volume));
        if (!infos) continue;
        CollectText(infos.get(), DI_NAME, names);
        CollectText(infos.get(), DI_NT_VOL_NAME, guids);
    }
    const int32_t uid = g_callbackCounter.fetch_add(1) + 1;
    char16_t text[64];
    const int32_t length = SnprintfW(text, 64, u"O_CALLBACK_UID=%d", uid);
    if (length > 0) {
        block.InsertAt(text, block.GetCount(), uint32_t(length));
        const char16_t nul = 0;
        block.AppendChar(&nul);
    }
    AppendVariable(block, u"O_VOLUME_NAMES=", names);
    AppendVariable(block, u"O_VOLUME_GUIDS=", guids);
}

void ResetCallbackCounterForTest() noexcept { g_callbackCounter.store(0); }
