#include "engine/drives/scsi_inquiry.h"

#include <cstring>

#include "engine/drives/device_answer_layouts.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/byte_reader.h"

bool DecodeScsiInquiry(const void* data, size_t size, ScsiInquiryInfo* out) noexcept
{
    if (data == nullptr || out == nullptr || size < kScsiInquiryMinimum) return false;
    std::memset(&out->identity, 0, sizeof out->identity);
    ByteReader reader(data, size);
    out->peripheralType = uint8_t(reader.ReadU8() & 0x1F);
    reader.Seek(kInquiryVendor);
    const uint8_t* vendor = reader.ReadView(8);
    if (vendor == nullptr) return false;
    SetIdentityField(out->identity.vendor, kIdentityVendorWidth, vendor, 8);
    if (!reader.Has(16)) return true;
    SetIdentityField(out->identity.product, kIdentityProductWidth, reader.ReadView(16), 16);
    if (reader.Has(4)) SetIdentityField(out->identity.revision, kIdentityRevisionWidth, reader.ReadView(4), 4);
    return true;
}

uint32_t OsDriveTypeOfScsiDevice(uint8_t peripheralType) noexcept
{
    switch (peripheralType & 0x1F) {
    case 0:
        return kOsDriveDisk;
    case 4:
        return kOsDriveWorm;
    case 5:
        return kOsDriveCdrom;
    case 7:
        return kOsDriveOptical;
    case 8:
        return kOsDriveChanger;
    default:
        return 0;
    }
}

bool SetScsiInquiry(IRInfosRW* infos, const void* data, uint32_t size) noexcept
{
    ScsiInquiryInfo decoded;
    if (infos == nullptr || !DecodeScsiInquiry(data, size, &decoded)) return false;
    infos->SetInfo(DI_SCSI_INQUIRY, CBufRef(data, size), 0, 0);
    if (infos->GetInfoSize(DI_OBJ_TYPE) == kInfoSizeAbsent) {
        const uint32_t device = 0;
        SetInfoDword(infos, DI_OBJ_TYPE, &device);
    }
    StoreDriveIdentity(infos, DI_IDENTIFY_SCSI, decoded.identity);
    const InfoId ids[] = {DI_IDENTIFY_SCSI, 0};
    if ((MergeDriveIdentity(infos, ids) & 1) != 0) {
        const uint32_t kind = OsDriveTypeOfScsiDevice(decoded.peripheralType);
        if (kind != 0) SetInfoDword(infos, DI_OS_DRIVE_TYPE, &kind);
    }
    return true;
}
