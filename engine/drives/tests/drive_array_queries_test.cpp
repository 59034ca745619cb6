#include "engine/drives/drive_array_queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

#include "engine/drives/drive_relations.h"
#include "engine/drives/tests/drive_array_test_support.h"
#include "engine/objects/object_types.h"

using namespace array_test;

namespace {

class DriveQueriesTest : public ::testing::Test {
protected:
    void SetUp() override { array.attach(CreateDriveArray()); }

    int32_t Add(uint32_t type, uint32_t flags,
                std::initializer_list<std::pair<InfoId, std::vector<uint32_t>>> lists = {})
    {
        if_ptr<IRInfosRW> definition = Definition(type, flags);
        for (const auto& [id, values] : lists)
            definition->SetInfo(id, CBufRef(const_cast<uint32_t*>(values.data()), uint32_t(values.size() * 4)), 0, 0);
        return array->SetDrive(definition.get(), -1, nullptr);
    }
    if_ptr<IRInfosRW> Live(int32_t index) { return Entry<IRInfosRW>(array.get(), index, IID_IRInfosRW); }
    std::vector<uint32_t> Vec(const CADynArray<uint32_t>& list)
    {
        return std::vector<uint32_t>(list.begin(), list.end());
    }

    if_ptr<IRDriveArray> array;
};

TEST_F(DriveQueriesTest, ArrayObjectNeedsAHolderAndAnId)
{
    ASSERT_EQ(Add(kObjTypeComputer, 0), 0);
    ASSERT_EQ(Add(kObjTypePhysicalDrive, 0, {{DI_COMPUTERS, {0}}}), 1);
    if_ptr<IRInfosRW> disk = Live(1);
    EXPECT_EQ(GetArrayObject(nullptr, 0, IID_IRInfos), nullptr);
    EXPECT_EQ(GetArrayObject(disk.get(), 0, 0), nullptr);
    if_ptr<IRInfos> computer(static_cast<IRInfos*>(GetDriveComputer(disk.get(), IID_IRInfos)));
    ASSERT_TRUE(computer);
    EXPECT_EQ(Dword(computer.get(), DI_OBJ_TYPE), kObjTypeComputer);
    EXPECT_EQ(GetDriveComputer(Live(0).get(), IID_IRInfos), nullptr);
}

TEST_F(DriveQueriesTest, EqualVolumeIsFoundAmongEquals)
{
    ASSERT_EQ(Add(kObjTypePartition, 0), 0);
    ASSERT_EQ(Add(kObjTypePartition, 0), 1);
    ASSERT_EQ(Add(kObjTypeVolume, 0), 2);
    ASSERT_EQ(Add(kObjTypePartition, 0), 3);
    PutList(Live(0).get(), DI_EQUALS, {0, 1, 2});
    EXPECT_EQ(FindEqualDriveOfType(array.get(), 0), 2);
    EXPECT_EQ(FindEqualDriveOfType(array.get(), 2), 2);
    EXPECT_EQ(FindEqualDriveOfType(array.get(), 3), -1);
    EXPECT_EQ(FindEqualDriveOfType(array.get(), 9), -1);
}

TEST_F(DriveQueriesTest, AccessModeGoesDownToTheMembersOfAComposite)
{
    ASSERT_EQ(Add(kObjTypePhysicalDrive, 0), 0);
    ASSERT_EQ(Add(kObjTypeRaid, 0x100, {{DI_PARENTS, {0, 7}}}), 1);
    int32_t failing = -1;
    EXPECT_FALSE(SetDriveAccessMode(Live(1).get(), 3, &failing));
    EXPECT_EQ(failing, 7);
    EXPECT_EQ(Dword(Live(0).get(), DI_ACCESS_MODE), 3u);
    EXPECT_EQ(Dword(Live(1).get(), DI_ACCESS_MODE), 0xDEADBEEFu);

    ASSERT_EQ(Add(kObjTypeRaid, 0x100, {{DI_PARENTS, {0}}}), 2);
    EXPECT_TRUE(SetDriveAccessMode(Live(2).get(), 1, &failing));
    EXPECT_EQ(Dword(Live(0).get(), DI_ACCESS_MODE), 1u);
    EXPECT_TRUE(SetDriveAccessMode(Live(0).get(), 1, &failing));
}

TEST_F(DriveQueriesTest, ComputerFlagsOfARaidOverTwoComputers)
{
    ASSERT_EQ(Add(kObjTypeComputer, 0), 0);
    ASSERT_EQ(Add(kObjTypeComputer, 0), 1);
    PutDword(Live(0).get(), DI_COMP_FLAGS, 0x1);
    PutDword(Live(1).get(), DI_COMP_FLAGS, 0x4);
    ASSERT_EQ(Add(kObjTypePhysicalDrive, 0, {{DI_COMPUTERS, {0}}}), 2);
    ASSERT_EQ(Add(kObjTypePhysicalDrive, 0, {{DI_COMPUTERS, {1}}}), 3);
    ASSERT_EQ(Add(kObjTypeRaid, 0x100, {{DI_PARENTS, {2, 3}}}), 4);
    if_ptr<IRInfosRW> raid = Live(4);
    EXPECT_EQ(GetDriveComputerFlags(raid.get(), 0, 0, nullptr), 0x5u);
    CADynArray<uint32_t> chosen;
    EXPECT_EQ(GetDriveComputerFlags(raid.get(), 0x4, 0x4, &chosen), 0x4u);
    EXPECT_EQ(Vec(chosen), std::vector<uint32_t>{1});
}

TEST_F(DriveQueriesTest, AncestorsAreCollectedOnce)
{
    ASSERT_EQ(Add(kObjTypePhysicalDrive, 0), 0);
    ASSERT_EQ(Add(kObjTypePhysicalDrive, 0), 1);
    ASSERT_EQ(Add(kObjTypeRaid, 0x100, {{DI_PARENTS, {0, 1}}}), 2);
    ASSERT_EQ(Add(kObjTypePartition, 0x100, {{DI_PARENTS, {2}}}), 3);
    CADynArray<uint32_t> list;
    CollectParentDrives(array.get(), 3, list);
    EXPECT_EQ(Vec(list), (std::vector<uint32_t>{2, 0, 1}));
    CADynArray<uint32_t> none;
    CollectParentDrives(array.get(), -1, none);
    EXPECT_EQ(none.Count(), 0u);
}

// An array whose entries are only what a function of the index stores for
// them (DI_PARENTS, and for some walks DI_COMPUTERS, DI_FLAGS and
// DI_COMP_FLAGS), which keeps the DI_ACCESS_MODE written to them and counts
// the entries it is asked for: hostile chains of any length without the
// relation bookkeeping a real array does on every SetDrive. Each entry
// forwards what it does not answer to the array, so walks find the array
// through the entries as they do in a real one.
class CParentsArray : public CTRObjWithIfs<IRDriveArray> {
public:
    struct SStored {
        std::vector<uint32_t> parents;
        std::vector<uint32_t> computers;
        uint32_t flags = 0;
        uint32_t computerFlags = 0;
    };
    using Parents = std::function<std::vector<uint32_t>(uint32_t)>;
    using Stored = std::function<SStored(uint32_t)>;
    CParentsArray(uint32_t count, Parents parents)
        : CParentsArray(count, Stored([parents](uint32_t i) {
                            return SStored{parents(i), {}, 0, 0};
                        }))
    {
    }
    CParentsArray(uint32_t count, Stored stored) : m_count(count), m_stored(std::move(stored)) {}
    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        return id == IID_IRDriveArray ? PartOf<IRDriveArray>() : CRObj::GetInterface(id);
    }
    uint32_t GetCount() noexcept override { return m_count; }
    IRInterface* GetObject(void*, int32_t index, InterfaceId id) noexcept override
    {
        ++reads;
        if (index < 0 || uint32_t(index) >= m_count || (id != IID_IRInfos && id != IID_IRInfosRW)) return nullptr;
        auto* entry = new (std::nothrow) CEntry(this, uint32_t(index), m_stored(uint32_t(index)));
        entry->SetRedirect(this, index, kRedirectLocalThenForward);
        return static_cast<IRInfosRW*>(entry);
    }
    int32_t SetDrive(IRInterface*, int32_t, uint32_t*) noexcept override { return -1; }
    uint32_t GetCounter(uint32_t) noexcept override { return 0; }

