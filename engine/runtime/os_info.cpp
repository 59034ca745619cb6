/*
 * Describes the running Windows version in two steps: the platform's raw answers are gathered into
 * a facts structure, then turned into flags, a kind and a display name. The second step makes no
 * version query, so it gives its result for whatever facts it is handed. The finished record is
 * built on the first request and shared from then on, unless a test record is set, which is
 * answered instead. The name is put together as 8-bit text and widened at the end, except when the
 * platform's own UTF-16 description supplies it.
 */
#include "engine/runtime/os_info.h"

#include <atomic>
#include <cstring>

#include "engine/runtime/bounded_printf.h"
#include "engine/runtime/string_routines.h"
#include "engine/runtime/text_conversion.h"
#include "engine/runtime/win32_helpers.h"
#include "platform/win32/module_api.h"

namespace {

constexpr uint32_t kNarrowNameBytes = 256;

// Only the pointer is held, so a test must keep its record alive until it sets null again.
// References already handed out by GetOsInfo point into that record too.
std::atomic<const SOsInfo*> g_testInfo{nullptr};

using PFN_GetNativeSystemInfo = void (*)(SYSTEM_INFO*) noexcept;

// Looks GetNativeSystemInfo up at run time and falls back to GetSystemInfo. The difference matters
// to a 32-bit process on 64-bit Windows, where GetSystemInfo reports the emulated processor and
// not the real one.
WORD NativeArchitecture() noexcept
{
    SYSTEM_INFO info;
    std::memset(&info, 0, sizeof info);
    // Keeps a failed load from raising a file-error box; the previous mode is put back right after
    // the load because the setting is process-wide.
    const UINT mode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    HMODULE kernel = LoadLibraryA("kernel32.dll");
    SetErrorMode(mode);
    PFN_GetNativeSystemInfo native = nullptr;
    if (kernel) native = reinterpret_cast<PFN_GetNativeSystemInfo>(GetProcAddress(kernel, "GetNativeSystemInfo"));
    if (native)
        native(&info);
    else
        GetSystemInfo(&info);
    // Must come after the call through `native`, whose address lies inside this module.
    if (kernel) FreeLibrary(kernel);
    return info.wProcessorArchitecture;
}

// The size is fixed, so `name` must be an array of kNarrowNameBytes, as both work arrays in
// BuildOsInfo are.
void Append(char* name, const char* text) noexcept { StrCatNA(name, text, kNarrowNameBytes); }

// The kind and base name of an NT version; the name stays empty when step
// "any later version" leaves it to the generic name.
void NameNt(const SOsVersionFacts& facts, uint32_t major, uint32_t minor, bool workstation, SOsInfo* info,
            char* name) noexcept
{
    if (major <= 4) {
        info->kindNT = major == 4 ? kOsNt4 : kOsNt3;
        SnprintfA(name, kNarrowNameBytes, "Windows NT %d.%d", static_cast<int>(major), static_cast<int>(minor));
        Append(name, " Workstation");
    } else if (major == 5 && minor == 0) {
        info->kindNT = kOsNt2000;
        SnprintfA(name, kNarrowNameBytes, "Windows 2000");
        Append(name, " Professional");
    } else if (major == 5 && minor == 1) {
        info->kindNT = kOsNtXp;
        SnprintfA(name, kNarrowNameBytes, "Windows XP");
    } else if (major == 5) {
        // Versions 5.2 and up within major 5 share their number between server and workstation
        // systems, so the R2 metric is tested first, then product type with architecture. For
        // example 5.2, workstation, AMD64 and no R2 gives "Windows XP Pro x64".
        if (facts.serverR2 != 0) {
            info->kindNT = kOsNt2003;
            SnprintfA(name, kNarrowNameBytes, "Windows Server 2003 R2");
        } else if (workstation && facts.nativeArchitecture == PROCESSOR_ARCHITECTURE_AMD64) {
            info->kindNT = kOsNtXp;
            SnprintfA(name, kNarrowNameBytes, "Windows XP Pro x64");
        } else {
            info->kindNT = kOsNt2003;
            SnprintfA(name, kNarrowNameBytes, "Windows Server 2003");
        }
    } else if (major == 6 && minor == 0) {
        info->kindNT = workstation ? kOsNtVista : kOsNt2008;
        SnprintfA(name, kNarrowNameBytes, workstation ? "Windows Vista" : "Windows 2008");
    } else if (major == 6 && minor == 1) {
        info->kindNT = workstation ? kOsNt7 : kOsNt2008;
        SnprintfA(name, kNarrowNameBytes, workstation ? "Windows 7" : "Windows 2008 R2");
    } else if (major == 6 && minor == 2) {
        info->kindNT = workstation ? kOsNt8 : kOsNt2012;
        SnprintfA(name, kNarrowNameBytes, workstation ? "Windows 8" : "Windows 2012");
    } else {
        // Reached by 6.3, 10.0 and everything above. The empty name makes BuildOsInfo use the
        // platform's description, or the bare numbers if there is none.
        info->kindNT = kOsNtLater;
    }
}

// Reads info->server and info->kindNT, so both must be set before the call. The suite bits are
// independent: several of them can each add their own text.
void AppendSuites(const SOsInfo* info, WORD suite, char* name) noexcept
{
    if (!info->server) {
        if (suite & VER_SUITE_PERSONAL)
            Append(name, " Home");
        else if (info->kindNT == kOsNtXp)
            Append(name, " Pro");
    }
    if (suite & VER_SUITE_BLADE) Append(name, " Web Edition");
    if (suite & VER_SUITE_DATACENTER) Append(name, " Datacenter Edition");
    if (suite & VER_SUITE_ENTERPRISE) Append(name, info->kindNT > kOsNtXp ? " Enterprise Edition" : " Advanced Server");
    if (suite & VER_SUITE_TERMINAL) Append(name, " / Terminal Services");
}

}  // namespace

