#include "engine/runtime/reg_key.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/win32/registry_api.h"
#include "platform/win32/win_errors.h"
#include "testsupport/scratch_dir.h"

namespace {

// A private registry for each test.
class RegKeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = testsupport::MakeScratchFolder("qm-regkey");
        ASSERT_FALSE(m_root.empty());
        setenv("QM_REGISTRY_HKCU_DIR", (m_root + "/user").c_str(), 1);
        setenv("QM_REGISTRY_HKLM_DIR", (m_root + "/machine").c_str(), 1);
        DropRegistryStateForTest();
    }

    void TearDown() override
    {
        DropRegistryStateForTest();
        unsetenv("QM_REGISTRY_HKCU_DIR");
        unsetenv("QM_REGISTRY_HKLM_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    std::string m_root;
};

TEST_F(RegKeyTest, ReadingFormNeverCreatesWhileTheCreatingFormDoes)
{
    CARegKey key;
    EXPECT_FALSE(key.OpenExistingW(HKEY_CURRENT_USER, u"Software\\Vellmarch\\Missing", false));
    EXPECT_EQ(key.GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(key.IsOpen());

    EXPECT_TRUE(key.OpenCreateW(HKEY_CURRENT_USER, u"Software\\Vellmarch\\Missing", false));
    EXPECT_EQ(key.GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(key.Close());

    EXPECT_TRUE(key.OpenExistingW(HKEY_CURRENT_USER, u"Software\\Vellmarch\\Missing", false));
    // Read access only: nothing can be written through it.
    const DWORD one = 1;
    EXPECT_FALSE(key.SetValueW(u"v", &one, 4, REG_DWORD));
    EXPECT_EQ(key.GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(RegKeyTest, FlagsChooseAccessAndCreation)
{
    struct Case {
        uint32_t flags;
        bool opens;  // on a missing key
        bool writes;
    };
    const Case cases[] = {
        {0, false, false},
        {kRegKeyCreate, true, false},
        {kRegKeyWrite, true, true},
        {kRegKeyWrite | kRegKeyCreate, true, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string path = "Software\\Vellmarch\\Flags" + std::to_string(index++);
        CARegKey key;
        EXPECT_EQ(key.OpenA(HKEY_CURRENT_USER, path.c_str(), c.flags, nullptr), c.opens) << c.flags;
        if (!c.opens) continue;
        const DWORD one = 1;
        EXPECT_EQ(key.SetValueA("v", &one, 4, REG_DWORD), c.writes) << c.flags;
    }
}

TEST_F(RegKeyTest, ValuesAreTypedAndSized)
{
    CARegKey key;
    ASSERT_TRUE(key.OpenCreateA(HKEY_CURRENT_USER, "Software\\Vellmarch\\Values", true));
    const DWORD number = 0x12345678;
    ASSERT_TRUE(key.SetValueA("Number", &number, sizeof number, REG_DWORD));
    const char text[] = "narrow text";
    ASSERT_TRUE(key.SetValueA("Text", text, sizeof text, REG_SZ));

    EXPECT_EQ(key.QueryValueSizeA("Number"), 4u);
    EXPECT_EQ(key.QueryValueSizeA("Number", REG_DWORD), 4u);
    EXPECT_EQ(key.QueryValueSizeA("Number", REG_SZ), 0u) << "another type";
    EXPECT_EQ(key.QueryValueSizeA("Absent"), 0u);
    EXPECT_EQ(key.GetLastError(), ERROR_FILE_NOT_FOUND);
    // The UTF-16 form sees the text as UTF-16.
    EXPECT_EQ(key.QueryValueSizeW(u"Text", REG_SZ), 2 * sizeof text);

    DWORD read = 0;
    DWORD size = sizeof read;
    EXPECT_TRUE(key.QueryValueA("Number", &read, &size, REG_DWORD));
    EXPECT_EQ(read, number);
    EXPECT_EQ(size, 4u);
    size = sizeof read;
    EXPECT_FALSE(key.QueryValueA("Number", &read, &size, REG_BINARY));
    EXPECT_EQ(key.GetLastError(), ERROR_SUCCESS) << "the read itself succeeded";

    char16_t small[4];
    size = sizeof small;
    EXPECT_FALSE(key.QueryValueW(u"Text", small, &size));
    EXPECT_EQ(key.GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(size, 2 * sizeof text) << "the size needed";
    char16_t wide[32];
    size = sizeof wide;
    EXPECT_TRUE(key.QueryValueW(u"Text", wide, &size, REG_SZ));
    EXPECT_EQ(std::u16string(wide), u"narrow text");

    EXPECT_TRUE(key.DeleteValueW(u"Text"));
    EXPECT_FALSE(key.DeleteValueA("Text"));
    EXPECT_EQ(key.GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(key.FlushKeyA());
    EXPECT_TRUE(key.FlushKeyW());
}

TEST_F(RegKeyTest, OperationsWithoutKeyOrNameLeaveTheLastError)
{
    CARegKey key;
    EXPECT_FALSE(key.OpenExistingW(HKEY_CURRENT_USER, u"Software\\Missing", false));
    ASSERT_EQ(key.GetLastError(), ERROR_FILE_NOT_FOUND);
    DWORD size = 99;
    const DWORD one = 1;
    EXPECT_EQ(key.QueryValueSizeW(u"v"), 0u);
    EXPECT_FALSE(key.QueryValueW(u"v", nullptr, &size));
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(key.SetValueW(u"v", &one, 4, REG_DWORD));
    EXPECT_FALSE(key.DeleteValueA("v"));
    EXPECT_FALSE(key.FlushKeyW());
    EXPECT_FALSE(key.OpenW(nullptr, u"Software", 0, nullptr));
    EXPECT_FALSE(key.OpenA(HKEY_CURRENT_USER, nullptr, 0, nullptr));
    EXPECT_EQ(key.GetLastError(), ERROR_FILE_NOT_FOUND);

    ASSERT_TRUE(key.OpenCreateW(HKEY_CURRENT_USER, u"Software\\Vellmarch", true));
    EXPECT_EQ(key.QueryValueSizeA(nullptr), 0u);
    EXPECT_FALSE(key.SetValueA(nullptr, &one, 4, REG_DWORD));
    EXPECT_EQ(key.GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(key.Close());
    EXPECT_TRUE(key.Close()) << "nothing open";
}

TEST_F(RegKeyTest, ThirtyTwoBitViewReachesTheSameKeys)
{
    CARegKey writer;
    ASSERT_TRUE(
        writer.OpenA(HKEY_CURRENT_USER, "Software\\Vellmarch\\Quillkeep", kRegKeyWrite | kRegKey32BitView, nullptr));
    const DWORD language = 1033;
    ASSERT_TRUE(writer.SetValueA("Language", &language, 4, REG_DWORD));
    CARegKey reader;
    ASSERT_TRUE(reader.OpenA(HKEY_CURRENT_USER, "Software\\Vellmarch\\Quillkeep", 0, nullptr));
    DWORD read = 0;
    DWORD size = 4;
    EXPECT_TRUE(reader.QueryValueA("Language", &read, &size, REG_DWORD));
    EXPECT_EQ(read, language);
}

TEST_F(RegKeyTest, RemoteMachineAnswersTheConnectionsError)
{
    CARegKey key;
    ASSERT_TRUE(key.OpenCreateW(HKEY_CURRENT_USER, u"Software\\Vellmarch", false));
    EXPECT_FALSE(key.OpenW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, u"\\\\server"));
    EXPECT_EQ(key.GetLastError(), ERROR_BAD_NETPATH);
    EXPECT_FALSE(key.IsOpen()) << "the key open before was closed";
    EXPECT_FALSE(key.OpenA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, "\\\\server"));
    EXPECT_EQ(key.GetLastError(), ERROR_BAD_NETPATH);
    // An empty machine name is this machine.
    const size_t before = GetOpenRegistryKeyCountForTest();
    EXPECT_TRUE(key.OpenA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft", 0, ""));
    EXPECT_EQ(GetOpenRegistryKeyCountForTest(), before + 1);
    EXPECT_TRUE(key.Close());
    EXPECT_EQ(GetOpenRegistryKeyCountForTest(), before);
}

}  // namespace
