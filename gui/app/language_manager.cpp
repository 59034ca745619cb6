/*
 * Finds the languages that have translation files, picks the one to start with and switches the
 * running program between them. At start-up a translation beside the program wins; otherwise a
 * list built from the resource folders and the stored choice decides. A menu pick leads from the
 * action's index to the stored choice and then to the exchange of translators. The list must first
 * be used when the engine configuration is ready, or the stored choice is missed.
 */
#include "gui/app/language_manager.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QMenu>
#include <QTranslator>

#include <algorithm>
#include <memory>

#include "engine/objects/engine_config.h"
#include "engine/runtime/crash_state.h"
#include "engine/runtime/message_texts.h"
#include "engine/runtime/reg_key.h"
#include "gui/app/file_icon_provider.h"
#include "gui/app/file_names.h"
#include "gui/app/double_action.h"
#include "gui/app/branding_texts.h"

namespace {

const QString kLanguageDir = QStringLiteral(":/Language");

// Windows language identifiers, searched in order. The culture name is the
// locale name with "-" for "_" unless given.
struct WindowsLanguageRow {
    uint16_t langId;
    const char* locale;
    // Set where the culture name is not the plain conversion, as "sr-Latn-RS" for "sr_RS".
    const char* culture = nullptr;
};

// The first row is also the answer for names without a row, so it must stay in front. Names are
// compared whole, which is why some languages have both a bare and a country row: "de" and "de_DE"
// both give 1031.
const WindowsLanguageRow kWindowsLanguageTable[] = {
    {1033, "en"},
    {1033, "en_US"},
    {2057, "en_GB"},
    {3081, "en_AU"},
    {4105, "en_CA"},
    {5129, "en_NZ"},
    {6153, "en_IE"},
    {7177, "en_ZA"},
    {8201, "en_JM"},
    {10249, "en_BZ"},
    {11273, "en_TT"},
    {12297, "en_ZW"},
    {13321, "en_PH"},
    {1025, "ar"},
    {2049, "ar_IQ"},
    {3073, "ar_EG"},
    {4097, "ar_LY"},
    {5121, "ar_DZ"},
    {6145, "ar_MA"},
    {7169, "ar_TN"},
    {8193, "ar_OM"},
    {9217, "ar_YE"},
    {10241, "ar_SY"},
    {11265, "ar_JO"},
    {12289, "ar_LB"},
    {13313, "ar_KW"},
    {14337, "ar_AE"},
    {15361, "ar_BH"},
    {16385, "ar_QA"},
    {1026, "bg"},
    {1027, "ca"},
    {1028, "zh_TW"},
    {2052, "zh_CN"},
    {3076, "zh_HK"},
    {4100, "zh_SG"},
    {5124, "zh_MO"},
    {1029, "cs"},
    {1030, "da"},
    {1031, "de"},
    {1031, "de_DE"},
    {2055, "de_CH"},
    {3079, "de_AT"},
    {4103, "de_LU"},
    {5127, "de_LI"},
    {1032, "el"},
    {1034, "es"},
    {2058, "es_MX"},
    {3082, "es_ES"},
    {4106, "es_GT"},
    {5130, "es_CR"},
    {6154, "es_PA"},
    {7178, "es_DO"},
    {8202, "es_VE"},
    {9226, "es_CO"},
    {10250, "es_PE"},
    {11274, "es_AR"},
    {12298, "es_EC"},
    {13322, "es_CL"},
    {14346, "es_UY"},
    {15370, "es_PY"},
    {16394, "es_BO"},
    {17418, "es_SV"},
    {18442, "es_HN"},
    {19466, "es_NI"},
    {20490, "es_PR"},
    {1035, "fi", "fi-FI"},
    {1036, "fr"},
    {1036, "fr_FR"},
    {2060, "fr_BE"},
    {3084, "fr_CA"},
    {4108, "fr_CH"},
    {5132, "fr_LU"},
    {6156, "fr_MC"},
    {1037, "he"},
    {1038, "hu"},
    {1039, "is"},
    {1040, "it"},
    {2064, "it_CH"},
    {1041, "ja"},
    {1041, "ja_JP"},
    {1042, "ko"},
    {1043, "nl"},
    {2067, "nl_BE"},
    {1044, "nb"},
    {2068, "nn_NO", "nn"},
    {1045, "pl"},
    {1046, "pt_BR"},
    {2070, "pt_PT"},
    {1048, "ro"},
    {1049, "ru"},
    {1049, "ru_RU"},
    {1050, "hr"},
    {2074, "sr_CS", "sr-Latn-CS"},
    {3098, "sr_RS", "sr-Latn-RS"},
    {1051, "sk"},
    {1052, "sq"},
    {1053, "sv"},
    {2077, "sv_FI"},
    {1054, "th"},
    {1055, "tr"},
    {1056, "ur"},
    {2080, "ur_PK"},
    {1057, "id"},
    {1058, "uk"},
    {1059, "be"},
    {1060, "sl"},
    {1061, "et"},
    {1062, "lv"},
    {1063, "lt"},
    {1065, "fa"},
    {1066, "vi"},
    {1067, "hy"},
    {1068, "az"},
    {1069, "eu"},
    {1071, "mk"},
    {1078, "af"},
    {1079, "ka"},
    {1080, "fo"},
    {1081, "hi"},
    {1086, "ms"},
    {2110, "ms_BN"},
    {1087, "kk"},
    {1088, "ky"},
    {1089, "sw"},
    {1091, "uz", "uz-Latn-UZ"},
    {1092, "tt"},
    {1093, "bn"},
    {1094, "pa"},
    {1095, "gu"},
    {1096, "or"},
    {1097, "ta"},
    {1098, "te"},
    {1099, "kn"},
    {1100, "ml"},
    {1101, "as"},
    {1102, "mr"},
    {1103, "sa"},
    {1104, "mn"},
    {1110, "gl"},
    {1111, "kok"},
    {1114, "syr"},
    {1125, "dv"},
};

QString cultureName(const WindowsLanguageRow& row)
{
    return row.culture ? QString::fromLatin1(row.culture)
                       : QString::fromLatin1(row.locale).replace(QLatin1Char('_'), QLatin1Char('-'));
}

QByteArray selectedLangId()
{
    CRConfig* config = GetEngineConfig();
    if (!config) return {};
    char buffer[kConfigTextCapacity] = {};
    const uint32_t length = config->GetBlob(ConfigBlob::SelectedLangId, buffer, sizeof buffer);
    // The length is capped at one less than the buffer, so a larger reported length cannot lead to
    // reading past it.
    return QByteArray(buffer, static_cast<int>(std::min<uint32_t>(length, sizeof buffer - 1)));
}

const UiLocale kEnglish{kUiLanguageEnglish, 0};

bool isLocaleName(const QString& name) { return QLocale(name).language() != QLocale::C; }

// Takes the pointer by reference and clears it, so a second call does nothing and no member keeps
// a deleted translator.
void removeTranslator(QTranslator*& translator)
{
    if (!translator) return;
    // At exit the application may be gone already (nothing is installed
    // then).
    if (QCoreApplication::instance()) QCoreApplication::removeTranslator(translator);
    delete translator;
    translator = nullptr;
}

}  // namespace

