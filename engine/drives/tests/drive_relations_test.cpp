/*
 * Checks that parent, child, equal and computer lists stay consistent across the entries of a
 * drive array when a list is changed or an entry is removed. A test adds entries with Add, changes
 * a list through SetList, DeleteList or ApplyRelationChange, and reads with Rel what that did to
 * the other entries. Indexes are handed out in order of addition, so AddFillers and the order of
 * the Add calls fix the numbers the tests rely on. Further cases cover the stored form of index
 * lists, stamps drawn by several threads, and operating-system volumes that take over dynamic-disk
 * components.
 */
#include "engine/drives/drive_relations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "relations_test_support.h"

namespace {

using rel_test::ArrayFixture;
using rel_test::Def;
using rel_test::Indices;

// Used where the order of a list is not part of the expectation; comparisons without it check the
// order too.
Indices Sorted(Indices list)
{
    std::sort(list.begin(), list.end());
    return list;
}

TEST(DriveRelationsLists, IndexListsAreStoredAsLittleEndianWords)
{
    if_ptr<IRInfosRW> infos(CreateDynInfos());
    const uint32_t items[] = {5, 0x01020304};
    ASSERT_TRUE(SetInfoIndexList(infos.get(), DI_PARENTS, items, 2, 0, 0));
    uint8_t raw[8] = {};
    ASSERT_TRUE(infos->GetInfo(DI_PARENTS, CBufRef(raw, 8)));
    EXPECT_EQ(std::vector<uint8_t>(raw, raw + 8), (std::vector<uint8_t>{5, 0, 0, 0, 4, 3, 2, 1}));

    // An empty list is an empty value, present but without items.
    ASSERT_TRUE(SetInfoIndexList(infos.get(), DI_CHILDREN, nullptr, 0, 0, 0));
    EXPECT_EQ(infos->GetInfoSize(DI_CHILDREN), 0u);
    CADynArray<uint32_t> list;
    EXPECT_TRUE(ReadInfoIndexList(infos.get(), DI_CHILDREN, list));
    EXPECT_EQ(list.Count(), 0u);
    // A trailing part of an item is ignored; an absent id reads as failure.
    const uint8_t odd[6] = {7, 0, 0, 0, 9, 9};
    infos->SetInfo(DI_EQUALS, CBufRef(const_cast<uint8_t*>(odd), 6), 0, 0);
    EXPECT_TRUE(ReadInfoIndexList(infos.get(), DI_EQUALS, list));
    EXPECT_EQ(rel_test::ToVector(list), Indices{7});
    EXPECT_FALSE(ReadInfoIndexList(infos.get(), DI_COMPUTERS, list));
    EXPECT_FALSE(SetInfoIndexList(nullptr, DI_PARENTS, items, 2, 0, 0));
}

// The stamps are advanced by several threads at once: no value is handed
// out twice and the reserved values never appear.
TEST(DriveRelationsLists, RelationStampsAreUniqueAcrossThreads)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 20000;
    // Sized before the threads start, so each thread appends only to its own inner vector and no
    // lock is needed.
    std::vector<std::vector<uint32_t>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&seen, t] {
            // Odd turns draw a relation stamp and even turns an index stamp; the checks after the
            // join tell the two kinds apart by the same parity.
            for (int i = 0; i < kPerThread; ++i)
                seen[t].push_back((i & 1) != 0 ? NextRelationStamp() : NextIndexRelationStamp());
        });
    }
    for (std::thread& thread : threads) thread.join();
    // The kinds are collected apart because the same number may occur once in each. Neither may
    // yield 0xFFFFFFFF; in addition 0 is reserved among relation stamps and 0xFFFFFFFE among index
    // stamps.
    std::set<uint32_t> stamps;
    std::set<uint32_t> indexStamps;
    for (const auto& values : seen) {
        for (size_t i = 0; i < values.size(); ++i) {
            EXPECT_NE(values[i], 0xFFFFFFFFu);
            if ((i & 1) != 0) {
                EXPECT_NE(values[i], 0u);
                EXPECT_TRUE(stamps.insert(values[i]).second) << "stamp handed out twice";
            } else {
                EXPECT_NE(values[i], 0xFFFFFFFEu);
                EXPECT_TRUE(indexStamps.insert(values[i]).second) << "index stamp handed out twice";
            }
        }
    }
}

