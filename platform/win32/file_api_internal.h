// Helpers shared by the sources of the file family (file_api.cpp and the
// files beside it: moves, folders, attributes, links, device controls,
// special paths). Not for callers outside the family.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/path_mapping.h"

namespace file_internal {

inline DWORD LastErrno() noexcept { return ErrnoToWin32(errno); }

// The folder that holds a path ("." for a bare name, "/" at the root) and
// its last component; trailing separators are ignored.
std::string ParentOf(const std::string& path);
std::string BaseNameOf(const std::string& path);

// The folders this process made with mkdir (CreateDirectoryW) and has not
// removed or renamed since: none of them is a shared folder, so a file made
// in one needs no look at its folder. A few thousand at most are kept.
void NoteFolderMade(const std::string& path) noexcept;
bool IsFolderMadeHere(const std::string& path) noexcept;
// A removal or rename by this process: every folder is looked at again.
void ForgetFoldersMade() noexcept;

// Maps a Windows path of the caller; a null path is ERROR_INVALID_PARAMETER.
DWORD MapW(LPCWSTR path, MappedPath* mapped) noexcept;

// A narrow text of an ...A twin in UTF-16, converted with the ANSI code
// page, so that the twin forwards to its UTF-16 form. A null text stays
// null (the UTF-16 form decides what that means). When the conversion
// fails, ok() is false and the last error is set (ERROR_INVALID_NAME, or
// ERROR_NOT_ENOUGH_MEMORY).
class AnsiArgument {
public:
    explicit AnsiArgument(LPCSTR text) noexcept;
    AnsiArgument(const AnsiArgument&) = delete;
    AnsiArgument& operator=(const AnsiArgument&) = delete;

    bool ok() const noexcept { return m_ok; }
    LPCWSTR get() const noexcept { return m_null ? nullptr : m_text.c_str(); }

private:
    std::u16string m_text;
    bool m_null = false;
    bool m_ok = false;
};

inline ObjectRef<FileObject> FileOf(HANDLE handle) noexcept { return ReferenceObjectAs<FileObject>(handle); }

// Little-endian fields of the records that cross DeviceIoControl.
inline void Store16(uint8_t* p, uint16_t v) noexcept
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void Store32(uint8_t* p, uint32_t v) noexcept
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline uint16_t Load16(const uint8_t* p) noexcept { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t Load32(const uint8_t* p) noexcept
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Maps the path, runs the work on the POSIX path and answers by the Windows
// rules (TRUE with last error 0, or FALSE with the error).
inline BOOL RunOnPath(LPCWSTR path, DWORD (*work)(const std::string&)) noexcept
{
    try {
        MappedPath mapped;
        DWORD error = MapW(path, &mapped);
        if (error == ERROR_SUCCESS) error = work(mapped.path);
        if (error != ERROR_SUCCESS) return FailWithError(error);
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    } catch (...) {
        return FailWithError(ERROR_NOT_ENOUGH_MEMORY);
    }
}

// The control codes of the file family that DeviceIoControl hands on
// (reparse_api.cpp); each answers by the Windows rules.
BOOL GetReparsePoint(FileObject* object, void* out, DWORD outSize, DWORD* returned);
BOOL SetReparsePoint(FileObject* object, const void* in, DWORD inSize);
BOOL DeleteReparsePoint(FileObject* object, const void* in, DWORD inSize);

}  // namespace file_internal
