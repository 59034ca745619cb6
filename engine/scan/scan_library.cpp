#include "engine/scan/scan_library.h"

#include "engine/drives/drive_control.h"
#include "engine/drives/drive_operation.h"
#include "engine/objects/handler_registry.h"
#include "engine/scan/drive_scanner.h"
#include "engine/scan/file_types_scanner.h"
#include "engine/scan/fs_database.h"
#include "engine/scan/lost_files.h"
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

// The drive-operation queue's scan operations. The scanner and the
// recognizer it hands over are the drive scanner's IRRecognize part
// (0x10305 and 0x10308 both answer it).
bool ScanOperation(IRInterface* scanner, bool whole, int64_t offset, int64_t size) noexcept
{
    IRRecognize* scanning = static_cast<IRRecognize*>(scanner);
    return whole ? scanning->ScanAll() : scanning->ScanRange(offset, size, 0xFFFFFFFFu, nullptr, nullptr);
}

bool AnalyseOperation(IRInterface* recognizer) noexcept { return static_cast<IRRecognize*>(recognizer)->Analyse(0); }

IRInterface* ImporterOperation(IRInterface* scanItems) noexcept { return CreateScanItemsImporter(scanItems); }

IRInterface* ExporterOperation(const char16_t* path) noexcept { return CreateScanItemsExporter(nullptr, path); }

// An importer reads the file into the scan items; an exporter writes the
// scan items into its file. The outcome reaches the queue through the
// porter's progress state.
bool RunPorterOperation(IRInterface* porter, IRInterface* scanItems, const char16_t* path) noexcept
{
    if (IRInterface* part = porter->QueryInterface(IID_IRScanItemsImporterInt)) {
        const uint32_t status = static_cast<IRScanItemsImporterInt*>(part)->Load(nullptr, path);
        part->Release();
        return status == 0;
    }
    if (IRInterface* part = porter->QueryInterface(IID_IRScanItemsExporterInt)) {
        const uint32_t status = static_cast<IRScanItemsExporterInt*>(part)->ExportAll(scanItems);
        part->Release();
        return status == 0;
    }
    return false;
}

}  // namespace

bool RegisterScanLibrary() noexcept
{
    // A second call finds the steps in their lists already, which is fine.
    // The lost-files handler comes before the NTFS and FAT libraries' steps.
    AddStartupRegistrationStep(StartupRegistrationList::FsHandlers, &RegisterLostFilesHandler);
    AddStartupRegistrationStep(StartupRegistrationList::ScanHandlers, &RegisterFileTypesScanHandler);
    const FsRecognitionHooks hooks{&RecognizeHook, &FsDatabaseHook, &CreateDriveRecognize};
    SetFsRecognitionHooks(&hooks);
    const ScanOperationHooks operations{&ScanOperation, &AnalyseOperation, &ImporterOperation, &ExporterOperation,
                                        &RunPorterOperation};
    SetScanOperationHooks(&operations);
    return true;
}
