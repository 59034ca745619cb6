/*
 * Runs the registration calls in a fixed order and keeps no state of its own; a new library
 * belongs after those it builds on and before the two startup calls.
 */
#include "engine/images/engine_libraries.h"

#include "engine/drives/drives_library.h"
#include "engine/fat/fat_library.h"
#include "engine/fat/fat_rec_handler.h"
#include "engine/filetypes/filetypes_library.h"
#include "engine/images/images_library.h"
#include "engine/ntfs/ntfs_library.h"
#include "engine/ntfs/ntfs_rec_handler.h"
#include "engine/scan/scan_library.h"

void RegisterEngineLibraries() noexcept
{
    RegisterDrivesLibrary();
    RegisterImagesLibrary();
    RegisterFileTypesLibrary();
    RegisterNtfsLibrary();
    RegisterFatLibrary();
    RegisterScanLibrary();
    RegisterNtfsStartup();
    RegisterFatStartup();
}
