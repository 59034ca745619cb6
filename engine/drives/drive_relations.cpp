#include "engine/drives/drive_relations.h"

#include <atomic>
#include <memory>
#include <new>

#include "engine/drives/drive_array.h"
#include "engine/drives/drive_array_queries.h"
#include "engine/drives/drive_identity.h"
#include "engine/drives/drive_info_copy.h"
#include "engine/drives/relations_calc.h"
#include "engine/io/irio.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/byte_reader.h"
#include "engine/runtime/byte_writer.h"
#include "engine/runtime/typed_array.h"
#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

namespace {

constexpr uint32_t kNoIndex = 0xFFFFFFFF;

std::atomic<uint32_t> g_relationStamp{0};
std::atomic<uint32_t> g_indexRelationStamp{0};

using IndexList = CADynArray<uint32_t>;

bool Contains(const IndexList& list, uint32_t value) noexcept
{
    for (uint32_t item : list) {
        if (item == value) return true;
    }
    return false;
}

bool AppendUnique(IndexList& list, uint32_t value) noexcept
{
    if (Contains(list, value)) return false;
    return list.Append(value);
}

bool RemoveAll(IndexList& list, uint32_t value) noexcept
{
    bool removed = false;
    for (uint32_t i = list.Count(); i > 0; --i) {
        if (list[i - 1] == value) {
            list.RemoveItems(i - 1, 1);
            removed = true;
        }
    }
    return removed;
}

bool CopyList(IndexList& target, const IndexList& source) noexcept
{
    target.RemoveAll();
    return target.InsertItems(source.Items(), 0, source.Count()) || source.Count() == 0;
}

// ---- Access to other entries of the array --------------------------------------

template <class T>
T* EntryInterface(IRDriveArray* array, uint32_t index, InterfaceId id) noexcept
{
    if (array == nullptr || index == kNoIndex) return nullptr;
    return static_cast<T*>(array->GetObject(nullptr, int32_t(index), id));
}

using DbasePtr = if_ptr<IRDriveRelsDBase>;
using InfosPtr = if_ptr<IRInfos>;
using InfosRWPtr = if_ptr<IRInfosRW>;

DbasePtr EntryDbase(IRDriveArray* array, uint32_t index) noexcept
{
    return DbasePtr(EntryInterface<IRDriveRelsDBase>(array, index, IID_IRDriveRelsDBase));
}

InfosPtr EntryInfos(IRDriveArray* array, uint32_t index) noexcept
{
    return InfosPtr(EntryInterface<IRInfos>(array, index, IID_IRInfos));
}

InfosRWPtr EntryInfosRW(IRDriveArray* array, uint32_t index) noexcept
{
    return InfosRWPtr(EntryInterface<IRInfosRW>(array, index, IID_IRInfosRW));
}

if_ptr<IRObj> EntryObject(IRDriveArray* array, uint32_t index) noexcept
{
    return if_ptr<IRObj>(EntryInterface<IRObj>(array, index, IID_IRObj));
}

uint32_t InfoDword(IRInfos* infos, InfoId id, uint32_t fallback) noexcept
{
    uint32_t value = fallback;
    QueryInfoDword(infos, id, value);
    return value;
}

bool HasInfo(IRInfos* infos, InfoId id) noexcept { return infos != nullptr && infos->GetInfo(id, CBufRef()); }

// Walks the dynamic-disk tree from the start entries along `via` (DI_PARENTS
// upwards, DI_CHILDREN downwards), breadth first; an entry without
// DI_LDM_OBJ_TYPE, or outside the array, ends its path. Every entry is
// queued at most once (a flag per array slot), so the walk is linear in the
// entries and links it meets, and stored cycles end it. Appends to `found`
// the entries of type `wanted` in the order they are reached. False, with
// ERROR_NOT_ENOUGH_MEMORY as the last error, when memory ran out; `found`
// is then incomplete and must not be used.
bool FindLdmEntries(IRDriveArray* array, const uint32_t* starts, uint32_t startCount, InfoId via, uint32_t wanted,
                    IndexList& found) noexcept
{
    const uint32_t count = array->GetCount();
    std::unique_ptr<bool[]> queued(new (std::nothrow) bool[count == 0 ? 1 : count]());
    IndexList queue;
    const auto enqueue = [&](uint32_t index) noexcept {
        if (index >= count || queued[index]) return true;
        queued[index] = true;
        return queue.Append(index);
    };
    bool ok = queued != nullptr;
    for (uint32_t i = 0; ok && i < startCount; ++i) ok = enqueue(starts[i]);
    IndexList links;
    for (uint32_t head = 0; ok && head < queue.Count(); ++head) {
        const uint32_t current = queue[head];
        InfosPtr infos = EntryInfos(array, current);
        uint32_t type = 0;
        if (!infos || !QueryInfoDword(infos.get(), DI_LDM_OBJ_TYPE, type)) continue;
        if (type == wanted && !found.Append(current)) ok = false;
        links.RemoveAll();
        // An absent list is none; a present one that cannot be read is a
        // failure, else the walk would miss what lies behind it.
        if (ok && !ReadInfoIndexList(infos.get(), via, links) && HasInfo(infos.get(), via)) ok = false;
        for (uint32_t i = 0; ok && i < links.Count(); ++i) ok = enqueue(links[i]);
    }
    if (!ok) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return ok;
}

// An object's own array (interface 0x10010 reached through its container).
if_ptr<IRDriveArray> ArrayOf(IRInterface* object) noexcept
{
    if (object == nullptr) return if_ptr<IRDriveArray>();
    return if_ptr<IRDriveArray>(static_cast<IRDriveArray*>(object->QueryInterface(IID_IRDriveArray)));
}

// ---- The database ------------------------------------------------------------

class CRDriveRelsDbase final : public CTRObjWithIfs<IRDriveRelsDBase> {
public:
    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        if (id == IID_IRDriveRelsDBase) return PartOf<IRDriveRelsDBase>();
        return CRObj::GetInterface(id);
    }

