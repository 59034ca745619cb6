/*
 * Keeps the indexed list of drive entries and lets it be changed tentatively: an entry can be
 * given a saved state, altered or removed, and brought back. One object holds the state and hands
 * out six small parts, each serving one interface and forwarding to it, while the entries sit in a
 * separate list that lookups go through. Changes to membership raise a counter that readers can
 * poll. Opening I/O objects and recognizing file systems can be put off between a begin and an end
 * call, which may nest; the outermost end does the collected work. The end of the file creates
 * arrays and computer objects through makers registered beforehand.
 */
#include "engine/drives/drive_array.h"

#include <atomic>
#include <cstring>
#include <new>

#include "engine/drives/drive_container.h"
#include "engine/drives/drive_control.h"
#include "engine/drives/drive_info_copy.h"
#include "engine/drives/drive_relations.h"
#include "engine/drives/obj_container.h"
#include "engine/drives/simple_progress.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/dyn_array.h"
#include "engine/runtime/hash_map.h"
#include "engine/runtime/spin_lock.h"

namespace {

constexpr uint32_t kFlagNoUpdates = 0x1;
constexpr uint32_t kFlagDepends = 0x100;
constexpr uint32_t kFlagDupeCheck = 0x800;
constexpr uint32_t kFlagDelOnEmptyParents = 0x4000;
// Covers kFlagDelOnEmptyParents (0x4000), kFlagDupeCheck (0x800) and the bit 0x400, which has no
// name here.
constexpr uint32_t kFlagsClearedOnRevert = 0x4C00;

// Ids that say which object an entry is, or its current state, rather than
// what it is: two entries that differ only in these are the same drive.
constexpr InfoId kIdentityAndStateIds[] = {
    DI_DRV_OBJ_UID,   DI_DRV_INST_UID, DI_DRV_REL_UID, DI_PART_SCAN_UID, DI_REC_PART_UID, DI_FSENUM_UID,
    DI_VOLUME_LOCKED, DI_ARR_IDX,      DI_PARENTS,     DI_CHILDREN,      DI_EQUALS,       DI_REC_PART_MATCH_IDX,
    DI_FLAGS,         DI_SIZE,         DI_ACCESS_MODE, DI_CONTROL,       DI_IO_TRIES,     0};
// The index lists that must lose an entry's index when it leaves the saved state. Like the other
// id lists, it ends with 0, which is where the loop over it stops.
constexpr InfoId kRelationIds[] = {DI_COMPUTERS, DI_PARENTS, DI_EQUALS, DI_CHILDREN, 0};
// Held back from the main copy of a revert: the flags are written after that copy, and the two
// layout settings in a later pass.
constexpr InfoId kRevertExclusionIds[] = {DI_FLAGS, DI_PART_LAYOUT_SEC_SIZE, DI_PART_LAYOUT_FORCE, 0};
constexpr InfoId kLayoutSettingIds[] = {DI_PART_LAYOUT_SEC_SIZE, DI_PART_LAYOUT_FORCE, 0};
// What a revived drive's definition takes from its placeholder before the container is built; the
// other saved infos follow once the container is in its slot.
constexpr InfoId kRelationRuleIds[] = {DI_REL_RULES, 0};

// Lower bound for the size given to the revert's map: reverting one entry asks for 117, reverting
// 200 entries asks for 200.
constexpr uint32_t kRevertMapMinimum = 117;

// Indexed by ComputerMakerKind. A slot is null until SetComputerObjectMaker fills it, and
// CreateComputerObject then returns null for that kind.
std::atomic<ComputerObjectMaker> g_computerMakers[3] = {};
std::atomic<OpsQueueMaker> g_opsQueueMaker{nullptr};

// Passes an empty buffer because only the presence of the info matters, not its value. Null infos
// count as having nothing.
bool HasInfo(IRInfos* infos, InfoId id) noexcept { return infos != nullptr && infos->GetInfo(id, CBufRef()); }

// The cast is unchecked, so T must be the interface that the id names. A null object gives null,
// which lets callers chain queries without testing each step.
template <class T>
T* QueryAs(IRInterface* object, InterfaceId id) noexcept
{
    return object != nullptr ? static_cast<T*>(object->QueryInterface(id)) : nullptr;
}

// A saved set is created under the frozen ids. That is how the lookups here tell it from a live
// set: a slot that answers IID_IRInfosFrozen but not IID_IRInfosRW holds a removed drive's
// placeholder.
IRInfosRW* CreateSavedInfos() noexcept { return CreateDynInfosEx(IID_IRInfosFrozen, IID_IRInfosRWFrozen); }

bool ListHolds(const CADynArray<uint32_t>& list, uint32_t value) noexcept
{
    for (uint32_t item : list)
        if (item == value) return true;
    return false;
}

// The container holds the drive list and, when a maker is registered, an operations queue. The
// drives themselves are members of the list, not of this object, so an index is only meaningful in
// m_driveList.
class CRDriveArray final : public CRIfsContainer {
public:
    // m_driveList stays null until Init has run, and the operations use it without a test.
    // CreateDriveArray therefore gives out the interface only after Init has succeeded.
    CRDriveArray() noexcept
        : m_arrayPart(*this),
          m_shadowPart(*this),
          m_countersPart(*this),
          m_ioPart(*this),
          m_fsPart(*this),
          m_progressPart(*this)
    {
    }

