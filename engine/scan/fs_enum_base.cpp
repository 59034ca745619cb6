/*
 * Gives file-system enumerators their common part: it loads the volume's parameters from the
 * object's infos, reacts to object messages and lists files that the drive scan found by content
 * as extra entries. For a recognised partition, construction binds to the parent drive's file-type
 * group; NextLostFile then returns one entry per call, sorted into a folder per type, and
 * OpenItemRange opens a file listed that way. Scan items count from the start of the drive and
 * enumerator positions from the start of the partition, with m_partStart converting between them.
 * The current entry and its name are overwritten by the next step.
 */
#include "engine/scan/fs_enum_base.h"

#include <atomic>
#include <cstring>
#include <new>

#include "engine/drives/drive_array.h"
#include "engine/drives/drive_array_queries.h"
#include "engine/drives/drive_info_copy.h"
#include "engine/drives/drive_relations.h"
#include "engine/filetypes/file_type.h"
#include "engine/filetypes/file_type_registry.h"
#include "engine/io/chunked_file.h"
#include "engine/objects/engine_config.h"
#include "engine/objects/if_ptr.h"
#include "engine/runtime/checked_math.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/objects/interface_ids.h"
#include "engine/objects/obj_messages.h"
#include "engine/runtime/log_format.h"
#include "engine/scan/file_type_array.h"
#include "engine/scan/rec_filetype.h"
#include "engine/scan/scan_interfaces.h"
#include "engine/scan/scan_regions.h"

namespace {

constexpr MessageType kMsgInfoChanged = 0x10003;
constexpr MessageType kMsgVolumeChanged = 0x10015;
constexpr uint32_t kEntryParentValid = 0x10000;
constexpr uint32_t kEntryScanTypeValid = 0x400000;
constexpr uint32_t kEntryOwnLostFile = 0x2000;
constexpr uint64_t kUnixToFileTime = 11644473600ULL;

std::atomic<uint32_t> g_enumIds{0};

// The caller owns the reference returned and must release it or hold it in an if_ptr. The cast is
// unchecked, so T has to be the interface that the id stands for.
template <class T>
T* QueryPart(IRInterface* object, InterfaceId id) noexcept
{
    return object != nullptr ? static_cast<T*>(object->QueryInterface(id)) : nullptr;
}

uint32_t NextEnumId() noexcept
{
    for (;;) {
        // fetch_add gives the old value, hence the + 1. When the counter wraps, 0xFFFFFFFF and 0
        // are passed over: after 0xFFFFFFFE the next id is 1.
        const uint32_t id = g_enumIds.fetch_add(1) + 1;
        if (id != 0 && id != 0xFFFFFFFF) return id;
    }
}

bool Has(IRInfos* infos, InfoId id) noexcept { return infos->GetInfoSize(id) != 0xFFFFFFFF; }

// An absent info reads as 0; pass present where a stored 0 must be told from a missing value.
int64_t Qword(IRInfos* infos, InfoId id, bool* present = nullptr) noexcept
{
    uint64_t value = 0;
    const bool got = QueryInfoQword(infos, id, value);
    if (present != nullptr) *present = got;
    return got ? int64_t(value) : 0;
}

uint32_t Dword(IRInfos* infos, InfoId id, uint32_t fallback) noexcept
{
    uint32_t value = fallback;
    return QueryInfoDword(infos, id, value) ? value : fallback;
}

// The capacity bounds the scan, so text without a terminator gives capacity rather than a read
// past the buffer.
uint32_t Length(const char16_t* text, uint32_t capacity) noexcept
{
    uint32_t n = 0;
    while (n < capacity && text[n] != 0) ++n;
    return n;
}

}  // namespace

