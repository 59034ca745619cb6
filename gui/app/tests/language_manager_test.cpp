#include "gui/app/language_manager.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <QMenu>
#include <QResource>
#include <QTranslator>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/objects/engine_config.h"
#include "engine/runtime/message_texts.h"
#include "engine/runtime/reg_key.h"
#include "gui/testing/grab.h"

namespace {

const char* const kResources = QM_TEST_TRANSLATIONS_DIR "/test_resources.rcc";
const char* const kGermanQm = QM_TEST_TRANSLATIONS_DIR "/de.qm";
const UiLocale kGerman{42, 82};
const UiLocale kEnglishUs{31, 225};  // en_US, the list's English

QString scratch(const QString& name)
{
    const QString path = QString::fromLocal8Bit(qgetenv("TEST_TMPDIR")) + QStringLiteral("/language/") + name;
    QDir().mkpath(path);
    return path;
}

void setSelectedLangId(const QByteArray& text)
{
    ASSERT_TRUE(GetEngineConfig()->SetBlob(ConfigBlob::SelectedLangId, text.constData(), uint32_t(text.size())));
    CLanguageList::rebuild();
}

QByteArray selectedLangId()
{
    char buffer[kConfigTextCapacity] = {};
    const uint32_t length = GetEngineConfig()->GetBlob(ConfigBlob::SelectedLangId, buffer, sizeof buffer);
    return QByteArray(buffer, int(length));
}

DWORD registryLanguage()
{
    CARegKey key;
    if (!key.OpenA(HKEY_CURRENT_USER, "Software\\Vellmarch", 0, nullptr)) return 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    return key.QueryValueA("Language", &value, &size, REG_DWORD) ? value : 0;
}

// Every case starts and ends in English with no stored choice; `german`
// registers the test resources, whose folder de holds a German program
// translation besides the flag pictures.
class LanguageTest : public ::testing::Test {
protected:
    void useGermanResources()
    {
        ASSERT_TRUE(QResource::registerResource(QLatin1String(kResources)));
        m_registered = true;
        CLanguageList::rebuild();
    }
    // Installing a language also makes its locale the process's default,
    // which number and date texts of later tests read: it is put back.
    void SetUp() override
    {
        m_locale = QLocale();
        setSelectedLangId(QByteArray());
    }
    void TearDown() override
    {
        installTranslators(manager, TranslationFiles{});
        QLocale::setDefault(m_locale);
        if (m_registered) QResource::unregisterResource(QLatin1String(kResources));
        setSelectedLangId(QByteArray());
    }

