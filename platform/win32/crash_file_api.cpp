#include "platform/win32/crash_file_api.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

int CrashCreateTempFile(const char* folder, char* path, size_t capacity, const char* prefix,
                        const char* suffix) noexcept
{
    if (folder == nullptr || path == nullptr || capacity == 0 || folder[0] == '\0') return -1;
    static std::atomic<uint32_t> counter{0};
    const size_t folderLength = std::strlen(folder);
    const size_t prefixLength = std::strlen(prefix);
    const size_t suffixLength = std::strlen(suffix);
    if (folderLength + prefixLength + 6 + suffixLength + 1 > capacity) return -1;
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int attempt = 0; attempt < 100; ++attempt) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        uint64_t seed = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 20) ^
                        (static_cast<uint64_t>(counter.fetch_add(1)) * 0x9E3779B97F4A7C15ull);
        char* p = path;
        std::memcpy(p, folder, folderLength);
        p += folderLength;
        std::memcpy(p, prefix, prefixLength);
        p += prefixLength;
        for (int i = 0; i < 6; ++i) {
            *p++ = kDigits[seed % 36];
            seed /= 36;
        }
        std::memcpy(p, suffix, suffixLength + 1);
        const int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    path[0] = '\0';
    return -1;
}

int CrashOpenFileWrite(const char* path) noexcept
{
    if (path == nullptr || path[0] == '\0') return -1;
    return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
}

int CrashOpenFileRead(const char* path) noexcept
{
    if (path == nullptr || path[0] == '\0') return -1;
    return open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

bool CrashWriteFile(int fd, const void* bytes, size_t count) noexcept
{
    auto* p = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        const ssize_t done = write(fd, p, count);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        p += done;
        count -= static_cast<size_t>(done);
    }
    return true;
}

long CrashReadFile(int fd, void* bytes, size_t count) noexcept
{
    for (;;) {
        const ssize_t got = read(fd, bytes, count);
        if (got < 0 && errno == EINTR) continue;
        return static_cast<long>(got);
    }
}

void CrashCloseFile(int fd) noexcept
{
    if (fd >= 0) close(fd);
}

bool CrashDeleteFile(const char* path) noexcept { return path != nullptr && path[0] != '\0' && unlink(path) == 0; }

long long CrashFileSize(int fd) noexcept
{
    struct stat st {};
    if (fstat(fd, &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}
