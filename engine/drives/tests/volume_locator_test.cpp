// Volume locating over drive-array relations, locking sets of objects and
// the environment of the imaging commands.
#include "engine/drives/volume_locator.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/drives/drive_array.h"
#include "engine/drives/drive_container.h"
#include "engine/drives/tests/relations_test_support.h"
#include "engine/objects/robj.h"
#include "testsupport/fake_volume_lock.h"

namespace {

using rel_test::ArrayFixture;
using rel_test::Def;
using rel_test::Indices;

constexpr InfoId kRaidMembers = MakeInfoId("RAID", 3);

Def Object(uint32_t type, uint64_t size)
{
    Def def(type, 0xC0);  // kept out of relation calculation: the tests set every relation
    def.Dword(DI_FLAGS, 0xC0);
    SetInfoQword(def.get(), DI_SIZE, &size);
    return def;
}

Def Placed(uint32_t type, uint64_t size, uint32_t parent, uint64_t offset)
{
    Def def = Object(type, size);
    def.List(DI_PARENTS, {parent});
    SetInfoQword(def.get(), DI_PART_PAR_OFS, &offset);
    return def;
}

Indices ToIndices(const CADynArray<uint32_t>& list) { return Indices(list.begin(), list.end()); }

class VolumeLocatorTest : public ArrayFixture {
protected:
    struct RegionRow {
        int64_t start, length;
        Indices volumes;
    };
    std::vector<RegionRow> Regions(uint32_t index)
    {
        CRArrObjVolumeLocator* locator = CreateArrObjVolumeLocator(array.get(), int32_t(index));
        EXPECT_NE(locator, nullptr);
        std::vector<RegionRow> rows;
        for (uint32_t i = 0; i < locator->GetRegionCount(array.get()); ++i) {
            VolumeRange range;
            CADynArray<uint32_t> volumes;
            EXPECT_TRUE(locator->GetRegion(array.get(), i, &range, &volumes));
            rows.push_back({range.offset, range.length, ToIndices(volumes)});
        }
        delete locator;
        return rows;
    }
    void ExpectRegions(uint32_t index, const std::vector<RegionRow>& expected)
    {
        const std::vector<RegionRow> got = Regions(index);
        ASSERT_EQ(got.size(), expected.size()) << "object " << index;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].start, expected[i].start) << i;
            EXPECT_EQ(got[i].length, expected[i].length) << i;
            EXPECT_EQ(got[i].volumes, expected[i].volumes) << i;
        }
    }
};

TEST_F(VolumeLocatorTest, DiskWithTwoVolumesHasTwoRegionsAndAnEmptyGap)
{
    const uint32_t disk = Add(Object(16, 1000));
    const uint32_t a = Add(Placed(17, 200, disk, 100));
    const uint32_t b = Add(Placed(17, 300, disk, 500));
    ASSERT_EQ(Rel(disk, DI_CHILDREN), (Indices{a, b}));
    ExpectRegions(disk, {{100, 200, {a}}, {500, 300, {b}}});

    std::unique_ptr<CRArrObjVolumeLocator> locator(CreateArrObjVolumeLocator(array.get(), int32_t(disk)));
    VolumeRange range;
    CADynArray<uint32_t> volumes;
    struct Lookup {
        int64_t offset;
        bool found;
        int64_t start, length;
        Indices volumes;
    };
    const Lookup lookups[] = {
        {0, true, 0, 100, {}},     {150, true, 100, 200, {a}}, {350, true, 300, 200, {}}, {799, true, 500, 300, {b}},
        {900, true, 800, 200, {}}, {-1, false, 0, 0, {}},      {1000, false, 0, 0, {}},
    };
    for (const Lookup& l : lookups) {
        range = VolumeRange{};
        EXPECT_EQ(locator->FindRegionAt(array.get(), l.offset, &range, &volumes), l.found) << l.offset;
        if (!l.found) continue;
        EXPECT_EQ(range.offset, l.start) << l.offset;
        EXPECT_EQ(range.length, l.length) << l.offset;
        EXPECT_EQ(ToIndices(volumes), l.volumes) << l.offset;
    }

    struct Locate {
        int64_t offset, length;
        Indices volumes;
        int64_t endOffset;
    };
    const Locate locates[] = {
        {50, 600, {a, b}, 650}, {320, 100, {}, 420}, {120, 30, {a}, 150}, {0, 0, {}, 0}, {150, 700, {a, b}, 850},
    };
    for (const Locate& l : locates) {
        range = VolumeRange{l.offset, l.length};
        EXPECT_TRUE(locator->LocateVolumes(array.get(), &range, &volumes)) << l.offset;
        EXPECT_EQ(ToIndices(volumes), l.volumes) << l.offset;
        EXPECT_EQ(range.offset, l.endOffset) << l.offset;
    }
    range = VolumeRange{10, 10};
    EXPECT_FALSE(locator->LocateVolumes(nullptr, &range, &volumes));

    // A new volume moves the membership counter: the regions follow.
    const uint32_t c = Add(Placed(17, 50, disk, 850));
    EXPECT_EQ(locator->GetRegionCount(array.get()), 3u);
    range = VolumeRange{860, 1};
    EXPECT_TRUE(locator->LocateVolumes(array.get(), &range, &volumes));
    EXPECT_EQ(ToIndices(volumes), (Indices{c}));
}

