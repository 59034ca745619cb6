/*
 * Turns Windows-form paths into Linux paths and holds the drive-letter map they depend on. An
 * entry point checks its pointers, then MapPath picks the path's form by prefix, a helper for that
 * form finds a root (drive folder, share or volume mount point), and ConvertTail and JoinRoot
 * attach the caller's part. Results that are not devices then go through the colon check. The
 * drive map is process-wide state behind one mutex, so drive paths map only after
 * SetDriveLetterMapping has stored a root. The rest is text conversion, path clean-up and copying
 * results out by the Windows size rules.
 */
#include "platform/win32/path_mapping.h"

#include <limits.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/win32/code_pages.h"
#include "platform/win32/last_error.h"
#include "platform/win32/mount_table.h"
#include "platform/win32/volume_api.h"
#include "platform/win32/win_errors.h"

namespace {

// An empty root string marks an unmapped letter, so no separate flag is kept. Index 0 is A: and 25
// is Z:, whichever case the caller used.
struct DriveMap {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    std::string roots[26];
};

DriveMap& Drives()
{
    // Built on first use, so a mapping made from another static initializer finds a constructed
    // map. C++ makes this initialization safe between threads.
    static DriveMap map;
    return map;
}

// Holds the map's mutex for a scope, so early returns and exceptions release it too. The mutex is
// not recursive: code that holds this lock must not call another function here that takes it, such
// as GetDriveLetterRoot.
class DriveMapLock {
public:
    DriveMapLock() noexcept { pthread_mutex_lock(&Drives().lock); }
    ~DriveMapLock() { pthread_mutex_unlock(&Drives().lock); }
    DriveMapLock(const DriveMapLock&) = delete;
    DriveMapLock& operator=(const DriveMapLock&) = delete;
};

bool IsSeparator(char16_t c) noexcept { return c == u'\\' || c == u'/'; }

// Folds A to Z alone and leaves other characters as they are, so matching keywords does not depend
// on the locale.
char16_t AsciiLower(char16_t c) noexcept { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

bool IsLetter(char16_t c) noexcept { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// The result indexes DriveMap::roots, so callers must turn away -1 first. Both 'c' and 'C' give 2.
int LetterIndex(char16_t c) noexcept
{
    if (c >= u'A' && c <= u'Z') return c - u'A';
    if (c >= u'a' && c <= u'z') return c - u'a';
    return -1;
}

// Whether text[0..) starts with the ASCII word, compared without case.
bool StartsWithNoCase(const char16_t* text, size_t length, const char* word) noexcept
{
    const size_t n = std::strlen(word);
    // The text is counted, not NUL-terminated, so the length is checked before any character is
    // read.
    if (length < n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (AsciiLower(text[i]) != AsciiLower(static_cast<char16_t>(static_cast<unsigned char>(word[i])))) {
            return false;
        }
    }
    return true;
}

// Compares exactly, with case and slash direction. The prefix ends at its NUL while the text ends
// at length, so a text shorter than the prefix answers false without reading past its end.
bool StartsWith(const char16_t* text, size_t length, const char16_t* prefix) noexcept
{
    size_t i = 0;
    for (; prefix[i] != 0; ++i) {
        if (i >= length || text[i] != prefix[i]) return false;
    }
    return true;
}

// Native NT object paths: "\??\", and a single "\" followed by one of the
// object-directory names.
bool IsNativeNtPath(const char16_t* p, size_t length) noexcept
{
    if (StartsWith(p, length, u"\\??\\")) return true;
    // A second backslash means a UNC, "\\?\" or "\\.\" path, which MapPathForms sorts out itself.
    // A leading "/" is not matched either, so "/Device/x" stays an ordinary POSIX path.
    if (length < 2 || p[0] != u'\\' || p[1] == u'\\') return false;
    static const char* const kObjectDirectories[] = {"Device",     "GLOBAL??",         "DosDevices",
                                                     "SystemRoot", "BaseNamedObjects", "ArcName"};
    for (const char* name : kObjectDirectories) {
        const size_t n = std::strlen(name);
        // The name must fill its whole component: "\Device" and "\Device\x" match, but
        // "\Devices\x" does not, because p[7] is 's'. The length test comes first, so p[n + 1] is
        // read only when it lies inside the text.
        if (StartsWithNoCase(p + 1, length - 1, name) && (length == n + 1 || p[n + 1] == u'\\')) return true;
    }
    return false;
}

// Converts the caller's part of a path: separators to "/", UTF-8, no NUL.
DWORD ConvertTail(const char16_t* p, size_t length, std::string* out)
{
    // ASCII, the text of nearly every path, is its own UTF-8: it is
    // written in the same pass that looks at it, and a path with any other
    // character is converted whole below.
    size_t i = 0;
    if (length <= 0x3FFFFFFF) {
        out->resize(length);
        char* written = out->data();
        for (; i < length && p[i] < 0x80 && p[i] != 0; ++i) written[i] = p[i] == u'\\' ? '/' : char(p[i]);
        if (i == length) return ERROR_SUCCESS;
    }
    // Goes on from where the ASCII pass stopped, since what lies before it is known to hold no
    // NUL. A NUL has to be refused because the kernel would end the path there and open a
    // different file.
    for (; i < length; ++i) {
        if (p[i] == 0) {
            out->clear();
            return ERROR_INVALID_NAME;
        }
    }
    std::u16string slashed(p, length);
    for (char16_t& c : slashed) {
        if (c == u'\\') c = u'/';
    }
    if (!Utf16ToUtf8(slashed.data(), slashed.size(), out)) return ERROR_INVALID_NAME;
    return ERROR_SUCCESS;
}

// root + "/" + tail, without doubling the separator.
void JoinRoot(const std::string& root, const std::string& tail, std::string* out)
{
    *out = root;
    // Leading separators of the tail are skipped and one is put back. Root "/mnt/c" with tail
    // "/Users" or "Users" gives "/mnt/c/Users", and root "/" gives "/Users". An empty tail leaves
    // the root as it is, while a tail of "/" keeps one trailing separator.
    size_t skip = 0;
    while (skip < tail.size() && tail[skip] == '/') ++skip;
    if (skip == tail.size()) {
        // Only separators (or nothing) after the root.
        if (!tail.empty() && (out->empty() || out->back() != '/')) out->push_back('/');
        return;
    }
    if (out->empty() || out->back() != '/') out->push_back('/');
    out->append(tail, skip, std::string::npos);
}

// The caller has already checked that p holds a letter and a colon, so p + 2 and length - 2 are in
// range. "C:rest" and "C:\rest" come out the same, as JoinRoot supplies the missing separator; no
// current folder is kept per drive.
DWORD MapDrive(const char16_t* p, size_t length, MappedPath* out)
{
    std::string root;
    if (!GetDriveLetterRoot(p[0], &root)) return ERROR_PATH_NOT_FOUND;
    std::string tail;
    const DWORD error = ConvertTail(p + 2, length - 2, &tail);
    if (error != ERROR_SUCCESS) return error;
    JoinRoot(root, tail, &out->path);
    return ERROR_SUCCESS;
}

// Folds ASCII letters only; bytes of other UTF-8 characters must match exactly, so names that
// differ in the case of an accented letter count as different.
bool EqualNoCaseUtf8(const std::string& a, const std::string& b) noexcept
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char ca = a[i];
        char cb = b[i];
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<char>(ca + 32);
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<char>(cb + 32);
        if (ca != cb) return false;
    }
    return true;
}

// Runs of separators produce no empty components: "//srv/shr/" gives "srv" and "shr". This lets a
// mount source and a UNC tail be compared piece by piece, however each was written.
void SplitComponents(const std::string& text, std::vector<std::string>* parts)
{
    parts->clear();
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == '/' || text[i] == '\\')) ++i;
        const size_t start = i;
        while (i < text.size() && text[i] != '/' && text[i] != '\\') ++i;
        if (i > start) parts->push_back(text.substr(start, i - start));
    }
}

