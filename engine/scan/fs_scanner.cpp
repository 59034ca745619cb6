/*
 * Works out what a sector scanner may skip. SetCarry stores a range that a single ConsumeCarry
 * call uses up. SectorsAnswered only reads the pretest answers, so it can be asked again.
 */
#include "engine/scan/fs_scanner.h"

#include <cstring>

uint32_t CRFsScanner::ConsumeCarry(int64_t position, uint32_t limit) noexcept
{
    uint64_t answer = 0;
    if (m_carryPosition >= 0 && position >= m_carryPosition) {
        const uint64_t into = uint64_t(position) - uint64_t(m_carryPosition);
        // A carry of [1000, 1600) gives 400 at position 1200 and 0 at 1600.
        if (into < m_carryLength) answer = m_carryLength - into;
    }
    m_carryPosition = -1;
    m_carryLength = 0;
    return answer < limit ? uint32_t(answer) : limit;
}

uint32_t CRFsScanner::SectorsAnswered(int64_t position, uint32_t limit, uint8_t answer) const noexcept
{
    uint32_t known = 0;
    const uint8_t* answers = AnswersFrom(position, &known);
    if (answers == nullptr) return 0;
    const uint32_t n = known < limit ? known : limit;
    // Eight answers a step while they all match.
    const uint64_t eight = 0x0101010101010101ull * answer;
    uint32_t k = 0;
    // A mismatch within a word leaves k at the word's start; the byte loop then finds the exact
    // end.
    for (uint64_t word; k + 8 <= n; k += 8) {
        std::memcpy(&word, answers + k, 8);
        if (word != eight) break;
    }
    while (k < n && answers[k] == answer) ++k;
    return k;
}

void CRFsScanner::SetCarry(int64_t position, uint32_t end, uint32_t reached) noexcept
{
    if (reached <= end) return;
    m_carryPosition = position + int64_t(end);
    m_carryLength = reached - end;
}