    CLanguageManager manager;
    bool m_registered = false;
    QLocale m_locale;
};

TEST_F(LanguageTest, FlagFoldersAloneOfferOnlyEnglish)
{
    const QStringList expected = {"en_US", "de_DE", "es_ES", "fr_FR", "ja_JP", "ko_KR", "ru_RU", "zh_CN"};
    EXPECT_EQ(CLanguageList::instance().names(), expected);
    EXPECT_EQ(CLanguageList::instance().startName(), QStringLiteral("en_US"));
    installStartupTranslations(manager, scratch("none") + QStringLiteral("/quillmend"));
    ASSERT_EQ(manager.available().size(), 1);
    EXPECT_EQ(manager.available().first(), kEnglishUs);
    EXPECT_EQ(manager.programTranslator(), nullptr);
    EXPECT_EQ(manager.qtTranslator(), nullptr);
    EXPECT_EQ(manager.current(), (UiLocale{31, 0}));
    EXPECT_EQ(manager.current().name(), QStringLiteral("en_US"));
    EXPECT_EQ(currentUiLocaleName(), QStringLiteral("en_US"));
}

TEST_F(LanguageTest, FileBesideTheProgramIsUsedAlone)
{
    useGermanResources();
    const QString folder = scratch("beside");
    QFile::remove(folder + QStringLiteral("/quillmend.qm"));
    ASSERT_TRUE(QFile::copy(QLatin1String(kGermanQm), folder + QStringLiteral("/quillmend.qm")));
    installStartupTranslations(manager, folder + QStringLiteral("/quillmend.exe"));
    ASSERT_NE(manager.programTranslator(), nullptr);
    EXPECT_EQ(manager.current(), kGerman);
    EXPECT_EQ(QLocale().name(), QStringLiteral("de_DE"));
    EXPECT_EQ(GetEngineLanguage(), 42u + 82u * 65536u);
    EXPECT_TRUE(manager.available().isEmpty());  // no language menu
    EXPECT_EQ(QCoreApplication::translate("ogui", "E&xit"), QStringLiteral("&Beenden"));
}

TEST_F(LanguageTest, StoredChoiceStartsInTheResourceTranslation)
{
    useGermanResources();
    setSelectedLangId("de");
    EXPECT_EQ(CLanguageList::instance().startName(), QStringLiteral("de_DE"));
    TranslationFiles files;
    EXPECT_TRUE(translationFilesFor(kGerman, files));
    EXPECT_EQ(files.program.filePath(), QStringLiteral(":/Language/de/translation"));  // de_DE falls back to de
    EXPECT_EQ(files.qt.filePath(), QStringLiteral(":/Language/de/qt_translation"));
    EXPECT_FALSE(files.qt.exists());
    EXPECT_EQ(chooseStartUiLocale(), kGerman);
    installStartupTranslations(manager, scratch("none") + QStringLiteral("/quillmend"));
    EXPECT_EQ(manager.current(), kGerman);
    EXPECT_EQ(manager.qtTranslator(), nullptr);
    EXPECT_EQ(manager.available(), (QList<UiLocale>{kEnglishUs, kGerman}));
    EXPECT_EQ(currentUiLocaleName(), QStringLiteral("en_US"));  // the process-wide manager is untouched
}

TEST_F(LanguageTest, StoredChoiceThatIsNoLocaleStartsInEnglish)
{
    useGermanResources();
    for (const char* stored : {"not a locale", "xx", "es"}) {  // es: known, but without a translation
        SCOPED_TRACE(stored);
        setSelectedLangId(stored);
        EXPECT_EQ(chooseStartUiLocale(), kEnglishUs);
        installStartupTranslations(manager, scratch("none") + QStringLiteral("/quillmend"));
        EXPECT_EQ(manager.programTranslator(), nullptr);
        EXPECT_EQ(manager.current(), (UiLocale{31, 0}));
    }
}

TEST_F(LanguageTest, UnloadableProgramTranslationChangesNothing)
{
    const QString bad = scratch("bad") + QStringLiteral("/broken.qm");
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("not a translation");
    file.close();
    TranslationFiles german;
    german.program.setFile(QLatin1String(kGermanQm));
    installTranslators(manager, german);
    QTranslator* installed = manager.programTranslator();
    ASSERT_NE(installed, nullptr);
    TranslationFiles broken;
    broken.program.setFile(bad);
    installTranslators(manager, broken);
    EXPECT_EQ(manager.programTranslator(), installed);
    EXPECT_EQ(manager.current(), kGerman);
    // An unloadable Qt translation stays in its slot uninstalled.
    TranslationFiles qtBroken;
    qtBroken.qt.setFile(bad);
    installTranslators(manager, qtBroken);
    EXPECT_EQ(manager.programTranslator(), nullptr);
    ASSERT_NE(manager.qtTranslator(), nullptr);
    EXPECT_TRUE(manager.qtTranslator()->isEmpty());
    EXPECT_EQ(manager.current(), (UiLocale{31, 0}));
    EXPECT_EQ(GetEngineLanguage(), 31u);
}

TEST(WindowsLanguage, RegistryValueReadsBack)
{
    const struct {
        const char* name;
        DWORD langId;
    } cases
        [] =
            {
                {"de_DE", 1031}, {"zh_CN", 2052}, {"ja_JP", 1041},      {"ko_KR", 1033},
                {"en", 1033},    {"de-AT", 3079}, {"sr-Latn-CS", 2074}, {"sr_CS", 2074},
                {"nn", 2068},    {"fi-FI", 1035}, {"fi_FI", 1033},  // the culture of fi is fi-FI; fi_FI matches no row
                {"DE_de", 1033},                                    // exact case only
                {"bogus", 1033}, {"", 1033},
            };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeRegistryLanguage(QLatin1String(c.name));
        EXPECT_EQ(registryLanguage(), c.langId);
    }
}

