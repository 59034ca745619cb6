/*
 * Writes a scan's state to a record file, reads it back into a scan object and checks or safely
 * replaces such a file. The layout is a signature and version header followed by records that
 * carry size, kind, group id and CRC; the exporter writes object infos, then file types, then item
 * groups, and the importer dispatches the records by kind in file order. Export and import each
 * hold a lock and report through a progress part that can also cancel them. A whole-file save goes
 * through a temporary file in three ordered steps, Begin, Write and ReplaceOver, with Abandon
 * undoing whatever is pending. The scan's items can also be turned into a sparse drive object in
 * the drive array.
 */
#include "engine/scan/scan_info_file.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/drives/drive_array.h"
#include "engine/drives/drive_defs_import.h"
#include "engine/drives/simple_progress.h"
#include "engine/filetypes/file_type_table.h"
#include "engine/io/chunked_file.h"
#include "engine/io/file_chunks.h"
#include "engine/io/info_dumps.h"
#include "engine/io/irio_sequential.h"
#include "engine/io/vfs.h"
#include "engine/io/vfs_over_abs_lib.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/objects/info_importer.h"
#include "engine/runtime/byte_order.h"
#include "engine/runtime/checked_math.h"
#include "engine/runtime/critical_section.h"
#include "engine/runtime/io_status.h"
#include "engine/runtime/log_format.h"
#include "engine/runtime/message_texts.h"
#include "engine/runtime/region_list.h"
#include "engine/runtime/string_routines.h"
#include "engine/runtime/wide_char_array.h"
#include "engine/scan/auto_export.h"
#include "engine/scan/scan_regions.h"
#include "platform/win32/win_errors.h"

// Load and CheckScanInfoFile compare this whole block byte for byte, so changing any byte makes
// existing files fail with kStatusScanFileSignature. The version number is stored right behind it
// and checked separately.
const uint8_t kScanFileSignature[kScanFileSignatureSize] = {
    0x6F, 0xEB, 0x24, 0x61, 0x1C, 0x62, 0x16, 0x65, 0x21, 0x0F, 0x45, 0x5A, 0xE4, 0x95, 0xB2, 0x5B, 0x4B, 0x91, 0xC6,
    0xB0, 0x98, 0x95, 0x78, 0xEA, 0x4B, 0x43, 0xFD, 0xE9, 0x0A, 0x00, 0x0D, 0xF1, 0x6F, 0xEB, 0x24, 0x61, 0x1C, 0x62,
    0x16, 0x65, 0x21, 0x0F, 0x45, 0x5A, 0xE4, 0x95, 0xB2, 0x5B, 0x4B, 0x91, 0xC6, 0xB0, 0x98, 0x95, 0x78, 0xEA, 0x4B,
    0x43, 0xFD, 0xE9, 0x0A, 0x00, 0x0D, 0xF1, 0xEB, 0x04, 0xEB, 0x44, 0x53, 0x59, 0xCF, 0xB3, 0x34, 0x52, 0x60, 0x15,
    0xC3, 0x92, 0x1E, 0x17, 0xCF, 0xDA, 0x3F, 0xBE, 0xEE, 0x26, 0x44, 0x78, 0x5A, 0x6D, 0x90, 0xE0, 0xFD, 0x2A, 0x81,
    0x0A, 0x27, 0xB3, 0xDB, 0x1F, 0xF7, 0xF7, 0x5F, 0x9E, 0x56, 0x5F, 0xD1, 0x8C, 0xB6, 0x34, 0x67, 0x7D,
};

namespace {

constexpr uint32_t kRecordBufferSize = 65536;
// The room for payload in a buffer of the default size. WriteInfoSet and WriteFileTypes never fill
// more than this, so their records fit the buffer without growing it.
constexpr uint32_t kRecordPayloadSpace = kRecordBufferSize - kScanRecordHeader;
constexpr uint32_t kMaxImportedObjects = 4096;
// Progress weights for export, estimates rather than byte counts: 3 objects and 100 items add 3 *
// 878 + 100 * 25 = 5134 units to the header size.
constexpr int64_t kWorkPerObject = 878;
constexpr int64_t kWorkPerItem = 25;
constexpr uint32_t kFileRelationsGroup = 0x46540010;  // 'FT', 0x10: never written
constexpr uint32_t kNtfsSkippedGroup = 0x4E540004;    // 'NT', 4: skipped when read
constexpr uint32_t kLogKindError = 4;
constexpr uint32_t kLogKindWarning = 2;
constexpr uint32_t kTextCrcFailed = 46720;
constexpr uint32_t kTextUnknownGroup = 46721;
constexpr uint32_t kTextNotAllImported = 46722;
constexpr InfoId kDescList = MakeInfoId("DESC", 3);
// An entry of an object's kDescList: the id, the flags and 4 bytes more.
constexpr uint32_t kDescEntryId = 0;  // u64 the info id
constexpr uint32_t kDescEntrySize = 16;
constexpr uint32_t kDescEntryFlags = 8;                 // u32
constexpr uint32_t kFileTypeGroupIdValue = 0x46540003;  // 'FT', 3: the file starts

// Accepts a null object, so lookups can be chained without a test between them. The cast is
// unchecked, so T must be the interface that the id names. The caller owns the returned reference
// and has to release it, usually through if_ptr.
template <class T>
T* Query(IRInterface* object, InterfaceId id) noexcept
{
    return object != nullptr ? static_cast<T*>(object->QueryInterface(id)) : nullptr;
}

// Either way the caller gets a reference of its own: a given VFS is add-ref'd, a local one is
// newly created. Callers can therefore release the result without knowing which case applied, but
// must test it for null.
IRVfs* VfsOrLocal(IRVfs* vfs) noexcept
{
    if (vfs != nullptr) {
        vfs->AddRefInterface(vfs);
        return vfs;
    }
    return CreateLocalVfs();
}

// A growable record buffer: header space, then the payload.
struct SRecordBuffer {
    // Owned by the struct and null until the first successful Ensure, which has to come before any
    // use of Payload.
    uint8_t* data = nullptr;
    uint32_t capacity = 0;
    ~SRecordBuffer() { std::free(data); }
    // The size includes the header space. Growing does not carry the old contents over, so a
    // caller that still needs them must save them first, as Load does with the record header. On
    // failure the old block and its contents stay in place.
    bool Ensure(uint32_t size) noexcept
    {
        if (capacity >= size) return true;
        auto* grown = static_cast<uint8_t*>(std::malloc(size));
        if (grown == nullptr) return false;
        std::free(data);
        data = grown;
        capacity = size;
        return true;
    }
    uint8_t* Payload() const noexcept { return data + kScanRecordHeader; }
};

// Serialises a scan object into an already opened sequential file. It can also append raw blocks,
// which is how the saver adds records after the exported ones.
class CRScanItemsExporter final : public CTRObjWithIfs<IRScanItemsExporterInt> {
public:
    // Takes over the caller's reference to the file without adding one. The caller must not
    // release it afterwards; the destructor flushes and releases it.
    explicit CRScanItemsExporter(IRIOSequential* file) noexcept : m_progress(static_cast<IRObj*>(this)), m_file(file) {}
    ~CRScanItemsExporter() override
    {
        if (m_file != nullptr) {
            m_file->Flush();
            m_file->Release();
        }
    }

    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        switch (id) {
        case IID_IRScanItemsExporterInt:
        case IID_IRScanItemsPorterInt:
            return PartOf<IRScanItemsExporterInt>();
        case IID_IRProgressScan:
            return &m_progress;
        default:
            return CRObj::GetInterface(id);
        }
    }

