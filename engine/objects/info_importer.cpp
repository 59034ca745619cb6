#include "engine/objects/info_importer.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "engine/objects/dyn_infos.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/runtime/byte_reader.h"
#include "engine/runtime/byte_writer.h"
#include "engine/objects/object_types.h"

namespace {

// Ids of older engine versions that the current dictionary no longer names.
constexpr InfoId kOldBaseControlTries = MakeInfoId("BASE", 0x10);  // DI_CONTROL + DI_IO_TRIES
constexpr InfoId kOldCompImageUid = MakeInfoId("COMP", 0x30);      // 32-bit DI_COMP_IMG_UID
constexpr InfoId kOldNetc2 = MakeInfoId("NETC", 2);
constexpr InfoId kOldIdePort = MakeInfoId("IDE ", 1);
constexpr InfoId kOldPartLayoutSectors = MakeInfoId("PART", 0x320);
constexpr InfoId kOldRaid0 = MakeInfoId("RAID", 0);
constexpr InfoId kOldRaidOrder = MakeInfoId("RAID", 1);
constexpr InfoId kOldRaidTable = MakeInfoId("RAID", 2);
constexpr InfoId kOldRaidType = MakeInfoId("RAID", 0x10);
constexpr InfoId kOldGeometryOs3 = MakeInfoId("SIZE", 3);
constexpr InfoId kOldGeometryOs4 = MakeInfoId("SIZE", 4);
constexpr InfoId kOldInt13DevNum = MakeInfoId("WIN9", 2);
constexpr InfoId kOldFsco4 = MakeInfoId("FSCO", 4);
constexpr InfoId kFsco6 = MakeInfoId("FSCO", 6);
constexpr InfoId kOldFsnt0 = MakeInfoId("FSNT", 0);
constexpr InfoId kOldFsnt1 = MakeInfoId("FSNT", 1);
constexpr InfoId kOldFsnt2 = MakeInfoId("FSNT", 2);
constexpr InfoId kOldFsnt3 = MakeInfoId("FSNT", 3);
constexpr InfoId kFsnt8 = MakeInfoId("FSNT", 8);
constexpr InfoId kOldNtfsParamsEx = MakeInfoId("NTFS", 1);
constexpr InfoId kOldNtfsParams = MakeInfoId("NTFS", 2);
constexpr InfoId kOldFatParamsEx = MakeInfoId("FATX", 1);
constexpr InfoId kOldFatParams = MakeInfoId("FATX", 2);
constexpr InfoId kOldZeroClusterOfs = MakeInfoId("FATX", 4);

// DI_FLAGS bits that older versions used for what now has infos of its own.
constexpr uint32_t kOldFlagDefaultRelRules = 0x200;
constexpr uint32_t kOldFlagRelRulesEqualsNone = 0x2000;
constexpr uint32_t kOldFlagLayoutDetectA = 0x10000;
constexpr uint32_t kOldFlagLayoutDetectB = 0x100000;

// DI_ACCESS_MODE bits an imported set may not carry.
constexpr uint8_t kAccessModeWriteBits = 0x2 | 0x4;

// Object type codes of older RAID objects, and what they are now.
constexpr uint32_t kOldObjTypeRaid0 = 0x23;  // '#'
constexpr uint32_t kOldObjTypeRaid5 = 0x24;  // '$'

constexpr uint32_t kSectorSize = 512;
constexpr uint32_t kOldRaidCellEmpty = 0xFFFFFFFF;
constexpr uint32_t kRaidCellParityP = 0xFFF0FFF0;
// Larger RAID tables than this are not real layouts.
constexpr uint32_t kMaxRaidTableSide = 0x10000;

// The widths of the old values' fields that are not kept, skipped when read.
namespace old_value {
constexpr size_t kNetClientLead = 4;  // NETC 2: the word before the remote number
constexpr size_t kIdePortGap = 2;     // IDE 1: between the port and the unit
constexpr size_t kRaidTableGap = 4;   // RAID 2: after the columns and after the rows
}  // namespace old_value

constexpr uint16_t kIdePorts[] = {0x1F0, 0x170, 0x1E8, 0x168};
constexpr size_t kMbrDiskSignatureOffset = 440;
constexpr uint32_t kMbrSize = 512;

std::atomic<OldParamsRecordWriter> g_oldParamsWriters[4];

// One 16-byte region {offset, length} of DI_PART_LAYOUT_REGS.
struct SLayoutRegion {
    uint64_t offset;
    uint64_t length;
};
static_assert(sizeof(SLayoutRegion) == 16, "DI_PART_LAYOUT_REGS holds 16-byte entries");

uint32_t ReadDword(CBufRef value) noexcept
{
    ByteReader reader(value.data, value.size);
    return reader.ReadU32();
}

// A 32-bit number of an older version as 64 bits: all ones stays all ones.
uint64_t WidenOldNumber(uint32_t number) noexcept { return number == 0xFFFFFFFF ? ~uint64_t(0) : uint64_t(number); }

// Stores values into one set and runs the checks that follow a store of
// certain ids.
class CImportWriter {
public:
    explicit CImportWriter(IRInfosRW* infos) noexcept : m_infos(infos) {}

