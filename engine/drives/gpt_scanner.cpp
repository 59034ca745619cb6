// CRPartGPTScanner: the scanner of GUID partition tables.
#include <cstring>
#include <new>

#include "engine/drives/drive_array.h"
#include "engine/drives/drive_wnt.h"
#include "engine/drives/gpt_reader.h"
#include "engine/drives/partition_scanner.h"
#include "engine/drives/relations_calc.h"
#include "engine/io/virtual_object_io.h"
#include "engine/objects/info_accessors.h"

namespace {

constexpr uint32_t kTextGptPart = 45348;  // "GPTPart%1"

bool AllZero(const uint8_t* bytes, uint32_t n) noexcept
{
    for (uint32_t i = 0; i < n; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

class CRPartGPTScanner final : public CRPartScanner {
public:
    CRPartGPTScanner(IRInfos* drive, bool* ok) noexcept : CRPartScanner(drive, ok)
    {
        m_state.sectorSize = m_sectorSize;
        m_state.driveSize = m_driveSize;
    }

    bool Scan(IRInfosRW* drive, IRIO* io, int32_t mode, uint32_t flags, LayoutRegions* regions) noexcept override;
    uint32_t GetFoundLayouts() noexcept override { return m_found.load() ? kLayoutGpt : 0; }

private:
    GptState m_state;
    uint32_t m_created = 0;
};

bool CRPartGPTScanner::Scan(IRInfosRW* drive, IRIO* io, int32_t mode, uint32_t flags, LayoutRegions* regions) noexcept
{
    const int64_t size = io != nullptr ? io->GetSize() : 0;
    if (size <= 0) return false;
    m_driveSize = uint64_t(size);
    m_found = false;
    m_created = 0;
    m_state.Reset();
    // The reading state follows the drive's current size, so the backup
    // header is looked for at the current last sector.
    m_state.driveSize = m_driveSize;
    const uint32_t r0 = regions != nullptr ? regions->Count() : 0;
    const int64_t s = m_sectorSize;
    if (s >= size) return false;
    if_ptr<IRDriveArray> array = ArrayOf(drive);
    if (!array) return false;
    LayoutRegions scratch;
    LayoutRegions& claims = regions != nullptr ? *regions : scratch;
    if ((flags & kScanRemovalPass) == 0 &&
        !(RegionsOverlap(claims, s, s, false) && RegionsOverlap(claims, size - 2 * s, 2 * s, false)))
        ReadGpt(m_state, io, &claims);
    // A partition of a system disk is matched with the system's device of
    // it by its place (GPT entries carry no number the system's layout
    // shares), read again at each scan: the system may have learnt the
    // partitions since (partx).
    if_ptr<IRSystemPartitionMapper> mapper;
    if (mode == kLocatorDirect && drive != nullptr) {
        mapper.attach(static_cast<IRSystemPartitionMapper*>(drive->QueryInterface(IID_IRSystemPartitionMapper)));
        if (mapper) mapper->ResetLayout();
    }
    CRPlainPartLocator locator(mode, array.get(), m_arrayIndex);
    locator.CollectCandidates(DI_PART_GPT_GUID);
    for (const GptEntryRecord& record : m_state.entries) {
        if (record.lastLba < record.firstLba || AllZero(record.typeGuid, 16) || AllZero(record.uniqueGuid, 16))
            continue;
        if (record.firstLba >= uint64_t(size) / uint64_t(s)) continue;
        const int64_t offset = int64_t(record.firstLba) * s;
        const uint64_t sectors = record.lastLba - record.firstLba + 1;
        int64_t length = sectors > uint64_t(size) / uint64_t(s) ? size : int64_t(sectors) * s;
        if (length == 0) continue;
        if (length > size - offset) length = size - offset;
        char16_t name[65];
        if (record.name[0] != 0) {
            uint32_t n = 0;
            for (; n < 36 && record.name[n] != 0; ++n) name[n] = record.name[n];
            name[n] = 0;
        } else {
            FormatNumberedName(name, 65, kTextGptPart, m_created);
        }
        if_ptr<IRInfosRW> partition(CreatePartitionInfos(int32_t(m_arrayIndex), offset, length, name, 0x4C000));
        if (!partition) continue;
        const uint32_t by = kLayoutGpt;
        SetInfoDword(partition.get(), DI_PART_LAYOUT_BY, &by);
        PutComputers(partition.get());
        MarkCoreCreated(partition.get());
        partition->SetInfo(DI_PART_GPT_GUID, CBufRef(const_cast<uint8_t*>(record.uniqueGuid), 16), 0x4, 0);
        partition->SetInfo(DI_PART_GPT_TYPE_GUID, CBufRef(const_cast<uint8_t*>(record.typeGuid), 16), 0x4, 0);
        SetInfoQword(partition.get(), DI_PART_GPT_ATTRS, &record.attributes);
        if (mapper) mapper->MapPartition(partition.get(), partition.get());
        // A mapping of an earlier scan that the system no longer has goes.
        static constexpr InfoId kDeleted[] = {DI_PART_PAR_NUM_SYS, DI_NT_OBJECT, 0};
        const int32_t existing = locator.UpdateExisting(partition.get(), DI_PART_PAR_OFS, kDeleted, nullptr);
        if (existing < 0) {
            locator.InsertNew(partition.get());
        } else if (mapper) {
            // A partition listed before the system had its device: its keys
            // changed now, and it finds that device's volume as its equal.
            if_ptr<IRDriveRelsCalc> calculator(
                static_cast<IRDriveRelsCalc*>(array->GetObject(nullptr, existing, IID_IRDriveRelsCalc)));
            if (calculator) calculator->Recalculate();
        }
        ++m_created;
        m_found = true;
    }
    locator.Finish();
    if (!m_found.load() && regions != nullptr && regions->Count() > r0) regions->RemoveItems(r0, regions->Count() - r0);
    return m_found.load();
}

}  // namespace

IRPartEnumInt* CreateGptScanner(IRInfos* drive) noexcept { return ScannerFactory<CRPartGPTScanner>(drive); }
