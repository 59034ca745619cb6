#include "engine/io/os_file.h"

#include <cstring>
#include <new>

#include "engine/io/abs_fs.h"
#include "engine/io/image_openers.h"
#include "engine/io/io_from_description.h"
#include "engine/io/io_hook.h"
#include "engine/io/os_error_status.h"
#include "engine/io/vfs.h"
#include "engine/io/vfs_os_mountpoints.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/ifs_container.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/runtime/status_codes.h"
#include "engine/runtime/typed_array.h"
#include "engine/runtime/wide_char_array.h"
#include "platform/win32/win_errors.h"

namespace {

constexpr uint32_t kAccessBitsMask = kIoAccessRead | kIoAccessWrite;
// DI_ACCESS_MODE bit 2: write as well, when the file allows it.
constexpr uint32_t kAccessModeWriteIfPossible = 0x4;

// Open access bits for a DI_ACCESS_MODE value: read and write when bits 0
// and 2 are both set, else bits 0 and 1. Other bits never reach the open,
// where they would mean "create" and replace the file.
uint32_t WantedAccessBits(uint32_t mode) noexcept
{
    if ((mode & (kIoAccessRead | kAccessModeWriteIfPossible)) == (kIoAccessRead | kAccessModeWriteIfPossible))
        return kAccessBitsMask;
    return mode & kAccessBitsMask;
}

// A text info as a terminated UTF-16 string; false when it is absent or
// empty.
bool ReadNameInfo(IRInfos* infos, InfoId id, CWideCharArray& name) noexcept
{
    if (!ReadStringProperty(name, infos, id)) return false;
    while (name.GetCount() > 0 && *name.ItemAt(name.GetCount() - 1) == 0) name.RemoveAt(name.GetCount() - 1, 1);
    if (name.GetCount() == 0) return false;
    const char16_t terminator = 0;
    return name.AppendChar(&terminator);
}

// The decision of the default hook, without its logging: failures past the
// reliable size of a drive are expected.
uint32_t QuietDefaultIoHook(IoRequest* request) noexcept
{
    return request != nullptr ? DefaultIoHookDecision(*request) : kIoHookFail;
}

void FillErrorTriple(IoErrorTriple* error, uint32_t osError) noexcept
{
    error->osError = osError;
    MapOsErrorToStatus(osError, &error->statusCode, error->text, kIoStatusTextChars, true);
}

}  // namespace

// ---------------------------------------------------------------------------
// CROSFile

CROSFile::CROSFile(OsFileOpenRequest* request) noexcept : m_sequentialEnabled(true), m_sequential(this)
{
    RememberSize();
    m_handle = new (std::nothrow) COsHandle();
    uint32_t error = ERROR_NOT_ENOUGH_MEMORY;
    if (m_handle != nullptr) {
        m_handle->file.Open(request->path, request->openFlags, request->attrWord);
        error = m_handle->file.GetError();
    }
    m_lastError = error;
    if (!request->ok) return;
    if (request->osError != nullptr) *request->osError = error;
    request->ok = m_handle != nullptr && m_handle->file.IsOpen();
    if (request->ok) {
        const uint32_t bits = request->openFlags & kAccessBitsMask;
        m_openBits.store(bits, std::memory_order_release);
        m_reportedMode.store(bits, std::memory_order_release);
    }
}

CROSFile::CROSFile(IRInfos* infos, bool* ok) noexcept : m_sequentialEnabled(false), m_sequential(this)
{
    RememberSize();
    m_lastError = ERROR_FILE_NOT_FOUND;
    uint32_t mode = 0;
    QueryInfoDword(infos, DI_ACCESS_MODE, mode);
    const uint32_t reported = mode & kAccessBitsMask;
    const uint32_t bits = WantedAccessBits(mode);
    m_reportedMode.store(reported, std::memory_order_release);
    m_openBits.store(bits, std::memory_order_release);
    bool opened = OpenFromInfos(infos, bits);
    if (!opened && reported != bits) {
        // Read and write were asked "when possible": read alone then.
        m_openBits.store(reported, std::memory_order_release);
        opened = OpenFromInfos(infos, reported);
    }
    if (ok != nullptr) *ok = opened;
}