    MessageAnswer HandleMessage(MessageType type, CBufRef record) noexcept override;

    const CADynArray<uint32_t>* GetList(InfoId id) noexcept override { return &ListFor(id); }
    bool ApplyRelationChange(InfoId id, const uint32_t* indices, uint32_t count, bool add,
                             bool propagate) noexcept override;
    void LeaveEqualsGroup() noexcept override;
    bool CopyListTo(IRDriveRelsDBase* target, InfoId id, bool propagate) noexcept override;
    void RefreshLdmVolumeParents() noexcept override;
    uint32_t GetIndex() noexcept override { return m_ownIndex.load(); }
    uint32_t GetFlags() noexcept override { return m_flags.load(); }
    bool MergeEquals() noexcept override;

private:
    IndexList& ListFor(InfoId id) noexcept
    {
        if (id == DI_PARENTS) return m_parents;
        if (id == DI_CHILDREN) return m_children;
        if (id == DI_EQUALS) return m_equals;
        return m_computers;
    }

    // A reference on this object that keeps it alive while a cascade may
    // take its entry out of the array.
    if_ptr<IRInterface> KeepAlive() noexcept
    {
        return if_ptr<IRInterface>(AddRefInterface(PartOf<IRDriveRelsDBase>()));
    }

    InfosRWPtr OwnInfos() noexcept { return InfosRWPtr(static_cast<IRInfosRW*>(QueryInterface(IID_IRInfosRW))); }
    if_ptr<IRDriveRelsCalc> OwnCalculator() noexcept
    {
        return if_ptr<IRDriveRelsCalc>(static_cast<IRDriveRelsCalc*>(QueryInterface(IID_IRDriveRelsCalc)));
    }

    void WriteStamp(uint32_t stamp) noexcept
    {
        InfosRWPtr infos = OwnInfos();
        if (infos) SetInfoDword(infos.get(), DI_DRV_REL_UID, &stamp, 0, kRelsDbaseSource);
    }

    void OnInfoChanged(const SRInfoAfterSetNotice& notice) noexcept;
    void OnIndexChanged(uint32_t index) noexcept;
    void UniteEquals(IRDriveArray* array, IRDriveRelsDBase* other, uint32_t oldCount) noexcept;
    void CopyVolumeNames(IRDriveArray* array, uint32_t other, bool add) noexcept;
    void UpdateLdmRelations(IRDriveArray* array, InfoId id, uint32_t other) noexcept;
    void SetLdmVolumeParents(IRDriveArray* array, uint32_t extraEqual, uint32_t extraParent) noexcept;
    void NotifyParentsChanged(IRDriveArray* array, const IndexList& children) noexcept;
    void OpenOwnIoIfNeeded(IRDriveArray* array) noexcept;

    std::atomic<uint32_t> m_ownIndex{kNoIndex};
    std::atomic<uint32_t> m_settledIndex{kNoIndex};
    std::atomic<uint32_t> m_flags{0};
    IndexList m_computers;
    IndexList m_parents;
    IndexList m_children;
    IndexList m_equals;
};

