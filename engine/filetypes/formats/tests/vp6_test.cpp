#include "engine/filetypes/formats/vp6.h"

#include <gtest/gtest.h>

#include "format_cases.h"

namespace {

using namespace format_cases;

// The row's signature bytes (a 'V' at 1, zeros at 5-7, 27, 30-31, 38-39)
// before `after`.
Bytes Vp6Head(const Bytes& after)
{
    Bytes b = RandomBytes(40, 3);
    b[1] = 0x56;
    for (size_t at : {5, 6, 7, 27, 30, 31, 38, 39}) b[at] = 0;
    b.insert(b.end(), after.begin(), after.end());
    return b;
}

// What the signature also matches in programs and catalogues: a table of
// 32-bit offsets and lengths, or of 64-bit addresses.
Bytes OffsetTable(uint32_t entries, uint32_t width)
{
    Bytes b;
    for (uint32_t i = 0; i < entries; ++i) {
        Bytes entry(width, 0);
        Put32(entry, 0, 0x1000 + i * 37);
        b.insert(b.end(), entry.begin(), entry.end());
    }
    return b;
}

TEST(Vp6Check, OnlyDenseCodedDataAfterTheHeaderPasses)
{
    const HeadCase cases[] = {
        {"coded frames", Vp6Head(RandomBytes(8000, 4)), true},
        {"a catalogue's offset table", Vp6Head(OffsetTable(1000, 8)), false},
        {"a library's relocations", Vp6Head(OffsetTable(500, 24)), false},
        {"erased space", Vp6Head(Bytes(8000, 0xFF)), false},
        {"a fill of one byte", Vp6Head(Bytes(8000, 0x5A)), false},
        {"too little after the header", Vp6Head(RandomBytes(600, 5)), false},
    };
    ExpectHeadChecks(CheckVp6Stream, cases);
}

}  // namespace
