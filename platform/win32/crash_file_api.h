// Crash-safe file calls for the dump and report files: open, read, write,
// unlink and fstat only, no allocation, so they can run in a signal handler.
#pragma once

#include <cstddef>

// Creates a new file in the folder (which ends with "/") named "qmcXXXXXX.tmp"
// with a fresh name, O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600; the full path goes
// to `path` (capacity characters). Answers a descriptor, -1 on failure.
int CrashCreateTempFile(const char* folder, char* path, size_t capacity, const char* prefix = "qmc",
                        const char* suffix = ".tmp") noexcept;
// Creates or truncates a file for writing (O_NOFOLLOW, mode 0600); -1 on
// failure.
int CrashOpenFileWrite(const char* path) noexcept;
// Opens an existing file for reading (O_NOFOLLOW); -1 on failure.
int CrashOpenFileRead(const char* path) noexcept;
// Writes all bytes (retrying short writes); false on error.
bool CrashWriteFile(int fd, const void* bytes, size_t count) noexcept;
// Reads up to count bytes; the bytes read, -1 on error.
long CrashReadFile(int fd, void* bytes, size_t count) noexcept;
void CrashCloseFile(int fd) noexcept;
bool CrashDeleteFile(const char* path) noexcept;
// Size of an open file, -1 on error.
long long CrashFileSize(int fd) noexcept;
