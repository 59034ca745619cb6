// A generator of RAID member images from a known payload, written from the
// layouts' definitions rather than from the reader: RAID 0, 4, 5 (all four
// orders, also with a delay) and 6 Reed-Solomon place their blocks the way
// the classic software RAID does (parity member by row, data members in
// order after it or around it) and compute P and Q with a bit-serial
// GF(2^8) multiplication (polynomial 0x11D, generator 2; Q's coefficients
// follow the data members' column order). The XOR codes take their cell
// placement from the layout table and compute each parity as the XOR of
// what its group covers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/drives/raid_layout.h"

namespace raid_test {

struct SetLayout {
    int32_t type;
    int32_t order;
    uint32_t members;
    uint32_t delay = 1;  // type 3: rows per parity position
    const char* name = "";
};

inline uint8_t GfMultiply(uint8_t a, uint8_t b)
{
    uint8_t product = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if ((b & 1) != 0) product ^= a;
        const bool carry = (a & 0x80) != 0;
        a = uint8_t(a << 1);
        if (carry) a ^= 0x1D;
        b >>= 1;
    }
    return product;
}

inline uint8_t GfPower2(uint32_t exponent)
{
    uint8_t value = 1;
    for (uint32_t i = 0; i < exponent; ++i) value = GfMultiply(value, 2);
    return value;
}

// Where the blocks of one row of a rotating or fixed layout lie.
struct RowPlacement {
    int32_t p = -1;  // member of P, -1 for none
    int32_t q = -1;
    std::vector<uint32_t> data;  // member of data index i
};

inline RowPlacement PlaceRow(const SetLayout& layout, uint32_t row)
{
    const uint32_t n = layout.members;
    RowPlacement place;
    if (layout.type == kRaidType0) {
        for (uint32_t i = 0; i < n; ++i) place.data.push_back(i);
        return place;
    }
    if (layout.type == kRaidType4) {
        place.p = int32_t(n - 1);
        for (uint32_t i = 0; i + 1 < n; ++i) place.data.push_back(i);
        return place;
    }
    const uint32_t stripe = layout.type == kRaidType5Delay ? row / layout.delay : row;
    const bool left = layout.order == 0 || layout.order == 1;
    const bool symmetric = layout.order == 0 || layout.order == 2;
    const uint32_t pd = left ? n - 1 - stripe % n : stripe % n;
    place.p = int32_t(pd);
    if (layout.type != kRaidType6Rs) {
        for (uint32_t i = 0; i + 1 < n; ++i) place.data.push_back(symmetric ? (pd + 1 + i) % n : (i < pd ? i : i + 1));
        return place;
    }
    place.q = int32_t((pd + 1) % n);
    for (uint32_t i = 0; i + 2 < n; ++i) {
        if (symmetric)
            place.data.push_back((pd + 2 + i) % n);
        else if (pd == n - 1)
            place.data.push_back(i + 1);
        else
            place.data.push_back(i < pd ? i : i + 2);
    }
    return place;
}

// Member images of `rows` member blocks each; payload block b is
// payload[b * blockSize ...]. Returns the images; `payloadBytes` gets the
// bytes the set holds.
inline std::vector<std::vector<uint8_t>> MakeMemberImages(const SetLayout& layout, uint32_t blockSize, uint32_t rows,
                                                          const std::vector<uint8_t>& payload)
{
    const uint32_t n = layout.members;
    std::vector<std::vector<uint8_t>> images(n, std::vector<uint8_t>(size_t(rows) * blockSize, 0));
    auto block = [&](uint32_t member, uint32_t row) { return images[member].data() + size_t(row) * blockSize; };
    auto payloadBlock = [&](uint64_t b) { return payload.data() + b * blockSize; };

    if (layout.type != kRaidType6Xor) {
        uint64_t next = 0;
        for (uint32_t r = 0; r < rows; ++r) {
            const RowPlacement place = PlaceRow(layout, r);
            for (uint32_t i = 0; i < place.data.size(); ++i)
                std::memcpy(block(place.data[i], r), payloadBlock(next++), blockSize);
            if (place.p >= 0) {
                uint8_t* p = block(uint32_t(place.p), r);
                for (uint32_t m : place.data)
                    for (uint32_t k = 0; k < blockSize; ++k) p[k] ^= block(m, r)[k];
            }
            if (place.q >= 0) {
                std::vector<uint32_t> columns = place.data;  // Q's coefficients by column order
                std::sort(columns.begin(), columns.end());
                uint8_t* q = block(uint32_t(place.q), r);
                for (uint32_t j = 0; j < columns.size(); ++j) {
                    const uint8_t coefficient = GfPower2(j);
                    for (uint32_t k = 0; k < blockSize; ++k) q[k] ^= GfMultiply(coefficient, block(columns[j], r)[k]);
                }
            }
        }
        return images;
    }

    CADynArray<uint32_t> words;
    uint32_t dataCount = 0;
    BuildRaidLayoutTable(layout.type, layout.order, n, 0, &words, &dataCount);
    CRRaidLayout table;
    table.Assign(words.Items(), words.Count());
    const uint32_t period = table.Rows();
    for (uint32_t base = 0; base + period <= rows; base += period) {
        const uint64_t firstBlock = uint64_t(base / period) * dataCount;
        for (uint32_t r = 0; r < period; ++r)
            for (uint32_t c = 0; c < n; ++c)
                if (IsRaidData(table.Cell(r, c)))
                    std::memcpy(block(c, base + r), payloadBlock(firstBlock + table.Cell(r, c)), blockSize);
        // Row parities cover their row's data; then the groups of class 0,
        // then those of class 1, which also cover the row parities.
        for (uint32_t r = 0; r < period; ++r)
            for (uint32_t c = 0; c < n; ++c)
                if (table.Cell(r, c) == kRaidCellP)
                    for (uint32_t x = 0; x < n; ++x)
                        if (IsRaidData(table.Cell(r, x)))
                            for (uint32_t k = 0; k < blockSize; ++k) block(c, base + r)[k] ^= block(x, base + r)[k];
        for (uint32_t cls = 0; cls < 2; ++cls) {
            for (uint32_t r = 0; r < period; ++r) {
                for (uint32_t c = 0; c < n; ++c) {
                    const uint32_t cell = table.Cell(r, c);
                    if (!IsRaidParity(cell) || IsRaidRowParity(cell) || RaidParityClass(cell) != cls) continue;
                    const uint32_t g = cell & 0xFFFF;
                    for (uint32_t i = 0; i < table.GroupCount(g); ++i) {
                        const RaidPair pair = table.Pair(table.GroupFirst(g) + i);
                        if (pair.row == r && pair.column == c) continue;
                        for (uint32_t k = 0; k < blockSize; ++k)
                            block(c, base + r)[k] ^= block(pair.column, base + pair.row)[k];
                    }
                }
            }
        }
    }
    return images;
}

// The supplied table of a RAID 5 with a delay: the standard layout over a
// period of delay x members rows.
inline std::vector<uint8_t> DelayTable(int32_t order, uint32_t members, uint32_t delay)
{
    CADynArray<uint32_t> words;
    uint32_t dataCount = 0;
    if (!BuildRaidLayoutTable(kRaidType5Delay, order, members, members * delay, &words, &dataCount)) return {};
    std::vector<uint8_t> bytes(words.Count() * 4);
    std::memcpy(bytes.data(), words.Items(), bytes.size());
    return bytes;
}

}  // namespace raid_test
