// CRBasicFdisk: the scanner of MBR partition tables and the chains of
// extended boot records behind them.
//
// The chain is outside data read from damaged disks: it is walked with an
// explicit stack (no recursion), every table sector is read at most once
// per scan, and the number of tables read is bounded, so a crafted chain of
// empty links ends cleanly. Sector numbers and range sums are 64-bit; only
// the bound handed to the MBR check is clamped to 32 bits.
#include <cstring>
#include <mutex>
#include <new>
#include <optional>

#include "engine/drives/drive_array.h"
#include "engine/drives/drive_control.h"
#include "engine/drives/drive_info_copy.h"
#include "engine/drives/drive_relations.h"
#include "engine/drives/drive_wnt.h"
#include "engine/drives/mbr_check.h"
#include "engine/drives/partition_layouts.h"
#include "engine/drives/mbr_fingerprint.h"
#include "engine/drives/partition_scanner.h"
#include "engine/io/chunked_file.h"
#include "engine/io/virtual_object_io.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/engine_config.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/aligned_buffer.h"
#include "engine/runtime/log_dispatcher.h"
#include "engine/runtime/message_texts.h"

namespace {

constexpr uint32_t kTextPartition = 45314;          // "Partition%1"
constexpr uint32_t kTextTooMany = 46857;            // "Too much basic partitions. ..."
constexpr uint32_t kTextSectorSizeChanged = 46865;  // "Partition layout sector size was changed to %1"
constexpr uint32_t kPartitionWarning = kLogCategoryPartition | kLogWarning;
constexpr uint32_t kMinDistinctBootBytes = 9;
// Tables read per scan beyond the partition limit: enough for every
// logical partition of a full chain plus a few empty links.
constexpr uint32_t kExtraChainLinks = 64;

bool IsExtendedLink(uint8_t type) noexcept { return type == 0x05 || type == 0x0F || type == 0x85; }

// Entry e of a table repeats the type, first sector and length of an
// entry before it: the same partition, taken once.
bool RepeatsAnEarlierEntry(const uint8_t* entries, uint32_t e) noexcept
{
    const uint8_t* entry = entries + e * kMbrEntrySize;
    for (uint32_t k = 0; k < e; ++k) {
        const uint8_t* earlier = entries + k * kMbrEntrySize;
        // The same type, first sector and length (the two fields follow each other).
        if (earlier[kMbrEntryType] == entry[kMbrEntryType] &&
            std::memcmp(earlier + kMbrEntryFirstLba, entry + kMbrEntryFirstLba, 8) == 0)
            return true;
    }
    return false;
}

bool UsableSectorSize(uint32_t size) noexcept { return size >= 512 && size <= 65536 && (size & (size - 1)) == 0; }

uint32_t MaxBasicPartitions() noexcept
{
    CRConfig* config = GetEngineConfig();
    return config != nullptr ? config->maxBasicPartitions.load() : 256;
}

struct ParentRange {
    uint64_t base;
    uint64_t length;
};

// One table on the walk: its sector, its parent range, its entries and the
// next entry to look at.
struct TableFrame {
    uint64_t sector;
    ParentRange parent;
    uint8_t entries[kMbrTableSize];
    uint32_t next;
};

struct SectorSizeTrial {
    uint32_t sectorSize;
    uint8_t found;
    uint32_t hits;
};

class CRBasicFdisk final : public CRPartScanner {
public:
    CRBasicFdisk(IRInfos* drive, bool* ok) noexcept : CRPartScanner(drive, ok)
    {
        ReadStringProperty(m_driveName, drive, DI_NAME);
    }