// On entry, opened tells whether to load the volume at all; on return it tells whether that
// worked. It is cleared first and set again on the last line, so each early return reports
// failure. The caller still has to release the enumerator in that case.
CRFsEnum::CRFsEnum(bool& opened, IRInfos* fsObject) noexcept
{
    if (fsObject != nullptr) {
        CWideCharArray text;
        if (ReadStringProperty(text, fsObject, DI_FSNAME))
            for (uint32_t i = 0; i < text.GetCount() && *text.ItemAt(i) != 0; ++i) m_fsName.Append(*text.ItemAt(i));
    }
    m_state = 1;
    m_typeFolders = new (std::nothrow) CGrowingHashMap<uint32_t, int64_t>(17, 10);
    if (!opened) return;
    opened = false;
    if (fsObject == nullptr || m_typeFolders == nullptr) return;
    m_sectorSize = GetDriveSectorSize(fsObject);
    m_clusterSize = Dword(fsObject, DI_CLUSTER_SIZE, 0);
    m_zeroClusterOfs = Qword(fsObject, DI_ZERO_CLUSTER_OFS);
    m_firstDataCluster = Qword(fsObject, DI_FIRST_DATA_CLUSTER);
    m_volumeSize = Qword(fsObject, DI_VOLUME_SIZE);
    // m_info.name points into m_fsName's storage, so the terminator goes in first and nothing may
    // be appended to m_fsName afterwards.
    if (!m_fsName.Append(u'\0')) return;
    m_info.name = m_fsName.begin();
    uint32_t options = 0;
    if (QueryInfoDword(fsObject, DI_FS_CREATE_OPTS, options))
        m_createOptions = options;
    else if (CRConfig* config = GetEngineConfig())
        m_createOptions = config->fsDisableFeatures.load() & 0xFFFF00;
    m_fsType = Dword(fsObject, DI_FS_TYPE, 0);
    m_arrayIndex = int32_t(Dword(fsObject, DI_ARR_IDX, 0xFFFFFFFF));
    if (m_arrayIndex != -1) {
        if ((GetDriveComputerFlags(fsObject, 0, 0, nullptr) & 1) != 0) m_info.flags |= 0x1;
        if_ptr<IRDriveArray> array(QueryPart<IRDriveArray>(fsObject, IID_IRDriveArray));
        if (array) {
            CADynArray<uint32_t> chain;
            // The chain starts with the drive itself, so its own type is tested along with those
            // of its parents. The first match sets the flag and ends the search.
            chain.Append(uint32_t(m_arrayIndex));
            CollectParentDrives(array.get(), m_arrayIndex, chain);
            for (uint32_t index : chain) {
                if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(index), IID_IRInfos)));
                if (!infos) continue;
                const uint32_t type = Dword(infos.get(), DI_OBJ_TYPE, 0);
                if ((type == 0x22 || type == 0x28) && !Has(infos.get(), DI_PART_CORE_CREATED)) {
                    m_info.flags |= 0x4000000;
                    break;
                }
            }
        }
    }
    if (Has(fsObject, DI_RECOGNIZED) || Has(fsObject, DI_REC_PART_UID)) {
        m_info.flags |= kFsEnumFlagRecognized;
        bool haveStart = false;
        bool haveSize = false;
        const int64_t start = Qword(fsObject, DI_PART_PAR_OFS, &haveStart);
        const int64_t size = Qword(fsObject, DI_SIZE, &haveSize);
        // Start and size are taken only as a pair. With either one missing m_partSize is not set
        // here, and SetUpLostFiles needs a positive size to list anything.
        if (haveStart && haveSize) {
            m_partStart = start;
            m_partSize = size;
        }
        // Must follow the assignment of m_partStart and m_partSize, which the set-up relies on.
        SetUpLostFiles(fsObject);
    }
    m_readOnly = (Dword(fsObject, DI_FLAGS, 0) & 4) != 0 ? 1 : 0;
    if_ptr<IRInfosRW> writable(QueryPart<IRInfosRW>(fsObject, IID_IRInfosRW));
    if (writable) {
        const uint32_t id = NextEnumId();
        SetInfoDword(writable.get(), DI_FSENUM_UID, &id);
    }
    opened = true;
}

CRFsEnum::~CRFsEnum()
{
    delete m_typeFolders;
    delete m_listed;
    // m_lostGroup is borrowed from this holder and is not released separately.
    if (m_lostHolder != nullptr) m_lostHolder->Release();
}

IRInterface* CRFsEnum::GetInterface(InterfaceId id) noexcept
{
    if (id == IID_IRObj) return CRObj::GetInterface(id);
    if (id == IID_IRFsEnum) return static_cast<IRFsEnum*>(this);
    return nullptr;
}

