#include "engine/runtime/file_name_chars.h"

#include <cstdlib>

#include "engine/runtime/char_classes.h"
#include "engine/runtime/string_routines.h"
#include "engine/runtime/text_conversion.h"
#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

namespace {

// Kinds whose names always follow the Windows rules, relaxed or not.
bool AlwaysWindowsRules(uint32_t fsKind) noexcept { return fsKind == 0 || IsWindowsNameFs(fsKind); }

// One rule set for both widths; `unit` is the character as an unsigned value.
uint32_t ClassifyUnit(uint32_t unit, bool narrow, uint32_t fsKind, bool relaxed) noexcept
{
    if (unit == 0) return kNameCharInvalid;
    if (relaxed && !AlwaysWindowsRules(fsKind)) {
        if (unit == '/') return kNameCharSeparator;
        return unit == '.' ? kNameCharDotOrBlank : 0;
    }
    switch (unit) {
    case '/':
    case ':':
    case '\\':
        return kNameCharSeparator;
    case '"':
    case '*':
    case '<':
    case '>':
    case '?':
    case '|':
        return kNameCharInvalid;
    case '.':
    case ' ':
        return relaxed ? kNameCharDotOrBlank : kNameCharDotOrBlank | kNameCharNoTrailing;
    default:
        break;
    }
    if (unit < 0x20 || (narrow && unit >= 0x80)) return kNameCharInvalid;
    return 0;
}

template <typename Ch>
bool IsValidName(uint32_t fsKind, bool relaxed, const Ch* name, int32_t length, bool narrow) noexcept
{
    if (name == nullptr) return false;
    size_t n = 0;
    if (length < 0) {
        while (name[n] != 0) ++n;
    } else {
        n = static_cast<size_t>(length);
    }
    if (n == 0) return false;
    bool onlyDotsAndBlanks = true;
    uint32_t cls = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t unit = narrow ? static_cast<unsigned char>(name[i]) : static_cast<uint32_t>(name[i]);
        cls = ClassifyUnit(unit, narrow, fsKind, relaxed);
        if ((cls & (kNameCharSeparator | kNameCharInvalid)) != 0) return false;
        if ((cls & kNameCharDotOrBlank) == 0) onlyDotsAndBlanks = false;
    }
    return !onlyDotsAndBlanks && (cls & kNameCharNoTrailing) == 0;
}

bool SameLetters(const char* name, const char* lowerWord, size_t n) noexcept
{
    for (size_t i = 0; i < n; ++i) {
        if (ToLowerA(name[i]) != lowerWord[i]) return false;
    }
    return true;
}

}  // namespace

bool IsWindowsNameFs(uint32_t fsKind) noexcept { return fsKind == 16 || (fsKind >= 32 && fsKind <= 35); }

uint32_t ClassifyNameCharW(char16_t c, uint32_t fsKind, bool relaxed) noexcept
{
    return ClassifyUnit(static_cast<uint32_t>(c), false, fsKind, relaxed);
}

uint32_t ClassifyNameCharA(char c, uint32_t fsKind, bool relaxed) noexcept
{
    return ClassifyUnit(static_cast<unsigned char>(c), true, fsKind, relaxed);
}

bool IsValidFileNameW(uint32_t fsKind, bool relaxed, const char16_t* name, int32_t length) noexcept
{
    return IsValidName(fsKind, relaxed, name, length, false);
}

bool IsValidFileNameA(uint32_t fsKind, bool relaxed, const char* name, int32_t length) noexcept
{
    return IsValidName(fsKind, relaxed, name, length, true);
}

bool IsReservedDeviceNameA(const char* name, int32_t length) noexcept
{
    if (name == nullptr) return false;
    // Only lengths 3 and 4 can match, so nothing longer than 5 is measured.
    const size_t n = length < 0 ? SafeStrLenMax(name, 5) : static_cast<size_t>(length);
    if (n == 3) {
        static const char* const kWords[] = {"aux", "con", "nul", "prn"};
        for (const char* word : kWords) {
            if (SameLetters(name, word, 3)) return true;
        }
        return false;
    }
    if (n == 4) return (SameLetters(name, "com", 3) || SameLetters(name, "lpt", 3)) && name[3] >= '0' && name[3] <= '9';
    return false;
}

bool IsReservedDeviceNameW(const char16_t* name, int32_t length) noexcept
{
    if (name == nullptr) return false;
    // Every component of a path is asked on each file operation. Only three
    // or four narrow bytes can be reserved, so the name is converted into
    // room for five on the stack: a longer one overflows it and is not
    // reserved. An embedded NUL of a counted name stays part of the name.
    const size_t units = length < 0 ? SafeWideLength(name) : static_cast<size_t>(length);
    if (units == 0) return false;
    // Each unit, or each pair of surrogates, gives at least one narrow
    // byte, so nine units give five or more: the conversion would
    // overflow, and a name that long is not reserved.
    if (units > 8) return false;
    // Every ANSI page the platform knows keeps ASCII as it is, one byte a
    // unit, so a name of ASCII units is its own narrow form (the path
    // components of nearly every file).
    char ascii[8];
    size_t count = 0;
    while (count < units && name[count] < 0x80) {
        ascii[count] = char(name[count]);
        ++count;
    }
    if (count == units) return IsReservedDeviceNameA(ascii, int32_t(units));
    char narrow[5];
    const DWORD lastError = GetLastError();
    const int32_t bytes = WideToNarrow(name, static_cast<int32_t>(units < INT32_MAX ? units : INT32_MAX), narrow,
                                       int32_t(sizeof narrow), kCodePageAnsi);
    // An overflow is the answer, not a failure to report.
    if (bytes == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) SetLastError(lastError);
    return bytes > 0 && IsReservedDeviceNameA(narrow, bytes);
}
