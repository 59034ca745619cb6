// Directory search of the OS file-system layer and the directory entry of
// one path.
#pragma once

#include <cstdint>

#include "platform/win32/win_types.h"

// One directory entry: the engine attribute word (abs_attributes.h), two
// words that are always 0, the size in bytes and the three times (Windows
// file times).
struct AbsDirEntry {
    uint32_t attributes;
    uint32_t reserved32;
    uint64_t reserved64;
    uint64_t size;
    uint64_t creationTime;
    uint64_t lastWriteTime;
    uint64_t lastAccessTime;
};
static_assert(sizeof(AbsDirEntry) == 48);

constexpr uint32_t kAbsFindNameUnits = 1026;
constexpr uint32_t kAbsFindNameBytes = 1028;

// A running directory search. Open searches the folder (with "*" appended
// after a separator) or, with exact set, the path itself. The first entry
// is kept and handed out by the first Next. The error of a failed search is
// kept, except that 0 becomes 87 and 2 (nothing found) becomes 0. Used by
// one thread at a time.
class CAbsFindFile {
public:
    CAbsFindFile() noexcept = default;
    ~CAbsFindFile() { Close(); }
    CAbsFindFile(const CAbsFindFile&) = delete;
    CAbsFindFile& operator=(const CAbsFindFile&) = delete;

    // True when a search is open. Paths of 1022 characters or more are used
    // as they are. The conversion flags are kept for callers and not needed:
    // the search runs on the UTF-16 system functions.
    bool Open(const char16_t* path, uint32_t flags, bool exact) noexcept;
    // The next name (cut to capacity, terminated) and entry, each optional;
    // false without a search or at its end.
    bool Next(char16_t* name, uint32_t capacity, AbsDirEntry* entry, uint32_t flags) noexcept;
    void Close() noexcept;
    uint32_t GetError() const noexcept { return m_error; }

private:
    HANDLE m_search = INVALID_HANDLE_VALUE;
    uint32_t m_error = 0;
    char16_t m_pendingName[kAbsFindNameUnits] = {};
    AbsDirEntry m_pending = {};
};

// The narrow twin (text in the ANSI code page): the UTF-16 search of the
// path's UTF-16 copy, whose names it answers in the ANSI code page, with '?'
// for a character the page lacks (a name the narrow functions then cannot
// open, as on Windows).
class CAbsFindFileA {
public:
    CAbsFindFileA() noexcept = default;
    ~CAbsFindFileA() { Close(); }
    CAbsFindFileA(const CAbsFindFileA&) = delete;
    CAbsFindFileA& operator=(const CAbsFindFileA&) = delete;

    bool Open(const char* path, uint32_t flags, bool exact) noexcept;
    bool Next(char* name, uint32_t capacity, AbsDirEntry* entry, uint32_t flags) noexcept;
    void Close() noexcept;
    uint32_t GetError() const noexcept { return m_error; }

private:
    CAbsFindFile m_search;
    uint32_t m_error = 0;
};

// 0 with the entry of the exact path filled, 2 when it cannot be found.
uint32_t AbsGetFileInfo(const char16_t* path, AbsDirEntry* entry, uint32_t flags) noexcept;
uint32_t AbsGetFileInfoA(const char* path, AbsDirEntry* entry, uint32_t flags) noexcept;