bool IsNetworkFsType(const std::string& type) noexcept { return type == "cifs" || type == "smb3" || type == "smbfs"; }

// "\\server\share\rest" (p starts at the server).
DWORD MapUnc(const char16_t* p, size_t length, MappedPath* out)
{
    std::string tail;
    const DWORD error = ConvertTail(p, length, &tail);
    if (error != ERROR_SUCCESS) return error;
    std::vector<std::string> wanted;
    SplitComponents(tail, &wanted);
    // The count is tested first, which also guarantees that p[0] exists. A further leading
    // separator, as in "\\\srv\shr", means an empty server name; SplitComponents would hide it, so
    // it is looked for in the original text.
    if (wanted.size() < 2 || p[0] == u'\\' || p[0] == u'/') return ERROR_BAD_PATHNAME;

    MountTable table;
    if (LoadMountTable(&table) != ERROR_SUCCESS) return ERROR_BAD_NETPATH;
    const MountEntry* best = nullptr;
    size_t bestCount = 0;
    std::vector<std::string> source;
    for (const MountEntry& entry : table.entries) {
        if (!IsNetworkFsType(entry.fsType)) continue;
        SplitComponents(entry.source, &source);
        // The mount with the most matching components wins. With "//srv/shr" and "//srv/shr/sub"
        // both mounted, "\\srv\shr\sub\x" takes the second with bestCount 3, leaving "/x". On an
        // equal count the later table entry replaces the earlier one.
        if (source.size() < 2 || source.size() > wanted.size() || source.size() < bestCount) continue;
        bool same = true;
        for (size_t i = 0; i < source.size() && same; ++i) same = EqualNoCaseUtf8(source[i], wanted[i]);
        if (same) {
            // Points into table.entries, so the table must stay alive and unchanged until the
            // mount point has been joined below.
            best = &entry;
            bestCount = source.size();
        }
    }
    if (!best) return ERROR_BAD_NETPATH;
    std::string rest;
    for (size_t i = bestCount; i < wanted.size(); ++i) {
        rest.push_back('/');
        rest += wanted[i];
    }
    // SplitComponents drops a final separator, so for a bare share such as "\\srv\shr\" it is
    // restored here, and the result names the mount point with a trailing "/".
    if (rest.empty() && !tail.empty() && tail.back() == '/') rest = "/";
    JoinRoot(best->mountPoint, rest, &out->path);
    return ERROR_SUCCESS;
}