CROSFile::~CROSFile()
{
    DestroyBase();
    delete m_parked.exchange(nullptr);
    delete m_handle;
    m_handle = nullptr;
}

IRInterface* CROSFile::GetInterface(InterfaceId id) noexcept
{
    if (id == IID_IRIOSequential) return m_sequentialEnabled ? &m_sequential : nullptr;
    return CRFileStd::GetInterface(id);
}

bool CROSFile::IsOpen() noexcept
{
    ScopedCriticalSectionLock lock(*CRFileObj::Section());
    COsHandle* handle = CurrentHandle();
    return handle != nullptr && handle->file.IsOpen();
}

void CROSFile::AdoptParked() noexcept
{
    COsHandle* parked = m_parked.exchange(nullptr, std::memory_order_acq_rel);
    if (parked == nullptr) return;
    delete m_handle;
    m_handle = parked;
    m_lastError = 0;
    ForgetSize();
}

COsHandle* CROSFile::CurrentHandle() noexcept
{
    if (m_parked.load(std::memory_order_acquire) != nullptr) {
        ScopedCriticalSectionLock sequential(m_sequentialSection);
        AdoptParked();
    }
    return m_handle;
}

void CROSFile::Exchange(COsHandle* handle, bool wait) noexcept
{
    CRITICAL_SECTION* random = CRFileObj::Section()->get();
    CRITICAL_SECTION* sequential = m_sequentialSection.get();
    if (!wait) {
        // Both sections or neither: a transfer holding one may be waiting
        // for the lock our caller holds.
        if (TryEnterCriticalSection(random)) {
            if (TryEnterCriticalSection(sequential)) {
                delete m_parked.exchange(nullptr, std::memory_order_acq_rel);
                COsHandle* old = m_handle;
                m_handle = handle;
                m_lastError = 0;
                ForgetSize();
                LeaveCriticalSection(sequential);
                LeaveCriticalSection(random);
                delete old;
                return;
            }
            LeaveCriticalSection(random);
        }
        delete m_parked.exchange(handle, std::memory_order_acq_rel);
        return;
    }
    COsHandle* old;
    {
        // Transfers hold one of the two sections while they use the handle:
        // once both are ours, nobody uses the old one any more.
        ScopedCriticalSectionLock randomLock(random);
        ScopedCriticalSectionLock sequentialLock(sequential);
        delete m_parked.exchange(nullptr, std::memory_order_acq_rel);
        old = m_handle;
        m_handle = handle;
        m_lastError = 0;
        ForgetSize();
    }
    delete old;
}

bool CROSFile::OpenFromInfos(IRInfos* infos, uint32_t accessBits) noexcept
{
    return OpenFromInfos(infos, accessBits, true);
}

