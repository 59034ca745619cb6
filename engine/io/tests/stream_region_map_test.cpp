#include "engine/io/stream_region_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/objects/dyn_infos.h"
#include "engine/runtime/byte_writer.h"
#include "engine/runtime/typed_array.h"

namespace {

std::vector<uint8_t> Block(const StreamRegionMap& map)
{
    std::vector<uint8_t> bytes(size_t(map.Serialize(nullptr, 0)));
    map.Serialize(bytes.data(), bytes.size());
    return bytes;
}

// A map of two streams: the unnamed data with kind-17 regions, a named
// stream with one kind-8 region.
void Fill(StreamRegionMap& map)
{
    IoRegionsByKind* data = map.FindOrAdd(StreamKey::Make(128, u""));
    ASSERT_NE(data, nullptr);
    data->Add(17, IoRegion{0, 512});
    data->Add(17, IoRegion{4096, 512});
    IoRegionsByKind* named = map.FindOrAdd(StreamKey::Make(128, u"x"));
    ASSERT_NE(named, nullptr);
    named->Add(8, IoRegion{100, 20});
    named->Add(17, IoRegion{200, 10});
}

TEST(StreamKey, NamesAreCutAndCompareByKindAndName)
{
    std::u16string longName(300, u'n');
    const StreamKey cut = StreamKey::Make(128, longName.c_str());
    EXPECT_EQ(cut.NameLength(), 127u);
    EXPECT_EQ(cut.name[127], 0);
    EXPECT_TRUE(StreamKey::Make(128, u"ab") == StreamKey::Make(128, u"abc", 2));
    EXPECT_FALSE(StreamKey::Make(128, u"ab") == StreamKey::Make(129, u"ab"));
    EXPECT_FALSE(StreamKey::Make(128, u"ab") == StreamKey::Make(128, u"aB"));
    // The bucket rule: the kind XOR every unit.
    EXPECT_EQ(StreamKeyHashRule::Hash(StreamKey::Make(128, u"ab")), 128u ^ u'a' ^ u'b');
}

TEST(StreamRegionMap, SizesFollowTheFormat)
{
    StreamRegionMap empty;
    EXPECT_EQ(empty.Serialize(nullptr, 0), 4u);
    const std::vector<uint8_t> emptyBlock = Block(empty);
    EXPECT_EQ(emptyBlock, (std::vector<uint8_t>{0, 0, 0, 0}));

    StreamRegionMap map;
    Fill(map);
    // 4 + (14 + one list of 2 regions) + (14 + 2 units + two lists of 1).
    EXPECT_EQ(map.Serialize(nullptr, 0), 4u + (14 + 8 + 32) + (14 + 2 + 2 * (8 + 16)));
    uint8_t small[3] = {0xAA, 0xAA, 0xAA};
    EXPECT_EQ(map.Serialize(small, sizeof small), map.Serialize(nullptr, 0));
    EXPECT_EQ(small[0], 0xAA);
}

TEST(StreamRegionMap, BlockRoundTripsByteForByte)
{
    StreamRegionMap map;
    Fill(map);
    const std::vector<uint8_t> block = Block(map);
    StreamRegionMap copy;
    ASSERT_TRUE(copy.Parse(block.data(), block.size()));
    EXPECT_EQ(Block(copy), block);
    const IoRegionsByKind* data = copy.Find(StreamKey::Make(128, u""));
    ASSERT_NE(data, nullptr);
    ASSERT_NE(data->Find(17), nullptr);
    EXPECT_EQ(data->Find(17)->Count(), 2u);
    EXPECT_EQ(data->Find(17)->At(1).start, 4096);

    StreamRegionMap viaCopy;
    ASSERT_TRUE(viaCopy.CopyFrom(map));
    EXPECT_EQ(Block(viaCopy), block);
}

// A buffer one byte short gets the entries that fit, never half of one.
TEST(StreamRegionMap, ShortBufferGetsWholeEntriesOnly)
{
    StreamRegionMap map;
    Fill(map);
    const std::vector<uint8_t> block = Block(map);
    std::vector<uint8_t> shortBuffer(block.size() - 1, 0xEE);
    EXPECT_EQ(map.Serialize(shortBuffer.data(), shortBuffer.size()), block.size());
    // The count and the first entry in bucket order are there, the rest untouched.
    size_t firstEntry = 0;
    {
        StreamRegionCursor cursor;
        ASSERT_TRUE(map.Next(cursor));
        firstEntry = 14 + 2 * cursor.key.NameLength();
        for (uint32_t i = 0; i < cursor.value->Count(); ++i) firstEntry += 8 + 16 * cursor.value->ListAt(i).Count();
    }
    EXPECT_TRUE(std::equal(block.begin(), block.begin() + 4 + long(firstEntry), shortBuffer.begin()));
    EXPECT_EQ(shortBuffer[4 + firstEntry], 0xEE);
}

// Hostile blocks are refused, never read past their end.
TEST(StreamRegionMap, RefusesBrokenBlocks)
{
    StreamRegionMap map;
    Fill(map);
    const std::vector<uint8_t> good = Block(map);

    auto withNameLength = [&](uint32_t length) {
        CTypedArray<> bytes;
        ByteWriter writer(bytes);
        writer.WriteU32(1);
        writer.WriteU32(128);
        writer.WriteU32(length);
        writer.WriteU32(0);
        writer.WriteU16(0);
        return std::vector<uint8_t>(bytes.Data(), bytes.Data() + bytes.Count());
    };
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"three bytes", {1, 0, 0}},
        {"name length 0", withNameLength(0)},
        {"name past the end", withNameLength(2)},
        {"last region past the end", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"stream count larger than the streams",
         [&] {
             std::vector<uint8_t> b = good;
             b[0] = 3;
             return b;
         }()},
        {"region count that does not fit",
         [&] {
             std::vector<uint8_t> b = good;
             // the first list's region count of the first entry
             const uint32_t nameUnits = b[8] | b[9] << 8;
             const size_t at = 4 + 12 + 2 * nameUnits + 4;
             b[at] = b[at + 1] = b[at + 2] = b[at + 3] = 0xFF;
             return b;
         }()},
    };
    for (const auto& c : cases) {
        StreamRegionMap parsed;
        EXPECT_FALSE(parsed.Parse(c.bytes.data(), c.bytes.size())) << c.what;
    }
    StreamRegionMap parsed;
    EXPECT_TRUE(parsed.Parse(good.data(), good.size()));
}

