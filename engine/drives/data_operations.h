// The phase functions of the four data operations of the operations queue
// ("READ_OBJECT", "WIPE_OBJECT", "COPY_OBJECT", "CHECK_IMAGE"), the two
// progress objects they report through, and the walk that plans the
// copies of an object's children under a copy's destination.
//
// Each phase function writes DI_OP_STATUS := 0x120000 first and its outcome
// at the end; phase 3 does nothing. They run on the queue's thread; the
// copies start their own reader and writer threads.
#pragma once

#include <cstdint>

#include "engine/drives/drive_operation.h"
#include "engine/drives/simple_progress.h"
#include "engine/runtime/dyn_array.h"

bool ReadObjectOp(uint32_t phase, OperationContext& context) noexcept;
bool WipeObjectOp(uint32_t phase, OperationContext& context) noexcept;
bool CheckImageOp(uint32_t phase, OperationContext& context) noexcept;
bool CopyObjectOp(uint32_t phase, OperationContext& context) noexcept;

// Estimated milliseconds: 12 per MiB.
int64_t EstimateOperationMs(int64_t bytes) noexcept;

// Plans the copies of `index`'s children (those whose only parent it is)
// under `destination` in the shadow, or with destination -1 only lists
// them into `visited`.
void ReplicateChildren(IRDriveArray* array, IRDriveArrayShadow* shadow, int32_t index, int32_t destination,
                       CADynArray<uint32_t>& visited) noexcept;

// The progress of a read pass, wipe or copy: an engine object with an
// IRProgressSimple part and nothing of its own, created with state 0x10000.
// The part is what the queue gets as its progress source.
class CRDataCopyProgress : public CRObj {
public:
    CRDataCopyProgress() noexcept : m_part(static_cast<IRObj*>(this)) {}
    IRProgressSimple* Progress() noexcept { return &m_part; }

private:
    CRProgressSimplePart m_part;
};

// The progress of an image check: one estimate per object checked; a new
// total moves the difference into the current part's estimate.
class CRCheckImageProgress final : public CRObj {
public:
    CRCheckImageProgress() noexcept : m_part(this) {}
    IRProgressSimple* Progress() noexcept { return &m_part; }
    bool AddPart(int64_t estimate) noexcept;
    void SetCurrentPart(uint32_t index) noexcept;
    int64_t EstimateSum() noexcept;
    int64_t EstimateAt(uint32_t index) noexcept;

private:
    class CPart final : public CRProgressSimplePart {
    public:
        explicit CPart(CRCheckImageProgress* owner) noexcept
            : CRProgressSimplePart(static_cast<IRObj*>(owner)), m_owner(owner)
        {
        }
        void SetTotal(int64_t total) noexcept override;

    private:
        CRCheckImageProgress* m_owner;
    };
    CPart m_part;
    SpinLockWord m_lock{0};
    CADynArray<int64_t> m_estimates;  // the two fields are guarded by m_lock
    uint32_t m_current = 0;
};