bool CROSFile::OpenFromInfos(IRInfos* infos, uint32_t accessBits, bool wait) noexcept
{
    CWideCharArray name;
    bool native = false;
    if (wait) {
        if (infos == nullptr || !ReadNameInfo(infos, DI_OS_OBJ_NAME, name)) return false;
        native = infos->GetInfo(DI_NATIVE_NAME, CBufRef());
        ScopedSpinLock lock(&m_nameLock);
        m_openName.RemoveAt(0, m_openName.GetCount());
        m_openName.InsertAt(name.ItemAt(0), 0, name.GetCount());
        m_openNative = native;
    } else {
        // Under a lock of the property set: the name it was opened by.
        ScopedSpinLock lock(&m_nameLock);
        if (m_openName.GetCount() == 0 || !name.InsertAt(m_openName.ItemAt(0), 0, m_openName.GetCount())) return false;
        native = m_openNative;
    }
    uint32_t flags = (accessBits & kAccessBitsMask) | (m_writeThrough.load() ? kAbsOpenWriteThrough : 0u);
    if (native) flags |= kAbsOpenNative;
    uint32_t error = 0;
    COsHandle* handle = OpenOsHandle(name.ItemAt(0), flags, &error);
    if (handle == nullptr || !handle->file.IsOpen()) {
        delete handle;
        if (!wait) return false;
        ScopedCriticalSectionLock lock(*CRFileObj::Section());
        // A failed reopen leaves the open handle and the error of its last
        // transfer; without an open handle the open's error is the news.
        COsHandle* current = CurrentHandle();
        if (current == nullptr || !current->file.IsOpen())
            m_lastError = handle == nullptr ? ERROR_NOT_ENOUGH_MEMORY : error;
        return false;
    }
    Exchange(handle, wait);
    return true;
}

bool CROSFile::SetWriteThrough(bool on) noexcept
{
    if (m_writeThrough.load() == on) return true;
    CWideCharArray name;
    bool native = false;
    {
        ScopedSpinLock lock(&m_nameLock);
        if (m_openName.GetCount() == 0 || !name.InsertAt(m_openName.ItemAt(0), 0, m_openName.GetCount())) return false;
        native = m_openNative;
    }
    uint32_t flags = (OpenAccessBits() & kAccessBitsMask) | (on ? kAbsOpenWriteThrough : 0u);
    if (native) flags |= kAbsOpenNative;
    uint32_t error = 0;
    COsHandle* handle = OpenOsHandle(name.ItemAt(0), flags, &error);
    if (handle == nullptr || !handle->file.IsOpen()) {
        delete handle;
        return false;
    }
    m_writeThrough.store(on);
    Exchange(handle, true);
    return true;
}

bool CROSFile::FlushBuffers() noexcept
{
    ScopedCriticalSectionLock lock(*CRFileObj::Section());
    COsHandle* handle = CurrentHandle();
    if (handle == nullptr || !handle->file.IsOpen()) {
        m_lastError = ERROR_INVALID_HANDLE;
        return false;
    }
    if (handle->file.Flush()) return true;
    m_lastError = handle->file.GetError();
    return false;
}

uint32_t CROSFile::SetTimes(const uint64_t* creationTime, const uint64_t* lastWriteTime,
                            const uint64_t* lastAccessTime) noexcept
{
    ScopedCriticalSectionLock lock(*CRFileObj::Section());
    COsHandle* handle = CurrentHandle();
    if (handle == nullptr || !handle->file.IsOpen()) return ERROR_INVALID_HANDLE;
    return AbsSetHandleTimes(handle->file.Handle(), creationTime, lastWriteTime, lastAccessTime);
}

uint32_t CROSFile::SetAttributes(uint32_t attrWord) noexcept
{
    ScopedCriticalSectionLock lock(*CRFileObj::Section());
    COsHandle* handle = CurrentHandle();
    if (handle == nullptr || !handle->file.IsOpen()) return ERROR_INVALID_HANDLE;
    return AbsSetHandleAttributes(handle->file.Handle(), attrWord);
}

namespace {

// The OS file behind a file CreateOsFileByPath opened, or null.
CROSFile* OsFileOf(IRIOSequential* file) noexcept
{
    auto* sequential = dynamic_cast<CROSFileSequential*>(file);
    return sequential != nullptr ? sequential->File() : nullptr;
}

}  // namespace

uint32_t SetOsFileTimes(IRIOSequential* file, const uint64_t* creationTime, const uint64_t* lastWriteTime,
                        const uint64_t* lastAccessTime) noexcept
{
    CROSFile* osFile = OsFileOf(file);
    return osFile != nullptr ? osFile->SetTimes(creationTime, lastWriteTime, lastAccessTime) : ERROR_NOT_SUPPORTED;
}

