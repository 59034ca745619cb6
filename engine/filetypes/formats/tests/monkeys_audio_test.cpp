#include "engine/filetypes/formats/monkeys_audio.h"

#include <gtest/gtest.h>

#include "format_cases.h"

namespace {

using namespace format_cases;

TEST(MonkeysAudioParser, EndsAfterThePartsItsDescriptorSizesAndItsTag)
{
    for (const ApeShape& s : {ApeShape{}, ApeShape{.tag = false}, ApeShape{.version = 3980, .frames = 40},
                              ApeShape{.terminating = 30, .tag = false}}) {
        SCOPED_TRACE(s.frames);
        ExpectEndsAt(CreateParserMonkeysAudio, MonkeysAudio(s), MonkeysAudio(s).size());
    }
    // An older file states no length: the find ends at the next file.
    ExpectEachEndUnknown(CreateParserMonkeysAudio, {{"version 3.97", MonkeysAudio({.version = 3970})}});
}

TEST(MonkeysAudioCheck, OnlyADescriptorAndHeaderAnEncoderWritesPass)
{
    Bytes random = RandomBytes(600, 9);
    std::memcpy(random.data(), "MAC ", 4);
    Bytes shortTable = MonkeysAudio({});
    Put32(shortTable, 16, 4);  // a seek table of fewer entries than frames
    const HeadCase cases[] = {
        {"version 3.99", MonkeysAudio({}), true},
        {"version 3.97, the old header", MonkeysAudio({.version = 3970}), true},
        {"random bytes", random, false},
        {"compression 1500", MonkeysAudio({.compression = 1500}), false},
        {"an old header of compression 1500", MonkeysAudio({.version = 3970, .compression = 1500}), false},
        {"no frames", MonkeysAudio({.frames = 0}), false},
        {"a seek table shorter than the frames", shortTable, false},
        {"version 1.0", MonkeysAudio({.version = 1000}), false},
    };
    ExpectHeadChecks(CheckMonkeysAudioHeader, cases);
}

}  // namespace
