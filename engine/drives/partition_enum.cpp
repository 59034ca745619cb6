#include "engine/drives/partition_enum.h"

#include <new>

#include "engine/drives/drive_control.h"
#include "engine/drives/drive_info_copy.h"
#include "engine/io/cached_io.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/typed_array.h"
#include "engine/objects/object_types.h"

namespace {

constexpr uint32_t kScanCacheCapacity = 0x10000;

using ScannerMaker = IRPartEnumInt* (*)(IRInfos* drive) noexcept;
struct ScannerRow {
    uint32_t mask;
    ScannerMaker make;
};
// The scan order: earlier scanners claim regions that later ones respect.
constexpr ScannerRow kScanners[] = {
    {kLayoutLdmMbr | kLayoutLdmGpt, &CreateLdmScanner},
    {kLayoutGpt, &CreateGptScanner},
    {kLayoutMbr, &CreateBasicFdisk},
    {kLayoutDirectVolume, &CreateDirectVolumeScanner},
};

uint32_t DwordOr(IRInfos* infos, InfoId id, uint32_t fallback) noexcept
{
    uint32_t value = fallback;
    QueryInfoDword(infos, id, value);
    return value;
}

bool Has(IRInfos* infos, InfoId id) noexcept { return infos != nullptr && infos->GetInfoSize(id) != kInfoSizeAbsent; }

// The first sector of a physical drive, read through the scan I/O; an
// empty value when it cannot be read.
void StoreFirstSector(IRInfosRW* drive, IRIO* io) noexcept
{
    if (DwordOr(drive, DI_OBJ_TYPE, 0) != kObjTypePhysicalDrive) return;
    const uint32_t size = GetDriveSectorSize(drive);
    CTypedArray<> sector;
    if (!sector.InsertSpace(0, size)) return;
    if (io->Read(sector.Data(), 0, size, nullptr) == size)
        drive->SetInfo(DI_BOOT_SEC_BIN_HDD, CBufRef(sector.Data(), size), 0, 0);
    else
        drive->SetInfo(DI_BOOT_SEC_BIN_HDD, CBufRef(), 0, 0);
}

class CRPartEnum final : public CRIfsContainer, public IRPartEnum {
public:
    IRInterface* QueryInterface(InterfaceId id) noexcept override { return CRObj::QueryInterface(id); }
    IRInterface* AddRefInterface(IRInterface* part) noexcept override { return CRObj::AddRefInterface(part); }
    void Release() noexcept override { CRObj::Release(); }

    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        if (id == IID_IRPartEnum) return static_cast<IRPartEnum*>(this);
        if (id == IID_IRObj) return CRObj::GetInterface(id);
        return nullptr;
    }
    MessageAnswer HandleMessage(MessageType type, CBufRef record) noexcept override;

    uint32_t GetFoundLayouts() noexcept override { return m_found; }
    void Rescan(IRIO* io) noexcept override;

    bool Construct(IRInfosRW* drive, IRIO* io) noexcept;

private:
    bool EnumeratePartitions(IRInfosRW* drive, IRIO* io, int32_t mode, bool store, uint32_t detect,
                             uint32_t force) noexcept;
    void RemovalPasses(IRInfosRW* drive, IRIO* io, uint32_t keep, int32_t mode) noexcept;
    // The given reader, else a cached reader over the drive's own I/O.
    static if_ptr<IRIO> ScanIo(IRInfos* drive, IRIO* io) noexcept;
    MessageAnswer OnBeforeSet(SRInfoNotice* notice) noexcept;

    uint32_t m_found = 0;
};

if_ptr<IRIO> CRPartEnum::ScanIo(IRInfos* drive, IRIO* io) noexcept
{
    if (io != nullptr) return if_ptr<IRIO>(static_cast<IRIO*>(io->AddRefInterface(io)));
    if_ptr<IRIO> own(drive != nullptr ? static_cast<IRIO*>(drive->QueryInterface(IID_IRIO)) : nullptr);
    if (!own) return own;
    IRIO* cached = CreateCachedIo(own.get(), 0, kScanCacheCapacity);
    return cached != nullptr ? if_ptr<IRIO>(cached) : std::move(own);
}

void CRPartEnum::RemovalPasses(IRInfosRW* drive, IRIO* io, uint32_t keep, int32_t mode) noexcept
{
    for (const ScannerRow& row : kScanners) {
        if ((row.mask & keep) != 0) continue;
        if_ptr<IRPartEnumInt> scanner(row.make(drive));
        if (!scanner) continue;
        LayoutRegions regions;
        scanner->Scan(drive, io, mode, kScanRemovalPass, &regions);
    }
}

