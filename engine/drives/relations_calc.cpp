#include "engine/drives/relations_calc.h"

#include <cstring>
#include <new>

#include "engine/drives/drive_array.h"
#include "engine/drives/drive_relations.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/byte_reader.h"
#include "engine/runtime/typed_array.h"

namespace {

constexpr uint32_t kNoIndex = 0xFFFFFFFF;
constexpr uint32_t kKeyBits = 0xE;
// Value-flag bits that make a write interesting to the calculator.
constexpr uint32_t kRelationValueBits = 0xFE;
constexpr uint32_t kNoRelationFlags = kDriveFlagTreeParentNoRel | kDriveFlagTreeComputerNoRel;

using IndexList = CADynArray<uint32_t>;

bool Contains(const CADynArray<uint32_t>* list, uint32_t value) noexcept
{
    if (list == nullptr) return false;
    for (uint32_t item : *list) {
        if (item == value) return true;
    }
    return false;
}

bool HasInfo(IRInfos* infos, InfoId id) noexcept { return infos != nullptr && infos->GetInfo(id, CBufRef()); }

struct SKeyDescriptor {
    InfoId id;
    uint32_t kinds;  // value flags AND 0xE
};

// The key descriptors of a set ('DESC':2 records {id, flags}).
bool ReadKeys(IRInfos* infos, CADynArray<SKeyDescriptor>& keys) noexcept
{
    CTypedArray<> bytes;
    if (!ReadInfoBytes(bytes, infos, kInfoDescIdsFlags)) return false;
    ByteReader reader(bytes.Data(), bytes.Count());
    while (reader.Has(12)) {
        const InfoId id = reader.ReadU64();
        const uint32_t flags = reader.ReadU32();
        if ((flags & kKeyBits) != 0 && !keys.Append(SKeyDescriptor{id, flags & kKeyBits})) return false;
    }
    return true;
}

uint32_t KindsOf(const CADynArray<SKeyDescriptor>& keys, InfoId id) noexcept
{
    for (const SKeyDescriptor& key : keys) {
        if (key.id == id) return key.kinds;
    }
    return 0;
}

// The kinds for which one key is compared, from the marks that a and b put
// on it.
uint32_t ComparedKinds(uint32_t ka, uint32_t kb) noexcept
{
    if ((ka & kRelKindChild) != 0 && (kb & kRelKindChild) != 0) return 0;
    if ((kb & kRelKindEqual) != 0) return ka;
    if ((ka & kRelKindEqual) != 0) return (kb & kRelKindChild) != 0 ? kRelKindParent : kRelKindChild;
    return 0;
}

bool SingleKind(uint32_t kinds) noexcept
{
    return kinds == kRelKindParent || kinds == kRelKindEqual || kinds == kRelKindChild;
}

if_ptr<IRDriveRelsDBase> DbaseAt(IRDriveArray* array, uint32_t index) noexcept
{
    return if_ptr<IRDriveRelsDBase>(
        static_cast<IRDriveRelsDBase*>(array->GetObject(nullptr, int32_t(index), IID_IRDriveRelsDBase)));
}

uint32_t ParentCount(IRDriveArray* array, uint32_t index) noexcept
{
    if_ptr<IRDriveRelsDBase> db = DbaseAt(array, index);
    const CADynArray<uint32_t>* parents = db ? db->GetList(DI_PARENTS) : nullptr;
    return parents != nullptr ? parents->Count() : 0;
}

// The device an entry lies on: the end of its chain of single parents (the
// entry itself when it has none); kNoIndex where a level lies on several
// parents (a set over several devices) or the chain does not end.
uint32_t DeviceOf(IRDriveArray* array, uint32_t index) noexcept
{
    for (uint32_t steps = array->GetCount() + 1; steps > 0; --steps) {
        if_ptr<IRDriveRelsDBase> db = DbaseAt(array, index);
        if (!db) return kNoIndex;
        const CADynArray<uint32_t>* parents = db->GetList(DI_PARENTS);
        const uint32_t count = parents != nullptr ? parents->Count() : 0;
        if (count == 0) return index;
        if (count > 1) return kNoIndex;
        index = (*parents)[0];
    }
    return kNoIndex;
}

bool SameDevice(IRDriveArray* array, uint32_t a, uint32_t b) noexcept
{
    if (a == b) return true;
    if_ptr<IRDriveRelsDBase> db = DbaseAt(array, a);
    return db && Contains(db->GetList(DI_EQUALS), b);
}

bool SameValue(IRInfos* a, IRInfos* b, InfoId id) noexcept
{
    CTypedArray<> valueA;
    CTypedArray<> valueB;
    if (!ReadInfoBytes(valueA, a, id) || !ReadInfoBytes(valueB, b, id)) return false;
    return valueA.Count() == valueB.Count() &&
           (valueA.Count() == 0 || std::memcmp(valueA.Data(), valueB.Data(), valueA.Count()) == 0);
}

// Whether entries a and b, about to become equals, can be the same bytes
// by where they lie. Two entries on devices of their own are equal only on
// one device (or on devices that are equals): partitions of two disks, or
// of a disk and an image file, are never one object, however their tables
// and boot sectors agree. A system volume that lies on nothing but names
// its disk by the system's disk number (DI_NT_DISK_NUM, a key marked for
// its parent) is equal only to an entry on that disk: a copy of its file
// system elsewhere is another volume.
bool OnOneDevice(IRDriveArray* array, uint32_t a, uint32_t b) noexcept
{
    const bool aLies = ParentCount(array, a) != 0;
    const bool bLies = ParentCount(array, b) != 0;
    if (!aLies && !bLies) return true;
    const uint32_t deviceA = DeviceOf(array, a);
    const uint32_t deviceB = DeviceOf(array, b);
    if (aLies && bLies)
        return deviceA == kNoIndex || deviceB == kNoIndex || SameDevice(array, deviceA, deviceB) ||
               SameDevice(array, deviceB, deviceA);
    const uint32_t volume = aLies ? b : a;
    const uint32_t device = aLies ? deviceA : deviceB;
    if (device == kNoIndex) return true;
    if_ptr<IRInfos> volumeInfos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(volume), IID_IRInfos)));
    if_ptr<IRInfos> deviceInfos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(device), IID_IRInfos)));
    CADynArray<SKeyDescriptor> keys;
    if (!volumeInfos || !ReadKeys(volumeInfos.get(), keys) || KindsOf(keys, DI_NT_DISK_NUM) != kRelKindChild)
        return true;
    return deviceInfos && SameValue(volumeInfos.get(), deviceInfos.get(), DI_NT_DISK_NUM);
}