TEST_F(LanguageTest, StoringTheChoiceNeedsAKnownName)
{
    EXPECT_FALSE(storeLanguageChoice(QString()));
    EXPECT_FALSE(storeLanguageChoice(QStringLiteral("xx_YY")));
    EXPECT_EQ(selectedLangId(), QByteArray());
    writeRegistryLanguage(QStringLiteral("zh_CN"));
    EXPECT_TRUE(storeLanguageChoice(QStringLiteral("JA_jp")));  // found without regard to case
    EXPECT_EQ(selectedLangId(), QByteArray("JA_jp"));
    EXPECT_EQ(registryLanguage(), 1033u);  // but the table matches exactly
    EXPECT_TRUE(selectUiLocale(uiLocaleFromName(QStringLiteral("ja"))));
    EXPECT_EQ(selectedLangId(), QByteArray("ja_JP"));
    EXPECT_EQ(registryLanguage(), 1041u);
}

TEST(UiLocaleNames, NonLocaleNamesAreEnglish)
{
    EXPECT_EQ(uiLocaleFromName(QStringLiteral("de")), (UiLocale{42, 82}));
    EXPECT_EQ(uiLocaleFromName(QStringLiteral("zh_CN")).name(), QStringLiteral("zh_CN"));
    EXPECT_EQ(uiLocaleFromName(QStringLiteral("icons")), (UiLocale{31, 0}));
    EXPECT_EQ(uiLocaleFromName(QString()), (UiLocale{31, 0}));
    EXPECT_TRUE(sameUiLanguage(UiLocale{42, 0}, UiLocale{42, 14}));
    EXPECT_FALSE(sameUiLanguage(UiLocale{42, 82}, UiLocale{42, 14}));
}

TEST_F(LanguageTest, MenuSwitchesTheLanguage)
{
    useGermanResources();
    installStartupTranslations(manager, scratch("none") + QStringLiteral("/quillmend"));
    ASSERT_EQ(manager.available().size(), 2);
    QWidget parent;
    QMenu* menu = buildLanguageMenu(manager, &parent);
    EXPECT_EQ(menu->parent(), &parent);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("English"));  // no translation: Qt's English name
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Deutsch"));  // the translation's own name
    EXPECT_EQ(actions[0]->data(), QVariant(0));
    EXPECT_EQ(actions[1]->data(), QVariant(1));
    EXPECT_TRUE(actions[0]->isCheckable() && actions[0]->isChecked());
    EXPECT_FALSE(actions[1]->isChecked());
    EXPECT_FALSE(actions[1]->icon().isNull());
    EXPECT_TRUE(actions[0]->actionGroup()->isExclusive());
    menu->adjustSize();
    const QString shot = qm_testing::grabWidget(menu, QStringLiteral("language_menu"));
    EXPECT_FALSE(shot.isEmpty());

    EXPECT_FALSE(onLanguageAction(manager, nullptr));
    EXPECT_FALSE(onLanguageAction(manager, actions[0]));  // already English
    QAction stray;
    for (const QVariant& data : {QVariant(), QVariant(-1), QVariant(2), QVariant(QStringLiteral("one"))}) {
        stray.setData(data);
        EXPECT_FALSE(onLanguageAction(manager, &stray));
    }
    EXPECT_EQ(manager.current(), (UiLocale{31, 0}));

    actions[1]->trigger();
    EXPECT_TRUE(onLanguageAction(manager, actions[1]));
    EXPECT_EQ(manager.current(), kGerman);
    EXPECT_EQ(selectedLangId(), QByteArray("de_DE"));
    EXPECT_EQ(registryLanguage(), 1031u);
    EXPECT_EQ(QCoreApplication::translate("ogui", "E&xit"), QStringLiteral("&Beenden"));
    EXPECT_FALSE(onLanguageAction(manager, actions[1]));  // now current

    // A second menu reuses the actions unchanged.
    QMenu* again = buildLanguageMenu(manager, &parent);
    EXPECT_EQ(again->actions(), actions);
    EXPECT_TRUE(actions[1]->isChecked());
    EXPECT_TRUE(onLanguageAction(manager, actions[0]));
    EXPECT_EQ(manager.programTranslator(), nullptr);
    EXPECT_EQ(QCoreApplication::translate("ogui", "E&xit"), QStringLiteral("E&xit"));
}

