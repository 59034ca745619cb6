/*
 * Checks how an image drive puts its data together from children placed as extents, and how it
 * reports presence in 512-byte units. Most tests build a drive on empty infos, insert extents that
 * refer to fake children, and then read through the drive or list its extents. The fake child
 * counts references, which shows whether the drive gives back each one it was handed. The last
 * test goes through the factory instead and covers a drive whose own data cannot be opened.
 */
#include <algorithm>
#include <vector>

#include "engine/images/image_drive.h"
#include "engine/images/tests/image_test_support.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/info_accessors.h"
#include "testsupport/counted_part.h"
#include <gtest/gtest.h>

namespace {

// A child with data: bytes and a presence flag per unit of its own grid.
class FakeChild final : public testsupport::CountedPart<IRIOBitmaped, IID_IRIOBitmaped> {
public:
    FakeChild(uint32_t size, uint32_t unit, uint8_t fill) : bytes(size, fill), present(size / unit, true), m_unit(unit)
    {
    }

    std::vector<uint8_t> bytes;
    std::vector<bool> present;

    // Only counts and never deletes, so a child can live on the stack and its count can still be
    // read after the drive is gone.
    void Release() noexcept override { --refs; }
    uint32_t GetUnitSize() noexcept override { return m_unit; }
    int64_t GetUnitStart() noexcept override { return 0; }
    uint32_t ReadWithPresence(void* buffer, int64_t offset, uint32_t size, const IoPresenceBitmap& bitmap,
                              CRIoStatus* status) noexcept override
    {
        // The sign is tested first, so the cast to unsigned is exact. A range that runs past the
        // end fails as a whole instead of being cut short.
        if (offset < 0 || uint64_t(offset) + size > bytes.size()) return CRIoStatus::SetError(status, 0u, 0x2B810000u);
        std::memcpy(buffer, bytes.data() + offset, size);
        // Bits count from the unit that holds the offset: with 512-byte units, a read at 1024
        // reports unit 2 in bit 0. Bits are only set here, never cleared, so the caller has to
        // pass in a cleared bitmap.
        const int64_t first = offset / m_unit;
        for (int64_t u = first; u <= (offset + size - 1) / m_unit; ++u)
            if (uint64_t(u - first) < uint64_t(bitmap.bytes) * 8 && present[size_t(u)])
                SetBitRange(bitmap.bits, uint64_t(u - first), 1);
        CRIoStatus::ClearError(status);
        return size;
    }

