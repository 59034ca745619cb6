#include "platform/win32/scsi_pass_through_api.h"

#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "platform/win32/file_api.h"
#include "platform/win32/file_api_internal.h"
#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

using file_internal::Load16;
using file_internal::Load32;
using file_internal::Store32;

namespace {

std::atomic<ScsiTransport> g_transport{nullptr};
std::atomic<void*> g_transportContext{nullptr};

constexpr uint8_t kSatPassThrough16 = 0x85;
constexpr uint8_t kSatProtocolNonData = 3;
constexpr uint8_t kSatProtocolPioIn = 4;
constexpr uint8_t kSatProtocolPioOut = 5;
// The ATA PASS-THROUGH (16) command block: the protocol in bits 1-4 of
// byte 1, the transfer bits in byte 2, then the task file's registers
// (the low bytes of the 16-bit fields).
namespace sat_cdb {
constexpr size_t kOperation = 0;
constexpr size_t kProtocol = 1;
constexpr uint32_t kProtocolShift = 1;
constexpr size_t kTransfer = 2;
constexpr uint8_t kTransferIn = 0x08;           // T_DIR: from the device
constexpr uint8_t kTransferBlocks = 0x04;       // BYT_BLOK: the count is in blocks
constexpr uint8_t kTransferSectorCount = 0x02;  // T_LENGTH: the sector count field holds it
constexpr size_t kFeatures = 4;
constexpr size_t kSectorCount = 6;
constexpr size_t kLbaLow = 8;
constexpr size_t kLbaMid = 10;
constexpr size_t kLbaHigh = 12;
constexpr size_t kDevice = 13;
constexpr size_t kCommand = 14;
constexpr size_t kSize = 16;
}  // namespace sat_cdb
constexpr uint32_t kAtaBlock = 512;
constexpr uint8_t kMaxSense = 252;

uint64_t Load64(const uint8_t* p) noexcept
{
    return uint64_t(Load32(p)) | uint64_t(Load32(p + 4)) << 32;  // layout: the high half of a 64-bit value
}

void SgIo(int fd, const ScsiTransportRequest& request, ScsiTransportReply* reply) noexcept
{
    sg_io_hdr_t header{};
    header.interface_id = 'S';
    header.cmd_len = request.cdbLength;
    header.cmdp = const_cast<uint8_t*>(request.cdb);
    header.dxfer_direction = request.direction == 1   ? SG_DXFER_FROM_DEV
                             : request.direction == 2 ? SG_DXFER_TO_DEV
                                                      : SG_DXFER_NONE;
    header.dxferp = request.data;
    header.dxfer_len = request.dataLength;
    header.sbp = request.sense;
    header.mx_sb_len = request.senseCapacity;
    header.timeout = request.timeoutMs;
    if (ioctl(fd, SG_IO, &header) != 0) {
        reply->error = errno == ENOTTY || errno == EINVAL ? ERROR_INVALID_FUNCTION : file_internal::LastErrno();
        return;
    }
    if (header.host_status != 0 || (header.driver_status & ~0x08) != 0) {
        // Not the device's answer: the request did not get through.
        reply->error = ERROR_IO_DEVICE;
        return;
    }
    reply->status = header.status;
    reply->transferred = request.dataLength - uint32_t(header.resid > 0 ? header.resid : 0);
    reply->senseLength = header.sb_len_wr;
}

void Send(FileObject* object, const ScsiTransportRequest& request, ScsiTransportReply* reply) noexcept
{
    if (ScsiTransport transport = g_transport.load(std::memory_order_acquire)) {
        transport(g_transportContext.load(std::memory_order_acquire), object->Descriptor(), request, reply);
        return;
    }
    SgIo(object->Descriptor(), request, reply);
}

bool IsDevice(FileObject* object) noexcept
{
    struct stat st;
    return fstat(object->Descriptor(), &st) == 0 && (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode));
}

