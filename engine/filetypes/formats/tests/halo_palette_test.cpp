/*
 * Runs CheckHaloPalette over one well-formed palette header and variants of it, each changed in
 * one place, plus a nearly random one.
 */
#include "engine/filetypes/formats/halo_palette.h"

#include <gtest/gtest.h>

#include <cstring>

#include "format_cases.h"

namespace {

using namespace format_cases;

// A 256-colour VGA palette's header: its name and, `filler`, the bytes after it.
Bytes Palette(const char* name = "Dr. Halo", uint8_t filler = 0)
{
    // Bytes 8 to 11 and those from 40 on stay random, so an accepted header shows that the check
    // does not depend on them.
    Bytes b = RandomBytes(64, 71);
    b[0] = 'A', b[1] = 'H';
    Put16(b, 2, 0);
    Put16(b, 4, 1536);
    b[6] = 0x0A, b[7] = 0;
    Put16(b, 12, 255);
    for (size_t at : {14, 16, 18}) Put16(b, at, 63);
    std::memcpy(b.data() + 20, name, 8);
    std::memset(b.data() + 28, filler, 12);
    return b;
}

TEST(HaloPaletteCheck, TheNameAndTheZerosAfterIt)
{
    // The zeros fill bytes 28 to 39, so a cut to 39 bytes loses just the last of them.
    const HeadCase cases[] = {
        {"a VGA palette", Palette(), true},
        {"another name", Palette("Dr. Halx"), false},
        {"no zeros after the name", Palette("Dr. Halo", 0x20), false},
        {"random bytes",
         [] {
             Bytes b = RandomBytes(64, 72);
             b[0] = 'A', b[1] = 'H', b[6] = 0x0A, b[7] = 0;
             return b;
         }(),
         false},
        {"a cut header", Cut(Palette(), 39), false},
    };
    ExpectHeadChecks(CheckHaloPalette, cases);
}

}  // namespace