    // The list pointer is dropped in the body, before the destructor of any member runs, so that
    // whatever this release sets off still finds the parts, counters and lock alive.
    ~CRDriveArray() override
    {
        m_pendingIo.Free();
        m_pendingFs.Free();
        m_driveList.reset();
    }

    // Fails only when the list cannot be created or inserted. A false return leaves the object
    // half set up, and the caller must release it.
    bool Init() noexcept
    {
        IRIfsContainer* list = CreateNonDispatchingIfsContainer();
        if (list == nullptr) return false;
        m_driveList.attach(list);
        if (SetObject(list, -1, kRedirectLocalThenForward) == -1) return false;
        // The queue is optional: without a maker, or when the maker returns null, the array works
        // without one. The maker is read once here, so registering one later does not change
        // existing arrays.
        if (OpsQueueMaker maker = g_opsQueueMaker.load()) {
            if (IRInterface* queue = maker()) {
                SetObject(queue, -1, kRedirectLocalThenForward);
                // Gives up the reference obtained from the maker, whether or not the container
                // accepted the queue.
                queue->Release();
            }
        }
        return true;
    }

    IRDriveArray* ArrayInterface() noexcept { return &m_arrayPart; }

    // The array answers its own parts but not IID_IRIfsContainer, so that a
    // query for the container interface reaches the drive list.
    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        switch (id) {
        case IID_IRDriveArray:
            return &m_arrayPart;
        case IID_IRDriveArrayShadow:
            return &m_shadowPart;
        case IID_IRDriveArrayCounters:
            return &m_countersPart;
        case IID_IRDriveIoIfUpdater:
            return &m_ioPart;
        case IID_IRDriveFsInfoUpdater:
            return &m_fsPart;
        case IID_IRProgressDriveArray:
            return &m_progressPart;
        case IID_IRIfsContainer:
            return nullptr;
        default:
            return CRObj::GetInterface(id);
        }
    }

private:
    // ---- Parts ----------------------------------------------------------
    class CArrayPart final : public CTIfRedirector<IRDriveArray> {
    public:
        // A part is a member of the array but is handed out as an interface of its own, so it is
        // tied to the array's IRObj and must not be deleted separately. The other parts are built
        // the same way.
        explicit CArrayPart(CRDriveArray& array) noexcept
            : CTIfRedirector<IRDriveArray>(static_cast<IRObj*>(&array)), m_array(array)
        {
        }
        uint32_t GetCount() noexcept override { return m_array.DriveCount(); }
        IRInterface* GetObject(void* context, int32_t index, InterfaceId id) noexcept override
        {
            return m_array.Entry(context, index, id);
        }
        int32_t SetDrive(IRInterface* object, int32_t index, uint32_t* status) noexcept override
        {
            return m_array.SetDrive(object, index, status);
        }
        uint32_t GetCounter(uint32_t kind) noexcept override { return m_array.GetCounter(kind); }

    private:
        CRDriveArray& m_array;
    };

    class CShadowPart final : public CTIfRedirector<IRDriveArrayShadow> {
    public:
        explicit CShadowPart(CRDriveArray& array) noexcept
            : CTIfRedirector<IRDriveArrayShadow>(static_cast<IRObj*>(&array)), m_array(array)
        {
        }
        bool MakeShadow(int32_t index) noexcept override { return m_array.MakeShadow(index); }
        bool RevertToShadow(int32_t index) noexcept override { return m_array.RevertToShadow(index); }
        int32_t AddVirtualDrive(IRInterface* object) noexcept override { return m_array.AddVirtualDrive(object); }

    private:
        CRDriveArray& m_array;
    };

    class CCountersPart final : public CTIfRedirector<IRDriveArrayCounters> {
    public:
        explicit CCountersPart(CRDriveArray& array) noexcept
            : CTIfRedirector<IRDriveArrayCounters>(static_cast<IRObj*>(&array)), m_array(array)
        {
        }
        void IncrementCounter(uint32_t kind) noexcept override { m_array.IncrementCounter(kind); }

    private:
        CRDriveArray& m_array;
    };

