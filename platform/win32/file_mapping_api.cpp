/*
 * Implements Windows file mappings that are backed by memory only: an unnamed one lives in a
 * memfd, a named one in a file under /dev/shm that other processes of the same user can open. A
 * name becomes a path, the path a MappingState, and each handle or view holds a shared reference
 * to that state. MapViewOfFile records its views by address so that UnmapViewOfFile can find the
 * length and the state again. One mutex guards both tables, and the destructor of a named state
 * takes it, so the last reference to such a state must be dropped outside the lock.
 */
#include "platform/win32/file_mapping_api.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <new>
#include <unordered_map>

#include "platform/win32/code_pages.h"
#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"
#include "platform/win32/maker_name.h"
#include "platform/win32/named_sync_internal.h"

namespace {

constexpr const char* kShmFolder = "/dev/shm/";
constexpr const char* kNamePrefix = QM_MAKER_NAME ".";
// The longest file name Linux allows in one path component, in bytes.
constexpr size_t kMaxComponent = 255;
// Windows wants view offsets in multiples of 64 KiB, which is coarser than the usual page size
// mmap asks for.
constexpr uint64_t kGranularity = 0x10000;

struct MappingState;

// Named mappings of this process by shared memory path. An entry whose
// state is gone but still listed belongs to a state being destroyed.
struct NamedEntry {
    // Weak, so that the table does not keep a mapping alive after its last handle and view are
    // gone.
    std::weak_ptr<MappingState> state;
    // Only compared with, never dereferenced: it tells a dying state whether the entry is still
    // its own.
    const MappingState* owner;
    // A copy of the state's flag, needed when the state itself can no longer be reached through
    // the weak pointer.
    bool creator;
};

struct MappingTables {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    std::map<std::string, NamedEntry> named;
    // Base address of a view to its length and state. The strong reference keeps the mapping, and
    // its name, alive after every handle was closed.
    std::unordered_map<uintptr_t, std::pair<size_t, std::shared_ptr<MappingState>>> views;
};

// Never destroyed: handles may be closed from static destructors.
MappingTables* Tables() noexcept
{
    // Made once, on first use. If that allocation fails, the null is kept and later calls see it
    // too.
    static MappingTables* tables = new (std::nothrow) MappingTables;
    return tables;
}

// The tables, or null with ERROR_NOT_ENOUGH_MEMORY when they could not be
// made.
MappingTables* TablesOrFail() noexcept
{
    MappingTables* tables = Tables();
    if (!tables) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return tables;
}

// The mutex is not recursive: taking it twice on one thread, even by way of a state's destructor,
// hangs.
class TablesLock {
public:
    explicit TablesLock(MappingTables* t) noexcept : m_tables(t) { pthread_mutex_lock(&m_tables->mutex); }
    ~TablesLock() { pthread_mutex_unlock(&m_tables->mutex); }
    TablesLock(const TablesLock&) = delete;
    TablesLock& operator=(const TablesLock&) = delete;

private:
    MappingTables* m_tables;
};

// The memory object shared by every handle and view of one mapping.
struct MappingState {
    int fd = -1;
    uint64_t size = 0;
    // Whether shared writable views are possible at all; each handle's own access narrows this
    // further.
    bool writable = false;  // PAGE_READWRITE
    // True when this process made the shared memory file, and so has to remove its name.
    bool creator = false;
    std::string path;  // empty for unnamed mappings

    MappingState() = default;
    MappingState(const MappingState&) = delete;
    MappingState& operator=(const MappingState&) = delete;

