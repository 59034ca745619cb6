/*
 * Round-trips synthetic streams through the Panasonic and Sony raw decoders: two encoders write a
 * bit stream from chosen field values or pixel sums, and the tests check the decoder's status and
 * how much it consumed. Streams are also given in small pieces, with a value out of range, or with
 * a column too few. The RW2 test wraps a Panasonic image in a TIFF directory and goes through
 * CRTiffParser instead of calling the decoder. An encoder object keeps its output and bit position
 * after Encode, so each image needs a fresh one.
 */
#include "engine/filetypes/camera_raw.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "engine/filetypes/tiff_parser.h"
#include "feed_support.h"

namespace {

TEST(PanasonicRaw, DimensionCorrections)
{
    // Both results can depend on the height as well as the width: 4060 wide gives 3982 visible
    // columns at height 2250 but 4018 at 3000. The last row has a width that needs no correction
    // and comes back unchanged.
    struct Case {
        uint16_t w, h, visible, height;
    } cases[] = {
        {3724, 2450, 3668, 2448}, {3724, 2000, 3668, 2000}, {3170, 3000, 3096, 2326}, {3690, 2801, 3672, 2760},
        {3690, 2900, 3672, 2897}, {4060, 2250, 3982, 2250}, {4060, 3000, 4018, 3000}, {4508, 100, 4429, 94},
        {4330, 3000, 4248, 2961}, {3330, 2490, 3291, 2470}, {1000, 50, 1000, 50},
    };
    for (const Case& c : cases) {
        uint16_t visible = 0, height = 0;
        AdjustPanasonicDimensions(c.w, c.h, &visible, &height);
        EXPECT_EQ(visible, c.visible) << c.w;
        EXPECT_EQ(height, c.height) << c.w << "x" << c.h;
    }
}

// An encoder of the Panasonic bit stream, written from the format's rules:
// bits are taken from the end of each 0x4000-byte block backwards, 16-bit
// little-endian words at byte (position >> 3) XOR 0x3FF0, and each block is
// stored with its halves swapped at 0x2008.
class PanasonicEncoder {
public:
    using Choice = std::function<uint32_t(int row, int column, int field)>;  // field: 0 shift, 1 z, 2 low, 3 d

    Bytes Encode(int width, int height, const Choice& choose)
    {
        for (int row = 0; row < height; ++row) {
            uint32_t nonZero[2] = {0, 0};
            for (int c = 0; c < width; ++c) {
                // A full group of 14 pixels takes 128 bits whatever the values: 14 * 8, four 2-bit
                // shifts, and one 4-bit low part for each of the two column parities. So a
                // 0x4000-byte block holds 1024 groups, and 3724 columns (266 groups) by 4 rows
                // need 1064 groups, which is two blocks.
                const int i = c % 14, j = i % 2;
                if (i == 0) nonZero[0] = nonZero[1] = 0;
                if (i % 3 == 2) Put(2, choose(row, c, 0));
                if (nonZero[j] != 0) {
                    Put(8, choose(row, c, 3));
                } else {
                    nonZero[j] = choose(row, c, 1);
                    Put(8, nonZero[j]);
                    // A parity that is still zero at its last pixel (i of 12 or 13) sends its low
                    // bits anyway, which keeps the group at 128 bits.
                    if (nonZero[j] != 0 || i > 11) Put(4, choose(row, c, 2));
                }
            }
        }
        Flush();
        return m_out;
    }

private:
    void Put(uint32_t count, uint32_t value)
    {
        // Position 0 means either nothing written yet or a block just filled. The full block is
        // flushed only when another value arrives, so an image ending exactly on a block boundary
        // gets no extra empty block from the Flush in Encode.
        if (m_bits == 0) {
            if (m_started) Flush();
            m_started = true;
        }
        // The position counts down modulo 0x20000, the bits of one block. The first 8-bit value
        // goes to 0x1FFF8, byte 0x3FFF, which the XOR turns into byte 0x0F: groups follow each
        // other upwards, each filled from its last byte down.
        m_bits = (m_bits - count) & 0x1FFFF;
        const uint32_t byte = (m_bits >> 3) ^ 0x3FF0, shift = m_bits & 7;
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t bit = (value >> k) & 1, at = byte * 8 + shift + k;
            if (at >= 0x4000 * 8) {
                ASSERT_EQ(bit, 0u) << "a bit past the block must be zero";
                continue;
            }
            m_block[at / 8] = uint8_t((m_block[at / 8] & ~(1u << (at % 8))) | bit << (at % 8));
        }
    }
    void Flush()
    {
        // The tail of 0x1FF8 bytes goes out first, so the block's byte 0 is stored at offset
        // 0x1FF8. A partly filled block is written whole, its unused bytes zero.
        m_out.insert(m_out.end(), m_block.begin() + 0x2008, m_block.end());
        m_out.insert(m_out.end(), m_block.begin(), m_block.begin() + 0x2008);
        std::fill(m_block.begin(), m_block.end(), 0);
    }
    std::vector<uint8_t> m_block = std::vector<uint8_t>(0x4000, 0);
    Bytes m_out;
    uint32_t m_bits = 0;
    bool m_started = false;
};

