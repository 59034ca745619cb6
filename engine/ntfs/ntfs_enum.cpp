/*
 * Lists the files of an NTFS volume from its $MFT and opens their data. Next works in stages: the
 * MFT records through EmitRecord, the further names of records with several, names from the
 * $LogFile, from index blocks and from the change journal, and last the lost files. The stages
 * fill one shared entry, name and locator, and OpenData later reads the locator's marker bits to
 * choose how to reach the data. The record parser and the value reader are shared too, so a record
 * must be walked to its end before the links of its parents are looked up.
 */
#include "engine/ntfs/ntfs_enum.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/io/chunked_file.h"
#include "engine/io/attr_file.h"
#include "engine/io/held_length.h"
#include "engine/io/io_hook.h"
#include "engine/ntfs/ntfs_boot_sector.h"
#include "engine/ntfs/ntfs_file.h"
#include "engine/ntfs/ntfs_journal_readers.h"
#include "engine/ntfs/ntfs_logfile.h"
#include "engine/ntfs/ntfs_message_texts.h"
#include "engine/ntfs/ntfs_scan_items.h"
#include "engine/ntfs/run_pair.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/objects/interface_ids.h"
#include "engine/runtime/aligned_buffer.h"
#include "engine/runtime/byte_order.h"
#include "engine/runtime/log_format.h"
#include "engine/runtime/message_texts.h"
#include "engine/scan/scan_group.h"
#include "engine/scan/scan_interfaces.h"
#include "engine/scan/volume_space.h"

namespace {

// Records kept for the opens after a walk: at most 4 MiB of them, 4096
// records, for records of up to 4 KiB.
constexpr uint32_t kHeldRecordBytes = 4u << 20;
constexpr uint32_t kHeldRecordSlots = 4096;
// Bounds both the record size that gets a holder and the stack buffer into which OpenData copies a
// held record, so raising it grows that stack frame.
constexpr uint32_t kHeldRecordLargest = 4096;
// The records an open reads ahead of its own, as bytes: 32 records of 1 KiB.
constexpr uint32_t kAheadBytes = 32768;

// The hook of a window read ahead: a part that does not read is not retried.
uint32_t FailAtOnce(IoRequest*) noexcept { return kIoHookFail; }

constexpr uint32_t kEntryExtraName = 0x8;
constexpr uint32_t kEntryFirstLive = 0x40;
constexpr uint32_t kEntryFragment = 0x200;
constexpr uint32_t kEntryAttributes = 0x20000;
// Three bits, 18 to 20, set together once the three times of $STANDARD_INFORMATION are read.
constexpr uint32_t kEntryTimes = 0x1C0000;
// EmitRecord sets this on folders as well, so it cannot be used to tell a file from a folder.
constexpr uint32_t kEntryNotFolder = 0x200000;
// Bits of the entry's attribute word (with kEntryAttributes).
constexpr uint32_t kEntryAttrNonResident = 0x4;   // non-resident data
constexpr uint32_t kEntryAttrLoggedStream = 0x8;  // a logged utility stream
// A locator is 64 bits. The low 48 hold a record number, bit 62 asks for the $LogFile source, bit
// 61 says there is no data, and bit 63 marks a lost file whose low 32 bits go to OpenItemRange.
constexpr uint64_t kMarkerLog = 0x4000ULL << 48;
constexpr uint64_t kMarkerNoData = 0x2000ULL << 48;
// Also splits a file reference, whose top 16 bits are the sequence number: 0x0007000000000029 is
// record 41 in its life 7.
constexpr uint64_t kRecordMask = 0xFFFFFFFFFFFFULL;
// Contains the no-data bit, so OpenData returns null for an entry that is only a name.
constexpr uint64_t kExtraLocator = 0x20000000FFFFFFFFULL;
constexpr int64_t kRootRecord = 5;
// Children of this folder count as system files although their own record numbers may be 16 or
// more.
constexpr int64_t kExtendRecord = 11;

constexpr uint8_t kLinkReadable = 0x1;
constexpr uint8_t kLinkFolder = 0x2;
constexpr uint8_t kLinkInUse = 0x4;
constexpr uint8_t kLinkHasParent = 0x8;
// The states of a folder's link to its parent, kept apart from the bits above. A link is open
// until FolderKeepsParent reaches it, pending while it lies on the chain being climbed, and then
// kept or cut for good.
constexpr uint8_t kLinkOpen = 0;
constexpr uint8_t kLinkPending = 1;
constexpr uint8_t kLinkKept = 2;
constexpr uint8_t kLinkCut = 3;

IRIO* Ref(IRIO* io) noexcept { return io != nullptr ? static_cast<IRIO*>(io->AddRefInterface(io)) : nullptr; }

// Counts a record's $FILE_NAME values as names the way the listing does: a
// DOS name under the same parent as the name before it is that name again,
// and a long name after a DOS name under the same parent replaces it.
class CNameCounter {
public:
    // Whether the value (longer than 65 bytes) is the name of index
    // `wanted`; every value of the record passes here in order.
    bool Next(const uint8_t* value, uint32_t wanted) noexcept
    {
        const int64_t parent = int64_t(Le48(value + kFnParent));
        const uint32_t space = value[kFnNamespace];
        // A true result can come twice for one index, and the caller must let the later one win. A
        // DOS name and then a long name, both under parent 5: the first is index 0 and the count
        // becomes 1; the second takes the count back to 0, is index 0 again, and replaces the DOS
        // name.
        if (parent == m_previousParent) {
            // Leaves before the previous name space is updated, so the long name stays the one
            // remembered. A hard link that follows in the same folder then counts as a further
            // name and replaces nothing.
            if (space == 2) return false;
            if (m_previousSpace == 2 && m_names > 0) --m_names;
        }
        m_previousParent = parent;
        m_previousSpace = space;
        // Counting goes on after the match, so Count is the record's total only once all its
        // values have passed.
        return m_names++ == wanted;
    }
    uint32_t Count() const noexcept { return m_names; }

private:
    // No 48-bit parent number equals -1, so the first value cannot look like a repeat.
    int64_t m_previousParent = -1;
    uint32_t m_previousSpace = 0xFF;
    uint32_t m_names = 0;
};

// The cast is unchecked: the id must be the one that belongs to T. The result carries a reference,
// which the callers release or hand to an if_ptr.
template <class T>
T* QueryPart(IRInterface* object, InterfaceId id) noexcept
{
    return object != nullptr ? static_cast<T*>(object->QueryInterface(id)) : nullptr;
}

// The first range of io from `from` on that no parent bytes stand behind
// (the holes of a rebuilt $MFT), as {offset, size}; size 0 when all is
// backed.
void NextAbsent(IRIO* io, int64_t from, int64_t* offset, int64_t* size) noexcept
{
    *size = 0;
    const int64_t end = io->GetSize();
    int64_t at = from;
    while (at < end) {
        IoRegionMapping mapping;
        IRIO* parent = io->MapRegion(nullptr, at, end - at, &mapping);
        // Only the mapping is of interest here; the returned parent is a reference that has to be
        // given back.
        if (parent != nullptr) parent->Release();
        const int64_t covered = mapping.length > 0 ? mapping.length : end - at;
        if ((mapping.kind == kIoMapNone || mapping.kind == kIoMapNoParentData) && mapping.length > 0) {
            // A run of no data: collect the adjacent ones.
            *offset = at;
            int64_t stop = at + covered;
            // Joining matters because FindAbsentRange counts whole records only. With records of
            // 1024 bytes, two holes of 512 bytes at 0 and 512 make one absent record together, but
            // none when taken one by one.
            while (stop < end) {
                IoRegionMapping next;
                IRIO* p = io->MapRegion(nullptr, stop, end - stop, &next);
                if (p != nullptr) p->Release();
                if ((next.kind != kIoMapNone && next.kind != kIoMapNoParentData) || next.length <= 0) break;
                stop += next.length;
            }
            *size = stop - at;
            return;
        }
        if (mapping.length <= 0) return;  // the source does not tell; count it as backed
        at += covered;
    }
}

// Whether a file has data outside its MFT records: a stream of data (its
// main one or a named one) that is not resident and not empty.
bool HoldsDataOutsideRecord(IRIO* file) noexcept
{
    if_ptr<IRFileAttr> attributes(static_cast<IRFileAttr*>(file->QueryInterface(IID_IRFileAttr)));
    // With no attributes to look at, a file that is not empty is taken to lie outside its record,
    // which makes OpenData refuse it on a volume spread over members.
    if (!attributes) return file->GetSize() > 0;
    for (uint32_t i = 0; i < attributes->GetCount(); ++i) {
        AttrDescriptor d;
        if (attributes->GetAttrInfo(i, &d) && d.kind == kAttrKindData && (d.flags & kAttrFlagResident) == 0 &&
            d.size != 0)
            return true;
    }
    return false;
}

// The end of the last byte the data maps to something, at most its size.
int64_t MappedEnd(IRIO* io) noexcept
{
    const int64_t size = io->GetSize();
    if (size <= 0) return 0;
    IoRegionMapping mapping;
    IRIO* parent = io->MapRegion(nullptr, size - 1, 1, &mapping);
    if (parent != nullptr) parent->Release();
    return mapping.kind == kIoMapNone && mapping.length > 0 ? size - 1 : size;
}

// Where the stored bytes of a non-resident attribute begin in the volume:
// its first run's cluster, for an attribute whose first VCN is 0 and that
// is not compressed (a compressed one starts with its first unit's packed
// bytes). `header`, when given, is the attribute's header read already.
bool FirstRunPosition(const SNtfsAttrDesc& a, uint32_t clusterSize, const SNtfsNonResHeader* header,
                      int64_t* position) noexcept
{
    SNtfsNonResHeader own;
    if (header == nullptr) {
        if (!ReadNonResHeader(a, &own)) return false;
        header = &own;
    }
    // Only the extent that starts at VCN 0 holds the file's beginning; the run list of a later
    // extent starts somewhere in the middle of the data.
    if (header->startVcn != 0 || header->compressionUnit != 0 || a.value == nullptr || a.valueLength == 0) return false;
    // The first run's offset is relative to cluster 0: a negative one, a
    // sparse run or the list's end gives no position.
    SRunPair pair;
    const int8_t size = DecodeRunPair(SRunCursor{a.value, a.valueLength}, &pair);
    if (size <= 0 || uint64_t(size) > a.valueLength || pair.overLong || pair.sparse || pair.delta < 0) return false;
    // Run offsets reach up to 63 bits, so the product with the cluster size is formed in 128 bits
    // and only then compared. Cluster 100 of 4096 bytes gives position 409600.
    const unsigned __int128 at = (unsigned __int128)uint64_t(pair.delta) * clusterSize;
    if (at > (unsigned __int128)INT64_MAX) return false;
    *position = int64_t(at);
    return true;
}

// Whether the runs of a non-resident attribute's first extent store all of
// its data inside [0, volumeSize): plain runs (no compression, no sparse
// run) of clusters inside the volume, covering its size. False on anything
// else, such as a run list the attribute's opening would read otherwise.
bool RunsStoredInside(const SNtfsAttrDesc& a, const SNtfsNonResHeader& header, uint32_t clusterSize,
                      int64_t volumeSize) noexcept
{
    if ((a.flags & 0xC0FF) != 0 || header.compressionUnit != 0 || header.dataSize < 0 || a.value == nullptr ||
        clusterSize == 0)
        return false;
    SRunCursor cursor{a.value, a.valueLength};
    // Each run's offset is relative to the start of the run before it, so the cluster number is a
    // running sum: deltas 100, 50 and -30 give runs at 100, 150 and 120.
    int64_t lcn = 0, covered = 0;
    while (cursor.remaining > 0) {
        SRunPair pair;
        const int8_t size = DecodeRunPair(cursor, &pair);
        if (size == 0) break;  // the list's end
        if (size < 0 || uint64_t(size) > cursor.remaining || pair.overLong || pair.sparse) return false;
        cursor.bytes += size;
        cursor.remaining -= uint64_t(size);
        int64_t position = 0, length = 0, end = 0;
        // The length is compared with INT64_MAX / clusterSize before it is multiplied, so the
        // plain product that follows cannot overflow. A sum below cluster 0 is refused as well.
        if (__builtin_add_overflow(lcn, pair.delta, &lcn) || lcn < 0 ||
            pair.length > uint64_t(INT64_MAX) / clusterSize ||
            __builtin_mul_overflow(lcn, int64_t(clusterSize), &position))
            return false;
        length = int64_t(pair.length) * int64_t(clusterSize);
        if (__builtin_add_overflow(position, length, &end) || end > volumeSize ||
            __builtin_add_overflow(covered, length, &covered))
            return false;
    }
    // Runs are whole clusters and may exceed the size: 5000 bytes in two clusters of 4096 cover
    // 8192. When the list goes on in another extent, the sum falls short and the answer is false.
    return covered >= header.dataSize;
}

}  // namespace

