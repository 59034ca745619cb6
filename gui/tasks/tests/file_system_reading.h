// Registers the drive library's makers, the scan library, the FAT and NTFS
// libraries with their start-up steps and the file-system handlers again,
// should another test of the process have replaced one: what opening and
// reading an image's file systems needs. False when the handlers did not
// register. Shared by the GUI tests and bench/recovery_bench.
#pragma once

#include "engine/drives/drives_library.h"
#include "engine/fat/fat_library.h"
#include "engine/fat/fat_rec_handler.h"
#include "engine/ntfs/ntfs_library.h"
#include "engine/ntfs/ntfs_rec_handler.h"
#include "engine/objects/handler_registry.h"
#include "engine/scan/scan_library.h"

namespace engine_disk {

inline bool RegisterFileSystemReading()
{
    RegisterDrivesLibrary();
    RegisterScanLibrary();
    RegisterFatLibrary();
    RegisterFatStartup();
    RegisterNtfsLibrary();
    RegisterNtfsStartup();
    return RegisterFsHandlers();
}

}  // namespace engine_disk
