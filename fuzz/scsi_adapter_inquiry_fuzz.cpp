// The SCSI adapter answer and the inquiry data in it come from devices:
// walking the answer must stay inside it, and every unit's inquiry bytes go
// through the decoder that fills a device's infos.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/drives/nt_enumeration.h"
#include "engine/drives/scsi_inquiry.h"
#include "engine/objects/dyn_infos.h"

namespace {

struct Walk {
    const uint8_t* begin;
    uint32_t size;
};

void Unit(void* context, const ScsiInquiryUnit& unit) noexcept
{
    const auto* walk = static_cast<const Walk*>(context);
    if (unit.inquiry < walk->begin || uint64_t(unit.inquiry - walk->begin) + unit.inquiryLength > walk->size)
        std::abort();  // a unit's bytes outside the answer
    if (IRInfosRW* infos = CreateDynInfos()) {
        SetScsiInquiry(infos, unit.inquiry, unit.inquiryLength);
        infos->Release();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16) return 0;
    // A copy of exactly the answer's size, so that reading past it is seen.
    auto* buffer = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
    if (buffer == nullptr) return 0;
    if (size != 0) std::memcpy(buffer, data, size);
    Walk walk{buffer, uint32_t(size)};
    WalkScsiAdapterInquiry(buffer, uint32_t(size), &Unit, &walk);
    std::free(buffer);
    return 0;
}