// Returns the $MFT's data as a stream the caller must release, or null. A plain range from the
// $MFT's start to the volume's end serves first to read record 0, and file 0 opened through it
// then follows the $MFT's own runs. Bit 0 of flags asks for the plain range alone; bit 1 keeps a
// failure out of the log.
IRIO* OpenNtfsMftData(const SNtfsParams& params, IRIO* volume, uint32_t flags, int32_t driveIndex) noexcept
{
    if (volume == nullptr) return nullptr;
    // A negative main position means there is none, and the walk then starts from the mirror.
    const int64_t start = params.mftPosition >= 0 ? params.mftPosition : params.mftMirrorPosition;
    if (start < 0) return nullptr;
    const int64_t volumeSize = volume->GetSize();
    int64_t length = volumeSize - start;
    // A start close to the volume's end, or past it, still gets a range of one record, so the
    // length stays positive.
    if (length < int64_t(params.mftRecordSize)) length = params.mftRecordSize;
    IRIO* area = CreateChunkedFileRange(volume, start, length);
    if (area == nullptr || (flags & 1) != 0) return area;
    // Each round opens record 0 through the stream the round before it gave, so records that the
    // plain range showed in the wrong place can be found where the runs put them. The loop ends
    // when the last byte maps to something, or after three rounds with what it has.
    for (int attempt = 0; attempt < 3; ++attempt) {
        SNtfsOpenParams open{params, volume, area};
        IRIO* file = OpenNtfsFile(open, 0, driveIndex, nullptr, nullptr, false);
        // The mirror is tried in the first round only, and only when the range began at the main
        // position and the mirror lies elsewhere inside the volume.
        if (attempt == 0 && (file == nullptr || file->GetSize() < int64_t(params.mftRecordSize)) &&
            start == params.mftPosition && params.mftMirrorPosition >= 0 && params.mftMirrorPosition != start &&
            params.mftMirrorPosition < volumeSize) {
            // Record 0 of the $MFT is broken (no $DATA read from it): its
            // copy in $MFTMirr says where the $MFT's data lies just as well.
            IRIO* mirror =
                CreateChunkedFileRange(volume, params.mftMirrorPosition, volumeSize - params.mftMirrorPosition);
            if (mirror != nullptr) {
                SNtfsOpenParams fromMirror{params, volume, mirror};
                IRIO* copy = OpenNtfsFile(fromMirror, 0, driveIndex, nullptr, nullptr, false);
                mirror->Release();
                // The copy has to hold at least one record to replace the main one; otherwise the
                // result from the main $MFT stays, null or short as it is.
                if (copy != nullptr && copy->GetSize() >= int64_t(params.mftRecordSize)) {
                    if (file != nullptr) file->Release();
                    file = copy;
                } else if (copy != nullptr) {
                    copy->Release();
                }
            }
        }
        if (file == nullptr) {
            if ((flags & 2) == 0) LogFormat(0x2004, u"%s\n", GetEngineText(kTextMftOutsideDisk));
            area->Release();
            return nullptr;
        }
        area->Release();
        area = file;
        if (MappedEnd(file) == file->GetSize()) break;
    }
    return area;
}

