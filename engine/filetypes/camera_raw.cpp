/*
 * Decodes the sensor data pixel by pixel to find where the image ends or stops being plausible.
 * Init sets the dimensions and clears the position, and must run before Validate, which may then
 * be called repeatedly with successive data. Each pixel is read with a trial copy of the reading
 * state, kept once the pixel proves to lie inside the data and within range, so an interrupted
 * pixel is simply read again in the next call.
 */
#include "engine/filetypes/camera_raw.h"

#include <cstring>

// A width not listed keeps both sizes. The height bounds the rows Validate reads, the visible
// width the columns it range-checks. For 3690 by 2801 the height becomes 2798, then 2760, and the
// width 3672.
void AdjustPanasonicDimensions(uint16_t w, uint16_t h, uint16_t* visibleWidth, uint16_t* height) noexcept
{
    uint32_t vw = w, hh = h;
    switch (w) {
    case 3170:
        vw = 3096;
        if (hh > 2326) hh = 2326;
        break;
    case 3177:
        vw = 3167;
        break;
    case 3213:
        vw = 3176;
        break;
    case 3304:
        vw = 3287;
        break;
    case 3330:
        vw = 3291;
        if (hh > 2480) hh = 2470;
        break;
    case 3370:
        vw = 3288;
        if (hh > 2480) hh = 2470;
        break;
    case 3690:
        vw = 3672;
        hh = h - 3;
        if (hh == 2798) hh = 2760;
        break;
    case 3710:
        vw = 3682;
        break;
    case 3724:
        vw = 3668;
        if (hh == 2450) hh = 2448;
        break;
    case 3770:
        vw = 3672;
        hh = h - 1;
        if (hh == 2798) hh = 2760;
        break;
    case 3836:
        vw = 3794;
        break;
    case 3880:
        vw = 3858;
        break;
    case 4060:
        vw = h == 2250 ? 3982 : 4018;
        break;
    case 4172:
        vw = 4144;
        break;
    case 4290:
        vw = 4248;
        hh = h - 1;
        break;
    case 4330:
        vw = 4248;
        hh = h - 39;
        break;
    case 4396:
        vw = 4368;
        break;
    case 4508:
        vw = 4429;
        hh = h - 6;
        break;
    default:
        break;
    }
    *visibleWidth = uint16_t(vw);
    *height = uint16_t(hh);
}

void PanasonicRawDecoder::Init(uint16_t sensorWidth, uint16_t sensorHeight) noexcept
{
    AdjustPanasonicDimensions(sensorWidth, sensorHeight, &visibleWidth, &height);
    rawWidth = sensorWidth;
    m_split = kSplit;
    row = column = 0;
    m_state = {};
    std::memset(m_block, 0, sizeof(m_block));
}

// Bits are taken from the end of each 16-byte group backwards, while the groups run forward. The
// first 8-bit read sets bits to 0x1FFF8, so index is 0x3FFF ^ 0x3FF0 = 15, the first group's last
// byte.
uint32_t PanasonicRawDecoder::Bits(BitState& s, uint32_t count) noexcept
{
    if (s.bits == 0) {
        // A block that does not fit is not loaded, yet position still moves past it: this tells
        // Validate that the data ran out.
        if (uint64_t(s.position) + kBlockSize <= m_size) {
            std::memcpy(m_block + m_split, m_data + s.position, kBlockSize - m_split);
            std::memcpy(m_block, m_data + s.position + kBlockSize - m_split, m_split);
        }
        s.position += kBlockSize;
    }
    s.bits = (s.bits - count) & 0x1FFFF;
    const uint32_t index = (s.bits >> 3) ^ 0x3FF0;
    const uint32_t word = uint32_t(m_block[index]) | uint32_t(m_block[index + 1]) << 8;
    return (word >> (s.bits & 7)) & ((1u << count) - 1);
}

uint32_t PanasonicRawDecoder::Pixel(BitState& s, int32_t c) noexcept
{
    const int32_t i = c % 14, j = i % 2;
    // A run of 14 pixels takes 128 bits: four 2-bit shift codes and, for each of the two
    // alternating predictions, seven 8-bit values and one 4-bit addition.
    if (i == 0) s.prediction[0] = s.prediction[1] = 0, s.nonZero[0] = s.nonZero[1] = 0;
    if (i % 3 == 2) s.shift = 4u >> (3 - Bits(s, 2));
    if (s.nonZero[j] != 0) {
        const uint32_t d = Bits(s, 8);
        if (d != 0) {
            // With shift 2, prediction 1000 and d 144 give 1000 - 512 + 576 = 1064. With shift 4
            // the old value keeps just its low 4 bits and d supplies the rest.
            s.prediction[j] -= int32_t(0x80u << s.shift);
            if (s.prediction[j] < 0 || s.shift == 4) s.prediction[j] &= int32_t((1u << s.shift) - 1);
            s.prediction[j] += int32_t(d << s.shift);
        }
    } else {
        s.nonZero[j] = Bits(s, 8);
        // The last two pixels read the 4 bits even after a zero, which keeps the run at 128 bits.
        if (s.nonZero[j] != 0 || i > 11) s.prediction[j] = int32_t(s.nonZero[j] << 4 | Bits(s, 4));
    }
    return uint32_t(s.prediction[c % 2]);
}

