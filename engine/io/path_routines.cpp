#include "engine/io/path_routines.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "engine/io/abs_attributes.h"
#include "engine/io/abs_error_kind.h"
#include "engine/io/abs_file.h"
#include "engine/io/abs_find_file.h"
#include "engine/io/abs_link.h"
#include "engine/io/abs_volume.h"
#include "engine/io/heap_text.h"
#include "engine/runtime/bounded_printf.h"
#include "engine/runtime/char_classes.h"
#include "engine/runtime/file_name_chars.h"
#include "engine/runtime/string_routines.h"
#include "engine/runtime/text_conversion.h"
#include "engine/runtime/text_helpers.h"
#include "engine/runtime/time_calendar.h"
#include "engine/runtime/utf8_coder.h"
#include "engine/runtime/wide_char_array.h"
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

namespace {

constexpr char16_t kLongUncPrefix[] = u"\\\\?\\UNC\\";
constexpr uint32_t kLongUncPrefixLength = 8;
constexpr char16_t kLongPrefix[] = u"\\\\?\\";
constexpr uint32_t kLongPrefixLength = 4;

constexpr uint32_t kDefaultComponentLength = 255;
constexpr uint32_t kNtfsKind = 16;

// Mixed into the unique value of temporary names.
constexpr uint32_t kTempNameMixIn = 0x20090603;
constexpr uint32_t kTempNameTries = 256;
constexpr uint32_t kTempNameDigits = 8;

// Path buffer of the link resolution and the first-entry read of a listing.
constexpr uint32_t kPathUnits = 1024;

template <typename Char>
bool StartsWith(const Char* text, const Char* prefix, uint32_t prefixLength) noexcept
{
    for (uint32_t i = 0; i < prefixLength; ++i) {
        if (text[i] != prefix[i]) return false;
    }
    return true;
}

template <typename Char>
bool IsAsciiLetterUnit(Char c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

template <typename Char>
uint32_t PrefixKind(const Char* path, const Char* longUnc, const Char* longPrefix) noexcept
{
    if (path == nullptr) return kPathPrefixNone;
    // Each test reads no further than the text's own terminator: a shorter
    // text differs at it.
    if (StartsWith(path, longUnc, kLongUncPrefixLength)) return kPathPrefixLongUnc;
    if (StartsWith(path, longPrefix, kLongPrefixLength)) return kPathPrefixLong;
    if (path[0] == 0 || path[1] == 0 || path[2] == 0) return kPathPrefixNone;
    if (IsAsciiLetterUnit(path[0]) && path[1] == ':') return kPathPrefixDrive;
    if (path[0] == '\\' && path[1] == '\\') return kPathPrefixUnc;
    return kPathPrefixNone;
}

// The rules of the volume that holds a path, as IsValidVfsPath needs them.
struct VolumeRules {
    bool rootKnown = false;
    char16_t root[kVfsVolumeTextUnits] = {};  // without trailing separators; empty for "/"
    uint32_t fsKind = 0;
    uint32_t maxComponent = kDefaultComponentLength;
};

void StoreRoot(VolumeRules* rules, const char16_t* root) noexcept
{
    uint32_t length = SafeWideLengthMax(root, kVfsVolumeTextUnits - 1);
    if (length == 0) return;
    std::memcpy(rules->root, root, length * sizeof(char16_t));
    // Trailing separators go: the root of "/" becomes empty and the path's
    // first separator then follows it.
    while (length > 0 && IsAnySeparator(root[length - 1])) --length;
    rules->root[length] = 0;
    rules->rootKnown = true;
}

void AskVolume(IRVfs* vfs, const VfsInfoBlock& info, const char16_t* path, VolumeRules* rules) noexcept
{
    const uint32_t osLayer = kVfsFlagNativePaths | kVfsFlagOsLayer;
    if ((info.flags & osLayer) == osLayer) {
        std::unique_ptr<AbsVolumeInfo> volume(new (std::nothrow) AbsVolumeInfo());
        if (!volume) return;
        const uint32_t wanted = kAbsVolRoot | kAbsVolInformation | kAbsVolFsKind;
        const uint32_t valid = AbsGetVolumeInfo(path, wanted, volume.get(), kCodePageAnsi);
        if ((valid & kAbsVolRoot) == 0) return;
        StoreRoot(rules, volume->rootFolder);
        if ((valid & kAbsVolFsKind) == kAbsVolFsKind && volume->fsKind > 0)
            rules->fsKind = static_cast<uint32_t>(volume->fsKind);
        if ((valid & kAbsVolInformation) != 0 && volume->maxComponentLength != 0)
            rules->maxComponent = volume->maxComponentLength;
        return;
    }

    std::unique_ptr<VfsVolumeInfoRecord> volume(new (std::nothrow) VfsVolumeInfoRecord());
    if (!volume) return;
    volume->mask = kVfsVolRootFolder | kVfsVolFsType | kVfsVolNameChars;
    vfs->GetItemInfo(path, nullptr, volume.get(), nullptr, nullptr);
    if ((volume->mask & kVfsVolRootFolder) == 0) return;
    StoreRoot(rules, volume->rootFolder);
    if ((volume->mask & kVfsVolFsType) != 0 && volume->fsType > 0)
        rules->fsKind = static_cast<uint32_t>(volume->fsType);
    if ((volume->mask & kVfsVolNameChars) != 0 && volume->maxNameChars != 0) rules->maxComponent = volume->maxNameChars;
}

// Bytes of the UTF-8 form of count units (a lone surrogate counts as the
// three bytes of its replacement).
uint32_t Utf8Length(const char16_t* text, uint32_t count) noexcept
{
    uint32_t bytes = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const char16_t c = text[i];
        if (c < 0x80)
            bytes += 1;
        else if (c < 0x800)
            bytes += 2;
        else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            bytes += 4;
            ++i;
        } else
            bytes += 3;
    }
    return bytes;
}

