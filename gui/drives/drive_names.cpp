/*
 * Builds the texts shown for drives out of the infos of the engine's array objects.
 * driveDisplayName decorates the engine's name step by step; for a recognized file system it asks
 * matchedVolumeName, which calls driveDisplayName again for the volume, so the two recurse into
 * each other. driveDescription starts from that name and appends the objects underneath. The texts
 * about dynamic disks hold a reference on the drive array from CDriveListManager for the length of
 * the call and word the facts the Ldm readers deliver.
 */
#include "gui/drives/drive_names.h"

#include <QCoreApplication>

#include "engine/drives/ldm_volume_facts.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_id.h"
#include "gui/app/param_store.h"
#include "gui/drives/drive_list_manager.h"
#include "platform/win32/block_devices.h"

namespace {

constexpr uint32_t kOsDriveHardDisk = 1;
constexpr int kParamPhysicalDriveIndex = 91;
constexpr int kParamObjectIndex = 92;
constexpr uint32_t kIdentifySize = 144;
// The field ends the record (112 + 32 = 144), so a serial that fills its 32 bytes has no zero
// after it and its length must be bounded by count.
constexpr uint32_t kSerialOffset = 112;
constexpr uint32_t kSerialLength = 32;

// Indexed by the bus type value, so positions must stay: 5 gives "USB", 12 gives "SATA". Empty
// entries keep the place of values that get no text.
const char* const kBusTypeNames[] = {"",    "ATA",   "ATAPI", "SCSI", "", "USB",  "1394",
                                     "SSA", "Fibre", "RAID",  "",     "", "SATA", "SATA2"};

int firstEqualOfKind(const CDriveHandle& drive, int kind)
{
    QList<int> equals;
    driveEquals(drive, equals);
    for (int member : equals)
        if (driveKind(CDriveHandle(member)) == kind) return member;
    return -1;
}

}  // namespace

namespace {

// A disk of this machine is told apart by its device path, which no other
// disk has: the engine's own name for a disk that does not identify itself
// is its kind and array index, which another disk takes once the list
// changes. A loop device adds the file it reads; a disk that identifies
// itself keeps that name, with its path after it.
void nameDiskByItsDevice(const CDriveHandle& drive, QString& name)
{
    QString device;
    if (!driveStringInfo(drive, DI_OS_OBJ_NAME, device) || !device.startsWith(QStringLiteral("/dev/"))) return;
    char16_t backing[4096];
    if (GetLoopBackingFileW(reinterpret_cast<const char16_t*>(device.utf16()), backing, 4096))
        device += QStringLiteral(" (%1)").arg(QString::fromUtf16(backing));
    // The size alone tells whether the disk identifies itself; the record is not read. With one,
    // "X" on /dev/sdb becomes "X (/dev/sdb)"; without one the name is replaced by "/dev/sdb".
    name = drive.infos()->GetInfoSize(DI_IDENTIFY) == kInfoSizeAbsent
               ? device
               : name + QStringLiteral(" (") + device + QLatin1Char(')');
}

}  // namespace

bool driveDisplayName(const CDriveHandle& drive, QString& name)
{
    if (!driveStringInfo(drive, DI_NAME, name)) return false;
    const int kind = driveKind(drive);
    if (kind == kDriveKindPhysical) nameDiskByItsDevice(drive, name);
    const CParamStore& params = CParamStore::instance();
    // The index goes before the name with its device path and behind the "HDD: " added next, so a
    // hard disk in slot 3 ends as "HDD: [3] X (/dev/sdb)".
    if (params.getBool(kParamObjectIndex) || (kind == kDriveKindPhysical && params.getBool(kParamPhysicalDriveIndex)))
        name = QStringLiteral("[%1] %2").arg(static_cast<uint32_t>(driveArrayIndex(drive))).arg(name);
    if (kind == kDriveKindPhysical && driveDword(drive, DI_OS_DRIVE_TYPE, 0) == kOsDriveHardDisk)
        name = QStringLiteral("HDD: ") + name;
    // Runs last, so the found name goes into the parentheses with its decorations. With object
    // indices shown, a file system in slot 7 matching a volume in slot 2 reads "[2] C: ([7]
    // NTFS)".
    if (driveIsRecognized(drive)) {
        QString matched;
        int matchedIndex = -1;
        if (matchedVolumeName(drive, matched, matchedIndex) && !matched.isEmpty() && matchedIndex != -1)
            name = matched + QStringLiteral(" (") + name + QLatin1Char(')');
    }
    return true;
}

// matchedIndex receives the object that driveMatchIndex names, whose equals are then searched for
// a volume; it is not the volume's own index. It stays set when the result is false for want of a
// volume or of its name, so test the result and not the index.
bool matchedVolumeName(const CDriveHandle& drive, QString& name, int& matchedIndex)
{
    name.clear();
    matchedIndex = -1;
    if (!driveIsRecognized(drive)) return false;
    matchedIndex = driveMatchIndex(drive);
    if (matchedIndex == -1) return false;
    const int volume = firstEqualOfKind(CDriveHandle(matchedIndex), kDriveKindVolume);
    if (volume != -1) driveDisplayName(CDriveHandle(volume), name);
    return !name.isEmpty();
}

