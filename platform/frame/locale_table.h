// LocaleTable: 142 rows of an LCID and its locale name (ASCII, at most 11
// characters). A row's language code is its name up to the first hyphen.
// Lookups take the first row that matches.
#pragma once

#include <cstddef>
#include <cstdint>

struct LocaleTableRow {
    uint16_t lcid;
    const char* name;
};

constexpr size_t kLocaleTableRows = 142;
extern const LocaleTableRow LocaleTable[kLocaleTableRows];

// The first row with the LCID; null when none.
const LocaleTableRow* FindLocaleRowByLcid(uint16_t lcid) noexcept;
// The first row whose locale name equals the text without regard to ASCII
// case; null when none.
const LocaleTableRow* FindLocaleRowByName(const char* name) noexcept;
// The row's language code (its name up to the first hyphen) into out
// (capacity bytes, terminated); false when it does not fit.
bool LocaleRowLanguageCode(const LocaleTableRow& row, char* out, size_t capacity) noexcept;
