// The engine's log file writer and the record format shared by the log
// sinks.
//
// A record is one message in the output encoding: an XML "log_entry"
// element, or a plain text line with a marker character ("!" error,
// "?" warning, "*" information, "#" debug detail, "$" verbose, "-" none of
// these). The writer batches records in a 64 KiB buffer and writes it when
// it is three quarters full; it opens its file at the first message, once:
// when that fails, its messages are dropped without report.
//
// One writer can be the engine's global log file (OpenEngineFileLog ...
// CloseEngineFileLog). The functions that manage it are meant for one
// thread at a time (the program's start-up and shut-down).
#pragma once

#include <cstdint>

#include "engine/runtime/log_dispatcher.h"
#include "engine/runtime/log_handler.h"
#include "engine/runtime/spin_lock.h"
#include "engine/runtime/wide_char_array.h"
#include "engine/runtime/win32_api.h"
#include "platform/win32/win_types.h"

// ---- Format flags -------------------------------------------------------------

constexpr uint32_t kLogFileCommonAppData = 0x1;     // file under the common application-data folder
constexpr uint32_t kLogFileTimeInName = 0x2;        // local date and time added to the file name
constexpr uint32_t kLogFormatXml = 0x10;            // XML records and file header
constexpr uint32_t kLogFormatUtf16 = 0x100;         // UTF-16 little-endian, mark FF FE
constexpr uint32_t kLogFormatUtf8 = 0x200;          // UTF-8, mark EF BB BF
constexpr uint32_t kLogFormatOem = 0x400;           // 8-bit OEM code page (else ANSI)
constexpr uint32_t kLogFileWriteThrough = 0x10000;  // every record written to the file at once
constexpr uint32_t kLogFileFlushAlways = 0x20000;   // file buffers flushed after every write

// ---- Product identity named by the sinks ----------------------------------------

// The product's display name and build date (seconds since 1970) live in
// the engine's object layer, above this library; it supplies them here when
// the engine starts. Until then the name is "Product" and the date 0.
using LogProductNameFunction = const char16_t* (*)() noexcept;
using LogBuildDateFunction = uint32_t (*)() noexcept;
void SetLogProductIdentity(LogProductNameFunction name, LogBuildDateFunction buildDate) noexcept;
const char16_t* GetLogProductName() noexcept;  // never null
uint32_t GetLogBuildDate() noexcept;

// Test hook: a fixed clock (UTC file time) for record and header times and
// for the time in file names (taken as local time through the system's
// offset); 0 puts the real clock back.
void SetLogClockForTest(uint64_t utcFileTime) noexcept;

// ---- Record format ----------------------------------------------------------------

// The text in the output encoding of `flags` (UTF-16, UTF-8, OEM or ANSI), in
// XML mode with every character below 32 and each of " & ' < > written as
// "&#N;". XML cannot carry control characters other than tab, line feed and
// carriage return, not even as references, so the others are written as
// "?", and in UTF-16 output a surrogate without its partner becomes U+FFFD.
// Answers the bytes written, or with a null output the bytes needed. Output
// that does not fit is cut after the last whole character or reference; no
// terminator is written. A null text is an empty text.
uint32_t EscapeLogText(uint32_t flags, const char16_t* text, void* output, uint32_t outputSize) noexcept;

// One formatted record: head, escaped text, tail and a zero character (not
// counted) in the output encoding. With a binary name the text becomes the
// href attribute of a "binary" element of the given kind. Answers the
// record's buffer: `buffer` when the record fits in bufferSize bytes, else a
// malloc block that the caller frees; null when that block cannot be had.
// *length receives the record's length in bytes.
void* FormatLogRecord(uint32_t flags, uint32_t type, const char16_t* text, int32_t binaryKind,
                      const char16_t* binaryName, void* buffer, uint32_t bufferSize, uint32_t* length) noexcept;

// ---- shell32 special folders --------------------------------------------------------

using PFN_SHGetSpecialFolderPathW = BOOL (*)(HANDLE, LPWSTR, int, BOOL) noexcept;

// "shell32.dll" bound at run time for SHGetSpecialFolderPathW.
class CWShellApi : public CWin32Api {
public:
    CWShellApi() noexcept;
    ~CWShellApi() override = default;

    // Meaningful only while IsAvailable.
    PFN_SHGetSpecialFolderPathW SHGetSpecialFolderPathWProc() const noexcept { return m_getFolder; }

private:
    PFN_SHGetSpecialFolderPathW m_getFolder = nullptr;
};

// ---- The file writer --------------------------------------------------------------------

class CRFileLogWriter : public CALogHandler {
public:
    static constexpr uint32_t kBufferSize = 65536;
    static constexpr uint32_t kWriteThreshold = kBufferSize / 4 * 3;  // 49152

    // Builds the full path from the name and the flags (common
    // application-data folder, time in the name); the file is opened at the
    // first message. globalSlot, when given, names this writer and is
    // cleared when it goes.
    CRFileLogWriter(const char16_t* name, uint32_t flags, CRFileLogWriter** globalSlot) noexcept;
    // Writes what is buffered, closes an XML log with "</log>" and closes the
    // file.
    ~CRFileLogWriter() override;

    CRFileLogWriter(const CRFileLogWriter&) = delete;
    CRFileLogWriter& operator=(const CRFileLogWriter&) = delete;

    void Write(uint32_t type, const char16_t* text) noexcept override;
    void WriteData(uint32_t type, uint32_t code, uint64_t value, int32_t number, void* pointer) noexcept override;

    // Writes the buffered bytes and flushes the file's buffers; never opens.
    void Flush() noexcept;

    // Copies the full path, cut to the capacity and terminated; false for a
    // null buffer or a capacity of 0.
    bool GetPath(char16_t* buffer, uint32_t capacity) noexcept;

    bool IsOpen() const noexcept { return m_opened != 0; }

private:
    void BuildPath(const char16_t* name) noexcept;
    void Open() noexcept;
    void WriteHeader() noexcept;
    void WriteBuffered() noexcept;
    void WriteToFile(const void* bytes, uint32_t size) noexcept;

    uint32_t m_flags;
    CWideCharArray m_path;  // terminated once built
    uint32_t m_folderPartLength = 0;
    CRFileLogWriter** m_globalSlot;
    HANDLE m_file = nullptr;
    uint8_t m_opened = 0;
    uint8_t m_openAttempted = 0;
    SpinLockWord m_lock{0};
    uint8_t* m_buffer = nullptr;
    uint32_t m_buffered = 0;
};

// Creates a writer and registers it with the engine's dispatcher; the sink
// index, -1 when the path is null or empty or registration fails.
int32_t AddFileLogSink(const char16_t* path, uint32_t flags, const LogSinkFilter* filters, int32_t enabled) noexcept;

// The global log file: created and registered (enabled) only when none
// exists and the path is not empty.
void OpenEngineFileLog(const char16_t* path, uint32_t flags, const LogSinkFilter* filters) noexcept;
void OpenEngineFileLogA(const char* path, uint32_t flags, const LogSinkFilter* filters) noexcept;
void CloseEngineFileLog() noexcept;
bool IsEngineFileLogOpen() noexcept;
bool GetEngineFileLogPath(char16_t* buffer, uint32_t size) noexcept;
bool GetEngineFileLogPathA(char* buffer, uint32_t size) noexcept;
void FlushEngineFileLog() noexcept;
