#include "engine/scan/drive_recognize.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "engine/drives/drive_array.h"
#include "engine/drives/drive_relations.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/objects/interface_ids.h"
#include "engine/runtime/cond_var.h"
#include "engine/runtime/thread.h"
#include "engine/scan/jobs.h"
#include "engine/scan/subj_database.h"

namespace {

constexpr uint32_t kPollMs = 250;

template <class T>
T* QueryPart(IRInterface* object, InterfaceId id) noexcept
{
    return object != nullptr ? static_cast<T*>(object->QueryInterface(id)) : nullptr;
}

bool HasInfoId(IRInfos* infos, InfoId id) noexcept { return infos->GetInfoSize(id) != 0xFFFFFFFF; }

bool MadeByAnalysis(IRInfos* infos) noexcept
{
    return HasInfoId(infos, DI_RECOGNIZED) || HasInfoId(infos, DI_REC_PART_UID);
}

// Shared by Analyse and its analyzer threads; the last reference frees it.
struct CRAnalyzeRun {
    uint32_t request;
    IRProgressSimple* progress;
    SExistingPartList* parts;
    CACondVar condition;
    int32_t pending;
    std::atomic<int32_t> references{1};

    bool Cancelled() const noexcept { return progress->IsCanceled(); }
    void AddRef() noexcept { references.fetch_add(1); }
    void Release() noexcept
    {
        if (references.fetch_sub(1) == 1) delete this;
    }
    void Finished() noexcept
    {
        condition.Lock();
        --pending;
        condition.Unlock();
        condition.Notify(true);
    }
};

struct SAnalyzerThread {
    CRAnalyzeRun* run;
    CRFsAnalyzer* analyzer;
};

unsigned AnalyzerThread(void* argument)
{
    auto* self = static_cast<SAnalyzerThread*>(argument);
    CRAnalyzeRun* run = self->run;
    run->AddRef();
    if (!run->Cancelled()) {
        self->analyzer->Run(run->request | 2, run->progress, run->parts);
        if (!run->Cancelled()) self->analyzer->Run(run->request | 3, run->progress, run->parts);
    }
    run->Finished();
    run->Release();
    delete self;
    return 0;
}

struct SVisit {
    IRDriveArray* array;
    SExistingPartList* parts;
    CADynArray<uint32_t> visited;

    bool Seen(uint32_t index) const noexcept
    {
        for (uint32_t v : visited)
            if (v == index) return true;
        return false;
    }
    void Visit(uint32_t index, const int64_t* parentStart, uint32_t depth) noexcept;
};

void SVisit::Visit(uint32_t index, const int64_t* parentStart, uint32_t depth) noexcept
{
    // The array's relations form a tree; the depth bound keeps a damaged one finite.
    if (index == 0xFFFFFFFF || Seen(index) || depth > 64) return;
    if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(index), IID_IRInfos)));
    if (!infos || !visited.Append(index)) return;
    if (MadeByAnalysis(infos.get())) return;
    SExistingPart entry;
    entry.objectIndex = index;
    uint32_t objectType = 0xFFFFFFFF;
    if (QueryInfoDword(infos.get(), DI_OBJ_TYPE, objectType))
        entry.wholeObject = objectType == 0 || objectType == 1 || objectType == 16 ? 1 : 0;
    uint32_t fsType = 0;
    entry.hasFileSystem = QueryInfoDword(infos.get(), DI_FS_TYPE, fsType) && fsType != 0 ? 1 : 0;
    uint64_t size = 0;
    entry.size = QueryInfoQword(infos.get(), DI_SIZE, size) ? int64_t(size) : 0;
    if (parentStart != nullptr) {
        uint64_t offset = 0;
        if (!QueryInfoQword(infos.get(), DI_PART_PAR_OFS, offset)) return;
        entry.start = int64_t(offset + uint64_t(*parentStart));
    }
    CADynArray<uint32_t> equals;
    ReadInfoIndexList(infos.get(), DI_EQUALS, equals);
    for (uint32_t e : equals)
        if (!Seen(e)) visited.Append(e);
    CADynArray<uint32_t> children;
    ReadInfoIndexList(infos.get(), DI_CHILDREN, children);
    for (uint32_t child : children) Visit(child, &entry.start, depth + 1);
    parts->Insert(entry);
}

}  // namespace