    class CIoPart final : public CTIfRedirector<IRDriveIoIfUpdater> {
    public:
        explicit CIoPart(CRDriveArray& array) noexcept
            : CTIfRedirector<IRDriveIoIfUpdater>(static_cast<IRObj*>(&array)), m_array(array)
        {
        }
        void BeginIoUpdate() noexcept override { m_array.BeginIoUpdate(); }
        void EndIoUpdate() noexcept override { m_array.EndIoUpdate(); }
        void UpdateIoIf(int32_t index, uint32_t objectUid) noexcept override { m_array.UpdateIoIf(index, objectUid); }

    private:
        CRDriveArray& m_array;
    };

    class CFsPart final : public CTIfRedirector<IRDriveFsInfoUpdater> {
    public:
        explicit CFsPart(CRDriveArray& array) noexcept
            : CTIfRedirector<IRDriveFsInfoUpdater>(static_cast<IRObj*>(&array)), m_array(array)
        {
        }
        void BeginFsUpdate() noexcept override { m_array.BeginFsUpdate(); }
        void EndFsUpdate() noexcept override { m_array.EndFsUpdate(); }
        void FsInfoChanged(IRInterface* object) noexcept override { m_array.FsInfoChanged(object); }

    private:
        CRDriveArray& m_array;
    };

    // The progress of the I/O update pass; it also tells the index the pass
    // works on.
    class CProgressPart final : public CRProgressSimplePart {
    public:
        explicit CProgressPart(CRDriveArray& array) noexcept
            : CRProgressSimplePart(static_cast<IRObj*>(&array)), m_array(array)
        {
        }
        // Must stay in step with GetInfo: both treat DI_ARR_IDX themselves and leave the other ids
        // to the base.
        uint32_t GetInfoSize(InfoId id) noexcept override
        {
            if (id == DI_ARR_IDX) return sizeof(uint32_t);
            return CRProgressSimplePart::GetInfoSize(id);
        }
        bool GetInfo(InfoId id, CBufRef buffer) noexcept override
        {
            if (id != DI_ARR_IDX) return CRProgressSimplePart::GetInfo(id, buffer);
            if (buffer.data == nullptr || buffer.size < sizeof(uint32_t)) return false;
            // Kind 3 is m_counters[2]. Outside a pass it holds 0xFFFFFFFF, so a reader has to take
            // that value as "no entry", not as an index.
            const uint32_t index = m_array.GetCounter(3);
            // Copied bytewise, since the caller's buffer need not be aligned for a uint32_t.
            std::memcpy(buffer.data, &index, sizeof index);
            return true;
        }

    private:
        CRDriveArray& m_array;
    };

    struct SPendingIo {
        int32_t index;
        uint32_t objectUid;
    };

    // ---- Operations -----------------------------------------------------
    uint32_t DriveCount() noexcept { return m_driveList->GetCount(); }
    // The returned pointer carries a reference that the caller must release; the callers here put
    // it in an if_ptr or call Release themselves.
    IRInterface* Entry(void* context, int32_t index, InterfaceId id) noexcept
    {
        return m_driveList->GetObject(context, index, id);
    }
    template <class T>
    T* EntryAs(int32_t index, InterfaceId id) noexcept
    {
        return static_cast<T*>(m_driveList->GetObject(nullptr, index, id));
    }

    // Kinds count from 1 while the array counts from 0, so kind 1 reads m_counters[0]. A kind
    // outside 1 to 3 reads as 0.
    uint32_t GetCounter(uint32_t kind) noexcept { return kind >= 1 && kind <= 3 ? m_counters[kind - 1].load() : 0; }
    void IncrementCounter(uint32_t kind) noexcept
    {
        if (kind >= 1 && kind <= 3) m_counters[kind - 1].fetch_add(1);
    }

    // Returns the entry's index, or -1 with the reason in status. A null object turns the call
    // into a removal.
    int32_t SetDrive(IRInterface* object, int32_t index, uint32_t* status) noexcept;
    int32_t RemoveDrive(int32_t index, uint32_t* status) noexcept;
    void DropFromSavedRelations(uint32_t index) noexcept;
    bool MakeShadow(int32_t index) noexcept;
    bool MakeShadowOnPath(int32_t index, CADynArray<uint32_t>& path) noexcept;
    int32_t AddVirtualDrive(IRInterface* object) noexcept;
    bool RevertToShadow(int32_t index) noexcept;
    void BeginIoUpdate() noexcept;
    void EndIoUpdate() noexcept;
    void UpdateIoIf(int32_t index, uint32_t objectUid) noexcept;
    void OpenEntryIo(int32_t index) noexcept;
    void BeginFsUpdate() noexcept;
    void EndFsUpdate() noexcept;
    void FsInfoChanged(IRInterface* object) noexcept;

    CArrayPart m_arrayPart;
    CShadowPart m_shadowPart;
    CCountersPart m_countersPart;
    CIoPart m_ioPart;
    CFsPart m_fsPart;
    CProgressPart m_progressPart;

