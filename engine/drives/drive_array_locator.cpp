/*
 * Matches records found by a scan against entries the drive array already holds, so that known
 * entries are updated in place and not added twice. CollectCandidates gathers the indices of
 * entries that could match, UpdateExisting takes a matching one off that list and rewrites its
 * infos, InsertNew adds a record that had no match, and Finish treats the candidates still listed
 * as stale. The mode sets how far this goes: find-only changes no entry, shadowed saves copies
 * first, direct writes straight to the array. Derived locators change which entries qualify, how
 * they are compared and what a stale entry brings with it.
 */
#include "engine/drives/drive_array_locator.h"

#include <cstring>

#include "engine/drives/drive_array.h"
#include "engine/drives/drive_info_copy.h"
#include "engine/drives/drive_relations.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/object_types.h"

namespace {

bool ListContains(const CADynArray<uint32_t>& list, uint32_t value) noexcept
{
    for (uint32_t item : list)
        if (item == value) return true;
    return false;
}

// A list that cannot be read counts as not holding the value.
bool IndexListHas(IRInfos* infos, InfoId id, uint32_t value) noexcept
{
    CADynArray<uint32_t> list;
    return ReadInfoIndexList(infos, id, list) && ListContains(list, value);
}

// An info that is present with size zero still counts as present; only the absent marker or a null
// object gives false.
bool HasInfo(IRInfos* infos, InfoId id) noexcept
{
    return infos != nullptr && infos->GetInfoSize(id) != kInfoSizeAbsent;
}

uint32_t DwordOr(IRInfos* infos, InfoId id, uint32_t fallback) noexcept
{
    uint32_t value = fallback;
    QueryInfoDword(infos, id, value);
    return value;
}

}  // namespace

// ---- CRDriveArrayLocator ---------------------------------------------------------------

CRDriveArrayLocator::CRDriveArrayLocator(int32_t mode, IRDriveArray* array, int32_t computerIndex,
                                         const int32_t* types) noexcept
    : m_mode(mode), m_computerIndex(computerIndex)
{
    // The locator keeps its own reference to the array for its lifetime. With a null array m_array
    // stays empty, which the collecting and inserting methods check for.
    if (array != nullptr) m_array.attach(static_cast<IRDriveArray*>(array->AddRefInterface(array)));
    // The type list ends at -1. A null pointer leaves m_types empty, which AcceptCandidate reads
    // as no restriction on type.
    for (const int32_t* t = types; t != nullptr && *t != -1; ++t) m_types.Append(*t);
}

CRDriveArrayLocator::~CRDriveArrayLocator() = default;

// True only when the value was really added; a duplicate and a failed append both give false.
bool CRDriveArrayLocator::AppendUnique(CADynArray<uint32_t>& list, uint32_t value) noexcept
{
    return !ListContains(list, value) && list.Append(value);
}

if_ptr<IRInfosRW> CRDriveArrayLocator::EntryInfos(uint32_t index) noexcept
{
    if (!m_array) return if_ptr<IRInfosRW>();
    return if_ptr<IRInfosRW>(static_cast<IRInfosRW*>(m_array->GetObject(nullptr, int32_t(index), IID_IRInfosRW)));
}

bool CRDriveArrayLocator::Shadow(int32_t index) noexcept
{
    if (!m_array) return false;
    if_ptr<IRDriveArrayShadow> shadow(
        static_cast<IRDriveArrayShadow*>(m_array->QueryInterface(IID_IRDriveArrayShadow)));
    return shadow && shadow->MakeShadow(index);
}

// The entry needs the key info, must list this locator's computer and, if types were given, must
// have one of them.
bool CRDriveArrayLocator::AcceptCandidate(InfoId keyId, IRInfos* object) noexcept
{
    if (!HasInfo(object, keyId)) return false;
    if (!IndexListHas(object, DI_COMPUTERS, uint32_t(m_computerIndex))) return false;
    if (m_types.Count() == 0) return true;
    // A missing object type reads as 0xFFFFFFFF, which is -1 as a signed value. Since -1 ends the
    // type list it is never stored in m_types, so an entry without a type cannot match by
    // accident.
    const int32_t type = int32_t(DwordOr(object, DI_OBJ_TYPE, 0xFFFFFFFFu));
    for (int32_t t : m_types)
        if (t == type) return true;
    return false;
}

