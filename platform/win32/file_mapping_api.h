// File mappings backed by the paging file, shaped after CreateFileMappingA,
// OpenFileMappingA, MapViewOfFile and UnmapViewOfFile, over POSIX shared
// memory.
//
// A named mapping is a shared memory object of its own user (a file of the
// tmpfs at /dev/shm, mode 0600), so processes of that user that use the same
// name share its memory. The name is the Windows name with a leading
// "Local\" dropped (the default namespace) and every byte other than
// letters, digits, '.', '_', '-' and non-ASCII UTF-8 written as "%XX", after
// "Vellmarch.", so it is always one path component; names that make more
// than 255 bytes answer ERROR_FILENAME_EXCED_RANGE. The object is created
// with its full size before it gets its name (a private temporary linked to
// the name), so another process never sees it half made; an object of that
// name that belongs to another user or is no regular file answers
// ERROR_ACCESS_DENIED. The process that created the name removes it when its
// object goes (last handle closed and last view unmapped): later opens find
// no such mapping, while processes that still have it open keep their
// memory. Unnamed mappings are private memory objects (memfd).
//
// Mappings of files (a file handle other than INVALID_HANDLE_VALUE) are not
// offered: ERROR_INVALID_HANDLE.
//
// Handles are kernel objects of handle.h, closed with CloseHandle.
#pragma once

#include <string>

#include "platform/win32/handle.h"
#include "platform/win32/win_types.h"

constexpr DWORD PAGE_NOACCESS = 0x01;
constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD PAGE_WRITECOPY = 0x08;
constexpr DWORD SEC_COMMIT = 0x08000000;

constexpr DWORD FILE_MAP_COPY = 0x0001;
constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_READ = 0x0004;
constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

// Creates the mapping (last error ERROR_SUCCESS) or, when one of that name
// exists, opens it with its own size (last error ERROR_ALREADY_EXISTS).
// protect is PAGE_READONLY, PAGE_READWRITE or PAGE_WRITECOPY, optionally
// with SEC_COMMIT; the size must not be 0. Null on failure with the last
// error set.
HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCSTR name) noexcept;

// The same with a UTF-16 name (non-ASCII characters keep their UTF-8
// bytes in the shared memory name).
HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name) noexcept;

// Opens an existing named mapping; ERROR_FILE_NOT_FOUND when there is none.
// The access (FILE_MAP_READ, FILE_MAP_WRITE, FILE_MAP_ALL_ACCESS, ...) is
// what views of this handle may have.
HANDLE OpenFileMappingA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name) noexcept;

// Maps bytes (0: everything from the offset on) starting at the offset,
// which must be a multiple of the allocation granularity, 64 KiB
// (ERROR_MAPPED_ALIGNMENT). A view beyond the mapping's size, or with more
// access than the handle or the mapping's protection allow, answers
// ERROR_ACCESS_DENIED. FILE_MAP_COPY gives a private copy-on-write view.
LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD fileOffsetHigh, DWORD fileOffsetLow,
                     SIZE_T bytesToMap) noexcept;

// Unmaps a view by its base address; ERROR_INVALID_ADDRESS for an address
// that is not the base of a view.
BOOL UnmapViewOfFile(LPCVOID baseAddress) noexcept;

// The shared memory file a mapping name stands for ("" when the name is
// too long); for tests.
std::string SharedMemoryPathForName(LPCSTR name);
// The same for a UTF-8 name; named events and mutexes share the namespace.
std::string SharedMemoryPathForUtf8Name(std::string utf8Name);