TEST_F(VolumeLocatorTest, PartitionWithAnEqualVolumeIsCoveredByIt)
{
    const uint32_t disk = Add(Object(16, 1000));
    const uint32_t partition = Add(Placed(32, 400, disk, 100));
    const uint32_t volume = Add(Object(17, 400));
    SetList(partition, DI_EQUALS, {partition, volume});
    SetList(volume, DI_EQUALS, {partition, volume});
    ExpectRegions(partition, {{0, 400, {volume}}});
}

TEST_F(VolumeLocatorTest, VolumeBelowAMirrorCoversTheWholeDisk)
{
    const uint32_t disk = Add(Object(16, 1000));
    const uint32_t mirror = Add(Placed(34, 600, disk, 0));
    const uint32_t volume = Add(Placed(17, 100, mirror, 50));
    ExpectRegions(disk, {{0, 1000, {volume}}});
}

TEST_F(VolumeLocatorTest, BlockRaidListsTheVolumesOfItsMembersFromItsStart)
{
    const uint32_t d1 = Add(Object(16, 1000));
    const uint32_t d2 = Add(Object(16, 1000));
    const uint32_t early = Add(Placed(17, 50, d2, 0));  // ends before the RAID data on d2
    const uint32_t v1 = Add(Placed(17, 300, d1, 100));
    const uint32_t v2 = Add(Placed(17, 300, d2, 600));
    Def raid = Object(40, 1800);
    raid.List(DI_PARENTS, {d1, d2});
    CTypedArray<> members;
    ByteWriter writer(members);
    writer.WriteU32(d1);
    writer.WriteU32(0);
    writer.WriteI64(0);
    writer.WriteU32(d2);
    writer.WriteU32(0);
    writer.WriteI64(100);
    raid.get()->SetInfo(kRaidMembers, CBufRef(members.Data(), uint32_t(members.Count())), 0, 0);
    const uint32_t r = Add(raid);
    ExpectRegions(r, {{0, 1800, {v1, v2}}});
    (void)early;
}

TEST_F(VolumeLocatorTest, ObjectsWithoutSizeOrVolumesGiveNoRegions)
{
    const uint32_t disk = Add(Object(16, 1000));
    Add(Placed(32, 0, disk, 100));  // no size: passed over
    ExpectRegions(disk, {});
    std::unique_ptr<CRArrObjVolumeLocator> locator(CreateArrObjVolumeLocator(array.get(), int32_t(disk)));
    VolumeRange range{0, 1000};
    CADynArray<uint32_t> volumes;
    EXPECT_TRUE(locator->LocateVolumes(array.get(), &range, &volumes));
    EXPECT_EQ(volumes.Count(), 0u);
}

// ---------------------------------------------------------------------------
// Locking

using testsupport::LockState;
using testsupport::LockStates;
using testsupport::MakeLockMaker;

class VolumeLockerTest : public ArrayFixture {
protected:
    void SetUp() override
    {
        LockStates().clear();
        SetDriveControlMaker(&MakeLockMaker);
        ArrayFixture::SetUp();
        disk = Add(Object(16, 1000));
        a = Add(Placed(17, 200, disk, 100));
        b = Add(Placed(17, 300, disk, 500));
    }
    void TearDown() override
    {
        ArrayFixture::TearDown();
        SetDriveControlMaker(nullptr);
    }
    LockState& State(uint32_t index)
    {
        uint32_t uid = 0;
        QueryInfoDword(Infos(index).get(), DI_DRV_OBJ_UID, uid);
        return LockStates()[uid];
    }

    uint32_t disk = 0, a = 0, b = 0;
};

