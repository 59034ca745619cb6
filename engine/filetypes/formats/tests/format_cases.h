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

// `content` deflated as zlib writes it at `level`: a gzip member, or with
// `windowBits` -15 a raw deflate stream (a ZIP member's data).
inline Bytes GzipMember(const Bytes& content, int level = 9, int windowBits = 16 + 15)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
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

// A header a check is asked about, and whether it passes at a file's head.
struct HeadCase {
    const char* name;
    Bytes head;
    bool passes;
};

// Each case's answer at a file's head, and no pass at a tail: these checks
// judge a file's first bytes only.
template <size_t N>
void ExpectHeadChecks(FileTypeCheckFn check, const HeadCase (&cases)[N])
{
    for (const HeadCase& c : cases) {
        SCOPED_TRACE(c.name);
        FileTypeMatch m;
        EXPECT_EQ(check(CBufRef(c.head.data(), uint32_t(c.head.size())), &m, true), c.passes);
        EXPECT_FALSE(check(CBufRef(c.head.data(), uint32_t(c.head.size())), &m, false)) << "no tail";
    }
}

// A check that states a file's size where the header gives it: each case's
// answer, and the size it states (kUnknownFileSize: none) when it passes.
struct SizedHeadCase {
    const char* name;
    Bytes head;
    bool passes;
    uint64_t size = kUnknownFileSize;
};

template <size_t N>
void ExpectHeadChecksAndSizes(FileTypeCheckFn check, const SizedHeadCase (&cases)[N])
{
    for (const SizedHeadCase& c : cases) {
        SCOPED_TRACE(c.name);
        FileTypeMatch m;
        EXPECT_EQ(check(CBufRef(c.head.data(), uint32_t(c.head.size())), &m, true), c.passes);
        if (c.passes) {
            EXPECT_EQ(m.size, c.size);
        }
        EXPECT_FALSE(check(CBufRef(c.head.data(), uint32_t(c.head.size())), &m, false)) << "no tail";
    }
}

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

// A structure that breaks off keeps the type and leaves the end unknown; a
// header its format does not allow (`refused`) rejects the file (type 0).
inline void ExpectEndUnknown(FileTypeParserCreatorFn create, const Bytes& file, bool refused = false)
{
    Bytes data = file;
    const Bytes after = RandomBytes(40000, 22);
    data.insert(data.end(), after.begin(), after.end());
    const FeedResult r = ExpectSplitInvariant(Maker(create), kType, data);
    EXPECT_EQ(r.answer, kFeedStop);
    EXPECT_EQ(r.fileSize, 0u);
    EXPECT_EQ(r.typeId, refused ? 0u : kType);
    std::unique_ptr<CRFTParser> parser(create(nullptr, CBufRef(), 0));
    parser->Feed(0, CBufRef(static_cast<const void*>(data.data()), uint32_t(data.size())));
    EXPECT_TRUE(parser->endUnknown);
}

// The first `n` bytes of `b`.
inline Bytes Cut(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + ptrdiff_t(n)); }

// A damaged copy: the byte at `at` set to `value`.
inline Bytes Damaged(Bytes b, size_t at, uint8_t value)
{
    b[at] = value;
    return b;
}

struct Damage {
    const char* name;
    Bytes file;
    bool refused = false;  // the damage is in the header: no file
};