uint32_t SetOsFileAttributes(IRIOSequential* file, uint32_t attrWord) noexcept
{
    CROSFile* osFile = OsFileOf(file);
    return osFile != nullptr ? osFile->SetAttributes(attrWord) : ERROR_NOT_SUPPORTED;
}

uint32_t CROSFile::ApplyDynInfo(InfoId id, CBufRef value, uint32_t* flags) noexcept
{
    if (id != DI_ACCESS_MODE || value.data == nullptr || value.size < sizeof(uint32_t))
        return CRFileObj::ApplyDynInfo(id, value, flags);
    uint32_t mode;
    std::memcpy(&mode, value.data, sizeof mode);
    const uint32_t wanted = WantedAccessBits(mode);
    const uint32_t open = m_openBits.load(std::memory_order_acquire);
    if ((wanted & ~open) != 0) {
        // The set is not read here: this runs under its lock of the value.
        IRInfos* infos = nullptr;
        // The new handle is opened beside the old one and exchanged under
        // the object's section, so reads running meanwhile finish on the
        // old file and never meet a descriptor that now names another. This
        // runs under the property set's lock of the value: the section is
        // not waited for (a transfer holding it may be writing to the set),
        // the handle waits for the next transfer instead.
        if (!OpenFromInfos(infos, wanted, false)) return kDynInfoRefuse;
        m_openBits.store(wanted, std::memory_order_release);
    }
    m_reportedMode.store(mode & kAccessBitsMask, std::memory_order_release);
    if (flags != nullptr) *flags |= kDynInfoAnswered;
    return kDynInfoStore;
}

void CROSFile::MapOsError(CRIoStatus* status, bool write) noexcept
{
    if (status == nullptr || status->statusCode == kStatusCancelled) return;
    uint32_t error;
    {
        ScopedCriticalSectionLock lock(*CRFileObj::Section());
        error = m_lastError;
    }
    uint32_t code = 0;
    MapOsErrorToStatus(error, &code, status->statusText, kIoStatusTextChars, true);
    if (code == kStatusFailed) code = write ? kStatusWriteFailed : kStatusReadFailed;
    status->statusCode = code;
}

int64_t CROSFile::GetSize() noexcept
{
    ScopedCriticalSectionLock lock(*CRFileObj::Section());
    COsHandle* handle = CurrentHandle();
    return handle != nullptr ? int64_t(handle->file.GetSize()) : 0;
}

