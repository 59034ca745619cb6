/*
 * Reads and writes single properties of a drive and hands out the engine interfaces behind it.
 * Values are read through the handle's infos and written through the object driveWritableInfos
 * gives. Interfaces come on two paths: arrayObjectOf asks the drive's entry in its array, while
 * accessObject asks the infos object and may turn to the equal partition for writing. The pointers
 * returned are references the caller must release, which the callers here do with if_ptr. The view
 * state is one byte block, merged under a lock of its own.
 */
#include "gui/drives/drive_properties.h"

#include <cstring>
#include <vector>

#include "engine/drives/drive_array_queries.h"
#include "engine/drives/simple_progress.h"
#include "engine/io/fs_enum.h"
#include "engine/io/irio.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/runtime/os_info.h"
#include "engine/scan/scan_interfaces.h"
#include "gui/drives/drive_list_manager.h"
#include "gui/drives/drive_relation_queries.h"

namespace {

constexpr uint32_t kRawValueLimit = 102400;

// Must be re-entrant: setDriveViewState holds it while calling driveViewState, which takes it
// again.
CriticalSection& viewStateLock()
{
    static CriticalSection lock;
    return lock;
}

// Interface `id` of the drive's entry in the array that holds it.
IRInterface* arrayObjectOf(const CDriveHandle& drive, InterfaceId id)
{
    const int index = driveArrayIndex(drive);
    if (index < 0) return nullptr;
    if_ptr<IRDriveArray> control(static_cast<IRDriveArray*>(driveControl(drive)));
    if (!control) return nullptr;
    return control->GetObject(nullptr, index, id);
}

// The byte source or file enumerator of one object (no partition detour).
IRInterface* directObject(const CDriveHandle& drive, InterfaceId id, bool writable, bool strict)
{
    // Write access needs the mode change to succeed first. Without `strict` a failure falls
    // through to the plain query, so a non-null result does not prove that the object can be
    // written.
    if (writable) {
        if (changeDriveAccessMode(drive, 3, false)) {
            if (IRInterface* object = static_cast<IRInterface*>(drive.infos()->QueryInterface(id))) return object;
        }
        if (strict) return nullptr;
    }
    return static_cast<IRInterface*>(drive.infos()->QueryInterface(id));
}

IRInterface* accessObject(const CDriveHandle& drive, InterfaceId id, bool writable, bool strict)
{
    if (drive.isNull()) return nullptr;
    const SOsInfo& os = GetOsInfo();
    // Here writing to a volume goes through the partition it equals, and the volume itself is
    // tried when that yields nothing. For other kinds equalPartitionOfVolume gives -1, so they go
    // straight to directObject.
    if (writable && os.isNT && os.kindNT == kOsNtVista) {
        const int partition = equalPartitionOfVolume(drive);
        if (partition != -1) {
            if (IRInterface* object = directObject(CDriveHandle(partition), id, true, strict)) return object;
        }
    }
    return directObject(drive, id, writable, strict);
}

}  // namespace

DriveViewState::DriveViewState()
{
    // These four words fill bytes 308 to 323, the range that setDriveViewState copies as one group
    // for flag 0x200.
    setWord(308, 0xFFFFFFFF);
    setWord(312, 1);
    setWord(316, 1);
    setWord(320, 1);
}