    // The access mode written to the entry, or none.
    std::optional<uint32_t> Mode(uint32_t index) const
    {
        auto it = m_modes.find(index);
        return it == m_modes.end() ? std::nullopt : std::optional<uint32_t>(it->second);
    }
    // An entry as a holder, with its own infos and the array behind it.
    if_ptr<IRInfosRW> Holder(uint32_t index)
    {
        if_ptr<IRInfosRW> entry;
        entry.attach(static_cast<IRInfosRW*>(GetObject(nullptr, int32_t(index), IID_IRInfosRW)));
        return entry;
    }

    uint64_t reads = 0;

private:
    class CEntry : public CTRObjWithIfs<IRInfosRW> {
    public:
        CEntry(CParentsArray* array, uint32_t index, SStored stored)
            : m_array(array), m_index(index), m_stored(std::move(stored))
        {
        }
        IRInterface* GetInterface(InterfaceId id) noexcept override
        {
            return id == IID_IRInfos || id == IID_IRInfosRW ? PartOf<IRInfosRW>() : CRObj::GetInterface(id);
        }
        uint32_t GetInfoSize(InfoId id) noexcept override
        {
            std::vector<uint32_t> value;
            return Value(id, value) ? uint32_t(value.size() * 4) : kInfoSizeAbsent;
        }
        bool GetInfo(InfoId id, CBufRef buffer) noexcept override
        {
            std::vector<uint32_t> value;
            if (!Value(id, value)) return false;
            if (buffer.data != nullptr)
                std::memcpy(buffer.data, value.data(), std::min<size_t>(buffer.size, value.size() * 4));
            return true;
        }
        bool SetInfo(InfoId id, CBufRef value, uint32_t, uint32_t) noexcept override
        {
            if (id != DI_ACCESS_MODE || value.size != 4) return false;
            uint32_t mode;
            std::memcpy(&mode, value.data, 4);
            m_array->m_modes[m_index] = mode;
            return true;
        }
        bool DeleteInfo(InfoId, uint32_t, uint32_t) noexcept override { return false; }

