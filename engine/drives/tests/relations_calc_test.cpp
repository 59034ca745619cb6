#include "engine/drives/relations_calc.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "relations_test_support.h"

namespace {

using rel_test::ArrayFixture;
using rel_test::Def;
using rel_test::Indices;
using rel_test::kKeyA;
using rel_test::kKeyB;
using rel_test::Rule;
using rel_test::RulesBytes;

constexpr InfoId kA = MakeInfoId("TEST", 0x10);
constexpr InfoId kB = MakeInfoId("TEST", 0x11);

Indices Sorted(Indices list)
{
    std::sort(list.begin(), list.end());
    return list;
}

std::vector<Rule> Parsed(const CADynArray<SRelRule>& list)
{
    std::vector<Rule> rules;
    for (const SRelRule& rule : list) rules.push_back(Rule{rule.id, rule.value});
    return rules;
}

TEST(RelationRules, RulesSplitAtSeparators)
{
    const std::vector<uint8_t> bytes =
        RulesBytes({{kA, 1}, {DI_REL_RULES, 0}, {kB, 2}, {DI_REL_RULES, -1}, {kA, -3}, {DI_REL_RULES, -1}, {kB, 9}});
    CADynArray<SRelRule> lists[3];
    ASSERT_TRUE(ParseRelationRules(bytes.data(), uint32_t(bytes.size()), lists));
    EXPECT_EQ(Parsed(lists[0]), (std::vector<Rule>{{kA, 1}}));
    EXPECT_EQ(Parsed(lists[1]), (std::vector<Rule>{{kB, 2}, {DI_REL_RULES, -1}}));
    // Records after the third separator are ignored.
    EXPECT_EQ(Parsed(lists[2]), (std::vector<Rule>{{kA, -3}, {DI_REL_RULES, -1}}));

    // 30 bytes are no whole number of records: no rules, lists untouched.
    std::vector<uint8_t> thirty(30, 0);
    EXPECT_FALSE(ParseRelationRules(thirty.data(), 30, lists));
    EXPECT_EQ(lists[0].Count(), 1u);
}

TEST(RelationRules, RuleListMatching)
{
    auto infosWith = [](bool hasA, bool hasB) {
        Def def(32);
        if (hasA) def.Dword(kA, 1);
        if (hasB) def.Dword(kB, 5);
        return def;
    };
    CADynArray<SRelRule> mustHaveA;
    mustHaveA.Append(SRelRule{kB, 5});
    mustHaveA.Append(SRelRule{kA, -4});
    CADynArray<SRelRule> hasOrValue;
    hasOrValue.Append(SRelRule{kA, -3});
    hasOrValue.Append(SRelRule{kB, 6});
    CADynArray<SRelRule> always;
    always.Append(SRelRule{DI_REL_RULES, -1});
    CADynArray<SRelRule> empty;
    struct Case {
        const CADynArray<SRelRule>* list;
        bool hasA, hasB, expected;
    } cases[] = {
        {&mustHaveA, false, true, false},  // B = 5 but no A: the -4 rule fails the list
        {&mustHaveA, true, true, true},    {&mustHaveA, true, false, true},    // A alone: the -4 rule matched
        {&mustHaveA, false, false, false}, {&hasOrValue, false, true, false},  // B is 5, not 6
        {&hasOrValue, true, false, true},  {&always, false, false, true},
        {&empty, true, true, false},  // an empty list never matches
    };
    for (const Case& c : cases) {
        Def def = infosWith(c.hasA, c.hasB);
        EXPECT_EQ(RuleListMatches(*c.list, def.get()), c.expected)
            << "A " << c.hasA << " B " << c.hasB << " list of " << c.list->Count();
    }
}

TEST(RelationKeys, KeysCombineIntoRelationKinds)
{
    struct Case {
        const char* name;
        uint32_t flagsA, valueA, flagsB, valueB;
        uint32_t expected;
    } cases[] = {
        {"equality key agrees", 0x4, 7, 0x4, 7, 0x14},
        {"equality key differs", 0x4, 7, 0x4, 8, 0xA},
        {"b marks 4, a marks 12", 0xC, 7, 0x4, 7, 0xC},
        {"a equality, b child mark: a is the parent", 0x4, 7, 0x2, 7, 0x18},
        {"a equality, b parent mark", 0x4, 7, 0x8, 7, 0x12},
        {"both child marks decide nothing", 0x2, 7, 0x2, 8, 0xE},
        {"all kinds contradicted", 0xE, 7, 0x4, 8, 0},
    };
    for (const Case& c : cases) {
        Def a(32);
        Def b(32);
        a.Dword(kKeyA, c.valueA, c.flagsA);
        b.Dword(kKeyA, c.valueB, c.flagsB);
        EXPECT_EQ(CompareKeys(a.get(), b.get()), c.expected) << c.name;
    }
    Def keyless(16);
    Def keyed(32);
    keyed.Dword(kKeyA, 1, 0x4);
    EXPECT_EQ(CompareKeys(keyed.get(), keyless.get()), 0xEu);
    // Keys b lacks or values both empty are skipped.
    Def emptyA(32);
    Def emptyB(32);
    emptyA.get()->SetInfo(kKeyA, CBufRef(), 0x4, 0);
    emptyB.get()->SetInfo(kKeyA, CBufRef(), 0x4, 0);
    emptyB.Dword(kKeyB, 3, 0x4);
    EXPECT_EQ(CompareKeys(emptyA.get(), emptyB.get()), 0xEu);
}

// Rules of the scenarios: an OS volume accepts any parent and any equal; a
// partition accepts a physical drive as parent and volumes or partitions
// as equals; a physical drive accepts any child.
const std::vector<Rule> kVolumeRules = {{DI_REL_RULES, -1}, {DI_REL_RULES, -1}, {DI_REL_RULES, 0}};
const std::vector<Rule> kPartitionRules = {
    {DI_OBJ_TYPE, 16}, {DI_REL_RULES, 0}, {DI_OBJ_TYPE, 17}, {DI_OBJ_TYPE, 32}, {DI_REL_RULES, 0}};
const std::vector<Rule> kDiskRules = {{DI_REL_RULES, 0}, {DI_REL_RULES, 0}, {DI_REL_RULES, -1}};

class RelationsCalculator : public ArrayFixture {
protected:
    // Computers must be unique in the array (DupeCheck): each gets a number.
    uint32_t AddComputer() { return Add(Def(8, 0x810).Dword(MakeInfoId("TEST", 0x30), ++m_computers)); }
    uint32_t m_computers = 0;
    Def Volume(uint32_t computer, uint32_t key)
    {
        Def def(17);
        def.Rules(kVolumeRules).List(DI_COMPUTERS, {computer}).Dword(kKeyA, key, 0x4);
        return def;
    }
    Def Partition(uint32_t computer, uint32_t key)
    {
        Def def(32);
        def.Rules(kPartitionRules).List(DI_COMPUTERS, {computer}).Dword(kKeyA, key, 0x4);
        return def;
    }
};

TEST_F(RelationsCalculator, VolumeAndPartitionSharingTheKeyBecomeEquals)
{
    struct Case {
        const char* name;
        uint32_t partitionKey;
        bool sameComputer;
        bool equal;
    } cases[] = {
        {"same key, same computer", 0x1234, true, true},
        {"different key", 0x4321, true, false},
        {"other computer", 0x1234, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        array.attach(CreateDriveArray());
        const uint32_t first = AddComputer();
        const uint32_t second = AddComputer();
        const uint32_t volume = Add(Volume(first, 0x1234));
        const uint32_t part = Add(Partition(c.sameComputer ? first : second, c.partitionKey));
        if (c.equal) {
            EXPECT_EQ(Sorted(Rel(volume, DI_EQUALS)), (Indices{volume, part}));
            EXPECT_EQ(Sorted(Rel(part, DI_EQUALS)), (Indices{volume, part}));
        } else {
            EXPECT_EQ(Rel(volume, DI_EQUALS), Indices{});
            EXPECT_EQ(Rel(part, DI_EQUALS), Indices{});
        }
        EXPECT_EQ(Rel(part, DI_PARENTS), Indices{});
        EXPECT_EQ(Rel(volume, DI_CHILDREN), Indices{});
    }
}

TEST_F(RelationsCalculator, RulesAndAgreeingKeyMakeAParent)
{
    const uint32_t computer = AddComputer();
    Def disk(16);
    disk.Rules(kDiskRules).List(DI_COMPUTERS, {computer}).Dword(kKeyA, 9, 0xC);
    const uint32_t diskIndex = Add(disk);
    const uint32_t part = Add(Partition(computer, 9));
    EXPECT_EQ(Rel(part, DI_PARENTS), Indices{diskIndex});
    EXPECT_EQ(Rel(diskIndex, DI_CHILDREN), Indices{part});
    EXPECT_EQ(Rel(part, DI_EQUALS), Indices{});

    // A key change of the disk marks the calculator dirty; a recalculation
    // with the parent already known adds nothing.
    if_ptr<IRDriveRelsCalc> calc(
        static_cast<IRDriveRelsCalc*>(array->GetObject(nullptr, int32_t(part), IID_IRDriveRelsCalc)));
    ASSERT_TRUE(calc);
    EXPECT_FALSE(calc->Recalculate());  // nothing changed since the last run
    uint32_t key = 10;
    SetInfoDword(Infos(part).get(), kKeyA, &key, 0x4);
    EXPECT_TRUE(calc->Recalculate());
    EXPECT_EQ(Rel(part, DI_PARENTS), Indices{diskIndex});
}

TEST_F(RelationsCalculator, VirtualEntriesFindNothing)
{
    const uint32_t computer = AddComputer();
    const uint32_t part = Add(Partition(computer, 0x77));
    Def virtualVolume = Volume(computer, 0x77);
    virtualVolume.Empty(DI_VIRTUAL);
    const uint32_t volume = Add(virtualVolume);
    EXPECT_EQ(Rel(volume, DI_EQUALS), Indices{});
    EXPECT_EQ(Rel(part, DI_EQUALS), Indices{});

    // Once the mark is gone, a recalculation finds the equal.
    Infos(volume)->DeleteInfo(DI_VIRTUAL, 0, 0);
    if_ptr<IRDriveRelsCalc> calc(
        static_cast<IRDriveRelsCalc*>(array->GetObject(nullptr, int32_t(volume), IID_IRDriveRelsCalc)));
    calc->SetIndex(volume);
    EXPECT_EQ(Sorted(Rel(part, DI_EQUALS)), (Indices{part, volume}));
}

TEST_F(RelationsCalculator, EqualsMustHaveTheSameParents)
{
    struct Case {
        const char* name;
        bool sameDisk;
        bool equal;
    } cases[] = {
        {"partitions on the same disk", true, true},
        {"partitions on different disks", false, false},
    };
    // Partitions accept partitions as equals and carry their disk's serial
    // as a key marked for the parent, so neither disk is a parent
    // candidate of the partition on the other disk.
    const std::vector<Rule> rules = {{DI_REL_RULES, 0}, {DI_OBJ_TYPE, 32}, {DI_REL_RULES, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        array.attach(CreateDriveArray());
        const uint32_t diskA = Add(Def(16).Dword(kKeyB, 100, 0x4));
        const uint32_t diskB = Add(Def(16).Dword(kKeyB, 200, 0x4));
        const uint32_t otherDisk = c.sameDisk ? diskA : diskB;
        const uint32_t first =
            Add(Def(32).Rules(rules).List(DI_PARENTS, {diskA}).Dword(kKeyA, 5, 0x4).Dword(kKeyB, 100, 0x2));
        const uint32_t second = Add(Def(32)
                                        .Rules(rules)
                                        .List(DI_PARENTS, {otherDisk})
                                        .Dword(kKeyA, 5, 0x4)
                                        .Dword(kKeyB, otherDisk == diskA ? 100 : 200, 0x2));
        if (c.equal)
            EXPECT_EQ(Sorted(Rel(first, DI_EQUALS)), (Indices{first, second}));
        else
            EXPECT_EQ(Rel(first, DI_EQUALS), Indices{});
    }
}

// Two entries whose keys agree are equal only where they lie on one
// device. The disks and the image file carry no key a partition's disk key
// could contradict, as an image file opened beside the system's disks
// does not; a system volume lies on nothing but names its disk by the
// system's disk number, marked as its parent's key.
TEST_F(RelationsCalculator, EqualsLieOnOneDevice)
{
    constexpr uint32_t kDiskNumber = 7;
    struct Case {
        const char* name;
        bool secondIsVolume;
        bool onFirstDisk;  // the second partition, or the disk the volume names
        bool equal;
    } cases[] = {
        {"two partitions of one disk", false, true, true},
        {"partitions of a disk and of an image file", false, false, false},
        {"a system volume and a partition of the disk it names", true, true, true},
        {"a system volume and a copy of it on an image file", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        array.attach(CreateDriveArray());
        const uint32_t disk = Add(Def(16).Dword(DI_NT_DISK_NUM, kDiskNumber, 0x4));
        const uint32_t image = Add(Def(1));
        Def second = c.secondIsVolume ? Def(17) : Def(32);
        second.Rules(c.secondIsVolume ? kVolumeRules : kPartitionRules).Dword(kKeyA, 5, 0x4);
        if (c.secondIsVolume)
            second.Dword(DI_NT_DISK_NUM, kDiskNumber, 0x2);
        else
            second.List(DI_PARENTS, {c.onFirstDisk ? disk : image});
        const uint32_t secondIndex = Add(second);
        const uint32_t first = Add(Def(32)
                                       .Rules(kPartitionRules)
                                       .List(DI_PARENTS, {c.secondIsVolume && !c.onFirstDisk ? image : disk})
                                       .Dword(kKeyA, 5, 0x4));
        if (c.equal)
            EXPECT_EQ(Sorted(Rel(first, DI_EQUALS)), (Indices{secondIndex, first}));
        else
            EXPECT_EQ(Rel(first, DI_EQUALS), Indices{});
    }
}

TEST_F(RelationsCalculator, MatchRelationNeedsBothSides)
{
    const uint32_t computer = AddComputer();
    const uint32_t volume = Add(Volume(computer, 1).Dword(kKeyA, 2, 0x4));
    const uint32_t disk = Add(Def(16).Rules(kDiskRules));
    if_ptr<IRDriveRelsCalc> volumeCalc(
        static_cast<IRDriveRelsCalc*>(array->GetObject(nullptr, int32_t(volume), IID_IRDriveRelsCalc)));
    if_ptr<IRDriveRelsCalc> diskCalc(
        static_cast<IRDriveRelsCalc*>(array->GetObject(nullptr, int32_t(disk), IID_IRDriveRelsCalc)));
    ASSERT_TRUE(volumeCalc && diskCalc);
    // The volume accepts the disk as parent or equal; the disk accepts the
    // volume only as its child: the disk may be the volume's parent.
    EXPECT_EQ(volumeCalc->MatchRelation(Infos(volume).get(), diskCalc.get(), Infos(disk).get()), kRelKindParent);
    EXPECT_EQ(diskCalc->MatchRelation(Infos(disk).get(), volumeCalc.get(), Infos(volume).get()), kRelKindChild);
    EXPECT_EQ(volumeCalc->MatchRelation(nullptr, diskCalc.get(), Infos(disk).get()), 0u);
}

}  // namespace
