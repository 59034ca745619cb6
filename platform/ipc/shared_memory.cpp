/*
 * Creates, opens, maps and removes named shared memory objects, and draws random hexadecimal text.
 * A creator makes the object, sizes it and maps it; whoever opens the same name has the object's
 * owner and mode checked first and then sees the same bytes. Unmapping ends one view, while
 * unlinking removes the name and leaves existing mappings usable, so a full clean-up needs both.
 */
#include "platform/ipc/shared_memory.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ipc {
namespace {

// The longest accepted name, 250 characters, becomes 251 with the slash and 252 with its
// terminator, within the 256 bytes. A slash inside the name is refused, so the result stays a
// single entry.
bool ObjectName(const char* name, char (&out)[256]) noexcept
{
    if (name == nullptr || name[0] == '\0') return false;
    const size_t length = std::strlen(name);
    if (length > 250 || std::strchr(name, '/') != nullptr) return false;
    out[0] = '/';
    std::memcpy(out + 1, name, length + 1);
    return true;
}

}  // namespace

ShmStatus CreateSharedMemory(const char* name, size_t size, SharedMemory* out) noexcept
{
    char path[256];
    if (out == nullptr || size == 0 || !ObjectName(name, path)) return ShmStatus::Failed;
    const int fd = shm_open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno == EEXIST ? ShmStatus::Exists : ShmStatus::Failed;
    // The mode given to shm_open is cut by the umask; set it exactly.
    if (fchmod(fd, 0600) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
        // The name exists by now, so a failure here or in mmap unlinks it; otherwise the next
        // create would answer Exists.
        close(fd);
        shm_unlink(path);
        return ShmStatus::Failed;
    }
    void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (address == MAP_FAILED) {
        shm_unlink(path);
        return ShmStatus::Failed;
    }
    out->address = address;
    out->size = size;
    return ShmStatus::Ok;
}

ShmStatus OpenSharedMemory(const char* name, SharedMemory* out) noexcept
{
    char path[256];
    if (out == nullptr || !ObjectName(name, path)) return ShmStatus::Failed;
    const int fd = shm_open(path, O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd < 0) return errno == ENOENT ? ShmStatus::Missing : ShmStatus::Failed;
    struct stat info {};
    // Mode 0644 leaves 044 under the mask and is refused; 0600 leaves 0.
    if (fstat(fd, &info) != 0 || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
        close(fd);
        return ShmStatus::Refused;
    }
    // mmap rejects a zero length, so an object its creator has not sized yet answers Ok with a
    // null address, which the caller must check.
    if (info.st_size <= 0) {
        close(fd);
        *out = SharedMemory{};
        return ShmStatus::Ok;
    }
    const size_t size = static_cast<size_t>(info.st_size);
    void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (address == MAP_FAILED) return ShmStatus::Failed;
    out->address = address;
    out->size = size;
    return ShmStatus::Ok;
}

void UnmapSharedMemory(SharedMemory* memory) noexcept
{
    if (memory == nullptr) return;
    if (memory->address != nullptr) munmap(memory->address, memory->size);
    *memory = SharedMemory{};
}

bool UnlinkSharedMemory(const char* name) noexcept
{
    char path[256];
    return ObjectName(name, path) && shm_unlink(path) == 0;
}

bool SharedMemoryMode(const char* name, unsigned* mode) noexcept
{
    char path[256];
    if (!ObjectName(name, path)) return false;
    // shm_open's objects live in /dev/shm on Linux.
    char file[300] = "/dev/shm";
    // At most 8 + 251 characters and a terminator, 260 of the 300.
    std::strcat(file, path);
    struct stat info {};
    if (lstat(file, &info) != 0) return false;
    if (mode != nullptr) *mode = static_cast<unsigned>(info.st_mode & 07777);
    return true;
}

bool RandomHexText(char* out, size_t digits) noexcept
{
    if (out == nullptr) return false;
    static const char kDigits[] = "0123456789ABCDEF";
    unsigned char bytes[64];
    size_t done = 0;
    while (done < digits) {
        // Two digits a byte, rounded up, 64 bytes at most a round: 200 digits take 64 bytes, then
        // 36. An odd last digit uses just the high half of its byte.
        const size_t want = (digits - done + 1) / 2 > sizeof bytes ? sizeof bytes : (digits - done + 1) / 2;
        const ssize_t got = getrandom(bytes, want, 0);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) continue;
            return false;
        }
        for (ssize_t i = 0; i < got && done < digits; ++i) {
            out[done++] = kDigits[bytes[i] >> 4];
            if (done < digits) out[done++] = kDigits[bytes[i] & 15];
        }
    }
    out[digits] = '\0';
    return true;
}

}  // namespace ipc
