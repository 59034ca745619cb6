#include "engine/drives/volume_list.h"

#include "engine/drives/nt_api_holders.h"

#include <cstdlib>
#include <new>

#include "engine/io/abs_file.h"
#include "engine/io/abs_os_api.h"
#include "engine/runtime/log_dispatcher.h"
#include "engine/runtime/log_format.h"
#include "engine/runtime/message_texts.h"
#include "engine/runtime/trace_flags.h"
#include "platform/win32/block_device_pass.h"
#include "platform/win32/block_devices.h"
#include "platform/win32/handle.h"
#include "platform/win32/volume_api.h"

namespace {

constexpr uint32_t kSkippedMountPointText = 45834;
constexpr uint32_t kTraceKind = 0x121;
constexpr uint32_t kSkippedKind = 0x422;

uint32_t TextLength(const char16_t* text) noexcept
{
    uint32_t n = 0;
    if (text)
        while (text[n] != 0) ++n;
    return n;
}

// Copies at most capacity - 1 characters and terminates.
void CopyText(char16_t* target, const char16_t* source, uint32_t length, uint32_t capacity = kVolumeNameChars) noexcept
{
    if (length >= capacity) length = capacity - 1;
    for (uint32_t i = 0; i < length; ++i) target[i] = source[i];
    target[length] = 0;
}

void CopyText(char16_t* target, const char16_t* source) noexcept { CopyText(target, source, TextLength(source)); }

char16_t LowerAscii(char16_t c) noexcept { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool SameNoCase(const char16_t* a, const char16_t* b, uint32_t n) noexcept
{
    for (uint32_t i = 0; i < n; ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

bool Same(const char16_t* a, const char16_t* b, uint32_t n) noexcept
{
    for (uint32_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

bool EqualNoCase(const char16_t* a, const char16_t* b) noexcept
{
    const uint32_t n = TextLength(a);
    return n == TextLength(b) && SameNoCase(a, b, n);
}

bool IsSeparator(char16_t c) noexcept { return c == u'/' || c == u'\\'; }

// POSIX paths name folders by case; the Windows forms (drive roots, volume
// names) do not.
bool ComparesByCase(const char16_t* path) noexcept { return path[0] == u'/'; }

bool SamePathText(const char16_t* a, const char16_t* b, uint32_t n) noexcept
{
    return ComparesByCase(a) || ComparesByCase(b) ? Same(a, b, n) : SameNoCase(a, b, n);
}

bool IsDriveRoot(const char16_t* path, uint32_t length) noexcept
{
    const char16_t c = LowerAscii(path[0]);
    return length == 3 && c >= u'a' && c <= u'z' && path[1] == u':' && path[2] == u'\\';
}

// Length of the part of `path` that the mount point `item` covers: the item
// without its trailing separator must be the path or a folder above it.
// 0 when it does not cover the path.
uint32_t CoveredLength(const char16_t* item, uint32_t itemLength, const char16_t* path, uint32_t pathLength) noexcept
{
    if (itemLength == 0) return 0;
    uint32_t core = itemLength;
    if (IsSeparator(item[core - 1])) --core;
    if (core > pathLength || !SamePathText(item, path, core)) return 0;
    if (core != pathLength && !IsSeparator(path[core])) return 0;
    return itemLength;
}

// The rest of a path below a mount point it lies in, without a leading
// separator.
const char16_t* RestBelow(const char16_t* item, uint32_t itemLength, const char16_t* path, uint32_t pathLength) noexcept
{
    uint32_t core = itemLength;
    if (core != 0 && IsSeparator(item[core - 1])) --core;
    if (core < pathLength && IsSeparator(path[core])) ++core;
    return path + (core < pathLength ? core : pathLength);
}

bool AppendItem(CWideCharArray* list, const char16_t* text, uint32_t length) noexcept
{
    static const char16_t kZero = 0;
    const uint32_t at = list->GetCount();
    if (!list->InsertAt(text, at, length)) return false;
    if (!list->AppendChar(&kZero)) {
        list->RemoveAt(at, length);
        return false;
    }
    return true;
}

bool InsertItemFront(CWideCharArray* list, const char16_t* text, uint32_t length) noexcept
{
    if (!list->InsertGap(0, length + 1)) return false;
    char16_t* data = list->ItemAt(0);
    for (uint32_t i = 0; i < length; ++i) data[i] = text[i];
    data[length] = 0;
    return true;
}

MountPointRef FirstItem(const CAWNTVolume* record) noexcept
{
    MountPointRef first;
    ForEachMultiStringItem(record->mountPoints, [&](const char16_t* item, uint32_t length) {
        if (!first.text) first = {item, length};
    });
    return first;
}

bool IsListedDriveType(int32_t type) noexcept
{
    return type == DRIVE_REMOVABLE || type == DRIVE_FIXED || type == DRIVE_CDROM || type == DRIVE_RAMDISK;
}

// ---- Pattern matcher ---------------------------------------------------------------

bool InClass(char16_t c, uint32_t code) noexcept
{
    bool in = false;
    switch (code & 7) {
    case 1:
        in = true;
        break;
    case 2:
        in = c == u'\t' || c == u'\n' || c == u'\r' || c == u' ';
        break;
    case 3:
        in = c >= u'0' && c <= u'9';
        break;
    case 4:
        in = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        break;
    default:
        break;
    }
    return (code & 8) != 0 ? !in : in;
}

bool IsClassCode(char16_t p) noexcept
{
    if (p >= 32) return false;
    const uint32_t cls = p & 7;
    return cls >= 1 && cls <= 4;
}

bool MatchFrom(const char16_t* text, uint32_t textLength, uint32_t pos, const char16_t* pattern, uint32_t patternLength,
               uint32_t pi, CADynArray<PatternCapture>* captures) noexcept
{
    if (pi == patternLength) return true;
    const char16_t p = pattern[pi];
    if (!IsClassCode(p)) {
        if (pos >= textLength || text[pos] != p) return false;
        return MatchFrom(text, textLength, pos + 1, pattern, patternLength, pi + 1, captures);
    }
    const bool capture = (p & 0x10) != 0;
    if (pi + 1 == patternLength) {
        uint32_t end = pos;
        while (end < textLength && InClass(text[end], p)) ++end;
        if (end == pos) return false;
        if (capture && captures) return captures->Append(PatternCapture{pos, end - pos});
        return true;
    }
    for (uint32_t end = pos + 1; end <= textLength && InClass(text[end - 1], p); ++end) {
        const uint32_t mark = captures ? captures->Count() : 0;
        if (capture && captures && !captures->Append(PatternCapture{pos, end - pos})) return false;
        if (MatchFrom(text, textLength, end, pattern, patternLength, pi + 1, captures)) return true;
        if (captures) captures->RemoveItems(mark, captures->Count() - mark);
    }
    return false;
}

// Swap-table lines: the file name (blanks written "\040"), its type, size
// and used size.
const char16_t kSwapLinePattern[] = {0x1A, 0x02, 0x1A, 0x02, 0x03, 0x02, 0x03, 0};

// Decodes the kernel's octal escapes of a name in place.
void DecodeOctalEscapes(char16_t* text) noexcept
{
    uint32_t out = 0;
    for (uint32_t i = 0; text[i] != 0; ++i) {
        if (text[i] == u'\\' && text[i + 1] >= u'0' && text[i + 1] <= u'3' && text[i + 2] >= u'0' &&
            text[i + 2] <= u'7' && text[i + 3] >= u'0' && text[i + 3] <= u'7') {
            text[out++] =
                static_cast<char16_t>((text[i + 1] - u'0') * 64 + (text[i + 2] - u'0') * 8 + (text[i + 3] - u'0'));
            i += 3;
        } else {
            text[out++] = text[i];
        }
    }
    text[out] = 0;
}

}  // namespace

bool MatchPattern(const char16_t* text, const char16_t* pattern, CADynArray<PatternCapture>* captures) noexcept
{
    const uint32_t patternLength = TextLength(pattern);
    if (patternLength == 0) return true;
    const uint32_t textLength = TextLength(text);
    if (textLength == 0 || textLength < patternLength) return false;
    const uint32_t mark = captures ? captures->Count() : 0;
    if (MatchFrom(text, textLength, 0, pattern, patternLength, 0, captures)) return true;
    if (captures) captures->RemoveItems(mark, captures->Count() - mark);
    return false;
}

MountPointRef FindMountPoint(const CAWNTVolume* record, uint32_t mode, const char16_t* path) noexcept
{
    MountPointRef found;
    if (!record || !path) return found;
    const uint32_t pathLength = TextLength(path);
    ForEachMultiStringItem(record->mountPoints, [&](const char16_t* item, uint32_t length) {
        if (mode == 0) {
            if (!found.text && length == pathLength && SamePathText(item, path, length)) found = {item, length};
        } else if (mode == 1) {
            if (length > found.length && CoveredLength(item, length, path, pathLength) != 0) found = {item, length};
        }
    });
    return found;
}

bool AddMountPointToRecord(CAWNTVolume* record, const char16_t* path) noexcept
{
    if (!record || !path || path[0] == 0) return false;
    if (FindMountPoint(record, 0, path).text) return true;
    const uint32_t length = TextLength(path);
    if (IsDriveRoot(path, length)) {
        record->hasDriveLetter = 1;
        return InsertItemFront(&record->mountPoints, path, length);
    }
    return AppendItem(&record->mountPoints, path, length);
}

// ---- CAWNTVolumes -----------------------------------------------------------------

CAWNTVolumes::CAWNTVolumes(uint32_t flags) noexcept : m_flags(flags) { Build(); }

CAWNTVolumes::CAWNTVolumes(uint32_t flags, DeferBuild) noexcept : m_flags(flags) {}

CAWNTVolumes::~CAWNTVolumes()
{
    for (CAWNTVolume* record : m_volumes) delete record;
    m_volumes.Free();
}

void CAWNTVolumes::Trace(const char16_t*) noexcept {}
void CAWNTVolumes::Trace1(const char16_t*, const CAFmtArg&) noexcept {}
void CAWNTVolumes::Warn2(const char16_t*, const CAFmtArg&, const CAFmtArg&) noexcept {}
void CAWNTVolumes::MountPointSkipped(const char16_t*, const char16_t*) noexcept {}

CAWNTVolume* CAWNTVolumes::AppendRecord() noexcept
{
    CAWNTVolume* record = new (std::nothrow) CAWNTVolume();
    if (!record) return nullptr;
    if (!m_volumes.Append(record)) {
        delete record;
        return nullptr;
    }
    return record;
}

void CAWNTVolumes::RemoveRecord(uint32_t index) noexcept
{
    delete m_volumes[index];
    m_volumes.RemoveItems(index, 1);
}

void CAWNTVolumes::Build() noexcept
{
    // Every step below asks about the devices again (the device of each
    // volume, its label, its mount points): one pass reads each device once
    // and lists the volumes as the devices were when it began.
    BlockDevicePass pass;
    EnumerateSystemVolumes();
    EnumerateLogicalDrives();
    while (ScanFurtherMountPoints() != 0) {
    }
    for (uint32_t i = 0; i < m_volumes.Count(); ++i) ResolveNames(m_volumes[i]);
    if (m_flags & kVolListNativeVolumes) AddNativeVolumes();
    RemoveInvalidMountPoints();
    RemoveSubstDrives();
    if (m_flags & kVolListPageFiles) DetectPageFiles();
}

void CAWNTVolumes::EnumerateSystemVolumes() noexcept
{
    Trace(u"NtVolumes: begin of enumeration of system volumes");
    char16_t name[kVolumeNameChars] = {};
    // Without the volume functions the list is built from drive letters.
    CW2KVolumeApi& api = CW2KVolumeApi::Instance();
    CWXPVolumeApi& paths = CWXPVolumeApi::Instance();
    HANDLE search = api.IsValid() ? api.FindFirstVolumeW(name, kVolumeNameChars) : INVALID_HANDLE_VALUE;
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (name[0] == 0) continue;  // nothing to record; the search goes on
            CAWNTVolume* record = AppendRecord();
            if (!record) break;
            CopyText(record->volumeName, name);
            char16_t pathList[kVolumeNameChars] = {};
            DWORD needed = 0;
            if (paths.IsValid() && paths.GetVolumePathNamesForVolumeNameW(name, pathList, kVolumeNameChars, &needed) &&
                needed <= kVolumeNameChars) {
                uint32_t start = 0;
                while (start < needed && pathList[start] != 0) {
                    const char16_t* item = pathList + start;
                    const uint32_t length = TextLength(item);
                    AddMountPointToRecord(record, item);
                    // The drive type is that of the last mount point added,
                    // so that volumes known by folder alone have one too.
                    record->driveType = static_cast<int32_t>(GetDriveTypeW(item));
                    start += length + 1;
                }
            }
            for (char16_t& c : name) c = 0;
        } while (api.FindNextVolumeW(search, name, kVolumeNameChars));
        api.FindVolumeClose(search);
    }
    Trace(u"NtVolumes: end of enumeration of system volumes");
}

void CAWNTVolumes::EnumerateLogicalDrives() noexcept
{
    Trace(u"NtVolumes: begin of enumeration of logical drives");
    const DWORD mask = GetLogicalDrives();
    for (uint32_t i = 0; i < 26; ++i) {
        if ((mask & (1u << i)) == 0) continue;
        const char16_t root[4] = {static_cast<char16_t>(u'A' + i), u':', u'\\', 0};
        AddMountPoint(root);
    }
    Trace(u"NtVolumes: end of enumeration of logical drives");
}

void CAWNTVolumes::AddMountPoint(const char16_t* path) noexcept
{
    if (!path || path[0] == 0) return;
    CAFmtArg pathArg;
    pathArg.SetWStr(path, 0, 0, 0);
    Trace1(u"NtVolumes: adding mount point %1", pathArg);
    const bool root = IsDriveRoot(path, TextLength(path));
    char16_t name[kVolumeNameChars] = {};
    bool named = false;
    {
        ScopedErrorModeSuppress quiet;
        CW2KVolumeApi& api = CW2KVolumeApi::Instance();
        named = api.IsValid() && api.GetVolumeNameForVolumeMountPointW(path, name, kVolumeNameChars) && name[0] != 0;
    }
    if (!named) {
        name[0] = 0;
        for (CAWNTVolume* record : m_volumes) {
            if (FindMountPoint(record, 0, path).text) {
                CopyText(name, record->volumeName);
                break;
            }
        }
        named = name[0] != 0;
    }
    const int32_t driveType = static_cast<int32_t>(GetDriveTypeW(path));
    if (!root && !named) {
        MountPointSkipped(path, u"");
        return;
    }
    if (!named && !IsListedDriveType(driveType) && (m_flags & kVolListKeepUntypedLetters) == 0) return;
    CAWNTVolume* record = nullptr;
    if (named) {
        for (CAWNTVolume* candidate : m_volumes) {
            if (EqualNoCase(candidate->volumeName, name)) {
                record = candidate;
                break;
            }
        }
        if (!record) {
            record = AppendRecord();
            if (!record) return;
            CopyText(record->volumeName, name);
            record->addedByMountPoint = 1;
        }
    } else {
        record = AppendRecord();
        if (!record) return;
    }
    record->driveType = driveType;
    AddMountPointToRecord(record, path);
}

uint32_t CAWNTVolumes::ScanFurtherMountPoints() noexcept
{
    Trace(u"NtVolumes: begin of scan for additional mount points");
    uint32_t found = 0;
    CW2KVolumeApi& api = CW2KVolumeApi::Instance();
    for (uint32_t i = 0; api.IsValid() && i < m_volumes.Count(); ++i) {
        CAWNTVolume* record = m_volumes[i];
        if (record->scanned || record->volumeName[0] == 0) continue;
        const MountPointRef first = FirstItem(record);
        if (!first.text) continue;
        if (record->driveType != DRIVE_FIXED && record->driveType != DRIVE_RAMDISK &&
            (m_flags & kVolListScanAllDriveTypes) == 0) {
            continue;
        }
        record->scanned = 1;
        if (first.length + 1 >= kVolumeNameChars) continue;
        char16_t path[kVolumeNameChars] = {};
        CopyText(path, first.text, first.length);
        char16_t volumeName[kVolumeNameChars];
        CopyText(volumeName, record->volumeName);  // records may move while mount points are added
        ScopedErrorModeSuppress quiet;
        char16_t* tail = path + first.length;
        const DWORD room = kVolumeNameChars - first.length;
        HANDLE search = api.FindFirstVolumeMountPointW(volumeName, tail, room);
        if (search == INVALID_HANDLE_VALUE) continue;
        do {
            if (tail[0] != 0) {
                ++found;
                AddMountPoint(path);
            }
            for (DWORD k = 0; k < room; ++k) tail[k] = 0;
        } while (api.FindNextVolumeMountPointW(search, tail, room));
        api.FindVolumeMountPointClose(search);
    }
    CAFmtArg countArg;
    countArg.SetInt(static_cast<int32_t>(found), 0, 0);
    Trace1(u"NtVolumes: end of scan for additional mount points, %1 new mount point have been found", countArg);
    return found;
}

void CAWNTVolumes::ResolveNames(CAWNTVolume* record) noexcept
{
    if (!record) return;
    if (record->volumeName[0] != 0 || !IsListedDriveType(record->driveType)) {
        uint32_t length = TextLength(record->volumeName);
        if (length != 0 && record->volumeName[length - 1] == u'\\') --length;
        CopyText(record->win32DeviceName, record->volumeName, length);
    } else {
        const MountPointRef first = FirstItem(record);
        record->win32DeviceName[0] = 0;
        if (first.text) {
            char16_t name[kVolumeNameChars] = {u'\\', u'\\', u'.', u'\\'};
            CopyText(name + 4, first.text, first.length, kVolumeNameChars - 4);
            if (name[5] == u':') {
                name[6] = 0;
                CopyText(record->win32DeviceName, name);
            }
        }
    }
    if (record->win32DeviceName[0] == 0) return;
    // The NT form "\??\name" names the link whose target is the device; the
    // platform answers the link's target for the name after the prefix.
    char16_t target[kVolumeNameChars + 2] = {};
    const uint32_t length = TextLength(record->win32DeviceName);
    if (length > 4 && QueryDosDeviceW(record->win32DeviceName + 4, target, kVolumeNameChars + 2) != 0)
        CopyText(record->ntDeviceName, target);
    else
        record->ntDeviceName[0] = 0;
    if (record->ntDeviceName[0] != 0 && !GetBlockDeviceLabelW(record->ntDeviceName, record->label, kVolumeNameChars))
        record->label[0] = 0;
}

void CAWNTVolumes::AddNativeVolumes() noexcept
{
    Trace(u"NtVolumes: begin of enumeration of native volumes");
    char16_t device[kVolumeNameChars] = {};
    HANDLE search = FindFirstBlockVolumeW(device, kVolumeNameChars);
    if (search == INVALID_HANDLE_VALUE && GetLastError() != ERROR_NO_MORE_FILES) return;
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (device[0] == 0) continue;
            bool known = false;
            for (const CAWNTVolume* record : m_volumes) {
                if (TextLength(record->ntDeviceName) == TextLength(device) &&
                    SamePathText(record->ntDeviceName, device, TextLength(device))) {
                    known = true;
                    break;
                }
            }
            if (!known) {
                CAWNTVolume* record = AppendRecord();
                if (!record) break;
                CopyText(record->ntDeviceName, device);
            }
            for (char16_t& c : device) c = 0;
        } while (FindNextBlockVolumeW(search, device, kVolumeNameChars));
        FindBlockVolumeClose(search);
    }
    Trace(u"NtVolumes: end of enumeration of native volumes");
}

void CAWNTVolumes::RemoveInvalidMountPoints() noexcept
{
    Trace(u"NtVolumes: removing invalid mount points: begin");
    uint32_t i = 0;
    while (i < m_volumes.Count()) {
        CAWNTVolume* record = m_volumes[i];
        if (!record->addedByMountPoint) {
            ++i;
            continue;
        }
        const MountPointRef first = FirstItem(record);
        CAWNTVolume* same = nullptr;
        if (record->ntDeviceName[0] != 0) {
            for (uint32_t j = 0; j < m_volumes.Count(); ++j) {
                if (j != i && EqualNoCase(m_volumes[j]->ntDeviceName, record->ntDeviceName)) {
                    same = m_volumes[j];
                    break;
                }
            }
        }
        if (same) {
            if (first.text) {
                char16_t path[kVolumeNameChars];
                CopyText(path, first.text, first.length);
                AddMountPointToRecord(same, path);
            }
            RemoveRecord(i);
            continue;
        }
        if (record->hasDriveLetter || record->ntDeviceName[0] != 0) {
            if (first.text) {
                CAFmtArg nameArg;
                CAFmtArg pointArg;
                nameArg.SetWStr(record->volumeName, 0, 0, 0);
                pointArg.SetWStr(first.text, 0, 0, 0);
                pointArg.length = static_cast<int32_t>(first.length);
                Warn2(u"Removing invalid volume name %1 for mount-point %2, using non-volume access", nameArg,
                      pointArg);
            }
            record->volumeName[0] = 0;
            ResolveNames(record);
            ++i;
            continue;
        }
        if (first.text) {
            char16_t path[kVolumeNameChars];
            CopyText(path, first.text, first.length);
            MountPointSkipped(path, record->volumeName);
        }
        RemoveRecord(i);
    }
    Trace(u"NtVolumes: removing invalid mount points: end");
}

void CAWNTVolumes::RemoveSubstDrives() noexcept
{
    Trace(u"NtVolumes: removing subst disks: begin");
    uint32_t i = 0;
    while (i < m_volumes.Count()) {
        CAWNTVolume* record = m_volumes[i];
        const char16_t* nt = record->ntDeviceName;
        const char16_t c = LowerAscii(nt[4]);
        const bool subst = TextLength(nt) >= 7 && nt[0] == u'\\' && nt[3] == u'\\' &&
                           ((c >= u'a' && c <= u'z' && nt[5] == u':' && nt[6] == u'\\') ||
                            (nt[4] == u'U' && nt[5] == u'N' && nt[6] == u'C'));
        if (!subst) {
            ++i;
            continue;
        }
        CAbsFile target(record->win32DeviceName, 1);
        if (target.GetError() == 0) {
            ++i;
            continue;
        }
        if (m_flags & kVolListRemoveSubst) {
            const MountPointRef first = FirstItem(record);
            if (first.text) {
                char16_t path[kVolumeNameChars];
                CopyText(path, first.text, first.length);
                MountPointSkipped(path, record->volumeName);
            }
            RemoveRecord(i);
            continue;
        }
        record->substMark = 1;
        ++i;
    }
    Trace(u"NtVolumes: removing subst disks: end");
}

const CAWNTVolume* CAWNTVolumes::FindVolumeOfPath(const char16_t* path, MountPointRef* mountPoint) const noexcept
{
    if (mountPoint) *mountPoint = MountPointRef();
    if (!path) return nullptr;
    const uint32_t pathLength = TextLength(path);
    const CAWNTVolume* best = nullptr;
    MountPointRef bestRef;
    for (const CAWNTVolume* record : m_volumes) {
        const uint32_t nameLength = TextLength(record->volumeName);
        if (nameLength != 0 && nameLength < pathLength && nameLength > bestRef.length &&
            SameNoCase(record->volumeName, path, nameLength)) {
            best = record;
            bestRef = {record->volumeName, nameLength};
        }
        const MountPointRef item = FindMountPoint(record, 1, path);
        if (item.text && item.length > bestRef.length) {
            best = record;
            bestRef = item;
        }
    }
    if (mountPoint) *mountPoint = bestRef;
    return best;
}

void CAWNTVolumes::AddPageFile(const char16_t* path) noexcept
{
    MountPointRef prefix;
    const CAWNTVolume* found = FindVolumeOfPath(path, &prefix);
    if (!found || prefix.length == 0) return;
    const uint32_t pathLength = TextLength(path);
    const char16_t* rest = prefix.text == found->volumeName ? path + prefix.length
                                                            : RestBelow(prefix.text, prefix.length, path, pathLength);
    if (rest[0] == 0) return;
    AppendItem(&const_cast<CAWNTVolume*>(found)->pageFiles, rest, TextLength(rest));
}

void CAWNTVolumes::DetectPageFiles() noexcept
{
    Trace(u"NtVolumes: detecting pagefiles: begin");
    DWORD needed = 0;
    GetSwapAreasW(nullptr, 0, &needed);
    char16_t* list = needed != 0 ? static_cast<char16_t*>(std::calloc(needed, sizeof(char16_t))) : nullptr;
    if (list && GetSwapAreasW(list, needed, &needed)) {
        CADynArray<PatternCapture> captures;
        uint32_t start = 0;
        while (start < needed && list[start] != 0) {
            char16_t* item = list + start;
            const uint32_t length = TextLength(item);
            start += length + 1;
            captures.RemoveAll();
            if (!MatchPattern(item, kSwapLinePattern, &captures) || captures.Count() < 2 || captures[0].length == 0)
                continue;
            const PatternCapture name = captures[0];
            const PatternCapture type = captures[1];
            const bool partition = type.length == 9 && Same(item + type.start, u"partition", 9);
            item[name.start + name.length] = 0;
            DecodeOctalEscapes(item + name.start);
            const char16_t* path = item + name.start;
            if (!partition) {
                AddPageFile(path);
                continue;
            }
            // A swap partition is a volume of its own, all of it swap space.
            char16_t device[kVolumeNameChars] = {};
            if (GetCanonicalDevicePathW(path, device, kVolumeNameChars) == 0) continue;
            for (CAWNTVolume* record : m_volumes) {
                if (TextLength(record->ntDeviceName) == TextLength(device) &&
                    Same(record->ntDeviceName, device, TextLength(device))) {
                    AppendItem(&record->pageFiles, u"/", 1);
                    break;
                }
            }
        }
        captures.Free();
    }
    std::free(list);
    Trace(u"NtVolumes: detecting pagefiles: end");
}

// ---- CRWNTVolumes -----------------------------------------------------------------

CRWNTVolumes::CRWNTVolumes(uint32_t flags) noexcept : CAWNTVolumes(flags, DeferBuild{}) { Build(); }

void CRWNTVolumes::Trace(const char16_t* text) noexcept
{
    if ((GetTraceFlags() & 1) == 0) return;
    LogMessageInfo info;
    info.type = kTraceKind;
    LogText(info, text);
}

void CRWNTVolumes::Trace1(const char16_t* templ, const CAFmtArg& argument) noexcept
{
    if ((GetTraceFlags() & 1) == 0) return;
    LogMessageArg1(kTraceKind, templ, argument);
}

void CRWNTVolumes::MountPointSkipped(const char16_t* mountPoint, const char16_t* volumeName) noexcept
{
    CAFmtArg pointArg;
    CAFmtArg nameArg;
    pointArg.SetWStr(mountPoint, 0, 0, 0);
    nameArg.SetWStr(volumeName ? volumeName : u"", 0, 0, 0);
    TraceW2(kSkippedKind, GetEngineText(kSkippedMountPointText), pointArg, nameArg);
}