    if_ptr<IRIfsContainer> m_driveList;
    // Membership, relations, and the index the I/O pass works on.
    std::atomic<uint32_t> m_counters[3] = {1, 1, 0xFFFFFFFFu};
    // Used by the enumerating thread only; the depth is atomic because the
    // index notices of new entries read it on that same thread's behalf
    // from nested calls.
    std::atomic<int32_t> m_ioDepth{0};
    CADynArray<SPendingIo> m_pendingIo;
    SpinLockWord m_fsLock{0};
    int32_t m_fsDepth = 0;             // guarded by m_fsLock
    CADynArray<uint32_t> m_pendingFs;  // guarded by m_fsLock
};

// The steps run from cheap to costly to undo: look for an equal drive, build the container, insert
// it, then ask the inserted entry whether it attached. Only the last check has to take an entry
// out again.
int32_t CRDriveArray::SetDrive(IRInterface* object, int32_t index, uint32_t* status) noexcept
{
    uint32_t ignored = 0;
    // Points status at a local, so the code below can write it without testing for null.
    if (status == nullptr) status = &ignored;
    if (object == nullptr) return RemoveDrive(index, status);

    if_ptr<IRInfos> definition(QueryAs<IRInfos>(object, IID_IRInfos));
    uint32_t flags = 0;
    QueryInfoDword(definition.get(), DI_FLAGS, flags);
    // The search runs only when the new definition itself carries the 0x800 bit. An equal drive
    // already in the list is no obstacle to a definition without it.
    if ((flags & kFlagDupeCheck) != 0 && definition) {
        const uint32_t count = DriveCount();
        for (uint32_t i = 0; i < count; ++i) {
            if_ptr<IRInfos> entry(EntryAs<IRInfos>(int32_t(i), IID_IRInfos));
            // The listed ids are left out of the comparison. Two definitions that differ only in
            // DI_ARR_IDX and DI_DRV_OBJ_UID, for example, count as equal and the new one is
            // refused.
            if (entry && CompareInfos(entry.get(), definition.get(), kCopyInfosSkipListed, kIdentityAndStateIds)) {
                *status = kStatusEqualDriveInArray;
                return -1;
            }
        }
    }

    if_ptr<IRIfsContainer> container(CreateDriveContainer(definition.get()));
    if (!container) {
        *status = kStatusDriveNotAdded;
        return -1;
    }
    const int32_t result = m_driveList->SetObject(container.get(), index, kRedirectLocalThenForward);
    // Raised before the result is looked at, so a failed insertion counts as well. A changed
    // counter tells readers to look again, not that the list is different.
    IncrementCounter(1);
    container.reset();
    if (result == -1) {
        *status = kStatusDriveNotAdded;
        return -1;
    }
    // An index from SetObject is not taken as proof that the entry exists; the slot is asked for
    // its object, and an empty one is reported as not added.
    if_ptr<IRInterface> present(Entry(nullptr, result, IID_IRObj));
    if (!present) {
        *status = kStatusDriveNotAdded;
        return -1;
    }
    present.reset();

    if_ptr<IRDrvArrObjCtrl> control(EntryAs<IRDrvArrObjCtrl>(result, IID_IRDrvArrObjCtrl));
    if (control) {
        const uint32_t attach = control->GetAttachStatus();
        // Released before the entry may be removed, so that this function does not keep the entry
        // in use through its own pointer.
        control.reset();
        // A nonzero attach status goes to the caller unchanged, and the entry is taken out again.
        // An entry without IRDrvArrObjCtrl skips this check and is accepted.
        if (attach != 0) {
            m_driveList->SetObject(nullptr, result, kRedirectLocalThenForward);
            IncrementCounter(1);
            *status = attach;
            return -1;
        }
    }
    *status = 0;
    return result;
}

// A drive with a shadow leaves a placeholder behind; one without is simply cleared from its slot.
// If the placeholder cannot be created the slot is cleared too, and a revert can no longer restore
// that drive.
int32_t CRDriveArray::RemoveDrive(int32_t index, uint32_t* status) noexcept
{
    if_ptr<IRInfos> shadow(EntryAs<IRInfos>(index, IID_IRInfosFrozen));
    if (shadow) {
        // The slot keeps a frozen copy of the saved state (a placeholder),
        // so that a revert can bring the drive back.
        if_ptr<IRInfosRW> copy(CreateSavedInfos());
        if (copy) {
            CopyInfos(shadow.get(), copy.get(), 0, nullptr);
            // No DI_DRV_OBJ_UID means the shadow is the empty one from AddVirtualDrive. The saved
            // state does not know this drive, so other saved relations must not name its index, or
            // a revert would restore links to nothing.
            if (!HasInfo(copy.get(), DI_DRV_OBJ_UID)) DropFromSavedRelations(uint32_t(index));
            // The counter is raised on both sides of the swap. If it goes from 5 to 6 before and
            // to 7 after, a reader that refreshed at 6 and still saw the old entry is told to look
            // again.
            IncrementCounter(1);
            const int32_t result = m_driveList->SetObject(copy.get(), index, kRedirectLocalThenForward);
            *status = 0;
            IncrementCounter(1);
            return result;
        }
    }
    const int32_t result = m_driveList->SetObject(nullptr, index, kRedirectLocalThenForward);
    *status = 0;
    IncrementCounter(1);
    return result;
}

