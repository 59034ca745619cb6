#include "engine/io/virtual_object_io.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/io/filled_io.h"
#include "engine/io/memory_io.h"
#include "io_test_support.h"

namespace {

using io_test::Pattern;
using io_test::ReadAll;
using io_test::TestContainer;

// A drive array of three slots: 0 has infos but no I/O object (it cannot
// be opened), 1 a disk of 4096 bytes at disk offset 512, 2 a disk of 1000
// bytes with a volume-set offset of 4096.
class VirtualObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        disk1 = Pattern(4096, 5);
        disk2 = Pattern(1000, 77);
        array = io_test::NewContainer();
        array->AddSlot(nullptr, CreateObjInfos(1, 0, u"gone"));
        AddDisk(u"disk 1", DI_DISK_OFFSET, 512, DI_SIZE, &disk1);
        AddDisk(u"disk 2", DI_PART_VOL_OFS, 4096, DI_PART_SIZE, &disk2);
    }
    // A slot over the bytes, its offset and size (the bytes' count) under
    // the ids given.
    void AddDisk(const char16_t* name, InfoId offsetId, uint64_t offset, InfoId sizeId, std::vector<uint8_t>* bytes)
    {
        IRInfosRW* infos = CreateObjInfos(1, 0, name);
        const uint64_t size = bytes->size();
        SetInfoQword(infos, offsetId, &offset);
        SetInfoQword(infos, sizeId, &size);
        array->AddSlot(CreateMemStoreIo(CBufRef(bytes->data(), uint32_t(bytes->size())), false), infos);
    }
    void TearDown() override { array->Release(); }

    // A property set placed in the array (its queries reach the array).
    IRInfosRW* Place(IRInfosRW* infos)
    {
        auto* object = static_cast<IRObj*>(infos->QueryInterface(IID_IRObj));
        object->SetRedirect(array, 9, kRedirectLocalThenForward);
        object->Release();
        return infos;
    }
    void Done(IRInfosRW* infos)
    {
        auto* object = static_cast<IRObj*>(infos->QueryInterface(IID_IRObj));
        object->SetRedirect(nullptr, -1, kRedirectLocalThenForward);
        object->Release();
        infos->Release();
    }
    static void SetParents(IRInfosRW* infos, std::vector<int32_t> parents)
    {
        infos->SetInfo(DI_PARENTS, CBufRef(parents.data(), uint32_t(parents.size() * 4)), 0, 0);
    }

    std::vector<uint8_t> disk1;
    std::vector<uint8_t> disk2;
    TestContainer* array = nullptr;
};

TEST_F(VirtualObjectTest, APartitionFallsBackToItsSecondParent)
{
    IRInfosRW* infos = Place(CreatePartitionInfos(0, 100, 200, u"part", 0));
    SetParents(infos, {0, 1});
    IRIO* io = CreateVirtualObjectIo(infos);
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->GetSize(), 200);
    EXPECT_EQ(ReadAll(io, 0, 200), std::vector<uint8_t>(disk1.begin() + 100, disk1.begin() + 300));
    io->Release();

    // With DI_PAR_USE_POS the parent's disk offset is added.
    infos->SetInfo(DI_PAR_USE_POS, CBufRef(), 0, 0);
    io = CreateVirtualObjectIo(infos);
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(ReadAll(io, 0, 4), std::vector<uint8_t>(disk1.begin() + 612, disk1.begin() + 616));
    io->Release();

    SetParents(infos, {0});
    EXPECT_EQ(CreateVirtualObjectIo(infos), nullptr);
    Done(infos);
}

TEST_F(VirtualObjectTest, APartitionNeedsItsOffsetAndSize)
{
    IRInfosRW* infos = Place(CreatePartitionInfos(1, 100, 200, u"part", 0));
    infos->DeleteInfo(DI_PART_PAR_OFS, 0, 0);
    EXPECT_EQ(CreateVirtualObjectIo(infos), nullptr);
    Done(infos);
}