// Step 4 of the validation: the components after a known root.
bool ValidateAfterRoot(const VfsInfoBlock& info, const char16_t* path, uint32_t rootLength, bool unc, uint32_t fsKind,
                       uint32_t maxComponent, uint32_t flags) noexcept
{
    uint32_t position = rootLength;
    if (!IsVfsSeparator(info, path[position])) return false;
    ++position;

    const bool relaxed = (info.flags & kVfsFlagRelaxedNames) != 0;
    const bool posixNames = (info.flags & kVfsFlagWindowsPaths) == 0;
    uint32_t closedComponents = 0;  // components followed by a separator
    for (;;) {
        uint32_t end = position;
        while (path[end] != 0 && !IsVfsSeparator(info, path[end])) ++end;
        const uint32_t length = end - position;
        if (path[end] == 0 && length == 0) {
            // A trailing separator.
            if ((flags & kValidPathStrict) != 0) return false;
            break;
        }
        if (length > maxComponent) return false;
        if (posixNames && Utf8Length(path + position, length) > maxComponent) return false;
        if (!IsValidFileNameW(fsKind, relaxed, path + position, static_cast<int32_t>(length))) return false;
        if (path[end] == 0) break;
        ++closedComponents;
        position = end + 1;
    }
    // A UNC path needs its server and its share, each closed by a separator.
    return !unc || closedComponents >= 2;
}

}  // namespace

const char16_t* SkipPathRoot(const char16_t* path, int32_t* rootKind) noexcept
{
    int32_t kind = kPathRootNone;
    const char16_t* position = path;
    if (path != nullptr) {
        if (StartsWith(path, kLongUncPrefix, kLongUncPrefixLength)) {
            position = path + kLongUncPrefixLength;
            kind = kPathRootUnc;
        } else if (StartsWith(path, kLongPrefix, kLongPrefixLength)) {
            position = path + kLongPrefixLength;
        } else if (path[0] == u'\\' && path[1] == u'\\') {
            position = path + 2;
            kind = kPathRootUnc;
        }
        if (kind == kPathRootNone && IsAsciiLetterUnit(position[0]) && position[1] == u':') kind = kPathRootDrive;
    }
    if (rootKind != nullptr) *rootKind = kind;
    return position;
}

uint32_t GetPathRootKindW(const char16_t* path) noexcept
{
    return PrefixKind<char16_t>(path, kLongUncPrefix, kLongPrefix);
}

uint32_t GetPathRootKindA(const char* path) noexcept { return PrefixKind<char>(path, "\\\\?\\UNC\\", "\\\\?\\"); }

