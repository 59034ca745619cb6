#include "gui/hexview/stream_searcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "engine/objects/if_ptr.h"
#include "gui/hexview/tests/hexview_test_io.h"

using hexview_test::CTestIo;

namespace {

// Every match in [from, to] (backward when to < from) as a plain scan finds
// them, in the order the searcher reports them.
std::vector<int64_t> naiveMatches(const std::vector<uint8_t>& data, const std::vector<uint8_t>& pattern, int64_t from,
                                  int64_t to, bool matchCase, int64_t unit, int64_t offset)
{
    const int64_t lo = std::min(from, to), hi = std::max(from, to);
    const int64_t n = static_cast<int64_t>(pattern.size());
    std::vector<int64_t> found;
    auto fold = [](uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; };
    for (int64_t p = lo; p + n - 1 <= hi && p + n <= static_cast<int64_t>(data.size()); ++p) {
        if (offset >= 0 && p % unit != offset) continue;
        bool equal = true;
        for (int64_t k = 0; k < n && equal; ++k) {
            const uint8_t a = data[static_cast<size_t>(p + k)], b = pattern[static_cast<size_t>(k)];
            equal = matchCase ? a == b : fold(a) == fold(b);
        }
        if (equal) found.push_back(p);
    }
    if (to < from) std::reverse(found.begin(), found.end());
    return found;
}

std::vector<int64_t> searchAll(CStreamSearcher& searcher, IRIO* io, uint32_t unit, int64_t from, int64_t to,
                               bool matchCase)
{
    std::vector<int64_t> found;
    const uint8_t* match = nullptr;
    for (int64_t r = searcher.start(io, unit, from, to, matchCase, &match); r != -1;
         r = searcher.findNextAfter(&match)) {
        found.push_back(r);
        if (found.size() > 100000) break;
    }
    searcher.stop();
    return found;
}

struct Object {
    explicit Object(size_t size, uint32_t seed = 1) : bytes(size), io(CTestIo::make(static_cast<int64_t>(size), false))
    {
        std::mt19937 random(seed);
        for (auto& b : bytes) b = "abcAB"[random() % 5];
    }
    void plant(int64_t at, const std::vector<uint8_t>& pattern)
    {
        std::memcpy(bytes.data() + at, pattern.data(), pattern.size());
    }
    IRIO* ready()
    {
        io->makeDense(bytes.size());
        io->fill(0, bytes);
        return io.get();
    }
    std::vector<uint8_t> bytes;
    if_ptr<CTestIo> io;
};

std::vector<uint8_t> text(const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s)); }

TEST(StreamSearcher, FindsEveryMatchANaiveSearchFinds)
{
    // 200,000 bytes: with a unit of 512 the reader's blocks are 65,536 bytes,
    // so matches cross block boundaries.
    Object object(200000);
    const auto pattern = text("abcaB");
    for (int64_t at : {0, 65533, 65534, 131070, 199995}) object.plant(at, pattern);
    IRIO* io = object.ready();
    const int64_t last = 199999;
    struct Case {
        std::vector<uint8_t> pattern;
        int64_t from, to;
        bool matchCase;
        int64_t offset;
        uint32_t unit;
    };
    const Case cases[] = {
        {pattern, 0, last, true, -1, 512},      {pattern, last, 0, true, -1, 512},
        {pattern, 0, last, false, -1, 512},     {pattern, last, 0, false, -1, 512},
        {text("aa"), 0, last, true, -1, 512},   {text("b"), 1000, 0, false, -1, 512},
        {pattern, 65533, 65537, true, -1, 512}, {pattern, 65537, 65533, true, -1, 512},  // the range ends
        {pattern, 65533, 65536, true, -1, 512}, {pattern, 0, last, true, 3, 10},
        {text("ab"), 0, last, false, 7, 100},   {text("ab"), last, 0, false, 7, 100},
        {text("ca"), 5, 5, true, -1, 512},      {text("c"), 5, 5, true, -1, 512},
        {text("abc"), 0, last, true, -1, 4096},
    };
    for (const Case& c : cases) {
        auto searcher = CStreamSearcher::create(c.pattern.data(), static_cast<int32_t>(c.pattern.size()), c.offset);
        ASSERT_TRUE(searcher);
        EXPECT_EQ(searchAll(*searcher, io, c.unit, c.from, c.to, c.matchCase),
                  naiveMatches(object.bytes, c.pattern, c.from, c.to, c.matchCase, c.unit, c.offset))
            << c.from << ".." << c.to << " case " << c.matchCase << " offset " << c.offset;
    }
}

