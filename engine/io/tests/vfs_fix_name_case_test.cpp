#include "engine/io/vfs_fix_name_case.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/io/tests/vfs_test_support.h"

namespace {

using vfs_test::TempFolder;
using vfs_test::U8;
using vfs_test::W;

class FixNameCaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.ok());
        std::filesystem::create_directories(temp / "Docs/Sub");
        std::filesystem::create_directories(temp / "Docs/Other");
        vfs_test::WriteFile(temp / "Docs/Sub/ReadMe.txt", "x");
        info.separator = u'/';
        info.flags = kVfsFlagBothSeparators;
    }

    TempFolder temp;
    VfsInfoBlock info;
};

TEST_F(FixNameCaseTest, TakesTheSpellingFoundOnDisk)
{
    struct Case {
        std::string tail;  // below the mount's own path
        uint32_t kind;
        uint32_t flags;
        bool answer;
        std::string fixed;
    };
    const Case cases[] = {
        {"docs/sub/readme.TXT", kFixNameFile, 0, true, "Docs/Sub/ReadMe.txt"},
        {"Docs/Sub/ReadMe.txt", kFixNameFile, 0, true, "Docs/Sub/ReadMe.txt"},
        {"Docs/sub/README.txt", kFixNameAnyKind, kFixNameSkipDirectTest, true, "Docs/Sub/ReadMe.txt"},
        {"docs/SUB", kFixNameFolder, 0, true, "Docs/Sub"},
        {"docs/sub/", kFixNameFolder, 0, true, "Docs/Sub/"},
        {"docs\\sub\\readme.txt", kFixNameFile, 0, true, "Docs\\Sub\\ReadMe.txt"},
        // The last component must have the wanted kind, inner ones be folders.
        {"docs/sub/readme.txt", kFixNameFolder, 0, false, "Docs/Sub/readme.txt"},
        {"docs/sub/readme.txt/x", kFixNameAnyKind, 0, false, "Docs/Sub/readme.txt/x"},
        {"docs/sub", kFixNameFile, 0, false, "Docs/sub"},
        // A missing tail is kept as it is when allowed.
        {"docs/readme.txt", kFixNameFile, 0, false, "Docs/readme.txt"},
        {"docs/other/New/deeper", kFixNameFolder, kFixNameMissingTail, true, "Docs/Other/New/deeper"},
        {"nothing/here", kFixNameAnyKind, kFixNameMissingTail, true, "nothing/here"},
    };
    for (const Case& c : cases) {
        std::u16string path = W(temp.path() + "/" + c.tail);
        const uint32_t prefix = static_cast<uint32_t>(W(temp.path()).size());
        EXPECT_EQ(FixNameCase(path.data(), prefix, info, c.kind, c.flags), c.answer) << c.tail;
        EXPECT_EQ(U8(path), temp.path() + "/" + c.fixed) << c.tail;
    }
}

TEST_F(FixNameCaseTest, LeavesTheMountsOwnPathAlone)
{
    // The prefix is the mount's OS path: even spelled otherwise it is kept,
    // and the components below it are still found.
    const std::string mount = temp / "Docs";
    std::u16string path = W(mount + "/sub/readme.txt");
    EXPECT_TRUE(FixNameCase(path.data(), static_cast<uint32_t>(W(mount).size()), info, kFixNameFile, 0));
    EXPECT_EQ(U8(path), mount + "/Sub/ReadMe.txt");

    // Without the second separator only "\" is no separator.
    info.flags = 0;
    std::u16string backslashed = W(temp.path() + "/docs\\sub");
    EXPECT_FALSE(
        FixNameCase(backslashed.data(), static_cast<uint32_t>(W(temp.path()).size()), info, kFixNameFolder, 0));
    EXPECT_FALSE(FixNameCase(nullptr, 0, info, kFixNameAnyKind, 0));
}

}  // namespace
