#include "engine/drives/drive_array_queries.h"

#include "engine/drives/drive_array.h"
#include "engine/drives/drive_relations.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/growing_hash_map.h"
#include "engine/objects/object_types.h"

namespace {

constexpr uint32_t kFlagDepends = 0x100;
constexpr uint64_t kNoOffset = ~uint64_t(0);

struct SRelRuleRecord {
    InfoId id;
    int32_t value;
};

constexpr SRelRuleRecord kPhysicalDriveRules[] = {
    {DI_REL_RULES, 0}, {DI_OBJ_TYPE, 0}, {DI_REL_RULES, 0}, {DI_REL_RULES, -1}};
constexpr SRelRuleRecord kVolumeRules[] = {{DI_REL_RULES, -1}, {DI_REL_RULES, -1}, {DI_REL_RULES, 0}};

template <class T>
T* QueryAs(IRInterface* object, InterfaceId id) noexcept
{
    return object != nullptr ? static_cast<T*>(object->QueryInterface(id)) : nullptr;
}

uint32_t EntryType(IRDriveArray* array, uint32_t index) noexcept
{
    if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(index), IID_IRInfos)));
    uint32_t type = 0;
    QueryInfoDword(infos.get(), DI_OBJ_TYPE, type);
    return type;
}

// One object's share of SetDriveAccessMode: the mode it holds or takes, a
// failure (the failing index set), or a composite whose members take it.
enum class AccessStep { Done, Failed, Composite };

AccessStep TakeAccessMode(IRInfosRW* infos, uint32_t mode, int32_t* failingIndex) noexcept
{
    uint32_t current = 0;
    if (QueryInfoDword(infos, DI_ACCESS_MODE, current) && current == mode) return AccessStep::Done;
    uint32_t flags = 0;
    QueryInfoDword(infos, DI_FLAGS, flags);
    if ((flags & kFlagDepends) != 0) return AccessStep::Composite;
    // The drive object reopens its device as the value is set.
    SetInfoDword(infos, DI_ACCESS_MODE, &mode);
    uint32_t stored = 0;
    if (QueryInfoDword(infos, DI_ACCESS_MODE, stored) && stored == mode) return AccessStep::Done;
    uint32_t index = 0xFFFFFFFFu;
    QueryInfoDword(infos, DI_ARR_IDX, index);
    *failingIndex = int32_t(index);
    return AccessStep::Failed;
}

// A composite whose members SetDriveAccessMode is going through: its
// array (one reference), its members in the shared member list from
// `first` on, and the next one to take.
struct SAccessFrame {
    IRDriveArray* array;
    uint32_t first;
    uint32_t count;
    uint32_t next;
    uint32_t index;  // kNoIndex for the object the call began with
};

constexpr uint32_t kNoIndex = 0xFFFFFFFFu;
constexpr uint8_t kMemberOnPath = 1;  // a composite whose members are being taken
constexpr uint8_t kMemberDone = 2;    // holds the mode, or all its members do

// The frames of one SetDriveAccessMode; the arrays still held are given
// back however the walk ends.
class CAccessFrames {
public:
    ~CAccessFrames()
    {
        for (SAccessFrame& frame : m_frames)
            if (frame.array != nullptr) frame.array->Release();
    }
    // Opens the composite's frame: its array and its members. False when
    // there is no memory for them.
    bool Push(IRInfosRW* composite, uint32_t index) noexcept
    {
        SAccessFrame frame{QueryAs<IRDriveArray>(composite, IID_IRDriveArray), m_members.Count(), 0, 0, index};
        CADynArray<uint32_t> members;
        ReadInfoIndexList(composite, DI_PARENTS, members);
        frame.count = members.Count();
        if (!m_members.InsertItems(members.begin(), m_members.Count(), frame.count) || !m_frames.Append(frame)) {
            m_members.RemoveItems(frame.first, frame.count);
            if (frame.array != nullptr) frame.array->Release();
            return false;
        }
        return true;
    }
    void Pop() noexcept
    {
        SAccessFrame& frame = Top();
        if (frame.array != nullptr) frame.array->Release();
        m_members.RemoveItems(frame.first, frame.count);
        m_frames.RemoveItems(m_frames.Count() - 1, 1);
    }
    bool Empty() const noexcept { return m_frames.Count() == 0; }
    SAccessFrame& Top() noexcept { return m_frames[m_frames.Count() - 1]; }
    uint32_t Member(const SAccessFrame& frame, uint32_t i) const noexcept { return m_members[frame.first + i]; }

private:
    CADynArray<SAccessFrame> m_frames;
    CADynArray<uint32_t> m_members;
};

bool StoreRules(IRInfosRW* infos, const SRelRuleRecord* rules, uint32_t count) noexcept
{
    if (infos == nullptr) return false;
    unsigned char bytes[12 * 4] = {};
    for (uint32_t i = 0; i < count; ++i) {
        unsigned char* record = bytes + 12 * i;
        for (unsigned b = 0; b < 8; ++b) record[b] = static_cast<unsigned char>(rules[i].id >> (8 * b));
        const uint32_t value = uint32_t(rules[i].value);
        for (unsigned b = 0; b < 4; ++b) record[8 + b] = static_cast<unsigned char>(value >> (8 * b));
    }
    return infos->SetInfo(DI_REL_RULES, CBufRef(bytes, 12 * count), 0, 0);
}

}  // namespace