// Edits only the saved sets; the live relations of the same entries are not touched here.
void CRDriveArray::DropFromSavedRelations(uint32_t index) noexcept
{
    const uint32_t count = DriveCount();
    for (uint32_t i = 0; i < count; ++i) {
        if_ptr<IRInfosRW> saved(EntryAs<IRInfosRW>(int32_t(i), IID_IRInfosRWFrozen));
        if (!saved) continue;
        for (const InfoId* id = kRelationIds; *id != 0; ++id) {
            CADynArray<uint32_t> list;
            // Sets whose list does not hold the index are left unwritten.
            if (!ReadInfoIndexList(saved.get(), *id, list) || !ListHolds(list, index)) continue;
            CADynArray<uint32_t> kept;
            // Removing 5 from {2, 5, 7} stores {2, 7}; repeated occurrences go as well, and a list
            // that held nothing else is stored empty.
            for (uint32_t item : list)
                if (item != index) kept.Append(item);
            SetInfoIndexList(saved.get(), *id, kept, 0, 0);
        }
    }
}

bool CRDriveArray::MakeShadow(int32_t index) noexcept
{
    CADynArray<uint32_t> path;
    return MakeShadowOnPath(index, path);
}

// Saves the entry and, depth first, its dependent children. The path holds the indexes from the
// starting entry down to the current one.
bool CRDriveArray::MakeShadowOnPath(int32_t index, CADynArray<uint32_t>& path) noexcept
{
    // An existing shadow is kept, so a second call does not replace the older saved state with the
    // altered one. The children are not visited in that case.
    if_ptr<IRInterface> existing(Entry(nullptr, index, IID_IRInfosFrozen));
    if (existing) return true;

    if_ptr<IRInfosRW> live(EntryAs<IRInfosRW>(index, IID_IRInfosRW));
    if (live) {
        // Dependent children are saved together with their parent. The path
        // of entries being saved keeps a loop in bad relation data from
        // recursing for ever.
        CADynArray<uint32_t> children;
        ReadInfoIndexList(live.get(), DI_CHILDREN, children);
        // If the path cannot grow, the children are skipped, since the loop check would be blind
        // without it; the entry itself is still saved.
        if (path.Append(uint32_t(index))) {
            for (uint32_t child : children) {
                // With 3 listing 4 as a child and 4 listing 3, the path is {3, 4} when 3 comes up
                // again, and it is passed over.
                if (ListHolds(path, child)) continue;
                if_ptr<IRInfos> childInfos(EntryAs<IRInfos>(int32_t(child), IID_IRInfos));
                uint32_t childFlags = 0;
                QueryInfoDword(childInfos.get(), DI_FLAGS, childFlags);
                childInfos.reset();
                // Either bit is enough: 0x100 or 0x4000. The result is ignored, so a child that
                // cannot be saved does not stop its parent from being saved.
                if ((childFlags & (kFlagDepends | kFlagDelOnEmptyParents)) != 0) MakeShadowOnPath(int32_t(child), path);
            }
            // Restores the path for the caller, so that it holds ancestors only. An entry reached
            // again through another parent is stopped by its existing shadow instead.
            path.RemoveItems(path.Count() - 1, 1);
        }
    }

    if_ptr<IRInfosRW> saved(CreateSavedInfos());
    if_ptr<IRIfsContainer> members(EntryAs<IRIfsContainer>(index, IID_IRIfsContainerDriveMembers));
    if (!saved || !members || !live) return false;
    // The copy comes before DI_VIRTUAL is set, which keeps that new mark out of the saved state.
    // The mark has no data; its presence is what counts.
    CopyInfos(live.get(), saved.get(), 0, nullptr);
    members->SetObject(saved.get(), -1, kRedirectLocalThenForward);
    live->SetInfo(DI_VIRTUAL, CBufRef(), 0, 0);
    return true;
}

// Unlike SetDrive, this looks for no equal drive and asks for no attach status. It returns the new
// index, or -1 on failure.
int32_t CRDriveArray::AddVirtualDrive(IRInterface* object) noexcept
{
    if_ptr<IRInfos> definition(QueryAs<IRInfos>(object, IID_IRInfos));
    if_ptr<IRIfsContainer> container(CreateDriveContainer(definition.get()));
    if_ptr<IRInfosRW> saved(CreateSavedInfos());
    if (!container || !saved) return -1;
    // An empty shadow: the entry does not exist in the saved state.
    container->SetObject(saved.get(), -1, kRedirectLocalThenForward);
    if_ptr<IRInfosRW> live(QueryAs<IRInfosRW>(container.get(), IID_IRInfosRW));
    if (live) live->SetInfo(DI_VIRTUAL, CBufRef(), 0, 0);
    live.reset();
    const int32_t result = m_driveList->SetObject(container.get(), -1, kRedirectLocalThenForward);
    IncrementCounter(1);
    return result;
}

