/*
 * Checks a profile's header field by field and reports the size it states, once that size is large
 * enough for the tag table.
 */
#include "engine/filetypes/formats/icc_profile.h"

#include <cstring>

#include "engine/runtime/byte_order.h"

namespace icc {
constexpr uint32_t kSize = 0, kVersion = 8, kDeviceClass = 12, kSignature = 36;
constexpr uint32_t kHeader = 128, kTagCount = 128, kTagEntry = 12;
constexpr uint8_t kFirstMajor = 2, kLastMajor = 5;
constexpr uint32_t kMaxSize = 64 << 20;
// Input, display, output, device link, colour space, abstract, named colour.
constexpr const char* kClasses[] = {"scnr", "mntr", "prtr", "link", "spac", "abst", "nmcl"};
}  // namespace icc

bool CheckIccProfile(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    using namespace icc;
    // The 4 bytes past the header are the tag count, read below.
    const uint8_t* d = HeadCheckBytes(span, result, head, kHeader + 4);
    if (d == nullptr) return false;
    if (std::memcmp(d + kSignature, "acsp", 4) != 0) return false;
    if (d[kVersion] < kFirstMajor || d[kVersion] > kLastMajor) return false;
    bool known = false;
    for (const char* c : kClasses) known = known || std::memcmp(d + kDeviceClass, c, 4) == 0;
    if (!known) return false;
    const uint32_t size = Be32(d + kSize);
    // Ten tags need at least 128 + 4 + 120 = 252 bytes. The product is taken in 64 bits, as a
    // count of 0x40000000 times 12 would wrap to 0 in 32.
    if (size > kMaxSize || size < kHeader + 4 + uint64_t(Be32(d + kTagCount)) * kTagEntry) return false;
    result->size = size;
    return true;
}
