// Feeds device answers to the INQUIRY and IDENTIFY decoders: the first
// byte chooses the decoder, the rest is the answer as a device would give
// it. Both the plain decoders and the paths that record the answer in a
// drive's infos (and merge the identity records) run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/drives/ata_identify.h"
#include "engine/drives/drive_identity.h"
#include "engine/drives/scsi_inquiry.h"
#include "engine/objects/dyn_infos.h"

namespace {

struct Answer {
    const uint8_t* data;
    size_t size;
};

uint32_t AnswerCommand(void* context, uint8_t, uint8_t, void* buffer, uint32_t length) noexcept
{
    const auto* answer = static_cast<const Answer*>(context);
    const size_t n = answer->size < length ? answer->size : length;
    if (n != 0) std::memcpy(buffer, answer->data, n);
    return uint32_t(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 1 << 16) return 0;
    const uint8_t selector = data[0];
    const uint8_t* body = data + 1;
    const size_t length = size - 1;

    IRInfosRW* infos = CreateDynInfos();
    if (infos == nullptr) return 0;
    if ((selector & 1) == 0) {
        ScsiInquiryInfo info;
        if (DecodeScsiInquiry(body, length, &info)) OsDriveTypeOfScsiDevice(info.peripheralType);
        SetScsiInquiry(infos, body, uint32_t(length));
    } else {
        AtaIdentifyWords words;
        if (DecodeAtaIdentify(body, length, &words)) {
            const DriveIdentity identity = AtaIdentityRecord(words);
            (void)identity;
            uint8_t record[kIdeIdentRecordSize];
            BuildIdeIdentRecord(words, record);
            AtaLogicalSectorSize(words);
            AtaBusType(words);
        }
        Answer answer{body, length};
        uint64_t identifySize = 0;
        ReadAtaIdentity(infos, &AnswerCommand, &answer, (selector & 2) != 0 ? 4096 : 0, &identifySize);
    }
    const InfoId ids[] = {DI_IDENTIFY_OS, DI_IDENTIFY_SCSI, DI_IDENTIFY_IDE, 0};
    MergeDriveIdentity(infos, ids);
    // Whatever the device sent, the identity shown holds no control
    // characters other than a tab.
    DriveIdentity merged;
    if (ReadDriveIdentity(infos, DI_IDENTIFY, &merged)) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&merged);
        for (size_t i = 0; i < sizeof merged; ++i) {
            if (bytes[i] != 0 && bytes[i] != '\t' && (bytes[i] < 0x20 || bytes[i] == 0x7F)) std::abort();
        }
    }
    infos->Release();
    return 0;
}
