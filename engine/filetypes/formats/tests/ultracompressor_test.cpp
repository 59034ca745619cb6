/*
 * Gives CheckUltraCompressor short heads that differ in the length, its validation copy and the
 * directory's volume.
 */
#include "engine/filetypes/formats/ultracompressor.h"

#include <gtest/gtest.h>

#include <cstring>

#include "format_cases.h"

namespace {

using namespace format_cases;

Bytes Uc2(uint32_t length, uint32_t validation, uint32_t volume = 1)
{
    Bytes b = RandomBytes(64, 70);
    std::memcpy(b.data(), "UC2\x1a", 4);
    Put32(b, 4, length);
    Put32(b, 8, validation);
    b[12] = 1;
    // The fields are packed, so the volume starts at the odd offset 13, right behind the single
    // byte at 12.
    Put32(b, 13, volume);
    return b;
}

TEST(UltraCompressorCheck, TheLengthsValidationCopyAndTheDirectorysVolume)
{
    // The copy is the length plus 0x01B2C3D4 in 32 bits: 0xFF000000 wraps to 0x00B2C3D4 and must
    // still pass.
    const HeadCase cases[] = {
        {"an archive", Uc2(48213, 48213 + 0x01B2C3D4), true},
        {"a copy that wraps", Uc2(0xFF000000, 0xFF000000u + 0x01B2C3D4u), true},
        {"a copy one off", Uc2(48213, 48213 + 0x01B2C3D5), false},
        {"the length twice", Uc2(48213, 48213), false},
        {"the directory on volume 2", Uc2(48213, 48213 + 0x01B2C3D4, 2), false},
        {"random bytes", Uc2(0x7C1D33A0, 0x0EB1F2C9, 0x5D20B1E7), false},
        {"a cut header", Cut(Uc2(48213, 48213 + 0x01B2C3D4), 28), false},
    };
    ExpectHeadChecks(CheckUltraCompressor, cases);
}

}  // namespace
