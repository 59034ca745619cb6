/*
 * Tests where the settings file lies, which keys a remembered path writes, and how a stored
 * provider id leads back to a provider. The settings object is shared by the whole process, so the
 * fixture empties its store before and after each test. FileKeys() reads the file through a second
 * reader to see what was really written. The shell folder test does without the drive array; it
 * changes the registry and the entry points instead, and undoes both in its own teardown.
 */
#include "gui/vfs/program_settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>

#include "engine/runtime/reg_key.h"
#include "gui/app/shell_folders.h"
#include "gui/tasks/tests/drive_test_fixture.h"
#include "gui/vfs/irvfs_data_provider.h"
#include "platform/win32/module_api.h"

namespace {

QString Env(const char* name) { return QString::fromLocal8Bit(qgetenv(name)); }

// The keys of the settings file as another reader sees them.
QStringList FileKeys()
{
    // Written values may still be held in memory; without the sync the second reader could see an
    // older file.
    settings::ProgramSettings::shared()->store().sync();
    QSettings reader(settingsFilePath(), QSettings::IniFormat);
    QStringList keys = reader.allKeys();
    // Sorted so that the expected lists can be fixed. Upper case comes first, which puts "Local
    // Computer" before "providerId" below.
    keys.sort();
    return keys;
}

class ProgramSettingsTest : public drive_fixture::DriveArrayTest {
protected:
    void SetUp() override
    {
        DriveArrayTest::SetUp();
        settings::ProgramSettings::shared()->store().clear();
        // Made directly and not looked up in the drive list, so a test can store its paths while
        // the list has no local computer.
        local = vfs::makeEngineProvider(vfs::ComputerRef{vfs::ComputerRef::OsFileSystem, nullptr, -1});
    }
    void TearDown() override
    {
        settings::ProgramSettings::shared()->store().clear();
        DriveArrayTest::TearDown();
    }
    ProviderPtr local;
};

TEST_F(ProgramSettingsTest, TheSettingsFileLiesInTheApplicationDataFolder)
{
    EXPECT_EQ(settingsFilePath(), Env("XDG_DATA_HOME") + QStringLiteral("/Vellmarch/Quillery/settings.ini"));
    EXPECT_EQ(settingsFolderPath(), Env("HOME") + QStringLiteral("/Documents/Vellmarch/Quillery"));
    EXPECT_EQ(settingsFolderText(), settingsFolderPath());
    settings::ProgramSettings::shared()->setValue(QStringLiteral("log.enabled"), QStringLiteral("1"));
    EXPECT_EQ(FileKeys(), QStringList{QStringLiteral("log.enabled")});
    EXPECT_TRUE(QFile::exists(settingsFilePath()));
    EXPECT_EQ(settings::ProgramSettings::shared()->value(QStringLiteral("log.enabled")), QStringLiteral("1"));
    // QString() equals any empty string, so this asks only for an empty value, not a null one.
    EXPECT_EQ(settings::ProgramSettings::shared()->value(QStringLiteral("absent")), QString());
}

TEST_F(ProgramSettingsTest, SetPathWritesTwoKeysAndLastPathThree)
{
    auto settings = settings::ProgramSettings::shared();
    // Kind 6 stores under "scan_information". The place is split into the provider's id and the
    // path within it, and both are needed to find it again.
    settings->setPath(6, VirtualPath::make(local, QStringLiteral("/srv/scans")));
    EXPECT_EQ(FileKeys(), (QStringList{QStringLiteral("path.scan_information.providerId"),
                                       QStringLiteral("path.scan_information.providerPath")}));
    EXPECT_EQ(settings->value(QStringLiteral("path.scan_information.providerId")), QStringLiteral("Local Computer"));
    settings->store().clear();
    // A last path has a third key that ends in the provider's id, so that each computer can keep
    // its own last path beside the one used most recently.
    settings->setLastPath(3, VirtualPath::make(local, QStringLiteral("/var/log/q.log")));
    EXPECT_EQ(FileKeys(), (QStringList{QStringLiteral("last_path.program_log.Local Computer"),
                                       QStringLiteral("last_path.program_log.providerId"),
                                       QStringLiteral("last_path.program_log.providerPath")}));
    QString id = QStringLiteral("Local Computer");
    QString path;
    ASSERT_TRUE(settings->readLastPath(3, id, path));
    EXPECT_EQ(path, QStringLiteral("/var/log/q.log"));
    // The id works both ways: a given one selects that computer's path, and an empty one is filled
    // in with the computer used last.
    id.clear();
    ASSERT_TRUE(settings->readLastPath(3, id, path));
    EXPECT_EQ(id, QStringLiteral("Local Computer"));
    settings->writeLastPath(13, QStringLiteral("host"), QStringLiteral("C:/x.txt"));  // saved under the save name
    EXPECT_EQ(settings->value(QStringLiteral("last_path.hexview_hex_file.host")), QStringLiteral("C:/x.txt"));
}

TEST_F(ProgramSettingsTest, KindsWithoutDescriptorTouchNothing)
{
    auto settings = settings::ProgramSettings::shared();
    // The getters must fail and the setters must write nothing for these kinds; the FileKeys()
    // check at the end covers all of the calls at once.
    for (int kind : {0, 17, -1}) {
        settings->setPath(kind, VirtualPath::make(local, QStringLiteral("/x")));
        settings->writeLastPath(kind, QStringLiteral("a"), QStringLiteral("/x"));
        QString id, path;
        EXPECT_FALSE(settings->readLastPath(kind, id, path));
        EXPECT_FALSE(settings->path(kind));
    }
    // Kind 6 is valid, so here it is the null place and the place without a provider that must
    // keep anything from being written.
    settings->setPath(6, VirtualPathPtr());
    settings->setLastPath(6, VirtualPath::make(ProviderPtr(), QStringLiteral("/x")));
    EXPECT_TRUE(FileKeys().isEmpty());
}

TEST_F(ProgramSettingsTest, RememberedPlacesNeedTheirProvider)
{
    auto settings = settings::ProgramSettings::shared();
    settings->setPath(6, VirtualPath::make(local, QStringLiteral("/srv/scans")));
    EXPECT_FALSE(settings->path(6));  // no local computer in the drive list: no provider has the id
    // The name must equal the stored id. The place is not written again: the id is looked up when
    // path() is called, so the same stored keys now give a result.
    ASSERT_EQ(add({8, u"Local Computer", {}, {}, -1, -1, 1}), 0);
    VirtualPathPtr place = settings->path(6);
    ASSERT_TRUE(place);
    EXPECT_EQ(virtualPathString(place), QStringLiteral("/srv/scans"));
    EXPECT_EQ(place->provider()->id(), QStringLiteral("Local Computer"));
    // Writing does not ask whether the computer exists; only reading back does. This also makes
    // gone-host the computer used last, which is what the empty id below selects.
    settings->writeLastPath(6, QStringLiteral("gone-host"), QStringLiteral("C:/a"));
    EXPECT_FALSE(settings->lastPath(6, QString()));                         // its computer is not there
    EXPECT_FALSE(settings->lastPath(6, QStringLiteral("Local Computer")));  // nothing used there yet
    settings->writeLastPath(6, QStringLiteral("Local Computer"), QStringLiteral("/tmp"));
    EXPECT_EQ(virtualPathString(settings->lastPath(6, QStringLiteral("Local Computer"))), QStringLiteral("/tmp"));
}

constexpr char16_t kShellFoldersKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// The fallback test sets registry values and marks an entry point missing:
// both are process-wide, so they are put back after the test, whatever
// the test reached.
class ShellFolderPath : public ::testing::Test {
protected:
    void TearDown() override
    {
        CARegKey key;
        // Opened without the create flag, so nothing is made if the test stopped before it wrote
        // the key.
        if (key.OpenW(HKEY_CURRENT_USER, kShellFoldersKey, kRegKeyWrite, nullptr)) {
            key.DeleteValueW(u"AppData");
            key.DeleteValueW(u"Cache");
        }
        // The reset comes first, because the reload looks the entry points up again and would
        // otherwise still find one missing.
        ResetEntryPointOverridesForTest();
        stubs::CShellAPI::instance().reloadForTest();
    }
};

TEST_F(ShellFolderPath, FallsBackToTheRegistryWithoutTheShellEntryPoint)
{
    EXPECT_EQ(shellFolderPath(26), Env("XDG_DATA_HOME"));
    ASSERT_TRUE(SetEntryPointMissingForTest("shell32.dll", "SHGetFolderPathW", true));
    stubs::CShellAPI::instance().reloadForTest();
    EXPECT_EQ(stubs::CShellAPI::instance().getFolderPathW(), nullptr);
    // Only the wide entry point is missing. The narrow one is still there but is not used in its
    // place, as the empty path below shows.
    EXPECT_NE(stubs::CShellAPI::instance().getFolderPathA(), nullptr);
    EXPECT_EQ(shellFolderPath(26), QString());  // no registry value yet
    {
        CARegKey key;
        ASSERT_TRUE(key.OpenW(HKEY_CURRENT_USER, kShellFoldersKey, kRegKeyWrite | kRegKeyCreate, nullptr));
        const std::u16string appData = u"D:\\Profiles\\user\\";
        // The size is in bytes and includes the closing zero: 17 characters give (17 + 1) * 2 =
        // 36.
        ASSERT_TRUE(key.SetValueW(u"AppData", appData.c_str(), DWORD((appData.size() + 1) * 2), REG_SZ));
        const std::u16string cache = u"D:\\Cache";
        ASSERT_TRUE(key.SetValueW(u"Cache", cache.c_str(), DWORD((cache.size() + 1) * 2), REG_SZ));
    }
    // Backslashes become "/" and the final separator of the value is kept; "D:\Cache" below has
    // none and gets none.
    EXPECT_EQ(shellFolderPath(26), QStringLiteral("D:/Profiles/user/"));
    EXPECT_EQ(settingsFilePath(),
              QStringLiteral("D:/Profiles/user/Vellmarch/Quillery/settings.ini"));  // no second separator
    EXPECT_EQ(shellFolderPath(32), QStringLiteral("D:/Cache"));
    EXPECT_EQ(shellFolderPath(99), QString());                               // a number without a value name
    EXPECT_EQ(settingsFolderPath(), QStringLiteral("/Vellmarch/Quillery"));  // no documents folder at all
    // The registry values are still set at this point, so the check below also shows that the
    // shell's answer goes before them.
    ResetEntryPointOverridesForTest();
    stubs::CShellAPI::instance().reloadForTest();
    EXPECT_EQ(shellFolderPath(26), Env("XDG_DATA_HOME"));
}

}  // namespace
