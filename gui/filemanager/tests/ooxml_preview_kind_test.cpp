// The preview kind of an Office Open XML package by its content types part:
// found wherever the ZIP holds it, stored or deflated, in each of the three
// kinds and their template and macro forms; a ZIP that is damaged, lies
// about its sizes or holds no such part gives no kind.
#include "gui/filemanager/ooxml_preview_kind.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/objects/if_ptr.h"
#include "gui/filemanager/file_manager_tab.h"
#include "engine/scan/tests/scan_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(Bytes& b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

Bytes deflated(const std::string& text)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&stream, uLong(text.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = uInt(text.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

struct Member {
    std::string name;
    std::string text;
};

// A ZIP of the members in order, each deflated (or stored), with its
// central directory and end record.
Bytes zipOf(const std::vector<Member>& members, bool deflate = true)
{
    Bytes zip, directory;
    for (const Member& m : members) {
        const Bytes data = deflate ? deflated(m.text) : Bytes(m.text.begin(), m.text.end());
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(m.text.data()), uInt(m.text.size())));
        const uint32_t offset = uint32_t(zip.size());
        put32(zip, 0x04034b50);
        put16(zip, 20), put16(zip, 0), put16(zip, deflate ? 8 : 0), put32(zip, 0), put32(zip, crc);
        put32(zip, uint32_t(data.size())), put32(zip, uint32_t(m.text.size()));
        put16(zip, uint32_t(m.name.size())), put16(zip, 0);
        zip.insert(zip.end(), m.name.begin(), m.name.end());
        zip.insert(zip.end(), data.begin(), data.end());
        put32(directory, 0x02014b50);
        put16(directory, 20), put16(directory, 20), put16(directory, 0), put16(directory, deflate ? 8 : 0);
        put32(directory, 0), put32(directory, crc), put32(directory, uint32_t(data.size()));
        put32(directory, uint32_t(m.text.size())), put16(directory, uint32_t(m.name.size()));
        put16(directory, 0), put16(directory, 0), put16(directory, 0), put16(directory, 0), put32(directory, 0);
        put32(directory, offset);
        directory.insert(directory.end(), m.name.begin(), m.name.end());
    }
    const uint32_t directoryOffset = uint32_t(zip.size());
    zip.insert(zip.end(), directory.begin(), directory.end());
    put32(zip, 0x06054b50), put16(zip, 0), put16(zip, 0), put16(zip, uint32_t(members.size()));
    put16(zip, uint32_t(members.size())), put32(zip, uint32_t(directory.size())), put32(zip, directoryOffset);
    put16(zip, 0);
    return zip;
}

std::string contentTypes(const std::string& mainType)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/docProps/app.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
           "<Override PartName=\"/main.xml\" ContentType=\"application/" +
           mainType + "\"/></Types>";
}

PreviewKind kindOf(const Bytes& bytes)
{
    if_ptr<IRIO> io(new scan_tests::CTestIo(bytes));
    return ooxmlPreviewKind(io.get());
}

const std::string kDocx = "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";

TEST(OoxmlPreviewKind, TheContentTypesPartWhereverItLies)
{
    struct Case {
        const char* what;
        std::string mainType;
        PreviewKind kind;
    };
    const Case cases[] = {
        {"document", kDocx, kPreviewDocx},
        {"document template", "vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml", kPreviewDocx},
        {"macro document", "vnd.ms-word.document.macroEnabled.main+xml", kPreviewDocx},
        {"workbook", "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml", kPreviewXlsx},
        {"macro workbook", "vnd.ms-excel.sheet.macroEnabled.main+xml", kPreviewXlsx},
        {"presentation", "vnd.openxmlformats-officedocument.presentationml.presentation.main+xml", kPreviewPptx},
        {"slide show", "vnd.openxmlformats-officedocument.presentationml.slideshow.main+xml", kPreviewPptx},
        {"binary workbook", "vnd.ms-excel.sheet.binary.macroEnabled.main", kPreviewUnknown},
        {"no main part", "vnd.openxmlformats-officedocument.theme+xml", kPreviewUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Member types{"[Content_Types].xml", contentTypes(c.mainType)};
        const Member rels{"_rels/.rels", "<Relationships/>"};
        const Member main{"main.xml", std::string(3000, 'x')};
        // First, last and between, deflated and stored.
        for (bool deflate : {true, false}) {
            EXPECT_EQ(kindOf(zipOf({types, rels, main}, deflate)), c.kind);
            EXPECT_EQ(kindOf(zipOf({main, rels, types}, deflate)), c.kind);
            EXPECT_EQ(kindOf(zipOf({rels, types, main}, deflate)), c.kind);
        }
    }
}

TEST(OoxmlPreviewKind, DamagedOrOtherZipsGiveNoKind)
{
    const Member types{"[Content_Types].xml", contentTypes(kDocx)};
    const Member main{"word/document.xml", std::string(5000, 'w')};
    const Bytes good = zipOf({main, types});
    ASSERT_EQ(kindOf(good), kPreviewDocx);
    // The end record's directory offset (its last 6 bytes hold the size,
    // offset and comment length) moved past the file, its size made huge.
    Bytes farOffset = good;
    farOffset[farOffset.size() - 6] = 0xFF, farOffset[farOffset.size() - 3] = 0x7F;
    Bytes hugeSize = good;
    hugeSize[hugeSize.size() - 7] = 0x7F;
    Bytes cut(good.begin(), good.begin() + good.size() / 2);
    Bytes notZip = good;
    notZip[0] = 'Q';
    Bytes corrupt = good;
    // The deflated part's first bytes, after the second local header.
    corrupt[good.size() / 2 + 40] ^= 0xFF;
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"directory past the end", farOffset},
        {"directory size beyond the file", hugeSize},
        {"cut in half", cut},
        {"no local header first", notZip},
        {"no content types part", zipOf({main, {"[Content_Types].xm", contentTypes(kDocx)}})},
        {"content types not XML", zipOf({main, {"[Content_Types].xml", "<Types><Override ContentType="}})},
        {"empty", Bytes()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kindOf(c.bytes), kPreviewUnknown);
    }
    // A damaged deflate stream gives no kind or the kind, never a crash.
    const PreviewKind damaged = kindOf(corrupt);
    EXPECT_TRUE(damaged == kPreviewUnknown || damaged == kPreviewDocx);
    EXPECT_EQ(ooxmlPreviewKind(nullptr), kPreviewUnknown);
}

// The file manager's choice of viewer: a package whose ZIP its signature
// does not type (the content types part last, no document properties) is
// previewed as the document it is, not opened in the hex viewer.
TEST(OoxmlPreviewKind, TheFileManagersChoiceOfViewer)
{
    const struct {
        const char* what;
        std::string mainPart;
        std::string mainType;
        PreviewKind kind;
    } cases[] = {
        {"document", "word/document.xml", kDocx, kPreviewDocx},
        {"workbook", "xl/workbook.xml", "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml", kPreviewXlsx},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes zip = zipOf({{c.mainPart, std::string(4000, 'w')},
                                 {"_rels/.rels", "<Relationships/>"},
                                 {"[Content_Types].xml", contentTypes(c.mainType)}});
        if_ptr<IRIO> io(new scan_tests::CTestIo(zip));
        EXPECT_EQ(previewKindOfFile(io.get()), c.kind);
    }
}

}  // namespace
