// The checks of the StuffIt and registry policy rows.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/filetypes/formats/registry_policy.h"
#include "engine/filetypes/formats/stuffit.h"
#include "format_cases.h"

namespace {

using namespace format_cases;

// Lays out a StuffIt head, big-endian, with random bytes behind the version. `magic` must point to
// at least four readable bytes.
Bytes Archive(uint32_t entries, uint32_t size, const char* magic = "rLau", uint8_t version = 1)
{
    Bytes b = RandomBytes(200, 49);
    std::memcpy(b.data(), "SIT!", 4);
    Put16(b, 4, entries, true);
    Put32(b, 6, size, true);
    std::memcpy(b.data() + 10, magic, 4);
    b[14] = version;
    return b;
}

TEST(StuffItCheck, TheSecondMagicAndTheSizeItStates)
{
    // Each buffer holds at most 200 bytes while a stated size may be 48213, so the size expected
    // is the one in the field at 6, not the length of the data given.
    const SizedHeadCase cases[] = {
        {"an archive of three files", Archive(3, 48213), true, 48213},
        {"version 2", Archive(1, 900, "rLau", 2), true, 900},
        {"random bytes", Archive(0xB1C4, 0x07D2A193, "\x51\x0E\x8C\x27"), false},
        {"a size inside the header", Archive(1, 20), false},
        {"a cut header", Cut(Archive(3, 48213), 20), false},
    };
    ExpectHeadChecksAndSizes(CheckStuffItArchive, cases);
}

// The body is written from byte 8 as little-endian 16-bit units, without its terminating zero. 8 +
// 2 * its length must stay within the 200 bytes.
Bytes Policy(uint32_t version, const char16_t* body)
{
    Bytes b = RandomBytes(200, 51);
    std::memcpy(b.data(), "PReg", 4);
    Put32(b, 4, version);
    for (size_t i = 0; body[i] != 0; ++i) Put16(b, 8 + 2 * i, body[i]);
    return b;
}

// The group policy editor's files: version 1, records in UTF-16.
TEST(RegistryPolicyCheck, VersionOneAndARecordsBracket)
{
    // Cut to 9 bytes, the policy ends in the middle of its first UTF-16 unit: the bracket's low
    // byte is there, its high byte is not.
    const HeadCase cases[] = {
        {"a record", Policy(1, u"[Software\\Policies"), true},
        {"random bytes", Policy(0xC407D2A1, u"\x8C51\x270E"), false},
        {"version 2", Policy(2, u"[Software\\Policies"), false},
        {"no bracket", Policy(1, u"Software\\Policies"), false},
        {"a cut header", Cut(Policy(1, u"[S"), 9), false},
    };
    ExpectHeadChecks(CheckRegistryPolicy, cases);
}

}  // namespace