MessageAnswer CRFsEnum::HandleMessage(MessageType type, CBufRef record) noexcept
{
    if (type == kMsgInfoBeforeSet)
        OnSizeChanged(record, IID_IRFsEnum);
    else if (type == kMsgInfoChanged)
        OnInfoChanged(record, IID_IRFsEnum, u"fs enum");
    else if (type == kMsgVolumeChanged) {
        // A changed volume makes the stored FSIN infos stale, so they are deleted before kMsgLeave
        // is dispatched with this interface's id. Without writable infos neither step happens. The
        // message still goes on to CRObj below, as every type does.
        if_ptr<IRInfosRW> infos(QueryPart<IRInfosRW>(static_cast<IRObj*>(this), IID_IRInfosRW));
        if (infos) {
            for (const InfoId id : {MakeInfoId("FSIN", 0x1), MakeInfoId("FSIN", 0x2), MakeInfoId("FSIN", 0x10),
                                    MakeInfoId("FSIN", 0x11), MakeInfoId("FSIN", 0x20), MakeInfoId("FSIN", 0x31)})
                infos->DeleteInfo(id, 0, 0);
            uint32_t id = IID_IRFsEnum;
            Dispatch(kMsgLeave, CBufRef(&id, sizeof id));
        }
    }
    return CRObj::HandleMessage(type, record);
}

bool CRFsEnum::IsFsParamId(InfoId id) noexcept
{
    // DI_FS_TYPE and DI_FSNAME are not in this set, although the constructor reads them too.
    return id == DI_FS_CREATE_OPTS || id == DI_CLUSTER_SIZE || id == DI_VOLUME_SIZE || id == DI_VOLUME_LABEL ||
           id == DI_VOLUME_UID || id == DI_ZERO_CLUSTER_OFS || id == DI_RECOGNIZED;
}

// Returns the infos of the first parent listed, with a reference that the caller must release. The
// size serves only as a guard: a partition of no size has no parent to look up.
IRInfos* CRFsEnum::GetParentDrive(IRInfos* fsObject, int64_t partitionSize) noexcept
{
    if (fsObject == nullptr || partitionSize <= 0) return nullptr;
    CADynArray<uint32_t> parents;
    if (!ReadInfoIndexList(fsObject, DI_PARENTS, parents) || parents.Count() == 0) return nullptr;
    if_ptr<IRDriveArray> array(QueryPart<IRDriveArray>(fsObject, IID_IRDriveArray));
    if (!array) return nullptr;
    return static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(parents[0]), IID_IRInfos));
}

void CRFsEnum::SetUpLostFiles(IRInfos* fsObject) noexcept
{
    delete m_typeFolders;
    // Replaces the smaller map made by the constructor. It maps a file type to the entry id of the
    // folder already listed for it.
    m_typeFolders = new (std::nothrow) CGrowingHashMap<uint32_t, int64_t>(117, 10);
    m_lostCount = 0;
    m_lostFolderId = 0;
    m_nextItem = 0;
    m_lostListed = 0;
    m_rangeStart = m_rangeEnd = 0;
    m_lostGroup = nullptr;
    // Returning here or at a later check leaves m_lostGroup null, which is how the other methods
    // know that there are no lost files to list.
    if (!Has(fsObject, DI_REC_PART_UID) || m_partSize <= 0 || m_typeFolders == nullptr) return;
    if_ptr<IRInfos> parent(GetParentDrive(fsObject, m_partSize));
    if (!parent) return;
    auto* items = QueryPart<IRScanItems>(parent.get(), IID_IRScanItemsWriter);
    if (items == nullptr) return;
    CScanGroupInt* group = items->FindGroup(kFileTypeGroupId);
    if (group == nullptr) {
        items->Release();
        return;
    }
    // Allocated before m_lostGroup is set, so a non-null group implies a usable m_listed;
    // NextLostFile depends on that.
    m_listed = new (std::nothrow) CGrowingHashMap<uint32_t, SLostRange>(117);
    if (m_listed == nullptr) {
        items->Release();
        return;
    }
    // Takes over the reference from QueryPart. It keeps the group alive until the destructor
    // releases it.
    m_lostHolder = items;
    m_lostGroup = static_cast<CScanGroupFileTypes*>(group);
    m_lostCount = group->GetCount();
    m_info.expectedEntries = m_lostCount;
    CScanGroupInt* regions = items->FindGroup(kRegionsGroupId);
    // The scanned regions may come from a scan file: a last region whose
    // end passes 64 bits is not taken, the drive's size bounds the range.
    int64_t rangeEnd = 0;
    // With an empty region group this wraps to 0xFFFFFFFF, which is harmless because both uses
    // below test the count first.
    const uint32_t last = regions != nullptr ? regions->GetCount() - 1 : 0;
    if (regions != nullptr && regions->GetCount() > 0 &&
        CheckedAdd(regions->GetItemOffset(last), regions->GetItemSize(last), &rangeEnd)) {
        // The range runs from the first region's start to the last region's end, so gaps between
        // regions count as scanned.
        m_rangeStart = regions->GetItemOffset(0);
        m_rangeEnd = rangeEnd;
    } else {
        if (regions != nullptr && regions->GetCount() > 0)
            LogFormatA(0x20, "LostFilesFS: scanned region %lld + %lld dropped\n",
                       static_cast<long long>(regions->GetItemOffset(last)),
                       static_cast<long long>(regions->GetItemSize(last)));
        m_rangeEnd = Qword(parent.get(), DI_SIZE);
    }
}

