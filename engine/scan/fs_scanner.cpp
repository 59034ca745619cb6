#include "engine/scan/fs_scanner.h"

uint32_t CRFsScanner::ConsumeCarry(int64_t position, uint32_t limit) noexcept
{
    uint64_t answer = 0;
    if (m_carryPosition >= 0 && position >= m_carryPosition) {
        const uint64_t into = uint64_t(position) - uint64_t(m_carryPosition);
        if (into < m_carryLength) answer = m_carryLength - into;
    }
    m_carryPosition = -1;
    m_carryLength = 0;
    return answer < limit ? uint32_t(answer) : limit;
}

void CRFsScanner::SetCarry(int64_t position, uint32_t end, uint32_t reached) noexcept
{
    if (reached <= end) return;
    m_carryPosition = position + int64_t(end);
    m_carryLength = reached - end;
}