CRNtfsEnum::CRNtfsEnum(bool& opened, IRInfos* fsObject, IRIO* mftData, const SNtfsMftFragment* fragments,
                       uint32_t fragmentCount) noexcept
    : CRFsEnum(opened, fsObject)
{
    if (!opened) return;
    // Goes back to true only on the constructor's last line, so each early return leaves a failed
    // object. The destructor then runs on members that may still be null.
    opened = false;
    if (!ExchangeNtfsParams(m_params, fsObject, nullptr)) return;
    m_info.capabilities |= 0x4F0;
    m_info.flags |= 4;
    // OpenData refuses a locator shorter than these 8 bytes.
    m_info.locatorSize = 8;
    m_info.rootId = kRootRecord;
    // Both sizes serve as divisors or buffer sizes later, so a value outside the range is
    // replaced: a cluster size of 0 becomes 512 and a record size of 0 becomes 1024.
    if (m_params.clusterSize < 256 || m_params.clusterSize > 65536) m_params.clusterSize = 512;
    if (m_params.mftRecordSize < 256 || m_params.mftRecordSize > 16384) m_params.mftRecordSize = 1024;
    m_reconstructed = mftData != nullptr;
    m_volume = QueryPart<IRIO>(fsObject, IID_IRIO);
    if (m_volume == nullptr) return;
    // The length of the stream at hand replaces the stored volume size; the limit on the record
    // count and the check of the runs in RunsStoredInside both use it.
    m_params.volumeSize = m_volume->GetSize();
    VolumeSpace space;
    // Once this is set, OpenData turns away files with data outside their MFT records.
    m_spreadOverMembers = VolumeBeyondItsSpace(fsObject, &space) && space.MaySpreadOverMembers();
    for (uint32_t i = 0; fragments != nullptr && i < fragmentCount; ++i)
        if (!m_fragments.Append(fragments[i])) return;
    if (m_reconstructed) {
        m_mftData = Ref(mftData);
    } else {
        // Stays 0xFFFFFFFF when the object has no such information, which becomes the index -1 in
        // the call below.
        uint32_t arrayIndex = 0xFFFFFFFF;
        QueryInfoDword(fsObject, DI_ARR_IDX, arrayIndex);
        // A label needs record 3 alone, near the start of the $MFT, so the plain range is enough
        // and the $MFT's runs need not be followed.
        m_mftData = OpenNtfsMftData(m_params, m_volume, (CreateOptions() & kFsCreateLabelOnly) != 0 ? 1 : 0,
                                    int32_t(arrayIndex));
    }
    if (m_mftData == nullptr) return;
    const uint32_t unit = m_params.mftRecordSize;
    // Records past what the data maps (a crafted size) are never read:
    // the count stops at the mapped end and at the volume's size.
    int64_t usable = m_reconstructed ? m_mftData->GetSize() : MappedEnd(m_mftData);
    if (!m_reconstructed && m_params.volumeSize > 0 && usable > m_params.volumeSize) usable = m_params.volumeSize;
    // The division drops a partial record at the end: 10000 usable bytes in records of 1024 give
    // 9.
    m_recordCount = usable / unit;
    // The last argument is the number of records that fill 256 KiB, rounded up: 256 records of
    // 1024 bytes, or 64 of 4096.
    m_cache = new (std::nothrow) CIoBlockCache(m_mftData, unit, uint64_t(m_recordCount), (unit + 0x3FFFF) / unit);
    m_records = new (std::nothrow) CNtfsRecordSet(m_params, m_volume, m_mftData);
    // Records of 1024 bytes get 4096 slots and records of 4096 bytes get 1024. Records of 256
    // bytes would get 16384, so the slot limit cuts them to 4096.
    if (unit <= kHeldRecordLargest)
        m_held = new (std::nothrow) CNtfsHeldRecords(
            unit, kHeldRecordBytes / unit < kHeldRecordSlots ? kHeldRecordBytes / unit : kHeldRecordSlots);
    m_values = new (std::nothrow) CNtfsAttrValueReader(m_volume, m_params.clusterSize);
    m_links = new (std::nothrow) CGrowingHashMap<int64_t, SLinkInfo>(1024);
    // m_held and m_links are left out of this test because the walk works without them: records
    // are then read again for an open, and ParentStands accepts the parents as they are.
    if (m_cache == nullptr || m_records == nullptr || m_values == nullptr || !m_records->Usable()) return;
    int64_t expected = m_recordCount;
    if (m_reconstructed) {
        // Only the records the rebuilt $MFT holds.
        expected = 0;
        // The fragments tell how many records really exist; the holes between them would inflate
        // the count. Without fragments the whole table counts.
        for (const SNtfsMftFragment& f : m_fragments) expected += f.count;
        if (expected == 0) expected = m_recordCount;
    }
    m_info.expectedEntries += expected;
    if ((CreateOptions() & kNtfsCreateNoIndexNames) == 0) {
        if_ptr<IRInfos> parent(GetParentDrive(fsObject, PartitionSize()));
        if (parent) {
            auto* items = QueryPart<IRScanItems>(parent.get(), IID_IRScanItemsWriter);
            if (items != nullptr) {
                m_indexGroup = items->FindGroup(kNtfsIdxAllocsGroupId);
                // The group is borrowed from the items object. The reference in m_indexHolder
                // keeps it usable until the destructor gives that reference back.
                if (m_indexGroup != nullptr)
                    m_indexHolder = items;
                else
                    items->Release();
            }
        }
    }
    // Next compares its position with this range before reading a record, so the first hole must
    // be known before the walk starts.
    FindAbsentRange(0);
    m_entry.id = 0;
    opened = true;
}

CRNtfsEnum::~CRNtfsEnum()
{
    // The cache and the readers go before the streams they were built on, which is why m_mftData
    // and m_volume are released last.
    delete m_cache;
    delete m_held;
    delete m_values;
    delete m_records;
    delete m_links;
    {
        ScopedSpinLock lock(&m_lock);
        delete m_logSource;
        delete m_indexReader;
        delete m_usnReader;
        m_logSource = nullptr;
        m_indexReader = nullptr;
        m_usnReader = nullptr;
    }
    if (m_indexHolder != nullptr) m_indexHolder->Release();
    if (m_mftData != nullptr) m_mftData->Release();
    if (m_volume != nullptr) m_volume->Release();
}

IRInterface* CRNtfsEnum::GetInterface(InterfaceId id) noexcept
{
    if (id == IID_IRFsLabelInfo) return static_cast<IRFsLabelInfo*>(this);
    if (id == IID_IRFsEnumStreams) return static_cast<IRFsEnumStreams*>(this);
    return CRFsEnum::GetInterface(id);
}

bool CRNtfsEnum::IsFsParamId(InfoId id) noexcept
{
    return CRFsEnum::IsFsParamId(id) || id == DI_NTFS_MFT_REC_SIZE || id == DI_NTFS_MFT_MAIN_POS ||
           id == DI_NTFS_MFT_MIRR_POS || id == DI_NTFS_IDX_BLOCK_SIZE || id == DI_NTFS_SEC_SIZE;
}

void CRNtfsEnum::FindAbsentRange(int64_t fromRecord) noexcept
{
    // Cleared before the early return, so a count of 0 means to Next that there is no hole to
    // skip.
    m_absentFirst = 0;
    m_absentCount = 0;
    const uint32_t unit = m_params.mftRecordSize;
    if (m_mftData == nullptr || fromRecord >= m_recordCount) return;
    int64_t offset = 0;
    int64_t size = 0;
    NextAbsent(m_mftData, fromRecord * unit, &offset, &size);
    // Only whole records count as absent.
    const int64_t first = (offset + unit - 1) / unit;
    // The start rounds up and the end rounds down. A hole of 5000 bytes at 1500 with records of
    // 1024 gives first = 2 and end = 6, so records 2 to 5 are absent.
    const int64_t end = (offset + size) / unit;
    if (size > 0 && end > first) {
        m_absentFirst = first;
        m_absentCount = end - first;
    }
}

void CRNtfsEnum::ResetEntry(int64_t id) noexcept
{
    m_entry = SFsEnumEntry{};
    m_entry.id = id;
    m_name = SFsEnumName{0, nullptr};
    // The cautious answers: streams are possible and the data is not known to be held whole.
    // Entries that do not come from EmitRecord keep both.
    m_mayHaveStreams = true;
    m_dataHeldWhole = false;
}

bool CRNtfsEnum::VolumeHeldWhole() noexcept
{
    // Negative means not asked yet. The answer is then kept for the object's life, across Rewind
    // too.
    if (m_volumeHeld < 0) {
        const int64_t size = m_volume != nullptr ? m_volume->GetSize() : 0;
        m_volumeHeld = size > 0 && HeldLength(m_volume) == size ? 1 : 0;
    }
    return m_volumeHeld != 0;
}

