#include "platform/win32/file_api.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/win32/last_error.h"
#include "platform/win32/mount_table.h"
#include "platform/win32/path_mapping.h"
#include "platform/win32/volume_api.h"
#include "platform/win32/win_errors.h"

namespace {

constexpr int64_t kUnixEpochInFileTimeSeconds = 11644473600LL;


DWORD LastErrno() noexcept { return ErrnoToWin32(errno); }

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

// A folder everyone may write to but only owners may delete from, such as
// /tmp: files made there must not follow links and must stay private.
bool IsSharedFolder(const std::string& folder) noexcept
{
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0 && (st.st_mode & S_IWOTH) != 0;
}

DWORD MapW(LPCWSTR path, MappedPath* mapped) noexcept
{
    if (!path) return ERROR_INVALID_PARAMETER;
    return MapWindowsPath(path, mapped);
}

DWORD MapA(LPCSTR path, MappedPath* mapped) noexcept
{
    if (!path) return ERROR_INVALID_PARAMETER;
    return MapWindowsPathA(path, mapped);
}

ObjectRef<FileObject> FileOf(HANDLE handle) noexcept { return ReferenceObjectAs<FileObject>(handle); }

void Store16(uint8_t* p, uint16_t v) noexcept
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Store32(uint8_t* p, uint32_t v) noexcept
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint16_t Load16(const uint8_t* p) noexcept { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t Load32(const uint8_t* p) noexcept
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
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

    struct stat st;
    const bool exists = lstat(path.c_str(), &st) == 0;
    bool isLink = exists && S_ISLNK(st.st_mode);
    bool isDirectory = exists && S_ISDIR(st.st_mode);
    if (isLink && !openLink) {
        struct stat target;
        if (stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) isDirectory = true;
    }

    int fd = -1;
    bool existed = false;
    bool pathOnly = false;
    if (exists && isLink && openLink) {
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
        int flags = O_CLOEXEC;
        if (request.wantWrite) {
            flags |= request.wantRead ? O_RDWR : O_WRONLY;
        } else {
            flags |= O_RDONLY;
        }
        if (request.appendOnly) flags |= O_APPEND;
        if ((request.flags & FILE_FLAG_WRITE_THROUGH) != 0) flags |= O_DSYNC;
        if (openLink) flags |= O_NOFOLLOW;
        mode_t mode = request.readOnlyAttribute ? 0444 : 0666;
        const bool creates = request.disposition != OPEN_EXISTING && request.disposition != TRUNCATE_EXISTING;
        if (creates && IsSharedFolder(ParentOf(path))) {
            flags |= O_NOFOLLOW;
            mode = request.readOnlyAttribute ? 0400 : 0600;
        }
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

    struct stat opened;
    if (fstat(fd, &opened) != 0) {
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
    HANDLE handle = CreateHandleForDescriptor(fd, path, canRead, canWrite);
    if (!handle) return INVALID_HANDLE_VALUE;
    const bool reportsExisting = request.disposition == CREATE_ALWAYS || request.disposition == OPEN_ALWAYS;
    SetLastError(existed && reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

HANDLE CreateFileMapped(DWORD mapError, const MappedPath& mapped, DWORD desiredAccess,
                        DWORD creationDisposition, DWORD flagsAndAttributes) noexcept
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
    request.wantRead = (desiredAccess & (GENERIC_READ | GENERIC_ALL | GENERIC_EXECUTE | FILE_READ_DATA |
                                         FILE_EXECUTE)) != 0;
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

// Keeps SIGPIPE from ending the process while a thread writes into a pipe
// or socket whose reader is gone: the write fails with EPIPE instead
// (ERROR_BROKEN_PIPE), and the signal it raised for this thread is taken
// back before the mask is restored.
class ScopedBrokenPipeGuard {
public:
    explicit ScopedBrokenPipeGuard(bool active) noexcept : m_active(active)
    {
        if (!m_active) return;
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        m_wasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old);
    }
    ~ScopedBrokenPipeGuard()
    {
        if (!m_active) return;
        if (m_raised && !m_wasPending) {
            const timespec noWait{0, 0};
            while (sigtimedwait(&m_pipe, nullptr, &noWait) == -1 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    ScopedBrokenPipeGuard(const ScopedBrokenPipeGuard&) = delete;
    ScopedBrokenPipeGuard& operator=(const ScopedBrokenPipeGuard&) = delete;

    void NoteBrokenPipe() noexcept { m_raised = true; }

private:
    bool m_active;
    bool m_wasPending = false;
    bool m_raised = false;
    sigset_t m_pipe{};
    sigset_t m_old{};
};

BOOL Transfer(HANDLE file, void* buffer, DWORD count, DWORD* done, OVERLAPPED* overlapped, bool write) noexcept
{
    if (done) *done = 0;
    ObjectRef<FileObject> object = FileOf(file);
    if (!object) return FALSE;
    if (write ? !object->CanWrite() : !object->CanRead()) return FailWithError(ERROR_ACCESS_DENIED);
    if (count == 0) {
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    if (!buffer) return FailWithError(ERROR_NOACCESS);
    const int fd = object->Descriptor();
    struct stat st;
    const bool known = fstat(fd, &st) == 0;
    // Files and disks give whole requests; pipes, sockets and terminals
    // what one call has.
    const bool whole = !known || S_ISREG(st.st_mode) || S_ISBLK(st.st_mode);
    ScopedBrokenPipeGuard pipeGuard(write && known && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)));
    off_t offset = 0;
    if (overlapped) {
        offset = static_cast<off_t>((static_cast<uint64_t>(overlapped->OffsetHigh) << 32) | overlapped->Offset);
    }
    DWORD total = 0;
    DWORD error = ERROR_SUCCESS;
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (total < count) {
        const size_t want = count - total;
        ssize_t got;
        if (overlapped) {
            got = write ? pwrite(fd, bytes + total, want, offset + total) : pread(fd, bytes + total, want, offset + total);
        } else {
            got = write ? ::write(fd, bytes + total, want) : read(fd, bytes + total, want);
        }
        if (got < 0) {
            if (errno == EINTR) continue;
            if (errno == EPIPE) pipeGuard.NoteBrokenPipe();
            error = LastErrno();
            break;
        }
        if (got == 0) {
            if (write) error = ERROR_DISK_FULL;
            // A pipe at its end has no writer left: Windows fails the read
            // with ERROR_BROKEN_PIPE rather than answering 0 bytes.
            else if (total == 0 && known && S_ISFIFO(st.st_mode)) error = ERROR_BROKEN_PIPE;
            break;
        }
        total += static_cast<DWORD>(got);
        if (!whole && !write) break;
    }
    if (done) *done = total;
    if (overlapped) overlapped->InternalHigh = total;
    if (error != ERROR_SUCCESS) return FailWithError(error);
    if (overlapped && !write && total == 0) return FailWithError(ERROR_HANDLE_EOF);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

bool DescriptorSize(int fd, uint64_t* size) noexcept
{
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    if (S_ISBLK(st.st_mode)) {
        uint64_t bytes = 0;
        if (ioctl(fd, BLKGETSIZE64, &bytes) != 0) return false;
        *size = bytes;
        return true;
    }
    *size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    return true;
}

// ---------------------------------------------------------------------------
// Reparse data and storage descriptor

BOOL GetReparsePoint(FileObject* object, void* out, DWORD outSize, DWORD* returned)
{
    struct stat st;
    if (fstat(object->Descriptor(), &st) != 0) return FailWithError(LastErrno());
    if (!S_ISLNK(st.st_mode)) return FailWithError(ERROR_NOT_A_REPARSE_POINT);
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t length = readlinkat(object->Descriptor(), "", target.data(), target.size());
    if (length < 0) return FailWithError(LastErrno());
    std::u16string wide;
    Utf8ToUtf16(std::string(target.data(), static_cast<size_t>(length)), &wide);
    const size_t nameBytes = wide.size() * 2;
    const size_t total = 20 + 2 * nameBytes;
    if (total > MAXIMUM_REPARSE_DATA_BUFFER_SIZE) return FailWithError(ERROR_INVALID_REPARSE_DATA);
    if (!out || outSize < 20) return FailWithError(ERROR_INSUFFICIENT_BUFFER);
    if (outSize < total) return FailWithError(ERROR_MORE_DATA);
    auto* p = static_cast<uint8_t*>(out);
    Store32(p, IO_REPARSE_TAG_SYMLINK);
    Store16(p + 4, static_cast<uint16_t>(total - 8));
    Store16(p + 6, 0);
    Store16(p + 8, 0);
    Store16(p + 10, static_cast<uint16_t>(nameBytes));
    Store16(p + 12, static_cast<uint16_t>(nameBytes));
    Store16(p + 14, static_cast<uint16_t>(nameBytes));
    Store32(p + 16, (!wide.empty() && wide[0] == u'/') ? 0 : SYMLINK_FLAG_RELATIVE);
    for (size_t i = 0; i < wide.size(); ++i) {
        Store16(p + 20 + 2 * i, wide[i]);
        Store16(p + 20 + nameBytes + 2 * i, wide[i]);
    }
    if (returned) *returned = static_cast<DWORD>(total);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetReparsePoint(FileObject* object, const void* in, DWORD inSize)
{
    if (!in || inSize < 8) return FailWithError(ERROR_INVALID_REPARSE_DATA);
    const auto* p = static_cast<const uint8_t*>(in);
    const DWORD tag = Load32(p);
    const DWORD dataLength = Load16(p + 4);
    if (dataLength + 8u != inSize) return FailWithError(ERROR_INVALID_REPARSE_DATA);
    size_t header = 0;
    if (tag == IO_REPARSE_TAG_MOUNT_POINT) {
        header = 16;
    } else if (tag == IO_REPARSE_TAG_SYMLINK) {
        header = 20;
    } else {
        return FailWithError(ERROR_NOT_SUPPORTED);
    }
    if (inSize < header) return FailWithError(ERROR_INVALID_REPARSE_DATA);
    const size_t offset = Load16(p + 8);
    const size_t length = Load16(p + 10);
    if ((offset | length) % 2 != 0 || header + offset + length > inSize || length == 0) {
        return FailWithError(ERROR_INVALID_REPARSE_DATA);
    }
    std::u16string target(length / 2, u'\0');
    for (size_t i = 0; i < target.size(); ++i) target[i] = Load16(p + header + offset + 2 * i);
    if (target.compare(0, 4, u"\\??\\") == 0) {
        if (target.compare(4, 7, u"Volume{") == 0) return FailWithError(ERROR_NOT_SUPPORTED);
        target.erase(0, 4);
    }
    MappedPath mapped;
    const DWORD error = MapWindowsPathN(target.data(), target.size(), &mapped);
    if (error != ERROR_SUCCESS) return FailWithError(error);

    const std::string& path = object->Path();
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return FailWithError(LastErrno());
    if (S_ISDIR(st.st_mode)) {
        if (rmdir(path.c_str()) != 0) {
            return FailWithError(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY : LastErrno());
        }
    } else if (S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_size == 0)) {
        if (unlink(path.c_str()) != 0) return FailWithError(LastErrno());
    } else {
        return FailWithError(ERROR_ACCESS_DENIED);
    }
    if (symlink(mapped.path.c_str(), path.c_str()) != 0) {
        const DWORD linkError = LastErrno();
        // Put the emptied object back so the caller's clean-up finds it.
        if (S_ISDIR(st.st_mode)) mkdir(path.c_str(), st.st_mode & 07777);
        return FailWithError(linkError);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL DeleteReparsePoint(FileObject* object, const void* in, DWORD inSize)
{
    if (!in || inSize < 8) return FailWithError(ERROR_INVALID_REPARSE_DATA);
    struct stat st;
    if (fstat(object->Descriptor(), &st) != 0) return FailWithError(LastErrno());
    if (!S_ISLNK(st.st_mode)) return FailWithError(ERROR_NOT_A_REPARSE_POINT);
    const DWORD tag = Load32(static_cast<const uint8_t*>(in));
    if (tag != IO_REPARSE_TAG_SYMLINK && tag != IO_REPARSE_TAG_MOUNT_POINT) return FailWithError(ERROR_REPARSE_TAG_MISMATCH);
    // The link itself is the reparse point; the caller's removal of the
    // path takes it away.
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL QueryStorageProperty(FileObject* object, const void* in, DWORD inSize, void* out, DWORD outSize,
                          DWORD* returned)
{
    if (!in || inSize < 8) return FailWithError(ERROR_INVALID_PARAMETER);
    const auto* query = static_cast<const uint8_t*>(in);
    if (Load32(query) != StorageDeviceProperty) return FailWithError(ERROR_NOT_SUPPORTED);
    const DWORD queryType = Load32(query + 4);
    if (queryType != PropertyStandardQuery && queryType != PropertyExistsQuery) return FailWithError(ERROR_INVALID_PARAMETER);

    char resolved[PATH_MAX];
    const std::string device = realpath(object->Path().c_str(), resolved) ? resolved : object->Path();
    const std::string name = BaseNameOf(device);
    const std::string disk = DiskOfBlockDevice(name);
    struct stat st;
    if (stat((GetSysRoot() + "/block/" + disk).c_str(), &st) != 0) return FailWithError(ERROR_INVALID_FUNCTION);
    if (queryType == PropertyExistsQuery) {
        SetLastError(ERROR_SUCCESS);
        if (returned) *returned = 0;
        return TRUE;
    }
    if (!out || outSize < 8) return FailWithError(ERROR_INSUFFICIENT_BUFFER);

    DWORD busType = BusTypeUnknown;
    if (IsUsbDisk(disk)) {
        busType = BusTypeUsb;
    } else if (disk.compare(0, 4, "nvme") == 0) {
        busType = BusTypeNvme;
    } else if (disk.compare(0, 6, "mmcblk") == 0) {
        busType = BusTypeSd;
    } else if (disk.compare(0, 2, "sd") == 0 || disk.compare(0, 2, "sr") == 0) {
        busType = BusTypeScsi;
    }
    uint8_t record[kStorageDeviceDescriptorSize] = {};
    Store32(record, kStorageDeviceDescriptorSize);
    Store32(record + 4, kStorageDeviceDescriptorSize);
    record[8] = disk.compare(0, 2, "sr") == 0 ? 5 : 0;  // CD-ROM or direct-access device
    record[10] = IsRemovableDisk(disk) ? 1 : 0;
    Store32(record + kStorageDescriptorBusTypeOffset, busType);
    const DWORD copied = outSize < kStorageDeviceDescriptorSize ? outSize : kStorageDeviceDescriptorSize;
    std::memcpy(out, record, copied);
    if (returned) *returned = copied;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// ---------------------------------------------------------------------------
// Path operations

DWORD DeleteMapped(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        const DWORD error = LastErrno();
        return errno == ENOENT ? RefineNotFound(path, error) : error;
    }
    if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
    if (unlink(path.c_str()) != 0) return LastErrno();
    return ERROR_SUCCESS;
}

DWORD RemoveDirectoryMapped(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        const DWORD error = LastErrno();
        return errno == ENOENT ? RefineNotFound(path, error) : error;
    }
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
    if (mkdir(path.c_str(), 0777) == 0) return ERROR_SUCCESS;
    if (errno == EEXIST) return ERROR_ALREADY_EXISTS;
    if (errno == ENOENT) return ERROR_PATH_NOT_FOUND;
    return LastErrno();
}

// Renames without replacing an existing target.
int RenameNoReplace(const std::string& from, const std::string& to)
{
#ifdef SYS_renameat2
    const long rc = syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 1 /* RENAME_NOREPLACE */);
    if (rc == 0 || (errno != EINVAL && errno != ENOSYS)) return static_cast<int>(rc);
#endif
    // File systems without the flag: check, then rename (a target made in
    // between would be replaced; such file systems give no better way).
    struct stat st;
    if (lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return rename(from.c_str(), to.c_str());
}

bool WriteAll(int fd, const uint8_t* data, size_t size) noexcept
{
    while (size > 0) {
        const ssize_t put = write(fd, data, size);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (put == 0) {
            errno = ENOSPC;
            return false;
        }
        data += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

// Copies a regular file or a link to another file system: into a private
// temporary file beside the target, which then takes the target's name.
DWORD CopyAcrossFileSystems(const std::string& from, const std::string& to, bool replace, bool writeThrough)
{
    struct stat st;
    if (lstat(from.c_str(), &st) != 0) return LastErrno();
    if (S_ISLNK(st.st_mode)) {
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t length = readlink(from.c_str(), target.data(), PATH_MAX);
        if (length < 0) return LastErrno();
        target[static_cast<size_t>(length)] = 0;
        if (replace) unlink(to.c_str());
        if (symlink(target.data(), to.c_str()) != 0) return errno == EEXIST ? ERROR_ALREADY_EXISTS : LastErrno();
        if (unlink(from.c_str()) != 0) {
            const DWORD error = LastErrno();
            unlink(to.c_str());
            return error;
        }
        return ERROR_SUCCESS;
    }
    if (!S_ISREG(st.st_mode)) return ERROR_NOT_SAME_DEVICE;

    const int source = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (source < 0) return LastErrno();
    std::string temporary = ParentOf(to) + "/.move-XXXXXX";
    const int target = mkostemp(temporary.data(), O_CLOEXEC);
    if (target < 0) {
        const DWORD error = LastErrno();
        close(source);
        return error;
    }
    DWORD error = ERROR_SUCCESS;
    std::vector<uint8_t> buffer(1 << 16);
    for (;;) {
        const ssize_t got = read(source, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            error = LastErrno();
            break;
        }
        if (got == 0) break;
        if (!WriteAll(target, buffer.data(), static_cast<size_t>(got))) {
            error = LastErrno();
            break;
        }
    }
    close(source);
    if (error == ERROR_SUCCESS) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        fchmod(target, st.st_mode & 07777);
        futimens(target, times);
        if (writeThrough && fsync(target) != 0) error = LastErrno();
    }
    if (close(target) != 0 && error == ERROR_SUCCESS) error = LastErrno();
    if (error == ERROR_SUCCESS) {
        const int rc = replace ? rename(temporary.c_str(), to.c_str()) : RenameNoReplace(temporary, to);
        if (rc != 0) error = errno == EEXIST ? ERROR_ALREADY_EXISTS : LastErrno();
    }
    if (error != ERROR_SUCCESS) {
        unlink(temporary.c_str());
        return error;
    }
    if (unlink(from.c_str()) != 0) {
        error = LastErrno();
        unlink(to.c_str());
        return error;
    }
    return ERROR_SUCCESS;
}

DWORD MoveMapped(const std::string& from, const std::string& to, DWORD flags)
{
    if ((flags & MOVEFILE_DELAY_UNTIL_REBOOT) != 0) return ERROR_NOT_SUPPORTED;
    struct stat st;
    if (lstat(from.c_str(), &st) != 0) {
        const DWORD error = LastErrno();
        return errno == ENOENT ? RefineNotFound(from, error) : error;
    }
    const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
    const int rc = replace ? rename(from.c_str(), to.c_str()) : RenameNoReplace(from, to);
    if (rc == 0) {
        if ((flags & MOVEFILE_WRITE_THROUGH) != 0) {
            const int dir = open(ParentOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0) {
                fsync(dir);
                close(dir);
            }
        }
        return ERROR_SUCCESS;
    }
    if (errno == EXDEV) {
        if ((flags & MOVEFILE_COPY_ALLOWED) == 0) return ERROR_NOT_SAME_DEVICE;
        return CopyAcrossFileSystems(from, to, replace, (flags & MOVEFILE_WRITE_THROUGH) != 0);
    }
    if (errno == EEXIST || errno == ENOTEMPTY) return ERROR_ALREADY_EXISTS;
    return errno == ENOENT ? ERROR_PATH_NOT_FOUND : LastErrno();
}

DWORD GetAttributesMapped(const std::string& path, FileFacts* facts)
{
    const DWORD error = QueryFileFacts(AT_FDCWD, path.c_str(), BaseNameOf(path).c_str(), facts);
    if (error == ERROR_FILE_NOT_FOUND) return RefineNotFound(path, error);
    return error;
}

DWORD SetAttributesMapped(const std::string& path, DWORD attributes)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        const DWORD error = LastErrno();
        return errno == ENOENT ? RefineNotFound(path, error) : error;
    }
    if (!S_ISREG(st.st_mode)) return ERROR_SUCCESS;
    const mode_t mode = st.st_mode & 07777;
    mode_t wanted = mode;
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        wanted = mode & ~static_cast<mode_t>(0222);
    } else if ((mode & 0222) == 0) {
        wanted = mode | S_IWUSR;
    }
    if (wanted != mode && chmod(path.c_str(), wanted) != 0) return LastErrno();
    return ERROR_SUCCESS;
}

void FillAttributeData(const FileFacts& facts, WIN32_FILE_ATTRIBUTE_DATA* data) noexcept
{
    data->dwFileAttributes = facts.attributes;
    data->ftCreationTime = facts.creationTime;
    data->ftLastAccessTime = facts.lastAccessTime;
    data->ftLastWriteTime = facts.lastWriteTime;
    data->nFileSizeHigh = static_cast<DWORD>(facts.size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(facts.size);
}

DWORD CreateLinkMapped(const std::string& link, const MappedPath& target)
{
    if (symlink(target.path.c_str(), link.c_str()) == 0) return ERROR_SUCCESS;
    if (errno == EEXIST) return ERROR_ALREADY_EXISTS;
    if (errno == ENOENT) return ERROR_PATH_NOT_FOUND;
    return LastErrno();
}

std::string TempFolder()
{
    const char* tmpdir = getenv("TMPDIR");
    std::string folder = (tmpdir && tmpdir[0] == '/') ? tmpdir : "/tmp";
    if (folder.back() != '/') folder.push_back('/');
    return folder;
}

DWORD CurrentFolder(std::string* out)
{
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof(cwd))) return LastErrno();
    *out = cwd;
    return ERROR_SUCCESS;
}

DWORD FullPathOf(const MappedPath& mapped, std::string* out)
{
    if (mapped.isDevice) {
        *out = mapped.path;
        return ERROR_SUCCESS;
    }
    return MakeAbsolutePosixPath(mapped.path, out);
}

DWORD ModulePath(std::string* out)
{
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t length = readlink((GetProcRoot() + "/self/exe").c_str(), buffer.data(), PATH_MAX);
    if (length < 0) return LastErrno();
    out->assign(buffer.data(), static_cast<size_t>(length));
    return ERROR_SUCCESS;
}

// GetModuleFileName's rule: a short buffer gets the path cut, the size as
// the answer and ERROR_INSUFFICIENT_BUFFER.
template <typename Char>
DWORD CopyModulePath(const std::basic_string<Char>& text, Char* buffer, DWORD size)
{
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (text.size() < size) {
        std::memcpy(buffer, text.data(), text.size() * sizeof(Char));
        buffer[text.size()] = 0;
        SetLastError(ERROR_SUCCESS);
        return static_cast<DWORD>(text.size());
    }
    std::memcpy(buffer, text.data(), (size - 1) * sizeof(Char));
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared helpers

FILETIME UnixTimeToFileTime(int64_t seconds, int64_t nanoseconds) noexcept
{
    FILETIME ft{0, 0};
    if (seconds < -kUnixEpochInFileTimeSeconds) return ft;
    const uint64_t ticks = static_cast<uint64_t>(seconds + kUnixEpochInFileTimeSeconds) * 10000000ull +
                           static_cast<uint64_t>(nanoseconds / 100);
    ft.dwLowDateTime = static_cast<DWORD>(ticks);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return ft;
}

void FileTimeToUnixTime(const FILETIME& fileTime, int64_t* seconds, int64_t* nanoseconds) noexcept
{
    const uint64_t ticks = (static_cast<uint64_t>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
    const uint64_t wholeSeconds = ticks / 10000000ull;
    *seconds = static_cast<int64_t>(wholeSeconds) - kUnixEpochInFileTimeSeconds;
    *nanoseconds = static_cast<int64_t>(ticks % 10000000ull) * 100;
}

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

DWORD QueryFileFacts(int dirFd, const char* path, const char* name, FileFacts* facts) noexcept
{
    if (!path || !facts) return ERROR_INVALID_PARAMETER;
    // An empty path names dirFd itself.
    const int emptyPath = path[0] == 0 ? AT_EMPTY_PATH : 0;
    struct statx stx;
    if (statx(dirFd, path, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | emptyPath, STATX_BASIC_STATS | STATX_BTIME,
              &stx) != 0) {
        return LastErrno();
    }
    DWORD attributes = 0;
    const mode_t mode = stx.stx_mode;
    if (S_ISDIR(mode)) {
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    } else if (S_ISLNK(mode)) {
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        struct stat target;
        if (fstatat(dirFd, path, &target, emptyPath) == 0 && S_ISDIR(target.st_mode)) {
            attributes |= FILE_ATTRIBUTE_DIRECTORY;
        }
    } else if (S_ISREG(mode) && (mode & 0222) == 0) {
        attributes |= FILE_ATTRIBUTE_READONLY;
    }
    if (name && name[0] == '.' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    }
    if ((stx.stx_attributes & STATX_ATTR_COMPRESSED) != 0) attributes |= FILE_ATTRIBUTE_COMPRESSED;
    if ((stx.stx_attributes & STATX_ATTR_ENCRYPTED) != 0) attributes |= FILE_ATTRIBUTE_ENCRYPTED;
    if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
    facts->attributes = attributes;
    facts->size = (S_ISREG(mode)) ? stx.stx_size : 0;
    facts->lastAccessTime = UnixTimeToFileTime(stx.stx_atime.tv_sec, stx.stx_atime.tv_nsec);
    facts->lastWriteTime = UnixTimeToFileTime(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec);
    if ((stx.stx_mask & STATX_BTIME) != 0) {
        facts->creationTime = UnixTimeToFileTime(stx.stx_btime.tv_sec, stx.stx_btime.tv_nsec);
    } else {
        const bool changeFirst = stx.stx_ctime.tv_sec < stx.stx_mtime.tv_sec ||
                                 (stx.stx_ctime.tv_sec == stx.stx_mtime.tv_sec &&
                                  stx.stx_ctime.tv_nsec < stx.stx_mtime.tv_nsec);
        const auto& earlier = changeFirst ? stx.stx_ctime : stx.stx_mtime;
        facts->creationTime = UnixTimeToFileTime(earlier.tv_sec, earlier.tv_nsec);
    }
    return ERROR_SUCCESS;
}

// ---------------------------------------------------------------------------
// File objects

FileObject::FileObject(int fd, std::string path, bool canRead, bool canWrite, bool pathOnly) noexcept
    : m_fd(fd), m_path(std::move(path)), m_canRead(canRead), m_canWrite(canWrite), m_pathOnly(pathOnly)
{
}

FileObject::~FileObject()
{
    if (m_fd >= 0) close(m_fd);
}

HANDLE CreateHandleForDescriptor(int fd, const std::string& path, bool canRead, bool canWrite) noexcept
{
    FileObject* object = nullptr;
    try {
        const int flags = fcntl(fd, F_GETFL);
        const bool pathOnly = flags != -1 && (flags & O_PATH) != 0;
        object = new FileObject(fd, path, canRead, canWrite, pathOnly);
    } catch (...) {
        close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    DWORD access = (canRead ? GENERIC_READ : 0) | (canWrite ? GENERIC_WRITE : 0);
    HANDLE handle = CreateHandleForObject(object, access);
    object->Release();
    return handle;
}

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD /*shareMode*/,
                   LPSECURITY_ATTRIBUTES /*securityAttributes*/, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE /*templateFile*/) noexcept
{
    MappedPath mapped;
    const DWORD error = MapW(fileName, &mapped);
    return CreateFileMapped(error, mapped, desiredAccess, creationDisposition, flagsAndAttributes);
}

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD /*shareMode*/,
                   LPSECURITY_ATTRIBUTES /*securityAttributes*/, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE /*templateFile*/) noexcept
{
    MappedPath mapped;
    const DWORD error = MapA(fileName, &mapped);
    return CreateFileMapped(error, mapped, desiredAccess, creationDisposition, flagsAndAttributes);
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
    const int fd = object->Descriptor();
    struct stat st;
    if (fstat(fd, &st) != 0) return FailWithError(LastErrno());
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FailWithError(ERROR_INVALID_FUNCTION);
    int64_t base = 0;
    if (moveMethod == FILE_CURRENT) {
        const off_t current = lseek(fd, 0, SEEK_CUR);
        if (current < 0) return FailWithError(LastErrno());
        base = current;
    } else if (moveMethod == FILE_END) {
        uint64_t size = 0;
        if (!DescriptorSize(fd, &size)) return FailWithError(LastErrno());
        base = static_cast<int64_t>(size);
    }
    const int64_t distance = distanceToMove.QuadPart;
    if ((distance > 0 && base > INT64_MAX - distance) || base + distance < 0) return FailWithError(ERROR_NEGATIVE_SEEK);
    const off_t position = lseek(fd, static_cast<off_t>(base + distance), SEEK_SET);
    if (position < 0) return FailWithError(LastErrno());
    if (newFilePointer) newFilePointer->QuadPart = position;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distanceToMove, LONG* distanceToMoveHigh, DWORD moveMethod) noexcept
{
    LARGE_INTEGER distance;
    if (distanceToMoveHigh) {
        distance.QuadPart = static_cast<LONGLONG>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceToMoveHigh))
                                                   << 32) |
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
            base = lseek(object->Descriptor(), 0, SEEK_CUR);
        } else if (moveMethod == FILE_END) {
            uint64_t size = 0;
            base = DescriptorSize(object->Descriptor(), &size) ? static_cast<int64_t>(size) : -1;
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
    const off_t position = lseek(object->Descriptor(), 0, SEEK_CUR);
    if (position < 0 || ftruncate(object->Descriptor(), position) != 0) return FailWithError(LastErrno());
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) noexcept
{
    ObjectRef<FileObject> object = FileOf(file);
    if (!object) return FALSE;
    struct stat st;
    if (fstat(object->Descriptor(), &st) != 0) return FailWithError(LastErrno());
    // A folder opened with backup semantics is synced too, so that names
    // created or renamed in it reach the disk; it needs no write access.
    if (!S_ISDIR(st.st_mode) && !object->CanWrite()) return FailWithError(ERROR_ACCESS_DENIED);
    if ((S_ISREG(st.st_mode) || S_ISBLK(st.st_mode) || S_ISDIR(st.st_mode)) && fsync(object->Descriptor()) != 0)
        return FailWithError(LastErrno());
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* fileSize) noexcept
{
    if (!fileSize) return FailWithError(ERROR_INVALID_PARAMETER);
    ObjectRef<FileObject> object = FileOf(file);
    if (!object) return FALSE;
    uint64_t size = 0;
    if (!DescriptorSize(object->Descriptor(), &size)) return FailWithError(LastErrno());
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
    struct stat st;
    if (fstat(object->Descriptor(), &st) != 0) {
        SetLastError(LastErrno());
        return FILE_TYPE_UNKNOWN;
    }
    SetLastError(ERROR_SUCCESS);
    if (S_ISCHR(st.st_mode)) return FILE_TYPE_CHAR;
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FILE_TYPE_PIPE;
    return FILE_TYPE_DISK;
}

BOOL GetFileTime(HANDLE file, FILETIME* creationTime, FILETIME* lastAccessTime, FILETIME* lastWriteTime) noexcept
{
    ObjectRef<FileObject> object = FileOf(file);
    if (!object) return FALSE;
    FileFacts facts;
    const DWORD error = QueryFileFacts(object->Descriptor(), "", nullptr, &facts);
    if (error != ERROR_SUCCESS) return FailWithError(error);
    if (creationTime) *creationTime = facts.creationTime;
    if (lastAccessTime) *lastAccessTime = facts.lastAccessTime;
    if (lastWriteTime) *lastWriteTime = facts.lastWriteTime;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME* /*creationTime: cannot be set on Linux*/,
                 const FILETIME* lastAccessTime, const FILETIME* lastWriteTime) noexcept
{
    ObjectRef<FileObject> object = FileOf(file);
    if (!object) return FALSE;
    auto toTimespec = [](const FILETIME* ft) {
        timespec ts{};
        const bool keep = !ft || (ft->dwLowDateTime == 0 && ft->dwHighDateTime == 0) ||
                          (ft->dwLowDateTime == 0xFFFFFFFF && ft->dwHighDateTime == 0xFFFFFFFF);
        if (keep) {
            ts.tv_nsec = UTIME_OMIT;
            return ts;
        }
        int64_t seconds = 0;
        int64_t nanoseconds = 0;
        FileTimeToUnixTime(*ft, &seconds, &nanoseconds);
        ts.tv_sec = static_cast<time_t>(seconds);
        ts.tv_nsec = static_cast<long>(nanoseconds);
        return ts;
    };
    const timespec times[2] = {toTimespec(lastAccessTime), toTimespec(lastWriteTime)};
    if (times[0].tv_nsec == UTIME_OMIT && times[1].tv_nsec == UTIME_OMIT) {
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    int rc;
    if (object->IsPathOnly()) {
        char procPath[64];
        snprintf(procPath, sizeof(procPath), "/proc/self/fd/%d", object->Descriptor());
        rc = utimensat(AT_FDCWD, procPath, times, 0);
    } else {
        rc = futimens(object->Descriptor(), times);
    }
    if (rc != 0) return FailWithError(LastErrno());
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize, LPVOID outBuffer,
                     DWORD outBufferSize, DWORD* bytesReturned, OVERLAPPED* overlapped) noexcept
{
    if (bytesReturned) *bytesReturned = 0;
    if (overlapped) return FailWithError(ERROR_NOT_SUPPORTED);
    ObjectRef<FileObject> object = FileOf(device);
    if (!object) return FALSE;
    try {
        switch (ioControlCode) {
        case FSCTL_GET_REPARSE_POINT:
            return GetReparsePoint(object.get(), outBuffer, outBufferSize, bytesReturned);
        case FSCTL_SET_REPARSE_POINT:
            return SetReparsePoint(object.get(), inBuffer, inBufferSize);
        case FSCTL_DELETE_REPARSE_POINT:
            return DeleteReparsePoint(object.get(), inBuffer, inBufferSize);
        case IOCTL_STORAGE_QUERY_PROPERTY:
            return QueryStorageProperty(object.get(), inBuffer, inBufferSize, outBuffer, outBufferSize,
                                        bytesReturned);
        default:
            return FailWithError(ERROR_INVALID_FUNCTION);
        }
    } catch (...) {
        return FailWithError(ERROR_NOT_ENOUGH_MEMORY);
    }
}

// ---------------------------------------------------------------------------
// Path functions. Each maps its paths, does the work and answers by the
// Windows rules; the W and A forms differ only in how the path is mapped.

namespace {

template <typename Map, typename Char>
BOOL RunOnPath(Map map, const Char* path, DWORD (*work)(const std::string&)) noexcept
{
    try {
        MappedPath mapped;
        DWORD error = map(path, &mapped);
        if (error == ERROR_SUCCESS) error = work(mapped.path);
        if (error != ERROR_SUCCESS) return FailWithError(error);
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    } catch (...) {
        return FailWithError(ERROR_NOT_ENOUGH_MEMORY);
    }
}

template <typename Map, typename Char>
BOOL MoveWith(Map map, const Char* from, const Char* to, DWORD flags) noexcept
{
    try {
        MappedPath source;
        MappedPath target;
        DWORD error = map(from, &source);
        if (error == ERROR_SUCCESS) error = map(to, &target);
        if (error == ERROR_SUCCESS) error = MoveMapped(source.path, target.path, flags);
        if (error != ERROR_SUCCESS) return FailWithError(error);
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    } catch (...) {
        return FailWithError(ERROR_NOT_ENOUGH_MEMORY);
    }
}

template <typename Map, typename Char>
DWORD AttributesWith(Map map, const Char* path) noexcept
{
    try {
        MappedPath mapped;
        FileFacts facts;
        DWORD error = map(path, &mapped);
        if (error == ERROR_SUCCESS) error = GetAttributesMapped(mapped.path, &facts);
        if (error != ERROR_SUCCESS) {
            SetLastError(error);
            return INVALID_FILE_ATTRIBUTES;
        }
        SetLastError(ERROR_SUCCESS);
        return facts.attributes;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_FILE_ATTRIBUTES;
    }
}

template <typename Map, typename Char>
BOOL AttributesExWith(Map map, const Char* path, GET_FILEEX_INFO_LEVELS level, void* information) noexcept
{
    if (level != GetFileExInfoStandard || !information) return FailWithError(ERROR_INVALID_PARAMETER);
    try {
        MappedPath mapped;
        FileFacts facts;
        DWORD error = map(path, &mapped);
        if (error == ERROR_SUCCESS) error = GetAttributesMapped(mapped.path, &facts);
        if (error != ERROR_SUCCESS) return FailWithError(error);
        FillAttributeData(facts, static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information));
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    } catch (...) {
        return FailWithError(ERROR_NOT_ENOUGH_MEMORY);
    }
}

template <typename Map, typename Char>
BOOL SetAttributesWith(Map map, const Char* path, DWORD attributes) noexcept
{
    try {
        MappedPath mapped;
        DWORD error = map(path, &mapped);
        if (error == ERROR_SUCCESS) error = SetAttributesMapped(mapped.path, attributes);
        if (error != ERROR_SUCCESS) return FailWithError(error);
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    } catch (...) {
        return FailWithError(ERROR_NOT_ENOUGH_MEMORY);
    }
}

template <typename Map, typename Char>
BOOLEAN CreateLinkWith(Map map, const Char* link, const Char* target) noexcept
{
    try {
        MappedPath linkPath;
        MappedPath targetPath;
        DWORD error = map(link, &linkPath);
        if (error == ERROR_SUCCESS) error = map(target, &targetPath);
        if (error == ERROR_SUCCESS) error = CreateLinkMapped(linkPath.path, targetPath);
        if (error != ERROR_SUCCESS) {
            SetLastError(error);
            return 0;
        }
        SetLastError(ERROR_SUCCESS);
        return 1;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

DWORD OutW(DWORD error, const std::string& text, LPWSTR buffer, DWORD length) noexcept
{
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return 0;
    }
    std::u16string wide;
    Utf8ToUtf16(text, &wide);
    SetLastError(ERROR_SUCCESS);
    return CopyPathOutW(wide, buffer, length);
}

DWORD OutA(DWORD error, const std::string& text, LPSTR buffer, DWORD length) noexcept
{
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return 0;
    }
    std::u16string wide;
    std::string narrow;
    Utf8ToUtf16(text, &wide);
    Utf16ToAnsi(wide, &narrow);
    SetLastError(ERROR_SUCCESS);
    return CopyPathOutA(narrow, buffer, length);
}

DWORD ChangeFolder(const std::string& path)
{
    if (chdir(path.c_str()) == 0) return ERROR_SUCCESS;
    const DWORD error = LastErrno();
    return errno == ENOENT ? RefineNotFound(path, error) : error;
}

}  // namespace

BOOL DeleteFileW(LPCWSTR fileName) noexcept { return RunOnPath(MapW, fileName, DeleteMapped); }
BOOL DeleteFileA(LPCSTR fileName) noexcept { return RunOnPath(MapA, fileName, DeleteMapped); }

BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags) noexcept
{
    return MoveWith(MapW, existingFileName, newFileName, flags);
}

BOOL MoveFileExA(LPCSTR existingFileName, LPCSTR newFileName, DWORD flags) noexcept
{
    return MoveWith(MapA, existingFileName, newFileName, flags);
}

BOOL MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName) noexcept
{
    return MoveFileExW(existingFileName, newFileName, MOVEFILE_COPY_ALLOWED);
}

BOOL MoveFileA(LPCSTR existingFileName, LPCSTR newFileName) noexcept
{
    return MoveFileExA(existingFileName, newFileName, MOVEFILE_COPY_ALLOWED);
}

BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES /*securityAttributes*/) noexcept
{
    return RunOnPath(MapW, pathName, CreateDirectoryMapped);
}

BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES /*securityAttributes*/) noexcept
{
    return RunOnPath(MapA, pathName, CreateDirectoryMapped);
}

BOOL RemoveDirectoryW(LPCWSTR pathName) noexcept { return RunOnPath(MapW, pathName, RemoveDirectoryMapped); }
BOOL RemoveDirectoryA(LPCSTR pathName) noexcept { return RunOnPath(MapA, pathName, RemoveDirectoryMapped); }

DWORD GetFileAttributesW(LPCWSTR fileName) noexcept { return AttributesWith(MapW, fileName); }
DWORD GetFileAttributesA(LPCSTR fileName) noexcept { return AttributesWith(MapA, fileName); }

BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS infoLevel, LPVOID fileInformation) noexcept
{
    return AttributesExWith(MapW, fileName, infoLevel, fileInformation);
}

