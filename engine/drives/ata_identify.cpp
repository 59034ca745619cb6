#include "engine/drives/ata_identify.h"

#include <cstring>

#include "engine/objects/info_accessors.h"
#include "engine/runtime/byte_reader.h"
#include "engine/runtime/byte_writer.h"

namespace {

// Copies `count` words of identity text starting at word `first`; the
// first character of each word is its high byte.
void TakeAtaString(const AtaIdentifyWords& words, unsigned first, unsigned count, char* field, size_t width) noexcept
{
    char text[2 * 20] = {};
    for (unsigned i = 0; i < count && 2 * i + 1 < sizeof text; ++i) {
        const uint16_t word = words.w[first + i];
        text[2 * i] = char(word >> 8);
        text[2 * i + 1] = char(word & 0xFF);
    }
    SetIdentityField(field, width, text, 2 * size_t(count));
    StripIdentityBlanks(field, width, true, false);
}

uint32_t Dword(const AtaIdentifyWords& words, unsigned first) noexcept
{
    return uint32_t(words.w[first]) | (uint32_t(words.w[first + 1]) << 16);
}

bool IsTransportWordSet(uint16_t word) noexcept { return word != 0 && word != 0xFFFF; }

bool HasInfo(IRInfos* infos, InfoId id) noexcept { return infos->GetInfoSize(id) != kInfoSizeAbsent; }

// The stored answer, or a fresh one from the device (stored when complete).
bool ObtainIdentify(IRInfosRW* infos, AtaCommandRoutine command, void* context, AtaIdentifyWords* words) noexcept
{
    if (HasInfo(infos, DI_IDE_IDENTIFY)) {
        CInfoBytes stored(infos, DI_IDE_IDENTIFY);
        return DecodeAtaIdentify(stored.Data(), stored.Count(), words);
    }
    if (command == nullptr) return false;
    uint8_t answer[kAtaIdentifySize] = {};
    const uint32_t got = command(context, kAtaCmdIdentifyDevice, 0, answer, sizeof answer);
    // A short answer is not an IDENTIFY record: decoding it would read
    // zeros as the drive's words.
    if (got < kAtaIdentifySize || !DecodeAtaIdentify(answer, sizeof answer, words)) return false;
    infos->SetInfo(DI_IDE_IDENTIFY, CBufRef(answer, sizeof answer), 0, 0);
    return true;
}

void StoreGeometry(IRInfosRW* infos, const AtaIdentifyWords& words, uint32_t bytesPerSector) noexcept
{
    const uint64_t cylinders = words.w[1];
    const uint32_t heads = words.w[3];
    const uint32_t sectorsPerTrack = words.w[6];
    if (cylinders * heads * sectorsPerTrack * bytesPerSector == 0) return;
    ByteWriter record;
    record.WriteU64(cylinders);
    record.WriteU32(heads);
    record.WriteU32(sectorsPerTrack);
    record.WriteU32(bytesPerSector);
    if (record.Ok()) infos->SetInfo(DI_GEOMETRY_DEV, CBufRef(record.Data(), uint32_t(record.Size())), 0, 0);
}

}  // namespace

bool DecodeAtaIdentify(const void* data, size_t size, AtaIdentifyWords* out) noexcept
{
    if (data == nullptr || out == nullptr || size < kAtaIdentifySize) return false;
    ByteReader reader(data, kAtaIdentifySize);
    for (uint16_t& word : out->w) word = reader.ReadU16();
    return reader.Ok();
}

DriveIdentity AtaIdentityRecord(const AtaIdentifyWords& words) noexcept
{
    DriveIdentity identity;
    std::memset(&identity, 0, sizeof identity);
    TakeAtaString(words, 27, 20, identity.product, kIdentityProductWidth);
    TakeAtaString(words, 23, 4, identity.revision, kIdentityRevisionWidth);
    TakeAtaString(words, 10, 10, identity.serial, kIdentitySerialWidth);
    return identity;
}

uint64_t AtaUserSectors(const AtaIdentifyWords& words) noexcept
{
    if ((words.w[83] & 0xC400) == 0x4400) {
        return uint64_t(words.w[100]) | (uint64_t(words.w[101]) << 16) | (uint64_t(words.w[102]) << 32) |
               (uint64_t(words.w[103]) << 48);
    }
    return Dword(words, 60);
}