IRInterface* GetArrayObject(IRInterface* holder, int32_t index, InterfaceId iid) noexcept
{
    if (holder == nullptr || iid == 0) return nullptr;
    if_ptr<IRDriveArray> array(QueryAs<IRDriveArray>(holder, IID_IRDriveArray));
    if (!array) return nullptr;
    return array->GetObject(nullptr, index, iid);
}

IRInterface* GetDriveComputer(IRInterface* holder, InterfaceId iid) noexcept
{
    if_ptr<IRInfos> infos(QueryAs<IRInfos>(holder, IID_IRInfos));
    CADynArray<uint32_t> computers;
    ReadInfoIndexList(infos.get(), DI_COMPUTERS, computers);
    if (computers.Count() == 0) return nullptr;
    return GetArrayObject(holder, int32_t(computers[0]), iid);
}

int32_t FindEqualDriveOfType(IRDriveArray* array, int32_t index) noexcept
{
    if (array == nullptr || index < 0) return -1;
    if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, index, IID_IRInfos)));
    if (!infos) return -1;
    uint32_t type = 0;
    if (QueryInfoDword(infos.get(), DI_OBJ_TYPE, type) && type == kObjTypeVolume) return index;
    CADynArray<uint32_t> equals;
    ReadInfoIndexList(infos.get(), DI_EQUALS, equals);
    infos.reset();
    for (uint32_t equal : equals) {
        if (int32_t(equal) != index && EntryType(array, equal) == kObjTypeVolume) return int32_t(equal);
    }
    return -1;
}

bool SetDriveAccessMode(IRInfosRW* infos, uint32_t mode, int32_t* failingIndex) noexcept
{
    int32_t ignored = -1;
    if (failingIndex == nullptr) failingIndex = &ignored;
    if (infos == nullptr) return false;
    const AccessStep own = TakeAccessMode(infos, mode, failingIndex);
    if (own != AccessStep::Composite) return own == AccessStep::Done;
    // Depth first down the composites to their plain members, without
    // recursion: a hostile chain of composites sets the depth. A composite
    // already being gone through further up (a loop in bad relation data)
    // cannot be opened again; one whose members all took the mode, or a
    // member that holds it, is not gone through again when another way
    // reaches it, so stored members that join (a composite naming the same
    // one twice, rung after rung) cost one visit each instead of one for
    // every way down.
    CAccessFrames frames;
    CGrowingHashMap<uint32_t, uint8_t> marks(64);
    if (!frames.Push(infos, kNoIndex)) return false;
    while (!frames.Empty()) {
        SAccessFrame& frame = frames.Top();
        if (frame.next == frame.count) {
            if (frame.index != kNoIndex && marks.Set(frame.index, kMemberDone) == nullptr) {
                *failingIndex = int32_t(frame.index);
                return false;
            }
            frames.Pop();
            continue;
        }
        const uint32_t member = frames.Member(frame, frame.next++);
        const uint8_t* mark = marks.Find(member);
        if (mark != nullptr && *mark == kMemberDone) continue;
        if_ptr<IRInfosRW> memberInfos;
        if (frame.array != nullptr && mark == nullptr)
            memberInfos.attach(
                static_cast<IRInfosRW*>(frame.array->GetObject(nullptr, int32_t(member), IID_IRInfosRW)));
        if (!memberInfos) {
            *failingIndex = int32_t(member);
            return false;
        }
        const AccessStep step = TakeAccessMode(memberInfos.get(), mode, failingIndex);
        if (step == AccessStep::Failed) return false;
        if (marks.Set(member, step == AccessStep::Done ? kMemberDone : kMemberOnPath) == nullptr ||
            (step == AccessStep::Composite && !frames.Push(memberInfos.get(), member))) {
            *failingIndex = int32_t(member);
            return false;
        }
    }
    return true;
}

