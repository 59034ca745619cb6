#include "engine/drives/drive_identity.h"

#include <cstring>

#include "engine/objects/info_accessors.h"

namespace {

bool IsBlank(unsigned char c) noexcept
{
    // Tabs, other control characters and DEL all read as a blank, so a
    // device cannot put line breaks or escapes into the names shown.
    return c == ' ' || c < 0x20 || c == 0x7F;
}

// The position of a bus type in the list of types a later report may
// refine (SCSI < ATA < ATAPI < SATA < SATA II), -1 when not listed.
int BusTypeRank(uint32_t busType) noexcept
{
    static constexpr uint32_t kRanked[] = {kBusTypeScsi, kBusTypeAta, kBusTypeAtapi, kBusTypeSata, kBusTypeSata2};
    for (int i = 0; i < int(sizeof kRanked / sizeof kRanked[0]); ++i) {
        if (kRanked[i] == busType) return i;
    }
    return -1;
}

void NormaliseIdentity(DriveIdentity& identity) noexcept
{
    StripIdentityBlanks(identity.vendor, kIdentityVendorWidth, true, true);
    StripIdentityBlanks(identity.product, kIdentityProductWidth, true, true);
    StripIdentityBlanks(identity.revision, kIdentityRevisionWidth, true, true);
    StripIdentityBlanks(identity.serial, kIdentitySerialWidth, true, true);
}

// Both fields have text and agree over the shorter one's length.
bool FieldsAgree(const char* a, const char* b, size_t width) noexcept
{
    const size_t lengthA = IdentityFieldLength(a, width);
    const size_t lengthB = IdentityFieldLength(b, width);
    if (lengthA == 0 || lengthB == 0) return false;
    const size_t shorter = lengthA < lengthB ? lengthA : lengthB;
    return std::memcmp(a, b, shorter) == 0;
}

// Copies the source field over the merged one when its text is longer.
void TakeLonger(char* merged, const char* source, size_t width) noexcept
{
    if (IdentityFieldLength(source, width) > IdentityFieldLength(merged, width)) std::memcpy(merged, source, width);
}

// The position of `id` in the zero-terminated list, -1 when absent or
// beyond bit 31.
int ListPosition(const InfoId* ids, InfoId id) noexcept
{
    if (ids == nullptr) return -1;
    for (int k = 0; k <= 31 && ids[k] != 0; ++k) {
        if (ids[k] == id) return k;
    }
    return -1;
}

}  // namespace

size_t IdentityFieldLength(const char* field, size_t width) noexcept
{
    if (field == nullptr) return 0;
    size_t length = 0;
    while (length < width && field[length] != '\0') ++length;
    return length;
}

void SetIdentityField(char* field, size_t width, const void* text, size_t length) noexcept
{
    if (field == nullptr || width == 0) return;
    std::memset(field, 0, width);
    if (text == nullptr) return;
    const auto* bytes = static_cast<const char*>(text);
    const size_t limit = length < width - 1 ? length : width - 1;
    for (size_t i = 0; i < limit && bytes[i] != '\0'; ++i) field[i] = bytes[i];
}

size_t StripIdentityBlanks(char* field, size_t width, bool collapse, bool trimEnd) noexcept
{
    if (field == nullptr) return 0;
    const size_t length = IdentityFieldLength(field, width);
    size_t out = 0;
    bool previousBlank = true;  // drops the leading blanks
    for (size_t in = 0; in < length; ++in) {
        const auto c = static_cast<unsigned char>(field[in]);
        if (IsBlank(c)) {
            if (previousBlank && (out == 0 || collapse)) continue;
            // A run keeps its first character; control characters become
            // plain blanks.
            field[out++] = c == '\t' ? '\t' : ' ';
            previousBlank = true;
            continue;
        }
        field[out++] = char(c);
        previousBlank = false;
    }
    if (trimEnd && out > 0 && IsBlank(static_cast<unsigned char>(field[out - 1]))) --out;
    std::memset(field + out, 0, width - out);
    return out;
}

bool ReadDriveIdentity(IRInfos* infos, InfoId id, DriveIdentity* out) noexcept
{
    if (infos == nullptr || out == nullptr) return false;
    std::memset(out, 0, sizeof *out);
    const uint32_t size = infos->GetInfoSize(id);
    if (size == kInfoSizeAbsent) return false;
    if (size == 0) return true;
    // The value may be longer than a record (older or foreign writers):
    // read it whole and keep the first 144 bytes.
    CInfoBytes bytes(infos, id);
    const size_t have = bytes.Count() < sizeof *out ? bytes.Count() : sizeof *out;
    unsigned char raw[kDriveIdentitySize] = {};
    if (have != 0) std::memcpy(raw, bytes.Data(), have);
    std::memcpy(out->vendor, raw, kIdentityVendorWidth);
    std::memcpy(out->product, raw + offsetof(DriveIdentity, product), kIdentityProductWidth);
    std::memcpy(out->revision, raw + offsetof(DriveIdentity, revision), kIdentityRevisionWidth);
    std::memcpy(out->serial, raw + offsetof(DriveIdentity, serial), kIdentitySerialWidth);
    return true;
}

