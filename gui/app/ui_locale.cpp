#include "gui/app/ui_locale.h"

extern const char* const kUiLanguageCodes[];
extern const unsigned kUiLanguageCodesCount;
extern const char* const kUiCountryCodes[];
extern const unsigned kUiCountryCodesCount;

QString uiLanguageCode(uint32_t language)
{
    return language < kUiLanguageCodesCount ? QString::fromLatin1(kUiLanguageCodes[language]) : QString();
}

QString uiCountryCode(uint32_t country)
{
    return country < kUiCountryCodesCount ? QString::fromLatin1(kUiCountryCodes[country]) : QString();
}

QLocale UiLocale::toQLocale() const
{
    if (language == 1) return QLocale::c();
    const QString languageCode = uiLanguageCode(language);
    const QString countryCode = uiCountryCode(country);
    const QLocale::Language qtLanguage =
        languageCode.isEmpty() ? QLocale::AnyLanguage : QLocale::codeToLanguage(languageCode);
    const QLocale::Territory qtCountry =
        countryCode.isEmpty() ? QLocale::AnyTerritory : QLocale::codeToTerritory(countryCode);
    return QLocale(qtLanguage, qtCountry);
}

UiLocale UiLocale::fromQLocale(const QLocale& locale)
{
    UiLocale result{0, 0};
    if (locale.language() == QLocale::C) {
        result.language = 1;
        return result;
    }
    const QString languageCode = QLocale::languageToCode(locale.language());
    const QString countryCode = QLocale::territoryToCode(locale.territory());
    for (uint32_t i = 2; i < kUiLanguageCodesCount; ++i)
        if (languageCode == QLatin1String(kUiLanguageCodes[i])) {
            result.language = i;
            break;
        }
    for (uint32_t i = 1; i < kUiCountryCodesCount; ++i)
        if (countryCode == QLatin1String(kUiCountryCodes[i])) {
            result.country = i;
            break;
        }
    return result;
}