class DriveRelations : public ArrayFixture {};

TEST_F(DriveRelations, ParentsAndChildrenAreKeptOnBothSides)
{
    // The filler takes index 0, which makes disk 1; three more fillers put part at 5.
    AddFillers(1);
    const uint32_t disk = Add(Def(16, 0x10));
    AddFillers(3);
    const uint32_t part = Add(Def(32, 0x10));
    ASSERT_EQ(part, 5u);
    const uint32_t relStampBefore = array->GetCounter(2);

    SetList(part, DI_PARENTS, {disk});
    EXPECT_EQ(Rel(disk, DI_CHILDREN), Indices{part});
    EXPECT_EQ(Rel(part, DI_PARENTS), Indices{disk});
    EXPECT_GT(array->GetCounter(2), relStampBefore);
    uint32_t stamp = 0;
    EXPECT_TRUE(QueryInfoDword(Infos(part).get(), DI_DRV_REL_UID, stamp));

    DeleteList(part, DI_PARENTS);
    EXPECT_EQ(Rel(disk, DI_CHILDREN), Indices{});
    EXPECT_EQ(Rel(part, DI_PARENTS), Indices{});

    // Children set on the parent side reach the child's parents.
    SetList(disk, DI_CHILDREN, {part});
    EXPECT_EQ(Rel(part, DI_PARENTS), Indices{disk});
}

TEST_F(DriveRelations, ParentsKeepTheOrderOfTheNewValue)
{
    AddFillers(1);
    const uint32_t one = Add(Def(16, 0x10));
    const uint32_t two = Add(Def(16, 0x10));
    AddFillers(4);
    const uint32_t seven = Add(Def(16, 0x10));
    const uint32_t raid = Add(Def(40, 0x10));
    ASSERT_EQ(seven, 7u);

    SetList(raid, DI_PARENTS, {one, two});
    SetList(raid, DI_PARENTS, {one, two, seven});
    EXPECT_EQ(Rel(raid, DI_PARENTS), (Indices{one, two, seven}));
    // Going from {1, 2, 7} to {2, 1} both reorders and drops: 7 loses its child, while 1 and 2
    // still list the raid once and not a second time.
    SetList(raid, DI_PARENTS, {two, one});
    EXPECT_EQ(Rel(raid, DI_PARENTS), (Indices{two, one}));
    EXPECT_EQ(Rel(seven, DI_CHILDREN), Indices{});
    EXPECT_EQ(Rel(one, DI_CHILDREN), Indices{raid});
    EXPECT_EQ(Rel(two, DI_CHILDREN), Indices{raid});
}

