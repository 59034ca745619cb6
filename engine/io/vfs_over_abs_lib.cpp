#include "engine/io/vfs_over_abs_lib.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "engine/io/abs_attributes.h"
#include "engine/io/abs_error_kind.h"
#include "engine/io/abs_file.h"
#include "engine/io/abs_find_file.h"
#include "engine/io/abs_fs.h"
#include "engine/io/abs_link.h"
#include "engine/io/abs_volume.h"
#include "engine/io/extended_path.h"
#include "engine/io/heap_text.h"
#include "engine/io/net_connections.h"
#include "engine/io/os_file.h"
#include "engine/io/os_error_status.h"
#include "engine/runtime/char_classes.h"
#include "engine/runtime/string_routines.h"
#include "engine/runtime/text_conversion.h"
#include "engine/runtime/text_helpers.h"
#include "platform/win32/file_api.h"
#include "platform/win32/win_errors.h"

static_assert(kVfsOpenRead == kAbsOpenRead && kVfsOpenWrite == kAbsOpenWrite && kVfsOpenCreate == kAbsOpenCreate &&
                  kVfsOpenCreateNew == kAbsOpenCreateNew,
              "the VFS open flags are CAbsFile's");

namespace {

// Conversion flags of every OS call (used only where the narrow system
// functions are).
constexpr uint32_t kOsFlags = kCodePageAnsi;

// The length of the text without trailing separators ("/" counts 0).
uint32_t LengthWithoutTrailingSeparators(const char16_t* text) noexcept
{
    uint32_t length = SafeWideLength(text);
    while (length > 0 && IsAnySeparator(text[length - 1])) --length;
    return length;
}

// Whether the path names the root folder (both without trailing
// separators, compared by case).
bool IsSameRoot(const char16_t* root, const char16_t* path) noexcept
{
    const uint32_t rootLength = LengthWithoutTrailingSeparators(root);
    const uint32_t pathLength = LengthWithoutTrailingSeparators(path);
    if (rootLength != pathLength) return false;
    if (rootLength == 0) return root[0] != 0 && path[0] != 0;  // both "/" (or made of separators)
    return std::memcmp(root, path, rootLength * sizeof(char16_t)) == 0;
}

void FillItemFromEntry(VfsItemInfo* item, const AbsDirEntry& entry) noexcept
{
    item->attributes = entry.attributes;
    item->ownerId = 0;
    item->groupId = 0;
    item->size = static_cast<int64_t>(entry.size);
    item->creationTime = static_cast<int64_t>(entry.creationTime);
    item->lastWriteTime = static_cast<int64_t>(entry.lastWriteTime);
    item->lastAccessTime = static_cast<int64_t>(entry.lastAccessTime);
    item->mask = kVfsItemAttributes | kVfsItemSize | kVfsItemTimes;
}

bool IsReparsePoint(uint32_t attributes) noexcept
{
    return (attributes & kAbsAttrReparsePoint) == kAbsAttrReparsePoint;
}

// The reparse target of a link into the item; adds 0x200 on success.
void FillReparseTarget(VfsItemInfo* item, const char16_t* path) noexcept
{
    ExtendedPathRef extended;
    ExtendedPath(&extended, path, -1);
    if (extended.text == nullptr) return;
    uint32_t kind = 0;
    if (AbsReadLink(extended.text, item->reparseTarget, kVfsReparseTargetUnits, &kind) == 0) {
        item->reparseKind = kind;
        item->mask |= kVfsItemReparse;
    } else {
        item->reparseTarget[0] = 0;
        item->reparseKind = 0;
    }
}

bool IsDotEntry(const char16_t* name) noexcept
{
    return name[0] == u'.' && (name[1] == 0 || (name[1] == u'.' && name[2] == 0));
}

// ---- Listing ----------------------------------------------------------------

class CRVfsDirEnumOverAbsLib : public CTRObjWithIfs<IRVfsDirEnum> {
public:
    CRVfsDirEnumOverAbsLib(uint32_t itemMask, uint32_t volumeMask) noexcept
        : m_itemMask(itemMask), m_volumeMask(volumeMask)
    {
    }