// Takes one index, or -1 for the whole list; other negative values are refused. The passes depend
// on their order: placeholders need a live set before saved infos can be copied into it, and the
// layout settings come after those infos.
bool CRDriveArray::RevertToShadow(int32_t index) noexcept
{
    uint32_t first;
    uint32_t end;
    if (index == -1) {
        first = 0;
        end = DriveCount();
    } else if (index >= 0) {
        first = uint32_t(index);
        end = first + 1;
    } else {
        return false;
    }

    // Pass 1: placeholders of removed drives become live entries again, with
    // the placeholder as their shadow.
    bool revived = false;
    for (uint32_t i = first; i < end; ++i) {
        if_ptr<IRInfos> placeholder(EntryAs<IRInfos>(int32_t(i), IID_IRInfosFrozen));
        // Skips empty slots and empty shadows; pass 2 removes the entries that have an empty
        // shadow.
        if (!placeholder || !HasInfo(placeholder.get(), DI_DRV_OBJ_UID)) continue;
        if_ptr<IRInterface> live(Entry(nullptr, int32_t(i), IID_IRInfosRW));
        // An entry with both a shadow and a live set was never removed and needs no new container.
        if (live) continue;
        bool placed = false;
        if_ptr<IRInfosRW> definition(CreateDynInfos());
        if (definition) {
            const uint32_t zero = 0;
            // Only a starting value: DI_DRV_OBJ_UID is not excluded from the copy in pass 2, which
            // puts the saved one in its place.
            SetInfoDword(definition.get(), DI_DRV_OBJ_UID, &zero);
            CopyInfos(placeholder.get(), definition.get(), kCopyInfosOnlyListed, kRelationRuleIds);
            if_ptr<IRIfsContainer> container(CreateDriveContainer(definition.get()));
            if (container)
                placed = m_driveList->SetObject(container.get(), int32_t(i), kRedirectLocalThenForward) != -1;
        }
        revived = placed;
        IncrementCounter(1);
        if (placed) {
            if_ptr<IRIfsContainer> members(EntryAs<IRIfsContainer>(int32_t(i), IID_IRIfsContainerDriveMembers));
            // The new container has taken over the slot, so the placeholder lives on through the
            // local pointer until it joins the members. Pass 2 then finds it as an ordinary
            // shadow.
            if (members) members->SetObject(placeholder.get(), -1, kRedirectLocalThenForward);
        }
    }

    // Pass 2: saved infos go back into the live sets; entries that do not
    // exist in the saved state go.
    const uint32_t span = end > first ? end - first : 0;
    // Maps an index to a private copy of its saved layout settings. The pointers are raw and each
    // carries a reference that this function must release.
    CTHashMap<uint32_t, IRInfosRW*> layouts(span > kRevertMapMinimum ? span : kRevertMapMinimum);
    for (uint32_t i = first; i < end; ++i) {
        if_ptr<IRInfos> shadow(EntryAs<IRInfos>(int32_t(i), IID_IRInfosFrozen));
        if (!shadow) continue;
        // The drive is not part of the saved state, so its slot is emptied. This covers added
        // virtual drives and the empty placeholders left when such drives were removed.
        if (!HasInfo(shadow.get(), DI_DRV_OBJ_UID)) {
            m_driveList->SetObject(nullptr, int32_t(i), kRedirectLocalThenForward);
            IncrementCounter(1);
            continue;
        }
        if_ptr<IRInfosRW> live(EntryAs<IRInfosRW>(int32_t(i), IID_IRInfosRW));
        if (!live) continue;
        // The settings are copied out because the shadow leaves the entry at the end of this round
        // and would no longer be there in pass 3.
        if (IRInfosRW* keep = CreateDynInfos()) {
            CopyInfos(shadow.get(), keep, kCopyInfosOverwrite | kCopyInfosDeleteMissing | kCopyInfosOnlyListed,
                      kLayoutSettingIds);
            // When the map cannot take the copy, it is released at once and this entry goes
            // without pass 3.
            if (layouts.Set(i, keep) == nullptr) keep->Release();
        }
        // The bits that would make the entry leave or merge while its
        // relations are rewritten are cleared first.
        uint32_t liveFlags = 0;
        if (QueryInfoDword(live.get(), DI_FLAGS, liveFlags)) {
            // Flags of 0x4901, for example, become 0x101: 0x4000 and 0x800 go, while 0x100 and 0x1
            // stay.
            const uint32_t cleared = liveFlags & ~kFlagsClearedOnRevert;
            SetInfoDword(live.get(), DI_FLAGS, &cleared);
        }
        uint32_t savedFlags = 0;
        const bool hasSavedFlags = QueryInfoDword(shadow.get(), DI_FLAGS, savedFlags);
        live->DeleteInfo(DI_VIRTUAL, 0, 0);
        // Infos that the live set gained since the shadow was made are deleted, not just
        // overwritten. DI_FLAGS is excluded, so the cleared bits cannot return in the middle of
        // the copy.
        CopyInfos(shadow.get(), live.get(), kCopyInfosOverwrite | kCopyInfosDeleteMissing | kCopyInfosSkipListed,
                  kRevertExclusionIds);
        // Comes after the copy because it may bring the cleared bits back. If the shadow had no
        // flags, the live set keeps the cleared value.
        if (hasSavedFlags) SetInfoDword(live.get(), DI_FLAGS, &savedFlags);
        // The shadow leaves the entry's members.
        if_ptr<IRObj> shadowObject(QueryAs<IRObj>(shadow.get(), IID_IRObj));
        if (shadowObject) shadowObject->HandleMessage(kMsgLeave, CBufRef());
    }

    // Pass 3: the layout settings, after every entry has its other infos.
    HashMapPos position = kHashMapStart;
    uint32_t key = 0;
    while (IRInfosRW** keep = layouts.Next(position, &key)) {
        // Looked up afresh, as an entry may no longer be there after the others were rewritten.
        if_ptr<IRInfosRW> live(EntryAs<IRInfosRW>(int32_t(key), IID_IRInfosRW));
        if (live)
            CopyInfos(*keep, live.get(), kCopyInfosOverwrite | kCopyInfosDeleteMissing | kCopyInfosOnlyListed,
                      kLayoutSettingIds);
    }
    // A second walk gives up the references, including those of entries that were not found above.
    position = kHashMapStart;
    while (IRInfosRW** keep = layouts.Next(position, nullptr)) (*keep)->Release();
    layouts.Destroy();
    return revived;
}

