// Named events and mutexes: a small record in a shared memory file of this
// user (the namespace of named file mappings, file_mapping_api.h), created
// with O_EXCL and mode 0600 under a private name and then linked to its
// own, so another process never sees it half made.
//
// An event's state is an atomic word of the record; SetEvent in any process
// bumps a sequence word and wakes its futex. Each process that has the
// event open runs one small thread that waits on that futex and hands the
// signal to the layer's waiters there, so the event can be waited on
// together with other objects (a child's process handle, say).
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <new>
#include <string>
#include <thread>

#include "platform/win32/code_pages.h"
#include "platform/win32/file_mapping_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/maker_name.h"
#include "platform/win32/named_sync_internal.h"
#include "platform/win32/sync_api.h"
#include "platform/win32/win_errors.h"

namespace {

constexpr uint32_t kSyncMagic = 0x51534E59;  // "QSNY"
constexpr uint32_t kKindEvent = 1;
constexpr uint32_t kKindMutex = 2;

struct SharedSyncRecord {
    uint32_t magic;
    uint32_t kind;
    uint32_t manualReset;
    std::atomic<uint32_t> signalled;
    std::atomic<uint32_t> sequence;  // futex word: bumped on every change
    std::atomic<uint32_t> owner;     // mutexes: owning thread id, 0 when free
};
static_assert(std::atomic<uint32_t>::is_always_lock_free);

std::atomic<uint32_t> g_tempCounter{0};

long Futex(std::atomic<uint32_t>* word, int op, uint32_t value, const timespec* timeout)
{
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, value, timeout, nullptr, 0);
}

