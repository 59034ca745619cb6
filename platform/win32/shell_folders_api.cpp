/*
 * Maps four Windows special folders to Linux paths and hands them out in the wide and narrow
 * Windows forms. ResolveFolder takes a test override if one is set, else a path from the
 * environment, the user-dirs file or a fixed place, and creates the folder on request.
 * SHGetSpecialFolderPathW converts its result, the narrow form narrows the wide answer, and the
 * SHGetFolderPath pair turns the last error into an HRESULT. Paths are looked up afresh on each
 * call; the overrides, guarded by g_overrideLock, are the shared state. Output buffers must hold
 * MAX_PATH characters.
 */
#include "platform/win32/shell_folders_api.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/path_mapping.h"
#include "platform/win32/win_errors.h"

namespace {

// The path alone cannot show whether an override exists, as it may be empty in both cases; set
// does.
struct FolderOverride {
    int folder;
    bool set;
    std::string path;
};

std::mutex g_overrideLock;
// Also the list of supported folders: an id without a row is refused as an invalid parameter, so a
// new folder needs a row here and a case in SystemFolder.
FolderOverride g_overrides[] = {
    {CSIDL_PERSONAL, false, {}},
    {CSIDL_APPDATA, false, {}},
    {CSIDL_LOCAL_APPDATA, false, {}},
    {CSIDL_COMMON_APPDATA, false, {}},
};

// Needs no lock, because the folder ids never change. Reading or changing set and path does.
FolderOverride* FindOverride(int folder) noexcept
{
    for (FolderOverride& entry : g_overrides)
        if (entry.folder == folder) return &entry;
    return nullptr;
}

// A relative value counts as unset, so the caller moves on to its fallback.
bool IsAbsoluteValue(const char* value) noexcept { return value != nullptr && value[0] == '/'; }

// $HOME, else nothing: the XDG places are relative to it.
bool HomeFolder(std::string* out)
{
    const char* home = std::getenv("HOME");
    if (!IsAbsoluteValue(home)) return false;
    *out = home;
    return true;
}

// Stops at one character so that "/" survives; "/data//" becomes "/data".
std::string WithoutTrailingSeparators(std::string path)
{
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool DataHome(std::string* out)
{
    const char* data = std::getenv("XDG_DATA_HOME");
    if (IsAbsoluteValue(data)) {
        *out = data;
        return true;
    }
    if (!HomeFolder(out)) return false;
    *out += "/.local/share";
    return true;
}

// XDG_DOCUMENTS_DIR="$HOME/..." or an absolute path, from user-dirs.dirs.
bool DocumentsFromUserDirs(const std::string& home, std::string* out)
{
    std::string config;
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (IsAbsoluteValue(configHome)) {
        config = configHome;
    } else {
        config = home + "/.config";
    }
    FILE* file = std::fopen((config + "/user-dirs.dirs").c_str(), "re");
    if (file == nullptr) return false;
    bool found = false;
    char line[1024];
    // The first line with an absolute value wins; lines with another key, no closing quote or a
    // relative value are passed over.
    while (!found && std::fgets(line, sizeof line, file) != nullptr) {
        const char* key = "XDG_DOCUMENTS_DIR=\"";
        const char* p = line;
        while (*p == ' ' || *p == '\t') ++p;
        if (std::strncmp(p, key, std::strlen(key)) != 0) continue;
        p += std::strlen(key);
        const char* end = std::strchr(p, '"');
        if (end == nullptr) continue;
        std::string value(p, end);
        // With a home of /home/u, "$HOME/Docs" becomes /home/u/Docs.
        if (value.compare(0, 5, "$HOME") == 0) {
            value = home + value.substr(5);
        }
        if (!value.empty() && value[0] == '/') {
            *out = value;
            found = true;
        }
    }
    std::fclose(file);
    return found;
}

bool SystemFolder(int folder, std::string* out)
{
    switch (folder) {
    case CSIDL_APPDATA:
    // Roaming and local data share one folder here.
    case CSIDL_LOCAL_APPDATA:
        return DataHome(out);
    case CSIDL_COMMON_APPDATA:
        // Only a place the process can write to is of use for shared data.
        if (access("/var/lib", W_OK | X_OK) != 0) return false;
        *out = "/var/lib";
        return true;
    case CSIDL_PERSONAL: {
        std::string home;
        if (!HomeFolder(&home)) return false;
        if (DocumentsFromUserDirs(home, out)) return true;
        *out = home + "/Documents";
        return true;
    }
    default:
        return false;
    }
}

// stat follows symbolic links, so a link to a folder counts as one.
bool IsFolder(const std::string& path) noexcept
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates every missing folder of the path with private permissions.
bool CreateFolders(const std::string& path)
{
    // Makes a folder at each separator and at the end: "/a/b" gives "/a", then "/a/b". Starting at
    // 1 skips the root. Parents made before a failure stay.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        const std::string part = path.substr(0, i);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // EEXIST is also reported for a plain file of that name, so the result is checked once more.
    return IsFolder(path);
}

// The folder's POSIX path, or the Win32 error.
DWORD ResolveFolder(int folder, bool create, std::string* out) noexcept
{
    try {
        FolderOverride* entry = FindOverride(folder);
        if (entry == nullptr) return ERROR_INVALID_PARAMETER;
        bool known = false;
        {
            // Held just for the copy, not during the file-system calls below.
            std::lock_guard<std::mutex> guard(g_overrideLock);
            if (entry->set) {
                *out = entry->path;
                known = true;
            }
        }
        if (!known && !SystemFolder(folder, out)) return ERROR_PATH_NOT_FOUND;
        *out = WithoutTrailingSeparators(*out);
        // A folder the caller's buffer cannot hold is refused before
        // anything is created for it.
        std::u16string wide;
        if (!Utf8ToUtf16(*out, &wide)) return ERROR_INVALID_NAME;
        // The limit includes the terminator, so at most MAX_PATH - 1 characters fit.
        if (wide.size() >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
        if (IsFolder(*out)) return ERROR_SUCCESS;
        if (!create) return ERROR_PATH_NOT_FOUND;
        return CreateFolders(*out) ? ERROR_SUCCESS : ERROR_PATH_NOT_FOUND;
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

}  // namespace

BOOL SHGetSpecialFolderPathW(HANDLE /*owner*/, LPWSTR path, int folder, BOOL create) noexcept
{
    if (path == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A failed call thus leaves an empty string in the caller's buffer.
    path[0] = 0;
    std::string posix;
    DWORD error = ResolveFolder(folder, create != FALSE, &posix);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    try {
        std::u16string wide;
        if (!Utf8ToUtf16(posix, &wide)) {
            SetLastError(ERROR_INVALID_NAME);
            return FALSE;
        }
        if (wide.size() >= MAX_PATH) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return FALSE;
        }
        std::memcpy(path, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SHGetSpecialFolderPathA(HANDLE owner, LPSTR path, int folder, BOOL create) noexcept
{
    if (path == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    path[0] = 0;
    char16_t wide[MAX_PATH];
    // The wide form writes at most MAX_PATH characters with the terminator, which wide holds. Its
    // last error is left for the caller.
    if (!SHGetSpecialFolderPathW(owner, wide, folder, create)) return FALSE;
    try {
        std::string narrow;
        if (!Utf16ToAnsi(std::u16string(wide), &narrow)) {
            SetLastError(ERROR_INVALID_NAME);
            return FALSE;
        }
        // Checked again because the narrow text can be longer than the wide one in a multi-byte
        // code page. By now the folder may already have been created.
        if (narrow.size() >= MAX_PATH) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return FALSE;
        }
        std::memcpy(path, narrow.c_str(), narrow.size() + 1);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return TRUE;
}

namespace {

// Must run right after the failed call, while its last error still stands. Win32 codes go into the
// low 16 bits: ERROR_PATH_NOT_FOUND (3) becomes 0x80070003.
int32_t FolderPathResult(BOOL ok) noexcept
{
    if (ok) return 0;
    const DWORD error = GetLastError();
    if (error == ERROR_INVALID_PARAMETER) return static_cast<int32_t>(0x80070057);
    return static_cast<int32_t>(0x80070000u | (error & 0xFFFFu));
}

}  // namespace

int32_t SHGetFolderPathW(HANDLE owner, int folder, HANDLE /*token*/, DWORD /*flags*/, LPWSTR path) noexcept
{
    // The create flag is split off because FindOverride compares the whole number. Other extra
    // bits stay in and make the folder unknown.
    const BOOL create = (folder & CSIDL_FLAG_CREATE) != 0 ? TRUE : FALSE;
    return FolderPathResult(SHGetSpecialFolderPathW(owner, path, folder & ~CSIDL_FLAG_CREATE, create));
}

int32_t SHGetFolderPathA(HANDLE owner, int folder, HANDLE /*token*/, DWORD /*flags*/, LPSTR path) noexcept
{
    const BOOL create = (folder & CSIDL_FLAG_CREATE) != 0 ? TRUE : FALSE;
    return FolderPathResult(SHGetSpecialFolderPathA(owner, path, folder & ~CSIDL_FLAG_CREATE, create));
}

// A null path removes the override. False means an unsupported folder or a failed allocation.
bool SetSpecialFolderForTest(int folder, const char* path) noexcept
{
    FolderOverride* entry = FindOverride(folder);
    if (entry == nullptr) return false;
    try {
        std::lock_guard<std::mutex> guard(g_overrideLock);
        entry->set = path != nullptr;
        entry->path = path != nullptr ? path : "";
    } catch (...) {
        return false;
    }
    return true;
}