bool IsValidVfsPath(IRVfs* vfs, const char16_t* path, uint32_t flags) noexcept
{
    if (vfs == nullptr || path == nullptr || path[0] == 0) return false;
    const VfsInfoBlock* info = vfs->GetVfsInfo();
    if (info == nullptr) return false;
    const uint32_t pathLength = SafeWideLength(path);

    // A Windows root read from the path itself.
    if ((info->flags & kVfsFlagWindowsPaths) != 0) {
        int32_t kind = kPathRootNone;
        const char16_t* after = SkipPathRoot(path, &kind);
        const uint32_t skipped = static_cast<uint32_t>(after - path);
        const bool longPrefix = GetPathRootKindW(path) >= kPathPrefixLong;
        if (kind == kPathRootUnc || longPrefix || (flags & kValidPathNtfsRules) != 0) {
            // The root ends before the separator that closes it: for a drive
            // after the letter and its colon, else before the last backslash
            // of the prefix.
            uint32_t rootLength = skipped;
            if (kind == kPathRootDrive)
                rootLength += 2;
            else if (rootLength > 0)
                rootLength -= 1;
            if (rootLength > 0)
                return ValidateAfterRoot(*info, path, rootLength, kind == kPathRootUnc, kNtfsKind,
                                         kDefaultComponentLength, flags);
        }
    }

    // The root folder of the volume that holds the path.
    std::unique_ptr<VolumeRules> rules(new (std::nothrow) VolumeRules());
    if (!rules) return false;
    AskVolume(vfs, *info, path, rules.get());
    if (rules->rootKnown) {
        const uint32_t rootLength = SafeWideLength(rules->root);
        const bool caseSensitive = (info->flags & kVfsFlagCaseSensitive) != 0;
        const bool startsWithRoot =
            rootLength <= pathLength && (caseSensitive ? StrNCmpW(path, rules->root, rootLength) == 0
                                                       : StrNICmpW(path, rules->root, rootLength) == 0);
        if (startsWithRoot && IsVfsSeparator(*info, path[rootLength]))
            return ValidateAfterRoot(*info, path, rootLength, false, rules->fsKind, rules->maxComponent, flags);
    }

    // No root: the path must exist.
    if (pathLength == 2 && IsAsciiLetterUnit(path[0]) && path[1] == u':') return false;
    uint32_t length = pathLength;
    while (length > 0 && IsVfsSeparator(*info, path[length - 1])) --length;
    if (length == 0) return false;
    HeapText copy(CopyUnits(path, length));
    if (!copy) return false;
    VfsItemInfo item;
    item.mask = kVfsItemAttributes;
    if (vfs->GetItemInfo(copy.get(), &item, nullptr, nullptr, nullptr) != 0) return false;
    const bool isFolder = (item.mask & kVfsItemAttributes) != 0 && (item.attributes & kAbsAttrFolder) != 0;
    return !((flags & kValidPathStrict) != 0 && isFolder);
}

uint32_t CheckVfsDirectory(IRVfs* vfs, const char16_t* path, uint32_t* error) noexcept
{
    if (error != nullptr) *error = 0;
    if (vfs == nullptr || path == nullptr) return kVfsDirBadArgument;
    if (path[0] == 0) return kVfsDirExists;

    VfsItemInfo item;
    item.mask = kVfsItemAttributes;
    const uint32_t queryError = vfs->GetItemInfo(path, &item, nullptr, nullptr, nullptr);
    if (queryError == 0 && (item.mask & kVfsItemAttributes) != 0 && (item.attributes & kAbsAttrFolder) != 0)
        return kVfsDirExists;

    // Some VFSs know folders they cannot describe (a volume root): a folder
    // is what opens for listing.
    uint32_t enumError = 0;
    IRVfsDirEnum* listing = vfs->OpenDirEnum(nullptr, path, 0, 0, nullptr, nullptr, &enumError);
    if (listing != nullptr) {
        const VfsInfoBlock* info = vfs->GetVfsInfo();
        bool listed = info != nullptr && (info->capabilities & kVfsCapEnumProvesFolder) != 0;
        if (!listed) {
            std::unique_ptr<char16_t[]> name(new (std::nothrow) char16_t[kPathUnits]);
            listed = name && listing->Next(name.get(), kPathUnits, nullptr, nullptr);
        }
        listing->Release();
        if (listed) return kVfsDirExists;
    }

    if (queryError == 0) return kVfsDirNotFolder;
    if (error != nullptr) *error = queryError;
    return kVfsDirMissing;
}

