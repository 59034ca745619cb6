/*
 * Orders drives for sorting by comparing two snapshots, with a separate function for each
 * direction. The ascending and descending functions of a pair mirror each other by hand, so a rule
 * changed in one has to be changed in the other. Default order goes from group code to physical
 * number or position and then to the name, which is also the fallback for equal sizes and file
 * systems. driveSortRank() stands apart and gives one drive a number without comparing.
 */
#include "gui/tasks/drive_order.h"

#include "gui/app/name_collation.h"

namespace {

bool isVolumeLike(int kind) { return kind == 17 || kind == 32 || kind == 33 || kind == 37; }

// Codes whose drives are ordered by their physical number first.
bool ordersByPhysicalNumber(int code)
{
    return code == 20000 || code == 40000 || code == 50000 || code == 60000 || code == 70000;
}

}  // namespace

// Smaller codes come first in ascending order: kind 16 (20000) precedes kind 17 (30000), and an
// unlisted kind goes last with 80000. Kinds that share a code are ordered among themselves by the
// later rules, so giving a kind its own code takes it out of that comparison.
int driveOrderCode(int kind)
{
    switch (kind) {
    case 8:
        return 10000;
    case 16:
        return 20000;
    case 17:
    case 32:
    case 33:
    case 37:
        return 30000;
    case 34:
    case 40:
        return 40000;
    case 0:
        return 50000;
    case 1:
        return 60000;
    case 48:
        return 70000;
    default:
        return 80000;
    }
}

// Puts kinds 17 and 32 before kind 37 and answers 0 for other pairs. Swapping the arguments flips
// the sign, which the descending functions rely on.
int volumeKindTieBreak(int kindA, int kindB)
{
    const bool aVolume = kindA == 17 || kindA == 32;
    const bool bVolume = kindB == 17 || kindB == 32;
    if (aVolume && kindB == 37) return -1;
    if (kindA == 37 && bVolume) return 1;
    return 0;
}

bool lessByName(const CDriveInfo& a, const CDriveInfo& b)
{
    const int tie = volumeKindTieBreak(a.kindCode(), b.kindCode());
    if (tie != 0) return tie < 0;
    // Two recognised drives are ordered by partition uid, compared as unsigned, and their names
    // are not looked at. If only one is recognised, the names decide.
    if (a.liveIsRecognized() && b.liveIsRecognized())
        return static_cast<uint32_t>(a.recognizedPartitionUid()) < static_cast<uint32_t>(b.recognizedPartitionUid());
    return compareDriveNames(a.name(), b.name()) < 0;
}

bool greaterByName(const CDriveInfo& a, const CDriveInfo& b)
{
    const int tie = volumeKindTieBreak(a.kindCode(), b.kindCode());
    if (tie != 0) return tie > 0;
    if (a.liveIsRecognized() && b.liveIsRecognized())
        return static_cast<uint32_t>(b.recognizedPartitionUid()) < static_cast<uint32_t>(a.recognizedPartitionUid());
    return compareDriveNames(a.name(), b.name()) > 0;
}

bool lessByDefault(const CDriveInfo& a, const CDriveInfo& b)
{
    const int codeA = driveOrderCode(a.kindCode());
    const int codeB = driveOrderCode(b.kindCode());
    if (codeA != codeB) return codeA < codeB;
    // An unknown number (-1) goes after the known ones, so 2, -1, 0 sorts as 0, 2, -1. Equal
    // numbers, including two unknown ones, fall through to the name.
    if (ordersByPhysicalNumber(codeA) && a.physicalNumber() != b.physicalNumber()) {
        if (a.physicalNumber() == -1) return false;
        if (b.physicalNumber() == -1) return true;
        return static_cast<uint32_t>(a.physicalNumber()) < static_cast<uint32_t>(b.physicalNumber());
    }
    if (codeA == 30000) return lessByPosition(a, b);
    // Two drives of the last group compare as equal in both directions, so their order is whatever
    // the sort leaves.
    if (codeA == 80000) return false;
    return lessByName(a, b);
}

bool greaterByDefault(const CDriveInfo& a, const CDriveInfo& b)
{
    const int codeA = driveOrderCode(a.kindCode());
    const int codeB = driveOrderCode(b.kindCode());
    if (codeA != codeB) return codeB < codeA;
    if (ordersByPhysicalNumber(codeA) && a.physicalNumber() != b.physicalNumber()) {
        // The mirror of the ascending rule: unknown numbers come first here, giving -1, 2, 0.
        if (a.physicalNumber() == -1) return true;
        if (b.physicalNumber() == -1) return false;
        return static_cast<uint32_t>(b.physicalNumber()) < static_cast<uint32_t>(a.physicalNumber());
    }
    if (codeA == 30000) return greaterByPosition(a, b);
    if (codeA == 80000) return false;
    return greaterByName(a, b);
}

