// The vectorised text walks against the plain one-character-at-a-time walk:
// every answer must be the same, on random chunks of every mix and on
// chunks made to sit at the edges (the quota's last control character, text
// followed by zeros, the boundary values of each control class).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/filetypes/text_parsers.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Every start (0-17, so each 16-byte lane offset is seen) and every length
// of the chunk, both walks.
void ExpectSameWalks(const Bytes& chunk, const char* what)
{
    for (uint32_t start = 0; start < 18 && start <= chunk.size(); ++start) {
        const uint32_t most = uint32_t(chunk.size()) - start;
        for (uint32_t size = 0; size <= most; size += size < 80 ? 1 : 7) {
            const uint8_t* data = chunk.data() + start;
            ASSERT_EQ(TextPartLength(data, size), PlainTextPartLength(data, size))
                << what << " ansi, start " << start << " size " << size;
            ASSERT_EQ(UnicodeTextPartLength(data, size), PlainUnicodeTextPartLength(data, size))
                << what << " unicode, start " << start << " size " << size;
        }
    }
}

// A random chunk of one of four mixes: uniform bytes, mostly text with a
// few controls, sparse data with many zeros, and little-endian units around
// the control classes.
Bytes RandomChunk(std::mt19937& random, size_t size, int mix)
{
    const uint8_t text[] = "The quick brown fox, 0123456789.\r\n\t";
    const uint16_t units[] = {0x0000, 0x0009, 0x000A, 0x000D, 0x001E, 0x001F, 0x0041,
                              0x33FF, 0x3400, 0x8000, 0xFDFF, 0xFE00, 0xFFFF, 0x0100};
    Bytes chunk(size);
    for (size_t i = 0; i < chunk.size(); ++i) {
        const uint32_t r = random();
        if (mix == 0)
            chunk[i] = uint8_t(r);
        else if (mix == 1)
            chunk[i] = r % 40 == 0 ? uint8_t(r >> 8) % 0x20 : text[(r >> 8) % (sizeof(text) - 1)];
        else if (mix == 2)
            chunk[i] = r % 3 == 0 ? uint8_t(r >> 8) : 0;
    }
    if (mix == 3)
        for (size_t i = 0; i + 1 < chunk.size(); i += 2) {
            const uint16_t u = units[random() % (sizeof(units) / sizeof(units[0]))];
            chunk[i] = uint8_t(u);
            chunk[i + 1] = uint8_t(u >> 8);
        }
    return chunk;
}

TEST(TextPartLength, EqualsThePlainWalkOnRandomChunks)
{
    const uint32_t seed = 2026;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    for (int round = 0; round < 40; ++round) {
        const size_t size = 530 + random() % 64;
        ExpectSameWalks(RandomChunk(random, size, round % 4), "random");
    }
}

TEST(TextPartLength, EqualsThePlainWalkOnCraftedChunks)
{
    struct Case {
        const char* what;
        Bytes chunk;
    };
    std::vector<Case> cases;
    auto text = [](size_t size) {
        Bytes b(size);
        for (size_t i = 0; i < size; ++i) b[i] = uint8_t("Plain words, lines.\r\n"[i % 21]);
        return b;
    };
    // Text whose controls fall on, before and after the quota of a full
    // 512-byte chunk (8), spread or bunched at the end.
    for (uint32_t controls : {7u, 8u, 9u, 10u}) {
        Bytes spread = text(512), bunched = text(512);
        for (uint32_t k = 0; k < controls; ++k) {
            spread[40 + 50 * k] = uint8_t(1 + k);
            bunched[500 - k] = 0x1E;
        }
        cases.push_back({"spread controls", spread});
        cases.push_back({"bunched controls", bunched});
    }
    // Text then zeros (zeros are control characters too), zeros then text,
    // all zeros, a zero after the stop followed by a non-zero byte.
    for (size_t length : {1u, 15u, 16u, 17u, 200u, 503u, 504u, 511u}) {
        Bytes b = text(512);
        for (size_t i = length; i < b.size(); ++i) b[i] = 0;
        cases.push_back({"text then zeros", b});
        Bytes c(512, 0);
        for (size_t i = length; i < c.size(); ++i) c[i] = 'a';
        cases.push_back({"zeros then text", c});
    }
    cases.push_back({"zeros", Bytes(600, 0)});
    Bytes late = text(512);
    for (size_t i = 300; i < 512; ++i) late[i] = 0;
    late[505] = 'x';
    cases.push_back({"a late non-zero byte", late});
    // Each byte value alone in text, and each boundary unit repeated.
    for (uint32_t value = 0; value < 256; ++value) {
        Bytes b = text(96);
        for (size_t i = 3; i < b.size(); i += 5) b[i] = uint8_t(value);
        cases.push_back({"byte value", b});
    }
    for (uint16_t unit : {0x0009, 0x000A, 0x000D, 0x001E, 0x001F, 0x33FF, 0x3400, 0xFDFF, 0xFE00}) {
        Bytes b(160);
        for (size_t i = 0; i + 1 < b.size(); i += 2) {
            const uint16_t u = i % 6 == 0 ? unit : uint16_t(0x0061);
            b[i] = uint8_t(u);
            b[i + 1] = uint8_t(u >> 8);
        }
        cases.push_back({"unit value", b});
    }
    for (const Case& c : cases) ExpectSameWalks(c.chunk, c.what);
}

