#include "engine/io/vfs_os_mountpoints.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "engine/io/abs_attributes.h"
#include "engine/io/heap_text.h"
#include "engine/io/vfs_fix_name_case.h"
#include "engine/io/vfs_managed_dir_enum.h"
#include "engine/io/vfs_registry.h"
#include "engine/runtime/wide_char_array.h"
#include "engine/runtime/string_routines.h"
#include "engine/runtime/text_conversion.h"
#include "engine/runtime/text_helpers.h"
#include "platform/win32/mount_table.h"
#include "platform/win32/volume_api.h"
#include "platform/win32/win_errors.h"

const char16_t kVfsResolvePrefix[kVfsPrefixUnits + 1] = {0x0008, 0x52E5, 0xC1A7, 0x0F3D, 0x9E61,
                                                         0x2B74, 0xD0C8, 0x6A19, 0};
const char16_t kVfsRawPrefix[kVfsPrefixUnits + 1] = {0x0008, 0x7C32, 0x19EB, 0xB45D, 0x3F80, 0xE26A, 0x4D17, 0x8B5C, 0};
const char16_t kVfsListingPrefix[kVfsPrefixUnits + 1] = {0x0008, 0xF5AC, 0x377A, 0x86D0, 0x7B05,
                                                         0xF87C, 0x5E64, 0x3E47, 0};

namespace {

constexpr uint32_t kCharsetSelector = 256;
// What a fresh mount's volume mask holds: its volume flags and its
// character-set selector.
constexpr uint32_t kNewMountVolumeMask = kVfsVolFlags | kVfsVolCodePage;
// Details queries: light asks nothing that needs the medium or the network.
constexpr uint32_t kLightDetails = 0x1107C;
constexpr uint32_t kFullDetails = 0x1F07F;
// Fields ResetMountDetails forgets.
constexpr uint32_t kForgottenVolumeBits = kVfsVolFsType | kVfsVolLabel | kVfsVolOsFsName;

bool HasPrefix(const char16_t* path, const char16_t* prefix) noexcept
{
    return std::memcmp(path, prefix, kVfsPrefixUnits * sizeof(char16_t)) == 0;
}

// Copies the fields of `source` that the bits name into `target`.
void MergeVolumeFields(VfsVolumeInfoRecord* target, const VfsVolumeInfoRecord& source, uint32_t bits) noexcept
{
    if ((bits & kVfsVolFsType) != 0) target->fsType = source.fsType;
    if ((bits & kVfsVolReadOnly) != 0) target->readOnly = source.readOnly;
    if ((bits & kVfsVolRemovable) != 0) target->removable = source.removable;
    if ((bits & kVfsVolTrulyRemovable) != 0) target->trulyRemovable = source.trulyRemovable;
    if ((bits & kVfsVolNetwork) != 0) target->network = source.network;
    if ((bits & kVfsVolFloppy) != 0) target->floppy = source.floppy;
    if ((bits & kVfsVolCd) != 0) target->cd = source.cd;
    if ((bits & kVfsVolSubstituted) != 0) target->substituted = source.substituted;
    if ((bits & kVfsVolNameChars) != 0) target->maxNameChars = source.maxNameChars;
    if ((bits & kVfsVolMaxFileSize) != 0) target->maxFileSize = source.maxFileSize;
    if ((bits & kVfsVolDeviceName) != 0) std::memcpy(target->deviceName, source.deviceName, sizeof target->deviceName);
    if ((bits & kVfsVolSizes) != 0) {
        target->totalBytes = source.totalBytes;
        target->systemFreeBytes = source.systemFreeBytes;
        target->userFreeBytes = source.userFreeBytes;
    }
    if ((bits & kVfsVolLabel) != 0) std::memcpy(target->label, source.label, sizeof target->label);
    if ((bits & kVfsVolOsFsName) != 0) std::memcpy(target->osFsName, source.osFsName, sizeof target->osFsName);
}

bool IsDeferred(const MountRecord& record) noexcept
{
    return (record.mountFlags & (kMountDetailsDeferred | kMountDetailsQueried)) == kMountDetailsDeferred;
}

// A mount's name from the mount table, as UTF-16; false when it does not
// fit the record.
bool MountNameOf(const MountEntry& entry, char16_t* name, uint32_t capacity) noexcept
{
    const int32_t needed = NarrowToWide(entry.mountPoint.c_str(), -1, nullptr, 0, kCodePageUtf8);
    if (needed <= 1 || static_cast<uint32_t>(needed) > capacity) return false;
    return NarrowToWide(entry.mountPoint.c_str(), -1, name, static_cast<int32_t>(capacity), kCodePageUtf8) == needed;
}

// A mount point with more than one component lies inside another folder
// of the tree: "/" and "/data" are top-level, "/boot/efi" is nested.
bool IsNestedMountName(const char16_t* name, uint32_t length) noexcept
{
    for (uint32_t i = 1; i < length; ++i) {
        if (IsAnySeparator(name[i])) return true;
    }
    return false;
}

// ---- The root listing -------------------------------------------------------

class CRVfsDirEnumOverManagedVolumes : public CTRObjWithIfs<IRVfsDirEnum> {
public:
    CRVfsDirEnumOverManagedVolumes(CRVfsOverManagedVolumes* vfs, uint32_t itemMask, uint32_t volumeMask,
                                   bool listNested) noexcept
        : m_vfs(vfs), m_itemMask(itemMask), m_volumeMask(volumeMask), m_listNested(listNested)
    {
        // The listing keeps its VFS alive until it is released.
        m_vfs->AddRefInterface(static_cast<IRVfs*>(m_vfs));
    }

