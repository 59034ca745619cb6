#include "engine/drives/raid_layout.h"

#include <bit>
#include <cstring>

#include "engine/runtime/prime.h"

static_assert(std::endian::native == std::endian::little, "layout tables are handled as little-endian words");

namespace {

uint32_t NextOddPrime(uint32_t x) noexcept
{
    uint64_t n = (x & 1) != 0 ? x : uint64_t(x) + 1;
    while (!IsPrime(int64_t(n))) n += 2;
    return uint32_t(n);
}

bool IsGroupParityMarker(uint32_t cell) noexcept { return cell >= 0xFFF00000u && (cell & 0xFFFF) == 0; }

uint32_t DataCell(int64_t number) noexcept
{
    return number >= 0 && number < int64_t(kRaidCellDataLimit) ? uint32_t(number) : kRaidCellEmpty;
}

uint32_t MinimumMembers(int32_t type, int32_t order) noexcept
{
    switch (type) {
    case kRaidType0:
        return 2;
    case kRaidType4:
    case kRaidType5:
    case kRaidType5Delay:
        return 3;
    case kRaidType6Rs:
        return 4;
    case kRaidType6Xor:
        return order == kRaidOrderXCode3 ? 5 : 4;
    default:
        return UINT32_MAX;
    }
}

uint32_t RotatingParityCell(int32_t type, int32_t order, uint32_t rows, uint32_t members, uint32_t period, uint32_t row,
                            uint32_t column) noexcept
{
    const int64_t n = members;
    int64_t e = row % period;
    if (type == kRaidType5Delay) e = ((row % rows) / (rows / period)) % period;
    if (order == 0 || order == 1) e = n - 1 - e;
    const int64_t f = type == kRaidType6Rs ? e + 1 : e;
    const int64_t c = column;
    if (c == e) return kRaidCellP;
    if (type == kRaidType6Rs && c == f % n) return kRaidCellQ;
    const int64_t perRow = n - 1 - (f - e);
    int64_t base = perRow * int64_t(row);
    if (order == 0 || order == 2) return DataCell(c < e ? base + (n - 1 - f) + c : base + c - f - 1);
    if (order == 1 || order == 3) {
        if (f != e && f % n == 0) base -= 1;  // Q wrapped round to member 0
        return DataCell(c < e ? base + c : base + c - 1 - (f - e));
    }
    return kRaidCellEmpty;
}

uint32_t XorCodeCell(int32_t order, uint32_t members, uint32_t period, uint32_t row, uint32_t column,
                     CADynArray<RaidPair>* pairs) noexcept
{
    const uint32_t n = members;
    const uint32_t e = row % period;
    const uint32_t rowBase = row - e;
    auto add = [pairs](uint32_t r, uint32_t c) {
        if (pairs != nullptr) pairs->Append(RaidPair{r, c});
    };
    if (order == kRaidOrderEvenOdd || order == kRaidOrderRaidDp) {
        const uint32_t p = period + 1;
        if (column < n - 2) return DataCell(int64_t(row) * (n - 2) + column);
        if (column == n - 2) return kRaidCellP;
        if (order == kRaidOrderEvenOdd) {
            for (uint32_t i = 0; i < period; ++i) {
                const uint32_t c = (e + p - i) % p;
                if (c < n - 2) add(rowBase + i, c);
            }
            for (uint32_t i = 0; i < period; ++i) {  // the adjuster diagonal
                const uint32_t c = (period - i) % (period + 2);
                if (c < n - 2) add(rowBase + i, c);
            }
        } else {
            for (uint32_t i = 0; i < period; ++i) {
                const uint32_t x = (i + e) % p;
                if (x < n - 2)
                    add(rowBase + i, x);
                else if (x >= period)
                    add(rowBase + i, n - 2);
            }
        }
        add(row, column);
        return order == kRaidOrderEvenOdd ? kRaidGroupXor : kRaidGroupXorAll;
    }
    if (order == kRaidOrderXCode2 || order == kRaidOrderXCode3) {
        const uint32_t dataRows = period - 2;
        if (e < dataRows) return DataCell((int64_t(row / period) * dataRows + e) * n + column);
        for (uint32_t i = 0; i < dataRows; ++i) {
            const uint64_t c =
                e == dataRows ? uint64_t(n) + column + dataRows + i - 1 : uint64_t(n) + column + dataRows - i;
            add(rowBase + i, uint32_t(c % n));
        }
        add(row, column);
        return kRaidGroupXor;
    }
    return kRaidCellEmpty;
}

// Little-endian words of a byte table, owned.
bool Decode(const void* bytes, uint32_t size, CADynArray<uint32_t>* words) noexcept
{
    words->RemoveAll();
    const uint32_t count = size / 4;
    if (count == 0) return true;
    if (!words->MakeRoom(0, count)) return false;
    std::memcpy(words->Items(), bytes, size_t(count) * 4);
    return true;
}

uint32_t RowShapeFlags(const CRRaidLayout& table, int32_t type) noexcept
{
    if (type < kRaidType0 || type > kRaidType6Rs) return kRaidTableShapeCells;
    static const uint8_t kExpected[5][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 1}};
    uint32_t flags = 0;
    int64_t previous = -1;
    for (uint32_t r = 0; r < table.Rows(); ++r) {
        uint32_t counts[3] = {0, 0, 0};
        int64_t largest = previous;
        for (uint32_t c = 0; c < table.Members(); ++c) {
            const uint32_t cell = table.Cell(r, c);
            if (IsRaidData(cell)) {
                if (int64_t(cell) <= previous || int64_t(cell) > previous + table.Members())
                    flags |= kRaidTableShapeOrder;
                if (int64_t(cell) > largest) largest = cell;
            } else if (cell == kRaidCellP) {
                ++counts[0];
            } else if (cell == kRaidCellP2) {
                ++counts[1];
            } else if (cell == kRaidCellQ) {
                ++counts[2];
            } else {
                flags |= kRaidTableShapeCells;
            }
        }
        for (int k = 0; k < 3; ++k) {
            if (counts[k] != kExpected[type][k]) flags |= kRaidTableShapeParities;
        }
        previous = largest;
    }
    return flags;
}

