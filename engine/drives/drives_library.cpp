#include "engine/drives/drives_library.h"

#include "engine/drives/computer_w9x.h"
#include "engine/drives/computer_wnt.h"
#include "engine/drives/drive_array.h"
#include "engine/drives/drive_array_queries.h"
#include "engine/drives/drive_container.h"
#include "engine/drives/drive_control.h"
#include "engine/drives/drive_w9x.h"
#include "engine/drives/drive_wnt.h"
#include "engine/drives/ops_queue.h"
#include "engine/drives/partition_enum.h"
#include "engine/drives/raid_io_factory.h"
#include "engine/io/info_dumps.h"
#include "engine/io/io_from_description.h"

namespace {

IRIO* OpenNtDrive(IRInfos* infos, void*) noexcept { return CreateDriveWNTForInfos(infos); }

IRIO* OpenW9xIosDrive(IRInfos* infos, void*) noexcept { return CreateDriveW9xIos(infos); }

IRIO* OpenW9xInt13Drive(IRInfos* infos, void*) noexcept { return CreateDriveW9xI13(infos); }

IRIO* OpenW9xLogDrive(IRInfos* infos, void*) noexcept { return CreateDriveW9xLog(infos); }

// The dumps' "[R]"/"[D]" markers: the OR of the flags of every computer the
// drive belongs to.
uint32_t DriveComputerFlags(IRInfos* drive) noexcept { return GetDriveComputerFlags(drive, 0, 0, nullptr); }

}  // namespace

void RegisterDrivesLibrary() noexcept
{
    // Plain stores of the same makers every time: a second call changes
    // nothing, and one after a test replaced a maker puts the library's
    // back (a once-only registration left such a test's process without
    // drive controls for the rest of its tests).
    SetDriveControlMaker(&CreateDriveControl);
    DriveOpeners openers{};
    openers.openNtDrive = &OpenNtDrive;
    openers.openW9xIosDrive = &OpenW9xIosDrive;
    openers.openW9xInt13Drive = &OpenW9xInt13Drive;
    openers.openW9xLogDrive = &OpenW9xLogDrive;
    SetDriveOpeners(&openers);
    RegisterRaidIo();
    RegisterPartitionEnumeration();
    SetDumpComputerFlagsSource(&DriveComputerFlags);
    // The platform always reports the NT family: the local computer is
    // the NT computer.
    SetComputerObjectMaker(ComputerMakerKind::LocalNT, &MakeComputerWNT);
    SetOpsQueueMaker(&CreateOpsQueue);
    // Kept for a Windows 9x system, which the platform never reports.
    SetComputerObjectMaker(ComputerMakerKind::Local9x, &MakeComputerW9X);
}