    uint32_t ExportAll(IRInterface* scanObject) noexcept override;
    // Succeeds only when the complete block was written; a short write counts as failure. An empty
    // block succeeds without touching the file, while a null pointer with a size is refused.
    bool WriteBlock(CBufRef block) noexcept override
    {
        if (m_file == nullptr || (block.data == nullptr && block.size != 0)) return false;
        if (block.size == 0) return true;
        IoErrorTriple error;
        return m_file->WriteNext(block.data, block.size, &error) == block.size;
    }
    void Flush() noexcept override
    {
        if (m_file != nullptr) m_file->Flush();
    }

private:
    // Writes one record from the buffer's payload; nothing for an empty one.
    bool WriteRecord(SRecordBuffer& buffer, uint32_t payload, uint32_t kind, uint32_t groupId) noexcept
    {
        if (payload == 0) return true;
        // The payload already sits behind the reserved header space, so once the header is filled
        // in, a single write puts out the whole record. The size field counts the header too,
        // while the CRC covers the payload alone.
        PutScanRecordHeader(buffer.data, payload + kScanRecordHeader, kind, groupId,
                            ScanRecordCrc(buffer.Payload(), payload));
        return WriteBlock(CBufRef(buffer.data, payload + kScanRecordHeader));
    }
    bool WriteInfoSet(IRInfos* object, uint32_t objectIndex, uint32_t kind, SRecordBuffer& buffer) noexcept;
    bool WriteFileTypes(SRecordBuffer& buffer) noexcept;
    bool WriteGroups(IRScanItems* items, SRecordBuffer& buffer) noexcept;

    CRProgressSimplePart m_progress;
    IRIOSequential* m_file;
    CriticalSection m_section;
};

// Walks the object's kDescList and packs each listed info as a small header plus its value,
// starting a new record whenever the next one does not fit. An object without a usable list writes
// nothing and still counts as success; false means that memory or the file failed.
bool CRScanItemsExporter::WriteInfoSet(IRInfos* object, uint32_t objectIndex, uint32_t kind,
                                       SRecordBuffer& buffer) noexcept
{
    const uint32_t listSize = object->GetInfoSize(kDescList);
    if (listSize == kInfoSizeAbsent || listSize % 16 != 0) return true;
    // An empty list asks for one byte because malloc(0) may return null, which would be mistaken
    // for lack of memory.
    auto* list = static_cast<uint8_t*>(std::malloc(listSize != 0 ? listSize : 1));
    if (list == nullptr) return false;
    if (listSize != 0 && !object->GetInfo(kDescList, CBufRef(list, listSize))) {
        std::free(list);
        return true;
    }
    uint32_t used = 0;
    bool ok = true;
    bool complete = true;
    for (uint32_t at = 0; at + kDescEntrySize <= listSize && ok; at += kDescEntrySize) {
        if (m_progress.IsCanceled()) break;
        const InfoId id = InfoId(Le64(list + at + kDescEntryId));
        const uint32_t flags = Le32(list + at + kDescEntryFlags);
        const uint32_t size = object->GetInfoSize(id);
        // An info that is listed but no longer present is left out; the rest of the set goes on.
        if (size == kInfoSizeAbsent) continue;
        // Compared in 64 bits so that a huge size cannot wrap. Once this has passed, the 32-bit
        // sum in the next test cannot overflow either, as both parts are bounded by the payload
        // space.
        if (uint64_t(size) + kInfoRecordHeaderSize > kRecordPayloadSpace) {
            complete = false;  // a value larger than a record ends the set here
            break;
        }
        // An info is never split over two records: what has been gathered goes out first and this
        // one starts the next record at payload offset 0.
        if (used + kInfoRecordHeaderSize + size > kRecordPayloadSpace) {
            ok = WriteRecord(buffer, used, kind, 0);
            used = 0;
            if (!ok || m_progress.IsCanceled()) break;
        }
        uint8_t* entry = buffer.Payload() + used;
        // The value is read straight into its final place. If that fails, used has not moved yet,
        // so the next info overwrites the half-made entry.
        if (size != 0 && !object->GetInfo(id, CBufRef(entry + kInfoRecordHeaderSize, size))) continue;
        PutLe32(entry + kInfoRecordObjectAt, objectIndex);
        PutLe64(entry + kInfoRecordIdAt, id);
        PutLe32(entry + kInfoRecordFlagsAt, flags);
        PutLe32(entry + kInfoRecordSizeAt, size);
        used += kInfoRecordHeaderSize + size;
    }
    std::free(list);
    // The end marker is written just for a set that was walked to its end. A cancelled set, or one
    // cut short by an oversized value, goes without it, so the marker keeps its meaning of a
    // complete object.
    if (ok && complete && !m_progress.IsCanceled()) {
        // The marker is a bare entry header with id 0 and needs room like any other entry, so a
        // nearly full record is written out before it.
        if (used + kInfoRecordHeaderSize > kRecordPayloadSpace) {
            ok = WriteRecord(buffer, used, kind, 0);
            used = 0;
        }
        uint8_t* end = buffer.Payload() + used;
        PutLe32(end + kInfoRecordObjectAt, objectIndex);
        PutLe64(end + kInfoRecordIdAt, 0);
        PutLe32(end + kInfoRecordFlagsAt, 0);
        PutLe32(end + kInfoRecordSizeAt, kInfoRecordEndOfObject);
        used += kInfoRecordHeaderSize;
    }
    if (ok && !m_progress.IsCanceled()) ok = WriteRecord(buffer, used, kind, 0);
    return ok;
}

// Puts each portion from the file types exporter into a record of its own. Cancelling leaves the
// loop with success; ExportAll finds the cancelled state itself.
bool CRScanItemsExporter::WriteFileTypes(SRecordBuffer& buffer) noexcept
{
    CRFileTypesExporter* writer = CreateFileTypesExporter(true);
    if (writer == nullptr) return false;
    bool ok = true;
    for (;;) {
        if (m_progress.IsCanceled()) break;
        // The size goes in as the room available and comes back as the bytes produced.
        CBufRef area(buffer.Payload(), kRecordPayloadSpace);
        const bool more = writer->Export(&area);
        if (!WriteRecord(buffer, area.size, kFileTypesRecordKind, 0)) {
            ok = false;
            break;
        }
        // Stopping on an empty portion keeps the loop from spinning if the writer says there is
        // more but delivers nothing.
        if (!more || area.size == 0) break;
    }
    delete writer;
    return ok;
}

