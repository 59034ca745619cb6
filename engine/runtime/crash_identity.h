// The crash identity: what a caller hands to the crash handler
// (InstallCrashHandler) about the product, the support address, the crash
// callback and the dump levels. The handler keeps a copy; GetCrashIdentity
// answers it. Also the pseudo exception codes given to fatal conditions that
// arrive without an exception record.
#pragma once

#include <cstdint>

// Run on the crashing thread after the report was written (the crash
// dialog); null ends the process at once.
using CrashCallback = void (*)();

struct SCrashIdentity {
    CrashCallback callback;
    char supportAddress[128];
    char productText[128];
    char16_t productTextW[128];
    char versionText[128];  // "v%d.%d Build %d"
    char osText[128];
    char systemText[128];
    uint32_t reportDumpLevel;  // dump embedded in the report; 2 in this program
    uint32_t keptDumpLevel;    // dump kept in the crash folder; 0: none
    char crashFolder[128];     // "/%s/%s/Crashes/", below the documents folder
};

// The kept copy (zero-filled until a handler was installed with an identity).
const SCrashIdentity& GetCrashIdentity() noexcept;

// Replaces the kept copy; every text is cut to its field and terminated.
void StoreCrashIdentity(const SCrashIdentity& identity) noexcept;

// Pseudo exception codes.
constexpr uint32_t kCrashPureVirtualCall = 0x12101201;
constexpr uint32_t kCrashNewFailed = 0x12101202;
constexpr uint32_t kCrashInvalidArgument = 0x12101203;
constexpr uint32_t kCrashBufferOverrun = 0x12101204;
constexpr uint32_t kCrashAbort = 0x12101205;
constexpr uint32_t kCrashCtrlC = 0x12101206;
constexpr uint32_t kCrashTermination = 0x12101207;
constexpr uint32_t kCrashFloatingPoint = 0x12101208;
constexpr uint32_t kCrashIllegalInstruction = 0x12101209;
constexpr uint32_t kCrashIllegalStorage = 0x1210120a;
constexpr uint32_t kCrashUnhandledTyped = 0x1210120b;
constexpr uint32_t kCrashUnexpected = 0x1210120c;