CLanguageList::CLanguageList(const QString& resourceDir, const QByteArray& selected)
{
    m_names.append(kEnglish.name());
    const QStringList entries = QDir(resourceDir).entryList();
    for (const QString& entry : entries) {
        const QLocale locale(entry);
        if (locale.language() == QLocale::C) continue;
        // Folder names are brought to Qt's full form: "de" is listed as "de_DE", and folders "de"
        // and "de_DE" make one entry.
        const QString name = locale.name();
        if (!m_names.contains(name)) m_names.append(name);
    }
    if (!selected.isEmpty()) {
        QString name = QString::fromLatin1(selected);
        // The stored name gets the same form as the list's names; otherwise a stored "de" would
        // miss "de_DE". A name not in the list is dropped and the first name is used.
        if (isLocaleName(name)) name = QLocale(name).name();
        if (m_names.contains(name)) m_startName = name;
    }
    if (m_startName.isEmpty()) m_startName = m_names.isEmpty() ? QStringLiteral("en") : m_names.first();
    m_startName = QLocale(m_startName).name();
}

namespace {
// Holds the process-wide list behind a pointer so that rebuild can replace it. Replacing deletes
// the old list, so references from instance() must not be kept across a rebuild.
std::unique_ptr<CLanguageList>& listSlot()
{
    static std::unique_ptr<CLanguageList> list;
    return list;
}
}  // namespace

