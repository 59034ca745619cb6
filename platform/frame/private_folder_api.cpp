#include "platform/frame/private_folder_api.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

namespace {

std::atomic<int64_t> g_ownerOverride{-1};

constexpr int kMaxDepth = 32;
constexpr size_t kDirBufferSize = 4096;
// One listing buffer per folder level, so a removal running in a signal
// handler needs no stack beyond its frames and no allocation.
alignas(8) char g_listings[kMaxDepth][kDirBufferSize];

bool IsOneComponent(const char* name) noexcept
{
    if (name == nullptr || name[0] == '\0') return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    return std::strchr(name, '/') == nullptr;
}

uid_t ExpectedOwner() noexcept
{
    const int64_t uid = g_ownerOverride.load();
    return uid >= 0 ? static_cast<uid_t>(uid) : geteuid();
}

bool IsDotEntry(const char* name) noexcept
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Empties the open folder fd (entries of depth `depth`), then nothing else:
// the caller removes the folder itself.
void EmptyFolder(int fd, int depth) noexcept;

// Removes the entry `name` of the folder dirFd: a folder with its contents,
// anything else (a link included) by unlinking it.
bool RemoveEntry(int dirFd, const char* name, int depth) noexcept
{
    const int fd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return true;
        // Not a folder (or a link, which O_NOFOLLOW refuses): unlink it.
        if (unlinkat(dirFd, name, 0) == 0 || errno == ENOENT) return true;
        return false;
    }
    // One pass: the listing goes on past the entries it removed (only
    // entries already returned are removed, so none is skipped), and a
    // single pass keeps the work linear in the entries.
    if (depth + 1 < kMaxDepth) EmptyFolder(fd, depth + 1);
    close(fd);
    return unlinkat(dirFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

void EmptyFolder(int fd, int depth) noexcept
{
    char* buffer = g_listings[depth];
    for (;;) {
        const ssize_t got = getdents64(fd, buffer, kDirBufferSize);
        if (got <= 0) return;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            if (entry->d_reclen == 0) return;
            at += entry->d_reclen;
            if (IsDotEntry(entry->d_name)) continue;
            if (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) {
                RemoveEntry(fd, entry->d_name, depth);
            } else {
                unlinkat(fd, entry->d_name, 0);
            }
        }
    }
}

}  // namespace

bool PrivateTempFolderPath(const char* prefix, char* out, size_t capacity) noexcept
{
    if (out == nullptr || capacity == 0) return false;
    out[0] = '\0';
    const char* temp = std::getenv("TMPDIR");
    if (temp == nullptr || temp[0] != '/') temp = "/tmp";
    size_t length = std::strlen(temp);
    while (length > 1 && temp[length - 1] == '/') --length;
    char uid[24];
    const int uidLength = std::snprintf(uid, sizeof uid, "%u", unsigned(geteuid()));
    const size_t prefixLength = prefix != nullptr ? std::strlen(prefix) : 0;
    if (uidLength <= 0 || length + 1 + prefixLength + size_t(uidLength) + 1 > capacity) return false;
    std::memcpy(out, temp, length);
    out[length] = '/';
    std::memcpy(out + length + 1, prefix, prefixLength);
    std::memcpy(out + length + 1 + prefixLength, uid, size_t(uidLength) + 1);
    return true;
}

bool CheckPrivateFolder(const char* path) noexcept
{
    struct stat st;
    if (path == nullptr || lstat(path, &st) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ExpectedOwner() || (st.st_mode & 07777) != 0700) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

bool EnsurePrivateFolder(const char* path) noexcept
{
    if (path == nullptr || path[0] == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (mkdir(path, 0700) == 0) {
        // The umask may have taken bits away; the folder is ours.
        chmod(path, 0700);
    } else if (errno != EEXIST) {
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
        return false;
    }
    return CheckPrivateFolder(path);
}

bool CreatePrivateChildFolder(const char* base, const char* name) noexcept
{
    if (!IsOneComponent(name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!CheckPrivateFolder(base)) return false;
    const int baseFd = open(base, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (baseFd < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    const bool made = mkdirat(baseFd, name, 0700) == 0;
    if (!made) SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : ERROR_ACCESS_DENIED);
    close(baseFd);
    return made;
}

bool RemoveChildFolderTree(const char* base, const char* name) noexcept
{
    if (base == nullptr || !IsOneComponent(name)) return false;
    const int baseFd = open(base, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (baseFd < 0) return false;
    // The base must still be ours and private, as when it was checked.
    struct stat st;
    if (fstat(baseFd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ExpectedOwner() ||
        (st.st_mode & 07777) != 0700) {
        close(baseFd);
        return false;
    }
    const bool removed = RemoveEntry(baseFd, name, 0);
    close(baseFd);
    return removed;
}

void SetPrivateFolderOwnerForTest(int64_t uid) noexcept { g_ownerOverride.store(uid); }

void ExitProcess(UINT exitCode) noexcept { _exit(static_cast<int>(exitCode)); }