namespace {

void StoreFailingPath(CWideCharArray* failingPath, const char16_t* prefix) noexcept
{
    if (failingPath == nullptr) return;
    failingPath->Clear();
    const char16_t terminator = 0;
    // With no memory the array stays empty; the answer code still tells.
    if (!failingPath->InsertAt(prefix, 0, SafeWideLength(prefix)) || !failingPath->AppendChar(&terminator))
        failingPath->Clear();
}

// Connects the share named by the UNC text share (the server and the share
// after the two leading backslashes or the long UNC prefix).
uint32_t ConnectShare(IRVfs* vfs, const NetConnectRequest* connection, const char16_t* share, uint32_t shareLength,
                      bool* accessDenied) noexcept
{
    std::unique_ptr<NetConnectRequest> request(new (std::nothrow) NetConnectRequest());
    if (!request) return ERROR_NOT_ENOUGH_MEMORY;
    if (connection != nullptr) *request = *connection;
    request->flags = (request->flags & ~kNetConnectOperationMask) | kNetConnectAdd;
    // "\\server\share": the remote name in its plain form.
    if (shareLength + 3 > kNetConnectTextUnits) return ERROR_BAD_NETPATH;
    request->remoteName[0] = u'\\';
    request->remoteName[1] = u'\\';
    std::memcpy(request->remoteName + 2, share, shareLength * sizeof(char16_t));
    request->remoteName[shareLength + 2] = 0;
    uint8_t denied = 0;
    const uint32_t error = vfs->NetConnection(request.get(), &denied);
    *accessDenied = denied != 0 || IsWin32ErrorOfKind(error, kWin32ErrorAccessDenied);
    // The copied credentials do not outlive the call.
    std::memset(request->password, 0, sizeof request->password);
    return error;
}

}  // namespace

uint32_t WalkVfsPath(IRVfs* vfs, const char16_t* path, uint32_t flags, const NetConnectRequest* connection,
                     CWideCharArray* failingPath, uint32_t* error) noexcept
{
    if (failingPath != nullptr) failingPath->Clear();
    if (error != nullptr) *error = 0;
    if (vfs == nullptr || path == nullptr) return kWalkBadArgument;
    if (path[0] == 0) return kWalkDone;
    const VfsInfoBlock* info = vfs->GetVfsInfo();
    if (info == nullptr) return kWalkBadArgument;
    const uint32_t length = SafeWideLength(path);
    HeapText work(CopyUnits(path, length));
    if (!work) return kWalkBadArgument;
    char16_t* text = work.get();

    int32_t rootKind = kPathRootNone;
    uint32_t scanStart = 0;
    if ((info->flags & kVfsFlagWindowsPaths) != 0)
        scanStart = static_cast<uint32_t>(SkipPathRoot(text, &rootKind) - text);
    const bool unc = rootKind == kPathRootUnc;

    // A path whose folder already exists needs no walk (and a UNC path no
    // connection): every folder above it is there too. A set of files
    // written into one folder checks it once per file instead of once per
    // level. The server alone of a UNC path is no folder.
    {
        uint32_t separators = 0;
        uint32_t last = 0;
        for (uint32_t i = scanStart; i < length; ++i) {
            if (IsVfsSeparator(*info, text[i])) {
                ++separators;
                last = i;
            }
        }
        if (separators >= (unc ? 2u : 1u) && last > 0) {
            const char16_t saved = text[last];
            text[last] = 0;
            const bool exists = CheckVfsDirectory(vfs, text, nullptr) == kVfsDirExists;
            text[last] = saved;
            if (exists) return kWalkDone;
        }
    }

    uint32_t ordinal = 0;        // separators seen
    uint32_t failuresInRow = 0;  // failures since the last folder that was there or was made
    uint32_t runFirstOrdinal = 0;
    bool runAtShare = false;
    bool shareLogonError = false;
    for (uint32_t i = scanStart; i < length; ++i) {
        if (!IsVfsSeparator(*info, text[i])) continue;
        ++ordinal;
        // On a UNC path the server alone is no folder.
        if (unc && ordinal == 1) continue;
        const char16_t saved = text[i];
        text[i] = 0;

        bool present = false;
        uint32_t stepError = 0;
        const bool atShare = unc && ordinal == 2;
        bool connectTried = false;
        bool logonError = false;
        if (atShare && info->capabilities < 0 && (flags & kWalkNoConnect) == 0) {
            connectTried = true;
            stepError = ConnectShare(vfs, connection, text + scanStart, i - scanStart, &logonError);
            present = stepError == 0;
        }
        if (!present) {
            uint32_t checkError = 0;
            const uint32_t state = CheckVfsDirectory(vfs, text, &checkError);
            if (state == kVfsDirExists) {
                present = true;
            } else if (state == kVfsDirNotFolder) {
                StoreFailingPath(failingPath, text);
                return kWalkNotFolder;
            } else if (atShare) {
                // A share is connected, never created.
                if (!connectTried) stepError = checkError;
            } else if ((flags & kWalkCheckOnly) != 0) {
                stepError = checkError;
            } else {
                stepError = vfs->CreateFolder(text);
                present = stepError == 0;
            }
        }

        if (present) {
            // A single failure before a folder that could be made is passed
            // over.
            if (failuresInRow != 0) {
                failuresInRow = 0;
                if (failingPath != nullptr) failingPath->Clear();
                if (error != nullptr) *error = 0;
            }
        } else {
            if (failuresInRow == 0) {
                StoreFailingPath(failingPath, text);
                if (error != nullptr) *error = stepError;
                runFirstOrdinal = ordinal;
                runAtShare = atShare;
                shareLogonError = logonError;
            }
            ++failuresInRow;
        }
        text[i] = saved;
        if (failuresInRow != 0 && ((flags & kWalkCheckOnly) != 0 || failuresInRow >= 2)) break;
    }

    if (failuresInRow == 0) return kWalkDone;
    if (rootKind == kPathRootDrive && runFirstOrdinal == 1) return kWalkNoDrive;
    if (unc && runAtShare) return shareLogonError ? kWalkLogonFailed : kWalkConnectFailed;
    return kWalkMissing;
}

