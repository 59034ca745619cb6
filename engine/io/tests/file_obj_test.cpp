/*
 * Checks how an I/O object and the property set of its entry keep each other up to date once the
 * object sits in a container. Place joins them in a chain: the set redirects to the object and the
 * object to the entry, so a property write passes the object, and what the object leaves open
 * reaches the entry, which records messages and removals. The tests send messages or write
 * properties, then look at both the set and those records. Place has to run first in each fixture
 * test, because TearDown uses its pointers without a null check.
 */
#include "engine/io/file_obj.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/io/chunked_file.h"
#include "engine/io/filled_io.h"
#include "engine/io/memory_io.h"
#include "io_test_support.h"

namespace {

using io_test::TestContainer;

// Borrowed from the fixture between Place and TearDown; the removal callback takes no arguments
// and has no other way to reach the set.
IRInfosRW* g_infos = nullptr;
// TearDown does not reset this, so the value means something only after a removal in the same
// test.
uint32_t g_rebuildingSeen = 0;

void RecordRebuildingCounter() { QueryInfoDword(g_infos, DI_IO_REBUILDING, g_rebuildingSeen); }

// An object placed in an entry: the entry answers the object's property
// set; the set's notices go to the object; what the object does not answer
// reaches the entry.
class FileObjTest : public ::testing::Test {
protected:
    // Takes over the caller's creation reference to io; TearDown gives it back.
    void Place(IRIO* io)
    {
        this->io = io;
        object = static_cast<IRObj*>(io->QueryInterface(IID_IRObj));
        entry = io_test::NewContainer();
        infos = CreateObjInfos(1, 0, u"object");
        entry->ownInfos = infos;
        // TearDown releases the set once for the fixture, so the pointer stored in the entry needs
        // this second reference.
        infos->AddRefInterface(infos);
        setObject = static_cast<IRObj*>(infos->QueryInterface(IID_IRObj));
        setObject->SetRedirect(object, 0, kRedirectLocalThenForward);
        // The 4 comes back as the first half of every removal pair the tests compare.
        object->SetRedirect(entry, 4, kRedirectLocalThenForward);
        g_infos = infos;
        entry->onRemove = &RecordRebuildingCounter;
    }
    void TearDown() override
    {
        // Both redirects are cut while all the objects are still alive, since the releases below
        // may free what they point to.
        setObject->SetRedirect(nullptr, -1, kRedirectLocalThenForward);
        object->SetRedirect(nullptr, -1, kRedirectLocalThenForward);
        setObject->Release();
        infos->Release();
        object->Release();
        io->Release();
        entry->Release();
        g_infos = nullptr;
    }

    MessageAnswer Placement(int32_t value)
    {
        // The message carries the number itself as its four bytes: the tests send 0 or 3 for a
        // placed object and -1 for one taken out.
        return object->HandleMessage(kMsgPlacement, CBufRef(&value, sizeof value));
    }
    bool Has(InfoId id) const { return infos->GetInfoSize(id) != kInfoSizeAbsent; }
    uint64_t Qword(InfoId id) const
    {
        // The query's result is dropped, so a test that must tell a missing value from a stored 0
        // asks Has instead.
        uint64_t value = 0;
        QueryInfoQword(infos, id, value);
        return value;
    }
    uint32_t Dword(InfoId id) const
    {
        uint32_t value = 0;
        QueryInfoDword(infos, id, value);
        return value;
    }
    // The source tells who writes: IID_IRIO stands for the I/O part itself, 0 for others, and the
    // object treats the two differently.
    void SetQword(InfoId id, uint64_t value, uint32_t source) { SetInfoQword(infos, id, &value, 0, source); }

