#include "engine/runtime/dyn_array.h"

int32_t UpperBoundU32(const uint32_t* values, uint32_t value, int32_t first, int32_t last) noexcept
{
    if (values == nullptr || first < 0 || last < first) return first;
    while (first <= last) {
        // Sum in 64 bits so large indices cannot overflow; division rounds
        // toward zero as the indices are not negative here.
        const auto mid = int32_t((int64_t(first) + last) / 2);
        if (values[mid] > value) {
            if (mid == first) return mid;
            last = mid;
        } else {
            first = mid + 1;
        }
    }
    return first;
}
