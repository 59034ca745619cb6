#include "engine/filetypes/formats/wordperfect.h"

#include <gtest/gtest.h>

#include "format_cases.h"

namespace {

using namespace format_cases;

// A WordPerfect 6 prefix: the document area after 0x200 bytes of packets,
// the file's size at 0x14.
Bytes MakeDocument(uint32_t size)
{
    Bytes b = RandomBytes(size, 9);
    const uint8_t head[] = {0xFF, 'W', 'P', 'C'};
    for (int i = 0; i < 4; ++i) b[size_t(i)] = head[i];
    Put32(b, 4, 0x200);
    b[8] = 1;     // WordPerfect
    b[9] = 0x0A;  // a document
    b[10] = 2;    // version 6 and later
    b[11] = 0;
    Put32(b, 0x14, size);
    return b;
}

TEST(WordPerfectLength, TheSizeFieldEndsTheFile)
{
    for (uint32_t size : {4048u, 70000u}) {
        SCOPED_TRACE(size);
        ExpectEndsAt(CreateParserWordPerfect, MakeDocument(size), size);
    }
}

TEST(WordPerfectLength, APrefixWithoutASoundSizeLeavesTheEndUnknown)
{
    Bytes beforeDocument = MakeDocument(4048);
    Put32(beforeDocument, 0x14, 0x100);
    ExpectEachEndUnknown(CreateParserWordPerfect,
                         {
                             {"another product", Damaged(MakeDocument(4048), 8, 7)},
                             {"version 5 (no size field)", Damaged(MakeDocument(4048), 10, 0)},
                             {"document area inside the prefix", Damaged(MakeDocument(4048), 5, 0)},
                             {"size before the document area", beforeDocument},
                         });
}

}  // namespace