bool CRPartEnum::Construct(IRInfosRW* drive, IRIO* io) noexcept
{
    if (Has(drive, DI_IMG_IO_LIMITED)) return false;
    if_ptr<IRIO> scanIo = ScanIo(drive, io);
    if (!scanIo) return false;
    const uint32_t detect = DwordOr(drive, DI_PART_LAYOUT_DETECT, 0);
    const uint32_t force = DwordOr(drive, DI_PART_LAYOUT_FORCE, 0);
    RemovalPasses(drive, scanIo.get(), force != 0 ? force : detect, kLocatorDirect);
    m_found = 0;
    return EnumeratePartitions(drive, scanIo.get(), kLocatorDirect, true, detect, force);
}

bool CRPartEnum::EnumeratePartitions(IRInfosRW* drive, IRIO* io, int32_t mode, bool store, uint32_t detect,
                                     uint32_t force) noexcept
{
    const uint32_t mask = force != 0 ? force : detect;
    if (mask == 0) return false;
    if_ptr<IRIO> scanIo = ScanIo(drive, io);
    if (!scanIo) return false;
    const uint32_t flags = force != 0 ? kScanForced : 0;
    LayoutRegions regions;
    const uint32_t n = GetCount();
    CADynArray<uint32_t> kept;
    bool result = false;
    for (const ScannerRow& row : kScanners) {
        if ((row.mask & mask) == 0) continue;
        if_ptr<IRPartEnumInt> scanner;
        int32_t index = -1;
        const uint32_t limit = n < GetCount() ? n : GetCount();
        for (uint32_t i = 0; i < limit && !scanner; ++i) {
            if_ptr<IRPartEnumInt> member(
                static_cast<IRPartEnumInt*>(GetObject(nullptr, int32_t(i), IID_IRPartEnumInt)));
            if (member && (member->GetFoundLayouts() & mask & row.mask) != 0) {
                scanner = std::move(member);
                index = int32_t(i);
            }
        }
        if (!scanner) {
            scanner.attach(row.make(drive));
            if (!scanner) continue;
        }
        const bool found = scanner->Scan(drive, scanIo.get(), mode, flags, &regions);
        const uint32_t layouts = scanner->GetFoundLayouts();
        if (!((found && (layouts & mask) != 0) || force != 0)) continue;
        m_found |= layouts;
        if (index < 0) index = SetObject(scanner.get(), -1, 3);
        if (index >= 0) {
            uint32_t at = 0;
            while (at < kept.Count() && kept[at] < uint32_t(index)) ++at;
            if (at == kept.Count() || kept[at] != uint32_t(index))
                kept.InsertItems(reinterpret_cast<const uint32_t*>(&index), at, 1);
        }
        result = true;
    }
    for (int32_t i = int32_t(GetCount()) - 1; i >= 0; --i) {
        bool isKept = false;
        for (uint32_t k : kept) isKept = isKept || k == uint32_t(i);
        if (isKept) continue;
        if_ptr<IRPartEnumInt> member(static_cast<IRPartEnumInt*>(GetObject(nullptr, i, IID_IRPartEnumInt)));
        if (member) {
            member.reset();
            SetObject(nullptr, i, 3);
        }
    }
    if (store) {
        const uint32_t uid = DwordOr(drive, DI_DRV_INST_UID, 0);
        SetInfoDword(drive, DI_PART_SCAN_UID, &uid, 0, kPartEnumSource);
        if (!Has(drive, DI_BOOT_SEC_BIN_HDD)) StoreFirstSector(drive, scanIo.get());
        if (m_found != 0)
            SetInfoDword(drive, DI_PART_LAYOUTS, &m_found, 0, kPartEnumSource);
        else
            drive->DeleteInfo(DI_PART_LAYOUTS, 0, kPartEnumSource);
        CADynArray<MergedRegion> merged;
        MergeLayoutRegions(regions, merged);
        if (merged.Count() != 0)
            drive->SetInfo(DI_PART_LAYOUT_REGS,
                           CBufRef(merged.Items(), merged.Count() * uint32_t(sizeof(MergedRegion))), 0,
                           kPartEnumSource);
        else
            drive->DeleteInfo(DI_PART_LAYOUT_REGS, 0, kPartEnumSource);
    }
    return result;
}

void CRPartEnum::Rescan(IRIO* io) noexcept
{
    if_ptr<IRInfosRW> drive(static_cast<IRInfosRW*>(QueryInterface(IID_IRInfosRW)));
    if (!drive) return;
    if_ptr<IRIO> scanIo = ScanIo(drive.get(), io);
    if (!scanIo) return;
    const uint32_t detect = DwordOr(drive.get(), DI_PART_LAYOUT_DETECT, 0);
    const uint32_t force = DwordOr(drive.get(), DI_PART_LAYOUT_FORCE, 0);
    m_found = 0;
    EnumeratePartitions(drive.get(), scanIo.get(), kLocatorDirect, true, detect, force);
}

