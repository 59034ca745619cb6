// Drive operations: scans, analyses and clearing through the drive's
// recogniser, removal from the drive list, composite members, refreshes,
// and the known file type at an offset of a byte source. Each is one
// synchronous engine step; with the rebuild flag the drive list is rebuilt
// after it. A handle without object answers false (or null, or 0).
#pragma once

#include <QList>
#include <QString>

#include <cstdint>

#include "engine/runtime/io_status.h"
#include "gui/drives/drive_handle.h"

class IRIO;
class IRVfs;
class IRScanItemsExporterInt;
class IRScanItemsImporterInt;

// Scans [start, start + size) with the scanner kinds of the mask; marks the
// drive's results as not saved unless they go to a scan information file.
// The bytes scanned are the drive's own, or those of `bytes` when given (a
// source of the drive's size whose offsets are the drive's).
bool driveScanRegion(const CDriveHandle& drive, int64_t start, int64_t size, uint32_t scanMask, IRVfs* source,
                     const QString& scanInfoFile, IoHookRoutine progress, void* context, bool rebuild,
                     IRIO* bytes = nullptr);
bool driveAnalyze(const CDriveHandle& drive, bool rebuild);
bool clearDriveScan(const CDriveHandle& drive, bool rebuild);
// The scan-items exporter writing to the file (on the VFS, null: local).
IRScanItemsExporterInt* createScanInfoWriter(const CDriveHandle& drive, IRVfs* vfs, const QString& path);
// The scan-items importer over the drive object.
IRScanItemsImporterInt* driveScanInfoReader(const CDriveHandle& drive);

void rebuildDriveList(bool force);
bool refreshAllComputers();
void resetAllDriveIoTries();
bool refreshDrive(const CDriveHandle& drive, bool rebuild);
// Removes the drive (and the image computer of an opened image's only
// drive); true when the drive went.
bool removeDriveFromList(int driveIndex, bool rebuild);
// Appends a member to a composite object unless it already lies under it.
bool insertDriveMember(const CDriveHandle& composite, int member, bool rebuild);
// Writes at most the first 1000 indices to DI_PARENTS.
bool setDriveMembers(const CDriveHandle& composite, const QList<int>& members, bool rebuild);

// Whether the volume that holds the path is removable, optical, of a type
// the system does not report, or marked removable (USB).
bool isOnRemovableMedia(const QString& path);

// The known file type whose data starts at the offset of the source: its id
// (0 for none) and its description (at most 128 characters). Needs no drive.
uint32_t fileTypeAtOffset(IRIO* source, int64_t offset, QString& description);