void CollectExistingParts(IRInfos* infos, SExistingPartList& parts) noexcept
{
    parts.parts.RemoveAll();
    if (infos == nullptr) return;
    uint32_t index = 0xFFFFFFFF;
    if (!QueryInfoDword(infos, DI_ARR_IDX, index) || index == 0xFFFFFFFF) return;
    if_ptr<IRDriveArray> array(QueryPart<IRDriveArray>(infos, IID_IRDriveArray));
    if (!array) return;
    SVisit visit{array.get(), &parts, {}};
    visit.Visit(index, nullptr, 0);
}

uint32_t ScoreCandidate(const CRecPart& part) noexcept
{
    const uint32_t a = part.bootEvidence;
    const uint32_t b = part.dirEvidence;
    const int64_t q = part.sizeEstimate;
    const uint32_t t = part.type & 0xFFF;
    if (a == 0 && b == 0) return 0;
    if (t == 0x10 || (t >= 0x20 && t <= 0x24)) {
        const uint32_t s = a + b;
        return a != 0 && b != 0 ? s + s / 2 : s;
    }
    if ((t >= 0x30 && t <= 0x32) || t == 0x40 || t == 0x41) {
        if (a <= 1) return a;
        if (a == 2) return 2 + b / 30;
        return a + b / 10;
    }
    if (t >= 0x50 && t <= 0x52) {
        if (a <= 1 || q <= 0) return a;
        return a + uint32_t(q / 1623600);
    }
    return (a != 0 ? 1u : 0u) + (b != 0 ? 1u : 0u);
}