bool CRDriveRelsDbase::ApplyRelationChange(InfoId id, const uint32_t* indices, uint32_t count, bool add,
                                           bool propagate) noexcept
{
    if (indices == nullptr || count == 0) return false;
    if_ptr<IRInterface> keep = KeepAlive();
    if_ptr<IRDriveArray> array = ArrayOf(static_cast<CRObj*>(this));
    const uint32_t own = m_ownIndex.load();
    if (!array || own == kNoIndex) return false;
    // Equal relations are dropped only as a group (LeaveEqualsGroup): a
    // propagated removal is refused before any list is touched, so the list
    // never differs from what the info set holds.
    if (id == DI_EQUALS && !add && propagate) return false;
    if_ptr<IRDriveArrayCounters> counters(
        static_cast<IRDriveArrayCounters*>(array->QueryInterface(IID_IRDriveArrayCounters)));

    // The given indices may be one of our own lists, which the cascade below
    // can change: work on a copy.
    IndexList given;
    if (!given.InsertItems(indices, 0, count)) return false;

    bool anyChanged = false;
    for (uint32_t v : given) {
        IndexList& list = ListFor(id);
        if (id == DI_PARENTS && add) {
            if (v == own || FindRedundantParent(array.get(), list, v) != -1) continue;
        } else if (id == DI_EQUALS && add) {
            if (list.Count() == 0 && list.Append(own)) anyChanged = true;
        } else if (!(id == DI_EQUALS && !add) && v == own) {
            continue;
        }

        const uint32_t before = list.Count();
        const bool changed = add ? AppendUnique(list, v) : RemoveAll(list, v);
        if (!changed) continue;
        anyChanged = true;

        DbasePtr other = EntryDbase(array.get(), v);
        if (propagate) {
            if (!other) continue;
            const uint32_t self[1] = {own};
            if (id == DI_PARENTS) {
                other->ApplyRelationChange(DI_CHILDREN, self, 1, add, false);
            } else if (id == DI_CHILDREN) {
                other->ApplyRelationChange(DI_PARENTS, self, 1, add, false);
            } else if (id == DI_EQUALS) {
                UniteEquals(array.get(), other.get(), before);
            }
        }
        if (add && other) {
            if (id == DI_PARENTS) {
                other->CopyListTo(this, DI_COMPUTERS, false);
                m_flags.fetch_or(other->GetFlags() & kDriveFlagTreeParentNoRel);
            } else if (id == DI_COMPUTERS) {
                m_flags.fetch_or(other->GetFlags() & kDriveFlagTreeComputerNoRel);
            }
        }
        if (id == DI_EQUALS) CopyVolumeNames(array.get(), v, add);
        if (add && (id == DI_PARENTS || id == DI_EQUALS)) UpdateLdmRelations(array.get(), id, v);
    }

    if (anyChanged) {
        InfosRWPtr infos = OwnInfos();
        if (!SetInfoIndexList(infos.get(), id, ListFor(id), 0, kRelsDbaseSource)) return false;
        WriteStamp(NextRelationStamp());
        if (counters) counters->IncrementCounter(2);
        if (id == DI_EQUALS && add) {
            MergeEquals();
            return true;
        }
    }

    if (id == DI_PARENTS && m_settledIndex.load() != kNoIndex) {
        const uint32_t flags = m_flags.load();
        if (!add) {
            if ((flags & kDriveFlagDelOnEmptyParents) != 0 && m_parents.Count() == 0)
                array->SetDrive(nullptr, int32_t(own), nullptr);
        } else if ((flags & kDriveFlagDepends) != 0) {
            OpenOwnIoIfNeeded(array.get());
        }
    }
    return anyChanged;
}

void CRDriveRelsDbase::OpenOwnIoIfNeeded(IRDriveArray* array) noexcept
{
    if_ptr<IRObj> entry = EntryObject(array, m_ownIndex.load());
    if (!entry || entry->HandleMessage(kMsgDriveRebuildsIo, CBufRef()) == kMsgHandled) return;
    if_ptr<IRInterface> io(entry->QueryInterface(IID_IRIO));
}

