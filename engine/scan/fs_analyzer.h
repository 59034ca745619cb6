// The analyzer base: what every file-system analyzer shares. An analyzer
// turns the scan items of one drive into candidate volumes (CRecPart
// records followed by the file system's own parameters), matches them
// against the partitions the drive already has and publishes each one as a
// recognised-partition object under the drive. The recognition run drives
// every analyzer through five stages (Run's request, low 8 bits): 1
// estimate, 2 analyse, 3 match existing partitions, 4 assign matches, 5
// publish. Stages 2 and 3 of different analyzers run on threads of their
// own; the existing-part list is shared under its spin lock, candidate ids
// come from one process-wide atomic counter.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>

#include "engine/drives/simple_progress.h"
#include "engine/runtime/dyn_array.h"
#include "engine/runtime/spin_lock.h"
#include "engine/scan/scan_interfaces.h"

class IRInfos;
class IRInfosRW;
class IRInterface;
class IRScanItems;
class CRFsHandler;

constexpr uint32_t kRecPartLabelUnits = 256;
// The DI_RECOGNIZED value of a recognised partition.
constexpr uint32_t kRecognizedBootEvidence = 0;  // u32
constexpr uint32_t kRecognizedDirEvidence = 4;   // u32
constexpr uint32_t kRecognizedSizeEstimate = 8;  // i64
constexpr uint32_t kRecognizedSize = 16;
constexpr uint32_t kAnalyseSelected = 0x100;         // the run selected candidates
constexpr uint32_t kAnalyseKeepUnconfirmed = 0x200;  // FAT: keep boot candidates no directory confirms
constexpr uint32_t kOpCodeFindParts = 0x52470002;    // "FIND_PARTS"
constexpr int32_t kMatchNone = -1;
constexpr int32_t kMatchSelected = -2;

struct CRecPart {
    uint32_t bootEvidence = 0;
    uint32_t dirEvidence = 0;
    int64_t sizeEstimate = 0;
    int64_t start = 0;
    int64_t extent = 0;
    uint32_t type = 0;
    uint32_t id = 0;
    int32_t match = kMatchNone;
    // Zero-terminated, never null: the empty text, or text kept in the
    // analyzer's label store (valid while the analyzer lives).
    const char16_t* label = u"";
};

// The labels of an analyzer's candidates, kept apart from the candidates so
// that only a candidate with a label pays for it. Stored texts never move
// until the store is destroyed.
class CRecPartLabels {
public:
    CRecPartLabels() noexcept = default;
    CRecPartLabels(const CRecPartLabels&) = delete;
    CRecPartLabels& operator=(const CRecPartLabels&) = delete;
    ~CRecPartLabels();

    // A zero-terminated copy of at most 255 units of text (stopping at a
    // zero); the empty text for none or when memory runs out.
    const char16_t* Store(const char16_t* text, uint32_t length) noexcept;

private:
    struct SBlock;
    SBlock* m_blocks = nullptr;
};

// The next candidate id of the process (atomic; shared by all analyzers).
uint32_t NextRecPartId() noexcept;
// Copies at most 255 units of text (stopping at a zero) into the store and
// makes it the label.
void SetRecPartLabel(CRecPartLabels& labels, CRecPart& part, const char16_t* text, uint32_t length) noexcept;

// Counts an analysis loop's work in batches, so that a loop over millions
// of items takes the progress lock once a batch instead of twice an item.
class CProgressBatch {
public:
    CProgressBatch(IRProgressSimple* progress, int64_t unit) noexcept : m_progress(progress), m_unit(unit) {}
    CProgressBatch(const CProgressBatch&) = delete;
    CProgressBatch& operator=(const CProgressBatch&) = delete;
    ~CProgressBatch() { Flush(); }

    // One item done; false once the run is cancelled (asked once a batch).
    bool Step() noexcept { return ++m_pending < kBatch || Flush(); }
    // Reports the items counted so far; false when the run is cancelled.
    bool Flush() noexcept
    {
        if (m_pending != 0 && m_unit != 0) m_progress->AddDone(m_unit * m_pending);
        m_pending = 0;
        return !m_progress->IsCanceled();
    }

private:
    static constexpr int64_t kBatch = 1024;
    IRProgressSimple* m_progress;
    int64_t m_unit;
    int64_t m_pending = 0;
};

