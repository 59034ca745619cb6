// Files, folders, links and the process's paths, shaped after the Windows
// calls of the same names and done with open/pread/pwrite/fsync and the
// other POSIX calls. Paths go through the path mapping (path_mapping.h); the
// ...A twins take narrow text in the process's ANSI code page.
//
// One header for the family, one source per concept:
//   file_api.cpp              opens, transfers, file pointer, size, type
//   file_move_api.cpp         moves (and copies between file systems), deletes
//   directory_api.cpp         making and removing folders
//   file_attributes_api.cpp   attributes and times
//   reparse_api.cpp           symbolic links and reparse data
//   device_io_control_api.*   DeviceIoControl, its codes and records
//   process_paths_api.cpp     current folder, temp folder, full paths, module
//
// How Windows notions land on Linux:
// - File handles are FileObject objects behind the handles of handle.h;
//   CloseHandle closes them. Share modes are accepted and not enforced
//   (Linux has no mandatory share locks). Security attributes are ignored.
// - Access: GENERIC_READ / FILE_READ_DATA read, GENERIC_WRITE /
//   FILE_WRITE_DATA / FILE_APPEND_DATA write; a handle with neither (only
//   attribute rights, or 0) opened on an existing object is an O_PATH
//   handle: it can be asked for size, times, type and reparse data, and
//   reading or writing through it answers ERROR_ACCESS_DENIED.
// - Folders open only with FILE_FLAG_BACKUP_SEMANTICS (else
//   ERROR_ACCESS_DENIED, as on Windows). FILE_FLAG_OPEN_REPARSE_POINT opens a
//   symbolic link itself. FILE_FLAG_WRITE_THROUGH is O_DSYNC.
//   FILE_FLAG_NO_BUFFERING becomes O_DIRECT on block devices only (buffers,
//   offsets and sizes must then be sector-aligned; a misaligned transfer
//   answers ERROR_INVALID_PARAMETER); regular files stay buffered.
//   FILE_FLAG_OVERLAPPED and FILE_FLAG_DELETE_ON_CLOSE are refused with
//   ERROR_NOT_SUPPORTED; the scan hints are ignored.
// - A file created in a shared folder (sticky and writable by others, like
//   /tmp) is created with O_NOFOLLOW and private permissions (0600), so a
//   planted link cannot redirect the creation. Elsewhere new files get
//   0666 less the umask, or no write bits with FILE_ATTRIBUTE_READONLY.
// - CREATE_ALWAYS and OPEN_ALWAYS answer ERROR_ALREADY_EXISTS (183) as the
//   last error when the file was there, 0 when it was created; CREATE_NEW on
//   an existing file fails with ERROR_FILE_EXISTS (80).
// - A missing file answers ERROR_FILE_NOT_FOUND (2), a missing folder on the
//   way ERROR_PATH_NOT_FOUND (3).
// - Attributes: FILE_ATTRIBUTE_READONLY is a file without any write
//   permission bit (setting it clears them, clearing it gives the owner
//   write permission back); folders never carry it and setting it on a
//   folder changes nothing. FILE_ATTRIBUTE_HIDDEN is a name starting with
//   "." ("." and ".." excepted) and cannot be set. Symbolic links carry
//   FILE_ATTRIBUTE_REPARSE_POINT (and FILE_ATTRIBUTE_DIRECTORY when they
//   lead to a folder). Compressed and encrypted come from statx. Other
//   attribute bits are not kept.
// - Times: last write and last access are set with utimensat. The creation
//   time is the birth time from statx where the file system records one,
//   else the earlier of the change and modification times; it cannot be set,
//   and a creation time passed to SetFileTime is ignored without an error.
// - Symbolic links stand for every kind of reparse point (their reparse
//   data: device_io_control_api.h). RemoveDirectoryW removes a link that
//   leads to a folder, as Windows removes folder links. DeleteFileW removes a file whatever its own
//   permission bits (the folder's decide), where Windows refuses a file
//   marked read-only.
// - MoveFileExW without MOVEFILE_REPLACE_EXISTING never replaces (an
//   existing target answers ERROR_ALREADY_EXISTS). Between file systems a
//   file is copied only with MOVEFILE_COPY_ALLOWED (into a private temporary
//   file beside the target, renamed into place, then the source is deleted);
//   otherwise ERROR_NOT_SAME_DEVICE. MOVEFILE_DELAY_UNTIL_REBOOT is
//   ERROR_NOT_SUPPORTED.
// - GetTempPathW answers $TMPDIR (when set and absolute) or /tmp, with a
//   trailing "/"; GetModuleFileNameW the program file from <proc>/self/exe.
//   Path answers are POSIX paths.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/win32/device_io_control_api.h"
#include "platform/win32/handle.h"
#include "platform/win32/win_types.h"

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD GENERIC_EXECUTE = 0x20000000;
constexpr DWORD GENERIC_ALL = 0x10000000;
constexpr DWORD FILE_READ_DATA = 0x0001;
constexpr DWORD FILE_WRITE_DATA = 0x0002;
constexpr DWORD FILE_APPEND_DATA = 0x0004;
constexpr DWORD FILE_READ_EA = 0x0008;
constexpr DWORD FILE_WRITE_EA = 0x0010;
constexpr DWORD FILE_EXECUTE = 0x0020;
constexpr DWORD FILE_READ_ATTRIBUTES = 0x0080;
constexpr DWORD FILE_WRITE_ATTRIBUTES = 0x0100;
constexpr DWORD DELETE_ACCESS = 0x00010000;  // DELETE
constexpr DWORD READ_CONTROL = 0x00020000;
constexpr DWORD SYNCHRONIZE = 0x00100000;

constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x00000004;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x00000040;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x00000100;
constexpr DWORD FILE_ATTRIBUTE_SPARSE_FILE = 0x00000200;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400;
constexpr DWORD FILE_ATTRIBUTE_COMPRESSED = 0x00000800;
constexpr DWORD FILE_ATTRIBUTE_OFFLINE = 0x00001000;
constexpr DWORD FILE_ATTRIBUTE_NOT_CONTENT_INDEXED = 0x00002000;
constexpr DWORD FILE_ATTRIBUTE_ENCRYPTED = 0x00004000;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;
constexpr DWORD FILE_FLAG_NO_BUFFERING = 0x20000000;
constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;
constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000;
constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;
constexpr DWORD FILE_FLAG_POSIX_SEMANTICS = 0x01000000;
constexpr DWORD FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000;
constexpr DWORD FILE_FLAG_OPEN_NO_RECALL = 0x00100000;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;

constexpr DWORD FILE_TYPE_UNKNOWN = 0;
constexpr DWORD FILE_TYPE_DISK = 1;
constexpr DWORD FILE_TYPE_CHAR = 2;
constexpr DWORD FILE_TYPE_PIPE = 3;

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
constexpr DWORD MOVEFILE_DELAY_UNTIL_REBOOT = 0x4;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

constexpr DWORD SYMBOLIC_LINK_FLAG_DIRECTORY = 0x1;
constexpr DWORD SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE = 0x2;

constexpr DWORD MAX_PATH = 260;

// Synchronous handles only: Offset/OffsetHigh give the position of a
// ReadFile or WriteFile; InternalHigh receives the bytes done.
struct OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};

struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
};

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard = 0, GetFileExMaxInfoLevel = 1 };

// The object behind a file handle (the handle's record, shared by every
// handle DuplicateHandle makes of it): an open file descriptor, the path it
// was opened by, the descriptor's kind as found when it was opened, and,
// for files and block devices this layer opened, the file pointer.
//
// Keeping the pointer here lets a transfer be one pread or pwrite: ReadFile
// and WriteFile without an OVERLAPPED record transfer at the pointer and
// advance it, SetFilePointerEx only changes the number, and a transfer with
// an OVERLAPPED record (a synchronous handle) goes to the record's offset
// and leaves the pointer after what it moved, as on Windows. Descriptors
// the layer did not open (the console streams, pipes, descriptors given to
// CreateHandleForDescriptor) and append-only handles use the descriptor's
// own offset instead, which other holders of the descriptor share. Other
// parts of the layer that hand out descriptors as handles create them with
// CreateHandleForDescriptor.
class FileObject : public KernelObject {
public:
    enum class Kind : uint8_t { Unknown, File, BlockDevice, Directory, CharacterDevice, Pipe, Socket, Link };

    // A descriptor of any origin: its kind is asked of the system once, and
    // the descriptor's own offset is the file pointer.
    FileObject(int fd, std::string path, bool canRead, bool canWrite, bool pathOnly) noexcept;
    // A descriptor of the kind given; keepsPointer makes this record hold
    // the file pointer (only for files and block devices, starting at 0).
    FileObject(int fd, std::string path, bool canRead, bool canWrite, bool pathOnly, Kind kind,
               bool keepsPointer) noexcept;

