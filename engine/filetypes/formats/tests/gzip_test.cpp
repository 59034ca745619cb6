#include "engine/filetypes/formats/gzip.h"

#include <gtest/gtest.h>

#include "format_cases.h"

namespace {

using namespace format_cases;

// The header's fields as writers set them pass; a reserved flag bit, another
// method or an unknown level mark is no gzip member (random bytes after the
// signature pass one time in a few hundred).
TEST(GzipCheck, OnlyHeadersGzipAllowsPass)
{
    const Bytes member = GzipMember(NumberedLines(100));
    const HeadCase cases[] = {
        {"zlib at level 9", member, true},
        {"zlib at level 1", GzipMember(NumberedLines(100), 1), true},
        {"zlib at level 6", GzipMember(NumberedLines(100), 6), true},
        {"a name and a comment", Damaged(member, 3, 0x18), true},
        {"flags 0xC4", Damaged(member, 3, 0xC4), false},
        {"flag bit 5", Damaged(member, 3, 0x20), false},
        {"method 7", Damaged(member, 2, 7), false},
        {"level mark 3", Damaged(member, 8, 3), false},
        {"a cut header", Bytes(member.begin(), member.begin() + 9), false},
    };
    ExpectHeadChecks(CheckGzipHeader, cases);
}

// Deflate data that breaks off soon after the header (random bytes, a
// header alone) is no member; one that breaks off after kGuessFloor bytes
// (a member whose later sectors another file overwrote) is cut at the
// break, as a guess. Whole or in pieces, the same.
TEST(GzipParser, ABrokenStreamIsNoMemberOrItsDecodedStart)
{
    const Bytes member = GzipMember(NumberedLines(40000));
    Bytes header(member.begin(), member.begin() + 10);
    Bytes overwritten(member.begin(), member.begin() + 60000);
    const Bytes noise = RandomBytes(40000, 6);
    overwritten.insert(overwritten.end(), noise.begin(), noise.end());
    const struct {
        const char* name;
        Bytes file;
        uint32_t type;
        uint64_t atLeast, atMost;  // the size
    } cases[] = {
        {"a header, then random bytes", header, 0, 0, 0},
        {"data damaged at 30", Damaged(member, 30, 0xFF), 0, 0, 0},
        {"data overwritten at 60000", overwritten, kType, 60000 - 8192, 60000 + 16384},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data = c.file;
        const Bytes after = RandomBytes(40000, 22);
        data.insert(data.end(), after.begin(), after.end());
        const FeedResult r = ExpectSplitInvariant(Maker(CreateParserGzip), kType, data);
        EXPECT_EQ(r.answer, kFeedStop);
        EXPECT_EQ(r.typeId, c.type);
        EXPECT_GE(r.fileSize, c.atLeast);
        EXPECT_LE(r.fileSize, c.atMost);
        std::unique_ptr<CRFTParser> parser(CreateParserGzip(nullptr, CBufRef(), 0));
        parser->typeId = kType;
        EXPECT_EQ(parser->Feed(0, Span(data)), kFeedStop);
        EXPECT_EQ(parser->endCut, c.type != 0) << "a guess";
        EXPECT_EQ(parser->Feed(data.size(), Span(after)), kFeedStop) << "stays stopped";
    }
}

}  // namespace
