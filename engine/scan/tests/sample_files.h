// Small files of common types built in memory, for the scan tests and the
// scan benchmark: a ZIP archive with one stored member and a 24-bit BMP.
#pragma once

#include <cstdint>
#include <vector>

namespace scan_samples {

inline void Put16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

inline void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    Put16(b, uint16_t(v));
    Put16(b, uint16_t(v >> 16));
}

// One stored member holding the body; crc is the body's CRC-32 (the
// scanner follows the structure, not the content, so 0 serves it too).
inline std::vector<uint8_t> Zip(const std::vector<uint8_t>& body, uint32_t crc)
{
    const char name[] = "member.bin";
    const uint32_t payload = uint32_t(body.size());
    std::vector<uint8_t> z;
    Put32(z, 0x04034B50);
    Put16(z, 10), Put16(z, 0), Put16(z, 0), Put16(z, 0), Put16(z, 0);
    Put32(z, crc), Put32(z, payload), Put32(z, payload);
    Put16(z, 10), Put16(z, 0);
    z.insert(z.end(), name, name + 10);
    z.insert(z.end(), body.begin(), body.end());
    const uint32_t central = uint32_t(z.size());
    Put32(z, 0x02014B50);
    Put16(z, 20), Put16(z, 10), Put16(z, 0), Put16(z, 0), Put16(z, 0), Put16(z, 0);
    Put32(z, crc), Put32(z, payload), Put32(z, payload);
    Put16(z, 10), Put16(z, 0), Put16(z, 0), Put16(z, 0), Put16(z, 0);
    Put32(z, 0), Put32(z, 0);
    z.insert(z.end(), name, name + 10);
    const uint32_t size = uint32_t(z.size()) - central;
    Put32(z, 0x06054B50);
    Put16(z, 0), Put16(z, 0), Put16(z, 1), Put16(z, 1);
    Put32(z, size), Put32(z, central), Put16(z, 0);
    return z;
}

// Pixels from the generator's bytes (any callable answering uint8_t).
template <class Next>
std::vector<uint8_t> Bmp(uint32_t width, uint32_t height, Next next)
{
    const uint32_t row = (width * 3 + 3) / 4 * 4;
    const uint32_t pixels = row * height;
    std::vector<uint8_t> b = {'B', 'M'};
    Put32(b, 54 + pixels), Put32(b, 0), Put32(b, 54);
    Put32(b, 40), Put32(b, width), Put32(b, height);
    Put16(b, 1), Put16(b, 24);
    Put32(b, 0), Put32(b, pixels), Put32(b, 2835), Put32(b, 2835), Put32(b, 0), Put32(b, 0);
    for (uint32_t i = 0; i < pixels; ++i) b.push_back(next());
    return b;
}

}  // namespace scan_samples