struct SExistingPart {
    uint32_t objectIndex = 0;
    uint8_t wholeObject = 0;
    uint8_t hasFileSystem = 0;
    int64_t start = 0;
    int64_t size = 0;
    uint32_t matchedId = 0;
    uint32_t matchedBoot = 0;
    uint32_t matchedDir = 0;
    int64_t matchedSize = 0;
};

// The partitions a drive already has, sorted by start (equal starts keep
// their insertion order); read and written only under the lock.
struct SExistingPartList {
    CADynArray<SExistingPart> parts;
    SpinLockWord lock{0};

    // Inserts after every entry whose start is at or below the entry's.
    bool Insert(const SExistingPart& part) noexcept;
};

class CRFsAnalyzer {
public:
    // source: the drive scanner's scan items (its queries reach the drive's
    // IRIO, infos and drive array); owner: the handler whose AfterRecognize
    // names a published object (may be null); value: the plug-in's name.
    CRFsAnalyzer(IRScanItems* source, CRFsHandler* owner, const char16_t* value) noexcept
        : m_source(source), m_owner(owner), m_value(value)
    {
    }
    CRFsAnalyzer(const CRFsAnalyzer&) = delete;
    CRFsAnalyzer& operator=(const CRFsAnalyzer&) = delete;

    virtual const char16_t* Get() noexcept { return m_value; }
    virtual bool Run(uint32_t request, IRProgressSimple* progress, SExistingPartList* parts) noexcept = 0;
    // A blank candidate published as an object (not added anywhere), or null.
    virtual IRInterface* CreateEmptyPart() noexcept = 0;
    virtual uint32_t CandidateCount() noexcept = 0;
    virtual bool GetCandidate(uint32_t index, CRecPart& out) noexcept = 0;
    virtual bool SelectCandidate(uint32_t index) noexcept = 0;
    // Bit 0 also frees the object.
    virtual void Destroy(uint32_t flags) noexcept
    {
        if ((flags & 1) != 0)
            delete this;
        else
            this->~CRFsAnalyzer();
    }

    IRScanItems* Source() const noexcept { return m_source; }
    // The source's group of the id as the class the id's groups are made
    // of; null without a source or such a group.
    template <class Group>
    Group* SourceGroup(uint32_t id) noexcept
    {
        CScanGroupInt* group = m_source != nullptr ? m_source->FindGroup(id) : nullptr;
        return group != nullptr && group->GetId() == id ? static_cast<Group*>(group) : nullptr;
    }
    CRFsHandler* Owner() const noexcept { return m_owner; }

    virtual ~CRFsAnalyzer() = default;

protected:
    // The drive's size (0 without its IRIO).
    int64_t DriveSize() noexcept;
    // Reads up to size bytes of the drive at position; the count read (0
    // without the drive's IRIO).
    uint32_t ReadDrive(int64_t position, void* out, uint32_t size) noexcept;
    // Publishes one candidate (full: the whole record, its CRecPart first):
    // a partition object over the drive named "Recognized<n>" with the
    // candidate's infos and the file system's own. Null when the drive has
    // no infos or array index.
    IRInterface* CreateRecPartObject(const CRecPart& part, const void* full) noexcept;
    virtual bool WriteFullParams(const void* full, IRInfosRW* infos) noexcept = 0;
    // Stage 5 over count records of the given size; false without the
    // drive array.
    bool PublishAll(uint32_t request, const uint8_t* records, uint32_t count, uint32_t size) noexcept;

private:
    IRScanItems* m_source;
    CRFsHandler* m_owner;
    const char16_t* m_value;
};

// The rank an existing partition's match is decided by.
inline uint32_t EvidenceRank(uint32_t boot, uint32_t dir) noexcept
{
    return 2 * (dir != 0 ? 1u : 0u) + (boot != 0 ? 1u : 0u);
}

// Runs stage 3 over the list: openOne reads the partition at an entry (its
// infos and start) into a temporary candidate, same tells whether own
// candidate i is that volume. Shared by every CTFsAnalyzer.
struct SStage3Hooks {
    void* context;
    uint32_t count;
    bool (*readExisting)(void* context, IRInfos* infos, int64_t start) noexcept;
    bool (*same)(void* context, uint32_t index) noexcept;
    const CRecPart* (*candidate)(void* context, uint32_t index) noexcept;
};
bool MatchExistingParts(IRScanItems* source, SExistingPartList* parts, const SStage3Hooks& hooks) noexcept;
// Stage 4 for one candidate: the match it gets from the list.
int32_t AssignMatch(const CRecPart& part, SExistingPartList* parts) noexcept;

