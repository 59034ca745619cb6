#include "engine/io/abs_file.h"

#include <cstdlib>

#include "engine/io/abs_attributes.h"
#include "engine/io/abs_os_api.h"
#include "engine/runtime/critical_section.h"
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

namespace {

CRITICAL_SECTION* NewSection() noexcept
{
    auto* section = static_cast<CRITICAL_SECTION*>(malloc(sizeof(CRITICAL_SECTION)));
    if (section) InitCriticalSectionWithSpin(section, kCriticalSectionSpinCount);
    return section;
}

void FreeSection(CRITICAL_SECTION* section) noexcept
{
    if (!section) return;
    DeleteCriticalSection(section);
    free(section);
}

class SectionLock {
public:
    explicit SectionLock(CRITICAL_SECTION* section) noexcept : m_section(section)
    {
        if (m_section) EnterCriticalSection(m_section);
    }
    ~SectionLock()
    {
        if (m_section) LeaveCriticalSection(m_section);
    }
    SectionLock(const SectionLock&) = delete;
    SectionLock& operator=(const SectionLock&) = delete;

private:
    CRITICAL_SECTION* m_section;
};

}  // namespace

CAbsFile::CAbsFile() noexcept { Init(); }

CAbsFile::CAbsFile(const char16_t* path, uint32_t openFlags, const uint32_t* attrWord, void* securityToken) noexcept
    : m_error(0), m_section(NewSection())
{
    Open(path, openFlags, attrWord, securityToken);
}

CAbsFile::CAbsFile(const char* path, uint32_t openFlags, const uint32_t* attrWord, void* securityToken) noexcept
    : m_error(0), m_section(NewSection())
{
    OpenA(path, openFlags, attrWord, securityToken);
}

CAbsFile::~CAbsFile() { Destroy(); }

void CAbsFile::Init() noexcept
{
    Destroy();
    m_handle = INVALID_HANDLE_VALUE;
    m_error = ERROR_FILE_NOT_FOUND;
    m_section = NewSection();
}

HANDLE CAbsFile::OpenOnce(const char16_t* path, uint32_t openFlags, const uint32_t* attrWord) noexcept
{
    const bool read = (openFlags & kAbsOpenRead) != 0;
    const bool write = (openFlags & kAbsOpenWrite) != 0;
    const bool writeThrough = (openFlags & kAbsOpenWriteThrough) != 0;
    // Append wins over create: "open or create, then position at the end".
    DWORD disposition = OPEN_EXISTING;
    if ((openFlags & kAbsOpenAppend) != 0) {
        disposition = OPEN_ALWAYS;
    } else if ((openFlags & kAbsOpenCreateNew) != 0) {
        disposition = CREATE_NEW;
    } else if ((openFlags & kAbsOpenCreate) != 0) {
        disposition = CREATE_ALWAYS;
    }
    DWORD access = 0;
    DWORD attributes = 0;
    if ((openFlags & kAbsOpenNative) != 0) {
        // The access masks of the native open: read and write data with their
        // attributes and extended attributes, read alone, or attributes only.
        access = write ? 0x12019F : (read ? 0x120089 : 0x100080);
        attributes = FILE_ATTRIBUTE_NORMAL | (writeThrough ? FILE_FLAG_WRITE_THROUGH : 0);
    } else {
        access = read ? GENERIC_READ : FILE_READ_ATTRIBUTES;
        if (write) access |= GENERIC_WRITE;
        attributes = attrWord ? AttrWordToWin32(*attrWord) : 0;
        if (writeThrough) attributes |= FILE_FLAG_WRITE_THROUGH;
        if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
    }
    return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition, attributes, nullptr);
}