// Makes the pixel at (0, column) 4603: z 255 with low bits 15 there, then a
// shift of 2 and a step of 255 two columns on.
PanasonicEncoder::Choice BadPixelAt(int column)
{
    // The first value is 255 * 16 + 15 = 4095, and the step adds (255 - 128) * 4 = 508, giving
    // 4603. The column must start a group of 14 or be another place where a shift is sent two
    // columns later; 0 and 3668 (14 * 262) both are.
    return [column](int row, int c, int field) -> uint32_t {
        if (row != 0) return 0;
        if (c == column && field == 1) return 255;
        if (c == column && field == 2) return 15;
        if (c == column + 2 && field == 0) return 2;
        if (c == column + 2 && field == 3) return 255;
        return 0;
    };
}

TEST(PanasonicRaw, WholeImagesInPiecesAndValuesOutOfRange)
{
    PanasonicEncoder encoder;
    const Bytes image = encoder.Encode(3724, 4, [](int, int c, int field) -> uint32_t {
        return field == 1 ? uint32_t(c % 5) : field == 2 ? uint32_t(c % 16) : 0;
    });
    ASSERT_EQ(image.size() % 0x4000, 0u);
    PanasonicRawDecoder whole;
    whole.Init(3724, 4);
    EXPECT_EQ(whole.visibleWidth, 3668);
    RawResult r = whole.Validate(image.data(), uint32_t(image.size()));
    EXPECT_EQ(r.status, kRawDone);
    EXPECT_EQ(r.consumed, image.size());

    // In pieces: each call is given the data from where the last one stopped;
    // a buffer ending inside a block counts the whole blocks only.
    PanasonicRawDecoder pieces;
    pieces.Init(3724, 4);
    uint32_t done = 0;
    r = {kRawMoreData, 0};
    // The data offered grows to 5000, 12000, 19000, 26000 and then all 32768 bytes, less what was
    // consumed. The first block can be taken at 19000 and the second only at the end. The break
    // below stops the loop if the decoder keeps asking for more.
    for (uint32_t available = 5000; r.status == kRawMoreData; available += 7000) {
        const uint32_t size = std::min<uint32_t>(available, uint32_t(image.size())) - done;
        r = pieces.Validate(image.data() + done, size);
        EXPECT_EQ(r.consumed % 0x4000, 0u);
        done += r.consumed;
        if (available > image.size() + 0x8000) break;
    }
    EXPECT_EQ(r.status, kRawDone);
    EXPECT_EQ(done, image.size());

    // Visible columns are 0 to 3667, so the same excess value is an error at the left edge but
    // ignored from column 3668 on.
    for (const auto& [column, status] : std::map<int, uint32_t>{{0, kRawInvalid}, {3668, kRawDone}}) {
        PanasonicEncoder bad;
        const Bytes data = bad.Encode(3724, 4, BadPixelAt(column));
        PanasonicRawDecoder d;
        d.Init(3724, 4);
        EXPECT_EQ(d.Validate(data.data(), uint32_t(data.size())).status, status) << "column " << column;
    }
}

