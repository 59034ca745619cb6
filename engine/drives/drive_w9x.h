// The Windows 9x drive objects, each under the drive template layer
// (drive_template.h): CTDrive<CRDriveW9xIOS> (a device of the I/O
// supervisor, through the VxD), CTDrive<CRDriveW9xI13> (a BIOS hard disk
// unit, through the VxD's Int 13h services) and CTDrive<CRDriveW9xLog> (a
// drive letter, through VWIN32's absolute sector services).
//
// Each probes its device at creation and writes what it learns into the
// object's infos (driver name, transfer limits, geometries, sector size,
// size, partition offset); a failed probe gives no object. The devices are
// reached through the platform's Windows 9x transport, which reports them
// not open on this system, so here these objects exist only over a
// transport a test installs.
#pragma once

#include "engine/io/irio.h"
#include "engine/objects/infos.h"

// Status codes of a transfer refused by the access mode.
constexpr uint32_t kStatusW9xNoReadAccess = 0x2B830000;
constexpr uint32_t kStatusW9xNoWriteAccess = 0x2B820000;

// The drive objects for the infos, as their IRIO (one reference), or null
// when the probe fails.
IRIO* CreateDriveW9xIos(IRInfos* infos) noexcept;
IRIO* CreateDriveW9xI13(IRInfos* infos) noexcept;
IRIO* CreateDriveW9xLog(IRInfos* infos) noexcept;

// Sector size and count of a drive letter (1 = A) from the free-space
// query, the device parameters, the extended free space or the cluster
// count, in that order of preference.
bool GetLogicalDriveSize(uint32_t drive, bool extendedAllowed, bool oldAllowed, uint32_t* sectorSize,
                         uint32_t* sectorCount) noexcept;
