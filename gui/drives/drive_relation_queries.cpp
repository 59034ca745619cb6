/*
 * Answers relation questions by joining the handle queries, the engine's parent search and the
 * list manager's lists; the one thing it writes is the access mode. canAddMember runs its kind
 * checks first, leaves indirect links to relatedThroughParents, and looks at direct parents only
 * when asked.
 */
#include "gui/drives/drive_relation_queries.h"

#include "engine/drives/drive_array_queries.h"
#include "engine/drives/drive_relations.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/scan/plugin_contracts.h"
#include "gui/drives/drive_list_manager.h"

namespace {
constexpr uint32_t kGuiFlagNoMembers = 0x400;
}  // namespace

bool driveTreeChildren(const CDriveHandle& drive, QList<int>& list)
{
    if (driveComputerType(drive) != -1)
        return CDriveListManager::instance().computerDrives(drive, list, CDriveListManager::eOwnRootDrives);
    return driveChildren(drive, list);
}

bool changeDriveAccessMode(const CDriveHandle& drive, uint32_t mode, bool rebuildAfter)
{
    if (drive.isNull()) return false;
    uint32_t current = 0;
    // Only the low two bits count: a stored 5 meets a request for 1, so nothing is written or
    // rebuilt.
    if (QueryInfoDword(drive.infos(), DI_ACCESS_MODE, current) && (current & 3) == (mode & 3)) return true;
    if_ptr<IRInfosRW> writable(driveWritableInfos(drive));
    if (!writable) return false;
    const bool done = SetDriveAccessMode(writable.get(), mode, nullptr);
    if (rebuildAfter) CDriveListManager::instance().rebuild(false);
    return done;
}

bool relatedThroughParents(const CDriveHandle& a, int b, int& via)
{
    // Reset first, so that a false answer leaves -1 here on each path.
    via = -1;
    if (a.isNull() || b < 0) return false;
    via = FindRedundantParentFor(a.infos(), static_cast<uint32_t>(b));
    if (via != -1) return true;
    // b itself gave no link; another drive equal to it still may, and the first one that does ends
    // the search.
    QList<int> equals;
    driveEquals(b, equals);
    for (int member : equals) {
        if (member < 0) continue;
        via = FindRedundantParentFor(a.infos(), static_cast<uint32_t>(member));
        if (via != -1) return true;
    }
    return false;
}

bool canAddMember(int target, int candidate, bool checkParents)
{
    if (target == -1) return false;
    const CDriveHandle targetDrive(target);
    if ((driveGuiFlags(targetDrive) & kGuiFlagNoMembers) != 0) return false;
    if (candidate == -1 || candidate == target) return false;
    const CDriveHandle candidateDrive(candidate);
    const int kind = driveKind(candidateDrive);
    if (kind == 0 || kind == kDriveKindComputer) return false;
    if ((uint32_t(driveFsType(candidateDrive)) & kFsTypeExtraFiles) != 0) return false;
    int via = -1;
    if (relatedThroughParents(targetDrive, candidate, via)) return false;
    if (!checkParents) return true;
    QList<int> parents;
    driveParents(targetDrive, parents);
    for (int parent : parents) {
        QList<int> equals;
        // Equals stand in for the parent, so a candidate that shows the same content as a present
        // member is refused too.
        if (driveEquals(parent, equals) && !equals.isEmpty()) {
            if (equals.contains(candidate)) return false;
        } else if (candidate == parent) {
            return false;
        }
    }
    return true;
}
