#include "engine/images/img_volume_files.h"

#include <cstring>
#include <new>

#include "engine/io/abs_error_kind.h"
#include "engine/io/abs_fs.h"
#include "engine/io/abs_volume.h"
#include "engine/io/cached_io.h"
#include "engine/io/extended_path.h"
#include "engine/io/irio.h"
#include "engine/io/irio_sequential.h"
#include "engine/io/vfs.h"
#include "engine/runtime/status_codes.h"
#include "platform/win32/file_api.h"
#include "platform/win32/handle.h"

namespace {

constexpr uint16_t kSiteMemoryVolume = 0x3024;

// The largest file the volume of an OS path takes; unchanged when unknown.
void MaxFileSizeOfOsPath(const char16_t* path, uint64_t* maxSize) noexcept
{
    AbsVolumeInfo* info = new (std::nothrow) AbsVolumeInfo;
    if (info == nullptr) return;
    std::memset(info, 0, sizeof *info);
    if (AbsGetVolumeInfo(path, kVfsVolMaxFileSize, info, 0) & kVfsVolMaxFileSize)
        *maxSize = uint64_t(info->maxFileSize);
    delete info;
}

}  // namespace

uint32_t MapOsErrorToStatus(uint32_t osError, uint32_t fallback) noexcept
{
    if (IsWin32ErrorOfKind(osError, kWin32ErrorSuccess)) return 0;
    if (IsWin32ErrorOfKind(osError, kWin32ErrorOutOfMemory)) return 0xA1003000;
    if (IsWin32ErrorOfKind(osError, kWin32ErrorNotFound)) return kStatusFileNotFound;
    if (IsWin32ErrorOfKind(osError, kWin32ErrorAlreadyExists)) return kStatusFileExists;
    if (IsWin32ErrorOfKind(osError, kWin32ErrorDiskFull)) return kStatusDiskFull;
    if (IsWin32ErrorOfKind(osError, kWin32ErrorAccessDenied)) return kStatusCantCreate;
    if (IsWin32ErrorOfKind(osError, kWin32ErrorBrokenPipe)) return kStatusMediaRemoved;
    return fallback;
}

uint32_t MapVfsErrorToStatus(IRVfs* vfs, uint32_t osError, uint32_t fallback) noexcept
{
    if (vfs == nullptr) return MapOsErrorToStatus(osError, fallback);
    if (osError == 0) return 0;
    uint32_t code = 0;
    vfs->DescribeError(osError, &code, nullptr, 0);
    return (code == 0 || code == kStatusFailed) ? fallback : code;
}

// ---- common part ---------------------------------------------------------

void CImgIOOverFsFile::SetPath(const char16_t* path) noexcept { CopyImgText(m_path, kVolumePathChars + 1, path); }

void CImgIOOverFsFile::Fail(ImgStatus* status, uint32_t code, uint32_t flags, uint32_t osError,
                            const char16_t* text) noexcept
{
    status->Clear();
    status->code = code;
    status->flags = flags;
    status->systemError = osError;
    CopyImgText(status->text, kImgStatusTextChars, text);
    CopyImgText(status->path, kImgStatusPathChars, m_path);
}

void CImgIOOverFsFile::NotOpen(ImgStatus* status) noexcept
{
    Fail(status, kStatusCantCreate, m_forWrite ? 0x31 : 0x21, 0, nullptr);
}

void CImgIOOverFsFile::CountAppended(uint32_t n) noexcept
{
    m_unflushed += n;
    if (m_unflushed > kVolumeFlushThreshold) {
        // At most one flush runs behind the writer: the one before ends
        // first, so no more than twice the threshold waits for the disk.
        WaitForFlushKeepingFailure();
        m_flushRunning = m_flusher.Start(&FlushThread, this);
        if (!m_flushRunning && !FlushFile()) m_flushFailed.store(true);
        ++m_flushes;
        m_unflushed = 0;
    }
}

unsigned CImgIOOverFsFile::FlushThread(void* self) noexcept
{
    auto* file = static_cast<CImgIOOverFsFile*>(self);
    if (!file->FlushFromHelper()) file->m_flushFailed.store(true);
    return 0;
}

void CImgIOOverFsFile::WaitForFlushKeepingFailure() noexcept
{
    if (m_flushRunning) {
        m_flusher.Join();
        m_flusher.Close();
        m_flushRunning = false;
    }
}

bool CImgIOOverFsFile::WaitForFlush() noexcept
{
    WaitForFlushKeepingFailure();
    return !m_flushFailed.exchange(false);
}