bool CRDriveArrayLocator::ValuesEqual(const uint8_t* a, const uint8_t* b, uint32_t bSize) noexcept
{
    return bSize == 0 || std::memcmp(a, b, bSize) == 0;
}

bool CRDriveArrayLocator::CandidateFits(IRInfos*, IRInfos*) noexcept { return true; }

// Answers a position in m_candidates, not an array index; TakeCandidate translates it. A record
// whose key is absent or empty matches nothing.
int32_t CRDriveArrayLocator::FindCandidate(IRInfos* found, InfoId keyId) noexcept
{
    if (found == nullptr) return -1;
    const uint32_t size = found->GetInfoSize(keyId);
    if (size == 0 || size == kInfoSizeAbsent) return -1;
    CTypedArray<> value;
    if (!ReadInfoBytes(value, found, keyId) || value.Count() != size) return -1;
    for (uint32_t p = 0; p < m_candidates.Count(); ++p) {
        if_ptr<IRInfosRW> candidate = EntryInfos(m_candidates[p]);
        // Comparing sizes first avoids reading values that cannot be equal, and lets ValuesEqual
        // compare `size` bytes of both buffers.
        if (!candidate || candidate->GetInfoSize(keyId) != size || !CandidateFits(found, candidate.get())) continue;
        CTypedArray<> theirs;
        if (!ReadInfoBytes(theirs, candidate.get(), keyId) || theirs.Count() != size) continue;
        if (ValuesEqual(theirs.Data(), value.Data(), size)) return int32_t(p);
    }
    return -1;
}

// Taking the entry off the list means one entry answers at most one found record, and Finish will
// not see it as stale. With candidates {4, 7, 9} and a match at position 1, the result is 7 and
// {4, 9} remain.
int32_t CRDriveArrayLocator::TakeCandidate(IRInfos* found, InfoId keyId) noexcept
{
    if (found == nullptr || m_candidates.Count() == 0) return -1;
    const int32_t p = FindCandidate(found, keyId);
    if (p < 0 || uint32_t(p) >= m_candidates.Count()) return -1;
    const uint32_t index = m_candidates[uint32_t(p)];
    m_candidates.RemoveItems(uint32_t(p), 1);
    return int32_t(index);
}

void CRDriveArrayLocator::AddStale(CADynArray<uint32_t>& removals, uint32_t index) noexcept
{
    AppendUnique(removals, index);
}

// May be called for several keys: the candidates add up, and an entry that qualifies under more
// than one key is listed once.
void CRDriveArrayLocator::CollectCandidates(InfoId keyId) noexcept
{
    if (!m_array) return;
    for (uint32_t i = 0; i < m_array->GetCount(); ++i) {
        if_ptr<IRInfos> object(static_cast<IRInfos*>(m_array->GetObject(nullptr, int32_t(i), IID_IRInfos)));
        if (object && AcceptCandidate(keyId, object.get())) AppendUnique(m_candidates, i);
    }
}

// Answers -1 when nothing matched. Otherwise it answers the entry's index, even if its infos were
// left as they were, so a valid index does not prove that anything was written.
int32_t CRDriveArrayLocator::UpdateExisting(IRInfos* found, InfoId keyId, const InfoId* deleteIds,
                                            const InfoId* excludedIds) noexcept
{
    if (m_mode < kLocatorFindOnly || m_mode > kLocatorDirect) return -1;
    const int32_t index = TakeCandidate(found, keyId);
    if (index < 0) return -1;
    if (m_mode == kLocatorFindOnly) return index;
    if (m_mode == kLocatorShadowed) {
        if_ptr<IRDriveArrayShadow> shadow(
            static_cast<IRDriveArrayShadow*>(m_array->QueryInterface(IID_IRDriveArrayShadow)));
        if (!shadow) return index;  // nothing can be changed revertibly
        shadow->MakeShadow(index);
    }
    // The entry itself is held while its infos change: a relation change
    // that removes it from the array (an entry removed with its last
    // parent) must not free its container inside the write.
    if_ptr<IRInterface> entry(m_array->GetObject(nullptr, index, IID_IRObj));
    if_ptr<IRInfosRW> existing = EntryInfos(uint32_t(index));
    if (!existing) return index;
    // Deleting first clears listed infos that the found record no longer carries; the copy alone
    // would leave their old values behind. Infos in excludedIds are not copied and keep the
    // entry's own value.
    DeleteInfos(existing.get(), deleteIds);
    CopyInfos(found, existing.get(), kCopyInfosOverwrite | kCopyInfosSkipListed, excludedIds);
    return index;
}

