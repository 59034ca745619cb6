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
using file_internal::AnsiArgument;
using file_internal::MapW;
using file_internal::RunOnPath;

namespace {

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
    std::memcpy(buffer, text.data(), (size - 1) * sizeof(Char));
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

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

// The narrow form of a path answer (GetCurrentDirectoryA and its kind):
// calls the UTF-16 form (query: buffer size in units, buffer -> its answer
// by the Windows rule: the characters written, or the size needed with the
// terminator when the buffer is too small, 0 on failure) until the answer
// fits, and converts the text with the ANSI code page. False when the
// UTF-16 form failed (its last error stays) or memory ran out.
bool QueryWideText(DWORD (*query)(void* context, DWORD size, LPWSTR buffer), void* context,
                   std::string* narrow) noexcept
{
    try {
        std::u16string wide(MAX_PATH, u'\0');
        for (;;) {
            const DWORD size = static_cast<DWORD>(wide.size());
            const DWORD answer = query(context, size, wide.data());
            if (answer == 0) return false;
            if (answer < size) {
                wide.resize(answer);
                break;
            }
            // Too small: the answer is the size needed (GetModuleFileNameW
            // answers the size it was given; grow then).
            wide.assign(answer > size ? answer : size * 2, u'\0');
        }
        Utf16ToAnsi(wide, narrow);
        return true;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
}

// Where GetFullPathName's file part starts: after the last separator of
// an answer that fits and does not end in one.
template <typename Char>
void FindFilePart(Char* buffer, DWORD written, DWORD bufferLength, Char** filePart) noexcept
{
    if (!filePart || written == 0 || written >= bufferLength || buffer[written - 1] == Char('/')) return;
    DWORD start = written;
    while (start > 0 && buffer[start - 1] != Char('/')) --start;
    *filePart = buffer + start;
}

// The narrow twins of the path answers: the UTF-16 answer in the ANSI code
// page, copied by the Windows rule of the path queries.
DWORD NarrowPathAnswer(DWORD (*query)(void* context, DWORD size, LPWSTR buffer), void* context, LPSTR buffer,
                       DWORD length) noexcept
{
    std::string narrow;
    if (!QueryWideText(query, context, &narrow)) return 0;
    SetLastError(ERROR_SUCCESS);
    return CopyPathOutA(narrow, buffer, length);
}

DWORD ChangeFolder(const std::string& path)
{
    if (chdir(path.c_str()) == 0) return ERROR_SUCCESS;
    const DWORD error = LastErrno();
    return errno == ENOENT ? RefineNotFound(path, error) : error;
}

}  // namespace

DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer) noexcept
{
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
    auto query = [](void*, DWORD size, LPWSTR wide) noexcept { return GetCurrentDirectoryW(size, wide); };
    return NarrowPathAnswer(query, nullptr, buffer, bufferLength);
}

BOOL SetCurrentDirectoryW(LPCWSTR pathName) noexcept { return RunOnPath(pathName, ChangeFolder); }

BOOL SetCurrentDirectoryA(LPCSTR pathName) noexcept
{
    const AnsiArgument wide(pathName);
    return wide.ok() && SetCurrentDirectoryW(wide.get());
}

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
    auto query = [](void*, DWORD size, LPWSTR wide) noexcept { return GetTempPathW(size, wide); };
    return NarrowPathAnswer(query, nullptr, buffer, bufferLength);
}

DWORD GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart) noexcept
{
    if (filePart) *filePart = nullptr;
    try {
        MappedPath mapped;
        std::string full;
        DWORD error = MapW(fileName, &mapped);
        if (error == ERROR_SUCCESS) error = FullPathOf(mapped, &full);
        const DWORD written = OutW(error, full, buffer, bufferLength);
        FindFilePart(buffer, written, bufferLength, filePart);
        return written;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

DWORD GetFullPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer, LPSTR* filePart) noexcept
{
    if (filePart) *filePart = nullptr;
    const AnsiArgument wide(fileName);
    if (!wide.ok()) return 0;
    auto query = [](void* context, DWORD size, LPWSTR out) noexcept {
        return GetFullPathNameW(static_cast<const AnsiArgument*>(context)->get(), size, out, nullptr);
    };
    const DWORD written = NarrowPathAnswer(query, const_cast<AnsiArgument*>(&wide), buffer, bufferLength);
    FindFilePart(buffer, written, bufferLength, filePart);
    return written;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) noexcept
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
        Utf8ToUtf16(path, &wide);
        return CopyModulePath(wide, fileName, size);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) noexcept
{
    auto query = [](void* context, DWORD length, LPWSTR out) noexcept {
        return GetModuleFileNameW(static_cast<HMODULE>(context), out, length);
    };
    std::string narrow;
    if (!QueryWideText(query, module, &narrow)) return 0;
    return CopyModulePath(narrow, fileName, size);
}