TEST_F(DriveRelations, RedundantParentsAreRefused)
{
    AddFillers(2);
    const uint32_t two = Add(Def(16, 0x10));
    const uint32_t three = Add(Def(16, 0x10));
    const uint32_t entry = Add(Def(32, 0x10));
    ASSERT_EQ(two, 2u);
    ASSERT_EQ(three, 3u);

    // 3 is an ancestor of the parent 2.
    SetList(two, DI_PARENTS, {three});
    SetList(entry, DI_PARENTS, {two});
    // Entry 3 is already reached through 2, so it is left out of the list and gains no child.
    SetList(entry, DI_PARENTS, {two, three});
    EXPECT_EQ(Rel(entry, DI_PARENTS), Indices{two});
    EXPECT_EQ(Rel(three, DI_CHILDREN), Indices{two});
    // The answer is the existing parent that makes the candidate redundant, here 2; -1 means there
    // is none.
    EXPECT_EQ(FindRedundantParent(array.get(), *Dbase(entry)->GetList(DI_PARENTS), three), int32_t(two));

    // 2 is an ancestor of 3.
    DeleteList(two, DI_PARENTS);
    SetList(three, DI_PARENTS, {two});
    // The relation is now reversed, with 3 below 2, and 2 is named again: a candidate is redundant
    // whether it lies above or below an existing parent.
    EXPECT_EQ(FindRedundantParent(array.get(), *Dbase(entry)->GetList(DI_PARENTS), three), int32_t(two));
    if_ptr<IRInterface> object(array->GetObject(nullptr, int32_t(entry), IID_IRObj));
    EXPECT_EQ(FindRedundantParentFor(object.get(), three), int32_t(two));
    EXPECT_EQ(FindRedundantParentFor(object.get(), two), -1);  // already a parent
    EXPECT_EQ(FindRedundantParentFor(nullptr, three), -1);
    const uint32_t more[] = {three};
    EXPECT_FALSE(Dbase(entry)->ApplyRelationChange(DI_PARENTS, more, 1, true, true));
    EXPECT_EQ(Rel(entry, DI_PARENTS), Indices{two});
}

TEST_F(DriveRelations, EqualGroupsUnite)
{
    AddFillers(4);
    const uint32_t four = Add(Def(32, 0x10));
    const uint32_t five = Add(Def(32, 0x10));
    const uint32_t six = Add(Def(32, 0x10));
    AddFillers(2);
    const uint32_t nine = Add(Def(32, 0x10));
    const uint32_t ten = Add(Def(32, 0x10));
    ASSERT_EQ(nine, 9u);

    // A group list contains its owner too, so naming only 6 on entry 4 gives entry 6 the list {4,
    // 6}.
    SetList(four, DI_EQUALS, {six});
    EXPECT_EQ(Sorted(Rel(six, DI_EQUALS)), (Indices{four, six}));
    // 9 has no equals of its own yet.
    SetList(four, DI_EQUALS, {six, nine});
    for (uint32_t member : {four, six, nine})
        EXPECT_EQ(Sorted(Rel(member, DI_EQUALS)), (Indices{four, six, nine})) << "entry " << member;

    // Uniting two groups: {5, 10} joins {4, 6, 9} through 6.
    SetList(five, DI_EQUALS, {ten});
    const uint32_t join[] = {five};
    // Only 5 is named, but its whole group comes along: 10 also gets the list of all five members,
    // and 4 and 9 learn of both.
    EXPECT_TRUE(Dbase(six)->ApplyRelationChange(DI_EQUALS, join, 1, true, true));
    for (uint32_t member : {four, five, six, nine, ten})
        EXPECT_EQ(Sorted(Rel(member, DI_EQUALS)), (Indices{four, five, six, nine, ten})) << "entry " << member;

    // Equals are dropped only as a group.
    const uint32_t drop[] = {nine};
    // False as the fourth argument asks for removal, which is refused for equals; LeaveEqualsGroup
    // is how a single member gets out.
    EXPECT_FALSE(Dbase(four)->ApplyRelationChange(DI_EQUALS, drop, 1, false, true));
    Dbase(nine)->LeaveEqualsGroup();
    EXPECT_EQ(Rel(nine, DI_EQUALS), Indices{});
    EXPECT_FALSE(Infos(nine)->GetInfo(DI_EQUALS, CBufRef()));
    EXPECT_EQ(Sorted(Rel(four, DI_EQUALS)), (Indices{four, five, six, ten}));
}