    void Store(InfoId id, CBufRef value, uint32_t flags) noexcept
    {
        if (!m_infos->SetInfo(id, value, flags, 0)) return;
        if (id == DI_OLD_GEOMETRY_BIOS || id == DI_DRIVER_NAME) DropBiosGeometryOfNtDrivers();
        if (id == DI_PART_LAYOUTS || id == DI_BOOT_SEC_BIN_HDD) TakeDiskIdFromBootSector();
    }

    void StoreDword(InfoId id, uint32_t number, uint32_t flags) noexcept
    {
        uint8_t bytes[4];
        for (unsigned i = 0; i < 4; ++i) bytes[i] = uint8_t(number >> (8 * i));
        Store(id, CBufRef(bytes, sizeof bytes), flags);
    }

    void StoreQword(InfoId id, uint64_t number, uint32_t flags) noexcept
    {
        uint8_t bytes[8];
        for (unsigned i = 0; i < 8; ++i) bytes[i] = uint8_t(number >> (8 * i));
        Store(id, CBufRef(bytes, sizeof bytes), flags);
    }

    void StoreWritten(InfoId id, ByteWriter& writer, uint32_t flags) noexcept
    {
        if (writer.Failed() || writer.Size() > UINT32_MAX) return;
        Store(id, CBufRef(writer.Data(), uint32_t(writer.Size())), flags);
    }

    // Codes '#' and '$' were RAID objects of a fixed level.
    void StoreObjectType(uint32_t code, uint32_t flags) noexcept
    {
        if (code == kOldObjTypeRaid0 || code == kOldObjTypeRaid5) {
            StoreDword(DI_BL_RAID_TYPE, code == kOldObjTypeRaid0 ? 0 : 2, 0);
            code = kObjTypeRaid;
        }
        StoreDword(DI_OBJ_TYPE, code, flags);
    }

    IRInfosRW* Infos() const noexcept { return m_infos; }

private:
    // BIOS geometry recorded by NT drivers is not the BIOS's own.
    void DropBiosGeometryOfNtDrivers() noexcept
    {
        CInfoBytes name(m_infos, DI_DRIVER_NAME);
        static constexpr char16_t kPrefix[] = u"WinNT";
        constexpr size_t kPrefixUnits = sizeof(kPrefix) / sizeof(kPrefix[0]) - 1;
        ByteReader reader(name.Data(), name.Count());
        for (size_t i = 0; i < kPrefixUnits; ++i) {
            if (reader.ReadU16() != kPrefix[i] || reader.Failed()) return;
        }
        m_infos->DeleteInfo(DI_OLD_GEOMETRY_BIOS, 0, 0);
        m_infos->DeleteInfo(DI_GEOMETRY_BIOS, 0, 0);
    }

