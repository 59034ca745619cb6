#include "engine/filetypes/formats/dvm.h"

#include <gtest/gtest.h>

#include "format_cases.h"

namespace {

using namespace format_cases;

// A DVM movie's start as its writer lays it out: the header, the text, then
// the first frame's palette (where enhanced) and pixels.
// (by default version 4.0, full screen, enhanced palette, 16 colours)
Bytes Dvm(char kind = 'V', uint8_t version = 0x40, uint8_t infoByte = 0xA0, const std::string& text = "")
{
    Bytes b = {'D', 'V', 'M', uint8_t(kind)};
    uint8_t info = 0x20;  // the first version's: a quarter or the full screen, enhanced palette
    if (kind == 'V') {
        b.push_back(version);
        b.push_back(infoByte);
        info = infoByte;
    }
    b.push_back(100);  // milliseconds a frame
    b.push_back(0);
    if (kind == 'V' && (info & 0x08) != 0) {
        b.push_back(uint8_t(text.size()));
        b.push_back(uint8_t(text.size() >> 8));
        b.insert(b.end(), text.begin(), text.end());
    }
    const Bytes coded = RandomBytes(4000, 3);
    uint32_t i = 0;
    if ((info & 0x20) != 0)
        for (uint32_t c = 0; c < ((info & 0x10) != 0 ? 768u : 48u); ++c) b.push_back(uint8_t(coded[i++] & 0x3F));
    for (uint32_t p = 0; p < 1000; ++p, ++i) {
        const bool wholeBytes = (info & 0x50) != 0;  // compressed or 256 colours
        b.push_back(wholeBytes ? coded[i] : uint8_t(coded[i] & 0x0F));
    }
    return b;
}

TEST(DvmCheck, OnlyAVersionInfoAndFirstFrameItsWriterMakesPass)
{
    Bytes random = RandomBytes(600, 9);
    std::memcpy(random.data(), "DVMV", 4);
    Bytes quarter = RandomBytes(600, 10);
    std::memcpy(quarter.data(), "DVMQ", 4);
    const HeadCase cases[] = {
        {"the first version, quarter screen", Dvm('Q'), true},
        {"the first version, full screen", Dvm('F'), true},
        {"version 2.0, standard palette", Dvm('V', 0x20, 0x00), true},
        {"version 2.0, compressed", Dvm('V', 0x20, 0xC0), true},
        {"version 3.0, 256 colours", Dvm('V', 0x30, 0xB0), true},
        {"version 3.1 with text", Dvm('V', 0x31, 0xA8, "A film\r\n"), true},
        {"version 4.0", Dvm(), true},
        {"random bytes", random, false},
        {"random bytes after the first version's signature", quarter, false},
        {"version 1.5", Dvm('V', 0x15), false},
        {"version 2.0 with 256 colours", Dvm('V', 0x20, 0xB0), false},
        {"version 3.0 with text", Dvm('V', 0x30, 0xA8, "A"), false},
        {"unknown info bits", Dvm('V', 0x40, 0xA1), false},
        {"text of control bytes", Dvm('V', 0x31, 0xA8, std::string("\x01\x02", 2)), false},
        {"a cut header", Bytes{'D', 'V', 'M', 'V', 0x40}, false},
    };
    ExpectHeadChecks(CheckDvmMovie, cases);
}

}  // namespace
