// Path operations of the OS file-system layer. Each answers 0 or the
// Windows error of the call that failed (87 for a missing path) and never
// throws. The operations call the UTF-16 system functions; their conversion
// flags are kept for callers and not needed. The ...A twins take narrow text
// in the ANSI code page and forward to the UTF-16 operation (abs_os_api.h).
#pragma once

#include <cstdint>

#include "platform/win32/win_types.h"

uint32_t AbsDeleteFile(const char16_t* path, uint32_t flags) noexcept;
uint32_t AbsDeleteFileA(const char* path, uint32_t flags) noexcept;

// Moves or renames; between file systems a file is copied and the source
// deleted. An existing new path is not replaced (183).
uint32_t AbsMoveFile(const char16_t* oldPath, const char16_t* newPath, uint32_t oldFlags, uint32_t newFlags) noexcept;
uint32_t AbsMoveFileA(const char* oldPath, const char* newPath, uint32_t oldFlags, uint32_t newFlags) noexcept;

// Creates one folder; with an attribute word other than 0 AbsSetAttributes
// follows (its answer is not used).
uint32_t AbsCreateDirectory(const char16_t* path, const uint32_t* attrWord, uint32_t flags) noexcept;
uint32_t AbsCreateDirectoryA(const char* path, const uint32_t* attrWord, uint32_t flags) noexcept;

uint32_t AbsRemoveDirectory(const char16_t* path, uint32_t flags) noexcept;
uint32_t AbsRemoveDirectoryA(const char* path, uint32_t flags) noexcept;

// Sets AttrWordToWin32 of the attribute word.
uint32_t AbsSetAttributes(const char16_t* path, uint32_t attrWord) noexcept;
uint32_t AbsSetAttributesA(const char* path, uint32_t attrWord) noexcept;
// The same on an open handle.
uint32_t AbsSetHandleAttributes(HANDLE file, uint32_t attrWord) noexcept;

// Sets the three file times (null or 0 leaves one as it is; the creation
// time cannot be set on Linux and is passed over).
uint32_t AbsSetFileTimes(const char16_t* path, const uint64_t* creationTime, const uint64_t* lastWriteTime,
                         const uint64_t* lastAccessTime) noexcept;
uint32_t AbsSetFileTimesA(const char* path, const uint64_t* creationTime, const uint64_t* lastWriteTime,
                          const uint64_t* lastAccessTime) noexcept;
// The same on a handle open for writing.
uint32_t AbsSetHandleTimes(HANDLE file, const uint64_t* creationTime, const uint64_t* lastWriteTime,
                           const uint64_t* lastAccessTime) noexcept;

// Not supported: always 87.
uint32_t AbsSetOwner(const char16_t* path, uint32_t userId, uint32_t groupId) noexcept;
uint32_t AbsSetOwnerA(const char* path, uint32_t userId, uint32_t groupId) noexcept;

// The current folder into the buffer (length in characters); 122 when it
// does not fit.
uint32_t AbsGetCurrentDirectory(char16_t* buffer, uint32_t length, uint32_t flags) noexcept;
uint32_t AbsGetCurrentDirectoryA(char* buffer, uint32_t length, uint32_t flags) noexcept;
uint32_t AbsSetCurrentDirectory(const char16_t* path, uint32_t flags) noexcept;
uint32_t AbsSetCurrentDirectoryA(const char* path, uint32_t flags) noexcept;

// The path of the running program; answers its length (nonzero) when the
// whole path was written, 0 otherwise.
uint32_t AbsGetModulePath(char16_t* buffer, uint32_t size, uint32_t flags) noexcept;
uint32_t AbsGetModulePathA(char* buffer, uint32_t size, uint32_t flags) noexcept;

// The temporary folder (with a trailing separator); 87 for a null buffer or
// a length below 3, 122 when it does not fit.
uint32_t AbsGetTempPath(char16_t* buffer, uint32_t length) noexcept;
uint32_t AbsGetTempPathA(char* buffer, uint32_t length) noexcept;

// The system text of the error (GetWin32ErrorText) when a buffer and a
// capacity are given; the narrow twin converts a text of 256 units.
bool AbsGetErrorText(uint32_t error, char16_t* buffer, uint32_t capacity) noexcept;
bool AbsGetErrorTextA(uint32_t error, char* buffer, uint32_t capacity) noexcept;

// The security token passed on where an open or a folder creation takes
// one: there is none, always null.
void* AbsGetSecToken() noexcept;