TEST_F(DriveRelations, PartitionTakesTheMountPointsOfItsEqualVolume)
{
    const uint32_t volume = Add(Def(17, 0x10));
    const uint32_t part = Add(Def(32, 0x10));
    const char16_t mount[] = u"/mnt/a";
    // The size includes the terminating zero, 7 units of 2 bytes, so the part has to end up with a
    // value of 14 bytes.
    Infos(volume)->SetInfo(DI_MOUNTPOINTS, CBufRef(const_cast<char16_t*>(mount), sizeof mount), 0, 0);
    SetList(part, DI_EQUALS, {volume});
    EXPECT_EQ(Infos(part)->GetInfoSize(DI_MOUNTPOINTS), uint32_t(sizeof mount));
    EXPECT_FALSE(Infos(volume)->GetInfo(DI_SWAP_NAMES, CBufRef()));
}

TEST_F(DriveRelations, ComputersTakeTheirOnlyMembersWithThem)
{
    AddFillers(1);
    const uint32_t first = Add(Def(8, 0x10));
    const uint32_t second = Add(Def(8, 0x10));
    AddFillers(5);
    const uint32_t lonely = Add(Def(16, 0x10));
    const uint32_t shared = Add(Def(16, 0x10));
    ASSERT_EQ(lonely, 8u);
    SetList(lonely, DI_COMPUTERS, {first});
    SetList(shared, DI_COMPUTERS, {first, second});
    EXPECT_EQ(Rel(first, DI_CHILDREN), Indices{});  // computers get no other side

    // Entry 8 lists only computer 1 and goes with it; entry 9 still has computer 2 and merely
    // loses 1 from its list.
    Remove(first);
    EXPECT_FALSE(Present(lonely));
    ASSERT_TRUE(Present(shared));
    EXPECT_EQ(Rel(shared, DI_COMPUTERS), Indices{second});
}

TEST_F(DriveRelations, DependentEntryLeavesWithItsLastParent)
{
    // Nothing may be added before the disks, because the literal lists below count on the indexes:
    // the disks are 0 and 1, part 2, set 3, keeper 4 and grandChild 5.
    const uint32_t diskA = Add(Def(16, 0x10));
    const uint32_t diskB = Add(Def(16, 0x10));
    const uint32_t part = Add(Def(32, 0x10 | kDriveFlagDelOnEmptyParents).List(DI_PARENTS, {0}));
    const uint32_t set = Add(Def(33, 0x10 | kDriveFlagDelOnEmptyParents).List(DI_PARENTS, {0, 1}));
    const uint32_t keeper = Add(Def(32, 0x10).List(DI_PARENTS, {1}));
    const uint32_t grandChild = Add(Def(32, 0x10 | kDriveFlagDelOnEmptyParents).List(DI_PARENTS, {2}));
    EXPECT_EQ(Sorted(Rel(diskA, DI_CHILDREN)), (Indices{part, set}));

    // Part loses its only parent and is removed, which in turn empties the parents of grandChild.
    // Set still has disk 1, so it stays until that disk goes too.
    Remove(diskA);
    EXPECT_FALSE(Present(part));
    EXPECT_FALSE(Present(grandChild));  // leaves with its own parent
    ASSERT_TRUE(Present(set));
    EXPECT_EQ(Rel(set, DI_PARENTS), Indices{diskB});
    Remove(diskB);
    EXPECT_FALSE(Present(set));
    ASSERT_TRUE(Present(keeper));  // without the bit the entry stays
    EXPECT_EQ(Rel(keeper, DI_PARENTS), Indices{});
}

