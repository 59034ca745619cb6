/*
 * Checks how the viewer picks its interface language, finds a language module on disk and shares
 * resource lookups between that module and the program. The first three tests call the parsing
 * functions directly. The fixture tests build a real folder tree, set the registry value and then
 * ask the CResourceLanguage singleton or the free resource functions. The singleton, the program
 * path and the registry outlive a test, so the fixture resets them on both sides. Within a test,
 * the folders and the language must be in place before the first question, because the answer is
 * kept until a reset.
 */
#include "viewer/app/resource_language.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdlib>
#include <string>

#include "engine/runtime/reg_key.h"
#include "platform/frame/ui_language_api.h"
#include "viewer/app/wait_dialog.h"

namespace {

// The text must end in a null, since no length is passed on.
QString Utf16(const char16_t* text) { return QString::fromUtf16(text); }

// A program folder of its own per test: "<folder>/quillview" and the
// language folders a case asks for, each holding the German module.
class ResourceLanguageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* root = std::getenv("TEST_TMPDIR");
        // The process ID and the test's name keep parallel runs and neighbouring tests out of each
        // other's folders.
        m_folder = QString::fromUtf8(root != nullptr ? root : "/tmp") + "/program-" + QString::number(getpid()) + "-" +
                   QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was cut short may have left this folder with modules in it, and those would
        // change what the search finds.
        QDir(m_folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_folder));
        // Opening for writing creates the file. It stays empty, as the tests need only its path
        // and the folder beside it.
        QFile program(m_folder + "/quillview");
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        SetProgramPathForTest(m_folder + "/quillview");
        ResetResourceLanguageForTest();
        SetUserUILanguageMissingForTest(false);
    }
    void TearDown() override
    {
        // The value lives in the user's registry key and not in m_folder, so removing the folder
        // would leave it for the next test.
        SetLanguage(-1);
        ResetResourceLanguageForTest();
        SetProgramPathForTest(QString());
        SetUserUILanguageMissingForTest(false);
        QDir(m_folder).removeRecursively();
    }

    // "Language" under Software\Vellmarch; -1 removes it.
    static void SetLanguage(int64_t value)
    {
        // The parameter is wider than a DWORD so that -1 can mean removal while values such as
        // 0xFFFF stay storable. A failed ASSERT leaves only this helper, and the calling test runs
        // on.
        CARegKey key;
        ASSERT_TRUE(key.OpenCreateW(HKEY_CURRENT_USER, u"Software\\Vellmarch", true));
        if (value < 0) {
            // The result is ignored because the value may not exist, as when a test never set one.
            key.DeleteValueW(u"Language");
            return;
        }
        const uint32_t dword = uint32_t(value);
        ASSERT_TRUE(key.SetValueW(u"Language", &dword, 4, REG_DWORD));
    }

    void AddModuleFolder(const QString& name)
    {
        ASSERT_TRUE(QDir().mkpath(m_folder + "/" + name));
        // QFile::copy does not overwrite, so adding the same folder name twice without clearing
        // m_folder fails the test.
        ASSERT_TRUE(
            QFile::copy(QStringLiteral(QM_VIEWER_TEST_LANGUAGE_MODULE), m_folder + "/" + name + "/quillview.rcc"));
    }

    std::u16string ProgramPath() const { return (m_folder + "/quillview").toStdU16String(); }

    // Has no trailing slash; users add "/" themselves.
    QString m_folder;
};