class CRDriveRelsCalculator final : public CTRObjWithIfs<IRDriveRelsCalc> {
public:
    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        if (id == IID_IRDriveRelsCalc) return PartOf<IRDriveRelsCalc>();
        return CRObj::GetInterface(id);
    }

    MessageAnswer HandleMessage(MessageType type, CBufRef record) noexcept override;

    bool IsParentCandidate(IRDriveArray* array, uint32_t index) noexcept override;
    bool AllParentsAccepted(IRDriveArray* array, IRDriveRelsCalc* other) noexcept override;
    uint32_t MatchRelation(IRInfos* mine, IRDriveRelsCalc* other, IRInfos* otherInfos) noexcept override;
    uint32_t MatchRules(IRInfos* infos, const uint32_t masks[3]) noexcept override;
    void SetIndex(uint32_t index) noexcept override;
    bool Recalculate() noexcept override;

private:
    if_ptr<IRInfos> OwnInfos() noexcept { return if_ptr<IRInfos>(static_cast<IRInfos*>(QueryInterface(IID_IRInfos))); }
    if_ptr<IRDriveRelsDBase> OwnDbase() noexcept
    {
        return if_ptr<IRDriveRelsDBase>(static_cast<IRDriveRelsDBase*>(QueryInterface(IID_IRDriveRelsDBase)));
    }
    if_ptr<IRDriveArray> Array() noexcept
    {
        return if_ptr<IRDriveArray>(static_cast<IRDriveArray*>(QueryInterface(IID_IRDriveArray)));
    }

    std::atomic<uint32_t> m_ownIndex{kNoIndex};
    std::atomic<bool> m_dirty{false};
    CADynArray<SRelRule> m_rules[3];  // parent, equal, child
};