    bool Scan(IRInfosRW* drive, IRIO* io, int32_t mode, uint32_t flags, LayoutRegions* regions) noexcept override;
    uint32_t GetFoundLayouts() noexcept override { return m_found.load() ? kLayoutMbr : 0; }

private:
    void Reset(uint32_t flags) noexcept;
    void ScanBasicLayout(IRInfosRW* drive, IRIO* io, int32_t mode, uint32_t flags) noexcept;
    void ParseMbrTable(IRInfosRW* drive, IRIO* io, int32_t mode, uint32_t* hits) noexcept;
    // Reads a table sector into a new frame; false when it is not taken.
    bool ReadTable(IRInfosRW* drive, IRIO* io, uint64_t sector, const ParentRange& parent, TableFrame* frame) noexcept;
    void TakePartition(IRInfosRW* drive, IRIO* io, int32_t mode, const TableFrame& frame, uint32_t e, uint64_t start,
                       uint64_t count, uint32_t* hits) noexcept;
    void DetectLayoutSectorSize(IRInfosRW* drive, IRIO* io, int32_t mode) noexcept;
    void RememberBootCode(IRInfosRW* drive, const uint8_t* sector, uint32_t entryCount, bool valid) noexcept;
    void Warn(IRInfos* drive, uint32_t textId, uint32_t number) noexcept;