TEST(ResourceLanguageNames, FolderNamesGiveTheirLcid)
{
    struct Case {
        const char16_t* name;
        uint16_t lcid;
    };
    // Two forms count: a decimal LCID and a locale name in either letter case. Three digits are
    // too few, so "103" gives 0. 99999 is accepted, and 99999 - 65536 leaves 34463. An unknown
    // region gives 0 and does not fall back to its language: "de-CHX" is not read as "de".
    const Case cases[] = {
        {u"1031", 1031}, {u"10310", 10310}, {u"103", 0},           {u"1033x", 0},
        {u"0000", 0},    {u"99999", 34463},  // cut to 16 bits
        {u"e", 1033},    {u"de", 1031},     {u"DE-ch", 2055},      {u"de-CHX", 0},
        {u"zz", 0},      {u"", 0},          {u"sr-Latn-RS", 3098}, {u"12345678901234", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseLanguageFolderName(c.name), c.lcid) << Utf16(c.name).toStdString();
}

TEST(ResourceLanguageNames, ModuleNamesFollowTheProgramFile)
{
    // The directory is dropped. A missing extension becomes .rcc, .EXE is replaced whatever its
    // case, and another extension such as .bin stays as it is.
    EXPECT_EQ(LanguageModuleName("/opt/q/quillview"), "quillview.rcc");
    EXPECT_EQ(LanguageModuleName("/opt/q/QuillView.EXE"), "QuillView.rcc");
    EXPECT_EQ(LanguageModuleName("/opt/q/viewer.bin"), "viewer.bin");
}

TEST(ResourceLanguageNames, TheSystemLanguageIsTheMessageLocale)
{
    struct Case {
        const char* locale;
        uint16_t lcid;
    };
    // The encoding after "." and the modifier after "@" do not matter. An unknown country falls
    // back to its language, so fr_XX gives 1036, while an unknown language, "C" and "POSIX" give
    // English.
    const Case cases[] = {{"de_CH.UTF-8", 2055}, {"de_DE@euro", 1031}, {"fr_XX.UTF-8", 1036}, {"C.UTF-8", 1033},
                          {"POSIX", 1033},       {"pt_BR", 1046},      {"xx_YY", 1033}};
    for (const Case& c : cases) EXPECT_EQ(LcidOfPosixLocale(c.locale), c.lcid) << c.locale;
}

TEST_F(ResourceLanguageTest, TheRegistryValueComesFirstThenTheSystemThenEnglish)
{
    SetLanguage(2055);
    EXPECT_EQ(CResourceLanguage::Instance().GetUILanguage(), 2055);
    SetLanguage(1031);
    // The new value 1031 is in the registry already, but the first answer holds until
    // ResetForTest.
    EXPECT_EQ(CResourceLanguage::Instance().GetUILanguage(), 2055) << "decided once";

    CResourceLanguage::Instance().ResetForTest();
    SetLanguage(0xFFFF);  // counts as no value
    EXPECT_EQ(CResourceLanguage::Instance().GetUILanguage(), LcidOfPosixLocale(std::getenv("LC_ALL")));
    CResourceLanguage::Instance().ResetForTest();
    // The registry still holds 0xFFFF here, so with the system language missing too, only the
    // English default is left.
    SetUserUILanguageMissingForTest(true);
    EXPECT_EQ(CResourceLanguage::Instance().GetUILanguage(), 1033);
}

TEST_F(ResourceLanguageTest, EnglishLoadsNothingAndSearchesNoFolder)
{
    AddModuleFolder("1033");
    AddModuleFolder("de");
    SetLanguage(1033);
    const std::u16string program = ProgramPath();
    // Two usable modules lie on disk, yet the instance passed in as the second argument comes back
    // unchanged.
    EXPECT_EQ(CResourceLanguage::Instance().LoadLanguageModule(program.c_str(), GetProgramResourceModule()),
              GetProgramResourceModule());
    EXPECT_TRUE(CResourceLanguage::Instance().Languages().empty()) << "no folder was listed";
}

TEST_F(ResourceLanguageTest, TheFoldersAreTriedInTheirOrder)
{
    struct Case {
        const char* what;
        std::vector<QString> folders;
        uint16_t lcid;
        QString chosen;  // folder of the module found; empty: none
    };
    // 2055 is 0x0807 and 1031 is 0x0407. The low ten bits, the primary language, are 7 in both, so
    // a lone "1031" folder serves a request for 2055. 2057 (0x0809) shares primary language 9 with
    // 1033 in the same way, but English is left out of that match.
    const Case cases[] = {
        // Candidates are the LCID, its locale name, then its language code.
        {"only de", {"de"}, 2055, "de"},
        {"de-CH before de", {"de", "de-CH"}, 2055, "de-CH"},
        {"2055 before de-CH", {"de-CH", "2055"}, 2055, "2055"},
        {"only 1031: same primary language", {"1031"}, 2055, "1031"},
        {"another language only", {"fr"}, 2055, ""},
        {"an English module is never loaded", {"1033"}, 2057, ""},
    };
    // The cases share one program folder and one singleton. Both are cleared each time, so neither
    // a module nor a folder list from an earlier case can decide the next.
    for (const Case& c : cases) {
        QDir(m_folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_folder));
        for (const QString& folder : c.folders) AddModuleFolder(folder);
        CResourceLanguage::Instance().ResetForTest();
        char16_t path[kLanguagePathChars];
        const std::u16string program = ProgramPath();
        const uint16_t found =
            CResourceLanguage::Instance().FindSatellitePath(program.c_str(), c.lcid, u"quillview.rcc", path);
        // A result of 1033 means that no module was found; path is not looked at then, as nothing
        // may have been written to it.
        if (c.chosen.isEmpty()) {
            EXPECT_EQ(found, 1033) << c.what;
        } else {
            EXPECT_NE(found, 1033) << c.what;
            EXPECT_EQ(Utf16(path), m_folder + "/" + c.chosen + "/quillview.rcc") << c.what;
        }
    }
    // The 1031 case: the folder list holds 1031 and 1033.
    QDir(m_folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(m_folder));
    AddModuleFolder("1031");
    // This name parses to no LCID and so must not show up in the list, whereas 1033 is listed
    // without having a folder.
    ASSERT_TRUE(QDir().mkpath(m_folder + "/notalanguage"));
    CResourceLanguage::Instance().ResetForTest();
    char16_t path[kLanguagePathChars];
    const std::u16string program = ProgramPath();
    // The result is the language of the folder that was found, 1031, and not the 2055 asked for.
    EXPECT_EQ(CResourceLanguage::Instance().FindSatellitePath(program.c_str(), 2055, u"quillview.rcc", path), 1031);
    EXPECT_EQ(CResourceLanguage::Instance().Languages(), (std::vector<uint16_t>{1031, 1033}))
        << "by primary language: German (7) before English (9)";
}

