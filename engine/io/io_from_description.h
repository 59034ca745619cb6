// CreateIoFromInfos: the single entry point that turns an object's
// description (its property set) into a byte source, by handing it to the
// opener of the matching kind.
//
// The openers of drive objects live with the drive subsystem, which sits
// above this library; it registers them here at start-up (SetDriveOpeners).
// Until they are registered a description that names a drive gives null.
#pragma once

#include "engine/io/irio.h"
#include "engine/objects/infos.h"
#include "engine/objects/object_types.h"

// OS drive types of DI_OS_DRIVE_TYPE that a Windows 9x logical drive is
// never opened for.
constexpr uint32_t kOsDriveTypeFixed = 3;
constexpr uint32_t kOsDriveTypeCdRom = 5;

using DriveOpener = IRIO* (*)(IRInfos* infos, void* context) noexcept;

struct DriveOpeners {
    DriveOpener openNtDrive;        // by DI_OS_OBJ_NAME
    DriveOpener openW9xIosDrive;    // by DI_W9X_HBW9_NUM
    DriveOpener openW9xInt13Drive;  // by DI_INT13_DEV_NUM
    DriveOpener openW9xLogDrive;    // by DI_W9X_LOG_NUM
    // The drive subsystem's creation of the I/O object for a property set
    // by its kind (used for image files); unregistered, CreateIoFromInfos
    // stands in for it.
    IRIO* (*createFileObjForInfos)(IRInfos* infos) noexcept;
};

// Registers the openers (copied); null goes back to none.
void SetDriveOpeners(const DriveOpeners* openers) noexcept;

// The registered openers; each answers null while it is not registered.
IRIO* OpenNtDriveFromInfos(IRInfos* infos, void* context) noexcept;
IRIO* OpenW9xIosDriveFromInfos(IRInfos* infos, void* context) noexcept;
IRIO* OpenW9xInt13DriveFromInfos(IRInfos* infos, void* context) noexcept;
IRIO* OpenW9xLogDriveFromInfos(IRInfos* infos, void* context) noexcept;
IRIO* CreateFileObjForInfos(IRInfos* infos) noexcept;

// The IRIO (one reference) of the object the set describes, or null. The
// first rule that applies decides, and its opener's answer is returned as
// it is:
//   1. a null set: null;
//   2. DI_IMG_OBJ_NUM present (an object of a disk image): the image drive;
//   3. DI_OBJ_TYPE 1 (an OS file): CreateOsFileForInfos;
//   4. type 16 or 17 with DI_OS_OBJ_NAME: the NT drive; else, with
//      DI_W9X_HBW9_NUM, the Windows 9x IOS drive;
//   5. type 16 with DI_INT13_DEV_NUM: the INT 13h drive;
//   6. type 17 whose DI_OS_DRIVE_TYPE is neither 3 nor 5, with
//      DI_W9X_LOG_NUM: the Windows 9x logical drive;
//   7. otherwise CreateVirtualObjectIo (partitions, volume sets, RAID sets,
//      filled objects).
// The context is handed unchanged to the drive and image openers.
IRIO* CreateIoFromInfos(IRInfos* infos, void* context) noexcept;