void CRNtfsEnum::SetName(const uint8_t* units, uint32_t count) noexcept
{
    m_nameChars.RemoveAll();
    for (uint32_t i = 0; i < count; ++i) m_nameChars.Append(char16_t(Le16(units + 2 * i)));
    m_nameChars.Append(u'\0');
    // The name points into m_nameChars, so it lasts only until the next SetName.
    m_name.chars = m_nameChars.begin();
    // A full copy has count + 1 units with its terminator. If an append failed, the length becomes
    // 0 rather than covering units that are not there.
    m_name.length = m_nameChars.Count() == count + 1 ? count : 0;
}

const SNtfsMftFragment* CRNtfsEnum::FindFragment(int64_t record) noexcept
{
    const uint32_t n = m_fragments.Count();
    auto inside = [&](uint32_t i) {
        const SNtfsMftFragment& f = m_fragments[i];
        // Compared as a difference, since firstRecord + count could overflow. The first test keeps
        // the difference from being negative.
        return record >= f.firstRecord && record - f.firstRecord < f.count;
    };
    // The walk asks for neighbouring records one after another, so the fragment found last is
    // tried before the search.
    if (m_fragmentCache >= 0 && uint32_t(m_fragmentCache) < n && inside(uint32_t(m_fragmentCache)))
        return &m_fragments[uint32_t(m_fragmentCache)];
    for (uint32_t i = 0; i < n; ++i)
        if (inside(i)) {
            m_fragmentCache = int32_t(i);
            return &m_fragments[i];
        }
    return nullptr;
}

CNtfsLogFileSource* CRNtfsEnum::LogSource() noexcept
{
    ScopedSpinLock lock(&m_lock);
    if (m_logSource != nullptr || m_logTried || (CreateOptions() & kNtfsCreateLiveOnly) != 0) return m_logSource;
    // Set before the attempt, so a $LogFile that does not open is not tried again for each deleted
    // record.
    m_logTried = true;
    SNtfsOpenParams open{m_params, m_volume, m_mftData};
    // Record 2 is the $LogFile. It is opened with no journal source, so the opening does not need
    // the source that is being made here.
    IRIO* log = OpenNtfsFile(open, 2, -1, nullptr, nullptr, false);
    if (log == nullptr) return nullptr;
    m_logSource =
        new (std::nothrow) CNtfsLogFileSource(log, m_params.clusterSize, m_params.mftRecordSize, m_params.sectorSize);
    log->Release();
    return m_logSource;
}

uint8_t* CRNtfsEnum::WindowRecord(int64_t record, uint32_t* code, CRIoStatus* status, uint32_t* available) noexcept
{
    // OpenData sets this wish at its first open, so a walk whose files are never opened makes no
    // copies.
    const bool hold = m_held != nullptr && m_holdWanted.load(std::memory_order_relaxed);
    const uint64_t firstBefore = m_cache->WindowFirst();
    const uint32_t blocksBefore = m_cache->WindowBlocks();
    // The window's read reports its unreadable parts here while records
    // are kept: only a window read whole and clean gives copies.
    IoRegionsByKind unreadable;
    // The tracker points to a local, so it must be taken off the status again before this method
    // returns.
    if (hold) status->tracker = &unreadable;
    uint8_t* bytes = m_cache->GetBlock(uint64_t(record), code, status, available);
    status->tracker = nullptr;
    if (bytes == nullptr) return nullptr;
    // The verdict belongs to the window and changes only when the window was filled or moved;
    // otherwise nothing was read and the old one stands. A window read before copies were wanted
    // counts as not clean, since nobody watched its read.
    if (blocksBefore == 0 || firstBefore != m_cache->WindowFirst() || blocksBefore != m_cache->WindowBlocks())
        m_windowClean = hold && unreadable.Count() == 0 && status->statusCode == 0;
    if (hold && m_windowClean) m_held->Hold(record, bytes);
    return bytes;
}