// Exports each group in portions. Export returns the bytes it still needed at the start of the
// call and sets area.size to those it wrote: equal values end the group, a larger need asks for
// another round with the position kept in state. Cancelling returns true, and false means a failed
// write or allocation.
bool CRScanItemsExporter::WriteGroups(IRScanItems* items, SRecordBuffer& buffer) noexcept
{
    for (uint32_t g = 0; g < items->GetGroupCount(); ++g) {
        CScanGroupInt* group = items->GetGroup(g);
        // File relations are left out here, and TakeGroupRecord ignores the same id on reading.
        if (group == nullptr || group->GetId() == kFileRelationsGroup) continue;
        SExportState state;
        uint32_t counted = 0;
        for (;;) {
            if (m_progress.IsCanceled()) return true;
            CBufRef area(buffer.Payload(), buffer.capacity - kScanRecordHeader);
            const uint32_t needed = group->Export(&area, &state);
            const uint32_t written = area.size;
            if (written != 0) {
                // Turns the export position into an item index so that progress follows the items.
                // The count moves only forward: going from index 100 to 140 adds 40 * 25 = 1000
                // units.
                const uint32_t index = group->FindFirstAtOrAfter(state.lastOffset, state.secondPhase);
                if (index != kNoIndex && index > counted) {
                    m_progress.AddDone(int64_t(index - counted) * kWorkPerItem);
                    counted = index;
                }
            }
            if (written == 0 && needed == 0) break;
            // Writing more than was needed contradicts the contract above, so this portion is
            // dropped, the group is given up with a log line and the next group follows.
            if (written != 0 && needed < written) {
                LogFormatA(kLogKindError, "exp_item[0x%x:%d] return (%d of %d)\n", group->GetId(), int(counted),
                           int(needed), int(written));
                break;
            }
            if (written != 0 && !WriteRecord(buffer, written, kGroupRecordKind, group->GetId())) return false;
            if (needed == written) break;
            // Sizes the buffer for all that remains. With 200000 needed and 60000 written, the
            // next round gets 140000 bytes plus the header; smaller remainders keep the default
            // size. This must come after WriteRecord, because growing the buffer discards its
            // contents.
            const uint64_t want = uint64_t(needed) - written + kScanRecordHeader;
            const uint64_t size = want >= kRecordBufferSize ? want : kRecordBufferSize;
            if (size > 0xFFFFFFFFu || !buffer.Ensure(uint32_t(size))) return false;
        }
    }
    return true;
}

// Returns 0, kStatusScanCancelled, kStatusWriteFailed or kStatusInvalidParameter, and sets the
// same value as the final progress state. Failed allocations are reported as kStatusWriteFailed
// too. The lock is held for the whole export.
uint32_t CRScanItemsExporter::ExportAll(IRInterface* scanObject) noexcept
{
    ScopedCriticalSectionLock lock(m_section);
    m_progress.Start(kOpCodeScanFileSave, 0);
    if (scanObject == nullptr) {
        m_progress.SetState(kStatusInvalidParameter);
        return kStatusInvalidParameter;
    }
    if_ptr<IRDriveArray> array(Query<IRDriveArray>(scanObject, IID_IRDriveArray));
    if_ptr<IRScanItems> items(Query<IRScanItems>(scanObject, IID_IRScanItems));
    if_ptr<IRInfos> own(Query<IRInfos>(scanObject, IID_IRInfos));
    // A scan object without a drive array is allowed: no objects are walked, and its own infos may
    // still be written further down.
    const uint32_t objects = array ? array->GetCount() : 0;
    int64_t total = kScanFileHeaderSize + kWorkPerObject * (objects != 0 ? objects : 1);
    if (items)
        for (uint32_t g = 0; g < items->GetGroupCount(); ++g)
            if (CScanGroupInt* group = items->GetGroup(g)) total += kWorkPerItem * group->GetCount();
    m_progress.SetTotal(total);

    auto fail = [&]() noexcept {
        m_progress.SetState(kStatusWriteFailed);
        return kStatusWriteFailed;
    };
    SRecordBuffer buffer;
    if (!buffer.Ensure(kRecordBufferSize)) return fail();

    // Cancellation is tested again before each stage, so a cancelled export skips the remaining
    // stages and still reaches the common flush and status at the end.
    if (!m_progress.IsCanceled()) {
        uint8_t header[kScanFileHeaderSize] = {};
        std::memcpy(header, kScanFileSignature, kScanFileSignatureSize);
        PutLe32(header + kScanFileSignatureSize, kScanFileVersion);
        if (!WriteBlock(CBufRef(header, kScanFileHeaderSize))) return fail();
        m_progress.AddDone(kScanFileHeaderSize);
    }

    // The scan object's own index in the array, or -1 if it has none. Its info set gets a record
    // kind of its own, from which the importer sets its selected index.
    int32_t selected = -1;
    if (own) {
        uint32_t value;
        if (QueryInfoDword(own.get(), DI_ARR_IDX, value)) selected = int32_t(value);
    }
    bool selectedWritten = false;
    for (uint32_t i = 0; i < objects && !m_progress.IsCanceled(); ++i) {
        if_ptr<IRInfos> object(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(i), IID_IRInfos)));
        // An empty slot is skipped, but the index goes on counting, so the object indexes in the
        // file match the array positions.
        if (!object) continue;
        const bool isSelected = int32_t(i) == selected;
        const bool ok = WriteInfoSet(object.get(), i, isSelected ? kInfoSetRecordKind : kOtherInfoRecordKind, buffer);
        m_progress.AddDone(kWorkPerObject);
        if (!ok) return fail();
        selectedWritten = selectedWritten || isSelected;
    }
    // If the array did not supply the selected object, for example because its slot was empty, the
    // scan object's own infos are written under that index.
    if (!selectedWritten && selected != -1 && own && !m_progress.IsCanceled())
        if (!WriteInfoSet(own.get(), uint32_t(selected), kInfoSetRecordKind, buffer)) return fail();
    // File types go before the groups, so an importer, which handles records in file order, has
    // the types before the items arrive.
    if (!m_progress.IsCanceled() && !WriteFileTypes(buffer)) return fail();
    if (items && !m_progress.IsCanceled() && !WriteGroups(items.get(), buffer)) return fail();
    Flush();
    const uint32_t status = m_progress.IsCanceled() ? kStatusScanCancelled : 0;
    m_progress.SetState(status);
    return status;
}

