#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <unordered_set>

#include "platform/win32/file_api.h"
#include "platform/win32/file_api_internal.h"
#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

using file_internal::ForgetFoldersMade;
using file_internal::LastErrno;
using file_internal::NoteFolderMade;
using file_internal::AnsiArgument;
using file_internal::RunOnPath;

namespace {

constexpr size_t kFoldersMadeKept = 4096;

struct FoldersMade {
    std::mutex lock;
    std::unordered_set<std::string> paths;
};

FoldersMade& GetFoldersMade() noexcept
{
    static FoldersMade made;
    return made;
}

std::string WithoutTrailingSlashes(const std::string& path)
{
    size_t length = path.size();
    while (length > 1 && path[length - 1] == '/') --length;
    return path.substr(0, length);
}

}  // namespace

// A folder made by mkdir is never sticky (mkdir sets no S_ISVTX, and this
// process never sets it), so it is no shared folder when made; only its
// owner, this user, or root can make it one with chmod. Another user can
// put a different folder under its path only by writing to its parent: a
// sticky parent keeps our folder there, and through a parent open to all
// the look at the folder before each open was no guard either (the folder
// could be swapped between the look and the open). The O_EXCL create never
// follows a link planted under the file's own name in either case.
void file_internal::NoteFolderMade(const std::string& path) noexcept
{
    try {
        FoldersMade& made = GetFoldersMade();
        std::lock_guard<std::mutex> guard(made.lock);
        if (made.paths.size() >= kFoldersMadeKept) made.paths.clear();
        made.paths.insert(WithoutTrailingSlashes(path));
    } catch (...) {
        // Not kept: its files are looked at as before.
    }
}

bool file_internal::IsFolderMadeHere(const std::string& path) noexcept
{
    try {
        FoldersMade& made = GetFoldersMade();
        std::lock_guard<std::mutex> guard(made.lock);
        return made.paths.count(WithoutTrailingSlashes(path)) != 0;
    } catch (...) {
        return false;
    }
}

void file_internal::ForgetFoldersMade() noexcept
{
    FoldersMade& made = GetFoldersMade();
    std::lock_guard<std::mutex> guard(made.lock);
    made.paths.clear();
}

namespace {

DWORD RemoveDirectoryMapped(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        const DWORD error = LastErrno();
        return errno == ENOENT ? RefineNotFound(path, error) : error;
    }
    ForgetFoldersMade();
    if (S_ISLNK(st.st_mode)) {
        struct stat target;
        if (stat(path.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) return ERROR_DIRECTORY;
        return unlink(path.c_str()) == 0 ? ERROR_SUCCESS : LastErrno();
    }
    if (!S_ISDIR(st.st_mode)) return ERROR_DIRECTORY;
    if (rmdir(path.c_str()) != 0) return errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY : LastErrno();
    return ERROR_SUCCESS;
}

DWORD CreateDirectoryMapped(const std::string& path)
{
    if (mkdir(path.c_str(), 0777) == 0) {
        NoteFolderMade(path);
        return ERROR_SUCCESS;
    }
    if (errno == EEXIST) return ERROR_ALREADY_EXISTS;
    if (errno == ENOENT) return ERROR_PATH_NOT_FOUND;
    return LastErrno();
}

}  // namespace

BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES /*securityAttributes*/) noexcept
{
    return RunOnPath(pathName, CreateDirectoryMapped);
}

BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES securityAttributes) noexcept
{
    const AnsiArgument wide(pathName);
    return wide.ok() && CreateDirectoryW(wide.get(), securityAttributes);
}

BOOL RemoveDirectoryW(LPCWSTR pathName) noexcept { return RunOnPath(pathName, RemoveDirectoryMapped); }

BOOL RemoveDirectoryA(LPCSTR pathName) noexcept
{
    const AnsiArgument wide(pathName);
    return wide.ok() && RemoveDirectoryW(wide.get());
}
