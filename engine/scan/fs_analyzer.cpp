/*
 * Publishes recognised partitions as drive objects and pairs them with partitions that already
 * exist. MatchExistingParts lets an existing entry pick its strongest candidate and keeps that
 * candidate's id and evidence in the shared, locked list. AssignMatch then reads the list from the
 * other side to find the entry for one candidate, so ids must be set before the first call and the
 * first must run before the second. PublishAll expects the match in the record already, because it
 * filters by it and writes it to the object.
 */
#include "engine/scan/fs_analyzer.h"

#include <atomic>
#include <cstring>

#include "engine/drives/computer_lookups.h"
#include "engine/drives/drive_array.h"
#include "engine/drives/drive_relations.h"
#include "engine/io/irio.h"
#include "engine/io/virtual_object_io.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/objects/interface_ids.h"
#include "engine/runtime/message_texts.h"
#include "engine/runtime/positional_format.h"
#include "engine/scan/plugin_contracts.h"
#include "engine/scan/scan_interfaces.h"

namespace {

constexpr uint32_t kMsgRecognizedName = 45313;  // "Recognized%1"
constexpr int32_t kRecognizedNameUnits = 50;
constexpr uint32_t kRecognizedPartFlags = 0x4000;

// Holds the last id given out; the first caller gets 1, and 0 comes up only if the counter wraps.
std::atomic<uint32_t> g_recPartIds{0};

// The cast is unchecked, so the id must be the one that belongs to T.
template <class T>
T* QueryPart(IRInterface* object, InterfaceId id) noexcept
{
    return object != nullptr ? static_cast<T*>(object->QueryInterface(id)) : nullptr;
}

}  // namespace

uint32_t NextRecPartId() noexcept { return g_recPartIds.fetch_add(1) + 1; }

// Blocks are chained newest first and never move or shrink, which keeps stored labels at a fixed
// address until the destructor frees the chain.
struct CRecPartLabels::SBlock {
    static constexpr uint32_t kUnits = 4096;
    SBlock* next;
    uint32_t used;
    char16_t units[kUnits];
};

CRecPartLabels::~CRecPartLabels()
{
    while (m_blocks != nullptr) {
        SBlock* next = m_blocks->next;
        delete m_blocks;
        m_blocks = next;
    }
}

// Copies up to the first null, the given length or the label limit, whichever comes first. Empty
// text and a failed allocation both give an empty literal, so the result is never null.
const char16_t* CRecPartLabels::Store(const char16_t* text, uint32_t length) noexcept
{
    static_assert(kRecPartLabelUnits <= SBlock::kUnits);
    uint32_t n = 0;
    while (text != nullptr && n < length && n < kRecPartLabelUnits - 1 && text[n] != 0) ++n;
    if (n == 0) return u"";
    // The terminator counts too: with 4090 units used, a label of 6 needs 7 but finds 6, so a new
    // block starts and the old tail stays unused.
    if (m_blocks == nullptr || SBlock::kUnits - m_blocks->used < n + 1) {
        auto* block = new (std::nothrow) SBlock;
        if (block == nullptr) return u"";
        block->next = m_blocks;
        block->used = 0;
        m_blocks = block;
    }
    char16_t* out = m_blocks->units + m_blocks->used;
    std::memcpy(out, text, size_t(n) * sizeof(char16_t));
    out[n] = 0;
    m_blocks->used += n + 1;
    return out;
}

// The part only borrows the text, so the label store must outlive it and its copies.
void SetRecPartLabel(CRecPartLabels& labels, CRecPart& part, const char16_t* text, uint32_t length) noexcept
{
    part.label = labels.Store(text, length);
}

// Keeps the list ordered by start; an equal start goes after those already there. It takes no lock
// itself.
bool SExistingPartList::Insert(const SExistingPart& part) noexcept
{
    uint32_t at = 0;
    while (at < parts.Count() && parts[at].start <= part.start) ++at;
    return parts.InsertItems(&part, at, 1);
}

