#include "engine/filetypes/formats/smacker.h"

#include <gtest/gtest.h>

#include "format_cases.h"

namespace {

using namespace format_cases;

struct SmackerShape {
    uint32_t width = 320, height = 200, frames = 5, flags = 0, trees = 300;
    int32_t rate = 66;
    uint32_t badFrame = 0xFFFFFFFF;  // the frame whose size entry is 0
};

// A Smacker file as its header, tables, trees and frames lay it out (the
// coded bytes random, as their content is no part of the length).
Bytes Smacker(const SmackerShape& s)
{
    Bytes b(104, 0);
    std::memcpy(b.data(), "SMK2", 4);
    Put32(b, 4, s.width);
    Put32(b, 8, s.height);
    Put32(b, 12, s.frames);
    Put32(b, 16, uint32_t(s.rate));
    Put32(b, 20, s.flags);
    Put32(b, 24, 4000);  // the first track's largest audio chunk
    Put32(b, 52, s.trees);
    Put32(b, 56, 2000);  // the trees' unpacked sizes
    Put32(b, 60, 1000);
    Put32(b, 64, 5000);
    Put32(b, 68, 800);
    Put32(b, 72, 0xE0000000u | 22050);  // compressed 16-bit audio at 22050 Hz
    const uint32_t tables = s.frames + (s.flags & 1);
    uint64_t frameBytes = 0;
    for (uint32_t f = 0; f < tables; ++f) {
        const uint32_t size = f == s.badFrame ? 0 : 1000 + 4 * f;
        Bytes entry(4, 0);
        Put32(entry, 0, size | (f == 0 ? 1 : 0));  // the first a key frame
        b.insert(b.end(), entry.begin(), entry.end());
        frameBytes += size;
    }
    for (uint32_t f = 0; f < tables; ++f) b.push_back(f == 0 ? 3 : 2);  // palette and audio flags
    const Bytes coded = RandomBytes(s.trees + frameBytes, 7);
    b.insert(b.end(), coded.begin(), coded.end());
    return b;
}

TEST(SmackerParser, EndsAfterTheFramesItsTableSizes)
{
    ExpectEndsAt(CreateParserSmacker, Smacker({}), Smacker({}).size());
    const SmackerShape ring{.flags = 1};
    ExpectEndsAt(CreateParserSmacker, Smacker(ring), Smacker(ring).size());
    const SmackerShape many{.frames = 3000, .trees = 70000};
    ExpectEndsAt(CreateParserSmacker, Smacker(many), Smacker(many).size());
    ExpectEachEndUnknown(CreateParserSmacker, {
                                                  {"a frame of no size", Smacker({.badFrame = 2})},
                                                  {"no frames", Smacker({.frames = 0}), true},
                                              });
}

// The four signature bytes followed by random ones start many false finds
// over a large disk; the header's picture, frame count, rate, flags and
// table sizes must be those of a video.
TEST(SmackerCheck, OnlyAVideosHeaderPasses)
{
    auto patched = [](uint32_t at, uint32_t value) {
        Bytes b = Smacker({});
        Put32(b, at, value);
        return b;
    };
    Bytes random = RandomBytes(600, 9);
    std::memcpy(random.data(), "SMK4", 4);
    const HeadCase cases[] = {
        {"a video", Smacker({}), true},
        {"a looping video", Smacker({.flags = 1}), true},
        {"a negative rate", Smacker({.rate = -6667}), true},
        {"random bytes", random, false},
        {"no width", Smacker({.width = 0}), false},
        {"a huge picture", patched(4, 70000), false},
        {"no frames", patched(12, 0), false},
        {"a billion frames", patched(12, 1u << 30), false},
        {"unknown flags", Smacker({.flags = 0x100}), false},
        {"trees of gigabytes", patched(52, 0x40000000), false},
        {"a cut header", Bytes(100, 'S'), false},
    };
    ExpectHeadChecks(CheckSmackerHeader, cases);
}

}  // namespace