// Adding `other` to our equals with propagation; our list already ends with
// it, and `oldCount` is the size the list had before. Afterwards every member
// of both groups lists every member. Our old members receive the entries
// that joined (the other entry and its group, as now held in our list from
// position oldCount on) rather than the other entry's list as it stood: when
// the other entry had no equals yet, its list was empty and would have left
// our old members without it.
void CRDriveRelsDbase::UniteEquals(IRDriveArray* array, IRDriveRelsDBase* other, uint32_t oldCount) noexcept
{
    other->CopyListTo(this, DI_EQUALS, false);
    IndexList members;
    if (!CopyList(members, m_equals)) return;
    const uint32_t own = m_ownIndex.load();
    const uint32_t m = oldCount < members.Count() ? oldCount : members.Count();
    for (uint32_t position = 0; position < members.Count(); ++position) {
        const uint32_t e = members[position];
        if (e == own) continue;
        DbasePtr member = EntryDbase(array, e);
        if (!member) continue;
        if (position < m)
            member->ApplyRelationChange(DI_EQUALS, members.Items() + m, members.Count() - m, true, false);
        else
            member->ApplyRelationChange(DI_EQUALS, members.Items(), m, true, false);
    }
}

// An entry that is not itself an OS volume takes the mount points and swap
// names of its equal OS volume.
void CRDriveRelsDbase::CopyVolumeNames(IRDriveArray* array, uint32_t other, bool add) noexcept
{
    InfosRWPtr mine = OwnInfos();
    if (!mine || InfoDword(mine.get(), DI_OBJ_TYPE, 0) == kObjTypeVolume) return;
    InfosPtr theirs = EntryInfos(array, other);
    if (!theirs || InfoDword(theirs.get(), DI_OBJ_TYPE, 0) != kObjTypeVolume) return;
    InfosPtr source;
    if (add) {
        source = std::move(theirs);
    } else {
        for (uint32_t e : m_equals) {
            if (e == m_ownIndex.load() || e == other) continue;
            InfosPtr candidate = EntryInfos(array, e);
            if (candidate && InfoDword(candidate.get(), DI_OBJ_TYPE, 0) == kObjTypeVolume) {
                source = std::move(candidate);
                break;
            }
        }
    }
    for (InfoId id : {DI_MOUNTPOINTS, DI_SWAP_NAMES}) {
        CTypedArray<> value;
        if (source && ReadInfoBytes(value, source.get(), id))
            mine->SetInfo(id, CBufRef(value.Data(), value.Count()), 0, kRelsDbaseSource);
        else
            mine->DeleteInfo(id, 0, kRelsDbaseSource);
    }
}

void CRDriveRelsDbase::UpdateLdmRelations(IRDriveArray* array, InfoId id, uint32_t other) noexcept
{
    InfosRWPtr mine = OwnInfos();
    uint32_t ldmType = 0;
    if (!mine || !QueryInfoDword(mine.get(), DI_LDM_OBJ_TYPE, ldmType)) return;
    if (InfoDword(mine.get(), DI_OBJ_TYPE, 0) == kObjTypeVolume || HasInfo(mine.get(), DI_IMG_OBJ_NUM)) return;
    if (ldmType == kLdmObjVolume) {
        if (id == DI_PARENTS)
            SetLdmVolumeParents(array, kNoIndex, other);
        else
            SetLdmVolumeParents(array, other, kNoIndex);
        return;
    }
    // A component changed: refresh every dynamic-disk volume built on it.
    // Without the whole list none is refreshed (the failure is the last
    // error), so no volume is left with parents from half a walk.
    const uint32_t starts[2] = {m_ownIndex.load(), other};
    IndexList volumes;
    if (!FindLdmEntries(array, starts, id == DI_PARENTS ? 2 : 1, DI_CHILDREN, kLdmObjVolume, volumes)) return;
    for (uint32_t volume : volumes) {
        DbasePtr db = EntryDbase(array, volume);
        if (db) db->RefreshLdmVolumeParents();
    }
}

void CRDriveRelsDbase::RefreshLdmVolumeParents() noexcept
{
    if (m_ownIndex.load() == kNoIndex) return;
    InfosRWPtr mine = OwnInfos();
    if (!mine || InfoDword(mine.get(), DI_LDM_OBJ_TYPE, 0) != kLdmObjVolume ||
        InfoDword(mine.get(), DI_OBJ_TYPE, 0) == kObjTypeVolume)
        return;
    if_ptr<IRDriveArray> array = ArrayOf(static_cast<CRObj*>(this));
    if (array) SetLdmVolumeParents(array.get(), kNoIndex, kNoIndex);
}