bool CRDriveRelsCalculator::IsParentCandidate(IRDriveArray* array, uint32_t index) noexcept
{
    if_ptr<IRDriveRelsDBase> db = OwnDbase();
    if (db && Contains(db->GetList(DI_PARENTS), index)) return true;
    if (array == nullptr) return false;
    if_ptr<IRInfos> mine = OwnInfos();
    if_ptr<IRInfos> theirs(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(index), IID_IRInfos)));
    if (!mine || !theirs) return false;
    return (CompareKeys(mine.get(), theirs.get()) & kRelKindChild) != 0;
}

bool CRDriveRelsCalculator::AllParentsAccepted(IRDriveArray* array, IRDriveRelsCalc* other) noexcept
{
    if (other == nullptr) return false;
    if_ptr<IRDriveRelsDBase> db = OwnDbase();
    if (!db) return true;
    IndexList parents;
    const CADynArray<uint32_t>* list = db->GetList(DI_PARENTS);
    if (list != nullptr && !parents.InsertItems(list->Items(), 0, list->Count()) && list->Count() != 0) return false;
    for (uint32_t parent : parents) {
        if (!other->IsParentCandidate(array, parent)) return false;
    }
    return true;
}

uint32_t CRDriveRelsCalculator::MatchRules(IRInfos* infos, const uint32_t masks[3]) noexcept
{
    if (infos == nullptr || masks == nullptr) return 0;
    uint32_t result = 0;
    for (int k = 0; k < 3; ++k) {
        if (RuleListMatches(m_rules[k], infos)) result |= masks[k];
    }
    return result;
}

uint32_t CRDriveRelsCalculator::MatchRelation(IRInfos* mine, IRDriveRelsCalc* other, IRInfos* otherInfos) noexcept
{
    if (mine == nullptr || other == nullptr || otherInfos == nullptr) return 0;
    static const uint32_t kMine[3] = {kRelKindParent, kRelKindEqual, kRelKindChild};
    static const uint32_t kTheirs[3] = {kRelKindChild, kRelKindEqual, kRelKindParent};
    const uint32_t allowed = MatchRules(otherInfos, kMine);
    if (allowed == 0) return 0;
    return allowed & other->MatchRules(mine, kTheirs);
}

void CRDriveRelsCalculator::SetIndex(uint32_t index) noexcept
{
    m_ownIndex.store(index);
    if (index == kNoIndex) return;
    if_ptr<IRInfos> infos = OwnInfos();
    CTypedArray<> rules;
    if (infos && ReadInfoBytes(rules, infos.get(), DI_REL_RULES))
        ParseRelationRules(rules.Data(), rules.Count(), m_rules);
    m_dirty.store(true);
    Recalculate();
}