// True means that the position lies in the scanned range, even when no type is known there; only a
// non-zero type sets the entry flag. With the partition at 1048576, position 4096 is looked up at
// 1052672 on the drive.
bool CRFsEnum::LookupScanFileType(int64_t position) noexcept
{
    if (m_lostGroup == nullptr) return false;
    const int64_t p = position + m_partStart;
    if (p < m_rangeStart || p >= m_rangeEnd) return false;
    m_scanFileType = m_lostGroup->MarkFoundAt(p);
    if (m_scanFileType != 0) m_entry.flags |= kEntryScanTypeValid;
    return true;
}

void CRFsEnum::MarkScanItemFound(int64_t position) noexcept
{
    if (m_lostGroup == nullptr) return;
    const int64_t p = position + m_partStart;
    if (p >= m_rangeStart && p < m_rangeEnd) m_lostGroup->MarkFoundAt(p);
}

bool CRFsEnum::HasScanItemAt(int64_t position) noexcept
{
    if (m_lostGroup == nullptr) return false;
    const int64_t p = position + m_partStart;
    if (p < m_rangeStart || p >= m_rangeEnd) return false;
    // FindItem signals "no item" with an index at or past the count.
    return m_lostGroup->FindItem(p) < m_lostGroup->GetCount();
}

IRIO* CRFsEnum::OpenItemRange(IRIO** out, void* context, uint32_t index) noexcept
{
    (void)context;
    if (out != nullptr) *out = nullptr;
    if (m_lostGroup == nullptr || index == kLostFileFolderLocator || m_listed == nullptr) return nullptr;
    // Only an item this enumerator listed, still at the place it was listed.
    const SLostRange* listed = m_listed->Find(index);
    if (listed == nullptr) return nullptr;
    uint32_t at = index;
    // The index is only a hint. If the group has changed and another item now sits there, the file
    // is searched for by its position and accepted only with the same size.
    if (at >= m_lostGroup->GetCount() || m_lostGroup->GetItemOffset(at) != listed->position ||
        m_lostGroup->GetItemSize(at) != listed->size) {
        at = m_lostGroup->FindItem(listed->position);
        if (at >= m_lostGroup->GetCount() || m_lostGroup->GetItemSize(at) != listed->size) return nullptr;
    }
    if_ptr<IRIO> io(QueryPart<IRIO>(static_cast<IRObj*>(this), IID_IRIO));
    if (!io) return nullptr;
    // Opens the length that was listed, which may be shorter than the item's own size. The out
    // parameter and the return value are the same pointer and carry one reference between them.
    IRIO* range = CreateChunkedFileRange(io.get(), listed->position - m_partStart, listed->listed);
    if (out != nullptr) *out = range;
    return range;
}

// The file-system scanners' groups (every group but the file-type
// scanner's own, 'FT') hold the structures they recognised: boot sectors,
// FATs, directories, MFT records, index blocks. A file whose end its format
// did not mark is no longer than the stretch before the first of them: the
// file system's own data is no part of it.
int64_t CRFsEnum::BoundByStructures(int64_t offset, int64_t size) noexcept
{
    auto* items = static_cast<IRScanItems*>(m_lostHolder);
    int64_t end = 0;
    // Without a holder, or when the end would overflow, the size comes back unchanged. INT64_MAX
    // is excluded because offset + 1 is computed below.
    if (items == nullptr || size <= 0 || offset == INT64_MAX || !CheckedAdd(offset, size, &end)) return size;
    for (uint32_t g = 0; g < items->GetGroupCount(); ++g) {
        CScanGroupInt* group = items->GetGroup(g);
        if (group == nullptr || group->GetId() >> 16 == kFileTypeGroupId >> 16) continue;
        for (const bool secondRun : {false, true}) {
            // The search starts one past the offset, so a structure at the file's own start does
            // not cut it to nothing. Both runs are asked and the nearest hit wins: for a file at
            // 1000 of size 500, structures at 1400 and 1200 give 200.
            const uint32_t i = group->FindFirstAtOrAfter(offset + 1, secondRun);
            if (i >= group->GetCount()) continue;
            const int64_t at = group->GetItemOffset(i);
            if (at > offset && at < end) end = at;
        }
    }
    return end - offset;
}