bool StoreDriveIdentity(IRInfosRW* infos, InfoId id, const DriveIdentity& identity) noexcept
{
    if (infos == nullptr) return false;
    unsigned char raw[kDriveIdentitySize];
    std::memcpy(raw, identity.vendor, kIdentityVendorWidth);
    std::memcpy(raw + offsetof(DriveIdentity, product), identity.product, kIdentityProductWidth);
    std::memcpy(raw + offsetof(DriveIdentity, revision), identity.revision, kIdentityRevisionWidth);
    std::memcpy(raw + offsetof(DriveIdentity, serial), identity.serial, kIdentitySerialWidth);
    return infos->SetInfo(id, CBufRef(raw, sizeof raw), 0, 0);
}

uint32_t MergeDriveIdentity(IRInfosRW* infos, const InfoId* ids) noexcept
{
    if (infos == nullptr) return 0;
    static constexpr InfoId kSources[] = {DI_IDENTIFY_OS, DI_IDENTIFY_SCSI, DI_IDENTIFY_IDE};

    DriveIdentity merged;
    std::memset(&merged, 0, sizeof merged);
    bool serialFromOs = false;
    uint32_t taken = 0;
    uint32_t mask = 0;
    for (InfoId source : kSources) {
        DriveIdentity record;
        if (!ReadDriveIdentity(infos, source, &record)) continue;
        NormaliseIdentity(record);

        const bool mergedEmpty = IdentityFieldLength(merged.vendor, kIdentityVendorWidth) == 0 &&
                                 IdentityFieldLength(merged.product, kIdentityProductWidth) == 0;
        const bool joins = mergedEmpty || FieldsAgree(merged.vendor, record.vendor, kIdentityVendorWidth) ||
                           FieldsAgree(merged.product, record.product, kIdentityProductWidth);
        if (!joins) continue;

        TakeLonger(merged.vendor, record.vendor, kIdentityVendorWidth);
        TakeLonger(merged.product, record.product, kIdentityProductWidth);
        TakeLonger(merged.revision, record.revision, kIdentityRevisionWidth);
        // The OS often reports a serial of its own making (a bridge's, or a
        // formatted one); the device's own serial wins over it.
        const bool isOs = source == DI_IDENTIFY_OS;
        if (serialFromOs && !isOs && IdentityFieldLength(record.serial, kIdentitySerialWidth) != 0)
            std::memset(merged.serial, 0, kIdentitySerialWidth);
        TakeLonger(merged.serial, record.serial, kIdentitySerialWidth);
        serialFromOs = isOs && IdentityFieldLength(merged.serial, kIdentitySerialWidth) != 0;

        ++taken;
        const int k = ListPosition(ids, source);
        if (k >= 0) mask |= 1u << k;
    }
    if (taken != 0) StoreDriveIdentity(infos, DI_IDENTIFY, merged);
    return mask;
}

bool SetDriveBusType(IRInfosRW* infos, uint32_t busType) noexcept
{
    if (infos == nullptr || busType == kBusTypeNone) return false;
    uint32_t present = 0;
    QueryInfoDword(infos, DI_BUS_TYPE, present);
    if (present == busType) return false;
    if (present != kBusTypeNone) {
        const int presentRank = BusTypeRank(present);
        const int newRank = BusTypeRank(busType);
        if (newRank >= 0 && (presentRank < 0 || newRank < presentRank)) return false;
    }
    return SetInfoDword(infos, DI_BUS_TYPE, &busType);
}

uint32_t MapStorageBusType(uint32_t storageBusType) noexcept
{
    switch (storageBusType) {
    case 1:   // SCSI
    case 9:   // iSCSI
    case 10:  // SAS
        return kBusTypeScsi;
    case 2:
        return kBusTypeAtapi;
    case 3:
        return kBusTypeAta;
    case 4:
        return kBusType1394;
    case 5:
        return kBusTypeSsa;
    case 6:
        return kBusTypeFibre;
    case 7:
        return kBusTypeUsb;
    case 8:
        return kBusTypeRaid;
    case 11:
        return kBusTypeSata;
    default:
        return kBusTypeNone;
    }
}