// The first look of the text checks refuses only what the checks refuse,
// gives the same answer as its plain form, and refuses binary data.
void ExpectSoundRefusals(const Bytes& chunk, const char* what)
{
    for (uint32_t start = 0; start < 18 && start + 500 <= chunk.size(); ++start) {
        const uint8_t* data = chunk.data() + start;
        for (uint32_t size : {uint32_t(chunk.size()) - start, 512u, 511u}) {
            if (size > chunk.size() - start) continue;
            const uint32_t refused = QuickTextRefusals(data, size);
            ASSERT_EQ(refused, PlainQuickTextRefusals(data, size)) << what << ", start " << start << " size " << size;
            FileTypeMatch match;
            const CBufRef span(const_cast<uint8_t*>(data), size);
            if ((refused & kRefusesAnsiText) != 0) {
                ASSERT_FALSE(CheckAnsiText(span, &match, true)) << what << ", start " << start << " size " << size;
            }
            if ((refused & kRefusesUnicodeText) != 0) {
                ASSERT_FALSE(CheckUnicodeText(span, &match, true)) << what << ", start " << start << " size " << size;
            }
        }
    }
}

TEST(QuickTextRefusals, RefuseOnlyWhatTheChecksRefuse)
{
    const uint32_t seed = 2027;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    for (int round = 0; round < 40; ++round) ExpectSoundRefusals(RandomChunk(random, 540, round % 4), "random");

    auto text = [](size_t size) {
        Bytes b(size);
        for (size_t i = 0; i < size; ++i) b[i] = uint8_t("Plain words, lines.\r\n"[i % 21]);
        return b;
    };
    auto wide = [](size_t size, uint16_t unit) {
        Bytes b(size);
        for (size_t i = 0; i + 1 < size; i += 2) {
            const uint16_t u = i % 16 == 0 ? unit : uint16_t(0x0061);
            b[i] = uint8_t(u);
            b[i + 1] = uint8_t(u >> 8);
        }
        return b;
    };
    struct Case {
        const char* what;
        Bytes chunk;
        uint32_t refused;  // at 512 bytes from the start
    };
    std::vector<Case> cases;
    // 8-bit text read as UTF-16 is mostly units of the CJK control range.
    cases.push_back({"text", text(512), kRefusesUnicodeText});
    cases.push_back({"zeros", Bytes(512, 0), kRefusesAnsiText | kRefusesUnicodeText});
    cases.push_back({"erased", Bytes(512, 0xFF), kRefusesAnsiText | kRefusesUnicodeText});
    // The quota (8) of controls in the prefixes, met and passed, at the
    // prefixes' last unit and just past it.
    for (uint32_t controls : {8u, 9u}) {
        for (uint32_t last : {255u, 256u}) {
            Bytes b = text(512);
            for (uint32_t k = 0; k < controls; ++k) b[last - k] = 0x01;
            const bool over = controls > 8 && last < 256;
            cases.push_back({"8-bit controls", b, (over ? kRefusesAnsiText : 0) | kRefusesUnicodeText});
        }
    }
    // Each boundary value of the 8-bit control class as the ninth control.
    for (uint32_t value : {0x00u, 0x08u, 0x09u, 0x0Au, 0x0Bu, 0x0Cu, 0x0Du, 0x0Eu, 0x1Eu, 0x1Fu, 0x7Fu}) {
        Bytes b = text(512);
        for (uint32_t k = 0; k < 8; ++k) b[10 + k] = 0x02;
        b[100] = uint8_t(value);
        const bool control = value <= 0x08 || value == 0x0B || value == 0x0C || (value >= 0x0E && value <= 0x1E);
        cases.push_back({"8-bit value", b, (control ? kRefusesAnsiText : 0) | kRefusesUnicodeText});
    }
    // UTF-16 units of each class, one in 8 units, with 8 more controls: the
    // ninth control of the prefix's 64 units refuses the span.
    for (uint16_t unit : {0x0009, 0x000A, 0x000D, 0x000B, 0x001E, 0x001F, 0x33FF, 0x3400, 0xFDFF, 0xFE00}) {
        Bytes b = wide(512, unit);
        for (uint32_t k = 0; k < 8; ++k) b[2 + 2 * k] = 0x01;
        const bool control =
            (unit <= 0x1E && unit != 0x09 && unit != 0x0A && unit != 0x0D) || (unit >= 0x3400 && unit <= 0xFDFF);
        cases.push_back({"unit value", b, uint32_t(kRefusesAnsiText) | (control ? kRefusesUnicodeText : 0)});
    }
    // Binary data that ends in zeros (as a sector of a short record does)
    // is left to the checks: its stop may lie in the zeros.
    for (size_t zeros : {7u, 8u, 9u}) {
        Bytes b = RandomChunk(random, 512, 0);
        b[0] = 0x01;
        for (size_t i = 512 - zeros; i < 512; ++i) b[i] = 0;
        cases.push_back({"binary then zeros", b, zeros >= 8 ? 0 : kRefusesAnsiText | kRefusesUnicodeText});
    }
    for (const Case& c : cases) {
        EXPECT_EQ(QuickTextRefusals(c.chunk.data(), 512), c.refused) << c.what;
        ExpectSoundRefusals(c.chunk, c.what);
    }
}

