// Directory search shaped after FindFirstFileW / FindNextFileW / FindClose.
//
// The last component of the pattern is the mask (wildcard_match.h has its
// rules); the folder before it is read with readdir, "." and ".." included,
// in the order the file system gives. A mask without "*" or "?" names one
// object, which is looked up directly (without reading the folder). Entries
// carry the attributes, times and size of QueryFileFacts (file_api.h); a
// symbolic link is reported as itself. Names are converted from UTF-8 (bad
// bytes become U+FFFD); there are no short names.
//
// Errors: a missing folder ERROR_PATH_NOT_FOUND (3); nothing matching, or a
// pattern ending in a separator, ERROR_FILE_NOT_FOUND (2); the end of the
// search ERROR_NO_MORE_FILES (18).
#pragma once

#include "platform/win32/file_api.h"
#include "platform/win32/win_types.h"

// WIN32_FIND_DATAW and WIN32_FIND_DATAA: one layout, the names wide or ANSI.
template <class Char>
struct FindDataOf {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    Char cFileName[MAX_PATH];
    Char cAlternateFileName[14];
};
using WIN32_FIND_DATAW = FindDataOf<WCHAR>;
using WIN32_FIND_DATAA = FindDataOf<CHAR>;

// INVALID_HANDLE_VALUE on failure.
HANDLE FindFirstFileW(LPCWSTR fileName, WIN32_FIND_DATAW* findFileData) noexcept;
HANDLE FindFirstFileA(LPCSTR fileName, WIN32_FIND_DATAA* findFileData) noexcept;
BOOL FindNextFileW(HANDLE findFile, WIN32_FIND_DATAW* findFileData) noexcept;
BOOL FindNextFileA(HANDLE findFile, WIN32_FIND_DATAA* findFileData) noexcept;
// ERROR_INVALID_HANDLE for a handle that is not a search.
BOOL FindClose(HANDLE findFile) noexcept;