// Zero stands for no I/O interface as well as for a size that is not positive.
int64_t CRFsAnalyzer::DriveSize() noexcept
{
    if_ptr<IRIO> io(QueryPart<IRIO>(m_source, IID_IRIO));
    if (!io) return 0;
    const int64_t size = io->GetSize();
    return size > 0 ? size : 0;
}

// The status is dropped, so the returned count is all a caller learns about a failed read.
uint32_t CRFsAnalyzer::ReadDrive(int64_t position, void* out, uint32_t size) noexcept
{
    if_ptr<IRIO> io(QueryPart<IRIO>(m_source, IID_IRIO));
    if (!io || position < 0) return 0;
    CRIoStatus status;
    return io->Read(out, position, size, &status);
}

// Returns a reference the caller must release, or null if the source has no infos or no array
// index.
IRInterface* CRFsAnalyzer::CreateRecPartObject(const CRecPart& part, const void* full) noexcept
{
    if_ptr<IRInfos> drive(QueryPart<IRInfos>(m_source, IID_IRInfos));
    if (!drive) return nullptr;
    uint32_t driveIndex = 0xFFFFFFFF;
    if (!QueryInfoDword(drive.get(), DI_ARR_IDX, driveIndex) || driveIndex == 0xFFFFFFFF) return nullptr;
    // An absent list reports 0xFFFFFFFF, which must not be divided into a huge count. A list of 12
    // bytes means 3 children and the name "Recognized3".
    const uint32_t childBytes = drive->GetInfoSize(DI_CHILDREN);
    const uint32_t children = childBytes == 0xFFFFFFFF ? 0 : childBytes / 4;

    char16_t name[kRecognizedNameUnits + 1] = {};
    CAFmtArg number;
    number.SetInt(int32_t(children), 0, kFmtSigned);
    if (FormatArgsW(name, kRecognizedNameUnits, GetEngineText(kMsgRecognizedName), number) <= 0) name[0] = 0;

    IRInfosRW* infos = CreatePartitionInfos(int32_t(driveIndex), part.start, part.extent, name, kRecognizedPartFlags);
    if (infos == nullptr) return nullptr;
    uint8_t recognized[kRecognizedSize];
    std::memcpy(recognized + kRecognizedBootEvidence, &part.bootEvidence, 4);
    std::memcpy(recognized + kRecognizedDirEvidence, &part.dirEvidence, 4);
    std::memcpy(recognized + kRecognizedSizeEstimate, &part.sizeEstimate, 8);
    infos->SetInfo(DI_RECOGNIZED, CBufRef(recognized, sizeof recognized), 0, 0);
    SetInfoDword(infos, DI_FS_TYPE, &part.type);
    if (part.label[0] != 0) SetInfoWString(infos, DI_VOLUME_LABEL, part.label, 0);
    SetInfoDword(infos, DI_REC_PART_UID, &part.id);
    if (part.match >= 0) {
        const uint32_t match = uint32_t(part.match);
        SetInfoDword(infos, DI_REC_PART_MATCH_IDX, &match);
    } else {
        infos->DeleteInfo(DI_REC_PART_MATCH_IDX, 0, 0);
    }
    // Runs before the owner's hook, so AfterRecognize sees the object with its full parameters.
    WriteFullParams(full, infos);
    if (m_owner != nullptr) {
        infos->SetInfo(DI_RW_PROP, CBufRef(static_cast<void*>(nullptr), 0), 0, 0);
        m_owner->AfterRecognize(infos);
    }
    return infos;
}