TEST(StreamSearcher, UnicodePatternsAreSearchedAsLittleEndianUnits)
{
    Object object(70000);
    const std::vector<uint8_t> wide = {'a', 0, 'B', 0};
    object.plant(65535, wide);
    object.plant(101, {'A', 0, 'b', 0});
    IRIO* io = object.ready();
    const char16_t units[] = {u'a', u'B'};
    auto searcher = CStreamSearcher::createUnicode(units, 2, -1);
    ASSERT_TRUE(searcher);
    EXPECT_EQ(searcher->patternLength(), 4);
    EXPECT_EQ(searchAll(*searcher, io, 512, 0, 69999, false), (std::vector<int64_t>{101, 65535}));
    EXPECT_EQ(searchAll(*searcher, io, 512, 0, 69999, true), (std::vector<int64_t>{65535}));
}

TEST(StreamSearcher, PatternAndRangeLimits)
{
    std::vector<uint8_t> longest(27648, 'x');
    EXPECT_TRUE(CStreamSearcher::create(longest.data(), 27648, -1));
    EXPECT_FALSE(CStreamSearcher::create(longest.data(), 27649, -1));
    std::vector<char16_t> units(27649, u'x');
    EXPECT_TRUE(CStreamSearcher::createUnicode(units.data(), 27648, -1));
    EXPECT_FALSE(CStreamSearcher::createUnicode(units.data(), 27649, -1));
    EXPECT_FALSE(CStreamSearcher::create(longest.data(), 0, -1));
    EXPECT_FALSE(CStreamSearcher::create(nullptr, 3, -1));

    Object object(100000);
    object.plant(70000, longest);
    IRIO* io = object.ready();
    auto searcher = CStreamSearcher::create(longest.data(), 27648, -1);
    EXPECT_EQ(searcher->start(io, 512, 0, 99999, true, nullptr), 70000);
    searcher->stop();
    // A unit of 100 bytes gives blocks of 12,800 bytes: a pattern that long
    // finds nothing.
    auto tooLong = CStreamSearcher::create(longest.data(), 12800, -1);
    EXPECT_EQ(tooLong->start(io, 100, 0, 99999, true, nullptr), -1);
    tooLong->stop();
    // A unit taken from a scanned structure outside 1 byte to 1 MiB is
    // searched with units of 512 bytes, never with blocks sized from it.
    auto bounded = CStreamSearcher::create(longest.data(), 27648, -1);
    EXPECT_EQ(bounded->start(io, 0xC0000000u, 0, 99999, true, nullptr), 70000);
    bounded->stop();
    auto one = CStreamSearcher::create(longest.data(), 1, -1);
    EXPECT_EQ(one->start(io, 512, 0, 100000, true, nullptr), -1) << "one byte past the object";
    EXPECT_EQ(one->start(io, 512, -1, 10, true, nullptr), -1);
    EXPECT_EQ(one->start(nullptr, 512, 0, 10, true, nullptr), -1);
    one->stop();
    one->stop();
}