void BuildIdeIdentRecord(const AtaIdentifyWords& words, uint8_t (&record)[kIdeIdentRecordSize]) noexcept
{
    const uint16_t fieldsValid = words.w[53];
    uint8_t pio = 0x07;
    if ((fieldsValid & 0x2) != 0) {
        if ((words.w[64] & 0x1) != 0) pio |= 0x08;
        if ((words.w[64] & 0x2) != 0) pio |= 0x10;
    }
    const bool ultraValid = (fieldsValid & 0x4) != 0;

    ByteWriter writer;
    writer.WriteU64(AtaUserSectors(words));
    writer.WriteU16(words.w[20]);
    writer.WriteU16(words.w[21]);
    writer.WriteU16(words.w[22]);
    writer.WriteU16(words.w[49]);
    writer.WriteU16(words.w[80]);
    writer.WriteU16(words.w[81]);
    writer.WriteU8(pio);
    writer.WriteU8(0);
    writer.WriteU8(uint8_t(words.w[63] & 0xFF));
    writer.WriteU8(ultraValid ? uint8_t(words.w[88] & 0xFF) : 0);
    writer.WriteU16(0);
    writer.WriteU8(uint8_t(words.w[63] >> 8));
    writer.WriteU8(ultraValid ? uint8_t(words.w[88] >> 8) : 0);
    std::memset(record, 0, sizeof record);
    if (writer.Ok() && writer.Size() == sizeof record) std::memcpy(record, writer.Data(), sizeof record);
}

uint32_t AtaLogicalSectorSize(const AtaIdentifyWords& words) noexcept
{
    if ((words.w[106] & 0xD000) != 0x5000) return 0;
    // Words per logical sector; a value outside the sizes any drive uses is
    // a broken answer, not a sector size.
    const uint64_t bytes = 2 * uint64_t(Dword(words, 117));
    return bytes >= 512 && bytes <= 65536 ? uint32_t(bytes) : 0;
}

uint32_t AtaBusType(const AtaIdentifyWords& words) noexcept
{
    uint32_t bus = kBusTypeAta;
    const uint16_t sataCapabilities = words.w[76];
    if (IsTransportWordSet(sataCapabilities)) {
        bus = kBusTypeSata;
        if ((sataCapabilities & 0x4) != 0) return kBusTypeSata2;
    }
    const uint16_t transport = words.w[222];
    if (IsTransportWordSet(transport) && ((transport & 0x1000) != 0 || bus == kBusTypeSata))
        bus = (transport & 0x000C) != 0 ? kBusTypeSata2 : kBusTypeSata;
    return bus;
}

bool ReadAtaIdentity(IRInfosRW* infos, AtaCommandRoutine command, void* context, uint32_t knownSectorSize,
                     uint64_t* identifySize) noexcept
{
    if (identifySize != nullptr) *identifySize = 0;
    if (infos == nullptr || HasInfo(infos, DI_IDE_IDENT)) return false;
    AtaIdentifyWords words;
    if (!ObtainIdentify(infos, command, context, &words)) return false;

    StoreDriveIdentity(infos, DI_IDENTIFY_IDE, AtaIdentityRecord(words));
    const InfoId ids[] = {DI_IDENTIFY_IDE, 0};
    if ((MergeDriveIdentity(infos, ids) & 1) == 0) return false;

    uint8_t ident[kIdeIdentRecordSize];
    BuildIdeIdentRecord(words, ident);
    infos->SetInfo(DI_IDE_IDENT, CBufRef(ident, sizeof ident), 0, 0);

    uint32_t bytesPerSector = knownSectorSize;
    if (bytesPerSector == 0) bytesPerSector = AtaLogicalSectorSize(words);
    if (bytesPerSector == 0) bytesPerSector = 512;
    StoreGeometry(infos, words, bytesPerSector);
    uint64_t size = 0;
    // A product beyond the signed 64-bit sizes of I/O objects is a broken
    // answer and leaves the size unknown.
    if (identifySize != nullptr && !__builtin_mul_overflow(AtaUserSectors(words), uint64_t(bytesPerSector), &size) &&
        size <= uint64_t(INT64_MAX))
        *identifySize = size;

    SetDriveBusType(infos, AtaBusType(words));
    return true;
}
