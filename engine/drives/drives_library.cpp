#include "engine/drives/drives_library.h"

#include <mutex>

#include "engine/drives/drive_container.h"
#include "engine/drives/drive_control.h"
#include "engine/drives/drive_wnt.h"
#include "engine/io/io_from_description.h"

namespace {

IRIO* OpenNtDrive(IRInfos* infos, void*) noexcept
{
    return CreateDriveWNTForInfos(infos);
}

}  // namespace

void RegisterDrivesLibrary() noexcept
{
    static std::once_flag once;
    std::call_once(once, []() noexcept {
        SetDriveControlMaker(&CreateDriveControl);
        DriveOpeners openers{};
        openers.openNtDrive = &OpenNtDrive;
        SetDriveOpeners(&openers);
    });
}
