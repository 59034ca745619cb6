#include "engine/filetypes/formats/dss.h"

namespace dss {
constexpr uint32_t kStartTime = 0x26, kEndTime = 0x32, kTimeDigits = 12;
constexpr uint32_t kCodec = 0x2A4;
constexpr uint8_t kCodecSp = 0, kCodecLp = 2;
}  // namespace dss

namespace {

// A number of two ASCII digits, tens first.
uint32_t TwoDigits(const uint8_t* p) noexcept
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < 2; ++i) value = value * 10 + uint32_t(p[i] - '0');
    return value;
}

// YYMMDDhhmmss: digits, and a month, day, hour, minute and second.
bool IsTime(const uint8_t* p) noexcept
{
    for (uint32_t i = 0; i < dss::kTimeDigits; ++i)
        if (p[i] < '0' || p[i] > '9') return false;
    const uint32_t month = TwoDigits(p + 2), day = TwoDigits(p + 4);
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && TwoDigits(p + 6) < 24 && TwoDigits(p + 8) < 60 &&
           TwoDigits(p + 10) < 60;
}

}  // namespace

bool CheckDssHeader(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    using namespace dss;
    const uint8_t* d = HeadCheckBytes(span, result, head, kEndTime + kTimeDigits);
    if (d == nullptr) return false;
    if (!IsTime(d + kStartTime) || !IsTime(d + kEndTime)) return false;
    // (the codec where the data given holds it)
    return span.size <= kCodec || d[kCodec] == kCodecSp || d[kCodec] == kCodecLp;
}