    int Descriptor() const noexcept { return m_fd; }
    const std::string& Path() const noexcept { return m_path; }
    bool CanRead() const noexcept { return m_canRead; }
    bool CanWrite() const noexcept { return m_canWrite; }
    // Opened without data access (O_PATH).
    bool IsPathOnly() const noexcept { return m_pathOnly; }
    Kind GetKind() const noexcept { return m_kind; }

    // The file pointer and its lock (see the class comment). While the
    // record keeps the pointer, transfers without an OVERLAPPED record and
    // pointer moves hold PointerLock.
    bool KeepsPointer() const noexcept { return m_keepsPointer.load(std::memory_order_acquire); }
    int64_t Pointer() const noexcept { return m_pointer.load(std::memory_order_acquire); }
    void SetPointer(int64_t position) noexcept { m_pointer.store(position, std::memory_order_release); }
    std::mutex& PointerLock() noexcept { return m_pointerLock; }

    // Before the descriptor is shared with another process (a child's
    // standard stream): the descriptor's offset takes the record's pointer
    // and is the pointer from then on, so both sides move one pointer.
    void HandOverPointer() noexcept;

    // The exclusive descriptor of a volume lock (FSCTL_LOCK_VOLUME), -1 when
    // none is held; closed with the object. Exchanging answers the old one.
    int ExchangeVolumeLock(int fd) noexcept { return m_volumeLockFd.exchange(fd, std::memory_order_acq_rel); }

protected:
    ~FileObject() override;

private:
    int m_fd;
    std::string m_path;
    bool m_canRead;
    bool m_canWrite;
    bool m_pathOnly;
    Kind m_kind;
    std::atomic<bool> m_keepsPointer;
    std::atomic<int64_t> m_pointer{0};
    std::mutex m_pointerLock;
    std::atomic<int> m_volumeLockFd{-1};
};

// Gives an open descriptor a handle; the handle owns the descriptor from
// then on (also when this fails, when the descriptor is closed).
HANDLE CreateHandleForDescriptor(int fd, const std::string& path, bool canRead, bool canWrite) noexcept;

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) noexcept;
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) noexcept;

// Reads until the count is reached or the end of the file (pipes and
// terminals: what one read gives). A null count pointer is allowed. With an
// OVERLAPPED record the read is positioned there (one pread for a request
// the file can fill), the file pointer is left after the bytes read and the
// end of the file answers ERROR_HANDLE_EOF; writes likewise (pwrite).
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD numberOfBytesToRead, DWORD* numberOfBytesRead,
              OVERLAPPED* overlapped) noexcept;
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD numberOfBytesToWrite, DWORD* numberOfBytesWritten,
               OVERLAPPED* overlapped) noexcept;

// A position before the start answers ERROR_NEGATIVE_SEEK; pipes and
// sockets answer ERROR_INVALID_FUNCTION. Success sets the last error to 0.
// Where the handle's record keeps the pointer, moving it is no system call
// (FILE_END asks for the size).
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distanceToMove, LARGE_INTEGER* newFilePointer,
                      DWORD moveMethod) noexcept;
DWORD SetFilePointer(HANDLE file, LONG distanceToMove, LONG* distanceToMoveHigh, DWORD moveMethod) noexcept;
BOOL SetEndOfFile(HANDLE file) noexcept;
BOOL FlushFileBuffers(HANDLE file) noexcept;
// Test hook: FlushFileBuffers of a regular file or block device fails with
// the error (0 ends it) and flushes nothing, for the next `count` calls
// (every call while it is negative).
void SetFlushFailureForTest(DWORD error, int count = -1) noexcept;
// Block devices answer their size in bytes.
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* fileSize) noexcept;
DWORD GetFileSize(HANDLE file, DWORD* fileSizeHigh) noexcept;
DWORD GetFileType(HANDLE file) noexcept;
BOOL GetFileTime(HANDLE file, FILETIME* creationTime, FILETIME* lastAccessTime, FILETIME* lastWriteTime) noexcept;
// Null times (and 0xFFFFFFFF:0xFFFFFFFF) leave that time as it is.
BOOL SetFileTime(HANDLE file, const FILETIME* creationTime, const FILETIME* lastAccessTime,
                 const FILETIME* lastWriteTime) noexcept;
