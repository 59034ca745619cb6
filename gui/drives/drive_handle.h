// Drive handles and the reads of single infos of a drive object.
//
// A CDriveHandle holds the IRInfos of one object of the drive array (or
// nothing) and releases it when it goes; it stays usable after its object
// left the array. Every function answers its fallback (false, -1, 0, an
// empty list or text) when the handle holds no object or the info is
// absent, takes no lock and may be called from any thread.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>

#include "engine/objects/if_ptr.h"
#include "engine/objects/info_id.h"
#include "engine/objects/infos.h"

// Object kinds (DI_OBJ_TYPE).
enum : int {
    kDriveKindImage = 1,
    kDriveKindComputer = 8,
    kDriveKindPhysical = 16,
    kDriveKindVolume = 17,
    kDriveKindPartition = 32,
    kDriveKindVolumeSet = 33,
    kDriveKindMirror = 34,
    kDriveKindEmptySpace = 37,
    kDriveKindBlockRaid = 40,
};

// The infos the user interface keeps in a drive object, in the range left
// to custom ids ('CUST').
constexpr InfoId kCustomFlags = MakeInfoId("CUST", 0x01);              // the GUI's flag word of the drive
constexpr InfoId kCustomScanUnsaved = MakeInfoId("CUST", 0x02);        // 1 while a scan is not saved
constexpr InfoId kCustomViewState = MakeInfoId("CUST", 0x05);          // DriveViewState's raw bytes
constexpr InfoId kCustomFileTypesRevision = MakeInfoId("CUST", 0x0F);  // the file-type list a scan used
constexpr InfoId kCustomScanElapsed = MakeInfoId("CUST", 0x10);        // ms the drive's last scan took (qint64)
constexpr InfoId kCustomPlacementTarget = MakeInfoId("CUST", 0x11);    // where a drive naming its own place goes

class CDriveHandle {
public:
    CDriveHandle() = default;
    // The object at that index of the manager's drive array.
    explicit CDriveHandle(int driveIndex);
    CDriveHandle(const CDriveHandle& other);
    CDriveHandle& operator=(const CDriveHandle& other);
    CDriveHandle(CDriveHandle&& other) noexcept = default;
    CDriveHandle& operator=(CDriveHandle&& other) noexcept = default;

    IRInfos* infos() const { return m_infos.get(); }
    bool isNull() const { return !m_infos; }

    // A handle on the given object with a reference of its own.
    static CDriveHandle fromObject(IRInterface* object);

private:
    if_ptr<IRInfos> m_infos;
};

// The IRInfos of the object at the index, with a new reference; null for -1,
// an index past the array, an empty slot or a released array.
IRInfos* driveInfosAt(int driveIndex);

inline IRInfos* driveObject(const CDriveHandle& drive) { return drive.infos(); }
inline IRInfos* driveInfos(const CDriveHandle& drive) { return drive.infos(); }
inline CDriveHandle driveHandleFromObject(IRInterface* object) { return CDriveHandle::fromObject(object); }

uint32_t driveDword(const CDriveHandle& drive, InfoId id, uint32_t fallback);
int driveKind(const CDriveHandle& drive);
int driveOsDriveType(const CDriveHandle& drive);
int driveArrayIndex(const CDriveHandle& drive);
int driveObjectUid(const CDriveHandle& drive);
int driveInstanceUid(const CDriveHandle& drive);
int drivePhysicalNumber(const CDriveHandle& drive);
int driveFsType(const CDriveHandle& drive);
int driveMatchIndex(const CDriveHandle& drive);
qint64 drivePartitionOffset(const CDriveHandle& drive);
qint64 drivePartitionOffset(int driveIndex);
uint32_t driveGuiFlags(const CDriveHandle& drive);
bool driveScanUnsaved(const CDriveHandle& drive);
int driveIoTries(const CDriveHandle& drive);
// Four bytes into the buffer.
bool driveIdeAddress(const CDriveHandle& drive, uint8_t* address);
bool driveScsiAddress(const CDriveHandle& drive, uint8_t* address);
bool driveLdmObjectType(const CDriveHandle& drive, uint32_t& type);
// The 16-byte DI_RECOGNIZED record: boot records, files, estimated size.
bool driveRecognizedInfo(const CDriveHandle& drive, uint8_t* record);
bool driveIsRecognized(const CDriveHandle& drive);
bool driveIsEmptySpace(const CDriveHandle& drive);

// Text infos: at most 102400 bytes, cut at 10240 characters; the text is
// emptied first.
bool driveStringInfo(const CDriveHandle& drive, InfoId id, QString& text);
bool driveOsObjectName(const CDriveHandle& drive, QString& text);

// Relation lists (emptied first): false when the info is absent.
bool driveParents(const CDriveHandle& drive, QList<int>& list);
bool driveChildren(const CDriveHandle& drive, QList<int>& list);
bool driveEquals(const CDriveHandle& drive, QList<int>& list);
bool driveParents(int driveIndex, QList<int>& list);
bool driveChildren(int driveIndex, QList<int>& list);
bool driveEquals(int driveIndex, QList<int>& list);
uint32_t driveParentCount(const CDriveHandle& drive);
uint32_t driveChildCount(const CDriveHandle& drive);
uint32_t driveEqualCount(const CDriveHandle& drive);
// A computer is its own only computer.
bool driveComputers(const CDriveHandle& drive, QList<int>& list);

// DI_COMPUTER_TYPE, -1 for an object that is no computer.
int driveComputerType(const CDriveHandle& drive);
bool driveIsLocalComputer(const CDriveHandle& drive);
bool driveIsImageComputer(const CDriveHandle& drive);
// Custom flag 0x80: an image file the user opened as a drive.
bool driveIsOpenedImage(const CDriveHandle& drive);
// OR of DI_COMP_FLAGS of the drive's computers.
uint32_t driveComputerFlags(const CDriveHandle& drive);

// Interfaces of the object, each with a reference of its own, or null.
IRInfosRW* driveWritableInfos(const CDriveHandle& drive);
IRInterface* driveControl(const CDriveHandle& drive);
