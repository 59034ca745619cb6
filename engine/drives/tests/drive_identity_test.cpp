/*
 * Checks how raw drive identity fields are cleaned, read with bounds and merged into one
 * DI_IDENTIFY record, and how bus types are refined and mapped. In the merge tests, Put stores
 * each source under its own id, MergeDriveIdentity combines them and Merged reads the result, so
 * the sources have to be in place before the merge. Raw fields are compared through Field with
 * their width, since a full field carries no terminator.
 */
#include "engine/drives/drive_identity.h"

#include <gtest/gtest.h>

#include "drive_test_support.h"

using namespace drive_test;

namespace {

TEST(StripIdentityBlanks, NormalisesBlanksAndControlCharacters)
{
    struct Case {
        const char* in;
        bool collapse;
        bool trimEnd;
        const char* out;
    };
    // Collapsing keeps the first blank of a run, so tab, space, tab between A and B leaves one
    // tab. Other control characters count as blanks: 0x01 and 0x1b after A become a single space,
    // and the final 0x7f is trimmed. Leading blanks go even with both flags off.
    const Case cases[] = {
        {"   WDC  WD10EZEX  ", true, false, "WDC WD10EZEX "},
        {"   WDC  WD10EZEX  ", true, true, "WDC WD10EZEX"},
        {"\t\tA\t \tB", true, true, "A\tB"},
        {"  A  B", false, false, "A  B"},
        {"A\x01\x1b[2JB\x7f", true, true, "A [2JB"},
        {"", true, true, ""},
        {"     ", true, true, ""},
    };
    for (const Case& c : cases) {
        char field[32];
        SetIdentityField(field, sizeof field, c.in, std::strlen(c.in));
        const size_t length = StripIdentityBlanks(field, sizeof field, c.collapse, c.trimEnd);
        EXPECT_EQ(Field(field, sizeof field), c.out) << '"' << c.in << '"';
        EXPECT_EQ(length, std::strlen(c.out));
        for (size_t i = length; i < sizeof field; ++i) ASSERT_EQ(field[i], 0) << "the rest of the field is zeroed";
    }
}

TEST(StripIdentityBlanks, FullFieldWithoutTerminatorStaysInside)
{
    char field[8];
    // Copies 8 characters without a terminating zero, so only the width can stop the scan. Two
    // blanks shrink to one, which gives length 7.
    std::memcpy(field, "ABCD  EF", 8);
    EXPECT_EQ(StripIdentityBlanks(field, sizeof field, true, true), 7u);
    EXPECT_EQ(Field(field, sizeof field), "ABCD EF");
}

TEST(ReadDriveIdentity, ShortAndLongValuesAreBounded)
{
    auto infos = NewInfos();
    DriveIdentity record;
    EXPECT_FALSE(ReadDriveIdentity(infos.get(), DI_IDENTIFY_OS, &record));
    // 10 bytes: vendor only, the rest reads as zeros.
    infos->SetInfo(DI_IDENTIFY_OS, CBufRef("VENDORXYZW", 10), 0, 0);
    ASSERT_TRUE(ReadDriveIdentity(infos.get(), DI_IDENTIFY_OS, &record));
    EXPECT_EQ(Field(record.vendor, kIdentityVendorWidth), "VENDORXYZW");
    EXPECT_EQ(Field(record.product, kIdentityProductWidth), "");
    // 200 bytes of 'A': every field is full and unterminated.
    std::vector<char> longValue(200, 'A');
    infos->SetInfo(DI_IDENTIFY_OS, CBufRef(longValue.data(), 200), 0, 0);
    ASSERT_TRUE(ReadDriveIdentity(infos.get(), DI_IDENTIFY_OS, &record));
    EXPECT_EQ(Field(record.serial, kIdentitySerialWidth), std::string(32, 'A'));
}

class MergeDriveIdentityTest : public ::testing::Test {
protected:
    // A fatal assertion leaves only Put, not the test that called it, so after a failed store the
    // test still runs on to the merge.
    void Put(InfoId id, const DriveIdentity& record) { ASSERT_TRUE(StoreDriveIdentity(infos.get(), id, record)); }
    IdentityText Merged()
    {
        IdentityText text;
        EXPECT_TRUE(ReadIdentityText(infos.get(), DI_IDENTIFY, &text));
        return text;
    }

