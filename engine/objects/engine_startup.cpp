#include "engine/objects/engine_startup.h"

#include <cstdlib>
#include <cstring>

#include "engine/objects/handler_registry.h"
#include "engine/objects/product_context.h"
#include "engine/runtime/bounded_printf.h"
#include "engine/runtime/crash_handler.h"
#include "engine/runtime/crash_state.h"
#include "engine/runtime/log_dispatcher.h"
#include "engine/runtime/log_file_sink.h"
#include "engine/runtime/string_routines.h"
#include "engine/runtime/system_info.h"
#include "engine/runtime/text_conversion.h"
#include "platform/win32/maker_name.h"

namespace {

bool g_setUpDone = false;
CrashHandlerInstaller g_installerForTest = nullptr;

constexpr uint32_t kIdentityTextBytes = 128;
constexpr uint32_t kReportDumpLevel = 2;

using SetUpStep = bool (*)() noexcept;
constexpr SetUpStep kSetUpSteps[] = {
    &RegisterLogCategories, &RegisterFsHandlers,      &RegisterScanHandlers,
    &RunFileTypeGroupSteps, &RunBuiltinFileTypeSteps,
};

bool InstallCrashIdentity(const SCrashIdentity* identity) noexcept
{
    if (g_installerForTest != nullptr) return g_installerForTest(identity);
    return InstallCrashHandler(identity);
}

// The log sinks name the product; its identity lives in this library.
const char16_t* CurrentProductName() noexcept
{
    const SProductRecord record{kProductRecordKind, GetProductInfo()};
    return GetProductName(&record);
}

uint32_t CurrentBuildDate() noexcept { return GetBuildDate(); }

void DisplayNameOf(uint16_t productId, uint32_t productFlags, char* buffer, uint32_t capacity) noexcept
{
    SProductRecord record{kProductRecordKind, GetProductInfo()};
    record.info.productId = productId;
    record.info.flags = productFlags;
    FormatProductName(&record, buffer, capacity);
}

void CopyWidePieceToNarrow(const char16_t* text, char* target, uint32_t capacity) noexcept
{
    target[0] = 0;
    if (text == nullptr || text[0] == 0) return;
    char* narrow = WideToNewNarrow(text, -1, kCodePageAnsi);
    if (narrow == nullptr) return;
    SafeStrCopyN(target, narrow, capacity);
    std::free(narrow);
}

void ProductTextToWide(const char* text, char16_t* target, uint32_t units) noexcept
{
    target[0] = 0;
    const int32_t n = NarrowToWide(text, -1, target, static_cast<int32_t>(units), kCodePageAnsi);
    if (n <= 0) {
        // Too long for the field as a whole: one unit per byte, cut.
        NarrowToWideByChar(text, -1, target, static_cast<int32_t>(units), kCodePageAnsi);
    }
    target[units - 1] = 0;
}

}  // namespace

void FormatProductText(uint16_t productId, uint32_t productFlags, char* buffer, uint32_t capacity) noexcept
{
    if (buffer == nullptr || capacity == 0) return;
    buffer[0] = 0;
    DisplayNameOf(productId, productFlags, buffer, capacity);
    if ((productFlags & (kProductCd | kProductPlatformMask | kProductQtUi | kProductCommandLine)) == 0) return;
    StrCatNA(buffer, " [", capacity);
    switch (productFlags & kProductPlatformMask) {
    case kProductX64:
        StrCatNA(buffer, "x64,", capacity);
        break;
    case kProductPpc:
        StrCatNA(buffer, "PPC,", capacity);
        break;
    case kProductPpc64:
        StrCatNA(buffer, "PPC64,", capacity);
        break;
    default:
        break;
    }
    if ((productFlags & kProductQtUi) != 0) StrCatNA(buffer, "QT,", capacity);
    if ((productFlags & kProductCommandLine) != 0) StrCatNA(buffer, "CmdLine,", capacity);
    if ((productFlags & kProductCd) != 0) StrCatNA(buffer, "CD,", capacity);
    const size_t length = std::strlen(buffer);
    if (length > 0) buffer[length - 1] = ']';
}

bool EngineStartup(uint32_t buildDate, uint32_t productFlags, uint8_t variant, uint16_t productId) noexcept
{
    bool result = true;
    if (!g_setUpDone) {
        for (SetUpStep step : kSetUpSteps) {
            if (!step()) {
                result = false;
                break;
            }
        }
        g_setUpDone = true;
    }

    SetProductInfo(buildDate, productFlags, variant, productId);
    SetLogProductIdentity(&CurrentProductName, &CurrentBuildDate);

    if (GetCrashBuffer() != nullptr) {
        SCrashIdentity identity = GetCrashIdentity();
        FormatProductText(GetProductId(), GetProductFlags(), identity.productText, kIdentityTextBytes);
        ProductTextToWide(identity.productText, identity.productTextW, kIdentityTextBytes);
        InstallCrashIdentity(&identity);
    }
    return result;
}

void SetCrashIdentity(CrashCallback callback, uint32_t major, uint32_t minor, uint32_t build, uint16_t productId,
                      uint32_t productFlags) noexcept
{
    if (callback == nullptr) {
        InstallCrashIdentity(nullptr);
        return;
    }
    char productText[256];
    FormatProductText(productId, productFlags, productText, sizeof productText);
    char versionText[kIdentityTextBytes];
    SnprintfRawA(versionText, sizeof versionText, "v%d.%d Build %d", static_cast<int>(major & 0xFFFF),
                 static_cast<int>(minor & 0xFFFF), static_cast<int>(build));
    versionText[sizeof versionText - 1] = 0;

    SCrashIdentity identity;
    std::memset(&identity, 0, sizeof identity);
    identity.callback = callback;
    SafeStrCopyN(identity.supportAddress, kCrashSupportAddress, kIdentityTextBytes);
    SafeStrCopyN(identity.productText, productText, kIdentityTextBytes);
    ProductTextToWide(identity.productText, identity.productTextW, kIdentityTextBytes);
    SafeStrCopyN(identity.versionText, versionText, kIdentityTextBytes);
    const CRSystemInfoWin32& system = CRSystemInfoWin32::instance();
    CopyWidePieceToNarrow(system.GetOsText(), identity.osText, kIdentityTextBytes);
    CopyWidePieceToNarrow(system.GetHardwareText(), identity.systemText, kIdentityTextBytes);
    identity.reportDumpLevel = kReportDumpLevel;
    identity.keptDumpLevel = 0;
    char displayName[kIdentityTextBytes];
    DisplayNameOf(productId, productFlags, displayName, sizeof displayName);
    char crashFolder[2 * kIdentityTextBytes + 16];
    SnprintfRawA(crashFolder, sizeof crashFolder, "/%s/%s/Crashes/", kMakerName, displayName);
    SafeStrCopyN(identity.crashFolder, crashFolder, kIdentityTextBytes);
    InstallCrashIdentity(&identity);
}

void SetCrashHandlerInstallerForTest(CrashHandlerInstaller installer) noexcept { g_installerForTest = installer; }

void ResetEngineStartupForTest() noexcept { g_setUpDone = false; }
