#include "engine/drives/drive_container.h"

#include <gtest/gtest.h>

#include "engine/drives/drive_relations.h"
#include "engine/drives/tests/drive_array_test_support.h"
#include "engine/objects/object_types.h"

using namespace array_test;

namespace {

bool Answers(IRInterface* object, InterfaceId id)
{
    if_ptr<IRInterface> found(object->QueryInterface(id));
    return bool(found);
}

// Records the index notices (0x10040) its drive container relays.
class CIndexWatcher : public CRObj {
public:
    MessageAnswer HandleMessage(MessageType type, CBufRef record) noexcept override
    {
        KeepIndexOf(kMsgDriveIndexNotice, type, record, &notices);
        return CRObj::HandleMessage(type, record);
    }
    std::vector<int32_t> notices;
};

TEST(DriveContainerMembersTest, DefinitionFlagsChooseTheMembers)
{
    ScopedFakeControl control;
    struct Case {
        const char* what;
        uint32_t flags;
        bool snapshot;
        bool control, dbase, calculator;
    };
    const Case cases[] = {
        {"plain entry", 0, false, true, true, true},
        {"NoDrvCtrl", 0x10, false, false, true, false},
        {"snapshot", 0, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if_ptr<IRInfosRW> definition = Definition(kObjTypePhysicalDrive, c.flags);
        if (c.snapshot) PutDword(definition.get(), DI_SNAPSHOT_TYPE, 1);
        if_ptr<IRIfsContainer> container(CreateDriveContainer(definition.get()));
        ASSERT_TRUE(container);
        EXPECT_TRUE(Answers(container.get(), IID_IRInfosRW));
        EXPECT_EQ(Answers(container.get(), IID_IRDriveCtrl), c.control);
        EXPECT_EQ(Answers(container.get(), IID_IRDriveRelsDBase), c.dbase);
        EXPECT_EQ(Answers(container.get(), IID_IRDriveRelsCalc), c.calculator);
        if_ptr<IRInterface> members(container->QueryInterface(IID_IRIfsContainerDriveMembers));
        EXPECT_EQ(members.get(), static_cast<IRInterface*>(container.get()));
    }
}

TEST(DriveContainerMembersTest, OwnInfosAreACopyWithAFreshObjectNumber)
{
    if_ptr<IRInfosRW> definition = Definition(kObjTypeVolume, 0, u"Data");
    PutDword(definition.get(), DI_ARR_IDX, 9);
    if_ptr<IRIfsContainer> first(CreateDriveContainer(definition.get()));
    if_ptr<IRIfsContainer> second(CreateDriveContainer(definition.get()));
    if_ptr<IRInfos> a(static_cast<IRInfos*>(first->QueryInterface(IID_IRInfos)));
    if_ptr<IRInfos> b(static_cast<IRInfos*>(second->QueryInterface(IID_IRInfos)));
    EXPECT_EQ(Text(a.get(), DI_NAME), u"Data");
    EXPECT_EQ(Dword(a.get(), DI_OBJ_TYPE), kObjTypeVolume);
    EXPECT_EQ(Dword(a.get(), DI_ARR_IDX), 0xDEADBEEFu);
    const uint32_t uidA = Dword(a.get(), DI_DRV_OBJ_UID);
    EXPECT_EQ(Dword(b.get(), DI_DRV_OBJ_UID), uidA + 1);
    EXPECT_NE(uidA, 0u);
    // The definition is not touched.
    EXPECT_EQ(Dword(definition.get(), DI_DRV_OBJ_UID), 0xDEADBEEFu);
}

// Entries placed in a drive array, so that they have indices.
class DriveNamingTest : public ::testing::Test {
protected:
    void SetUp() override { array.attach(CreateDriveArray()); }

    int32_t Add(IRInfosRW* definition) { return array->SetDrive(definition, -1, nullptr); }
    int32_t AddFillers(int n)
    {
        int32_t last = -1;
        for (int i = 0; i < n; ++i) last = Add(Definition(kObjTypePhysicalDrive, 0, u"filler").get());
        return last;
    }
    if_ptr<IRInfosRW> Live(int32_t index) { return Entry<IRInfosRW>(array.get(), index, IID_IRInfosRW); }

    if_ptr<IRDriveArray> array;
};

TEST_F(DriveNamingTest, TypeNamesCarryTheIndex)
{
    AddFillers(3);
    if_ptr<IRInfosRW> floppy = Definition(kObjTypePhysicalDrive, 0);
    PutDword(floppy.get(), DI_OS_DRIVE_TYPE, 6);
    ASSERT_EQ(Add(floppy.get()), 3);
    EXPECT_EQ(Text(Live(3).get(), DI_NAME), u"Floppy3");

    ASSERT_EQ(Add(Definition(kObjTypeVolume, 0).get()), 4);
    EXPECT_EQ(Text(Live(4).get(), DI_NAME), u"Volume4");

    if_ptr<IRInfosRW> recognized = Definition(kObjTypeVolume, 0);
    recognized->SetInfo(DI_RECOGNIZED, CBufRef(), 0, 0);
    ASSERT_EQ(Add(recognized.get()), 5);
    if_ptr<IRInfosRW> live = Live(5);
    EXPECT_EQ(Text(live.get(), DI_NAME), u"Recognized5");
    PutDword(live.get(), DI_OBJ_TYPE, 32);
    EXPECT_EQ(Text(live.get(), DI_NAME), u"Recognized5");
}

TEST_F(DriveNamingTest, IdentityNameOutranksAdjustableOutsideNames)
{
    ASSERT_EQ(Add(Definition(kObjTypePhysicalDrive, 0x8000).get()), 0);
    if_ptr<IRInfosRW> live = Live(0);
    EXPECT_EQ(Text(live.get(), DI_NAME), u"Physical Drive0");

    unsigned char identity[144] = {};
    std::memcpy(identity, "  ACME\t\t", 8);
    std::memcpy(identity + 32, "Disk   9000", 11);
    std::memcpy(identity + 96, " 1.0 ", 5);
    live->SetInfo(DI_IDENTIFY, CBufRef(identity, sizeof identity), 0, 0);
    EXPECT_EQ(Text(live.get(), DI_NAME), u"ACME\tDisk 9000 1.0");

    const char16_t outside[] = u"Renamed";
    EXPECT_FALSE(live->SetInfo(DI_NAME, CBufRef(const_cast<char16_t*>(outside), sizeof outside), 0, 0));
    EXPECT_EQ(Text(live.get(), DI_NAME), u"ACME\tDisk 9000 1.0");
}

TEST_F(DriveNamingTest, FixedOutsideNameStaysForGood)
{
    ASSERT_EQ(Add(Definition(kObjTypeVolume, 0).get()), 0);
    if_ptr<IRInfosRW> live = Live(0);
    const char16_t outside[] = u"System";
    EXPECT_TRUE(live->SetInfo(DI_NAME, CBufRef(const_cast<char16_t*>(outside), sizeof outside), 0, 0));
    unsigned char identity[144] = {};
    std::memcpy(identity, "VENDOR", 6);
    live->SetInfo(DI_IDENTIFY, CBufRef(identity, sizeof identity), 0, 0);
    PutDword(live.get(), DI_OS_DRIVE_TYPE, 1);
    EXPECT_EQ(Text(live.get(), DI_NAME), u"System");
    // A later outside name is still welcome.
    const char16_t again[] = u"Boot";
    EXPECT_TRUE(live->SetInfo(DI_NAME, CBufRef(const_cast<char16_t*>(again), sizeof again), 0, 0));
    EXPECT_EQ(Text(live.get(), DI_NAME), u"Boot");
}

TEST_F(DriveNamingTest, DelayedEntriesGetAnIndexButNoIoRequest)
{
    ScopedFakeControl control;
    ASSERT_EQ(Add(Definition(kObjTypePhysicalDrive, 0x1).get()), 0);
    EXPECT_EQ(Dword(Live(0).get(), DI_ARR_IDX), 0u);
    EXPECT_EQ(ControlLog::ioMade.load(), 0);

    ASSERT_EQ(Add(Definition(kObjTypePhysicalDrive, 0).get()), 1);
    EXPECT_EQ(ControlLog::ioMade.load(), 1);
    // The I/O object stays a member: asking again makes no other.
    if_ptr<IRInterface> io = Entry<IRInterface>(array.get(), 1, IID_IRIO);
    EXPECT_TRUE(io);
    EXPECT_EQ(ControlLog::ioMade.load(), 1);
    // The delayed entry's I/O is made on its first query.
    if_ptr<IRInterface> delayedIo = Entry<IRInterface>(array.get(), 0, IID_IRIO);
    EXPECT_TRUE(delayedIo);
    EXPECT_EQ(ControlLog::ioMade.load(), 2);
}

TEST_F(DriveNamingTest, RemovalDeletesTheIndexAndRelaysMinusOne)
{
    ASSERT_EQ(Add(Definition(kObjTypeVolume, 0, u"Kept").get()), 0);
    if_ptr<IRInfosRW> live = Live(0);
    if_ptr<IRIfsContainer> members = Entry<IRIfsContainer>(array.get(), 0, IID_IRIfsContainerDriveMembers);
    auto* watcher = new CIndexWatcher();
    if_ptr<IRObj> watcherRef(watcher);
    ASSERT_GE(members->SetObject(watcher, -1, 3), 0);
    members.reset();
    // Entries find the array through their containers.
    if_ptr<IRInterface> found(live->QueryInterface(IID_IRDriveArray));
    EXPECT_EQ(found.get(), static_cast<IRInterface*>(array.get()));
    found.reset();

    ASSERT_EQ(array->SetDrive(nullptr, 0, nullptr), 0);
    EXPECT_EQ(Dword(live.get(), DI_ARR_IDX), 0xDEADBEEFu);
    EXPECT_EQ(Text(live.get(), DI_NAME), u"Kept");
    ASSERT_FALSE(watcher->notices.empty());
    EXPECT_EQ(watcher->notices.back(), -1);
}

}  // namespace
