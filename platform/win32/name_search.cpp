#include "platform/win32/name_search.h"

#include <cstring>

#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

BOOL NextSearchName(NameSearch* search, LPWSTR buffer, DWORD size) noexcept
{
    if (search->next >= search->names.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    const std::u16string& name = search->names[search->next];
    if (buffer == nullptr || name.size() >= size) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    std::memcpy(buffer, name.data(), name.size() * sizeof(char16_t));
    buffer[name.size()] = 0;
    ++search->next;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

HANDLE StartNameSearch(NameSearch* search, LPWSTR buffer, DWORD size) noexcept
{
    if (search->names.empty()) {
        search->Release();
        SetLastError(ERROR_NO_MORE_FILES);
        return INVALID_HANDLE_VALUE;
    }
    if (!NextSearchName(search, buffer, size)) {
        const DWORD error = GetLastError();
        search->Release();
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = CreateHandleForObject(search, 0);
    search->Release();
    if (!handle) return INVALID_HANDLE_VALUE;
    SetLastError(ERROR_SUCCESS);
    return handle;
}

BOOL NextSearchNameOf(HANDLE handle, LPWSTR buffer, DWORD size) noexcept
{
    ObjectRef<NameSearch> search = ReferenceObjectAs<NameSearch>(handle);
    if (!search) return FALSE;
    return NextSearchName(search.get(), buffer, size);
}

BOOL CloseNameSearch(HANDLE handle) noexcept
{
    ObjectRef<NameSearch> search = ReferenceObjectAs<NameSearch>(handle);
    if (!search) return FALSE;
    return CloseHandle(handle);
}
