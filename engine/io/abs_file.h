// CAbsFile: an open file or device of the OS file-system layer.
//
// Open flags: 0x1 read, 0x2 write, 0x4 create (a new file, replacing an
// existing one), 0x8 append (open or create, then position at the end; with
// 0x4 as well the file is appended to, not replaced), 0x10 write-through,
// 0x20 native path. On Linux a native path goes through the same mapping as
// any other path, so the native NT forms ("\??\...", "\Device\...") are
// refused with ERROR_NOT_SUPPORTED while POSIX paths open as usual.
//
// Every failure is kept as a Windows error number (GetError); nothing is
// thrown. Read, Write, Flush and IoControl run with the system's error
// dialogs suppressed. Only ReadAt and WriteAt may be called from several
// threads at once: they hold the object's critical section across the seek
// and the transfer.
#pragma once

#include <cstdint>

#include "platform/win32/critical_section_api.h"
#include "platform/win32/win_types.h"

constexpr uint32_t kAbsOpenRead = 0x1;
constexpr uint32_t kAbsOpenWrite = 0x2;
constexpr uint32_t kAbsOpenCreate = 0x4;
constexpr uint32_t kAbsOpenAppend = 0x8;
constexpr uint32_t kAbsOpenWriteThrough = 0x10;
constexpr uint32_t kAbsOpenNative = 0x20;
// Makes the file only where no item has its name (the open fails with
// ERROR_FILE_EXISTS there); wins over kAbsOpenCreate.
constexpr uint32_t kAbsOpenCreateNew = 0x40;

constexpr uint32_t kAbsSeekBegin = 0;
constexpr uint32_t kAbsSeekCurrent = 1;
constexpr uint32_t kAbsSeekEnd = 2;

// Error numbers of short transfers the system did not report.
constexpr uint32_t kAbsShortReadError = 30;   // ERROR_READ_FAULT
constexpr uint32_t kAbsShortWriteError = 29;  // ERROR_WRITE_FAULT

class CAbsFile {
public:
    // Not open, last error 2.
    CAbsFile() noexcept;
    // Last error 0, then Open. The attribute word's read-only, hidden,
    // system and archive bits apply to a file that is created; the security
    // token is AbsGetSecToken's (always null) and is not used.
    CAbsFile(const char16_t* path, uint32_t openFlags, const uint32_t* attrWord = nullptr,
             void* securityToken = nullptr) noexcept;
    CAbsFile(const char* path, uint32_t openFlags, const uint32_t* attrWord = nullptr,
             void* securityToken = nullptr) noexcept;
    ~CAbsFile();

    CAbsFile(const CAbsFile&) = delete;
    CAbsFile& operator=(const CAbsFile&) = delete;

    // Closes what is open, then: no handle, last error 2, a new critical
    // section (null when memory was short).
    void Init() noexcept;

    // Closes what is open, then opens. False (with the error kept) when
    // nothing could be opened: without a critical section the error is 8;
    // an empty or null path opens nothing and gives 2. The narrow form takes
    // text in the ANSI code page and opens its UTF-16 copy.
    bool Open(const char16_t* path, uint32_t openFlags, const uint32_t* attrWord = nullptr,
              void* securityToken = nullptr) noexcept;
    bool OpenA(const char* path, uint32_t openFlags, const uint32_t* attrWord = nullptr,
               void* securityToken = nullptr) noexcept;

    // Takes over a handle opened elsewhere (a pipe end); closes what was
    // open first. Last error 0.
    void AttachHandle(HANDLE handle) noexcept;

    // Closes the handle when open; last error 0.
    void Close() noexcept;
    // Close and delete the critical section.
    void Destroy() noexcept;

    bool IsOpen() const noexcept { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE Handle() const noexcept { return m_handle; }
    uint32_t GetError() const noexcept { return m_error; }

    // The new position, -1 on failure (error kept). ERROR_INVALID_FUNCTION
    // (a pipe) counts as success and answers 0.
    int64_t Seek(int64_t distance, uint32_t origin) noexcept;
    int64_t Tell() noexcept { return Seek(0, kAbsSeekCurrent); }
    // 0 on failure with the error kept.
    uint64_t GetSize() noexcept;

    // Bytes transferred; a short transfer sets the system's error, or 30 for
    // a read and 29 for a write when the system reported none.
    uint32_t Read(void* buffer, uint32_t count) noexcept;
    uint32_t Write(const void* buffer, uint32_t count) noexcept;

    // Positioned transfers: seek to *position, transfer, advance *position by
    // the bytes transferred. A null position or a count of 0 answers 0
    // without touching the file; a failed seek answers 0 and transfers
    // nothing.
    uint32_t ReadAt(void* buffer, uint32_t count, int64_t* position) noexcept;
    uint32_t WriteAt(const void* buffer, uint32_t count, int64_t* position) noexcept;

    bool Flush() noexcept;

    // Bytes returned, or -1 on failure.
    int32_t IoControl(uint32_t code, const void* input, uint32_t inputSize, void* output, uint32_t outputSize) noexcept;

private:
    HANDLE OpenOnce(const char16_t* path, uint32_t openFlags, const uint32_t* attrWord) noexcept;

    HANDLE m_handle = INVALID_HANDLE_VALUE;
    uint32_t m_error = 0;
    CRITICAL_SECTION* m_section = nullptr;
};