// Shadowed mode adds a planned entry that a revert can undo, direct mode appends to the array, and
// find-only mode answers -1.
int32_t CRDriveArrayLocator::InsertNew(IRInfos* found) noexcept
{
    if (!m_array || found == nullptr) return -1;
    if (m_mode == kLocatorShadowed) {
        if_ptr<IRDriveArrayShadow> shadow(
            static_cast<IRDriveArrayShadow*>(m_array->QueryInterface(IID_IRDriveArrayShadow)));
        return shadow ? shadow->AddVirtualDrive(found) : -1;
    }
    if (m_mode == kLocatorDirect) return m_array->SetDrive(found, -1, nullptr);
    return -1;
}

void CRDriveArrayLocator::Finish() noexcept
{
    if (!m_array || (m_mode != kLocatorShadowed && m_mode != kLocatorDirect)) return;
    // Removals are gathered in full before anything changes, because an AddStale override may add
    // entries beyond the candidate it is given, or keep that candidate out.
    CADynArray<uint32_t> removals;
    for (uint32_t p = 0; p < m_candidates.Count(); ++p) AddStale(removals, m_candidates[p]);
    if (m_mode == kLocatorShadowed) {
        if_ptr<IRDriveArrayShadow> shadow(
            static_cast<IRDriveArrayShadow*>(m_array->QueryInterface(IID_IRDriveArrayShadow)));
        if (!shadow) return;  // nothing is removed that could not be brought back
        // Every copy is made before the first removal, so each one is saved while the other stale
        // entries are still in the array.
        for (uint32_t index : removals) shadow->MakeShadow(int32_t(index));
    }
    // Indices are fixed, so removing one entry does not shift those still to be removed.
    for (uint32_t index : removals) RemoveStale(index);
    m_candidates.RemoveAll();
}

void CRDriveArrayLocator::RemoveStale(uint32_t index) noexcept { m_array->SetDrive(nullptr, int32_t(index), nullptr); }

// ---- CRPlainPartLocator ------------------------------------------------------------

CRPlainPartLocator::CRPlainPartLocator(int32_t mode, IRDriveArray* array, uint32_t parentIndex) noexcept
    : CRDriveArrayLocator(mode, array, -1, nullptr), m_parentIndex(parentIndex)
{
}

// Membership is decided by the parent entry alone; the computer and type tests of the base class
// are not used, which is why the constructor passes -1 and null for them.
bool CRPlainPartLocator::AcceptCandidate(InfoId keyId, IRInfos* object) noexcept
{
    return HasInfo(object, DI_PART_CORE_CREATED) && HasInfo(object, keyId) &&
           IndexListHas(object, DI_PARENTS, m_parentIndex);
}

// ---- CRBasicPartLocator ------------------------------------------------------------

namespace {

constexpr InfoId kBasicMatchIds[] = {DI_PART_PAR_OFS, DI_PART_SIZE, DI_PART_BASIC_TYPE, DI_PART_BASIC_SYSCODE, 0};
// Leaves out the basic type that kBasicMatchIds includes, so a partition that changed only its
// type can still be paired with its replacement.
constexpr InfoId kSameButStateIds[] = {DI_PARENTS,   DI_OBJ_TYPE,           DI_PART_PAR_OFS,
                                       DI_PART_SIZE, DI_PART_BASIC_SYSCODE, 0};

}  // namespace

// The key is ignored: the infos of kBasicMatchIds are compared together. A partition whose type
// changed therefore finds no match, is inserted as new, and its old entry reaches AddStale.
int32_t CRBasicPartLocator::FindCandidate(IRInfos* found, InfoId) noexcept
{
    if (found == nullptr) return -1;
    for (uint32_t p = 0; p < m_candidates.Count(); ++p) {
        if_ptr<IRInfosRW> candidate = EntryInfos(m_candidates[p]);
        if (candidate &&
            CompareInfos(candidate.get(), found, kCompareInfosAllPresent | kCopyInfosOnlyListed, kBasicMatchIds))
            return int32_t(p);
    }
    return -1;
}

int32_t CRBasicPartLocator::InsertNew(IRInfos* found) noexcept
{
    const int32_t index = CRPlainPartLocator::InsertNew(found);
    // Remembered for AddStale, which looks for successors in shadowed mode only.
    if (index >= 0 && m_mode == kLocatorShadowed) m_inserted.Append(uint32_t(index));
    return index;
}