    IRIO* io = nullptr;
    IRObj* object = nullptr;
    TestContainer* entry = nullptr;
    IRInfosRW* infos = nullptr;
    IRObj* setObject = nullptr;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(300, 0x5A);
};

TEST_F(FileObjTest, PlacementRefreshesSizeAndAccessModeFromTheIoPart)
{
    Place(CreateMemStoreIo(CBufRef(bytes.data(), 300), true));
    EXPECT_EQ(Placement(0), kMsgHandled);
    EXPECT_EQ(Qword(DI_SIZE), 300u);
    EXPECT_EQ(Dword(DI_ACCESS_MODE), kIoAccessRead);
    EXPECT_TRUE(entry->Received(kMsgIoRefreshed));

    EXPECT_EQ(Placement(-1), kMsgHandled);
    EXPECT_FALSE(Has(DI_SIZE));
    EXPECT_TRUE(entry->Received(kMsgIoSizeGone));

    // A limited image object keeps what its set says.
    SetQword(DI_SIZE, 7, IID_IRIO);
    // The value is empty, its presence is enough: the 7 survives placement 0, which would
    // otherwise write 300, and placement -1, which would otherwise remove the size.
    infos->SetInfo(DI_IMG_IO_LIMITED, CBufRef(), 0, 0);
    EXPECT_EQ(Placement(0), kMsgHandled);
    EXPECT_EQ(Qword(DI_SIZE), 7u);
    EXPECT_EQ(Placement(-1), kMsgHandled);
    EXPECT_EQ(Qword(DI_SIZE), 7u);
}

TEST_F(FileObjTest, AnObjectOfSizeZeroHasNoSize)
{
    Place(CreateFilledIo(0, 0, false));
    // The 5 is planted so that the check below proves a removal and not merely that no size was
    // written.
    SetQword(DI_SIZE, 5, IID_IRIO);
    EXPECT_EQ(Placement(3), kMsgHandled);
    EXPECT_FALSE(Has(DI_SIZE));
    EXPECT_TRUE(entry->Received(kMsgIoRefreshed));
}

TEST_F(FileObjTest, TheAccessModeFollowsTheIoPartAndSizeIsNotTakenFromOutside)
{
    Place(CreateMemStoreIo(CBufRef(bytes.data(), 300), true));
    const uint32_t wanted = kIoAccessRead | kIoAccessWrite;
    // The write is accepted but narrowed: read and write are asked for, and the set ends up with
    // read alone.
    EXPECT_TRUE(SetInfoDword(infos, DI_ACCESS_MODE, &wanted, 0, 0));
    EXPECT_EQ(Dword(DI_ACCESS_MODE), kIoAccessRead);
    EXPECT_TRUE(entry->Received(kMsgIoAccessModeChanged));
    const uint64_t size = 10;
    EXPECT_FALSE(SetInfoQword(infos, DI_SIZE, &size, 0, 0));
    // The I/O part's own writes go through.
    EXPECT_TRUE(SetInfoQword(infos, DI_SIZE, &size, 0, IID_IRIO));
    // A short value is refused rather than overrun.
    const uint16_t tiny = 3;
    EXPECT_FALSE(infos->SetInfo(DI_ACCESS_MODE, CBufRef(&tiny, 2), 0, 0));
}

TEST_F(FileObjTest, ARealChangeOfALayoutValueByOthersRebuildsTheObject)
{
    static unsigned char memory[64];
    IRIO* parent = CreateMemRefIo(CBufRef(memory, sizeof memory), false);
    Place(CreateChunkedFileRange(parent, 0, 64));
    parent->Release();
    // Written as the I/O part, so 64 becomes the old value without a removal; the later 32 then
    // counts as a real change.
    SetQword(DI_PART_SIZE, 64, IID_IRIO);
    EXPECT_TRUE(entry->removals.empty());

    SetQword(DI_PART_SIZE, 32, 0);
    ASSERT_EQ(entry->removals.size(), 1u);
    EXPECT_EQ(entry->removals[0], (std::pair<int32_t, uint32_t>{4, 3}));
    EXPECT_EQ(g_rebuildingSeen, 1u);  // counted up while the object left
    EXPECT_EQ(Dword(DI_IO_REBUILDING), 0u);

    SetQword(DI_PART_SIZE, 32, 0);                    // no change
    SetQword(DI_PART_SIZE, 16, IID_IRIO);             // the I/O part's own write
    infos->SetInfo(DI_NAME, CBufRef(u"x", 4), 0, 0);  // a value the layout does not use
    EXPECT_EQ(entry->removals.size(), 1u);
}

TEST_F(FileObjTest, MessagesOfFileObjects)
{
    Place(CreateMemStoreIo(CBufRef(bytes.data(), 300), false));
    EXPECT_EQ(object->HandleMessage(kMsgIoPing, CBufRef()), kMsgHandled);

    EXPECT_EQ(object->HandleMessage(kMsgIoCheckAccessMode, CBufRef()), kMsgNotHandled);
    EXPECT_EQ(Dword(DI_ACCESS_MODE), kIoAccessRead);
    EXPECT_TRUE(entry->Received(kMsgIoAccessModeChanged));
    // The first check stored the mode and sent the notice; clearing the record shows that a second
    // check, finding nothing to change, sends none.
    entry->messages.clear();
    EXPECT_EQ(object->HandleMessage(kMsgIoCheckAccessMode, CBufRef()), kMsgHandled);
    EXPECT_FALSE(entry->Received(kMsgIoAccessModeChanged));

    EXPECT_EQ(object->HandleMessage(kMsgIoRebuild, CBufRef()), kMsgHandled);
    ASSERT_EQ(entry->removals.size(), 1u);
    EXPECT_EQ(entry->removals[0].first, 4);
}

TEST(TakeInterface, DropsTheCreationReferenceInEveryCase)
{
    auto* object = new CRFilledIoObj(10, 0, false);
    EXPECT_EQ(TakeInterface(object, IID_IRIO, false), nullptr);  // freed (checked by the sanitizer)
    auto* other = new CRFilledIoObj(10, 0, false);
    // The returned reference is the only one left after the call, so the Release below frees the
    // object.
    IRInterface* io = TakeInterface(other, IID_IRIO, true);
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(static_cast<IRIO*>(io)->GetSize(), 10);
    io->Release();
    EXPECT_EQ(TakeInterface(nullptr, IID_IRIO, true), nullptr);
}

}  // namespace
