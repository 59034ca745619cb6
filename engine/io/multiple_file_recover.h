// CRMultipleFileRecover: recovers a set of found files and folders into one
// target. It creates one single-file recoverer per record, checks them all,
// recovers those that passed, logs one line per file, and answers the
// aggregated progress and a final status: 0, the code and detail of the
// last file that failed, or 0x20000 after a cancel. It never asks and never
// renames; the front end reads each file's outcome through GetItem.
//
// SetFiles and RecoverAll run on the caller's task thread and exclude each
// other; progress, GetInfo, GetState and Cancel may be called from any
// thread meanwhile. A Cancel that arrives before RecoverAll starts is kept
// until the run takes it. RecoverAll marks the log hold of its thread (if
// one is installed) between the checks and the files' own runs.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/io/single_file_recover.h"
#include "engine/runtime/critical_section.h"
#include "engine/runtime/dyn_array.h"
#include "engine/runtime/spin_lock.h"

// Interface 0x20301.
class IRFileRecover : public IRProgress {
public:
    // Slot 9.
    virtual void Cancel() noexcept = 0;
    // Slot 10: replaces the set; answers its total size.
    virtual int64_t SetFiles(const RecoverFileRecord* records, uint32_t count) noexcept = 0;
    // Slot 11.
    virtual void RecoverAll() noexcept = 0;
    // Slot 12.
    virtual uint32_t GetCount() noexcept = 0;
    // Slot 13: a new reference to the recoverer at the index, or null.
    virtual IRSingleFileRecover* GetItem(IRSingleFileRecover** out, void* context, int32_t index) noexcept = 0;

protected:
    ~IRFileRecover() = default;
};

class CRMultipleFileRecover final : public CTRObjWithIfs<IRFileRecover> {
public:
    explicit CRMultipleFileRecover(IRInterface* target) noexcept;

    IRInterface* GetInterface(InterfaceId id) noexcept override;

    uint32_t GetInfoSize(InfoId id) noexcept override;
    bool GetInfo(InfoId id, CBufRef buffer) noexcept override;
    uint32_t GetOpCode() noexcept override { return kRecoverOpCode; }
    uint32_t GetState() noexcept override { return m_resultCode.load(); }
    uint16_t GetOpProgress() noexcept override;
    uint16_t GetTotalProgress() noexcept override;
    void Cancel() noexcept override;
    int64_t SetFiles(const RecoverFileRecord* records, uint32_t count) noexcept override;
    void RecoverAll() noexcept override;
    uint32_t GetCount() noexcept override;
    IRSingleFileRecover* GetItem(IRSingleFileRecover** out, void* context, int32_t index) noexcept override;

protected:
    ~CRMultipleFileRecover() override;

private:
    void ClearItems() noexcept;
    void ResetRun() noexcept;
    void SelectCurrentItem(int32_t index) noexcept;
    // Bytes of the recoverer now running (its DI_SIZE), 0 when none.
    int64_t CurrentBytes() noexcept;
    static uint32_t DetailOf(IRSingleFileRecover* recoverer) noexcept;
    static int64_t BytesOf(IRSingleFileRecover* recoverer) noexcept;

    IRInterface* m_target = nullptr;           // one reference
    IRVfs* m_vfs = nullptr;                    // text provider, held by m_target
    CADynArray<IRSingleFileRecover*> m_items;  // one reference each
    SpinLockWord m_listLock{0};
    CriticalSection m_runLock;
    std::atomic<int64_t> m_totalSize{0};
    std::atomic<int32_t> m_currentIndex{-1};
    std::atomic<int64_t> m_bytesDone{0};
    OperationStatus m_result;
    std::atomic<uint32_t> m_resultCode{0x10000};
    std::atomic<uint32_t> m_resultDetail{0};
    std::atomic<bool> m_cancelMark{false};
    std::atomic<bool> m_cancelPending{false};
    SpinLockWord m_stateLock{0};
    uint32_t m_lastFailureCode = 0x10000;
    uint32_t m_lastFailureDetail = 0;
    LoggedOperation* m_operation = nullptr;  // owned
};

// A new set recoverer over the target (its VFS object, or null) with one
// reference, answered as its IRFileRecover part (also in *out); null when
// memory is short.
IRFileRecover* CreateFileRecover(IRFileRecover** out, IRInterface* target) noexcept;
