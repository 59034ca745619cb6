/*
 * Feeds built INQUIRY answers to the decoder and to SetScsiInquiry, which stores them in an info
 * set. The decoder cuts fixed-width identity fields out of the bytes as far as the length allows.
 * SetScsiInquiry keeps the raw bytes and a SCSI identity record, and a merged identity can be read
 * back beside them. Object type and drive kind depend on what the info set already holds, so tests
 * that need earlier infos store them before the call.
 */
#include "engine/drives/scsi_inquiry.h"

#include <gtest/gtest.h>

#include "drive_test_support.h"

using namespace drive_test;

namespace {

TEST(DecodeScsiInquiry, FieldsTakenByTheLengthGiven)
{
    const std::vector<uint8_t> full = Inquiry(0x00, "ATA", "Samsung SSD 860", "4B6Q", 96);
    struct Case {
        size_t size;
        bool ok;
        const char* vendor;
        const char* product;
        const char* revision;
    };
    // A field counts once its last byte is there: at 31 bytes the product, bytes 16 to 31, lacks
    // one byte and stays empty, at 32 it appears. Below 16 bytes, the end of the vendor field,
    // decoding fails.
    const Case cases[] = {
        {0, false, "", "", ""},
        {15, false, "", "", ""},
        {16, true, "ATA     ", "", ""},
        {31, true, "ATA     ", "", ""},
        {32, true, "ATA     ", "Samsung SSD 860 ", ""},
        {35, true, "ATA     ", "Samsung SSD 860 ", ""},
        {36, true, "ATA     ", "Samsung SSD 860 ", "4B6Q"},
        {96, true, "ATA     ", "Samsung SSD 860 ", "4B6Q"},
    };
    for (const Case& c : cases) {
        // A copy of exactly the given size, so a read past it is caught.
        std::vector<uint8_t> data(full.begin(), full.begin() + long(c.size));
        ScsiInquiryInfo info;
        ASSERT_EQ(DecodeScsiInquiry(data.data(), data.size(), &info), c.ok) << c.size;
        if (!c.ok) continue;
        EXPECT_EQ(Field(info.identity.vendor, kIdentityVendorWidth), c.vendor) << c.size;
        EXPECT_EQ(Field(info.identity.product, kIdentityProductWidth), c.product) << c.size;
        EXPECT_EQ(Field(info.identity.revision, kIdentityRevisionWidth), c.revision) << c.size;
        EXPECT_EQ(Field(info.identity.serial, kIdentitySerialWidth), "");
    }
    EXPECT_FALSE(DecodeScsiInquiry(nullptr, 36, nullptr));
}

TEST(DecodeScsiInquiry, EmbeddedZeroEndsAField)
{
    std::vector<uint8_t> data = Inquiry(0x05, "HL-DT-ST", "DVDRAM GH24NSD1", "LG00");
    // Byte 20 is the fifth of the product field, which starts at 16, so four characters are left
    // and the rest of the field is dropped.
    data[20] = 0;
    ScsiInquiryInfo info;
    ASSERT_TRUE(DecodeScsiInquiry(data.data(), data.size(), &info));
    EXPECT_EQ(Field(info.identity.product, kIdentityProductWidth), "DVDR");
    EXPECT_EQ(info.peripheralType, 5);
}

TEST(OsDriveTypeOfScsiDevice, PeripheralTypes)
{
    // The low five bits decide: 0x65 & 0x1F is 5, the same as plain 0x05, so both give 3.
    const std::pair<uint8_t, uint32_t> cases[] = {
        {0x00, 1}, {0x04, 2}, {0x05, 3}, {0x07, 4}, {0x08, 5},
        {0x01, 0}, {0x0D, 0}, {0x1F, 0}, {0x65, 3},  // qualifier bits ignored
    };
    for (auto [type, kind] : cases) EXPECT_EQ(OsDriveTypeOfScsiDevice(type), kind) << int(type);
}

TEST(SetScsiInquiry, StoresRawDataIdentityAndKind)
{
    auto infos = NewInfos();
    const std::vector<uint8_t> data = Inquiry(0x05, "TSSTcorp", "CDDVDW SH-224DB", "SB01");
    ASSERT_TRUE(SetScsiInquiry(infos.get(), data.data(), uint32_t(data.size())));

    CInfoBytes raw(infos.get(), DI_SCSI_INQUIRY);
    ASSERT_EQ(raw.Count(), data.size());
    EXPECT_EQ(std::memcmp(raw.Data(), data.data(), data.size()), 0);
    EXPECT_EQ(Dword(infos.get(), DI_OBJ_TYPE), 0u);
    EXPECT_EQ(Dword(infos.get(), DI_OS_DRIVE_TYPE), kOsDriveCdrom);

    // The 15 characters of the product are padded to 16 in the source record; the merged record
    // comes back without the space.
    IdentityText scsi, merged;
    ASSERT_TRUE(ReadIdentityText(infos.get(), DI_IDENTIFY_SCSI, &scsi));
    EXPECT_EQ(scsi.product, "CDDVDW SH-224DB ") << "the source record keeps the bytes as given";
    ASSERT_TRUE(ReadIdentityText(infos.get(), DI_IDENTIFY, &merged));
    EXPECT_EQ(merged.vendor, "TSSTcorp");
    EXPECT_EQ(merged.product, "CDDVDW SH-224DB");
    EXPECT_EQ(merged.revision, "SB01");
}

TEST(SetScsiInquiry, KeepsAnExistingObjectType)
{
    auto infos = NewInfos();
    const uint32_t physical = 16;
    // Must be set before the call: SetScsiInquiry fills in an object type of 0 where none exists,
    // as the test before shows, and leaves this one alone.
    SetInfoDword(infos.get(), DI_OBJ_TYPE, &physical);
    const std::vector<uint8_t> data = Inquiry(0x00, "ATA", "ST1000DM003", "CC45");
    ASSERT_TRUE(SetScsiInquiry(infos.get(), data.data(), uint32_t(data.size())));
    EXPECT_EQ(Dword(infos.get(), DI_OBJ_TYPE), physical);
    EXPECT_EQ(Dword(infos.get(), DI_OS_DRIVE_TYPE), kOsDriveDisk);
}

TEST(SetScsiInquiry, KindOnlyWhenTheScsiRecordTakesPart)
{
    auto infos = NewInfos();
    StoreDriveIdentity(infos.get(), DI_IDENTIFY_OS, Identity("Kingston", "DataTraveler 3.0", "PMAP", ""));
    const std::vector<uint8_t> data = Inquiry(0x05, "Generic", "Card Reader", "1.00");
    ASSERT_TRUE(SetScsiInquiry(infos.get(), data.data(), uint32_t(data.size())));
    // The identity from the OS was there first and supplies the merged vendor, so peripheral type
    // 5 does not make this a CD-ROM drive.
    EXPECT_EQ(Dword(infos.get(), DI_OS_DRIVE_TYPE), 0xDEADBEEFu);
    IdentityText merged;
    ASSERT_TRUE(ReadIdentityText(infos.get(), DI_IDENTIFY, &merged));
    EXPECT_EQ(merged.vendor, "Kingston");
}

TEST(SetScsiInquiry, TruncatedDataIsRefusedAndNothingStored)
{
    auto infos = NewInfos();
    // 15 bytes is one short of the smallest answer the decoder takes. The three absent infos below
    // show that a refusal leaves nothing behind, not even the raw bytes.
    const std::vector<uint8_t> data = Inquiry(0x00, "ATA", "X", "1", 15);
    EXPECT_FALSE(SetScsiInquiry(infos.get(), data.data(), uint32_t(data.size())));
    EXPECT_FALSE(SetScsiInquiry(infos.get(), nullptr, 36));
    EXPECT_EQ(infos->GetInfoSize(DI_SCSI_INQUIRY), kInfoSizeAbsent);
    EXPECT_EQ(infos->GetInfoSize(DI_OBJ_TYPE), kInfoSizeAbsent);
    EXPECT_EQ(infos->GetInfoSize(DI_IDENTIFY_SCSI), kInfoSizeAbsent);
}

}  // namespace