    private:
        bool Value(InfoId id, std::vector<uint32_t>& out) const
        {
            if (id == DI_PARENTS)
                out = m_stored.parents;
            else if (id == DI_COMPUTERS && !m_stored.computers.empty())
                out = m_stored.computers;
            else if (id == DI_FLAGS && m_stored.flags != 0)
                out = {m_stored.flags};
            else if (id == DI_COMP_FLAGS && m_stored.computerFlags != 0)
                out = {m_stored.computerFlags};
            else if (id == DI_ARR_IDX)
                out = {m_index};
            else if (auto mode = id == DI_ACCESS_MODE ? m_array->Mode(m_index) : std::nullopt)
                out = {*mode};
            else
                return false;
            return true;
        }

        CParentsArray* m_array;
        uint32_t m_index;
        SStored m_stored;
    };
    uint32_t m_count;
    Stored m_stored;
    std::map<uint32_t, uint32_t> m_modes;
};

constexpr uint32_t kLongChain = 30000;

// Entry i names i + 1 as its parent; the last names none, or 0 with `circle`.
CParentsArray::Parents Chain(bool circle)
{
    return [circle](uint32_t i) {
        return i + 1 < kLongChain ? std::vector<uint32_t>{i + 1}
               : circle           ? std::vector<uint32_t>{0}
                                  : std::vector<uint32_t>{};
    };
}

CParentsArray::Parents Lists(std::vector<std::vector<uint32_t>> lists)
{
    return [lists](uint32_t i) { return i < lists.size() ? lists[i] : std::vector<uint32_t>{}; };
}

std::vector<uint32_t> Range(uint32_t from, uint32_t to, std::vector<uint32_t> then = {})
{
    std::vector<uint32_t> out;
    for (uint32_t i = from; i < to; ++i) out.push_back(i);
    out.insert(out.end(), then.begin(), then.end());
    return out;
}