    uint8_t m_strict = 0;
    uint32_t m_diskSignature = 0;
    CADynArray<uint64_t> m_visited;
    CRBasicPartLocator* m_locator = nullptr;
    uint32_t m_partitionNumber = 1;
    uint32_t m_logicalNumber = 5;
    CWideCharArray m_driveName;
    uint32_t m_tableLimit = 0;
};

void CRBasicFdisk::Reset(uint32_t flags) noexcept
{
    m_strict = 0;
    m_diskSignature = 0;
    m_found = (flags & kScanForced) != 0;
    m_partitionNumber = 1;
    m_logicalNumber = 5;
    m_visited.RemoveAll();
}

void CRBasicFdisk::Warn(IRInfos* drive, uint32_t textId, uint32_t number) noexcept
{
    char16_t text[513];
    FormatNumberedName(text, 513, textId, number);
    AddPartitionWarning(drive, kPartitionWarning, text);
}

bool CRBasicFdisk::Scan(IRInfosRW* drive, IRIO* io, int32_t mode, uint32_t flags, LayoutRegions* regions) noexcept
{
    std::lock_guard<CriticalSection> guard(m_section);
    const bool claimed = regions != nullptr && RegionsOverlap(*regions, 0, m_sectorSize, false);
    if ((flags & kScanRemovalPass) != 0 || claimed) {
        Reset(flags);
        if (drive != nullptr) {
            if_ptr<IRDriveArray> array = ArrayOf(drive);
            CRBasicPartLocator locator(mode, array.get(), m_arrayIndex);
            locator.CollectCandidates(DI_PART_BASIC_TYPE);
            locator.Finish();
        }
    } else {
        ScanBasicLayout(drive, io, mode, flags);
    }
    if (m_found.load() && regions != nullptr)
        for (uint64_t sector : m_visited)
            AppendRegion(*regions, int64_t(sector * m_sectorSize), m_sectorSize, m_strict != 0);
    return m_found.load();
}

void CRBasicFdisk::ScanBasicLayout(IRInfosRW* drive, IRIO* io, int32_t mode, uint32_t flags) noexcept
{
    Reset(flags);
    const int64_t size = io != nullptr ? io->GetSize() : 0;
    if (size <= 0) return;
    m_driveSize = uint64_t(size);
    const uint32_t s0 = m_sectorSize;
    uint32_t stored = 0;
    const bool fromDrive = QueryInfoDword(drive, DI_PART_LAYOUT_SEC_SIZE, stored) && UsableSectorSize(stored);
    if (fromDrive) {
        m_sectorSize = stored;
    } else if (mode == kLocatorDirect) {
        DetectLayoutSectorSize(drive, io, mode);
        Reset(flags);
    }
    if (mode == kLocatorDirect && drive != nullptr) {
        if_ptr<IRSystemPartitionMapper> mapper(
            static_cast<IRSystemPartitionMapper*>(drive->QueryInterface(IID_IRSystemPartitionMapper)));
        if (mapper) mapper->ResetLayout();
    }
    if_ptr<IRDriveArray> array = ArrayOf(drive);
    std::optional<CRBasicPartLocator> locator;
    if (mode == kLocatorShadowed || mode == kLocatorDirect) {
        if (!array) return;
        locator.emplace(mode, array.get(), m_arrayIndex);
        locator->CollectCandidates(DI_PART_BASIC_TYPE);
        m_locator = &*locator;
    }
    ParseMbrTable(drive, io, mode, nullptr);
    const uint32_t limit = MaxBasicPartitions();
    if (m_partitionNumber > limit) Warn(drive, kTextTooMany, limit);
    if (m_found.load())
        SetInfoDword(drive, DI_BASIC_DISK_ID, &m_diskSignature);
    else if (drive != nullptr)
        drive->DeleteInfo(DI_BASIC_DISK_ID, 0, 0);
    if (m_found.load() && !fromDrive) {
        if (m_sectorSize != s0) Warn(drive, kTextSectorSizeChanged, m_sectorSize);
        SetInfoDword(drive, DI_PART_LAYOUT_SEC_SIZE, &m_sectorSize, 0, kPartEnumSource);
    }
    if (locator) locator->Finish();
    m_locator = nullptr;
}

bool CRBasicFdisk::ReadTable(IRInfosRW* drive, IRIO* io, uint64_t sector, const ParentRange& parent,
                             TableFrame* frame) noexcept
{
    if (m_partitionNumber > MaxBasicPartitions() || m_visited.Count() >= m_tableLimit) return false;
    for (uint64_t seen : m_visited)
        if (seen == sector) return false;
    if (!m_visited.Append(sector)) return false;
    const uint64_t offset = sector * m_sectorSize;
    if (sector > (uint64_t(INT64_MAX) / m_sectorSize)) return false;
    AlignedBuffer buffer(m_sectorSize, 4096);
    if (buffer.Size() != m_sectorSize ||
        io->Read(buffer.Data(), int64_t(offset), m_sectorSize, nullptr) != m_sectorSize)
        return false;
    const uint8_t* bytes = buffer.Data();
    if (sector == 0) {
        std::memcpy(&m_diskSignature, bytes + kMbrDiskSignature, 4);
        MbrCheckResult result{};
        const uint32_t bound = parent.length > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(parent.length);
        const bool valid = CheckMbrSector(bytes, m_sectorSize, bound, &result) && MbrSectorVerdict(result, false);
        RememberBootCode(drive, bytes, result.entryCount, valid);
        if (!valid) return false;
        m_found = true;
        if (result.entryCount >= 1 && MbrSectorVerdict(result, true)) m_strict = 1;
    }
    frame->sector = sector;
    frame->parent = parent;
    std::memcpy(frame->entries, bytes + kMbrTable, kMbrTableSize);
    frame->next = 0;
    return true;
}

void CRBasicFdisk::RememberBootCode(IRInfosRW* drive, const uint8_t* sector, uint32_t entryCount, bool valid) noexcept
{
    uint32_t crc = 0, distinct = 0;
    if (drive == nullptr || !valid || entryCount < 1 || !BootCodeCrc(sector, 512, &crc, &distinct) ||
        distinct < kMinDistinctBootBytes)
        return;
    CTypedArray<> known;
    ReadInfoBytes(known, drive, DI_PART_BOOTCODE_CRCS);
    for (uint32_t at = 0; at + 4 <= known.Count(); at += 4) {
        uint32_t value;
        std::memcpy(&value, known.Data() + at, 4);
        if (value == crc) return;
    }
    known.Remove(known.Count() & ~3u, known.Count() & 3u);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&crc);
    for (uint32_t i = 0; i < 4; ++i) known.Append(bytes[i]);
    drive->SetInfo(DI_PART_BOOTCODE_CRCS, CBufRef(known.Data(), known.Count()), 0, 0);
}