bool CRDriveRelsCalculator::Recalculate() noexcept
{
    if (!m_dirty.load()) return false;
    if_ptr<IRInterface> keep(AddRefInterface(PartOf<IRDriveRelsCalc>()));
    if_ptr<IRDriveArray> array = Array();
    const uint32_t own = m_ownIndex.load();
    if_ptr<IRDriveRelsDBase> db = OwnDbase();
    if_ptr<IRInfos> mine = OwnInfos();
    if (!array || own == kNoIndex || !db || !mine) return false;
    m_dirty.store(false);

    const CADynArray<uint32_t>* myComputers = db->GetList(DI_COMPUTERS);
    const uint32_t computerCount = myComputers != nullptr ? myComputers->Count() : 0;
    if (computerCount >= 2 || (db->GetFlags() & kNoRelationFlags) != 0 || HasInfo(mine.get(), DI_VIRTUAL)) return false;
    const uint32_t myComputer = computerCount == 1 ? (*myComputers)[0] : kNoIndex;

    IndexList newParents;
    IndexList newChildren;
    IndexList newEquals;
    IndexList confirmed;
    for (uint32_t m = 0; m < array->GetCount(); ++m) {
        if (m == own || Contains(db->GetList(DI_PARENTS), m) || Contains(db->GetList(DI_CHILDREN), m)) continue;
        if_ptr<IRDriveRelsDBase> otherDb(
            static_cast<IRDriveRelsDBase*>(array->GetObject(nullptr, int32_t(m), IID_IRDriveRelsDBase)));
        if (!otherDb || (otherDb->GetFlags() & kNoRelationFlags) != 0) continue;
        if (computerCount == 1) {
            const CADynArray<uint32_t>* theirs = otherDb->GetList(DI_COMPUTERS);
            const uint32_t count = theirs != nullptr ? theirs->Count() : 0;
            if (count > 1 || (count == 1 && (*theirs)[0] != myComputer)) continue;
        }
        if_ptr<IRDriveRelsCalc> otherCalc(
            static_cast<IRDriveRelsCalc*>(array->GetObject(nullptr, int32_t(m), IID_IRDriveRelsCalc)));
        if_ptr<IRInfos> otherInfos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(m), IID_IRInfos)));
        if (!otherCalc || !otherInfos || HasInfo(otherInfos.get(), DI_VIRTUAL)) continue;

        const uint32_t k = MatchRelation(mine.get(), otherCalc.get(), otherInfos.get());
        if (k == 0) continue;
        const uint32_t l = CompareKeys(otherInfos.get(), mine.get());
        const uint32_t ruleMask = k | kRelDefinite;
        uint32_t n = l;
        if (l == (kRelKindEqual | kRelKindChild) && (ruleMask & 6) == kRelKindChild)
            n = kRelDefinite | kRelKindChild;  // the rules allow a child but not an equal
        else if (l == (kRelKindParent | kRelKindEqual) && (ruleMask & 0xC) == kRelKindParent)
            n = kRelDefinite | kRelKindParent;  // the rules allow a parent but not an equal
        const uint32_t r = ruleMask & n;
        if ((r & kRelDefinite) == 0) continue;
        if (!Contains(db->GetList(DI_EQUALS), m)) {
            switch (r & kRelKindsAll) {
            case kRelKindParent:
                newParents.Append(m);
                break;
            case kRelKindChild:
                newChildren.Append(m);
                break;
            case kRelKindEqual:
                newEquals.Append(m);
                break;
            default:
                break;
            }
        } else if ((r & kRelKindEqual) != 0) {
            confirmed.Append(m);
        }
    }

    if (newParents.Count() != 0)
        db->ApplyRelationChange(DI_PARENTS, newParents.Items(), newParents.Count(), true, true);
    if (newChildren.Count() != 0)
        db->ApplyRelationChange(DI_CHILDREN, newChildren.Items(), newChildren.Count(), true, true);

    // Equals that the calculation no longer confirms break the group up;
    // the confirmed ones are joined again below.
    const CADynArray<uint32_t>* equals = db->GetList(DI_EQUALS);
    if (equals != nullptr && equals->Count() != 0) {
        IndexList kept;
        bool anyRest = false;
        for (uint32_t e : *equals) {
            if (e == own) continue;
            if (Contains(&confirmed, e))
                kept.Append(e);
            else
                anyRest = true;
        }
        if (anyRest) {
            for (uint32_t e : kept) newEquals.Append(e);
            db->LeaveEqualsGroup();
        }
    }

    IndexList accepted;
    for (uint32_t t : newEquals) {
        if_ptr<IRDriveRelsCalc> otherCalc(
            static_cast<IRDriveRelsCalc*>(array->GetObject(nullptr, int32_t(t), IID_IRDriveRelsCalc)));
        if (!otherCalc) continue;
        // Equal entries must have the same parents and lie on one device.
        if (AllParentsAccepted(array.get(), otherCalc.get()) &&
            otherCalc->AllParentsAccepted(array.get(), static_cast<IRDriveRelsCalc*>(this)) &&
            OnOneDevice(array.get(), own, t))
            accepted.Append(t);
    }
    if (accepted.Count() != 0) db->ApplyRelationChange(DI_EQUALS, accepted.Items(), accepted.Count(), true, true);
    return true;
}