// Saves a scan in steps: the export runs once, on the first request, and further records can then
// be appended to the open file.
class CRScanInfoFileSaver final : public CTRObjWithIfs<IRScanInfoSaver> {
public:
    // Adds a reference to the scan object but takes over the caller's reference to the VFS. The
    // destructor releases both.
    CRScanInfoFileSaver(IRInterface* scanObject, IRVfs* vfs) noexcept : m_scanObject(scanObject), m_vfs(vfs)
    {
        scanObject->AddRefInterface(scanObject);
    }
    ~CRScanInfoFileSaver() override
    {
        if (m_exporter != nullptr) m_exporter->Release();
        if (m_vfs != nullptr) m_vfs->Release();
        m_scanObject->Release();
    }
    // Copies the path with its terminator, because Save passes the array's first item as a C
    // string. False means that the copy is incomplete and the saver must not be used.
    bool SetPath(const char16_t* path) noexcept
    {
        const char16_t terminator = 0;
        for (const char16_t* p = path; *p != 0; ++p)
            if (!m_path.AppendChar(p)) return false;
        return m_path.AppendChar(&terminator);
    }

    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        return id == IID_IRScanInfoSaver ? PartOf<IRScanInfoSaver>() : CRObj::GetInterface(id);
    }

    // Step 0 makes sure the export has run, step 1 does the same and then appends the block, and
    // step 2 closes the file. A step 0 or 1 after step 2 creates a new exporter and exports again.
    bool Save(uint32_t step, CBufRef block) noexcept override
    {
        if (m_path.GetCount() == 0) return false;
        switch (step) {
        case 0:
        case 1:
            if (m_exporter == nullptr) {
                m_exporter = CreateScanItemsExporter(m_vfs, m_path.ItemAt(0));
                if (m_exporter == nullptr) return false;
                m_headStatus = m_exporter->ExportAll(m_scanObject);
            }
            // Step 0 reports success even when the export failed. Its status is kept in
            // m_headStatus and makes each following step 1 fail until step 2 has closed the file.
            if (step == 0) return true;
            if (m_headStatus != 0 || !m_exporter->WriteBlock(block)) return false;
            m_exporter->Flush();
            return true;
        case 2:
            if (m_exporter != nullptr) {
                // This drops the saver's reference; the exporter's destructor flushes and releases
                // the file.
                m_exporter->Release();
                m_exporter = nullptr;
            }
            return true;
        default:
            return false;
        }
    }

private:
    IRInterface* m_scanObject;
    IRVfs* m_vfs;
    CWideCharArray m_path;
    IRScanItemsExporterInt* m_exporter = nullptr;
    uint32_t m_headStatus = 0;
};

// Reads records into three places: object infos into its own store, groups into the target's scan
// items, and file types through ImportFileTypeTable. The stored infos reach the target's drive
// array only through BuildVirtualComputer.
class CRScanItemsImporterImp final : public CTRObjWithIfs<IRScanItemsImporterInt> {
public:
    CRScanItemsImporterImp(IRInterface* target, int64_t baseOffset) noexcept
        : m_progress(static_cast<IRObj*>(this)), m_target(target), m_base(baseOffset), m_store(kMaxImportedObjects)
    {
        if (m_target != nullptr) m_target->AddRefInterface(m_target);
    }
    ~CRScanItemsImporterImp() override
    {
        if (m_items != nullptr) m_items->Release();
        if (m_target != nullptr) m_target->Release();
    }

    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        switch (id) {
        case IID_IRScanItemsImporterInt:
        case IID_IRScanItemsPorterInt:
            return PartOf<IRScanItemsImporterInt>();
        case IID_IRProgressScan:
            return &m_progress;
        default:
            return CRObj::GetInterface(id);
        }
    }

    uint32_t Load(IRVfs* vfs, const char16_t* path) noexcept override;
    uint32_t GetImportedCount() noexcept override { return m_store.GetObjectCount(); }
    // The store lends its pointer, so a reference is added here and the caller must release the
    // result. Null for an index without infos.
    IRInfos* GetImportedInfos(uint32_t index) noexcept override
    {
        IRInfosRW* infos = m_store.FindInfos(index);
        if (infos == nullptr) return nullptr;
        return static_cast<IRInfos*>(infos->AddRefInterface(infos));
    }
    int32_t GetSelectedIndex() noexcept override { return m_selected; }
    bool BuildVirtualComputer() noexcept override;
    void LogImported(uint32_t kind) noexcept override;
    bool ImportRecords(CBufRef records) noexcept override;
    void GetScannedRange(int64_t* start, int64_t* end) noexcept override
    {
        if (start != nullptr) *start = m_rangeStart;
        if (end != nullptr) *end = m_rangeEnd;
    }

private:
    // Finds the target's scan items on first use, directly or through its scanning interface, and
    // keeps the reference until destruction. The flag also remembers a failed search, so a target
    // without items is not searched again for each record.
    IRScanItems* Container() noexcept
    {
        if (m_items == nullptr && !m_itemsLooked) {
            m_itemsLooked = true;
            m_items = Query<IRScanItems>(m_target, IID_IRScanItems);
            if (m_items == nullptr) {
                if_ptr<IRInterface> scanning(Query<IRInterface>(m_target, IID_IRScanning));
                m_items = Query<IRScanItems>(scanning.get(), IID_IRScanItems);
            }
        }
        return m_items;
    }
    void TakeGroupRecord(uint32_t groupId, const uint8_t* payload, uint32_t size) noexcept;

    CRProgressSimplePart m_progress;
    IRInterface* m_target;
    IRScanItems* m_items = nullptr;
    bool m_itemsLooked = false;
    CriticalSection m_section;
    // Handed to every group import along with the payload, as the base for the offsets in it.
    int64_t m_base;
    CRInfosImporter m_store;
    int32_t m_selected = -1;
    int64_t m_rangeStart = 0;
    int64_t m_rangeEnd = 0;
    bool m_groupTaken = false;
};

// Offers the record to the groups in order, and the first that accepts the id gets it. Nothing
// happens if the target has no scan items or the id is one of the two skipped ones.
void CRScanItemsImporterImp::TakeGroupRecord(uint32_t groupId, const uint8_t* payload, uint32_t size) noexcept
{
    IRScanItems* items = Container();
    if (items == nullptr || groupId == kNtfsSkippedGroup || groupId == kFileRelationsGroup) return;
    m_groupTaken = true;
    for (uint32_t g = 0; g < items->GetGroupCount(); ++g) {
        CScanGroupInt* group = items->GetGroup(g);
        // An empty buffer serves as a question: a result other than 0 means that the group handles
        // this id. No data is passed yet.
        if (group == nullptr || group->Import(CBufRef(), groupId, 0) == 0) continue;
        const uint32_t consumed =
            size != 0 ? group->Import(CBufRef(const_cast<uint8_t*>(payload), size), groupId, m_base) : 0;
        // A partly consumed record is only warned about; whatever the group took stays in it.
        if (consumed != size) LogFormat(kLogKindWarning, u"%s", GetEngineText(kTextNotAllImported));
        return;
    }
    // A 32-bit id has at most 8 hexadecimal digits, so 16 units hold it with its terminator. An id
    // of 0x46541ABC is shown as 46541abc.
    char16_t hex[16];
    UInt64ToTextW(groupId, hex, 16, 16);
    // Hexadecimal digits in lower case, as the message shows them.
    for (char16_t* c = hex; *c != 0; ++c)
        if (*c >= u'A' && *c <= u'F') *c = char16_t(*c - u'A' + u'a');
    CAFmtArg arg;
    arg.SetWStr(hex, 0, 0, 0);
    LogMessageArg1(kLogKindWarning, GetEngineText(kTextUnknownGroup), arg);
}

