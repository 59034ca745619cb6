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

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
};

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
};

// INVALID_HANDLE_VALUE on failure.
HANDLE FindFirstFileW(LPCWSTR fileName, WIN32_FIND_DATAW* findFileData) noexcept;
HANDLE FindFirstFileA(LPCSTR fileName, WIN32_FIND_DATAA* findFileData) noexcept;
BOOL FindNextFileW(HANDLE findFile, WIN32_FIND_DATAW* findFileData) noexcept;
BOOL FindNextFileA(HANDLE findFile, WIN32_FIND_DATAA* findFileData) noexcept;
// ERROR_INVALID_HANDLE for a handle that is not a search.
BOOL FindClose(HANDLE findFile) noexcept;
