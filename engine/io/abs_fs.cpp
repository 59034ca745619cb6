#include "engine/io/abs_fs.h"

#include <cstdlib>

#include "engine/io/abs_attributes.h"
#include "engine/io/abs_os_api.h"
#include "engine/runtime/win32_helpers.h"
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

namespace {

// The error of a call that failed (never 0).
uint32_t FailedError() noexcept
{
    const DWORD error = GetLastError();
    return error != 0 ? error : ERROR_GEN_FAILURE;
}

uint32_t Answer(BOOL ok) noexcept { return ok ? ERROR_SUCCESS : FailedError(); }

// Runs a UTF-16 operation on the UTF-16 copy of a narrow twin's path; a null
// path stays null, so that the operation answers for it.
template <typename Operation>
uint32_t OnAnsiPath(const char* path, Operation operation) noexcept
{
    AbsAnsiText wide(path);
    if (wide.Failed()) return ERROR_NOT_ENOUGH_MEMORY;
    return operation(wide.Get());
}

FILETIME ToFileTime(uint64_t value) noexcept
{
    return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

// A path query's answer: the characters written, or the size it needs.
uint32_t QueryAnswer(DWORD written, uint32_t length) noexcept
{
    if (written == 0) return FailedError();
    return written >= length ? ERROR_INSUFFICIENT_BUFFER : ERROR_SUCCESS;
}

// The longest path the system has, in UTF-16 units with the terminator.
constexpr uint32_t kLongestPathUnits = 32768;

// A UTF-16 buffer for the narrow twin of a query whose caller gave `bytes`:
// every UTF-16 unit takes at least one byte in the ANSI code page, so a text
// that does not fit in as many units does not fit in the caller's bytes.
class WideScratch {
public:
    explicit WideScratch(uint32_t bytes) noexcept
        : m_units(bytes < kLongestPathUnits ? bytes : kLongestPathUnits),
          m_text(static_cast<char16_t*>(calloc(m_units, sizeof(char16_t))))
    {
    }
    ~WideScratch() { free(m_text); }
    WideScratch(const WideScratch&) = delete;
    WideScratch& operator=(const WideScratch&) = delete;

    char16_t* Get() const noexcept { return m_text; }
    uint32_t Units() const noexcept { return m_units; }

private:
    uint32_t m_units;
    char16_t* m_text;
};

// The narrow twin of a query that answers 0 or an error: the UTF-16 query,
// then its text in the ANSI code page (122 when that does not fit).
template <typename Query>
uint32_t AnsiQuery(char* buffer, uint32_t length, Query query) noexcept
{
    WideScratch wide(length);
    if (!wide.Get()) return ERROR_NOT_ENOUGH_MEMORY;
    const uint32_t result = query(wide.Get(), wide.Units());
    if (result != ERROR_SUCCESS) return result;
    return AbsWideToAnsi(wide.Get(), buffer, length) < 0 ? ERROR_INSUFFICIENT_BUFFER : ERROR_SUCCESS;
}

}  // namespace

uint32_t AbsDeleteFile(const char16_t* path, uint32_t) noexcept
{
    if (!path) return ERROR_INVALID_PARAMETER;
    return Answer(DeleteFileW(path));
}

uint32_t AbsDeleteFileA(const char* path, uint32_t flags) noexcept
{
    return OnAnsiPath(path, [flags](const char16_t* p) { return AbsDeleteFile(p, flags); });
}

uint32_t AbsMoveFile(const char16_t* oldPath, const char16_t* newPath, uint32_t, uint32_t) noexcept
{
    if (!oldPath || !newPath) return ERROR_INVALID_PARAMETER;
    return Answer(MoveFileW(oldPath, newPath));
}

uint32_t AbsMoveFileA(const char* oldPath, const char* newPath, uint32_t oldFlags, uint32_t newFlags) noexcept
{
    return OnAnsiPath(oldPath, [&](const char16_t* from) {
        return OnAnsiPath(newPath, [&](const char16_t* to) { return AbsMoveFile(from, to, oldFlags, newFlags); });
    });
}

uint32_t AbsCreateDirectory(const char16_t* path, const uint32_t* attrWord, uint32_t) noexcept
{
    if (!path) return ERROR_INVALID_PARAMETER;
    const uint32_t result = Answer(CreateDirectoryW(path, nullptr));
    if (result == ERROR_SUCCESS && attrWord && *attrWord != 0) AbsSetAttributes(path, *attrWord);
    return result;
}

uint32_t AbsCreateDirectoryA(const char* path, const uint32_t* attrWord, uint32_t flags) noexcept
{
    return OnAnsiPath(path, [&](const char16_t* p) { return AbsCreateDirectory(p, attrWord, flags); });
}

uint32_t AbsRemoveDirectory(const char16_t* path, uint32_t) noexcept
{
    if (!path) return ERROR_INVALID_PARAMETER;
    return Answer(RemoveDirectoryW(path));
}

uint32_t AbsRemoveDirectoryA(const char* path, uint32_t flags) noexcept
{
    return OnAnsiPath(path, [flags](const char16_t* p) { return AbsRemoveDirectory(p, flags); });
}

uint32_t AbsSetAttributes(const char16_t* path, uint32_t attrWord) noexcept
{
    if (!path) return ERROR_INVALID_PARAMETER;
    return Answer(SetFileAttributesW(path, AttrWordToWin32(attrWord)));
}

uint32_t AbsSetAttributesA(const char* path, uint32_t attrWord) noexcept
{
    return OnAnsiPath(path, [attrWord](const char16_t* p) { return AbsSetAttributes(p, attrWord); });
}

uint32_t AbsSetHandleAttributes(HANDLE file, uint32_t attrWord) noexcept
{
    return Answer(SetFileAttributesOfHandle(file, AttrWordToWin32(attrWord)));
}

uint32_t AbsSetFileTimes(const char16_t* path, const uint64_t* creationTime, const uint64_t* lastWriteTime,
                         const uint64_t* lastAccessTime) noexcept
{
    if (!path) return ERROR_INVALID_PARAMETER;
    HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FailedError();
    const uint32_t result = AbsSetHandleTimes(file, creationTime, lastWriteTime, lastAccessTime);
    CloseHandle(file);
    return result;
}

uint32_t AbsSetHandleTimes(HANDLE file, const uint64_t* creationTime, const uint64_t* lastWriteTime,
                           const uint64_t* lastAccessTime) noexcept
{
    FILETIME creation{};
    FILETIME write{};
    FILETIME access{};
    if (creationTime) creation = ToFileTime(*creationTime);
    if (lastWriteTime) write = ToFileTime(*lastWriteTime);
    if (lastAccessTime) access = ToFileTime(*lastAccessTime);
    return Answer(SetFileTime(file, creationTime ? &creation : nullptr, lastAccessTime ? &access : nullptr,
                              lastWriteTime ? &write : nullptr));
}

uint32_t AbsSetFileTimesA(const char* path, const uint64_t* creationTime, const uint64_t* lastWriteTime,
                          const uint64_t* lastAccessTime) noexcept
{
    return OnAnsiPath(
        path, [&](const char16_t* p) { return AbsSetFileTimes(p, creationTime, lastWriteTime, lastAccessTime); });
}

uint32_t AbsSetOwner(const char16_t*, uint32_t, uint32_t) noexcept { return ERROR_INVALID_PARAMETER; }
uint32_t AbsSetOwnerA(const char*, uint32_t, uint32_t) noexcept { return ERROR_INVALID_PARAMETER; }

uint32_t AbsGetCurrentDirectory(char16_t* buffer, uint32_t length, uint32_t) noexcept
{
    if (!buffer || length == 0) return ERROR_INVALID_PARAMETER;
    return QueryAnswer(GetCurrentDirectoryW(length, buffer), length);
}

uint32_t AbsGetCurrentDirectoryA(char* buffer, uint32_t length, uint32_t flags) noexcept
{
    if (!buffer || length == 0) return ERROR_INVALID_PARAMETER;
    return AnsiQuery(buffer, length,
                     [flags](char16_t* wide, uint32_t units) { return AbsGetCurrentDirectory(wide, units, flags); });
}

uint32_t AbsSetCurrentDirectory(const char16_t* path, uint32_t) noexcept
{
    if (!path) return ERROR_INVALID_PARAMETER;
    return Answer(SetCurrentDirectoryW(path));
}

uint32_t AbsSetCurrentDirectoryA(const char* path, uint32_t flags) noexcept
{
    return OnAnsiPath(path, [flags](const char16_t* p) { return AbsSetCurrentDirectory(p, flags); });
}

uint32_t AbsGetModulePath(char16_t* buffer, uint32_t size, uint32_t) noexcept
{
    if (!buffer || size == 0) return 0;
    const DWORD written = GetModuleFileNameW(nullptr, buffer, size);
    return (written > 0 && written < size) ? written : 0;
}

// The narrow length is answered in bytes, as the system's narrow function
// does.
uint32_t AbsGetModulePathA(char* buffer, uint32_t size, uint32_t flags) noexcept
{
    if (!buffer || size == 0) return 0;
    WideScratch wide(size);
    if (!wide.Get() || AbsGetModulePath(wide.Get(), wide.Units(), flags) == 0) return 0;
    const int32_t bytes = AbsWideToAnsi(wide.Get(), buffer, size);
    return bytes > 0 ? static_cast<uint32_t>(bytes) : 0;
}

uint32_t AbsGetTempPath(char16_t* buffer, uint32_t length) noexcept
{
    if (!buffer || length < 3) return ERROR_INVALID_PARAMETER;
    return QueryAnswer(GetTempPathW(length, buffer), length);
}

uint32_t AbsGetTempPathA(char* buffer, uint32_t length) noexcept
{
    if (!buffer || length < 3) return ERROR_INVALID_PARAMETER;
    return AnsiQuery(buffer, length, [](char16_t* wide, uint32_t units) { return AbsGetTempPath(wide, units); });
}

bool AbsGetErrorText(uint32_t error, char16_t* buffer, uint32_t capacity) noexcept
{
    if (!buffer || capacity == 0) return false;
    return GetWin32ErrorText(buffer, capacity, error);
}

bool AbsGetErrorTextA(uint32_t error, char* buffer, uint32_t capacity) noexcept
{
    if (!buffer || capacity == 0) return false;
    char16_t text[256];
    if (!AbsGetErrorText(error, text, 256)) return false;
    return AbsWideToAnsi(text, buffer, capacity) >= 0;
}

void* AbsGetSecToken() noexcept { return nullptr; }