namespace {

// The folder part of a temporary name: the folder and one separator.
// Answers its length, or -1 when no room is left for the digits.
template <typename Char>
int64_t PlaceFolder(const Char* folder, Char* target, uint32_t capacity) noexcept
{
    uint32_t position = 0;
    target[0] = 0;
    if (folder != nullptr && folder[0] != 0) {
        // At most capacity - 2 characters, so that the separator fits.
        uint32_t length = 0;
        while (folder[length] != 0 && length < capacity - 2) {
            target[length] = folder[length];
            ++length;
        }
        target[length] = 0;
        position = length;
        if (target[position - 1] != '\\' && target[position - 1] != '/') {
            target[position++] = '/';
            target[position] = 0;
        }
    }
    if (position + kTempNameDigits >= capacity) {
        target[0] = 0;
        return -1;
    }
    return position;
}

}  // namespace

bool MakeTempNameW(const char16_t* folder, char16_t* target, uint32_t capacity, uint32_t osFlags,
                   const char16_t* extension) noexcept
{
    if (target == nullptr || capacity < 3) return false;
    const int64_t placed = PlaceFolder(folder, target, capacity);
    if (placed < 0) return false;
    const uint32_t position = static_cast<uint32_t>(placed);
    const char16_t* ext = extension != nullptr ? extension : u".tmp";
    // A cut extension would name another kind of file: the whole name must
    // fit even with the longest digits.
    if (static_cast<uint64_t>(position) + kTempNameDigits + SafeWideLength(ext) >= capacity) {
        target[0] = 0;
        return false;
    }

    for (uint32_t attempt = 0; attempt < kTempNameTries; ++attempt) {
        char digits[64];
        SnprintfA(digits, sizeof digits, "%x", MakeUniqueSeed32(kTempNameMixIn));
        const int32_t written =
            NarrowToWide(digits, -1, target + position, static_cast<int32_t>(capacity - position), kCodePageAnsi);
        if (written <= 0) break;
        StrCatNW(target, ext, capacity);
        AbsDirEntry entry;
        if (AbsGetFileInfo(target, &entry, osFlags) != 0) return true;
    }
    target[0] = 0;
    return false;
}

