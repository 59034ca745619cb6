// GetOsInfo: the process-wide description of the running Windows version.
// Filled once, by the first caller (the engine's start-up on the main
// thread), and read-only afterwards.
//
// The platform layer reports Windows NT 10.0 (platform/win32/version_api.h):
// the record then says NT family, UTF-16 usable, registry views, kind 10. The
// name of such a version is the platform's own description of the running
// system (for example "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64
// x86_64"), since "Windows 10.0" would misname it in crash reports and the
// about box; older versions keep their Windows names.
//
// The platform always reports the NT family, so engine code calls the UTF-16
// system functions without asking the record, and the Windows 9x family is
// not decoded: a record of that platform only sets the 9x flag (its kind
// stays kOs9xNone and it is named by its version numbers).
#pragma once

#include <cstdint>

#include "platform/win32/version_api.h"
#include "platform/win32/win_types.h"

// Windows 9x kind of the record: always none (the family is not decoded).
constexpr int32_t kOs9xNone = 0;

// Windows NT kinds.
constexpr int32_t kOsNt3 = 0;
constexpr int32_t kOsNt4 = 1;
constexpr int32_t kOsNt2000 = 2;
constexpr int32_t kOsNtXp = 3;    // also XP Professional x64
constexpr int32_t kOsNt2003 = 4;  // also R2
constexpr int32_t kOsNtVista = 5;
constexpr int32_t kOsNt2008 = 6;  // also R2
constexpr int32_t kOsNt7 = 7;
constexpr int32_t kOsNt8 = 8;
constexpr int32_t kOsNt2012 = 9;
constexpr int32_t kOsNtLater = 10;

constexpr uint32_t kOsNameUnits = 256;

struct SOsInfo {
    uint8_t is9x;
    uint8_t isNT;
    uint8_t utf16;           // UTF-16 system functions usable; equal to isNT
    uint8_t server;          // NT only: the product type is not workstation
    uint8_t registryViews;   // true on the NT family
    uint8_t noSetupBootDir;  // NT only: IsSetupBootDirMissing (a pre-installation environment)
    uint32_t build;
    uint32_t major;
    uint32_t minor;
    uint32_t servicePackMajor;
    uint32_t commonControlsMajor;  // from "comctl32.dll"
    uint32_t commonControlsMinor;
    int32_t kind9x;
    int32_t kindNT;
    char16_t name[kOsNameUnits];  // terminated
};

// The record, filled on first use.
const SOsInfo& GetOsInfo() noexcept;

// What the system said, gathered before the record is built.
struct SOsVersionFacts {
    // 2: GetVersionExA gave the extended record; 1: only the plain record
    // (the extended fields are zero); 0: neither, getVersion holds
    // GetVersion's answer.
    int32_t source;
    OSVERSIONINFOEXA version;
    DWORD getVersion;
    WORD nativeArchitecture;   // GetNativeSystemInfo when bound, else GetSystemInfo
    int32_t serverR2;          // GetSystemMetrics(SM_SERVERR2)
    bool setupBootDirMissing;  // asked on the NT family only
    uint32_t commonControlsMajor;
    uint32_t commonControlsMinor;
    char16_t platformName[kOsNameUnits];  // the platform's description, "" when none
};

// Asks the platform layer.
void GatherOsVersionFacts(SOsVersionFacts* facts) noexcept;

// Builds the record from the facts (kinds, flags, name with its suffixes,
// build and service-pack text).
void BuildOsInfo(const SOsVersionFacts& facts, SOsInfo* info) noexcept;

// Test hook: GetOsInfo answers this record until called with null.
void SetOsInfoForTest(const SOsInfo* info) noexcept;