MessageAnswer CRPartEnum::OnBeforeSet(SRInfoNotice* notice) noexcept
{
    if (notice->source == kPartEnumSource) return kMsgNotHandled;
    if (notice->id == DI_PART_LAYOUT_SEC_SIZE) {
        notice->flags |= kInfoWriteReportChange;
        return kMsgNotHandled;
    }
    if (notice->id != DI_PART_LAYOUT_FORCE) return kMsgNotHandled;
    const bool deletion = (notice->flags & kInfoWriteDelete) != 0;
    uint32_t force = 0;
    if (!deletion) {
        const CBufRef value = notice->buffer != nullptr ? *notice->buffer : CBufRef();
        if (value.data == nullptr || value.size < 4) return kMsgNotHandled;
        std::memcpy(&force, value.data, 4);
    }
    if (force == m_found) return kMsgNotHandled;
    if_ptr<IRInfosRW> drive(static_cast<IRInfosRW*>(QueryInterface(IID_IRInfosRW)));
    if_ptr<IRIO> io(drive ? static_cast<IRIO*>(drive->QueryInterface(IID_IRIO)) : nullptr);
    if (!io) return kMsgNotHandled;
    const int32_t mode = Has(drive.get(), DI_VIRTUAL) ? kLocatorShadowed : kLocatorDirect;
    const uint32_t detect = deletion ? DwordOr(drive.get(), DI_PART_LAYOUT_DETECT, 0) : 0;
    // The layouts the force leaves out lose their objects, in the same
    // mode, so a shadowed force stays revertible.
    RemovalPasses(drive.get(), io.get(), force != 0 ? force : detect, mode);
    m_found = 0;
    EnumeratePartitions(drive.get(), io.get(), mode, true, detect, force);
    return kMsgNotHandled;
}

MessageAnswer CRPartEnum::HandleMessage(MessageType type, CBufRef record) noexcept
{
    if (type == kMsgInfoBeforeSet) {
        if (record.data == nullptr || record.size != sizeof(SRInfoNotice)) return kMsgRefused;
        const MessageAnswer answer = OnBeforeSet(static_cast<SRInfoNotice*>(record.data));
        if (answer != kMsgNotHandled) return answer;
    } else if (type == kMsgInfoAfterSet) {
        if (record.data == nullptr || record.size != sizeof(SRInfoAfterSetNotice)) return kMsgRefused;
        const auto* notice = static_cast<const SRInfoAfterSetNotice*>(record.data);
        if ((notice->flags & kInfoWriteDelete) == 0 && notice->source != kPartEnumSource &&
            notice->id == DI_PART_LAYOUT_SEC_SIZE && (notice->flags & kInfoWriteChanged) != 0)
            Rescan(nullptr);
    }
    return CRIfsContainer::HandleMessage(type, record);
}

IRInterface* MakeEnumerator(void* parameter, IRInfosRW* drive, IRIO* io) noexcept
{
    return CreatePartEnum(parameter, drive, io);
}

void RescanEnumerator(IRInterface* partitionEnum) noexcept
{
    if_ptr<IRPartEnum> e(static_cast<IRPartEnum*>(partitionEnum->QueryInterface(IID_IRPartEnum)));
    if (e) e->Rescan(nullptr);
}

}  // namespace

void MergeLayoutRegions(const LayoutRegions& regions, CADynArray<MergedRegion>& merged) noexcept
{
    merged.RemoveAll();
    for (const LayoutRegion& r : regions) {
        if (r.offset < 0 || r.length <= 0) continue;
        uint32_t at = 0;
        while (at < merged.Count() && merged[at].offset <= r.offset) ++at;
        const MergedRegion item{r.offset, r.length};
        merged.InsertItems(&item, at, 1);
    }
    uint32_t i = 1;
    while (i < merged.Count()) {
        MergedRegion& previous = merged[i - 1];
        const MergedRegion& current = merged[i];
        const int64_t previousEnd = previous.offset + previous.length;
        if (previousEnd >= current.offset) {
            const int64_t currentEnd = current.offset + current.length;
            previous.length = (previousEnd > currentEnd ? previousEnd : currentEnd) - previous.offset;
            merged.RemoveItems(i, 1);
        } else {
            ++i;
        }
    }
}

IRInterface* CreatePartEnum(void*, IRInfosRW* drive, IRIO* io) noexcept
{
    CRPartEnum* e = new (std::nothrow) CRPartEnum();
    if (e == nullptr) return nullptr;
    if (!e->Construct(drive, io)) {
        e->Release();
        return nullptr;
    }
    return static_cast<IRPartEnum*>(e);
}

void RegisterPartitionEnumeration() noexcept
{
    static const PartitionEnumHooks hooks{&MakeEnumerator, &RescanEnumerator};
    SetPartitionEnumHooks(&hooks);
}