TEST_F(VirtualObjectTest, AVolumeSetOverItsParents)
{
    IRInfosRW* infos = Place(CreateObjectInfos33(u"set", 0));
    SetParents(infos, {0, 1, 2});
    IRIO* io = CreateVirtualObjectIo(infos);
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->GetSize(), 5096);
    EXPECT_EQ(ReadAll(io, 4095, 2), (std::vector<uint8_t>{disk1[4095], disk2[0]}));
    io->Release();

    // Placed by the parents' volume offsets: disk 2 at 4096, disk 1 (which
    // has none) after it.
    infos->SetInfo(DI_PAR_USE_POS, CBufRef(), 0, 0);
    SetParents(infos, {0, 2, 1});
    io = CreateVirtualObjectIo(infos);
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->GetSize(), 5096 + 4096);
    EXPECT_EQ(ReadAll(io, 0, 1).size(), 0u);  // nothing before 4096
    EXPECT_EQ(ReadAll(io, 5096, 1), std::vector<uint8_t>{disk1[0]});
    io->Release();

    SetParents(infos, {0});
    EXPECT_EQ(CreateVirtualObjectIo(infos), nullptr);  // an empty set is not answered
    Done(infos);
}

TEST_F(VirtualObjectTest, EmptyObjectsAreFilledObjects)
{
    IRInfosRW* infos = CreateEmptyObjectInfos(u"empty", 16, 0);
    ASSERT_NE(infos, nullptr);
    IRIO* io = CreateVirtualObjectIo(infos);
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(ReadAll(io, 0, 100), std::vector<uint8_t>(16, 0));
    io->Release();
    const uint32_t description = 0x1A5;  // fill byte 0xA5 with the offset pattern
    infos->SetInfo(kInfoIdFillDescription, CBufRef(&description, 4), 0, 0);
    io = CreateVirtualObjectIo(infos);
    EXPECT_EQ(ReadAll(io, 4, 4), (std::vector<uint8_t>{0xA5, 0x04, 0x00, 0x00}));
    io->Release();
    infos->DeleteInfo(DI_PART_SIZE, 0, 0);
    EXPECT_EQ(CreateVirtualObjectIo(infos), nullptr);
    infos->Release();
}

IRIO* FakeRaid(IRInfos*) noexcept { return CreateFilledIo(7, 0x52, false); }

TEST_F(VirtualObjectTest, RaidSetsGoToTheRegisteredFactory)
{
    IRInfosRW* infos = CreateObjInfos(34, 0, u"raid");
    EXPECT_EQ(CreateVirtualObjectIo(infos), nullptr);
    SetRaidIoFactory(&FakeRaid);
    IRIO* io = CreateVirtualObjectIo(infos);
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->GetSize(), 7);
    io->Release();
    SetRaidIoFactory(nullptr);
    infos->Release();

    IRInfosRW* other = CreateObjInfos(99, 0, u"other");
    EXPECT_EQ(CreateVirtualObjectIo(other), nullptr);
    other->Release();
    EXPECT_EQ(CreateVirtualObjectIo(nullptr), nullptr);
}

TEST(CreatePartitionInfos, StoresTheLayoutValues)
{
    IRInfosRW* infos = CreatePartitionInfos(3, 1000, 2000, u"p", 0x4);
    ASSERT_NE(infos, nullptr);
    uint32_t value = 0;
    uint64_t wide = 0;
    EXPECT_TRUE(QueryInfoDword(infos, DI_OBJ_TYPE, value));
    EXPECT_EQ(value, 32u);
    EXPECT_TRUE(QueryInfoDword(infos, DI_FLAGS, value));
    EXPECT_EQ(value, 0x104u);
    EXPECT_TRUE(QueryInfoDword(infos, DI_PARENTS, value));
    EXPECT_EQ(value, 3u);
    EXPECT_TRUE(QueryInfoQword(infos, DI_PART_PAR_OFS, wide));
    EXPECT_EQ(wide, 1000u);
    EXPECT_TRUE(QueryInfoQword(infos, DI_SIZE, wide));
    EXPECT_EQ(wide, 2000u);
    infos->Release();
    IRInfosRW* orphan = CreatePartitionInfos(-1, 0, 1, u"p", 0);
    EXPECT_EQ(orphan->GetInfoSize(DI_PARENTS), kInfoSizeAbsent);
    orphan->Release();
}

}  // namespace