uint64_t SelectBestCandidates(int64_t gapStart, int64_t gapLength, const CRecPart* candidates, uint32_t count,
                              CADynArray<uint32_t>& ids) noexcept
{
    ids.RemoveAll();
    // The choice from a position g depends on g alone, the gap's end being
    // fixed: the eligible candidates from the first that starts at g or
    // later are tried in start order; the first must end inside the gap and
    // its end bounds the rest (the scan stops at the first that ends beyond
    // it); each scores its own score plus the best from its end, and the
    // first of the highest totals wins. The best from every position a
    // candidate can lead to is worked out once, from the last position back,
    // so no recursion follows a long chain of candidates and no position is
    // scored again for every way of reaching it.
    //
    // The candidates tried from g are the eligible ones of one run of
    // indexes, from the first eligible one at or after g up to the next one
    // that ends later than it, and what each of them offers (its score plus
    // the best from its end) does not depend on g. So the runs are found
    // once (the next later end of every candidate, from the right with a
    // stack) and the best of a run is asked of a tree of maxima over the
    // candidates, each entered as soon as the best from its end is known:
    // nested candidates (a long one before many short ones it holds, at
    // every start) then cost a logarithm each instead of a pass over all
    // the candidates they hold. Only the candidates that start inside the
    // gap can be chosen, so the rest is not looked at.
    const int64_t gapEnd = gapStart + gapLength;
    const auto byStart = [](const CRecPart& c, int64_t p) noexcept { return c.start < p; };
    const CRecPart* const first = std::lower_bound(candidates, candidates + count, gapStart, byStart);
    const uint32_t n = uint32_t(std::lower_bound(first, candidates + count, gapEnd, byStart) - first);
    const auto usable = [](const CRecPart& c) noexcept {
        // A hostile size estimate must not wrap the end around.
        return c.sizeEstimate > 0 && c.dirEvidence != 0 && c.match == kMatchNone &&
               c.sizeEstimate <= INT64_MAX - c.start;
    };
    const auto endOf = [first](uint32_t i) noexcept { return first[i].start + first[i].sizeEstimate; };
    struct SBest {
        int64_t position;
        uint64_t score;
        int64_t choice;  // candidate index (from `first`), -1 for none
    };
    CADynArray<SBest> best;
    if (!best.Append(SBest{gapStart, 0, -1})) return 0;
    for (uint32_t i = 0; i < n; ++i)
        if (usable(first[i]) && endOf(i) <= gapEnd && !best.Append(SBest{endOf(i), 0, -1})) return 0;
    SBest* const positions = best.begin();
    SBest* last = positions + best.Count();
    std::sort(positions, last, [](const SBest& a, const SBest& b) { return a.position < b.position; });
    last = std::unique(positions, last, [](const SBest& a, const SBest& b) { return a.position == b.position; });
    const auto bestAt = [&](int64_t position) noexcept {
        return std::lower_bound(positions, last, position, [](const SBest& a, int64_t p) { return a.position < p; });
    };

    // For every index: the first eligible candidate at it or after it, and
    // for an eligible one the next eligible one that ends later (n for
    // none).
    CADynArray<uint32_t> firstUsable;
    CADynArray<uint32_t> nextLater;
    CADynArray<uint32_t> stack;
    if (n == UINT32_MAX || !firstUsable.MakeRoom(0, n + 1) || !nextLater.MakeRoom(0, n)) return 0;
    firstUsable[n] = n;
    for (uint32_t i = n; i > 0; --i) {
        const uint32_t k = i - 1;
        firstUsable[k] = usable(first[k]) ? k : firstUsable[k + 1];
        if (!usable(first[k])) continue;
        while (stack.Count() != 0 && endOf(stack[stack.Count() - 1]) <= endOf(k))
            stack.RemoveItems(stack.Count() - 1, 1);
        nextLater[k] = stack.Count() != 0 ? stack[stack.Count() - 1] : n;
        if (!stack.Append(k)) return 0;
    }

    // The tree of maxima: leaf i holds what candidate i offers once entered
    // (index kNone until then, and for a candidate that is never tried);
    // the higher total wins, the lower index on equal totals.
    struct SOffer {
        uint64_t total;
        uint32_t index;
    };
    constexpr uint32_t kNone = 0xFFFFFFFFu;
    const auto better = [](const SOffer& a, const SOffer& b) noexcept {
        if (a.index == kNone || b.index == kNone) return a.index != kNone ? a : b;
        return a.total > b.total || (a.total == b.total && a.index < b.index) ? a : b;
    };
    uint64_t leafCount = 1;
    while (leafCount < n) leafCount *= 2;
    if (2 * leafCount > UINT32_MAX) return 0;
    const uint32_t leaves = uint32_t(leafCount);
    CADynArray<SOffer> tree;
    if (!tree.MakeRoom(0, 2 * leaves)) return 0;
    for (SOffer& node : tree) node = SOffer{0, kNone};
    const auto enter = [&](uint32_t i, uint64_t total) noexcept {
        uint32_t at = leaves + i;
        tree[at] = SOffer{total, i};
        for (at /= 2; at >= 1; at /= 2) tree[at] = better(tree[2 * at], tree[2 * at + 1]);
    };
    const auto bestOf = [&](uint32_t from, uint32_t to) noexcept {
        SOffer found{0, kNone};
        for (uint32_t l = from + leaves, r = to + leaves; l < r; l /= 2, r /= 2) {
            if ((l & 1) != 0) found = better(found, tree[l++]);
            if ((r & 1) != 0) found = better(found, tree[--r]);
        }
        return found;
    };

    uint32_t entered = n;  // candidates from here on are in the tree
    for (SBest* at = last; at != positions;) {
        --at;
        const int64_t g = at->position;
        // Every candidate that starts at g or later ends beyond g, where
        // the best is known by now.
        while (entered > 0 && first[entered - 1].start >= g) {
            --entered;
            if (!usable(first[entered]) || endOf(entered) > gapEnd) continue;
            const SBest* next = bestAt(endOf(entered));
            const uint64_t onward = next != last && next->position == endOf(entered) ? next->score : 0;
            enter(entered, onward + ScoreCandidate(first[entered]));
        }
        const uint32_t from = firstUsable[uint32_t(std::lower_bound(first, first + n, g, byStart) - first)];
        if (from == n || endOf(from) > gapEnd) continue;
        const SOffer found = bestOf(from, nextLater[from]);
        if (found.index != kNone && found.total > 0) {
            at->score = found.total;
            at->choice = int64_t(found.index);
        }
    }
    const SBest* from = bestAt(gapStart);
    const uint64_t score = from != last ? from->score : 0;
    while (from != last && from->choice >= 0) {
        const CRecPart& c = first[from->choice];
        ids.Append(c.id);
        from = bestAt(c.start + c.sizeEstimate);
    }
    return score;
}

