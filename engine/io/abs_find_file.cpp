#include "engine/io/abs_find_file.h"

#include <cstdlib>
#include <cstring>

#include "engine/io/abs_attributes.h"
#include "engine/io/abs_os_api.h"
#include "platform/win32/find_file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

namespace {

constexpr uint32_t kLongSearchPath = 1022;

uint64_t FileTimeValue(const FILETIME& ft) noexcept
{
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

void FillEntry(const WIN32_FIND_DATAW& data, AbsDirEntry* entry) noexcept
{
    entry->attributes = Win32ToAttrWord(data.dwFileAttributes);
    entry->reserved32 = 0;
    entry->reserved64 = 0;
    entry->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    entry->creationTime = FileTimeValue(data.ftCreationTime);
    entry->lastWriteTime = FileTimeValue(data.ftLastWriteTime);
    entry->lastAccessTime = FileTimeValue(data.ftLastAccessTime);
}

// The search pattern: the path with "*" after a separator, unless exact or
// long. Null when memory is short (free() the answer).
char16_t* SearchPattern(const char16_t* path, bool exact) noexcept
{
    size_t length = 0;
    while (path[length] != 0) ++length;
    const bool append = !exact && length < kLongSearchPath;
    const bool separator = append && !(length > 0 && (path[length - 1] == '\\' || path[length - 1] == '/'));
    const size_t total = length + (separator ? 1 : 0) + (append ? 1 : 0);
    auto* pattern = static_cast<char16_t*>(malloc((total + 1) * sizeof(char16_t)));
    if (!pattern) return nullptr;
    std::memcpy(pattern, path, length * sizeof(char16_t));
    size_t at = length;
    if (separator) pattern[at++] = '\\';
    if (append) pattern[at++] = '*';
    pattern[at] = 0;
    return pattern;
}

template <typename Char>
void CopyName(Char* target, uint32_t capacity, const Char* source) noexcept
{
    if (!target || capacity == 0) return;
    uint32_t n = 0;
    while (n + 1 < capacity && source[n] != 0) {
        target[n] = source[n];
        ++n;
    }
    target[n] = 0;
}

// The error a failed search keeps.
uint32_t SearchError(DWORD error) noexcept
{
    if (error == ERROR_SUCCESS) return ERROR_INVALID_PARAMETER;
    if (error == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    return error;
}

}  // namespace

bool CAbsFindFile::Open(const char16_t* path, uint32_t, bool exact) noexcept
{
    Close();
    if (!path) {
        m_error = ERROR_INVALID_PARAMETER;
        return false;
    }
    char16_t* pattern = SearchPattern(path, exact);
    if (!pattern) {
        m_error = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
    ScopedErrorModeSuppress quiet;
    SetLastError(ERROR_SUCCESS);
    WIN32_FIND_DATAW data;
    m_search = FindFirstFileW(pattern, &data);
    free(pattern);
    if (m_search == INVALID_HANDLE_VALUE) {
        m_error = SearchError(GetLastError());
        return false;
    }
    FillEntry(data, &m_pending);
    CopyName(m_pendingName, kAbsFindNameUnits, data.cFileName);
    m_error = ERROR_SUCCESS;
    return true;
}

bool CAbsFindFile::Next(char16_t* name, uint32_t capacity, AbsDirEntry* entry, uint32_t) noexcept
{
    if (m_search == INVALID_HANDLE_VALUE) return false;
    if (m_pendingName[0] != 0) {
        CopyName(name, capacity, m_pendingName);
        if (entry) *entry = m_pending;
        m_pendingName[0] = 0;
        return true;
    }
    ScopedErrorModeSuppress quiet;
    WIN32_FIND_DATAW data;
    if (!FindNextFileW(m_search, &data)) return false;
    CopyName(name, capacity, data.cFileName);
    if (entry) FillEntry(data, entry);
    return true;
}

void CAbsFindFile::Close() noexcept
{
    if (m_search != INVALID_HANDLE_VALUE) FindClose(m_search);
    m_search = INVALID_HANDLE_VALUE;
    m_pendingName[0] = 0;
}

bool CAbsFindFileA::Open(const char* path, uint32_t flags, bool exact) noexcept
{
    AbsAnsiText wide(path);
    if (wide.Failed()) {
        m_search.Close();
        m_error = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
    const bool open = m_search.Open(wide.Get(), flags, exact);
    m_error = m_search.GetError();
    return open;
}

bool CAbsFindFileA::Next(char* name, uint32_t capacity, AbsDirEntry* entry, uint32_t flags) noexcept
{
    char16_t wide[kAbsFindNameUnits];
    if (!m_search.Next(wide, kAbsFindNameUnits, entry, flags)) return false;
    if (name && capacity > 0) {
        // Every unit takes one byte in the single-byte ANSI pages, so the name
        // always fits; a character the page lacks is '?', as on Windows.
        char narrow[kAbsFindNameBytes];
        if (AbsWideToAnsi(wide, narrow, kAbsFindNameBytes) < 0) narrow[0] = 0;
        CopyName(name, capacity, narrow);
    }
    return true;
}

void CAbsFindFileA::Close() noexcept { m_search.Close(); }

uint32_t AbsGetFileInfo(const char16_t* path, AbsDirEntry* entry, uint32_t flags) noexcept
{
    CAbsFindFile search;
    AbsDirEntry found{};
    if (!search.Open(path, flags, true) || !search.Next(nullptr, 0, &found, flags)) return ERROR_FILE_NOT_FOUND;
    if (entry) *entry = found;
    return ERROR_SUCCESS;
}

uint32_t AbsGetFileInfoA(const char* path, AbsDirEntry* entry, uint32_t flags) noexcept
{
    AbsAnsiText wide(path);
    if (wide.Failed()) return ERROR_NOT_ENOUGH_MEMORY;
    return AbsGetFileInfo(wide.Get(), entry, flags);
}
