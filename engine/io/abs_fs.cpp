#include "engine/io/abs_fs.h"

#include <cstdlib>

#include "engine/io/abs_attributes.h"
#include "engine/io/abs_os_api.h"
#include "engine/runtime/text_conversion.h"
#include "engine/runtime/win32_helpers.h"
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

namespace {

constexpr uint32_t kNarrowIntermediateBytes = 1024;

// The error of a call that failed (never 0).
uint32_t FailedError() noexcept
{
    const DWORD error = GetLastError();
    return error != 0 ? error : ERROR_GEN_FAILURE;
}

uint32_t Answer(BOOL ok) noexcept { return ok ? ERROR_SUCCESS : FailedError(); }

// Runs the UTF-16 or the narrow form of a one-path call.
template <typename WideCall, typename NarrowCall>
uint32_t OnePath(const char16_t* path, uint32_t flags, WideCall wide, NarrowCall narrow) noexcept
{
    if (!path) return ERROR_INVALID_PARAMETER;
    if (AbsUseWideApi()) return Answer(wide(path));
    char* converted = AbsWideToNarrow(path, flags);
    if (!converted) return ERROR_NOT_ENOUGH_MEMORY;
    const uint32_t result = Answer(narrow(converted));
    free(converted);
    return result;
}

FILETIME ToFileTime(uint64_t value) noexcept
{
    return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

template <typename Char, typename Create>
uint32_t SetTimesWith(const Char* path, Create create, const uint64_t* creationTime,
                      const uint64_t* lastWriteTime, const uint64_t* lastAccessTime) noexcept
{
    if (!path) return ERROR_INVALID_PARAMETER;
    HANDLE file = create(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FailedError();
    FILETIME creation{};
    FILETIME write{};
    FILETIME access{};
    if (creationTime) creation = ToFileTime(*creationTime);
    if (lastWriteTime) write = ToFileTime(*lastWriteTime);
    if (lastAccessTime) access = ToFileTime(*lastAccessTime);
    const BOOL ok = SetFileTime(file, creationTime ? &creation : nullptr, lastAccessTime ? &access : nullptr,
                                lastWriteTime ? &write : nullptr);
    const uint32_t result = Answer(ok);
    CloseHandle(file);
    return result;
}

// A path query's answer: the characters written, or the size it needs.
uint32_t QueryAnswer(DWORD written, uint32_t length) noexcept
{
    if (written == 0) return FailedError();
    return written >= length ? ERROR_INSUFFICIENT_BUFFER : ERROR_SUCCESS;
}

}  // namespace

uint32_t AbsDeleteFile(const char16_t* path, uint32_t flags) noexcept
{
    return OnePath(path, flags, [](const char16_t* p) { return DeleteFileW(p); },
                   [](const char* p) { return DeleteFileA(p); });
}

uint32_t AbsDeleteFileA(const char* path, uint32_t) noexcept
{
    if (!path) return ERROR_INVALID_PARAMETER;
    return Answer(DeleteFileA(path));
}

uint32_t AbsMoveFile(const char16_t* oldPath, const char16_t* newPath, uint32_t oldFlags,
                     uint32_t newFlags) noexcept
{
    if (!oldPath || !newPath) return ERROR_INVALID_PARAMETER;
    if (AbsUseWideApi()) return Answer(MoveFileW(oldPath, newPath));
    char* from = AbsWideToNarrow(oldPath, oldFlags);
    char* to = AbsWideToNarrow(newPath, newFlags);
    const uint32_t result = (from && to) ? Answer(MoveFileA(from, to)) : ERROR_NOT_ENOUGH_MEMORY;
    free(from);
    free(to);
    return result;
}

uint32_t AbsMoveFileA(const char* oldPath, const char* newPath, uint32_t, uint32_t) noexcept
{
    if (!oldPath || !newPath) return ERROR_INVALID_PARAMETER;
    return Answer(MoveFileA(oldPath, newPath));
}

uint32_t AbsCreateDirectory(const char16_t* path, const uint32_t* attrWord, uint32_t flags) noexcept
{
    const uint32_t result = OnePath(path, flags, [](const char16_t* p) { return CreateDirectoryW(p, nullptr); },
                                    [](const char* p) { return CreateDirectoryA(p, nullptr); });
    if (result == ERROR_SUCCESS && attrWord && *attrWord != 0) AbsSetAttributes(path, *attrWord);
    return result;
}

uint32_t AbsCreateDirectoryA(const char* path, const uint32_t* attrWord, uint32_t) noexcept
{
    if (!path) return ERROR_INVALID_PARAMETER;
    const uint32_t result = Answer(CreateDirectoryA(path, nullptr));
    if (result == ERROR_SUCCESS && attrWord && *attrWord != 0) AbsSetAttributesA(path, *attrWord);
    return result;
}

uint32_t AbsRemoveDirectory(const char16_t* path, uint32_t flags) noexcept
{
    return OnePath(path, flags, [](const char16_t* p) { return RemoveDirectoryW(p); },
                   [](const char* p) { return RemoveDirectoryA(p); });
}

uint32_t AbsRemoveDirectoryA(const char* path, uint32_t) noexcept
{
    if (!path) return ERROR_INVALID_PARAMETER;
    return Answer(RemoveDirectoryA(path));
}

uint32_t AbsSetAttributes(const char16_t* path, uint32_t attrWord) noexcept
{
    const DWORD attributes = AttrWordToWin32(attrWord);
    return OnePath(path, 256, [attributes](const char16_t* p) { return SetFileAttributesW(p, attributes); },
                   [attributes](const char* p) { return SetFileAttributesA(p, attributes); });
}

uint32_t AbsSetAttributesA(const char* path, uint32_t attrWord) noexcept
{
    if (!path) return ERROR_INVALID_PARAMETER;
    return Answer(SetFileAttributesA(path, AttrWordToWin32(attrWord)));
}

uint32_t AbsSetFileTimes(const char16_t* path, const uint64_t* creationTime, const uint64_t* lastWriteTime,
                         const uint64_t* lastAccessTime) noexcept
{
    if (!path) return ERROR_INVALID_PARAMETER;
    if (AbsUseWideApi()) return SetTimesWith(path, CreateFileW, creationTime, lastWriteTime, lastAccessTime);
    char* converted = AbsWideToNarrow(path, 256);
    if (!converted) return ERROR_NOT_ENOUGH_MEMORY;
    const uint32_t result = SetTimesWith(converted, CreateFileA, creationTime, lastWriteTime, lastAccessTime);
    free(converted);
    return result;
}

uint32_t AbsSetFileTimesA(const char* path, const uint64_t* creationTime, const uint64_t* lastWriteTime,
                          const uint64_t* lastAccessTime) noexcept
{
    return SetTimesWith(path, CreateFileA, creationTime, lastWriteTime, lastAccessTime);
}

uint32_t AbsSetOwner(const char16_t*, uint32_t, uint32_t) noexcept { return ERROR_INVALID_PARAMETER; }
uint32_t AbsSetOwnerA(const char*, uint32_t, uint32_t) noexcept { return ERROR_INVALID_PARAMETER; }

uint32_t AbsGetCurrentDirectory(char16_t* buffer, uint32_t length, uint32_t flags) noexcept
{
    if (!buffer || length == 0) return ERROR_INVALID_PARAMETER;
    if (AbsUseWideApi()) return QueryAnswer(GetCurrentDirectoryW(length, buffer), length);
    char narrow[kNarrowIntermediateBytes];
    const uint32_t result = QueryAnswer(GetCurrentDirectoryA(kNarrowIntermediateBytes, narrow),
                                        kNarrowIntermediateBytes);
    if (result != ERROR_SUCCESS) return result;
    if (NarrowToWide(narrow, -1, buffer, static_cast<int32_t>(length), flags) <= 0) {
        buffer[0] = 0;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    return ERROR_SUCCESS;
}

uint32_t AbsGetCurrentDirectoryA(char* buffer, uint32_t length, uint32_t) noexcept
{
    if (!buffer || length == 0) return ERROR_INVALID_PARAMETER;
    return QueryAnswer(GetCurrentDirectoryA(length, buffer), length);
}

uint32_t AbsSetCurrentDirectory(const char16_t* path, uint32_t flags) noexcept
{
    return OnePath(path, flags, [](const char16_t* p) { return SetCurrentDirectoryW(p); },
                   [](const char* p) { return SetCurrentDirectoryA(p); });
}

uint32_t AbsSetCurrentDirectoryA(const char* path, uint32_t) noexcept
{
    if (!path) return ERROR_INVALID_PARAMETER;
    return Answer(SetCurrentDirectoryA(path));
}

uint32_t AbsGetModulePath(char16_t* buffer, uint32_t size, uint32_t flags) noexcept
{
    if (!buffer || size == 0) return 0;
    if (AbsUseWideApi()) {
        const DWORD written = GetModuleFileNameW(nullptr, buffer, size);
        return (written > 0 && written < size) ? written : 0;
    }
    char narrow[kNarrowIntermediateBytes];
    const DWORD written = GetModuleFileNameA(nullptr, narrow, kNarrowIntermediateBytes);
    if (written == 0 || written >= kNarrowIntermediateBytes) return 0;
    const int32_t units = NarrowToWide(narrow, -1, buffer, static_cast<int32_t>(size), flags);
    return units > 1 ? static_cast<uint32_t>(units - 1) : 0;
}

uint32_t AbsGetModulePathA(char* buffer, uint32_t size, uint32_t) noexcept
{
    if (!buffer || size == 0) return 0;
    const DWORD written = GetModuleFileNameA(nullptr, buffer, size);
    return (written > 0 && written < size) ? written : 0;
}

uint32_t AbsGetTempPath(char16_t* buffer, uint32_t length) noexcept
{
    if (!buffer || length < 3) return ERROR_INVALID_PARAMETER;
    if (AbsUseWideApi()) return QueryAnswer(GetTempPathW(length, buffer), length);
    char narrow[kNarrowIntermediateBytes];
    const uint32_t result = QueryAnswer(GetTempPathA(kNarrowIntermediateBytes, narrow), kNarrowIntermediateBytes);
    if (result != ERROR_SUCCESS) return result;
    if (NarrowToWide(narrow, -1, buffer, static_cast<int32_t>(length), 256) <= 0) {
        buffer[0] = 0;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    return ERROR_SUCCESS;
}

uint32_t AbsGetTempPathA(char* buffer, uint32_t length) noexcept
{
    if (!buffer || length < 3) return ERROR_INVALID_PARAMETER;
    return QueryAnswer(GetTempPathA(length, buffer), length);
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
    if (!GetWin32ErrorText(text, 256, error)) return false;
    const int32_t written = WideToNarrow(text, -1, buffer, static_cast<int32_t>(capacity), 256);
    if (written <= 0) {
        buffer[0] = 0;
        return false;
    }
    buffer[capacity - 1] = 0;
    return true;
}

void* AbsGetSecToken() noexcept { return nullptr; }