    // Copies the path and the filters and opens the search; 0 or the OS
    // error (nothing found counts as an empty listing).
    uint32_t Open(const char16_t* path, const NameMask* nameFilters, const NameMask* childFilters) noexcept
    {
        m_folder = CopyUnits(path, SafeWideLength(path));
        if (m_folder == nullptr || !CopyNameMasks(nameFilters, &m_nameFilters) ||
            !CopyNameMasks(childFilters, &m_childFilters))
            return ERROR_NOT_ENOUGH_MEMORY;
        ExtendedPathRef extended;
        ExtendedPath(&extended, m_folder, -1);
        if (extended.text == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
        m_search.Open(extended.text, kOsFlags, false);
        return m_search.GetError();
    }

    bool Next(char16_t* name, uint32_t capacity, VfsItemInfo* item, VfsVolumeInfoRecord* volume) noexcept override
    {
        const uint32_t entryRequest = item != nullptr ? m_itemMask : 0;
        if (item != nullptr) item->mask = 0;
        const uint32_t volumeRequest = volume != nullptr ? m_volumeMask : 0;
        if (volume != nullptr) volume->mask = 0;
        const bool needVolume = volumeRequest != 0 || (entryRequest & kVfsItemVolumeRoot) != 0;

        AbsDirEntry entry;
        bool isFolder = false;
        for (;;) {
            if (!m_search.Next(m_name, kAbsFindNameUnits, &entry, kOsFlags)) return false;
            isFolder = (entry.attributes & kAbsAttrFolder) != 0;
            if (MatchNameMaskList(isFolder, m_name, m_nameFilters)) break;
        }
        if (name != nullptr && capacity != 0) CopyWideStringN(name, m_name, capacity);

        const bool isReparse = IsReparsePoint(entry.attributes);
        const bool childFiltersApply = m_childFilters != nullptr && isFolder && entryRequest != 0;
        HeapText child;
        if (childFiltersApply || (isReparse && entryRequest != 0) || needVolume) {
            // Without the memory for the child path the entry has no extras.
            child.reset(MakeChildPath(m_folder, m_name));
        }

        if (entryRequest != 0) {
            FillItemFromEntry(item, entry);
            if (isReparse && child) FillReparseTarget(item, child.get());
        }

        if (needVolume && child) {
            std::unique_ptr<VfsVolumeInfoRecord> local;
            VfsVolumeInfoRecord* record = volume;
            if (volumeRequest != 0) {
                volume->mask = volumeRequest;
            } else {
                local.reset(new (std::nothrow) VfsVolumeInfoRecord());
                record = local.get();
                if (record != nullptr) record->mask = kVfsVolRootFolder;
            }
            if (record != nullptr) {
                FillVolumeInfoFromOs(child.get(), record, kOsFlags);
                if ((record->mask & kVfsVolRootFolder) != 0 && (entryRequest & kVfsItemVolumeRoot) != 0) {
                    item->isVolumeRoot = IsSameRoot(record->rootFolder, child.get()) ? 1 : 0;
                    item->mask |= kVfsItemVolumeRoot;
                }
            }
        }

        if (childFiltersApply && child) {
            item->hasMatchingChildren = FolderHasMatch(child.get(), m_childFilters, kOsFlags) ? 1 : 0;
            item->mask |= kVfsItemHasMatches;
        }
        return true;
    }

protected:
    ~CRVfsDirEnumOverAbsLib() override
    {
        m_search.Close();
        std::free(m_folder);
        FreeNameMasks(m_nameFilters);
        FreeNameMasks(m_childFilters);
    }

private:
    uint32_t m_itemMask;
    uint32_t m_volumeMask;
    char16_t* m_folder = nullptr;
    NameMask* m_nameFilters = nullptr;
    NameMask* m_childFilters = nullptr;
    CAbsFindFile m_search;
    char16_t m_name[kAbsFindNameUnits] = {};
};

}  // namespace

// ---- Name filters -------------------------------------------------------------

// A copy of a filter list ended by flags 0, patterns duplicated and empty
// patterns stored as null. *copy stays null for an empty list; false when
// memory is short.
bool CopyNameMasks(const NameMask* masks, NameMask** copy) noexcept
{
    *copy = nullptr;
    if (masks == nullptr || masks[0].flags == 0) return true;
    uint32_t count = 0;
    while (masks[count].flags != 0) ++count;
    auto* list = static_cast<NameMask*>(std::calloc(static_cast<size_t>(count) + 1, sizeof(NameMask)));
    if (list == nullptr) return false;
    for (uint32_t i = 0; i < count; ++i) {
        list[i].flags = masks[i].flags;
        const uint32_t length = SafeWideLength(masks[i].pattern);
        if (length != 0) {
            list[i].pattern = CopyUnits(masks[i].pattern, length);
            if (list[i].pattern == nullptr) {
                for (uint32_t j = 0; j < i; ++j) std::free(const_cast<char16_t*>(list[j].pattern));
                std::free(list);
                return false;
            }
        }
    }
    *copy = list;
    return true;
}

void FreeNameMasks(NameMask* list) noexcept
{
    if (list == nullptr) return;
    for (uint32_t i = 0; list[i].flags != 0; ++i) std::free(const_cast<char16_t*>(list[i].pattern));
    std::free(list);
}

bool MatchWildcard(const char16_t* name, const char16_t* pattern, bool caseSensitive) noexcept
{
    if (name == nullptr || pattern == nullptr || pattern[0] == 0) return false;
    auto same = [caseSensitive](char16_t a, char16_t b) noexcept {
        return a == b || (!caseSensitive && ToLowerByTable(a) == ToLowerByTable(b));
    };
    // With only "*" and "?" a later "*" can absorb whatever an earlier one
    // would have, so going back to the last "*" is enough.
    const char16_t* n = name;
    const char16_t* p = pattern;
    const char16_t* starPattern = nullptr;
    const char16_t* starName = nullptr;
    while (*n != 0) {
        if (*p == u'*') {
            if (p[1] == 0) return true;
            starPattern = ++p;
            starName = n;
            continue;
        }
        if (*p != 0 && (*p == u'?' || same(*p, *n))) {
            ++p;
            ++n;
            continue;
        }
        if (starPattern == nullptr) return false;
        p = starPattern;
        n = ++starName;
    }
    while (*p == u'*') ++p;
    return *p == 0;
}

bool MatchNameMask(bool isFolder, const char16_t* name, const NameMask& mask) noexcept
{
    if ((mask.flags & (isFolder ? kNameMaskFolders : kNameMaskFiles)) == 0) return false;
    if (mask.pattern == nullptr || mask.pattern[0] == 0) return true;
    return MatchWildcard(name, mask.pattern, (mask.flags & kNameMaskCaseSensitive) != 0);
}

bool MatchNameMaskList(bool isFolder, const char16_t* name, const NameMask* masks) noexcept
{
    if (masks == nullptr || masks[0].flags == 0) return true;
    for (uint32_t i = 0; masks[i].flags != 0; ++i) {
        if (MatchNameMask(isFolder, name, masks[i])) return true;
    }
    return false;
}

bool FolderHasMatch(const char16_t* folder, const NameMask* masks, uint32_t osFlags) noexcept
{
    if (folder == nullptr || folder[0] == 0) return false;
    ExtendedPathRef extended;
    ExtendedPath(&extended, folder, -1);
    if (extended.text == nullptr) return false;
    CAbsFindFile search;
    if (!search.Open(extended.text, osFlags, false)) return false;
    std::unique_ptr<char16_t[]> name(new (std::nothrow) char16_t[kAbsFindNameUnits]);
    if (!name) return false;
    AbsDirEntry entry;
    while (search.Next(name.get(), kAbsFindNameUnits, &entry, osFlags)) {
        const bool isFolder = (entry.attributes & kAbsAttrFolder) != 0;
        if (isFolder && IsDotEntry(name.get())) continue;
        if (MatchNameMaskList(isFolder, name.get(), masks)) return true;
    }
    return false;
}

// ---- Volume information ------------------------------------------------------------

void FillVolumeInfoFromOs(const char16_t* path, VfsVolumeInfoRecord* volume, uint32_t osFlags) noexcept
{
    if (volume == nullptr) return;
    const uint32_t request = volume->mask;
    volume->mask = 0;
    if (path == nullptr || path[0] == 0 || request == 0) return;
    std::unique_ptr<AbsVolumeInfo> os(new (std::nothrow) AbsVolumeInfo());
    if (!os) return;
    ExtendedPathRef extended;
    ExtendedPath(&extended, path, -1);
    if (extended.text == nullptr) return;
    const uint32_t valid = AbsGetVolumeInfo(extended.text, request, os.get(), osFlags);
    if ((valid & kAbsVolRoot) == 0) return;

    uint32_t answered = kVfsVolRootFolder;
    CopyWideStringN(volume->rootFolder, os->rootFolder, kVfsVolumeTextUnits);
    if ((valid & kAbsVolFsKind) == kAbsVolFsKind) {
        volume->fsType = os->fsKind;
        volume->maxFileSize = static_cast<uint64_t>(os->maxFileSize);
        answered |= kVfsVolFsType | kVfsVolMaxFileSize;
    }
    if ((valid & kAbsVolReadOnly) != 0) {
        volume->readOnly = os->readOnly;
        answered |= kVfsVolReadOnly;
    }
    if ((valid & kAbsVolDriveType) != 0) {
        volume->removable = os->removable;
        volume->network = os->network;
        volume->floppy = os->floppy;
        volume->cd = os->cdrom;
        answered |= kVfsVolRemovable | kVfsVolNetwork | kVfsVolFloppy | kVfsVolCd;
    }
    if ((valid & kAbsVolRemovableOrUsb) != 0) {
        volume->trulyRemovable = os->removableOrUsb;
        answered |= kVfsVolTrulyRemovable;
    }
    if ((valid & kAbsVolInformation) != 0) {
        volume->maxNameChars = os->maxComponentLength;
        CopyWideStringN(volume->label, os->label, kVfsVolumeTextUnits);
        CopyWideStringN(volume->osFsName, os->fsName, kVfsVolumeTextUnits);
        answered |= kVfsVolNameChars | kVfsVolLabel | kVfsVolOsFsName;
    }
    if ((valid & kAbsVolName) != 0) {
        CopyWideStringN(volume->deviceName, os->volumeName, kVfsVolumeTextUnits);
        answered |= kVfsVolDeviceName;
    }
    if ((valid & kAbsVolSizes) != 0) {
        volume->totalBytes = static_cast<int64_t>(os->totalBytes);
        volume->systemFreeBytes = static_cast<int64_t>(os->totalFreeBytes);
        volume->userFreeBytes = os->freeBytesForCaller;
        answered |= kVfsVolSizes;
    }
    if ((valid & kAbsVolEnumerated) != 0) {
        volume->substituted = os->enumerated;
        answered |= kVfsVolSubstituted;
    }
    volume->mask = answered;
}

// ---- The VFS --------------------------------------------------------------------------

CRVfsOverAbsLib::CRVfsOverAbsLib(const char16_t* rootName) noexcept
{
    m_info.capabilities = kVfsOverAbsLibCapabilities;
    m_info.flags = kVfsOverAbsLibFlags;
    m_info.kind = 0;
    m_info.separator = u'/';
    if (rootName != nullptr) CopyWideStringN(m_info.rootName, rootName, kVfsRootNameUnits);
}

IRInterface* CRVfsOverAbsLib::GetInterface(InterfaceId id) noexcept
{
    if (id == IID_IRVfs) return PartOf<IRVfs>();
    return CRObj::GetInterface(id);
}

const VfsInfoBlock* CRVfsOverAbsLib::GetVfsInfo() noexcept { return &m_info; }

uint32_t CRVfsOverAbsLib::DescribeError(uint32_t osError, uint32_t* status, char16_t* text, uint32_t capacity) noexcept
{
    return MapOsErrorToStatus(osError, status, text, capacity, false);
}

IRIOSequential* CRVfsOverAbsLib::OpenFile(void* reserved, const char16_t* path, uint32_t openFlags,
                                          uint32_t* osError) noexcept
{
    (void)reserved;
    if (path == nullptr) {
        if (osError != nullptr) *osError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    ExtendedPathRef extended;
    ExtendedPath(&extended, path, -1);
    if (extended.text == nullptr) {
        if (osError != nullptr) *osError = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    uint32_t error = 0;
    IRIOSequential* file = CreateOsFileByPath(extended.text, openFlags, nullptr, &error);
    if (osError != nullptr)
        *osError = file != nullptr ? 0 : (error != 0 ? error : static_cast<uint32_t>(ERROR_OPEN_FAILED));
    return file;
}

IRVfsDirEnum* CRVfsOverAbsLib::OpenDirEnum(void* reserved, const char16_t* path, uint32_t itemMask, uint32_t volumeMask,
                                           const NameMask* nameFilters, const NameMask* childFilters,
                                           uint32_t* osError) noexcept
{
    (void)reserved;
    if (path == nullptr) {
        if (osError != nullptr) *osError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    auto* listing = new (std::nothrow) CRVfsDirEnumOverAbsLib(itemMask, volumeMask);
    if (listing == nullptr) {
        if (osError != nullptr) *osError = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    const uint32_t error = listing->Open(path, nameFilters, childFilters);
    if (osError != nullptr) *osError = error;
    if (error != 0) {
        listing->Release();
        return nullptr;
    }
    return listing;
}

uint32_t CRVfsOverAbsLib::GetItemInfo(const char16_t* path, VfsItemInfo* item, VfsVolumeInfoRecord* volume,
                                      const NameMask* childFilters, CWideCharArray* correctedPath) noexcept
{
    (void)correctedPath;
    const uint32_t entryRequest = item != nullptr ? item->mask : 0;
    if (item != nullptr) item->mask = 0;
    const uint32_t volumeRequest = volume != nullptr ? volume->mask : 0;
    if (volume != nullptr) volume->mask = 0;
    if (path == nullptr) return ERROR_INVALID_PARAMETER;

    uint32_t result = 0;
    bool entryRead = false;
    if (entryRequest != 0) {
        // "dir/" names the folder dir: the entry is looked up without the
        // trailing separators (the top folder "/" keeps its one).
        uint32_t length = LengthWithoutTrailingSeparators(path);
        if (length == 0 && path[0] != 0) length = 1;
        HeapText lookup(CopyUnits(path, length));
        ExtendedPathRef extended;
        if (lookup) ExtendedPath(&extended, lookup.get(), -1);
        if (extended.text == nullptr) return ERROR_NOT_ENOUGH_MEMORY;

        AbsDirEntry entry;
        bool isFolder = false;
        CAbsFindFile exact;
        const bool opened = exact.Open(extended.text, kOsFlags, true);
        if (opened && exact.Next(nullptr, 0, &entry, kOsFlags)) {
            entryRead = true;
            FillItemFromEntry(item, entry);
            isFolder = (entry.attributes & kAbsAttrFolder) != 0;
            if (IsReparsePoint(entry.attributes)) FillReparseTarget(item, lookup.get());
        } else {
            // A volume's root folder may have no entry of its own. Such a
            // root is a folder that exists: where the search in the path
            // finds no folder there (the answer for every name not made
            // yet), the path is no root and the volume lookup, a walk of
            // the whole path and the mount table, is not needed.
            result = ERROR_FILE_NOT_FOUND;
            // The exact search of a named entry (not a root such as "/" or
            // "C:") that found no such name (an empty answer) or no folder
            // above it is what the search in the path would answer too:
            // that one is not made.
            const char16_t last = length > 0 ? path[length - 1] : u'/';
            const uint32_t exactError = exact.GetError();
            const bool missing = !opened && !IsAnySeparator(last) && last != u':' &&
                                 (exactError == ERROR_SUCCESS || exactError == ERROR_PATH_NOT_FOUND);
            CAbsFindFile search;
            if (!missing) search.Open(extended.text, kOsFlags, false);
            const uint32_t searchError = missing ? uint32_t(ERROR_FILE_NOT_FOUND) : search.GetError();
            std::unique_ptr<AbsVolumeInfo> os;
            if (searchError != ERROR_PATH_NOT_FOUND && searchError != ERROR_FILE_NOT_FOUND)
                os.reset(new (std::nothrow) AbsVolumeInfo());
            if (os && (AbsGetVolumeInfo(extended.text, kAbsVolRoot, os.get(), kOsFlags) & kAbsVolRoot) != 0 &&
                IsSameRoot(os->rootFolder, path)) {
                if (searchError == 0) {
                    item->attributes = kAbsAttrFolder;
                    item->isVolumeRoot = 1;
                    item->mask = kVfsItemAttributes | kVfsItemVolumeRoot;
                    isFolder = true;
                    result = 0;
                } else {
                    result = search.GetError();
                }
            }
        }
        if (result == 0 && isFolder && childFilters != nullptr && childFilters[0].flags != 0) {
            item->hasMatchingChildren = FolderHasMatch(lookup.get(), childFilters, kOsFlags) ? 1 : 0;
            item->mask |= kVfsItemHasMatches;
        }
    }

    if (volumeRequest != 0) {
        volume->mask = volumeRequest;
        FillVolumeInfoFromOs(path, volume, kOsFlags);
        if (entryRead && (volume->mask & kVfsVolRootFolder) != 0 && IsSameRoot(volume->rootFolder, path)) {
            item->isVolumeRoot = 1;
            item->mask |= kVfsItemVolumeRoot;
        }
    }
    return result;
}

uint32_t CRVfsOverAbsLib::SetItemInfo(const char16_t* path, const VfsItemInfo* item,
                                      const VfsVolumeInfoRecord* volume) noexcept
{
    (void)volume;
    const uint32_t mask = item != nullptr ? item->mask : 0;
    if (mask == 0) return 0;
    if (path == nullptr) return ERROR_INVALID_PARAMETER;
    ExtendedPathRef extended;
    ExtendedPath(&extended, path, -1);
    if (extended.text == nullptr) return ERROR_NOT_ENOUGH_MEMORY;

    if ((mask & kVfsItemReparse) != 0) {
        uint32_t error;
        if (item->reparseTarget[0] == 0 && item->reparseKind == 0)
            error = AbsRemoveLink(extended.text, kOsFlags);
        else if (SafeWideLengthMax(item->reparseTarget, kVfsReparseTargetUnits) >= kVfsReparseTargetUnits)
            error = ERROR_INVALID_PARAMETER;  // no terminator in the field
        else
            error = AbsCreateLink(item->reparseTarget, extended.text, item->reparseKind, kOsFlags);
        if (error != 0) return error;
    }

    uint32_t result = 0;
    if ((mask & kVfsItemTimes) != 0) {
        const uint64_t creation = static_cast<uint64_t>(item->creationTime);
        const uint64_t lastWrite = static_cast<uint64_t>(item->lastWriteTime);
        const uint64_t lastAccess = static_cast<uint64_t>(item->lastAccessTime);
        const uint32_t error = AbsSetFileTimes(extended.text, &creation, &lastWrite, &lastAccess);
        if (error != 0) result = error;
    }
    if ((mask & kVfsItemOwner) != 0) result = AbsSetOwner(extended.text, item->ownerId, item->groupId);
    if ((mask & kVfsItemAttributes) != 0) {
        const uint32_t error = AbsSetAttributes(extended.text, item->attributes);
        if (error != 0) result = error;
    }
    return result;
}

namespace {

// Runs a move between the two paths in their extended forms.
template <class Move>
uint32_t MoveBetween(const char16_t* source, const char16_t* target, Move move) noexcept
{
    if (source == nullptr || target == nullptr) return ERROR_INVALID_PARAMETER;
    ExtendedPathRef from;
    ExtendedPathRef to;
    ExtendedPath(&from, source, -1);
    ExtendedPath(&to, target, -1);
    if (from.text == nullptr || to.text == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    return move(from.text, to.text);
}

}  // namespace

uint32_t CRVfsOverAbsLib::MoveItem(const char16_t* source, const char16_t* target) noexcept
{
    return MoveBetween(source, target, [](const char16_t* from, const char16_t* to) {
        return AbsMoveFile(from, to, kOsFlags, kOsFlags);
    });
}

uint32_t CRVfsOverAbsLib::ReplaceItem(const char16_t* source, const char16_t* target) noexcept
{
    // Without MOVEFILE_COPY_ALLOWED a move between file systems fails, so
    // the replacement is always one rename.
    return MoveBetween(source, target, [](const char16_t* from, const char16_t* to) -> uint32_t {
        if (MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING)) return 0;
        const uint32_t error = GetLastError();
        return error != 0 ? error : ERROR_GEN_FAILURE;
    });
}

uint32_t CRVfsOverAbsLib::DeleteItem(const char16_t* path) noexcept
{
    if (path == nullptr) return ERROR_INVALID_PARAMETER;
    ExtendedPathRef extended;
    ExtendedPath(&extended, path, -1);
    if (extended.text == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    return AbsDeleteFile(extended.text, kOsFlags);
}

uint32_t CRVfsOverAbsLib::CreateFolder(const char16_t* path) noexcept
{
    if (path == nullptr) return ERROR_INVALID_PARAMETER;
    ExtendedPathRef extended;
    ExtendedPath(&extended, path, -1);
    if (extended.text == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    return AbsCreateDirectory(extended.text, nullptr, kOsFlags);
}

uint32_t CRVfsOverAbsLib::RemoveFolder(const char16_t* path) noexcept
{
    if (path == nullptr) return ERROR_INVALID_PARAMETER;
    ExtendedPathRef extended;
    ExtendedPath(&extended, path, -1);
    if (extended.text == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    return AbsRemoveDirectory(extended.text, kOsFlags);
}

void CRVfsOverAbsLib::Refresh() noexcept {}

void CRVfsOverAbsLib::Reserved16() noexcept {}

bool CRVfsOverAbsLib::QueryVolumeDetails(const char16_t* path) noexcept
{
    (void)path;
    return false;
}

bool CRVfsOverAbsLib::ForgetVolumeDetails(const char16_t* path) noexcept
{
    (void)path;
    return false;
}

bool CRVfsOverAbsLib::Reserved19() noexcept { return false; }

uint32_t CRVfsOverAbsLib::NetConnection(NetConnectRequest* request, uint8_t* accessDenied) noexcept
{
    return ::NetConnection(request, accessDenied);
}

IRVfs* CreateVfsOverAbsLib(const char16_t* rootName) noexcept
{
    auto* vfs = new (std::nothrow) CRVfsOverAbsLib(rootName);
    if (vfs == nullptr) return nullptr;
    // The creation reference goes with the IRVfs part.
    return static_cast<IRVfs*>(vfs);
}

IRVfs* CreateLocalVfs() noexcept { return CreateVfsOverAbsLib(nullptr); }

bool VfsOpensCreateNew(IRVfs* vfs) noexcept
{
    // Its open flags reach CAbsFile as they are; so do those of every VFS
    // derived from it.
    return dynamic_cast<CRVfsOverAbsLib*>(vfs) != nullptr;
}