TEST_F(DriveRelations, ListsOfADefinitionAreAppliedWhenTheIndexArrives)
{
    const uint32_t disk = Add(Def(16, 0x10));
    const uint32_t computer = Add(Def(8, 0x10 | kDriveFlagTreeComputerNoRel));
    // A database without an index changes nobody.
    if_ptr<IRDriveRelsDBase> loose(CreateRelsDbase());
    const uint32_t parent[] = {disk};
    EXPECT_FALSE(loose->ApplyRelationChange(DI_PARENTS, parent, 1, true, true));
    EXPECT_EQ(loose->GetIndex(), 0xFFFFFFFFu);
    EXPECT_EQ(Rel(disk, DI_CHILDREN), Indices{});

    // The lists come with the definition, so they can reach the other entries only once the array
    // has given this one its index, 2.
    const uint32_t part =
        Add(Def(32, 0x10).List(DI_PARENTS, {disk}).List(DI_COMPUTERS, {computer}).List(DI_EQUALS, {disk}));
    EXPECT_EQ(Rel(disk, DI_CHILDREN), Indices{part});
    EXPECT_EQ(Rel(part, DI_COMPUTERS), Indices{computer});
    EXPECT_EQ(Sorted(Rel(disk, DI_EQUALS)), (Indices{disk, part}));
    // The computer's bit 0x80 is inherited.
    EXPECT_NE(Dbase(part)->GetFlags() & kDriveFlagTreeComputerNoRel, 0u);
    EXPECT_EQ(Dbase(part)->GetIndex(), part);
}

TEST_F(DriveRelations, ParentsShareTheirComputersAndFlags)
{
    const uint32_t computer = Add(Def(8, 0x10));
    const uint32_t disk = Add(Def(16, 0x10 | kDriveFlagTreeParentNoRel).List(DI_COMPUTERS, {computer}));
    // Names no computer itself; the list comes from its parent, as does the
    // kDriveFlagTreeParentNoRel bit.
    const uint32_t part = Add(Def(32, 0x10).List(DI_PARENTS, {disk}));
    EXPECT_EQ(Rel(part, DI_COMPUTERS), Indices{computer});
    EXPECT_NE(Dbase(part)->GetFlags() & kDriveFlagTreeParentNoRel, 0u);
    // A later DI_FLAGS keeps the inherited bits.
    uint32_t flags = 0x10;
    // The written value lacks the inherited bit, so the flags read back have to be the new value
    // combined with what the parent gave.
    SetInfoDword(Infos(part).get(), DI_FLAGS, &flags);
    EXPECT_EQ(Dbase(part)->GetFlags(), 0x10u | kDriveFlagTreeParentNoRel);
}

TEST_F(DriveRelations, AggregateEqualIsAbsorbed)
{
    const uint32_t disk = Add(Def(16, 0x10));
    const uint32_t keep = Add(Def(17, 0x10).Dword(DI_PART_LAYOUTS, 0x1));
    const uint32_t absorbed = Add(Def(17, 0x10 | kDriveFlagAggregate).Dword(DI_PART_LAYOUTS, 0x4).Dword(DI_SIZE, 4096));
    const uint32_t child = Add(Def(32, 0x10 | kDriveFlagDelOnEmptyParents).List(DI_PARENTS, {absorbed}));
    ASSERT_EQ(Rel(absorbed, DI_CHILDREN), Indices{child});

    // The absorbed entry carries kDriveFlagAggregate, so it is merged into keep and removed. Its
    // child has to change parents first, because kDriveFlagDelOnEmptyParents would otherwise take
    // it away too. Layout bits are combined, 0x1 and 0x4 to 0x5, while the size is taken over
    // because keep has none.
    SetList(keep, DI_EQUALS, {absorbed});
    EXPECT_FALSE(Present(absorbed));
    ASSERT_TRUE(Present(child));  // moved, not lost with its old parent
    EXPECT_EQ(Rel(child, DI_PARENTS), Indices{keep});
    EXPECT_EQ(Rel(keep, DI_CHILDREN), Indices{child});
    uint32_t layouts = 0;
    EXPECT_TRUE(QueryInfoDword(Infos(keep).get(), DI_PART_LAYOUTS, layouts));
    EXPECT_EQ(layouts, 0x5u);
    uint64_t size = 0;
    EXPECT_TRUE(QueryInfoQword(Infos(keep).get(), DI_SIZE, size));  // copied where absent
    EXPECT_EQ(size, 4096u);
    EXPECT_EQ(Rel(keep, DI_EQUALS), Indices{keep});
    (void)disk;
}