uint32_t DriveViewState::word(uint32_t at) const
{
    // Composed byte by byte, lowest first, so the stored block does not depend on the machine's
    // byte order: 01 02 00 00 reads as 513. `at` + 3 must lie within the block.
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

void DriveViewState::setWord(uint32_t at, uint32_t value)
{
    for (uint32_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

bool setDriveIoTries(const CDriveHandle& drive, int count)
{
    if (drive.isNull() || driveIoTries(drive) == count) return true;
    if_ptr<IRInfosRW> writable(driveWritableInfos(drive));
    const auto value = static_cast<uint32_t>(count);
    return writable && SetInfoDword(writable.get(), DI_IO_TRIES, &value);
}

bool setDriveScanUnsaved(const CDriveHandle& drive, bool unsaved)
{
    if_ptr<IRInfosRW> writable(driveWritableInfos(drive));
    const uint32_t value = unsaved ? 1 : 0;
    return writable && SetInfoDword(writable.get(), kCustomScanUnsaved, &value);
}

bool driveRawInfo(const CDriveHandle& drive, InfoId id, void* buffer, uint32_t capacity)
{
    if (buffer == nullptr || capacity == 0 || capacity > kRawValueLimit || drive.isNull()) return false;
    const uint32_t size = drive.infos()->GetInfoSize(id);
    // A shorter value is accepted and fills the start of the buffer; its size is not reported, so
    // the caller must preset the rest.
    if (size == kInfoSizeAbsent || size > capacity) return false;
    return drive.infos()->GetInfo(id, CBufRef(buffer, size));
}

bool setDriveRawInfo(const CDriveHandle& drive, InfoId id, const void* data, uint32_t length)
{
    if (data == nullptr || length == 0 || length > kRawValueLimit || drive.isNull()) return false;
    if_ptr<IRInfosRW> writable(driveWritableInfos(drive));
    if (!writable) return false;
    return writable->SetInfo(id, CBufRef(const_cast<void*>(data), length), 0, 0);
}

bool driveViewState(const CDriveHandle& drive, DriveViewState& state)
{
    ScopedCriticalSectionLock guard(viewStateLock());
    // The defaults go in before the read, so they remain when nothing is stored and behind a
    // shorter stored block.
    state = DriveViewState();
    if (drive.isNull()) return false;
    return driveRawInfo(drive, kCustomViewState, state.bytes.data(), DriveViewState::kSize);
}

bool setDriveViewState(const CDriveHandle& drive, const DriveViewState& update)
{
    const uint32_t groups = update.flags();
    if (groups == 0) return false;
    // Held from the read to the write, since two callers updating different groups could otherwise
    // overwrite each other's bytes.
    ScopedCriticalSectionLock guard(viewStateLock());
    DriveViewState stored;
    driveViewState(drive, stored);
    stored.setFlags(groups);
    struct Group {
        uint32_t bit, at, length;
    };
    // Flag, offset and length of each group; only flagged groups are taken from `update`. Flag
    // 0x008 copies bytes 16 to 23, flag 0x800 bytes 52 to 307. 0x400 has no row, so it copies
    // nothing.
    static constexpr Group kGroups[] = {
        {0x001, 4, 4},  {0x002, 8, 1},  {0x004, 12, 4}, {0x008, 16, 8},   {0x010, 24, 8},   {0x020, 32, 4},
        {0x040, 36, 4}, {0x080, 40, 8}, {0x100, 48, 4}, {0x200, 308, 16}, {0x800, 52, 256},
    };
    for (const Group& group : kGroups)
        if ((groups & group.bit) != 0)
            std::memcpy(stored.bytes.data() + group.at, update.bytes.data() + group.at, group.length);
    return setDriveRawInfo(drive, kCustomViewState, stored.bytes.data(), DriveViewState::kSize);
}

qint64 driveTotalSize(const CDriveHandle& drive)
{
    if (drive.isNull()) return -1;
    uint8_t recognized[16];
    // The recognized size, bytes 8 to 15 of the record, goes before DI_SIZE. memcpy is used
    // because the byte array need not be aligned for an int64_t.
    if (driveRecognizedInfo(drive, recognized)) {
        int64_t size = 0;
        std::memcpy(&size, recognized + 8, sizeof size);
        return size;
    }
    uint64_t size = 0;
    if (QueryInfoQword(drive.infos(), DI_SIZE, size)) return static_cast<qint64>(size);
    return -1;
}

qint64 driveTotalSize(int driveIndex) { return driveTotalSize(CDriveHandle(driveIndex)); }

int driveSectorSize(const CDriveHandle& drive)
{
    if (drive.isNull()) return 512;
    uint32_t own = 0;
    // An own value settles the matter, even a zero or one negative as int32_t, which gives 512
    // without a look at the ancestors.
    if (QueryInfoDword(drive.infos(), DI_SECSIZE, own))
        return static_cast<int32_t>(own) > 0 ? static_cast<int>(own) : 512;
    if_ptr<IRDriveArray> array(CDriveListManager::instance().driveArray());
    CADynArray<uint32_t> ancestors;
    if (array) CollectParentDrives(array.get(), driveArrayIndex(drive), ancestors);
    bool haveCandidate = false;
    bool conflict = false;
    uint32_t candidate = 0;
    // The ancestors must agree. Zeros before the first real value are skipped, later ones count as
    // disagreement: 0, 512, 512 gives 512, while 512, 4096 or 512, 0 gives no common value.
    for (uint32_t i = 0; i < ancestors.Count() && !conflict; ++i) {
        uint32_t value = 0;
        if (!QueryInfoDword(CDriveHandle(static_cast<int>(ancestors[i])).infos(), DI_SECSIZE, value)) continue;
        if (!haveCandidate) {
            if (value == 0) continue;
            candidate = value;
            haveCandidate = true;
        } else if (value != candidate) {
            conflict = true;
        }
    }
    if (haveCandidate && !conflict) return static_cast<int>(candidate);
    // Reached without a common value: one ancestor of type 2 or 3 is enough for 2048.
    for (uint32_t i = 0; i < ancestors.Count(); ++i) {
        const int type = driveOsDriveType(CDriveHandle(static_cast<int>(ancestors[i])));
        if (type == 2 || type == 3) return 2048;
    }
    return 512;
}

bool driveHasNoContent(const CDriveHandle& drive)
{
    if (drive.isNull()) return true;
    if_ptr<IRScanItems> container(driveContainerOf(drive));
    // A drive without a container counts as empty, which lets preferredEqualDrive move on to an
    // equal that has content.
    if (!container) return true;
    const uint32_t count = container->GetGroupCount();
    for (uint32_t i = 0; i < count; ++i) {
        CScanGroupInt* group = container->GetGroup(i);
        if (group != nullptr && group->GetCount() > 0) return false;
    }
    return true;
}

int preferredEqualDrive(int driveIndex)
{
    if (driveIndex == -1) return -1;
    const CDriveHandle drive(driveIndex);
    // Equals are considered only when the drive itself is empty, and the given index comes back
    // when none of them has content either.
    if (!driveHasNoContent(drive)) return driveIndex;
    QList<int> equals;
    if (!driveEquals(drive, equals)) return driveIndex;
    for (int member : equals)
        if (!driveHasNoContent(CDriveHandle(member))) return member;
    return driveIndex;
}

int equalPartitionOfVolume(const CDriveHandle& drive)
{
    if (driveKind(drive) != kDriveKindVolume) return -1;
    QList<int> equals;
    if (!driveEquals(drive, equals)) return -1;
    for (int member : equals)
        if (driveKind(CDriveHandle(member)) == kDriveKindPartition) return member;
    return -1;
}

CDriveHandle deviceOfVolume(const CDriveHandle& drive)
{
    if (driveKind(drive) != kDriveKindVolume) return drive;
    // The disk or partition it equals, else the one it lies on alone (a
    // file system on a whole device is that device's child).
    QList<int> candidates;
    driveEquals(drive, candidates);
    if (candidates.isEmpty()) {
        driveParents(drive, candidates);
        if (candidates.size() > 1) return drive;  // a volume over several devices
    }
    // A volume the system lists apart from the disks names its device.
    QString device;
    if (candidates.isEmpty() && driveStringInfo(drive, DI_NT_OBJECT, device) && !device.isEmpty()) {
        CDriveListManager& list = CDriveListManager::instance();
        list.lock();
        // Copied under the lock and walked after its release, so the name queries below do not
        // hold up a rebuild of the lists.
        const QList<int> all = list.allDrives();
        list.unlock();
        for (int other : all) {
            QString name;
            if (driveOsObjectName(CDriveHandle(other), name) && name == device) candidates.append(other);
        }
    }
    const qint64 own = driveTotalSize(drive);
    for (int other : candidates) {
        const CDriveHandle device(other);
        const int kind = driveKind(device);
        // A device smaller than the volume cannot hold it and is passed over. If the volume's size
        // is unknown (-1), a device of unknown size passes too.
        if ((kind == kDriveKindPhysical || kind == kDriveKindPartition) && driveTotalSize(device) >= own) return device;
    }
    return drive;
}

IRRecognize* driveRecognizer(const CDriveHandle& drive)
{
    return static_cast<IRRecognize*>(arrayObjectOf(drive, IID_IRRecognizePart));
}

IRProgressSimple* driveScanProgress(const CDriveHandle& drive)
{
    return static_cast<IRProgressSimple*>(arrayObjectOf(drive, IID_IRProgressScan));
}

IRScanItems* driveContainerOf(const CDriveHandle& drive)
{
    if_ptr<IRRecognize> recognizer(driveRecognizer(drive));
    if (!recognizer) return nullptr;
    return static_cast<IRScanItems*>(recognizer->QueryInterface(IID_IRScanItems));
}

IRIO* driveIoObject(const CDriveHandle& drive, bool writable, bool strict)
{
    return static_cast<IRIO*>(accessObject(drive, IID_IRIO, writable, strict));
}

IRFsEnum* driveFileEnumerator(const CDriveHandle& drive, bool writable, bool strict)
{
    return static_cast<IRFsEnum*>(accessObject(drive, IID_IRFsEnum, writable, strict));
}

bool driveHasFileEnumerator(const CDriveHandle& drive)
{
    // Asks without write access, so the test does not change the drive's access mode; the
    // reference is dropped on return.
    if_ptr<IRFsEnum> enumerator(driveFileEnumerator(drive, false, false));
    return static_cast<bool>(enumerator);
}