// Handles a run of complete records, each with its header. False means that a size field does not
// fit the data; records before that one have already taken effect. A tail of fewer than 17 bytes
// is ignored.
bool CRScanItemsImporterImp::ImportRecords(CBufRef records) noexcept
{
    const auto* bytes = static_cast<const uint8_t*>(records.data);
    if (bytes == nullptr) return records.size == 0;
    uint64_t offset = 0;
    while (offset + 17 <= records.size) {
        const uint8_t* record = bytes + offset;
        const uint32_t size = Le32(record + kScanRecordSize);
        // The lower bound keeps the payload size from wrapping below zero and makes the offset
        // advance in each round. The upper bound keeps the payload inside the buffer.
        if (size < kScanRecordHeader || size > records.size - offset) return false;
        const uint32_t kind = Le32(record + kScanRecordKind);
        const uint32_t groupId = Le32(record + kScanRecordGroup);
        const uint8_t* payload = record + kScanRecordHeader;
        const uint32_t payloadSize = size - kScanRecordHeader;
        // A wrong CRC is logged and the record is still used, so a damaged file yields as much as
        // it can. CheckScanInfoFile is the strict counterpart and refuses such a record.
        if (Le32(record + kScanRecordCrc) != ScanRecordCrc(payload, payloadSize))
            LogFormat(kLogKindWarning, u"%s", GetEngineText(kTextCrcFailed));
        switch (kind) {
        case kGroupRecordKind:
            TakeGroupRecord(groupId, payload, payloadSize);
            break;
        case kFileTypesRecordKind:
            ImportFileTypeTable(payload, payloadSize);
            break;
        case kOtherInfoRecordKind:
        case kInfoSetRecordKind: {
            bool end = false;
            const int64_t first = m_store.ImportRecords(CBufRef(const_cast<uint8_t*>(payload), payloadSize), &end);
            // Only this kind moves the selection. If several such records arrive, the last one
            // decides.
            if (kind == kInfoSetRecordKind) m_selected = int32_t(first);
            break;
        }
        case kRangeRecordKind:
            if (payloadSize >= 16) {
                // Outside data: a range that runs backwards or whose length
                // passes 64 bits describes nothing and is dropped.
                const int64_t start = int64_t(Le64(payload + kRangeRecordStart));
                const int64_t end = int64_t(Le64(payload + kRangeRecordEnd));
                int64_t length = 0;
                // A start of 500 with an end of 100 gives a length of -400 and is dropped, as is a
                // negative start. Load relies on this check when it subtracts the two values
                // without testing again.
                if (start < 0 || !CheckedSub(end, start, &length) || length < 0) {
                    LogFormatA(kLogKindWarning, "Scan range record dropped: %lld to %lld\n",
                               static_cast<long long>(start), static_cast<long long>(end));
                    // Leaves the switch, not the loop: the earlier range stays and the next record
                    // is read.
                    break;
                }
                m_rangeStart = start;
                m_rangeEnd = end;
            }
            break;
        // Unknown kinds are passed over by their size, so files with further record kinds still
        // load.
        default:
            break;
        }
        offset += size;
    }
    return true;
}

// Reads the file record by record and passes each to ImportRecords. Records taken before an error
// or a cancellation stay imported. The return value is also the final progress state.
uint32_t CRScanItemsImporterImp::Load(IRVfs* vfs, const char16_t* path) noexcept
{
    ScopedCriticalSectionLock lock(m_section);
    m_progress.Start(kOpCodeScanFileLoad, 0);
    auto finish = [&](uint32_t status) noexcept {
        m_progress.SetState(status);
        return status;
    };
    if (path == nullptr) return finish(kStatusInvalidParameter);
    if_ptr<IRVfs> fs(VfsOrLocal(vfs));
    if (!fs) return finish(kStatusInvalidParameter);
    uint32_t osError = 0;
    if_ptr<IRIOSequential> file(fs->OpenFile(nullptr, path, kVfsOpenRead, &osError));
    if (!file) return finish(kStatusFileNotFound);
    const int64_t fileSize = file->GetSize();
    // A file that holds the header and nothing else is refused as well, since at least one byte
    // must follow it.
    if (fileSize <= int64_t(kScanFileHeaderSize)) return finish(kStatusScanFileTooShort);
    file->Seek(0, 0);
    m_progress.SetTotal(fileSize);

    // The new reference either becomes m_items or is released at once if one is already held, so
    // exactly one is kept for the destructor.
    if (IRScanItems* own = Query<IRScanItems>(m_target, IID_IRScanItems)) {
        if (m_items == nullptr) {
            m_items = own;
            m_itemsLooked = true;
        } else {
            own->Release();
        }
        if_ptr<IRRecognize> recognize(Query<IRRecognize>(m_items, IID_IRRecognizePart));
        // Empties the recognised items first, so that those from the file do not mix with the ones
        // of an earlier scan.
        if (recognize) recognize->ClearItems();
    }

    IoErrorTriple error;
    uint8_t header[kScanFileHeaderSize];
    if (file->ReadNext(header, kScanFileHeaderSize, &error) != kScanFileHeaderSize) return finish(kStatusReadFailed);
    if (std::memcmp(header, kScanFileSignature, kScanFileSignatureSize) != 0) return finish(kStatusScanFileSignature);
    if (Le32(header + kScanFileSignatureSize) != kScanFileVersion) return finish(kStatusScanFileVersion);

    int64_t position = kScanFileHeaderSize;
    m_progress.AddDone(position);
    SRecordBuffer buffer;
    uint32_t status = 0;
    if (!buffer.Ensure(kRecordBufferSize)) {
        status = ScanRecordMemoryStatus(kRecordBufferSize);
    } else {
        for (;;) {
            if (m_progress.IsCanceled()) {
                status = kStatusScanCancelled;
                break;
            }
            // Brings the progress to the absolute file position by adding just the difference from
            // what has been counted so far.
            m_progress.AddDone(position - m_progress.GetDone());
            if (fileSize - position < int64_t(kScanRecordHeader)) break;  // a trailing fragment ends the file normally
            if (file->ReadNext(buffer.data, kScanRecordHeader, &error) != kScanRecordHeader) break;
            const uint32_t size = Le32(buffer.data);
            if (size < kScanRecordHeader) {
                status = kStatusScanRecordTooSmall;
                break;
            }
            // A size beyond the bytes left is refused before anything is
            // allocated for it.
            if (int64_t(size) > fileSize - position) {
                status = kStatusScanRecordCut;
                break;
            }
            if (size > buffer.capacity) {
                // Ensure discards the contents when it grows, so the header already read is put
                // aside and copied back. ImportRecords needs header and payload in one piece.
                uint8_t head[kScanRecordHeader];
                std::memcpy(head, buffer.data, kScanRecordHeader);
                if (!buffer.Ensure(size)) {
                    status = ScanRecordMemoryStatus(size);
                    break;
                }
                std::memcpy(buffer.data, head, kScanRecordHeader);
            }
            const uint32_t payload = size - kScanRecordHeader;
            if (payload != 0 && file->ReadNext(buffer.Payload(), payload, &error) != payload) {
                status = kStatusScanRecordCut;
                break;
            }
            position += size;
            if (!ImportRecords(CBufRef(buffer.data, size))) {
                status = kStatusScanRecordRejected;
                break;
            }
        }
    }
    // Runs after a failed or cancelled load too, so the regions group covers whatever was
    // imported. Without a range record both values are 0. The cast relies on the group with
    // kRegionsGroupId being a CScanGroupRegions.
    if (IRScanItems* items = m_items) {
        if (auto* regions = static_cast<CScanGroupRegions*>(items->FindGroup(kRegionsGroupId)))
            regions->AddRegion(0, false, m_rangeStart, m_rangeEnd - m_rangeStart);
    }
    return finish(status);
}