void CRBasicFdisk::ParseMbrTable(IRInfosRW* drive, IRIO* io, int32_t mode, uint32_t* hits) noexcept
{
    if (mode < kLocatorFindOnly || mode > kLocatorDirect || io == nullptr) return;
    m_tableLimit = MaxBasicPartitions() + kExtraChainLinks;
    CADynArray<TableFrame> stack;
    TableFrame first;
    const ParentRange whole{0, m_driveSize / m_sectorSize};
    if (!ReadTable(drive, io, 0, whole, &first) || !stack.Append(first)) return;
    while (stack.Count() != 0) {
        TableFrame& frame = stack[stack.Count() - 1];
        if (frame.next >= kMbrEntryCount) {
            stack.RemoveItems(stack.Count() - 1, 1);
            continue;
        }
        const uint32_t e = frame.next++;
        const uint8_t* entry = frame.entries + e * kMbrEntrySize;
        const uint8_t type = entry[kMbrEntryType];
        if (type == 0 || RepeatsAnEarlierEntry(frame.entries, e)) continue;
        uint32_t firstField, countField;
        std::memcpy(&firstField, entry + kMbrEntryFirstLba, 4);
        std::memcpy(&countField, entry + kMbrEntrySectorCount, 4);
        const bool link = IsExtendedLink(type);
        const uint64_t start = (link ? frame.parent.base : frame.sector) + firstField;
        uint64_t count = countField;
        // Clip the entry to its parent range (64-bit sums).
        const uint64_t parentEnd = frame.parent.base + frame.parent.length;
        if (!(frame.parent.base <= start && start + count <= parentEnd)) {
            if (frame.parent.base <= start && start < parentEnd)
                count = parentEnd - start;
            else
                continue;
        }
        if (link) {
            if (start == frame.sector) continue;
            const ParentRange parent = frame.sector == 0 ? ParentRange{start, count} : frame.parent;
            TableFrame next;
            // `frame` may move when the stack grows: nothing of it is used
            // after the append.
            if (ReadTable(drive, io, start, parent, &next)) stack.Append(next);
            continue;
        }
        const TableFrame copy = frame;
        TakePartition(drive, io, mode, copy, e, start, count, hits);
    }
}

void CRBasicFdisk::TakePartition(IRInfosRW* drive, IRIO* io, int32_t mode, const TableFrame& frame, uint32_t e,
                                 uint64_t start, uint64_t count, uint32_t* hits) noexcept
{
    const uint8_t* entry = frame.entries + e * 16;
    const uint64_t offset = start * m_sectorSize;
    const uint64_t bytes = count * m_sectorSize;
    if ((mode == kLocatorShadowed || mode == kLocatorDirect) && hits != nullptr) {
        if_ptr<IRIO> view(CreateChunkedFileRange(io, int64_t(offset), int64_t(bytes)));
        if_ptr<IRInfosRW> scratch(CreateDynInfos());
        if (view && scratch && RecognizeFs(scratch.get(), view.get())) ++*hits;
    }
    const bool logical = frame.parent.base != 0;
    if (m_locator != nullptr) {
        char16_t name[51];
        FormatNumberedName(name, 51, kTextPartition, m_partitionNumber);
        if_ptr<IRInfosRW> partition(CreatePartitionInfos(int32_t(m_arrayIndex), 0, 0, name, 0x4C000));
        if (!partition) return;
        const uint32_t by = kLayoutMbr;
        const uint32_t detect = 2;
        SetInfoDword(partition.get(), DI_PART_LAYOUT_BY, &by);
        SetInfoDword(partition.get(), DI_PART_LAYOUT_DETECT, &detect);
        PutComputers(partition.get());
        MarkCoreCreated(partition.get());
        SetInfoQword(partition.get(), DI_PART_PAR_OFS, &offset, 0x4);
        SetInfoQword(partition.get(), DI_PART_SIZE, &bytes, 0x4);
        SetInfoQword(partition.get(), DI_SIZE, &bytes, 0x4);
        const uint32_t syscode = entry[kMbrEntryType];
        SetInfoDword(partition.get(), DI_PART_BASIC_SYSCODE, &syscode, 0x4);
        const uint32_t basicType = logical ? 3 : ((entry[kMbrEntryBoot] & kMbrBootActive) != 0 ? 1 : 2);
        SetInfoDword(partition.get(), DI_PART_BASIC_TYPE, &basicType);
        const uint32_t inTable = uint32_t(start - frame.sector);
        SetInfoDword(partition.get(), DI_PART_MBR_OFS_TABLE, &inTable);
        // The entry's CHS field at the offsets of its head, sector and
        // cylinder bytes (sector bits 6-7 are cylinder bits 8-9).
        const auto chs = [entry](uint32_t head, uint32_t sector, uint32_t cylinderLow) {
            const uint16_t cylinder = uint16_t((uint32_t(entry[sector] & 0xC0) << 2) | entry[cylinderLow]);
            const uint8_t out[4] = {uint8_t(entry[sector] & 0x3F), entry[head], uint8_t(cylinder),
                                    uint8_t(cylinder >> 8)};
            uint32_t value;
            std::memcpy(&value, out, 4);
            return value;
        };
        const uint32_t begin = chs(kMbrEntryStartHead, kMbrEntryStartSector, kMbrEntryStartCylinder);
        const uint32_t end = chs(kMbrEntryEndHead, kMbrEntryEndSector, kMbrEntryEndCylinder);
        SetInfoDword(partition.get(), DI_PART_MBR_CHS_BEG, &begin);
        SetInfoDword(partition.get(), DI_PART_MBR_CHS_END, &end);
        SetInfoDword(partition.get(), DI_PART_PAR_NUM_NT, &m_partitionNumber);
        const uint32_t unixNumber = logical ? m_logicalNumber : e + 1;
        SetInfoDword(partition.get(), DI_PART_PAR_NUM_UNIX, &unixNumber, 0x4);
        if (mode == kLocatorShadowed) {
            const uint32_t noRead = 1;
            SetInfoDword(partition.get(), DI_IO_REBUILD_NO_READ, &noRead);
        } else if (mode == kLocatorDirect && drive != nullptr) {
            if_ptr<IRSystemPartitionMapper> mapper(
                static_cast<IRSystemPartitionMapper*>(drive->QueryInterface(IID_IRSystemPartitionMapper)));
            if (mapper) mapper->MapPartition(partition.get(), partition.get());
        }
        static constexpr InfoId kDeleted[] = {
            DI_PART_PAR_NUM_NT,    DI_PART_PAR_NUM_UNIX,  DI_PART_PAR_NUM_SYS,   DI_NT_OBJECT,
            DI_PART_BASIC_SYSCODE, DI_PART_PRIMARY_ALIGN, DI_PART_LOGICAL_ALIGN, 0};
        if (m_locator->UpdateExisting(partition.get(), DI_PART_PAR_OFS, kDeleted, nullptr) < 0)
            m_locator->InsertNew(partition.get());
    }
    ++m_partitionNumber;
    if (frame.sector != 0) {
        ++m_logicalNumber;
        m_strict = 1;
    }
    m_found = true;
}

