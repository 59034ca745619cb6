/*
 * Checks the version, system information and memory calls of the Win32 layer against inputs with
 * known answers. The fixture points the layer at a scratch folder, so the small proc and etc files
 * a test writes there decide what the calls report. A test that writes no files exercises the
 * fallback to sysconf instead. The fixed Windows version numbers need no files and are tested
 * without the fixture.
 */
#include "platform/win32/version_api.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"
#include "testsupport/scratch_dir.h"

namespace {

// The root is set through a free function, so it would outlast the test if TearDown did not reset
// it.
class SystemFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = testsupport::MakeScratchFolder("qm-version");
        // With an empty root the paths below would become the real /proc/self and /etc, so the
        // setup has to stop here.
        ASSERT_FALSE(m_root.empty());
        std::filesystem::create_directories(m_root + "/proc/self");
        std::filesystem::create_directories(m_root + "/etc");
        SetSystemFilesRootForTest(m_root.c_str());
    }

    void TearDown() override
    {
        // The root is reset before the folder is deleted, so the layer is not left pointing at a
        // folder that is gone.
        SetSystemFilesRootForTest(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    void Write(const std::string& path, const std::string& text)
    {
        // The stream closes when the function returns, so the text is on file before the tested
        // call reads it. Paths begin with a slash because they are appended directly to the root.
        std::ofstream out(m_root + path, std::ios::trunc);
        out << text;
    }

    std::string m_root;
};

TEST(Version, ReportsWindowsNt10WorkstationInBothRecords)
{
    OSVERSIONINFOEXA ex;
    // The fill pattern makes a field that the call leaves unwritten show up as a wrong value, not
    // as a lucky zero.
    std::memset(&ex, 0xCC, sizeof ex);
    ex.dwOSVersionInfoSize = sizeof ex;
    // Both record types go through the same parameter; the size field tells the call which one it
    // got.
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex)));
    EXPECT_EQ(ex.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(ex.dwMajorVersion, 10u);
    EXPECT_EQ(ex.dwMinorVersion, 0u);
    EXPECT_EQ(ex.wProductType, VER_NT_WORKSTATION);
    EXPECT_EQ(ex.wServicePackMajor, 0);
    EXPECT_EQ(ex.szCSDVersion[0], 0);

    OSVERSIONINFOA plain;
    plain.dwOSVersionInfoSize = sizeof plain;
    ASSERT_TRUE(GetVersionExA(&plain));
    EXPECT_EQ(plain.dwMajorVersion, 10u);

    // 100 is the size of neither record, so the call must refuse it.
    plain.dwOSVersionInfoSize = 100;
    EXPECT_FALSE(GetVersionExA(&plain));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    // The low byte holds the major version and the next byte the minor one, so 10.0 reads as 10
    // and 0.
    const DWORD v = GetVersion();
    EXPECT_EQ(v & 0xFF, 10u);
    EXPECT_EQ((v >> 8) & 0xFF, 0u);
    EXPECT_EQ(v & 0x80000000u, 0u) << "NT family";
    EXPECT_EQ(GetSystemMetrics(SM_SERVERR2), 0);
}