TEST_F(VolumeLockerTest, DiskLocksEachOfItsVolumesOnce)
{
    std::unique_ptr<CRMultipleVolumeLocker> locker(CreateMultipleVolumeLocker(array.get(), nullptr, nullptr, 0));
    ASSERT_TRUE(locker);
    EXPECT_EQ(locker->LockObject(int32_t(disk)), 0u);
    EXPECT_EQ(locker->LockObject(int32_t(disk)), 0u);
    EXPECT_EQ(locker->LockObject(int32_t(a)), 0u);
    EXPECT_EQ(State(a).count, 1);
    EXPECT_EQ(State(b).count, 1);
    EXPECT_TRUE(locker->UnlockAll());
    EXPECT_EQ(State(a).count, 0);
    EXPECT_EQ(State(b).count, 0);
    // The destructor unlocks what is still locked.
    EXPECT_EQ(locker->LockObject(int32_t(b)), 0u);
    locker.reset();
    EXPECT_EQ(State(b).count, 0);
}

int32_t g_answer = 0;
int g_prompts = 0;
int32_t Prompt(IRVolumeLock*, void*) noexcept
{
    ++g_prompts;
    return g_answer;
}

TEST_F(VolumeLockerTest, BusyVolumeFollowsTheCallback)
{
    struct Case {
        bool callback;
        int32_t answer;
        uint32_t status;
        int countOfB;
        int prompts;
    };
    const Case cases[] = {
        {false, 0, kStatusVolumeNotLocked, 0, 0},
        {true, 0, kStatusVolumeNotLocked, 0, 1},
        {true, 1, 0, 0, 1},
        {true, 2, 0, 1, 1},  // tried again: free the second time
    };
    for (const Case& c : cases) {
        State(b).busyTries = 1;
        g_answer = c.answer;
        g_prompts = 0;
        std::unique_ptr<CRMultipleVolumeLocker> locker(
            CreateMultipleVolumeLocker(array.get(), c.callback ? Prompt : nullptr, nullptr, 0));
        EXPECT_EQ(locker->LockObject(int32_t(disk)), c.status) << c.answer;
        EXPECT_EQ(State(a).count, 1) << "locked before the busy one";
        EXPECT_EQ(State(b).count, c.countOfB) << c.answer;
        EXPECT_EQ(g_prompts, c.prompts);
        locker.reset();
        EXPECT_EQ(State(a).count, 0);
        EXPECT_EQ(State(b).count, 0);
    }
}

TEST_F(VolumeLockerTest, TimeoutRetriesEveryFiftyMilliseconds)
{
    State(a).busyTries = 2;
    std::unique_ptr<CRMultipleVolumeLocker> locker(CreateMultipleVolumeLocker(array.get(), nullptr, nullptr, 3000));
    EXPECT_EQ(locker->LockObject(int32_t(a)), 0u);
    EXPECT_EQ(State(a).attempts, 3);
    EXPECT_FALSE(LockVolumeWithTimeout(nullptr, 100));
    std::unique_ptr<CRMultipleVolumeLocker> orphan(CreateMultipleVolumeLocker(nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(orphan->LockObject(0), 0x120000u);
}

// ---------------------------------------------------------------------------
// Environment

std::vector<std::u16string> Variables(const CWideCharArray& block)
{
    std::vector<std::u16string> out;
    std::u16string current;
    for (uint32_t i = 0; i < block.GetCount(); ++i) {
        const char16_t c = *block.ItemAt(i);
        if (c == 0) {
            out.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    return out;
}

TEST_F(VolumeLocatorTest, EnvironmentNamesTheVolumes)
{
    ResetCallbackCounterForTest();
    const uint32_t disk = Add(Object(16, 1000));
    Def va = Placed(17, 200, disk, 100);
    va.get()->SetInfo(DI_NAME, CBufRef(const_cast<char16_t*>(u"a"), 4), 0, 0);
    va.get()->SetInfo(DI_NT_VOL_NAME, CBufRef(const_cast<char16_t*>(u"{g1}"), 10), 0, 0);
    Def vb = Placed(17, 200, disk, 400);
    vb.get()->SetInfo(DI_NAME, CBufRef(const_cast<char16_t*>(u"b"), 4), 0, 0);
    const uint32_t a = Add(va);
    const uint32_t b = Add(vb);

    CADynArray<uint32_t> none;
    none.Append(disk);  // not a volume and no equal volume
    CWideCharArray block;
    BuildCallbackEnvironment(array.get(), none, block);
    EXPECT_EQ(Variables(block), (std::vector<std::u16string>{u"O_CALLBACK_UID=1"}));

    CADynArray<uint32_t> both;
    both.Append(a);
    both.Append(b);
    CWideCharArray second;
    BuildCallbackEnvironment(array.get(), both, second);
    EXPECT_EQ(Variables(second),
              (std::vector<std::u16string>{u"O_CALLBACK_UID=2", u"O_VOLUME_NAMES=a,b", u"O_VOLUME_GUIDS={g1}"}));
}

}  // namespace
