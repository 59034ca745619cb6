/*
 * Carries out drive operations by asking the drive's object for the interface a step needs,
 * running the step and then rebuilding the list on request. Engine interfaces are held in if_ptr
 * for the length of one call, while the scan writer and reader are returned to the caller as raw
 * pointers. Scans, analyses and member changes rebuild only after success; refreshing and removing
 * rebuild after a failed step too.
 */
#include "gui/tasks/drive_operations.h"

#include <algorithm>
#include <vector>

#include "engine/drives/drive_control.h"
#include "engine/drives/drive_relations.h"
#include "engine/drives/drive_removal.h"
#include "engine/filetypes/file_type_recognizer.h"
#include "engine/filetypes/file_type_registry.h"
#include "engine/io/abs_volume.h"
#include "engine/io/chunked_file.h"
#include "engine/io/irio.h"
#include "engine/objects/info_id.h"
#include "engine/scan/object_file_type.h"
#include "engine/scan/scan_info_file.h"
#include "engine/scan/scan_interfaces.h"
#include "gui/drives/drive_list_manager.h"
#include "gui/drives/drive_properties.h"
#include "gui/drives/drive_relation_queries.h"

namespace {

constexpr qsizetype kMemberLimit = 1000;
constexpr int64_t kTypeWindow = 2048;
constexpr uint32_t kDescriptionUnits = 128;

// Borrows the string's own buffer: the pointer holds only while the QString lives unchanged.
const char16_t* wide(const QString& text) { return reinterpret_cast<const char16_t*>(text.utf16()); }

void rebuildIf(bool rebuild)
{
    if (rebuild) CDriveListManager::instance().rebuild(false);
}

}  // namespace

bool driveScanRegion(const CDriveHandle& drive, int64_t start, int64_t size, uint32_t scanMask, IRVfs* source,
                     const QString& scanInfoFile, IoHookRoutine progress, void* context, bool rebuild, IRIO* bytes)
{
    if_ptr<IRRecognize> recognizer(driveRecognizer(drive));
    if (!recognizer) return false;
    if (progress != nullptr) recognizer->SetIoErrorHandler(progress, context);
    // Set before the scan starts and not taken back if the scan then fails.
    setDriveScanUnsaved(drive, scanInfoFile.isEmpty());
    // A null path, not an empty one, tells the recogniser that there is no scan information file.
    const char16_t* infoPath = scanInfoFile.isEmpty() ? nullptr : wide(scanInfoFile);
    if (!(bytes != nullptr ? recognizer->ScanObject(bytes, start, size, scanMask, source, infoPath)
                           : recognizer->ScanRange(start, size, scanMask, source, infoPath)))
        return false;
    rebuildIf(rebuild);
    return true;
}

bool driveAnalyze(const CDriveHandle& drive, bool rebuild)
{
    if_ptr<IRRecognize> recognizer(driveRecognizer(drive));
    if (!recognizer || !recognizer->Analyse(0)) return false;
    rebuildIf(rebuild);
    return true;
}

bool clearDriveScan(const CDriveHandle& drive, bool rebuild)
{
    // Comes before the recogniser is looked up, so the mark is cleared even when the function then
    // returns false.
    setDriveScanUnsaved(drive, false);
    if_ptr<IRRecognize> recognizer(driveRecognizer(drive));
    if (!recognizer) return false;
    recognizer->ClearItems();
    rebuildIf(rebuild);
    return true;
}

// The drive only decides whether a writer is made; nothing of it is passed to the exporter.
IRScanItemsExporterInt* createScanInfoWriter(const CDriveHandle& drive, IRVfs* vfs, const QString& path)
{
    if (drive.isNull()) return nullptr;
    return CreateScanItemsExporter(vfs, wide(path));
}

IRScanItemsImporterInt* driveScanInfoReader(const CDriveHandle& drive)
{
    if (drive.isNull()) return nullptr;
    return CreateScanItemsImporter(drive.infos());
}

void rebuildDriveList(bool force) { CDriveListManager::instance().rebuild(force); }
bool refreshAllComputers() { return CDriveListManager::instance().refreshComputers(); }
void resetAllDriveIoTries() { CDriveListManager::instance().resetIoTries(); }

bool refreshDrive(const CDriveHandle& drive, bool rebuild)
{
    if (drive.isNull()) return false;
    if_ptr<IRDriveCtrl> control(static_cast<IRDriveCtrl*>(drive.infos()->QueryInterface(IID_IRDriveCtrl)));
    if (!control) return false;
    const bool done = control->RefreshIo();
    rebuildIf(rebuild);
    return done;
}

