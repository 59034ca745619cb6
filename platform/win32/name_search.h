// A search that hands out, one per call, the names it made when it started:
// the handle object behind the layer's FindFirst*/FindNext*/Find*Close
// families over lists (volumes, volume mount points, block devices).
#pragma once

#include <new>
#include <string>
#include <vector>

#include "platform/win32/handle.h"
#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"
#include "platform/win32/win_types.h"

class NameSearch : public KernelObject {
public:
    std::vector<std::u16string> names;
    size_t next = 0;
};

// Copies the next name into the buffer (terminated); ERROR_NO_MORE_FILES at
// the end, ERROR_FILENAME_EXCED_RANGE when the buffer is too small.
BOOL NextSearchName(NameSearch* search, LPWSTR buffer, DWORD size) noexcept;

// Takes over the caller's reference to a filled search: hands the first name
// out and answers a handle to the search, or INVALID_HANDLE_VALUE with
// ERROR_NO_MORE_FILES for an empty list (the search is released then).
HANDLE StartNameSearch(NameSearch* search, LPWSTR buffer, DWORD size) noexcept;

// A new search over the names `fill` puts into the list it is given, then
// as StartNameSearch. `fill` answers ERROR_SUCCESS or the error the call
// fails with; running out of memory fails it with ERROR_NOT_ENOUGH_MEMORY.
template <class Fill>
HANDLE StartNameSearchOf(LPWSTR buffer, DWORD size, Fill fill) noexcept
{
    NameSearch* search = new (std::nothrow) NameSearch();
    if (!search) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    DWORD error = ERROR_NOT_ENOUGH_MEMORY;
    try {
        error = fill(&search->names);
    } catch (...) {
        error = ERROR_NOT_ENOUGH_MEMORY;
    }
    if (error != ERROR_SUCCESS) {
        search->Release();
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    return StartNameSearch(search, buffer, size);
}

// The next name of the search behind a handle; FALSE with
// ERROR_INVALID_HANDLE for a handle that is no name search.
BOOL NextSearchNameOf(HANDLE handle, LPWSTR buffer, DWORD size) noexcept;

// Closes a handle of a name search; FALSE for any other handle.
BOOL CloseNameSearch(HANDLE handle) noexcept;