// Fills the shared entry from one MFT record. The id equals the record number for a first name and
// is a fresh number for a further one; nameIndex picks the name as CNameCounter counts it. On
// false there is no entry to use, and the name count given back is 0.
bool CRNtfsEnum::EmitRecord(int64_t record, int64_t id, uint32_t nameIndex, uint32_t* nameCountOut) noexcept
{
    if (nameCountOut != nullptr) *nameCountOut = 0;
    if (record < 0 || record >= m_recordCount) return false;
    CRIoStatus status;
    uint32_t code = 0;
    uint32_t available = 0;
    uint8_t* bytes = WindowRecord(record, &code, &status, &available);
    if (bytes == nullptr || !m_records->OpenFile(record, &status, bytes, m_params.mftRecordSize)) return false;
    const CSingleMftRecParser* base = m_records->BaseParser();
    if (base == nullptr) return false;
    const uint32_t recordFlags = base->Flags();
    const bool inUse = (recordFlags & kFrFlagInUse) != 0;
    if ((CreateOptions() & kNtfsCreateLiveOnly) != 0 && !inUse) return false;
    ResetEntry(id);
    m_locator = uint64_t(record) & kRecordMask;
    // The in-use and directory bits go over unchanged, so the entry's flags must keep the record
    // header's values for them.
    m_entry.flags = (recordFlags & (kFrFlagInUse | kFrFlagDirectory)) | kEntryNotFolder;
    int64_t linkId = -1;
    // Only a further name gets a link id, the record number it shares with the first name. The
    // first name of a record not in use gets neither mark.
    if (inUse && nameIndex == 0) {
        m_entry.flags |= kEntryFirstLive;
    } else if (nameIndex != 0) {
        m_entry.flags |= kEntryExtraName;
        linkId = record;
    }
    SetLinkId(linkId);
    SetMatchKey(-1);
    const SNtfsMftFragment* fragment = FindFragment(record);
    CNtfsLogFileSource* source = RecordSource(record, inUse);
    // Kept in the locator so that OpenData opens the file with the same journal source the listing
    // used.
    if (source != nullptr) m_locator |= kMarkerLog;
    // The file's opening walks the record as it is walked here, with the
    // same journal for a record not in use (which restores its run lists,
    // never its attributes); an attribute list may put streams in other
    // records: such a file may have named streams.
    m_mayHaveStreams = false;
    CNameCounter names;
    uint64_t reference = 0;
    uint32_t attributesSeen = 0;
    bool nonResident = false;
    bool loggedStream = false;
    // Where the record's named streams start (the first few).
    constexpr uint32_t kMarkedStreams = 8;
    int64_t streamStart[kMarkedStreams] = {};
    uint32_t streamStarts = 0;
    // The record's unnamed data attributes, whether the first one's data
    // lies whole in the record or in the volume's clusters, and whether the
    // file has attributes elsewhere or other streams.
    uint32_t dataAttributes = 0;
    bool dataHeld = false;
    bool moreStreams = false;
    while (m_records->NextAttribute(&status, source)) {
        ++attributesSeen;
        const SNtfsAttrDesc& a = m_records->Current();
        switch (a.type) {
        case kAttrStandardInformation:
            // The value is read in place, so it must be resident and long enough for the four
            // fields.
            if (a.nonResHeader == nullptr && a.valueLength >= kSiShortSize) {
                m_entry.attributes = Le32(a.value + kSiAttributes);
                m_entry.creationTime = Le64(a.value + kSiCreated);
                m_entry.modificationTime = Le64(a.value + kSiModified);
                m_entry.accessTime = Le64(a.value + kSiAccessed);
                m_entry.flags |= kEntryAttributes | kEntryTimes;
            }
            break;
        case kAttrFileName: {
            if (!m_values->ReadValue(a, m_records->CurrentRecord(), &status) || m_values->ValueLength() < kFnName)
                break;
            const uint8_t* v = m_values->Value();
            const uint32_t length = m_values->ValueLength();
            if (names.Next(v, nameIndex)) {
                m_entry.flags |= kFsEntryParent;
                m_entry.parentId = int64_t(Le48(v + kFnParent));
                // The whole reference is kept beside the parent's number, because ParentStands
                // needs the sequence number in its top 16 bits.
                reference = Le64(v + kFnParent);
                uint32_t count = v[kFnNameLength];
                // The stored length is held to the bytes present: in a value of 70 bytes whose
                // name starts at 66, a length of 10 is cut to (70 - 66) / 2 = 2 units.
                if (count > (length - kFnName) / 2) count = (length - kFnName) / 2;
                SetName(v + kFnName, count);
            }
            break;
        }
        case kAttrAttributeList:
            m_mayHaveStreams = true;
            moreStreams = true;
            break;
        case kAttrData: {
            if (a.nameLength != 0) {
                m_mayHaveStreams = true;
                moreStreams = true;
                // The counter moves only after a position was found, so a stream without one
                // leaves its slot for the next.
                if (a.nonResHeader != nullptr && streamStarts < kMarkedStreams &&
                    FirstRunPosition(a, m_params.clusterSize, nullptr, &streamStart[streamStarts]))
                    ++streamStarts;
                break;
            }
            // The flag describes the first unnamed data attribute. A second one raises the
            // counter, and the test after the loop then refuses to call the data held whole.
            if (++dataAttributes == 1) dataHeld = a.nonResHeader == nullptr;
            if (a.nonResHeader == nullptr) {
                m_entry.size = a.valueLength;
                break;
            }
            SNtfsNonResHeader header;
            int64_t position = 0;
            // A later extent is passed over: the size and the start of the file come from the
            // extent at VCN 0.
            if (!ReadNonResHeader(a, &header) || header.startVcn != 0) break;
            nonResident = true;
            m_entry.size = header.dataSize;
            if (dataAttributes == 1 && !m_reconstructed)
                dataHeld = RunsStoredInside(a, header, m_params.clusterSize, m_params.volumeSize);
            if (FirstRunPosition(a, m_params.clusterSize, &header, &position)) {
                SetDataPos(position);
                m_entry.flags |= kFsEntryDataPos;
                LookupScanFileType(position);
            }
            break;
        }
        case kAttrLoggedUtilityStream:
            loggedStream = true;
            break;
        default:
            break;
        }
    }
    // A record that yields no attribute gives no entry, even though its header was readable.
    if (attributesSeen == 0) return false;
    // Each file's own check; the volume's is made once.
    m_dataHeldWhole =
        dataHeld && dataAttributes == 1 && !moreStreams && fragment == nullptr && !m_reconstructed && VolumeHeldWhole();
    if (nonResident || loggedStream) {
        m_entry.flags |= kEntryAttributes;
        if (nonResident) m_entry.attributes |= kEntryAttrNonResident;
        if (loggedStream) m_entry.attributes |= kEntryAttrLoggedStream;
    }
    // The root is a user's folder despite its low number. The second test catches files such as
    // $UsnJrnl, which lie under $Extend with ordinary numbers.
    if (id != kRootRecord && (id < 16 || m_entry.parentId == kExtendRecord)) m_entry.flags |= kFsEntrySystem;
    // The named streams of a file are written beside it: a find where one
    // starts is that stream, not a file of its own. The file system's own
    // files are not written, nor their streams.
    if ((m_entry.flags & kFsEntrySystem) == 0)
        for (uint32_t i = 0; i < streamStarts; ++i) MarkScanItemFound(streamStart[i]);
    // The root's own name gives the root as its parent, so leaving the flag would put a loop at
    // the top of the tree.
    if (id == m_info.rootId) m_entry.flags &= ~kFsEntryParent;
    if (id < 24 && m_entry.size == 0 && m_entry.parentId == 0) return false;
    // The key continues the fragment's own numbering: with keyBase 1000 and firstRecord 64, record
    // 70 gets 1006.
    if (fragment != nullptr) {
        // A piece whose records had no number carries no key.
        SetMatchKey(fragment->keyBase >= 0 ? fragment->keyBase + (record - fragment->firstRecord) : -1);
        m_entry.flags |= kEntryFragment;
        m_entry.flags &= ~uint32_t(kFsEntryLive | kEntryFirstLive);
    }
    // Only remembered here; NextUsnName reads the journal after the MFT stages. Comparing id with
    // record keeps further names out, and 16 bytes are the 8 units of the name.
    if (m_usnRecord == -1 && id == record && (m_entry.flags & kFsEntryParent) != 0 &&
        m_entry.parentId == kExtendRecord && m_name.length == 8 && std::memcmp(m_name.chars, u"$UsnJrnl", 16) == 0)
        m_usnRecord = record;
    // This has to come after the attribute loop: looking up parents opens other records in the
    // same m_records and m_values. What is needed from this record has been copied by now.
    if ((m_entry.flags & kFsEntryParent) != 0 &&
        !ParentStands(record, (recordFlags & kFrFlagDirectory) != 0 && nameIndex == 0, reference)) {
        m_entry.flags &= ~kFsEntryParent;
        // The base moves the number out of the range of real records, so the entry cannot land in
        // a folder that now uses the old parent's record, while files of one lost parent still
        // share a number.
        m_entry.parentId += kNtfsOrphanParentBase;
    }
    if (nameCountOut != nullptr) *nameCountOut = names.Count();
    return true;
}

// EmitRecord and ReadLinkInfo both choose the journal here, so a folder's name is read the same
// way in the listing and in the parent check. Records of a fragment go without it.
CNtfsLogFileSource* CRNtfsEnum::RecordSource(int64_t record, bool inUse) noexcept
{
    if (inUse || FindFragment(record) != nullptr || (CreateOptions() & kNtfsCreateNoLogRecords) != 0) return nullptr;
    return LogSource();
}

bool CRNtfsEnum::ReadLinkInfo(int64_t record, SLinkInfo* out) noexcept
{
    // Unreadable records are remembered too, with no readable bit, so a bad parent is not read
    // again for each of its children.
    if (const SLinkInfo* known = m_links->Find(record)) {
        *out = *known;
        return (known->kind & kLinkReadable) != 0;
    }
    ++m_linkSteps;
    SLinkInfo info{0, 0, 0, kLinkOpen};
    CRIoStatus status;
    // Read alone, not through the record cache: its one window follows the
    // listing, and moving it to a parent and back would read its whole
    // block twice for every folder.
    if (record >= 0 && record < m_recordCount && m_records->OpenFile(record, &status) &&
        m_records->BaseParser() != nullptr) {
        const CSingleMftRecParser* base = m_records->BaseParser();
        const uint32_t flags = base->Flags();
        info.sequence = base->RecordSequence();
        info.kind = kLinkReadable | ((flags & kFrFlagInUse) != 0 ? kLinkInUse : 0) |
                    ((flags & kFrFlagDirectory) != 0 ? kLinkFolder : 0);
        // Only a folder's own parent is followed; it is that of its first
        // name, read as the listing reads it.
        if ((flags & kFrFlagDirectory) != 0) {
            CNtfsLogFileSource* source = RecordSource(record, (flags & kFrFlagInUse) != 0);
            CNameCounter names;
            while (m_records->NextAttribute(&status, source)) {
                const SNtfsAttrDesc& a = m_records->Current();
                if (a.type != kAttrFileName || !m_values->ReadValue(a, m_records->CurrentRecord(), &status) ||
                    m_values->ValueLength() < kFnName)
                    continue;
                // May match twice when a long name replaces a DOS name; the later one overwrites
                // the reference, as in the listing.
                if (names.Next(m_values->Value(), 0)) {
                    info.parentReference = Le64(m_values->Value() + kFnParent);
                    info.kind |= kLinkHasParent;
                }
            }
        }
    }
    m_links->Set(record, info);
    *out = info;
    return (info.kind & kLinkReadable) != 0;
}

namespace {

// Whether a reference with the sequence number `sequence` names the folder
// `target` describes: the same life of the record, or the one NTFS began by
// freeing it when the folder was deleted after its files.
template <class Info>
bool SameLife(uint16_t sequence, const Info& target) noexcept
{
    if ((target.kind & kLinkFolder) == 0) return false;
    if (target.sequence == sequence) return true;
    // Freeing a record raises its sequence number by one, and the number skips 0 when it wraps. A
    // reference with 7 thus still names a folder whose record is free at 8, but not one in use at
    // 8, which is a new folder.
    const uint16_t freed = sequence == 0xFFFF ? 1 : uint16_t(sequence + 1);
    return (target.kind & kLinkInUse) == 0 && target.sequence == freed;
}

}  // namespace