// Adds a computer object to the target's drive array and imports the loaded info sets beneath it.
// It needs a preceding Load or ImportRecords to have anything to import.
bool CRScanItemsImporterImp::BuildVirtualComputer() noexcept
{
    if_ptr<IRDriveArray> array(Query<IRDriveArray>(m_target, IID_IRDriveArray));
    if (!array) return false;
    if_ptr<IRInfosRW> computer(CreateObjInfos(8, 0x8F0, u"Virtual Computer"));
    if (!computer) return false;
    const uint32_t count = m_store.GetObjectCount();
    CADynArray<IRInfos*> sets;
    for (uint32_t i = 0; i < count; ++i) {
        IRInfosRW* set = m_store.FindInfos(i);
        if (set != nullptr) {
            // Starts from 0 so that a set without DI_FLAGS ends up with exactly 0x30; other sets
            // keep their bits and gain these two.
            uint32_t flags = 0;
            QueryInfoDword(set, DI_FLAGS, flags);
            flags |= 0x30;
            SetInfoDword(set, DI_FLAGS, &flags);
        }
        // Missing sets are appended as null, so a position in this list stays equal to the object
        // index.
        sets.Append(set);
    }
    const uint32_t computerType = 0;
    SetInfoDword(computer.get(), DI_COMPUTER_TYPE, &computerType);
    const int32_t index = array->SetDrive(computer.get(), -1, nullptr);
    // The count comparison catches a failed append: a shortened list would shift the indexes, so
    // it is not imported at all.
    if (index >= 0 && count != 0 && sets.Count() == count) {
        const SDriveDefinitions source{count, sets.Items()};
        const SDriveImportTarget target{kDriveImportToArray, 0, array.get(), uint64_t(index)};
        ImportDrivesIntoArray(&source, &target);
    }
    return true;
}

// Collects the dumps of all stored objects in one text and logs it as a single message. With
// nothing to show, no message appears.
void CRScanItemsImporterImp::LogImported(uint32_t kind) noexcept
{
    CWideCharArray text;
    const uint32_t count = m_store.GetObjectCount();
    for (uint32_t i = 0; i < count; ++i) {
        IRInfosRW* set = m_store.FindInfos(i);
        if (set == nullptr) continue;
        DumpObjectInfos(0, int32_t(i), set, text, 19, nullptr);
        const char16_t lineBreak[2] = {u'\r', u'\n'};
        text.AppendChar(&lineBreak[0]);
        text.AppendChar(&lineBreak[1]);
    }
    const char16_t terminator = 0;
    if (text.GetCount() == 0 || !text.AppendChar(&terminator)) return;
    // The text goes in as an argument and not as the format, because a percent sign in a dumped
    // value would otherwise be read as a placeholder.
    LogFormat(kind, u"%s", text.ItemAt(0));
}

}  // namespace

// Packs the rough size of a failed allocation into the status: the position of the highest set
// bit, less 2, goes into bits 19 to 23, and the top three bits of the size into bits 16 to 18. For
// 65536 the highest bit is 16, so 14 and 4 are stored and the result is 0xA1741814.
uint32_t ScanRecordMemoryStatus(uint32_t n) noexcept
{
    // Stays 2 for sizes below 8, which are then stored exactly: 5 gives 0xA1051814. It also keeps
    // the shift by h - 2 from going negative.
    uint32_t h = 2;
    for (uint32_t bit = 31; bit > 2; --bit)
        if ((n >> bit & 1) != 0) {
            h = bit;
            break;
        }
    const uint32_t top = (n >> (h - 2)) & 7;
    return (0xA1001814u & ~0x00FF0000u) | (h - 2) << 19 | top << 16;
}

// Opens the file and hands its reference to the exporter. Null for a missing path, a failed open
// or lack of memory; the reason for a failed open is not passed on.
IRScanItemsExporterInt* CreateScanItemsExporter(IRVfs* vfs, const char16_t* path) noexcept
{
    if (path == nullptr) return nullptr;
    if_ptr<IRVfs> fs(VfsOrLocal(vfs));
    if (!fs) return nullptr;
    uint32_t osError = 0;
    IRIOSequential* file = fs->OpenFile(nullptr, path, kVfsOpenRead | kVfsOpenWrite | kVfsOpenCreate, &osError);
    if (file == nullptr) return nullptr;
    auto* exporter = new (std::nothrow) CRScanItemsExporter(file);
    if (exporter == nullptr) {
        file->Release();
        return nullptr;
    }
    return exporter;
}

// The scan object and the path are required, the VFS is optional. The file is not opened here but
// by the first Save step.
IRScanInfoSaver* CreateScanInfoFileSaver(IRInterface* scanObject, IRVfs* vfs, const char16_t* path) noexcept
{
    if (scanObject == nullptr || path == nullptr) return nullptr;
    IRVfs* fs = VfsOrLocal(vfs);
    if (fs == nullptr) return nullptr;
    auto* saver = new (std::nothrow) CRScanInfoFileSaver(scanObject, fs);
    if (saver == nullptr) {
        // No saver exists yet to own the VFS, so it is released by hand. After construction,
        // releasing the saver is enough.
        fs->Release();
        return nullptr;
    }
    if (!saver->SetPath(path)) {
        saver->Release();
        return nullptr;
    }
    return saver;
}

