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

TEST(TextPartLength, EqualsThePlainWalkOnRandomChunks)
{
    const uint32_t seed = 2026;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    // Mixes: uniform bytes, mostly text with a few controls, sparse data
    // with many zeros, and little-endian units around the control classes.
    const uint8_t text[] = "The quick brown fox, 0123456789.\r\n\t";
    const uint16_t units[] = {0x0000, 0x0009, 0x000A, 0x000D, 0x001E, 0x001F, 0x0041,
                              0x33FF, 0x3400, 0x8000, 0xFDFF, 0xFE00, 0xFFFF, 0x0100};
    for (int round = 0; round < 40; ++round) {
        Bytes chunk(530 + random() % 64);
        const int mix = round % 4;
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
        ExpectSameWalks(chunk, "random");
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

}  // namespace