bool EqualsStandard(const CRRaidLayout& table, int32_t type, int32_t order) noexcept
{
    for (uint32_t r = 0; r < table.Rows(); ++r) {
        for (uint32_t c = 0; c < table.Members(); ++c) {
            const uint32_t expected = RaidLayoutCell(type, order, table.Rows(), table.Members(), r, c, nullptr);
            const uint32_t cell = table.Cell(r, c);
            if (expected == kRaidCellEmpty) return false;
            if (IsGroupParityMarker(expected)) {
                if (!IsRaidParity(cell) || IsRaidRowParity(cell) || RaidParityClass(cell) != RaidParityClass(expected))
                    return false;
            } else if (cell != expected) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

// ---- CRRaidLayout ---------------------------------------------------------------------

bool CRRaidLayout::Assign(const uint32_t* words, uint32_t count) noexcept
{
    Clear();
    if (words == nullptr || count < 4) return false;
    // Each part fits in the words given: then the sums below cannot wrap.
    if (words[0] > count || words[1] > count || words[2] > count) return false;
    const uint64_t directory = 4 + uint64_t(words[0]) * words[1];
    const uint64_t pairs = directory + 2 * uint64_t(words[2]);
    if (words[0] == 0 || words[1] == 0 || pairs > count) return false;
    if (!m_words.InsertItems(words, 0, count)) return false;
    m_rows = words[0];
    m_members = words[1];
    m_groups = words[2];
    m_directory = uint32_t(directory);
    m_pairs = uint32_t(pairs);
    return true;
}

bool CRRaidLayout::AssignBytes(const void* bytes, uint32_t size) noexcept
{
    CADynArray<uint32_t> words;
    return bytes != nullptr && Decode(bytes, size, &words) && Assign(words.Items(), words.Count());
}

void CRRaidLayout::Clear() noexcept
{
    m_words.RemoveAll();
    m_rows = m_members = m_groups = m_directory = m_pairs = 0;
}

// ---- Standard layouts -----------------------------------------------------------------

uint32_t RaidRowsPerPeriod(int32_t type, int32_t order, uint32_t members) noexcept
{
    if (members == 0 || type < 0) return 0;
    if (type <= kRaidType6Rs) return members;
    if (type != kRaidType6Xor) return 0;
    switch (order) {
    case kRaidOrderEvenOdd:
        return members < 4 ? 0 : NextOddPrime(members - 2) - 1;
    case kRaidOrderRaidDp:
        return members < 4 ? 0 : NextOddPrime(members - 1) - 1;
    case kRaidOrderXCode2:
        return members < 4 ? 0 : 4;
    case kRaidOrderXCode3:
        return members < 5 || members % 2 == 0 ? 0 : 5;
    default:
        return 0;
    }
}

uint32_t RaidLayoutCell(int32_t type, int32_t order, uint32_t rows, uint32_t members, uint32_t row, uint32_t column,
                        CADynArray<RaidPair>* pairs) noexcept
{
    if (members == 0 || column >= members || rows == 0 || row >= rows) return kRaidCellEmpty;
    const uint32_t period = RaidRowsPerPeriod(type, order, members);
    switch (type) {
    case kRaidType0:
        return members >= 2 ? DataCell(int64_t(row) * members + column) : kRaidCellEmpty;
    case kRaidType4:
        if (members < 3) return kRaidCellEmpty;
        return column == members - 1 ? kRaidCellP : DataCell(int64_t(row) * (members - 1) + column);
    default:
        break;
    }
    if (type < kRaidType5 || type > kRaidType6Xor || period == 0 || rows % period != 0) return kRaidCellEmpty;
    if (type == kRaidType6Xor) return XorCodeCell(order, members, period, row, column, pairs);
    if (members < 3) return kRaidCellEmpty;
    return RotatingParityCell(type, order, rows, members, period, row, column);
}

bool BuildRaidLayoutTable(int32_t type, int32_t order, uint32_t members, uint32_t period, CADynArray<uint32_t>* table,
                          uint32_t* dataCount) noexcept
{
    if (table == nullptr || dataCount == nullptr || members == 0 || MinimumMembers(type, order) > members) return false;
    if (type == kRaidType6Xor && order == kRaidOrderXCode3 && members % 2 == 0) return false;
    const uint32_t standard = RaidRowsPerPeriod(type, order, members);
    if (standard == 0 || period % standard != 0) return false;
    const uint32_t rows = period != 0 ? period : standard;
    if (uint64_t(rows) * members > 0x3FFFFFF0u) return false;

    struct Group {
        uint32_t first;
        uint32_t count;
    };
    CADynArray<uint32_t> cells;
    CADynArray<Group> groups;
    CADynArray<RaidPair> pairList;
    CADynArray<RaidPair> pairs;
    int64_t largest = -1;
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < members; ++c) {
            pairs.RemoveAll();
            uint32_t cell = RaidLayoutCell(type, order, rows, members, r, c, &pairs);
            if (cell == kRaidCellEmpty) return false;
            if (IsRaidData(cell) && int64_t(cell) > largest) largest = cell;
            if (IsGroupParityMarker(cell)) {
                if (pairs.Count() == 0) return false;
                uint32_t found = groups.Count();
                for (uint32_t g = 0; g < groups.Count() && found == groups.Count(); ++g) {
                    if (groups[g].count == pairs.Count() &&
                        std::memcmp(&pairList[groups[g].first], pairs.Items(), pairs.Count() * sizeof(RaidPair)) == 0)
                        found = g;
                }
                if (found == groups.Count()) {
                    if (found >= kRaidRowGroupBase || !groups.Append(Group{pairList.Count(), pairs.Count()}) ||
                        !pairList.InsertItems(pairs.Items(), pairList.Count(), pairs.Count()))
                        return false;
                }
                cell += found;
            }
            if (!cells.Append(cell)) return false;
        }
    }
    table->RemoveAll();
    const uint32_t header[4] = {rows, members, groups.Count(), 0};
    bool ok = table->InsertItems(header, 0, 4) && table->InsertItems(cells.Items(), table->Count(), cells.Count());
    for (uint32_t g = 0; ok && g < groups.Count(); ++g)
        ok = table->Append(groups[g].first) && table->Append(groups[g].count);
    for (uint32_t i = 0; ok && i < pairList.Count(); ++i)
        ok = table->Append(pairList[i].row) && table->Append(pairList[i].column);
    if (!ok) return false;
    *dataCount = uint32_t(largest + 1);
    return true;
}

// ---- Validation and recognition ---------------------------------------------------------

uint32_t ValidateRaidLayout(const void* bytes, uint32_t size, int32_t requestedType, uint32_t* dataCount, int32_t* type,
                            int32_t* order) noexcept
{
    if (dataCount != nullptr) *dataCount = 0;
    if (type != nullptr) *type = -1;
    if (order != nullptr) *order = -1;
    CADynArray<uint32_t> words;
    if (bytes == nullptr || size < 16 || !Decode(bytes, size, &words)) return kRaidTableBad;
    const uint32_t rows = words[0], members = words[1], groupCount = words[2];
    if (rows == 0 || members == 0) return kRaidTableBad;
    const uint64_t cellCount = uint64_t(rows) * members;
    const uint64_t pairBase = 4 + cellCount + 2 * uint64_t(groupCount);
    if (uint64_t(size) < 4 * pairBase) return kRaidTableBad;
    CRRaidLayout table;
    if (!table.Assign(words.Items(), words.Count())) return kRaidTableBad;
    const uint64_t pairsAvailable = (words.Count() - pairBase) / 2;

    uint32_t flags = 0;
    // Explicit groups: their pair lists in bounds and apart, their own parities.
    struct Range {
        uint64_t first, end;
    };
    CADynArray<Range> ranges;
    for (uint32_t g = 0; g < groupCount; ++g) {
        const uint64_t first = table.GroupFirst(g);
        const uint64_t end = first + table.GroupCount(g);
        if (end > pairsAvailable) {
            flags |= kRaidTablePairsOutside;
            continue;
        }
        for (const Range& other : ranges) {
            if (first < other.end && other.first < end) flags |= kRaidTablePairsOutside;
        }
        if (first < end && !ranges.Append(Range{first, end})) return kRaidTableBad;
        uint32_t xorCount = 0, rsCount = 0;
        for (uint64_t i = first; i < end; ++i) {
            const RaidPair pair = table.Pair(uint32_t(i));
            if (pair.row >= rows || pair.column >= members) {
                flags |= kRaidTablePairOffGrid;
                break;
            }
            const uint32_t cell = table.Cell(pair.row, pair.column);
            if (IsRaidParity(cell) && !IsRaidRowParity(cell) && (cell & 0xFFFF) == g)
                ++(RaidParityClass(cell) == 2 ? rsCount : xorCount);
        }
        if (xorCount >= 2 || rsCount >= 2) flags |= kRaidTableTwoParities;
        if (rsCount != 0 && xorCount == 0) flags |= kRaidTableRsWithoutXor;
    }
    // Implicit row groups and the cells themselves.
    CADynArray<uint8_t> seen;
    if (!seen.MakeRoom(0, uint32_t((cellCount + 7) / 8))) return kRaidTableBad;
    std::memset(seen.Items(), 0, seen.Count());
    uint64_t dataCells = 0;
    int64_t largest = -1;
    for (uint32_t r = 0; r < rows; ++r) {
        uint32_t xorCount = 0, rsCount = 0;
        for (uint32_t c = 0; c < members; ++c) {
            const uint32_t cell = table.Cell(r, c);
            if (IsRaidRowParity(cell)) {
                ++(RaidParityClass(cell) == 2 ? rsCount : xorCount);
            } else if (IsRaidParity(cell)) {
                if ((cell & 0xFFFF) >= groupCount) flags |= kRaidTableBadGroup;
            } else if (IsRaidData(cell)) {
                if (cell >= cellCount) {
                    flags |= kRaidTableDataTooLarge;
                } else if ((seen[cell / 8] & (1u << (cell % 8))) != 0) {
                    flags |= kRaidTableDataTwice;
                } else {
                    seen[cell / 8] |= uint8_t(1u << (cell % 8));
                    ++dataCells;
                    if (int64_t(cell) > largest) largest = cell;
                }
            }
        }
        if (xorCount >= 2 || rsCount >= 2) flags |= kRaidTableTwoParities;
        if (rsCount != 0 && xorCount == 0) flags |= kRaidTableRsWithoutXor;
    }
    if ((flags & (kRaidTableDataTooLarge | kRaidTableDataTwice)) == 0 && uint64_t(largest + 1) != dataCells)
        flags |= kRaidTableDataGap;
    if (requestedType >= 0) flags |= RowShapeFlags(table, requestedType);
    if (flags != 0) return flags;

    if (dataCount != nullptr) *dataCount = uint32_t(dataCells);
    for (int32_t t = kRaidType0; t <= kRaidType6Xor; ++t) {
        const int32_t lastOrder = t <= kRaidType4 ? 0 : 3;
        for (int32_t o = 0; o <= lastOrder; ++o) {
            if (EqualsStandard(table, t, o)) {
                if (type != nullptr) *type = t;
                if (order != nullptr) *order = o;
                return 0;
            }
        }
    }
    for (int32_t t = kRaidType0; t <= kRaidType6Xor; ++t) {
        if (RowShapeFlags(table, t) == 0) {
            if (type != nullptr) *type = t;
            return 0;
        }
    }
    return 0;
}
