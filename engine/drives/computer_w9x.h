// CRComputerW9X: the local computer on a Windows 9x system. Its
// enumeration lists, into the drive array, first the devices of the I/O
// supervisor that the VxD reports, then the BIOS hard disk units IOS did
// not cover, then the drive letters IOS did not cover; each found object is
// matched against the computer's entries by its key (DI_W9X_HBW9_NUM,
// DI_INT13_DEV_NUM, DI_W9X_LOG_NUM), so a repeated enumeration updates
// entries in place and a refresh removes the vanished ones.
//
// The platform always reports the NT family here, so this computer is
// never chosen for the running system; over the platform's absent
// transport its enumeration finds no IOS device and no BIOS unit and falls
// back to the drive letters of the letter map.
#pragma once

#include <cstdint>

#include "engine/drives/computer_wnt.h"
#include "engine/drives/w9x_records.h"

class CRDriveArrayLocator;

// Message ids of the enumeration.
constexpr uint32_t kMsgNoHdio = 46104;          // "No %1 installed on system. Using alternative drive enumeration"
constexpr uint32_t kMsgHdioWithoutIos = 46105;  // "Installed %1 has no IOS capabilities. ..."

class CRComputerW9X final : public CRComputerLocal {
public:
    bool EnumerateDrives(IRDriveArray* array, int32_t index, uint32_t flags,
                         CADynArray<uint32_t>* changed) noexcept override;
};

// A new CRComputerW9X with one reference (its base object), or null.
IRInterface* CreateComputerW9X() noexcept;
// The maker installed for ComputerMakerKind::Local9x.
IRInterface* MakeComputerW9X(IRInfos* definition) noexcept;

// The steps of the enumeration, over a locator of the computer's entries.
struct W9xEnumeration {
    CRDriveArrayLocator* locator;
    int32_t computerIndex;
    CADynArray<uint32_t>* changed;
    uint32_t letterMask = 0;  // bit n: drive letter 'A' + n covered by IOS
    uint64_t unitMask = 0;    // bit n: BIOS unit 0x80 + n covered by IOS
};
void EnumerateIosDevices(W9xEnumeration& e, bool logicalOnly) noexcept;
void EnumerateInt13Drives(W9xEnumeration& e) noexcept;
void EnumerateLogicalDrives(W9xEnumeration& e) noexcept;
// The infos of a new IOS device; nothing when its kind is 0.
void FillIosDeviceInfos(const IosDeviceRecord& record, IRInfosRW* infos) noexcept;

// {channel 0..3, position 0 master / 1 slave} of an IDE device node.
bool FindIdeAddress(uint32_t devNode, uint16_t* channel, uint16_t* position) noexcept;
