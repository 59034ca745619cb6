/*
 * Answers the Windows calls for the current folder, the temporary folder, full path names and the
 * program's own file with POSIX paths. Small helpers produce the path as UTF-8 and report a Win32
 * error code; the public W and A functions then convert the text and copy it into the caller's
 * buffer. OutW and OutA do this for folders and full names, while CopyModulePath follows a
 * different rule for short buffers. The last error is set on success too, and exceptions end as
 * ERROR_NOT_ENOUGH_MEMORY in the functions that build strings here.
 */
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/win32/file_api.h"
#include "platform/win32/file_api_internal.h"
#include "platform/win32/last_error.h"
#include "platform/win32/mount_table.h"
#include "platform/win32/path_mapping.h"
#include "platform/win32/win_errors.h"

using file_internal::LastErrno;
using file_internal::MapA;
using file_internal::MapW;
using file_internal::RunOnPath;

namespace {

// TMPDIR counts only when it is absolute; an unset, empty or relative value gives /tmp. The answer
// ends in a separator, as callers of GetTempPath append a file name directly: "/var/tmp" becomes
// "/var/tmp/".
std::string TempFolder()
{
    const char* tmpdir = getenv("TMPDIR");
    std::string folder = (tmpdir && tmpdir[0] == '/') ? tmpdir : "/tmp";
    if (folder.back() != '/') folder.push_back('/');
    return folder;
}

DWORD CurrentFolder(std::string* out)
{
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof(cwd))) return LastErrno();
    *out = cwd;
    return ERROR_SUCCESS;
}

// A device path passes through as it was mapped; any other path is made absolute.
DWORD FullPathOf(const MappedPath& mapped, std::string* out)
{
    if (mapped.isDevice) {
        *out = mapped.path;
        return ERROR_SUCCESS;
    }
    return MakeAbsolutePosixPath(mapped.path, out);
}

DWORD ModulePath(std::string* out)
{
    std::vector<char> buffer(PATH_MAX + 1);
    // readlink writes no terminator, so the length it returns is what bounds the text.
    const ssize_t length = readlink((GetProcRoot() + "/self/exe").c_str(), buffer.data(), PATH_MAX);
    if (length < 0) return LastErrno();
    out->assign(buffer.data(), static_cast<size_t>(length));
    return ERROR_SUCCESS;
}

// GetModuleFileName's rule: a short buffer gets the path cut, the size as
// the answer and ERROR_INSUFFICIENT_BUFFER.
template <typename Char>
DWORD CopyModulePath(const std::basic_string<Char>& text, Char* buffer, DWORD size)
{
    // Without room for even a terminator nothing is written and the answer is 0, unlike the cut
    // below, which answers the size.
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (text.size() < size) {
        std::memcpy(buffer, text.data(), text.size() * sizeof(Char));
        buffer[text.size()] = 0;
        SetLastError(ERROR_SUCCESS);
        return static_cast<DWORD>(text.size());
    }
    // The last place is kept for the terminator. The five characters of "/a/bc" in a buffer of 5
    // come out as "/a/b" with the answer 5; a buffer of 6 holds them all and also answers 5, so
    // only the last error tells the two apart.
    std::memcpy(buffer, text.data(), (size - 1) * sizeof(Char));
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

// A failed lookup answers 0 with its error and leaves the buffer untouched. On success the last
// error is cleared before the copy, so an error set by the copy itself is not overwritten.
DWORD OutW(DWORD error, const std::string& text, LPWSTR buffer, DWORD length) noexcept
{
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return 0;
    }
    std::u16string wide;
    Utf8ToUtf16(text, &wide);
    SetLastError(ERROR_SUCCESS);
    return CopyPathOutW(wide, buffer, length);
}

