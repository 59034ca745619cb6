// GetUserDefaultUILanguage: the LCID of the message locale. The locale name
// comes from LC_ALL, LC_MESSAGES or LANG (the first one set and not empty),
// "de_CH.UTF-8@euro" read as "de-CH"; it is looked up in LocaleTable by its
// whole name, then by its language code ("de"). "C", "POSIX", no setting or
// a name the table lacks give 1033.
//
// Bound at run time like kernel32's: GetUserUILanguageEntry answers null
// while a test marks it missing.
#pragma once

#include <cstdint>

using LANGID = uint16_t;

LANGID GetUserDefaultUILanguage() noexcept;

using GetUserDefaultUILanguageFn = LANGID (*)();
GetUserDefaultUILanguageFn GetUserUILanguageEntry() noexcept;
void SetUserUILanguageMissingForTest(bool missing) noexcept;

// The LCID of a POSIX locale name as above (exposed for tests).
LANGID LcidOfPosixLocale(const char* locale) noexcept;