bool CAbsFile::Open(const char16_t* path, uint32_t openFlags, const uint32_t* attrWord, void*) noexcept
{
    Close();
    if (!m_section) {
        m_error = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
    ScopedErrorModeSuppress quiet;
    m_error = 0;
    if (path && path[0] != 0) {
        for (int attempt = 0; attempt < 2 && m_handle == INVALID_HANDLE_VALUE; ++attempt) {
            HANDLE handle = OpenOnce(path, openFlags, attrWord);
            if (handle != INVALID_HANDLE_VALUE) {
                m_handle = handle;
                m_error = 0;
            } else {
                m_error = GetLastError();
            }
        }
    }
    if (m_handle == INVALID_HANDLE_VALUE && m_error == 0) m_error = ERROR_FILE_NOT_FOUND;
    if (m_handle != INVALID_HANDLE_VALUE && (openFlags & kAbsOpenAppend) != 0) {
        Seek(0, kAbsSeekEnd);
        if (m_error != 0) {
            // An append that cannot reach the end would overwrite the start.
            const uint32_t seekError = m_error;
            Close();
            m_error = seekError;
        }
    }
    return m_handle != INVALID_HANDLE_VALUE;
}

bool CAbsFile::OpenA(const char* path, uint32_t openFlags, const uint32_t* attrWord, void* securityToken) noexcept
{
    AbsAnsiText wide(path);
    if (wide.Failed()) {
        Close();
        m_error = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
    return Open(wide.Get(), openFlags, attrWord, securityToken);
}

void CAbsFile::AttachHandle(HANDLE handle) noexcept
{
    Close();
    m_handle = handle ? handle : INVALID_HANDLE_VALUE;
    m_error = 0;
}

void CAbsFile::Close() noexcept
{
    if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
    m_error = 0;
}

void CAbsFile::Destroy() noexcept
{
    Close();
    FreeSection(m_section);
    m_section = nullptr;
}

int64_t CAbsFile::Seek(int64_t distance, uint32_t origin) noexcept
{
    LONG high = static_cast<LONG>(static_cast<uint64_t>(distance) >> 32);
    SetLastError(ERROR_SUCCESS);
    const DWORD low = SetFilePointer(m_handle, static_cast<LONG>(static_cast<uint32_t>(distance)), &high, origin);
    if (low == INVALID_SET_FILE_POINTER) {
        const DWORD error = GetLastError();
        if (error == ERROR_INVALID_FUNCTION) {
            m_error = 0;
            return 0;
        }
        if (error != ERROR_SUCCESS) {
            m_error = error;
            return -1;
        }
    }
    m_error = 0;
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
}

uint64_t CAbsFile::GetSize() noexcept
{
    DWORD high = 0;
    SetLastError(ERROR_SUCCESS);
    const DWORD low = GetFileSize(m_handle, &high);
    if (low == INVALID_FILE_SIZE) {
        const DWORD error = GetLastError();
        if (error != ERROR_SUCCESS) {
            m_error = error == ERROR_INVALID_FUNCTION ? 0 : error;
            return 0;
        }
    }
    m_error = 0;
    return (static_cast<uint64_t>(high) << 32) | low;
}

uint32_t CAbsFile::Read(void* buffer, uint32_t count) noexcept
{
    ScopedErrorModeSuppress quiet;
    DWORD done = 0;
    const BOOL ok = ReadFile(m_handle, buffer, count, &done, nullptr);
    if (!ok) {
        m_error = GetLastError() != 0 ? GetLastError() : kAbsShortReadError;
    } else {
        m_error = done < count ? kAbsShortReadError : 0;
    }
    return done;
}

uint32_t CAbsFile::Write(const void* buffer, uint32_t count) noexcept
{
    ScopedErrorModeSuppress quiet;
    DWORD done = 0;
    const BOOL ok = WriteFile(m_handle, buffer, count, &done, nullptr);
    if (!ok) {
        m_error = GetLastError() != 0 ? GetLastError() : kAbsShortWriteError;
    } else {
        m_error = done < count ? kAbsShortWriteError : 0;
    }
    return done;
}

uint32_t CAbsFile::ReadAt(void* buffer, uint32_t count, int64_t* position) noexcept
{
    if (!position || count == 0) return 0;
    SectionLock lock(m_section);
    if (Seek(*position, kAbsSeekBegin) < 0) return 0;
    const uint32_t done = Read(buffer, count);
    *position += done;
    return done;
}

uint32_t CAbsFile::WriteAt(const void* buffer, uint32_t count, int64_t* position) noexcept
{
    if (!position || count == 0) return 0;
    SectionLock lock(m_section);
    if (Seek(*position, kAbsSeekBegin) < 0) return 0;
    const uint32_t done = Write(buffer, count);
    *position += done;
    return done;
}

bool CAbsFile::Flush() noexcept
{
    ScopedErrorModeSuppress quiet;
    const BOOL ok = FlushFileBuffers(m_handle);
    m_error = ok ? 0 : GetLastError();
    return ok != 0;
}

int32_t CAbsFile::IoControl(uint32_t code, const void* input, uint32_t inputSize, void* output,
                            uint32_t outputSize) noexcept
{
    ScopedErrorModeSuppress quiet;
    DWORD returned = 0;
    const BOOL ok =
        DeviceIoControl(m_handle, code, const_cast<void*>(input), inputSize, output, outputSize, &returned, nullptr);
    if (!ok) {
        m_error = GetLastError();
        return -1;
    }
    m_error = 0;
    return static_cast<int32_t>(returned);
}