// A read that ends early must not let bytes of an earlier block be taken
// for the object's: the stream ends after the bytes that were read.
TEST(StreamSearcher, AShortReadEndsTheStreamWithoutStaleMatches)
{
    Object object(300000);
    const auto pattern = text("ZZZZ");
    object.plant(10, pattern);
    object.plant(2000, pattern);    // both in the first block, read into buffer 0
    object.plant(200000, pattern);  // beyond the failing part
    IRIO* io = object.ready();
    // The third block (from 131066, read from 130560 into buffer 0 again)
    // delivers 1040 bytes: what buffer 0 holds past them is the first
    // block's, with its match at 2000 standing at 131600 + 960.
    object.io->shortFrom = 131600;
    auto searcher = CStreamSearcher::create(pattern.data(), 4, -1);
    EXPECT_EQ(searchAll(*searcher, io, 512, 0, 299999, true), (std::vector<int64_t>{10, 2000}));
    // Backward, the failing block is the first one read: the stream ends
    // after the bytes it holds.
    object.io->shortFrom = 250000;
    EXPECT_EQ(searchAll(*searcher, io, 512, 299999, 0, true), std::vector<int64_t>{});
    // A read that delivers nothing past the alignment ends the stream too.
    object.io->shortFrom = 1;
    EXPECT_EQ(searchAll(*searcher, io, 512, 100, 299999, true), std::vector<int64_t>{});
    object.io->shortFrom = -1;
    EXPECT_EQ(searchAll(*searcher, io, 512, 299999, 0, true), (std::vector<int64_t>{200000, 2000, 10}));
}

TEST(StreamSearcher, StopEndsTheSearchWhileWaitingWhileReadingAndTwice)
{
    Object object(1 << 20);
    const auto pattern = text("a");
    IRIO* io = object.ready();
    // While the worker waits for a free buffer: the consumer holds both.
    {
        auto searcher = CStreamSearcher::create(pattern.data(), 1, -1);
        EXPECT_NE(searcher->start(io, 512, 0, (1 << 20) - 1, true, nullptr), -1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        searcher->stop();
        EXPECT_EQ(searcher->findNextAfter(nullptr), -1);
        searcher->stop();
    }
    // While the worker reads: the read is cancelled.
    {
        object.io->blockReads = true;
        auto searcher = CStreamSearcher::create(pattern.data(), 1, -1);
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            searcher->stop();
        });
        EXPECT_EQ(searcher->start(io, 512, 0, (1 << 20) - 1, true, nullptr), -1);
        stopper.join();
        EXPECT_EQ(object.io->cancelledReads, 1);
        object.io->blockReads = false;
        searcher->stop();
    }
    // A reader that never started stops at once; destruction after stop.
    auto idle = CStreamSearcher::create(pattern.data(), 1, -1);
    idle->stop();
}

TEST(StreamSearcher, ProgressFollowsTheCurrentPosition)
{
    Object object(100000);
    object.plant(50000, text("QQ"));
    IRIO* io = object.ready();
    auto searcher = CStreamSearcher::create(text("QQ").data(), 2, -1);
    EXPECT_EQ(searcher->start(io, 512, 0, 99999, true, nullptr), 50000);
    EXPECT_EQ(searcher->progress(1000), static_cast<int32_t>(50001ull * 1000 / 99999));
    searcher->stop();
    EXPECT_EQ(searcher->start(io, 512, 99999, 0, true, nullptr), 50000);
    EXPECT_EQ(searcher->currentPosition(), 50001);
    EXPECT_EQ(searcher->progress(1000), static_cast<int32_t>((99999ull - 50001) * 1000 / 99999));
    searcher->stop();
}

}  // namespace

TEST(StreamSearcher, AbandonBeforeStartIsNotUndoneByTheStart)
{
    // A task cancelled before its body started the searcher: the start
    // answers at once and reads nothing, even from an object whose reads
    // would hang.
    Object object(100000);
    IRIO* io = object.ready();
    object.io->blockReads = true;
    auto searcher = CStreamSearcher::create(text("QQ").data(), 2, -1);
    searcher->abandon();
    const int64_t before = object.io->readCalls.load();
    EXPECT_EQ(searcher->start(io, 512, 0, 99999, true, nullptr), -1);
    EXPECT_EQ(object.io->readCalls.load(), before);
    searcher->stop();
    object.io->blockReads = false;
}
