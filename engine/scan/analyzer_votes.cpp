#include "engine/scan/analyzer_votes.h"

#include <new>

CVoteMap::CVoteMap(uint32_t bucketCount) noexcept
{
    if (bucketCount == 0) bucketCount = 1;
    if (m_heads.MakeRoom(0, bucketCount))
        for (uint32_t& head : m_heads) head = kEnd;
}

CVoteMap::~CVoteMap()
{
    for (auto* index : m_index) delete index;
}

bool CVoteMap::Vote(int64_t position, uint32_t size, uint64_t value) noexcept
{
    if (m_heads.Count() == 0 || size == 0 || (size & (size - 1)) != 0) return false;
    const uint32_t log = uint32_t(__builtin_ctz(size));
    if (m_index[log] == nullptr) {
        m_index[log] = new (std::nothrow) CGrowingHashMap<int64_t, uint32_t>(1024);
        if (m_index[log] == nullptr) return false;
    }
    if (uint32_t* found = m_index[log]->Find(position)) {
        SVoteEntry& entry = m_entries[*found];
        ++entry.count;
        if (value > entry.largest) entry.largest = value;
        return true;
    }
    const uint32_t bucket = Bucket(position, size, m_heads.Count());
    const SVoteEntry entry{position, size, 1, value, m_heads[bucket]};
    const uint32_t at = m_entries.Count();
    if (!m_entries.Append(entry)) return false;
    if (m_index[log]->Set(position, at) == nullptr) {
        m_entries.RemoveItems(at, 1);
        return false;
    }
    m_heads[bucket] = at;
    return true;
}

int32_t ChooseWinner(const uint32_t* counts, uint32_t n, uint32_t listed) noexcept
{
    uint64_t sum = 0;
    uint64_t best = 0;
    uint64_t second = 0;
    int32_t winner = -1;
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t c = counts[i];
        sum += c;
        if (c == 0) continue;
        if (winner < 0 || c >= best) {
            if (winner >= 0) second = best;
            best = c;
            winner = int32_t(i);
        } else if (c > second) {
            second = c;
        }
    }
    if (winner < 0 || sum < 2 || (sum < 5 && 2 * sum < listed) || 3 * best < 2 * sum ||
        (second != 0 && best < 8 * second))
        return -1;
    return winner;
}
