#include "platform/frame/resource_module_api.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QString>

#include <cstdlib>
#include <string>

#include <unistd.h>

#include "platform/frame/ui_language_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

namespace {

std::u16string Scratch(const char* name)
{
    const char* root = std::getenv("TEST_TMPDIR");
    return (QString::fromUtf8(root != nullptr ? root : "/tmp") + "/" + QString::number(getpid()) + "-" + name)
        .toStdU16String();
}

TEST(ResourceModuleApi, OnlyResourceFilesLoad)
{
    const std::u16string missing = Scratch("missing.rcc");
    SetLastError(0);
    EXPECT_EQ(LoadResourceModuleW(missing.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    const std::u16string garbage = Scratch("garbage.rcc");
    QFile file(QString::fromStdU16String(garbage));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("MZ this is no resource file");
    file.close();
    SetLastError(0);
    EXPECT_EQ(LoadResourceModuleW(garbage.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
    EXPECT_EQ(LoadResourceModuleW(nullptr), nullptr);

    EXPECT_FALSE(FreeResourceModule(GetProgramResourceModule())) << "the program's own stays";
    EXPECT_FALSE(FindResourceExW(nullptr, RT_STRING, 1, 1033));
    EXPECT_TRUE(LoadResourceBytes(GetProgramResourceModule(), RT_STRING, 65000, 1033).isEmpty());
    EXPECT_EQ(ResourceModuleRoot(GetProgramResourceModule()), QByteArray(":/program"));
}

TEST(UiLanguageApi, TheEntryCanBeMarkedMissing)
{
    ASSERT_NE(GetUserUILanguageEntry(), nullptr);
    EXPECT_EQ(GetUserUILanguageEntry()(), GetUserDefaultUILanguage());
    SetUserUILanguageMissingForTest(true);
    EXPECT_EQ(GetUserUILanguageEntry(), nullptr);
    SetUserUILanguageMissingForTest(false);
    // The tests run with LC_ALL=C.UTF-8.
    EXPECT_EQ(GetUserDefaultUILanguage(), 1033);
}

}  // namespace
