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
                             {"another product", Damaged(MakeDocument(4048), 8, 7), true},
                             {"version 5 (no size field)", Damaged(MakeDocument(4048), 10, 0)},
                             {"document area inside the prefix", Damaged(MakeDocument(4048), 5, 0), true},
                             {"size before the document area", beforeDocument},
                         });
}

// The row's check: any version's prefix of a WordPerfect file, none of
// random bytes after the signature (16 GiB of AES-CTR output held this one,
// a 6.36 GB find before the row had a check).
TEST(WordPerfectCheck, APrefixOfTheWordProcessorsFilesOnly)
{
    Bytes version5 = MakeDocument(4048);
    version5[10] = 0;
    Bytes picture = MakeDocument(4048);
    picture[9] = 0x16;
    picture[10] = 1;
    const Bytes random = {0xFF, 'W', 'P', 'C', 0xB7, 0xB4, 0xD0, 0x3E, 0xEB, 0xAF, 0x5D, 0x7A, 0x4B, 0x27, 0xB9, 0x76};
    const HeadCase cases[] = {
        {"version 6", MakeDocument(4048), true},
        {"version 5", version5, true},
        {"a WordPerfect picture", picture, true},
        {"random bytes after the signature", random, false},
        {"another product", Damaged(MakeDocument(4048), 8, 7), false},
        {"no file type", Damaged(MakeDocument(4048), 9, 0), false},
        {"the document area inside the prefix", Damaged(Damaged(MakeDocument(4048), 4, 15), 5, 0), false},
        {"shorter than the prefix", Bytes(version5.begin(), version5.begin() + 15), false},
    };
    ExpectHeadChecks(CheckWordPerfectPrefix, cases);
}

}  // namespace
