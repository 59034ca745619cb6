/*
 * Builds display names from the engine's name by adding decorations in a fixed order.
 * driveDisplayName() and matchedVolumeName() call each other: a matched volume's name is itself a
 * decorated display name.
 */
#include "gui/tasks/drive_names.h"

#include <atomic>

#include "engine/objects/info_id.h"

namespace {

constexpr int kKindPhysical = 16;
constexpr int kKindVolume = 17;
constexpr uint32_t kOsDriveHardDisk = 1;
constexpr int kParamPhysicalDriveIndex = 91;
constexpr int kParamObjectIndex = 92;

// Atomic because names may be built on one thread while the option callback is set on another.
std::atomic<DriveIndexOption> g_indexOption{nullptr};

bool indexOption(int id)
{
    DriveIndexOption option = g_indexOption.load();
    return option != nullptr && option(id);
}

}  // namespace

void setDriveIndexOption(DriveIndexOption option) { g_indexOption.store(option); }

bool driveDisplayName(const CDriveHandle& drive, QString& name)
{
    if (!driveStringInfo(drive, DI_NAME, name)) return false;
    const int kind = driveKind(drive);
    // The index goes on before "HDD: ", so a hard disk "Data" at index 5 reads "HDD: [5] Data".
    // The name is the last argument, so a "%1" inside it is not replaced.
    if (indexOption(kParamObjectIndex) || (kind == kKindPhysical && indexOption(kParamPhysicalDriveIndex)))
        name = QStringLiteral("[%1] %2").arg(static_cast<uint32_t>(driveArrayIndex(drive))).arg(name);
    if (kind == kKindPhysical && driveDword(drive, DI_OS_DRIVE_TYPE, 0) == kOsDriveHardDisk)
        name = QStringLiteral("HDD: ") + name;
    if (drive.infos() != nullptr && drive.infos()->GetInfoSize(DI_RECOGNIZED) != kInfoSizeAbsent) {
        QString matched;
        int matchedIndex = -1;
        if (matchedVolumeName(drive, matched, matchedIndex) && !matched.isEmpty() && matchedIndex != -1)
            name = matched + QStringLiteral(" (") + name + QLatin1Char(')');
    }
    return true;
}

// matchedIndex receives the partition's index, not the volume's, and stays set when no volume is
// found.
bool matchedVolumeName(const CDriveHandle& drive, QString& name, int& matchedIndex)
{
    name.clear();
    matchedIndex = -1;
    if (drive.infos() == nullptr || drive.infos()->GetInfoSize(DI_RECOGNIZED) == kInfoSizeAbsent) return false;
    // An absent info gives 0xFFFFFFFF, which the cast turns into -1.
    matchedIndex = static_cast<int>(driveDword(drive, DI_REC_PART_MATCH_IDX, 0xFFFFFFFF));
    if (matchedIndex == -1) return false;
    QList<int> equals;
    driveEquals(matchedIndex, equals);
    for (int member : equals) {
        CDriveHandle volume(member);
        if (driveKind(volume) == kKindVolume) {
            driveDisplayName(volume, name);
            break;
        }
    }
    return !name.isEmpty();
}

uint32_t driveBusType(const CDriveHandle& drive) { return driveDword(drive, DI_BUS_TYPE, 0); }