CRDriveRecognize::CRDriveRecognize() noexcept
{
    CTSubjDatabaseImp<CRAnalyzeHandler>& handlers = GetAnalyzeHandlerDatabase();
    for (uint32_t h = 0; h < handlers.GetCount(); ++h) {
        CRAnalyzeHandler* handler = handlers.Get(h);
        CRFsAnalyzer* analyzer = handler != nullptr ? handler->CreateAnalyzer(PartOf<IRScanItemsInt>()) : nullptr;
        if (analyzer != nullptr && !m_analyzers.Append(analyzer)) analyzer->Destroy(1);
    }
    m_relations = new (std::nothrow) CSGFilesRecParts;
    if (m_relations != nullptr && !AddGroup(m_relations)) {
        delete m_relations;
        m_relations = nullptr;
    }
}

CRDriveRecognize::~CRDriveRecognize()
{
    ScannerLock().Wait(kJobWaitForever);
    for (uint32_t i = 0; i < GetGroupCount(); ++i) GetGroup(i)->Clear();
    ForgetGroups();
    for (CRFsAnalyzer* analyzer : m_analyzers) analyzer->Destroy(1);
    m_analyzers.RemoveAll();
    delete m_relations;
    m_relations = nullptr;
    ScannerLock().Release(1);
}

IRInterface* CRDriveRecognize::CreateFsObjectByName(const char16_t* name) noexcept
{
    if (name == nullptr) return nullptr;
    for (CRFsAnalyzer* analyzer : m_analyzers) {
        const char16_t* own = analyzer->Get();
        if (own == nullptr) continue;
        uint32_t i = 0;
        while (own[i] != 0 && own[i] == name[i]) ++i;
        if (own[i] == name[i]) return analyzer->CreateEmptyPart();
    }
    return nullptr;
}

void CRDriveRecognize::RemoveItemsHeld(int64_t start, int64_t length) noexcept
{
    CRDriveScanner::RemoveItemsHeld(start, length);
    RemoveRecognizedParts();
}

void CRDriveRecognize::RemoveRecognizedParts() noexcept
{
    if_ptr<IRDriveArray> array(static_cast<IRDriveArray*>(QueryInterface(IID_IRDriveArray)));
    if_ptr<IRInfos> infos(static_cast<IRInfos*>(QueryInterface(IID_IRInfos)));
    if (!array || !infos) return;
    CADynArray<uint32_t> children;
    ReadInfoIndexList(infos.get(), DI_CHILDREN, children);
    for (uint32_t child : children) {
        if_ptr<IRInfos> childInfos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(child), IID_IRInfos)));
        if (childInfos && MadeByAnalysis(childInfos.get())) array->SetDrive(nullptr, int32_t(child), nullptr);
    }
}

