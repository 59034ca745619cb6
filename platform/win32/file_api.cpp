#include "platform/win32/file_api.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/win32/file_api_internal.h"
#include "platform/win32/last_error.h"
#include "platform/win32/path_mapping.h"
#include "platform/win32/win_errors.h"

using file_internal::FileOf;
using file_internal::LastErrno;
using file_internal::MapW;
using file_internal::ParentOf;

namespace {

// A folder everyone may write to but only owners may delete from, such as
// /tmp: files made there must not follow links and must stay private.
bool IsSharedFolder(const std::string& folder) noexcept
{
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0 && (st.st_mode & S_IWOTH) != 0;
}

FileObject::Kind KindOfMode(mode_t mode) noexcept
{
    if (S_ISREG(mode)) return FileObject::Kind::File;
    if (S_ISBLK(mode)) return FileObject::Kind::BlockDevice;
    if (S_ISDIR(mode)) return FileObject::Kind::Directory;
    if (S_ISCHR(mode)) return FileObject::Kind::CharacterDevice;
    if (S_ISFIFO(mode)) return FileObject::Kind::Pipe;
    if (S_ISSOCK(mode)) return FileObject::Kind::Socket;
    if (S_ISLNK(mode)) return FileObject::Kind::Link;
    return FileObject::Kind::Unknown;
}

FileObject::Kind KindOfDescriptor(int fd) noexcept
{
    struct stat st;
    return fstat(fd, &st) == 0 ? KindOfMode(st.st_mode) : FileObject::Kind::Unknown;
}

// The handle owns the descriptor from here on, also when this fails.
HANDLE CreateHandleForFileObject(int fd, const std::string& path, bool canRead, bool canWrite, bool pathOnly,
                                 FileObject::Kind kind, bool keepsPointer) noexcept
{
    FileObject* object = nullptr;
    try {
        object = new FileObject(fd, path, canRead, canWrite, pathOnly, kind, keepsPointer);
    } catch (...) {
        close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const DWORD access = (canRead ? GENERIC_READ : 0) | (canWrite ? GENERIC_WRITE : 0);
    return HandleForNewObject(object, access);
}

// ---------------------------------------------------------------------------
// Opening

struct OpenRequest {
    bool wantRead = false;
    bool wantWrite = false;
    bool appendOnly = false;
    DWORD disposition = 0;
    DWORD flags = 0;
    bool readOnlyAttribute = false;
};

// Opens with O_CREAT|O_EXCL first so that "created" and "was there" are told
// apart without a race; answers the descriptor and whether it existed.
int OpenWithDisposition(const std::string& path, int baseFlags, mode_t mode, DWORD disposition, bool* existed)
{
    *existed = false;
    switch (disposition) {
    case CREATE_NEW:
        return open(path.c_str(), baseFlags | O_CREAT | O_EXCL, mode);
    case OPEN_EXISTING:
        return open(path.c_str(), baseFlags);
    case TRUNCATE_EXISTING:
        return open(path.c_str(), baseFlags | O_TRUNC);
    default:
        break;
    }
    const int existingFlags = baseFlags | (disposition == CREATE_ALWAYS ? O_TRUNC : 0);
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = open(path.c_str(), baseFlags | O_CREAT | O_EXCL, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
        fd = open(path.c_str(), existingFlags);
        if (fd >= 0) {
            *existed = true;
            return fd;
        }
        if (errno != ENOENT) return -1;
        // Removed between the two opens: try again.
    }
    errno = EAGAIN;
    return -1;
}

HANDLE OpenMapped(const MappedPath& mapped, const OpenRequest& request) noexcept
{
    const std::string& path = mapped.path;
    if (mapped.readOnly && request.wantWrite) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    const bool backup = (request.flags & FILE_FLAG_BACKUP_SEMANTICS) != 0;
    const bool openLink = (request.flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0;

    // The open flags and mode of a regular file.
    const bool creates = request.disposition != OPEN_EXISTING && request.disposition != TRUNCATE_EXISTING;
    auto fileFlags = [&](int* flags, mode_t* mode) {
        *flags = O_CLOEXEC;
        if (request.wantWrite) {
            *flags |= request.wantRead ? O_RDWR : O_WRONLY;
        } else {
            *flags |= O_RDONLY;
        }
        if (request.appendOnly) *flags |= O_APPEND;
        if ((request.flags & FILE_FLAG_WRITE_THROUGH) != 0) *flags |= O_DSYNC;
        if (openLink) *flags |= O_NOFOLLOW;
        *mode = request.readOnlyAttribute ? 0444 : 0666;
        if (creates && !file_internal::IsFolderMadeHere(ParentOf(path)) && IsSharedFolder(ParentOf(path))) {
            *flags |= O_NOFOLLOW;
            *mode = request.readOnlyAttribute ? 0400 : 0600;
        }
    };

    int fd = -1;
    bool existed = false;
    bool pathOnly = false;
    // A new name is made at once, as the look below would have found
    // nothing there and the file's first open is this one: a recovery of
    // many files saves the look. Any other answer takes the road below.
    bool made = false;
    if (creates) {
        int flags = 0;
        mode_t mode = 0;
        fileFlags(&flags, &mode);
        fd = open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
        made = fd >= 0;
    }
    // An existing name opened for writing is opened at once too: only a
    // folder (or a link to one) answers EISDIR and needs the look below;
    // any other failure is the answer the open below would give again.
    bool failedAtOnce = false;
    if (fd < 0 && request.disposition == OPEN_EXISTING && request.wantWrite && !openLink) {
        int flags = 0;
        mode_t mode = 0;
        fileFlags(&flags, &mode);
        fd = open(path.c_str(), flags);
        failedAtOnce = fd < 0 && errno != EISDIR;
    }

    struct stat st;
    const bool exists = fd < 0 && !failedAtOnce && lstat(path.c_str(), &st) == 0;
    bool isLink = exists && S_ISLNK(st.st_mode);
    bool isDirectory = exists && S_ISDIR(st.st_mode);
    if (isLink && !openLink) {
        struct stat target;
        if (stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) isDirectory = true;
    }

    if (fd >= 0 || failedAtOnce) {
        // Made or failed above.
    } else if (exists && isLink && openLink) {
        if (request.disposition == CREATE_NEW) {
            SetLastError(ERROR_FILE_EXISTS);
            return INVALID_HANDLE_VALUE;
        }
        fd = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        existed = true;
        pathOnly = true;
    } else if (isDirectory) {
        if (!backup) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        if (request.disposition == CREATE_NEW) {
            SetLastError(ERROR_FILE_EXISTS);
            return INVALID_HANDLE_VALUE;
        }
        if (request.disposition == CREATE_ALWAYS || request.disposition == TRUNCATE_EXISTING) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        const int nofollow = openLink ? O_NOFOLLOW : 0;
        fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | nofollow);
        if (fd < 0 && errno == EACCES) {
            fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | nofollow);
            pathOnly = fd >= 0;
        }
        existed = true;
    } else {
        const bool noData = !request.wantRead && !request.wantWrite;
        int flags = 0;
        mode_t mode = 0;
        fileFlags(&flags, &mode);
        if (noData && request.disposition == OPEN_EXISTING) {
            fd = open(path.c_str(), O_PATH | O_CLOEXEC | (openLink ? O_NOFOLLOW : 0));
            pathOnly = true;
        } else {
            fd = OpenWithDisposition(path, flags, mode, request.disposition, &existed);
        }
    }
    if (fd < 0) {
        const int savedErrno = errno;
        DWORD error = LastErrno();
        if (savedErrno == ENOENT) error = RefineNotFound(path, error);
        if (savedErrno == EEXIST) error = ERROR_FILE_EXISTS;
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }

    // O_CREAT|O_EXCL made a new regular file or failed: what the file is
    // is known without asking.
    struct stat opened {};
    if (made) {
        opened.st_mode = S_IFREG;
    } else if (fstat(fd, &opened) != 0) {
        const DWORD error = LastErrno();
        close(fd);
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    if (S_ISDIR(opened.st_mode) && !backup) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if ((request.flags & FILE_FLAG_NO_BUFFERING) != 0 && S_ISBLK(opened.st_mode)) {
        const int current = fcntl(fd, F_GETFL);
        if (current == -1 || fcntl(fd, F_SETFL, current | O_DIRECT) == -1) {
            const DWORD error = LastErrno();
            close(fd);
            SetLastError(error);
            return INVALID_HANDLE_VALUE;
        }
    }
    const bool canRead = !pathOnly && (request.wantRead || S_ISDIR(opened.st_mode));
    const bool canWrite = !pathOnly && request.wantWrite && !S_ISDIR(opened.st_mode);
    const FileObject::Kind kind = KindOfMode(opened.st_mode);
    // Files and disks this open made keep their file pointer in the record;
    // an append-only handle writes at the end, which only the descriptor's
    // own offset follows.
    const bool keepsPointer =
        !pathOnly && !request.appendOnly && (kind == FileObject::Kind::File || kind == FileObject::Kind::BlockDevice);
    HANDLE handle = CreateHandleForFileObject(fd, path, canRead, canWrite, pathOnly, kind, keepsPointer);
    if (!handle) return INVALID_HANDLE_VALUE;
    const bool reportsExisting = request.disposition == CREATE_ALWAYS || request.disposition == OPEN_ALWAYS;
    SetLastError(existed && reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

HANDLE CreateFileMapped(DWORD mapError, const MappedPath& mapped, DWORD desiredAccess, DWORD creationDisposition,
                        DWORD flagsAndAttributes) noexcept
{
    if (mapError != ERROR_SUCCESS) {
        SetLastError(mapError);
        return INVALID_HANDLE_VALUE;
    }
    if (creationDisposition < CREATE_NEW || creationDisposition > TRUNCATE_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if ((flagsAndAttributes & (FILE_FLAG_OVERLAPPED | FILE_FLAG_DELETE_ON_CLOSE)) != 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    OpenRequest request;
    request.wantRead =
        (desiredAccess & (GENERIC_READ | GENERIC_ALL | GENERIC_EXECUTE | FILE_READ_DATA | FILE_EXECUTE)) != 0;
    const DWORD fullWrite = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA;
    request.wantWrite = (desiredAccess & (fullWrite | FILE_APPEND_DATA)) != 0;
    request.appendOnly = (desiredAccess & FILE_APPEND_DATA) != 0 && (desiredAccess & fullWrite) == 0;
    request.disposition = creationDisposition;
    request.flags = flagsAndAttributes;
    request.readOnlyAttribute = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (creationDisposition == TRUNCATE_EXISTING && !request.wantWrite) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    try {
        return OpenMapped(mapped, request);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
}

// ---------------------------------------------------------------------------
// Transfers

// Keeps a signal from ending the process while a thread writes: SIGPIPE
// into a pipe or socket whose reader is gone (the write fails with EPIPE,
// ERROR_BROKEN_PIPE, instead), SIGXFSZ past the process's file-size limit
// (EFBIG, ERROR_FILE_TOO_LARGE). The signal the write raised for this
// thread is taken back before the mask is restored.
class ScopedSignalGuard {
public:
    ScopedSignalGuard(int signal, bool active) noexcept : m_active(active), m_signal(signal)
    {
        if (!m_active) return;
        sigemptyset(&m_set);
        sigaddset(&m_set, m_signal);
        sigset_t pending;
        sigemptyset(&pending);
        m_wasPending = sigpending(&pending) == 0 && sigismember(&pending, m_signal) == 1;
        pthread_sigmask(SIG_BLOCK, &m_set, &m_old);
    }
    ~ScopedSignalGuard()
    {
        if (!m_active) return;
        if (m_raised && !m_wasPending) {
            const timespec noWait{0, 0};
            while (sigtimedwait(&m_set, nullptr, &noWait) == -1 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    ScopedSignalGuard(const ScopedSignalGuard&) = delete;
    ScopedSignalGuard& operator=(const ScopedSignalGuard&) = delete;

    void NoteRaised() noexcept { m_raised = true; }

private:
    bool m_active;
    int m_signal;
    bool m_wasPending = false;
    bool m_raised = false;
    sigset_t m_set{};
    sigset_t m_old{};
};

// Whether a write of count bytes at `at` (< 0: at the descriptor's
// offset, unknown here) may reach past the file-size limit.
bool MayPassFileSizeLimit(int64_t at, DWORD count) noexcept
{
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
    return at < 0 || static_cast<uint64_t>(at) + count > static_cast<uint64_t>(limit.rlim_cur);
}

bool IsWholeTransferKind(FileObject::Kind kind) noexcept
{
    return kind == FileObject::Kind::File || kind == FileObject::Kind::BlockDevice || kind == FileObject::Kind::Unknown;
}

bool IsSeekableKind(FileObject::Kind kind) noexcept
{
    return kind != FileObject::Kind::Pipe && kind != FileObject::Kind::Socket;
}

// Moves the bytes of one ReadFile or WriteFile. Files and disks give whole
// requests; pipes, sockets and terminals what one call has. at < 0: at the
// descriptor's offset (read/write), else at that offset (pread/pwrite).
DWORD MoveBytes(const FileObject& object, uint8_t* bytes, DWORD count, int64_t at, bool write, DWORD* total) noexcept
{
    const int fd = object.Descriptor();
    const FileObject::Kind kind = object.GetKind();
    const bool whole = IsWholeTransferKind(kind);
    ScopedSignalGuard pipeGuard(SIGPIPE, write && (kind == FileObject::Kind::Pipe || kind == FileObject::Kind::Socket));
    ScopedSignalGuard sizeGuard(SIGXFSZ, write && kind == FileObject::Kind::File && MayPassFileSizeLimit(at, count));
    *total = 0;
    while (*total < count) {
        const size_t want = count - *total;
        uint8_t* target = bytes + *total;
        ssize_t got;
        if (at >= 0) {
            const off_t offset = static_cast<off_t>(at + *total);
            got = write ? pwrite(fd, target, want, offset) : pread(fd, target, want, offset);
        } else {
            got = write ? ::write(fd, target, want) : read(fd, target, want);
        }
        if (got < 0) {
            if (errno == EINTR) continue;
            if (errno == EPIPE) pipeGuard.NoteRaised();
            if (errno == EFBIG) sizeGuard.NoteRaised();
            return LastErrno();
        }
        if (got == 0) {
            if (write) return ERROR_DISK_FULL;
            // A pipe at its end has no writer left: Windows fails the read
            // with ERROR_BROKEN_PIPE rather than answering 0 bytes.
            if (*total == 0 && kind == FileObject::Kind::Pipe) return ERROR_BROKEN_PIPE;
            return ERROR_SUCCESS;
        }
        *total += static_cast<DWORD>(got);
        if (!whole && !write) break;
    }
    return ERROR_SUCCESS;
}

BOOL Transfer(HANDLE file, void* buffer, DWORD count, DWORD* done, OVERLAPPED* overlapped, bool write) noexcept
{
    if (done) *done = 0;
    ObjectRef<FileObject> object = FileOf(file);
    if (!object) return FALSE;
    // A device the kernel holds read-only answers as write-protected media
    // do, whatever the handle was opened for.
    auto writeProtected = [&]() {
        int readOnly = 0;
        return write && object->GetKind() == FileObject::Kind::BlockDevice &&
               ioctl(object->Descriptor(), BLKROGET, &readOnly) == 0 && readOnly != 0;
    };
    if (write ? !object->CanWrite() : !object->CanRead())
        return FailWithError(writeProtected() ? ERROR_WRITE_PROTECT : ERROR_ACCESS_DENIED);
    if (count == 0) {
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    if (!buffer) return FailWithError(ERROR_NOACCESS);
    int64_t at = -1;  // at the descriptor's offset
    if (overlapped) {
        const uint64_t offset = (static_cast<uint64_t>(overlapped->OffsetHigh) << 32) | overlapped->Offset;
        if (offset > static_cast<uint64_t>(INT64_MAX) - count) return FailWithError(ERROR_INVALID_PARAMETER);
        at = static_cast<int64_t>(offset);
    }
    std::unique_lock<std::mutex> lock(object->PointerLock(), std::defer_lock);
    if (object->KeepsPointer()) lock.lock();
    // Asked again under the lock: a hand-over to a child process may just
    // have made the descriptor's offset the pointer.
    const bool recordPointer = lock.owns_lock() && object->KeepsPointer();
    if (recordPointer && !overlapped) at = object->Pointer();
    DWORD total = 0;
    DWORD error = MoveBytes(*object, static_cast<uint8_t*>(buffer), count, at, write, &total);
    // A synchronous handle leaves its file pointer after the bytes a
    // positioned transfer moved.
    if (recordPointer) {
        object->SetPointer(at + total);
    } else if (overlapped && IsSeekableKind(object->GetKind())) {
        lseek(object->Descriptor(), static_cast<off_t>(at + total), SEEK_SET);
    }
    if (lock.owns_lock()) lock.unlock();
    if (overlapped) overlapped->InternalHigh = total;
    if (done) *done = total;
    if (error == ERROR_ACCESS_DENIED && writeProtected()) error = ERROR_WRITE_PROTECT;
    if (error != ERROR_SUCCESS) return FailWithError(error);
    if (overlapped && !write && total == 0) return FailWithError(ERROR_HANDLE_EOF);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// The size of the object behind a descriptor: block devices from the
// device, files from the file system, 0 for the rest.
bool DescriptorSize(const FileObject& object, uint64_t* size) noexcept
{
    const int fd = object.Descriptor();
    if (object.GetKind() == FileObject::Kind::BlockDevice) {
        uint64_t bytes = 0;
        if (ioctl(fd, BLKGETSIZE64, &bytes) != 0) return false;
        *size = bytes;
        return true;
    }
    if (object.GetKind() != FileObject::Kind::File && object.GetKind() != FileObject::Kind::Unknown) {
        *size = 0;
        return true;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    *size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    return true;
}

// The file pointer, -1 with errno set on failure.
int64_t CurrentPointer(const FileObject& object) noexcept
{
    if (object.KeepsPointer()) return object.Pointer();
    return lseek(object.Descriptor(), 0, SEEK_CUR);
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared helpers

namespace file_internal {

std::string ParentOf(const std::string& path)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

std::string BaseNameOf(const std::string& path)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

DWORD MapW(LPCWSTR path, MappedPath* mapped) noexcept
{
    if (!path) return ERROR_INVALID_PARAMETER;
    return MapWindowsPath(path, mapped);
}

AnsiArgument::AnsiArgument(LPCSTR text) noexcept
{
    if (!text) {
        m_null = true;
        m_ok = true;
        return;
    }
    try {
        m_ok = AnsiToUtf16(text, &m_text);
        if (!m_ok) SetLastError(ERROR_INVALID_NAME);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
}

}  // namespace file_internal

DWORD RefineNotFound(const std::string& path, DWORD error) noexcept
{
    if (error != ERROR_FILE_NOT_FOUND) return error;
    try {
        struct stat st;
        const std::string parent = ParentOf(path);
        if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
    } catch (...) {
    }
    return error;
}

// ---------------------------------------------------------------------------
// File objects

FileObject::FileObject(int fd, std::string path, bool canRead, bool canWrite, bool pathOnly) noexcept
    : FileObject(fd, std::move(path), canRead, canWrite, pathOnly, KindOfDescriptor(fd), false)
{
}

FileObject::FileObject(int fd, std::string path, bool canRead, bool canWrite, bool pathOnly, Kind kind,
                       bool keepsPointer) noexcept
    : m_fd(fd),
      m_path(std::move(path)),
      m_canRead(canRead),
      m_canWrite(canWrite),
      m_pathOnly(pathOnly),
      m_kind(kind),
      m_keepsPointer(keepsPointer && (kind == Kind::File || kind == Kind::BlockDevice))
{
}

FileObject::~FileObject()
{
    const int lock = m_volumeLockFd.exchange(-1);
    if (lock >= 0) close(lock);
    if (m_fd >= 0) close(m_fd);
}

void FileObject::HandOverPointer() noexcept
{
    std::lock_guard<std::mutex> lock(m_pointerLock);
    if (!m_keepsPointer.load(std::memory_order_acquire)) return;
    lseek(m_fd, static_cast<off_t>(m_pointer.load(std::memory_order_acquire)), SEEK_SET);
    m_keepsPointer.store(false, std::memory_order_release);
}

HANDLE CreateHandleForDescriptor(int fd, const std::string& path, bool canRead, bool canWrite) noexcept
{
    const int flags = fcntl(fd, F_GETFL);
    const bool pathOnly = flags != -1 && (flags & O_PATH) != 0;
    return CreateHandleForFileObject(fd, path, canRead, canWrite, pathOnly, KindOfDescriptor(fd), false);
}

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD /*shareMode*/,
                   LPSECURITY_ATTRIBUTES /*securityAttributes*/, DWORD creationDisposition, DWORD flagsAndAttributes,
                   HANDLE /*templateFile*/) noexcept
{
    MappedPath mapped;
    const DWORD error = MapW(fileName, &mapped);
    return CreateFileMapped(error, mapped, desiredAccess, creationDisposition, flagsAndAttributes);
}

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) noexcept
{
    const file_internal::AnsiArgument wide(fileName);
    if (!wide.ok()) return INVALID_HANDLE_VALUE;
    return CreateFileW(wide.get(), desiredAccess, shareMode, securityAttributes, creationDisposition,
                       flagsAndAttributes, templateFile);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD numberOfBytesToRead, DWORD* numberOfBytesRead,
              OVERLAPPED* overlapped) noexcept
{
    return Transfer(file, buffer, numberOfBytesToRead, numberOfBytesRead, overlapped, false);
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD numberOfBytesToWrite, DWORD* numberOfBytesWritten,
               OVERLAPPED* overlapped) noexcept
{
    return Transfer(file, const_cast<void*>(buffer), numberOfBytesToWrite, numberOfBytesWritten, overlapped, true);
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distanceToMove, LARGE_INTEGER* newFilePointer,
                      DWORD moveMethod) noexcept
{
    ObjectRef<FileObject> object = FileOf(file);
    if (!object) return FALSE;
    if (moveMethod > FILE_END) return FailWithError(ERROR_INVALID_PARAMETER);
    if (!IsSeekableKind(object->GetKind())) return FailWithError(ERROR_INVALID_FUNCTION);
    // Held across the base and the move, so that a transfer of another
    // thread does not move the pointer in between.
    std::unique_lock<std::mutex> lock(object->PointerLock(), std::defer_lock);
    if (object->KeepsPointer()) lock.lock();
    int64_t base = 0;
    if (moveMethod == FILE_CURRENT) {
        base = CurrentPointer(*object);
        if (base < 0) return FailWithError(LastErrno());
    } else if (moveMethod == FILE_END) {
        uint64_t size = 0;
        if (!DescriptorSize(*object, &size)) return FailWithError(LastErrno());
        base = static_cast<int64_t>(size);
    }
    const int64_t distance = distanceToMove.QuadPart;
    if ((distance > 0 && base > INT64_MAX - distance) || base + distance < 0) return FailWithError(ERROR_NEGATIVE_SEEK);
    int64_t position = base + distance;
    if (object->KeepsPointer()) {
        object->SetPointer(position);
    } else {
        position = lseek(object->Descriptor(), static_cast<off_t>(position), SEEK_SET);
        if (position < 0) return FailWithError(LastErrno());
    }
    if (newFilePointer) newFilePointer->QuadPart = position;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distanceToMove, LONG* distanceToMoveHigh, DWORD moveMethod) noexcept
{
    LARGE_INTEGER distance;
    if (distanceToMoveHigh) {
        distance.QuadPart =
            static_cast<LONGLONG>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceToMoveHigh)) << 32) |
                                  static_cast<uint32_t>(distanceToMove));
    } else {
        distance.QuadPart = distanceToMove;
    }
    if (!distanceToMoveHigh) {
        // Without a high part the new position must fit in 32 bits; find it
        // first so that nothing moves when it does not.
        ObjectRef<FileObject> object = FileOf(file);
        if (!object) return INVALID_SET_FILE_POINTER;
        int64_t base = 0;
        if (moveMethod == FILE_CURRENT) {
            base = CurrentPointer(*object);
        } else if (moveMethod == FILE_END) {
            uint64_t size = 0;
            base = DescriptorSize(*object, &size) ? static_cast<int64_t>(size) : -1;
        }
        if (base >= 0 && base + distance.QuadPart > 0xFFFFFFFEll) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_SET_FILE_POINTER;
        }
    }
    LARGE_INTEGER position;
    if (!SetFilePointerEx(file, distance, &position, moveMethod)) return INVALID_SET_FILE_POINTER;
    if (distanceToMoveHigh) *distanceToMoveHigh = position.u.HighPart;
    return position.u.LowPart;
}

BOOL SetEndOfFile(HANDLE file) noexcept
{
    ObjectRef<FileObject> object = FileOf(file);
    if (!object) return FALSE;
    if (!object->CanWrite()) return FailWithError(ERROR_ACCESS_DENIED);
    const int64_t position = CurrentPointer(*object);
    if (position < 0 || ftruncate(object->Descriptor(), static_cast<off_t>(position)) != 0) {
        return FailWithError(LastErrno());
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

namespace {
std::atomic<DWORD> g_flushFailureForTest{0};
std::atomic<int> g_flushFailuresLeft{0};

// The injected failure of this call, 0 for none.
DWORD InjectedFlushFailure() noexcept
{
    const DWORD error = g_flushFailureForTest.load();
    if (error == 0) return 0;
    int left = g_flushFailuresLeft.load();
    while (left != 0) {
        if (left < 0) return error;
        if (g_flushFailuresLeft.compare_exchange_weak(left, left - 1)) return error;
    }
    return 0;
}
}  // namespace

void SetFlushFailureForTest(DWORD error, int count) noexcept
{
    g_flushFailuresLeft.store(count);
    g_flushFailureForTest.store(error);
}

BOOL FlushFileBuffers(HANDLE file) noexcept
{
    ObjectRef<FileObject> object = FileOf(file);
    if (!object) return FALSE;
    const FileObject::Kind kind = object->GetKind();
    if (kind == FileObject::Kind::File || kind == FileObject::Kind::BlockDevice) {
        const DWORD injected = InjectedFlushFailure();
        if (injected != 0) return FailWithError(injected);
    }
    // A folder opened with backup semantics is synced too, so that names
    // created or renamed in it reach the disk; it needs no write access.
    if (kind != FileObject::Kind::Directory && !object->CanWrite()) return FailWithError(ERROR_ACCESS_DENIED);
    if ((kind == FileObject::Kind::File || kind == FileObject::Kind::BlockDevice ||
         kind == FileObject::Kind::Directory) &&
        fsync(object->Descriptor()) != 0) {
        return FailWithError(LastErrno());
    }
    // A block device also drops its buffered pages, so that the next read
    // asks the device (refused without CAP_SYS_ADMIN, which is no failure:
    // the data is on the device already).
    if (kind == FileObject::Kind::BlockDevice && ioctl(object->Descriptor(), BLKFLSBUF, 0) != 0 && errno != EACCES &&
        errno != EPERM) {
        return FailWithError(LastErrno());
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* fileSize) noexcept
{
    if (!fileSize) return FailWithError(ERROR_INVALID_PARAMETER);
    ObjectRef<FileObject> object = FileOf(file);
    if (!object) return FALSE;
    uint64_t size = 0;
    if (!DescriptorSize(*object, &size)) return FailWithError(LastErrno());
    fileSize->QuadPart = static_cast<LONGLONG>(size);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

DWORD GetFileSize(HANDLE file, DWORD* fileSizeHigh) noexcept
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) return INVALID_FILE_SIZE;
    if (fileSizeHigh) *fileSizeHigh = static_cast<DWORD>(size.u.HighPart);
    return size.u.LowPart;
}

DWORD GetFileType(HANDLE file) noexcept
{
    ObjectRef<FileObject> object = FileOf(file);
    if (!object) return FILE_TYPE_UNKNOWN;
    SetLastError(ERROR_SUCCESS);
    switch (object->GetKind()) {
    case FileObject::Kind::CharacterDevice:
        return FILE_TYPE_CHAR;
    case FileObject::Kind::Pipe:
    case FileObject::Kind::Socket:
        return FILE_TYPE_PIPE;
    case FileObject::Kind::Unknown:
        return FILE_TYPE_UNKNOWN;
    default:
        return FILE_TYPE_DISK;
    }
}