    bool Init(const NameMask* nameFilters, const NameMask* childFilters) noexcept
    {
        m_record = new (std::nothrow) MountRecord();
        return m_record != nullptr && CopyNameMasks(nameFilters, &m_nameFilters) &&
               CopyNameMasks(childFilters, &m_childFilters);
    }

    bool Next(char16_t* name, uint32_t capacity, VfsItemInfo* item, VfsVolumeInfoRecord* volume) noexcept override
    {
        if (item != nullptr) item->mask = 0;
        if (volume != nullptr) volume->mask = 0;
        for (;;) {
            if (!m_vfs->GetMountRecord(m_index, m_record)) return false;
            ++m_index;
            if (m_record->present == 0 || (m_record->nested != 0 && !m_listNested)) continue;
            if (MatchNameMaskList(true, m_record->volume.rootFolder, m_nameFilters)) break;
        }
        if (name != nullptr && capacity != 0) CopyWideStringN(name, m_record->volume.rootFolder, capacity);
        if (item != nullptr && m_itemMask != 0) *item = m_record->item;
        if (volume != nullptr && m_volumeMask != 0) *volume = m_record->volume;
        if (m_childFilters != nullptr && item != nullptr && m_itemMask != 0 &&
            (m_record->volume.mask & kVfsVolMappedName) != 0 && !IsDeferred(*m_record)) {
            item->hasMatchingChildren = FolderHasMatch(m_record->osPath, m_childFilters, kCharsetSelector) ? 1 : 0;
            item->mask |= kVfsItemHasMatches;
        }
        return true;
    }

protected:
    ~CRVfsDirEnumOverManagedVolumes() override
    {
        delete m_record;
        FreeNameMasks(m_nameFilters);
        FreeNameMasks(m_childFilters);
        static_cast<IRVfs*>(m_vfs)->Release();
    }

private:
    CRVfsOverManagedVolumes* m_vfs;
    uint32_t m_itemMask;
    uint32_t m_volumeMask;
    bool m_listNested;
    int32_t m_index = 0;
    MountRecord* m_record = nullptr;
    NameMask* m_nameFilters = nullptr;
    NameMask* m_childFilters = nullptr;
};

}  // namespace

// ---- Resolved paths -----------------------------------------------------------

ResolvedVfsPath::~ResolvedVfsPath() { std::free(m_heap); }

bool ResolvedVfsPath::Assign(const char16_t* head, uint32_t headLength, const char16_t* tail) noexcept
{
    const uint32_t tailLength = SafeWideLength(tail);
    const uint64_t total = static_cast<uint64_t>(headLength) + tailLength;
    if (total + 1 > UINT32_MAX) return false;
    char16_t* target = m_heap != nullptr ? m_heap : m_inline;
    if (total + 1 > m_capacity) {
        auto* grown = static_cast<char16_t*>(std::malloc((total + 1) * sizeof(char16_t)));
        if (grown == nullptr) return false;
        std::free(m_heap);
        m_heap = grown;
        m_capacity = static_cast<uint32_t>(total + 1);
        target = grown;
    }
    if (headLength != 0 && head != nullptr) std::memmove(target, head, headLength * sizeof(char16_t));
    if (tailLength != 0 && tail != nullptr) std::memmove(target + headLength, tail, tailLength * sizeof(char16_t));
    target[total] = 0;
    return true;
}

// ---- CRVfsOverManagedVolumes --------------------------------------------------

CRVfsOverManagedVolumes::CRVfsOverManagedVolumes(const char16_t* rootName, bool autoRefresh) noexcept
    : CRVfsOverAbsLib(rootName), m_autoRefresh(autoRefresh)
{
    m_info.capabilities = kVfsOverAbsLibCapabilities | 0x20;
    // Paths outside every mount are refused unless a derived class says
    // otherwise.
    m_info.flags &= ~kVfsFlagNativePaths;
    m_info.kind = 7;
}

void CRVfsOverManagedVolumes::RefreshIfNeeded(const char16_t* path) noexcept
{
    // A file system mounted after the list was read is found at the next
    // use, not only after a refresh somebody asks for.
    if (!m_autoRefresh) return;
    if (!m_refreshed.load() || (path != nullptr ? MountsChangedFor(path) : MountsChanged())) Refresh();
}