// Restarts the listing but keeps m_listed, so locators handed out before the rewind can still be
// opened.
void CRFsEnum::RewindLostFiles() noexcept
{
    m_state = 1;
    m_lostFolderId = 0;
    m_nextItem = 0;
    m_lostListed = 0;
    if (m_typeFolders != nullptr) m_typeFolders->RemoveAll();
}

void CRFsEnum::MakeFolderEntry(const char16_t* name, uint32_t length) noexcept
{
    const bool own = (m_info.flags & kFsEnumFlagLostFilesFs) != 0;
    m_entry.parentId = m_lostFolderId;
    // The top folder names itself as parent, so it goes without the parent-valid flag; type
    // folders hang below it.
    m_entry.flags = (own ? 0x3 : 0x2003) | (m_entry.id != m_lostFolderId ? kEntryParentValid : 0);
    m_entry.size = 0;
    // Only the pointer is kept, so the name must be a literal or m_nameBuffer, never a local
    // array.
    m_name.chars = name;
    m_name.length = length;
}

bool CRFsEnum::NextLostFile(int64_t folderId, uint32_t* locator) noexcept
{
    if ((m_createOptions & kFsCreateNoLostFiles) != 0) return false;
    m_state = 3;
    if (m_lostGroup == nullptr || m_typeFolders == nullptr) return false;
    // The id is fixed by the first call after a rewind; later values of folderId are ignored. The
    // "." entry comes out when the running entry id reaches it.
    if (m_lostFolderId == 0) m_lostFolderId = folderId;
    if (locator != nullptr) *locator = kLostFileFolderLocator;
    ++m_entry.id;
    if (m_entry.id == m_lostFolderId) {
        MakeFolderEntry(u".", 1);
        return true;
    }
    const uint32_t count = m_lostGroup->GetCount();
    uint8_t info[kFileTypeInfoSize];
    uint32_t typeId = 0;
    uint16_t flags = 0;
    uint32_t time = 0;
    // The position survives between calls. A continue moves on to the next item, while the break
    // leaves m_nextItem on the one to be listed.
    for (;; ++m_nextItem) {
        if (m_nextItem >= count) {
            LogFormatA(0x20, "LostFilesFS: total=%d, processed=%d\n", int32_t(count), int32_t(m_lostListed));
            return false;
        }
        const int64_t offset = m_lostGroup->GetItemOffset(m_nextItem);
        const int64_t size = m_lostGroup->GetItemSize(m_nextItem);
        // Items may come from a scan file: ends that pass 64 bits drop the item.
        int64_t itemEnd = 0, partEnd = 0;
        if (!CheckedAdd(offset, size, &itemEnd) || !CheckedAdd(m_partStart, m_partSize, &partEnd)) {
            // Only the first dropped item is logged, so a damaged scan file cannot flood the log.
            if (m_lostDropped++ == 0)
                LogFormatA(0x20, "LostFilesFS: item %d at %lld + %lld dropped\n", int32_t(m_nextItem),
                           static_cast<long long>(offset), static_cast<long long>(size));
            continue;
        }
        // An item belongs to the partition by its start alone; one that runs past the end is kept
        // and shortened further down.
        if (offset < m_partStart || offset >= partEnd || size < 0 ||
            !m_lostGroup->GetItemInfo(m_nextItem, CBufRef(info, sizeof info)))
            continue;
        std::memcpy(&typeId, info + kFileTypeInfoTypeId, 4);
        std::memcpy(&flags, info + kFileTypeInfoFlags, 2);
        std::memcpy(&time, info + kFileTypeInfoTime, 4);
        if ((flags & kFtFound) == 0) break;
    }
    CRFileType* type = typeId != 0 ? FindFileType(typeId) : nullptr;
    const int64_t* folder = m_typeFolders->Find(typeId);
    if (folder == nullptr) {
        // The folder is returned without advancing m_nextItem, so the next call meets the same
        // item, finds its folder and lists the file. If the folder gets id 7, the file becomes
        // entry 8 with parent 7.
        m_typeFolders->Set(typeId, m_entry.id);
        m_nameBuffer[0] = 0;
        if (type != nullptr) type->GetName(m_nameBuffer, 256);
        m_nameBuffer[255] = 0;
        const uint32_t length = Length(m_nameBuffer, 256);
        // An unknown type, or one without a name, still needs a folder, which is then called ".".
        if (length == 0)
            MakeFolderEntry(u".", 1);
        else
            MakeFolderEntry(m_nameBuffer, length);
        return true;
    }
    const uint32_t index = m_nextItem;
    const int64_t offset = m_lostGroup->GetItemOffset(index);
    const int64_t size = m_lostGroup->GetItemSize(index);
    m_entry.flags = (m_info.flags & kFsEnumFlagLostFilesFs) != 0 ? 0x214001 : 0x214001 | kEntryOwnLostFile;
    m_entry.parentId = *folder;
    int64_t listed = size;
    // In these two states the item's size is not reliable, so the entry is marked as guessed and
    // ends at the next known structure.
    if ((flags & 7) == kFtOpen || (flags & 7) == kFtCut) {
        m_entry.flags |= kFsEntrySizeGuessed;
        listed = BoundByStructures(offset, size);
    }
    // For a partition at 1000 of size 5000, an item at 5800 with size 400 is listed as 200. The
    // sum cannot overflow, as the loop checked it.
    if (listed > m_partStart + m_partSize - offset) {
        // The end of the disk cut the file: what the disk holds of it is
        // listed, and its size is no more than a guess.
        listed = m_partStart + m_partSize - offset;
        m_entry.flags |= kFsEntrySizeGuessed;
    }
    m_entry.size = listed;
    m_dataPos = offset - m_partStart;
    m_entry.modificationTime = 0;  // (not the date of the file listed before)
    if (time != 0) {
        m_entry.flags |= 0x80000;
        // Seconds since 1970 become 100-nanosecond units since 1601: a time of 1 gives
        // 116444736010000000.
        m_entry.modificationTime = (uint64_t(time) + kUnixToFileTime) * 10000000ULL;
    }
    // The name: the item index, then "." and the type's first extension.
    char16_t digits[10];
    uint32_t n = 0;
    // Digits come out lowest first and are reversed below: 120 is stored as 0, 2, 1. Testing n ==
    // 0 makes index 0 yield "0", and ten places hold the largest 32-bit index.
    for (uint32_t v = index; n == 0 || v != 0; v /= 10) digits[n++] = char16_t(u'0' + v % 10);
    uint32_t length = 0;
    while (n > 0) m_nameBuffer[length++] = digits[--n];
    if (type != nullptr && type->GetExtensionCount() > 0) {
        const char16_t* extension = type->GetExtension(0);
        // Stopping at 255 leaves room for the terminator; a longer extension is cut.
        if (extension != nullptr && length < 255) {
            m_nameBuffer[length++] = u'.';
            for (uint32_t i = 0; extension[i] != 0 && length < 255; ++i) m_nameBuffer[length++] = extension[i];
        }
    }
    m_nameBuffer[length] = 0;
    m_name.chars = m_nameBuffer;
    m_name.length = length;
    if (locator != nullptr) *locator = index;
    // Records the place, full size and listed size, which OpenItemRange needs to verify the
    // locator later.
    m_listed->Set(index, SLostRange{offset, size, listed});
    ++m_nextItem;
    ++m_lostListed;
    return true;
}

// Consumes the caller's reference to the enumerator in every case. On success the interface
// returned holds its own reference and keeps the object alive; otherwise the Release drops the
// reference and the result is null.
IRInterface* FsEnumFirst(IRInterface** out, CRFsEnum* enumerator, InterfaceId id, bool opened) noexcept
{
    IRInterface* result = nullptr;
    if (enumerator != nullptr && opened) result = enumerator->QueryInterface(id);
    if (out != nullptr) *out = result;
    if (enumerator != nullptr) enumerator->Release();
    return result;
}