void GatherOsVersionFacts(SOsVersionFacts* facts) noexcept
{
    std::memset(facts, 0, sizeof *facts);
    // GetVersionExA tells the two record layouts apart by this size, so it has to be set before
    // each call.
    facts->version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
    if (GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&facts->version))) {
        facts->source = 2;
    } else {
        // Wipes whatever the failed call may have left, so that the extended fields read as zero
        // when only the plain record is obtained.
        std::memset(&facts->version, 0, sizeof facts->version);
        facts->version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
        if (GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&facts->version))) {
            facts->source = 1;
        } else {
            facts->source = 0;
            facts->getVersion = GetVersion();
        }
    }
    facts->nativeArchitecture = NativeArchitecture();
    facts->serverR2 = GetSystemMetrics(SM_SERVERR2);
    // With source 0 the family comes from the top bit of GetVersion's answer, which is clear on
    // NT.
    const bool nt = facts->source != 0 ? facts->version.dwPlatformId == VER_PLATFORM_WIN32_NT
                                       : (facts->getVersion & 0x80000000u) == 0;
    if (nt) facts->setupBootDirMissing = IsSetupBootDirMissing();
    DWORD minor = 0, major = 0;
    // On failure both numbers keep the zero from the memset above.
    if (GetDllVersion("comctl32.dll", &minor, &major)) {
        facts->commonControlsMajor = major;
        facts->commonControlsMinor = minor;
    }
    GetPlatformOsDescriptionW(facts->platformName, kOsNameUnits);
}