uint32_t CImgIOOverFsFile::Finish(void* buffer, uint32_t size, ImgStatus* status) noexcept
{
    (void)buffer;
    (void)size;
    if (!StillOpen(status)) return 0;
    m_closed = 1;
    // A finished volume is on the disk before the archive says it is done;
    // an earlier flush that failed may have lost data of it.
    const bool earlierFlushes = WaitForFlush();
    if (m_forWrite && (!FlushFile() || !earlierFlushes)) {
        Fail(status, kStatusWriteFailed, 0x11, 0, nullptr);
        return 0;
    }
    status->Clear();
    return 0;
}

// ---- OS file ---------------------------------------------------------------

CImgIOOverAbsFile::CImgIOOverAbsFile(ImgStatus* status, const char16_t* path, bool forWrite) noexcept
{
    m_forWrite = forWrite ? 1 : 0;
    SetPath(path);
    const uint32_t mode = forWrite ? (kAbsOpenRead | kAbsOpenWrite | kAbsOpenCreate) : kAbsOpenRead;
    bool opened = m_file.Open(path, mode);
    if (!opened && forWrite && m_file.GetError() == 2) {
        AbsDeleteFile(path, 0);
        opened = m_file.Open(path, kAbsOpenRead | kAbsOpenWrite);
    }
    const uint32_t error = opened ? 0 : m_file.GetError();
    const uint32_t code = MapOsErrorToStatus(error, kStatusCantCreate);
    if (code != 0) {
        char16_t text[kImgStatusTextChars] = {};
        AbsGetErrorText(error, text, kImgStatusTextChars);
        Fail(status, code, 0x121 | (forWrite ? 0x10 : 0), error, text);
        return;
    }
    if (!m_file.IsOpen()) {
        NotOpen(status);
        return;
    }
    if (forWrite)
        MaxFileSizeOfOsPath(path, &m_maxSize);
    else
        m_size = m_file.GetSize();
    status->Clear();
}

bool CImgIOOverAbsFile::FlushFromHelper() noexcept
{
    // The handle alone: the file object's error field is the writer's.
    return FlushFileBuffers(m_file.Handle()) != 0;
}

void CImgIOOverAbsFile::FailOs(ImgStatus* status, uint32_t fallback, uint32_t flags) noexcept
{
    const uint32_t error = m_file.GetError();
    char16_t text[kImgStatusTextChars] = {};
    AbsGetErrorText(error, text, kImgStatusTextChars);
    Fail(status, MapOsErrorToStatus(error, fallback), flags, error, text);
    if (status->code == 0) status->code = fallback;
}

uint32_t CImgIOOverAbsFile::Read(void* buffer, uint64_t offset, uint32_t size, ImgStatus* status) noexcept
{
    if (!m_file.IsOpen()) {
        NotOpen(status);
        return 0;
    }
    m_positioned = 1;
    int64_t position = int64_t(offset);
    const uint32_t got = m_file.ReadAt(buffer, size, &position);
    if (got == size)
        status->Clear();
    else
        FailOs(status, kStatusReadFailed, 0x101);
    return got;
}

uint32_t CImgIOOverAbsFile::Append(const void* buffer, uint32_t size, ImgStatus* status) noexcept
{
    if (!m_file.IsOpen()) {
        NotOpen(status);
        return 0;
    }
    if (m_positioned) {
        m_file.Seek(0, kAbsSeekEnd);
        m_positioned = 0;
    }
    const uint32_t put = size == 0 ? 0 : m_file.Write(buffer, size);
    m_size += put;
    if (put == size) {
        CountAppended(put);
        status->Clear();
    } else {
        FailOs(status, kStatusWriteFailed, 0x111);
    }
    return put;
}

uint32_t CImgIOOverAbsFile::WriteAt(const void* buffer, int64_t offset, uint32_t size, ImgStatus* status) noexcept
{
    if (offset < 0) {
        status->Set(kStatusInvalidParameter);
        return 0;
    }
    if (!m_file.IsOpen()) {
        NotOpen(status);
        return 0;
    }
    m_positioned = 1;
    int64_t position = offset;
    const uint32_t put = m_file.WriteAt(buffer, size, &position);
    if (put == size)
        status->Clear();
    else
        FailOs(status, kStatusWriteFailed, 0x111);
    return put;
}

// ---- VFS file ---------------------------------------------------------------

namespace {

// The code of a failed transfer: the layer's own, or `fallback` when it
// gave none or only the general failure.
uint32_t CodeOr(uint32_t code, uint32_t fallback) noexcept
{
    return code == 0 || code == kStatusFailed ? fallback : code;
}

}  // namespace

