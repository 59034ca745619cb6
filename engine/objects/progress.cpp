#include "engine/objects/progress.h"

#include <cstring>

#include "engine/runtime/status_codes.h"

namespace {

constexpr uint32_t kStatusTextBytes = 256;

}  // namespace

uint32_t IRProgress::GetInfoSize(InfoId id) noexcept
{
    if (id == DI_OP_CODE || id == DI_OP_STATUS) return sizeof(uint32_t);
    if (id == DI_OP_PROGRESS || id == DI_TOTAL_PROGRESS) return sizeof(uint16_t);
    if (id == DI_OP_STATUS_TXT) return kStatusTextBytes;
    return kInfoSizeAbsent;
}

bool IRProgress::GetInfo(InfoId id, CBufRef buffer) noexcept
{
    if (id == DI_OP_STATUS_TXT) {
        GetErrorText(GetState(), static_cast<char16_t*>(buffer.data), buffer.size / sizeof(char16_t), false);
        return false;
    }
    if (id != DI_OP_CODE && id != DI_OP_STATUS && id != DI_OP_PROGRESS && id != DI_TOTAL_PROGRESS) return false;

    const uint32_t size = GetInfoSize(id);
    if (buffer.data == nullptr) return size != kInfoSizeAbsent;
    if (size == kInfoSizeAbsent || buffer.size < size) return false;

    unsigned char bytes[4];
    uint32_t width;
    if (id == DI_OP_CODE || id == DI_OP_STATUS) {
        const uint32_t value = id == DI_OP_CODE ? GetOpCode() : GetState();
        std::memcpy(bytes, &value, sizeof value);
        width = sizeof value;
    } else {
        const uint16_t value = id == DI_OP_PROGRESS ? GetOpProgress() : GetTotalProgress();
        std::memcpy(bytes, &value, sizeof value);
        width = sizeof value;
    }
    // An override may announce a narrower size; never write past the buffer.
    std::memcpy(buffer.data, bytes, width < buffer.size ? width : buffer.size);
    return true;
}