// Dynamic-disk volumes: the operating-system volume equal to a dynamic-disk
// volume takes as parents the dynamic-disk components found above that
// volume, through any entries of the dynamic-disk tree in between.
class LdmRelations : public ArrayFixture {
protected:
    static constexpr uint32_t kVolume = 3;
    static constexpr uint32_t kComponent = 4;
    static constexpr uint32_t kOther = 5;  // a dynamic-disk entry that is neither

    uint32_t AddLdm(uint32_t ldmType) { return Add(Def(48, 0x10).Dword(DI_LDM_OBJ_TYPE, ldmType)); }
    uint32_t AddOsVolume() { return Add(Def(17, 0x10).Dword(DI_LDM_VOL_GUID, 0x5A5A)); }
};

TEST_F(LdmRelations, OsVolumeTakesTheComponentsAboveItsEqual)
{
    AddFillers(1);
    const uint32_t first = AddLdm(kComponent);
    const uint32_t second = AddLdm(kComponent);
    const uint32_t volume = AddLdm(kVolume);
    const uint32_t osVolume = AddOsVolume();

    // The equals are joined while the volume has no parents, so the OS volume gains none. Setting
    // the volume's parents afterwards has to refresh its equal as well, and component 1 then lists
    // both 3 and 4 as children.
    SetList(volume, DI_EQUALS, {osVolume});
    EXPECT_EQ(Rel(osVolume, DI_PARENTS), Indices{});
    SetList(volume, DI_PARENTS, {first, second});
    EXPECT_EQ(Sorted(Rel(osVolume, DI_PARENTS)), (Indices{first, second}));
    EXPECT_EQ(Sorted(Rel(first, DI_CHILDREN)), (Indices{volume, osVolume}));
}

// A chain of dynamic-disk entries between the volume and its components,
// some of them with more than one child: when the top of the chain gains its
// components, the walk down the children finds the volume and refreshes the
// parents of its equal. An entry outside the dynamic-disk tree ends a path:
// the component above it is not found.
TEST_F(LdmRelations, ComponentsGainedAboveAChainReachTheOsVolume)
{
    constexpr uint32_t kChain = 40;
    const uint32_t volume = AddLdm(kVolume);
    const uint32_t osVolume = AddOsVolume();
    SetList(volume, DI_EQUALS, {osVolume});
    uint32_t below = volume;
    // Each round puts a new entry above the previous top: volume 0 gets parent 2, that one gets
    // parent 4, and the last top is 80.
    for (uint32_t i = 0; i < kChain; ++i) {
        const uint32_t middle = AddLdm(kOther);
        SetList(below, DI_PARENTS, {middle});
        AddLdm(kOther);  // a side branch: a second child of the middle entry
        // The side entry has the index right after the middle one, so nothing may be added between
        // those two Add calls.
        SetList(middle + 1, DI_PARENTS, {middle});
        below = middle;
    }
    const uint32_t plain = Add(Def(16, 0x10));
    const uint32_t hidden = AddLdm(kComponent);
    // Hidden is a component, but it is reachable only through plain, which has no dynamic-disk
    // type and therefore ends the path.
    SetList(plain, DI_PARENTS, {hidden});
    EXPECT_EQ(Rel(osVolume, DI_PARENTS), Indices{});

    const uint32_t first = AddLdm(kComponent);
    const uint32_t second = AddLdm(kComponent);
    // The change happens 40 levels above the volume, so the walk has to get down past the side
    // entries to find it. Of the three new parents, plain is no component and blocks the one above
    // it, which leaves first and second in that order.
    SetList(below, DI_PARENTS, {first, second, plain});
    EXPECT_EQ(Rel(osVolume, DI_PARENTS), (Indices{first, second}));
}

}  // namespace
