// Partition scanners: one per partition layout (MBR, GPT, dynamic disk, a
// file system straight at sector 0). A scanner reads its structures from
// the scan I/O, claims the sectors they occupy in the shared region list,
// and reconciles the partitions it finds with the drive array through a
// locator. The partition enumerator runs the scanners in a fixed order.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/drives/drive_array_locator.h"
#include "engine/io/irio.h"
#include "engine/objects/infos.h"
#include "engine/objects/robj.h"
#include "engine/runtime/critical_section.h"
#include "engine/runtime/dyn_array.h"

// Layout bits.
constexpr uint32_t kLayoutMbr = 0x1;
constexpr uint32_t kLayoutGpt = 0x4;
constexpr uint32_t kLayoutLdmMbr = 0x10;
constexpr uint32_t kLayoutLdmGpt = 0x20;
constexpr uint32_t kLayoutDirectVolume = 0x1000000;

// Scan flags.
constexpr uint32_t kScanForced = 0x4;
constexpr uint32_t kScanRemovalPass = 0x8;

// Source id of the enumerator's own info writes.
constexpr uint32_t kPartEnumSource = 0x10020;

// A range of the drive that a layout's structures occupy.
struct LayoutRegion {
    int64_t offset;
    int64_t length;
    uint8_t authoritative;
};
using LayoutRegions = CADynArray<LayoutRegion>;

// Whether a region (only authoritative ones when asked) overlaps
// [offset, offset + length).
bool RegionsOverlap(const LayoutRegions& regions, int64_t offset, int64_t length, bool authoritativeOnly) noexcept;
bool AppendRegion(LayoutRegions& regions, int64_t offset, int64_t length, bool authoritative) noexcept;

class IRPartEnumInt : public IRInterface {
public:
    // Slot 3: scans the drive; true when the layout was found.
    virtual bool Scan(IRInfosRW* drive, IRIO* io, int32_t mode, uint32_t flags, LayoutRegions* regions) noexcept = 0;
    // Slot 4: the layout bit(s) found by the last scan.
    virtual uint32_t GetFoundLayouts() noexcept = 0;

protected:
    ~IRPartEnumInt() = default;
};

class CRPartScanner : public CTRObjWithIfs<IRPartEnumInt> {
public:
    // `ok` becomes false unless the drive has DI_ARR_IDX and an IRIO of a
    // size other than 0.
    CRPartScanner(IRInfos* drive, bool* ok) noexcept;

    IRInterface* GetInterface(InterfaceId id) noexcept override;

protected:
    // The drive array of the drive with a reference, or null.
    static if_ptr<IRDriveArray> ArrayOf(IRInfos* drive) noexcept;
    // Partition infos: DI_COMPUTERS when the drive has computers.
    void PutComputers(IRInfosRW* object) noexcept;

    CriticalSection m_section;
    uint32_t m_arrayIndex = 0xFFFFFFFFu;
    uint64_t m_driveSize = 0;
    uint32_t m_sectorSize = 512;
    CADynArray<uint32_t> m_computers;
    std::atomic<bool> m_found{false};
};

// Marks a partition as made by a scanner: the four relation rules {rules
// 0, type 17, rules 0, rules 0} and an empty DI_PART_CORE_CREATED.
bool MarkCoreCreated(IRInfosRW* object) noexcept;

// Relation-rule records {info id, value} as DI_REL_RULES stores them.
struct RelationRule {
    InfoId id;
    int32_t value;
};
bool SetRelationRules(IRInfosRW* object, const RelationRule* rules, uint32_t count) noexcept;

// A zero-terminated engine text formatted with one number into `out`
// (at most `capacity` - 1 characters).
void FormatNumberedName(char16_t* out, int32_t capacity, uint32_t textId, uint32_t number) noexcept;

// Logs "<drive name>: <text>" with the kind (the name and colon left out
// when the drive has none); at most 512 characters.
void AddPartitionWarning(IRInfos* drive, uint32_t kind, const char16_t* text) noexcept;

// Scanner factories of the enumerator's table: the scanner's IRPartEnumInt
// with one reference, or null.
IRPartEnumInt* CreateDirectVolumeScanner(IRInfos* drive) noexcept;
IRPartEnumInt* CreateBasicFdisk(IRInfos* drive) noexcept;
IRPartEnumInt* CreateGptScanner(IRInfos* drive) noexcept;
IRPartEnumInt* CreateLdmScanner(IRInfos* drive) noexcept;

// Builds a scanner of class T and hands out its IRPartEnumInt when its
// construction succeeded.
template <class T>
IRPartEnumInt* ScannerFactory(IRInfos* drive) noexcept
{
    bool ok = true;
    T* scanner = new (std::nothrow) T(drive, &ok);
    if (scanner == nullptr) return nullptr;
    IRPartEnumInt* part = ok ? static_cast<IRPartEnumInt*>(scanner->QueryInterface(IID_IRPartEnumInt)) : nullptr;
    scanner->Release();
    return part;
}
