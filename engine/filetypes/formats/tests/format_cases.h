// What the tests of each format's length parser share: a file fed whole and
// in pieces, followed by random bytes or by the zeros of free space, ends at
// its length; a damaged one leaves the end unknown (the find falls back to
// the guess).
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "engine/filetypes/file_type.h"
#include "engine/filetypes/tests/feed_support.h"
#include "engine/filetypes/tests/tool_support.h"

namespace format_cases {

// A gzip member of `content` as zlib writes it at `level`.
inline Bytes GzipMember(const Bytes& content, int level = 9)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&z, uLong(content.size())) + 64);
    z.next_in = const_cast<Bytef*>(content.data());
    z.avail_in = uInt(content.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Numbered lines of text: deflate codes them with Huffman tables, which
// random bytes in their place break within a few bytes.
inline Bytes NumberedLines(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "line " + std::to_string(i) + " holds " + std::to_string(i * 7919 % 10007) + " units\n";
    return Bytes(text.begin(), text.end());
}

constexpr uint32_t kType = FileTypeId("TEST");

inline ParserMaker Maker(FileTypeParserCreatorFn create)
{
    return [create] { return create(nullptr, CBufRef(), 0); };
}

inline void ExpectEndsAt(FileTypeParserCreatorFn create, const Bytes& file, uint64_t size)
{
    for (bool zeros : {false, true}) {
        SCOPED_TRACE(zeros ? "zeros after" : "random bytes after");
        Bytes data = file;
        const Bytes after = zeros ? Bytes(40000, 0) : RandomBytes(40000, 21);
        data.insert(data.end(), after.begin(), after.end());
        const FeedResult r = ExpectSplitInvariant(Maker(create), kType, data);
        EXPECT_EQ(r.answer, kFeedEndFound);
        EXPECT_EQ(r.fileSize, size);
        EXPECT_EQ(r.typeId, kType);
    }
}

inline void ExpectEndUnknown(FileTypeParserCreatorFn create, const Bytes& file)
{
    Bytes data = file;
    const Bytes after = RandomBytes(40000, 22);
    data.insert(data.end(), after.begin(), after.end());
    const FeedResult r = ExpectSplitInvariant(Maker(create), kType, data);
    EXPECT_EQ(r.answer, kFeedStop);
    EXPECT_EQ(r.fileSize, 0u);
    EXPECT_EQ(r.typeId, kType);
    std::unique_ptr<CRFTParser> parser(create(nullptr, CBufRef(), 0));
    parser->Feed(0, CBufRef(static_cast<const void*>(data.data()), uint32_t(data.size())));
    EXPECT_TRUE(parser->endUnknown);
}

// A damaged copy: the byte at `at` set to `value`.
inline Bytes Damaged(Bytes b, size_t at, uint8_t value)
{
    b[at] = value;
    return b;
}

struct Damage {
    const char* name;
    Bytes file;
};

inline void ExpectEachEndUnknown(FileTypeParserCreatorFn create, const std::vector<Damage>& cases)
{
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectEndUnknown(create, c.file);
    }
}

inline void Put16(Bytes& b, size_t at, uint32_t v, bool big = false)
{
    b[at + (big ? 1 : 0)] = uint8_t(v);
    b[at + (big ? 0 : 1)] = uint8_t(v >> 8);
}
inline void Put32(Bytes& b, size_t at, uint32_t v, bool big = false)
{
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (big ? 24 - 8 * i : 8 * i));
}
inline void Put64(Bytes& b, size_t at, uint64_t v)
{
    Put32(b, at, uint32_t(v));
    Put32(b, at + 4, uint32_t(v >> 32));
}

}  // namespace format_cases
