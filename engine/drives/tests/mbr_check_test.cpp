// Error points and verdicts of MBR sectors.
#include "engine/drives/mbr_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Runs hand-built partition tables through the sector check and compares the entry count, error
// points, signature flag and both verdicts. The default entry is one the check finds nothing wrong
// with, and the cases change single aspects of it, so the points can be traced to that change. A
// second test covers blank, short and null input.
struct RawEntry {
    uint8_t boot = 0;
    uint8_t startSector = 1, startCyl = 0, type = 0x07, endSector = 63, endCyl = 10;
    uint32_t first = 2048, count = 100000;
};

// At most four entries fit: 0x1BE + 4 * 16 = 0x1FE, where the signature starts. The head bytes 1
// and 5 stay 0, and the 32-bit fields are copied in host order, which matches the disk format on a
// little-endian machine.
std::vector<uint8_t> Sector(const std::vector<RawEntry>& entries, bool signature = true)
{
    std::vector<uint8_t> s(512, 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        uint8_t* e = s.data() + 0x1BE + i * 16;
        const RawEntry& r = entries[i];
        e[0] = r.boot;
        e[2] = r.startSector;
        e[3] = r.startCyl;
        e[4] = r.type;
        e[6] = r.endSector;
        e[7] = r.endCyl;
        std::memcpy(e + 8, &r.first, 4);
        std::memcpy(e + 12, &r.count, 4);
    }
    if (signature) {
        s[0x1FE] = 0x55;
        s[0x1FF] = 0xAA;
    }
    return s;
}

TEST(CheckMbrSector, PointsAndVerdicts)
{
    RawEntry sound;
    RawEntry overlapping = sound;
    // Starts inside the sound entry's 2048 to 102048 but ends at 150000, below the disk's 200000,
    // so the overlap alone costs points.
    overlapping.first = 50000;
    RawEntry zeroChs = sound;
    zeroChs.startSector = 0;
    zeroChs.endSector = 0;
    RawEntry badBoot = sound;
    badBoot.boot = 0x12;
    RawEntry pastEnd = sound;
    pastEnd.count = 300000;
    RawEntry backwards = sound;
    backwards.startCyl = 20;
    RawEntry atZero = sound;
    atZero.first = 0;
    RawEntry noType = sound;
    noType.type = 0;
    struct Case {
        const char* what;
        std::vector<RawEntry> entries;
        bool signature;
        uint32_t entriesUsed, points;
        bool lax, strict;
    } cases[] = {
        {"one sound entry", {sound}, true, 1, 0, true, true},
        {"signature only", {}, true, 0, 0, true, true},
        {"two overlapping entries", {sound, overlapping}, true, 2, 3, true, true},
        {"no signature, CHS sector numbers 0", {zeroChs}, false, 1, 4, true, false},
        {"odd boot indicator", {badBoot}, true, 1, 1, true, true},
        {"past the disk end", {pastEnd}, true, 1, 3, true, true},
        {"end cylinder below start", {backwards}, true, 1, 2, true, true},
        {"first sector 0", {atZero}, true, 1, 3, true, true},
        {"count without type", {noType}, true, 1, 1, true, true},
        {"too many points", {atZero, zeroChs, pastEnd}, true, 3, 3 + 4 + 3 + 3 * 3, false, false},
    };
    // The last case adds up to 19: 3 for first sector 0, 4 for the zero CHS sectors, 3 for the end
    // at 302048, and 3 for each of the three overlapping pairs.
    for (const Case& c : cases) {
        std::vector<uint8_t> s = Sector(c.entries, c.signature);
        MbrCheckResult r{};
        ASSERT_TRUE(CheckMbrSector(s.data(), 512, 200000, &r)) << c.what;
        EXPECT_EQ(r.entryCount, c.entriesUsed) << c.what;
        EXPECT_EQ(r.errorPoints, c.points) << c.what;
        EXPECT_EQ(MbrSectorVerdict(r, false), c.lax) << c.what;
        EXPECT_EQ(MbrSectorVerdict(r, true), c.strict) << c.what;
        EXPECT_EQ((r.flags & kMbrHasSignature) != 0, c.signature) << c.what;
    }
}

TEST(CheckMbrSector, EmptyAndShortSectors)
{
    std::vector<uint8_t> zeros(512, 0);
    // Starts with nonzero fields, so the zero entry count below shows that the check wrote the
    // result.
    MbrCheckResult r{1, 1, 1};
    ASSERT_TRUE(CheckMbrSector(zeros.data(), 512, 0xFFFFFFFF, &r));
    EXPECT_EQ(r.entryCount, 0u);
    EXPECT_FALSE(MbrSectorVerdict(r, false));
    EXPECT_FALSE(CheckMbrSector(zeros.data(), 511, 0xFFFFFFFF, &r));
    EXPECT_EQ(r.flags + r.entryCount + r.errorPoints, 0u);
    EXPECT_FALSE(CheckMbrSector(nullptr, 512, 0xFFFFFFFF, &r));
    // One nonzero byte in the disk signature field is enough for its flag; the equality also shows
    // that no boot signature is reported.
    zeros[0x1B8] = 1;
    ASSERT_TRUE(CheckMbrSector(zeros.data(), 512, 0xFFFFFFFF, &r));
    EXPECT_EQ(r.flags, kMbrHasDiskSignature);
}

}  // namespace