// "Volume{GUID}" and what follows (p starts at "Volume").
DWORD MapVolumeGuid(const char16_t* p, size_t length, MappedPath* out)
{
    size_t close = 6;
    while (close < length && p[close] != u'}') ++close;
    if (close >= length || p[6] != u'{') return ERROR_INVALID_NAME;
    // The GUID is passed on with both braces: p + 6 is the "{" and the count runs through the "}".
    const std::u16string guid(p + 6, close + 1 - 6);
    std::string device;
    if (!FindDeviceByVolumeGuid(guid, &device)) {
        // An unknown volume is a missing file when it is the whole name, but a missing folder on
        // the way when more path follows.
        return close + 1 == length ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }
    if (close + 1 == length) {
        out->path = device;
        // Marks the result as a device, which makes MapPath skip the colon check. With even a
        // single separator after the brace, the code below maps to the mounted file system
        // instead.
        out->isDevice = true;
        return ERROR_SUCCESS;
    }
    if (!IsSeparator(p[close + 1])) return ERROR_INVALID_NAME;
    std::string tail;
    const DWORD error = ConvertTail(p + close + 1, length - close - 1, &tail);
    if (error != ERROR_SUCCESS) return error;
    std::string mountPoint;
    if (!FindMountPointOfDevice(device, &mountPoint)) return ERROR_PATH_NOT_FOUND;
    JoinRoot(mountPoint, tail, &out->path);
    return ERROR_SUCCESS;
}

// What follows "\\.\".
DWORD MapDeviceName(const char16_t* p, size_t length, MappedPath* out)
{
    out->isDevice = true;
    // The prefix is 13 characters long and at least one digit must follow. The bare word falls
    // through to ERROR_NOT_SUPPORTED.
    if (StartsWithNoCase(p, length, "PhysicalDrive") && length > 13) {
        DWORD index = 0;
        for (size_t i = 13; i < length; ++i) {
            // The limit is tested before the multiplication, so index can reach at most 100000 *
            // 10 + 9 = 1000009 and never wraps a DWORD. A name with more digits is reported as a
            // missing drive.
            if (p[i] < u'0' || p[i] > u'9' || index > 100000) return ERROR_FILE_NOT_FOUND;
            index = index * 10 + static_cast<DWORD>(p[i] - u'0');
        }
        if (!GetPhysicalDrivePath(index, &out->path)) return ERROR_FILE_NOT_FOUND;
        out->readOnly = true;
        return ERROR_SUCCESS;
    }
    std::string mountPoint;
    // Matches exactly two characters, so "\\.\C:" names the device while "\\.\C:\" is not
    // supported.
    if (length == 2 && IsLetter(p[0]) && p[1] == u':') {
        if (!GetDriveLetterRoot(p[0], &mountPoint)) return ERROR_FILE_NOT_FOUND;
    } else if (length > 0 && IsSeparator(p[0])) {
        std::string tail;
        const DWORD error = ConvertTail(p, length, &tail);
        if (error != ERROR_SUCCESS) return error;
        mountPoint = NormalizePosixPath(tail, false);
    } else {
        return ERROR_NOT_SUPPORTED;
    }
    std::string canonical;
    // Links in the drive root or the given folder are resolved first, because the device is looked
    // up by the mount point's canonical path.
    if (CanonicalizeExistingPrefix(mountPoint, &canonical) != ERROR_SUCCESS) return ERROR_FILE_NOT_FOUND;
    if (!FindDeviceOfMountPoint(canonical, &out->path)) return ERROR_FILE_NOT_FOUND;
    return ERROR_SUCCESS;
}