    if_ptr<IRInfosRW> infos = NewInfos();
};

TEST_F(MergeDriveIdentityTest, OsAndIdentifyOfOneModelMergeAndTheDeviceSerialWins)
{
    Put(DI_IDENTIFY_OS, Identity("ATA", "  ST2000DM008-2FR102 ", "0001", "ZFL5ABCDEF12345"));
    Put(DI_IDENTIFY_IDE, Identity("", "ST2000DM008-2FR102", "0001", "ZFL5"));
    // Bit i of the result stands for ids[i], and the 0 ends the list. DI_IDENTIFY_SCSI was not
    // stored, so bit 0 stays clear while bits 1 and 2 are set.
    const InfoId ids[] = {DI_IDENTIFY_SCSI, DI_IDENTIFY_IDE, DI_IDENTIFY_OS, 0};
    EXPECT_EQ(MergeDriveIdentity(infos.get(), ids), 0b110u);
    const IdentityText m = Merged();
    EXPECT_EQ(m.vendor, "ATA");
    EXPECT_EQ(m.product, "ST2000DM008-2FR102");
    EXPECT_EQ(m.revision, "0001");
    EXPECT_EQ(m.serial, "ZFL5") << "the OS serial gives way to the device's, even a shorter one";
}

TEST_F(MergeDriveIdentityTest, DifferentVendorsAndModelsKeepTheFirstSource)
{
    Put(DI_IDENTIFY_SCSI, Identity("SEAGATE", "ST4000NM0023", "0004", ""));
    Put(DI_IDENTIFY_IDE, Identity("", "WDC WD40EFRX", "82.00A82", "WD-1234"));
    const InfoId ids[] = {DI_IDENTIFY_SCSI, DI_IDENTIFY_IDE, 0};
    // The models differ, so only the first listed source is taken and bit 1 stays clear. Its empty
    // serial is kept too: WD-1234 belongs to the refused source and must not fill the gap.
    EXPECT_EQ(MergeDriveIdentity(infos.get(), ids), 0b01u);
    const IdentityText m = Merged();
    EXPECT_EQ(m.vendor, "SEAGATE");
    EXPECT_EQ(m.product, "ST4000NM0023");
    EXPECT_EQ(m.serial, "");
}

TEST_F(MergeDriveIdentityTest, VendorPrefixAgreesAndLongerFieldsWin)
{
    Put(DI_IDENTIFY_OS, Identity("WD", "My Passport", "", "OSSERIAL"));
    Put(DI_IDENTIFY_SCSI, Identity("WD      ", "My Passport 25E2", "4005", ""));
    // With a null list both sources are still merged; only the report of which ones were used is
    // lost.
    EXPECT_EQ(MergeDriveIdentity(infos.get(), nullptr), 0u) << "no list, no bits";
    const IdentityText m = Merged();
    EXPECT_EQ(m.product, "My Passport 25E2");
    EXPECT_EQ(m.revision, "4005");
    EXPECT_EQ(m.serial, "OSSERIAL") << "a source without a serial does not clear the OS serial";
}

TEST_F(MergeDriveIdentityTest, NoSourceStoresNothing)
{
    EXPECT_EQ(MergeDriveIdentity(infos.get(), nullptr), 0u);
    EXPECT_EQ(infos->GetInfoSize(DI_IDENTIFY), kInfoSizeAbsent);
    EXPECT_EQ(MergeDriveIdentity(nullptr, nullptr), 0u);
}

TEST(SetDriveBusType, LaterReportsRefineOnlyWithinTheList)
{
    struct Case {
        uint32_t present;  // 0: absent
        uint32_t reported;
        uint32_t expected;
    };
    // Among listed types a report replaces only a lower one: SCSI gives way to SATA and SATA to
    // SATA2, while SATA2 stays when SATA is reported. A listed report does not displace an
    // unlisted type such as USB, and a report of 0 changes nothing.
    const Case cases[] = {
        {0, kBusTypeSata, kBusTypeSata},
        {kBusTypeUsb, kBusTypeSata, kBusTypeUsb},    // a USB bridge stays USB
        {kBusTypeScsi, kBusTypeSata, kBusTypeSata},  // SCSI miniport found a SATA drive
        {kBusTypeSata, kBusTypeSata2, kBusTypeSata2},
        {kBusTypeSata2, kBusTypeSata, kBusTypeSata2},
        {kBusTypeAta, kBusTypeScsi, kBusTypeAta},
        {kBusTypeSata, kBusTypeUsb, kBusTypeUsb},  // an unlisted type always replaces
        {kBusTypeRaid, kBusTypeUsb, kBusTypeUsb},
        {kBusTypeSata, 0, kBusTypeSata},
    };
    for (const Case& c : cases) {
        auto infos = NewInfos();
        if (c.present != 0) SetInfoDword(infos.get(), DI_BUS_TYPE, &c.present);
        SetDriveBusType(infos.get(), c.reported);
        EXPECT_EQ(Dword(infos.get(), DI_BUS_TYPE, 0), c.expected) << c.present << " then " << c.reported;
    }
}

TEST(MapStorageBusType, TableOfDescriptorBusTypes)
{
    // The index is the descriptor's bus type and the element its expected result, so 1, 9 and 10
    // share the result 3. Types 12 to 14, like the huge value checked after the loop, give 0.
    const uint32_t expected[] = {0, 3, 2, 1, 6, 7, 8, 5, 9, 3, 3, 12, 0, 0, 0};
    for (uint32_t storage = 0; storage < sizeof expected / sizeof expected[0]; ++storage)
        EXPECT_EQ(MapStorageBusType(storage), expected[storage]) << storage;
    EXPECT_EQ(MapStorageBusType(0xFFFFFFFF), 0u);
}

}  // namespace
