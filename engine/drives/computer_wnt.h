// The local computer: CRComputerLocal (the computer of the running system:
// its VFS is the OS layer's, each refresh records the hardware and OS texts
// and rescans the partitions of re-found disks) and CRComputerWNT, the
// computer of this system's kind, which enumerates SCSI devices, whole
// disks and volumes (nt_enumeration.h) and mounts volumes.
//
// Mounting on Linux: there are no drive letters. A volume is mounted at a
// fresh folder under the program's mount base and unmounted from the folder
// it is mounted on (root only); a partition without a volume gets a loop
// device over its disk (MkSysVolume) that the clean-up call detaches.
// Every mount change is followed by a volumes-only refresh.
//
// Parts: those of CRComputerGeneric, IRComputerMounter (0x1001B) and
// IRComputerWNT (0x20062).
#pragma once

#include <cstdint>

#include "engine/drives/computer_generic.h"
#include "engine/objects/infos.h"
#include "engine/runtime/wide_char_array.h"
#include "platform/win32/win_types.h"

constexpr uint32_t kComputerTypeLocal = 1;
constexpr uint32_t kLocalComputerFlags = 0x810;
constexpr uint32_t kMsgLocalComputerName = 45338;  // "Local Computer"

// The any-letter mount point: no particular mount point (Mount kind 1), the
// first free place (MountVolume).
extern const char16_t kAnyLetterMountPoint[4];

// Refresh flags of the enumeration.
constexpr uint32_t kEnumRefresh = 0x1;
constexpr uint32_t kEnumVolumesOnly = 0x2;
constexpr uint32_t kEnumCompareVolumeInfos = 0x4;
constexpr uint32_t kEnumRescanPartitions = 0x8;

class IRComputerWNT : public IRInterface {
public:
    // Slot 3: the logon token that opens the computer's drives, or null.
    virtual HANDLE GetLogonToken() noexcept = 0;

protected:
    ~IRComputerWNT() = default;
};

class CRComputerLocal : public CRComputerGeneric {
public:
    IRInterface* GetComputerVfs() noexcept override;
    bool UpdateDrives(int32_t index, uint32_t flags, CADynArray<uint32_t>* changed) noexcept override;
    uint32_t GetAttachStatus() noexcept override { return 0; }

    // Mounts (true) or unmounts one mount point of the volume at `index`.
    virtual bool MountVolume(IRDriveArray* array, int32_t index, bool mount, const char16_t* mountPoint) noexcept;
    // The volume's present mount points as a multi-string ended by one more
    // zero; this form reads DI_MOUNTPOINTS.
    virtual bool GetMountPoints(IRDriveArray* array, int32_t index, CWideCharArray& out) noexcept;
};

class CRComputerWNT final : public CRComputerLocal {
public:
    CRComputerWNT() noexcept;
    ~CRComputerWNT() override;

    IRInterface* GetInterface(InterfaceId id) noexcept override;
    bool EnumerateDrives(IRDriveArray* array, int32_t index, uint32_t flags,
                         CADynArray<uint32_t>* changed) noexcept override;
    bool MountVolume(IRDriveArray* array, int32_t index, bool mount, const char16_t* mountPoint) noexcept override;
    bool GetMountPoints(IRDriveArray* array, int32_t index, CWideCharArray& out) noexcept override;
    // The same from the system's volume list, with the volume's name (its
    // "\\?\Volume{G}\" form, empty when it has none) when asked for.
    bool GetMountPoints(IRDriveArray* array, int32_t index, CWideCharArray& out, CWideCharArray* volumeName) noexcept;

    // IRComputerMounter.
    bool Mount(uint32_t kind, int32_t index, const char16_t* mountPoints, uint32_t length) noexcept;
    int32_t MkSysVolume(int32_t index, bool cleanUp, char16_t* buffer, uint32_t bufferSize) noexcept;

    HANDLE GetLogonToken() noexcept { return m_logonToken; }
    void SetLogonToken(HANDLE token) noexcept { m_logonToken = token; }

    // The waits between the attempts of Mount kind 2 (1000 ms doubling);
    // tests shorten them.
    static void SetMountRetryWaitForTest(uint32_t milliseconds) noexcept;

private:
    class MounterPart final : public CTIfRedirector<IRComputerMounter> {
    public:
        explicit MounterPart(CRComputerWNT* owner) noexcept : CTIfRedirector(owner), m_computer(owner) {}
        bool Mount(uint32_t kind, int32_t index, const char16_t* mountPoints, uint32_t length) noexcept override
        {
            return m_computer->Mount(kind, index, mountPoints, length);
        }
        int32_t MkSysVolume(int32_t index, bool cleanUp, char16_t* buffer, uint32_t bufferSize) noexcept override
        {
            return m_computer->MkSysVolume(index, cleanUp, buffer, bufferSize);
        }

    private:
        CRComputerWNT* m_computer;
    };
    class WntPart final : public CTIfRedirector<IRComputerWNT> {
    public:
        explicit WntPart(CRComputerWNT* owner) noexcept : CTIfRedirector(owner), m_computer(owner) {}
        HANDLE GetLogonToken() noexcept override { return m_computer->GetLogonToken(); }

    private:
        CRComputerWNT* m_computer;
    };

    bool ApplyMountPoints(IRDriveArray* array, int32_t index, const char16_t* wanted, uint32_t length) noexcept;
    int32_t OwnIndex() noexcept;

    HANDLE m_logonToken = nullptr;
    MounterPart m_mounterPart{this};
    WntPart m_wntPart{this};
};

// A new CRComputerWNT with one reference (its base object), or null.
IRInterface* CreateComputerWNT() noexcept;
// The maker installed for DI_COMPUTER_TYPE 1 (the definition is not used).
IRInterface* MakeComputerWNT(IRInfos* definition) noexcept;

// The local computer's definition: DI_OBJ_TYPE 8, DI_FLAGS 0x810, DI_NAME
// "Local Computer", DI_COMPUTER_TYPE 1 and, for an account, DI_COMP_ACCOUNT
// "user@domain": the password of "user@domain:password" is never stored.
IRInfosRW* CreateLocalComputerDefinition(const char16_t* account) noexcept;