    // Runs when the last handle and view are gone. Between the count reaching zero and this lock,
    // another thread may look up the name, which is why the entry's owner is checked. Unnamed
    // states, and states whose opening failed, have an empty path and never touch the mutex.
    ~MappingState()
    {
        if (!path.empty()) {
            MappingTables* tables = Tables();
            TablesLock lock(tables);
            const auto it = tables->named.find(path);
            // A newer mapping of the same name may already have replaced
            // this one; its name is then not ours to remove.
            if (it != tables->named.end() && it->second.owner == this) {
                // Removes only the name: processes that already opened the file keep their memory,
                // while a later open of the name no longer finds it.
                if (creator) unlink(path.c_str());
                tables->named.erase(it);
            }
        }
        if (fd >= 0) close(fd);
    }
};

// What a handle refers to. Several of these can share one state, each with its own access.
class MappingObject : public KernelObject {
public:
    MappingObject(std::shared_ptr<MappingState> state, DWORD access) noexcept
        : m_state(std::move(state)), m_access(access)
    {
    }
    const std::shared_ptr<MappingState>& State() const noexcept { return m_state; }
    DWORD Access() const noexcept { return m_access; }

private:
    std::shared_ptr<MappingState> m_state;
    DWORD m_access;
};

// Together with the process id, keeps the temporary names of concurrent CreateNamed calls apart.
std::atomic<unsigned> g_tempCounter{0};

HANDLE MakeHandle(std::shared_ptr<MappingState> state, DWORD access)
{
    return HandleForNewObject(new (std::nothrow) MappingObject(std::move(state), access), access);
}

// An object another user made, or anything but a plain file, is not used.
bool IsOurs(int fd, uint64_t* size)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) return false;
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

// Opens the shared memory file of an existing mapping; fills the state.
DWORD OpenExisting(const std::string& path, MappingState* state)
{
    int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    bool writable = true;
    // A file that may only be read still gives a mapping, but one that refuses write views.
    if (fd < 0 && ErrnoToWin32(errno) == ERROR_ACCESS_DENIED) {
        fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        writable = false;
    }
    if (fd < 0) {
        const DWORD e = ErrnoToWin32(errno);
        return e == ERROR_CANT_RESOLVE_FILENAME ? ERROR_ACCESS_DENIED : e;  // a link in its place
    }
    uint64_t size = 0;
    if (!IsOurs(fd, &size)) {
        close(fd);
        return ERROR_ACCESS_DENIED;
    }
    state->fd = fd;
    state->size = size;
    state->writable = writable;
    // Set only on success. A state whose opening failed keeps an empty path and can therefore be
    // destroyed while the tables are locked.
    state->path = path;
    return ERROR_SUCCESS;
}

// Makes the shared memory file with its size under a private name, then
// gives it the mapping's name; ERROR_ALREADY_EXISTS when the name is taken.
DWORD CreateNamed(const std::string& path, uint64_t size, MappingState* state)
{
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, "%stmp.%ld.%u", kNamePrefix, static_cast<long>(getpid()),
                  g_tempCounter.fetch_add(1));
    const std::string temp = std::string(kShmFolder) + suffix;
    // O_EXCL and O_NOFOLLOW make sure the file is new and not reached through a link; mode 0600
    // keeps other users out.
    const int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return ErrnoToWin32(errno);
    // The size is set before the real name exists, so another process never opens the mapping at
    // size zero.
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        const DWORD e = ErrnoToWin32(errno);
        close(fd);
        unlink(temp.c_str());
        // A size the file system rejects as invalid is reported as a lack of memory.
        return e == ERROR_INVALID_PARAMETER ? ERROR_NOT_ENOUGH_MEMORY : e;
    }
    // link fails when the target exists, so of several processes racing for a name exactly one
    // creates it; rename would silently replace the other's file.
    const int linked = link(temp.c_str(), path.c_str());
    // The error is taken before unlink, which could overwrite errno.
    const DWORD linkError = linked == 0 ? ERROR_SUCCESS : ErrnoToWin32(errno);
    // The temporary name goes in either case; after a successful link the file lives on under its
    // real name.
    unlink(temp.c_str());
    if (linkError != ERROR_SUCCESS) {
        close(fd);
        return linkError == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : linkError;
    }
    state->fd = fd;
    state->size = size;
    state->writable = true;
    state->creator = true;
    state->path = path;
    return ERROR_SUCCESS;
}

// Needs the lock held and the state's path and creator flag already filled in. It replaces an
// older entry of the same path.
void Remember(MappingTables* tables, const std::shared_ptr<MappingState>& state)
{
    tables->named[state->path] = NamedEntry{state, state.get(), state->creator};
}

