/*
 * Builds 200-byte GRIB heads, random wherever no field is set, and runs CheckGribMessage over a
 * table that pairs each head with the expected verdict and, when accepted, the size.
 */
#include "engine/filetypes/formats/grib.h"

#include <gtest/gtest.h>

#include <cstring>

#include "format_cases.h"

namespace {

using namespace format_cases;

// Both lengths are big-endian in three bytes: 3260 (0x0CBC) is stored as 00 0C BC, and bits above
// the 24th are dropped.
Bytes Edition1(uint32_t length, uint32_t section1)
{
    Bytes b = RandomBytes(200, 53);
    std::memcpy(b.data(), "GRIB", 4);
    b[4] = uint8_t(length >> 16), b[5] = uint8_t(length >> 8), b[6] = uint8_t(length);
    b[7] = 1;
    b[8] = uint8_t(section1 >> 16), b[9] = uint8_t(section1 >> 8), b[10] = uint8_t(section1);
    return b;
}

Bytes Edition2(uint64_t length, uint32_t section1, uint8_t number = 1)
{
    Bytes b = RandomBytes(200, 55);
    std::memcpy(b.data(), "GRIB", 4);
    b[4] = b[5] = 0xFF, b[6] = 0, b[7] = 2;
    Put32(b, 8, uint32_t(length >> 32), true);
    Put32(b, 12, uint32_t(length), true);
    Put32(b, 16, section1, true);
    b[20] = number;
    return b;
}

// Messages of both editions as weather centres send them: an indicator,
// then the product definition (edition 1) or identification (edition 2).
TEST(GribCheck, AnEditionAndAFirstSectionInsideTheStatedLength)
{
    // Section 1 starts after 8 bytes in edition 1 and 16 in edition 2: 8 + 36 = 44 runs past 40,
    // while 16 + 21 = 37 fits in 179. The 8 GB length is 2 in the upper word and 0 in the lower.
    const SizedHeadCase cases[] = {
        {"edition 1", Edition1(3260, 28), true, 3260},
        {"edition 1 with a local section", Edition1(70212, 52), true, 70212},
        {"edition 2", Edition2(179, 21), true, 179},
        {"random bytes", Edition1(0xB1C407, 0xD2A193), false},
        {"edition 3",
         [] {
             // Starts from an accepted head, so the edition byte alone can cause the refusal.
             Bytes b = Edition2(179, 21);
             b[7] = 3;
             return b;
         }(),
         false},
        {"edition 1, a product section of 20 octets", Edition1(3260, 20), false},
        {"edition 1, its section past the length", Edition1(40, 36), false},
        {"edition 2, section 3 first", Edition2(179, 21, 3), false},
        {"edition 2, a length of 8 GB", Edition2(uint64_t(8) << 30, 21), false},
        {"a cut indicator", Cut(Edition2(179, 21), 18), false},
    };
    ExpectHeadChecksAndSizes(CheckGribMessage, cases);
}

}  // namespace