void CRDriveArray::BeginIoUpdate() noexcept
{
    // Only the outermost begin starts the progress; nested ones just raise the depth.
    if (m_ioDepth.fetch_add(1) + 1 == 1) m_progressPart.Start(kOpCodeDriveEnum, 0);
}

void CRDriveArray::OpenEntryIo(int32_t index) noexcept
{
    // The query makes the drive container open the entry's I/O object.
    if (IRInterface* io = Entry(nullptr, index, IID_IRIO)) io->Release();
}

void CRDriveArray::UpdateIoIf(int32_t index, uint32_t objectUid) noexcept
{
    // Outside a pass the entry is opened at once. Inside one it is queued with its uid, so the
    // pass can later tell whether the slot still holds the same object.
    if (m_ioDepth.load() <= 0) {
        OpenEntryIo(index);
        return;
    }
    m_pendingIo.Append(SPendingIo{index, objectUid});
}

void CRDriveArray::EndIoUpdate() noexcept
{
    // fetch_sub returns the old depth: ending at depth 2 gives 1 and returns, ending at depth 1
    // gives 0 and runs the pass. Every begin needs its end, or the queue is never worked off.
    if (m_ioDepth.fetch_sub(1) - 1 > 0) return;
    if (!m_progressPart.IsCanceled()) {
        while (m_pendingIo.Count() != 0) {
            // The queue is moved out before it is walked, so opening an entry may queue more
            // without changing the list in use. The outer loop picks up what was added.
            CADynArray<SPendingIo> batch(static_cast<CADynArray<SPendingIo>&&>(m_pendingIo));
            m_progressPart.AddTotal(batch.Count());
            if (!m_progressPart.IsCanceled()) {
                for (uint32_t i = 0; i < batch.Count(); ++i) {
                    // Counts the previous entry when the next one starts, and the last one after
                    // the loop: a batch of 3 adds 1 twice here and once below.
                    if (i != 0) m_progressPart.AddDone(1);
                    const SPendingIo pending = batch[i];
                    m_counters[2].store(uint32_t(pending.index));
                    // An entry whose slot went to another object since it
                    // was queued is skipped.
                    if_ptr<IRInfos> infos(EntryAs<IRInfos>(pending.index, IID_IRInfos));
                    uint32_t uid = 0;
                    // An empty slot yields null infos, so known is false and nothing is opened.
                    const bool known = QueryInfoDword(infos.get(), DI_DRV_OBJ_UID, uid);
                    infos.reset();
                    if (known && uid == pending.objectUid) OpenEntryIo(pending.index);
                    if (m_progressPart.IsCanceled()) break;
                }
                m_progressPart.AddDone(1);
            }
            if (m_progressPart.IsCanceled()) break;
        }
    }
    const bool canceled = m_progressPart.IsCanceled();
    // Entries left over after a cancel are dropped, not kept for the next pass.
    m_pendingIo.RemoveAll();
    m_counters[2].store(0xFFFFFFFFu);
    m_progressPart.SetState(canceled ? 0x20000 : 0);
}

