// Parts of the image builder that stand on their own: its progress record
// (overall totals beside the totals of the object being imaged), the
// manager of the I/O controls whose cancel flags follow the builder's
// Cancel, and the geometry of what an object is imaged as (the block size
// of a full object, the start of a used-cluster object, the layout regions
// of a disk).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/drives/simple_progress.h"
#include "engine/images/framed_object_format.h"
#include "engine/runtime/io_status.h"
#include "engine/runtime/spin_lock.h"

// The builder's progress: GetTotal and GetOpProgress describe the object
// being imaged, the overall figures all objects; SetTotal sets the current
// object's total (moving the overall total by the difference), AddTotal and
// AddDone count on both. DI_OP_IDX, DI_ARR_IDX and DI_REAL_TOTAL_DUR answer
// the object index, its drive index and the milliseconds of the build.
class CKsiImageBuilderProgress : public CRProgressSimplePart {
public:
    explicit CKsiImageBuilderProgress(IRInterface* owner) noexcept : CRProgressSimplePart(owner) {}

    uint32_t GetInfoSize(InfoId id) noexcept override;
    bool GetInfo(InfoId id, CBufRef buffer) noexcept override;
    uint16_t GetOpProgress() noexcept override;
    void Cancel() noexcept override;
    void SetTotal(int64_t total) noexcept override;
    void AddTotal(int64_t amount) noexcept override;
    int64_t GetDone() noexcept override;
    void AddDone(int64_t amount) noexcept override;

    // Starts the next object: its index, drive index, total; done 0.
    void BeginObject(uint32_t opCode, uint32_t index, int32_t driveIndex, uint64_t total) noexcept;
    // The build's tick counts (0 end while it runs).
    void SetTicks(uint32_t start, uint32_t end) noexcept;
    void SetEndTick(uint32_t end) noexcept;
    bool BuildStarted() noexcept;

    // Records whose cancel flag Cancel sets; Register sets the record's
    // flag at once when the build is cancelled already.
    void RegisterCancel(CRIoStatus* record) noexcept;
    void UnregisterCancel(CRIoStatus* record) noexcept;

    uint32_t ObjectIndex() noexcept;
    int32_t DriveIndex() noexcept;
    uint64_t ObjectDone() noexcept;
    uint64_t ObjectTotal() noexcept;

private:
    // Guarded by the base's lock.
    uint32_t m_objectIndex = 0;
    int32_t m_driveIndex = -1;
    uint64_t m_objectDone = 0;
    uint64_t m_objectTotal = 0;
    uint32_t m_startTick = 0;
    uint32_t m_endTick = 0;
    bool m_started = false;
    // The registered records, under their own lock (never held together
    // with the base's).
    SpinLockWord m_cancelLock{0};
    std::vector<CRIoStatus*> m_cancelRecords;
};

// An I/O control: a status record whose cancel flag follows the builder's
// progress while it lives.
class CKsiImageBuilderIoCtrl {
public:
    explicit CKsiImageBuilderIoCtrl(CKsiImageBuilderProgress* progress) noexcept : m_progress(progress)
    {
        m_progress->RegisterCancel(&status);
    }
    ~CKsiImageBuilderIoCtrl() { m_progress->UnregisterCancel(&status); }
    CKsiImageBuilderIoCtrl(const CKsiImageBuilderIoCtrl&) = delete;
    CKsiImageBuilderIoCtrl& operator=(const CKsiImageBuilderIoCtrl&) = delete;

    CRIoStatus status;

private:
    CKsiImageBuilderProgress* m_progress;
};

// The layout of a full object of `objectSize` bytes: the smallest
// power-of-two multiple of 256 KiB at least k x size / 2^30 (k = 120 with
// MACs, else 88). With a used-block map (unit = its block size, total = its
// object size) the units are the map's blocks, anchored at the object's end,
// and the block size becomes a multiple of the unit.
FramedObjectLayout FullObjectLayout(uint64_t objectSize, bool withMacs, uint32_t mapBlockSize,
                                    int64_t mapTotalSize) noexcept;

struct LayoutRegion {
    uint64_t offset;
    uint64_t length;
    bool operator==(const LayoutRegion& other) const noexcept
    {
        return offset == other.offset && length == other.length;
    }
};

// Puts the head region {0, head} before the regions and merges into it
// every following region that touches it; later regions stay as they are.
void MergeHeadRegion(std::vector<LayoutRegion>* regions, uint64_t head) noexcept;
