/*
 * Compares the RAID 6 parity, syndrome and recovery routines with a stripe whose P and Q are
 * worked out one byte at a time. Buffers are passed as a pointer list in the order data, P, Q, and
 * the tests spoil some of them, call a routine and compare the whole stripe. The suite runs twice,
 * with shuffle instructions allowed and forbidden; that switch is global, so the fixture sets it
 * before a test and allows shuffles again afterwards.
 */
#include "engine/drives/raid_gf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/drives/tests/raid_set_images.h"

using namespace raid_test;

namespace {

// Data buffers of a pseudo-random pattern, then P and Q computed byte by
// byte with the bit-serial multiplication.
struct Stripe {
    std::vector<std::vector<uint8_t>> buffers;  // data..., P, Q
    // Points into this object's own buffers. The implicit copy would leave a copied stripe
    // pointing at the source's memory, so a copy has to rebuild the list before use.
    std::vector<uint8_t*> list;

    // P and Q start at zero because the loops below accumulate into them with XOR. The same
    // arguments give the same bytes, which lets a test build two equal stripes.
    Stripe(uint32_t dataCount, uint32_t length, uint32_t seed) : buffers(dataCount + 2, std::vector<uint8_t>(length, 0))
    {
        uint32_t x = seed * 2654435761u + 1;
        for (uint32_t d = 0; d < dataCount; ++d) {
            for (uint8_t& byte : buffers[d]) {
                x = x * 1103515245u + 12345u;
                // Takes bits 16 to 23, since the low bits of such a generator repeat after short
                // periods.
                byte = uint8_t(x >> 16);
            }
        }
        for (uint32_t d = 0; d < dataCount; ++d) {
            // P is the plain XOR; Q first multiplies data buffer d by 2 to the power d in the
            // field, so buffers 0, 1 and 2 are weighted 1, 2 and 4.
            const uint8_t coefficient = GfPower2(d);
            for (uint32_t k = 0; k < length; ++k) {
                buffers[dataCount][k] ^= buffers[d][k];
                buffers[dataCount + 1][k] ^= GfMultiply(coefficient, buffers[d][k]);
            }
        }
        for (auto& buffer : buffers) list.push_back(buffer.data());
    }
    uint32_t Count() const { return uint32_t(list.size()); }
};

class RaidGf : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        SetRaidGfShuffleAllowed(GetParam());
#if defined(__x86_64__)
        // Makes sure that the two runs really take different paths; on other processors this is
        // not checked.
        ASSERT_EQ(RaidGfShuffleInUse(), GetParam());  // every x86-64 processor of this decade has them
#endif
    }
    void TearDown() override { SetRaidGfShuffleAllowed(true); }
};

// Lengths that end inside the 16- and 32-byte steps and cross the
// routines' 4096-byte slices.
const uint32_t kLengths[] = {8, 24, 40, 4096, 4096 + 8, 3 * 4096 + 56};
const uint32_t kDataCounts[] = {2, 3, 4, 7};

TEST_P(RaidGf, SyndromeAndParityMatchTheBytewiseField)
{
    for (uint32_t length : kLengths) {
        for (uint32_t dataCount : kDataCounts) {
            const Stripe want(dataCount, length, length + dataCount);
            Stripe got(dataCount, length, length + dataCount);
            // Junk in P and Q exposes a routine that leaves them alone or XORs into their old
            // contents.
            std::memset(got.list[dataCount], 0x5A, length);
            std::memset(got.list[dataCount + 1], 0xA5, length);
            ASSERT_TRUE(RaidGenSyndrome(got.list.data(), got.Count(), length));
            EXPECT_EQ(got.buffers, want.buffers) << length << " bytes, " << dataCount << " data";
            std::memset(got.list[dataCount], 0x5A, length);
            // The count stops at P: with three data buffers, four are passed, and Q has to stay as
            // it was.
            ASSERT_TRUE(RaidXorParity(got.list.data(), dataCount + 1, length));
            EXPECT_EQ(got.buffers, want.buffers) << length << " bytes, " << dataCount << " data";
        }
    }
}

TEST_P(RaidGf, RecoveriesRebuildTheLostBuffers)
{
    for (uint32_t length : kLengths) {
        for (uint32_t dataCount : kDataCounts) {
            const Stripe want(dataCount, length, 7 * length + dataCount);
            for (uint32_t a = 0; a < dataCount; ++a) {
                Stripe got = want;
                // The copied list still points into the constant stripe, so it is rebuilt before
                // anything is overwritten.
                got.list.clear();
                for (auto& buffer : got.buffers) got.list.push_back(buffer.data());
                std::memset(got.list[a], 0x33, length);
                std::memset(got.list[dataCount], 0xCC, length);
                ASSERT_TRUE(RaidRecoverDataAndP(got.list.data(), got.Count(), length, a));
                EXPECT_EQ(got.buffers, want.buffers) << length << " bytes, data " << a << " and P";
                // Each pair starts from the buffers the previous recovery restored. b begins at a
                // + 1 because the routine requires a < b.
                for (uint32_t b = a + 1; b < dataCount; ++b) {
                    std::memset(got.list[a], 0x11, length);
                    std::memset(got.list[b], 0xEE, length);
                    ASSERT_TRUE(RaidRecoverTwoData(got.list.data(), got.Count(), length, a, b));
                    EXPECT_EQ(got.buffers, want.buffers) << length << " bytes, data " << a << " and " << b;
                }
            }
        }
    }
}

TEST_P(RaidGf, UnusableArgumentsChangeNothing)
{
    Stripe stripe(3, 16, 1);
    const auto before = stripe.buffers;
    uint8_t* withNull[] = {stripe.list[0], nullptr, stripe.list[2], stripe.list[3], stripe.list[4]};
    struct Case {
        const char* name;
        bool answer;
    };
    // The calls run while this table is initialised, before the comparison with the saved buffers.
    // With three data buffers, indexes 0 to 2 are data and 3 is P; length 12 is refused because it
    // is not a multiple of 8.
    const Case cases[] = {
        {"null list", RaidGenSyndrome(nullptr, 5, 16)},
        {"null buffer", RaidGenSyndrome(withNull, 5, 16)},
        {"length 0", RaidXorParity(stripe.list.data(), 4, 0)},
        {"length 12", RaidRecoverTwoData(stripe.list.data(), 5, 12, 0, 1)},
        {"three buffers", RaidGenSyndrome(stripe.list.data(), 3, 16)},
        {"one buffer", RaidXorParity(stripe.list.data(), 1, 16)},
        {"b not data", RaidRecoverTwoData(stripe.list.data(), 5, 16, 0, 3)},
        {"a after b", RaidRecoverTwoData(stripe.list.data(), 5, 16, 2, 1)},
        {"a not data", RaidRecoverDataAndP(stripe.list.data(), 5, 16, 3)},
    };
    for (const Case& c : cases) EXPECT_FALSE(c.answer) << c.name;
    EXPECT_EQ(stripe.buffers, before);
}

INSTANTIATE_TEST_SUITE_P(Paths, RaidGf, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    // These names become part of the test name, where GoogleTest does not accept spaces or
    // punctuation such as dashes.
    return std::string(info.param ? "Shuffles" : "Tables");
});

}  // namespace