    // The disk signature of an MBR disk, from its saved boot sector.
    void TakeDiskIdFromBootSector() noexcept
    {
        if (m_infos->GetInfoSize(DI_BASIC_DISK_ID) != kInfoSizeAbsent) return;
        uint32_t layouts = 0;
        if (!QueryInfoDword(m_infos, DI_PART_LAYOUTS, layouts) || (layouts & 1) == 0) return;
        const uint32_t size = m_infos->GetInfoSize(DI_BOOT_SEC_BIN_HDD);
        if (size == kInfoSizeAbsent || size < kMbrSize) return;
        CInfoBytes sector(m_infos, DI_BOOT_SEC_BIN_HDD);
        ByteReader reader(sector.Data(), sector.Count());
        reader.Seek(kMbrDiskSignatureOffset);
        const uint32_t signature = reader.ReadU32();
        if (reader.Failed()) return;
        StoreDword(DI_BASIC_DISK_ID, signature, 0);
    }

    IRInfosRW* m_infos;
};

void ImportFlags(CImportWriter& writer, CBufRef value, uint32_t flags) noexcept
{
    writer.Store(DI_FLAGS, value, flags);
    const uint32_t oldFlags = ReadDword(value);
    if ((oldFlags & kOldFlagDefaultRelRules) != 0) {
        // Parents: any; equals: any, or none with the second flag; children: any.
        const int32_t equals = (oldFlags & kOldFlagRelRulesEqualsNone) != 0 ? 0 : -1;
        ByteWriter rules;
        for (int32_t rule : {-1, equals, -1}) {
            rules.WriteU64(DI_REL_RULES);
            rules.WriteI32(rule);
        }
        writer.StoreWritten(DI_REL_RULES, rules, 0);
    }
    const bool a = (oldFlags & kOldFlagLayoutDetectA) != 0;
    const bool b = (oldFlags & kOldFlagLayoutDetectB) != 0;
    if (a || b) writer.StoreDword(DI_PART_LAYOUT_DETECT, uint32_t(a && b ? -1 : a ? -3 : 2), 0);
}

void ImportOldType(CImportWriter& writer, CBufRef value, uint32_t flags) noexcept
{
    const uint32_t type = ReadDword(value);
    const uint32_t code = type & 0xFFFF;
    uint32_t high = type >> 16;
    if (code == 0 && high == 16) high = 0;
    if (code != 0xFFFF) writer.StoreObjectType(code, flags);
    if (high < 16) {
        writer.StoreDword(DI_OS_DRIVE_TYPE, high + 1, flags);
    } else if (high <= 19) {
        writer.StoreDword(DI_LDM_OBJ_TYPE, high - 15, flags);
    }
}

void ImportControlTries(CImportWriter& writer, CBufRef value, uint32_t flags) noexcept
{
    ByteReader reader(value.data, value.size);
    const uint8_t* control = reader.ReadView(16);
    const uint32_t tries = reader.ReadU32();
    if (reader.Failed()) return;
    writer.Store(DI_CONTROL, CBufRef(control, 16), flags);
    writer.StoreDword(DI_IO_TRIES, tries, flags);
}

void ImportIdeIdentV1(CImportWriter& writer, CBufRef value, uint32_t flags) noexcept
{
    ByteReader reader(value.data, value.size);
    const uint32_t first = reader.ReadU32();
    const uint8_t* rest = reader.ReadView(20);
    if (reader.Failed()) return;
    ByteWriter ident;
    ident.WriteU64(first);
    ident.WriteBytes(rest, 20);
    writer.StoreWritten(DI_IDE_IDENT, ident, flags);
}

void ImportNetClientInfo(CImportWriter& writer, CBufRef value, uint32_t flags) noexcept
{
    ByteReader reader(value.data, value.size);
    reader.Skip(old_value::kNetClientLead);
    const uint32_t remote = reader.ReadU32();
    if (reader.Failed()) return;
    writer.StoreDword(DI_NCLT_REM_NUM, remote, flags);
}

void ImportIdePort(CImportWriter& writer, CBufRef value, uint32_t flags) noexcept
{
    ByteReader reader(value.data, value.size);
    const uint32_t port = reader.ReadU32();
    reader.Skip(old_value::kIdePortGap);
    const uint16_t unit = reader.ReadU16();
    if (reader.Failed()) return;
    for (uint16_t i = 0; i < sizeof(kIdePorts) / sizeof(kIdePorts[0]); ++i) {
        if (kIdePorts[i] != port) continue;
        ByteWriter address;
        address.WriteU16(i);
        address.WriteU16(unit);
        writer.StoreWritten(DI_IDE_ADDR, address, flags);
        return;
    }
}

// Sector numbers of the old layout list become byte regions, runs of
// neighbouring sectors merged.
void ImportLayoutSectors(CImportWriter& writer, CBufRef value) noexcept
{
    ByteReader reader(value.data, value.size);
    const uint32_t count = value.size / 4;
    uint32_t* sectors = count ? static_cast<uint32_t*>(std::malloc(size_t(count) * sizeof(uint32_t))) : nullptr;
    if (count && !sectors) return;
    for (uint32_t i = 0; i < count; ++i) sectors[i] = reader.ReadU32();
    std::sort(sectors, sectors + count);
    CADynArray<SLayoutRegion> regions;
    bool ok = true;
    for (uint32_t i = 0; i < count && ok; ++i) {
        if (i > 0 && sectors[i] == sectors[i - 1]) continue;
        if (i > 0 && uint64_t(sectors[i]) == uint64_t(sectors[i - 1]) + 1) {
            regions.Items()[regions.Count() - 1].length += kSectorSize;
            continue;
        }
        const SLayoutRegion region{uint64_t(sectors[i]) * kSectorSize, kSectorSize};
        ok = regions.InsertItems(&region, regions.Count(), 1);
    }
    std::free(sectors);
    if (ok) SetInfoArray16(writer.Infos(), DI_PART_LAYOUT_REGS, regions, 0, 0);
}

// The old block table {columns, -, rows, -, cells} becomes {rows, columns,
// 0, 0, cells}; its size is checked in 64 bits before anything is read.
void ImportRaidTable(CImportWriter& writer, CBufRef value, uint32_t flags) noexcept
{
    ByteReader reader(value.data, value.size);
    const uint32_t columns = reader.ReadU32();
    reader.Skip(old_value::kRaidTableGap);
    const uint32_t rows = reader.ReadU32();
    reader.Skip(old_value::kRaidTableGap);
    if (reader.Failed() || rows > kMaxRaidTableSide || columns > kMaxRaidTableSide) return;
    const uint64_t cells = uint64_t(rows) * columns;
    if (cells > reader.Remaining() / 4) return;
    ByteWriter table;
    table.WriteU32(rows);
    table.WriteU32(columns);
    table.WriteU32(0);
    table.WriteU32(0);
    for (uint64_t i = 0; i < cells; ++i) {
        const uint32_t cell = reader.ReadU32();
        table.WriteU32(cell == kOldRaidCellEmpty ? kRaidCellParityP : cell);
    }
    if (reader.Failed()) return;
    writer.StoreWritten(DI_BL_RAID_TABLE, table, flags);
}

bool WriteOldParams(OldParamsRecordKind kind, CBufRef value, IRInfosRW* infos) noexcept
{
    const OldParamsRecordWriter write = g_oldParamsWriters[uint32_t(kind)].load();
    if (!write) return false;
    write(value, infos);
    return true;
}

}  // namespace