// Each case: the stored parents, the list the walk starts with, and the
// list it must leave, in order. Every walk reads each entry's parents once,
// so its work is linear in the entries and links, and it needs no stack
// depth of its own: a chain of 30,000 overflowed the recursive walk under
// the sanitizers.
TEST(AncestorWalkTest, DepthFirstOnceAndLinearOnHostileChains)
{
    struct Case {
        const char* what;
        uint32_t count;
        CParentsArray::Parents parents;
        std::vector<uint32_t> start;
        std::vector<uint32_t> expected;
        uint64_t reads;
    };
    const Case cases[] = {
        // Each parent is followed at once by its own parents.
        {"two branches", 5, Lists({{1, 2}, {3}, {4}}), {}, {1, 3, 2, 4}, 5},
        {"a diamond meets its top once", 4, Lists({{1, 2}, {3}, {3}}), {}, {1, 3, 2}, 4},
        {"an index outside the array is listed, not followed", 2, Lists({{7, 1, 7}}), {}, {7, 1}, 3},
        {"a long chain", kLongChain, Chain(false), {}, Range(1, kLongChain), kLongChain},
        {"a circle ends at the entry the list starts with",
         kLongChain,
         Chain(true),
         {0},
         Range(0, kLongChain),
         kLongChain},
        {"a circle without it lists the entry as its own ancestor",
         kLongChain,
         Chain(true),
         {},
         Range(1, kLongChain, {0}),
         kLongChain + 1},
    };
    for (const Case& c : cases) {
        if_ptr<CParentsArray> array;
        array.attach(new CParentsArray(c.count, c.parents));
        CADynArray<uint32_t> list;
        for (uint32_t s : c.start) list.Append(s);
        CollectParentDrives(array.get(), 0, list);
        EXPECT_TRUE(std::vector<uint32_t>(list.begin(), list.end()) == c.expected) << c.what;
        EXPECT_EQ(array->reads, c.reads) << c.what;
    }
}

// The relations' redundancy test walks the same way: the far end of the
// long chain is found redundant as a parent of its first entry, each entry
// read once.
TEST(AncestorWalkTest, RedundantParentAlongALongChain)
{
    if_ptr<CParentsArray> array;
    array.attach(new CParentsArray(kLongChain, Chain(false)));
    CADynArray<uint32_t> parents;
    parents.Append(kLongChain - 1);
    EXPECT_EQ(FindRedundantParent(array.get(), parents, 0), int32_t(kLongChain - 1));
    EXPECT_EQ(array->reads, uint64_t(kLongChain) + 1);
}

// The other walks up the stored parents go the same way. The computer
// flags of the bottom of a long chain come from the computer its top
// names, every entry read once: the recursive walk went as deep as the
// chain (past the stack under the sanitizers) and searched its list of
// visited entries at every step.
TEST(AncestorWalkTest, ComputerFlagsFromTheTopOfALongChain)
{
    // 0 -> 1 -> ... -> kLongChain - 1, which lists computer kLongChain.
    if_ptr<CParentsArray> array;
    array.attach(new CParentsArray(kLongChain + 1, CParentsArray::Stored([](uint32_t i) {
                                       CParentsArray::SStored s;
                                       if (i + 1 < kLongChain)
                                           s.parents = {i + 1};
                                       else if (i + 1 == kLongChain)
                                           s.computers = {kLongChain};
                                       else
                                           s.computerFlags = 0x41;
                                       return s;
                                   })));
    if_ptr<IRInfosRW> bottom = array->Holder(0);
    array->reads = 0;
    CADynArray<uint32_t> computers;
    EXPECT_EQ(GetDriveComputerFlags(bottom.get(), 0, 0, &computers), 0x41u);
    EXPECT_EQ(std::vector<uint32_t>(computers.begin(), computers.end()), std::vector<uint32_t>{kLongChain});
    EXPECT_EQ(array->reads, uint64_t(kLongChain));
    EXPECT_EQ(GetDriveComputerFlags(bottom.get(), 0x40, 0, nullptr), 0u) << "the mask and value still choose";
}

