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
    if (m_total < 1) return 0;
    if (m_done >= m_total) return 0xFFFF;
    // done < total here, so the quotient is below 65536; the product passes
    // 64 bits once done reaches 2^47 (128 TiB of a RAID set), hence 128 bits.
    // A negative done counts as nothing done.
    if (m_done <= 0) return 0;
    const unsigned __int128 product = static_cast<unsigned __int128>(m_done) * 65536u;
    return static_cast<uint16_t>(product / static_cast<unsigned __int128>(m_total));
}

uint16_t CRProgressSimplePart::GetOpProgress() noexcept { return Fraction(); }

uint16_t CRProgressSimplePart::GetTotalProgress() noexcept { return Fraction(); }

void CRProgressSimplePart::Cancel() noexcept
{
    ScopedSpinLock lock(&m_lock);
    m_canceled = true;
}

void CRProgressSimplePart::Start(uint32_t opCode, int64_t total) noexcept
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
    SetStateHeld(state);
}

void CRProgressSimplePart::SetStateHeld(uint32_t state) noexcept
{
    m_state = state;
    m_canceled = false;
}

int64_t CRProgressSimplePart::GetTotal() noexcept
{
    ScopedSpinLock lock(&m_lock);
    return m_total;
}

void CRProgressSimplePart::SetTotal(int64_t total) noexcept
{
    ScopedSpinLock lock(&m_lock);
    m_total = total;
}

// Sums wrap like the 64-bit registers they stand for instead of being
// undefined on overflow.
static int64_t WrappingAdd(int64_t a, int64_t b) noexcept
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

void CRProgressSimplePart::AddTotal(int64_t amount) noexcept
{
    ScopedSpinLock lock(&m_lock);
    m_total = WrappingAdd(m_total, amount);
}

int64_t CRProgressSimplePart::GetDone() noexcept
{
    ScopedSpinLock lock(&m_lock);
    return m_done;
}

void CRProgressSimplePart::AddDone(int64_t amount) noexcept
{
    ScopedSpinLock lock(&m_lock);
    m_done = WrappingAdd(m_done, amount);
}

bool CRProgressSimplePart::IsCanceled() noexcept
{
    ScopedSpinLock lock(&m_lock);
    return m_canceled;
}