BOOL DeleteFileW(LPCWSTR fileName) noexcept;
BOOL DeleteFileA(LPCSTR fileName) noexcept;
BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags) noexcept;
BOOL MoveFileExA(LPCSTR existingFileName, LPCSTR newFileName, DWORD flags) noexcept;
// MoveFileExW with MOVEFILE_COPY_ALLOWED.
BOOL MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName) noexcept;
BOOL MoveFileA(LPCSTR existingFileName, LPCSTR newFileName) noexcept;
// An existing object answers ERROR_ALREADY_EXISTS (183).
BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES securityAttributes) noexcept;
BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES securityAttributes) noexcept;
// A folder that is not empty answers ERROR_DIR_NOT_EMPTY (145), a file
// ERROR_DIRECTORY (267).
BOOL RemoveDirectoryW(LPCWSTR pathName) noexcept;
BOOL RemoveDirectoryA(LPCSTR pathName) noexcept;

DWORD GetFileAttributesW(LPCWSTR fileName) noexcept;
DWORD GetFileAttributesA(LPCSTR fileName) noexcept;
BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS infoLevel, LPVOID fileInformation) noexcept;
BOOL GetFileAttributesExA(LPCSTR fileName, GET_FILEEX_INFO_LEVELS infoLevel, LPVOID fileInformation) noexcept;
BOOL SetFileAttributesW(LPCWSTR fileName, DWORD fileAttributes) noexcept;
// SetFileAttributesW on the file an open handle names, without a look at
// its path: the same permission bits for the same attributes.
BOOL SetFileAttributesOfHandle(HANDLE file, DWORD fileAttributes) noexcept;
BOOL SetFileAttributesA(LPCSTR fileName, DWORD fileAttributes) noexcept;

// The target is mapped like any path (a relative target stays relative);
// the folder flag is accepted (Linux links have no kind). An existing link
// path answers ERROR_ALREADY_EXISTS.
BOOLEAN CreateSymbolicLinkW(LPCWSTR symlinkFileName, LPCWSTR targetFileName, DWORD flags) noexcept;
BOOLEAN CreateSymbolicLinkA(LPCSTR symlinkFileName, LPCSTR targetFileName, DWORD flags) noexcept;

// The path queries answer the characters written (without the terminator)
// or, when the buffer is too small, the size needed with the terminator;
// 0 on failure.
DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer) noexcept;
DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer) noexcept;
BOOL SetCurrentDirectoryW(LPCWSTR pathName) noexcept;
BOOL SetCurrentDirectoryA(LPCSTR pathName) noexcept;
DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer) noexcept;
DWORD GetTempPathA(DWORD bufferLength, LPSTR buffer) noexcept;
// The absolute, lexically cleaned path ("." and ".." resolved); filePart
// (may be null) receives the start of the last component, null when the
// path ends in a separator.
DWORD GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart) noexcept;
DWORD GetFullPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer, LPSTR* filePart) noexcept;
// Only the running program (a null module) is known; a buffer that is too
// small receives the path cut to size - 1 characters, the answer is the size
// and the last error ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) noexcept;
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) noexcept;

// ---------------------------------------------------------------------------
// Shared with the directory search.

// What the layer reports of one file-system object.
struct FileFacts {
    DWORD attributes = 0;
    ULONGLONG size = 0;
    FILETIME creationTime{};
    FILETIME lastAccessTime{};
    FILETIME lastWriteTime{};
};

// Copies the facts into a record with the fields of
// WIN32_FILE_ATTRIBUTE_DATA (the attribute query's and the search's).
template <typename Data>
void CopyFileFacts(const FileFacts& facts, Data* data) noexcept
{
    data->dwFileAttributes = facts.attributes;
    data->ftCreationTime = facts.creationTime;
    data->ftLastAccessTime = facts.lastAccessTime;
    data->ftLastWriteTime = facts.lastWriteTime;
    data->nFileSizeHigh = static_cast<DWORD>(facts.size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(facts.size);
}

// The facts of the object at dirFd/path (dirFd may be AT_FDCWD), not
// following a final symbolic link; name decides the hidden attribute. 0 or
// the Win32 error.
DWORD QueryFileFacts(int dirFd, const char* path, const char* name, FileFacts* facts) noexcept;

// Unix time (seconds, nanoseconds) <-> file time; times before 1601 give 0.
FILETIME UnixTimeToFileTime(int64_t seconds, int64_t nanoseconds) noexcept;
void FileTimeToUnixTime(const FILETIME& fileTime, int64_t* seconds, int64_t* nanoseconds) noexcept;

// ERROR_FILE_NOT_FOUND becomes ERROR_PATH_NOT_FOUND when the folder that
// should hold the path is missing.
DWORD RefineNotFound(const std::string& path, DWORD error) noexcept;
