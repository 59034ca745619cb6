#include "engine/runtime/text_helpers.h"

uint32_t SafeWideLengthMax(const char16_t* text, uint32_t maximum) noexcept
{
    if (text == nullptr) return 0;
    uint32_t length = 0;
    while (length < maximum && text[length] != 0) ++length;
    return length;
}

int32_t StrNCmpW(const char16_t* a, const char16_t* b, uint32_t n) noexcept
{
    if (a == nullptr || b == nullptr) return 1;
    if (n == 0) return 0;
    uint32_t i = 0;
    // Stop at the last unit allowed, at the end of `a` or at a difference;
    // the answer is the difference there. A shorter `b` differs at its
    // terminator, so it is never read beyond.
    while (i + 1 < n && a[i] != 0 && a[i] == b[i]) ++i;
    return static_cast<int32_t>(a[i]) - static_cast<int32_t>(b[i]);
}
