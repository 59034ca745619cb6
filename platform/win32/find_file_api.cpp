#include "platform/win32/find_file_api.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "platform/win32/last_error.h"
#include "platform/win32/path_mapping.h"
#include "platform/win32/wildcard_match.h"
#include "platform/win32/win_errors.h"

namespace {

// One running search: the open folder and the mask, or for a mask without
// wildcards nothing more to give.
class FindObject : public KernelObject {
public:
    FindObject(DIR* dir, std::u16string mask) noexcept : m_dir(dir), m_mask(std::move(mask)) {}

    // The next matching entry; false at the end (last error
    // ERROR_NO_MORE_FILES) or on a read error.
    bool Next(std::u16string* name, FileFacts* facts) noexcept
    {
        if (!m_dir) {
            SetLastError(ERROR_NO_MORE_FILES);
            return false;
        }
        try {
            for (;;) {
                errno = 0;
                dirent* entry = readdir(m_dir);
                if (!entry) {
                    SetLastError(errno == 0 ? ERROR_NO_MORE_FILES : ErrnoToWin32(errno));
                    return false;
                }
                if (!Utf8ToUtf16(entry->d_name, name)) continue;
                if (!MatchFileMask(m_mask.data(), m_mask.size(), name->data(), name->size())) continue;
                // An entry removed since readdir saw it is passed over.
                if (QueryFileFacts(dirfd(m_dir), entry->d_name, entry->d_name, facts) != ERROR_SUCCESS) continue;
                return true;
            }
        } catch (...) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
    }

protected:
    ~FindObject() override
    {
        if (m_dir) closedir(m_dir);
    }

private:
    DIR* m_dir;
    std::u16string m_mask;
};

template <typename Data>
void FillTimes(const FileFacts& facts, Data* data) noexcept
{
    CopyFileFacts(facts, data);
    data->dwReserved0 = 0;
    data->dwReserved1 = 0;
    data->cAlternateFileName[0] = 0;
}

void Fill(const std::u16string& name, const FileFacts& facts, WIN32_FIND_DATAW* data) noexcept
{
    FillTimes(facts, data);
    const size_t n = name.size() < MAX_PATH - 1 ? name.size() : MAX_PATH - 1;
    std::memcpy(data->cFileName, name.data(), n * sizeof(char16_t));
    data->cFileName[n] = 0;
}

void Fill(const std::u16string& name, const FileFacts& facts, WIN32_FIND_DATAA* data) noexcept
{
    FillTimes(facts, data);
    std::string narrow;
    try {
        Utf16ToAnsi(name, &narrow);
    } catch (...) {
        narrow.clear();
    }
    const size_t n = narrow.size() < MAX_PATH - 1 ? narrow.size() : MAX_PATH - 1;
    std::memcpy(data->cFileName, narrow.data(), n);
    data->cFileName[n] = 0;
}

HANDLE StartSearch(DWORD mapError, const MappedPath& mapped, std::u16string* firstName, FileFacts* firstFacts)
{
    if (mapError != ERROR_SUCCESS) {
        SetLastError(mapError);
        return INVALID_HANDLE_VALUE;
    }
    const std::string& pattern = mapped.path;
    const size_t slash = pattern.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : pattern.substr(0, slash));
    const std::string maskUtf8 = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    if (maskUtf8.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::u16string mask;
    Utf8ToUtf16(maskUtf8, &mask);

    if (!HasFileMaskWildcards(mask.data(), mask.size())) {
        const DWORD error = QueryFileFacts(AT_FDCWD, pattern.c_str(), maskUtf8.c_str(), firstFacts);
        if (error != ERROR_SUCCESS) {
            SetLastError(RefineNotFound(pattern, error == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : error));
            return INVALID_HANDLE_VALUE;
        }
        *firstName = mask;
        FindObject* object = new (std::nothrow) FindObject(nullptr, std::u16string());
        if (!object) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return INVALID_HANDLE_VALUE;
        }
        HANDLE handle = CreateHandleForObject(object, 0);
        object->Release();
        if (handle) SetLastError(ERROR_SUCCESS);
        return handle ? handle : INVALID_HANDLE_VALUE;
    }

    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        const DWORD error = ErrnoToWin32(errno);
        SetLastError(error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error);
        return INVALID_HANDLE_VALUE;
    }
    FindObject* object = new (std::nothrow) FindObject(dir, std::move(mask));
    if (!object) {
        closedir(dir);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    if (!object->Next(firstName, firstFacts)) {
        const DWORD error = GetLastError();
        object->Release();
        SetLastError(error == ERROR_NO_MORE_FILES ? ERROR_FILE_NOT_FOUND : error);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = CreateHandleForObject(object, 0);
    object->Release();
    if (!handle) return INVALID_HANDLE_VALUE;
    SetLastError(ERROR_SUCCESS);
    return handle;
}

template <typename Data>
HANDLE FindFirst(DWORD mapError, const MappedPath& mapped, Data* data) noexcept
{
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    try {
        std::u16string name;
        FileFacts facts;
        HANDLE handle = StartSearch(mapError, mapped, &name, &facts);
        if (handle != INVALID_HANDLE_VALUE) Fill(name, facts, data);
        return handle;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
}

template <typename Data>
BOOL FindNext(HANDLE findFile, Data* data) noexcept
{
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ObjectRef<FindObject> object = ReferenceObjectAs<FindObject>(findFile);
    if (!object) return FALSE;
    try {
        std::u16string name;
        FileFacts facts;
        if (!object->Next(&name, &facts)) return FALSE;
        Fill(name, facts, data);
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

}  // namespace

HANDLE FindFirstFileW(LPCWSTR fileName, WIN32_FIND_DATAW* findFileData) noexcept
{
    MappedPath mapped;
    const DWORD error = fileName ? MapWindowsPath(fileName, &mapped) : ERROR_INVALID_PARAMETER;
    return FindFirst(error, mapped, findFileData);
}

HANDLE FindFirstFileA(LPCSTR fileName, WIN32_FIND_DATAA* findFileData) noexcept
{
    MappedPath mapped;
    const DWORD error = fileName ? MapWindowsPathA(fileName, &mapped) : ERROR_INVALID_PARAMETER;
    return FindFirst(error, mapped, findFileData);
}

BOOL FindNextFileW(HANDLE findFile, WIN32_FIND_DATAW* findFileData) noexcept
{
    return FindNext(findFile, findFileData);
}

BOOL FindNextFileA(HANDLE findFile, WIN32_FIND_DATAA* findFileData) noexcept
{
    return FindNext(findFile, findFileData);
}

BOOL FindClose(HANDLE findFile) noexcept
{
    ObjectRef<FindObject> object = ReferenceObjectAs<FindObject>(findFile);
    if (!object) return FALSE;
    return CloseHandle(findFile);
}
