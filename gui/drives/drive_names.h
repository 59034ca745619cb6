// The names under which the user interface shows its drives, the one-line
// descriptions, and the small texts the device tree builds its labels from.
// They only read the drive's infos and may be called from any thread.
#pragma once

#include <QString>

#include <cstdint>

#include "gui/drives/drive_handle.h"

// The engine's name (DI_NAME) with the decorations of the object's kind:
// "[index] " when the display options ask for array indices (parameter 92
// "Object Index" for every object, 91 "Physical Drive Index" for physical
// drives), then "HDD: " before a hard disk, and for a found file system
// that matches a volume the volume's display name with the found name in
// parentheses. False (and an empty text) without a readable name.
bool driveDisplayName(const CDriveHandle& drive, QString& name);

// The display name of the OS volume (kind 17) among the equals of the
// partition a found file system matches; its index in `matchedIndex` (-1
// when none).
bool matchedVolumeName(const CDriveHandle& drive, QString& name, int& matchedIndex);

// The display name followed by the objects the drive lies on (" -> " and
// their engine names, up to the first computer) with the serial numbers of
// physical drives (" : "); false only without a display name.
bool driveDescription(const CDriveHandle& drive, QString& text);

// The serial number field of DI_IDENTIFY (Latin-1, up to its first zero).
bool driveIdentifyText(const CDriveHandle& drive, QString& text);

QString busTypeName(uint32_t busType);
// DI_BUS_TYPE, 0 when absent.
uint32_t driveBusType(const CDriveHandle& drive);

bool driveHostName(const CDriveHandle& drive, QString& text);
bool driveFileSystemName(const CDriveHandle& drive, QString& text);
bool driveVolumeLabel(const CDriveHandle& drive, QString& text);

// Of a volume of a dynamic disk group: its kind ("striped", ...) and, where
// members lie on disks that are not at hand, which ("Disk4-01 on Disk4");
// `incomplete` when the volume cannot be read whole without them. False
// for any other object.
struct LdmVolumeText {
    QString kind;
    QString missing;
    bool incomplete = false;
    // The first eight hex digits of its disk group's GUID, where a volume of
    // another group has the same name ("Volume1" of two groups); else empty.
    QString group;
};
bool driveLdmVolumeText(int driveIndex, LdmVolumeText& text);

// Of a component of a dynamic disk group's volume (its layer in the group's
// database, the stripe or copy the volume is built on): the array index of
// that volume, and its name. False for any other object.
bool driveLdmComponentVolume(int driveIndex, int& volume, QString& volumeName);

// Of a file system a detailed scan found where an extent of a dynamic
// volume starts, the volume lying on more partitions than that one (a
// span, a stripe, a parity volume): that volume's index. The file system
// is the volume read through one member, the data of its files partly on
// the others, so its files are read only through the volume. -1 for any
// other object.
int driveDynamicVolumeStartedBy(int driveIndex);

// Of a dynamic disk whose database gave records but not all it holds: what
// cannot be read ("1 of 12 partition records cannot be read (1 VBLK block
// unreadable)"); empty for any other drive.
QString driveLdmDatabaseLossText(int driveIndex);
