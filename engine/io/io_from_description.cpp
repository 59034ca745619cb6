#include "engine/io/io_from_description.h"

#include "engine/io/image_openers.h"
#include "engine/io/os_file.h"
#include "engine/io/virtual_object_io.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/runtime/spin_lock.h"

namespace {

SpinLockWord g_openersLock{0};
DriveOpeners g_openers{};  // under g_openersLock

DriveOpeners CurrentOpeners() noexcept
{
    ScopedSpinLock lock(&g_openersLock);
    return g_openers;
}

bool HasInfo(IRInfos* infos, InfoId id) noexcept { return infos->GetInfo(id, CBufRef()); }

uint32_t InfoDwordOrZero(IRInfos* infos, InfoId id) noexcept
{
    uint32_t value = 0;
    QueryInfoDword(infos, id, value);
    return value;
}

// The registered opener `opener` applied to the infos; null without one.
IRIO* OpenWith(DriveOpener DriveOpeners::*opener, IRInfos* infos, void* context) noexcept
{
    const DriveOpener open = CurrentOpeners().*opener;
    return open != nullptr ? open(infos, context) : nullptr;
}

}  // namespace

void SetDriveOpeners(const DriveOpeners* openers) noexcept
{
    ScopedSpinLock lock(&g_openersLock);
    g_openers = openers != nullptr ? *openers : DriveOpeners{};
}

IRIO* OpenNtDriveFromInfos(IRInfos* infos, void* context) noexcept
{
    return OpenWith(&DriveOpeners::openNtDrive, infos, context);
}

IRIO* OpenW9xIosDriveFromInfos(IRInfos* infos, void* context) noexcept
{
    return OpenWith(&DriveOpeners::openW9xIosDrive, infos, context);
}

IRIO* OpenW9xInt13DriveFromInfos(IRInfos* infos, void* context) noexcept
{
    return OpenWith(&DriveOpeners::openW9xInt13Drive, infos, context);
}

IRIO* OpenW9xLogDriveFromInfos(IRInfos* infos, void* context) noexcept
{
    return OpenWith(&DriveOpeners::openW9xLogDrive, infos, context);
}

IRIO* CreateFileObjForInfos(IRInfos* infos) noexcept
{
    IRIO* (*create)(IRInfos*) noexcept = CurrentOpeners().createFileObjForInfos;
    return create != nullptr ? create(infos) : CreateIoFromInfos(infos, nullptr);
}

IRIO* CreateIoFromInfos(IRInfos* infos, void* context) noexcept
{
    if (infos == nullptr) return nullptr;
    if (HasInfo(infos, DI_IMG_OBJ_NUM)) return OpenImageDriveFromInfos(infos, context);
    const uint32_t objectType = InfoDwordOrZero(infos, DI_OBJ_TYPE);
    const uint32_t osDriveType = InfoDwordOrZero(infos, DI_OS_DRIVE_TYPE);
    if (objectType == kObjTypeOsFile) return CreateOsFileForInfos(infos);
    if (objectType == kObjTypePhysicalDrive || objectType == kObjTypeVolume) {
        if (HasInfo(infos, DI_OS_OBJ_NAME)) return OpenNtDriveFromInfos(infos, context);
        if (HasInfo(infos, DI_W9X_HBW9_NUM)) return OpenW9xIosDriveFromInfos(infos, context);
    }
    if (objectType == kObjTypePhysicalDrive && HasInfo(infos, DI_INT13_DEV_NUM))
        return OpenW9xInt13DriveFromInfos(infos, context);
    if (objectType == kObjTypeVolume && osDriveType != kOsDriveTypeFixed && osDriveType != kOsDriveTypeCdRom &&
        HasInfo(infos, DI_W9X_LOG_NUM))
        return OpenW9xLogDriveFromInfos(infos, context);
    return CreateVirtualObjectIo(infos);
}
