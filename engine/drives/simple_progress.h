// IRProgressSimple: the standard progress record of long operations:
// operation code, state (0x10000 while running), cancel flag, 64-bit total
// and done. Readers poll it from other threads and may cancel; every slot
// takes the record's spin lock.
//
// CRProgressSimplePart is the record as a part of an owning object: its
// IRInterface slots go to the owner (see CTIfRedirector).
#pragma once

#include <cstdint>

#include "engine/objects/progress.h"
#include "engine/objects/robj.h"
#include "engine/runtime/spin_lock.h"

class IRProgressSimple : public IRProgress {
public:
    // Slot 9: sets the cancel flag.
    virtual void Cancel() noexcept = 0;
    // Slot 10: state 0x10000, cancel cleared, done 0.
    virtual void Start(uint32_t opCode, uint64_t total) noexcept = 0;
    // Slot 11: sets the state and clears the cancel flag.
    virtual void SetState(uint32_t state) noexcept = 0;
    // Slots 12 to 16.
    virtual uint64_t GetTotal() noexcept = 0;
    virtual void SetTotal(uint64_t total) noexcept = 0;
    virtual void AddTotal(uint64_t amount) noexcept = 0;
    virtual uint64_t GetDone() noexcept = 0;
    virtual void AddDone(uint64_t amount) noexcept = 0;
    // Slot 17.
    virtual bool IsCanceled() noexcept = 0;

protected:
    ~IRProgressSimple() = default;
};

class CRProgressSimplePart : public CTIfRedirector<IRProgressSimple> {
public:
    explicit CRProgressSimplePart(IRInterface* owner = nullptr, uint32_t state = 0x10000) noexcept;

    uint32_t GetOpCode() noexcept override;
    uint32_t GetState() noexcept override;
    // Both: done against total on a 0 to 65535 scale (0 while the total is
    // 0, 65535 once done reaches the total).
    uint16_t GetOpProgress() noexcept override;
    uint16_t GetTotalProgress() noexcept override;

    void Cancel() noexcept override;
    void Start(uint32_t opCode, uint64_t total) noexcept override;
    void SetState(uint32_t state) noexcept override;
    uint64_t GetTotal() noexcept override;
    void SetTotal(uint64_t total) noexcept override;
    void AddTotal(uint64_t amount) noexcept override;
    uint64_t GetDone() noexcept override;
    void AddDone(uint64_t amount) noexcept override;
    bool IsCanceled() noexcept override;

private:
    uint16_t Fraction() noexcept;

    SpinLockWord m_lock{0};
    uint32_t m_opCode = 0;  // the fields below are guarded by m_lock
    uint32_t m_state;
    uint64_t m_total = 0;
    uint64_t m_done = 0;
    bool m_canceled = false;
};
