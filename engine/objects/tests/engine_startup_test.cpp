#include "engine/objects/engine_startup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/objects/handler_registry.h"
#include "engine/objects/product_context.h"
#include "engine/runtime/crash_state.h"
#include "engine/runtime/log_dispatcher.h"
#include "engine/runtime/log_file_sink.h"
#include "engine/runtime/system_info.h"
#include "engine/runtime/time_calendar.h"

namespace {

std::string g_trace;
bool g_failScan = false;

bool FsStep() noexcept
{
    g_trace += "fs,";
    return true;
}
bool ScanStep() noexcept
{
    g_trace += "scan,";
    return !g_failScan;
}
bool GroupsStep() noexcept
{
    g_trace += "groups,";
    return true;
}
bool TypesStep() noexcept
{
    g_trace += "types,";
    return true;
}

struct Installed {
    bool called = false;
    bool hadIdentity = false;
    SCrashIdentity identity{};
};
Installed g_installed;

bool CaptureInstall(const SCrashIdentity* identity) noexcept
{
    g_installed.called = true;
    g_installed.hadIdentity = identity != nullptr;
    if (identity != nullptr) g_installed.identity = *identity;
    return true;
}

void CrashDialog() {}

std::string Narrow(const char16_t* text)
{
    std::string out;
    for (; text != nullptr && *text != 0; ++text) out += static_cast<char>(*text);
    return out;
}

class EngineStartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetEngineStartupForTest();
        ResetStartupRegistrationsForTest();
        ResetProductContextForTest();
        g_trace.clear();
        g_failScan = false;
        g_installed = Installed{};
        SetCrashHandlerInstallerForTest(&CaptureInstall);
        using L = StartupRegistrationList;
        AddStartupRegistrationStep(L::FsHandlers, &FsStep);
        AddStartupRegistrationStep(L::ScanHandlers, &ScanStep);
        AddStartupRegistrationStep(L::FileTypeGroups, &GroupsStep);
        AddStartupRegistrationStep(L::BuiltinFileTypes, &TypesStep);
    }
    void TearDown() override
    {
        SetCrashHandlerInstallerForTest(nullptr);
        ResetEngineStartupForTest();
        ResetStartupRegistrationsForTest();
        ResetProductContextForTest();
        SetLogProductIdentity(nullptr, nullptr);
    }
};

const uint32_t kBuildDate = static_cast<uint32_t>(ParseBuildDate("Nov  7 2012"));

TEST_F(EngineStartupTest, RegistersOnceAndRecordsTheIdentity)
{
    ASSERT_TRUE(EngineStartup(kBuildDate, kProductX64 | kProductQtUi, 0, kProductIdMain));
    EXPECT_EQ(g_trace, "fs,scan,groups,types,");
    EXPECT_NE(GetLogCategoryTextId(kLogCategoryDisk), 0u);
    EXPECT_NE(GetLogCategoryTextId(kLogCategoryApplication), 0u);
    EXPECT_EQ(GetProductId(), kProductIdMain);
    EXPECT_EQ(GetProductFlags(), kProductX64 | kProductQtUi);
    EXPECT_EQ(GetBuildDate(), kBuildDate);
    // The log sinks name the product now.
    EXPECT_EQ(std::u16string(GetLogProductName()), u"Vellmarch Quillmend");
    EXPECT_EQ(GetLogBuildDate(), kBuildDate);
    EXPECT_FALSE(g_installed.called);  // no crash state yet: nothing to refresh

    // A second call changes the identity and runs nothing again.
    EXPECT_TRUE(EngineStartup(kBuildDate + 86400, kProductCommandLine, 0, kProductIdAgent));
    EXPECT_EQ(g_trace, "fs,scan,groups,types,");
    EXPECT_EQ(GetProductId(), kProductIdAgent);
    EXPECT_EQ(GetProductFlags(), kProductCommandLine);
    EXPECT_EQ(GetBuildDate(), kBuildDate + 86400);
    EXPECT_EQ(std::u16string(GetLogProductName()), u"Product");
}

TEST_F(EngineStartupTest, AFailedStepStopsTheSetUpForGood)
{
    g_failScan = true;
    EXPECT_FALSE(EngineStartup(kBuildDate, kProductX64, 0, kProductIdMain));
    EXPECT_EQ(g_trace, "fs,scan,");
    EXPECT_EQ(GetProductId(), kProductIdMain);  // recorded all the same
    g_failScan = false;
    EXPECT_TRUE(EngineStartup(kBuildDate, kProductX64, 0, kProductIdMain));
    EXPECT_EQ(g_trace, "fs,scan,");
}