CImgIOOverVfsFile::CImgIOOverVfsFile(ImgStatus* status, IRVfs* vfs, const char16_t* path, bool forWrite) noexcept
{
    m_forWrite = forWrite ? 1 : 0;
    SetPath(path);
    if (vfs == nullptr) {
        status->Set(kStatusInvalidParameter);
        return;
    }
    const uint32_t mode = forWrite ? (kVfsOpenRead | kVfsOpenWrite | kVfsOpenCreate) : kVfsOpenRead;
    uint32_t error = 0;
    m_sequential = vfs->OpenFile(nullptr, path, mode, &error);
    if (m_sequential == nullptr && forWrite && error == 2 && (vfs->GetVfsInfo()->flags & 0x100000)) {
        vfs->DeleteItem(path);
        m_sequential = vfs->OpenFile(nullptr, path, kVfsOpenRead | kVfsOpenWrite, &error);
    }
    if (m_sequential == nullptr) {
        uint32_t code = 0;
        char16_t text[kImgStatusTextChars] = {};
        vfs->DescribeError(error, &code, text, kImgStatusTextChars);
        if (code == 0 || code == kStatusFailed) code = kStatusCantCreate;
        Fail(status, code, 0x121 | (forWrite ? 0x10 : 0), error, text);
        return;
    }
    m_io = static_cast<IRIO*>(m_sequential->QueryInterface(IID_IRIO));
    if (m_io == nullptr) {
        NotOpen(status);
        return;
    }
    status->Clear();
    if (forWrite) {
        VfsItemInfo item;
        VfsVolumeInfoRecord* volume = new (std::nothrow) VfsVolumeInfoRecord;
        bool known = false;
        if (volume != nullptr) {
            volume->mask = kVfsVolMaxFileSize;
            if (vfs->GetItemInfo(path, &item, volume, nullptr, nullptr) == 0 && (volume->mask & kVfsVolMaxFileSize)) {
                m_maxSize = volume->maxFileSize;
                known = true;
            }
            delete volume;
        }
        if (!known && (vfs->GetVfsInfo()->flags & kVfsFlagOsLayer)) {
            char16_t native[kImgStatusPathChars];
            if (vfs->VfsToOsPath(path, native, kImgStatusPathChars)) MaxFileSizeOfOsPath(native, &m_maxSize);
        }
    } else {
        const int64_t size = m_sequential->GetSize();
        m_size = size > 0 ? uint64_t(size) : 0;
    }
}

CImgIOOverVfsFile::~CImgIOOverVfsFile()
{
    WaitForFlush();
    if (m_io != nullptr) m_io->Release();
    if (m_sequential != nullptr) m_sequential->Release();
}

bool CImgIOOverVfsFile::FlushFile() noexcept { return m_sequential != nullptr && m_sequential->Flush(); }

uint32_t CImgIOOverVfsFile::Read(void* buffer, uint64_t offset, uint32_t size, ImgStatus* status) noexcept
{
    if (m_io == nullptr) {
        NotOpen(status);
        return 0;
    }
    m_positioned = 1;
    CRIoStatus io;
    const uint32_t got = m_io->Read(buffer, int64_t(offset), size, &io);
    if (got == size) {
        status->Clear();
    } else {
        const uint32_t code = CodeOr(io.statusCode, kStatusReadFailed);
        Fail(status, code, 0x1, 0, nullptr);
    }
    return got;
}

uint32_t CImgIOOverVfsFile::Append(const void* buffer, uint32_t size, ImgStatus* status) noexcept
{
    if (m_io == nullptr) {
        NotOpen(status);
        return 0;
    }
    if (m_positioned) {
        m_sequential->Seek(0, 2);
        m_positioned = 0;
    }
    IoErrorTriple error;
    const uint32_t put = size == 0 ? 0 : m_sequential->WriteNext(buffer, size, &error);
    m_size += put;
    if (put == size) {
        CountAppended(put);
        status->Clear();
    } else {
        const uint32_t code = CodeOr(error.statusCode, kStatusWriteFailed);
        Fail(status, code, 0x111, error.osError, error.text);
    }
    return put;
}

uint32_t CImgIOOverVfsFile::WriteAt(const void* buffer, int64_t offset, uint32_t size, ImgStatus* status) noexcept
{
    if (offset < 0) {
        status->Set(kStatusInvalidParameter);
        return 0;
    }
    if (m_io == nullptr) {
        NotOpen(status);
        return 0;
    }
    m_positioned = 1;
    CRIoStatus io;
    const uint32_t put = m_io->Write(buffer, offset, size, &io);
    if (put == size) {
        status->Clear();
    } else {
        const uint32_t code = CodeOr(io.statusCode, kStatusWriteFailed);
        Fail(status, code, 0x11, 0, nullptr);
    }
    return put;
}