void BuildOsInfo(const SOsVersionFacts& facts, SOsInfo* info) noexcept
{
    std::memset(info, 0, sizeof *info);
    uint32_t major, minor, build;
    const char* servicePack = nullptr;
    WORD suite = 0;
    BYTE productType = VER_NT_WORKSTATION;
    if (facts.source == 0) {
        const DWORD v = facts.getVersion;
        // GetVersion packs major in the lowest byte, minor in the next and, on NT, the build in
        // the high word: 0x1DB10106 gives 6, 1 and 7601.
        major = v & 0xFF;
        minor = (v >> 8) & 0xFF;
        build = 0;
        if ((v & 0x80000000u) == 0) {
            info->isNT = 1;
            build = v >> 16;
        } else if (major > 3) {
            info->is9x = 1;
        }
    } else {
        const OSVERSIONINFOEXA& r = facts.version;
        major = r.dwMajorVersion;
        minor = r.dwMinorVersion;
        build = r.dwBuildNumber;
        if (r.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) info->is9x = 1;
        if (r.dwPlatformId == VER_PLATFORM_WIN32_NT) info->isNT = 1;
        if (facts.source == 2) {
            // Copied from the extended record only. With the plain record the service pack stays
            // 0, which also keeps its text out of the name below.
            info->servicePackMajor = r.wServicePackMajor;
            suite = r.wSuiteMask;
            productType = r.wProductType;
        }
        // The record's text, when there is a service pack and the text says
        // something (terminated within its 128 bytes).
        if (info->servicePackMajor != 0 && std::memchr(r.szCSDVersion, 0, sizeof r.szCSDVersion)) {
            for (const char* p = r.szCSDVersion; *p; ++p) {
                if (static_cast<unsigned char>(*p) > ' ') {
                    servicePack = r.szCSDVersion;
                    break;
                }
            }
        }
    }
    info->major = major;
    info->minor = minor;
    info->build = build;
    info->utf16 = info->isNT;

    char name[kNarrowNameBytes] = {};
    // Off the NT family kindNT keeps the 0 of the memset, which equals kOsNt3, so readers must
    // test isNT before the kind.
    if (info->isNT) {
        info->registryViews = 1;
        info->noSetupBootDir = facts.setupBootDirMissing ? 1 : 0;
        // Only the extended record knows the product type; without it the
        // system counts as a workstation.
        const bool workstation = productType == VER_NT_WORKSTATION;
        info->server = workstation ? 0 : 1;
        NameNt(facts, major, minor, workstation, info, name);
        if (name[0]) AppendSuites(info, suite, name);
    }

    // The platform's description names a version that Windows names only by
    // its numbers.
    const bool platformNamed = !name[0] && info->isNT && facts.platformName[0] != 0;
    if (!name[0] && !platformNamed) {
        if (major != 0)
            SnprintfA(name, kNarrowNameBytes, "Windows %d.%d", static_cast<int>(major), static_cast<int>(minor));
        else
            SnprintfA(name, kNarrowNameBytes, "Windows");
    }
    char suffix[kNarrowNameBytes] = {};
    if (build != 0) SnprintfA(suffix, kNarrowNameBytes, " Build %d", static_cast<int>(build));
    if (servicePack) {
        Append(suffix, ", ");
        Append(suffix, servicePack);
    }

    uint32_t used = 0;
    if (platformNamed) {
        CopyWideStringN(info->name, facts.platformName, kOsNameUnits);
        used = SafeWideLength(info->name);
    } else {
        // Here the suffix joins the name before conversion and is then emptied, so the step after
        // this block does not add it twice. A platform description is already UTF-16 and gets its
        // suffix in that later step.
        Append(name, suffix);
        suffix[0] = 0;
        const int32_t n = NarrowToWide(name, static_cast<int32_t>(SafeStrLen(name)), info->name,
                                       static_cast<int32_t>(kOsNameUnits - 1), kCodePageAnsi);
        used = n > 0 ? static_cast<uint32_t>(n) : 0;
    }
    // Needs room for at least one character plus the terminator; a description that fills the
    // array simply loses its suffix.
    if (suffix[0] && used + 1 < kOsNameUnits) {
        const int32_t n = NarrowToWide(suffix, static_cast<int32_t>(SafeStrLen(suffix)), info->name + used,
                                       static_cast<int32_t>(kOsNameUnits - 1 - used), kCodePageAnsi);
        if (n > 0) used += static_cast<uint32_t>(n);
    }
    info->name[used < kOsNameUnits ? used : kOsNameUnits - 1] = 0;

    info->commonControlsMajor = facts.commonControlsMajor;
    info->commonControlsMinor = facts.commonControlsMinor;
}

const SOsInfo& GetOsInfo() noexcept
{
    if (const SOsInfo* test = g_testInfo.load()) return *test;
    // The language runs this initializer once even when several threads arrive together; the
    // others wait for it. The test hook is checked before it, so a test record set early keeps the
    // system from being asked at all.
    static const SOsInfo info = [] {
        SOsVersionFacts facts;
        GatherOsVersionFacts(&facts);
        SOsInfo built;
        BuildOsInfo(facts, &built);
        return built;
    }();
    return info;
}

void SetOsInfoForTest(const SOsInfo* info) noexcept { g_testInfo.store(info); }