void CRDriveRecognize::SelectCandidates(SExistingPartList& parts) noexcept
{
    // Every analyzer's candidates by start, those of one start in the order
    // the analyzers give them: a stable sort, not one insertion each.
    CADynArray<CRecPart> all;
    for (CRFsAnalyzer* analyzer : m_analyzers) {
        for (uint32_t i = 0; i < analyzer->CandidateCount(); ++i) {
            CRecPart part;
            if (analyzer->GetCandidate(i, part)) all.Append(part);
        }
    }
    std::stable_sort(all.begin(), all.begin() + all.Count(),
                     [](const CRecPart& a, const CRecPart& b) { return a.start < b.start; });
    CADynArray<uint32_t> kept;
    CADynArray<uint32_t> ids;
    int64_t p = 0;
    for (uint32_t i = 0;; ++i) {
        uint32_t n;
        SExistingPart e;
        SExistingPart f;
        {
            ScopedSpinLock lock(&parts.lock);
            n = parts.parts.Count();
            if (i < n) e = parts.parts[i];
            if (n > 0) f = parts.parts[0];
        }
        if (i > n) break;
        int64_t gapEnd;
        if (i < n) {
            if (e.hasFileSystem == 0) continue;
            gapEnd = e.start;
        } else {
            if (n == 0 || (f.hasFileSystem != 0 && f.wholeObject == 0)) break;
            gapEnd = f.size;
        }
        if (gapEnd > p) {
            SelectBestCandidates(p, gapEnd - p, all.begin(), all.Count(), ids);
            for (uint32_t id : ids) kept.Append(id);
            if (i < n) p = e.start + e.size;
        }
        if (i == n) break;
    }
    // The kept ids as a sorted set, looked up once per candidate.
    uint32_t* const keptBegin = kept.begin();
    std::sort(keptBegin, keptBegin + kept.Count());
    uint32_t* const keptEnd = std::unique(keptBegin, keptBegin + kept.Count());
    for (CRFsAnalyzer* analyzer : m_analyzers) {
        for (uint32_t i = 0; i < analyzer->CandidateCount(); ++i) {
            CRecPart part;
            if (analyzer->GetCandidate(i, part) && std::binary_search(keptBegin, keptEnd, part.id))
                analyzer->SelectCandidate(i);
        }
    }
}

bool CRDriveRecognize::Analyse(uint32_t request) noexcept
{
    const uint32_t r = request & 0xFF00;
    ScannerLock().Wait(kJobWaitForever);
    IRProgressSimple* progress = Progress();
    // A cancel asked for before the run still counts for it.
    const bool cancelledBefore = CancelRequested() || progress->IsCanceled();
    progress->Start(kOpCodeFindParts, 0);
    if (cancelledBefore) progress->Cancel();
    RemoveRecognizedParts();
    if (m_relations != nullptr) m_relations->Clear();
    if_ptr<IRInfos> infos(static_cast<IRInfos*>(QueryInterface(IID_IRInfos)));
    auto* parts = new (std::nothrow) SExistingPartList;
    if (parts == nullptr) {
        ScannerLock().Release(1);
        return false;
    }
    CollectExistingParts(infos.get(), *parts);
    for (CRFsAnalyzer* analyzer : m_analyzers) analyzer->Run(r | 1, progress, parts);

    auto* run = new (std::nothrow) CRAnalyzeRun;
    if (run == nullptr) {
        delete parts;
        ScannerLock().Release(1);
        return false;
    }
    run->request = r;
    run->progress = progress;
    run->parts = parts;
    run->pending = int32_t(m_analyzers.Count());
    for (CRFsAnalyzer* analyzer : m_analyzers) {
        auto* argument = new (std::nothrow) SAnalyzerThread{run, analyzer};
        CAThread thread;
        if (argument == nullptr || !thread.Start(&AnalyzerThread, argument)) {
            delete argument;
            run->condition.Lock();
            --run->pending;
            run->condition.Unlock();
        }
    }
    run->condition.Lock();
    while (run->pending > 0) run->condition.Wait(kPollMs);
    run->condition.Unlock();
    run->Release();

    const auto cancelled = [progress]() noexcept { return progress->IsCanceled(); };
    if (!cancelled())
        for (CRFsAnalyzer* analyzer : m_analyzers) analyzer->Run(r | 4, progress, parts);
    if (!cancelled() && (r & kAnalyseSelected) != 0) SelectCandidates(*parts);
    for (CRFsAnalyzer* analyzer : m_analyzers) {
        if (cancelled()) break;
        analyzer->Run(r | 5, progress, parts);
    }
    const bool wasCancelled = cancelled();
    if (wasCancelled) RemoveRecognizedParts();
    progress->SetState(wasCancelled ? kStatusScanCancelled : 0);
    delete parts;
    ScannerLock().Release(1);
    return true;
}

IRInterface* CreateDriveRecognize(void*) noexcept
{
    auto* scanner = new (std::nothrow) CRDriveRecognize;
    return scanner != nullptr ? static_cast<IRObj*>(scanner) : nullptr;
}