inline void ExpectEachEndUnknown(FileTypeParserCreatorFn create, const std::vector<Damage>& cases)
{
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectEndUnknown(create, c.file, c.refused);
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

// An APEv2 tag of one item with its header and footer, as encoders append it.
inline Bytes ApeTag()
{
    const std::string item = "Title";
    Bytes items(8, 0);
    Put32(items, 0, 5);  // the value's length
    items.insert(items.end(), item.begin(), item.end());
    items.push_back(0);
    items.insert(items.end(), {'T', 'o', 'n', 'e'});
    items.push_back('!');
    Bytes b;
    for (bool header : {true, false}) {
        Bytes part(32, 0);
        std::memcpy(part.data(), "APETAGEX", 8);
        Put32(part, 8, 2000);
        Put32(part, 12, uint32_t(items.size() + 32));
        Put32(part, 16, 1);
        Put32(part, 20, 0x80000000u | (header ? 0x20000000u : 0));
        if (!header) b.insert(b.end(), items.begin(), items.end());
        b.insert(b.end(), part.begin(), part.end());
    }
    return b;
}

struct TtaShape {
    uint32_t rate = 22050, samples = 50000;
    uint16_t channels = 1, bits = 16;
    bool tag = true;
    bool headerCrc = true, tableCrc = true;
};

// A True Audio file as its encoder lays it out: the header and its CRC-32,
// the seek table of one size per frame (256/245 seconds of samples) and its
// CRC-32, the frames (random: their content is no part of the length),
// then an APEv2 tag.
inline Bytes Tta(const TtaShape& s)
{
    Bytes b(22, 0);
    std::memcpy(b.data(), "TTA1", 4);
    Put16(b, 4, 1);
    Put16(b, 6, s.channels);
    Put16(b, 8, s.bits);
    Put32(b, 10, s.rate);
    Put32(b, 14, s.samples);
    Put32(b, 18, uint32_t(crc32(0, b.data(), 18)) ^ (s.headerCrc ? 0 : 1));
    const uint32_t frameSamples = s.rate * 256 / 245;
    const uint32_t frames = (s.samples + frameSamples - 1) / frameSamples;
    Bytes table(size_t(frames) * 4 + 4, 0);
    uint32_t data = 0;
    for (uint32_t f = 0; f < frames; ++f) {
        const uint32_t size = 1000 + 313 * f;
        Put32(table, 4 * f, size);
        data += size;
    }
    Put32(table, 4 * frames, uint32_t(crc32(0, table.data(), 4 * frames)) ^ (s.tableCrc ? 0 : 1));
    b.insert(b.end(), table.begin(), table.end());
    const Bytes coded = RandomBytes(data, 17);
    b.insert(b.end(), coded.begin(), coded.end());
    if (s.tag) {
        const Bytes tag = ApeTag();
        b.insert(b.end(), tag.begin(), tag.end());
    }
    return b;
}

struct ApeShape {
    uint16_t version = 3990;
    uint16_t compression = 2000;
    uint32_t frames = 3;
    uint32_t terminating = 0;
    bool tag = true;
};

// A Monkey's Audio file as its encoder lays it out (version 3.98 on): the
// descriptor with the parts' sizes, the header, the seek table (one offset
// a frame), the original WAV header, the frames (random), the original
// file's trailing bytes, then an APEv2 tag. An older version's header
// (before 3.98) states no sizes.
inline Bytes MonkeysAudio(const ApeShape& s)
{
    const uint32_t wav = 44, frameBytes = 30000 + 101 * s.frames;
    Bytes b(52 + 24, 0);
    std::memcpy(b.data(), "MAC ", 4);
    Put16(b, 4, s.version);
    if (s.version < 3980) {
        Put16(b, 6, s.compression);
        Put16(b, 10, 2);      // channels
        Put32(b, 12, 44100);  // rate
        Put32(b, 16, wav);
        Put32(b, 24, s.frames);
        Put32(b, 28, 1000);
        const Bytes rest = RandomBytes(wav + frameBytes, 19);
        b.resize(32);
        b.insert(b.end(), rest.begin(), rest.end());
        return b;
    }
    Put32(b, 8, 52);
    Put32(b, 12, 24);
    Put32(b, 16, 4 * s.frames);
    Put32(b, 20, wav);
    Put32(b, 24, frameBytes);
    Put32(b, 32, s.terminating);
    for (int i = 0; i < 16; ++i) b[size_t(36 + i)] = uint8_t(0x31 * i + 7);  // the MD5
    Put16(b, 52, s.compression);
    Put32(b, 56, 73728);  // blocks per frame
    Put32(b, 60, 5000);   // the last frame's
    Put32(b, 64, s.frames);
    Put16(b, 68, 16);
    Put16(b, 70, 2);
    Put32(b, 72, 44100);
    Bytes table(4 * size_t(s.frames), 0);
    for (uint32_t f = 0; f < s.frames; ++f) Put32(table, 4 * f, 52 + 24 + 4 * s.frames + wav + 9000 * f);
    b.insert(b.end(), table.begin(), table.end());
    const Bytes rest = RandomBytes(wav + frameBytes + s.terminating, 19);
    b.insert(b.end(), rest.begin(), rest.end());
    if (s.tag) {
        const Bytes tag = ApeTag();
        b.insert(b.end(), tag.begin(), tag.end());
    }
    return b;
}

// A Musepack stream version 7 header (and the start of its bit stream).
inline Bytes MusepackHeader(uint8_t version = 0x17, uint32_t frames = 400, uint32_t band = 27, uint32_t lastFrame = 700)
{
    Bytes b = RandomBytes(600, 23);
    std::memcpy(b.data(), "MP+", 3);
    b[3] = version;
    Put32(b, 4, frames);
    Put32(b, 8, band << 24 | 0x00A10000u | 0x7FFF);  // the band, profile 10, link 0, 44.1 kHz, the peak
    Put32(b, 12, 0);
    Put32(b, 16, 0);
    Put32(b, 20, 0x80000000u | lastFrame << 20);
    Put32(b, 24, 0x73000000u);  // the encoder's version
    return b;
}

// A Digital Speech Standard header as a recorder writes it: version 2, the
// author, the start and end times, the codec.
inline Bytes DssHeader(const char* start = "240517093012", const char* end = "240517093544", uint8_t codec = 0)
{
    Bytes b(1024 + 512 * 3, 0xFF);
    const Bytes head = {0x02, 'd', 's', 's'};
    std::copy(head.begin(), head.end(), b.begin());
    std::fill(b.begin() + 4, b.begin() + 0x26, 0);
    std::memcpy(&b[0x0C], "JDOE", 4);
    std::memcpy(&b[0x26], start, 12);
    std::memcpy(&b[0x32], end, 12);
    b[0x2A4] = codec;
    const Bytes speech = RandomBytes(512 * 3, 29);
    std::copy(speech.begin(), speech.end(), b.begin() + 1024);
    return b;
}

}  // namespace format_cases
