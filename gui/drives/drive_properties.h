// Drive properties and access objects: writes of single infos, the values
// the user interface keeps in the drive objects under 'CUST', the derived
// properties several screens need, and the engine objects through which a
// drive is read, written, scanned and enumerated. Nothing is cached; every
// function answers its fallback when the handle holds no object.
#pragma once

#include <QString>

#include <array>
#include <cstdint>

#include "engine/drives/drive_array.h"
#include "engine/io/vfs.h"
#include "gui/drives/drive_handle.h"

class IRIO;
class IRRecognize;
class IRProgressSimple;
class IRScanItems;
class IRFsEnum;

// The view state of a drive, stored as the 328 raw bytes of 'CUST':0x05.
// The flag word names the groups an update carries.
struct DriveViewState {
    static constexpr uint32_t kSize = 328;
    static constexpr uint32_t kGroupSelectedEqual = 0x002;
    static constexpr uint32_t kGroupScanMask = 0x004;
    static constexpr uint32_t kGroupScanMap = 0x200;
    static constexpr uint32_t kGroupReservedBlock = 0x800;

    DriveViewState();
    uint32_t flags() const { return word(0); }
    void setFlags(uint32_t value) { setWord(0, value); }
    uint8_t selectedEqual() const { return bytes[8]; }
    void setSelectedEqual(uint8_t value) { bytes[8] = value; }
    uint32_t scanMask() const { return word(12); }
    void setScanMask(uint32_t value) { setWord(12, value); }
    uint32_t scanMapViewMode() const { return word(316); }
    void setScanMapViewMode(uint32_t value) { setWord(316, value); }
    uint32_t legendShown() const { return word(320); }
    void setLegendShown(uint32_t value) { setWord(320, value); }

    uint32_t word(uint32_t at) const;
    void setWord(uint32_t at, uint32_t value);

    std::array<uint8_t, kSize> bytes{};
};

bool setDriveIoTries(const CDriveHandle& drive, int count);
bool setDriveScanUnsaved(const CDriveHandle& drive, bool unsaved);
// Raw values of 1 to 102400 bytes.
bool driveRawInfo(const CDriveHandle& drive, InfoId id, void* buffer, uint32_t capacity);
bool setDriveRawInfo(const CDriveHandle& drive, InfoId id, const void* data, uint32_t length);
// Reads and read-merge-writes run under one process-wide lock, so updates
// of different groups from two threads keep each other's fields.
bool driveViewState(const CDriveHandle& drive, DriveViewState& state);
bool setDriveViewState(const CDriveHandle& drive, const DriveViewState& update);

// The size of a found file system (DI_RECOGNIZED) or DI_SIZE; -1 when
// neither can be read.
qint64 driveTotalSize(const CDriveHandle& drive);
qint64 driveTotalSize(int driveIndex);
// Never 0: DI_SECSIZE, else the common value of the ancestors, else 2048
// below an optical drive, else 512.
int driveSectorSize(const CDriveHandle& drive);
// The drive itself when it has scan results, else its first equal that has.
int preferredEqualDrive(int driveIndex);
bool driveHasNoContent(const CDriveHandle& drive);
int equalPartitionOfVolume(const CDriveHandle& drive);
// A volume reads as far as its file system's last whole cluster, so that
// the file system is not read past its end; the device it equals (the disk
// of a file system without a partition table, the partition it fills)
// holds every byte of it, the backup boot sector past the last cluster
// included. That device for a volume, the drive itself for any other.
CDriveHandle deviceOfVolume(const CDriveHandle& drive);

// Engine objects of the drive, each with a reference of its own, or null.
IRRecognize* driveRecognizer(const CDriveHandle& drive);
IRProgressSimple* driveScanProgress(const CDriveHandle& drive);
IRScanItems* driveContainerOf(const CDriveHandle& drive);
IRIO* driveIoObject(const CDriveHandle& drive, bool writable, bool strict);
IRFsEnum* driveFileEnumerator(const CDriveHandle& drive, bool writable, bool strict);
bool driveHasFileEnumerator(const CDriveHandle& drive);