CLanguageList& CLanguageList::instance()
{
    std::unique_ptr<CLanguageList>& list = listSlot();
    if (!list) list = std::make_unique<CLanguageList>(kLanguageDir, selectedLangId());
    return *list;
}

void CLanguageList::rebuild() { listSlot() = std::make_unique<CLanguageList>(kLanguageDir, selectedLangId()); }

CLanguageManager& CLanguageManager::instance()
{
    static CLanguageManager manager;
    return manager;
}

CLanguageManager::CLanguageManager() = default;

CLanguageManager::~CLanguageManager()
{
    delete m_group;
    removeTranslator(m_programTranslator);
    removeTranslator(m_qtTranslator);
}

UiLocale uiLocaleFromName(const QString& name)
{
    const QLocale locale(name);
    if (locale.language() == QLocale::C) return kEnglish;
    return UiLocale::fromQLocale(locale);
}

// The two files fall back separately: for "de_AT" the program's texts may come from the "de_AT"
// folder and Qt's from "de". Both paths are set even if neither file exists, and only the
// program's file decides the result.
bool translationFilesFor(const UiLocale& locale, TranslationFiles& files)
{
    const QString name = locale.name();
    const QString language = name.section(QLatin1Char('_'), 0, 0);
    files.program.setFile(kLanguageDir + QLatin1Char('/') + name + QStringLiteral("/translation"));
    files.qt.setFile(kLanguageDir + QLatin1Char('/') + name + QStringLiteral("/qt_translation"));
    if (!files.program.exists())
        files.program.setFile(kLanguageDir + QLatin1Char('/') + language + QStringLiteral("/translation"));
    if (!files.qt.exists())
        files.qt.setFile(kLanguageDir + QLatin1Char('/') + language + QStringLiteral("/qt_translation"));
    return files.program.exists();
}

namespace {
// English is offered even without a file: installTranslators reaches it by removing the program
// translator.
bool offered(const UiLocale& locale)
{
    TranslationFiles files;
    return locale.isEnglish() || translationFilesFor(locale, files);
}
}  // namespace

QList<UiLocale> availableUiLocales(const CLanguageList& list)
{
    QList<UiLocale> result;
    for (const QString& name : list.names()) {
        const UiLocale locale = uiLocaleFromName(name);
        if (offered(locale)) result.append(locale);
    }
    return result;
}

QList<UiLocale> availableUiLocales() { return availableUiLocales(CLanguageList::instance()); }

// The start name may come from a folder without a program translation, so it is checked here. The
// other names follow in list order, and English is the answer when none is offered.
UiLocale chooseStartUiLocale(const CLanguageList& list)
{
    const UiLocale start = uiLocaleFromName(list.startName());
    if (offered(start)) return start;
    for (const QString& name : list.names()) {
        const UiLocale locale = uiLocaleFromName(name);
        if (offered(locale)) return locale;
    }
    return kEnglish;
}

UiLocale chooseStartUiLocale() { return chooseStartUiLocale(CLanguageList::instance()); }