// In shadowed mode a stale partition also decides the fate of the volumes equal to it. Say
// partition 5 of type 1 is stale and volume 8 equals it. If inserted entry 12 has type 2 but the
// same parents, offset, size and system code, volume 8 is queued to be relinked to 12 with type 2;
// without such an entry, 8 is removed along with 5.
void CRBasicPartLocator::AddStale(CADynArray<uint32_t>& removals, uint32_t index) noexcept
{
    if (m_mode != kLocatorShadowed || ListContains(removals, index)) {
        CRPlainPartLocator::AddStale(removals, index);
        return;
    }
    removals.Append(index);
    if_ptr<IRInfosRW> stale = EntryInfos(index);
    // The index is already in the removals here, so an unreadable entry or a volume is still
    // removed, just without following its equals.
    if (!stale || DwordOr(stale.get(), DI_OBJ_TYPE, 0) == kObjTypeVolume) return;
    const uint32_t staleType = DwordOr(stale.get(), DI_PART_BASIC_TYPE, 0);
    int32_t successor = -1;
    uint32_t successorType = 0;
    for (uint32_t inserted : m_inserted) {
        if_ptr<IRInfosRW> fresh = EntryInfos(inserted);
        if (!fresh) continue;
        const uint32_t type = DwordOr(fresh.get(), DI_PART_BASIC_TYPE, 0);
        if (type != 0 && type != staleType &&
            CompareInfos(stale.get(), fresh.get(), kCompareInfosAllPresent | kCopyInfosOnlyListed, kSameButStateIds)) {
            successor = int32_t(inserted);
            successorType = type;
            break;
        }
    }
    CADynArray<uint32_t> equals;
    ReadInfoIndexList(stale.get(), DI_EQUALS, equals);
    for (uint32_t volume : equals) {
        if (volume == index) continue;
        if_ptr<IRInfosRW> v = EntryInfos(volume);
        if (!v || DwordOr(v.get(), DI_OBJ_TYPE, 0) != kObjTypeVolume) continue;
        if (successor >= 0)
            m_relinks.Append(Relink{volume, uint32_t(successor), successorType});
        else
            AppendUnique(removals, volume);
    }
}

void CRBasicPartLocator::Finish() noexcept
{
    // The base pass has to run first, since its AddStale calls fill m_relinks.
    CRPlainPartLocator::Finish();
    if (m_mode != kLocatorShadowed || !m_array) return;
    if_ptr<IRDriveArrayShadow> shadow(
        static_cast<IRDriveArrayShadow*>(m_array->QueryInterface(IID_IRDriveArrayShadow)));
    if (!shadow) return;
    for (const Relink& r : m_relinks) {
        // The volume is saved before its type and equals change, so that a revert restores both.
        shadow->MakeShadow(int32_t(r.volume));
        if_ptr<IRInfosRW> volume = EntryInfos(r.volume);
        if (!volume) break;
        SetInfoDword(volume.get(), DI_PART_BASIC_TYPE, &r.basicType);
        // The equals list names the volume itself as well as its partition; AddStale skips the
        // entry's own index when it reads such a list.
        const uint32_t equals[2] = {r.volume, r.partition};
        SetInfoIndexList(volume.get(), DI_EQUALS, equals, 2, 0, 0);
    }
    m_relinks.RemoveAll();
}

// ---- CRLDMPartLocator ------------------------------------------------------------