BOOL ScsiPassThrough(FileObject* object, bool direct, const void* in, DWORD inSize, void* out, DWORD outSize,
                     DWORD* returned) noexcept
{
    if (in == nullptr || inSize < kScsiPassThroughSize || out == nullptr || outSize < kScsiPassThroughSize)
        return FailWithError(ERROR_INVALID_PARAMETER);
    std::vector<uint8_t> record(static_cast<const uint8_t*>(in), static_cast<const uint8_t*>(in) + inSize);
    using namespace scsi_pass_through;
    const uint8_t cdbLength = record[kCdbLength];
    const uint8_t senseLength = record[kSenseInfoLength];
    const uint8_t dataIn = record[kDataIn];
    const uint32_t dataLength = Load32(&record[kDataTransferLength]);
    const uint32_t timeout = Load32(&record[kTimeOutValue]);
    const uint64_t dataField = Load64(&record[kDataBuffer]);
    const uint32_t senseOffset = Load32(&record[kSenseInfoOffset]);
    if (Load16(&record[kLength]) != kScsiPassThroughSize || cdbLength == 0 || cdbLength > 16)
        return FailWithError(ERROR_INVALID_PARAMETER);
    // The record (and, without DIRECT, its data) lies in the buffers the
    // caller gave: every offset is checked against them.
    const uint64_t span = inSize > outSize ? inSize : outSize;
    if (senseLength != 0 && uint64_t(senseOffset) + senseLength > outSize)
        return FailWithError(ERROR_INVALID_PARAMETER);
    uint8_t* data = nullptr;
    std::vector<uint8_t> inline_;
    if (dataLength != 0) {
        if (direct) {
            data = reinterpret_cast<uint8_t*>(uintptr_t(dataField));
            if (data == nullptr) return FailWithError(ERROR_INVALID_PARAMETER);
        } else {
            if (dataField + dataLength > span || dataField + dataLength > outSize)
                return FailWithError(ERROR_INVALID_PARAMETER);
            inline_.assign(dataLength, 0);
            if (dataField + dataLength <= inSize) std::memcpy(inline_.data(), &record[dataField], dataLength);
            data = inline_.data();
        }
    }
    uint8_t sense[kMaxSense] = {};
    ScsiTransportRequest request{&record[kScsiPassThroughCdbOffset],
                                 cdbLength,
                                 dataLength == 0 ? 0 : (dataIn == SCSI_IOCTL_DATA_OUT ? 2 : 1),
                                 data,
                                 dataLength,
                                 sense,
                                 senseLength,
                                 timeout * 1000};
    ScsiTransportReply reply;
    Send(object, request, &reply);
    if (reply.error != 0) return FailWithError(reply.error);
    auto* answer = static_cast<uint8_t*>(out);
    std::memcpy(answer, record.data(), kScsiPassThroughSize);
    answer[kScsiStatus] = reply.status;
    const uint8_t senseCopied = reply.senseLength < senseLength ? reply.senseLength : senseLength;
    answer[kSenseInfoLength] = senseCopied;
    Store32(answer + kDataTransferLength, reply.transferred);
    if (senseCopied != 0) std::memcpy(answer + senseOffset, sense, senseCopied);
    if (!direct && dataLength != 0) std::memcpy(answer + dataField, inline_.data(), dataLength);
    DWORD size = kScsiPassThroughSize;
    if (senseLength != 0 && senseOffset + senseLength > size) size = senseOffset + senseLength;
    if (!direct && dataLength != 0 && dataField + dataLength > size) size = DWORD(dataField + dataLength);
    if (returned) *returned = size;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL AtaPassThrough(FileObject* object, const void* in, DWORD inSize, void* out, DWORD outSize,
                    DWORD* returned) noexcept
{
    if (in == nullptr || inSize < kAtaPassThroughExSize || out == nullptr || outSize < kAtaPassThroughExSize)
        return FailWithError(ERROR_INVALID_PARAMETER);
    const auto* header = static_cast<const uint8_t*>(in);
    using namespace ata_pass_through;
    if (Load16(header + kLength) != kAtaPassThroughExSize) return FailWithError(ERROR_INVALID_PARAMETER);
    const uint16_t flags = Load16(header + kAtaFlags);
    uint32_t dataLength = Load32(header + kDataTransferLength);
    const uint32_t timeout = Load32(header + kTimeOutValue);
    if (dataLength > outSize - kAtaPassThroughExSize) return FailWithError(ERROR_INVALID_PARAMETER);
    if (dataLength / kAtaBlock > 255) return FailWithError(ERROR_INVALID_PARAMETER);
    const uint8_t* task = header + kCurrentTaskFile;
    const bool dataIn = (flags & ATA_FLAGS_DATA_IN) != 0 && dataLength != 0;
    const bool dataOut = !dataIn && (flags & ATA_FLAGS_DATA_OUT) != 0 && dataLength != 0;
    if (!dataIn && !dataOut) dataLength = 0;
    const uint8_t protocol = dataIn ? kSatProtocolPioIn : dataOut ? kSatProtocolPioOut : kSatProtocolNonData;
    uint8_t count = task[ata_task_file::kSectorCount];
    if (count == 0 && dataLength != 0) count = uint8_t((dataLength + kAtaBlock - 1) / kAtaBlock);

    uint8_t cdb[sat_cdb::kSize] = {};
    cdb[sat_cdb::kOperation] = kSatPassThrough16;
    cdb[sat_cdb::kProtocol] = uint8_t(protocol << sat_cdb::kProtocolShift);
    if (dataLength != 0)
        cdb[sat_cdb::kTransfer] =
            uint8_t((dataIn ? sat_cdb::kTransferIn : 0) | sat_cdb::kTransferBlocks | sat_cdb::kTransferSectorCount);
    cdb[sat_cdb::kFeatures] = task[ata_task_file::kFeatures];
    cdb[sat_cdb::kSectorCount] = count;
    cdb[sat_cdb::kLbaLow] = task[ata_task_file::kSectorNumber];
    cdb[sat_cdb::kLbaMid] = task[ata_task_file::kCylinderLow];
    cdb[sat_cdb::kLbaHigh] = task[ata_task_file::kCylinderHigh];
    cdb[sat_cdb::kDevice] = task[ata_task_file::kDeviceHead];
    cdb[sat_cdb::kCommand] = task[ata_task_file::kCommand];

    auto* answer = static_cast<uint8_t*>(out);
    std::vector<uint8_t> data(dataLength, 0);
    if (dataOut && inSize >= kAtaPassThroughExSize + dataLength)
        std::memcpy(data.data(), header + kAtaPassThroughExSize, dataLength);
    uint8_t sense[32] = {};
    ScsiTransportRequest request{cdb,        sat_cdb::kSize, dataIn ? 1 : (dataOut ? 2 : 0), data.data(),
                                 dataLength, sense,          uint8_t(sizeof sense),          timeout * 1000};
    ScsiTransportReply reply;
    Send(object, request, &reply);
    if (reply.error != 0) return FailWithError(reply.error);
    // Without CK_COND a command the drive completes answers GOOD; anything
    // else (CHECK CONDITION with the ATA error in the sense data) failed.
    if (reply.status != 0) return FailWithError(ERROR_IO_DEVICE);
    std::memcpy(answer, header, kAtaPassThroughExSize);
    Store32(answer + kDataTransferLength, reply.transferred);
    if (dataIn && reply.transferred != 0) std::memcpy(answer + kAtaPassThroughExSize, data.data(), reply.transferred);
    if (returned) *returned = kAtaPassThroughExSize + (dataIn ? reply.transferred : 0);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace

void SetScsiTransportForTest(ScsiTransport transport, void* context) noexcept
{
    g_transportContext.store(context, std::memory_order_release);
    g_transport.store(transport, std::memory_order_release);
}

namespace file_internal {

BOOL PassThroughIoControl(FileObject* object, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                          DWORD* returned, bool* handled) noexcept
{
    if (code != IOCTL_SCSI_PASS_THROUGH && code != IOCTL_SCSI_PASS_THROUGH_DIRECT && code != IOCTL_ATA_PASS_THROUGH) {
        *handled = false;
        return FALSE;
    }
    *handled = true;
    try {
        if (!IsDevice(object) && g_transport.load(std::memory_order_acquire) == nullptr)
            return FailWithError(ERROR_INVALID_FUNCTION);
        if (code == IOCTL_ATA_PASS_THROUGH) return AtaPassThrough(object, in, inSize, out, outSize, returned);
        return ScsiPassThrough(object, code == IOCTL_SCSI_PASS_THROUGH_DIRECT, in, inSize, out, outSize, returned);
    } catch (...) {
        return FailWithError(ERROR_NOT_ENOUGH_MEMORY);
    }
}

}  // namespace file_internal