// Checks the structure and each record's CRC without importing anything, and returns 0 for a good
// file. It is stricter than Load: a trailing fragment or a wrong CRC is an error here.
uint32_t CheckScanInfoFile(IRVfs* vfs, const char16_t* path, int64_t* where) noexcept
{
    if (where != nullptr) *where = 0;
    if (path == nullptr) return kStatusInvalidParameter;
    if_ptr<IRVfs> fs(VfsOrLocal(vfs));
    if (!fs) return kStatusInvalidParameter;
    uint32_t osError = 0;
    if_ptr<IRIOSequential> file(fs->OpenFile(nullptr, path, kVfsOpenRead, &osError));
    if (!file) return kStatusFileNotFound;
    const int64_t fileSize = file->GetSize();
    if (fileSize <= int64_t(kScanFileHeaderSize)) return kStatusScanFileTooShort;
    file->Seek(0, 0);
    IoErrorTriple error;
    // Used again for each record header in the loop, so kScanFileHeaderSize must not become
    // smaller than kScanRecordHeader.
    uint8_t header[kScanFileHeaderSize];
    if (file->ReadNext(header, kScanFileHeaderSize, &error) != kScanFileHeaderSize) return kStatusReadFailed;
    if (std::memcmp(header, kScanFileSignature, kScanFileSignatureSize) != 0) return kStatusScanFileSignature;
    if (Le32(header + kScanFileSignatureSize) != kScanFileVersion) return kStatusScanFileVersion;
    SRecordBuffer buffer;
    int64_t position = kScanFileHeaderSize;
    while (position < fileSize) {
        // Set before the record is read, so on failure it holds the start of the record at fault.
        // A failure in the file header leaves it at 0.
        if (where != nullptr) *where = position;
        if (fileSize - position < int64_t(kScanRecordHeader) ||
            file->ReadNext(header, kScanRecordHeader, &error) != kScanRecordHeader)
            return kStatusScanRecordCut;
        const uint32_t size = Le32(header + kScanRecordSize);
        if (size < kScanRecordHeader) return kStatusScanRecordTooSmall;
        if (int64_t(size) > fileSize - position) return kStatusScanRecordCut;
        const uint32_t payload = size - kScanRecordHeader;
        // An empty payload still asks for one byte, so that the CRC below gets a real pointer.
        // This buffer holds the payload from its first byte, without header space.
        if (!buffer.Ensure(payload == 0 ? 1 : payload)) return ScanRecordMemoryStatus(payload);
        if (payload != 0 && file->ReadNext(buffer.data, payload, &error) != payload) return kStatusScanRecordCut;
        if (Le32(header + kScanRecordCrc) != ScanRecordCrc(buffer.data, payload)) return kStatusScanRecordRejected;
        position += size;
    }
    return 0;
}

IRScanItemsImporterInt* CreateScanItemsImporter(IRInterface* target) noexcept
{
    return CreateScanItemsImporterAt(target, 0);
}

// The offset is passed on to each group import; CreateScanItemsImporter uses 0. Null means that
// memory ran out.
IRScanItemsImporterInt* CreateScanItemsImporterAt(IRInterface* target, int64_t baseOffset) noexcept
{
    return new (std::nothrow) CRScanItemsImporterImp(target, baseOffset);
}

// Builds a file as large as the scanned one in which just the ranges covered by found items are
// stored and the rest reads as zeros, then adds it to the drive array as a child of the scan
// object. Returns the new index, or -1 if a required interface, a range or a later step fails.
int32_t CreateScanItemsIoObject(IRInterface* scanObject) noexcept
{
    if_ptr<IRDriveArray> array(Query<IRDriveArray>(scanObject, IID_IRDriveArray));
    if_ptr<IRScanItems> items(Query<IRScanItems>(scanObject, IID_IRScanItems));
    if_ptr<IRIO> io(Query<IRIO>(scanObject, IID_IRIO));
    if (!array || !items || !io) return -1;
    RegionList regions;
    for (uint32_t g = 0; g < items->GetGroupCount(); ++g) {
        CScanGroupInt* group = items->GetGroup(g);
        if (group == nullptr || group->GetName() == nullptr || group->GetCount() == 0 ||
            group->GetId() == kFileTypeGroupIdValue)
            continue;
        for (uint32_t i = 0; i < group->GetCount(); ++i) {
            const int64_t offset = group->GetItemOffset(i);
            const int64_t size = group->GetItemSize(i);
            // The third condition keeps offset + size within 64 bits. Items that fail the tests
            // are left out quietly; only a failed Add ends the call.
            if (offset >= 0 && size > 0 && size <= INT64_MAX - offset && !regions.Add(IoRegion{offset, size}))
                return -1;
        }
    }
    const int64_t total = io->GetSize();
    if (regions.Count() == 0 || total <= 0) return -1;
    if_ptr<IRIO> chunked(CreateChunkedFile(io.get(), total));
    if_ptr<ITChunksAp<CRFileChunk>> chunks(Query<ITChunksAp<CRFileChunk>>(chunked.get(), IID_ChunksFile));
    if (!chunked || !chunks) return -1;
    // The end of the chunks appended so far. The loop needs the regions in ascending order, since
    // chunks can only be appended. With regions 100 to 150 and 300 to 350 in a file of 1000, the
    // chunks are 100 zero, 50 stored, 150 zero, 50 stored and 650 zero.
    int64_t at = 0;
    auto hole = [&](int64_t to) noexcept {
        return to <= at || chunks->AppendChunk(CRFileChunk{kChunkZeroFilled, 0, 0, to - at, 0, 0});
    };
    for (uint32_t r = 0; r < regions.Count(); ++r) {
        IoRegion region = regions.At(r);
        if (region.start >= total) break;
        // A region that runs past the end is cut: start 900 and length 200 in a file of 1000 leave
        // 100. Without this the chunks would add up to more than the file size.
        if (region.length > total - region.start) region.length = total - region.start;
        if (!hole(region.start) ||
            !chunks->AppendChunk(CRFileChunk{kChunkStored, region.start, region.length, region.length, 0, 0}))
            return -1;
        at = region.start + region.length;
    }
    // Fills the space up to the end and confirms that the chunks add up to the size of the source.
    if (!hole(total) || chunked->GetSize() != total) return -1;

    if_ptr<IRInfos> own(Query<IRInfos>(scanObject, IID_IRInfos));
    uint32_t ownIndex = 0;
    // The scan object's own array index is required, as it becomes the parent of the new object.
    if (!own || !QueryInfoDword(own.get(), DI_ARR_IDX, ownIndex)) return -1;
    if_ptr<IRInfosRW> definition(CreateObjInfos(0, 0x101, u"ScanItemsIoObj"));
    if (!definition) return -1;
    definition->SetInfo(DI_PARENTS, CBufRef(&ownIndex, sizeof ownIndex), 0, 0);
    SetInfoQword(definition.get(), DI_SIZE, reinterpret_cast<const uint64_t*>(&total));
    const int32_t index = array->SetDrive(definition.get(), -1, nullptr);
    if (index < 0) return -1;
    if_ptr<IRIfsContainer> members(
        static_cast<IRIfsContainer*>(array->GetObject(nullptr, index, IID_IRIfsContainerDriveMembers)));
    if (members) members->SetObject(chunked.get(), -1, 3);
    return index;
}

