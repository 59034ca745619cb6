#include "engine/filetypes/formats/dwg.h"

#include <cstring>

namespace dwg {
constexpr uint32_t kVersion = 4, kVersionUnits = 5, kZeros = 6, kZeroCount = 5;
constexpr uint32_t kHeader = kZeros + kZeroCount;
// The two digits after "AC10" of the released and internal versions.
constexpr const char* kVersions[] = {"01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11",
                                     "12", "13", "14", "15", "18", "21", "22", "23", "24", "27", "32"};
constexpr uint32_t kRelease13 = 12;
}  // namespace dwg

bool CheckDwgVersion(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    using namespace dwg;
    const uint8_t* d = HeadCheckBytes(span, result, head, kHeader);
    if (d == nullptr) return false;
    bool known = false;
    for (const char* v : kVersions) known = known || std::memcmp(d + kVersion, v, 2) == 0;
    if (!known) return false;
    const uint32_t version = uint32_t(d[kVersion] - '0') * 10 + uint32_t(d[kVersionUnits] - '0');
    if (version < kRelease13) return true;
    for (uint32_t i = 0; i < kZeroCount; ++i)
        if (d[kZeros + i] != 0) return false;
    return true;
}
