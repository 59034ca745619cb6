// The one place where Windows-form paths become Linux paths.
//
// Every file function of this layer takes its path (UTF-16, or narrow text
// in the process's ANSI code page for the ...A twins) through
// MapWindowsPath, which answers a UTF-8 POSIX path or a Win32 error:
//
//   "\\?\" prefix        stripped; what follows is mapped by the rules below
//   "\\?\UNC\srv\shr\x"  as "\\srv\shr\x"
//   "\" and "/"          both separate components
//   "X:\rest", "X:rest"  the drive letter's configured root + "/rest"; no
//                        letter is mapped unless SetDriveLetterMapping set it
//                        (ERROR_PATH_NOT_FOUND otherwise)
//   "\\srv\shr\rest"     the mount point of a mounted CIFS/SMB share
//                        "//srv/shr" (names compared without case) + "/rest";
//                        ERROR_BAD_NETPATH when no such share is mounted,
//                        ERROR_BAD_PATHNAME without a server or share
//   "\\?\Volume{G}\rest" the mount point of the file system whose UUID gives
//                        the GUID G (VolumeGuidFromFsUuid) + "/rest";
//                        "\\?\Volume{G}" alone names its block device
//   "\\.\PhysicalDriveN" the Nth whole disk of /sys/block (by name, CD drives
//                        left out), read-only
//   "\\.\X:", "\\.\/mnt" the block device of the file system mounted at drive
//                        X's root or at that mount point
//   "\??\...", "\Device\...", "\GLOBAL??\...", "\DosDevices\..." and other
//                        native NT paths: ERROR_NOT_SUPPORTED (50)
//   other "\\.\" names   ERROR_NOT_SUPPORTED
//
// After mapping, a colon in a component that does not exist yet is refused
// with ERROR_INVALID_NAME: on Linux "name:stream" would silently create a
// file with a colon instead of a named stream. An existing component with a
// colon (a folder the user named so) is used as it is. Text that cannot be
// UTF-8 (a lone surrogate) is refused with ERROR_INVALID_NAME too. The mapper
// never shortens a component; names that are too long fail in the kernel
// with ERROR_FILENAME_EXCED_RANGE. Two leading forward slashes are a POSIX
// path, not a UNC path. "." and ".." components are passed to the kernel as
// they are.
#pragma once

#include <cstddef>
#include <string>

#include "platform/win32/win_types.h"

struct MappedPath {
    std::string path;       // UTF-8 POSIX path
    bool isDevice = false;  // a device namespace name ("\\.\", bare volume)
    bool readOnly = false;  // may only be opened for reading (physical drives)
};

// Maps a NUL-terminated UTF-16 path. 0 or a Win32 error; a null path gives
// ERROR_INVALID_PARAMETER, an empty one ERROR_PATH_NOT_FOUND.
DWORD MapWindowsPath(const char16_t* path, MappedPath* out) noexcept;
// The same for a counted path (a NUL inside it is ERROR_INVALID_NAME).
DWORD MapWindowsPathN(const char16_t* path, size_t length, MappedPath* out) noexcept;
// Narrow text in the ANSI code page.
DWORD MapWindowsPathA(const char* path, MappedPath* out) noexcept;

// Drive-letter map of the process: letter (either case) -> POSIX folder. A
// null or empty root removes the letter. FALSE with ERROR_INVALID_PARAMETER
// for a character that is not a letter or a root that is not absolute.
BOOL SetDriveLetterMapping(char16_t letter, const char* posixRoot) noexcept;
void ClearDriveLetterMappings() noexcept;
// Bit 0 for A: ... bit 25 for Z: of the mapped letters.
DWORD GetMappedDriveMask() noexcept;
// The root of a mapped letter; false when the letter is not mapped.
bool GetDriveLetterRoot(char16_t letter, std::string* root);

// Text conversions of the layer. Utf16ToUtf8 refuses lone surrogates;
// Utf8ToUtf16 replaces bad bytes with U+FFFD.
bool Utf16ToUtf8(const char16_t* text, size_t length, std::string* out);
bool Utf8ToUtf16(const std::string& text, std::u16string* out);
// ANSI code page <-> UTF-16; false for text the page cannot convert.
bool AnsiToUtf16(const char* text, std::u16string* out);
bool Utf16ToAnsi(const std::u16string& text, std::string* out);

// Lexical clean-up of an absolute POSIX path: repeated separators and "."
// dropped, ".." takes the previous component away (never above "/"). A
// trailing separator is kept when keepTrailing is set.
std::string NormalizePosixPath(const std::string& absolutePath, bool keepTrailing);

// The absolute, lexically cleaned form of a mapped path (relative paths are
// taken from the current folder).
DWORD MakeAbsolutePosixPath(const std::string& path, std::string* out) noexcept;

// The canonical form of a path whose last components may not exist yet: the
// real path of the deepest existing folder above it with the rest appended.
DWORD CanonicalizeExistingPrefix(const std::string& absolutePath, std::string* out) noexcept;

// Copies a result text out by the Windows rules of the path queries: when it
// fits (with its terminator) the characters written without the terminator;
// otherwise the size needed including the terminator, buffer untouched.
DWORD CopyPathOutW(const std::u16string& text, char16_t* buffer, DWORD size) noexcept;
DWORD CopyPathOutA(const std::string& text, char* buffer, DWORD size) noexcept;
