/*
 * Gives drive scanners their common base and shared helpers, and implements the scanner for a file
 * system that covers a whole drive without a partition table. The base constructor reads what a
 * scan needs from the drive. Scan then checks the shared region list to see whether another layout
 * already owns either end of the drive. If neither end is taken and a file system is recognised,
 * it builds a partition of the full size and updates or inserts it in the drive array through a
 * locator. GetFoundLayouts reports the result of the latest Scan through m_found.
 */
#include "engine/drives/partition_scanner.h"

#include <new>

#include "engine/drives/drive_array.h"
#include "engine/drives/drive_control.h"
#include "engine/drives/drive_info_copy.h"
#include "engine/drives/drive_relations.h"
#include "engine/io/virtual_object_io.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/byte_writer.h"
#include "engine/runtime/log_dispatcher.h"
#include "engine/runtime/message_texts.h"
#include "engine/runtime/positional_format.h"
#include "engine/runtime/typed_array.h"
#include "engine/runtime/wide_char_array.h"

// Ranges are half-open and overlap when the larger start lies below the smaller end. A region [0,
// 1024) and a query at 1024 compare 1024 < 1024, so neighbours do not count, and neither does a
// range of length 0.
bool RegionsOverlap(const LayoutRegions& regions, int64_t offset, int64_t length, bool authoritativeOnly) noexcept
{
    for (const LayoutRegion& r : regions) {
        if (authoritativeOnly && r.authoritative == 0) continue;
        const int64_t lo = r.offset > offset ? r.offset : offset;
        const int64_t endR = r.offset + r.length;
        const int64_t end = offset + length;
        if (lo < (endR < end ? endR : end)) return true;
    }
    return false;
}

bool AppendRegion(LayoutRegions& regions, int64_t offset, int64_t length, bool authoritative) noexcept
{
    return regions.Append(LayoutRegion{offset, length, uint8_t(authoritative ? 1 : 0)});
}

// Only ever clears *ok, so the caller must set it to true first, as ScannerFactory does. After a
// refusal the members keep their defaults.
CRPartScanner::CRPartScanner(IRInfos* drive, bool* ok) noexcept
{
    uint32_t index = 0xFFFFFFFFu;
    if (drive == nullptr || !QueryInfoDword(drive, DI_ARR_IDX, index)) {
        *ok = false;
        return;
    }
    if_ptr<IRIO> io(static_cast<IRIO*>(drive->QueryInterface(IID_IRIO)));
    const int64_t size = io ? io->GetSize() : 0;
    if (size <= 0) {
        *ok = false;
        return;
    }
    m_arrayIndex = index;
    m_driveSize = uint64_t(size);
    m_sectorSize = GetDriveSectorSize(drive);
    ReadInfoIndexList(drive, DI_COMPUTERS, m_computers);
}

IRInterface* CRPartScanner::GetInterface(InterfaceId id) noexcept
{
    if (id == IID_IRPartEnumInt) return PartOf<IRPartEnumInt>();
    if (id == IID_IRObj) return CRObj::GetInterface(id);
    return nullptr;
}

if_ptr<IRDriveArray> CRPartScanner::ArrayOf(IRInfos* drive) noexcept
{
    if (drive == nullptr) return if_ptr<IRDriveArray>();
    return if_ptr<IRDriveArray>(static_cast<IRDriveArray*>(drive->QueryInterface(IID_IRDriveArray)));
}

void CRPartScanner::PutComputers(IRInfosRW* object) noexcept
{
    if (m_computers.Count() != 0) SetInfoIndexList(object, DI_COMPUTERS, m_computers, 0, 0);
}

// Records are written field by field, 8 bytes of id and 4 of value, so the stored form does not
// depend on padding inside RelationRule. Four rules take 48 bytes.
bool SetRelationRules(IRInfosRW* object, const RelationRule* rules, uint32_t count) noexcept
{
    CTypedArray<> bytes;
    ByteWriter writer(bytes);
    for (uint32_t i = 0; i < count; ++i) {
        writer.WriteU64(rules[i].id);
        writer.WriteI32(rules[i].value);
    }
    return object != nullptr && object->SetInfo(DI_REL_RULES, CBufRef(bytes.Data(), bytes.Count()), 0, 0);
}

bool MarkCoreCreated(IRInfosRW* object) noexcept
{
    static constexpr RelationRule kRules[] = {
        {DI_REL_RULES, 0}, {DI_OBJ_TYPE, 17}, {DI_REL_RULES, 0}, {DI_REL_RULES, 0}};
    // The marker is written only after the rules were stored, so a failure there leaves the object
    // unmarked.
    return SetRelationRules(object, kRules, 4) && object->SetInfo(DI_PART_CORE_CREATED, CBufRef(), 0, 0);
}

void FormatNumberedName(char16_t* out, int32_t capacity, uint32_t textId, uint32_t number) noexcept
{
    CAFmtArg arg;
    arg.SetInt64(int64_t(number), 0, 0);
    // A failed or empty result yields an empty string instead of whatever the buffer held before.
    if (FormatArgsW(out, capacity, GetEngineText(textId), arg) <= 0 && capacity > 0) out[0] = 0;
}