TEST(StreamRegionMap, NextVisitsEveryStreamOnce)
{
    StreamRegionMap empty;
    StreamRegionCursor none;
    EXPECT_FALSE(empty.Next(none));
    EXPECT_TRUE(none.started);

    StreamRegionMap map;
    Fill(map);
    StreamRegionCursor cursor;
    int seen = 0;
    bool sawNamed = false;
    while (map.Next(cursor)) {
        ++seen;
        sawNamed |= cursor.key == StreamKey::Make(128, u"x");
        EXPECT_NE(cursor.value, nullptr);
    }
    EXPECT_EQ(seen, 2);
    EXPECT_TRUE(sawNamed);
    EXPECT_FALSE(map.Next(cursor));
}

TEST(StreamRegionMap, InfoRoundTrip)
{
    StreamRegionMap map;
    Fill(map);
    IRInfosRW* infos = CreateDynInfos();
    ASSERT_NE(infos, nullptr);
    const InfoId id = MakeInfoId("ROPI", 0x73);
    EXPECT_TRUE(map.WriteToInfo(infos, id));
    StreamRegionMap read;
    EXPECT_TRUE(read.ReadFromInfo(infos, id));
    EXPECT_EQ(Block(read), Block(map));
    EXPECT_FALSE(read.ReadFromInfo(infos, MakeInfoId("ROPI", 0x74)));
    infos->Release();
}

}  // namespace
