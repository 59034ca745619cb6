/*
 * Derives a UI language id from the process environment by turning a POSIX locale name into a row
 * of the locale table. GetUserDefaultUILanguage chooses the variable, LcidOfPosixLocale rewrites
 * its value and looks it up, and the row finders scan the table in order and return pointers into
 * it. Callers that bind at run time take a function pointer from GetUserUILanguageEntry, whose
 * answer depends on one shared atomic flag.
 */
#include "platform/frame/ui_language_api.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/frame/locale_table.h"

namespace {

constexpr LANGID kEnglishUs = 1033;
std::atomic<bool> g_missing{false};

char AsciiLower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(const char* a, const char* b) noexcept
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (AsciiLower(*a) != AsciiLower(*b)) return false;
    }
    // At least one string has ended here, so equality means both did: "de" does not match "de-CH".
    return *a == *b;
}

LANGID UserUILanguage() { return GetUserDefaultUILanguage(); }

}  // namespace

const LocaleTableRow* FindLocaleRowByLcid(uint16_t lcid) noexcept
{
    for (const LocaleTableRow& row : LocaleTable) {
        if (row.lcid == lcid) return &row;
    }
    return nullptr;
}

const LocaleTableRow* FindLocaleRowByName(const char* name) noexcept
{
    if (name == nullptr) return nullptr;
    for (const LocaleTableRow& row : LocaleTable) {
        if (EqualsIgnoringCase(row.name, name)) return &row;
    }
    return nullptr;
}

bool LocaleRowLanguageCode(const LocaleTableRow& row, char* out, size_t capacity) noexcept
{
    size_t length = 0;
    while (row.name[length] != '\0' && row.name[length] != '-') ++length;
    // The extra one is for the terminator: "de-CH" has a code of length 2 and needs a capacity of
    // 3.
    if (out == nullptr || length + 1 > capacity) return false;
    std::memcpy(out, row.name, length);
    out[length] = '\0';
    return true;
}

LANGID LcidOfPosixLocale(const char* locale) noexcept
{
    if (locale == nullptr) return kEnglishUs;
    // language[_territory][.codeset][@modifier] -> language[-territory]
    char name[16];
    size_t length = 0;
    for (const char* p = locale; *p != '\0' && *p != '.' && *p != '@'; ++p) {
        // Keeps a byte for the terminator, so 15 characters fit; a longer name falls back instead
        // of being cut to a different one.
        if (length + 1 >= sizeof name) return kEnglishUs;
        name[length++] = *p == '_' ? '-' : *p;
    }
    name[length] = '\0';
    if (length == 0 || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) return kEnglishUs;
    if (const LocaleTableRow* row = FindLocaleRowByName(name)) return row->lcid;
    char* hyphen = std::strchr(name, '-');
    if (hyphen != nullptr) {
        *hyphen = '\0';
        if (const LocaleTableRow* row = FindLocaleRowByName(name)) return row->lcid;
    }
    return kEnglishUs;
}

LANGID GetUserDefaultUILanguage() noexcept
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        // The first non-empty variable decides alone: if the table lacks its name, the later
        // variables are not tried.
        if (value != nullptr && value[0] != '\0') return LcidOfPosixLocale(value);
    }
    return kEnglishUs;
}

GetUserDefaultUILanguageFn GetUserUILanguageEntry() noexcept { return g_missing.load() ? nullptr : &UserUILanguage; }

void SetUserUILanguageMissingForTest(bool missing) noexcept { g_missing.store(missing); }