DWORD OutA(DWORD error, const std::string& text, LPSTR buffer, DWORD length) noexcept
{
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return 0;
    }
    std::u16string wide;
    std::string narrow;
    // The ANSI text is made from UTF-16, hence the two steps. The length passed on is that of the
    // narrow text, which can differ from the wide one.
    Utf8ToUtf16(text, &wide);
    Utf16ToAnsi(wide, &narrow);
    SetLastError(ERROR_SUCCESS);
    return CopyPathOutA(narrow, buffer, length);
}

DWORD ChangeFolder(const std::string& path)
{
    if (chdir(path.c_str()) == 0) return ERROR_SUCCESS;
    const DWORD error = LastErrno();
    // ENOENT does not say whether the last name or a folder above it is missing, so only this case
    // is refined with the path.
    return errno == ENOENT ? RefineNotFound(path, error) : error;
}


}  // namespace

DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer) noexcept
{
    // An exception leaving a noexcept function would end the program, so running out of memory in
    // the string work becomes an error answer.
    try {
        std::string folder;
        const DWORD error = CurrentFolder(&folder);
        return OutW(error, folder, buffer, bufferLength);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer) noexcept
{
    try {
        std::string folder;
        const DWORD error = CurrentFolder(&folder);
        return OutA(error, folder, buffer, bufferLength);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

BOOL SetCurrentDirectoryW(LPCWSTR pathName) noexcept { return RunOnPath(MapW, pathName, ChangeFolder); }
BOOL SetCurrentDirectoryA(LPCSTR pathName) noexcept { return RunOnPath(MapA, pathName, ChangeFolder); }

DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer) noexcept
{
    try {
        return OutW(ERROR_SUCCESS, TempFolder(), buffer, bufferLength);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

DWORD GetTempPathA(DWORD bufferLength, LPSTR buffer) noexcept
{
    try {
        return OutA(ERROR_SUCCESS, TempFolder(), buffer, bufferLength);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

DWORD GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart) noexcept
{
    // Cleared first, so that every failure, a short buffer and a path ending in a separator leave
    // it null.
    if (filePart) *filePart = nullptr;
    try {
        MappedPath mapped;
        std::string full;
        DWORD error = MapW(fileName, &mapped);
        if (error == ERROR_SUCCESS) error = FullPathOf(mapped, &full);
        const DWORD written = OutW(error, full, buffer, bufferLength);
        // A count below bufferLength means the text was written in full, so it may be searched.
        // For "/tmp/a.txt" the count is 10 and start walks back to 5, the "a" after the last
        // separator.
        if (filePart && written > 0 && written < bufferLength && buffer[written - 1] != u'/') {
            DWORD start = written;
            while (start > 0 && buffer[start - 1] != u'/') --start;
            *filePart = buffer + start;
        }
        return written;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

DWORD GetFullPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer, LPSTR* filePart) noexcept
{
    if (filePart) *filePart = nullptr;
    try {
        MappedPath mapped;
        std::string full;
        DWORD error = MapA(fileName, &mapped);
        if (error == ERROR_SUCCESS) error = FullPathOf(mapped, &full);
        const DWORD written = OutA(error, full, buffer, bufferLength);
        if (filePart && written > 0 && written < bufferLength && buffer[written - 1] != '/') {
            DWORD start = written;
            while (start > 0 && buffer[start - 1] != '/') --start;
            *filePart = buffer + start;
        }
        return written;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) noexcept
{
    // Only the null handle, which stands for the running program, has an answer here.
    if (module) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    try {
        std::string path;
        const DWORD error = ModulePath(&path);
        if (error != ERROR_SUCCESS) {
            SetLastError(error);
            return 0;
        }
        std::u16string wide;
        Utf8ToUtf16(path, &wide);
        return CopyModulePath(wide, fileName, size);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) noexcept
{
    if (module) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    try {
        std::string path;
        const DWORD error = ModulePath(&path);
        if (error != ERROR_SUCCESS) {
            SetLastError(error);
            return 0;
        }
        std::u16string wide;
        std::string narrow;
        Utf8ToUtf16(path, &wide);
        Utf16ToAnsi(wide, &narrow);
        return CopyModulePath(narrow, fileName, size);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}