void AddPartitionWarning(IRInfos* drive, uint32_t kind, const char16_t* text) noexcept
{
    constexpr int32_t kLimit = 512;
    char16_t line[kLimit + 1];
    int32_t n = 0;
    CWideCharArray name;
    if (ReadStringProperty(name, drive, DI_NAME)) {
        // Stopping the name at 510 characters keeps two for the colon and the space. The extra
        // element of the array holds the terminator when the line reaches 512.
        for (uint32_t i = 0; i < name.GetCount() && *name.ItemAt(i) != 0 && n < kLimit - 2; ++i)
            line[n++] = *name.ItemAt(i);
        if (n > 0) {
            line[n++] = u':';
            line[n++] = u' ';
        }
    }
    for (const char16_t* p = text; p != nullptr && *p != 0 && n < kLimit; ++p) line[n++] = *p;
    line[n] = 0;
    LogText(LogMessageInfo{kind, nullptr, nullptr}, line);
}

// ---- The direct-volume scanner ---------------------------------------------------------

namespace {

constexpr uint32_t kTextDirectVolume = 45353;  // "Direct Volume"

class CRPartDirectVolumeScanner final : public CRPartScanner {
public:
    using CRPartScanner::CRPartScanner;

    bool Scan(IRInfosRW* drive, IRIO* io, int32_t mode, uint32_t flags, LayoutRegions* regions) noexcept override;
    uint32_t GetFoundLayouts() noexcept override { return m_found.load() ? kLayoutDirectVolume : 0; }
};

bool CRPartDirectVolumeScanner::Scan(IRInfosRW* drive, IRIO* io, int32_t mode, uint32_t flags,
                                     LayoutRegions* regions) noexcept
{
    // Cleared before the early returns, so a scan that fails does not go on reporting the layout
    // of an earlier one.
    m_found = false;
    const int64_t size = io != nullptr ? io->GetSize() : 0;
    if (size <= 0) return false;
    m_driveSize = uint64_t(size);
    if_ptr<IRDriveArray> array = ArrayOf(drive);
    if (!array) return false;
    CRPlainPartLocator locator(mode, array.get(), m_arrayIndex);
    locator.CollectCandidates(DI_PART_IS_DIRECT);
    const int64_t two = 2 * int64_t(m_sectorSize);
    bool recognized = false;
    // With 512-byte sectors and a drive of 1048576 bytes, the ranges [0, 1024) and [1047552,
    // 1048576) must be free. Regions that are not authoritative do not block the search, and the
    // removal pass skips it.
    if ((flags & kScanRemovalPass) == 0 && regions != nullptr && !RegionsOverlap(*regions, 0, two, true) &&
        !RegionsOverlap(*regions, size - two, two, true)) {
        if_ptr<IRInfosRW> found(CreateDynInfos());
        recognized = found && RecognizeFs(found.get(), io);
        if (recognized) {
            // Set as soon as the file system is recognised. The scan still counts as successful if
            // the partition object cannot be created afterwards.
            m_found = true;
            char16_t name[51];
            const char16_t* text = GetEngineText(kTextDirectVolume);
            int32_t n = 0;
            for (; text != nullptr && text[n] != 0 && n < 50; ++n) name[n] = text[n];
            name[n] = 0;
            if_ptr<IRInfosRW> partition(CreatePartitionInfos(int32_t(m_arrayIndex), 0, size, name, 0x4001));
            if (partition) {
                const uint32_t by = kLayoutDirectVolume;
                SetInfoDword(partition.get(), DI_PART_LAYOUT_BY, &by);
                MarkCoreCreated(partition.get());
                PutComputers(partition.get());
                partition->SetInfo(DI_PART_IS_DIRECT, CBufRef(), 0, 0);
                CopyInfos(found.get(), partition.get(), 0, nullptr);
                // A negative answer leads to an insertion, so a partition that could be updated in
                // place is not added a second time.
                if (locator.UpdateExisting(partition.get(), DI_PART_PAR_OFS, nullptr, nullptr) < 0) {
                    // The mark is present only while the partition is being inserted. It is
                    // removed from the object fetched back from the array by its new index.
                    const uint32_t noRead = 1;
                    SetInfoDword(partition.get(), DI_IO_REBUILD_NO_READ, &noRead);
                    const int32_t index = locator.InsertNew(partition.get());
                    if (index >= 0) {
                        if_ptr<IRInfosRW> added(
                            static_cast<IRInfosRW*>(array->GetObject(nullptr, index, IID_IRInfosRW)));
                        if (added) added->DeleteInfo(DI_IO_REBUILD_NO_READ, 0, 0);
                    }
                }
            }
        }
    }
    // Reached on every path once the candidates are collected, including the removal pass and
    // scans that recognise nothing.
    locator.Finish();
    return recognized;
}

}  // namespace

IRPartEnumInt* CreateDirectVolumeScanner(IRInfos* drive) noexcept
{
    return ScannerFactory<CRPartDirectVolumeScanner>(drive);
}