// The access mode of a composite goes down to its plain members through
// chains of composites: a long one (the recursive walk went as deep as
// it), and a ladder whose every rung names the next one twice (the walk
// went down each rung again for every way of reaching it, 2^64 times);
// each member is opened once. A member met again further down (a stored
// cycle) or one that cannot be opened still fails with its index.
TEST(AncestorWalkTest, AccessModeDownLongAndBranchingCompositeChains)
{
    constexpr uint32_t kComposite = 0x100;
    struct Case {
        const char* what;
        uint32_t count;
        CParentsArray::Stored stored;
        bool done;
        int32_t failing;
        uint32_t setMember;  // a plain member that takes the mode
        uint64_t reads;
    };
    const auto chain = [](uint32_t length, uint32_t ways) {
        return CParentsArray::Stored([length, ways](uint32_t i) {
            CParentsArray::SStored s;
            if (i + 1 < length) {
                s.parents.assign(ways, i + 1);
                s.flags = kComposite;
            }
            return s;
        });
    };
    const Case cases[] = {
        {"a long chain", kLongChain, chain(kLongChain, 1), true, -1, kLongChain - 1, kLongChain - 1},
        {"a ladder of 64 double rungs", 65, chain(65, 2), true, -1, 64, 64},
        {"a cycle", 2, CParentsArray::Stored([](uint32_t i) {
             return CParentsArray::SStored{{1 - i}, {}, kComposite, 0};
         }),
         false, 1, 0, 2},
        {"a member outside the array", 2, CParentsArray::Stored([](uint32_t i) {
             return i == 0 ? CParentsArray::SStored{{1, 5}, {}, kComposite, 0} : CParentsArray::SStored{};
         }),
         false, 5, 1, 2},
    };
    for (const Case& c : cases) {
        if_ptr<CParentsArray> array;
        array.attach(new CParentsArray(c.count, c.stored));
        if_ptr<IRInfosRW> top = array->Holder(0);
        array->reads = 0;
        int32_t failing = -1;
        EXPECT_EQ(SetDriveAccessMode(top.get(), 3, &failing), c.done) << c.what;
        EXPECT_EQ(failing, c.failing) << c.what;
        EXPECT_EQ(array->reads, c.reads) << c.what;
        if (c.setMember != 0) {
            EXPECT_EQ(array->Mode(c.setMember), std::optional<uint32_t>(3)) << c.what;
        }
        EXPECT_EQ(array->Mode(0), std::nullopt) << c.what << ": a composite keeps its own mode";
    }
}

// An entry with many parents that all lead into one long chain: the chain
// is walked once for all of them, and the one parent that also leads to
// the entry is found redundant (walking the chain anew for every parent
// read it 200 times).
TEST(AncestorWalkTest, RedundantParentAmongManyParentsOfOneChain)
{
    constexpr uint32_t kParents = 200;
    // 0 is the entry; 1..kParents its parents, each naming the chain's
    // first entry, the last one also 0; then the chain.
    constexpr uint32_t kFirst = kParents + 1;
    if_ptr<CParentsArray> array;
    array.attach(new CParentsArray(kFirst + kLongChain, CParentsArray::Parents([](uint32_t i) {
                                       if (i == kParents) return std::vector<uint32_t>{kFirst, 0};
                                       if (i >= 1 && i < kParents) return std::vector<uint32_t>{kFirst};
                                       if (i >= kFirst && i + 1 < kFirst + kLongChain)
                                           return std::vector<uint32_t>{i + 1};
                                       return std::vector<uint32_t>{};
                                   })));
    CADynArray<uint32_t> parents;
    for (uint32_t p = 1; p <= kParents; ++p) parents.Append(p);
    EXPECT_EQ(FindRedundantParent(array.get(), parents, 0), int32_t(kParents));
    EXPECT_EQ(array->reads, uint64_t(kParents) + kLongChain + 1);
    // Without the link back to 0 none is redundant, and the entry's own
    // ancestors (none stored) are read once more.
    parents.RemoveItems(kParents - 1, 1);
    array->reads = 0;
    EXPECT_EQ(FindRedundantParent(array.get(), parents, 0), -1);
    EXPECT_EQ(array->reads, uint64_t(kParents - 1) + kLongChain + 1);
}