namespace {

bool AllZero(const uint8_t* bytes, uint32_t n) noexcept
{
    for (uint32_t i = 0; i < n; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

bool HasComputer(IRInfos* object) noexcept
{
    CADynArray<uint32_t> computers;
    return ReadInfoIndexList(object, DI_COMPUTERS, computers) && computers.Count() != 0;
}

constexpr InfoId kLdmIdentityIds[] = {DI_DISK_OFFSET, DI_LDM_DISK_GUID, DI_LDM_DISKGROUP_GUID, DI_LDM_HOST_GUID,
                                      DI_LDM_DISK_ID, DI_LDM_OBJ_ID,    DI_LDM_OBJ_TYPE,       0};

}  // namespace

CRLDMPartLocator::CRLDMPartLocator(int32_t mode, IRDriveArray* array, int32_t computerIndex,
                                   const uint8_t groupGuid[16]) noexcept
    : CRDriveArrayLocator(mode, array, computerIndex, nullptr)
{
    // An all-zero GUID means the group is not known yet, and makes CollectCandidates postpone its
    // work.
    std::memset(m_groupGuid, 0, sizeof m_groupGuid);
    if (groupGuid != nullptr) std::memcpy(m_groupGuid, groupGuid, sizeof m_groupGuid);
}

bool CRLDMPartLocator::AcceptCandidate(InfoId keyId, IRInfos* object) noexcept
{
    if (!HasInfo(object, DI_PART_CORE_CREATED)) return false;
    const uint32_t size = object->GetInfoSize(DI_LDM_DISKGROUP_GUID);
    // The limit keeps the read inside the 16-byte buffer; a shorter value is compared as if padded
    // with zeros.
    if (size == kInfoSizeAbsent || size > 16) return false;
    uint8_t guid[16] = {};
    if (!object->GetInfo(DI_LDM_DISKGROUP_GUID, CBufRef(guid, size))) return false;
    uint8_t own[16];
    {
        // The lock covers only the copy, so the object is never called while the spin lock is
        // held.
        ScopedSpinLock lock(&m_lock);
        std::memcpy(own, m_groupGuid, 16);
    }
    if (std::memcmp(guid, own, 16) != 0) return false;
    // The members of a group opened as image files belong to no computer:
    // the objects the first member's scan made are this member's too, so
    // that a later member joins the group instead of building it again;
    // also a member on a computer's disk (a member image's partners
    // attached to the machine), whose records would otherwise stand in the
    // array twice, each volume over both copies.
    if (!HasComputer(object)) return HasInfo(object, keyId);
    // A locator without a computer accepts only entries that have none either.
    if (m_computerIndex < 0) return false;
    return CRDriveArrayLocator::AcceptCandidate(keyId, object);
}

// Until the group GUID is known the key is only queued, and SetGroupGuid runs the search later.
// Test and append share one lock, so a GUID set at the same moment cannot slip in between and
// leave the key waiting.
void CRLDMPartLocator::CollectCandidates(InfoId keyId) noexcept
{
    {
        ScopedSpinLock lock(&m_lock);
        if (AllZero(m_groupGuid, 16)) {
            m_pendingKeys.Append(keyId);
            return;
        }
    }
    // Runs after the lock is released, because AcceptCandidate takes the same lock for each entry
    // it examines.
    CRDriveArrayLocator::CollectCandidates(keyId);
}

void CRLDMPartLocator::SetGroupGuid(const uint8_t guid[16]) noexcept
{
    CADynArray<InfoId> keys;
    {
        ScopedSpinLock lock(&m_lock);
        std::memcpy(m_groupGuid, guid, 16);
        if (!AllZero(m_groupGuid, 16)) {
            // The queued keys are moved out under the lock and so are replayed once. An all-zero
            // GUID leaves them queued.
            keys = std::move(m_pendingKeys);
            m_pendingKeys = CADynArray<InfoId>();
        }
    }
    for (InfoId key : keys) CRDriveArrayLocator::CollectCandidates(key);
}

void CRLDMPartLocator::AddStale(CADynArray<uint32_t>& removals, uint32_t index) noexcept
{
    if (!ListContains(removals, index)) {
        if_ptr<IRInfosRW> object = EntryInfos(index);
        // An entry that cannot be read gets type 0 and goes on to ordinary removal.
        const uint32_t type = object ? DwordOr(object.get(), DI_OBJ_TYPE, 0) : 0;
        if (type == kObjTypePhysicalDrive || type == kObjTypeOsFile) {
            // A physical drive or an opened image file that took on a
            // dynamic-disk identity stays; it only loses that identity.
            if (m_mode == kLocatorShadowed) {
                if_ptr<IRDriveArrayShadow> shadow(
                    static_cast<IRDriveArrayShadow*>(m_array->QueryInterface(IID_IRDriveArrayShadow)));
                // Without a way to save a copy the entry keeps its identity, since the deletion
                // could not be reverted.
                if (!shadow) return;
                shadow->MakeShadow(int32_t(index));
            }
            DeleteInfos(object.get(), kLdmIdentityIds);
            // Returning here keeps the index out of the removals, so Finish leaves the drive or
            // image file in the array.
            return;
        }
    }
    CRDriveArrayLocator::AddStale(removals, index);
}
