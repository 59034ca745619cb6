#include "engine/drives/scsi_device.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/drives/device_answer_layouts.h"
#include "engine/io/abs_os_api.h"
#include "engine/runtime/byte_reader.h"
#include "engine/runtime/byte_writer.h"
#include "platform/win32/device_io_control_api.h"
#include "platform/win32/disk_query_api.h"
#include "platform/win32/scsi_pass_through_api.h"

namespace {

constexpr uint32_t kHeaderSize = 56;
constexpr uint32_t kAtaHeaderSize = 48;
constexpr uint16_t kAtaFlagsReadyDataIn = 3;

bool IsUsable(HANDLE handle) noexcept { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

}  // namespace

bool CRScsiDeviceNTQuery::IsValid() noexcept { return IsUsable(m_handle); }

bool CRScsiDeviceNTQuery::GetAddress(uint8_t (&address)[4]) noexcept
{
    if (!IsValid()) return false;
    uint8_t record[kScsiAddressSize] = {};
    DWORD returned = 0;
    ScopedErrorModeSuppress quiet;
    if (!DeviceIoControl(m_handle, IOCTL_SCSI_GET_ADDRESS, nullptr, 0, record, sizeof record, &returned, nullptr) ||
        returned < kScsiAddressSize)
        return false;
    std::memcpy(address, record + kScsiAddressBytes, kScsiAddressBytesSize);
    return true;
}

uint8_t CRScsiDeviceNTQuery::ExecuteCdb(const ScsiBuffer& cdb, ScsiBuffer* data, ScsiBuffer* sense, bool write) noexcept
{
    if (cdb.data == nullptr || cdb.length == 0 || cdb.length > kScsiCdbMax || !IsValid()) return kScsiStatusFailed;
    const uint32_t dataLength = data != nullptr ? data->length : 0;
    if (dataLength != 0 && data->data == nullptr) return kScsiStatusFailed;
    // SCSI_PASS_THROUGH(_DIRECT) followed by the sense bytes.
    ByteWriter request;
    request.WriteU16(uint16_t(kHeaderSize));
    request.WriteU8(0);  // ScsiStatus
    request.WriteU8(0);  // PathId
    request.WriteU8(0);  // TargetId
    request.WriteU8(0);  // Lun
    request.WriteU8(uint8_t(cdb.length));
    request.WriteU8(uint8_t(kScsiSenseBytes));
    request.WriteU8(write ? SCSI_IOCTL_DATA_OUT : SCSI_IOCTL_DATA_IN);
    request.WriteZeros(3);
    request.WriteU32(dataLength);
    request.WriteU32(kScsiPassThroughTimeoutSeconds);
    request.WriteZeros(4);
    request.WriteU64(dataLength != 0 ? uint64_t(reinterpret_cast<uintptr_t>(data->data)) : kScsiPassThroughRequestSize);
    request.WriteU32(kHeaderSize);  // SenseInfoOffset
    uint8_t cdbBytes[kScsiCdbMax] = {};
    std::memcpy(cdbBytes, cdb.data, cdb.length);
    request.WriteBytes(cdbBytes, sizeof cdbBytes);
    request.WriteZeros(kScsiPassThroughRequestSize - (kHeaderSize - 4));
    if (!request.Ok() || request.Size() != kScsiPassThroughRequestSize) return kScsiStatusFailed;

    uint8_t answer[kScsiPassThroughRequestSize];
    std::memcpy(answer, request.Data(), sizeof answer);
    const DWORD code = dataLength != 0 ? IOCTL_SCSI_PASS_THROUGH_DIRECT : IOCTL_SCSI_PASS_THROUGH;
    DWORD returned = 0;
    BOOL ok;
    {
        ScopedErrorModeSuppress quiet;
        ok = DeviceIoControl(m_handle, code, answer, sizeof answer, answer, sizeof answer, &returned, nullptr);
    }
    if (!ok) return kScsiStatusFailed;
    // The answer is the request's whole buffer, its fields all inside.
    const uint8_t status = answer[kPassThroughScsiStatus];
    const uint8_t senseLength = answer[kPassThroughSenseLength];
    ByteReader reader(answer + kPassThroughDataLength, sizeof answer - kPassThroughDataLength);
    const uint32_t transferred = reader.ReadU32();
    if (data != nullptr) data->length = transferred < dataLength ? transferred : dataLength;
    if (sense != nullptr) {
        uint32_t copied = senseLength < kScsiSenseBytes ? senseLength : kScsiSenseBytes;
        if (sense->data == nullptr || copied > sense->length) copied = sense->data == nullptr ? 0 : sense->length;
        if (copied != 0) std::memcpy(sense->data, answer + kHeaderSize, copied);
        sense->length = copied;
    }
    return status;
}

uint32_t SendAtaPassThrough(HANDLE handle, const uint8_t* scsiAddress, uint8_t command, uint8_t features, void* buffer,
                            uint32_t length) noexcept
{
    if (!IsUsable(handle) || buffer == nullptr || length == 0 || length > 0x7FFFFFFFu - kAtaHeaderSize) return 0;
    ByteWriter header;
    header.WriteU16(uint16_t(kAtaHeaderSize));
    header.WriteU16(kAtaFlagsReadyDataIn);
    header.WriteU8(scsiAddress != nullptr ? scsiAddress[kScsiAddrPathId] : 0);
    header.WriteU8(scsiAddress != nullptr ? scsiAddress[kScsiAddrTargetId] : 0);
    header.WriteU8(scsiAddress != nullptr ? scsiAddress[kScsiAddrLun] : 0);
    header.WriteU8(0);
    header.WriteU32(length);
    header.WriteU32(kScsiPassThroughTimeoutSeconds);
    header.WriteZeros(8);
    header.WriteU64(kAtaHeaderSize);  // DataBufferOffset
    header.WriteZeros(8);             // previous task file
    const uint8_t task[8] = {features, 0, 0, 0x4F, 0xC2, 0, command, 0};
    header.WriteBytes(task, sizeof task);
    if (!header.Ok() || header.Size() != kAtaHeaderSize) return 0;
    const uint32_t answerSize = length + kAtaHeaderSize;
    auto* answer = static_cast<uint8_t*>(std::calloc(answerSize, 1));
    if (answer == nullptr) return 0;
    std::memcpy(answer, header.Data(), kAtaHeaderSize);
    DWORD returned = 0;
    BOOL ok;
    {
        ScopedErrorModeSuppress quiet;
        ok = DeviceIoControl(handle, IOCTL_ATA_PASS_THROUGH, const_cast<uint8_t*>(header.Data()), kAtaHeaderSize,
                             answer, answerSize, &returned, nullptr);
    }
    uint32_t received = 0;
    if (ok && returned > kAtaHeaderSize) {
        received = returned - kAtaHeaderSize;
        if (received > length) received = length;
        std::memcpy(buffer, answer + kAtaHeaderSize, received);
    }
    std::free(answer);
    return received;
}
