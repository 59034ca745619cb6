#include "platform/win32/wildcard_match.h"

namespace {

bool IsHighSurrogate(char16_t c) noexcept { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) noexcept { return c >= 0xDC00 && c <= 0xDFFF; }

// Units taken by the character at position n.
size_t CharUnits(const char16_t* name, size_t nameLength, size_t n) noexcept
{
    return (n + 1 < nameLength && IsHighSurrogate(name[n]) && IsLowSurrogate(name[n + 1])) ? 2 : 1;
}

}  // namespace

bool HasFileMaskWildcards(const char16_t* mask, size_t maskLength) noexcept
{
    if (!mask) return false;
    for (size_t i = 0; i < maskLength; ++i) {
        if (mask[i] == u'*' || mask[i] == u'?') return true;
    }
    return false;
}

bool MatchFileMask(const char16_t* mask, size_t maskLength, const char16_t* name, size_t nameLength) noexcept
{
    if (!mask) maskLength = 0;
    if (!name) nameLength = 0;

    // Mask positions from wildTail on hold only "*" and "?".
    size_t wildTail = maskLength;
    while (wildTail > 0 && (mask[wildTail - 1] == u'*' || mask[wildTail - 1] == u'?')) --wildTail;

    // The last "." of the name, which a "*" before a "." may not run over.
    size_t lastDot = nameLength;
    for (size_t i = nameLength; i > 0; --i) {
        if (name[i - 1] == u'.') {
            lastDot = i - 1;
            break;
        }
    }

    size_t m = 0;
    size_t n = 0;
    bool haveStar = false;
    size_t starMask = 0;  // position of the last "*"
    size_t starName = 0;  // where the name stands after what that "*" took

    for (;;) {
        bool matched = false;
        if (m < maskLength) {
            const char16_t c = mask[m];
            if (c == u'*') {
                haveStar = true;
                starMask = m;
                starName = n;
                ++m;
                continue;
            }
            if (c == u'?') {
                if (n == nameLength || name[n] == u'.') {
                    ++m;  // matches nothing here
                } else {
                    n += CharUnits(name, nameLength, n);
                    ++m;
                }
                continue;
            }
            if (c == u'.' && m + 1 >= wildTail) {
                if (n < nameLength && name[n] == u'.') {
                    ++n;
                    ++m;
                    continue;
                }
                if (n == nameLength) {
                    ++m;
                    continue;
                }
            } else if (n < nameLength && name[n] == c) {
                ++n;
                ++m;
                continue;
            }
        } else if (n == nameLength) {
            matched = true;
        }
        if (matched) return true;

        // Mismatch: let the last "*" take one more character and go on from
        // there.
        if (!haveStar || starName >= nameLength) return false;
        const bool beforeDot = starMask + 1 < maskLength && mask[starMask + 1] == u'.';
        if (beforeDot && starName == lastDot) return false;
        starName += CharUnits(name, nameLength, starName);
        n = starName;
        m = starMask + 1;
    }
}
