#include "engine/drives/w9x_device_calls.h"

#include <cstring>

#include "engine/runtime/bounded_printf.h"
#include "engine/runtime/byte_reader.h"
#include "engine/runtime/byte_writer.h"
#include "engine/runtime/critical_section.h"
#include "engine/runtime/message_texts.h"
#include "engine/runtime/status_codes.h"
#include "engine/runtime/win32_helpers.h"
#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

namespace {

constexpr uint32_t kDriveLetters = 26;
constexpr uint32_t kCarryFlag = 0x1;
constexpr uint32_t kMediaRemovedError = 0xD0573917;

template <uint32_t N>
void CopyOut(const ByteWriter& writer, uint8_t* out) noexcept
{
    std::memset(out, 0, N);
    if (writer.Ok()) std::memcpy(out, writer.Data(), writer.Size() < N ? writer.Size() : N);
}

std::atomic<uint32_t> g_lastDosError{0};

struct LetterLocks {
    std::atomic<uint32_t> counts[kDriveLetters] = {};
    // Serialises the first lock and the last unlock of one letter, which
    // reach the device; the counters stay readable without it.
    CriticalSection sections[kDriveLetters];
};

LetterLocks& Letters() noexcept
{
    static LetterLocks letters;
    return letters;
}

// The root path "X:\" of a drive number (1 = A).
void RootPath(uint32_t drive, char path[4]) noexcept
{
    std::memcpy(path, "0:\\", 4);
    path[0] = char('A' + drive - 1);
}

}  // namespace

// ---- packets ----------------------------------------------------------

void EncodeIosTransferPacket(uint64_t sector, uint32_t count, uint32_t device,
                             uint8_t out[kIosTransferPacketSize]) noexcept
{
    ByteWriter writer;
    writer.WriteU64(sector);
    writer.WriteU32(count);
    writer.WriteU32(device);
    CopyOut<kIosTransferPacketSize>(writer, out);
}

void EncodeInt13TransferPacket(uint64_t sector, uint32_t count, uint8_t unit, const uint8_t params[26],
                               uint8_t out[kInt13TransferPacketSize]) noexcept
{
    ByteWriter writer;
    writer.WriteU64(sector);
    writer.WriteU32(count);
    writer.WriteU8(unit);
    for (uint32_t i = 0; i < 26; ++i) writer.WriteU8(params[i]);
    CopyOut<kInt13TransferPacketSize>(writer, out);
}

bool EncodeIdePacket(uint32_t device, uint32_t selector, uint8_t command, uint8_t features,
                     uint8_t out[kIdePacketSize]) noexcept
{
    if (selector >= 2) return false;
    ByteWriter writer;
    writer.WriteU32(device);
    writer.WriteU8(features);
    writer.WriteU8(0);     // sector count
    writer.WriteU8(0);     // sector number
    writer.WriteU8(0x4F);  // cylinder low
    writer.WriteU8(0xC2);  // cylinder high
    writer.WriteU8(selector == 1 ? 0xB0 : 0xA0);
    writer.WriteU8(command);
    writer.WriteU8(0);
    CopyOut<kIdePacketSize>(writer, out);
    return true;
}

void EncodeRegisterBlock(const RegisterBlock& block, uint8_t out[kRegisterBlockSize]) noexcept
{
    ByteWriter writer;
    for (uint32_t value : {block.ebx, block.edx, block.ecx, block.eax, block.edi, block.esi, block.flags})
        writer.WriteU32(value);
    CopyOut<kRegisterBlockSize>(writer, out);
}

RegisterBlock DecodeRegisterBlock(const uint8_t in[kRegisterBlockSize]) noexcept
{
    ByteReader reader(in, kRegisterBlockSize);
    RegisterBlock block;
    block.ebx = reader.ReadU32();
    block.edx = reader.ReadU32();
    block.ecx = reader.ReadU32();
    block.eax = reader.ReadU32();
    block.edi = reader.ReadU32();
    block.esi = reader.ReadU32();
    block.flags = reader.ReadU32();
    return block;
}

void EncodeDiskIoPacket(uint32_t start, uint16_t count, uint32_t bufferAddress, uint8_t out[kDiskIoPacketSize]) noexcept
{
    ByteWriter writer;
    writer.WriteU32(start);
    writer.WriteU16(count);
    writer.WriteU32(bufferAddress);
    CopyOut<kDiskIoPacketSize>(writer, out);
}