BOOL GetFileAttributesExA(LPCSTR fileName, GET_FILEEX_INFO_LEVELS infoLevel, LPVOID fileInformation) noexcept
{
    return AttributesExWith(MapA, fileName, infoLevel, fileInformation);
}

BOOL SetFileAttributesW(LPCWSTR fileName, DWORD fileAttributes) noexcept
{
    return SetAttributesWith(MapW, fileName, fileAttributes);
}

BOOL SetFileAttributesA(LPCSTR fileName, DWORD fileAttributes) noexcept
{
    return SetAttributesWith(MapA, fileName, fileAttributes);
}

BOOLEAN CreateSymbolicLinkW(LPCWSTR symlinkFileName, LPCWSTR targetFileName, DWORD /*flags*/) noexcept
{
    return CreateLinkWith(MapW, symlinkFileName, targetFileName);
}

BOOLEAN CreateSymbolicLinkA(LPCSTR symlinkFileName, LPCSTR targetFileName, DWORD /*flags*/) noexcept
{
    return CreateLinkWith(MapA, symlinkFileName, targetFileName);
}

DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer) noexcept
{
    try {
        std::string folder;
        const DWORD error = CurrentFolder(&folder);
        return OutW(error, folder, buffer, bufferLength);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer) noexcept
{
    try {
        std::string folder;
        const DWORD error = CurrentFolder(&folder);
        return OutA(error, folder, buffer, bufferLength);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

BOOL SetCurrentDirectoryW(LPCWSTR pathName) noexcept { return RunOnPath(MapW, pathName, ChangeFolder); }
BOOL SetCurrentDirectoryA(LPCSTR pathName) noexcept { return RunOnPath(MapA, pathName, ChangeFolder); }

DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer) noexcept
{
    try {
        return OutW(ERROR_SUCCESS, TempFolder(), buffer, bufferLength);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

DWORD GetTempPathA(DWORD bufferLength, LPSTR buffer) noexcept
{
    try {
        return OutA(ERROR_SUCCESS, TempFolder(), buffer, bufferLength);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

DWORD GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart) noexcept
{
    if (filePart) *filePart = nullptr;
    try {
        MappedPath mapped;
        std::string full;
        DWORD error = MapW(fileName, &mapped);
        if (error == ERROR_SUCCESS) error = FullPathOf(mapped, &full);
        const DWORD written = OutW(error, full, buffer, bufferLength);
        if (filePart && written > 0 && written < bufferLength && buffer[written - 1] != u'/') {
            DWORD start = written;
            while (start > 0 && buffer[start - 1] != u'/') --start;
            *filePart = buffer + start;
        }
        return written;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

DWORD GetFullPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer, LPSTR* filePart) noexcept
{
    if (filePart) *filePart = nullptr;
    try {
        MappedPath mapped;
        std::string full;
        DWORD error = MapA(fileName, &mapped);
        if (error == ERROR_SUCCESS) error = FullPathOf(mapped, &full);
        const DWORD written = OutA(error, full, buffer, bufferLength);
        if (filePart && written > 0 && written < bufferLength && buffer[written - 1] != '/') {
            DWORD start = written;
            while (start > 0 && buffer[start - 1] != '/') --start;
            *filePart = buffer + start;
        }
        return written;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) noexcept
{
    if (module) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    try {
        std::string path;
        const DWORD error = ModulePath(&path);
        if (error != ERROR_SUCCESS) {
            SetLastError(error);
            return 0;
        }
        std::u16string wide;
        Utf8ToUtf16(path, &wide);
        return CopyModulePath(wide, fileName, size);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) noexcept
{
    if (module) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    try {
        std::string path;
        const DWORD error = ModulePath(&path);
        if (error != ERROR_SUCCESS) {
            SetLastError(error);
            return 0;
        }
        std::u16string wide;
        std::string narrow;
        Utf8ToUtf16(path, &wide);
        Utf16ToAnsi(wide, &narrow);
        return CopyModulePath(narrow, fileName, size);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}
