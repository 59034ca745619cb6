// Process token, groups, privileges and the user name, shaped after the
// Windows security calls.
//
// The process has one token (every OpenProcessToken handle names it). Its
// groups are Everyone (S-1-1-0) and Users (S-1-5-32-545), and Administrators
// (S-1-5-32-544) when the process is an administrator: effective uid 0, or
// CAP_SYS_ADMIN or CAP_SYS_RAWIO in its effective capabilities. Privileges
// map to capabilities (table in security_api.cpp): a privilege is held when
// its capability is effective, and is enabled when also switched on with
// AdjustTokenPrivileges (SeChangeNotifyPrivilege is held by everyone and
// enabled from the start, as on Windows). Enabling changes nothing on the
// Linux side: the capability already works. The uid and the capabilities are
// read from /proc/self/status (below the system-files root of
// version_api.h, so tests can stand in another identity).
#pragma once

#include "platform/win32/handle.h"
#include "platform/win32/win_types.h"

struct LUID {
    DWORD LowPart;
    LONG HighPart;
};

struct LUID_AND_ATTRIBUTES {
    LUID Luid;
    DWORD Attributes;
};
static_assert(sizeof(LUID_AND_ATTRIBUTES) == 12);

struct TOKEN_PRIVILEGES {
    DWORD PrivilegeCount;
    LUID_AND_ATTRIBUTES Privileges[1];
};
static_assert(sizeof(TOKEN_PRIVILEGES) == 16);

struct PRIVILEGE_SET {
    DWORD PrivilegeCount;
    DWORD Control;
    LUID_AND_ATTRIBUTES Privilege[1];
};
static_assert(sizeof(PRIVILEGE_SET) == 20);

using PSID = void*;

struct SID_IDENTIFIER_AUTHORITY {
    BYTE Value[6];
};

struct SID {
    BYTE Revision;
    BYTE SubAuthorityCount;
    SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
    DWORD SubAuthority[1];
};
static_assert(sizeof(SID) == 12);

struct SID_AND_ATTRIBUTES {
    PSID Sid;
    DWORD Attributes;
};

struct TOKEN_GROUPS {
    DWORD GroupCount;
    SID_AND_ATTRIBUTES Groups[1];
};

enum TOKEN_INFORMATION_CLASS {
    TokenUser = 1,
    TokenGroups = 2,
};

constexpr DWORD TOKEN_ASSIGN_PRIMARY = 0x0001;
constexpr DWORD TOKEN_DUPLICATE = 0x0002;
constexpr DWORD TOKEN_IMPERSONATE = 0x0004;
constexpr DWORD TOKEN_QUERY = 0x0008;
constexpr DWORD TOKEN_QUERY_SOURCE = 0x0010;
constexpr DWORD TOKEN_ADJUST_PRIVILEGES = 0x0020;
constexpr DWORD TOKEN_ADJUST_GROUPS = 0x0040;
constexpr DWORD TOKEN_ADJUST_DEFAULT = 0x0080;
constexpr DWORD TOKEN_ALL_ACCESS = 0x000F01FF;

constexpr DWORD SE_PRIVILEGE_ENABLED_BY_DEFAULT = 0x00000001;
constexpr DWORD SE_PRIVILEGE_ENABLED = 0x00000002;
constexpr DWORD SE_PRIVILEGE_REMOVED = 0x00000004;
constexpr DWORD SE_PRIVILEGE_USED_FOR_ACCESS = 0x80000000;
constexpr DWORD PRIVILEGE_SET_ALL_NECESSARY = 1;

constexpr DWORD SE_GROUP_MANDATORY = 0x00000001;
constexpr DWORD SE_GROUP_ENABLED_BY_DEFAULT = 0x00000002;
constexpr DWORD SE_GROUP_ENABLED = 0x00000004;
constexpr DWORD SE_GROUP_OWNER = 0x00000008;
constexpr DWORD SE_GROUP_USE_FOR_DENY_ONLY = 0x00000010;