void CRBasicFdisk::DetectLayoutSectorSize(IRInfosRW* drive, IRIO* io, int32_t mode) noexcept
{
    if (mode != kLocatorDirect || m_driveSize == 0 || (m_sectorSize != 512 && m_sectorSize != 4096)) return;
    const uint32_t before = m_sectorSize;
    CRBasicPartLocator* locator = m_locator;
    m_locator = nullptr;
    SectorSizeTrial trials[2];
    uint32_t count = 0;
    for (uint32_t size : {512u, 4096u}) {
        m_sectorSize = size;
        Reset(0);
        uint32_t hits = 0;
        ParseMbrTable(drive, io, kLocatorDirect, &hits);
        const SectorSizeTrial trial{size, uint8_t(m_found.load() ? 1 : 0), hits};
        uint32_t at = count;
        for (uint32_t i = 0; i < count; ++i) {
            const bool better =
                trial.found > trials[i].found || (trial.found == trials[i].found && trial.hits > trials[i].hits);
            if (better) {
                at = i;
                break;
            }
        }
        for (uint32_t i = count; i > at; --i) trials[i] = trials[i - 1];
        trials[at] = trial;
        ++count;
    }
    m_sectorSize = before;
    m_locator = locator;
    const SectorSizeTrial& best = trials[0];
    const SectorSizeTrial& other = trials[1];
    if (!best.found) return;
    if (!other.found) {
        m_sectorSize = best.sectorSize;
        return;
    }
    if (best.hits != other.hits && uint64_t(best.hits) >= 4ull * other.hits) m_sectorSize = best.sectorSize;
}

}  // namespace

IRPartEnumInt* CreateBasicFdisk(IRInfos* drive) noexcept { return ScannerFactory<CRBasicFdisk>(drive); }
