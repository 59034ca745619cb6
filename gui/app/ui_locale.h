// UiLocale: a user-interface language as the two numbers of the locale
// enumerations of the Qt 4 family (language, country), the numbers that the
// engine's language value and the stored choices carry. English is
// language 31 with country 0 (any country); German 42, Germany 82. Qt 6
// numbers its enumerations differently, so the numbers are converted
// through the ISO codes of a fixed table (ui_locale_numbers.cpp).
#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>

constexpr uint32_t kUiLanguageEnglish = 31;

struct UiLocale {
    uint32_t language = kUiLanguageEnglish;
    uint32_t country = 0;

    bool operator==(const UiLocale& other) const { return language == other.language && country == other.country; }
    bool isEnglish() const { return language == kUiLanguageEnglish; }

    // The Qt locale of the two numbers (numbers outside the table give the
    // neutral locale's parts: any language, any country).
    QLocale toQLocale() const;
    // Qt's name of that locale (en_US, de_DE, zh_CN).
    QString name() const { return toQLocale().name(); }
    // The engine's language value: country in the high 16 bits, language
    // in the low 16 bits.
    uint32_t engineLanguage() const { return (country << 16) | (language & 0xFFFF); }

    // The numbers of a Qt locale; parts the table lacks become 0.
    static UiLocale fromQLocale(const QLocale& locale);
};

// The same language, and the same country unless the current one has none
// (a current locale without a country matches every country of its
// language; the relation is not symmetric).
inline bool sameUiLanguage(const UiLocale& current, const UiLocale& other)
{
    return current.language == other.language && (current.country == other.country || current.country == 0);
}

// The number tables: the ISO code of a number, empty outside the table.
QString uiLanguageCode(uint32_t language);
QString uiCountryCode(uint32_t country);