// The live in-process state of a name, or null; clears an entry of a state
// that is being destroyed (and its name, if this process made it), so a new
// mapping of the name starts afresh as it would on Windows.
std::shared_ptr<MappingState> FindLive(MappingTables* tables, const std::string& path)
{
    // The caller holds the lock. An expired weak pointer means the state's destructor is waiting
    // for that lock; it will find no entry of its own and leave the name alone.
    const auto it = tables->named.find(path);
    if (it == tables->named.end()) return nullptr;
    std::shared_ptr<MappingState> live = it->second.state.lock();
    if (live) return live;
    if (it->second.creator) unlink(path.c_str());
    tables->named.erase(it);
    return nullptr;
}

// Read-only and copy-on-write mappings give the same handle access: neither allows a shared
// writable view.
DWORD HandleAccessFor(DWORD protect)
{
    return protect == PAGE_READWRITE ? FILE_MAP_ALL_ACCESS : (FILE_MAP_READ | FILE_MAP_COPY);
}

}  // namespace

std::string SharedMemoryPathForName(LPCSTR name)
{
    if (!name) return std::string();
    // ANSI name -> UTF-16 -> UTF-8.
    std::string utf8;
    // The count includes the terminating null, so 1 means an empty name. The second conversion
    // passes units - 1 to keep the null out of the UTF-8 text.
    const int units = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
    if (units > 1) {
        std::u16string wide(static_cast<size_t>(units), u'\0');
        MultiByteToWideChar(CP_ACP, 0, name, -1, wide.data(), units);
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units - 1, nullptr, 0, nullptr, nullptr);
        if (bytes > 0) {
            utf8.resize(static_cast<size_t>(bytes));
            WideCharToMultiByte(CP_UTF8, 0, wide.data(), units - 1, utf8.data(), bytes, nullptr, nullptr);
        }
    }
    return SharedMemoryPathForUtf8Name(utf8);
}

