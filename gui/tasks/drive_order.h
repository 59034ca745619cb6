// The default order of drives and one order per displayed property, each
// ascending and descending, over drive snapshots; and the numeric sort rank
// with which the drive tree sorts siblings (smaller first). Each function
// answers whether A goes before B. Only the reads named "live" ask the
// engine; everything else comes from the snapshots' stored fields.
#pragma once

#include "gui/drives/drive_info.h"

int driveOrderCode(int kind);
// -1 when A is a volume or partition and B empty space, 1 the other way, 0.
int volumeKindTieBreak(int kindA, int kindB);

bool lessByDefault(const CDriveInfo& a, const CDriveInfo& b);
bool greaterByDefault(const CDriveInfo& a, const CDriveInfo& b);
bool lessByName(const CDriveInfo& a, const CDriveInfo& b);
bool greaterByName(const CDriveInfo& a, const CDriveInfo& b);
bool lessByLabel(const CDriveInfo& a, const CDriveInfo& b);
bool greaterByLabel(const CDriveInfo& a, const CDriveInfo& b);
bool lessByPosition(const CDriveInfo& a, const CDriveInfo& b);
bool greaterByPosition(const CDriveInfo& a, const CDriveInfo& b);
bool lessBySize(const CDriveInfo& a, const CDriveInfo& b);
bool greaterBySize(const CDriveInfo& a, const CDriveInfo& b);
bool lessByFileSystem(const CDriveInfo& a, const CDriveInfo& b);
bool greaterByFileSystem(const CDriveInfo& a, const CDriveInfo& b);

int driveSortRank(const CDriveInfo& drive);
