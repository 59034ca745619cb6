// Special folders, shaped after shell32's SHGetSpecialFolderPathW/A. The
// Windows folder numbers (CSIDL values) map to the XDG places of Linux:
//   CSIDL_APPDATA (26), CSIDL_LOCAL_APPDATA (28)  $XDG_DATA_HOME, else
//                                                  $HOME/.local/share
//   CSIDL_COMMON_APPDATA (35)                      /var/lib, only while the
//                                                  process may write there
//   CSIDL_PERSONAL (5)                             XDG_DOCUMENTS_DIR of
//                                                  $XDG_CONFIG_HOME/user-dirs.dirs,
//                                                  else $HOME/Documents
// Environment values that are not absolute paths are ignored, as the XDG
// rules say. Answers are POSIX paths without a trailing separator, in a
// buffer of MAX_PATH (260) characters; a folder that does not exist answers
// FALSE unless `create` asks for it to be made (private permissions).
// Unknown folder numbers answer FALSE with ERROR_INVALID_PARAMETER.
#pragma once

#include <cstdint>

#include "platform/win32/win_types.h"

constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_APPDATA = 0x001A;
constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
constexpr int CSIDL_COMMON_APPDATA = 0x0023;

// The owner window (a window handle on Windows) is accepted and unused. The path buffer must hold
// MAX_PATH characters; a folder whose path does not fit answers FALSE with
// ERROR_FILENAME_EXCED_RANGE.
BOOL SHGetSpecialFolderPathW(HANDLE owner, LPWSTR path, int folder, BOOL create) noexcept;
BOOL SHGetSpecialFolderPathA(HANDLE owner, LPSTR path, int folder, BOOL create) noexcept;

// The same folders shaped after SHGetFolderPathW/A: the folder number may
// carry CSIDL_FLAG_CREATE (0x8000), which creates a missing folder; the
// access token and the flags (0 current path) are accepted and unused. S_OK
// on success; E_INVALIDARG for a null buffer or an unknown folder number,
// otherwise the Win32 error of the lookup as an HRESULT (0x8007xxxx). The
// buffer (MAX_PATH characters) is emptied on failure.
constexpr int CSIDL_FLAG_CREATE = 0x8000;
int32_t SHGetFolderPathW(HANDLE owner, int folder, HANDLE token, DWORD flags, LPWSTR path) noexcept;
int32_t SHGetFolderPathA(HANDLE owner, int folder, HANDLE token, DWORD flags, LPSTR path) noexcept;

// Test hook: the folder answered for the number instead of the system's
// (a POSIX path in UTF-8); null restores the system's place. Answers false
// for a number the layer does not know.
bool SetSpecialFolderForTest(int folder, const char* path) noexcept;
