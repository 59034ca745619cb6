#include "engine/drives/simple_progress.h"

CRProgressSimplePart::CRProgressSimplePart(IRInterface* owner, uint32_t state) noexcept
    : CTIfRedirector<IRProgressSimple>(owner), m_state(state)
{
}

uint32_t CRProgressSimplePart::GetOpCode() noexcept
{
    ScopedSpinLock lock(&m_lock);
    return m_opCode;
}

uint32_t CRProgressSimplePart::GetState() noexcept
{
    ScopedSpinLock lock(&m_lock);
    return m_state;
}

uint16_t CRProgressSimplePart::Fraction() noexcept
{
    ScopedSpinLock lock(&m_lock);
    if (m_total == 0)
        return 0;
    if (m_done >= m_total)
        return 0xFFFF;
    // done < total, so the quotient stays below 65535; long double keeps
    // the product exact enough for totals of any size.
    const long double part = static_cast<long double>(m_done) * 65535.0L / static_cast<long double>(m_total);
    return static_cast<uint16_t>(part);
}

uint16_t CRProgressSimplePart::GetOpProgress() noexcept
{
    return Fraction();
}

uint16_t CRProgressSimplePart::GetTotalProgress() noexcept
{
    return Fraction();
}

void CRProgressSimplePart::Cancel() noexcept
{
    ScopedSpinLock lock(&m_lock);
    m_canceled = true;
}

void CRProgressSimplePart::Start(uint32_t opCode, uint64_t total) noexcept
{
    ScopedSpinLock lock(&m_lock);
    m_opCode = opCode;
    m_state = 0x10000;
    m_canceled = false;
    m_total = total;
    m_done = 0;
}

void CRProgressSimplePart::SetState(uint32_t state) noexcept
{
    ScopedSpinLock lock(&m_lock);
    m_state = state;
    m_canceled = false;
}

uint64_t CRProgressSimplePart::GetTotal() noexcept
{
    ScopedSpinLock lock(&m_lock);
    return m_total;
}

void CRProgressSimplePart::SetTotal(uint64_t total) noexcept
{
    ScopedSpinLock lock(&m_lock);
    m_total = total;
}

void CRProgressSimplePart::AddTotal(uint64_t amount) noexcept
{
    ScopedSpinLock lock(&m_lock);
    m_total += amount;
}

uint64_t CRProgressSimplePart::GetDone() noexcept
{
    ScopedSpinLock lock(&m_lock);
    return m_done;
}

void CRProgressSimplePart::AddDone(uint64_t amount) noexcept
{
    ScopedSpinLock lock(&m_lock);
    m_done += amount;
}

bool CRProgressSimplePart::IsCanceled() noexcept
{
    ScopedSpinLock lock(&m_lock);
    return m_canceled;
}
