/*
 * Tests the cache that keeps a window of neighbouring 512-byte units, up to 16 of them, between a
 * data file and its readers. They check where the window lies after each request, which reads pass
 * it by, and what is returned at the object's end, after a short read or after a write.
 */
#include "gui/hexview/unit_cache.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/objects/if_ptr.h"
#include "gui/hexview/data_file.h"
#include "gui/hexview/tests/hexview_test_io.h"

using HEXView::screenbuffer::CDataFile;
using hexview_test::CTestIo;

namespace {

// Byte i of the object holds the low 8 bits of i * 7, so expected values can be computed from the
// offset alone.
class UnitCacheTest : public ::testing::Test {
protected:
    void make(int64_t size)
    {
        io.attach(CTestIo::make(size, true));
        io->makeDense(static_cast<size_t>(size));
        for (int64_t i = 0; i < size; ++i) io->fill(i, {static_cast<uint8_t>(i * 7)});
        file = std::make_unique<CDataFile>(io.get(), nullptr, 0, "x", 512, 0);
        cache = std::make_unique<CUnitCache>(file.get());
    }
    if_ptr<CTestIo> io;
    std::unique_ptr<CDataFile> file;
    std::unique_ptr<CUnitCache> cache;
};

// The window grows while old and new units fit into 16 and slides otherwise. From 91..106, asking
// for 80 gives 80..95, which still shares 91..95. Asking for 120 shares nothing with 80..95, so
// the window starts again with that single unit.
TEST_F(UnitCacheTest, TheWindowMovesWithTheRequests)
{
    make(512 * 200);
    struct Step {
        int64_t unit;
        int64_t first;
        int32_t count;
    };
    const Step steps[] = {{100, 100, 1}, {90, 90, 11},  {105, 90, 16}, {106, 91, 16}, {91, 91, 16},
                          {80, 80, 16},  {120, 120, 1}, {100, 100, 1}, {100, 100, 1}};
    for (const Step& s : steps) {
        const int64_t before = io->readCalls;
        EXPECT_EQ(cache->byteAt(s.unit * 512 + 3), static_cast<uint8_t>((s.unit * 512 + 3) * 7));
        EXPECT_EQ(cache->firstUnit(), s.first) << s.unit;
        EXPECT_EQ(cache->cachedCount(), s.count) << s.unit;
        // Only the units that join the window are read.
        EXPECT_LE(io->readCalls - before, 16);
    }
    // Every cached unit holds its own bytes after all the moves.
    for (int64_t u = cache->firstUnit(); u < cache->firstUnit() + cache->cachedCount(); ++u)
        EXPECT_EQ(cache->byteAt(u * 512 + 511), static_cast<uint8_t>((u * 512 + 511) * 7));
}

TEST_F(UnitCacheTest, ReadsCrossUnitsBypassLongRangesAndEndAtTheObject)
{
    make(512 * 40 + 100);
    std::vector<uint8_t> out(9000, 0xEE);
    // Bytes 1020 to 1029 lie on both sides of 1024, the border between units 1 and 2.
    EXPECT_EQ(cache->read(1020, 10, out.data()), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i], static_cast<uint8_t>((1020 + i) * 7));
    // A new cache starts at unit 0 and fills up to the unit asked for.
    EXPECT_EQ(cache->firstUnit(), 0);
    EXPECT_EQ(cache->cachedCount(), 3);
    // 18 units: straight from the source, the window untouched.
    EXPECT_EQ(cache->read(0, 9000, out.data()), 9000);
    EXPECT_EQ(out[8999], static_cast<uint8_t>(8999 * 7));
    EXPECT_EQ(cache->cachedCount(), 3);
    // Only 10 bytes are left from this offset, so the count is cut; at or past the end, or below
    // 0, it is 0.
    EXPECT_EQ(cache->read(512 * 40 + 90, 50, out.data()), 10);
    EXPECT_EQ(cache->read(512 * 40 + 100, 5, out.data()), 0);
    EXPECT_EQ(cache->read(-1, 5, out.data()), 0);
    EXPECT_EQ(cache->byteAt(512 * 40 + 100), 0);
}

// The count covers the bytes asked for, not those delivered. From 700, 300 bytes arrive (out[299]
// is byte 999) and the other 300 must overwrite the 0xEE filling with zeros.
TEST_F(UnitCacheTest, BytesTheSourceDoesNotDeliverAreZero)
{
    make(4096);
    io->shortFrom = 1000;
    std::vector<uint8_t> out(600, 0xEE);
    EXPECT_EQ(cache->read(700, 600, out.data()), 600);
    EXPECT_EQ(out[299], static_cast<uint8_t>(999 * 7));
    for (int i = 300; i < 600; ++i) ASSERT_EQ(out[i], 0) << i;
    out.assign(9000, 0xEE);
    EXPECT_EQ(cache->read(0, 4096, out.data()), 4096);  // 8 units, cached
    EXPECT_EQ(out[4095], 0);
}

TEST_F(UnitCacheTest, AWriteShowsInTheCache)
{
    make(2048);
    // Loads the unit first, so the write meets a cached copy that would otherwise go stale.
    EXPECT_EQ(cache->byteAt(0), 0);
    const uint8_t data[3] = {0xA1, 0xA2, 0xA3};
    EXPECT_EQ(cache->write(0, 3, data), 3);
    EXPECT_EQ(cache->byteAt(0), 0xA1);
    EXPECT_EQ(io->byteAt(2), 0xA3);
}

}  // namespace