TEST_F(SystemFilesTest, ProcessorsAndMemoryComeFromProc)
{
    // Four entries give the processor count. The second one claims family 7, so the expected level
    // 6 shows that the first entry counts.
    Write("/proc/cpuinfo",
          "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 142\nstepping\t: 10\n"
          "model name\t: Test CPU\ncpu MHz\t\t: 1800.000\n\n"
          "processor\t: 1\ncpu family\t: 7\n\nprocessor\t: 2\n\nprocessor\t: 3\n\n");
    Write("/proc/meminfo",
          "MemTotal:       16303412 kB\nMemFree:         1000000 kB\nMemAvailable:    8151706 kB\n"
          "SwapTotal:       2097148 kB\nSwapFree:        2097148 kB\n");
    Write("/proc/self/status", "Name:\ttest\nVmSize:\t  102400 kB\n");
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    EXPECT_EQ(info.dwNumberOfProcessors, 4u);
    EXPECT_EQ(info.wProcessorLevel, 6);
    // Model in the high byte, stepping in the low one: 142 and 10 give 0x8E0A.
    EXPECT_EQ(info.wProcessorRevision, (142 << 8) | 10);
    EXPECT_EQ(info.dwAllocationGranularity, 0x10000u);
    EXPECT_EQ(info.dwPageSize, static_cast<DWORD>(sysconf(_SC_PAGESIZE)));
    SYSTEM_INFO native;
    GetNativeSystemInfo(&native);
    EXPECT_EQ(native.wProcessorArchitecture, info.wProcessorArchitecture);

    MEMORYSTATUS memory;
    GlobalMemoryStatus(&memory);
    EXPECT_EQ(memory.dwLength, sizeof memory);
    EXPECT_EQ(memory.dwTotalPhys, 16303412ull * 1024);
    EXPECT_EQ(memory.dwAvailPhys, 8151706ull * 1024);
    EXPECT_EQ(memory.dwTotalPageFile, (16303412ull + 2097148ull) * 1024);
    // 8151706 kB is exactly half of 16303412 kB, hence 50. MemFree has a different value, so a
    // result taken from it would fail.
    EXPECT_EQ(memory.dwMemoryLoad, 50u);
    // The difference is the VmSize of the status file.
    EXPECT_EQ(memory.dwTotalVirtual - memory.dwAvailVirtual, 102400ull * 1024);

    CpuInfoFacts facts;
    ASSERT_TRUE(ReadCpuInfoFacts(&facts));
    EXPECT_EQ(facts.modelName, "Test CPU");
    EXPECT_DOUBLE_EQ(facts.mhz, 1800.0);
}

TEST_F(SystemFilesTest, MissingProcFilesFallBackToSysconf)
{
    // Nothing was written, so the scratch folders are empty and the expected values come from the
    // running machine.
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    EXPECT_EQ(info.dwNumberOfProcessors, static_cast<DWORD>(sysconf(_SC_NPROCESSORS_ONLN)));
    MEMORYSTATUS memory;
    GlobalMemoryStatus(&memory);
    EXPECT_EQ(memory.dwTotalPhys,
              static_cast<SIZE_T>(sysconf(_SC_PHYS_PAGES)) * static_cast<SIZE_T>(sysconf(_SC_PAGESIZE)));
    CpuInfoFacts facts;
    EXPECT_FALSE(ReadCpuInfoFacts(&facts));
}

TEST_F(SystemFilesTest, DescriptionNamesTheDistributionAndTheKernel)
{
    struct utsname names;
    ASSERT_EQ(uname(&names), 0);
    const std::string kernel = std::string("Linux ") + names.release + " " + names.machine;
    char16_t buffer[256];

    Write("/etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n");
    DWORD n = GetPlatformOsDescriptionW(buffer, 256);
    const std::string expected = "Debian GNU/Linux 12 (bookworm), " + kernel;
    EXPECT_EQ(n, expected.size());
    // Copying byte by byte into char16_t works because the text is ASCII.
    EXPECT_EQ(std::u16string(buffer), std::u16string(expected.begin(), expected.end()));

    std::filesystem::remove(m_root + "/etc/os-release");
    n = GetPlatformOsDescriptionW(buffer, 256);
    EXPECT_EQ(std::u16string(buffer), std::u16string(kernel.begin(), kernel.end()));

    // Cut to the buffer, terminated.
    EXPECT_EQ(GetPlatformOsDescriptionW(buffer, 6), 5u);
    // Six units hold five characters and the terminator; the returned count leaves the terminator
    // out.
    EXPECT_EQ(std::u16string(buffer), u"Linux");
    EXPECT_EQ(GetPlatformOsDescriptionW(nullptr, 6), 0u);
}

}  // namespace
