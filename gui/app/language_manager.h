// The user-interface language: the languages the program carries (folders
// of the compiled-in ":/Language" directory, English first), the start
// language from the stored choice, the Qt translators of the program's and
// Qt's own texts, the language menu of the about box, the stored choice
// (the engine setting "selected_lang_id" and, for the viewer program, the
// DWORD "Language" under HKEY_CURRENT_USER\Software\Vellmarch) and the help
// file of the current language.
//
// User-interface thread only. Task threads may translate meanwhile: Qt
// serialises translation against installing and removing translators, and
// a translator is deleted only after it has been removed.
#pragma once

#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "gui/app/ui_locale.h"

class CDoubleAction;
class QAction;
class QActionGroup;
class QMenu;
class QTranslator;
class QWidget;

// The program's translation and Qt's own, both possibly naming files that
// do not exist.
struct TranslationFiles {
    QFileInfo program;
    QFileInfo qt;
};

// The languages the program knows, fixed at first use.
class CLanguageList {
public:
    static CLanguageList& instance();

    // Builds the list from the folders of a resource directory and the
    // stored choice (Latin-1 locale name, empty for none).
    CLanguageList(const QString& resourceDir, const QByteArray& selectedLangId);

    // en_US first, then the folders' locale names in folder order.
    const QStringList& names() const { return m_names; }
    const QString& startName() const { return m_startName; }

    // Builds the process-wide list again from ":/Language" and the engine
    // setting (the tests change both).
    static void rebuild();

private:
    QStringList m_names;
    QString m_startName;
};

class CLanguageManager {
public:
    static CLanguageManager& instance();

    CLanguageManager();
    ~CLanguageManager();
    CLanguageManager(const CLanguageManager&) = delete;
    CLanguageManager& operator=(const CLanguageManager&) = delete;

    const UiLocale& current() const { return m_current; }
    const QList<UiLocale>& available() const { return m_available; }
    QTranslator* programTranslator() const { return m_programTranslator; }
    QTranslator* qtTranslator() const { return m_qtTranslator; }
    const QHash<QString, CDoubleAction*>& menuActions() const { return m_actions; }

private:
    friend void installStartupTranslations(CLanguageManager&, const QString&);
    friend void installTranslators(CLanguageManager&, const TranslationFiles&);
    friend QMenu* buildLanguageMenu(CLanguageManager&, QWidget*);

    UiLocale m_current;
    QList<UiLocale> m_available;
    QHash<QString, CDoubleAction*> m_actions;
    QActionGroup* m_group = nullptr;
    QTranslator* m_programTranslator = nullptr;
    QTranslator* m_qtTranslator = nullptr;
};

// Start-up step: the translation beside the program (the program file with
// ".qm") alone when it exists, else the start language's resource files.
void installStartupTranslations();
void installStartupTranslations(CLanguageManager& manager, const QString& programFile);

// Installs or removes the two translators and switches the current locale,
// Qt's default locale, the engine language and the crash texts. A program
// translation that fails to load changes nothing.
void installTranslators(CLanguageManager& manager, const TranslationFiles& files);

// The resource translation files of a locale (the locale's folder, else the
// folder of its bare language); true when the program translation exists.
bool translationFilesFor(const UiLocale& locale, TranslationFiles& files);

// English with country 0 unless the name is a locale name.
UiLocale uiLocaleFromName(const QString& name);

// The languages of the list that are English or have a program
// translation, in list order.
QList<UiLocale> availableUiLocales();
QList<UiLocale> availableUiLocales(const CLanguageList& list);
UiLocale chooseStartUiLocale();
UiLocale chooseStartUiLocale(const CLanguageList& list);

// Stores the choice: "selected_lang_id", the registry value, the saved
// engine configuration. False for a name not in the list or a failed save.
bool selectUiLocale(const UiLocale& locale);
bool storeLanguageChoice(const QString& name);

// The Windows language identifier of a locale or culture name (1033 when
// the table has no row for it).
uint16_t windowsLanguageId(const QString& name);
// Writes windowsLanguageId(name) as the DWORD "Language"; failures are not
// reported.
void writeRegistryLanguage(const QString& name);

// A new menu owned by the parent with one checkable action per available
// locale (created once per locale and reused); the action's data is the
// locale's index in the available list.
QMenu* buildLanguageMenu(CLanguageManager& manager, QWidget* parent);
// Switches to the action's language; false when nothing changed.
bool onLanguageAction(CLanguageManager& manager, QAction* action);

QString currentUiLocaleName();

// <program folder>/[<folder>/]Quillhelp.chm.
QString helpFilePathFor(const QString& folder);
QString helpFilePathFor(const QString& folder, const QString& programFolder);
// The help file of the current language: the locale's folder, the bare
// language's, "en", else the program folder's (not checked).
QString helpFilePath();
QString helpFilePath(const QString& localeName, const QString& programFolder);
