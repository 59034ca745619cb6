#include "engine/scan/scan_library.h"

#include "engine/drives/drive_control.h"
#include "engine/objects/handler_registry.h"
#include "engine/scan/drive_scanner.h"
#include "engine/scan/file_types_scanner.h"
#include "engine/scan/fs_database.h"
#include "engine/scan/scan_info_file.h"

namespace {

bool RecognizeHook(IRInfosRW* infos, IRIO* reader) noexcept
{
    return GetFsDatabase()->RecognizeFs(infos, reader, nullptr);
}

IRInterface* FsDatabaseHook(void* parameter, IRInfosRW* infos) noexcept
{
    return GetFsDatabase()->CreateFsObject(parameter, infos);
}

IRInterface* ImporterHook(void*, IRInterface* scanItems) noexcept
{
    return CreateScanItemsImporter(scanItems);
}

IRInterface* ExporterHook(void*, void*, const char16_t* path) noexcept
{
    return CreateScanItemsExporter(nullptr, path);
}

}  // namespace

bool RegisterScanLibrary() noexcept
{
    // A second call finds the step in its list already, which is fine.
    AddStartupRegistrationStep(StartupRegistrationList::ScanHandlers, &RegisterFileTypesScanHandler);
    const FsRecognitionHooks hooks{&RecognizeHook, &FsDatabaseHook, &CreateDriveRecognize, &ImporterHook,
                                   &ExporterHook};
    SetFsRecognitionHooks(&hooks);
    return true;
}