void SetOldParamsRecordWriter(OldParamsRecordKind kind, OldParamsRecordWriter writer) noexcept
{
    const uint32_t slot = uint32_t(kind);
    if (slot < sizeof(g_oldParamsWriters) / sizeof(g_oldParamsWriters[0])) g_oldParamsWriters[slot].store(writer);
}

CRInfosImporter::CRInfosImporter(uint32_t maxObjectCount) noexcept : m_maxObjectCount(maxObjectCount) {}

CRInfosImporter::~CRInfosImporter()
{
    for (uint32_t i = 0; i < m_sets.Count(); ++i) m_sets.Items()[i].infos->Release();
}

uint32_t CRInfosImporter::LowerBound(uint32_t objectIndex) const noexcept
{
    uint32_t low = 0;
    uint32_t high = m_sets.Count();
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (m_sets.Items()[middle].objectIndex < objectIndex) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

IRInfosRW* CRInfosImporter::FindInfos(uint32_t objectIndex) const noexcept
{
    const uint32_t position = LowerBound(objectIndex);
    if (position < m_sets.Count() && m_sets.Items()[position].objectIndex == objectIndex)
        return m_sets.Items()[position].infos;
    return nullptr;
}

IRInfosRW* CRInfosImporter::GetInfos(uint32_t objectIndex) noexcept
{
    if (objectIndex >= m_maxObjectCount) return nullptr;
    const uint32_t position = LowerBound(objectIndex);
    if (position < m_sets.Count() && m_sets.Items()[position].objectIndex == objectIndex)
        return m_sets.Items()[position].infos;
    IRInfosRW* infos = CreateDynInfos();
    if (!infos) return nullptr;
    const SCreatedSet entry{objectIndex, infos};
    if (!m_sets.InsertItems(&entry, position, 1)) {
        infos->Release();
        return nullptr;
    }
    OnObjectCreated(objectIndex, infos);
    return infos;
}

int64_t CRInfosImporter::ImportRecords(CBufRef buffer, bool* endOfObject) noexcept
{
    if (endOfObject) *endOfObject = false;
    if (!buffer.data || buffer.size < kInfoRecordHeaderSize) return -1;
    ByteReader reader(buffer.data, buffer.size);
    int64_t first = -1;
    while (reader.Has(kInfoRecordHeaderSize)) {
        const uint32_t objectIndex = reader.ReadU32();
        const InfoId id = reader.ReadU64();
        const uint32_t flags = reader.ReadU32();
        const uint32_t size = reader.ReadU32();
        if (size == kInfoRecordEndOfObject) {
            ++m_endRecordCount;
            if (endOfObject) *endOfObject = true;
            break;
        }
        if (!reader.Has(size) || objectIndex >= m_maxObjectCount) break;
        const uint8_t* bytes = reader.ReadView(size);
        if (first < 0) first = objectIndex;
        // The image callback is an address in the process that set it: one
        // read from a file would be followed as a pointer.
        if (id == DI_COMP_IMG_CALLBACK) continue;
        IRInfosRW* infos = GetInfos(objectIndex);
        if (!infos) continue;
        if (id == DI_ACCESS_MODE && size > 0) {
            // A saved description never grants write access.
            uint8_t* masked = static_cast<uint8_t*>(std::malloc(size));
            if (!masked) continue;
            std::memcpy(masked, bytes, size);
            masked[0] &= uint8_t(~kAccessModeWriteBits);
            ImportInfo(infos, id, CBufRef(masked, size), flags);
            std::free(masked);
            continue;
        }
        ImportInfo(infos, id, CBufRef(bytes, size), flags);
    }
    return first;
}

void CRInfosImporter::OnObjectCreated(uint32_t /*objectIndex*/, IRInfosRW* /*infos*/) noexcept {}

void CRInfosImporter::ImportInfo(IRInfosRW* infos, InfoId id, CBufRef value, uint32_t flags) noexcept
{
    if (!infos) return;
    CImportWriter writer(infos);
    const bool isDword = value.size == 4;

    // Run-time handles and pointers of the saving process mean nothing here.
    if (id == DI_CREATE || id == DI_SEC_TOKEN || id == DI_DRV_ARRAY || id == DI_FSHNDL || id == kOldNetc2 ||
        id == DI_COMP_FLAGS)
        return;

    switch (id) {
    case DI_FLAGS:
        if (isDword) return ImportFlags(writer, value, flags);
        break;
    case kOldCompImageUid:
        if (isDword) return writer.StoreQword(DI_COMP_IMG_UID, ReadDword(value), 0);
        break;
    case DI_OLD_PART_LAYOUT_TYPE:
        if (isDword) {
            const uint32_t old = ReadDword(value);
            const uint32_t layouts = old == 1 ? 1 : old == 2 ? 16 : old == 3 ? 2 : 0;
            if (layouts != 0) writer.StoreDword(DI_PART_LAYOUTS, layouts, 0);
            return;
        }
        break;
    case DI_OBJ_TYPE:
        if (isDword) return writer.StoreObjectType(ReadDword(value), flags);
        break;
    case DI_TYPE:
        if (isDword) return ImportOldType(writer, value, flags);
        break;
    case kOldBaseControlTries:
        return ImportControlTries(writer, value, flags);
    case DI_IDE_IDENT_V1:
        return ImportIdeIdentV1(writer, value, flags);
    case DI_NCLT_INFO:
        return ImportNetClientInfo(writer, value, flags);
    case kOldIdePort:
        return ImportIdePort(writer, value, flags);
    case DI_PART_BASIC_STRICT:
        return writer.StoreDword(DI_PART_CREATE_ALIGN, 3, 0);
    case kOldPartLayoutSectors:
        return ImportLayoutSectors(writer, value);
    case kOldRaid0:
        return writer.Store(DI_BL_RAID_56RS_ORDER, value, flags);
    case kOldRaidOrder:
        if (isDword) {
            const uint32_t order = ReadDword(value);
            if (order <= 3) writer.StoreDword(DI_BL_RAID_56RS_ORDER, order, 0);
            return;
        }
        break;
    case kOldRaidTable:
        return ImportRaidTable(writer, value, flags);
    case kOldRaidType:
        if (isDword) {
            static constexpr uint32_t kTypes[] = {0, 1, 2, 4, 4};
            const uint32_t old = ReadDword(value);
            if (old < sizeof(kTypes) / sizeof(kTypes[0])) writer.StoreDword(DI_BL_RAID_TYPE, kTypes[old], 0);
            return;
        }
        break;
    case kOldGeometryOs3:
    case kOldGeometryOs4:
        return writer.Store(DI_GEOMETRY_OS, value, flags);
    case DI_OLD_GEOMETRY_BIOS:
        // The own id last: its check may remove both again.
        writer.Store(DI_GEOMETRY_BIOS, value, flags);
        return writer.Store(DI_OLD_GEOMETRY_BIOS, value, flags);
    case kOldInt13DevNum:
        return writer.Store(DI_INT13_DEV_NUM, value, flags);
    case kOldFsco4:
    case kOldFsnt0:
    case kOldFsnt1:
    case kOldFsnt2:
    case kOldFsnt3:
        if (isDword) {
            const InfoId target = id == kOldFsco4   ? kFsco6
                                  : id == kOldFsnt0 ? kFsnt8
                                  : id == kOldFsnt1 ? DI_NTFS_XP_SELF_NUM
                                  : id == kOldFsnt2 ? DI_NTFS_ASSUMED_NUM
                                                    : DI_NTFS_PARENT_NUM;
            return writer.StoreQword(target, WidenOldNumber(ReadDword(value)), 0);
        }
        break;
    case kOldNtfsParamsEx:
        if (WriteOldParams(OldParamsRecordKind::NtfsEx, value, infos)) return;
        break;
    case kOldNtfsParams:
        if (WriteOldParams(OldParamsRecordKind::Ntfs, value, infos)) return;
        break;
    case kOldFatParamsEx:
        if (WriteOldParams(OldParamsRecordKind::FatEx, value, infos)) return;
        break;
    case kOldFatParams:
        if (WriteOldParams(OldParamsRecordKind::Fat, value, infos)) return;
        break;
    case kOldZeroClusterOfs:
        return writer.Store(DI_ZERO_CLUSTER_OFS, value, flags);
    default:
        break;
    }
    writer.Store(id, value, flags);
}
