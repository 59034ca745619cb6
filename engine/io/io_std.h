// CRIOStd: the I/O part every file object embeds.
//
// Its first three slots forward to the owning object (so an IRIO reference
// keeps the whole object alive); without an owner the queries give null
// and Release does nothing. Read and Write run the common path: the owner's
// validity marker, the cancel flag, null buffer and negative offset, the cut
// to a known size (a write never extends such an object), then the
// implementation under the owner's critical section, with the caller's
// buffer entered in the status record's buffer map while a region tracker
// is attached. MapRegion answers "no mapping" by default; CollectRegions is
// the walk over MapRegion shared by every class.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/io/irio.h"
#include "engine/runtime/critical_section.h"

// The validity marker of a live file object.
constexpr uint32_t kFileObjValid = 0x20070205;

class CRIOStd : public IRIO {
public:
    // The owner's validity marker, the owner, the owner's critical section.
    CRIOStd(const std::atomic<uint32_t>* validity, IRInterface* owner, CriticalSection* section) noexcept;

    IRInterface* QueryInterface(InterfaceId id) noexcept override;
    IRInterface* AddRefInterface(IRInterface* part) noexcept override;
    void Release() noexcept override;

    uint32_t Read(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override;
    uint32_t Write(const void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override;
    uint32_t GetUid() noexcept override { return m_uid; }
    IRIO* MapRegion(void* context, int64_t offset, int64_t length, IoRegionMapping* mapping) noexcept override;
    int64_t CollectRegions(uint32_t kind, int64_t offset, int64_t length, CRIoStatus* status) noexcept override;

    // Slots 10 and 11: called only by Read and Write, with the length
    // checked and cut, under the owner's critical section.
    virtual uint32_t ReadImpl(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept = 0;
    virtual uint32_t WriteImpl(const void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept = 0;

    IRInterface* Owner() const noexcept { return m_owner; }
    CriticalSection* Section() const noexcept { return m_section; }

protected:
    ~CRIOStd() = default;

    // For an object whose reads come up short at its real end (an OS file):
    // a read that ends inside the size last asked is cut by that size
    // without asking again (one system call per read instead of two); a
    // read past it, and every write, asks. The object itself mends a read
    // that a shrunk file cut short (NoteSize with the new size).
    void RememberSize() noexcept { m_rememberSize = true; }
    void NoteSize(int64_t size) noexcept { m_seenSize.store(size, std::memory_order_relaxed); }
    void ForgetSize() noexcept { NoteSize(-1); }

private:
    // The checks and cut shared by Read and Write; false when nothing is to
    // be transferred.
    bool Prepare(const void* buffer, int64_t offset, uint32_t* length, bool write, CRIoStatus* status) noexcept;

    IRInterface* m_owner;
    const std::atomic<uint32_t>* m_validity;
    CriticalSection* m_section;
    const uint32_t m_uid;
    bool m_rememberSize = false;
    std::atomic<int64_t> m_seenSize{-1};
};

// The next process-unique uid of an I/O part: never 0 or 0xFFFFFFFF.
uint32_t NewIoObjectUid() noexcept;
// Test hook: sets the counter the next uid is counted from.
void SetIoObjectUidCounterForTest(uint32_t value) noexcept;