TEST_F(DriveQueriesTest, FirstPartitionOffsetIgnoresPartitionsAtZero)
{
    ASSERT_EQ(Add(kObjTypePhysicalDrive, 0), 0);
    PutQword(Live(0).get(), DI_DISK_OFFSET, 0x100000);
    const uint64_t starts[] = {0, 0x80000, 0x40000};
    for (uint32_t n = 0; n < 3; ++n) {
        if_ptr<IRInfosRW> part = Definition(kObjTypePartition, 0x100);
        PutList(part.get(), DI_PARENTS, {0});
        PutQword(part.get(), DI_PART_PAR_OFS, starts[n]);
        ASSERT_EQ(array->SetDrive(part.get(), -1, nullptr), int32_t(n + 1));
    }
    ASSERT_EQ(Add(kObjTypeVolume, 0, {{DI_PARENTS, {0}}}), 4);  // not a partition
    EXPECT_EQ(FirstPartitionOffset(Live(0).get()), 0x40000u);
    // The disk's own offset counts for partitions that ask for it.
    if_ptr<IRInfosRW> third = Live(3);
    third->SetInfo(DI_PAR_USE_POS, CBufRef(), 0, 0);
    EXPECT_EQ(PartitionStartOnDisk(third.get(), 5), 0x140000u);
    EXPECT_EQ(FirstPartitionOffset(Live(0).get()), 0x80000u);
    EXPECT_EQ(PartitionStartOnDisk(Live(4).get(), 5), 5u);
    EXPECT_EQ(FirstPartitionOffset(Live(4).get()), ~uint64_t(0));
    // A disk that tells no offset of its data area (one a dynamic disk
    // group's database names, not at hand): the start is not known.
    ASSERT_EQ(Add(kObjTypePhysicalDrive, 0), 5);
    if_ptr<IRInfosRW> onAbsent = Definition(kObjTypePartition, 0x100);
    PutList(onAbsent.get(), DI_PARENTS, {5});
    PutQword(onAbsent.get(), DI_PART_PAR_OFS, 0x8000);
    onAbsent->SetInfo(DI_PAR_USE_POS, CBufRef(), 0, 0);
    ASSERT_EQ(array->SetDrive(onAbsent.get(), -1, nullptr), 6);
    EXPECT_EQ(PartitionStartOnDisk(Live(6).get(), 5), 5u);
}

TEST(RelationRulePresetsTest, StoredAsTwelveByteRecords)
{
    struct Record {
        InfoId id;
        int32_t value;
    };
    auto read = [](IRInfos* infos) {
        std::vector<Record> out;
        const uint32_t size = infos->GetInfoSize(DI_REL_RULES);
        std::vector<unsigned char> bytes(size);
        infos->GetInfo(DI_REL_RULES, CBufRef(bytes.data(), size));
        for (uint32_t at = 0; at + 12 <= size; at += 12) {
            Record r;
            std::memcpy(&r.id, &bytes[at], 8);
            std::memcpy(&r.value, &bytes[at + 8], 4);
            out.push_back(r);
        }
        return std::make_pair(size, out);
    };
    if_ptr<IRInfosRW> disk(CreateDynInfos());
    ASSERT_TRUE(SetPhysicalDriveRelRules(disk.get()));
    auto [diskSize, diskRules] = read(disk.get());
    EXPECT_EQ(diskSize, 48u);
    ASSERT_EQ(diskRules.size(), 4u);
    EXPECT_EQ(diskRules[1].id, DI_OBJ_TYPE);
    EXPECT_EQ(diskRules[3].id, DI_REL_RULES);
    EXPECT_EQ(diskRules[3].value, -1);

    if_ptr<IRInfosRW> volume(CreateDynInfos());
    ASSERT_TRUE(SetVolumeRelRules(volume.get()));
    auto [volumeSize, volumeRules] = read(volume.get());
    EXPECT_EQ(volumeSize, 36u);
    ASSERT_EQ(volumeRules.size(), 3u);
    EXPECT_EQ(volumeRules[0].value, -1);
    EXPECT_EQ(volumeRules[2].value, 0);
    EXPECT_FALSE(SetVolumeRelRules(nullptr));
}

}  // namespace