uint32_t GetDriveComputerFlags(IRInterface* holder, uint32_t mask, uint32_t value,
                               CADynArray<uint32_t>* computers) noexcept
{
    if_ptr<IRInfos> infos(QueryAs<IRInfos>(holder, IID_IRInfos));
    if_ptr<IRDriveArray> array(QueryAs<IRDriveArray>(holder, IID_IRDriveArray));
    if (!infos || !array) return 0;
    // Depth first without recursion, as CollectParentDrives walks: an entry
    // that lists computers answers with theirs, one that lists none with
    // its parents'. Computers and parents share one set of the indices met,
    // so each is read once however the stored relations join or loop.
    CGrowingHashMap<uint32_t, uint8_t> met(64);
    const auto meet = [&met](uint32_t index) noexcept {
        return met.Find(index) == nullptr && met.Set(index, uint8_t(1)) != nullptr;
    };
    CADynArray<uint32_t> stack;
    CADynArray<uint32_t> listed;
    uint32_t result = 0;
    for (;;) {
        listed.RemoveAll();
        ReadInfoIndexList(infos.get(), DI_COMPUTERS, listed);
        if (listed.Count() != 0) {
            for (uint32_t computer : listed) {
                if (!meet(computer)) continue;
                if_ptr<IRInfos> computerInfos(
                    static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(computer), IID_IRInfos)));
                uint32_t flags = 0;
                QueryInfoDword(computerInfos.get(), DI_COMP_FLAGS, flags);
                if ((mask & flags) == value) {
                    if (computers != nullptr) computers->Append(computer);
                    result |= flags;
                }
            }
        } else {
            ReadInfoIndexList(infos.get(), DI_PARENTS, listed);
            for (uint32_t i = listed.Count(); i > 0; --i)
                if (!stack.Append(listed[i - 1])) return result;
        }
        infos.reset();
        while (!infos && stack.Count() != 0) {
            const uint32_t parent = stack[stack.Count() - 1];
            stack.RemoveItems(stack.Count() - 1, 1);
            if (meet(parent))
                infos.attach(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(parent), IID_IRInfos)));
        }
        if (!infos) return result;
    }
}

CParentDrivesWalk::CParentDrivesWalk(IRDriveArray* array, CADynArray<uint32_t>& list) noexcept
    : m_array(array), m_list(list), m_met(list.Count() + 16)
{
    for (uint32_t index : list) m_met.Set(index, uint8_t(1));
}

void CParentDrivesWalk::Follow(int32_t index) noexcept
{
    if (m_array == nullptr || index < 0) return;
    // Depth first without recursion: a hostile chain of stored parents sets
    // the depth. The stack holds the parents still to visit, the next one on
    // top, so each parent is taken, then at once its own parents, then the
    // next one, as a recursive walk would. An index met before (listed, or a
    // stored cycle) is neither appended nor followed again, so every entry's
    // parents are read once.
    CADynArray<uint32_t> stack;
    CADynArray<uint32_t> parents;
    const auto pushParents = [&](uint32_t of) noexcept {
        if_ptr<IRInfos> infos(static_cast<IRInfos*>(m_array->GetObject(nullptr, int32_t(of), IID_IRInfos)));
        parents.RemoveAll();
        ReadInfoIndexList(infos.get(), DI_PARENTS, parents);
        for (uint32_t i = parents.Count(); i > 0; --i)
            if (!stack.Append(parents[i - 1])) return false;
        return true;
    };
    if (!pushParents(uint32_t(index))) return;
    while (stack.Count() != 0) {
        const uint32_t parent = stack[stack.Count() - 1];
        stack.RemoveItems(stack.Count() - 1, 1);
        if (Met(parent) || !m_list.Append(parent) || m_met.Set(parent, uint8_t(1)) == nullptr) continue;
        if (!pushParents(parent)) return;
    }
}

void CollectParentDrives(IRDriveArray* array, int32_t index, CADynArray<uint32_t>& list) noexcept
{
    CParentDrivesWalk walk(array, list);
    walk.Follow(index);
}

uint64_t PartitionStartOnDisk(IRInfos* infos, uint64_t defaultValue) noexcept
{
    uint64_t start = 0;
    if (!QueryInfoQword(infos, DI_PART_PAR_OFS, start)) return defaultValue;
    if (!infos->GetInfo(DI_PAR_USE_POS, CBufRef())) return start;
    CADynArray<uint32_t> parents;
    ReadInfoIndexList(infos, DI_PARENTS, parents);
    if (parents.Count() != 1) return start;
    if_ptr<IRDriveArray> array(QueryAs<IRDriveArray>(infos, IID_IRDriveArray));
    if (!array) return start;
    if_ptr<IRInfos> parent(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(parents[0]), IID_IRInfos)));
    uint64_t diskOffset = 0;
    if (!parent || !QueryInfoQword(parent.get(), DI_DISK_OFFSET, diskOffset)) return defaultValue;
    return start + diskOffset;
}

uint64_t FirstPartitionOffset(IRInterface* holder) noexcept
{
    if_ptr<IRInfos> infos(QueryAs<IRInfos>(holder, IID_IRInfos));
    if_ptr<IRDriveArray> array(QueryAs<IRDriveArray>(holder, IID_IRDriveArray));
    if (!infos || !array) return kNoOffset;
    CADynArray<uint32_t> children;
    ReadInfoIndexList(infos.get(), DI_CHILDREN, children);
    uint64_t first = kNoOffset;
    for (uint32_t child : children) {
        if_ptr<IRInfos> childInfos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(child), IID_IRInfos)));
        uint32_t type = 0;
        if (!QueryInfoDword(childInfos.get(), DI_OBJ_TYPE, type) || type != kObjTypePartition) continue;
        const uint64_t start = PartitionStartOnDisk(childInfos.get(), kNoOffset);
        if (int64_t(start) > 0 && start < first) first = start;
    }
    return first;
}

bool SetPhysicalDriveRelRules(IRInfosRW* infos) noexcept { return StoreRules(infos, kPhysicalDriveRules, 4); }

bool SetVolumeRelRules(IRInfosRW* infos) noexcept { return StoreRules(infos, kVolumeRules, 3); }
