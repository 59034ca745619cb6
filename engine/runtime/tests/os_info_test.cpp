/*
 * Feeds hand-made version facts to BuildOsInfo and checks the record that comes out: family flags,
 * kind, server mark and display name. FactsOf turns a short Version row into the facts, so these
 * cases do not depend on the machine that runs them. The last test instead reads the live record
 * through GetOsInfo and replaces it for a moment through SetOsInfoForTest, which later callers
 * would notice if it were not undone.
 */
#include "engine/runtime/os_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/win32/version_api.h"

namespace {

// The rows below fill this by position, so the member order is part of every table. Trailing
// members may be left out: {kNT, 6, 2, 9200} means a workstation with no suite, no service pack
// and the Intel architecture.
struct Version {
    DWORD platform;
    DWORD major;
    DWORD minor;
    DWORD build;
    BYTE product = VER_NT_WORKSTATION;
    WORD suite = 0;
    WORD servicePack = 0;
    const char* csd = "";
    WORD architecture = PROCESSOR_ARCHITECTURE_INTEL;
    int32_t serverR2 = 0;
};

// The source decides which inputs count: 2 fills the product, suite and service-pack fields, 1
// leaves them at zero, and 0 is used by the test that supplies a getVersion value.
SOsVersionFacts FactsOf(const Version& v, int32_t source = 2)
{
    SOsVersionFacts facts;
    // Fields not set below, such as platformName and getVersion, must read as zero rather than as
    // stack leftovers.
    std::memset(&facts, 0, sizeof facts);
    facts.source = source;
    facts.version.dwOSVersionInfoSize = sizeof facts.version;
    facts.version.dwPlatformId = v.platform;
    facts.version.dwMajorVersion = v.major;
    facts.version.dwMinorVersion = v.minor;
    facts.version.dwBuildNumber = v.build;
    // At most size - 1 characters are copied, so the last one keeps its zero from the memset and
    // even an overlong text stays terminated.
    std::strncpy(facts.version.szCSDVersion, v.csd, sizeof facts.version.szCSDVersion - 1);
    if (source == 2) {
        facts.version.wProductType = v.product;
        facts.version.wSuiteMask = v.suite;
        facts.version.wServicePackMajor = v.servicePack;
    }
    facts.nativeArchitecture = v.architecture;
    facts.serverR2 = v.serverR2;
    return facts;
}

// Keeps just the low byte of each unit, so it suits ASCII names only; the text must end in a zero
// unit.
std::string Narrow(const char16_t* text)
{
    std::string out;
    for (; *text; ++text) out += static_cast<char>(*text);
    return out;
}

constexpr DWORD kNT = VER_PLATFORM_WIN32_NT;
constexpr DWORD k9x = VER_PLATFORM_WIN32_WINDOWS;

// One of the two kinds is 0 in each row, because a version belongs to a single family.
struct Case {
    Version version;
    int32_t kind9x;
    int32_t kindNT;
    bool server;
    const char* name;
};

// The names are built as product, edition, build and service pack. The "R2" of 6.1 servers follows
// from the version alone, while 5.2 needs the separate serverR2 fact, set to 1 in just one row.
TEST(OsInfo, KindsAndNamesFollowTheVersion)
{
    const Case cases[] = {
        {{kNT, 6, 1, 7601, VER_NT_WORKSTATION, 0, 1, "Service Pack 1"},
         0,
         kOsNt7,
         false,
         "Windows 7 Build 7601, Service Pack 1"},
        {{kNT, 6, 1, 7600, VER_NT_SERVER}, 0, kOsNt2008, true, "Windows 2008 R2 Build 7600"},
        // The 9x family is only flagged, not decoded: no kind, a generic name.
        {{k9x, 4, 90, 3000}, kOs9xNone, 0, false, "Windows 4.90 Build 3000"},
        {{kNT, 4, 0, 1381, VER_NT_WORKSTATION, 0, 6, "Service Pack 6"},
         0,
         kOsNt4,
         false,
         "Windows NT 4.0 Workstation Build 1381, Service Pack 6"},
        {{kNT, 3, 51, 1057}, 0, kOsNt3, false, "Windows NT 3.51 Workstation Build 1057"},
        {{kNT, 5, 0, 2195}, 0, kOsNt2000, false, "Windows 2000 Professional Build 2195"},
        {{kNT, 5, 1, 2600, VER_NT_WORKSTATION, VER_SUITE_PERSONAL}, 0, kOsNtXp, false, "Windows XP Home Build 2600"},
        {{kNT, 5, 1, 2600, VER_NT_WORKSTATION, VER_SUITE_TERMINAL, 3, "Service Pack 3"},
         0,
         kOsNtXp,
         false,
         "Windows XP Pro / Terminal Services Build 2600, Service Pack 3"},
        {{kNT, 5, 2, 3790, VER_NT_SERVER, 0, 0, "", PROCESSOR_ARCHITECTURE_INTEL, 1},
         0,
         kOsNt2003,
         true,
         "Windows Server 2003 R2 Build 3790"},
        {{kNT, 5, 2, 3790, VER_NT_WORKSTATION, 0, 0, "", PROCESSOR_ARCHITECTURE_AMD64},
         0,
         kOsNtXp,
         false,
         "Windows XP Pro x64 Pro Build 3790"},
        {{kNT, 5, 2, 3790, VER_NT_SERVER, VER_SUITE_ENTERPRISE},
         0,
         kOsNt2003,
         true,
         "Windows Server 2003 Enterprise Edition Build 3790"},
        {{kNT, 5, 0, 2195, VER_NT_SERVER, VER_SUITE_ENTERPRISE},
         0,
         kOsNt2000,
         true,
         "Windows 2000 Professional Advanced Server Build 2195"},
        {{kNT, 6, 0, 6001, VER_NT_DOMAIN_CONTROLLER, VER_SUITE_DATACENTER},
         0,
         kOsNt2008,
         true,
         "Windows 2008 Datacenter Edition Build 6001"},
        {{kNT, 6, 0, 6000, VER_NT_WORKSTATION, VER_SUITE_ENTERPRISE},
         0,
         kOsNtVista,
         false,
         "Windows Vista Enterprise Edition Build 6000"},
        {{kNT, 6, 2, 9200}, 0, kOsNt8, false, "Windows 8 Build 9200"},
        {{kNT, 6, 2, 9200, VER_NT_SERVER, VER_SUITE_BLADE}, 0, kOsNt2012, true, "Windows 2012 Web Edition Build 9200"},
        {{kNT, 6, 3, 9600}, 0, kOsNtLater, false, "Windows 6.3 Build 9600"},
        {{kNT, 10, 0, 19045}, 0, kOsNtLater, false, "Windows 10.0 Build 19045"},
        // A service-pack text counts only with a service-pack number and a visible character.
        {{kNT, 6, 1, 7601, VER_NT_WORKSTATION, 0, 0, "Service Pack 1"}, 0, kOsNt7, false, "Windows 7 Build 7601"},
        {{kNT, 6, 1, 7601, VER_NT_WORKSTATION, 0, 1, "  "}, 0, kOsNt7, false, "Windows 7 Build 7601"},
    };
    for (const Case& c : cases) {
        SOsInfo info;
        SOsVersionFacts facts = FactsOf(c.version);
        // Set for every row, so the noSetupBootDir check below also proves that the 9x row ignores
        // this fact.
        facts.setupBootDirMissing = true;
        BuildOsInfo(facts, &info);
        EXPECT_EQ(Narrow(info.name), c.name);
        EXPECT_EQ(info.kind9x, c.kind9x) << c.name;
        EXPECT_EQ(info.kindNT, c.kindNT) << c.name;
        EXPECT_EQ(info.server != 0, c.server) << c.name;
        const bool nt = c.version.platform == kNT;
        EXPECT_EQ(info.isNT != 0, nt) << c.name;
        EXPECT_EQ(info.is9x != 0, !nt) << c.name;
        // Compared as values, not as truth: these three fields must hold the same number as isNT.
        EXPECT_EQ(info.utf16, info.isNT) << c.name;
        EXPECT_EQ(info.registryViews, info.isNT) << c.name;
        EXPECT_EQ(info.noSetupBootDir, info.isNT) << c.name;
        EXPECT_EQ(info.major, c.version.major);
        EXPECT_EQ(info.minor, c.version.minor);
        // The number survives even when the name drops the text: the row with two blanks still
        // expects 1 here.
        EXPECT_EQ(info.servicePackMajor, c.version.servicePack);
    }
}

TEST(OsInfo, OlderRecordsAndGetVersionAreUnderstood)
{
    SOsInfo info;
    // Only the plain record: no product type, so a workstation.
    BuildOsInfo(FactsOf({kNT, 6, 1, 7601, VER_NT_SERVER, 0, 1, "Service Pack 1"}, 1), &info);
    // FactsOf drops the server type and the pack number for source 1. The text "Service Pack 1" is
    // still copied, but with pack number 0 it stays out of the name.
    EXPECT_EQ(info.kindNT, kOsNt7);
    EXPECT_FALSE(info.server);
    EXPECT_EQ(Narrow(info.name), "Windows 7 Build 7601");

    struct Case {
        DWORD getVersion;
        bool nt;
        bool nine;
        const char* name;
    };
    // The low byte is the major version and the next byte the minor one. 0x0A280105 gives 5.1 and,
    // from the high word 0x0A28, build 2600. A set top bit means not NT: major 4 is then 9x, while
    // 0x80000A03 reads as 3.10 and belongs to neither family.
    const Case cases[] = {
        {0x0A280105, true, false, "Windows XP Pro Build 2600"},
        {0xC0000004, false, true, "Windows 4.0"},
        {0x80000A03, false, false, "Windows 3.10"},
    };
    for (const Case& c : cases) {
        // The record says NT with version 0.0, yet two rows expect otherwise, so getVersion must
        // win for source 0.
        SOsVersionFacts facts = FactsOf({kNT, 0, 0, 0}, 0);
        facts.getVersion = c.getVersion;
        // The same info is filled again each time, so flags left from the NT row must be
        // overwritten.
        BuildOsInfo(facts, &info);
        EXPECT_EQ(info.isNT != 0, c.nt) << c.name;
        EXPECT_EQ(info.is9x != 0, c.nine) << c.name;
        EXPECT_EQ(Narrow(info.name), c.name);
    }
}

TEST(OsInfo, LaterVersionsAreNamedByThePlatform)
{
    SOsVersionFacts facts = FactsOf({kNT, 10, 0, 0});
    const std::u16string platform = u"Debian GNU/Linux 12 (bookworm), Linux 6.1.0 x86_64";
    // std::copy adds no terminator; the zeroed facts supply it.
    std::copy(platform.begin(), platform.end(), facts.platformName);
    SOsInfo info;
    BuildOsInfo(facts, &info);
    EXPECT_EQ(std::u16string(info.name), platform);
    EXPECT_EQ(info.kindNT, kOsNtLater);
    // A version Windows names itself keeps its Windows name.
    SOsVersionFacts seven = FactsOf({kNT, 6, 1, 7601});
    std::copy(platform.begin(), platform.end(), seven.platformName);
    BuildOsInfo(seven, &info);
    EXPECT_EQ(Narrow(info.name), "Windows 7 Build 7601");
}

TEST(OsInfo, ThisProcessRunsOnTheNtFamilyOfThePlatformLayer)
{
    const SOsInfo& info = GetOsInfo();
    EXPECT_TRUE(info.isNT);
    EXPECT_FALSE(info.is9x);
    EXPECT_TRUE(info.utf16);
    EXPECT_TRUE(info.registryViews);
    EXPECT_FALSE(info.noSetupBootDir) << "an installed system";
    EXPECT_EQ(info.major, 10u);
    EXPECT_EQ(info.kindNT, kOsNtLater);
    char16_t platform[kOsNameUnits];
    GetPlatformOsDescriptionW(platform, kOsNameUnits);
    EXPECT_EQ(std::u16string(info.name), std::u16string(platform));
    EXPECT_EQ(&GetOsInfo(), &info) << "filled once";

    SOsInfo other = info;
    other.utf16 = 0;
    SetOsInfoForTest(&other);
    EXPECT_FALSE(GetOsInfo().utf16);
    // Null brings back the record of the process; without this, later tests in the same program
    // would see utf16 as 0.
    SetOsInfoForTest(nullptr);
    EXPECT_TRUE(GetOsInfo().utf16);
}

}  // namespace