    IRIOBitmaped* Ref()
    {
        ++refs;
        return this;
    }

private:
    uint32_t m_unit;
};

// A drive with neither own object nor array: its extents are set by hand.
struct BareDrive {
    // Declared before the drive because members are initialised in this order and the drive's
    // constructor needs the infos.
    IRInfosRW* infos = CreateDynInfos();
    CRDriveAdvancedImageContnuous* drive;
    bool ok = true;
    BareDrive() : drive(new CRDriveAdvancedImageContnuous(infos, &ok)) {}
    ~BareDrive()
    {
        // The drive goes before the infos it was built on.
        drive->Release();
        infos->Release();
    }
};

// Turns start and length into start and end, with the end excluded, so results can be compared
// with the ranges in the case table.
std::vector<std::pair<int64_t, int64_t>> Ranges(const CRDriveAdvancedImageContnuous* drive)
{
    std::vector<std::pair<int64_t, int64_t>> out;
    for (uint32_t i = 0; i < drive->ExtentCount(); ++i)
        out.push_back({drive->Extent(i).start, drive->Extent(i).start + drive->Extent(i).length});
    return out;
}

struct ExtentCase {
    const char* name;
    std::vector<std::pair<int64_t, int64_t>> inserted;
    std::vector<std::pair<int64_t, int64_t>> expected;
};

TEST(ImageDrive, ExtentsKeepTheirOrderAndLaterChildrenTakeOver)
{
    // Where two ranges overlap in part, the one with the higher start owns the shared bytes in
    // either order of insertion: 0 to 100 and 50 to 150 always split at 50.
    const ExtentCase cases[] = {
        {"overlap, first then second", {{0, 100}, {50, 150}}, {{0, 50}, {50, 150}}},
        {"overlap, second then first", {{50, 150}, {0, 100}}, {{0, 50}, {50, 150}}},
        {"inside an earlier one is dropped", {{0, 100}, {10, 20}}, {{0, 100}}},
        {"covering an earlier one replaces it", {{10, 20}, {0, 100}}, {{0, 100}}},
        {"disjoint, any order", {{200, 300}, {0, 100}}, {{0, 100}, {200, 300}}},
        {"same start covers", {{0, 50}, {0, 80}}, {{0, 80}}},
    };
    for (const ExtentCase& c : cases) {
        FakeChild child(4096, 512, 1);
        {
            // The inner block destroys the drive before the count is checked. The count must then
            // be back at 1, also for extents that were dropped, trimmed or replaced on the way.
            BareDrive bare;
            for (const auto& range : c.inserted)
                bare.drive->InsertExtent({child.Ref(), range.first, 0, range.second - range.first});
            EXPECT_EQ(Ranges(bare.drive), c.expected) << c.name;
        }
        EXPECT_EQ(child.refs, 1) << c.name << ": every extent's reference was given back";
    }
}

TEST(ImageDrive, GapsBetweenChildrenReadAsZerosWithClearBits)
{
    FakeChild first(4096, 512, 0x11), second(8192, 512, 0x22);
    BareDrive bare;
    EXPECT_EQ(bare.drive->GetUnitSize(), 512u);
    EXPECT_EQ(bare.drive->GetUnitStart(), 0);
    bare.drive->InsertExtent({first.Ref(), 1024, 0, 4096});
    bare.drive->InsertExtent({second.Ref(), 8192, 512, 4096});
    // Both buffers start out nonzero, so zeros in the gaps and clear bits must have been written
    // by the read.
    std::vector<uint8_t> out(16384, 0x77);
    std::vector<uint8_t> bits(4, 0xFF);
    CRIoStatus status;
    ASSERT_EQ(bare.drive->ReadWithPresence(out.data(), 0, 16384, {bits.data(), 4}, &status), 16384u);
    for (int64_t at = 0; at < 16384; ++at) {
        const uint8_t expected = (at >= 1024 && at < 5120) ? 0x11 : (at >= 8192 && at < 12288) ? 0x22 : 0;
        ASSERT_EQ(out[size_t(at)], expected) << at;
    }
    // Units 2..9 and 16..23 present.
    EXPECT_EQ(bits[0], 0xFC);
    EXPECT_EQ(bits[1], 0x03);
    EXPECT_EQ(bits[2], 0xFF);
    EXPECT_EQ(bits[3], 0x00);

    // This read starts at unit 1, which is a gap and leaves bit 0 clear. Units 2 to 8 are present
    // and fill bits 1 to 7, which gives 0xFE.
    uint8_t one = 0;
    std::fill(out.begin(), out.end(), 0);
    ASSERT_EQ(bare.drive->ReadWithPresence(out.data(), 512, 16384 - 512, {&one, 1}, &status), 16384u - 512);
    EXPECT_EQ(one, 0xFE) << "a one-byte bitmap gets the first eight units only";
    EXPECT_EQ(bare.drive->ReadWithPresence(out.data(), 0, 0, {&one, 1}, &status), 0u);
    EXPECT_EQ(status.statusCode, 0u);
}

TEST(ImageDrive, AChildWithSmallerUnitsReportsAllItsUnits)
{
    // The child counts in 64-byte units; the drive in 512-byte ones. Sized
    // by the drive's grid, the child's bitmap would end after 144 of its 1024
    // units and the later units would read as absent.
    FakeChild child(65536, 64, 0x5A);
    // Child unit 1000 starts at byte 64000, inside drive unit 125, whose other seven child units
    // are present. Units 1016 to 1023 make up drive unit 127, the only one expected to be clear.
    child.present[1000] = false;  // one absent unit does not clear its 512-byte unit
    for (int i = 1016; i < 1024; ++i) child.present[size_t(i)] = false;  // all of the last unit absent
    BareDrive bare;
    bare.drive->InsertExtent({child.Ref(), 0, 0, 65536});
    std::vector<uint8_t> out(65536), bits(16, 0);
    CRIoStatus status;
    ASSERT_EQ(bare.drive->ReadWithPresence(out.data(), 0, 65536, {bits.data(), 16}, &status), 65536u);
    for (int unit = 0; unit < 128; ++unit) EXPECT_EQ(TestBit(bits.data(), unit), unit != 127) << unit;
}

TEST(ImageDrive, AnOwnObjectThatDoesNotOpenFailsItsReads)
{
    // The infos name an object of an image, but no array is there to supply that image, so the
    // factory succeeds and the failure shows only at the read.
    IRInfosRW* infos = CreateDynInfos();
    const uint32_t type = 1, number = 5;
    const uint64_t size = 1 << 20;
    SetInfoDword(infos, DI_IMG_IO_OBJ_TYPE, &type);
    SetInfoDword(infos, DI_IMG_OBJ_NUM, &number);
    SetInfoQword(infos, DI_SIZE, &size);
    IRIO* io = CreateImageDriveIo(infos);
    ASSERT_NE(io, nullptr);
    std::vector<uint8_t> out(4096, 0x33);
    CRIoStatus status;
    EXPECT_EQ(io->Read(out.data(), 0, 4096, &status), 0u);
    EXPECT_EQ(status.statusCode, kImageDriveNoData) << "not zeros as success";
    EXPECT_EQ(io->Write(out.data(), 0, 512, &status), 0u);
    EXPECT_EQ(status.statusCode, kImageDriveNotSupported);
    EXPECT_EQ(io->GetAccessMode(), kIoAccessRead);
    io->Release();

    // Size and object number stay set, so the type alone decides that the factory now returns
    // null.
    const uint32_t none = 0;
    SetInfoDword(infos, DI_IMG_IO_OBJ_TYPE, &none);
    EXPECT_EQ(CreateImageDriveIo(infos), nullptr) << "no data stream and no children";
    infos->Release();
}

}  // namespace