TEST(QuickTextRefusals, TurnAwayBinaryData)
{
    std::mt19937 random(2028);
    uint32_t both = 0;
    for (int round = 0; round < 200; ++round) {
        const Bytes chunk = RandomChunk(random, 512, 0);
        both += QuickTextRefusals(chunk.data(), 512) == (kRefusesAnsiText | kRefusesUnicodeText) ? 1 : 0;
    }
    EXPECT_GE(both, 190u);
}

// The text score's counts sixteen bytes at a time against one at a time: the
// features and the odds of every start (each lane offset) and of lengths
// around the vector steps, on bytes drawn mostly from CR, LF, spaces,
// controls, high and top bytes and runs of one byte, so that CR LF pairs,
// lone CRs and LFs, a CR after a pair and doubled bytes fall on every lane
// and across the edges of the sixteen. Long buffers pass the 255 steps a
// lane counts before its sum is taken.
TEST(TextScore, CountsAsOneCharacterAtATime)
{
    const uint8_t alphabet[] = {0x0D, 0x0A, 0x0D, 0x0A, 0x20, 0x20, 'a',  'a',  'b',  0x09, 0x00,
                                0x08, 0x0B, 0x1E, 0x1F, 0x7F, 0x80, 0xEF, 0xF0, 0xFF, '.',  0x0E};
    std::mt19937 random(11);
    auto expectSame = [](const uint8_t* data, uint32_t size, const char* what) {
        uint32_t fast[kTextFeatureCount] = {}, plain[kTextFeatureCount] = {};
        TextOdds fastOdds, plainOdds;
        ComputeTextScore(data, size, &fastOdds, fast, kTextFeatureCount);
        PlainComputeTextScore(data, size, &plainOdds, plain, kTextFeatureCount);
        for (uint32_t f = 0; f < kTextFeatureCount; ++f)
            ASSERT_EQ(fast[f], plain[f]) << what << " size " << size << " feature " << f;
        ASSERT_EQ(fastOdds.n, plainOdds.n) << what << " size " << size;
        ASSERT_EQ(fastOdds.d, plainOdds.d) << what << " size " << size;
    };
    for (int n = 0; n < 40; ++n) {
        Bytes bytes(300);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = i != 0 && random() % 4 == 0 ? bytes[i - 1] : alphabet[random() % sizeof alphabet];
        for (uint32_t start = 0; start < 18; ++start)
            for (uint32_t size = 0; start + size <= bytes.size(); size += size < 60 ? 1 : 13)
                expectSame(bytes.data() + start, size, "random");
    }
    Bytes crlf;
    while (crlf.size() < 10000) {
        const uint8_t piece[] = {'x', 0x0D, 0x0A, 0x0D, 0x0D, 0x0A, 0x0A, ' ', ' ', 0x0D};
        crlf.insert(crlf.end(), piece, piece + sizeof piece);
    }
    for (const uint32_t size : {4079u, 4080u, 4081u, 4097u, 8200u, 10000u}) {
        Bytes text(size);
        for (uint8_t& b : text) b = alphabet[random() % sizeof alphabet];
        expectSame(text.data(), size, "long");
        expectSame(crlf.data(), size, "line ends");
        const Bytes spaces(size, 0x20);
        expectSame(spaces.data(), size, "spaces");  // every lane counts to its limit
    }
}

}  // namespace