// The RW2 route: a TIFF directory with the sensor size (tags 2 and 3) and
// the raw data offset (tag 280); the file ends where the image is complete.
TEST(PanasonicRaw, Rw2FileEndsAfterItsImage)
{
    PanasonicEncoder encoder;
    const Bytes image = encoder.Encode(3724, 6, [](int, int c, int field) -> uint32_t {
        return field == 1 ? uint32_t(c % 3) : field == 2 ? 7u : 0u;
    });
    Bytes file = {'I', 'I', 'U', 0, 8, 0, 0, 0};
    auto put16 = [&](uint32_t v) { file.insert(file.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    auto put32 = [&](uint32_t v) {
        file.insert(file.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    };
    put16(3);
    // Header, entry count, three 12-byte entries and the next-directory offset put the image at
    // byte 50.
    const uint32_t dataAt = 8 + 2 + 36 + 4;
    for (auto [tag, value] : std::vector<std::pair<uint32_t, uint32_t>>{{2, 3724}, {3, 6}, {280, dataAt}}) {
        put16(tag);
        put16(tag == 280 ? 4 : 3);
        put32(1);
        put32(value);
    }
    put32(0);
    file.insert(file.end(), image.begin(), image.end());
    const size_t size = file.size();
    // The filler is longer than the two-block image, so a decoder that ran past the end would
    // still find data to read.
    file.resize(size + 0x9000, 0x77);
    const ParserMaker make = [] { return new CRTiffParser(false); };
    const FeedResult r = ExpectSplitInvariant(make, FileTypeId("_RW2"), file, 8, 6);
    EXPECT_EQ(r.answer, kFeedEndFound);
    EXPECT_EQ(r.fileSize, size);
    EXPECT_EQ(r.typeId, FileTypeId("_RW2"));
}

// An encoder of the Sony A100 stream: per pixel a code for the number of
// difference bits, then the difference, most significant bit first.
class SonyEncoder {
public:
    Bytes Encode(int width, int height, const std::function<int(int)>& sums)
    {
        static const uint16_t kCodes[] = {0x0F11, 0x0F10, 0x0E0F, 0x0D0E, 0x0C0D, 0x0B0C, 0x0A0B, 0x090A, 0x0809,
                                          0x0708, 0x0607, 0x0506, 0x0405, 0x0304, 0x0303, 0x0300, 0x0202, 0x0201};
        uint32_t start = 0;
        // The high byte is the code length and the low byte the number of difference bits. Codes
        // are handed out in order from a 15-bit space, which keeps them prefix-free: the last
        // entry, 0x0201, starts at 0x6000, and 0x6000 >> 13 gives the code 11 for one-bit
        // differences.
        for (uint16_t code : kCodes) {
            m_codes[code & 0xFF] = {start >> (15 - (code >> 8)), code >> 8};
            start += 0x8000u >> (code >> 8);
        }
        int previous = 0, index = 0;
        for (int column = width - 1; column >= 0; --column)
            for (int row = 0; row <= height; row += 2) {
                // Even rows come first, then odd ones: height 6 gives 0, 2, 4, 1, 3, 5. The switch
                // needs an even height, since an odd one is never equal to row.
                if (row == height) row = 1;
                const int sum = sums(index++);
                const int diff = sum - previous;
                previous = sum;
                uint32_t length = 0;
                for (int magnitude = diff < 0 ? -diff : diff; magnitude != 0; magnitude >>= 1) ++length;
                // The table ends at 17 bits, so neighbouring sums must differ by less than 1 <<
                // 17.
                const auto [bits, codeLength] = m_codes[length];
                Put(bits, codeLength);
                // A negative difference is stored with its top bit clear: 5 is 101, while -5
                // becomes -5 + 8 - 1 = 2, or 010.
                if (length != 0) Put(uint32_t(diff > 0 ? diff : diff + (1 << length) - 1), length);
            }
        while (m_count % 8 != 0) Put(0, 1);
        m_out.resize(m_out.size() + 4, 0);
        return m_out;
    }

private:
    void Put(uint32_t value, uint32_t count)
    {
        for (uint32_t k = count; k-- > 0;) {
            if (m_count % 8 == 0) m_out.push_back(0);
            m_out.back() |= uint8_t(((value >> k) & 1) << (7 - m_count % 8));
            ++m_count;
        }
    }
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> m_codes;
    Bytes m_out;
    uint64_t m_count = 0;
};

TEST(SonyRaw, DecodesTheWholeImageInPieces)
{
    // Sums follow stream order, not position. They rise by 37 and drop from 3996 to 33 at index
    // 109, so a 12-bit negative difference is covered too.
    const auto sums = [](int i) { return (i * 37) % 4000; };
    SonyEncoder encoder;
    const Bytes image = encoder.Encode(21, 6, sums);  // 20 columns plus the A100's one
    SonyRawDecoder whole;
    // Init takes the height first here, unlike the Panasonic decoder's.
    whole.Init(6, 20, true);
    EXPECT_EQ(whole.width, 21);
    const RawResult r = whole.Validate(image.data(), uint32_t(image.size()));
    EXPECT_EQ(r.status, kRawDone);
    EXPECT_GE(r.consumed + 4, image.size() - 4);

    // Consumed bytes are not offered again, so the decoder must carry a code or difference split
    // between calls; one-byte pieces force that.
    for (uint32_t piece : {1u, 3u, 17u, 64u}) {
        SonyRawDecoder d;
        d.Init(6, 20, true);
        uint32_t at = 0;
        RawResult p{kRawMoreData, 0};
        while (p.status == kRawMoreData && at < image.size()) {
            const uint32_t size = std::min<uint32_t>(piece, uint32_t(image.size()) - at);
            p = d.Validate(image.data() + at, size);
            if (p.status == kRawMoreData) {
                EXPECT_EQ(p.consumed, size) << "all the data given is taken";
            }
            at += size;
        }
        EXPECT_EQ(p.status, kRawDone) << piece;
    }

    SonyRawDecoder narrow;
    narrow.Init(6, 20, false);
    SonyEncoder short_;
    const Bytes fewer = short_.Encode(20, 6, sums);
    EXPECT_EQ(narrow.Validate(fewer.data(), uint32_t(fewer.size())).status, kRawDone);
    SonyRawDecoder a100;
    a100.Init(6, 20, true);
    // Six pixels are missing, and the zero padding cannot supply them: 32 zero bits make just one
    // 17-bit difference. Only completion is ruled out, not which other status comes back.
    EXPECT_NE(a100.Validate(fewer.data(), uint32_t(fewer.size())).status, kRawDone) << "the A100 has one column more";

    SonyEncoder negative;
    // Index 3 takes the running sum from 100 to -1, and a sum below zero must be rejected.
    const Bytes below = negative.Encode(4, 4, [](int i) { return i == 3 ? -1 : 100; });
    SonyRawDecoder d;
    d.Init(4, 4, false);
    EXPECT_EQ(d.Validate(below.data(), uint32_t(below.size())).status, kRawInvalid);
}

}  // namespace