// A translation beside the program ends the search. m_available is then not filled, so the
// language menu gets no entries from here, and files.qt stays unset, so no Qt translation is
// installed.
void installStartupTranslations(CLanguageManager& manager, const QString& programFile)
{
    TranslationFiles files;
    // replaceExtension writes Windows separators; the file system here
    // takes "/".
    files.program.setFile(
        replaceExtension(programFile, QStringLiteral("qm")).replace(QLatin1Char('\\'), QLatin1Char('/')));
    if (!files.program.exists()) {
        manager.m_available = availableUiLocales();
        const UiLocale start = chooseStartUiLocale();
        if (!start.isEnglish()) translationFilesFor(start, files);
    }
    // For an English start no file has been looked up, so nothing is installed, and the manager's
    // current locale, Qt's default locale and the engine language stay as they were.
    if (files.program.exists()) installTranslators(manager, files);
}

void installStartupTranslations()
{
    installStartupTranslations(CLanguageManager::instance(), QCoreApplication::applicationFilePath());
}

void installTranslators(CLanguageManager& manager, const TranslationFiles& files)
{
    UiLocale locale = kEnglish;
    if (files.program.exists()) {
        auto translator = std::make_unique<QTranslator>();
        // Loaded into a new object first: on failure the return comes before the old translator,
        // the locale or the engine has been touched.
        if (!translator->load(files.program.filePath())) return;
        removeTranslator(manager.m_programTranslator);
        manager.m_programTranslator = translator.release();
        QCoreApplication::installTranslator(manager.m_programTranslator);
        // The file names its own locale through the entry "en" in the context "lang". The path
        // cannot serve for that, since a file beside the program has no locale folder. A missing
        // entry gives English through uiLocaleFromName.
        locale = uiLocaleFromName(manager.m_programTranslator->translate("lang", "en"));
    } else {
        removeTranslator(manager.m_programTranslator);
    }
    removeTranslator(manager.m_qtTranslator);
    if (files.qt.exists()) {
        manager.m_qtTranslator = new QTranslator;
        // If loading fails, the object stays in m_qtTranslator without being installed; the next
        // removeTranslator deletes it.
        if (manager.m_qtTranslator->load(files.qt.filePath()))
            QCoreApplication::installTranslator(manager.m_qtTranslator);
    }
    QLocale::setDefault(locale.toQLocale());
    manager.m_current = locale;
    SetEngineLanguage(locale.engineLanguage());
    RefreshCrashTexts(GetCrashBuffer());
}

// Accepts both spellings: "sr_RS" and "sr-Latn-RS" give 3098. There is no fallback to the bare
// language, so "de_BE" finds no row and gives 1033, not the 1031 of "de".
uint16_t windowsLanguageId(const QString& name)
{
    for (const WindowsLanguageRow& row : kWindowsLanguageTable)
        if (name == cultureName(row) || name == QLatin1String(row.locale)) return row.langId;
    return kWindowsLanguageTable[0].langId;
}

void writeRegistryLanguage(const QString& name)
{
    // Widened to a DWORD because the value is written from memory with this variable's size, and
    // REG_DWORD data is four bytes long.
    const DWORD langId = windowsLanguageId(name);
    const QByteArray root = brandingText(6).toLocal8Bit();
    CARegKey key;
    if (!key.OpenA(HKEY_CURRENT_USER, root.constData(), kRegKeyWrite | kRegKeyCreate, nullptr)) return;
    key.SetValueA("Language", &langId, sizeof langId, REG_DWORD);
}

bool storeLanguageChoice(const QString& name)
{
    if (name.isEmpty()) return false;
    if (!CLanguageList::instance().names().contains(name, Qt::CaseInsensitive)) return false;
    CRConfig* config = GetEngineConfig();
    if (!config) return false;
    // One byte is left for a terminator, which matches the most that selectedLangId reads back.
    const QByteArray text = name.toLatin1().left(static_cast<int>(kConfigTextCapacity - 1));
    config->SetBlob(ConfigBlob::SelectedLangId, text.constData(), static_cast<uint32_t>(text.size()));
    writeRegistryLanguage(name);
    // The result tells only about the saved configuration; the registry write came earlier and
    // reports nothing.
    return config->Save();
}