// A colon may stand only in a component that already exists. "name:stream"
// of a named stream must not quietly become a new file of that name, but a
// folder that holds a colon (a legal Linux name character: a target the
// user chose, an image file's folder) is used as it is.
DWORD RefuseNewColonComponents(const std::string& path)
{
    if (path.find(':') == std::string::npos) return ERROR_SUCCESS;
    size_t end = 0;
    for (size_t start = 0; start < path.size(); start = end + 1) {
        end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (std::memchr(path.data() + start, ':', end - start) == nullptr) continue;
        struct stat st;
        // Tests the path up to and including this component: for "/a/b:c/d" that is "/a/b:c".
        // lstat does not follow links, so a dangling link still counts as existing. Any lstat
        // failure, not just a missing name, refuses the path.
        if (lstat(path.substr(0, end).c_str(), &st) != 0) return ERROR_INVALID_NAME;
    }
    return ERROR_SUCCESS;
}

// The order of the tests matters. "\\?\" and "\\.\" also begin with two backslashes, so they must
// be recognised before the plain UNC test, which would otherwise take "?" or "." for a server
// name.
DWORD MapPathForms(const char16_t* p, size_t length, MappedPath* out)
{
    // All three fields are reset, so a MappedPath used again carries no flag over from an earlier
    // call.
    out->path.clear();
    out->isDevice = false;
    out->readOnly = false;
    if (length == 0) return ERROR_PATH_NOT_FOUND;
    if (IsNativeNtPath(p, length)) return ERROR_NOT_SUPPORTED;

    if (StartsWith(p, length, u"\\\\?\\")) {
        // After the prefix is stripped, "C:\x" falls through to the drive test below and any other
        // text to the final ConvertTail. The longer keywords must be tried here, before that
        // fall-through.
        p += 4;
        length -= 4;
        if (StartsWithNoCase(p, length, "UNC\\")) return MapUnc(p + 4, length - 4, out);
        if (StartsWithNoCase(p, length, "Volume{")) return MapVolumeGuid(p, length, out);
        if (StartsWithNoCase(p, length, "GLOBALROOT")) return ERROR_NOT_SUPPORTED;
        if (length == 0) return ERROR_PATH_NOT_FOUND;
    } else if (StartsWith(p, length, u"\\\\.\\")) {
        return MapDeviceName(p + 4, length - 4, out);
    } else if (length >= 2 && p[0] == u'\\' && p[1] == u'\\') {
        return MapUnc(p + 2, length - 2, out);
    }
    if (length >= 2 && IsLetter(p[0]) && p[1] == u':') return MapDrive(p, length, out);
    return ConvertTail(p, length, &out->path);
}

DWORD MapPath(const char16_t* p, size_t length, MappedPath* out)
{
    const DWORD error = MapPathForms(p, length, out);
    // Device names are not checked for colons; their paths come from device lookups, not from the
    // caller's file name.
    if (error != ERROR_SUCCESS || out->isDevice) return error;
    return RefuseNewColonComponents(out->path);
}

}  // namespace

