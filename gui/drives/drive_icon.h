// The icon of a drive object: the provider's standard icon of its kind
// (hard disk, computer, network drive, optical drive, floppy, folder) or the
// action icon of a virtual set, mirror, RAID or free space.
#pragma once

#include <QIcon>

class CDriveInfo;
class CFileIconProvider;

QIcon driveIcon(const CFileIconProvider& icons, const CDriveInfo& drive);