constexpr SID_IDENTIFIER_AUTHORITY SECURITY_WORLD_SID_AUTHORITY = {{0, 0, 0, 0, 0, 1}};
constexpr SID_IDENTIFIER_AUTHORITY SECURITY_NT_AUTHORITY = {{0, 0, 0, 0, 0, 5}};
constexpr DWORD SECURITY_WORLD_RID = 0;
constexpr DWORD SECURITY_BUILTIN_DOMAIN_RID = 32;
constexpr DWORD DOMAIN_ALIAS_RID_ADMINS = 544;
constexpr DWORD DOMAIN_ALIAS_RID_USERS = 545;

constexpr const char* SE_BACKUP_NAME = "SeBackupPrivilege";
constexpr const char* SE_RESTORE_NAME = "SeRestorePrivilege";
constexpr const char* SE_DEBUG_NAME = "SeDebugPrivilege";
constexpr const char* SE_LOAD_DRIVER_NAME = "SeLoadDriverPrivilege";
constexpr const char* SE_MANAGE_VOLUME_NAME = "SeManageVolumePrivilege";
constexpr const char* SE_TAKE_OWNERSHIP_NAME = "SeTakeOwnershipPrivilege";
constexpr const char* SE_SECURITY_NAME = "SeSecurityPrivilege";
constexpr const char* SE_SHUTDOWN_NAME = "SeShutdownPrivilege";
constexpr const char* SE_SYSTEMTIME_NAME = "SeSystemtimePrivilege";
constexpr const char* SE_CHANGE_NOTIFY_NAME = "SeChangeNotifyPrivilege";

// Only this process's pseudo handle (GetCurrentProcess) is accepted, else
// ERROR_INVALID_HANDLE. The token handle is closed with CloseHandle.
BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE* token) noexcept;

// TokenGroups: a TOKEN_GROUPS with the SIDs after the array in the same
// buffer; the only class offered. A buffer that is too small answers FALSE with ERROR_INSUFFICIENT_BUFFER
// and the needed size in returnLength. Needs TOKEN_QUERY access (else
// ERROR_ACCESS_DENIED); other classes answer ERROR_INVALID_PARAMETER.
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, LPVOID info, DWORD length,
                         DWORD* returnLength) noexcept;

// SIDs made here are freed with FreeSid (which answers null).
BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* authority, BYTE subAuthorityCount, DWORD sub0, DWORD sub1,
                              DWORD sub2, DWORD sub3, DWORD sub4, DWORD sub5, DWORD sub6, DWORD sub7,
                              PSID* sid) noexcept;
PSID FreeSid(PSID sid) noexcept;
BOOL IsValidSid(PSID sid) noexcept;
BOOL EqualSid(PSID a, PSID b) noexcept;
DWORD GetLengthSid(PSID sid) noexcept;

// Names compare without case; an unknown name answers
// ERROR_NO_SUCH_PRIVILEGE (1313), a system name other than null or ""
// ERROR_BAD_NETPATH.
BOOL LookupPrivilegeValueA(LPCSTR systemName, LPCSTR name, LUID* luid) noexcept;

// As on Windows, answers TRUE when the request could be read, and sets the
// last error to ERROR_SUCCESS when every privilege was changed or to
// ERROR_NOT_ALL_ASSIGNED (1300) when one is not held. The previous state of
// the changed privileges is written when asked for. Needs
// TOKEN_ADJUST_PRIVILEGES access.
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, TOKEN_PRIVILEGES* newState, DWORD bufferLength,
                           TOKEN_PRIVILEGES* previousState, DWORD* returnLength) noexcept;

// Whether the privileges are enabled (all of them with
// PRIVILEGE_SET_ALL_NECESSARY, any otherwise); marks the enabled ones
// SE_PRIVILEGE_USED_FOR_ACCESS. Needs TOKEN_QUERY access.
BOOL PrivilegeCheck(HANDLE clientToken, PRIVILEGE_SET* requiredPrivileges, BOOL* result) noexcept;

// The name of the effective user (getpwuid_r; the decimal uid when the
// user has no entry). size is in characters with the terminator; on success
// it becomes the characters written with the terminator; a buffer that is
// too small answers ERROR_INSUFFICIENT_BUFFER with the needed size. The
// narrow form gives the name in the ANSI code page.
BOOL GetUserNameW(LPWSTR buffer, DWORD* size) noexcept;
BOOL GetUserNameA(LPSTR buffer, DWORD* size) noexcept;

// Test hook: disables every privilege again (the state of a new process).
void ResetTokenPrivilegesForTest() noexcept;