RawResult PanasonicRawDecoder::Validate(const uint8_t* data, uint32_t size) noexcept
{
    if (data == nullptr) return {kRawInvalid, 0};
    m_data = data;
    m_size = size;
    m_state.position = 0;
    for (; row < height; ++row, column = 0) {
        for (; column < rawWidth; ++column) {
            BitState trial = m_state;
            const uint32_t value = Pixel(trial, column);
            // This test comes before the range check because the value was decoded from stale
            // block bytes if the data ran out.
            if (trial.position > size) return {kRawMoreData, m_state.position};
            if (column < visibleWidth && value > 4098) return {kRawInvalid, m_state.position};
            m_state = trial;
        }
    }
    return {kRawDone, m_state.position};
}

SonyRawDecoder::SonyRawDecoder() noexcept { std::memset(m_table, 0, sizeof(m_table)); }

void SonyRawDecoder::Init(uint16_t rawHeight, uint16_t rawWidth, bool a100) noexcept
{
    static const uint16_t kCodes[] = {0x0F11, 0x0F10, 0x0E0F, 0x0D0E, 0x0C0D, 0x0B0C, 0x0A0B, 0x090A, 0x0809,
                                      0x0708, 0x0607, 0x0506, 0x0405, 0x0304, 0x0303, 0x0300, 0x0202, 0x0201};
    height = rawHeight;
    width = uint16_t(rawWidth + (a100 ? 1 : 0));
    row = 0;
    column = int32_t(width) - 1;
    uint32_t at = 0;
    // The high byte of a code is its length in bits, the low byte the number of difference bits
    // that follow. A code of length 2 fills 0x2000 entries, one of length 15 a single entry;
    // together they fill the table exactly, so any 15 bits find their code.
    for (uint16_t code : kCodes)
        for (uint32_t n = 0x8000u >> (code >> 8); n-- > 0 && at < 32768;) m_table[at++] = code;
    m_reader = {};
    m_carry.RemoveAll();
}

uint8_t SonyRawDecoder::ByteAt(uint32_t index, bool* past) const noexcept
{
    if (index < m_carry.Count()) return m_carry[index];
    index -= m_carry.Count();
    if (index < m_size) return m_data[index];
    *past = true;
    return 0;
}

bool SonyRawDecoder::Fill(Reader& r, int32_t need) noexcept
{
    // Stopping above 24 bits keeps the count within the 32-bit buffer. Past the end ByteAt
    // supplies zeros, so the shortage shows in ranPast, not in the return value.
    while (r.count < need && r.count <= 24) {
        r.buffer = r.buffer << 8 | ByteAt(r.position++, &r.ranPast);
        r.count += 8;
    }
    return r.count >= need;
}

bool SonyRawDecoder::ReadBits(Reader& r, int32_t count, uint32_t* value) noexcept
{
    if (count == 0) {
        *value = 0;
        return true;
    }
    if (count > 25 || !Fill(r, count)) return false;
    r.count -= count;
    if (r.count < 0) return false;
    *value = (r.buffer >> r.count) & ((1u << count) - 1);
    return true;
}

bool SonyRawDecoder::ReadCode(Reader& r, uint32_t* value) noexcept
{
    if (!Fill(r, 15)) return false;
    const uint16_t entry = m_table[(r.buffer >> (r.count - 15)) & 0x7FFF];
    r.count -= entry >> 8;
    if (r.count < 0) return false;
    *value = entry & 0xFF;
    return true;
}

bool SonyRawDecoder::Difference(Reader& r) noexcept
{
    uint32_t length = 0, bits = 0;
    if (!ReadCode(r, &length) || !ReadBits(r, int32_t(length), &bits)) return false;
    int32_t d = int32_t(bits);
    // A clear top bit marks a negative difference: of 3 bits, 101 gives 5 and 010 gives 2 - 7 =
    // -5.
    if (length != 0 && (bits & (1u << (length - 1))) == 0) d -= int32_t((1u << length) - 1);
    r.sum += d;
    return true;
}

RawResult SonyRawDecoder::Validate(const uint8_t* data, uint32_t size) noexcept
{
    if (data == nullptr) return {kRawInvalid, 0};
    m_data = data;
    m_size = size;
    m_reader.position = 0;
    auto consumedSoFar = [&]() -> uint32_t {
        const int64_t n = int64_t(m_reader.position) - m_carry.Count();
        return n < 0 ? 0 : uint32_t(n);
    };
    for (; column >= 0; --column, row = 0) {
        for (; row <= height; row += 2) {
            // Even rows come first, then odd ones: a height of 6 gives 0, 2, 4, 1, 3, 5.
            if (row == height) row = 1;
            Reader trial = m_reader;
            trial.ranPast = false;
            if (!Difference(trial)) return {kRawInvalid, consumedSoFar()};
            if (trial.ranPast) {
                // Keep what was not taken yet for the next data.
                CADynArray<uint8_t> rest;
                bool past = false;
                // The bytes are collected before m_carry is replaced, since ByteAt still reads
                // from it. They start at the last accepted pixel's position; bits already in its
                // buffer stay in m_reader.
                for (uint32_t i = m_reader.position; i < m_carry.Count() + m_size; ++i) rest.Append(ByteAt(i, &past));
                m_carry = static_cast<CADynArray<uint8_t>&&>(rest);
                m_reader.position = 0;
                return {kRawMoreData, size};
            }
            if (trial.sum < 0 || trial.sum > 4095) return {kRawInvalid, consumedSoFar()};
            m_reader = trial;
        }
    }
    return {kRawDone, consumedSoFar()};
}
