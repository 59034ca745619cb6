#include "platform/win32/proc_maps.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool ParseHex(const char*& p, const char* end, uint64_t* value) noexcept
{
    uint64_t v = 0;
    const char* start = p;
    while (p < end) {
        const char c = *p;
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            break;
        if (p - start >= 16) return false;
        v = v << 4 | digit;
        ++p;
    }
    *value = v;
    return p > start;
}

void SkipField(const char*& p, const char* end) noexcept
{
    while (p < end && *p != ' ') ++p;
    while (p < end && *p == ' ') ++p;
}

}  // namespace

bool ParseProcMapLine(const char* line, size_t length, ProcMapEntry* entry) noexcept
{
    if (line == nullptr || entry == nullptr) return false;
    const char* p = line;
    const char* end = line + length;
    ProcMapEntry e{};
    if (!ParseHex(p, end, &e.start) || p >= end || *p++ != '-') return false;
    if (!ParseHex(p, end, &e.end) || p >= end || *p++ != ' ' || e.end < e.start) return false;
    if (end - p < 4) return false;
    e.readable = p[0] == 'r';
    e.writable = p[1] == 'w';
    e.executable = p[2] == 'x';
    SkipField(p, end);                               // permissions
    if (!ParseHex(p, end, &e.offset)) return false;  // offset
    while (p < end && *p == ' ') ++p;
    SkipField(p, end);  // device
    SkipField(p, end);  // inode
    e.path = p;         // rest of the line (may be empty)
    *entry = e;
    return true;
}

bool EnumProcMaps(ProcMapCallback callback, void* context) noexcept
{
    if (callback == nullptr) return false;
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // A line holds at most a path of PATH_MAX plus about 90 characters.
    char buffer[8192];
    size_t held = 0;
    bool stop = false;
    for (;;) {
        ssize_t got = read(fd, buffer + held, sizeof(buffer) - 1 - held);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        held += static_cast<size_t>(got);
        size_t used = 0;
        for (;;) {
            char* nl = static_cast<char*>(std::memchr(buffer + used, '\n', held - used));
            if (nl == nullptr) {
                // The last line without its line feed.
                if (got == 0 && held > used)
                    nl = buffer + held;
                else
                    break;
            }
            *nl = '\0';
            ProcMapEntry entry;
            if (ParseProcMapLine(buffer + used, static_cast<size_t>(nl - (buffer + used)), &entry) &&
                !callback(entry, context)) {
                stop = true;
                break;
            }
            used = static_cast<size_t>(nl - buffer) + (nl == buffer + held ? 0 : 1);
            if (used >= held) break;
        }
        if (stop) break;
        if (used < held) std::memmove(buffer, buffer + used, held - used);
        held -= used < held ? used : held;
        if (held >= sizeof(buffer) - 1) held = 0;  // an overlong line is dropped
        if (got == 0) break;
    }
    close(fd);
    return true;
}

bool EnumProcTasks(ProcTaskCallback callback, void* context) noexcept
{
    if (callback == nullptr) return false;
    const int fd = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    alignas(8) char buffer[4096];
    bool stop = false;
    while (!stop) {
        const long got = syscall(SYS_getdents64, fd, buffer, sizeof(buffer));
        if (got <= 0) break;
        for (long at = 0; at < got;) {
            auto* d = reinterpret_cast<struct dirent64*>(buffer + at);
            at += d->d_reclen;
            const char* name = d->d_name;
            if (name[0] < '0' || name[0] > '9') continue;
            DWORD id = 0;
            for (; *name >= '0' && *name <= '9'; ++name) id = id * 10 + static_cast<DWORD>(*name - '0');
            if (!callback(id, context)) {
                stop = true;
                break;
            }
        }
    }
    close(fd);
    return true;
}

namespace {

struct ReadableCheck {
    uint64_t next;  // first byte not yet known readable
    uint64_t end;
    bool ok;
};

bool CheckReadable(const ProcMapEntry& entry, void* context) noexcept
{
    auto* check = static_cast<ReadableCheck*>(context);
    if (entry.end <= check->next) return true;
    if (entry.start > check->next || !entry.readable) return false;  // a gap or an unreadable mapping
    check->next = entry.end;
    if (check->next >= check->end) {
        check->ok = true;
        return false;
    }
    return true;
}

}  // namespace

bool IsRangeReadable(uint64_t address, uint64_t length) noexcept
{
    if (length == 0) return true;
    if (address + length < address) return false;
    ReadableCheck check{address, address + length, false};
    EnumProcMaps(&CheckReadable, &check);
    return check.ok;
}