TEST(FormatProductText, AppendsThePlatformAndFlavour)
{
    struct Case {
        uint16_t id;
        uint32_t flags;
        uint32_t capacity;
        std::string expected;
    };
    const Case cases[] = {
        {kProductIdMain, kProductX64 | kProductQtUi, 256, "Vellmarch Quillmend [x64,QT]"},
        {kProductIdMain, kProductCommandLine, 256, "Vellmarch Quillmend [CmdLine]"},
        {kProductIdMain, 0, 256, "Vellmarch Quillmend"},
        {kProductIdMain, kProductReadOnlyConfig, 256, "Vellmarch Quillmend"},
        {kProductIdMain, kProductPpc64 | kProductCd, 256, "Vellmarch Quillmend [PPC64,CD]"},
        {kProductIdMain, kProductPpc | kProductQtUi | kProductCommandLine, 256, "Vellmarch Quillmend [PPC,QT,CmdLine]"},
        {7, kProductX64, 256, "Product [x64]"},
        {kProductIdMain, kProductX64 | kProductQtUi, 22, "Vellmarch Quillmend ]"},
        {kProductIdMain, kProductX64 | kProductQtUi, 24, "Vellmarch Quillmend [x]"},
        {kProductIdMain, kProductX64, 5, "Vel]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        char buffer[256];
        std::memset(buffer, 'z', sizeof buffer);
        FormatProductText(c.id, c.flags, buffer, c.capacity);
        EXPECT_EQ(std::string(buffer), c.expected);
    }
    char untouched[4] = "abc";
    FormatProductText(kProductIdMain, 0, untouched, 0);
    EXPECT_STREQ(untouched, "abc");
    FormatProductText(kProductIdMain, 0, nullptr, 10);  // nothing happens
}

TEST_F(EngineStartupTest, SetCrashIdentityInstallsTheFullIdentity)
{
    SetCrashIdentity(&CrashDialog, 0x10002, 0, 9721, kProductIdMain, kProductX64 | kProductQtUi);
    ASSERT_TRUE(g_installed.called);
    ASSERT_TRUE(g_installed.hadIdentity);
    const SCrashIdentity& id = g_installed.identity;
    EXPECT_EQ(id.callback, &CrashDialog);
    EXPECT_STREQ(id.supportAddress, kCrashSupportAddress);
    EXPECT_STREQ(id.productText, "Vellmarch Quillmend [x64,QT]");
    EXPECT_EQ(std::u16string(id.productTextW), u"Vellmarch Quillmend [x64,QT]");
    EXPECT_STREQ(id.versionText, "v2.0 Build 9721");  // major taken as 16 bits
    const CRSystemInfoWin32& system = CRSystemInfoWin32::instance();
    EXPECT_EQ(std::string(id.osText), Narrow(system.GetOsText()).substr(0, 127));
    EXPECT_EQ(std::string(id.systemText), Narrow(system.GetHardwareText()).substr(0, 127));
    EXPECT_EQ(id.reportDumpLevel, 2u);
    EXPECT_EQ(id.keptDumpLevel, 0u);
    EXPECT_STREQ(id.crashFolder, "/Vellmarch/Vellmarch Quillmend/Crashes/");

    g_installed = Installed{};
    SetCrashIdentity(nullptr, 2, 0, 9721, kProductIdMain, 0);
    EXPECT_TRUE(g_installed.called);
    EXPECT_FALSE(g_installed.hadIdentity);
}

TEST_F(EngineStartupTest, RefreshesTheProductTextOfAnInstalledIdentity)
{
    ASSERT_NE(CreateCrashState(), nullptr);
    SCrashIdentity kept{};
    kept.callback = &CrashDialog;
    std::strcpy(kept.productText, "old");
    std::strcpy(kept.versionText, "v2.0 Build 9721");
    StoreCrashIdentity(kept);

    EngineStartup(kBuildDate, kProductCommandLine, 0, kProductIdMain);
    DestroyCrashState();
    ASSERT_TRUE(g_installed.hadIdentity);
    EXPECT_STREQ(g_installed.identity.productText, "Vellmarch Quillmend [CmdLine]");
    EXPECT_EQ(std::u16string(g_installed.identity.productTextW), u"Vellmarch Quillmend [CmdLine]");
    EXPECT_STREQ(g_installed.identity.versionText, "v2.0 Build 9721");
    EXPECT_EQ(g_installed.identity.callback, &CrashDialog);
    StoreCrashIdentity(SCrashIdentity{});
}

}  // namespace
