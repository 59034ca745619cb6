// Questions the user interface asks about the relations between drives:
// the children the drive tree shows, access-mode changes, links through
// parents, and which drives may join a volume set or RAID.
#pragma once

#include <QList>

#include <cstdint>

#include "gui/drives/drive_handle.h"

// A computer's own root drives (its own index among them); else the
// drive's children.
bool driveTreeChildren(const CDriveHandle& drive, QList<int>& list);
// Sets the access mode (low two bits) unless it already is that; the
// composite objects' parents follow. Rebuilds the drive list when asked
// and a mode was written.
bool changeDriveAccessMode(const CDriveHandle& drive, uint32_t mode, bool rebuildAfter);
// Whether b, or one of b's equals, is linked to A through A's parents;
// `via` names the parent of A on the way (-1 when none).
bool relatedThroughParents(const CDriveHandle& a, int b, int& via);
// Whether the candidate may be dropped into the target volume set or RAID.
bool canAddMember(int target, int candidate, bool checkParents);