void CRDriveRelsDbase::SetLdmVolumeParents(IRDriveArray* array, uint32_t extraEqual, uint32_t extraParent) noexcept
{
    IndexList targets;
    if (extraEqual != kNoIndex)
        targets.Append(extraEqual);
    else if (!CopyList(targets, m_equals))
        return;
    if (targets.Count() == 0) return;

    // The dynamic-disk entries of LDM type 4 below this volume. A failed walk writes
    // nothing (the failure is the last error): the equal volumes keep the
    // parents they had rather than take part of the list.
    const uint32_t starts[2] = {m_ownIndex.load(), extraParent};
    IndexList components;
    if (!FindLdmEntries(array, starts, extraParent != kNoIndex ? 2 : 1, DI_PARENTS, kLdmObjDisk, components)) return;

    for (uint32_t target : targets) {
        if (target == m_ownIndex.load()) continue;
        InfosRWPtr infos = EntryInfosRW(array, target);
        if (!infos || InfoDword(infos.get(), DI_OBJ_TYPE, 0) != kObjTypeVolume ||
            !HasInfo(infos.get(), DI_LDM_VOL_GUID))
            continue;
        // Written as an outside change, so the volume's own database takes
        // the new parents up.
        SetInfoIndexList(infos.get(), DI_PARENTS, components, 0, 0);
    }
}

void CRDriveRelsDbase::LeaveEqualsGroup() noexcept
{
    if (m_equals.Count() == 0) return;
    if_ptr<IRInterface> keep = KeepAlive();
    if_ptr<IRDriveArray> array = ArrayOf(static_cast<CRObj*>(this));
    const uint32_t own = m_ownIndex.load();
    IndexList members;
    CopyList(members, m_equals);
    for (uint32_t e : members) {
        if (e == own) continue;
        DbasePtr member = EntryDbase(array.get(), e);
        const uint32_t self[1] = {own};
        if (member) member->ApplyRelationChange(DI_EQUALS, self, 1, false, false);
    }
    m_equals.RemoveAll();
    InfosRWPtr infos = OwnInfos();
    if (infos) infos->DeleteInfo(DI_EQUALS, 0, kRelsDbaseSource);
    WriteStamp(NextRelationStamp());
    if (array) {
        if_ptr<IRDriveArrayCounters> counters(
            static_cast<IRDriveArrayCounters*>(array->QueryInterface(IID_IRDriveArrayCounters)));
        if (counters) counters->IncrementCounter(2);
    }
}

bool CRDriveRelsDbase::CopyListTo(IRDriveRelsDBase* target, InfoId id, bool propagate) noexcept
{
    IndexList& list = ListFor(id);
    if (target == nullptr || list.Count() == 0) return false;
    IndexList copy;
    if (!CopyList(copy, list)) return false;
    return target->ApplyRelationChange(id, copy.Items(), copy.Count(), true, propagate);
}

bool CRDriveRelsDbase::MergeEquals() noexcept
{
    if_ptr<IRInterface> keep = KeepAlive();
    if_ptr<IRDriveArray> array = ArrayOf(static_cast<CRObj*>(this));
    if (!array) return false;
    IndexList members;
    CopyList(members, m_equals);
    for (uint32_t e : members) {
        const uint32_t own = m_ownIndex.load();
        if (own == kNoIndex) return false;
        if (e == own) continue;
        DbasePtr other = EntryDbase(array.get(), e);
        if (!other) continue;
        const uint32_t otherFlags = other->GetFlags();
        if ((m_flags.load() & kDriveFlagAggregate) != 0 && (otherFlags & kDriveFlagAggregate) == 0) {
            if (other->MergeEquals()) return true;
            continue;
        }
        if ((otherFlags & kDriveFlagAggregate) == 0) continue;

        // Absorb e into this entry.
        InfosRWPtr theirs = EntryInfosRW(array.get(), e);
        InfosRWPtr mine = OwnInfos();
        if (!theirs || !mine) continue;
        uint32_t objectType = 0;
        const bool haveType = QueryInfoDword(theirs.get(), DI_OBJ_TYPE, objectType);
        const InfoId layoutIds[3] = {DI_PART_LAYOUTS, DI_PART_LAYOUT_DETECT, DI_PART_LAYOUT_FORCE};
        uint32_t layouts[3] = {0, 0, 0};
        for (int i = 0; i < 3; ++i) QueryInfoDword(theirs.get(), layoutIds[i], layouts[i]);
        IndexList moved;
        ReadInfoIndexList(theirs.get(), DI_CHILDREN, moved);
        theirs->DeleteInfo(DI_ARR_IDX, 0, kRelsDbaseSource);
        theirs->DeleteInfo(DI_CHILDREN, 0, kRelsDbaseSource);
        CopyInfos(theirs.get(), mine.get(), 0, nullptr);
        if (haveType && !HasInfo(mine.get(), DI_OBJ_TYPE)) SetInfoDword(mine.get(), DI_OBJ_TYPE, &objectType);
        for (int i = 0; i < 3; ++i) {
            uint32_t value = InfoDword(mine.get(), layoutIds[i], 0) | layouts[i];
            if (layouts[i] != 0 || HasInfo(mine.get(), layoutIds[i])) SetInfoDword(mine.get(), layoutIds[i], &value);
        }
        MergeDriveIdentity(mine.get(), nullptr);
        // The children move to this entry with propagation, so that they
        // have this entry as parent before e leaves the array and takes its
        // relations with it (a dependent child would otherwise leave too).
        IndexList children;
        for (uint32_t child : moved) {
            if (child != own) AppendUnique(children, child);
        }
        if (children.Count() != 0) ApplyRelationChange(DI_CHILDREN, children.Items(), children.Count(), true, true);
        array->SetDrive(nullptr, int32_t(e), nullptr);
        if_ptr<IRDriveRelsCalc> calculator = OwnCalculator();
        if (calculator) calculator->Recalculate();
        NotifyParentsChanged(array.get(), children);
        return true;
    }
    return false;
}