bool CRNtfsEnum::FolderKeepsParent(int64_t folder) noexcept
{
    SLinkInfo own;
    // A folder that cannot be read gives no grounds to cut its link.
    if (!ReadLinkInfo(folder, &own)) return true;
    // Up the chain of folders not decided yet, each marked pending; the
    // last one's link is decided by what lies above it, every other one on
    // the chain keeps its link.
    m_chain.RemoveAll();
    int64_t at = folder;
    int64_t cut = -1;
    for (;;) {
        SLinkInfo* info = m_links->Find(at);
        if (info == nullptr || info->state == kLinkKept || info->state == kLinkCut) break;
        // Appended before it is marked: a folder marked pending but missing from the chain would
        // never be settled by the loop at the end.
        if (!m_chain.Append(at)) break;
        info->state = kLinkPending;
        ++m_linkSteps;
        if ((info->kind & kLinkHasParent) == 0) break;
        // Copied out before ReadLinkInfo, which may add to the map that info points into.
        const uint64_t reference = info->parentReference;
        const int64_t parent = int64_t(reference & kRecordMask);
        SLinkInfo above;
        if (!ReadLinkInfo(parent, &above)) break;  // not ours to judge: the consumer sees a parent never listed
        if (!SameLife(uint16_t(reference >> 48), above)) {
            cut = at;
            break;
        }
        // The root or a parent decided earlier ends the climb, so later calls stop at links
        // already settled.
        if (parent == m_info.rootId || above.state == kLinkKept || above.state == kLinkCut) break;
        if (above.state == kLinkPending) {
            // A loop is opened at exactly one link. With 40 under 41, 41 under 42 and 42 under 40,
            // starting at 40: all three become pending, 42 leads back to 40, and so 40 is cut
            // while 41 and 42 are kept.
            cut = parent;  // the chain came back to it
            break;
        }
        at = parent;
    }
    // Settles the whole chain, so no link stays pending after the call. A pending link met during
    // the climb can therefore only belong to this same climb.
    for (int64_t member : m_chain)
        if (SLinkInfo* info = m_links->Find(member)) info->state = member == cut ? kLinkCut : kLinkKept;
    const SLinkInfo* decided = m_links->Find(folder);
    return decided == nullptr || decided->state != kLinkCut;
}

bool CRNtfsEnum::ParentStands(int64_t record, bool firstNameOfFolder, uint64_t reference) noexcept
{
    if (m_links == nullptr || record == m_info.rootId) return true;
    // Only a folder's first name carries the tree upwards and can close a loop, so only that one
    // climbs the chain. For a file or a further name one look at the direct parent is enough.
    if (firstNameOfFolder) return FolderKeepsParent(record);
    SLinkInfo parent;
    // A parent that cannot be read counts as standing; only a readable record with the wrong life,
    // or one that is no folder, makes an orphan.
    return !ReadLinkInfo(int64_t(reference & kRecordMask), &parent) || SameLife(uint16_t(reference >> 48), parent);
}

bool CRNtfsEnum::ReconstructedEntry(int64_t record) noexcept
{
    // The rebuilt $MFT is shown once per walk under one of the numbers 12 to 14. OpenData knows it
    // by those numbers and hands out m_mftData.
    if ((CreateOptions() & kNtfsCreateLiveOnly) != 0 || record < 12 || record > 14 || m_reconstructedListed ||
        !m_reconstructed)
        return false;
    ResetEntry(record);
    m_locator = uint64_t(record);
    m_entry.flags = 0x210005 | kFsEntryParent;
    m_entry.parentId = m_info.rootId;
    m_entry.size = m_mftData->GetSize();
    SetLinkId(-1);
    SetMatchKey(-1);
    static const char16_t kName[] = u"$MFTReconstructed";
    // Points to static text, not to m_nameChars, so this name needs no copy; the 17 units leave
    // out the terminator.
    m_name.chars = kName;
    m_name.length = 17;
    m_reconstructedListed = true;
    return true;
}

bool CRNtfsEnum::NameEntry(const uint8_t* value, uint32_t length, int64_t matchKey) noexcept
{
    // A DOS name is dropped because the long name of the same folder has its own entry. The length
    // must exceed the fixed part, so at least one byte of name follows it.
    if (value == nullptr || length <= kFnName || value[kFnNamespace] == 2 || value[kFnNameLength] == 0) return false;
    uint32_t count = value[kFnNameLength];
    if (count > (length - kFnName) / 2) count = (length - kFnName) / 2;
    if (count == 0) return false;
    // Takes the current number without advancing it; Next advances once the entry is accepted, so
    // a refused name uses no number.
    ResetEntry(m_current);
    m_locator = kExtraLocator;
    m_entry.flags = 0x10202;
    m_entry.parentId = int64_t(Le48(value + kFnParent));
    m_entry.attributes = Le32(value + kFnAttributes);
    m_entry.creationTime = Le64(value + kFnCreated);
    m_entry.modificationTime = Le64(value + kFnModified);
    m_entry.accessTime = Le64(value + kFnAccessed);
    SetLinkId(-1);
    SetMatchKey(matchKey);
    SetName(value + kFnName, count);
    return true;
}

namespace {

// Whether the $FILE_NAME value of an index entry (one the $LogFile holds or
// one of an index block) names a folder. The extra sources add the folders that vanished: a file's
// name there is no folder, and listed as one it becomes an empty folder
// beside the file it names.
bool NamesFolder(const uint8_t* value, uint32_t length) noexcept
{
    return value != nullptr && length > kFnAttributes + 4 && (Le32(value + kFnAttributes) & kFnFolderFlag) != 0;
}

}  // namespace

bool CRNtfsEnum::NextLogName() noexcept
{
    CNtfsLogFileSource* source = LogSource();
    if (source == nullptr) return false;
    while (m_logIndex < source->NameCount()) {
        // Advanced before the item is judged, so a refused item is not met again on the next call.
        const SLogNameItem* item = source->NameAt(m_logIndex++);
        // A folder record's image names a folder; an index entry that the
        // log holds may name a file.
        if (item != nullptr && (item->origin == 0 || NamesFolder(item->value, item->length)) &&
            NameEntry(item->value, item->length, int64_t(item->reference & kRecordMask)))
            return true;
    }
    return false;
}

bool CRNtfsEnum::NextIndexName() noexcept
{
    if (m_indexGroup == nullptr) return false;
    for (;;) {
        if (m_indexReader == nullptr) {
            // The found blocks are placed in the parent drive while m_volume begins at the
            // partition, so the start is subtracted: an item at 1576960 in a partition at 1048576
            // lies at 528384.
            const int64_t start = PartitionStart();
            const int64_t end = PartitionSize() > 0 ? start + PartitionSize() : INT64_MAX;
            CIndexBlockReader* reader = nullptr;
            while (reader == nullptr) {
                if (m_indexItem >= m_indexGroup->GetCount()) return false;
                const uint32_t item = m_indexItem++;
                const int64_t position = m_indexGroup->GetItemOffset(item);
                int64_t size = m_indexGroup->GetItemSize(item);
                // Items outside the partition belong to another volume. This test also makes end -
                // position positive for the cut below.
                if (position < start || position >= end || size <= 0) continue;
                if (size > end - position) size = end - position;
                IRIO* range = CreateChunkedFileRange(m_volume, position - start, size);
                if (range == nullptr) continue;
                reader = new (std::nothrow) CIndexBlockReader(range);
                range->Release();
                if (reader == nullptr) return false;
            }
            // The reader is built outside the lock, and only the exchange of the pointer happens
            // inside it.
            ScopedSpinLock lock(&m_lock);
            m_indexReader = reader;
        }
        while (m_indexReader->Next()) {
            const uint8_t* key = m_indexReader->Key();
            if (NamesFolder(key, m_indexReader->KeyLength()) &&
                NameEntry(key, m_indexReader->KeyLength(), int64_t(m_indexReader->FileReference() & kRecordMask)))
                return true;
        }
        ScopedSpinLock lock(&m_lock);
        // This item is used up; the loop goes round and opens the next one until the group has no
        // more.
        delete m_indexReader;
        m_indexReader = nullptr;
    }
}

