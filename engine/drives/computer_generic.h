// CRComputerGeneric: the base of the computer objects that a computer entry
// of the drive array holds. When the entry gets its index, and whenever
// someone asks it to refresh, the computer enumerates its drives into the
// array, bracketed by the array's I/O update so that the new entries'
// I/O objects are opened together afterwards. Refreshes asked while an
// update bracket of the computer is open are deferred to its end.
//
// Parts: IRDrvArrObjCtrl (0x10018, 0x10019: the attach status and RefreshIo)
// and IRComputerInt (0x20060: the update bracket and Refresh). The kinds of
// computer supply the attach status, their virtual file system and the
// enumeration itself.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/drives/drive_array.h"
#include "engine/drives/drive_control.h"
#include "engine/objects/robj.h"
#include "engine/runtime/critical_section.h"
#include "engine/runtime/dyn_array.h"

class IRComputerInt : public IRInterface {
public:
    // Slots 3 to 6.
    virtual void BeginUpdate() noexcept = 0;
    virtual void EndUpdate() noexcept = 0;
    virtual bool IsUpdating() noexcept = 0;
    virtual bool Refresh(uint32_t flags) noexcept = 0;

protected:
    ~IRComputerInt() = default;
};

// The mounter of the local computer (0x1001B): remembering and applying a
// volume's wanted mount points, and a temporary system volume for a
// partition that the system has not made one for. Only the local NT
// computer answers it.
class IRComputerMounter : public IRInterface {
public:
    // Slot 3: kind 0 does nothing, 1 remembers the wanted mount points (a
    // multi-string of `length` UTF-16 units, terminators counted), 2 applies
    // them to the volume at `index`.
    virtual bool Mount(uint32_t kind, int32_t index, const char16_t* mountPoints, uint32_t length) noexcept = 0;
    // Slot 4: makes (or, with cleanUp, removes) a system volume for the
    // entry at `index`; the buffer of `bufferSize` units keeps what the
    // clean-up needs. Answers the new volume's index, 0 or -1.
    virtual int32_t MkSysVolume(int32_t index, bool cleanUp, char16_t* buffer, uint32_t bufferSize) noexcept = 0;

protected:
    ~IRComputerMounter() = default;
};

// The control part of a computer: slot 4 refreshes with partition rescans.
class IRComputerCtrl : public IRDrvArrObjCtrl {
public:
    virtual bool RefreshIo() noexcept = 0;

protected:
    ~IRComputerCtrl() = default;
};

class CRComputerGeneric : public CRObj {
public:
    CRComputerGeneric() noexcept;
    ~CRComputerGeneric() override;

    MessageAnswer HandleMessage(MessageType type, CBufRef record) noexcept override;
    IRInterface* GetInterface(InterfaceId id) noexcept override;

    // The computer's virtual file system (its base object, with a
    // reference), or null.
    virtual IRInterface* GetComputerVfs() noexcept = 0;
    // The array's update bracket around EnumerateDrives.
    virtual bool UpdateDrives(int32_t index, uint32_t flags, CADynArray<uint32_t>* changed) noexcept;
    // UpdateDrives with a list of its own.
    virtual bool RefreshDrives(int32_t index, uint32_t flags) noexcept;
    virtual bool EnumerateDrives(IRDriveArray* array, int32_t index, uint32_t flags,
                                 CADynArray<uint32_t>* changed) noexcept = 0;
    virtual uint32_t GetAttachStatus() noexcept = 0;

    // IRComputerInt.
    void BeginUpdate() noexcept;
    void EndUpdate() noexcept;
    bool IsUpdating() noexcept;
    bool Refresh(uint32_t flags) noexcept;

private:
    class CtrlPart final : public CTIfRedirector<IRComputerCtrl> {
    public:
        explicit CtrlPart(CRComputerGeneric* owner) noexcept : CTIfRedirector(owner), m_computer(owner) {}
        uint32_t GetAttachStatus() noexcept override { return m_computer->GetAttachStatus(); }
        bool RefreshIo() noexcept override { return m_computer->Refresh(9); }

    private:
        CRComputerGeneric* m_computer;
    };
    class IntPart final : public CTIfRedirector<IRComputerInt> {
    public:
        explicit IntPart(CRComputerGeneric* owner) noexcept : CTIfRedirector(owner), m_computer(owner) {}
        void BeginUpdate() noexcept override { m_computer->BeginUpdate(); }
        void EndUpdate() noexcept override { m_computer->EndUpdate(); }
        bool IsUpdating() noexcept override { return m_computer->IsUpdating(); }
        bool Refresh(uint32_t flags) noexcept override { return m_computer->Refresh(flags); }

    private:
        CRComputerGeneric* m_computer;
    };

    CriticalSection m_refreshLock;
    CriticalSection m_counterLock;
    int32_t m_updateCount = 0;    // guarded by m_counterLock
    uint32_t m_pendingFlags = 0;  // guarded by m_counterLock
    std::atomic<bool> m_vfsTried{false};
    IRObj* m_vfs = nullptr;
    CtrlPart m_ctrlPart{this};
    IntPart m_intPart{this};
};
