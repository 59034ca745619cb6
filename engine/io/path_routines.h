// The engine's rules for paths and file names: the root of a Windows path
// (drive letter, UNC, the "\\?\" and "\\?\UNC\" long-path prefixes),
// validating a whole path over a VFS, creating the missing folders of a
// target path, temporary names and files, probing whether a folder tells
// names apart by case, and following chains of links.
//
// Every routine refuses null arguments (false, null or its code 1) and
// changes nothing then. Everything is re-entrant.
#pragma once

#include <cstdint>

#include "engine/io/vfs.h"

class CAbsFile;
class CWideCharArray;

// ---- Roots ------------------------------------------------------------------

// Root kinds answered by SkipPathRoot.
constexpr int32_t kPathRootNone = 0;   // relative or other
constexpr int32_t kPathRootDrive = 1;  // a letter followed by ":"
constexpr int32_t kPathRootUnc = 2;    // two backslashes, or "\\?\UNC\"

// The position after a "\\?\UNC\" prefix or two leading backslashes (kind
// 2), or after a "\\?\" prefix; a drive letter at that position gives kind
// 1 with the position left at the letter. Null path: null and kind 0.
const char16_t* SkipPathRoot(const char16_t* path, int32_t* rootKind) noexcept;

// Prefix kinds answered by GetPathRootKindW / GetPathRootKindA. Prefixes
// compare by case; a path of at most 2 characters is 0 unless it starts
// with a long-path prefix.
constexpr uint32_t kPathPrefixNone = 0;
constexpr uint32_t kPathPrefixDrive = 1;    // "X:" and more
constexpr uint32_t kPathPrefixUnc = 2;      // "\\" and more
constexpr uint32_t kPathPrefixLong = 3;     // "\\?\"
constexpr uint32_t kPathPrefixLongUnc = 4;  // "\\?\UNC\"

uint32_t GetPathRootKindW(const char16_t* path) noexcept;
uint32_t GetPathRootKindA(const char* path) noexcept;

// ---- Validation -------------------------------------------------------------

constexpr uint32_t kValidPathNtfsRules = 0x1;  // NTFS rules even without a prefix
// Refuse a trailing separator and, for a path without a known root, one that
// exists as a folder.
constexpr uint32_t kValidPathStrict = 0x2;

// Whether the path can name an item of the VFS: with a known root (a
// Windows root, or the root folder of the volume that holds the path) every
// component is checked against the volume's rules (IsValidFileNameW, the
// longest component length; over a VFS with POSIX paths the UTF-8 form of a
// component counts against that length too); without one the path must
// exist.
bool IsValidVfsPath(IRVfs* vfs, const char16_t* path, uint32_t flags) noexcept;

// ---- Folders ----------------------------------------------------------------

// Answers of CheckVfsDirectory.
constexpr uint32_t kVfsDirExists = 0;
constexpr uint32_t kVfsDirBadArgument = 1;
constexpr uint32_t kVfsDirNotFolder = 2;
constexpr uint32_t kVfsDirMissing = 3;  // the VFS's error in *error

// Whether the path is an existing folder. An empty path answers 0.
uint32_t CheckVfsDirectory(IRVfs* vfs, const char16_t* path, uint32_t* error) noexcept;

// Flags of WalkVfsPath.
constexpr uint32_t kWalkNoConnect = 0x1;  // do not connect network shares
constexpr uint32_t kWalkCheckOnly = 0x2;  // create nothing

// Answers of WalkVfsPath.
constexpr uint32_t kWalkDone = 0;
constexpr uint32_t kWalkBadArgument = 1;  // null VFS or path, or no memory
constexpr uint32_t kWalkNotFolder = 2;    // a component exists but is no folder
constexpr uint32_t kWalkMissing = 3;      // a folder is missing and could not be made (or, checking, is missing)
constexpr uint32_t kWalkConnectFailed = 4;
constexpr uint32_t kWalkLogonFailed = 5;  // connecting failed with a logon or access error
constexpr uint32_t kWalkNoDrive = 6;      // the drive of the path is not available

// Makes sure every folder of the path exists (the text before each
// separator; the last component is not touched), creating the missing ones.
// `connection` (or none) describes how a UNC share is connected. On failure
// the first failing folder's path (terminated) goes to *failingPath and the
// VFS's error to *error; folders created before the failure stay.
uint32_t WalkVfsPath(IRVfs* vfs, const char16_t* path, uint32_t flags, const NetConnectRequest* connection,
                     CWideCharArray* failingPath, uint32_t* error) noexcept;

// ---- Temporary names and files ---------------------------------------------

// Writes a free temporary name into target: the folder (when given), one
// separator, the lower-case hexadecimal digits of a unique 32-bit value and
// the extension (".tmp" unless another is given). False when the folder
// leaves no room for the name, the name with its extension does not fit,
// or 256 candidates were taken.
//
// The name is only free at the moment of the check: another process may
// take it before the caller creates it. Callers create the file with
// CREATE_NEW (O_CREAT|O_EXCL) and pick another name when that fails, or use
// CreateTempFileW, which does both.
bool MakeTempNameW(const char16_t* folder, char16_t* target, uint32_t capacity, uint32_t osFlags,
                   const char16_t* extension) noexcept;
bool MakeTempNameA(const char* folder, char* target, uint32_t capacity, uint32_t osFlags,
                   const char* extension) noexcept;

// Creates a new temporary file exclusively: MakeTempNameW, then a create
// that fails when the name exists (CREATE_NEW; a planted link is not
// followed in shared folders), trying again with a fresh name while the
// name was taken meanwhile. On success the file is open for reading and
// writing in *file and its name is in target. False (the Win32 error as the
// last error) when no name could be made or the creation failed otherwise.
bool CreateTempFileW(const char16_t* folder, char16_t* target, uint32_t capacity, uint32_t osFlags,
                     const char16_t* extension, CAbsFile* file) noexcept;
bool CreateTempFileA(const char* folder, char* target, uint32_t capacity, uint32_t osFlags, const char* extension,
                     CAbsFile* file) noexcept;

// ---- Case sensitivity and links ---------------------------------------------

// Answers of ProbeCaseSensitivityW / ProbeCaseSensitivityA.
constexpr int32_t kCaseProbeUndecided = 0;
constexpr int32_t kCaseProbeSensitive = 1;
constexpr int32_t kCaseProbeInsensitive = 2;

// Whether the folder's file system tells names apart by case, judged from
// the folder's own entries: an entry whose name with every letter's case
// swapped cannot be found answers 1; one that is found as the same entry
// answers 2; 0 when no entry decides or the folder cannot be listed.
int32_t ProbeCaseSensitivityW(const char16_t* folder, uint32_t osFlags) noexcept;
int32_t ProbeCaseSensitivityA(const char* folder, uint32_t osFlags) noexcept;

// Longest chain ResolveLinkChainW follows; a longer one is a cycle.
constexpr uint32_t kMaxLinkChainSteps = 40;

// Follows links from the path: each link's target (taken relative to the
// link's folder when it is relative) is followed until a path that is no
// link. True with that path in target. False for an empty path, a null
// target or capacity 0, a final path that does not fit, and for a chain
// longer than kMaxLinkChainSteps (a cycle; last error
// ERROR_CANT_RESOLVE_FILENAME).
bool ResolveLinkChainW(const char16_t* path, char16_t* target, uint32_t capacity, uint32_t osFlags) noexcept;
bool ResolveLinkChainA(const char* path, char* target, uint32_t capacity, uint32_t osFlags) noexcept;
