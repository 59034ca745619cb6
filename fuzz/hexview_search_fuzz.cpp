// The viewer's pattern search against a naive search: the input chooses
// the pattern, the text, the unit and the offset within the unit; every
// routine must answer what a plain scan answers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gui/hexview/pattern_search.h"

namespace {

// Which pattern bytes fold: every ASCII letter of a byte pattern; of a
// UNICODE pattern only the low byte of a unit that is an ASCII letter.
std::vector<bool> g_folds;

uint8_t fold(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

bool windowMatches(const uint8_t* text, const uint8_t* pattern, size_t n, bool noCase)
{
    for (size_t k = 0; k < n; ++k) {
        if (noCase && g_folds[k] ? fold(text[k]) != fold(pattern[k]) : text[k] != pattern[k]) return false;
    }
    return true;
}

// Leftmost (or rightmost) match start; with a unit, only starts whose
// absolute position lies at the offset within the unit.
int32_t naive(const uint8_t* text, size_t length, const uint8_t* pattern, size_t n, bool noCase, bool backward,
              int64_t base, int64_t unit, int64_t offset)
{
    if (n == 0 || n > length) return -1;
    const size_t count = length - n + 1;
    for (size_t step = 0; step < count; ++step) {
        const size_t p = backward ? count - 1 - step : step;
        if (unit > 0 && (base + static_cast<int64_t>(p)) % unit != offset) continue;
        if (windowMatches(text + p, pattern, n, noCase)) return static_cast<int32_t>(p);
    }
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6) return 0;
    const size_t n = 1 + data[0] % 24;
    const bool unicode = (data[1] & 1) != 0;
    const int64_t unit = 1 + data[2] % 40;
    const int64_t offset = data[3] % unit;
    const int64_t base = data[4] * 7;
    data += 5;
    size -= 5;
    const size_t patternBytes = unicode ? 2 * ((n + 1) / 2) : n;
    if (size < patternBytes) return 0;
    std::vector<uint8_t> pattern(data, data + patternBytes);
    std::vector<uint8_t> text(data + patternBytes, data + size);
    std::vector<char16_t> units(patternBytes / 2);
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(pattern[2 * i] | (pattern[2 * i + 1] << 8));

    g_folds.assign(patternBytes, false);
    for (size_t k = 0; k < patternBytes; ++k) {
        const bool letter = fold(pattern[k]) >= 'a' && fold(pattern[k]) <= 'z';
        g_folds[k] = letter && (!unicode || (k % 2 == 0 && pattern[k + 1] == 0));
    }

    CBMSearchContext bm;
    CStepSearchContext step;
    const bool ok = unicode ? bm.initUnicode(units.data(), static_cast<int32_t>(units.size()))
                            : bm.init(pattern.data(), static_cast<int32_t>(n));
    const bool stepOk =
        unicode ? step.initUnicode(units.data(), units.size(), offset) : step.init(pattern.data(), n, offset);
    if (!ok || !stepOk) abort();
    const int32_t length = static_cast<int32_t>(text.size());
    const uint8_t* t = text.data();
    const int64_t last = base + length - 1;
    if (bm.findForward(t, length) != naive(t, text.size(), pattern.data(), patternBytes, false, false, 0, 0, 0))
        abort();
    if (bm.findBackward(t, length) != naive(t, text.size(), pattern.data(), patternBytes, false, true, 0, 0, 0))
        abort();
    if (bm.findForwardNoCase(t, length) != naive(t, text.size(), pattern.data(), patternBytes, true, false, 0, 0, 0))
        abort();
    if (bm.findBackwardNoCase(t, length) != naive(t, text.size(), pattern.data(), patternBytes, true, true, 0, 0, 0))
        abort();
    const uint32_t u = static_cast<uint32_t>(unit);
    if (step.findForward(base, u, t, length) !=
        naive(t, text.size(), pattern.data(), patternBytes, false, false, base, unit, offset))
        abort();
    if (step.findForwardNoCase(base, u, t, length) !=
        naive(t, text.size(), pattern.data(), patternBytes, true, false, base, unit, offset))
        abort();
    if (step.findBackward(last, u, t, length) !=
        naive(t, text.size(), pattern.data(), patternBytes, false, true, base, unit, offset))
        abort();
    if (step.findBackwardNoCase(last, u, t, length) !=
        naive(t, text.size(), pattern.data(), patternBytes, true, true, base, unit, offset))
        abort();
    return 0;
}