namespace {

constexpr uint32_t kTemporaryNameTries = 16;

uint32_t TextUnits(const char16_t* text) noexcept
{
    uint32_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

}  // namespace

// Opens a uniquely named temporary file in the folder, dropping any earlier unfinished one first.
// Returns 0 or a Win32 error code. The folder may be empty, and then the name stands alone.
uint32_t CScanInfoFileWhole::Begin(IRVfs* vfs, const char16_t* folder) noexcept
{
    Abandon();
    if (folder == nullptr) return ERROR_INVALID_PARAMETER;
    m_vfs = VfsOrLocal(vfs);
    if (m_vfs == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    const VfsInfoBlock* info = m_vfs->GetVfsInfo();
    const char16_t separator = info != nullptr && info->separator != 0 ? info->separator : u'/';
    const bool exclusive = VfsOpensCreateNew(m_vfs);
    // This start value lets the loop run the first time; afterwards only a name that is already
    // taken leads to another try.
    uint32_t error = ERROR_FILE_EXISTS;
    for (uint32_t attempt = 0; attempt < kTemporaryNameTries && error == ERROR_FILE_EXISTS; ++attempt) {
        // ".qm<16 hex digits>.scn.tmp": a name of this writer alone, hidden
        // beside the final one while it grows.
        char16_t digits[24];
        char16_t name[48] = u".qm";
        if (UInt64ToTextW(NewUniqueId64(), digits, 16, 24) == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
        StrCatNW(name, digits, 48);
        StrCatNW(name, u".scn.tmp", 48);
        const uint32_t folderUnits = TextUnits(folder);
        const char16_t nul = 0;
        m_path.Clear();
        if (!m_path.InsertAt(folder, 0, folderUnits) ||
            (folderUnits != 0 && folder[folderUnits - 1] != separator && !m_path.AppendChar(&separator)))
            return ERROR_NOT_ENOUGH_MEMORY;
        // Marks where the file name begins in the full path, for TemporaryName. Both a/b and a/b/
        // give 4, because a separator is added only where it is lacking.
        m_nameStart = m_path.GetCount();
        if (!m_path.InsertAt(name, m_nameStart, TextUnits(name)) || !m_path.AppendChar(&nul))
            return ERROR_NOT_ENOUGH_MEMORY;
        uint32_t flags = kVfsOpenRead | kVfsOpenWrite | kVfsOpenCreateNew;
        if (!exclusive) {
            // A VFS that cannot make a file only where none is: the name is
            // looked at first (it holds a random part of this process).
            VfsItemInfo item;
            item.mask = kVfsItemAttributes;
            // The item exists, so another name is tried; error still holds ERROR_FILE_EXISTS and
            // keeps the loop going.
            if (m_vfs->GetItemInfo(m_path.ItemAt(0), &item, nullptr, nullptr, nullptr) == 0) continue;
            flags = kVfsOpenRead | kVfsOpenWrite | kVfsOpenCreate;
        }
        error = 0;
        m_file = m_vfs->OpenFile(nullptr, m_path.ItemAt(0), flags, &error);
        // A VFS may fail without giving a reason. A substitute code is needed because 0 would tell
        // the caller that the file is open.
        if (m_file == nullptr && error == 0) error = ERROR_WRITE_FAULT;
    }
    // Cleans up by hand instead of calling Abandon, which would delete the item at m_path: that
    // name may belong to someone else's file.
    if (m_file == nullptr) {
        m_path.Clear();
        m_vfs->Release();
        m_vfs = nullptr;
        return error;
    }
    return 0;
}

// Exports into the temporary file and reads it back for checking. Works once after a successful
// Begin. Any failure deletes the file, and a new Begin is then needed.
uint32_t CScanInfoFileWhole::Write(IRInterface* scanObject) noexcept
{
    if (m_file == nullptr || m_written) return kStatusInvalidParameter;
    auto* exporter = new (std::nothrow) CRScanItemsExporter(m_file);
    if (exporter == nullptr) {
        Abandon();
        return kStatusOutOfMemory;
    }
    // Cleared before the export so that a later Abandon does not release the same reference twice.
    m_file = nullptr;  // the exporter's now; its last release closes it
    const uint32_t status = exporter->ExportAll(scanObject);
    // Has to come before the check: releasing the exporter flushes and closes the file, which is
    // then opened again by its path.
    exporter->Release();
    const uint32_t checked = status != 0 ? status : CheckScanInfoFile(m_vfs, m_path.ItemAt(0), nullptr);
    if (checked != 0) {
        Abandon();
        return checked;
    }
    m_written = true;
    return 0;
}

// Moves the checked file over the final path, so the target is not touched before Write has
// succeeded. Returns 0 or the error of the VFS; on failure the temporary file is deleted.
uint32_t CScanInfoFileWhole::ReplaceOver(const char16_t* path) noexcept
{
    if (!m_written || path == nullptr) return ERROR_INVALID_PARAMETER;
    const uint32_t error = m_vfs->ReplaceItem(m_path.ItemAt(0), path);
    if (error != 0) {
        Abandon();
        return error;
    }
    // The temporary name is no longer this object's after the replacement. With the path empty,
    // Abandon releases the VFS and deletes nothing.
    m_path.Clear();
    Abandon();
    return 0;
}

// The pointer leads into m_path, so it is valid only until the next call that changes the path,
// such as Begin, ReplaceOver, Abandon or Forget.
const char16_t* CScanInfoFileWhole::TemporaryPath() const noexcept
{
    return m_path.GetCount() != 0 ? m_path.ItemAt(0) : nullptr;
}

const char16_t* CScanInfoFileWhole::TemporaryName() const noexcept
{
    return m_path.GetCount() != 0 ? m_path.ItemAt(m_nameStart) : nullptr;
}

// Returns the object to its empty state and deletes the temporary file if a path is still set. The
// file is released before the deletion, because Windows may refuse to delete an open file.
// Repeated calls do no harm.
void CScanInfoFileWhole::Abandon() noexcept
{
    if (m_file != nullptr) {
        m_file->Release();
        m_file = nullptr;
    }
    if (m_vfs != nullptr) {
        if (m_path.GetCount() != 0) m_vfs->DeleteItem(m_path.ItemAt(0));
        m_vfs->Release();
        m_vfs = nullptr;
    }
    m_path.Clear();
    m_written = false;
}

// Lets go of a completed file but leaves it on disk, as the empty path keeps Abandon from deleting
// it. A file not yet written completely is still removed.
void CScanInfoFileWhole::Forget() noexcept
{
    if (m_written) m_path.Clear();
    Abandon();
}

// Saves to a temporary file beside the target and replaces the target only after the check. The
// result is 0 on success; otherwise it can be a scan status or a Win32 error, depending on the
// step that failed.
uint32_t SaveScanInfoFileWhole(IRVfs* vfs, const char16_t* path, IRInterface* scanObject) noexcept
{
    if (path == nullptr) return kStatusInvalidParameter;
    if_ptr<IRVfs> fs(VfsOrLocal(vfs));
    if (!fs) return kStatusInvalidParameter;
    const VfsInfoBlock* info = fs->GetVfsInfo();
    // Becomes the position just behind the last separator: for dir/a.scn it is 4 and the folder is
    // dir/ with its separator. Without any separator it stays 0 and the current folder is used.
    uint32_t folderEnd = 0;
    const uint32_t units = TextUnits(path);
    for (uint32_t i = 0; i < units; ++i)
        if (info != nullptr ? IsVfsSeparator(*info, path[i]) : path[i] == u'/') folderEnd = i + 1;
    CWideCharArray folder;
    const char16_t nul = 0;
    if ((folderEnd != 0 && !folder.InsertAt(path, 0, folderEnd)) || (folderEnd == 0 && !folder.AppendChar(u".")) ||
        !folder.AppendChar(&nul))
        return kStatusOutOfMemory;
    CScanInfoFileWhole file;
    uint32_t result = file.Begin(fs.get(), folder.ItemAt(0));
    if (result == 0) result = file.Write(scanObject);
    if (result == 0) result = file.ReplaceOver(path);
    return result;
}
