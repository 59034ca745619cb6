#include "engine/filetypes/formats/ea_audio.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "format_cases.h"

namespace {

using namespace format_cases;

// A chain of blocks, each its tag, its size and random bytes to that size.
Bytes Chain(const std::vector<std::pair<std::string, uint32_t>>& blocks, bool big = false)
{
    Bytes b;
    for (const auto& [tag, size] : blocks) {
        Bytes block = RandomBytes(size < 8 ? 8 : size, 66 + uint32_t(b.size()));
        std::memcpy(block.data(), tag.data(), 4);
        Put32(block, 4, size, big);
        b.insert(b.end(), block.begin(), block.end());
    }
    const Bytes after = RandomBytes(512, 67);
    b.insert(b.end(), after.begin(), after.end());
    return b;
}

TEST(EaAudioCheck, AHeaderBlockFollowedByATaggedBlockAndTheChainToItsEnd)
{
    const SizedHeadCase cases[] = {
        {"header, count, data, end", Chain({{"SCHl", 44}, {"SCCl", 12}, {"SCDl", 600}, {"SCEl", 8}}), true,
         44 + 12 + 600 + 8},
        {"big-endian sizes", Chain({{"SCHl", 44}, {"SCDl", 600}, {"SCEl", 8}}, true), true, 44 + 600 + 8},
        {"a movie's blocks between", Chain({{"SCHl", 28}, {"MVhd", 32}, {"SCDl", 300}, {"SCEl", 8}}), true,
         28 + 32 + 300 + 8},
        {"the end past the span", Chain({{"SCHl", 44}, {"SCDl", 100000}}), true},
        {"a header of 5000 bytes", Chain({{"SCHl", 5000}, {"SCDl", 600}, {"SCEl", 8}}), false},
        {"a header of 8 bytes", Chain({{"SCHl", 8}, {"SCDl", 600}, {"SCEl", 8}}), false},
        {"no tag after the header", Chain({{"SCHl", 44}, {"SC\x01l", 600}, {"SCEl", 8}}), false},
        {"a block after it of no size", Chain({{"SCHl", 44}, {"SCDl", 4}}), false},
        {"random bytes",
         [] {
             Bytes b = RandomBytes(1024, 68);
             std::memcpy(b.data(), "SCHl", 4);
             return b;
         }(),
         false},
        {"a cut header", Cut(Chain({{"SCHl", 44}}), 7), false},
    };
    ExpectHeadChecksAndSizes(CheckEaAudio, cases);
}

}  // namespace
