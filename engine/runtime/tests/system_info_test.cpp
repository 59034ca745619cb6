#include "engine/runtime/system_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/runtime/os_info.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/version_api.h"
#include "testsupport/scratch_dir.h"

namespace {

std::string Narrow(const char16_t* text)
{
    std::string out;
    for (; *text; ++text) out += static_cast<char>(*text);
    return out;
}

// A fake /proc and a private registry.
class SystemInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = testsupport::MakeScratchFolder("qm-sysinfo");
        ASSERT_FALSE(m_root.empty());
        std::filesystem::create_directories(m_root + "/proc/self");
        setenv("QM_REGISTRY_HKCU_DIR", (m_root + "/user").c_str(), 1);
        setenv("QM_REGISTRY_HKLM_DIR", (m_root + "/machine").c_str(), 1);
        DropRegistryStateForTest();
        GetOsInfo();  // filled from the real system first
        SetSystemFilesRootForTest(m_root.c_str());
    }

    void TearDown() override
    {
        SetSystemFilesRootForTest(nullptr);
        DropRegistryStateForTest();
        unsetenv("QM_REGISTRY_HKCU_DIR");
        unsetenv("QM_REGISTRY_HKLM_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    void Write(const std::string& path, const std::string& text)
    {
        std::ofstream out(m_root + path, std::ios::trunc);
        out << text;
    }

    void FourProcessors(const std::string& firstBlock)
    {
        std::string text = "processor\t: 0\n" + firstBlock + "\n";
        for (int i = 1; i < 4; ++i) text += "processor\t: " + std::to_string(i) + "\nmodel name\t: Other\n\n";
        Write("/proc/cpuinfo", text);
        Write("/proc/meminfo", "MemTotal:       16303412 kB\nMemAvailable:    8000000 kB\n");
    }

    std::string m_root;
};

TEST_F(SystemInfoTest, HardwareTextFromTheProcFiles)
{
    FourProcessors(
        "vendor_id\t: GenuineIntel\nmodel name\t:   Intel(R) Core(TM) i7-8550U CPU @ 1.80GHz\n"
        "cpu MHz\t\t: 1992.002\n");
    CRSystemInfoWin32 info;
    EXPECT_EQ(Narrow(info.GetHardwareText()), "4 x Intel(R) Core(TM) i7-8550U CPU @ 1.80GHz, 1992 MHz, 15921 MB RAM");
    EXPECT_EQ(info.GetProcessorCount(), 4u);
    EXPECT_EQ(info.GetPhysicalMemory(), 16303412ull * 1024);
    EXPECT_EQ(std::u16string(info.GetOsText()), std::u16string(GetOsInfo().name));
    uint32_t numbers[3] = {9, 9, 9};
    info.GetVersionNumbers(0, numbers);
    EXPECT_EQ(numbers[0], GetOsInfo().major);
    EXPECT_EQ(numbers[1], GetOsInfo().minor);
    EXPECT_EQ(numbers[2], GetOsInfo().servicePackMajor);
    for (uint32_t which : {1u, 2u, 77u}) {
        uint32_t other[3] = {9, 9, 9};
        info.GetVersionNumbers(which, other);
        EXPECT_EQ(other[0] + other[1] + other[2], 0u) << which;
    }
}

TEST_F(SystemInfoTest, VendorStandsInForAMissingName)
{
    FourProcessors("vendor_id\t: AuthenticAMD\ncpu MHz\t\t: 3600.4\n");
    CRSystemInfoWin32 withVendor;
    EXPECT_EQ(Narrow(withVendor.GetHardwareText()), "4 x AuthenticAMD, 3600 MHz, 15921 MB RAM");
    FourProcessors("cpu family\t: 6\n");
    CRSystemInfoWin32 withNothing;
    EXPECT_EQ(Narrow(withNothing.GetHardwareText()), "4 x x64, 15921 MB RAM");
}

TEST(HardwareText, PartsAreLeftOutWhenZero)
{
    struct Case {
        uint32_t count;
        const char* name;
        uint32_t mhz;
        uint64_t memory;
        const char* text;
    };
    const Case cases[] = {
        {2, "CPU", 2000, 2ull << 30, "2 x CPU, 2000 MHz, 2048 MB RAM"},
        {0, "CPU", 2000, 2ull << 30, "CPU, 2000 MHz, 2048 MB RAM"},
        {2, "CPU", 0, 2ull << 30, "2 x CPU, 2048 MB RAM"},
        {2, "CPU", 2000, 1048575, "2 x CPU, 2000 MHz"},
        {1, "", 0, 0, "1 x x64"},
        {1, "   ", 0, 0, "1 x x64"},
        {1, nullptr, 0, 0, "1 x x64"},
    };
    for (const Case& c : cases) {
        char16_t text[256];
        BuildHardwareText(c.count, c.name, c.mhz, c.memory, text, 256);
        EXPECT_EQ(Narrow(text), c.text);
    }
    // A name too long for the text is cut at 255 characters.
    const std::string longName(300, 'n');
    char16_t text[256];
    BuildHardwareText(1, longName.c_str(), 100, 0, text, 256);
    EXPECT_EQ(Narrow(text), "1 x " + std::string(251, 'n'));
}

TEST(SystemInfoInstance, IsOneObjectForTheProcess)
{
    CRSystemInfo& first = CRSystemInfoWin32::instance();
    EXPECT_EQ(&first, &CRSystemInfoWin32::instance());
    EXPECT_GE(first.GetProcessorCount(), 1u);
    EXPECT_GT(first.GetPhysicalMemory(), 0u);
    EXPECT_NE(first.GetHardwareText()[0], 0);
}

TEST(CollapseSpaces, RunsOfBlanksShrinkToOne)
{
    struct Case {
        const char* input;
        bool leading;
        bool trailing;
        const char* output;
    };
    const Case cases[] = {
        {"  two   words  ", true, true, "two words"},
        {"  two   words  ", false, false, " two words "},
        {"  two   words  ", true, false, "two words "},
        {"  two   words  ", false, true, " two words"},
        {"\t\ttab\t and", true, true, "tab\tand"},
        {"plain", true, true, "plain"},
        {"", true, true, ""},
        {"   ", true, true, ""},
        {"   ", false, true, ""},
    };
    for (const Case& c : cases) {
        char text[64];
        std::strcpy(text, c.input);
        EXPECT_STREQ(CollapseSpaces(text, 64, c.leading, c.trailing), c.output) << '"' << c.input << '"';
        char16_t wide[64];
        size_t i = 0;
        for (; c.input[i]; ++i) wide[i] = static_cast<char16_t>(c.input[i]);
        wide[i] = 0;
        CollapseSpaces(wide, 64, c.leading, c.trailing);
        EXPECT_EQ(Narrow(wide), c.output);
    }
    EXPECT_EQ(CollapseSpaces(static_cast<char*>(nullptr), 10, true, true), nullptr);
}

TEST(CollapseSpaces, StopsAtTheMaximumLength)
{
    // Nothing removed within the first 4 characters: the rest is untouched.
    char kept[] = "ab  cd";
    CollapseSpaces(kept, 3, false, false);
    EXPECT_STREQ(kept, "ab  cd");
    // Something removed: terminated after what was kept.
    char cut[] = "a  b  c";
    CollapseSpaces(cut, 4, false, false);
    EXPECT_STREQ(cut, "a b");
}

}  // namespace
