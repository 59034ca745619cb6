#include "engine/drives/ata_identify.h"

#include <gtest/gtest.h>

#include "drive_test_support.h"
#include "engine/runtime/byte_reader.h"

using namespace drive_test;

namespace {

AtaIdentifyWords Decode(const IdentifyData& data)
{
    AtaIdentifyWords words{};
    const std::vector<uint8_t> bytes = data.Bytes();
    EXPECT_TRUE(DecodeAtaIdentify(bytes.data(), bytes.size(), &words));
    return words;
}

TEST(DecodeAtaIdentify, RefusesTruncatedAnswers)
{
    AtaIdentifyWords words;
    for (size_t size : {0, 1, 256, 511}) {
        const std::vector<uint8_t> bytes = IdentifyData::SataDisk().Bytes(size);
        EXPECT_FALSE(DecodeAtaIdentify(bytes.data(), bytes.size(), &words)) << size;
    }
    EXPECT_FALSE(DecodeAtaIdentify(nullptr, 512, &words));
    const std::vector<uint8_t> longer = IdentifyData::SataDisk().Bytes(600);
    ASSERT_TRUE(DecodeAtaIdentify(longer.data(), longer.size(), &words));
    EXPECT_EQ(words.w[1], 16383);
    EXPECT_EQ(words.w[222], 0x107F);
}

TEST(AtaIdentityRecord, SwapsCharactersAndNormalisesBlanks)
{
    const DriveIdentity id = AtaIdentityRecord(Decode(IdentifyData::SataDisk()));
    EXPECT_EQ(Field(id.vendor, kIdentityVendorWidth), "");
    EXPECT_EQ(Field(id.product, kIdentityProductWidth), "Samsung SSD 860 EVO 500GB ");
    EXPECT_EQ(Field(id.revision, kIdentityRevisionWidth), "RVT02B6Q");
    EXPECT_EQ(Field(id.serial, kIdentitySerialWidth), "S3Z9NB0K123456");
}

TEST(AtaIdentityRecord, HostileStringBytesStayInTheirFields)
{
    IdentifyData d;
    for (unsigned n = 0; n < 256; ++n) d.Word(n, 0x1B07);  // escape and bell everywhere
    d.Word(30, 0x4142);
    const DriveIdentity id = AtaIdentityRecord(Decode(d));
    EXPECT_EQ(Field(id.product, kIdentityProductWidth), "AB ");
    EXPECT_EQ(Field(id.serial, kIdentitySerialWidth), "");
}

TEST(AtaUserSectors, FortyEightBitCountOnlyWhenSupportedAndValid)
{
    struct Case {
        uint16_t w83;
        uint64_t expected;
    };
    const Case cases[] = {
        {0x4400 | 0x0400 | 0x0001, 0x0001'2345'6789'ABCDull},
        {0x0000, 0x0FFFFFFFull},
        {0x0400, 0x0FFFFFFFull},  // bit 14 (valid) missing
        {0xC400, 0x0FFFFFFFull},  // bit 15 set: word not valid
        {0x4000, 0x0FFFFFFFull},  // 48-bit feature not supported
    };
    for (const Case& c : cases) {
        IdentifyData d;
        d.Word(60, 0xFFFF).Word(61, 0x0FFF).Word(83, c.w83);
        d.Word(100, 0xABCD).Word(101, 0x6789).Word(102, 0x2345).Word(103, 0x0001);
        EXPECT_EQ(AtaUserSectors(Decode(d)), c.expected) << std::hex << c.w83;
    }
}

TEST(BuildIdeIdentRecord, LayoutOfTheRecord)
{
    IdentifyData d = IdentifyData::SataDisk();
    d.Word(20, 0x0003).Word(21, 0x0010).Word(22, 0x0004);
    uint8_t record[kIdeIdentRecordSize];
    BuildIdeIdentRecord(Decode(d), record);
    ByteReader r(record, sizeof record);
    EXPECT_EQ(r.ReadU64(), 0x3A386DB0ull);
    EXPECT_EQ(r.ReadU16(), 0x0003);
    EXPECT_EQ(r.ReadU16(), 0x0010);
    EXPECT_EQ(r.ReadU16(), 0x0004);
    EXPECT_EQ(r.ReadU16(), 0x2F00);
    EXPECT_EQ(r.ReadU16(), 0x07F0);
    EXPECT_EQ(r.ReadU16(), 0x005C);
    EXPECT_EQ(r.ReadU8(), 0x1F) << "PIO 0-4";
    EXPECT_EQ(r.ReadU8(), 0);
    EXPECT_EQ(r.ReadU8(), 0x07) << "multiword DMA supported";
    EXPECT_EQ(r.ReadU8(), 0x7F) << "Ultra DMA supported";
    EXPECT_EQ(r.ReadU16(), 0);
    EXPECT_EQ(r.ReadU8(), 0x04) << "multiword DMA selected";
    EXPECT_EQ(r.ReadU8(), 0x40) << "Ultra DMA selected";
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.Remaining(), 0u);
}

TEST(BuildIdeIdentRecord, ModeFieldsDependOnWord53)
{
    IdentifyData d = IdentifyData::SataDisk();
    d.Word(53, 0x0001);
    uint8_t record[kIdeIdentRecordSize];
    BuildIdeIdentRecord(Decode(d), record);
    EXPECT_EQ(record[20], 0x07) << "no PIO 3/4 without word 64 valid";
    EXPECT_EQ(record[23], 0);
    EXPECT_EQ(record[27], 0);
    d.Word(53, 0x0002).Word(64, 0x0001);
    BuildIdeIdentRecord(Decode(d), record);
    EXPECT_EQ(record[20], 0x0F);
}

TEST(AtaLogicalSectorSize, ValidOnlyWithWord106AndASaneSize)
{
    struct Case {
        uint16_t w106;
        uint32_t wordsPerSector;
        uint32_t expected;
    };
    const Case cases[] = {
        {0x5000, 2048, 4096}, {0x7003, 256, 512}, {0x4000, 2048, 0}, {0x6000, 2048, 0},
        {0xD000, 2048, 0},    {0x5000, 0, 0},     {0x5000, 100, 0},  {0x5000, 0xFFFFFFFF, 0},
    };
    for (const Case& c : cases) {
        IdentifyData d;
        d.Word(106, c.w106).Word(117, uint16_t(c.wordsPerSector)).Word(118, uint16_t(c.wordsPerSector >> 16));
        EXPECT_EQ(AtaLogicalSectorSize(Decode(d)), c.expected) << std::hex << c.w106 << " " << c.wordsPerSector;
    }
}

TEST(AtaBusType, TransportWords)
{
    struct Case {
        uint16_t w76;
        uint16_t w222;
        uint32_t expected;
    };
    const Case cases[] = {
        {0x0000, 0x0000, kBusTypeAta},  {0xFFFF, 0xFFFF, kBusTypeAta},
        {0x0002, 0x0000, kBusTypeSata}, {0x0106, 0x0000, kBusTypeSata2},
        {0x0002, 0x0003, kBusTypeSata}, {0x0002, 0x0004, kBusTypeSata2},
        {0x0000, 0x1002, kBusTypeSata}, {0x0000, 0x1008, kBusTypeSata2},
        {0x0000, 0x0008, kBusTypeAta},  // parallel transport: not SATA
    };
    for (const Case& c : cases) {
        IdentifyData d;
        d.Word(76, c.w76).Word(222, c.w222);
        EXPECT_EQ(AtaBusType(Decode(d)), c.expected) << std::hex << c.w76 << " " << c.w222;
    }
}

// The transport of a test drive: answers a fixed IDENTIFY (possibly
// short) and counts the commands.
struct FakeDrive {
    std::vector<uint8_t> answer;
    int calls = 0;
    uint8_t lastCommand = 0;