std::string SharedMemoryPathForUtf8Name(std::string utf8)
{
    // Drops a leading "Local\" in any letter case, so "LOCAL\Foo" and "Foo" are the same mapping.
    // The rest of the name stays case-sensitive.
    if (utf8.size() >= 6) {
        bool local = true;
        const char* prefix = "local\\";
        for (size_t i = 0; i < 6 && local; ++i) {
            char c = utf8[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            local = c == prefix[i];
        }
        if (local) utf8.erase(0, 6);
    }
    std::string component = kNamePrefix;
    for (unsigned char c : utf8) {
        // A slash must not pass, or the name would leave the folder. The percent sign is escaped
        // as well, so different names cannot meet in one path: "a/b" becomes "a%2Fb", while
        // "a%2Fb" becomes "a%252Fb".
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-' || c >= 0x80;
        if (plain) {
            component += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            component += escaped;
        }
    }
    // Measured after escaping and with the prefix, so a name full of escaped characters reaches
    // the limit at about a third of the length. The empty result tells callers that the name is
    // too long.
    if (component.size() > kMaxComponent) return std::string();
    return kShmFolder + component;
}

namespace {

// The mapping of CreateFileMappingA and W: unnamed when path is null, else
// the shared memory file of that path ("" for a name that is too long).
HANDLE CreateMapping(HANDLE file, DWORD protect, DWORD maximumSizeHigh, DWORD maximumSizeLow,
                     const std::string* namedPath) noexcept
{
    // Only mappings without a file behind them are supported, so a real file handle is refused.
    if (file != INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // SEC_COMMIT is the only section flag accepted; any other stays in the value and fails the
    // protection test below.
    const DWORD pageProtect = protect & ~SEC_COMMIT;
    const uint64_t size = (uint64_t(maximumSizeHigh) << 32) | maximumSizeLow;
    // With no file to take a size from, zero is invalid, and the upper bound keeps the later cast
    // to off_t from turning negative.
    if ((pageProtect != PAGE_READONLY && pageProtect != PAGE_READWRITE && pageProtect != PAGE_WRITECOPY) || size == 0 ||
        size > uint64_t(INT64_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    MappingTables* tables = TablesOrFail();
    if (!tables) return nullptr;
    try {
        const DWORD access = HandleAccessFor(pageProtect);
        if (!namedPath) {
            auto state = std::make_shared<MappingState>();
            state->fd = memfd_create(QM_MAKER_NAME ".mapping", MFD_CLOEXEC);
            // On failure the state's destructor closes the descriptor, if there is one.
            if (state->fd < 0 || ftruncate(state->fd, static_cast<off_t>(size)) != 0) {
                SetLastErrorFromErrno();
                return nullptr;
            }
            state->size = size;
            state->writable = pageProtect == PAGE_READWRITE;
            HANDLE handle = MakeHandle(std::move(state), access);
            if (handle) SetLastError(ERROR_SUCCESS);
            return handle;
        }
        const std::string& path = *namedPath;
        if (path.empty()) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return nullptr;
        }
        // Declared outside the locked block, so this reference is released only after the mutex
        // is.
        std::shared_ptr<MappingState> state;
        bool existed = false;
        {
            TablesLock lock(tables);
            // A live mapping of this process is shared as it is: the requested size is ignored and
            // the existing one stays.
            state = FindLive(tables, path);
            existed = state != nullptr;
            // A name removed between our two steps by its creator is made
            // again; a few rounds settle any race.
            for (int round = 0; !state && round < 4; ++round) {
                auto fresh = std::make_shared<MappingState>();
                DWORD error = CreateNamed(path, size, fresh.get());
                if (error == ERROR_ALREADY_EXISTS) {
                    error = OpenExisting(path, fresh.get());
                    // The name was taken when linking but gone when opening, so the next round
                    // tries to create it again.
                    if (error == ERROR_FILE_NOT_FOUND) continue;
                    existed = true;
                }
                if (error != ERROR_SUCCESS) {
                    SetLastError(error);
                    return nullptr;
                }
                // CreateNamed leaves the state writable because its descriptor is; a new mapping
                // takes the requested protection instead. An existing one keeps what opening it
                // allowed.
                if (!existed) fresh->writable = pageProtect == PAGE_READWRITE;
                state = fresh;
                Remember(tables, state);
            }
        }
        // All four rounds lost the race for the name.
        if (!state) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return nullptr;
        }
        HANDLE handle = MakeHandle(std::move(state), access);
        // As on Windows, an existing mapping gives a valid handle together with
        // ERROR_ALREADY_EXISTS, so callers must check the last error to learn whether they made
        // it.
        if (handle) SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
        return handle;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

}  // namespace

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCSTR name) noexcept
{
    try {
        // A null or empty name makes an unnamed mapping, which no other call can find by name.
        if (!name || !name[0]) return CreateMapping(file, protect, maximumSizeHigh, maximumSizeLow, nullptr);
        const std::string path = SharedMemoryPathForName(name);
        return CreateMapping(file, protect, maximumSizeHigh, maximumSizeLow, &path);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name) noexcept
{
    try {
        if (!name || !name[0]) return CreateMapping(file, protect, maximumSizeHigh, maximumSizeLow, nullptr);
        std::string utf8 = Utf8OfWideName(name);
        if (utf8.empty()) {
            SetLastError(ERROR_INVALID_NAME);
            return nullptr;
        }
        const std::string path = SharedMemoryPathForUtf8Name(std::move(utf8));
        return CreateMapping(file, protect, maximumSizeHigh, maximumSizeLow, &path);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

// Never creates anything: the name must belong to a live mapping of this process or to a shared
// memory file that can be opened.
HANDLE OpenFileMappingA(DWORD desiredAccess, BOOL, LPCSTR name) noexcept
{
    if (!name || !name[0]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    MappingTables* tables = TablesOrFail();
    if (!tables) return nullptr;
    try {
        const std::string path = SharedMemoryPathForName(name);
        if (path.empty()) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return nullptr;
        }
        std::shared_ptr<MappingState> state;
        {
            TablesLock lock(tables);
            state = FindLive(tables, path);
            if (!state) {
                auto fresh = std::make_shared<MappingState>();
                const DWORD error = OpenExisting(path, fresh.get());
                if (error != ERROR_SUCCESS) {
                    SetLastError(error);
                    return nullptr;
                }
                state = fresh;
                Remember(tables, state);
            }
        }
        // Tested after the lock is released, because returning here may drop the last reference
        // and run the destructor, which locks again.
        if ((desiredAccess & FILE_MAP_WRITE) && !state->writable) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        return MakeHandle(std::move(state), desiredAccess);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD fileOffsetHigh, DWORD fileOffsetLow,
                     SIZE_T bytesToMap) noexcept
{
    ObjectRef<MappingObject> object = ReferenceObjectAs<MappingObject>(mapping);
    if (!object) return nullptr;
    const std::shared_ptr<MappingState>& state = object->State();
    const uint64_t offset = (uint64_t(fileOffsetHigh) << 32) | fileOffsetLow;
    if (offset % kGranularity != 0) {
        SetLastError(ERROR_MAPPED_ALIGNMENT);
        return nullptr;
    }
    // FILE_MAP_ALL_ACCESS contains the copy bit as well, so copy-on-write applies only when write
    // access is not asked for.
    const bool copy = (desiredAccess & FILE_MAP_COPY) != 0 && (desiredAccess & FILE_MAP_WRITE) == 0;
    const bool write = (desiredAccess & FILE_MAP_WRITE) != 0;
    const DWORD handleAccess = object->Access();
    // Write access needs both the state and the handle to allow it: a handle created with
    // PAGE_READWRITE on an existing read-only mapping still gets no write view.
    if ((write && (!state->writable || (handleAccess & FILE_MAP_WRITE) == 0)) ||
        ((desiredAccess & FILE_MAP_READ) && (handleAccess & (FILE_MAP_READ | FILE_MAP_WRITE)) == 0) ||
        (desiredAccess & (FILE_MAP_READ | FILE_MAP_WRITE | FILE_MAP_COPY)) == 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // The first test keeps the subtraction from wrapping. With a size of 0x30000 and an offset of
    // 0x20000, at most 0x10000 bytes can be mapped.
    if (offset >= state->size || bytesToMap > state->size - offset) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // Zero bytes means everything from the offset to the end.
    const size_t length = bytesToMap ? bytesToMap : static_cast<size_t>(state->size - offset);
    const int protection = (write || copy) ? (PROT_READ | PROT_WRITE) : PROT_READ;
    // A copy view is private: its writes stay in this process and never reach the shared memory,
    // so it works on a read-only descriptor too.
    void* view =
        mmap(nullptr, length, protection, copy ? MAP_PRIVATE : MAP_SHARED, state->fd, static_cast<off_t>(offset));
    if (view == MAP_FAILED) {
        SetLastErrorFromErrno();
        return nullptr;
    }
    // Not null here, since a mapping handle is only made after the tables were.
    MappingTables* tables = Tables();
    try {
        TablesLock lock(tables);
        tables->views[reinterpret_cast<uintptr_t>(view)] = {length, state};
    } catch (...) {
        // A view missing from the table could never be unmapped by its address, so it is taken
        // back.
        munmap(view, length);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return view;
}

BOOL UnmapViewOfFile(LPCVOID baseAddress) noexcept
{
    MappingTables* tables = Tables();
    std::shared_ptr<MappingState> state;
    size_t length = 0;
    if (tables) {
        TablesLock lock(tables);
        const auto it = tables->views.find(reinterpret_cast<uintptr_t>(baseAddress));
        if (it != tables->views.end()) {
            length = it->second.first;
            state = std::move(it->second.second);
            // The entry goes before munmap. Once the range is free, another thread may get the
            // same address for a new view, and erasing afterwards would remove that view's entry.
            tables->views.erase(it);
        }
    }
    // Only the exact address returned by MapViewOfFile is accepted; an address inside a view, or a
    // second unmapping, fails here.
    if (!state) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    munmap(const_cast<void*>(baseAddress), length);
    // The state (and with it perhaps the name) goes here, outside the lock.
    state.reset();
    return TRUE;
}