bool driveIdentifyText(const CDriveHandle& drive, QString& text)
{
    text.clear();
    IRInfos* infos = drive.infos();
    // A record of another size is refused, as the serial's offset holds for this layout. True does
    // not promise a serial: a field that starts with zero gives an empty text, which callers test
    // for.
    if (infos == nullptr || infos->GetInfoSize(DI_IDENTIFY) != kIdentifySize) return false;
    char record[kIdentifySize] = {};
    if (!infos->GetInfo(DI_IDENTIFY, CBufRef(record, kIdentifySize))) return false;
    const char* serial = record + kSerialOffset;
    qsizetype length = 0;
    while (length < kSerialLength && serial[length] != 0) ++length;
    text = QString::fromLatin1(serial, length);
    return true;
}

bool driveDescription(const CDriveHandle& drive, QString& text)
{
    if (!driveDisplayName(drive, text)) return false;
    const int kind = driveKind(drive);
    if (kind != kDriveKindPhysical && kind != kDriveKindVolume && kind != kDriveKindPartition) return true;
    QString serial;
    if (kind == kDriveKindPhysical && driveIdentifyText(drive, serial) && !serial.isEmpty())
        text += QStringLiteral(" : ") + serial;
    // A volume borrows the chain of the first partition among its equals; without such a partition
    // the chain stays empty and the text ends after the name.
    QList<int> chain;
    if (kind == kDriveKindVolume) {
        const int partition = firstEqualOfKind(drive, kDriveKindPartition);
        if (partition != -1) driveParents(CDriveHandle(partition), chain);
    } else {
        driveParents(drive, chain);
    }
    for (int member : chain) {
        const CDriveHandle parent(member);
        if (driveKind(parent) == kDriveKindComputer) break;
        QString name;
        // A parent without a readable name is skipped together with its serial. A partition "P1"
        // on disk "D" with serial "S9" gives "P1 -> D : S9".
        if (!driveStringInfo(parent, DI_NAME, name)) continue;
        if (!name.isEmpty()) text += QStringLiteral(" -> ") + name;
        if (driveKind(parent) == kDriveKindPhysical && driveIdentifyText(parent, serial) && !serial.isEmpty())
            text += QStringLiteral(" : ") + serial;
    }
    return true;
}

QString busTypeName(uint32_t busType)
{
    if (busType >= std::size(kBusTypeNames)) return QString();
    return QString::fromLatin1(kBusTypeNames[busType]);
}

uint32_t driveBusType(const CDriveHandle& drive) { return driveDword(drive, DI_BUS_TYPE, 0); }

bool driveHostName(const CDriveHandle& drive, QString& text) { return driveStringInfo(drive, DI_COMP_HOST, text); }
bool driveFileSystemName(const CDriveHandle& drive, QString& text) { return driveStringInfo(drive, DI_FSNAME, text); }
bool driveVolumeLabel(const CDriveHandle& drive, QString& text)
{
    return driveStringInfo(drive, DI_VOLUME_LABEL, text);
}

namespace {

QByteArray groupGuid(const CDriveHandle& drive)
{
    QByteArray guid(16, '\0');
    IRInfos* infos = drive.infos();
    // The size must match before the read because the buffer holds exactly 16 bytes. An empty
    // array stands for a missing or unreadable GUID, and callers must test for it before
    // comparing.
    if (infos == nullptr || infos->GetInfoSize(DI_LDM_DISKGROUP_GUID) != 16 ||
        !infos->GetInfo(DI_LDM_DISKGROUP_GUID, CBufRef(guid.data(), 16)))
        return QByteArray();
    return guid;
}

// The volume's group, told by its GUID's first eight hex digits, where a
// volume of another group has the same name: two groups' "Volume1" are
// told apart.
QString sharedNameGroup(IRDriveArray* array, int driveIndex)
{
    const CDriveHandle self(driveIndex);
    QString name;
    const QByteArray guid = groupGuid(self);
    if (guid.isEmpty() || !driveStringInfo(self, DI_NAME, name)) return QString();
    for (uint32_t i = 0; i < array->GetCount(); ++i) {
        const CDriveHandle other(static_cast<int>(i));
        QString otherName;
        if (int(i) == driveIndex || driveDword(other, DI_LDM_OBJ_TYPE, 0) != kLdmObjVolume ||
            !driveStringInfo(other, DI_NAME, otherName) || otherName != name)
            continue;
        const QByteArray otherGuid = groupGuid(other);
        // A namesake in the same group, or one without a GUID, does not count and the search goes
        // on. The first four bytes in stored order make the text: 1A 2B 3C 4D gives "1a2b3c4d".
        if (!otherGuid.isEmpty() && otherGuid != guid) return QString::fromLatin1(guid.left(4).toHex());
    }
    return QString();
}

}  // namespace