// The record of a name: created (with the initial state) or, when the name
// exists, opened (ERROR_ALREADY_EXISTS). Null with the error in *error.
SharedSyncRecord* OpenOrCreate(const std::string& path, uint32_t kind, bool manualReset, bool signalled, uint32_t owner,
                               bool* created, DWORD* error)
{
    *created = false;
    char suffix[96];
    std::snprintf(suffix, sizeof suffix, "/dev/shm/" QM_MAKER_NAME ".synctmp.%ld.%u", static_cast<long>(getpid()),
                  g_tempCounter.fetch_add(1));
    int fd = open(suffix, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = ErrnoToWin32(errno);
        return nullptr;
    }
    if (ftruncate(fd, sizeof(SharedSyncRecord)) != 0) {
        *error = ERROR_NOT_ENOUGH_MEMORY;
        close(fd);
        unlink(suffix);
        return nullptr;
    }
    void* memory = mmap(nullptr, sizeof(SharedSyncRecord), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        *error = ERROR_NOT_ENOUGH_MEMORY;
        close(fd);
        unlink(suffix);
        return nullptr;
    }
    auto* record =
        new (memory) SharedSyncRecord{kSyncMagic, kind, manualReset ? 1u : 0u, {signalled ? 1u : 0u}, {0}, {owner}};
    const bool linked = link(suffix, path.c_str()) == 0;
    const int linkErrno = errno;
    unlink(suffix);
    close(fd);
    if (linked) {
        *created = true;
        return record;
    }
    munmap(memory, sizeof(SharedSyncRecord));
    if (linkErrno != EEXIST) {
        *error = ErrnoToWin32(linkErrno);
        return nullptr;
    }
    // The name exists: use it when it is a record of ours of the same kind.
    fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        st.st_size != static_cast<off_t>(sizeof(SharedSyncRecord))) {
        close(fd);
        *error = ERROR_INVALID_HANDLE;  // another kind of object has the name
        return nullptr;
    }
    memory = mmap(nullptr, sizeof(SharedSyncRecord), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (memory == MAP_FAILED) {
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    record = static_cast<SharedSyncRecord*>(memory);
    if (record->magic != kSyncMagic || record->kind != kind) {
        munmap(memory, sizeof(SharedSyncRecord));
        *error = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    *error = ERROR_ALREADY_EXISTS;
    return record;
}

// The record's name goes with the creator's object, as a mapping's does.
class NamedRecord {
public:
    NamedRecord(SharedSyncRecord* record, std::string path, bool creator)
        : m_record(record), m_path(std::move(path)), m_creator(creator)
    {
    }
    ~NamedRecord()
    {
        if (m_creator) unlink(m_path.c_str());
        munmap(m_record, sizeof(SharedSyncRecord));
    }
    SharedSyncRecord* get() const { return m_record; }

private:
    SharedSyncRecord* m_record;
    std::string m_path;
    bool m_creator;
};

class NamedEventObject final : public EventBase {
public:
    NamedEventObject(SharedSyncRecord* record, std::string path, bool creator)
        : m_record(record, std::move(path), creator)
    {
        m_watcher = std::thread([this] { Watch(); });
    }
    ~NamedEventObject() override
    {
        m_stop.store(true);
        Bump();
        m_watcher.join();
    }

    void Set() noexcept override
    {
        m_record.get()->signalled.store(1);
        Bump();
    }
    void Reset() noexcept override { m_record.get()->signalled.store(0); }
    void Pulse() noexcept override
    {
        Set();
        // The waiters of this process take the signal at once; those of
        // others may miss it, as a pulse may on Windows.
        Reset();
    }

protected:
    bool IsSignalledLocked() const noexcept override { return m_record.get()->signalled.load() != 0; }
    void ConsumeLocked() noexcept override
    {
        if (!m_record.get()->manualReset) m_record.get()->signalled.store(0);
    }

private:
    void Bump()
    {
        m_record.get()->sequence.fetch_add(1);
        Futex(&m_record.get()->sequence, FUTEX_WAKE, INT32_MAX, nullptr);
        WaitStateLock lock;
        WakeWaitersLocked();
    }
    void Watch()
    {
        const timespec slice{0, 200 * 1000 * 1000};  // also notices a lost wake
        while (!m_stop.load()) {
            const uint32_t seen = m_record.get()->sequence.load();
            {
                WaitStateLock lock;
                WakeWaitersLocked();
            }
            if (m_stop.load()) break;
            Futex(&m_record.get()->sequence, FUTEX_WAIT, seen, &slice);
        }
    }

    NamedRecord m_record;
    std::atomic<bool> m_stop{false};
    std::thread m_watcher;
};

// A named mutex: the name and its owner word. It is made and kept here for
// the process it is shared with; this layer does not take it itself.
class NamedMutexObject final : public KernelObject {
public:
    NamedMutexObject(SharedSyncRecord* record, std::string path, bool creator)
        : m_record(record, std::move(path), creator)
    {
    }
    bool ReleaseBy(uint32_t thread) noexcept
    {
        uint32_t expected = thread;
        if (!m_record.get()->owner.compare_exchange_strong(expected, 0)) return false;
        m_record.get()->sequence.fetch_add(1);
        Futex(&m_record.get()->sequence, FUTEX_WAKE, INT32_MAX, nullptr);
        return true;
    }

private:
    NamedRecord m_record;
};

}  // namespace

std::string Utf8OfWideName(LPCWSTR name)
{
    int length = 0;
    while (name[length]) ++length;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, name, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, name, length, utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

namespace {

template <typename Object>
HANDLE MakeNamed(const std::string& utf8Name, uint32_t kind, bool manualReset, bool signalled, uint32_t owner,
                 DWORD access) noexcept
{
    try {
        const std::string path = SharedMemoryPathForUtf8Name(utf8Name);
        if (path.empty()) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return nullptr;
        }
        bool created = false;
        DWORD error = ERROR_SUCCESS;
        SharedSyncRecord* record = OpenOrCreate(path, kind, manualReset, signalled, owner, &created, &error);
        if (!record) {
            SetLastError(error);
            return nullptr;
        }
        auto* object = new (std::nothrow) Object(record, path, created);
        if (!object) {
            if (created) unlink(path.c_str());
            munmap(record, sizeof(SharedSyncRecord));
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        HANDLE handle = CreateHandleForObject(object, access);
        object->Release();
        if (handle) SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
        return handle;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

}  // namespace

HANDLE CreateNamedEvent(bool manualReset, bool initialState, const char* utf8Name) noexcept
{
    return MakeNamed<NamedEventObject>(utf8Name, kKindEvent, manualReset, initialState, 0, EVENT_ALL_ACCESS);
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) noexcept
{
    if (!name || !name[0]) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    const std::string utf8 = Utf8OfWideName(name);
    if (utf8.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    HANDLE handle = MakeNamed<NamedMutexObject>(utf8, kKindMutex, false, false,
                                                initialOwner ? static_cast<uint32_t>(gettid()) : 0u, MUTEX_ALL_ACCESS);
    return handle;
}

BOOL ReleaseMutex(HANDLE mutex) noexcept
{
    ObjectRef<NamedMutexObject> object = ReferenceObjectAs<NamedMutexObject>(mutex);
    if (!object) return FALSE;
    if (!object->ReleaseBy(static_cast<uint32_t>(gettid()))) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}