TEST(HelpFile, LooksUpTheLanguageFoldersInOrder)
{
    const QString root = scratch("help");
    QDir(root).removeRecursively();
    const auto make = [&](const QString& folder) {
        QDir().mkpath(root + QLatin1Char('/') + folder);
        QFile file(root + QLatin1Char('/') + folder + QStringLiteral("/Quillhelp.chm"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    EXPECT_EQ(helpFilePath(QStringLiteral("de_DE"), root), root + QStringLiteral("/Quillhelp.chm"));  // unchecked
    make(QStringLiteral("en"));
    EXPECT_EQ(helpFilePath(QStringLiteral("de_DE"), root), root + QStringLiteral("/en/Quillhelp.chm"));
    make(QStringLiteral("de"));
    EXPECT_EQ(helpFilePath(QStringLiteral("de_DE"), root), root + QStringLiteral("/de/Quillhelp.chm"));
    make(QStringLiteral("de_DE"));
    EXPECT_EQ(helpFilePath(QStringLiteral("de_DE"), root), root + QStringLiteral("/de_DE/Quillhelp.chm"));
    EXPECT_EQ(helpFilePath(QString(), root), root + QStringLiteral("/Quillhelp.chm"));
    EXPECT_EQ(helpFilePathFor(QString(), QStringLiteral("X:\\Tools\\")), QStringLiteral("X:\\Tools\\Quillhelp.chm"));
    EXPECT_EQ(helpFilePathFor(QStringLiteral("de"), QStringLiteral("X:\\Tools")),
              QStringLiteral("X:\\Tools/de/Quillhelp.chm"));
    EXPECT_EQ(helpFilePathFor(QString(), QStringLiteral("/opt/q/")), QStringLiteral("/opt/q/Quillhelp.chm"));
    EXPECT_EQ(helpFilePathFor(QString()), QCoreApplication::applicationDirPath() + QStringLiteral("/Quillhelp.chm"));
}

// Task threads translate while the user-interface thread switches the
// translators back and forth; under ASan a translator deleted while still
// installed would be read after its release.
TEST_F(LanguageTest, TaskThreadsTranslateDuringSwitches)
{
    TranslationFiles german;
    german.program.setFile(QLatin1String(kGermanQm));
    std::atomic<bool> stop{false};
    std::atomic<int> germanSeen{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            while (!stop.load()) {
                const QString text = QCoreApplication::translate("ogui", "E&xit");
                if (text == QStringLiteral("&Beenden"))
                    ++germanSeen;
                else
                    EXPECT_EQ(text, QStringLiteral("E&xit"));
            }
        });
    for (int round = 0; round < 200; ++round) {
        installTranslators(manager, german);
        installTranslators(manager, TranslationFiles{});
    }
    installTranslators(manager, german);
    while (germanSeen.load() == 0) std::this_thread::yield();
    stop = true;
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(manager.current(), kGerman);
}

}  // namespace
