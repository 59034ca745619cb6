// Derived drive properties and the drive that holds a path.
#pragma once

#include <QString>

#include "engine/drives/drive_array.h"
#include "engine/io/vfs.h"
#include "gui/tasks/drive_handle.h"
#include "gui/vfs/virtual_path.h"

// The size of a found file system (DI_RECOGNIZED) or DI_SIZE; -1 when
// neither can be read.
qint64 driveTotalSize(const CDriveHandle& drive);
qint64 driveTotalSize(int driveIndex);

// The drive index of the volume whose mount point holds the path (the path
// on its provider's engine VFS, or on the OS mount points when it has none);
// -1 for a null path, without a drive array, or when no volume holds it.
int driveIndexForPath(const VirtualPathPtr& path);

// The engine lookup driveIndexForPath asks: the volume of the file system's
// computer whose mount point is the longest leading part of the path. Until
// the local computer's volumes are in the array none is installed and every
// path answers -1; tests install their own.
using VolumeForPathLookup = int (*)(IRDriveArray* array, IRVfs* vfs, const QString& path);
void setVolumeForPathLookup(VolumeForPathLookup lookup);