// Records lie `size` bytes apart and each must begin with a CRecPart. A record that yields no
// object is skipped and the result is still true; only a missing drive array gives false.
bool CRFsAnalyzer::PublishAll(uint32_t request, const uint8_t* records, uint32_t count, uint32_t size) noexcept
{
    if_ptr<IRDriveArray> array(QueryPart<IRDriveArray>(m_source, IID_IRDriveArray));
    if (!array) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const void* full = records + size_t(i) * size;
        CRecPart part;
        std::memcpy(static_cast<void*>(&part), full, sizeof part);
        if ((request & kAnalyseSelected) != 0 && part.match == kMatchNone) continue;
        IRInterface* object = CreateRecPartObject(part, full);
        if (object == nullptr) continue;
        array->SetDrive(object, -1, nullptr);
        object->Release();
    }
    return true;
}

// Works on a copy of each entry, so the lock is not held while hooks and drive objects are called.
// A null list counts as success.
bool MatchExistingParts(IRScanItems* source, SExistingPartList* parts, const SStage3Hooks& hooks) noexcept
{
    if (parts == nullptr) return true;
    if_ptr<IRDriveArray> array(QueryPart<IRDriveArray>(source, IID_IRDriveArray));
    if (!array) return false;
    for (uint32_t e = 0;; ++e) {
        SExistingPart entry;
        {
            ScopedSpinLock lock(&parts->lock);
            if (e >= parts->parts.Count()) break;
            entry = parts->parts[e];
        }
        if_ptr<IRInfos> infos(
            static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(entry.objectIndex), IID_IRInfos)));
        if (!infos || !hooks.readExisting(hooks.context, infos.get(), entry.start)) continue;
        bool changed = false;
        for (uint32_t i = 0; i < hooks.count; ++i) {
            if (!hooks.same(hooks.context, i)) continue;
            const CRecPart& own = *hooks.candidate(hooks.context, i);
            const uint32_t ownRank = EvidenceRank(own.bootEvidence, own.dirEvidence);
            const uint32_t heldRank = EvidenceRank(entry.matchedBoot, entry.matchedDir);
            // Rank decides first and directory evidence breaks a tie; a full tie keeps the holder.
            // At equal rank, 7 replaces 5 but another 7 does not replace it. The copy is updated
            // at once, so later candidates compete with the new winner.
            if (ownRank > heldRank || (ownRank == heldRank && own.dirEvidence > entry.matchedDir)) {
                entry.matchedId = own.id;
                entry.matchedBoot = own.bootEvidence;
                entry.matchedDir = own.dirEvidence;
                entry.matchedSize = own.sizeEstimate;
                changed = true;
            }
        }
        if (changed) {
            ScopedSpinLock lock(&parts->lock);
            // The lock was released in between, so the index is checked again, and only the match
            // fields are written back.
            if (e < parts->parts.Count()) {
                SExistingPart& live = parts->parts[e];
                live.matchedId = entry.matchedId;
                live.matchedBoot = entry.matchedBoot;
                live.matchedDir = entry.matchedDir;
                live.matchedSize = entry.matchedSize;
            }
        }
    }
    return true;
}

// Among the entries that chose this part, picks the one whose size is nearest to the estimate.
// With an estimate of 1000 and sizes 900 and 1100, both are 100 away and the later entry wins.
int32_t AssignMatch(const CRecPart& part, SExistingPartList* parts) noexcept
{
    if (parts == nullptr) return kMatchNone;
    int32_t match = kMatchNone;
    uint64_t best = 0;
    ScopedSpinLock lock(&parts->lock);
    for (const SExistingPart& entry : parts->parts) {
        if (entry.matchedId != part.id || (entry.matchedBoot == 0 && entry.matchedDir == 0)) continue;
        const int64_t d = entry.size - part.sizeEstimate;
        // Negating as unsigned gives the magnitude even for the lowest int64_t, where signed
        // negation would overflow.
        const uint64_t distance = d < 0 ? uint64_t(0) - uint64_t(d) : uint64_t(d);
        if (match == kMatchNone || distance <= best) {
            match = int32_t(entry.objectIndex);
            best = distance;
        }
    }
    return match;
}