int32_t CRVfsOverManagedVolumes::FindByNameLocked(const char16_t* name) noexcept
{
    for (uint32_t i = 0; i < m_mounts.Count(); ++i) {
        if (StrCmpW(m_mounts[i].volume.rootFolder, name) == 0) return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t CRVfsOverManagedVolumes::FindMountLocked(const char16_t* path, bool byOsPath) noexcept
{
    const bool caseSensitive = (m_info.flags & kVfsFlagCaseSensitive) != 0;
    const uint32_t pathLength = SafeWideLength(path);
    int32_t best = -1;
    uint32_t bestLength = 0;
    for (uint32_t i = 0; i < m_mounts.Count(); ++i) {
        const MountRecord& record = m_mounts[i];
        if (record.present == 0) continue;
        if (byOsPath && (record.volume.mask & kVfsVolMappedName) == 0) continue;
        const char16_t* name = byOsPath ? record.osPath : record.volume.rootFolder;
        const uint32_t length = byOsPath ? SafeWideLengthMax(record.osPath, kMountOsPathUnits) : record.nameLength;
        if (length == 0 || length > pathLength) continue;
        const bool same = caseSensitive ? StrNCmpW(path, name, length) == 0 : StrNICmpW(path, name, length) == 0;
        if (!same) continue;
        // Only whole components match: "/data" holds "/data/x", not
        // "/database/x".
        if (path[length] != 0 && !IsVfsSeparator(m_info, path[length]) && !IsVfsSeparator(m_info, name[length - 1]))
            continue;
        if (length >= bestLength) {
            best = static_cast<int32_t>(i);
            bestLength = length;
        }
    }
    return best;
}

int32_t CRVfsOverManagedVolumes::FindMount(const char16_t* path, bool byOsPath) noexcept
{
    if (path == nullptr) return -1;
    ScopedSpinLock lock(&m_listLock);
    return FindMountLocked(path, byOsPath);
}

bool CRVfsOverManagedVolumes::GetMountRecord(int32_t index, MountRecord* record) noexcept
{
    if (record == nullptr || index < 0) return false;
    ScopedSpinLock lock(&m_listLock);
    if (static_cast<uint32_t>(index) >= m_mounts.Count()) return false;
    *record = m_mounts[static_cast<uint32_t>(index)];
    return true;
}

uint32_t CRVfsOverManagedVolumes::GetMountCount() noexcept
{
    ScopedSpinLock lock(&m_listLock);
    return m_mounts.Count();
}

namespace {

// The root folder of a mount, with a separator after it.
void MountRootOf(const MountRecord& record, char16_t (&root)[kVfsVolumeTextUnits + 2]) noexcept
{
    uint32_t length = SafeWideLengthMax(record.volume.rootFolder, kVfsVolumeTextUnits - 2);
    std::memcpy(root, record.volume.rootFolder, length * sizeof(char16_t));
    if (length == 0 || !IsAnySeparator(root[length - 1])) root[length++] = u'/';
    root[length] = 0;
}

// The sizes of the mount as the system counts them now, into the caller's
// copy of its volume record. The list keeps the figures of its last
// refresh, and free space changes with every write (a recovery checks it
// before each file it writes).
void ReadCurrentSizes(const MountRecord& mount, VfsVolumeInfoRecord* volume) noexcept
{
    char16_t root[kVfsVolumeTextUnits + 2];
    MountRootOf(mount, root);
    std::unique_ptr<VfsVolumeInfoRecord> fresh(new (std::nothrow) VfsVolumeInfoRecord());
    if (!fresh) return;
    fresh->mask = kVfsVolSizes;
    FillVolumeInfoFromOs(root, fresh.get(), kCharsetSelector);
    if ((fresh->mask & kVfsVolSizes) != 0) MergeVolumeFields(volume, *fresh, kVfsVolSizes);
}

}  // namespace

bool CRVfsOverManagedVolumes::QueryMountDetails(MountRecord* record, bool light) noexcept
{
    char16_t root[kVfsVolumeTextUnits + 2];
    MountRootOf(*record, root);

    std::unique_ptr<VfsVolumeInfoRecord> fresh(new (std::nothrow) VfsVolumeInfoRecord());
    if (!fresh) return false;
    fresh->mask = light ? kLightDetails : kFullDetails;
    FillVolumeInfoFromOs(root, fresh.get(), kCharsetSelector);
    // The record keeps its own name: the query answers the folder of the
    // volume that holds the root, which for a mount is the mount itself.
    const uint32_t answered = fresh->mask & ~kVfsVolRootFolder;
    MergeVolumeFields(&record->volume, *fresh, answered);
    record->volume.mask |= answered;
    if ((answered & kVfsVolReadOnly) != 0 && record->volume.readOnly != 0) {
        record->mountFlags |= kMountReadOnly;
        record->volume.volumeFlags |= kVfsVolFlagReadOnly;
    }
    if ((answered & kVfsVolNetwork) != 0 && record->volume.network != 0)
        record->volume.volumeFlags |= kVfsVolFlagNetworkShare;
    if ((answered & kVfsVolSizes) == 0) return false;
    record->item.size = record->volume.totalBytes;
    if (record->item.size > 0) record->item.mask |= kVfsItemSize;
    return true;
}

namespace {

// What a resolve needs of the mount that holds the path, copied under the
// list's lock: the name only when the mount's details are still to be read
// (the record is found again by it afterwards). The whole record is about
// 7 KB, more than the rest of a resolve costs, and a recovery resolves its
// target paths once a file.
struct MountForPath {
    uint32_t nameLength = 0;
    uint32_t volumeMask = 0;
    uint32_t codePage = 0;
    int32_t caseSensitivity = 0;
    uint32_t osLength = 0;
    bool deferred = false;
    char16_t osPath[kMountOsPathUnits];
    char16_t name[kVfsVolumeTextUnits];

    void CopyFrom(const MountRecord& record) noexcept
    {
        nameLength = record.nameLength;
        volumeMask = record.volume.mask;
        codePage = record.volume.codePage;
        caseSensitivity = record.volume.caseSensitivity;
        osLength = (volumeMask & kVfsVolMappedName) != 0 ? SafeWideLengthMax(record.osPath, kMountOsPathUnits) : 0;
        std::memcpy(osPath, record.osPath, osLength * sizeof(char16_t));
        deferred = IsDeferred(record);
        if (deferred) {
            const uint32_t length = SafeWideLengthMax(record.volume.rootFolder, kVfsVolumeTextUnits - 1);
            std::memcpy(name, record.volume.rootFolder, length * sizeof(char16_t));
            name[length] = 0;
        }
    }
};

}  // namespace

bool CRVfsOverManagedVolumes::ResolveVfsPath(const char16_t* path, ResolvedVfsPath* result, uint32_t mode) noexcept
{
    if (path == nullptr || result == nullptr) return false;

    const char16_t* rest = path;
    bool raw = false;
    if (SafeWideLengthMax(path, kVfsPrefixUnits) == kVfsPrefixUnits) {
        if (HasPrefix(path, kVfsResolvePrefix)) {
            rest = path + kVfsPrefixUnits;
        } else if (HasPrefix(path, kVfsRawPrefix)) {
            rest = path + kVfsPrefixUnits;
            raw = true;
        } else if (HasPrefix(path, kVfsListingPrefix)) {
            rest = path + kVfsPrefixUnits;
            result->listNested = 1;
        }
    }
    // Only the mounts that hold the path decide how it resolves.
    RefreshIfNeeded(raw ? nullptr : rest);
    if (rest[0] == 0) {
        result->mountIndex = -1;
        result->isVfsRoot = 1;
        return result->Assign(nullptr, 0, nullptr);
    }
    if (raw) return result->Assign(nullptr, 0, rest);

    MountForPath mount;
    int32_t index;
    {
        ScopedSpinLock lock(&m_listLock);
        index = FindMountLocked(rest, false);
        if (index >= 0) mount.CopyFrom(m_mounts[static_cast<uint32_t>(index)]);
    }
    if (index < 0) {
        if ((m_info.flags & kVfsFlagNativePaths) == 0) return false;
        return result->Assign(nullptr, 0, rest);
    }

    const bool goesBelow = rest[mount.nameLength] != 0;
    bool deferred = mount.deferred;
    if (deferred && (mode == kResolveListing || goesBelow)) {
        if (ResetMountDetails(true, index)) {
            ScopedSpinLock lock(&m_listLock);
            const int32_t again = FindByNameLocked(mount.name);
            if (again >= 0) m_mounts[static_cast<uint32_t>(again)].mountFlags |= kMountDetailsQueried;
            deferred = false;
        } else if (mode != kResolveItemInfo) {
            return false;
        }
    }
    result->mountIndex = index;
    result->detailsDeferred = deferred ? 1 : 0;
    result->fixUpNames =
        (mount.volumeMask & kVfsVolCaseSensitivity) != 0 && mount.caseSensitivity == kMountNamesWithoutCase;
    if ((mount.volumeMask & kVfsVolCodePage) != 0) result->charsetSelector = mount.codePage;
    // The mount's own name ends in a separator only for "/": the rest then
    // starts after it.
    if (!result->Assign(mount.osPath, mount.osLength, rest + mount.nameLength)) return false;
    result->isMountRoot = goesBelow ? 0 : 1;
    result->osPrefixLength = mount.osLength;
    return true;
}

namespace {

// The OS path of a path that a changing operation may touch: not the VFS
// root, not a mount root. 0 or 87.
uint32_t ResolveForChange(CRVfsOverManagedVolumes* vfs, const char16_t* path, ResolvedVfsPath* resolved) noexcept
{
    if (path == nullptr || !vfs->ResolveVfsPath(path, resolved, kResolvePlain)) return ERROR_INVALID_PARAMETER;
    if (resolved->isVfsRoot != 0 || (resolved->mountIndex >= 0 && resolved->isMountRoot != 0))
        return ERROR_INVALID_PARAMETER;
    return 0;
}

// With the mount's fix-up mark, the components below the mount take the
// spelling found on disk. When that fails the path stays as it is and the
// OS answers for it.
void FixUpNames(IRVfs* vfs, ResolvedVfsPath* resolved, uint32_t wantedKind, uint32_t flags) noexcept
{
    if (resolved->fixUpNames == 0) return;
    const VfsInfoBlock* info = vfs->GetVfsInfo();
    FixNameCase(resolved->MutableText(), resolved->osPrefixLength, *info, wantedKind, flags);
}

// The caller's VFS path with the part below the mount taken from the
// corrected OS path: the tail of both is the same text, so the VFS prefix
// is the VFS path without the OS path's tail.
void WriteCorrectedPath(const char16_t* vfsPath, const ResolvedVfsPath& resolved, CWideCharArray* out) noexcept
{
    if (out == nullptr) return;
    out->Clear();
    const uint32_t vfsLength = SafeWideLength(vfsPath);
    const uint32_t osLength = SafeWideLength(resolved.Text());
    const uint32_t tailLength = osLength - resolved.osPrefixLength;
    if (tailLength > vfsLength) return;
    const uint32_t prefixLength = vfsLength - tailLength;
    const char16_t terminator = 0;
    if (!out->InsertAt(vfsPath, 0, prefixLength) ||
        !out->InsertAt(resolved.Text() + resolved.osPrefixLength, prefixLength, tailLength) ||
        !out->AppendChar(&terminator))
        out->Clear();
}

}  // namespace

IRIOSequential* CRVfsOverManagedVolumes::OpenFile(void* reserved, const char16_t* path, uint32_t openFlags,
                                                  uint32_t* osError) noexcept
{
    ResolvedVfsPath resolved;
    const uint32_t error = ResolveForChange(this, path, &resolved);
    if (error != 0) {
        if (osError != nullptr) *osError = error;
        return nullptr;
    }
    FixUpNames(this, &resolved, kFixNameFile, kFixNameMissingTail);
    return CRVfsOverAbsLib::OpenFile(reserved, resolved.Text(), openFlags, osError);
}

IRVfsDirEnum* CRVfsOverManagedVolumes::OpenDirEnum(void* reserved, const char16_t* path, uint32_t itemMask,
                                                   uint32_t volumeMask, const NameMask* nameFilters,
                                                   const NameMask* childFilters, uint32_t* osError) noexcept
{
    if (osError != nullptr) *osError = ERROR_INVALID_PARAMETER;
    ResolvedVfsPath resolved;
    if (path == nullptr || !ResolveVfsPath(path, &resolved, kResolveListing)) return nullptr;
    if (resolved.isVfsRoot == 0) {
        if (resolved.mountIndex < 0)  // an OS path of its own
            return CRVfsOverAbsLib::OpenDirEnum(reserved, resolved.Text(), itemMask, volumeMask, nameFilters,
                                                childFilters, osError);
        FixUpNames(this, &resolved, kFixNameFolder, 0);
        // The OS listing runs without volume questions; the managed listing
        // answers them through this VFS.
        IRVfsDirEnum* inner = CRVfsOverAbsLib::OpenDirEnum(reserved, resolved.Text(), itemMask & ~kVfsItemVolumeRoot, 0,
                                                           nameFilters, childFilters, osError);
        if (inner == nullptr) return nullptr;
        IRVfsDirEnum* listing = CreateManagedDirEnum(this, inner, resolved.Text(), itemMask, volumeMask);
        if (listing == nullptr && osError != nullptr) *osError = ERROR_NOT_ENOUGH_MEMORY;
        return listing;
    }

    if (!m_refreshed.load() || MountsChanged()) Refresh();
    if (m_info.rootName[0] != 0 && resolved.listNested == 0) return nullptr;
    auto* listing =
        new (std::nothrow) CRVfsDirEnumOverManagedVolumes(this, itemMask, volumeMask, resolved.listNested != 0);
    if (listing == nullptr) {
        if (osError != nullptr) *osError = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    if (!listing->Init(nameFilters, childFilters)) {
        listing->Release();
        if (osError != nullptr) *osError = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    if (osError != nullptr) *osError = 0;
    return listing;
}

uint32_t CRVfsOverManagedVolumes::GetItemInfo(const char16_t* path, VfsItemInfo* item, VfsVolumeInfoRecord* volume,
                                              const NameMask* childFilters, CWideCharArray* correctedPath) noexcept
{
    const uint32_t itemRequest = item != nullptr ? item->mask : 0;
    const uint32_t volumeRequest = volume != nullptr ? volume->mask : 0;
    ResolvedVfsPath resolved;
    if (path == nullptr || !ResolveVfsPath(path, &resolved, kResolveItemInfo) || resolved.isVfsRoot != 0) {
        if (item != nullptr) item->mask = 0;
        if (volume != nullptr) volume->mask = 0;
        return ERROR_INVALID_PARAMETER;
    }
    // A path under no mount is an OS path of its own.
    if (resolved.mountIndex < 0)
        return CRVfsOverAbsLib::GetItemInfo(resolved.Text(), item, volume, childFilters, correctedPath);

    std::unique_ptr<MountRecord> mount(new (std::nothrow) MountRecord());
    if (!mount || !GetMountRecord(resolved.mountIndex, mount.get())) {
        if (item != nullptr) item->mask = 0;
        if (volume != nullptr) volume->mask = 0;
        return ERROR_INVALID_PARAMETER;
    }
    if (volume != nullptr) *volume = volumeRequest != 0 ? mount->volume : VfsVolumeInfoRecord();
    // A mount whose details wait for their first use keeps its medium or
    // network untouched here too.
    if ((volumeRequest & kVfsVolSizes) != 0 && (mount->volume.mask & kVfsVolSizes) != 0 && !IsDeferred(*mount))
        ReadCurrentSizes(*mount, volume);
    if (resolved.isMountRoot != 0) {
        if (item != nullptr) *item = itemRequest != 0 ? mount->item : VfsItemInfo();
        return 0;
    }
    if (itemRequest != 0 && resolved.detailsDeferred != 0) {
        item->mask = 0;
        return ERROR_INVALID_PARAMETER;
    }
    uint32_t error = CRVfsOverAbsLib::GetItemInfo(resolved.Text(), item, nullptr, childFilters, nullptr);
    if (error != 0 && resolved.fixUpNames != 0 &&
        FixNameCase(resolved.MutableText(), resolved.osPrefixLength, m_info, kFixNameAnyKind, kFixNameSkipDirectTest)) {
        if (item != nullptr) item->mask = itemRequest;
        error = CRVfsOverAbsLib::GetItemInfo(resolved.Text(), item, nullptr, childFilters, nullptr);
        if (error == 0) WriteCorrectedPath(path, resolved, correctedPath);
    }
    if (error == 0 && item != nullptr) TranslateReparseTarget(this, resolved.Text(), item);
    return error;
}

uint32_t CRVfsOverManagedVolumes::SetItemInfo(const char16_t* path, const VfsItemInfo* item,
                                              const VfsVolumeInfoRecord* volume) noexcept
{
    ResolvedVfsPath resolved;
    if (path == nullptr || !ResolveVfsPath(path, &resolved, kResolvePlain) || resolved.isVfsRoot != 0)
        return ERROR_INVALID_PARAMETER;
    const uint32_t volumeMask = volume != nullptr ? volume->mask : 0;
    if (resolved.mountIndex >= 0 && resolved.isMountRoot != 0) {
        // A mount root takes only the volume properties of the mount.
        const uint32_t properties = volumeMask & (kVfsVolCodePage | kVfsVolCaseSensitivity);
        if (properties == 0) return ERROR_INVALID_PARAMETER;
        ScopedSpinLock lock(&m_listLock);
        if (static_cast<uint32_t>(resolved.mountIndex) >= m_mounts.Count()) return ERROR_INVALID_PARAMETER;
        MountRecord& record = m_mounts[static_cast<uint32_t>(resolved.mountIndex)];
        if ((properties & kVfsVolCodePage) != 0) record.volume.codePage = volume->codePage;
        if ((properties & kVfsVolCaseSensitivity) != 0) record.volume.caseSensitivity = volume->caseSensitivity;
        record.volume.mask |= properties;
        return 0;
    }
    if (volumeMask != 0) return ERROR_INVALID_PARAMETER;
    FixUpNames(this, &resolved, kFixNameAnyKind, 0);
    if (item == nullptr || (item->mask & kVfsItemReparse) == 0 || item->reparseTarget[0] == 0 ||
        SafeWideLengthMax(item->reparseTarget, kVfsReparseTargetUnits) >= kVfsReparseTargetUnits)
        return CRVfsOverAbsLib::SetItemInfo(resolved.Text(), item, nullptr);
    // A link target is a path of this VFS: the link gets the OS path it
    // stands for (the target unchanged when it does not resolve or fit).
    std::unique_ptr<VfsItemInfo> changed(new (std::nothrow) VfsItemInfo(*item));
    if (!changed) return ERROR_NOT_ENOUGH_MEMORY;
    ResolvedVfsPath target;
    if (ResolveVfsPath(item->reparseTarget, &target, kResolvePlain) && target.isVfsRoot == 0 &&
        SafeWideLength(target.Text()) < kVfsReparseTargetUnits)
        CopyWideStringN(changed->reparseTarget, target.Text(), kVfsReparseTargetUnits);
    return CRVfsOverAbsLib::SetItemInfo(resolved.Text(), changed.get(), nullptr);
}

namespace {

// Resolves both paths of a move, fixing the names' case where the mount
// asks for it, and runs the move on the results.
template <class Move>
uint32_t MoveResolved(CRVfsOverManagedVolumes* vfs, const VfsInfoBlock& info, const char16_t* source,
                      const char16_t* target, Move move) noexcept
{
    ResolvedVfsPath from;
    ResolvedVfsPath to;
    if (ResolveForChange(vfs, source, &from) != 0 || ResolveForChange(vfs, target, &to) != 0)
        return ERROR_INVALID_PARAMETER;
    if (from.fixUpNames != 0) {
        FixNameCase(from.MutableText(), from.osPrefixLength, info, kFixNameAnyKind, 0);
        FixNameCase(to.MutableText(), to.osPrefixLength, info, kFixNameAnyKind, kFixNameMissingTail);
    }
    return move(from.Text(), to.Text());
}

}  // namespace

uint32_t CRVfsOverManagedVolumes::MoveItem(const char16_t* source, const char16_t* target) noexcept
{
    return MoveResolved(this, m_info, source, target, [this](const char16_t* from, const char16_t* to) {
        return CRVfsOverAbsLib::MoveItem(from, to);
    });
}

uint32_t CRVfsOverManagedVolumes::ReplaceItem(const char16_t* source, const char16_t* target) noexcept
{
    return MoveResolved(this, m_info, source, target, [this](const char16_t* from, const char16_t* to) {
        return CRVfsOverAbsLib::ReplaceItem(from, to);
    });
}

uint32_t CRVfsOverManagedVolumes::DeleteItem(const char16_t* path) noexcept
{
    ResolvedVfsPath resolved;
    const uint32_t error = ResolveForChange(this, path, &resolved);
    if (error != 0) return error;
    FixUpNames(this, &resolved, kFixNameFile, 0);
    return CRVfsOverAbsLib::DeleteItem(resolved.Text());
}

uint32_t CRVfsOverManagedVolumes::CreateFolder(const char16_t* path) noexcept
{
    ResolvedVfsPath resolved;
    const uint32_t error = ResolveForChange(this, path, &resolved);
    if (error != 0) return error;
    FixUpNames(this, &resolved, kFixNameFolder, kFixNameMissingTail);
    return CRVfsOverAbsLib::CreateFolder(resolved.Text());
}

uint32_t CRVfsOverManagedVolumes::RemoveFolder(const char16_t* path) noexcept
{
    ResolvedVfsPath resolved;
    const uint32_t error = ResolveForChange(this, path, &resolved);
    if (error != 0) return error;
    FixUpNames(this, &resolved, kFixNameFolder, 0);
    return CRVfsOverAbsLib::RemoveFolder(resolved.Text());
}

bool CRVfsOverManagedVolumes::OsToVfsPath(const char16_t* path, char16_t* target, uint32_t capacity) noexcept
{
    if (IRVfs::OsToVfsPath(path, target, capacity)) return true;
    if (path == nullptr || target == nullptr || capacity == 0) return false;
    RefreshIfNeeded();
    std::unique_ptr<MountRecord> mount(new (std::nothrow) MountRecord());
    if (!mount) return false;
    {
        ScopedSpinLock lock(&m_listLock);
        const int32_t index = FindMountLocked(path, true);
        if (index < 0) return false;
        *mount = m_mounts[static_cast<uint32_t>(index)];
    }
    const uint32_t osLength = SafeWideLengthMax(mount->osPath, kMountOsPathUnits);
    const uint32_t restLength = SafeWideLength(path) - osLength;
    // A path cut short would name another item.
    if (static_cast<uint64_t>(mount->nameLength) + restLength + 1 > capacity) return false;
    std::memcpy(target, mount->volume.rootFolder, mount->nameLength * sizeof(char16_t));
    std::memcpy(target + mount->nameLength, path + osLength, restLength * sizeof(char16_t));
    target[mount->nameLength + restLength] = 0;
    return true;
}

// Queries (query set) or forgets the deferred details of one mount or, for a
// null path, of every mount that defers them; true when at least one mount
// was selected and every selected one changed state.
bool CRVfsOverManagedVolumes::ChangeVolumeDetails(const char16_t* path, bool query) noexcept
{
    RefreshIfNeeded();
    const int32_t only = path != nullptr ? FindMount(path, false) : -1;
    if (path != nullptr && only < 0) return false;
    const uint32_t count = GetMountCount();
    bool selected = false;
    bool allChanged = true;
    std::unique_ptr<MountRecord> mount(new (std::nothrow) MountRecord());
    if (!mount) return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (only >= 0 && static_cast<int32_t>(i) != only) continue;
        if (!GetMountRecord(static_cast<int32_t>(i), mount.get()) || (mount->mountFlags & kMountDetailsDeferred) == 0)
            continue;
        selected = true;
        const bool queried = (mount->mountFlags & kMountDetailsQueried) != 0;
        if (query) {
            if (queried || !ResetMountDetails(true, static_cast<int32_t>(i))) {
                allChanged = false;
                continue;
            }
        } else {
            if (!queried) {
                allChanged = false;
                continue;
            }
            ResetMountDetails(false, static_cast<int32_t>(i));
        }
        ScopedSpinLock lock(&m_listLock);
        const int32_t again = FindByNameLocked(mount->volume.rootFolder);
        if (again >= 0) {
            uint32_t& flags = m_mounts[static_cast<uint32_t>(again)].mountFlags;
            flags = query ? (flags | kMountDetailsQueried) : (flags & ~kMountDetailsQueried);
        }
    }
    return selected && allChanged;
}

bool CRVfsOverManagedVolumes::QueryVolumeDetails(const char16_t* path) noexcept
{
    return ChangeVolumeDetails(path, true);
}

bool CRVfsOverManagedVolumes::ForgetVolumeDetails(const char16_t* path) noexcept
{
    return ChangeVolumeDetails(path, false);
}

// ---- CRVfsOsMountpoints ----------------------------------------------------------

CRVfsOsMountpoints::CRVfsOsMountpoints(const char16_t* rootName) noexcept : CRVfsOverManagedVolumes(rootName, true)
{
    // A path under no mount is an OS path of its own.
    m_info.flags |= kVfsFlagNativePaths;
}

bool CRVfsOsMountpoints::ResetMountDetails(bool queryAgain, int32_t index) noexcept
{
    std::unique_ptr<MountRecord> mount(new (std::nothrow) MountRecord());
    if (!mount || !GetMountRecord(index, mount.get())) return false;
    mount->item.size = 0;
    mount->item.mask &= ~kVfsItemSize;
    mount->volume.mask &= ~kForgottenVolumeBits;
    mount->volume.label[0] = 0;
    mount->volume.osFsName[0] = 0;
    mount->volume.fsType = 0;
    bool answer = true;
    if (queryAgain) answer = QueryMountDetails(mount.get(), false);
    // The OS was asked without the lock; the record is found again by its
    // name, in case the list changed meanwhile.
    ScopedSpinLock lock(&m_listLock);
    const int32_t again = FindByNameLocked(mount->volume.rootFolder);
    if (again < 0) return false;
    MountRecord& stored = m_mounts[static_cast<uint32_t>(again)];
    // What others changed meanwhile stays: the state flags and the
    // properties set through SetItemInfo.
    const uint32_t flags = stored.mountFlags;
    const uint32_t properties = stored.volume.mask & (kVfsVolCodePage | kVfsVolCaseSensitivity);
    const uint32_t codePage = stored.volume.codePage;
    const int32_t nameProperty = stored.volume.caseSensitivity;
    stored = *mount;
    stored.mountFlags = (flags & (kMountDetailsDeferred | kMountDetailsQueried)) | (mount->mountFlags & kMountReadOnly);
    stored.volume.mask = (stored.volume.mask & ~(kVfsVolCodePage | kVfsVolCaseSensitivity)) | properties;
    stored.volume.codePage = codePage;
    stored.volume.caseSensitivity = nameProperty;
    return answer;
}

bool CRVfsOsMountpoints::MountsChanged() noexcept
{
    return m_refreshed.load() && GetMountTableGeneration() != m_tableGeneration.load();
}

namespace {

// The path in UTF-8, terminated: its bytes, or 0 when it does not fit or
// does not convert. Plain ASCII, the usual path, is copied unit by unit.
int32_t Utf8Of(const char16_t* path, char* out, size_t capacity) noexcept
{
    size_t n = 0;
    for (; path[n] != 0; ++n) {
        if (n + 1 >= capacity) return 0;
        if (path[n] >= 0x80) {
            const uint32_t length = SafeWideLength(path);
            if (static_cast<uint64_t>(length) * 3 + 1 > capacity) return 0;
            const int32_t bytes = WideToNarrow(path, static_cast<int32_t>(length), out,
                                               static_cast<int32_t>(capacity - 1), kCodePageUtf8);
            if (bytes <= 0) return 0;
            out[bytes] = 0;
            return bytes;
        }
        out[n] = static_cast<char>(path[n]);
    }
    out[n] = 0;
    return static_cast<int32_t>(n);
}

}  // namespace

bool CRVfsOsMountpoints::MountsChangedFor(const char16_t* path) noexcept
{
    if (!m_refreshed.load()) return false;
    const uint64_t generation = GetMountTableGeneration();
    if (generation == m_tableGeneration.load()) return false;
    // Only an OS path is held by a mount of the table by its text.
    if (path == nullptr || path[0] != u'/') return true;
    char narrow[2048];
    const int32_t bytes = Utf8Of(path, narrow, sizeof(narrow));
    if (bytes <= 0) return true;
    const size_t folderLength = std::string_view(narrow, static_cast<size_t>(bytes)).rfind('/');
    std::shared_ptr<const MountTable> before;
    {
        ScopedSpinLock lock(&m_listLock);
        before = m_refreshedTable;
        const HeldFolder& held = m_heldFolder;
        if (before && held.table == before && held.generation == generation && held.length == folderLength &&
            std::memcmp(held.folder, narrow, folderLength) == 0)
            return false;
    }
    if (!before) return true;
    MountHolders now;
    const MountHolders then = before->HoldersOf(narrow);
    if (FindMountHoldersOfPath(narrow, &now) != 0 || now.count == 0 || !(now == then)) return true;
    // With no mount point in the folder, in either table, every file of the
    // folder has these holders: the next ones are answered by the folder.
    if (!now.mountInFolder && !then.mountInFolder && folderLength < sizeof(m_heldFolder.folder)) {
        std::shared_ptr<const MountTable> replaced;  // freed after the lock
        ScopedSpinLock lock(&m_listLock);
        if (m_refreshedTable == before) {
            replaced = std::exchange(m_heldFolder.table, before);
            m_heldFolder.generation = generation;
            m_heldFolder.length = folderLength;
            std::memcpy(m_heldFolder.folder, narrow, folderLength);
        }
    }
    return false;
}

void CRVfsOsMountpoints::Refresh() noexcept
{
    ScopedCriticalSectionLock serial(m_refreshSection);
    // Taken before the table is read: a change during the read makes the
    // next use refresh again.
    m_tableGeneration.store(GetMountTableGeneration());
    RefreshMounts();
    // Marked only now, so that a first use on another thread waits for the
    // list instead of finding it empty.
    m_refreshed.store(true);
}

void CRVfsOsMountpoints::RefreshMounts() noexcept
{
    std::shared_ptr<MountTable> read;
    try {
        read = std::make_shared<MountTable>();
    } catch (...) {
        return;
    }
    MountTable& table = *read;
    if (LoadMountTable(&table) != 0) return;  // the list stays as it was

    // Only this refresh changes the list's shape (under the section), so
    // the records known at its start keep their indices until the end.
    CADynArray<uint8_t> seen;
    const uint32_t known = GetMountCount();
    if (known != 0) {
        if (!seen.MakeRoom(0, known)) return;
        std::memset(seen.Items(), 0, known);
    }

    std::unique_ptr<MountRecord> fresh(new (std::nothrow) MountRecord());
    if (!fresh) return;
    char16_t name[kVfsVolumeTextUnits];
    const size_t entryCount = table.entries.size();
    for (size_t i = 0; i < entryCount; ++i) {
        const MountEntry& entry = table.entries[i];
        // A later mount on the same folder hides this one.
        bool hidden = false;
        for (size_t j = i + 1; j < entryCount && !hidden; ++j) hidden = table.entries[j].mountPoint == entry.mountPoint;
        if (hidden || !MountNameOf(entry, name, kVfsVolumeTextUnits)) continue;
        // The kernel's own file systems hold no user data.
        if (GetDriveTypeW(name) == DRIVE_UNKNOWN) continue;

        {
            ScopedSpinLock lock(&m_listLock);
            const int32_t index = FindByNameLocked(name);
            if (index >= 0) {
                if (static_cast<uint32_t>(index) < known) seen[static_cast<uint32_t>(index)] = 1;
                continue;
            }
        }

        MountRecord* record = fresh.get();
        *record = MountRecord();
        record->present = 1;
        record->nameLength = SafeWideLength(name);
        record->nested = IsNestedMountName(name, record->nameLength) ? 1 : 0;
        record->item.attributes = kVfsItemAttrMount | kAbsAttrFolder;
        record->item.mask = kVfsItemAttributes | kVfsItemVolumeRoot;
        record->item.isVolumeRoot = 1;
        std::memcpy(record->volume.rootFolder, name, (record->nameLength + 1) * sizeof(char16_t));
        std::memcpy(record->osPath, name, (record->nameLength + 1) * sizeof(char16_t));
        record->volume.mask = kNewMountVolumeMask | kVfsVolRootFolder | kVfsVolMappedName;
        if (record->nameLength < kVfsVolumeShortUnits)
            std::memcpy(record->volume.mappedName, name, (record->nameLength + 1) * sizeof(char16_t));
        record->volume.codePage = kCharsetSelector;
        record->volume.volumeFlags = kVfsVolFlagMounted;

        // The light query tells the drive type; removable, network and
        // substituted drives keep the rest for their first use.
        QueryMountDetails(record, true);
        const uint32_t mask = record->volume.mask;
        const bool deferred = ((mask & kVfsVolSubstituted) != 0 && record->volume.substituted != 0) ||
                              ((mask & kVfsVolRemovable) != 0 && record->volume.removable != 0) ||
                              ((mask & kVfsVolNetwork) != 0 && record->volume.network != 0);
        if (deferred)
            record->mountFlags |= kMountDetailsDeferred;
        else
            QueryMountDetails(record, false);
        if ((mask & kVfsVolCd) != 0 && record->volume.cd != 0) record->mountFlags |= kMountReadOnly;

        ScopedSpinLock lock(&m_listLock);
        m_mounts.Append(*record);  // with no memory the mount is left out
    }

    std::shared_ptr<const MountTable> replaced, held;  // freed after the lock
    ScopedSpinLock lock(&m_listLock);
    for (uint32_t i = known; i-- > 0;) {
        if (seen[i] == 0) m_mounts.RemoveItems(i, 1);
    }
    replaced = std::exchange(m_refreshedTable, std::move(read));
    held = std::exchange(m_heldFolder.table, nullptr);
}

IRVfs* CreateVfsOsMountpoints(const char16_t* rootName) noexcept
{
    auto* vfs = new (std::nothrow) CRVfsOsMountpoints(rootName);
    if (vfs == nullptr) return nullptr;
    return static_cast<IRVfs*>(vfs);
}

IRVfs* GetOsVfs(void* context) noexcept
{
    static SpinLockWord lock{0};
    static IRVfs* registered = nullptr;  // owned by the registry
    ScopedSpinLock hold(&lock);
    IRVfs* vfs = GetRegisteredVfs(context, registered);
    if (vfs != nullptr) return vfs;
    // First use (or the registry was emptied by a test): make it and
    // register it; the registry keeps the creation reference.
    IRVfs* created = CreateVfsOsMountpoints(nullptr);
    if (created == nullptr || !RegisterVfs(created)) {
        registered = nullptr;
        return nullptr;
    }
    registered = created;
    return GetRegisteredVfs(context, registered);
}