void CRDriveArray::BeginFsUpdate() noexcept
{
    ScopedSpinLock lock(&m_fsLock);
    ++m_fsDepth;
}

void CRDriveArray::EndFsUpdate() noexcept
{
    bool flush;
    {
        ScopedSpinLock lock(&m_fsLock);
        --m_fsDepth;
        flush = m_fsDepth == 0;
    }
    // Runs after the lock is released, since FsInfoChanged takes the same spin lock and would wait
    // for itself. The null object means there is nothing to record, only pending entries to work
    // off.
    if (flush) FsInfoChanged(nullptr);
}

// Records the object's index and its equals, then works off the pending list unless an update is
// open. While the depth is above 0, the indexes wait for the outermost EndFsUpdate.
void CRDriveArray::FsInfoChanged(IRInterface* object) noexcept
{
    // The object's infos are read before the lock is taken: no drive is
    // called under it.
    CADynArray<uint32_t> recorded;
    if_ptr<IRInfos> infos(QueryAs<IRInfos>(object, IID_IRInfos));
    uint32_t index = 0;
    if (infos && QueryInfoDword(infos.get(), DI_ARR_IDX, index)) {
        uint32_t type = 0;
        QueryInfoDword(infos.get(), DI_OBJ_TYPE, type);
        // A missing DI_OBJ_TYPE leaves type at 0 and is thus excluded as well.
        if (type != 0 && type != 1 && type != 8 && type != 37 && type != 48) {
            recorded.Append(index);
            ReadInfoIndexList(infos.get(), DI_EQUALS, recorded);
        }
    }
    infos.reset();

    CADynArray<uint32_t> due;
    {
        ScopedSpinLock lock(&m_fsLock);
        // An index already pending is not added again, so several notices about one drive during
        // an update lead to a single recognition.
        for (uint32_t item : recorded)
            if (!ListHolds(m_pendingFs, item)) m_pendingFs.Append(item);
        // Taken over under the lock, so two threads cannot both receive the same pending indexes.
        // The drives are then called from the local list with the lock free.
        if (m_fsDepth <= 0) due = static_cast<CADynArray<uint32_t>&&>(m_pendingFs);
    }

    for (uint32_t item : due) {
        if_ptr<IRInfos> entry(EntryAs<IRInfos>(int32_t(item), IID_IRInfos));
        uint32_t flags = 0;
        QueryInfoDword(entry.get(), DI_FLAGS, flags);
        entry.reset();
        // Read now, not when the notice came in, so a flag set in the meantime still holds the
        // entry back. A slot emptied since then has no control and is passed over.
        if ((flags & kFlagNoUpdates) != 0) continue;
        if_ptr<IRDriveCtrl> control(EntryAs<IRDriveCtrl>(int32_t(item), IID_IRDriveCtrl));
        if (control) control->RecognizeFileSystems();
    }
}

}  // namespace

// Returns null if allocation or Init fails. On success the creation reference goes to the caller
// with the returned part.
IRDriveArray* CreateDriveArray() noexcept
{
    auto* array = new (std::nothrow) CRDriveArray();
    if (array == nullptr) return nullptr;
    if (!array->Init()) {
        static_cast<IRObj*>(array)->Release();
        return nullptr;
    }
    return array->ArrayInterface();
}

// Only types 1 and 3 have a maker; another type, a definition without DI_COMPUTER_TYPE or an
// unregistered maker gives null.
IRInterface* CreateComputerObject(IRInfos* definition) noexcept
{
    uint32_t type = 0;
    if (!QueryInfoDword(definition, DI_COMPUTER_TYPE, type)) return nullptr;
    ComputerObjectMaker maker = nullptr;
    if (type == 1) {
        // The running system is always of the NT family.
        maker = g_computerMakers[uint32_t(ComputerMakerKind::LocalNT)].load();
    } else if (type == 3) {
        maker = g_computerMakers[uint32_t(ComputerMakerKind::Image)].load();
    }
    return maker != nullptr ? maker(definition) : nullptr;
}

void SetComputerObjectMaker(ComputerMakerKind kind, ComputerObjectMaker maker) noexcept
{
    const uint32_t slot = uint32_t(kind);
    // A kind outside the three slots is ignored. Storing null takes a maker away again.
    if (slot < 3) g_computerMakers[slot].store(maker);
}

// Affects only arrays created afterwards, because Init reads the maker once.
void SetOpsQueueMaker(OpsQueueMaker maker) noexcept { g_opsQueueMaker.store(maker); }