DWORD MapWindowsPathN(const char16_t* path, size_t length, MappedPath* out) noexcept
{
    if (!path || !out) return ERROR_INVALID_PARAMETER;
    try {
        return MapPath(path, length, out);
    } catch (...) {
        // The helpers allocate and may throw, and an exception leaving a noexcept function would
        // end the process, so it becomes an error code here. The last-error value is not set by
        // this function; the code is returned instead.
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

DWORD MapWindowsPath(const char16_t* path, MappedPath* out) noexcept
{
    if (!path || !out) return ERROR_INVALID_PARAMETER;
    size_t length = 0;
    while (path[length] != 0) ++length;
    return MapWindowsPathN(path, length, out);
}

DWORD MapWindowsPathA(const char* path, MappedPath* out) noexcept
{
    if (!path || !out) return ERROR_INVALID_PARAMETER;
    try {
        std::u16string wide;
        // Widening first lets narrow paths follow exactly the same rules as UTF-16 ones. Empty
        // text converts successfully and is then answered with ERROR_PATH_NOT_FOUND by
        // MapPathForms.
        if (!AnsiToUtf16(path, &wide)) return ERROR_INVALID_NAME;
        return MapPath(wide.data(), wide.size(), out);
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

BOOL SetDriveLetterMapping(char16_t letter, const char* posixRoot) noexcept
{
    const int index = LetterIndex(letter);
    if (index < 0 || (posixRoot && posixRoot[0] != 0 && posixRoot[0] != '/')) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    try {
        // The string is built and trimmed before the lock is taken, so the mutex is held just for
        // the move. "/mnt/c//" is stored as "/mnt/c", while "/" keeps its one character; trimming
        // it to empty would unmap the letter.
        std::string root = posixRoot ? posixRoot : "";
        while (root.size() > 1 && root.back() == '/') root.pop_back();
        DriveMapLock lock;
        Drives().roots[index] = std::move(root);
        return TRUE;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

void ClearDriveLetterMappings() noexcept
{
    // One lock covers the whole loop, so other threads see either the old map or an empty one.
    // Paths mapped earlier are plain strings and do not change.
    DriveMapLock lock;
    for (std::string& root : Drives().roots) root.clear();
}

DWORD GetMappedDriveMask() noexcept
{
    DriveMapLock lock;
    DWORD mask = 0;
    for (int i = 0; i < 26; ++i) {
        // With A: and C: mapped the mask is 1 + 4 = 5.
        if (!Drives().roots[i].empty()) mask |= 1u << i;
    }
    return mask;
}

bool GetDriveLetterRoot(char16_t letter, std::string* root)
{
    const int index = LetterIndex(letter);
    if (index < 0) return false;
    // The root is copied out while the lock is held, since another thread may replace the stored
    // string as soon as it is released. On false the caller's string is left untouched.
    DriveMapLock lock;
    if (Drives().roots[index].empty()) return false;
    *root = Drives().roots[index];
    return true;
}

bool Utf16ToUtf8(const char16_t* text, size_t length, std::string* out)
{
    out->clear();
    if (length == 0) return true;
    // Keeps the casts to int below in range. The same bound guards the other conversions.
    if (length > 0x3FFFFFFF) return false;
    // ASCII, the text of nearly every path, is its own UTF-8.
    size_t ascii = 0;
    while (ascii < length && text[ascii] < 0x80) ++ascii;
    if (ascii == length) {
        out->assign(text, text + length);
        return true;
    }
    // The first call, with no buffer, measures; the second fills exactly that size.
    // WC_ERR_INVALID_CHARS makes a lone surrogate fail instead of turning into a replacement
    // character, which could name a different file.
    const int needed = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(length), nullptr, 0,
                                           nullptr, nullptr);
    if (needed <= 0) return false;
    out->resize(static_cast<size_t>(needed));
    const int written = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(length), out->data(),
                                            needed, nullptr, nullptr);
    if (written != needed) {
        out->clear();
        return false;
    }
    return true;
}

bool Utf8ToUtf16(const std::string& text, std::u16string* out)
{
    out->clear();
    // Empty text is answered before the conversion call, because a size of 0 from that call is
    // taken as failure below.
    if (text.empty()) return true;
    if (text.size() > 0x3FFFFFFF) return false;
    const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (needed <= 0) return false;
    out->resize(static_cast<size_t>(needed));
    const int written =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out->data(), needed);
    if (written != needed) {
        out->clear();
        return false;
    }
    return true;
}

bool AnsiToUtf16(const char* text, std::u16string* out)
{
    out->clear();
    const size_t length = std::strlen(text);
    if (length == 0) return true;
    if (length > 0x3FFFFFFF) return false;
    // The explicit length leaves the terminator out, so the resulting string does not end in an
    // extra NUL.
    const int needed = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
    if (needed <= 0) return false;
    out->resize(static_cast<size_t>(needed));
    return MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), out->data(), needed) == needed;
}

bool Utf16ToAnsi(const std::u16string& text, std::string* out)
{
    out->clear();
    if (text.empty()) return true;
    if (text.size() > 0x3FFFFFFF) return false;
    const int count = static_cast<int>(text.size());
    const int needed = WideCharToMultiByte(CP_ACP, 0, text.data(), count, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return false;
    out->resize(static_cast<size_t>(needed));
    return WideCharToMultiByte(CP_ACP, 0, text.data(), count, out->data(), needed, nullptr, nullptr) == needed;
}

// Works on the text alone and never looks at the disk, so "/a/link/.." becomes "/a" even where
// link points elsewhere. "/a/./b/../c/" gives "/a/c/" with keepTrailing and "/a/c" without. The
// result starts with "/" whatever the input, so a relative path must get its folder in front
// first.
std::string NormalizePosixPath(const std::string& absolutePath, bool keepTrailing)
{
    std::vector<std::string> parts;
    std::vector<std::string> kept;
    SplitComponents(absolutePath, &parts);
    for (std::string& part : parts) {
        if (part == ".") continue;
        if (part == "..") {
            // At the root there is nothing to take away, so "/../x" becomes "/x".
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(std::move(part));
    }
    std::string out;
    for (const std::string& part : kept) {
        out.push_back('/');
        out += part;
    }
    // Returned before the trailing separator is considered, so the root never becomes "//".
    if (out.empty()) return "/";
    if (keepTrailing && !absolutePath.empty() && absolutePath.back() == '/') out.push_back('/');
    return out;
}

DWORD MakeAbsolutePosixPath(const std::string& path, std::string* out) noexcept
{
    try {
        if (!path.empty() && path[0] == '/') {
            *out = NormalizePosixPath(path, true);
            return ERROR_SUCCESS;
        }
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof(cwd))) return SetLastErrorFromErrno();
        *out = NormalizePosixPath(std::string(cwd) + "/" + path, true);
        return ERROR_SUCCESS;
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

// Moves components from the end of head to the front of rest until realpath accepts head. If
// "/mnt/link" points to "/data" and "new" does not exist, "/mnt/link/new/f" is tried, then
// "/mnt/link/new", then "/mnt/link", and the answer is "/data/new/f". ".." is already removed
// lexically before any link is resolved.
DWORD CanonicalizeExistingPrefix(const std::string& absolutePath, std::string* out) noexcept
{
    try {
        std::string absolute;
        const DWORD error = MakeAbsolutePosixPath(absolutePath, &absolute);
        if (error != ERROR_SUCCESS) return error;
        while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
        std::string head = absolute;
        std::string rest;
        for (;;) {
            char resolved[PATH_MAX];
            if (realpath(head.c_str(), resolved)) {
                std::string result = resolved;
                if (!rest.empty()) {
                    // realpath ends in a separator only for "/", and a second one must not be
                    // added there.
                    if (result.back() != '/') result.push_back('/');
                    result += rest;
                }
                *out = std::move(result);
                return ERROR_SUCCESS;
            }
            // Ends the loop: each round shortens head, and above the root there is nothing left to
            // try.
            if (head == "/") return SetLastErrorFromErrno();
            const size_t slash = head.rfind('/');
            const std::string last = head.substr(slash + 1);
            rest = rest.empty() ? last : last + "/" + rest;
            // A slash at position 0 means the parent is the root; the substring would be empty,
            // which realpath refuses.
            head = slash == 0 ? "/" : head.substr(0, slash);
        }
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

DWORD CopyPathOutW(const std::u16string& text, char16_t* buffer, DWORD size) noexcept
{
    const size_t length = text.size();
    // length + 1 would not fit a DWORD, so 0 reports the failure.
    if (length >= 0xFFFFFFFFu) return 0;
    // Counts are UTF-16 units, not bytes. For "abc" a size of 3 returns 4 and writes nothing; a
    // size of 4 writes the text and returns 3. A result below size therefore means the text was
    // copied.
    if (!buffer || size <= length) return static_cast<DWORD>(length + 1);
    std::memcpy(buffer, text.data(), length * sizeof(char16_t));
    buffer[length] = 0;
    return static_cast<DWORD>(length);
}

// The same contract as CopyPathOutW, counted in bytes, so a character that takes several bytes
// uses up several places of size.
DWORD CopyPathOutA(const std::string& text, char* buffer, DWORD size) noexcept
{
    const size_t length = text.size();
    if (length >= 0xFFFFFFFFu) return 0;
    if (!buffer || size <= length) return static_cast<DWORD>(length + 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = 0;
    return static_cast<DWORD>(length);
}