bool removeDriveFromList(int driveIndex, bool rebuild)
{
    if_ptr<IRDriveArray> array(CDriveListManager::instance().driveArray());
    if (!array) return false;
    // Found before the removal, since the drive's relations are read from its object. If drive 7
    // has computer 2 as its only one and that has type 3, slot 2 is emptied once drive 7 is gone.
    // A drive that is its own computer is left out.
    int imageComputer = -1;
    {
        // The block ends the handle's reference before the removal, so this function no longer
        // holds the object when it is let go.
        const CDriveHandle drive(driveIndex);
        QList<int> computers;
        if (driveComputers(drive, computers) && computers.size() == 1 &&
            driveComputerType(CDriveHandle(computers.first())) == 3 && computers.first() != driveIndex)
            imageComputer = computers.first();
    }
    // Starts as a failure, so a negative index, which skips the removal, answers false.
    uint32_t status = 1;
    if (driveIndex >= 0) RemoveDriveAndLetGo(array.get(), driveIndex, &status);
    if (status == 0 && imageComputer != -1) {
        // Kept apart from the drive's status: the result tells only whether the drive went.
        uint32_t computerStatus = 0;
        array->SetDrive(nullptr, imageComputer, &computerStatus);
    }
    rebuildIf(rebuild);
    return status == 0;
}

bool insertDriveMember(const CDriveHandle& composite, int member, bool rebuild)
{
    if (member == -1 || composite.isNull()) return false;
    int via = -1;
    if (relatedThroughParents(composite, member, via)) return false;
    QList<int> members;
    // The members of a composite are its parents in the relation lists. A missing list comes back
    // empty, and the new member is then the first one.
    driveParents(composite, members);
    // Taking the index out first keeps it listed once, at the end: [3, 5] with member 7 becomes
    // [3, 5, 7].
    members.removeAll(member);
    members.append(member);
    return setDriveMembers(composite, members, rebuild);
}

// Replaces the whole stored list, so callers pass the members to keep as well as the new ones.
bool setDriveMembers(const CDriveHandle& composite, const QList<int>& members, bool rebuild)
{
    if_ptr<IRInfosRW> writable(driveWritableInfos(composite));
    if (!writable) return false;
    std::vector<uint32_t> values;
    for (qsizetype i = 0; i < std::min(members.size(), kMemberLimit); ++i)
        values.push_back(static_cast<uint32_t>(members[i]));
    if (!SetInfoIndexList(writable.get(), DI_PARENTS, values.data(), static_cast<uint32_t>(values.size()), 0, 0))
        return false;
    rebuildIf(rebuild);
    return true;
}

bool isOnRemovableMedia(const QString& path)
{
    AbsVolumeInfo info{};
    const uint32_t valid =
        AbsGetVolumeInfo(wide(path), kAbsVolRoot | kAbsVolDriveTypeWanted | kAbsVolRemovableOrUsb, &info, 0);
    // The returned bits tell which fields were filled. Without the root bit the answer is false,
    // and each flag below is read only if its own bit is set.
    if ((valid & kAbsVolRoot) == 0) return false;
    return ((valid & 0x4) != 0 && info.removable != 0) ||
           ((valid & kAbsVolRemovableOrUsb) != 0 && info.removableOrUsb != 0);
}

uint32_t fileTypeAtOffset(IRIO* source, int64_t offset, QString& description)
{
    description.clear();
    if (source == nullptr || offset < 0) return 0;
    const int64_t size = source->GetSize();
    // Sources of 4 bytes or less are not examined. Past this test size - offset is at least 1, so
    // the window is never empty.
    if (size <= 4 || offset >= size) return 0;
    // At most the window from the offset, cut at the object's end.
    if_ptr<IRIO> window(CreateChunkedFileRange(source, offset, std::min({size, kTypeWindow, size - offset})));
    if (!window) return 0;
    SObjectFileType record;
    record.level = 1;
    if (!RecognizeObjectFileType(window.get(), &record, GetFileTypesRecognizer(0)) || record.certainty <= 0 ||
        record.typeId == 0)
        return 0;
    // A recognised id that is not registered counts as no type, so a nonzero result comes with a
    // registered type.
    const CRFileType* type = FindFileType(record.typeId);
    if (type == nullptr) return 0;
    // One unit more than the limit leaves room for the terminator, and the zero fill lets length()
    // stop even if no name is written.
    char16_t name[kDescriptionUnits + 1] = {};
    type->GetName(name, kDescriptionUnits + 1);
    description = QString::fromUtf16(name, static_cast<qsizetype>(std::char_traits<char16_t>::length(name)));
    return record.typeId;
}
