#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>

#include "platform/win32/disk_query_api.h"
#include "platform/win32/file_api.h"
#include "platform/win32/file_api_internal.h"
#include "platform/win32/scsi_pass_through_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/mount_table.h"
#include "platform/win32/volume_api.h"
#include "platform/win32/win_errors.h"

using file_internal::BaseNameOf;
using file_internal::FileOf;
using file_internal::Load32;
using file_internal::Store32;

namespace {

// ---------------------------------------------------------------------------
// Storage descriptor

BOOL QueryStorageProperty(FileObject* object, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned)
{
    if (!in || inSize < 8) return FailWithError(ERROR_INVALID_PARAMETER);
    const auto* query = static_cast<const uint8_t*>(in);
    if (Load32(query + storage_property_query::kPropertyId) != StorageDeviceProperty)
        return FailWithError(ERROR_NOT_SUPPORTED);
    const DWORD queryType = Load32(query + storage_property_query::kQueryType);
    if (queryType != PropertyStandardQuery && queryType != PropertyExistsQuery)
        return FailWithError(ERROR_INVALID_PARAMETER);

    char resolved[PATH_MAX];
    const std::string device = realpath(object->Path().c_str(), resolved) ? resolved : object->Path();
    const std::string name = BaseNameOf(device);
    const std::string disk = DiskOfBlockDevice(name);
    struct stat st;
    if (stat((GetSysRoot() + "/block/" + disk).c_str(), &st) != 0) return FailWithError(ERROR_INVALID_FUNCTION);
    if (queryType == PropertyExistsQuery) {
        SetLastError(ERROR_SUCCESS);
        if (returned) *returned = 0;
        return TRUE;
    }
    if (!out || outSize < 8) return FailWithError(ERROR_INSUFFICIENT_BUFFER);

    DWORD busType = BusTypeUnknown;
    if (IsUsbDisk(disk)) {
        busType = BusTypeUsb;
    } else if (disk.compare(0, 4, "nvme") == 0) {
        busType = BusTypeNvme;
    } else if (disk.compare(0, 6, "mmcblk") == 0) {
        busType = BusTypeSd;
    } else if (disk.compare(0, 2, "sd") == 0 || disk.compare(0, 2, "sr") == 0) {
        busType = BusTypeScsi;
    }
    uint8_t record[kStorageDeviceDescriptorSize] = {};
    using namespace storage_device_descriptor;
    Store32(record + kVersion, kStorageDeviceDescriptorSize);
    Store32(record + kSize, kStorageDeviceDescriptorSize);
    record[kDeviceType] = disk.compare(0, 2, "sr") == 0 ? 5 : 0;  // CD-ROM or direct-access device
    record[kRemovableMedia] = IsRemovableDisk(disk) ? 1 : 0;
    Store32(record + kStorageDescriptorBusTypeOffset, busType);
    const DWORD copied = outSize < kStorageDeviceDescriptorSize ? outSize : kStorageDeviceDescriptorSize;
    std::memcpy(out, record, copied);
    if (returned) *returned = copied;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace

BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize, LPVOID outBuffer,
                     DWORD outBufferSize, DWORD* bytesReturned, OVERLAPPED* overlapped) noexcept
{
    if (bytesReturned) *bytesReturned = 0;
    if (overlapped) return FailWithError(ERROR_NOT_SUPPORTED);
    ObjectRef<FileObject> object = FileOf(device);
    if (!object) return FALSE;
    try {
        switch (ioControlCode) {
        case FSCTL_GET_REPARSE_POINT:
            return file_internal::GetReparsePoint(object.get(), outBuffer, outBufferSize, bytesReturned);
        case FSCTL_SET_REPARSE_POINT:
            return file_internal::SetReparsePoint(object.get(), inBuffer, inBufferSize);
        case FSCTL_DELETE_REPARSE_POINT:
            return file_internal::DeleteReparsePoint(object.get(), inBuffer, inBufferSize);
        case IOCTL_STORAGE_QUERY_PROPERTY:
            return QueryStorageProperty(object.get(), inBuffer, inBufferSize, outBuffer, outBufferSize, bytesReturned);
        default: {
            bool handled = false;
            BOOL answer = file_internal::DiskIoControl(object.get(), ioControlCode, inBuffer, inBufferSize, outBuffer,
                                                       outBufferSize, bytesReturned, &handled);
            if (!handled)
                answer = file_internal::PassThroughIoControl(object.get(), ioControlCode, inBuffer, inBufferSize,
                                                             outBuffer, outBufferSize, bytesReturned, &handled);
            return handled ? answer : FailWithError(ERROR_INVALID_FUNCTION);
        }
        }
    } catch (...) {
        return FailWithError(ERROR_NOT_ENOUGH_MEMORY);
    }
}
