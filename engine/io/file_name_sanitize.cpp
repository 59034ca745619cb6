#include "engine/io/file_name_sanitize.h"

#include "engine/runtime/file_name_chars.h"

namespace {

constexpr int32_t kMaxNameUnits = 255;
constexpr int32_t kMaxNameBytes = 255;

bool IsHighSurrogate(char16_t c) noexcept { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) noexcept { return c >= 0xDC00 && c <= 0xDFFF; }
bool IsDotOrBlank(char16_t c) noexcept { return c == u'.' || c == u' '; }

// Units of the character at i and its UTF-8 size.
int32_t CharAt(const char16_t* name, int32_t n, int32_t i, int32_t* bytes) noexcept
{
    const char16_t c = name[i];
    if (IsHighSurrogate(c) && i + 1 < n && IsLowSurrogate(name[i + 1])) {
        *bytes = 4;
        return 2;
    }
    *bytes = c < 0x80 ? 1 : (c < 0x800 ? 2 : 3);
    return 1;
}

// ClassifyNameCharW's answers for the ASCII units of file-system kind 0,
// the kind target names are made for, under both settings of relaxed: read
// from it once, so that a name of ASCII characters costs no call per
// character.
struct KindZeroAsciiClasses {
    uint32_t of[2][128];
};

const KindZeroAsciiClasses& KindZeroAscii() noexcept
{
    static const KindZeroAsciiClasses table = [] {
        KindZeroAsciiClasses t{};
        for (uint32_t relaxed = 0; relaxed < 2; ++relaxed)
            for (uint32_t unit = 0; unit < 128; ++unit)
                t.of[relaxed][unit] = ClassifyNameCharW(char16_t(unit), 0, relaxed != 0);
        return t;
    }();
    return table;
}

uint32_t ClassOf(char16_t c, uint32_t fsKind, bool relaxed) noexcept
{
    if (fsKind == 0 && c < 128) return KindZeroAscii().of[relaxed ? 1 : 0][c];
    return ClassifyNameCharW(c, fsKind, relaxed);
}

bool IsRefused(char16_t c, uint32_t fsKind, bool relaxed) noexcept
{
    if (c == u'/' || c == u'\\' || c == 0) return true;
    return (ClassOf(c, fsKind, relaxed) & (kNameCharSeparator | kNameCharInvalid)) != 0;
}

}  // namespace

int64_t Utf8NameBytes(const char16_t* name, int32_t n) noexcept
{
    int64_t total = 0;
    for (int32_t i = 0; i < n;) {
        int32_t bytes = 0;
        i += CharAt(name, n, i, &bytes);
        total += bytes;
    }
    return total;
}

// The number of units whose UTF-8 form fits in maxBytes, whole characters
// only.
int32_t Utf8FittingUnits(const char16_t* name, int32_t n, int32_t maxBytes) noexcept
{
    int32_t units = 0;
    int32_t total = 0;
    while (units < n) {
        int32_t bytes = 0;
        const int32_t step = CharAt(name, n, units, &bytes);
        if (total + bytes > maxBytes) break;
        total += bytes;
        units += step;
    }
    return units;
}

bool SanitizeFileName(char16_t* name, int32_t* length, uint32_t fsKind, bool relaxed, char16_t replacement) noexcept
{
    if (!name) {
        if (length) *length = 0;
        return false;
    }
    int32_t n = 0;
    if (length && *length >= 0) {
        n = *length;
    } else {
        while (name[n] != 0 && n < 0x7FFFFFFF) ++n;
    }
    if (n <= 0) {
        if (length) *length = 0;
        return false;
    }
    const int32_t original = n;
    if (IsRefused(replacement, fsKind, relaxed) || IsHighSurrogate(replacement) || IsLowSurrogate(replacement)) {
        replacement = u'_';
    }

    bool changed = false;
    if (n > kMaxNameUnits) {
        n = kMaxNameUnits;
        if (IsHighSurrogate(name[n - 1]) && IsLowSurrogate(name[n])) --n;
        changed = true;
    }

    bool replaced = false;
    bool onlyDotsAndBlanks = true;
    for (int32_t i = 0; i < n; ++i) {
        const char16_t c = name[i];
        bool refuse = IsRefused(c, fsKind, relaxed);
        if (IsHighSurrogate(c)) {
            if (i + 1 < n && IsLowSurrogate(name[i + 1])) {
                ++i;  // a whole pair
                onlyDotsAndBlanks = false;
                continue;
            }
            refuse = true;
        } else if (IsLowSurrogate(c)) {
            refuse = true;
        }
        if (refuse) {
            name[i] = replacement;
            replaced = true;
        }
        if (!IsDotOrBlank(name[i])) onlyDotsAndBlanks = false;
    }
    changed = changed || replaced;

    const int32_t fitting = Utf8FittingUnits(name, n, kMaxNameBytes);
    if (fitting < n) {
        n = fitting;
        changed = true;
    }

    if (replaced || !onlyDotsAndBlanks) {
        while (n > 0 && (ClassOf(name[n - 1], fsKind, relaxed) & kNameCharNoTrailing) != 0) {
            --n;
            changed = true;
        }
    }

    bool allDotsAndBlanks = n > 0;
    for (int32_t i = 0; i < n && allDotsAndBlanks; ++i) allDotsAndBlanks = IsDotOrBlank(name[i]);
    if (allDotsAndBlanks) {
        for (int32_t i = 0; i < n; ++i) {
            if (name[i] != replacement) {
                name[i] = replacement;
                changed = true;
            }
        }
        const int32_t fits = Utf8FittingUnits(name, n, kMaxNameBytes);
        if (fits < n) n = fits;
    }

    if (n < original) name[n] = 0;
    if (length) *length = n;
    return changed;
}

uint32_t ClassifyNameCharForVfs(char16_t c, uint32_t fsKind, bool relaxed) noexcept
{
    return ClassifyNameCharW(c, fsKind, relaxed);
}
