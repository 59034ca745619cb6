#include "engine/filetypes/formats/vp6.h"

namespace vp6 {
constexpr uint32_t kHeader = 40;     // the bytes the signature covers
constexpr uint32_t kData = 1024;     // coded bytes after it the check needs at least
constexpr uint32_t kLooked = 4096;   // the first bytes looked at
constexpr uint32_t kZeroShare = 8;   // coded data: fewer than one byte in this many is 0
constexpr uint32_t kOnesShare = 2;   // erased space: half its bytes 0xFF or more
constexpr uint32_t kDistinct = 128;  // coded data uses most byte values
}  // namespace vp6

bool CheckVp6Stream(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    const uint8_t* d = HeadCheckBytes(span, result, head, vp6::kHeader + vp6::kData);
    if (d == nullptr) return false;
    // Coded frames are dense: few zero bytes, few 0xFF bytes, most byte
    // values present. Tables of offsets and addresses (whose high bytes are
    // zero) and erased or filled space are not.
    const uint32_t end = span.size < vp6::kLooked ? span.size : vp6::kLooked;
    uint32_t zeros = 0, ones = 0, distinct = 0;
    bool seen[256] = {};
    for (uint32_t i = vp6::kHeader; i < end; ++i) {
        const uint8_t c = d[i];
        zeros += c == 0 ? 1 : 0;
        ones += c == 0xFF ? 1 : 0;
        if (!seen[c]) {
            seen[c] = true;
            ++distinct;
        }
    }
    const uint32_t n = end - vp6::kHeader;
    return zeros * vp6::kZeroShare < n && ones * vp6::kOnesShare < n && distinct >= vp6::kDistinct;
}