uint32_t CROSFile::Transfer(bool write, void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept
{
    ScopedCriticalSectionLock lock(*CRFileObj::Section());
    CurrentHandle();
    auto once = [&]() noexcept -> uint32_t {
        if (m_handle == nullptr) {
            m_lastError = ERROR_INVALID_HANDLE;
            return 0;
        }
        return m_transfer.Transfer(*m_handle, GetUid(), write, buffer, offset, length, &m_lastError);
    };
    uint32_t done = once();
    if (done == length) return done;
    if (!write && m_handle != nullptr) {
        // The read was cut by the size seen before: when the file has
        // shrunk since and the read reached its new end, it is what the cut
        // to that size would have read.
        const int64_t size = int64_t(m_handle->file.GetSize());
        const bool known = m_handle->file.GetError() == 0;
        NoteSize(known ? size : -1);
        if (known && size < offset + int64_t(length) && offset + int64_t(done) >= size) {
            m_lastError = 0;
            return done;
        }
    }
    CRIoStatus local;
    MapOsError(&local, write);
    if (local.statusCode == kStatusMediaRemoved) {
        IRInfos* infos = static_cast<IRInfos*>(QueryInterface(IID_IRInfos));
        if (infos != nullptr) {
            if (OpenFromInfos(infos, m_openBits.load(std::memory_order_acquire)))
                done = once();
            else
                Dispatch(kMsgLeave, CBufRef());
            infos->Release();
        }
    }
    if (done < length) MapOsError(status, write);
    return done;
}

uint32_t CROSFile::ReadImpl(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept
{
    if (CRIoStatus::IsAsync(status)) return CRIoStatus::SetError(status, 0u, kStatusNotSupported);
    return Transfer(false, buffer, offset, length, status);
}

uint32_t CROSFile::WriteImpl(const void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept
{
    if (CRIoStatus::IsAsync(status)) return CRIoStatus::SetError(status, 0u, kStatusNotSupported);
    return Transfer(true, const_cast<void*>(buffer), offset, length, status);
}

uint32_t CROSFile::ReadWithOptionalTail(int64_t boundary, void* buffer, int64_t offset, uint32_t length,
                                        CRIoStatus* status) noexcept
{
    if (buffer == nullptr || length == 0) return 0;
    ScopedCriticalSectionLock lock(*CRFileObj::Section());
    uint32_t head = 0;
    if (offset < boundary) {
        head = boundary - offset < int64_t(length) ? uint32_t(boundary - offset) : length;
        const uint32_t got = ReadImpl(buffer, offset, head, status);
        if (got < head || head == length) return got;
    }
    CRIoStatus local;
    CRIoStatus* record = status != nullptr ? status : &local;
    const IoHookRoutine savedHook = record->hook;
    record->hook = QuietDefaultIoHook;
    auto* rest = static_cast<uint8_t*>(buffer) + head;
    const uint32_t restLength = length - head;
    const uint32_t got = ReadImpl(rest, offset + head, restLength, record);
    // What could not be read counts as skipped: it is filled like any
    // skipped range rather than left as whatever the buffer held.
    if (got < restLength) CRIoStatus::FillUnreadable(record, rest, restLength, got);
    CRIoStatus::ClearError(record);
    record->hook = savedHook;
    return length;
}

// ---------------------------------------------------------------------------
// CROSFileSequential

CROSFileSequential::CROSFileSequential(CROSFile* file) noexcept
    : CTIfRedirector<IRIOSequential>(static_cast<IRObj*>(file)), m_file(file)
{
}

int64_t CROSFileSequential::Seek(int64_t offset, uint32_t origin) noexcept
{
    if (!m_file->m_sequentialEnabled) return 0;
    if (origin > kAbsSeekEnd) origin = kAbsSeekBegin;
    ScopedCriticalSectionLock lock(m_file->m_sequentialSection);
    return m_file->m_handle != nullptr ? m_file->m_handle->file.Seek(offset, origin) : 0;
}

int64_t CROSFileSequential::Tell() noexcept
{
    if (!m_file->m_sequentialEnabled) return 0;
    ScopedCriticalSectionLock lock(m_file->m_sequentialSection);
    return m_file->m_handle != nullptr ? m_file->m_handle->file.Tell() : 0;
}

int64_t CROSFileSequential::GetSize() noexcept
{
    if (!m_file->m_sequentialEnabled) return 0;
    ScopedCriticalSectionLock lock(m_file->m_sequentialSection);
    return m_file->m_handle != nullptr ? int64_t(m_file->m_handle->file.GetSize()) : 0;
}

bool CROSFileSequential::Flush() noexcept
{
    if (!m_file->m_sequentialEnabled) return false;
    ScopedCriticalSectionLock lock(m_file->m_sequentialSection);
    return m_file->m_handle != nullptr && m_file->m_handle->file.Flush();
}

uint32_t CROSFileSequential::GetOpenFlags() noexcept
{
    if (!m_file->m_sequentialEnabled) return 0;
    ScopedCriticalSectionLock lock(m_file->m_sequentialSection);
    return m_file->GetAccessMode();
}

uint32_t CROSFileSequential::Transfer(bool write, void* buffer, uint32_t length, IoErrorTriple* error) noexcept
{
    if (error != nullptr) *error = IoErrorTriple{};
    if (!m_file->m_sequentialEnabled || (buffer == nullptr && length != 0)) {
        if (error != nullptr) {
            error->osError = ERROR_INVALID_PARAMETER;
            error->statusCode = kStatusInvalidParameter;
        }
        return 0;
    }
    if (length == 0) return 0;
    ScopedCriticalSectionLock lock(m_file->m_sequentialSection);
    COsHandle* handle = m_file->m_handle;
    if (handle == nullptr) {
        if (error != nullptr) FillErrorTriple(error, ERROR_INVALID_HANDLE);
        return 0;
    }
    const uint32_t done = write ? handle->file.Write(buffer, length) : handle->file.Read(buffer, length);
    if (done < length && error != nullptr) {
        uint32_t osError = handle->file.GetError();
        if (osError == 0) osError = write ? kAbsShortWriteError : kAbsShortReadError;
        FillErrorTriple(error, osError);
    }
    return done;
}

uint32_t CROSFileSequential::ReadNext(void* buffer, uint32_t length, IoErrorTriple* error) noexcept
{
    return Transfer(false, buffer, length, error);
}

uint32_t CROSFileSequential::WriteNext(const void* buffer, uint32_t length, IoErrorTriple* error) noexcept
{
    return Transfer(true, const_cast<void*>(buffer), length, error);
}

// ---------------------------------------------------------------------------
// Factories

IRIOSequential* CreateOsFileByPath(const char16_t* path, uint32_t openFlags, const uint32_t* attrWord,
                                   uint32_t* osError) noexcept
{
    OsFileOpenRequest request;
    request.path = path;
    request.openFlags = openFlags;
    request.attrWord = attrWord;
    request.osError = osError;
    request.ok = true;
    auto* file = new (std::nothrow) CROSFile(&request);
    if (file == nullptr) {
        if (osError != nullptr) *osError = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    return static_cast<IRIOSequential*>(TakeInterface(file, IID_IRIOSequential, request.ok));
}

namespace {

constexpr uint32_t kImageUseVfsDirect = 1;
constexpr uint32_t kImageUseVfsOsMounts = 2;
constexpr uint32_t kImageUseVfsComputer = 3;

// The first index of DI_COMPUTERS, or -1.
int32_t FirstComputer(IRInfos* infos) noexcept
{
    CInfoBytes computers(infos, DI_COMPUTERS);
    if (computers.Count() < sizeof(int32_t)) return -1;
    int32_t index;
    std::memcpy(&index, computers.Data(), sizeof index);
    return index;
}

// DI_OS_OBJ_NAME opened through the VFS with (DI_ACCESS_MODE & 3) | 0x10,
// answered as the opened object's IRIO.
IRIO* OpenThroughVfs(IRVfs* vfs, IRInfos* infos) noexcept
{
    CWideCharArray name;
    if (vfs == nullptr || !ReadNameInfo(infos, DI_OS_OBJ_NAME, name)) return nullptr;
    uint32_t mode = 0;
    QueryInfoDword(infos, DI_ACCESS_MODE, mode);
    uint32_t error = 0;
    IRInterface* opened =
        vfs->OpenFile(nullptr, name.ItemAt(0), (mode & kAccessBitsMask) | kAbsOpenWriteThrough, &error);
    if (opened == nullptr) return nullptr;
    auto* io = static_cast<IRIO*>(opened->QueryInterface(IID_IRIO));
    opened->Release();
    return io;
}

}  // namespace

IRIO* CreateOsFileForInfos(IRInfos* infos) noexcept
{
    if (infos == nullptr) return nullptr;
    uint32_t use = 0;
    QueryInfoDword(infos, DI_IMAGE_USE_VFS, use);
    const int32_t computer = FirstComputer(infos);
    if (use == 0) use = computer != -1 ? kImageUseVfsComputer : kImageUseVfsDirect;
    switch (use) {
    case kImageUseVfsDirect: {
        bool ok = false;
        auto* file = new (std::nothrow) CROSFile(infos, &ok);
        return static_cast<IRIO*>(TakeInterface(file, IID_IRIO, ok));
    }
    case kImageUseVfsOsMounts: {
        IRVfs* vfs = GetOsVfs(nullptr);
        IRIO* io = OpenThroughVfs(vfs, infos);
        if (vfs != nullptr) vfs->Release();
        return io;
    }
    case kImageUseVfsComputer: {
        if (computer == -1) return nullptr;
        auto* found = infos->QueryInterface(IID_IRDriveArray);
        if (found == nullptr) return nullptr;
        auto* array = static_cast<IRDriveList*>(found);
        auto* vfs = static_cast<IRVfs*>(array->GetObject(nullptr, computer, IID_IRVfs));
        array->Release();
        IRIO* io = OpenThroughVfs(vfs, infos);
        if (vfs != nullptr) vfs->Release();
        return io;
    }
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------------------
// Image files

namespace {

std::atomic<uint32_t> g_imageCounter{0};

// Flags of the property set of an image file, beside the caller's.
constexpr uint32_t kImageFileFlags = 0xC0000;
// The source VFS kind whose paths belong to an image archive (bits 4 to 15
// of its flags word).
constexpr uint32_t kVfsFlagsKindMask = 0xFFF0;
constexpr uint32_t kVfsFlagsKindArchive = 0x10;
constexpr uint32_t kOsPathUnits = 512;
constexpr uint32_t kImageTypePlainFile = 1;
constexpr uint32_t kImageTypeFramed = 2;

// The relation rules of a physical drive, which an image file stands for:
// no parents but the computer's; equals: objects of type 0; any child.
struct RelRule {
    InfoId id;
    int32_t value;
};
constexpr RelRule kImageFileRelRules[] = {
    {DI_REL_RULES, 0},
    {DI_OBJ_TYPE, 0},
    {DI_REL_RULES, 0},
    {DI_REL_RULES, -1},
};
constexpr uint32_t kRelRuleBytes = 12;

bool StoreDefaultRelRules(IRInfosRW* infos) noexcept
{
    uint8_t bytes[sizeof kImageFileRelRules / sizeof kImageFileRelRules[0] * kRelRuleBytes];
    uint32_t at = 0;
    for (const RelRule& rule : kImageFileRelRules) {
        const uint64_t id = rule.id;
        const uint32_t value = uint32_t(rule.value);
        for (uint32_t i = 0; i < 8; ++i) bytes[at + i] = uint8_t(id >> (8 * i));
        for (uint32_t i = 0; i < 4; ++i) bytes[at + 8 + i] = uint8_t(value >> (8 * i));
        at += kRelRuleBytes;
    }
    static_assert(sizeof bytes == 48, "the default rules are 48 bytes");
    return infos->SetInfo(DI_REL_RULES, CBufRef(bytes, uint32_t(sizeof bytes)), 0, 0);
}

bool StoreText(IRInfosRW* infos, InfoId id, const char16_t* text) noexcept
{
    uint32_t units = 0;
    while (text[units] != 0) ++units;
    return infos->SetInfo(id, CBufRef(text, (units + 1) * uint32_t(sizeof(char16_t))), 0, 0);
}

// DI_IMAGE_USE_VFS, DI_COMPUTERS (when the computer is known) and
// DI_IMAGE_TYPE, and DI_IMG_COUNTER when asked.
bool MarkImage(IRInfosRW* infos, uint32_t useVfs, int32_t computer, uint32_t imageType,
               const uint32_t* counter) noexcept
{
    bool ok = SetInfoDword(infos, DI_IMAGE_USE_VFS, &useVfs);
    if (computer != -1) ok = ok && infos->SetInfo(DI_COMPUTERS, CBufRef(&computer, sizeof computer), 0, 0);
    if (counter != nullptr) ok = ok && SetInfoDword(infos, DI_IMG_COUNTER, counter);
    return ok && SetInfoDword(infos, DI_IMAGE_TYPE, &imageType);
}

}  // namespace

IRInfosRW* OpenImageFileObject(IRVfs* source, const char16_t* path, uint32_t mode, uint32_t flags,
                               void* imageArgument) noexcept
{
    if (path == nullptr || path[0] == 0) return nullptr;
    char16_t osPath[kOsPathUnits];
    const char16_t* usedPath = path;
    int32_t computer = -1;
    uint32_t useVfs = kImageUseVfsDirect;
    bool sourceInUse = false;
    if (source != nullptr) {
        if (auto* sourceInfos = static_cast<IRInfos*>(source->QueryInterface(IID_IRInfos))) {
            uint32_t index = 0;
            if (QueryInfoDword(sourceInfos, DI_ARR_IDX, index)) computer = int32_t(index);
            sourceInfos->Release();
        }
        const VfsInfoBlock* info = source->GetVfsInfo();
        if (info != nullptr && (info->flags & kVfsFlagsKindMask) == kVfsFlagsKindArchive) {
            if (info->kind != 0)
                useVfs = kImageUseVfsOsMounts;
            else if ((info->flags & kVfsFlagNativePaths) != 0)
                useVfs = kImageUseVfsDirect;
            else
                useVfs = kImageUseVfsOsMounts;
            sourceInUse = true;
        } else if (computer == -1) {
            if (!source->VfsToOsPath(path, osPath, kOsPathUnits)) return nullptr;
            usedPath = osPath;
            useVfs = kImageUseVfsDirect;
        } else {
            useVfs = 0;
            sourceInUse = true;
        }
    }
    const uint32_t counter = g_imageCounter.fetch_add(1, std::memory_order_acq_rel) + 1;

    IRInfosRW* infos = CreateObjInfos(kObjTypeOsFile, flags | kImageFileFlags, usedPath);
    if (infos == nullptr) return nullptr;
    const uint32_t readOnly = kIoAccessRead;
    const uint32_t detectLayout = 0xFFFFFFFF;
    if (!SetInfoDword(infos, DI_ACCESS_MODE, &readOnly) || !SetInfoDword(infos, DI_PART_LAYOUT_DETECT, &detectLayout) ||
        !StoreDefaultRelRules(infos) || !StoreText(infos, DI_OS_OBJ_NAME, usedPath) ||
        !SetInfoDword(infos, DI_IMG_COUNTER, &counter)) {
        infos->Release();
        return nullptr;
    }

    IRIO* io = sourceInUse ? OpenThroughVfs(source, infos) : CreateFileObjForInfos(infos);
    if (io == nullptr) {
        infos->Release();
        return nullptr;
    }
    bool framed = false;
    if (mode == kImageOpenDetect) {
        uint8_t header[kFramedImageHeaderSize] = {};
        const uint32_t got = io->Read(header, 0, kFramedImageHeaderSize, nullptr);
        framed = got == kFramedImageHeaderSize && IsFramedImageHeader(header) == kFramedImageHeaderFound;
    }
    io->Release();

    if (mode == kImageOpenFramed || (mode == kImageOpenDetect && framed)) {
        infos->Release();
        IRInfosRW* computerInfos = CreateImageComputerInfos(nullptr, usedPath, imageArgument);
        if (computerInfos == nullptr) return nullptr;
        if (!MarkImage(computerInfos, useVfs, computer, kImageTypeFramed, &counter)) {
            computerInfos->Release();
            return nullptr;
        }
        return computerInfos;
    }
    if (mode != kImageOpenDetect && mode != kImageOpenPlainFile) {
        infos->Release();
        return nullptr;
    }
    if (!MarkImage(infos, useVfs, computer, kImageTypePlainFile, nullptr)) {
        infos->Release();
        return nullptr;
    }
    return infos;
}