// T begins with a CRecPart (its first member `rec`). Derived classes give
// stages 1 and 2 and the file system's hooks.
template <class T>
class CTFsAnalyzer : public CRFsAnalyzer {
public:
    using CRFsAnalyzer::CRFsAnalyzer;

    bool Run(uint32_t request, IRProgressSimple* progress, SExistingPartList* parts) noexcept override
    {
        switch (request & 0xFF) {
        case 1:
            return Estimate(progress);
        case 2:
            return Analyse(request, progress);
        case 3:
            return MatchStage(parts);
        case 4:
            for (T& candidate : m_candidates) candidate.rec.match = AssignMatch(candidate.rec, parts);
            return true;
        case 5: {
            const bool done = PublishAll(request, reinterpret_cast<const uint8_t*>(m_candidates.begin()),
                                         m_candidates.Count(), sizeof(T));
            if (done) m_candidates.RemoveAll();
            return done;
        }
        default:
            return false;
        }
    }
    IRInterface* CreateEmptyPart() noexcept override
    {
        T blank{};
        MakeBlank(blank);
        blank.rec.id = NextRecPartId();
        blank.rec.match = kMatchNone;
        return CreateRecPartObject(blank.rec, &blank);
    }
    uint32_t CandidateCount() noexcept override { return m_candidates.Count(); }
    bool GetCandidate(uint32_t index, CRecPart& out) noexcept override
    {
        if (index >= m_candidates.Count()) return false;
        out = m_candidates[index].rec;
        return true;
    }
    bool SelectCandidate(uint32_t index) noexcept override
    {
        if (index >= m_candidates.Count()) return false;
        if (m_candidates[index].rec.match == kMatchNone) m_candidates[index].rec.match = kMatchSelected;
        return true;
    }

    CADynArray<T>& Candidates() noexcept { return m_candidates; }
    CRecPartLabels& Labels() noexcept { return m_labels; }
    int64_t EvidenceLimit() const noexcept { return m_evidenceLimit; }
    void SetEvidenceLimit(int64_t limit) noexcept { m_evidenceLimit = limit; }

protected:
    virtual bool Estimate(IRProgressSimple* progress) noexcept = 0;
    virtual bool Analyse(uint32_t request, IRProgressSimple* progress) noexcept = 0;
    // The temporary candidate of an existing partition at start; false to
    // skip the entry.
    virtual bool ReadExisting(IRInfos* infos, int64_t start, T& out) noexcept = 0;
    virtual bool SameVolume(const T& own, const T& existing) noexcept = 0;
    virtual bool WriteParams(const T& part, IRInfosRW* infos) noexcept = 0;
    virtual void MakeBlank(T& part) noexcept = 0;

    CADynArray<T> m_candidates;
    CRecPartLabels m_labels;
    int64_t m_evidenceLimit = -1;

private:
    struct Stage3Context {
        CTFsAnalyzer* self;
        T temporary;
    };
    bool WriteFullParams(const void* full, IRInfosRW* infos) noexcept override
    {
        return WriteParams(*static_cast<const T*>(full), infos);
    }

    bool MatchStage(SExistingPartList* parts) noexcept
    {
        auto* context = new (std::nothrow) Stage3Context{this, T{}};
        if (context == nullptr) return false;
        SStage3Hooks hooks{context, m_candidates.Count(),
                           [](void* c, IRInfos* infos, int64_t start) noexcept {
                               auto* ctx = static_cast<Stage3Context*>(c);
                               ctx->temporary = T{};
                               return ctx->self->ReadExisting(infos, start, ctx->temporary);
                           },
                           [](void* c, uint32_t i) noexcept {
                               auto* ctx = static_cast<Stage3Context*>(c);
                               return ctx->self->SameVolume(ctx->self->m_candidates[i], ctx->temporary);
                           },
                           [](void* c, uint32_t i) noexcept -> const CRecPart* {
                               return &static_cast<Stage3Context*>(c)->self->m_candidates[i].rec;
                           }};
        const bool done = MatchExistingParts(Source(), parts, hooks);
        delete context;
        return done;
    }
};
