// IRProgressSimple: the standard progress record of long operations:
// operation code, state (0x10000 while running), cancel flag, signed 64-bit
// total and done. Readers poll it from other threads and may cancel; every
// slot takes the record's spin lock.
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
    virtual void Start(uint32_t opCode, int64_t total) noexcept = 0;
    // Slot 11: sets the state and clears the cancel flag.
    virtual void SetState(uint32_t state) noexcept = 0;
    // Slots 12 to 16.
    virtual int64_t GetTotal() noexcept = 0;
    virtual void SetTotal(int64_t total) noexcept = 0;
    virtual void AddTotal(int64_t amount) noexcept = 0;
    virtual int64_t GetDone() noexcept = 0;
    virtual void AddDone(int64_t amount) noexcept = 0;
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
    // Both: done x 65536 / total while done < total (the product taken in
    // 128 bits, so totals of any size scale right), 0 while the total is
    // below 1, 0xFFFF once done reaches the total.
    uint16_t GetOpProgress() noexcept override;
    uint16_t GetTotalProgress() noexcept override;

    void Cancel() noexcept override;
    void Start(uint32_t opCode, int64_t total) noexcept override;
    void SetState(uint32_t state) noexcept override;
    int64_t GetTotal() noexcept override;
    void SetTotal(int64_t total) noexcept override;
    void AddTotal(int64_t amount) noexcept override;
    int64_t GetDone() noexcept override;
    void AddDone(int64_t amount) noexcept override;
    bool IsCanceled() noexcept override;

    // For owners that keep fields of their own which must change together
    // with the state (an error detail beside its status): they take the
    // record's lock, change their fields and call SetStateHeld, which is
    // SetState for a caller already holding the lock. Readers of such fields
    // take the same lock. Nothing else may be called while it is held.
    SpinLockWord* GetLock() noexcept { return &m_lock; }
    void SetStateHeld(uint32_t state) noexcept;
    uint32_t GetStateHeld() const noexcept { return m_state; }
    // Changes the operation code only (lock held).
    void SetOpCodeHeld(uint32_t opCode) noexcept { m_opCode = opCode; }

private:
    uint16_t Fraction() noexcept;

    SpinLockWord m_lock{0};
    uint32_t m_opCode = 0;  // the fields below are guarded by m_lock
    uint32_t m_state;
    int64_t m_total = 0;
    int64_t m_done = 0;
    bool m_canceled = false;
};