void CRDriveRelsDbase::NotifyParentsChanged(IRDriveArray* array, const IndexList& children) noexcept
{
    const uint32_t own = m_ownIndex.load();
    InfosRWPtr mine = OwnInfos();
    const bool noRead = InfoDword(mine.get(), DI_IO_REBUILD_NO_READ, 0) != 0;
    IndexList copy;
    CopyList(copy, children);
    for (uint32_t child : copy) {
        if (child == own) continue;
        if_ptr<IRObj> object = EntryObject(array, child);
        InfosRWPtr infos = EntryInfosRW(array, child);
        if (!object || !infos) continue;
        if (noRead) {
            uint32_t raised = InfoDword(infos.get(), DI_IO_REBUILD_NO_READ, 0) + 1;
            SetInfoDword(infos.get(), DI_IO_REBUILD_NO_READ, &raised, 0, kRelsDbaseSource);
        }
        if (object->HandleMessage(kMsgDriveRebuildsIo, CBufRef()) == kMsgHandled) {
            SRInfoAfterSetNotice notice{DI_PARENTS, nullptr, 0x30100, kRelsDbaseSource};
            object->Dispatch(kMsgInfoAfterSet, CBufRef(&notice, sizeof notice));
        } else if ((InfoDword(infos.get(), DI_FLAGS, 0) & kDriveFlagDepends) != 0) {
            if_ptr<IRInterface> io(object->QueryInterface(IID_IRIO));
        }
        if (noRead) {
            uint32_t lowered = InfoDword(infos.get(), DI_IO_REBUILD_NO_READ, 1) - 1;
            SetInfoDword(infos.get(), DI_IO_REBUILD_NO_READ, &lowered, 0, kRelsDbaseSource);
        }
    }
}

void CRDriveRelsDbase::OnInfoChanged(const SRInfoAfterSetNotice& notice) noexcept
{
    const bool deleted = (notice.flags & kInfoWriteDelete) != 0;
    const CBufRef value = notice.buffer != nullptr && !deleted ? *notice.buffer : CBufRef();
    if (notice.id == DI_FLAGS) {
        uint32_t flags = 0;
        if (value.data != nullptr && value.size >= 4) ByteReader(value.data, 4).ReadBytes(&flags, 4);
        m_flags.store((m_flags.load() & (kDriveFlagTreeParentNoRel | kDriveFlagTreeComputerNoRel)) | flags);
        return;
    }
    if (notice.id != DI_PARENTS && notice.id != DI_CHILDREN && notice.id != DI_EQUALS && notice.id != DI_COMPUTERS)
        return;

    IndexList fresh;
    if (value.data != nullptr && value.size >= 4) {
        ByteReader reader(value.data, value.size);
        while (reader.Has(4)) fresh.Append(reader.ReadU32());
    }
    IndexList current;
    CopyList(current, ListFor(notice.id));
    IndexList removed;
    IndexList added;
    if (notice.id == DI_PARENTS) {
        bool extends = fresh.Count() >= current.Count();
        for (uint32_t i = 0; extends && i < current.Count(); ++i) extends = fresh[i] == current[i];
        if (current.Count() == 0 || extends) {
            added.InsertItems(fresh.Items() + current.Count(), 0, fresh.Count() - current.Count());
        } else {
            CopyList(removed, current);
            CopyList(added, fresh);
        }
    } else {
        // An outside writer of DI_EQUALS need not list the entry itself:
        // its own index is never taken out by a change of the value.
        const uint32_t own = m_ownIndex.load();
        for (uint32_t item : current) {
            if (!Contains(fresh, item) && !(notice.id == DI_EQUALS && item == own)) removed.Append(item);
        }
        for (uint32_t item : fresh) {
            if (!Contains(current, item)) added.Append(item);
        }
    }
    if (removed.Count() != 0) ApplyRelationChange(notice.id, removed.Items(), removed.Count(), false, true);
    if (added.Count() != 0) ApplyRelationChange(notice.id, added.Items(), added.Count(), true, true);

    // The lists are the authoritative copies: when part of the new value was
    // refused (a redundant parent, a removal of equals), the info set is
    // given the list back so that both agree.
    if (m_ownIndex.load() == kNoIndex) return;
    InfosRWPtr infos = OwnInfos();
    IndexList stored;
    ReadInfoIndexList(infos.get(), notice.id, stored);
    const IndexList& list = ListFor(notice.id);
    bool same = stored.Count() == list.Count();
    for (uint32_t i = 0; same && i < list.Count(); ++i) same = stored[i] == list[i];
    if (!same) SetInfoIndexList(infos.get(), notice.id, list, 0, kRelsDbaseSource);
}

