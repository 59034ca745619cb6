// What the tests of each format's length parser share: a file fed whole and
// in pieces, followed by random bytes or by the zeros of free space, ends at
// its length; a damaged one leaves the end unknown (the find falls back to
// the guess).
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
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

struct NsvShape {
    bool sizeKnown = true;
    uint32_t frames = 6;
    uint32_t metadata = 40, tocRoom = 8, tocUsed = 6;
    bool frameAfterHeader = true;
};

// A Nullsoft video as its writer lays it out: the header with its metadata
// and table of contents, then frames of a long sync (with the formats and
// picture) and of the short one, each with its video and audio parts (the
// coded bytes random: their content is no part of the length).
inline Bytes Nsv(const NsvShape& s)
{
    const uint32_t header = 28 + s.metadata + 4 * s.tocRoom;
    Bytes b(header, 0);
    std::memcpy(b.data(), "NSVf", 4);
    Put32(b, 4, header);
    Put32(b, 12, 4000);  // milliseconds
    Put32(b, 16, s.metadata);
    Put32(b, 20, s.tocRoom);
    Put32(b, 24, s.tocUsed);
    for (uint32_t i = 0; i < s.metadata; ++i) b[28 + i] = uint8_t('A' + i % 26);
    for (uint32_t f = 0; f < s.frames; ++f) {
        const uint32_t video = 3000 + 97 * f, audio = f % 2 == 0 ? 418 : 0;
        Bytes frame;
        if (f % 3 == 0) {
            frame = Bytes(19, 0);
            std::memcpy(frame.data(), "NSVsVP62MP3 ", 12);
            Put16(frame, 12, 320);
            Put16(frame, 14, 240);
            frame[16] = 30;
        } else {
            frame = {0xEF, 0xBE};
        }
        const uint32_t aux = f == 1 ? 1 : 0;  // an auxiliary chunk counted in the video part
        frame.push_back(uint8_t(aux | (video << 4)));
        frame.push_back(uint8_t(video >> 4));
        frame.push_back(uint8_t(video >> 12));
        frame.push_back(uint8_t(audio));
        frame.push_back(uint8_t(audio >> 8));
        const Bytes coded = RandomBytes(video + audio, 11 + f);
        frame.insert(frame.end(), coded.begin(), coded.end());
        if (f == 0 && !s.frameAfterHeader) std::memcpy(frame.data(), "XXXX", 4);
        b.insert(b.end(), frame.begin(), frame.end());
    }
    Put32(b, 8, s.sizeKnown ? uint32_t(b.size()) : 0xFFFFFFFFu);
    return b;
}

struct NeoShape {
    uint32_t width = 48, height = 40, frames = 12;
    bool big = true;  // the Atari's byte order
    uint32_t sizeExtra = 10;
};

// A NEOchrome animation as the grabber saves it: the header, then each
// frame's screen memory (random: its content is no part of the length).
inline Bytes Neochrome(const NeoShape& s)
{
    Bytes b(22, 0);
    const uint8_t magic[4] = {0xEA, 0xEB, 0xBE, 0xBA};
    std::memcpy(b.data(), magic, 4);
    Put16(b, 4, s.width, s.big);
    Put16(b, 6, s.height, s.big);
    Put16(b, 8, s.width * s.height + s.sizeExtra, s.big);
    Put16(b, 10, 15, s.big);  // x: a multiple of 16, less 1
    Put16(b, 12, 19, s.big);
    Put16(b, 14, s.frames, s.big);
    Put16(b, 16, 4, s.big);  // vblanks between frames
    const Bytes frames = RandomBytes(uint64_t(s.width) * s.height * s.frames, 5);
    b.insert(b.end(), frames.begin(), frames.end());
    return b;
}

}  // namespace format_cases