MessageAnswer CRDriveRelsCalculator::HandleMessage(MessageType type, CBufRef record) noexcept
{
    if (type == kMsgInfoBeforeSet) {
        if (record.data == nullptr || record.size != sizeof(SRInfoNotice)) return kMsgRefused;
        auto* notice = static_cast<SRInfoNotice*>(record.data);
        if (notice->source != kRelsDbaseSource && (notice->flags & kRelationValueBits) != 0)
            notice->flags |= kInfoWriteReportChange;
    } else if (type == kMsgInfoAfterSet) {
        if (record.data == nullptr || record.size != sizeof(SRInfoAfterSetNotice)) return kMsgRefused;
        const auto* notice = static_cast<const SRInfoAfterSetNotice*>(record.data);
        if ((notice->flags & kRelationValueBits) != 0 && (notice->flags & kInfoWriteChanged) != 0) m_dirty.store(true);
    }
    return CRObj::HandleMessage(type, record);
}

}  // namespace

IRDriveRelsCalc* CreateRelsCalculator() noexcept { return new (std::nothrow) CRDriveRelsCalculator(); }

bool ParseRelationRules(const void* data, uint32_t size, CADynArray<SRelRule> lists[3]) noexcept
{
    if (lists == nullptr || size % kRelRuleRecordSize != 0 || (data == nullptr && size != 0)) return false;
    CADynArray<SRelRule> parsed[3];
    ByteReader reader(data, size);
    uint32_t k = 0;
    while (k < 3 && reader.Has(kRelRuleRecordSize)) {
        const SRelRule rule{reader.ReadU64(), reader.ReadI32()};
        if (rule.id == DI_REL_RULES) {
            if (rule.value == kRelRuleAlways && !parsed[k].Append(rule)) return false;
            ++k;
        } else if (!parsed[k].Append(rule)) {
            return false;
        }
    }
    for (int i = 0; i < 3; ++i) lists[i] = static_cast<CADynArray<SRelRule>&&>(parsed[i]);
    return true;
}

bool RuleListMatches(const CADynArray<SRelRule>& list, IRInfos* infos) noexcept
{
    if (infos == nullptr) return false;
    bool matched = false;
    for (const SRelRule& rule : list) {
        if (rule.id == DI_REL_RULES) {
            matched = true;
        } else if (rule.value == kRelRuleHasId) {
            if (HasInfo(infos, rule.id)) matched = true;
        } else if (rule.value == kRelRuleMustHaveId) {
            if (!HasInfo(infos, rule.id)) return false;
            matched = true;
        } else if (infos->GetInfoSize(rule.id) == 4) {
            uint32_t value = 0;
            if (QueryInfoDword(infos, rule.id, value) && int32_t(value) == rule.value) matched = true;
        }
    }
    return matched;
}

uint32_t CompareKeys(IRInfos* a, IRInfos* b) noexcept
{
    if (a == nullptr || b == nullptr) return 0;
    CADynArray<SKeyDescriptor> keysB;
    CADynArray<SKeyDescriptor> keysA;
    ReadKeys(b, keysB);
    if (keysB.Count() == 0) return kRelKindsAll;
    ReadKeys(a, keysA);

    uint32_t agreed = 0;
    uint32_t contradicted = 0;
    CTypedArray<> valueA;
    CTypedArray<> valueB;
    for (const SKeyDescriptor& key : keysB) {
        const uint32_t ka = KindsOf(keysA, key.id);
        if (ka == 0) continue;
        const uint32_t kinds = ComparedKinds(ka, key.kinds) & kRelKindsAll;
        if (kinds == 0) continue;
        const uint32_t sizeA = a->GetInfoSize(key.id);
        const uint32_t sizeB = b->GetInfoSize(key.id);
        if (sizeA == kInfoSizeAbsent || sizeB == kInfoSizeAbsent || (sizeA == 0 && sizeB == 0)) continue;
        valueA.Remove(0, valueA.Count());
        valueB.Remove(0, valueB.Count());
        if (!ReadInfoBytes(valueA, a, key.id) || !ReadInfoBytes(valueB, b, key.id)) continue;
        const bool same = valueA.Count() == valueB.Count() &&
                          (valueA.Count() == 0 || std::memcmp(valueA.Data(), valueB.Data(), valueA.Count()) == 0);
        if (same)
            agreed |= kinds;
        else
            contradicted |= kinds;
        if ((contradicted & kRelKindsAll) == kRelKindsAll) return 0;
    }
    const uint32_t r = agreed & ~contradicted & kRelKindsAll;
    if (r == 0) return kRelKindsAll & ~contradicted;
    if (SingleKind(r)) return r | kRelDefinite;
    return r;
}
