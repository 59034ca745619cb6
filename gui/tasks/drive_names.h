// The names under which the drive list shows its drives, and the bus type.
#pragma once

#include <QString>

#include <cstdint>

#include "gui/tasks/drive_handle.h"

// The engine's name (DI_NAME) with the decorations of the object's kind:
// "HDD: " before a hard disk, "[index] " when the program's display options
// ask for array indices, and for a found file system that matches a volume
// the volume's display name with the found name in parentheses. False (and
// an empty text) when the object has no readable name.
bool driveDisplayName(const CDriveHandle& drive, QString& name);

// The display name of the OS volume (kind 17) among the equals of the
// partition a found file system matches; its index in `matchedIndex` (-1
// when none).
bool matchedVolumeName(const CDriveHandle& drive, QString& name, int& matchedIndex);

// DI_BUS_TYPE, 0 when absent.
uint32_t driveBusType(const CDriveHandle& drive);

// Whether the display options show array indices: parameter 91 "Physical
// Drive Index" (physical drives) and 92 "Object Index" (every object). The
// program's parameter store answers them; until it is attached both are off.
using DriveIndexOption = bool (*)(int parameterId);
void setDriveIndexOption(DriveIndexOption option);