bool lessByPosition(const CDriveInfo& a, const CDriveInfo& b)
{
    // Drives at the same position are told apart by name, including its kind and uid rules.
    if (a.positionInParent() == b.positionInParent()) return lessByName(a, b);
    return a.positionInParent() < b.positionInParent();
}

bool greaterByPosition(const CDriveInfo& a, const CDriveInfo& b)
{
    if (a.positionInParent() == b.positionInParent()) return greaterByName(a, b);
    return b.positionInParent() < a.positionInParent();
}

bool lessBySize(const CDriveInfo& a, const CDriveInfo& b)
{
    if (a.size() == b.size()) return lessByName(a, b);
    return a.size() < b.size();
}

bool greaterBySize(const CDriveInfo& a, const CDriveInfo& b)
{
    if (a.size() == b.size()) return greaterByName(a, b);
    return b.size() < a.size();
}

bool lessByFileSystem(const CDriveInfo& a, const CDriveInfo& b)
{
    const int result = compareNames(a.fileSystemName(), b.fileSystemName());
    if (result != 0) return result < 0;
    return lessByName(a, b);
}

bool greaterByFileSystem(const CDriveInfo& a, const CDriveInfo& b)
{
    const int result = compareNames(a.fileSystemName(), b.fileSystemName());
    if (result != 0) return result > 0;
    return greaterByName(a, b);
}

bool lessByLabel(const CDriveInfo& a, const CDriveInfo& b)
{
    // The kind rule comes before the labels: a kind 17 drive precedes a kind 37 one whatever their
    // labels are.
    const int tie = volumeKindTieBreak(a.kindCode(), b.kindCode());
    if (tie != 0) return tie < 0;
    const bool aHas = !a.volumeLabel().isEmpty();
    const bool bHas = !b.volumeLabel().isEmpty();
    if (!aHas && !bHas) return lessByName(a, b);
    // Drives without a label come first in ascending order and last in descending order. Two equal
    // labels compare as equal, with no fallback to the name.
    if (!aHas) return true;
    if (!bHas) return false;
    return compareLabels(a.volumeLabel(), b.volumeLabel()) < 0;
}

bool greaterByLabel(const CDriveInfo& a, const CDriveInfo& b)
{
    const int tie = volumeKindTieBreak(a.kindCode(), b.kindCode());
    if (tie != 0) return tie > 0;
    const bool aHas = !a.volumeLabel().isEmpty();
    const bool bHas = !b.volumeLabel().isEmpty();
    if (!aHas && !bHas) return greaterByName(a, b);
    if (!aHas) return false;
    if (!bHas) return true;
    return compareLabels(a.volumeLabel(), b.volumeLabel()) > 0;
}

// Computers and opened images return early with 1 to 4, whatever their bus. Other drives get a bus
// base plus an offset for their kind.
int driveSortRank(const CDriveInfo& drive)
{
    switch (drive.computerType()) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 3:
        return 3;
    default:
        break;
    }
    if (drive.isOpenedImage()) return 4;
    const int bus = drive.liveBusType();
    // The largest offset below is 90000, less than the 100000 between bases, so the ranks of bus
    // 5, bus 6 and the other buses do not overlap.
    const int base = bus == 5 ? 100000 : bus == 6 ? 200000 : 0;
    const int kind = drive.kindCode();
    if (kind == 16) return base;
    if (kind == 34) return base + 1100;
    if (kind == 40) return base + 1200;
    if (kind == 1) return base + 1400;
    if (!isVolumeLike(kind)) return base + 90000;
    // Tested before the recognised info is read, so file system type 4096 gets this rank whatever
    // its counts are.
    if (drive.fileSystemType() == 4096) return base + 10500;
    uint32_t boots = 0, files = 0;
    uint64_t size = 0;
    if (!drive.liveRecognizedInfo(boots, files, size)) return base + 10100;
    // With files found the offset is 10400 or, without boot records, 10600; with none it is 10700
    // or 10800. A volume on bus 5 with 3 boots and no files gets 100000 + 10700 = 110700.
    if (files > 0) return base + (boots > 0 ? 10400 : 10600);
    return base + (boots > 0 ? 10700 : 10800);
}
