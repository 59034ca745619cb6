/*
 * Builds small archives by hand, opens them as image data and checks the object table: how it is
 * found, sorted, searched, extended and written back. An archive ends with a locator frame that
 * names the offset and length of the table frame, so loading runs from the end backwards. The
 * reader or builder owns the MemoryArchive it is given, while the byte vector belongs to the test
 * and can be inspected after the object is deleted.
 */
#include <cstring>
#include <vector>

#include "engine/images/framed_image_data.h"
#include "engine/images/tests/framed_object_helpers.h"
#include "engine/images/tests/memory_archive.h"
#include <gtest/gtest.h>

using namespace img_test;

namespace {

const uint8_t kNoKey[40] = {};

// Packs one table entry of 20 bytes: offset in bytes 0 to 7, then length, object number and kind
// in 4 bytes each. The kind takes a full 32-bit field although readers hand it back as a uint8_t.
std::vector<uint8_t> Entry(uint64_t offset, uint32_t length, uint32_t number, uint32_t kind)
{
    std::vector<uint8_t> e(20);
    std::memcpy(e.data(), &offset, 8);
    std::memcpy(e.data() + 8, &length, 4);
    std::memcpy(e.data() + 12, &number, 4);
    std::memcpy(e.data() + 16, &kind, 4);
    return e;
}

// An archive of some filler, a table frame with the payload and a locator.
std::vector<uint8_t> ArchiveWithTable(const std::vector<uint8_t>& table, uint8_t tableType = 8, uint8_t locatorType = 3,
                                      int locatorExtra = 0)
{
    MemoryImgIO io;
    // The filler keeps the table away from offset 0, so a locator offset that was ignored or left
    // zero would not find it.
    WriteOne(&io, 0, std::vector<uint8_t>(40, 7), 0x98);
    const uint64_t at = io.bytes.size();
    const uint32_t length = WriteOne(&io, 0, table, tableType);
    // A locator with a CRC parameter and 4 bytes fewer keeps its 24 bytes.
    std::vector<uint8_t> locator(12, 0);
    std::memcpy(locator.data(), &at, 8);
    std::memcpy(locator.data() + 8, &length, 4);
    // With locatorExtra -4 the payload shrinks from 12 to 8 bytes while the CRC parameter adds 4,
    // so the frame is still 12 + 4 + 8 = 24 bytes long and only the payload size is wrong.
    locator.resize(size_t(12 + locatorExtra));
    WriteOne(&io, locatorExtra == -4 ? FRAME_F_CRC32 : 0, locator, locatorType);
    return io.bytes;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct LoadCase {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t code;
};

TEST(FramedImageData, DamagedTablesEndInTheirStatus)
{
    // A locator for one byte at offset 0, in an archive that holds nothing except the locator
    // itself.
    std::vector<uint8_t> locatorOnly(12, 0);
    const uint32_t one = 1;
    std::memcpy(locatorOnly.data() + 8, &one, 4);
    MemoryImgIO lonely;
    WriteOne(&lonely, 0, locatorOnly, 3);
    // Each case breaks one rule: 23 bytes are one short of a locator frame, and 19 bytes of table
    // are one short of a single entry.
    const LoadCase cases[] = {
        {"shorter than a locator", std::vector<uint8_t>(23, 0), kImageDataTooShort},
        {"only a locator naming a table", lonely.bytes, kImageDataTableOutside},
        {"nineteen bytes of table", ArchiveWithTable(std::vector<uint8_t>(19, 1)), kImageDataEmptyTable},
        {"table of another type", ArchiveWithTable(Entry(0, 1, 1, 0x98), 9), kImageDataWrongType},
        {"last frame not a locator", ArchiveWithTable(Entry(0, 1, 1, 0x98), 8, 4), kImageDataWrongType},
        {"locator payload of 8 bytes", ArchiveWithTable(Entry(0, 1, 1, 0x98), 8, 3, -4), kImageDataBadLocator},
    };
    for (const LoadCase& c : cases) {
        std::vector<uint8_t> bytes = c.bytes;
        ImgStatus status;
        EXPECT_EQ(CreateImageDataReader(&status, new MemoryArchive(&bytes), kNoKey), nullptr) << c.name;
        EXPECT_EQ(status.code, c.code) << c.name << std::hex << " " << status.code;
    }
    ImgStatus status;
    EXPECT_EQ(CreateImageDataReader(&status, nullptr, kNoKey), nullptr);
    EXPECT_EQ(status.code, kImageDataNoArchive);
    EXPECT_EQ(CreateImageDataBuilder(&status, nullptr, kNoKey), nullptr);
    EXPECT_EQ(status.code, kImageBuilderNoArchive);
}

TEST(FramedImageData, EntriesAreSortedByNumberAndSevenBitKindKeepingFileOrder)
{
    // The low seven bits of the kind are the sort key, so 0x90 and 0x10 both count as 16 and tie
    // for object 7. Sorted by number the order becomes 2, 5, 7, 7.
    std::vector<uint8_t> table =
        Concat({Entry(100, 10, 7, 0x90), Entry(200, 20, 7, 0x10), Entry(300, 30, 5, 0x92), Entry(400, 40, 2, 0x98)});
    table.resize(table.size() + 10);  // a short remainder is ignored
    std::vector<uint8_t> bytes = ArchiveWithTable(table);
    ImgStatus status;
    CRFramedImageDataReaderImp* data = CreateImageDataReader(&status, new MemoryArchive(&bytes), kNoKey);
    ASSERT_NE(data, nullptr) << std::hex << status.code;
    EXPECT_EQ(data->GetDataKind(), 3u);
    EXPECT_EQ(data->GetLoadedEntryCount(), 4u);
    EXPECT_EQ(data->GetLoadedMaxObjectNumber(), 7u);
    EXPECT_EQ(data->GetMaxObjectNumber(), 7u);
    const uint32_t first = data->FindEntry(7, 16);
    ASSERT_NE(first, kNoImageEntry);
    ImageFrameLocation where;
    uint32_t number = 0;
    uint8_t kind = 0;
    ASSERT_TRUE(data->GetEntry(first, &where, &number, &kind));
    EXPECT_EQ(where.offset, 100u) << "equal keys keep their file order";
    // The top bit is left out of the search but kept in the stored entry.
    EXPECT_EQ(kind, 0x90);
    ASSERT_TRUE(data->GetEntry(0, &where, &number, &kind));
    EXPECT_EQ(number, 2u);
    EXPECT_TRUE(data->LocateObject(5, 18, &where));
    EXPECT_EQ(where.length, 30u);
    // Object 5 exists only with kind 0x92, which is 18 without its top bit, so number and kind
    // must both match.
    EXPECT_FALSE(data->LocateObject(5, 16, &where));
    EXPECT_EQ(data->FindEntry(8, 16), kNoImageEntry);
    EXPECT_EQ(data->AddEntry(9, 0x90, {1, 1}), kNoImageEntry) << "a reader adds nothing";
    EXPECT_FALSE(data->RemoveEntry(0));
    data->WriteObjectTable(&status);
    EXPECT_EQ(status.code, kImageDataNotSupported);
    delete data;
}

TEST(FramedImageData, ABuilderStartsEmptyAddsRemovesAndWritesTheTableOnce)
{
    std::vector<uint8_t> bytes;
    ImgStatus status;
    auto* archive = new MemoryArchive(&bytes);
    CRFramedImageDataBuilderImp* builder = CreateImageDataBuilder(&status, archive, kNoKey);
    ASSERT_NE(builder, nullptr) << std::hex << status.code;
    EXPECT_EQ(builder->GetMaxObjectNumber(), 0u);
    // With nothing loaded the loaded maximum is 0xFFFFFFFF, whereas the overall maximum is 0.
    EXPECT_EQ(builder->GetLoadedMaxObjectNumber(), 0xFFFFFFFFu);
    builder->WriteObjectTable(&status);
    EXPECT_EQ(status.code, 0u);
    EXPECT_EQ(archive->GetSize(), 0u) << "nothing written";
    EXPECT_EQ(archive->finishCalls, 0u) << "and the archive is not finished";
    // Even a write that stored nothing closes the builder, so the table can be written once per
    // builder.
    builder->WriteObjectTable(&status);
    EXPECT_EQ(status.code, kImgStatusClosed);
    delete builder;

    // A fresh builder with entries: the table goes to the end of the data.
    bytes.clear();
    archive = new MemoryArchive(&bytes);
    builder = CreateImageDataBuilder(&status, archive, kNoKey);
    ImgStatus ignored;
    const uint8_t filler[100] = {};
    archive->Append(filler, sizeof filler, &ignored);
    EXPECT_EQ(builder->AddEntry(9, 0x98, {0, 50}), 0u);
    EXPECT_EQ(builder->AddEntry(3, 0x90, {50, 50}), 1u);
    EXPECT_EQ(builder->GetMaxObjectNumber(), 9u);
    EXPECT_EQ(builder->GetEntryCount(), 2u);
    // Both entries were added, none loaded, so the loaded count is 0 and GetEntry refuses index 0
    // although GetEntryCount is 2.
    EXPECT_FALSE(builder->GetEntry(builder->GetLoadedEntryCount(), nullptr, nullptr, nullptr));
    builder->WriteObjectTable(&status);
    EXPECT_EQ(status.code, 0u);
    EXPECT_EQ(archive->finishCalls, 1u);
    delete builder;

    const std::vector<FrameSeen> frames = ListFramesAfter(bytes, 100);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].type, 8);
    // A 12-byte frame header and two entries of 20 bytes.
    EXPECT_EQ(frames[0].length, 12u + 40u);
    EXPECT_EQ(frames[1].type, 3);
    EXPECT_EQ(frames[1].offset + frames[1].length, bytes.size());
    EXPECT_EQ(frames[1].length, 24u);
    uint64_t named;
    // The locator payload follows its 12-byte header directly, as the frame has no parameters, and
    // begins with the table offset.
    std::memcpy(&named, bytes.data() + frames[1].offset + 12, 8);
    EXPECT_EQ(named, frames[0].offset);

    // Continuing that archive: the loaded entries are sorted; removing a
    // loaded one lowers the loaded count, an added one does not.
    archive = new MemoryArchive(&bytes);
    builder = CreateImageDataBuilder(&status, archive, kNoKey);
    ASSERT_NE(builder, nullptr);
    EXPECT_EQ(builder->GetLoadedEntryCount(), 2u);
    EXPECT_EQ(builder->GetMaxObjectNumber(), 9u);
    uint32_t number = 0;
    // Object 3 was added second but comes first after loading, because loading sorts.
    builder->GetEntry(0, nullptr, &number, nullptr);
    EXPECT_EQ(number, 3u);
    // An added entry is placed behind the two loaded ones, so removing index 2 leaves the loaded
    // count alone.
    EXPECT_EQ(builder->AddEntry(11, 0x91, {1, 2}), 2u);
    EXPECT_TRUE(builder->RemoveEntry(2));
    EXPECT_EQ(builder->GetLoadedEntryCount(), 2u);
    EXPECT_TRUE(builder->RemoveEntry(1));
    EXPECT_EQ(builder->GetLoadedEntryCount(), 1u);
    EXPECT_FALSE(builder->RemoveEntry(5));
    delete builder;
}

}  // namespace