bool driveLdmVolumeText(int driveIndex, LdmVolumeText& text)
{
    text = LdmVolumeText();
    if_ptr<IRDriveArray> array(CDriveListManager::instance().driveArray());
    LdmVolumeFacts facts;
    if (!array || !ReadLdmVolumeFacts(array.get(), driveIndex, &facts)) return false;
    text.kind = QCoreApplication::translate("ogui", LdmVolumeKindName(facts.kind));
    for (const LdmVolumeMember& member : facts.missing) {
        QString partition, disk;
        driveStringInfo(CDriveHandle(int(member.partition)), DI_NAME, partition);
        driveStringInfo(CDriveHandle(int(member.disk)), DI_NAME, disk);
        if (!text.missing.isEmpty()) text.missing += QStringLiteral(", ");
        text.missing += QCoreApplication::translate("ogui", "%1 on %2").arg(partition, disk);
    }
    // Members whose records are lost cannot be named, so they are counted after the named ones:
    // "P1 on D4, 2 members (their records lost)".
    if (facts.unrecorded != 0) {
        if (!text.missing.isEmpty()) text.missing += QStringLiteral(", ");
        text.missing += QCoreApplication::translate("ogui", facts.unrecorded == 1 ? "%1 member (its record lost)"
                                                                                  : "%1 members (their records lost)")
                            .arg(facts.unrecorded);
    }
    text.incomplete = facts.incomplete;
    text.group = sharedNameGroup(array.get(), driveIndex);
    return true;
}

bool driveLdmComponentVolume(int driveIndex, int& volume, QString& volumeName)
{
    volume = -1;
    volumeName.clear();
    const CDriveHandle drive(driveIndex);
    if (driveIndex == -1 || driveDword(drive, DI_LDM_OBJ_TYPE, 0) != kLdmObjComponent) return false;
    QList<int> children;
    driveChildren(drive, children);
    for (int child : children) {
        if (driveDword(CDriveHandle(child), DI_LDM_OBJ_TYPE, 0) != kLdmObjVolume) continue;
        volume = child;
        driveDisplayName(CDriveHandle(child), volumeName);
        break;
    }
    // True tells that the object is a component; when none of its children is a volume, `volume`
    // is still -1 and must be checked before use.
    return true;
}

int driveDynamicVolumeStartedBy(int driveIndex)
{
    if_ptr<IRDriveArray> array(CDriveListManager::instance().driveArray());
    return array ? int(LdmVolumeOfFoundFileSystem(array.get(), int32_t(driveIndex))) : -1;
}

QString driveLdmDatabaseLossText(int driveIndex)
{
    if_ptr<IRDriveArray> array(CDriveListManager::instance().driveArray());
    if (!array || driveIndex < 0) return QString();
    if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, driveIndex, IID_IRInfos)));
    LdmDatabaseLoss loss;
    if (!infos || !ReadLdmDatabaseLoss(infos.get(), &loss)) return QString();
    // Indexed by the kind number that Lost() and expected[] take, so the order must match it.
    // QT_TRANSLATE_NOOP marks the texts for extraction; the translation is looked up when a part
    // is built.
    static const char* const kRecords[kLdmKinds] = {
        QT_TRANSLATE_NOOP("ogui", "%1 of %2 volume records"), QT_TRANSLATE_NOOP("ogui", "%1 of %2 component records"),
        QT_TRANSLATE_NOOP("ogui", "%1 of %2 partition records"), QT_TRANSLATE_NOOP("ogui", "%1 of %2 disk records")};
    QStringList parts;
    for (uint32_t kind = 0; kind < kLdmKinds; ++kind)
        if (loss.Lost(kind) != 0)
            parts << QCoreApplication::translate("ogui", kRecords[kind]).arg(loss.Lost(kind)).arg(loss.expected[kind]);
    if (loss.unfinishedRecords != 0)
        parts << QCoreApplication::translate("ogui", loss.unfinishedRecords == 1
                                                         ? "%1 record of which blocks are missing"
                                                         : "%1 records of which blocks are missing")
                     .arg(loss.unfinishedRecords);
    const QString blocks = QCoreApplication::translate("ogui", loss.unreadableBlocks == 1 ? "%1 VBLK block unreadable"
                                                                                          : "%1 VBLK blocks unreadable")
                               .arg(loss.unreadableBlocks);
    // Without a lost or unfinished record the block count stands alone; otherwise it follows in
    // parentheses when it is not zero: "1 of 3 volume records, 2 of 9 disk records cannot be read
    // (4 VBLK blocks unreadable)".
    if (parts.isEmpty()) return blocks;
    const QString what = QCoreApplication::translate("ogui", "%1 cannot be read").arg(parts.join(QStringLiteral(", ")));
    return loss.unreadableBlocks != 0 ? what + QStringLiteral(" (%1)").arg(blocks) : what;
}