void CRDriveRelsDbase::OnIndexChanged(uint32_t index) noexcept
{
    const uint32_t own = m_ownIndex.load();
    if (index == own || m_settledIndex.load() != own) return;
    m_settledIndex.store(index);
    if_ptr<IRDriveArray> array = ArrayOf(static_cast<CRObj*>(this));

    if (index == kNoIndex) {
        for (InfoId id : {DI_CHILDREN, DI_PARENTS, DI_COMPUTERS}) {
            IndexList list;
            CopyList(list, ListFor(id));
            if (list.Count() != 0) ApplyRelationChange(id, list.Items(), list.Count(), false, true);
            ListFor(id).RemoveAll();
        }
        LeaveEqualsGroup();
        if (array) {
            // Entries whose only computer was this one leave with it.
            IndexList computers;
            for (uint32_t i = 0; i < array->GetCount(); ++i) {
                if (i == own) continue;
                DbasePtr db = EntryDbase(array.get(), i);
                if (!db) continue;
                const CADynArray<uint32_t>* list = db->GetList(DI_COMPUTERS);
                if (list == nullptr || !Contains(*list, own)) continue;
                if (list->Count() == 1) {
                    array->SetDrive(nullptr, int32_t(i), nullptr);
                } else {
                    const uint32_t self[1] = {own};
                    db->ApplyRelationChange(DI_COMPUTERS, self, 1, false, false);
                }
            }
        }
        m_ownIndex.store(kNoIndex);
    } else {
        m_ownIndex.store(index);
        InfosRWPtr infos = OwnInfos();
        for (InfoId id : {DI_EQUALS, DI_CHILDREN, DI_PARENTS, DI_COMPUTERS}) {
            IndexList list;
            if (ReadInfoIndexList(infos.get(), id, list) && list.Count() != 0)
                ApplyRelationChange(id, list.Items(), list.Count(), true, true);
        }
        WriteStamp(NextIndexRelationStamp());
    }
    if_ptr<IRDriveRelsCalc> calculator = OwnCalculator();
    if (calculator) calculator->SetIndex(index);
}

MessageAnswer CRDriveRelsDbase::HandleMessage(MessageType type, CBufRef record) noexcept
{
    // The sender (the drive container) holds a reference on this member for
    // the time of the call; taking another here would itself be a message.
    switch (type) {
    case kMsgDriveIndexNotice: {
        if (record.data == nullptr || record.size != 4) return kMsgRefused;
        uint32_t index = 0;
        ByteReader(record.data, 4).ReadBytes(&index, 4);
        OnIndexChanged(index);
        break;
    }
    case kMsgInfoAfterSet:
        if (record.data != nullptr && record.size == sizeof(SRInfoAfterSetNotice)) {
            const auto* notice = static_cast<const SRInfoAfterSetNotice*>(record.data);
            if (notice->source != kRelsDbaseSource) OnInfoChanged(*notice);
        }
        break;
    case kMsgDriveInstanceChanged: {
        if_ptr<IRDriveArray> array = ArrayOf(static_cast<CRObj*>(this));
        if (array) NotifyParentsChanged(array.get(), m_children);
        if_ptr<IRDriveRelsCalc> calculator = OwnCalculator();
        if (calculator) calculator->Recalculate();
        break;
    }
    case kMsgDriveAccessChanged: {
        if_ptr<IRDriveArray> array = ArrayOf(static_cast<CRObj*>(this));
        IndexList children;
        CopyList(children, m_children);
        for (uint32_t child : children) {
            if (child == m_ownIndex.load()) continue;
            InfosPtr infos = EntryInfos(array.get(), child);
            if ((InfoDword(infos.get(), DI_FLAGS, 0) & kDriveFlagDepends) == 0) continue;
            if_ptr<IRObj> object = EntryObject(array.get(), child);
            if (object) object->Dispatch(kMsgDriveRecheckAccess, CBufRef());
        }
        break;
    }
    default:
        break;
    }
    return CRObj::HandleMessage(type, record);
}

}  // namespace

