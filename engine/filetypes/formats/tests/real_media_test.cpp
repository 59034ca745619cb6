/*
 * Builds RealMedia and RealAudio heads field by field, big-endian, and states for each whether
 * CheckRealMedia must accept it. Bytes that no builder sets keep random values.
 */
#include "engine/filetypes/formats/real_media.h"

#include <gtest/gtest.h>

#include <cstring>

#include "format_cases.h"

namespace {

using namespace format_cases;

struct RmShape {
    // The defaults pass, so a case names just the fields it varies. The fields end at 14 + 4 = 18,
    // which is the default size.
    uint32_t size = 18, objectVersion = 0, fileVersion = 0, headers = 5;
    const char* next = "PROP";
};

Bytes RmHeader(const RmShape& s)
{
    Bytes b = RandomBytes(200, 39);
    std::memcpy(b.data(), ".RMF", 4);
    Put32(b, 4, s.size, true);
    Put16(b, 8, s.objectVersion, true);
    Put32(b, 10, s.fileVersion, true);
    Put32(b, 14, s.headers, true);
    // The tag goes where the stated size ends, not where the fields end. With size 17 it
    // overwrites byte 17, the low byte of the header count. size + 4 must stay within the 200
    // bytes.
    std::memcpy(b.data() + s.size, s.next, 4);
    return b;
}

Bytes RealAudio(uint32_t version)
{
    Bytes b = RandomBytes(200, 41);
    std::memcpy(b.data(), ".ra\xFD", 4);
    Put16(b, 4, version, true);
    return b;
}

// Headers as ffmpeg writes them (file version 0, five headers, the
// properties next) and of file version 1 with the content first.
TEST(RealMediaCheck, AFileHeaderOfTheFormatsVersionsBeforeAChunkItHas)
{
    Bytes random = RandomBytes(200, 9);
    std::memcpy(random.data(), ".RMF", 4);
    // Cut to 18 bytes, the head has all its fields but no next tag, and passes. Cut to 16, it
    // loses half of the header count and is refused.
    const HeadCase cases[] = {
        {"ffmpeg's header", RmHeader({}), true},
        {"file version 1, the content next", RmHeader({.objectVersion = 1, .fileVersion = 1, .next = "CONT"}), true},
        {"the header as far as the data given", Cut(RmHeader({}), 18), true},
        {"RealAudio 4", RealAudio(4), true},
        {"random bytes", random, false},
        {"a header of 17 bytes", RmHeader({.size = 17}), false},
        {"file version 2", RmHeader({.fileVersion = 2}), false},
        {"no headers", RmHeader({.headers = 0}), false},
        {"an unknown chunk next", RmHeader({.next = "JUNK"}), false},
        {"RealAudio 2", RealAudio(2), false},
        {"a cut header", Cut(RmHeader({}), 16), false},
    };
    ExpectHeadChecks(CheckRealMedia, cases);
}

}  // namespace
