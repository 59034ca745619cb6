#include "engine/drives/drive_defs_import.h"

#include <atomic>
#include <cstdlib>

#include "engine/drives/drive_array.h"
#include "engine/drives/drive_info_copy.h"
#include "engine/drives/drive_relations.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_importer.h"
#include "engine/runtime/dyn_array.h"
#include "engine/runtime/hash_map.h"
#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

const InfoId kDriveImportIdentityIds[14] = {
    DI_DRV_OBJ_UID,   DI_DRV_INST_UID,
    DI_DRV_REL_UID,   DI_PART_SCAN_UID,
    DI_REC_PART_UID,  DI_FSENUM_UID,
    DI_VOLUME_LOCKED, DI_ARR_IDX,
    DI_PARENTS,       DI_CHILDREN,
    DI_EQUALS,        DI_REC_PART_MATCH_IDX,
    DI_COMPUTERS,     0,
};

namespace {

constexpr uint32_t kNoIndex = 0xFFFFFFFF;
constexpr uint32_t kMinMapSize = 117;

// Allocations the index map may still make before they fail; negative for
// no limit. Set only by tests.
std::atomic<int32_t> g_mapAllocationsLeft{-1};

// The C run-time heap, with the test limit above.
struct CIndexMapHeap {
    static void* Alloc(size_t bytes) noexcept
    {
        int32_t left = g_mapAllocationsLeft.load(std::memory_order_relaxed);
        while (left >= 0) {
            if (left == 0) return nullptr;
            if (g_mapAllocationsLeft.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) break;
        }
        return std::malloc(bytes);
    }
    static void Free(void* block) noexcept { std::free(block); }
};

using IndexMap = CTHashMap<uint32_t, uint32_t, CHashRule<uint32_t>, CIndexMapHeap>;
using IndexList = CADynArray<uint32_t>;

// The resolved target: where definitions go and how entries are reached.
class CImportTarget {
public:
    bool Resolve(const SDriveImportTarget& target) noexcept
    {
        m_kind = target.kind;
        switch (m_kind) {
        case kDriveImportToList:
            m_list = static_cast<CRInfosImporter*>(target.target);
            m_computer = uint32_t(target.value);
            return m_list != nullptr;
        case kDriveImportToArray:
            m_array = static_cast<IRDriveArray*>(target.target);
            m_computer = uint32_t(target.value);
            return m_array != nullptr;
        case kDriveImportToLocator:
            m_locator = static_cast<IRDriveImportLocator*>(target.target);
            if (m_locator == nullptr) return false;
            m_array = m_locator->GetArray();
            m_computer = uint32_t(m_locator->GetComputerIndex());
            m_keyId = target.value;
            return m_array != nullptr;
        default:
            return false;
        }
    }

    uint32_t Computer() const noexcept { return m_computer; }
    bool IsList() const noexcept { return m_kind == kDriveImportToList; }

    // The live info set of entry `index` (a new reference), or null.
    if_ptr<IRInfosRW> EntryInfos(uint32_t index) noexcept
    {
        if (index == kNoIndex) return if_ptr<IRInfosRW>();
        if (IsList()) {
            IRInfosRW* infos = m_list->GetInfos(index);
            if (infos != nullptr) infos->AddRefInterface(infos);
            return if_ptr<IRInfosRW>(infos);
        }
        return if_ptr<IRInfosRW>(static_cast<IRInfosRW*>(m_array->GetObject(nullptr, int32_t(index), IID_IRInfosRW)));
    }

    // Adds the prepared set; the target index or -1.
    uint32_t Add(IRInfosRW* prepared) noexcept
    {
        int32_t index = -1;
        switch (m_kind) {
        case kDriveImportToList: {
            const uint32_t number = m_nextNumber;
            IRInfosRW* item = m_list->GetInfos(number);
            if (item == nullptr || !CopyInfos(prepared, item, 0, nullptr)) return kNoIndex;
            Used(number);
            return number;
        }
        case kDriveImportToArray:
            index = m_array->SetDrive(prepared, -1, nullptr);
            break;
        case kDriveImportToLocator:
            index = m_locator->UpdateExisting(prepared, m_keyId, nullptr, nullptr);
            if (index == -1) index = m_locator->InsertNew(prepared);
            break;
        default:
            return kNoIndex;
        }
        if (index < 0) return kNoIndex;
        // The index counts only when the array really holds an entry there.
        if_ptr<IRInterface> entry(m_array->GetObject(nullptr, index, IID_IRObj));
        return entry ? uint32_t(index) : kNoIndex;
    }