bool MakeTempNameA(const char* folder, char* target, uint32_t capacity, uint32_t osFlags,
                   const char* extension) noexcept
{
    if (target == nullptr || capacity < 3) return false;
    const int64_t placed = PlaceFolder(folder, target, capacity);
    if (placed < 0) return false;
    const uint32_t position = static_cast<uint32_t>(placed);
    const char* ext = extension != nullptr ? extension : ".tmp";
    if (static_cast<uint64_t>(position) + kTempNameDigits + SafeStrLen(ext) >= capacity) {
        target[0] = 0;
        return false;
    }

    for (uint32_t attempt = 0; attempt < kTempNameTries; ++attempt) {
        SnprintfA(target + position, capacity - position, "%x", MakeUniqueSeed32(kTempNameMixIn));
        StrCatNA(target, ext, capacity);
        AbsDirEntry entry;
        if (AbsGetFileInfoA(target, &entry, osFlags) != 0) return true;
    }
    target[0] = 0;
    return false;
}

namespace {

template <typename Char, typename MakeName, typename Create>
bool CreateTempFileWith(Char* target, CAbsFile* file, MakeName makeName, Create create) noexcept
{
    for (uint32_t attempt = 0; attempt < kTempNameTries; ++attempt) {
        if (!makeName()) {
            SetLastError(ERROR_FILE_EXISTS);
            return false;
        }
        // CREATE_NEW fails on any existing name, so a name taken between
        // the check and the creation is noticed here.
        const HANDLE handle = create();
        if (handle != INVALID_HANDLE_VALUE) {
            file->AttachHandle(handle);
            return true;
        }
        const DWORD error = GetLastError();
        if (!IsWin32ErrorOfKind(error, kWin32ErrorAlreadyExists)) {
            target[0] = 0;
            SetLastError(error);
            return false;
        }
    }
    target[0] = 0;
    SetLastError(ERROR_FILE_EXISTS);
    return false;
}

}  // namespace

