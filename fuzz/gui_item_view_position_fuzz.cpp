// The item position record read back from stored bytes: whatever it accepts
// writes the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gui/widgets/styled_views.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16) return 0;
    CItemViewPosition position;
    if (!position.fromBytes(reinterpret_cast<const char*>(data), static_cast<int>(size))) return 0;
    const size_t written = 4 + 2 * static_cast<size_t>(position.pairs().size());
    if (written > size) __builtin_trap();
    std::vector<char> again(written);
    if (!position.toBytes(again.data(), static_cast<int>(again.size()))) __builtin_trap();
    if (std::memcmp(again.data(), data, written) != 0) __builtin_trap();
    return 0;
}
