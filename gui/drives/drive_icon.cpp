#include "gui/drives/drive_icon.h"

#include "gui/app/file_icon_provider.h"
#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_info.h"
#include "gui/drives/drive_names.h"

QIcon driveIcon(const CFileIconProvider& icons, const CDriveInfo& drive)
{
    QIcon icon = icons.plainIcon(17);
    switch (drive.kindCode()) {
    case 8:
        switch (uint32_t(drive.computerType())) {
        case 0:
        case 1:
            icon = icons.plainIcon(15);
            break;
        case 2:
        case 4:
            icon = icons.plainIcon(20);
            break;
        case 3:
            icon = icons.plainIcon(37);
            break;
        default:
            break;
        }
        break;
    case 0x21:
        icon = icons.actionIcon(QStringLiteral("createvirtualvolumeset"));
        break;
    case 0x22:
        icon = icons.actionIcon(QStringLiteral("createvirtualmirror"));
        break;
    case 0x25:
        icon = icons.actionIcon(QStringLiteral("emptyspace"));
        break;
    case 0x28:
        icon = icons.actionIcon(QStringLiteral("createvirtualblockraid"));
        break;
    default:
        break;
    }
    const int osType = drive.osDriveType();
    if (osType >= 2 && osType <= 5)
        icon = icons.plainIcon(18);
    else if (osType == 6 && driveBusType(CDriveHandle(drive.index())) == 4)
        icon = icons.plainIcon(16);
    return icon;
}
