#include "platform/win32/mount_table.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

namespace {

struct SystemRoots {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    std::string proc;
    std::string sys;
    std::string dev;
    // Whether proc is set, written with it and read without the lock: the
    // table's generation is asked at every file a recovery opens.
    std::atomic<bool> procSet{false};
};

SystemRoots& Roots()
{
    static SystemRoots roots;
    return roots;
}

class RootsLock {
public:
    RootsLock() noexcept { pthread_mutex_lock(&Roots().lock); }
    ~RootsLock() { pthread_mutex_unlock(&Roots().lock); }
    RootsLock(const RootsLock&) = delete;
    RootsLock& operator=(const RootsLock&) = delete;
};

std::string RootOr(const std::string& root, const char* fallback)
{
    RootsLock lock;
    return root.empty() ? std::string(fallback) : root;
}

bool IsOctal(char c) noexcept { return c >= '0' && c <= '7'; }

// Splits one line into its blank-separated fields.
void SplitFields(const char* line, size_t length, std::vector<std::pair<const char*, size_t>>* fields)
{
    fields->clear();
    size_t i = 0;
    while (i < length) {
        while (i < length && line[i] == ' ') ++i;
        const size_t start = i;
        while (i < length && line[i] != ' ') ++i;
        if (i > start) fields->emplace_back(line + start, i - start);
    }
}

bool ParseDword(const char* text, size_t length, DWORD* value) noexcept
{
    if (length == 0 || length > 10) return false;
    uint64_t v = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    if (v > 0xFFFFFFFFu) return false;
    *value = static_cast<DWORD>(v);
    return true;
}

bool ParseLine(const char* line, size_t length, MountEntry* entry)
{
    std::vector<std::pair<const char*, size_t>> fields;
    SplitFields(line, length, &fields);
    // id parent major:minor root mount-point options [optional...] - type source super-options
    if (fields.size() < 10) return false;
    size_t separator = 6;
    while (separator < fields.size() && !(fields[separator].second == 1 && fields[separator].first[0] == '-')) {
        ++separator;
    }
    if (separator + 3 > fields.size()) return false;
    if (!ParseDword(fields[0].first, fields[0].second, &entry->mountId)) return false;
    if (!ParseDword(fields[1].first, fields[1].second, &entry->parentId)) return false;
    const char* device = fields[2].first;
    const size_t deviceLength = fields[2].second;
    const char* colon = static_cast<const char*>(std::memchr(device, ':', deviceLength));
    if (!colon) return false;
    const size_t majorLength = static_cast<size_t>(colon - device);
    if (!ParseDword(device, majorLength, &entry->major)) return false;
    if (!ParseDword(colon + 1, deviceLength - majorLength - 1, &entry->minor)) return false;
    entry->root = DecodeMountField(fields[3].first, fields[3].second);
    entry->mountPoint = DecodeMountField(fields[4].first, fields[4].second);
    entry->mountOptions = DecodeMountField(fields[5].first, fields[5].second);
    entry->fsType = DecodeMountField(fields[separator + 1].first, fields[separator + 1].second);
    entry->source = DecodeMountField(fields[separator + 2].first, fields[separator + 2].second);
    entry->superOptions = separator + 3 < fields.size()
                              ? DecodeMountField(fields[separator + 3].first, fields[separator + 3].second)
                              : std::string();
    return !entry->mountPoint.empty() && entry->mountPoint[0] == '/';
}

bool HasOption(const std::string& options, const char* option) noexcept
{
    const size_t optionLength = std::strlen(option);
    size_t start = 0;
    while (start <= options.size()) {
        size_t end = options.find(',', start);
        if (end == std::string::npos) end = options.size();
        if (end - start == optionLength && options.compare(start, optionLength, option) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Whether mountPoint is path itself or a folder above it.
size_t PrefixMatch(const std::string& mountPoint, const char* path, size_t pathLength) noexcept
{
    const size_t n = mountPoint.size();
    if (n == 1 && mountPoint[0] == '/') return path[0] == '/' ? 1 : 0;
    if (n > pathLength || std::memcmp(mountPoint.data(), path, n) != 0) return 0;
    if (n == pathLength || path[n] == '/') return n;
    return 0;
}

}  // namespace

bool MountEntry::IsReadOnly() const noexcept { return HasOption(mountOptions, "ro") || HasOption(superOptions, "ro"); }

std::string DecodeMountField(const char* field, size_t length)
{
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        if (field[i] == '\\' && i + 3 < length && IsOctal(field[i + 1]) && IsOctal(field[i + 2]) &&
            IsOctal(field[i + 3])) {
            const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            out.push_back(static_cast<char>(value & 0xFF));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

bool MountTable::Parse(const char* text, size_t length) noexcept
{
    try {
        entries.clear();
        size_t start = 0;
        while (start < length) {
            const char* newline = static_cast<const char*>(std::memchr(text + start, '\n', length - start));
            const size_t end = newline ? static_cast<size_t>(newline - text) : length;
            MountEntry entry;
            if (ParseLine(text + start, end - start, &entry)) entries.push_back(std::move(entry));
            start = end + 1;
        }
        return true;
    } catch (...) {
        entries.clear();
        return false;
    }
}

namespace {

const MountEntry* FindInEntries(const std::vector<MountEntry>& entries, const char* canonicalPath) noexcept
{
    if (!canonicalPath || canonicalPath[0] != '/') return nullptr;
    const size_t pathLength = std::strlen(canonicalPath);
    const MountEntry* best = nullptr;
    size_t bestLength = 0;
    for (const MountEntry& entry : entries) {
        const size_t n = PrefixMatch(entry.mountPoint, canonicalPath, pathLength);
        if (n != 0 && n >= bestLength) {
            best = &entry;
            bestLength = n;
        }
    }
    return best;
}

}  // namespace

const MountEntry* MountTable::FindForPath(const char* canonicalPath) const noexcept
{
    return FindInEntries(entries, canonicalPath);
}

const MountEntry* MountTable::FindByMountPoint(const char* mountPoint) const noexcept
{
    if (!mountPoint) return nullptr;
    const MountEntry* found = nullptr;
    for (const MountEntry& entry : entries) {
        if (entry.mountPoint == mountPoint) found = &entry;
    }
    return found;
}

bool ReadSmallTextFile(const std::string& path, std::string* text, size_t maxBytes)
{
    text->clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[4096];
    bool ok = true;
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (got == 0) break;
        if (text->size() + static_cast<size_t>(got) > maxBytes) {
            ok = false;
            break;
        }
        text->append(buffer, static_cast<size_t>(got));
    }
    const int savedErrno = errno;
    close(fd);
    errno = savedErrno;
    return ok;
}

namespace {

// The process's own mount table, kept between calls: path lookups ask for it
// once per file (a recovery of many small files asks thousands of times), and
// the kernel writes the whole table out for every read. A descriptor of
// /proc/self/mountinfo held open reports POLLPRI once after each mount or
// unmount in the namespace; the copy is read again only then.
// Reads of the table from <proc>/self/mountinfo, for tests.
std::atomic<uint64_t> g_tableReads{0};

struct MountTableCache {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    int watch = -1;
    bool valid = false;
    // Changes seen by the watches (or calls without one): written under the
    // lock, read without it too.
    std::atomic<uint64_t> generation{0};
    std::vector<MountEntry> entries;
};

// A thread's own watch of the table. A watch reports a change once, to
// whoever polls it, so the shared one is polled under the cache's lock;
// the generation is asked before every file a recovery's writers open, and
// with one watch they would take turns at that lock. Each thread that asks
// polls its own, without the lock, which reports every change made since it
// opened; it is closed with its thread.
struct ThreadWatch {
    int fd = -1;
    ~ThreadWatch()
    {
        if (fd >= 0) close(fd);
    }
};
thread_local ThreadWatch t_watch;

MountTableCache& Cache()
{
    // Never destroyed: threads may still look paths up while the process ends.
    static MountTableCache* cache = new MountTableCache;
    return *cache;
}

bool MountTableUnchanged(int watch) noexcept
{
    pollfd probe{};
    probe.fd = watch;
    probe.events = POLLPRI;
    if (poll(&probe, 1, 0) < 0) return false;
    return (probe.revents & (POLLPRI | POLLERR | POLLNVAL)) == 0;
}

bool UnderTestRoot() noexcept { return Roots().procSet.load(std::memory_order_acquire); }

// Whether the table changed since the kept copy was made, with the cache
// locked. The watch reports a change once: whoever sees it makes the copy
// invalid and counts it, so the other caller still learns of it.
bool CachedTableChanged(MountTableCache& cache) noexcept
{
    if (cache.watch < 0) cache.watch = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (cache.watch >= 0 && MountTableUnchanged(cache.watch)) return false;
    cache.valid = false;
    ++cache.generation;
    return true;
}

}  // namespace

namespace {

// The entries of the current table, with the cache locked: the kept copy,
// read again first when the kernel reported a change, or (without a watch
// to tell changes) the table read into `scratch`. May throw bad_alloc.
DWORD CurrentEntries(MountTableCache& cache, MountTable* scratch, const std::vector<MountEntry>** entries,
                     bool askWatch = true)
{
    *entries = &scratch->entries;
    // The watch opens before the read: a change in between is reported at
    // the next call and only costs one more read.
    if ((!askWatch || !CachedTableChanged(cache)) && cache.valid) {
        *entries = &cache.entries;
        return ERROR_SUCCESS;
    }
    const DWORD error = ReadMountTable(scratch);
    if (error == ERROR_SUCCESS && cache.watch >= 0) {
        cache.entries = std::move(scratch->entries);
        scratch->entries.clear();
        cache.valid = true;
        *entries = &cache.entries;
    }
    return error;
}

}  // namespace

DWORD LoadMountTable(MountTable* table) noexcept
{
    if (!table) return ERROR_INVALID_PARAMETER;
    if (UnderTestRoot()) return ReadMountTable(table);
    MountTableCache& cache = Cache();
    pthread_mutex_lock(&cache.lock);
    DWORD error = ERROR_SUCCESS;
    try {
        const std::vector<MountEntry>* entries = nullptr;
        error = CurrentEntries(cache, table, &entries);
        if (entries != &table->entries) table->entries = *entries;
    } catch (...) {
        table->entries.clear();
        cache.valid = false;
        error = ERROR_NOT_ENOUGH_MEMORY;
    }
    pthread_mutex_unlock(&cache.lock);
    return error;
}

namespace {

// Calls `take` with the entries of the current table, locked or read for
// the call; 0 or the error of the table's read. `take` may throw bad_alloc
// (it is then called again with null).
template <typename Take>
DWORD WithCurrentEntries(Take take, bool askWatch = true) noexcept
{
    DWORD error = ERROR_SUCCESS;
    if (UnderTestRoot()) {
        try {
            MountTable table;
            error = ReadMountTable(&table);
            take(&table.entries);
        } catch (...) {
            take(nullptr);
            error = ERROR_NOT_ENOUGH_MEMORY;
        }
        return error;
    }
    MountTableCache& cache = Cache();
    pthread_mutex_lock(&cache.lock);
    try {
        MountTable scratch;
        const std::vector<MountEntry>* entries = nullptr;
        error = CurrentEntries(cache, &scratch, &entries, askWatch);
        // Looked up in place: a copy of the whole table per path costs more
        // than the rest of a small file's recovery.
        take(entries);
    } catch (...) {
        take(nullptr);
        cache.valid = false;
        error = ERROR_NOT_ENOUGH_MEMORY;
    }
    pthread_mutex_unlock(&cache.lock);
    return error;
}

MountHolders HoldersInEntries(const std::vector<MountEntry>& entries, const char* canonicalPath) noexcept
{
    MountHolders holders;
    if (!canonicalPath || canonicalPath[0] != '/') return holders;
    const size_t pathLength = std::strlen(canonicalPath);
    const size_t folderLength = std::string_view(canonicalPath, pathLength).rfind('/');
    for (const MountEntry& entry : entries) {
        const std::string& point = entry.mountPoint;
        if (point.size() > folderLength && point[folderLength] == '/' &&
            point.compare(0, folderLength, canonicalPath, folderLength) == 0)
            holders.mountInFolder = true;
        if (PrefixMatch(entry.mountPoint, canonicalPath, pathLength) == 0) continue;
        if (holders.count == MountHolders::kMost) {
            holders.count = MountHolders::kMost + 1;
            break;
        }
        MountHolder& holder = holders.items[holders.count++];
        holder.mountId = entry.mountId;
        holder.major = entry.major;
        holder.minor = entry.minor;
        holder.mountPointLength = entry.mountPoint.size();
    }
    return holders;
}

}  // namespace

bool MountHolders::operator==(const MountHolders& other) const noexcept
{
    if (count != other.count || count > kMost) return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (!(items[i] == other.items[i])) return false;
    }
    return true;
}

DWORD FindMountPointOfPath(const char* canonicalPath, std::string* mountPoint) noexcept
{
    if (!canonicalPath || !mountPoint) return ERROR_INVALID_PARAMETER;
    return WithCurrentEntries([&](const std::vector<MountEntry>* entries) {
        const MountEntry* entry = entries ? FindInEntries(*entries, canonicalPath) : nullptr;
        if (entry != nullptr)
            *mountPoint = entry->mountPoint;
        else
            mountPoint->clear();
    });
}

DWORD FindMountHoldersOfPath(const char* canonicalPath, MountHolders* holders) noexcept
{
    if (!canonicalPath || !holders) return ERROR_INVALID_PARAMETER;
    // The caller has just asked the generation: the watch is not asked
    // again (a change since is reported at its next question).
    return WithCurrentEntries(
        [&](const std::vector<MountEntry>* entries) {
            *holders = entries ? HoldersInEntries(*entries, canonicalPath) : MountHolders();
        },
        false);
}

MountHolders MountTable::HoldersOf(const char* canonicalPath) const noexcept
{
    return HoldersInEntries(entries, canonicalPath);
}

uint64_t GetMountTableReadCount() noexcept { return g_tableReads.load(); }

uint64_t GetMountTableGeneration() noexcept
{
    if (UnderTestRoot()) {
        std::string text;
        g_tableReads.fetch_add(1);
        ReadSmallTextFile(GetProcRoot() + "/self/mountinfo", &text, 16u << 20);
        // FNV-1a of the text: equal texts, equal numbers.
        uint64_t hash = 0xCBF29CE484222325ull;
        for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
        return hash;
    }
    MountTableCache& cache = Cache();
    if (t_watch.fd >= 0 && MountTableUnchanged(t_watch.fd)) return cache.generation.load(std::memory_order_acquire);
    pthread_mutex_lock(&cache.lock);
    if (t_watch.fd < 0) {
        // The thread's first question: its watch tells the changes after
        // it opened, the shared one those before.
        t_watch.fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        CachedTableChanged(cache);
    } else {
        // The change its watch reported: the shared watch's report of it
        // is taken too, so that the table is read again once for it.
        if (cache.watch >= 0) MountTableUnchanged(cache.watch);
        cache.valid = false;
        ++cache.generation;
    }
    const uint64_t generation = cache.generation.load();
    pthread_mutex_unlock(&cache.lock);
    return generation;
}

DWORD ReadMountTable(MountTable* table) noexcept
{
    if (!table) return ERROR_INVALID_PARAMETER;
    g_tableReads.fetch_add(1);
    try {
        table->entries.clear();
        std::string text;
        if (!ReadSmallTextFile(GetProcRoot() + "/self/mountinfo", &text, 16u << 20)) {
            return SetLastErrorFromErrno();
        }
        return table->Parse(text.data(), text.size()) ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
    } catch (...) {
        table->entries.clear();
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

void SetSystemRootsForTest(const char* procRoot, const char* sysRoot, const char* devRoot) noexcept
{
    try {
        RootsLock lock;
        Roots().proc = procRoot ? procRoot : "";
        Roots().sys = sysRoot ? sysRoot : "";
        Roots().dev = devRoot ? devRoot : "";
        Roots().procSet.store(!Roots().proc.empty(), std::memory_order_release);
    } catch (...) {
    }
}

void ResetSystemRootsForTest() noexcept { SetSystemRootsForTest(nullptr, nullptr, nullptr); }

std::string GetProcRoot() { return RootOr(Roots().proc, "/proc"); }
std::string GetSysRoot() { return RootOr(Roots().sys, "/sys"); }
std::string GetDevRoot() { return RootOr(Roots().dev, "/dev"); }

std::string DevicePath(const std::string& systemPath)
{
    if (systemPath.compare(0, 5, "/dev/") != 0) return systemPath;
    return GetDevRoot() + systemPath.substr(4);
}