bool selectUiLocale(const UiLocale& locale) { return storeLanguageChoice(locale.name()); }

QMenu* buildLanguageMenu(CLanguageManager& manager, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    if (!manager.m_group) {
        // The group has no parent and the actions are kept in m_actions, so they outlive a menu
        // and are added to the next one. Exclusivity moves the check mark when another entry is
        // picked.
        manager.m_group = new QActionGroup(nullptr);
        manager.m_group->setExclusive(true);
    }
    for (int i = 0; i < manager.m_available.size(); ++i) {
        const UiLocale& locale = manager.m_available.at(i);
        QString text;
        TranslationFiles files;
        if (translationFilesFor(locale, files)) {
            QTranslator translator;
            // Read through a temporary translator that is never installed, so each language can
            // show the name from its own file while another is active.
            if (translator.load(files.program.filePath())) text = translator.translate("lang", "lang_English");
        }
        if (text.isEmpty()) text = QLocale::languageToString(locale.toQLocale().language());
        const QString key = locale.name();
        CDoubleAction* action = manager.m_actions.value(key);
        if (!action) {
            action = new CDoubleAction(manager.m_group);
            action->setIcon(CFileIconProvider::instance().languageIcon(locale, QStringLiteral("language_flag")));
            action->setText(text);
            manager.m_actions.insert(key, action);
            // An index into m_available, which is assigned only in installStartupTranslations.
            // Changing that list later would leave reused actions pointing at other languages.
            action->setData(i);
            action->setCheckable(true);
            action->setChecked(sameUiLanguage(manager.m_current, locale));
        }
        menu->addAction(action);
    }
    return menu;
}

bool onLanguageAction(CLanguageManager& manager, QAction* action)
{
    if (!action) return false;
    bool isInt = false;
    const int index = action->data().toInt(&isInt);
    if (!isInt || index < 0 || index >= manager.available().size()) return false;
    const UiLocale target = manager.available().at(index);
    if (sameUiLanguage(manager.current(), target)) return false;
    // The choice is stored before the switch, so a language that cannot be saved is not activated.
    if (!selectUiLocale(target)) return false;
    TranslationFiles files;
    // The result is not needed: for English without a file, installTranslators finds none and
    // removes the current translators.
    translationFilesFor(target, files);
    installTranslators(manager, files);
    return true;
}

QString currentUiLocaleName() { return CLanguageManager::instance().current().name(); }

// Folder "de" under "/app" gives "/app/de/" plus the file name; an empty folder leaves out that
// level. A separator of either kind at the end of programFolder is not doubled.
QString helpFilePathFor(const QString& folder, const QString& programFolder)
{
    QString path = programFolder;
    if (!path.endsWith(QLatin1Char('/')) && !path.endsWith(QLatin1Char('\\'))) path += QLatin1Char('/');
    if (!folder.isEmpty()) path += folder + QLatin1Char('/');
    return path + QStringLiteral("Quillhelp") + QLatin1Char('.') + QStringLiteral("chm");
}

QString helpFilePathFor(const QString& folder)
{
    return helpFilePathFor(folder, QCoreApplication::applicationDirPath());
}

QString helpFilePath(const QString& localeName, const QString& programFolder)
{
    if (!localeName.isEmpty()) {
        // For "de_AT" the order is "de_AT", "de", "en"; for "en_US" the "en" folder is just tested
        // twice.
        for (const QString& folder : {localeName, localeName.section(QLatin1Char('_'), 0, 0), QStringLiteral("en")}) {
            const QString path = helpFilePathFor(folder, programFolder);
            if (QFileInfo::exists(path)) return path;
        }
    }
    return helpFilePathFor(QString(), programFolder);
}

QString helpFilePath() { return helpFilePath(currentUiLocaleName(), QCoreApplication::applicationDirPath()); }