IRDriveRelsDBase* CreateRelsDbase() noexcept
{
    auto* db = new (std::nothrow) CRDriveRelsDbase();
    return db;
}

bool SetInfoIndexList(IRInfosRW* infos, InfoId id, const uint32_t* indices, uint32_t count, uint32_t flags,
                      uint32_t source) noexcept
{
    if (infos == nullptr) return false;
    if (indices == nullptr || count == 0) return infos->SetInfo(id, CBufRef(), flags, source);
    // Written through a byte copy so the stored form is little-endian
    // 32-bit items whatever the array's alignment.
    CTypedArray<> bytes;
    ByteWriter writer(bytes);
    for (uint32_t i = 0; i < count; ++i) writer.WriteU32(indices[i]);
    if (writer.Failed()) return false;
    return infos->SetInfo(id, CBufRef(bytes.Data(), bytes.Count()), flags, source);
}

bool SetInfoIndexList(IRInfosRW* infos, InfoId id, const CADynArray<uint32_t>& indices, uint32_t flags,
                      uint32_t source) noexcept
{
    return SetInfoIndexList(infos, id, indices.Items(), indices.Count(), flags, source);
}

bool ReadInfoIndexList(IRInfos* infos, InfoId id, CADynArray<uint32_t>& list) noexcept
{
    CTypedArray<> bytes;
    if (!ReadInfoBytes(bytes, infos, id)) return false;
    ByteReader reader(bytes.Data(), bytes.Count());
    while (reader.Has(4)) {
        if (!list.Append(reader.ReadU32())) return false;
    }
    return true;
}

int32_t FindRedundantParent(IRDriveArray* array, const CADynArray<uint32_t>& parents, uint32_t index) noexcept
{
    if (parents.Count() == 0 || Contains(parents, index)) return -1;
    // The parents' ancestors are walked onto one list: what an earlier
    // parent's walk met cannot lead to `index` (that parent would have been
    // the answer), so each later walk goes only through what is new, and
    // `index` is among a parent's ancestors exactly when its walk adds it.
    // Parents over one long chain so read the chain once, not once each.
    IndexList ancestors;
    CParentDrivesWalk walk(array, ancestors);
    for (uint32_t parent : parents) {
        const uint32_t before = ancestors.Count();
        walk.Follow(int32_t(parent));
        for (uint32_t i = before; i < ancestors.Count(); ++i)
            if (ancestors[i] == index) return int32_t(parent);
    }
    IndexList own;
    own.Append(index);
    CParentDrivesWalk ownWalk(array, own);
    ownWalk.Follow(int32_t(index));
    for (uint32_t parent : parents) {
        if (ownWalk.Met(parent)) return int32_t(parent);
    }
    return -1;
}

int32_t FindRedundantParentFor(IRInterface* object, uint32_t index) noexcept
{
    if (object == nullptr) return -1;
    InfosPtr infos(static_cast<IRInfos*>(object->QueryInterface(IID_IRInfos)));
    if_ptr<IRDriveArray> array = ArrayOf(object);
    if (!infos || !array) return -1;
    IndexList parents;
    ReadInfoIndexList(infos.get(), DI_PARENTS, parents);
    return FindRedundantParent(array.get(), parents, index);
}

uint32_t NextRelationStamp() noexcept
{
    // Advanced atomically: relations change on several threads.
    while (true) {
        const uint32_t stamp = g_relationStamp.fetch_add(1) + 1;
        if (stamp != 0 && stamp != 0xFFFFFFFF) return stamp;
    }
}

uint32_t NextIndexRelationStamp() noexcept
{
    while (true) {
        const uint32_t stamp = g_indexRelationStamp.fetch_add(1) + 1;
        if (stamp != 0xFFFFFFFE && stamp != 0xFFFFFFFF) return stamp;
    }
}