bool CreateTempFileW(const char16_t* folder, char16_t* target, uint32_t capacity, uint32_t osFlags,
                     const char16_t* extension, CAbsFile* file) noexcept
{
    if (target == nullptr || file == nullptr || capacity < 3) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return CreateTempFileWith(
        target, file, [&]() noexcept { return MakeTempNameW(folder, target, capacity, osFlags, extension); },
        [&]() noexcept {
            return CreateFileW(target, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        });
}

bool CreateTempFileA(const char* folder, char* target, uint32_t capacity, uint32_t osFlags, const char* extension,
                     CAbsFile* file) noexcept
{
    if (target == nullptr || file == nullptr || capacity < 3) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return CreateTempFileWith(
        target, file, [&]() noexcept { return MakeTempNameA(folder, target, capacity, osFlags, extension); },
        [&]() noexcept {
            return CreateFileA(target, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        });
}

int32_t ProbeCaseSensitivityW(const char16_t* folder, uint32_t osFlags) noexcept
{
    if (folder == nullptr) return kCaseProbeUndecided;
    CAbsFindFile search;
    if (!search.Open(folder, osFlags, false)) return kCaseProbeUndecided;

    uint32_t folderLength = SafeWideLength(folder);
    const bool needsSeparator = folderLength > 0 && !IsAnySeparator(folder[folderLength - 1]);
    const uint32_t nameStart = folderLength + (needsSeparator ? 1 : 0);
    HeapText probe(static_cast<char16_t*>(
        std::malloc((static_cast<size_t>(nameStart) + kAbsFindNameUnits + 1) * sizeof(char16_t))));
    std::unique_ptr<char16_t[]> name(new (std::nothrow) char16_t[kAbsFindNameUnits]);
    if (!probe || !name) return kCaseProbeUndecided;
    std::memcpy(probe.get(), folder, folderLength * sizeof(char16_t));
    if (needsSeparator) probe.get()[folderLength] = u'/';

    AbsDirEntry entry;
    while (search.Next(name.get(), kAbsFindNameUnits, &entry, osFlags)) {
        char16_t* swapped = probe.get() + nameStart;
        bool hasLetter = false;
        bool upperToLower = false;
        bool isMask = false;
        uint32_t i = 0;
        for (; name[i] != 0; ++i) {
            const char16_t c = name[i];
            const char16_t lower = ToLowerByTable(c);
            const char16_t upper = ToUpperByTable(c);
            if (lower != c) {
                swapped[i] = lower;
                hasLetter = true;
                upperToLower = true;
            } else if (upper != c) {
                swapped[i] = upper;
                hasLetter = true;
            } else {
                swapped[i] = c;
            }
            // The lookup below is a search pattern: a name with wildcard
            // characters would be read as a mask.
            if (c == u'*' || c == u'?') isMask = true;
        }
        swapped[i] = 0;
        if (!hasLetter || isMask) continue;

        AbsDirEntry found;
        if (AbsGetFileInfo(probe.get(), &found, osFlags) != 0) return kCaseProbeSensitive;
        if (std::memcmp(&found, &entry, sizeof entry) == 0 && upperToLower) return kCaseProbeInsensitive;
    }
    return kCaseProbeUndecided;
}

int32_t ProbeCaseSensitivityA(const char* folder, uint32_t osFlags) noexcept
{
    if (folder == nullptr) return kCaseProbeUndecided;
    HeapText wide(NarrowToNewWide(folder, -1, osFlags));
    if (!wide) return kCaseProbeUndecided;
    return ProbeCaseSensitivityW(wide.get(), osFlags);
}

namespace {

bool IsAbsoluteLinkTarget(const char16_t* target) noexcept
{
    if (IsAnySeparator(target[0])) return true;
    return IsAsciiLetterUnit(target[0]) && target[1] == u':';
}

}  // namespace

bool ResolveLinkChainW(const char16_t* path, char16_t* target, uint32_t capacity, uint32_t osFlags) noexcept
{
    (void)osFlags;
    if (path == nullptr || path[0] == 0 || target == nullptr || capacity == 0) return false;
    const uint32_t pathLength = SafeWideLength(path);
    // A path cut to the working buffer would name something else.
    if (pathLength >= kPathUnits) return false;
    std::unique_ptr<char16_t[]> current(new (std::nothrow) char16_t[kPathUnits]);
    std::unique_ptr<char16_t[]> next(new (std::nothrow) char16_t[kPathUnits]);
    if (!current || !next) return false;
    std::memcpy(current.get(), path, (pathLength + 1) * sizeof(char16_t));

    for (uint32_t steps = 0;; ++steps) {
        uint32_t kind = 0;
        const uint32_t readError = AbsReadLink(current.get(), next.get(), kPathUnits, &kind);
        if (readError != 0 || next[0] == 0) break;
        uint32_t nextLength = SafeWideLength(next.get());
        if (nextLength >= kPathUnits - 1) return false;  // possibly cut by the read
        if (!IsAbsoluteLinkTarget(next.get())) {
            // A relative target starts in the link's own folder.
            uint32_t folderLength = SafeWideLength(current.get());
            while (folderLength > 0 && !IsAnySeparator(current[folderLength - 1])) --folderLength;
            if (folderLength > 0) {
                if (folderLength + nextLength >= kPathUnits) return false;
                std::memmove(next.get() + folderLength, next.get(), (nextLength + 1) * sizeof(char16_t));
                std::memcpy(next.get(), current.get(), folderLength * sizeof(char16_t));
                nextLength += folderLength;
            }
        }
        if (StrCmpW(next.get(), current.get()) == 0) break;
        if (steps >= kMaxLinkChainSteps) {
            // A chain this long is a cycle: there is no final path.
            SetLastError(ERROR_CANT_RESOLVE_FILENAME);
            return false;
        }
        std::memcpy(current.get(), next.get(), (nextLength + 1) * sizeof(char16_t));
    }
    return StrCopyW(target, current.get(), capacity) != nullptr;
}

bool ResolveLinkChainA(const char* path, char* target, uint32_t capacity, uint32_t osFlags) noexcept
{
    if (path == nullptr || path[0] == 0 || target == nullptr || capacity == 0) return false;
    HeapText wide(NarrowToNewWide(path, -1, osFlags));
    std::unique_ptr<char16_t[]> resolved(new (std::nothrow) char16_t[kPathUnits]);
    if (!wide || !resolved) return false;
    if (!ResolveLinkChainW(wide.get(), resolved.get(), kPathUnits, osFlags)) return false;
    const int32_t needed = WideToNarrow(resolved.get(), -1, nullptr, 0, osFlags);
    if (needed <= 0 || static_cast<uint32_t>(needed) > capacity) return false;
    return WideToNarrow(resolved.get(), -1, target, static_cast<int32_t>(capacity), osFlags) == needed;
}