    // Numbers of a list target already taken; new sets go after them.
    void Used(uint32_t number) noexcept
    {
        if (number != kNoIndex && number >= m_nextNumber) m_nextNumber = number + 1;
    }

private:
    uint32_t m_kind = 0;
    CRInfosImporter* m_list = nullptr;
    IRDriveArray* m_array = nullptr;
    IRDriveImportLocator* m_locator = nullptr;
    uint32_t m_computer = kNoIndex;
    InfoId m_keyId = 0;
    uint32_t m_nextNumber = 0;
};

bool ReadList(IRInfos* infos, InfoId id, IndexList& list) noexcept
{
    list.RemoveAll();
    return ReadInfoIndexList(infos, id, list);
}

// The computer that every source definition names, or -1 when they name
// different ones (or none).
uint32_t CommonComputer(const SDriveDefinitions& source) noexcept
{
    uint32_t candidate = kNoIndex;
    IndexList computers;
    for (uint32_t i = 0; i < source.count; ++i) {
        if (source.items[i] == nullptr || !ReadList(source.items[i], DI_COMPUTERS, computers)) continue;
        for (uint32_t computer : computers) {
            if (candidate == kNoIndex)
                candidate = computer;
            else if (computer != candidate)
                return kNoIndex;
        }
    }
    return candidate;
}

enum class ImportStep { Taken, Waiting, OutOfMemory };

// Imports one definition when its computers are all mapped: Taken when it
// was taken (imported or failed), Waiting when it has to wait. Its map entry
// is made before it is added, so a definition the map cannot record is never
// added (and never added twice).
ImportStep TryImport(uint32_t index, IRInfos* definition, IndexMap& map, CImportTarget& target) noexcept
{
    IndexList computers;
    IndexList renumbered;
    if (ReadList(definition, DI_COMPUTERS, computers)) {
        for (uint32_t computer : computers) {
            if (computer == index) continue;
            const uint32_t* mapped = map.Find(computer);
            if (mapped == nullptr) return ImportStep::Waiting;
            if (*mapped != kNoIndex && !renumbered.Append(*mapped)) return ImportStep::OutOfMemory;
        }
    }
    if (renumbered.Count() == 0 && !renumbered.Append(target.Computer())) return ImportStep::OutOfMemory;

    uint32_t* result = map.Set(index, kNoIndex);
    if (result == nullptr) return ImportStep::OutOfMemory;
    if_ptr<IRInfosRW> prepared(CreateDynInfos());
    if (prepared && CopyInfos(definition, prepared.get(), kCopyInfosOverwrite, nullptr)) {
        DeleteInfos(prepared.get(), kDriveImportIdentityIds);
        if (SetInfoIndexList(prepared.get(), DI_COMPUTERS, renumbered, 0, 0)) *result = target.Add(prepared.get());
    }
    return ImportStep::Taken;
}

// False when a renumbered list could not be built.
bool RenumberRelations(const SDriveDefinitions& source, IndexMap& map, CImportTarget& target) noexcept
{
    const InfoId arrayIds[] = {DI_PARENTS, DI_EQUALS};
    const InfoId listIds[] = {DI_PARENTS, DI_EQUALS, DI_CHILDREN};
    const InfoId* ids = target.IsList() ? listIds : arrayIds;
    const uint32_t idCount = target.IsList() ? 3 : 2;
    IndexList list;
    IndexList renumbered;
    for (uint32_t i = 0; i < source.count; ++i) {
        IRInfos* definition = source.items[i];
        const uint32_t* mapped = map.Find(i);
        if (definition == nullptr || mapped == nullptr || *mapped == kNoIndex) continue;
        if_ptr<IRInfosRW> entry = target.EntryInfos(*mapped);
        if (!entry) continue;
        for (uint32_t k = 0; k < idCount; ++k) {
            if (!ReadList(definition, ids[k], list)) continue;
            renumbered.RemoveAll();
            for (uint32_t item : list) {
                const uint32_t* to = map.Find(item);
                if (to != nullptr && *to != kNoIndex && !renumbered.Append(*to)) return false;
            }
            if (renumbered.Count() != 0) SetInfoIndexList(entry.get(), ids[k], renumbered, 0, 0);
        }
    }
    return true;
}

bool OutOfMemory() noexcept
{
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
}

}  // namespace

bool ImportDrivesIntoArray(const SDriveDefinitions* source, const SDriveImportTarget* target) noexcept
{
    if (source == nullptr || target == nullptr) return false;
    CImportTarget resolved;
    if (!resolved.Resolve(*target) || resolved.Computer() == kNoIndex) return false;
    if (source->items == nullptr || source->count == 0) return true;

    IndexMap map(source->count > kMinMapSize ? source->count : kMinMapSize);
    if (!map.IsValid()) return OutOfMemory();
    resolved.Used(resolved.Computer());

    const uint32_t common = CommonComputer(*source);
    if ((target->flags & kDriveImportCopyComputer) != 0 && common != kNoIndex) {
        if (map.Set(common, resolved.Computer()) == nullptr) return OutOfMemory();
        if (common < source->count && source->items[common] != nullptr) {
            if_ptr<IRInfosRW> computer = resolved.EntryInfos(resolved.Computer());
            if (computer)
                CopyInfos(source->items[common], computer.get(), kCopyInfosSkipListed, kDriveImportIdentityIds);
        }
    }

    // Passes until nothing more can be imported: a definition waits until
    // the computers it names have their new indices.
    bool progress = true;
    while (progress) {
        progress = false;
        for (uint32_t i = 0; i < source->count; ++i) {
            if (source->items[i] == nullptr || map.Find(i) != nullptr) continue;
            const ImportStep step = TryImport(i, source->items[i], map, resolved);
            if (step == ImportStep::OutOfMemory) return OutOfMemory();
            if (step == ImportStep::Taken) progress = true;
        }
    }

    if (!RenumberRelations(*source, map, resolved)) return OutOfMemory();
    return true;
}

void SetDriveImportMapAllocationsForTest(int32_t allowed) noexcept
{
    g_mapAllocationsLeft.store(allowed, std::memory_order_relaxed);
}
