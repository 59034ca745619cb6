/*
 * Turns the fixed-size byte records of the Windows 9x VxD into structs and maps their raw codes to
 * engine numbers. The parsers refuse null or short input, then read through a ByteReader limited
 * to the record's size. IosDriveKind takes a parsed record; for a logical one its answer comes
 * from GetDriveTypeA, so it depends on the running system.
 */
#include "engine/drives/w9x_records.h"

#include <cstring>

#include "engine/runtime/byte_reader.h"
#include "platform/win32/volume_api.h"

namespace {

constexpr uint32_t kMinimumSectorSize = 512;

// The caller's array needs n + 1 characters, because a zero is written after the n copied ones.
void ReadChars(ByteReader& reader, uint32_t offset, char* out, uint32_t n) noexcept
{
    reader.Seek(offset);
    for (uint32_t i = 0; i < n; ++i) out[i] = char(reader.ReadU8());
    out[n] = 0;
}

}  // namespace

// Works on a local copy, so *params is untouched when the result is false.
bool ParseInt13DriveParams(const uint8_t* data, uint32_t size, Int13DriveParams* params) noexcept
{
    if (data == nullptr || size < kInt13DriveParamsSize) return false;
    ByteReader reader(data, kInt13DriveParamsSize);
    Int13DriveParams p;
    p.bytesPerSector = reader.ReadU32();
    p.heads = reader.ReadU32();
    p.cylinders = reader.ReadU32();
    p.sectorsPerTrack = reader.ReadU32();
    p.totalSectors = reader.ReadU32();
    // The five 32-bit fields end at offset 20 and the revision is at 24; the four bytes between
    // survive only in raw.
    reader.Seek(kInt13Revision);
    p.revision = reader.ReadU16();
    if (!reader.Ok()) return false;
    if (p.bytesPerSector < kMinimumSectorSize) p.bytesPerSector = kMinimumSectorSize;
    // Copied from the input, so raw still shows a sector size that was raised to 512 above.
    std::memcpy(p.raw, data, kInt13DriveParamsSize);
    *params = p;
    return true;
}

bool ParseIosDeviceRecord(const uint8_t* data, uint32_t size, IosDeviceRecord* record) noexcept
{
    if (data == nullptr || size < kIosDeviceRecordSize) return false;
    ByteReader reader(data, kIosDeviceRecordSize);
    IosDeviceRecord r;
    r.physical = reader.ReadU32() != 0;
    r.thisDcb = reader.ReadU32();
    r.physDcb = reader.ReadU32();
    r.bytesPerSector = reader.ReadU32();
    if (r.bytesPerSector < kMinimumSectorSize) r.bytesPerSector = kMinimumSectorSize;
    r.devNode = reader.ReadU32();
    r.extWord = reader.ReadU32();
    r.bus = reader.ReadU8();
    const uint8_t typeOrLetter = reader.ReadU8();
    // Byte 25 is a device type or a drive letter, and the layout from byte 26 differs too: a BIOS
    // unit if physical, a 32-bit partition start and a type byte if logical.
    if (r.physical) {
        r.deviceType = typeOrLetter;
        r.biosUnit = reader.ReadU8();
        if (!ParseInt13DriveParams(data + kIosRecordGeometry, kInt13DriveParamsSize, &r.geometry)) return false;
    } else {
        r.letter = typeOrLetter;
        r.partitionStart = reader.ReadU32();
        r.partitionType = reader.ReadU8();
    }
    // The branches leave the reader at offset 27 or 31, so the shared fields need an absolute
    // seek.
    reader.Seek(kIosRecordHostAdapter);
    r.hostAdapter = reader.ReadU8();
    r.targetId = reader.ReadU8();
    r.lun = reader.ReadU8();
    ReadChars(reader, kIosRecordVendor, r.vendor, 8);
    ReadChars(reader, kIosRecordProduct, r.product, 16);
    ReadChars(reader, kIosRecordRevision, r.revision, 4);
    ReadChars(reader, kIosRecordDeviceName, r.deviceName, 8);
    if (!reader.Ok()) return false;
    *record = r;
    return true;
}

bool ParseDevNodeConfig(const uint8_t* data, uint32_t size, DevNodeConfig* config) noexcept
{
    if (data == nullptr || size < kDevNodeConfigSize) return false;
    ByteReader reader(data, kDevNodeConfigSize);
    reader.Seek(kDevNodePortCount);
    config->portCount = reader.ReadU16();
    config->firstPort = reader.ReadU16();
    reader.Seek(kDevNodeIrqCount);
    config->irqCount = reader.ReadU16();
    return reader.Ok();
}

uint32_t IosDriveKind(const IosDeviceRecord& record) noexcept
{
    if (!record.physical) return LogicalDriveKind(record.letter);
    switch (record.deviceType) {
    case 0:
        return kW9xDriveDisk;
    case 4:
        return kW9xDriveWorm;
    case 5:
        return kW9xDriveCdRom;
    case 7:
    case 0x84:
        return kW9xDriveOptical;
    case 8:
        return kW9xDriveChanger;
    case 10:
        return kW9xDriveFloppy;
    default:
        return kW9xDriveNone;
    }
}

uint32_t DriveTypeToW9xKind(uint32_t driveType) noexcept
{
    switch (driveType) {
    case DRIVE_REMOVABLE:
        return kW9xDriveFloppy;
    case DRIVE_FIXED:
        return kW9xDriveDisk;
    case DRIVE_CDROM:
        return kW9xDriveCdRom;
    case DRIVE_RAMDISK:
        return kW9xDriveRamDisk;
    default:
        return kW9xDriveNone;
    }
}

uint32_t LogicalDriveKind(uint32_t letterIndex) noexcept
{
    if (letterIndex >= 26) return kW9xDriveNone;
    char root[4];
    std::memcpy(root, "0:\\", 4);
    // Index 2 gives "C:\"; the range check above keeps the letter within A to Z.
    root[0] = char('A' + letterIndex);
    return DriveTypeToW9xKind(GetDriveTypeA(root));
}

uint32_t IosBusToEngineBus(uint8_t bus) noexcept
{
    // Must come before the mask, which would turn 0x81 into 1 and give 3. Other values just lose
    // the top bit: 0x82 becomes 2 and gives 4.
    if (bus == 0x81) return 2;
    switch (bus & 0x7F) {
    case 0:
        return 1;
    case 1:
        return 3;
    case 2:
        return 4;
    case 3:
        return 10;
    case 4:
        return 11;
    default:
        return 0;
    }
}

int32_t IdeChannelOfPort(uint16_t port) noexcept
{
    // The position in this table is the channel number, so reordering it renumbers the channels;
    // 0x170 gives 1.
    static const uint16_t kBases[4] = {0x1F0, 0x170, 0x1E8, 0x168};
    for (int32_t i = 0; i < 4; ++i)
        if (kBases[i] == port) return i;
    return -1;
}
