#include "viewer/converters/office_drawing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/converters/tests/converter_test_support.h"

using namespace converter_test;

namespace {

struct Seen {
    std::vector<std::string> names;
    std::vector<int32_t> references;
    std::vector<std::string> texts;
};

DrawingCallbacks Recording(Seen& seen)
{
    DrawingCallbacks c;
    c.user = &seen;
    c.pictureName = [](void* u, const std::string& n) { static_cast<Seen*>(u)->names.push_back(n); };
    c.pictureReference = [](void* u, int32_t i) { static_cast<Seen*>(u)->references.push_back(i); };
    c.text = [](void* u, const std::string& t) { static_cast<Seen*>(u)->texts.push_back(t); };
    return c;
}

// A blip record: UIDs and tag of `prefix` bytes, then the picture.
Bytes Blip(uint16_t type, uint16_t instance, size_t prefix, const Bytes& picture)
{
    Bytes body(prefix, 0xEE);
    Append(body, picture);
    return Record(0, instance, type, body);
}

// A file blip store entry holding the blip.
Bytes StoreEntry(const Bytes& blip, uint8_t nameLength = 0)
{
    Bytes body(36, 0);
    body[33] = nameLength;
    body.insert(body.end(), nameLength, 'n');
    Append(body, blip);
    return Record(2, 0, 0xF007, body);
}

Bytes Properties(const std::vector<std::pair<uint16_t, uint32_t>>& properties)
{
    Bytes body;
    for (auto [id, value] : properties) {
        Put16(body, id);
        Put32(body, value);
    }
    return Record(3, static_cast<uint16_t>(properties.size()), 0xF00B, body);
}

}  // namespace

TEST(PictureWriter, NamesBlipsAndSkipsTheirUidsAndTag)
{
    const std::string folder = ScratchFolder("pictures");
    const Bytes png = {0x89, 'P', 'N', 'G', 1, 2, 3};
    const Bytes bmp = {'B', 'M', 9, 9};
    struct Case {
        uint16_t type, instance;
        size_t prefix;
        Bytes picture;
        const char* name;
    } cases[] = {
        {0xF01E, 0x6E1, 33, png, "img1.png"},                                        // a second UID: 16 + 16 + tag
        {0xF01E, 0x6E0, 17, png, "img2.png"}, {0xF01D, 0x46A, 17, bmp, "img3.bmp"},  // a JPEG blip that is a bitmap
        {0xF01F, 0x7A9, 33, png, "img4.dib"}, {0xF01A, 0x3D4, 17, png, "img5"},      // metafiles get no extension
    };
    Bytes store;
    for (const Case& c : cases) Append(store, StoreEntry(Blip(c.type, c.instance, c.prefix, c.picture)));
    Seen seen;
    ResetPictureWriter(folder);
    WalkBlipStore(store.data(), store.size(), Recording(seen));
    FinishPictureWriter();
    ASSERT_EQ(seen.names.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(seen.names[i], cases[i].name);
        EXPECT_EQ(ReadBytes(folder + "/" + cases[i].name), cases[i].picture) << cases[i].name;
    }
}

TEST(PictureWriter, APictureGoesOnInTheNextRecord)
{
    const std::string folder = ScratchFolder("split");
    Bytes picture(5000);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<unsigned char>(i * 7);
    const Bytes store = StoreEntry(Blip(0xF01E, 0x6E0, 17, picture), 4);
    // Cut in the middle of the picture, as a drawing group record and its
    // continuation would be.
    const size_t cut = 2000;
    Seen seen;
    ResetPictureWriter(folder);
    WalkBlipStore(store.data(), cut, Recording(seen));
    WalkBlipStore(store.data() + cut, store.size() - cut, Recording(seen));
    FinishPictureWriter();
    EXPECT_EQ(seen.names, std::vector<std::string>{"img1.png"});
    EXPECT_EQ(ReadBytes(folder + "/img1.png"), picture);
}

TEST(WalkDrawing, ReportsPictureReferencesAndTexts)
{
    Bytes shape = Record(0xF, 0, 0xF004, Properties({{0x4104, 1}, {0x0104, 3}, {0x8104, 9}, {0x0105, 2}, {0x0104, 0}}));
    Bytes text;
    Put16(text, 'H');
    Put16(text, 'i');
    Append(shape, Record(0xF, 0, 0xF00D, Record(0, 0, 0x0FA0, text)));
    Bytes longBytes(2000, 'x');
    Append(shape, Record(0, 0, 0x0FA8, longBytes));
    const Bytes drawing = Record(0xF, 0, 0xF002, Record(0xF, 0, 0xF003, shape));
    Seen seen;
    WalkDrawing(drawing.data(), drawing.size(), Recording(seen));
    // Bit 15 set (0x8104) is no blip reference; 0x4104 (bit 14) still is.
    EXPECT_EQ(seen.references, (std::vector<int32_t>{0, 2, -1}));
    ASSERT_EQ(seen.texts.size(), 2u);
    EXPECT_EQ(seen.texts[0], "Hi");
    EXPECT_EQ(seen.texts[1], std::string(1023, 'x'));
}

TEST(WalkDrawing, HostileLengthsAndDepthEndTheWalk)
{
    // Containers nested far deeper than 64: the walk stops, no stack spent.
    Bytes nested = Properties({{0x0104, 1}});
    for (int i = 0; i < 5000; ++i) nested = Record(0xF, 0, 0xF003, nested);
    Seen seen;
    WalkDrawing(nested.data(), nested.size(), Recording(seen));
    EXPECT_TRUE(seen.references.empty());

    // A property table claiming more properties and bytes than it has.
    Bytes table = Properties({{0x0104, 5}});
    table[0] = 0xF3;
    table[1] = 0xFF;  // instance 0xFFF
    table[4] = 0xFF;
    table[5] = 0xFF;  // length far beyond the data
    WalkDrawing(table.data(), table.size(), Recording(seen));
    EXPECT_EQ(seen.references, std::vector<int32_t>{4});

    // A store entry whose name length points past the data.
    const std::string folder = ScratchFolder("hostile");
    ResetPictureWriter(folder);
    Bytes entry = StoreEntry(Blip(0xF01E, 0x6E0, 17, Bytes(10, 1)));
    entry[8 + 33] = 0xFF;
    WalkBlipStore(entry.data(), entry.size(), Recording(seen));
    Bytes shortEntry = Record(2, 0, 0xF007, Bytes(20, 0));
    WalkBlipStore(shortEntry.data(), shortEntry.size(), Recording(seen));
    FinishPictureWriter();
    EXPECT_TRUE(seen.names.empty());
}
