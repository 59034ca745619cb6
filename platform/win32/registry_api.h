// The registry functions of the platform layer, shaped after the Windows
// calls of the same names: same arguments, LONG results that are Win32 error
// numbers (ERROR_SUCCESS 0, ERROR_FILE_NOT_FOUND 2 for a missing key or
// value, ERROR_ACCESS_DENIED 5, ERROR_INVALID_HANDLE 6 for a key handle that
// is not open, ERROR_INVALID_PARAMETER 87, ERROR_MORE_DATA 234 with the
// needed size stored when a buffer is too small). Like Windows, they answer
// their error and leave the thread's last error alone.
//
// Storage: one text file per hive, see registry_store.h. HKEY_CURRENT_USER
// lives in $XDG_CONFIG_HOME/Vellmarch/registry/user.reg (~/.config when the
// variable is unset), HKEY_LOCAL_MACHINE in /var/lib/Vellmarch/registry/
// machine.reg (read-only, and empty until an administrator writes it, for
// users who may not write there), HKEY_USERS in users.reg beside the user
// hive, and HKEY_CLASSES_ROOT is HKEY_CURRENT_USER\Software\Classes. The
// environment variables QM_REGISTRY_HKCU_DIR and QM_REGISTRY_HKLM_DIR choose
// other folders (tests). Every change is written through at once (to a new
// file renamed into place under flock), and every call first reads a hive
// again when another process changed it, so processes share the registry.
// There is one view: KEY_WOW64_32KEY and KEY_WOW64_64KEY are accepted and
// ignored.
//
// Read-only overlay under HKEY_LOCAL_MACHINE, read fresh from the system:
//   HARDWARE\DESCRIPTION\System\CentralProcessor\0: "ProcessorNameString"
//     (REG_SZ, "model name" of /proc/cpuinfo), "VendorIdentifier" (REG_SZ,
//     "vendor_id") and "~MHz" (REG_DWORD, "cpu MHz" rounded), each present
//     when /proc/cpuinfo has it; the rest of HARDWARE holds only the keys on
//     the way there.
//   SOFTWARE\Microsoft\Windows\CurrentVersion\Setup: "BootDir" (REG_SZ "/").
//     The program runs on an installed system, never in a pre-installation
//     environment, so the value is always there (a test hook can hide it).
// The keys on the way to these exist even when the hive lacks them. Writing
// to an overlay key, or creating a key inside HARDWARE, answers
// ERROR_ACCESS_DENIED.
//
// Not offered: remote registries (RegConnectRegistry to another machine
// answers ERROR_BAD_NETPATH 53), volatile keys and the other creation
// options (ERROR_INVALID_PARAMETER), HKEY_CURRENT_CONFIG,
// HKEY_PERFORMANCE_DATA and HKEY_DYN_DATA (ERROR_INVALID_HANDLE).
#pragma once

#include <cstdint>

#include "platform/win32/handle.h"
#include "platform/win32/win_types.h"

using REGSAM = DWORD;
using PHKEY = HKEY*;

// Predefined keys: constant handles with the values Windows gives them
// (sign-extended on 64-bit systems). They need no opening and no closing.
inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<intptr_t>(INT32_MIN + 0));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<intptr_t>(INT32_MIN + 1));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<intptr_t>(INT32_MIN + 2));
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(static_cast<intptr_t>(INT32_MIN + 3));
inline HKEY const HKEY_PERFORMANCE_DATA = reinterpret_cast<HKEY>(static_cast<intptr_t>(INT32_MIN + 4));
inline HKEY const HKEY_CURRENT_CONFIG = reinterpret_cast<HKEY>(static_cast<intptr_t>(INT32_MIN + 5));
inline HKEY const HKEY_DYN_DATA = reinterpret_cast<HKEY>(static_cast<intptr_t>(INT32_MIN + 6));

// Access rights. A handle opened without KEY_QUERY_VALUE cannot read values,
// one without KEY_SET_VALUE cannot change them, one without
// KEY_CREATE_SUB_KEY cannot create keys below it.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x00020019;
constexpr REGSAM KEY_WRITE = 0x00020006;
constexpr REGSAM KEY_EXECUTE = KEY_READ;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

// Value types. Any 32-bit type may be stored; these have names.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
constexpr DWORD REG_LINK = 6;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_OPTION_OPEN_LINK = 0x8;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Null or empty machine name: the local root itself (HKEY_LOCAL_MACHINE or
// HKEY_USERS; other roots ERROR_INVALID_HANDLE). Any other machine:
// ERROR_BAD_NETPATH, as for a computer that cannot be reached.
LONG RegConnectRegistryW(LPCWSTR machineName, HKEY key, PHKEY result) noexcept;
LONG RegConnectRegistryA(LPCSTR machineName, HKEY key, PHKEY result) noexcept;

// Opens the sub-key, creating it and its missing parents (disposition
// REG_CREATED_NEW_KEY) or opening it (REG_OPENED_EXISTING_KEY). Sub-key
// paths are '\'-separated; an empty path opens the key itself, a leading or
// doubled '\' answers ERROR_BAD_PATHNAME (161), a name above 255 units
// ERROR_INVALID_PARAMETER. A key lies at most 512 levels below its hive's
// root (keys of HKEY_CLASSES_ROOT count from HKEY_CURRENT_USER, whose
// Software\Classes they are); creating a deeper one answers
// ERROR_BAD_PATHNAME and changes nothing, opening one ERROR_FILE_NOT_FOUND.
// Asking for write access to a hive the user may
// not write answers ERROR_ACCESS_DENIED. options must be
// REG_OPTION_NON_VOLATILE; className and security are ignored.
LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR className, DWORD options, REGSAM desired,
                     const SECURITY_ATTRIBUTES* security, PHKEY result, DWORD* disposition) noexcept;
LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options, REGSAM desired,
                     const SECURITY_ATTRIBUTES* security, PHKEY result, DWORD* disposition) noexcept;

// Opens an existing sub-key (null or empty: the key itself);
// ERROR_FILE_NOT_FOUND when it does not exist.
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result) noexcept;
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result) noexcept;

// Reads a value (null or empty name: the default value). type, data and
// size are each optional, but data needs size. With data null the size is
// answered; with a size too small ERROR_MORE_DATA and the needed size. The
// narrow form gives REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ data in the ANSI
// code page and sizes in those bytes. reserved must be null.
LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size) noexcept;
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size) noexcept;

// Stores the bytes as given (the UTF-16 form adds no terminator). The narrow
// form converts REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ data from the ANSI
// code page to UTF-16.
LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size) noexcept;
LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size) noexcept;

LONG RegDeleteValueW(HKEY key, LPCWSTR valueName) noexcept;
LONG RegDeleteValueA(HKEY key, LPCSTR valueName) noexcept;

// Changes are on disk when the call that made them returns; this checks
// the handle.
LONG RegFlushKey(HKEY key) noexcept;

LONG RegCloseKey(HKEY key) noexcept;

// ---- Test hooks ---------------------------------------------------------------

// Forgets every hive's tree and folder, as a new process would start: the
// next call reads the environment and the files again. Open handles stay.
void DropRegistryStateForTest() noexcept;

// Hides (true) or shows again (false) the overlay's "BootDir" value.
void SetRegistryBootDirHiddenForTest(bool hidden) noexcept;

// Number of open key handles, for tests.
size_t GetOpenRegistryKeyCountForTest() noexcept;
