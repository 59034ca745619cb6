/*
 * Reads a drive's total size from its engine properties and maps a path to the index of the drive
 * that holds it. The path search itself is a function pointer kept in one atomic, so one thread
 * can install it while another asks.
 */
#include "gui/tasks/drive_properties.h"

#include <atomic>
#include <cstring>

#include "engine/io/vfs_os_mountpoints.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "gui/tasks/drive_list_manager.h"

namespace {

std::atomic<VolumeForPathLookup> g_lookup{nullptr};

}  // namespace

qint64 driveTotalSize(const CDriveHandle& drive)
{
    IRInfos* infos = drive.infos();
    if (infos == nullptr) return -1;
    uint8_t recognized[16];
    if (infos->GetInfoSize(DI_RECOGNIZED) == sizeof recognized &&
        infos->GetInfo(DI_RECOGNIZED, CBufRef(recognized, sizeof recognized))) {
        // The size is the second half of the 16-byte record; memcpy reads it without assuming that
        // the byte array is aligned for a 64-bit value.
        int64_t size = 0;
        std::memcpy(&size, recognized + 8, sizeof size);
        return size;
    }
    uint64_t size = 0;
    if (QueryInfoQword(infos, DI_SIZE, size)) return static_cast<qint64>(size);
    return -1;
}

qint64 driveTotalSize(int driveIndex) { return driveTotalSize(CDriveHandle(driveIndex)); }

void setVolumeForPathLookup(VolumeForPathLookup lookup) { g_lookup.store(lookup); }

int driveIndexForPath(const VirtualPathPtr& path)
{
    if (!path) return -1;
    const QString text = virtualPathString(path);
    if_ptr<IRDriveArray> array(CDriveListManager::instance().driveArray());
    if (!array) return -1;
    if_ptr<IRVfs> vfs;
    if (IRVfs* own = virtualPathVfs(path)) {
        // QueryInterface hands out a counted reference, which attach takes over without adding
        // another.
        vfs.attach(static_cast<IRVfs*>(own->QueryInterface(IID_IRVfs)));
    } else {
        vfs.attach(GetOsVfs(nullptr));
    }
    VolumeForPathLookup lookup = g_lookup.load();
    if (lookup == nullptr) return -1;
    return lookup(array.get(), vfs.get(), text);
}