bool CRNtfsEnum::NextUsnName() noexcept
{
    if (m_usnReader == nullptr) {
        if (m_usnRecord == -1) return false;
        ScopedSpinLock lock(&m_lock);
        // Taken and cleared before the opening, so a journal that fails or has been read is not
        // opened again until a new walk finds its record.
        const int64_t record = m_usnRecord;
        m_usnRecord = -1;
        if_ptr<IRIO> file(OpenRecordIo(record, nullptr, nullptr, true));
        if (!file) return false;
        if_ptr<IRFileAttr> attrs(QueryPart<IRFileAttr>(file.get(), IID_IRFileAttr));
        if (!attrs) return false;
        for (uint32_t i = 0; i < attrs->GetCount(); ++i) {
            AttrDescriptor d;
            if (!attrs->GetAttrInfo(i, &d) || d.kind != 0x80 || d.nameLength != 2 || d.name == nullptr ||
                d.name[0] != u'$' || d.name[1] != u'J')
                continue;
            if_ptr<IRIO> stream(static_cast<IRIO*>(attrs->OpenAttr(nullptr, i, IID_IRIO)));
            if (stream) m_usnReader = new (std::nothrow) CUsnRecordReader(stream.get());
            break;
        }
        if (m_usnReader == nullptr) return false;
    }
    while (m_usnReader->Next()) {
        const uint8_t* r = m_usnReader->Current();
        const uint32_t length = Le32(r + kUsnRecordLength);
        // The offsets used here are those of version 2 records; version 3 has longer file
        // references, which move the fields behind them.
        if (r == nullptr || Le16(r + kUsnMajorVersion) != 2 || (Le32(r + kUsnFileAttributes) & kUsnAttrDirectory) == 0)
            continue;
        const uint32_t nameBytes = Le16(r + kUsnNameLength);
        const uint32_t nameOffset = Le16(r + kUsnNameOffset);
        const uint32_t count = nameBytes / 2;
        // The sum is formed in 64 bits and must end inside the record: with a length of 96 and the
        // name at 60, 18 units end at 96 and pass, while 19 would end at 98.
        if (count == 0 || uint64_t(nameOffset) + 2ULL * count > length) continue;
        ResetEntry(m_current);
        m_locator = kExtraLocator;
        m_entry.flags = 0x10202;
        m_entry.parentId = int64_t(Le48(r + kUsnFileReference));
        SetLinkId(-1);
        SetMatchKey(int64_t(Le48(r + kUsnParentReference)));
        SetName(r + nameOffset, count);
        return true;
    }
    ScopedSpinLock lock(&m_lock);
    delete m_usnReader;
    m_usnReader = nullptr;
    return false;
}

bool CRNtfsEnum::Next() noexcept
{
    // Position and file type belong to the entry before. They are cleared here because most paths
    // below do not set them.
    SetDataPos(-1);
    ClearScanFileType();
    // 1. The MFT records.
    while (m_current < m_recordCount) {
        if (m_absentCount != 0 && m_current >= m_absentFirst) {
            const int64_t first = m_absentFirst;
            const int64_t count = m_absentCount;
            // Returns without moving past the hole. The next call comes here again, finds the
            // rebuilt $MFT listed already, and then skips the hole.
            if (m_current < 15 && first + count > 12 && ReconstructedEntry(m_current > 12 ? m_current : 12))
                return true;
            m_current = first + count;
            FindAbsentRange(m_current);
            continue;
        }
        const int64_t record = m_current;
        uint32_t names = 0;
        const bool made = EmitRecord(record, record, 0, &names);
        // Only the record's number is kept. The second stage reads the record again for each
        // further name, so names need not be stored.
        if (made && names > 1) m_multiNames.Append(record);
        ++m_current;
        if (m_current == 0) return false;
        if (made) return true;
        if (ReconstructedEntry(record)) return true;
    }
    // 2. The further names of records with several.
    while (m_listIndex < m_multiNames.Count()) {
        // Index 0 was listed in the first stage, so the further names begin at 1.
        if (m_nameIndex == 0) m_nameIndex = 1;
        uint32_t names = 0;
        // These entries are numbered on from the end of the MFT records, so their ids do not name
        // a record; the locator does.
        bool made = EmitRecord(m_multiNames[m_listIndex], m_current, m_nameIndex, &names);
        if (names <= m_nameIndex) made = false;
        ++m_nameIndex;
        // Tested after the step. A record with 3 names gives indexes 1 and 2; the index then
        // becomes 3 and the list moves on. A record that no longer reads reports 0 names and is
        // left at once.
        if (names <= m_nameIndex) {
            ++m_listIndex;
            m_nameIndex = 0;
        }
        if (made) {
            ++m_current;
            return m_current != 0;
        }
    }
    // 3 to 5. Names from the $LogFile, found index blocks and the journal.
    SetState(2);
    // Each source gives one name per call and false once it is used up, so later calls fall
    // through to the next source.
    if ((CreateOptions() & kNtfsCreateNoLogNames) == 0 && NextLogName()) {
        ++m_current;
        return true;
    }
    if ((CreateOptions() & kNtfsCreateNoIndexNames) == 0 && NextIndexName()) {
        ++m_current;
        return true;
    }
    if ((CreateOptions() & kNtfsCreateNoUsnNames) == 0 && NextUsnName()) {
        ++m_current;
        return true;
    }
    // 6. The lost files.
    m_locator = 0x8000000000000000ULL;
    // Lifts the id to the last number used, and to at least 15, which keeps the lost files out of
    // the system numbers: m_current = 5000 gives 4999, m_current = 3 gives 15.
    if (m_entry.id < 16 || m_entry.id < m_current - 1) m_entry.id = m_current - 1 < 15 ? 15 : m_current - 1;
    ResetEntry(m_entry.id);
    SetLinkId(-1);
    SetMatchKey(-1);
    uint32_t low = 0;
    if (NextLostFile(m_info.rootId, &low)) {
        m_locator = 0x8000000000000000ULL | low;
        // The numbering follows the id that the entry holds after NextLostFile, not a simple step
        // of one.
        m_current = m_entry.id + 1;
        return true;
    }
    m_cache->SetBlockSize(m_params.mftRecordSize, uint64_t(m_recordCount));
    return false;
}

void CRNtfsEnum::Rewind() noexcept
{
    // The $LogFile source, the parent links and the held records stay, since they describe the
    // volume and not the walk. Only positions, the list of further names and the two readers in
    // use start anew.
    SetState(1);
    m_cache->SetBlockSize(m_params.mftRecordSize, uint64_t(m_recordCount));
    m_current = 0;
    m_reconstructedListed = false;
    FindAbsentRange(0);
    ResetEntry(0);
    m_fragmentCache = -1;
    m_multiNames.RemoveAll();
    m_listIndex = 0;
    m_nameIndex = 0;
    m_logIndex = 0;
    m_indexItem = 0;
    {
        ScopedSpinLock lock(&m_lock);
        delete m_indexReader;
        m_indexReader = nullptr;
        delete m_usnReader;
        m_usnReader = nullptr;
    }
    // EmitRecord sets it again when the new walk meets the journal's record.
    m_usnRecord = -1;
    RewindLostFiles();
}

// Reaches only first names, because the id is used as the record number. m_current stays, so a
// walk under way goes on from its place, though the shared entry is overwritten.
bool CRNtfsEnum::GotoEntry(int64_t id) noexcept
{
    if (id < 0 || id >= m_info.expectedEntries) return false;
    SetDataPos(-1);
    ClearScanFileType();
    return EmitRecord(id, id, 0, nullptr);
}

IRIO* CRNtfsEnum::OpenRecordIo(int64_t record, CRIoStatus* status, CNtfsLogFileSource* source, bool all) noexcept
{
    SNtfsOpenParams open{m_params, m_volume, m_mftData};
    uint32_t arrayIndex = 0xFFFFFFFF;
    return OpenNtfsFile(open, record, int32_t(arrayIndex), status, source, all);
}

