/*
 * Describes ICC profile headers as an IccShape, which IccHeader turns into 400 bytes for
 * CheckIccProfile to judge. The table expects the stated size back for accepted headers, even
 * where it is far larger than the buffer.
 */
#include "engine/filetypes/formats/icc_profile.h"

#include <gtest/gtest.h>

#include <cstring>

#include "format_cases.h"

namespace {

using namespace format_cases;

// The defaults form an accepted display profile, so a row names only the fields it changes.
// Designated initialisers must follow the order of declaration here.
struct IccShape {
    uint32_t size = 2576;
    uint8_t major = 2;
    const char* deviceClass = "mntr";
    const char* signature = "acsp";
    uint32_t tags = 17;
};

// The class and signature are copied as four bytes each, so their strings must hold at least four
// characters.
Bytes IccHeader(const IccShape& s)
{
    Bytes b = RandomBytes(400, 37);
    Put32(b, 0, s.size, true);
    std::memcpy(b.data() + 4, "Lino", 4);
    b[8] = s.major, b[9] = 0x10, b[10] = 0, b[11] = 0;
    std::memcpy(b.data() + 12, s.deviceClass, 4);
    std::memcpy(b.data() + 36, s.signature, 4);
    Put32(b, 128, s.tags, true);
    return b;
}

// Headers of the profiles ghostscript installs (display, colour space and
// output profiles of versions 2 and 4) and of a device link.
TEST(IccProfileCheck, AProfileHeaderAndTheSizeItStates)
{
    Bytes random = RandomBytes(400, 9);
    std::memcpy(random.data() + 4, "Lino", 4);
    // The tag count ends at byte 132, the whole size of the device link without tags. At 12 bytes
    // a tag, 17 tags need 132 + 204 = 336 bytes, more than the 300 stated. The cut to 100 bytes
    // keeps the signature at 36 but loses the tag count at 128.
    const SizedHeadCase cases[] = {
        {"an sRGB display profile", IccHeader({}), true, 2576},
        {"a version 4 output profile", IccHeader({.size = 187484, .major = 4, .deviceClass = "prtr"}), true, 187484},
        {"a colour space profile", IccHeader({.size = 1972, .deviceClass = "spac", .tags = 9}), true, 1972},
        {"a device link", IccHeader({.size = 132, .deviceClass = "link", .tags = 0}), true, 132},
        {"random bytes", random, false},
        {"no file signature", IccHeader({.signature = "acsq"}), false},
        {"version 1", IccHeader({.major = 1}), false},
        {"version 6", IccHeader({.major = 6}), false},
        {"an unknown device class", IccHeader({.deviceClass = "xxxx"}), false},
        {"a size short of its tag table", IccHeader({.size = 300, .tags = 17}), false},
        {"a size of 100 MB", IccHeader({.size = 100000000}), false},
        {"a cut header", Cut(IccHeader({}), 100), false},
    };
    ExpectHeadChecksAndSizes(CheckIccProfile, cases);
}

}  // namespace
