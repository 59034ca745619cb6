// CRFileObj: the base of every engine object that carries an I/O part.
//
// It holds the validity marker (kFileObjValid from construction until the
// destruction begins, then 0; a transfer that still reaches a dying object
// fails with 0xA0000000) and the object's critical section, which
// serialises every ReadImpl and WriteImpl of its I/O parts. Its message
// handler keeps DI_SIZE and DI_ACCESS_MODE of the object's property set in
// line with the I/O part and rebuilds the object when a value it depends on
// changes (CRRebuildableObj).
//
// Derived destructors call DestroyBase first, so no transfer runs while
// their members go away.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/io/io_std.h"
#include "engine/io/rebuild_hooks.h"
#include "engine/objects/info_id.h"
#include "engine/objects/infos.h"
#include "engine/runtime/critical_section.h"

// Messages of file objects (types share the numbering of interface ids).
constexpr MessageType kMsgIoPing = 0x10010;               // answered 2
constexpr MessageType kMsgIoRebuild = 0x10011;            // leave the container (message 3 with 0x11001)
constexpr MessageType kMsgIoSizeGone = 0x10014;           // notice: DI_SIZE was removed
constexpr MessageType kMsgIoRefreshed = 0x10015;          // notice: DI_SIZE / DI_ACCESS_MODE refreshed
constexpr MessageType kMsgIoCheckAccessMode = 0x10018;    // store the part's access mode if it differs
constexpr MessageType kMsgIoAccessModeChanged = 0x10019;  // notice: DI_ACCESS_MODE changed

// ApplyDynInfo answers.
constexpr uint32_t kDynInfoRefuse = 0;
constexpr uint32_t kDynInfoStore = 1;
constexpr uint32_t kDynInfoHandled = 2;
// Flag of the before-set record: the object answered for the value.
constexpr uint32_t kDynInfoAnswered = 0x10000;

class CRFileObj : public CRRebuildableObj {
public:
    CRFileObj() noexcept;
    ~CRFileObj() override;

    // Slot 3.
    MessageAnswer HandleMessage(MessageType type, CBufRef record) noexcept override;

    // Slot 9: lets the object supply or accept a value being stored in its
    // property set: kDynInfoRefuse, kDynInfoStore or kDynInfoHandled;
    // kDynInfoAnswered in *flags tells the set the object answered.
    virtual uint32_t ApplyDynInfo(InfoId id, CBufRef value, uint32_t* flags) noexcept;

    const std::atomic<uint32_t>* ValidityMarker() const noexcept { return &m_validity; }
    CriticalSection* Section() noexcept { return &m_section; }
    bool IsValid() const noexcept { return m_validity.load(std::memory_order_acquire) == kFileObjValid; }

protected:
    // Clears the validity marker and waits for a transfer in progress to
    // leave the critical section. Idempotent.
    void DestroyBase() noexcept;

    // The object's IRIO part (0x11001) without a reference, or null.
    IRIO* OwnIo() noexcept;

private:
    MessageAnswer RefreshFromIo(int32_t placement) noexcept;
    MessageAnswer BeforeSet(CBufRef record) noexcept;
    void AfterSet(CBufRef record, MessageAnswer* answer, bool* answered) noexcept;
    MessageAnswer CheckAccessMode() noexcept;

    std::atomic<uint32_t> m_validity{kFileObjValid};
    CriticalSection m_section;
};

// Ends every factory: queries `id` from an object made with the creation
// reference when its construction succeeded, drops the creation reference
// in every case, and answers the interface (with its own reference) or
// null.
IRInterface* TakeInterface(CRObj* object, InterfaceId id, bool constructed) noexcept;

// The 64-bit value of the id, or -1 when it is absent.
int64_t ReadInfoInt64OrMinusOne(IRInfos* infos, InfoId id) noexcept;