TEST_F(ResourceLanguageTest, ALoadedModuleServesItsResourcesAndTheProgramTheRest)
{
    AddModuleFolder("de");
    SetLanguage(1031);
    InitResourceLanguage();
    ASSERT_NE(PrimaryResourceInstance(), GetProgramResourceModule()) << "the module is loaded";
    const std::vector<HRESMODULE> order = ResourceInstances();
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], GetProgramResourceModule()) << "the program comes first";

    EXPECT_EQ(FindResourceInstance(131, RT_STRING), PrimaryResourceInstance());
    EXPECT_EQ(LoadResourceString(131), QStringLiteral("Nur im Sprachmodul."));
    // Only the program holds string 129: still found.
    EXPECT_EQ(FindResourceInstance(129, RT_STRING), GetProgramResourceModule());
    EXPECT_EQ(LoadResourceString(129), QStringLiteral("Viewer is analysing the selected file."));
    // Neither the module nor the program holds string 999, so the lookup ends in null and not in a
    // default instance.
    EXPECT_EQ(FindResourceInstance(999, RT_STRING), nullptr);
    // Template 202 is taken from the primary instance: the module's.
    const std::optional<DialogTemplate> layout = LoadWaitDialogTemplate();
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->caption, QStringLiteral("Vorschau wird vorbereitet..."));
    EXPECT_EQ(FindResourceInstanceByName(202, RT_DIALOG), PrimaryResourceInstance());
}

TEST_F(ResourceLanguageTest, ASiblingLanguagesModuleIsUsedOnlyThroughThePrimaryInstance)
{
    AddModuleFolder("1031");
    SetLanguage(2055);
    InitResourceLanguage();
    // The German module is loaded for 2055 through the shared primary language, so the misses
    // below come from the language tags and not from a failed load.
    ASSERT_NE(PrimaryResourceInstance(), GetProgramResourceModule());
    // Its resources are tagged 1031: lookups for 2055, 1033 and neutral miss.
    EXPECT_EQ(FindResourceInstance(131, RT_STRING), nullptr);
    // The lookup by name finds the program's English template, while LoadWaitDialogTemplate goes
    // straight to the primary instance and gets the German one. Routing the dialog through the
    // lookup would change its language here.
    EXPECT_EQ(FindResourceInstanceByName(202, RT_DIALOG), GetProgramResourceModule());
    const std::optional<DialogTemplate> layout = LoadWaitDialogTemplate();
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->caption, QStringLiteral("Vorschau wird vorbereitet..."));
}

TEST_F(ResourceLanguageTest, WithoutAModuleTheProgramsEnglishIsUsed)
{
    // German is asked for but no module folder was added, so the primary instance stays the
    // program itself.
    SetLanguage(1031);
    InitResourceLanguage();
    EXPECT_EQ(PrimaryResourceInstance(), GetProgramResourceModule());
    const std::optional<DialogTemplate> layout = LoadWaitDialogTemplate();
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->caption, QStringLiteral("Preparing for preview..."));
    EXPECT_EQ(layout->cx, 263);
    EXPECT_EQ(layout->cy, 57);
    // Stops the test before the next line dereferences the pointer, since Control can return null.
    ASSERT_NE(layout->Control(kWaitStopButtonId), nullptr);
    EXPECT_EQ(layout->Control(kWaitStopButtonId)->text, QStringLiteral("Stop"));
    EXPECT_EQ(layout->Control(kWaitTextId)->text, QStringLiteral("Analyzing the selected file."));
}

}  // namespace