// ---- memory ------------------------------------------------------------------

CImgIOOverMemBuffer::CImgIOOverMemBuffer(ImgByteArray* array) noexcept : m_array(array)
{
    if (array != nullptr) {
        m_data = array->Data();
        m_size = array->Count();
    }
}

uint32_t CImgIOOverMemBuffer::Read(void* buffer, uint64_t offset, uint32_t size, ImgStatus* status) noexcept
{
    if (size == 0) {
        status->Clear();
        return 0;
    }
    if (buffer == nullptr || offset >= m_size) {
        status->Set(kStatusInvalidParameter);
        return 0;
    }
    const uint32_t n = uint32_t(size < m_size - offset ? size : m_size - offset);
    std::memcpy(buffer, m_data + offset, n);
    status->Clear();
    return n;
}

uint32_t CImgIOOverMemBuffer::WriteAt(const void* buffer, int64_t offset, uint32_t size, ImgStatus* status) noexcept
{
    if (size == 0) return 0;
    if (offset < 0 || buffer == nullptr || uint64_t(offset) >= m_size) {
        status->Set(kStatusInvalidParameter);
        return 0;
    }
    const uint32_t n = uint32_t(size < m_size - uint64_t(offset) ? size : m_size - uint64_t(offset));
    std::memcpy(m_data + offset, buffer, n);
    status->Clear();
    return n;
}

uint32_t CImgIOOverMemBuffer::Append(const void* buffer, uint32_t size, ImgStatus* status) noexcept
{
    if (size == 0) return 0;
    if (m_array == nullptr || buffer == nullptr) {
        status->Set(kStatusInvalidParameter);
        return 0;
    }
    // An array that cannot grow is out of memory, not a success.
    if (!m_array->Write(static_cast<const uint8_t*>(buffer), m_array->Count(), size)) {
        status->Set(OutOfMemoryStatus(uint64_t(m_array->Count()) + size, kSiteMemoryVolume));
        return 0;
    }
    m_data = m_array->Data();
    m_size = m_array->Count();
    status->Clear();
    return size;
}

uint32_t CImgIOOverMemBuffer::Finish(void* buffer, uint32_t size, ImgStatus* status) noexcept
{
    (void)buffer;
    (void)size;
    if (!StillOpen(status)) return 0;
    m_closed = 1;
    status->Clear();
    return 0;
}

// ---- creation ------------------------------------------------------------------

IImgIO* CreateFileVolume(ImgStatus* status, IRVfs* vfs, const char16_t* path, bool forWrite) noexcept
{
    status->Clear();
    IImgIO* volume = nullptr;
    if (vfs != nullptr) {
        volume = new (std::nothrow) CImgIOOverVfsFile(status, vfs, path, forWrite);
    } else {
        ExtendedPathRef extended;
        ExtendedPath(&extended, path, -1);
        if (extended.text == nullptr) {
            status->Set(OutOfMemoryStatus(512, 0x3025));
            return nullptr;
        }
        volume = new (std::nothrow) CImgIOOverAbsFile(status, extended.text, forWrite);
    }
    if (volume == nullptr) {
        status->Set(OutOfMemoryStatus(sizeof(CImgIOOverAbsFile), 0x3026));
        return nullptr;
    }
    if (status->code != 0) {
        delete volume;
        return nullptr;
    }
    return volume;
}

bool SyncParentFolder(const char16_t* path) noexcept
{
    if (path == nullptr) return false;
    uint32_t length = 0;
    uint32_t lastSeparator = UINT32_MAX;
    for (; path[length] != 0; ++length) {
        if (path[length] == u'/') lastSeparator = length;
    }
    char16_t folder[kImgStatusPathChars];
    if (lastSeparator == UINT32_MAX) {
        folder[0] = u'.';
        folder[1] = 0;
    } else {
        const uint32_t n = lastSeparator == 0 ? 1 : lastSeparator;
        if (n >= kImgStatusPathChars) return false;
        std::memcpy(folder, path, n * sizeof(char16_t));
        folder[n] = 0;
    }
    HANDLE handle = CreateFileW(reinterpret_cast<LPCWSTR>(folder), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool synced = FlushFileBuffers(handle) != 0;
    CloseHandle(handle);
    return synced;
}