IRIO* CRNtfsEnum::OpenData(IRIO** out, void* context, const void* locator, uint32_t locatorSize,
                           CRIoStatus* status) noexcept
{
    // Cleared first, so the early returns for a bad or dataless locator leave the caller with
    // null.
    if (out != nullptr) *out = nullptr;
    if (locator == nullptr || locatorSize < 8) return nullptr;
    uint64_t key;
    // Copied bytewise because the caller's locator need not be aligned for a 64-bit load.
    std::memcpy(&key, locator, 8);
    if ((key & kMarkerNoData) != 0) return nullptr;
    if ((key >> 63) != 0) return OpenItemRange(out, context, uint32_t(key));
    CNtfsLogFileSource* source = (key & kMarkerLog) != 0 ? LogSource() : nullptr;
    const int64_t record = int64_t(key & kRecordMask);
    // With every attribute, so that the named streams reach the recovery;
    // from the copy the walk kept when there is one (a cancel still stops
    // the open as the record's read would).
    m_holdWanted.store(true, std::memory_order_relaxed);
    uint8_t held[kHeldRecordLargest];
    IRIO* file;
    // Three ways in order: the copy the walk kept, a copy from a read ahead of this record and its
    // neighbours, and last the plain open, which reads the record itself and reports its errors to
    // the caller's status.
    if (m_held != nullptr && !CRIoStatus::IsCancelRequested(status) &&
        (m_held->Take(record, held) || (HoldRecordsAhead(record) && m_held->Take(record, held)))) {
        SNtfsOpenParams open{m_params, m_volume, m_mftData};
        file = OpenNtfsFile(open, record, -1, status, source, true, held);
    } else {
        file = OpenRecordIo(record, status, source, true);
    }
    // These numbers may be the rebuilt $MFT's entry. A real record with data goes first; only
    // without one is the $MFT stream given, with a reference of its own for the caller.
    if (m_reconstructed && record >= 12 && record <= 14 && (file == nullptr || file->GetSize() == 0)) {
        if (file != nullptr) file->Release();
        file = Ref(m_mftData);
    }
    // On such a volume, clusters may lie on members that are not in this stream. Files held whole
    // in their records still open; the others fail with a status of their own.
    if (file != nullptr && m_spreadOverMembers && HoldsDataOutsideRecord(file)) {
        file->Release();
        file = nullptr;
        CRIoStatus::StoreError(status, kStatusCantReadRecoverSource);
    }
    // The result and *out are the same pointer with one reference, so the caller releases it once.
    if (out != nullptr) *out = file;
    return file;
}

bool CRNtfsEnum::HoldRecordsAhead(int64_t record) noexcept
{
    const uint32_t unit = m_held->RecordSize();
    if (unit == 0 || record < 0 || record >= m_recordCount) return false;
    // Records in the window that failed last are left to the plain open, so a bad area is not read
    // ahead again for each file in it.
    if (record >= m_aheadFailedFirst.load(std::memory_order_relaxed) &&
        record < m_aheadFailedEnd.load(std::memory_order_relaxed))
        return false;
    // Records of 1024 bytes give 32 and records of 4096 give 8. Close to the end of the table
    // fewer remain, and the count is cut to them.
    const uint32_t count =
        uint32_t(std::min<int64_t>(std::max<uint32_t>(1, kAheadBytes / unit), m_recordCount - record));
    AlignedBuffer window;
    if (!window.Allocate(count * unit, 4096)) return false;
    // A status of its own keeps errors of neighbouring records away from the caller, who asked for
    // one record only.
    CRIoStatus own;
    own.hook = FailAtOnce;
    IoRegionsByKind unreadable;
    own.tracker = &unreadable;
    const uint32_t got = m_mftData->Read(window.Data(), record * int64_t(unit), count * unit, &own);
    own.tracker = nullptr;
    if (got != count * unit || own.statusCode != 0 || unreadable.Count() != 0) {
        // Another thread may see this range half changed. At worst it skips a read ahead or tries
        // one in vain, and the plain open still follows, so relaxed order is enough.
        m_aheadFailedFirst.store(-1, std::memory_order_relaxed);
        m_aheadFailedEnd.store(record + count, std::memory_order_relaxed);
        m_aheadFailedFirst.store(record, std::memory_order_relaxed);
        return false;
    }
    m_held->HoldRun(record, window.Data(), count);
    return true;
}

bool CRNtfsEnum::WriteVolumeLabel(IRInfosRW* infos) noexcept
{
    if (infos == nullptr) return false;
    if_ptr<IRIO> file(OpenRecordIo(3, nullptr, nullptr, true));
    if (!file) return false;
    if_ptr<IRFileAttr> attrs(QueryPart<IRFileAttr>(file.get(), IID_IRFileAttr));
    if (!attrs) return false;
    for (uint32_t i = 0; i < attrs->GetCount(); ++i) {
        AttrDescriptor d;
        // Type 0x60 is $VOLUME_NAME, an attribute of record 3, $Volume.
        if (!attrs->GetAttrInfo(i, &d) || d.kind != 0x60) continue;
        if_ptr<IRIO> stream(static_cast<IRIO*>(attrs->OpenAttr(nullptr, i, IID_IRIO)));
        if (!stream) return false;
        const int64_t size = stream->GetSize();
        // At most 255 units are taken, which leaves the last of the 256 for the terminator.
        if (size < 2 || size > 510) return false;
        char16_t text[256] = {};
        const uint32_t bytes = uint32_t(size) & ~1u;
        if (stream->Read(text, 0, bytes, nullptr) != bytes) return false;
        int32_t last = int32_t(bytes / 2) - 1;
        while (last >= 0 && text[last] == 0) --last;
        if (last < 0) return false;
        text[last + 1] = 0;
        // The size includes the terminator: for a label of 4 units last is 3, and (3 + 2) * 2 = 10
        // bytes are stored.
        return infos->SetInfo(DI_VOLUME_LABEL, CBufRef(text, uint32_t(last + 2) * 2), 0, 0);
    }
    return false;
}

// Mode 0 copies the geometry out of the boot sector into data, and mode 1 puts it from data into
// the sector and writes that back.
bool NtfsBootGeometry(uint32_t mode, CBufRef data, IRIO* io, IRInfos* infos) noexcept
{
    if (mode > 1 || data.data == nullptr || data.size < kBootGeometrySize) return false;
    uint8_t sector[512];
    bool have = false;
    // The stored copy serves reading only. Writing starts from the sector as it is on the volume
    // now, so that its other fields go back unchanged.
    if (mode == 0 && infos != nullptr && infos->GetInfoSize(DI_VOLUME_FS_BINDING) == 512)
        have = infos->GetInfo(DI_VOLUME_FS_BINDING, CBufRef(sector, 512));
    if (!have) {
        if (io == nullptr || io->Read(sector, 0, 512, nullptr) != 512) return false;
    }
    SNtfsParams params;
    // The parameters are not used; the test is a gate that keeps a sector of another kind from
    // being read as NTFS or written to.
    if (!TestNtfsBootSector(sector, 512, &params)) return false;
    auto* out = static_cast<uint8_t*>(data.data);
    if (mode == 0) {
        std::memcpy(out + kBootGeometryHeads, sector + kNbsHeads, 2);
        std::memcpy(out + kBootGeometrySectorsPerTrack, sector + kNbsSectorsPerTrack, 2);
        std::memcpy(out + kBootGeometryHiddenSectors, sector + kNbsHiddenSectors, 4);
        return true;
    }
    std::memcpy(sector + kNbsHeads, out + kBootGeometryHeads, 2);
    std::memcpy(sector + kNbsSectorsPerTrack, out + kBootGeometrySectorsPerTrack, 2);
    std::memcpy(sector + kNbsHiddenSectors, out + kBootGeometryHiddenSectors, 4);
    return io != nullptr && io->Write(sector, 0, 512, nullptr) == 512;
}

IRInterface* CreateNtfsEnum(void*, IRInfos* fsObject) noexcept
{
    // Starts as true because the constructor goes on only if its base left the flag set;
    // FsEnumFirst then gets the outcome together with the object.
    bool opened = true;
    auto* enumerator = new (std::nothrow) CRNtfsEnum(opened, fsObject, nullptr, nullptr, 0);
    return FsEnumFirst(nullptr, enumerator, IID_IRFsEnum, opened);
}

IRInterface* CreateRecNtfsEnum(IRInfos* fsObject, IRIO* mftData, const SNtfsMftFragment* fragments,
                               uint32_t fragmentCount) noexcept
{
    // Refused here because the constructor takes a null $MFT as the ordinary case and would list
    // the volume's own $MFT instead of a rebuilt one.
    if (mftData == nullptr) return nullptr;
    bool opened = true;
    auto* enumerator = new (std::nothrow) CRNtfsEnum(opened, fsObject, mftData, fragments, fragmentCount);
    return FsEnumFirst(nullptr, enumerator, IID_IRFsEnum, opened);
}