    static uint32_t Command(void* context, uint8_t command, uint8_t, void* buffer, uint32_t length) noexcept
    {
        auto* self = static_cast<FakeDrive*>(context);
        ++self->calls;
        self->lastCommand = command;
        const uint32_t n = uint32_t(std::min<size_t>(length, self->answer.size()));
        std::memcpy(buffer, self->answer.data(), n);
        return n;
    }
};

TEST(ReadAtaIdentity, RecordsTheIdentificationOfASataDrive)
{
    auto infos = NewInfos();
    const uint32_t scsi = kBusTypeScsi;
    SetInfoDword(infos.get(), DI_BUS_TYPE, &scsi);
    FakeDrive drive{IdentifyData::SataDisk().Bytes()};
    uint64_t size = 1;
    ASSERT_TRUE(ReadAtaIdentity(infos.get(), &FakeDrive::Command, &drive, 0, &size));
    EXPECT_EQ(drive.calls, 1);
    EXPECT_EQ(drive.lastCommand, kAtaCmdIdentifyDevice);
    EXPECT_EQ(size, 0x3A386DB0ull * 512);

    EXPECT_EQ(infos->GetInfoSize(DI_IDE_IDENTIFY), 512u);
    EXPECT_EQ(infos->GetInfoSize(DI_IDE_IDENT), kIdeIdentRecordSize);
    IdentityText merged;
    ASSERT_TRUE(ReadIdentityText(infos.get(), DI_IDENTIFY, &merged));
    EXPECT_EQ(merged.product, "Samsung SSD 860 EVO 500GB");
    EXPECT_EQ(merged.serial, "S3Z9NB0K123456");
    EXPECT_EQ(Dword(infos.get(), DI_BUS_TYPE), kBusTypeSata2) << "SCSI gives way to what IDENTIFY finds";

    CInfoBytes geometry(infos.get(), DI_GEOMETRY_DEV);
    ByteReader g(geometry.Data(), geometry.Count());
    EXPECT_EQ(g.ReadU64(), 16383u);
    EXPECT_EQ(g.ReadU32(), 16u);
    EXPECT_EQ(g.ReadU32(), 63u);
    EXPECT_EQ(g.ReadU32(), 512u);
    EXPECT_TRUE(g.Ok());
    EXPECT_EQ(g.Remaining(), 0u);

    // A second pass finds DI_IDE_IDENT and asks the drive nothing.
    EXPECT_FALSE(ReadAtaIdentity(infos.get(), &FakeDrive::Command, &drive, 0, &size));
    EXPECT_EQ(drive.calls, 1);
}

TEST(ReadAtaIdentity, SectorSizeFromTheDriveThenWord117ThenDefault)
{
    IdentifyData d = IdentifyData::SataDisk();
    d.Word(106, 0x5000).Word(117, 2048).Word(118, 0);
    struct Case {
        uint32_t known;
        uint32_t expected;
    };
    for (const Case c : {Case{0, 4096}, Case{2048, 2048}}) {
        auto infos = NewInfos();
        FakeDrive drive{d.Bytes()};
        uint64_t size = 0;
        ASSERT_TRUE(ReadAtaIdentity(infos.get(), &FakeDrive::Command, &drive, c.known, &size));
        EXPECT_EQ(size, 0x3A386DB0ull * c.expected);
        CInfoBytes geometry(infos.get(), DI_GEOMETRY_DEV);
        ByteReader g(geometry.Data(), geometry.Count());
        g.Skip(16);
        EXPECT_EQ(g.ReadU32(), c.expected);
    }
}

TEST(ReadAtaIdentity, NoGeometryWithoutChsWords)
{
    IdentifyData d = IdentifyData::SataDisk();
    d.Word(3, 0);
    auto infos = NewInfos();
    FakeDrive drive{d.Bytes()};
    ASSERT_TRUE(ReadAtaIdentity(infos.get(), &FakeDrive::Command, &drive, 0, nullptr));
    EXPECT_EQ(infos->GetInfoSize(DI_GEOMETRY_DEV), kInfoSizeAbsent);
}

TEST(ReadAtaIdentity, UsesAStoredAnswerWithoutAskingTheDrive)
{
    auto infos = NewInfos();
    const std::vector<uint8_t> bytes = IdentifyData::SataDisk().Bytes();
    infos->SetInfo(DI_IDE_IDENTIFY, CBufRef(bytes.data(), 512), 0, 0);
    FakeDrive drive{{}};
    ASSERT_TRUE(ReadAtaIdentity(infos.get(), &FakeDrive::Command, &drive, 0, nullptr));
    EXPECT_EQ(drive.calls, 0);
    EXPECT_EQ(infos->GetInfoSize(DI_IDE_IDENT), kIdeIdentRecordSize);
}

TEST(ReadAtaIdentity, TruncatedAnswersLeaveNothingBehind)
{
    {
        auto infos = NewInfos();
        FakeDrive drive{IdentifyData::SataDisk().Bytes(300)};
        EXPECT_FALSE(ReadAtaIdentity(infos.get(), &FakeDrive::Command, &drive, 0, nullptr));
        EXPECT_EQ(drive.calls, 1);
        for (InfoId id : {DI_IDE_IDENTIFY, DI_IDENTIFY_IDE, DI_IDE_IDENT, DI_IDENTIFY})
            EXPECT_EQ(infos->GetInfoSize(id), kInfoSizeAbsent);
    }
    {
        auto infos = NewInfos();
        const std::vector<uint8_t> stored = IdentifyData::SataDisk().Bytes(100);
        infos->SetInfo(DI_IDE_IDENTIFY, CBufRef(stored.data(), 100), 0, 0);
        EXPECT_FALSE(ReadAtaIdentity(infos.get(), nullptr, nullptr, 0, nullptr));
        EXPECT_EQ(infos->GetInfoSize(DI_IDE_IDENT), kInfoSizeAbsent);
    }
}

TEST(ReadAtaIdentity, AnotherDeviceOfTheSameEntryIsNotMixedIn)
{
    auto infos = NewInfos();
    StoreDriveIdentity(infos.get(), DI_IDENTIFY_OS, Identity("JMicron", "Generic DISK", "0508", "DD5641988"));
    FakeDrive drive{IdentifyData::SataDisk().Bytes()};
    EXPECT_FALSE(ReadAtaIdentity(infos.get(), &FakeDrive::Command, &drive, 0, nullptr));
    EXPECT_EQ(infos->GetInfoSize(DI_IDENTIFY_IDE), kDriveIdentitySize);
    EXPECT_EQ(infos->GetInfoSize(DI_IDE_IDENT), kInfoSizeAbsent);
    EXPECT_EQ(infos->GetInfoSize(DI_BUS_TYPE), kInfoSizeAbsent);
    IdentityText merged;
    ASSERT_TRUE(ReadIdentityText(infos.get(), DI_IDENTIFY, &merged));
    EXPECT_EQ(merged.vendor, "JMicron");
}

}  // namespace