bool Address32(const void* memory, uint32_t* address) noexcept
{
    const uintptr_t value = reinterpret_cast<uintptr_t>(memory);
    if (uint64_t(value) > 0xFFFFFFFFu) return false;
    *address = uint32_t(value);
    return true;
}

// ---- the VxD ----------------------------------------------------------

bool HdioIsOpen() noexcept { return GetW9xTransport()->IsHdioOpen(); }

bool HdioCall(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize) noexcept
{
    IW9xTransport* transport = GetW9xTransport();
    if (!transport->IsHdioOpen()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return transport->HdioControl(code, in, inSize, out, outSize) > 0;
}

bool HdioGetCapabilities(uint8_t caps[kHdioCapabilitiesSize]) noexcept
{
    std::memset(caps, 0, kHdioCapabilitiesSize);
    return HdioCall(kHdioCapabilities, nullptr, 0, caps, kHdioCapabilitiesSize);
}

uint32_t HdioIosDeviceCount() noexcept
{
    uint8_t answer[4] = {};
    if (!HdioCall(kHdioIosCount, nullptr, 0, answer, 4)) return 0;
    ByteReader reader(answer, 4);
    return reader.ReadU32();
}

namespace {

// A VxD request whose input is one 32-bit value.
bool HdioQuery(uint32_t code, uint32_t value, uint8_t* record, uint32_t size) noexcept
{
    uint8_t in[4];
    ByteWriter writer;
    writer.WriteU32(value);
    CopyOut<4>(writer, in);
    std::memset(record, 0, size);
    return HdioCall(code, in, 4, record, size);
}

}  // namespace

bool HdioGetIosDeviceRecord(uint32_t index, uint8_t* record, uint32_t size) noexcept
{
    return HdioQuery(kHdioIosRecord, index, record, size);
}

bool HdioGetDevNodeConfig(uint32_t devNode, uint8_t* record, uint32_t size) noexcept
{
    return HdioQuery(kHdioDevNodeConfig, devNode, record, size);
}

bool HdioGetInt13Params(uint8_t unit, uint8_t params[26]) noexcept
{
    const uint8_t in[2] = {unit, 1};
    std::memset(params, 0, 26);
    return HdioCall(kHdioInt13Params, in, 2, params, 26);
}

bool HdioIosTransfer(bool write, uint64_t sector, uint32_t count, uint32_t device, void* buffer, uint32_t size) noexcept
{
    uint8_t packet[kIosTransferPacketSize];
    EncodeIosTransferPacket(sector, count, device, packet);
    return HdioCall(write ? kHdioIosWrite : kHdioIosRead, packet, kIosTransferPacketSize, buffer, size);
}

bool HdioInt13Transfer(bool write, uint64_t sector, uint32_t count, uint8_t unit, const uint8_t params[26],
                       void* buffer, uint32_t size) noexcept
{
    uint8_t packet[kInt13TransferPacketSize];
    EncodeInt13TransferPacket(sector, count, unit, params, packet);
    return HdioCall(write ? kHdioInt13Write : kHdioInt13Read, packet, kInt13TransferPacketSize, buffer, size);
}

uint32_t IdeCommand(uint32_t device, uint32_t selector, uint8_t command, uint8_t features, void* buffer,
                    uint32_t size) noexcept
{
    uint8_t packet[kIdePacketSize];
    if (!EncodeIdePacket(device, selector, command, features, packet)) return 0;
    if (!HdioCall(kHdioAtaCommand, packet, kIdePacketSize, buffer, size)) return 0;
    return size < kIdeAnswerLimit ? size : kIdeAnswerLimit;
}

bool IosErrorText(uint32_t error, char16_t* buffer, uint32_t capacity) noexcept
{
    if (buffer == nullptr || capacity == 0) return false;
    for (uint32_t i = 0; i < kIosErrorTableCount; ++i) {
        if (kIosErrorTable[i].code != error) continue;
        return SnprintfW(buffer, capacity, u"%s (%d).", GetEngineText(kIosErrorTable[i].textId), int(int32_t(error))) >=
               0;
    }
    return GetWin32ErrorText(buffer, capacity, error);
}

void SetIosError(uint32_t error, CRIoStatus* status, bool write) noexcept
{
    if (status == nullptr || status->statusCode == kStatusCancelled) return;
    if (error == 0) {
        status->statusCode = 0;
        if (!GetWin32ErrorText(status->statusText, kIoStatusTextChars, 0)) status->statusText[0] = 0;
        return;
    }
    if (error == kMediaRemovedError)
        status->statusCode = kStatusMediaRemoved;
    else
        status->statusCode = write ? kStatusWriteFailed : kStatusReadFailed;
    if (!IosErrorText(error, status->statusText, kIoStatusTextChars)) status->statusText[0] = 0;
}

// ---- VWIN32 ------------------------------------------------------------

bool Vwin32IsOpen() noexcept { return GetW9xTransport()->IsVwin32Open(); }

uint32_t Vwin32LastDosError() noexcept { return g_lastDosError.load(); }

bool Vwin32Call(uint32_t code, RegisterBlock* block, const W9xMemoryRef* memory, uint32_t count) noexcept
{
    IW9xTransport* transport = GetW9xTransport();
    if (!transport->IsVwin32Open()) {
        g_lastDosError.store(kDosErrorNotSent);
        return false;
    }
    uint8_t registers[kRegisterBlockSize];
    EncodeRegisterBlock(*block, registers);
    const BOOL answered = transport->Vwin32Control(code, registers, memory, count);
    *block = DecodeRegisterBlock(registers);
    if (answered != FALSE && (block->flags & kCarryFlag) == 0) {
        g_lastDosError.store(0);
        return true;
    }
    g_lastDosError.store(block->eax);
    return false;
}

namespace {

// The generic block-device IOCTL with the record its EDX names (or none).
bool DosIoctlWith(uint32_t drive, uint32_t code, void* record, uint32_t size, uint32_t parameter,
                  uint32_t level) noexcept
{
    if (!Vwin32IsOpen()) return false;
    W9xMemoryRef memory{0, record, size};
    if (record != nullptr) {
        if (!Address32(record, &memory.address)) {
            g_lastDosError.store(kDosErrorNotSent);
            return false;
        }
        parameter = memory.address;
    }
    RegisterBlock block;
    block.eax = 0x440D;
    block.ebx = level * 256 + drive;
    block.ecx = code;
    block.edx = parameter;
    return Vwin32Call(kVwin32DiocIoctl, &block, record != nullptr ? &memory : nullptr, record != nullptr ? 1 : 0);
}

}  // namespace

bool DosIoctl(uint32_t drive, uint32_t code, uint32_t parameter, uint32_t level) noexcept
{
    return DosIoctlWith(drive, code, nullptr, 0, parameter, level);
}

bool LockLogicalVolume(uint32_t drive) noexcept
{
    if (!DosIoctl(drive, 0x084A, 0, 0)) return false;
    // The second level-0 lock, with the permission for formatting.
    if (DosIoctl(drive, 0x084A, 4, 0)) return true;
    DosIoctl(drive, 0x086A, 0, 0);
    return false;
}

bool UnlockLogicalVolume(uint32_t drive) noexcept
{
    if (!DosIoctl(drive, 0x086A, 0, 0)) return false;
    return DosIoctl(drive, 0x086A, 0, 0);
}

bool CountedVolumeLock(uint32_t drive, bool lock) noexcept
{
    if (drive == 0 || drive > kDriveLetters) return false;
    LetterLocks& letters = Letters();
    std::atomic<uint32_t>& counter = letters.counts[drive - 1];
    ScopedCriticalSectionLock section(letters.sections[drive - 1]);
    const uint32_t count = counter.load();
    if (lock) {
        if (count == 0 && !LockLogicalVolume(drive)) return false;
        counter.store(count + 1);
        return true;
    }
    if (count == 0) return false;
    if (count == 1 && !UnlockLogicalVolume(drive)) return false;
    counter.store(count - 1);
    return true;
}

uint32_t VolumeLockCount(uint32_t drive) noexcept
{
    return drive != 0 && drive <= kDriveLetters ? Letters().counts[drive - 1].load() : 0;
}

void ResetVolumeLockCountsForTest() noexcept
{
    for (auto& count : Letters().counts) count.store(0);
}

bool GetDriveMapInfo(uint32_t drive, uint8_t record[kDriveMapRecordSize]) noexcept
{
    std::memset(record, 0, kDriveMapRecordSize);
    record[0] = kDriveMapRecordSize;
    return DosIoctlWith(drive, 0x086F, record, kDriveMapRecordSize, 0, 0);
}

bool GetDeviceParams(uint32_t drive, uint8_t record[kDeviceParamsSize]) noexcept
{
    std::memset(record, 0, kDeviceParamsSize);
    return DosIoctlWith(drive, 0x0860, record, kDeviceParamsSize, 0, 0);
}

bool GetExtFreeSpace(uint32_t drive, uint8_t record[kExtFreeSpaceSize]) noexcept
{
    std::memset(record, 0, kExtFreeSpaceSize);
    if (drive == 0 || 'A' + drive - 1 > 'Z') return false;
    char root[4];
    RootPath(drive, root);
    W9xMemoryRef memory[2] = {{0, root, 4}, {0, record, kExtFreeSpaceSize}};
    if (!Vwin32IsOpen()) return false;
    if (!Address32(root, &memory[0].address) || !Address32(record, &memory[1].address)) {
        g_lastDosError.store(kDosErrorNotSent);
        return false;
    }
    RegisterBlock block;
    block.eax = 0x7303;
    block.edx = memory[0].address;
    block.ecx = kExtFreeSpaceSize;
    block.edi = memory[1].address;
    return Vwin32Call(kVwin32DiocDriveInfo, &block, memory, 2);
}

uint32_t AbsDiskTransfer(uint32_t start, uint16_t count, void* buffer, uint32_t bufferSize, uint32_t code, uint32_t eax,
                         uint32_t edx, uint32_t esi) noexcept
{
    if (!Vwin32IsOpen()) {
        g_lastDosError.store(kDosErrorNotSent);
        return kDosErrorNotSent;
    }
    uint8_t packet[kDiskIoPacketSize];
    W9xMemoryRef memory[2] = {{0, packet, kDiskIoPacketSize}, {0, buffer, bufferSize}};
    // Neither address may be cut to 32 bits: the call is not sent.
    if (!Address32(packet, &memory[0].address) || !Address32(buffer, &memory[1].address)) {
        g_lastDosError.store(kDosErrorNotSent);
        return kDosErrorNotSent;
    }
    EncodeDiskIoPacket(start, count, memory[1].address, packet);
    RegisterBlock block;
    block.ebx = memory[0].address;
    block.ecx = 0xFFFFFFFFu;
    block.eax = eax;
    block.edx = edx;
    block.esi = esi;
    if (Vwin32Call(code, &block, memory, 2)) return 0;
    return block.eax != 0 ? block.eax : kDosErrorNotSent;
}

uint32_t ReadSectorsInt25(uint32_t start, uint16_t count, uint32_t drive, void* buffer, uint32_t size) noexcept
{
    return AbsDiskTransfer(start, count, buffer, size, kVwin32DiocInt25, drive - 1, 0, 0);
}

uint32_t WriteSectorsInt26(uint32_t start, uint16_t count, uint32_t drive, void* buffer, uint32_t size) noexcept
{
    return AbsDiskTransfer(start, count, buffer, size, kVwin32DiocInt26, drive - 1, 0, 0);
}

uint32_t ReadSectors7305(uint32_t start, uint16_t count, uint32_t drive, void* buffer, uint32_t size) noexcept
{
    return AbsDiskTransfer(start, count, buffer, size, kVwin32DiocDriveInfo, 0x7305, drive, 0);
}

uint32_t WriteSectors7305(uint32_t start, uint16_t count, uint32_t drive, void* buffer, uint32_t size) noexcept
{
    return AbsDiskTransfer(start, count, buffer, size, kVwin32DiocDriveInfo, 0x7305, drive, 0x6001);
}

bool DosDiskErrorToWin32(uint32_t value, uint32_t* win32) noexcept
{
    const uint32_t low = value & 0xFF;
    if (low >= kDosDiskErrorTableCount) {
        *win32 = 0;
        return false;
    }
    *win32 = kDosDiskErrorTable[low];
    return true;
}

void SetDosDiskError(uint32_t value, CRIoStatus* status, bool write) noexcept
{
    if (status == nullptr || status->statusCode == kStatusCancelled) return;
    const uint32_t low = value & 0xFF;
    if (value == 0)
        status->statusCode = 0;
    else if (low == 0)
        status->statusCode = kStatusWriteProtected;
    else if (low == 2)
        status->statusCode = kStatusMediaRemoved;
    else
        status->statusCode = write ? kStatusWriteFailed : kStatusReadFailed;
    uint32_t win32 = 0;
    bool ok;
    if (value == 0)
        ok = GetWin32ErrorText(status->statusText, kIoStatusTextChars, 0);
    else if (DosDiskErrorToWin32(value, &win32))
        ok = GetWin32ErrorText(status->statusText, kIoStatusTextChars, win32);
    else
        ok = SnprintfW(status->statusText, kIoStatusTextChars, u"Int25 error code 0x%x", unsigned(value & 0xFFFF)) >= 0;
    if (!ok) status->statusText[0] = 0;
}
