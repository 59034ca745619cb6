/*
 * Turns the MFT runs, index blocks and boot sectors found by a scan into a list of NTFS volume
 * candidates. Analyse drives the work: it gathers the item groups into one SState, lets runs vote
 * for a volume start and cluster size, merges boot sectors in, drops unconfirmed candidates and
 * fills in missing positions and labels. The steps also communicate through the relation group,
 * which records the candidate a run was given to, so later steps can skip or restrict that run.
 * Order matters: BuildCopies must precede passes 1 and 2, and boot items are filtered against
 * m_evidenceLimit, which the run passes raise first.
 */
#include "engine/ntfs/ntfs_analyzer.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "engine/ntfs/ntfs_scan_items.h"
#include "engine/runtime/checked_math.h"
#include "engine/runtime/log_format.h"
#include "engine/scan/analyzer_votes.h"
#include "engine/scan/file_part_relations.h"
#include "engine/scan/file_type_array.h"
#include "engine/scan/plugin_contracts.h"
#include "engine/scan/scan_interfaces.h"

namespace {

// Estimate announces a run at 120 units, which covers its two visits at kProgressRun each, in pass
// 1 and in pass 2. A boot item is charged once, in the addBoots loop of Analyse.
constexpr uint32_t kProgressRunStage1 = 120;
constexpr uint32_t kProgressRun = 60;
constexpr uint32_t kProgressBoot = 25;

// A run without a stored record size counts as having 1024-byte records, which also keeps the
// divisions by this value from dividing by zero.
uint32_t RecordSizeOf(const SSENtfsFiles& run) noexcept { return run.recordSize != 0 ? run.recordSize : 1024; }
// A partial record at the end is not counted: 2500 bytes of 1024-byte records give 2.
uint32_t RecordCount(const SSENtfsFiles& run) noexcept { return run.size / RecordSizeOf(run); }

// Ranks more equal hashes first, then the larger container. BuildCopies keeps its lists in this
// order, so other code can read element 0 as the best copy.
bool CopyOrderBefore(const SNtfsRunCopy& a, const SNtfsRunCopy& b) noexcept
{
    if (a.equalHashes != b.equalHashes) return a.equalHashes > b.equalHashes;
    return a.containerRecords > b.containerRecords;
}

}  // namespace

void AddMftPosition(CNtfsRecPart& part, int64_t position) noexcept
{
    int64_t& a = part.params.mftPosition;
    int64_t& b = part.params.mftMirrorPosition;
    // Negative values mean "unknown" and known positions are not stored twice, so repeated merges
    // of the same run leave the pair unchanged.
    if (position < 0 || position == a || position == b) return;
    if (a < 0)
        a = position;
    else
        b = position;
    // Restores ascending order, with an empty slot sorting first. From (-1, -1), adding 5000 gives
    // (-1, 5000), adding 3000 gives (3000, 5000), and adding 9000 then gives (3000, 9000).
    if (a > b) std::swap(a, b);
}

bool MergeNtfsCandidate(CNtfsRecPart& own, const CNtfsRecPart& part) noexcept
{
    if (own.params.clusterSize != part.params.clusterSize || own.rec.start != part.rec.start) return false;
    // Evidence adds up and the larger size estimate wins, while own keeps its id, its label and
    // its remaining parameters. The cluster size and start never change here, so a merge cannot
    // make two listed candidates equal.
    own.rec.bootEvidence += part.rec.bootEvidence;
    own.rec.dirEvidence += part.rec.dirEvidence;
    if (part.rec.sizeEstimate > own.rec.sizeEstimate) own.rec.sizeEstimate = part.rec.sizeEstimate;
    AddMftPosition(own, part.params.mftPosition);
    AddMftPosition(own, part.params.mftMirrorPosition);
    return true;
}

bool IsGoodRunCopy(const SNtfsRunCopy& c) noexcept
{
    // Seven eighths equal hashes suffice alone; three quarters need three quarters of the index
    // allocations to agree as well. With 16 records, 14 equal hashes pass, while 12 pass only if,
    // say, 3 of 4 allocations agree. A run without index allocations meets the second condition
    // trivially (0 >= 0). The 64-bit products cannot overflow.
    return uint64_t(c.equalHashes) * 8 >= uint64_t(c.records) * 7 ||
           (uint64_t(c.equalHashes) * 4 >= uint64_t(c.records) * 3 &&
            uint64_t(c.agreeingIndexAllocs) * 4 >= uint64_t(c.indexAllocs) * 3);
}

namespace {

struct SMftImage {
    uint32_t mftLcn;
    uint32_t mirrorLcn;
    bool operator==(const SMftImage&) const noexcept = default;
};

// The layouts (start, cluster size) under which an MFT run lies where the
// $MFT or $MFTMirr data of a surviving record 0 and 1 begins. The run's
// records are taken to follow each other from record 0 on, so the $MFT
// would begin firstNumber records before the run; a run that itself starts
// at record 0 may also be the mirror.
void VoteMftLayouts(const SSENtfsFiles& run, uint32_t recordSize, const std::vector<SMftImage>& images,
                    CVoteMap& votes) noexcept
{
    int64_t back;
    // A run with no known first number, or whose record 0 would fall before the drive, gives no
    // layout at all.
    if (run.firstNumber < 0 || __builtin_mul_overflow(run.firstNumber, int64_t(recordSize), &back) ||
        back > run.position)
        return;
    const int64_t mftAt = run.position - back;
    for (const SMftImage& image : images) {
        for (uint32_t c = 512; c <= 65536; c *= 2) {
            // With 1024-byte records, a run at 1474560 starting at record 16 puts the $MFT at
            // 1458176. For an MFT LCN of 100 and 4096-byte clusters the volume then starts at
            // 1458176 - 409600 = 1048576. Other cluster sizes vote for other starts, and the
            // directory votes later decide between them.
            const int64_t viaMft = mftAt - int64_t(image.mftLcn) * c;
            if (viaMft >= 0) votes.Vote(viaMft, c, image.mftLcn);
            const int64_t viaMirror = run.position - int64_t(image.mirrorLcn) * c;
            if (run.firstNumber == 0 && viaMirror >= 0 && viaMirror != viaMft)
                votes.Vote(viaMirror, c, image.mirrorLcn);
        }
    }
}

// The votes the layout map holds for (position, size).
uint32_t LayoutVotes(const CVoteMap& layouts, int64_t position, uint32_t size) noexcept
{
    // Zero tells the caller that the run's position does not support this start and cluster size.
    // The search is linear, which suits the small layout maps.
    uint32_t count = 0;
    layouts.ForEach([&](const SVoteEntry& e) {
        if (e.position == position && e.size == size) count = e.count;
    });
    return count;
}

}  // namespace

// Working data of one Analyse call, created and deleted there. The group pointers are not owned
// and may be null when the scan has no such group, so methods check those they need.
struct CRNtfsAnalyzer::SState {
    uint32_t request = 0;
    CSGNtfsFiles* runs = nullptr;
    CSGNtfsDiskIdxAllocs* blocks = nullptr;
    CSGNtfsParts* boots = nullptr;
    CScanGroupFilePartRel* relations = nullptr;
    CScanGroupFileTypes* files = nullptr;
    // Index blocks of VCN 0 by directory number (group order kept within one).
    std::vector<std::pair<int64_t, int64_t>> firstBlocks;
    // Counts index blocks of every VCN, not just those in firstBlocks, and serves to size the vote
    // maps.
    uint32_t blockCount = 0;
    // First LCNs of the $MFT and $MFTMirr data as the runs that start at
    // record 0 give them, each pair once.
    std::vector<SMftImage> mftImages;
    // The run copies.
    std::vector<uint32_t> sorted;
    // copies[j] lists the runs that contain run j, best first by CopyOrderBefore. It stays empty
    // in the boot variant, which is why withCopies must be checked before indexing it.
    std::vector<std::vector<SNtfsRunCopy>> copies;  // per run index
    bool withCopies = false;

    const SSENtfsFiles& Run(uint32_t i) const noexcept { return *runs->WriterItem(i); }
    int32_t Relation(uint32_t run) noexcept
    {
        return relations != nullptr ? relations->GetItemRelation(kNtfsFilesGroupId, run) : kNoRelation;
    }
    void SetRelation(uint32_t run, int32_t value) noexcept
    {
        if (relations != nullptr) relations->SetItemRelation(kNtfsFilesGroupId, run, value);
    }
    // Positions of the first index blocks of the directory.
    std::pair<size_t, size_t> BlocksOf(int64_t directory) const noexcept
    {
        // Binary search needs firstBlocks sorted by directory, which Analyse ensures before any
        // caller runs. The result is a half-open index range, with both ends equal when the
        // directory has no known first block.
        const auto lo = std::lower_bound(firstBlocks.begin(), firstBlocks.end(), directory,
                                         [](const std::pair<int64_t, int64_t>& e, int64_t d) { return e.first < d; });
        auto hi = lo;
        while (hi != firstBlocks.end() && hi->first == directory) ++hi;
        return {size_t(lo - firstBlocks.begin()), size_t(hi - firstBlocks.begin())};
    }
    void BuildCopies() noexcept;
};

// Compares each possible container run with the runs whose record numbers lie inside its own, and
// stores a relation when enough record hashes or index allocations match. Runs without a first
// number are left out because their records cannot be lined up.
void CRNtfsAnalyzer::SState::BuildCopies() noexcept
{
    const uint32_t count = runs->GetCount();
    copies.assign(count, {});
    sorted.clear();
    for (uint32_t i = 0; i < count; ++i)
        if (Run(i).firstNumber >= 0) sorted.push_back(i);
    // By first number, larger runs first; equal ones in group order.
    std::stable_sort(sorted.begin(), sorted.end(), [this](uint32_t a, uint32_t b) {
        const SSENtfsFiles& ra = Run(a);
        const SSENtfsFiles& rb = Run(b);
        // Among runs with the same first number the larger comes first, so a container always
        // precedes the runs it can hold and the inner loop need only look forward.
        return ra.firstNumber != rb.firstNumber ? ra.firstNumber < rb.firstNumber : ra.size > rb.size;
    });
    withCopies = true;
    for (size_t b = 0; b + 1 < sorted.size(); ++b) {
        const uint32_t i = sorted[b];
        const SSENtfsFiles& ri = Run(i);
        if (ri.HashCount() == 0) continue;
        if (!copies[i].empty() && copies[i][0].equalHashes >= RecordCount(ri)) continue;  // its best copy is perfect
        const uint32_t s = RecordSizeOf(ri);
        const int64_t iEnd = ri.firstNumber + int64_t(ri.size / s);
        for (size_t p = b + 1; p < sorted.size(); ++p) {
            const uint32_t j = sorted[p];
            const SSENtfsFiles& rj = Run(j);
            if (rj.HashCount() == 0 || rj.recordSize != ri.recordSize) continue;
            // Runs are ordered by first number, so once one begins past the container's end no
            // later one can fit. One that merely sticks out at the end is skipped, since a shorter
            // one may follow.
            if (iEnd < rj.firstNumber) break;
            if (rj.firstNumber + int64_t(rj.size / s) > iEnd) continue;
            // The offset lines up equal record numbers. If the container holds records 100 to 199
            // and the other run 150 to 189, the offset is 50 and hash t of the inner run is
            // compared with hash 50 + t of the container.
            const int64_t offset = rj.firstNumber - ri.firstNumber;
            const uint32_t jRecords = RecordCount(rj);
            uint32_t k = 0;
            for (uint32_t t = 0; t < jRecords && uint64_t(offset) + t < ri.HashCount() && t < rj.HashCount(); ++t)
                if ((*ri.hashes)[uint32_t(offset) + t] == (*rj.hashes)[t]) ++k;
            if (k == 0) continue;
            uint32_t agreeing = 0;
            if (ri.IndexAllocCount() != 0 && rj.IndexAllocCount() != 0) {
                // Tallies how far the first LCNs of the same directories differ between the two
                // runs. There is room for three distinct differences; a fourth is ignored.
                struct Slot {
                    int64_t difference;
                    uint32_t count;
                } slots[3] = {};
                // The search resumes at the last match instead of the start, which relies on both
                // allocation lists being in ascending record order.
                uint32_t cursor = 0;
                for (const SNtfsIdxAllocEntry& je : *rj.indexAllocs) {
                    const int64_t record = rj.firstNumber + je.recordIndex;
                    for (uint32_t q = cursor; q < ri.IndexAllocCount(); ++q) {
                        const SNtfsIdxAllocEntry& ie = (*ri.indexAllocs)[q];
                        if (ri.firstNumber + int64_t(ie.recordIndex) != record) continue;
                        cursor = q;
                        const int64_t d = je.firstLcn - ie.firstLcn;
                        for (Slot& slot : slots) {
                            if (slot.count == 0 || slot.difference == d) {
                                slot.difference = d;
                                ++slot.count;
                                break;
                            }
                        }
                        break;
                    }
                }
                const Slot* best = &slots[0];
                // On equal counts a difference of zero wins, since unchanged LCNs are the stronger
                // sign of a copy.
                for (const Slot& slot : slots)
                    if (slot.count > best->count || (slot.count == best->count && slot.difference == 0)) best = &slot;
                // One directory with an unchanged LCN counts as agreement, but a shift must be
                // shared by at least two. A single directory moved by 500 clusters gives 0, and
                // two both moved by 500 give 2.
                agreeing = best->count != 0 && (best->difference == 0 || best->count > 1) ? best->count : 0;
            }
            // The bar is lower than in IsGoodRunCopy: half of the hashes or half of the
            // allocations is enough to be listed. Pass 2 can therefore also look at weaker copies,
            // while voting still depends on the stricter test.
            if (uint64_t(k) * 2 >= jRecords || (agreeing > 0 && uint64_t(agreeing) * 2 >= rj.IndexAllocCount())) {
                const SNtfsRunCopy copy{
                    i, RecordCount(ri), jRecords, k, ri.IndexAllocCount(), rj.IndexAllocCount(), agreeing};
                std::vector<SNtfsRunCopy>& list = copies[j];
                size_t at = 0;
                while (at < list.size() && !CopyOrderBefore(copy, list[at])) ++at;
                list.insert(list.begin() + ptrdiff_t(at), copy);
            }
            // Moving b past an adjacent full copy skips it as a container. The current container
            // stays the same because i was read before b moved, and a chain of adjacent full
            // copies is skipped one after the other.
            if (k == jRecords && p == b + 1) ++b;  // j does not serve as a container itself
        }
    }
}

int32_t CRNtfsAnalyzer::AddCandidate(const CNtfsRecPart& part) noexcept
{
    // A drive size of zero or less means the size is unknown, in which case only the lower bound
    // is checked.
    if (part.rec.start < 0 || (m_driveSize > 0 && part.rec.start >= m_driveSize)) return -1;
    // Every candidate this class adds goes through here, so a start and cluster size pair appears
    // once in the list. The returned index may therefore belong to an older candidate with a
    // different id than the part passed in.
    for (uint32_t i = 0; i < m_candidates.Count(); ++i)
        if (MergeNtfsCandidate(m_candidates[i], part)) return int32_t(i);
    return m_candidates.Append(part) ? int32_t(m_candidates.Count() - 1) : -1;
}

CNtfsRecPart CRNtfsAnalyzer::BootCandidate(uint32_t index, SState& state) noexcept
{
    CNtfsRecPart part{};
    const CSENtfsPart* boot = state.boots->WriterItem(index);
    if (boot == nullptr) return part;
    // Boot items may come from a scan file: a position before the drive or
    // one whose distance to its end passes 64 bits is dropped (start -1).
    int64_t extent = 0;
    // m_driveSize must be set before this is called, because the extent is the distance from the
    // boot sector to the drive's end.
    if (boot->position < 0 || !CheckedSub(m_driveSize, boot->position, &extent)) {
        LogFormatA(0x20, "NTFS boot item at %lld dropped\n", static_cast<long long>(boot->position));
        part.rec.start = -1;
        return part;
    }
    part.rec.bootEvidence = 1;
    part.rec.sizeEstimate = boot->params.volumeSize;
    part.rec.start = boot->position;
    part.rec.extent = extent;
    part.rec.type = kFsTypeNtfs;
    part.rec.id = NextRecPartId();
    part.rec.match = kMatchNone;
    part.params = boot->params;
    return part;
}

bool CRNtfsAnalyzer::Estimate(IRProgressSimple* progress) noexcept
{
    IRScanItems* items = Source();
    if (items == nullptr) return true;
    if (CScanGroupInt* g = items->FindGroup(kNtfsFilesGroupId))
        progress->AddTotal(int64_t(kProgressRunStage1) * g->GetCount());
    if (CScanGroupInt* g = items->FindGroup(kNtfsPartsGroupId))
        progress->AddTotal(int64_t(kProgressBoot) * g->GetCount());
    return true;
}

// Pass 0 takes the runs in group order without copy knowledge. Pass 1 lets runs vote that are not
// good copies, and pass 2 returns to the copies once candidates exist that may already own their
// containers. False means cancelled; a run that yields nothing is simply passed over.
bool CRNtfsAnalyzer::CandidatesFromMftRuns(SState& state, uint32_t pass, IRProgressSimple* progress) noexcept
{
    if (state.runs == nullptr || state.blocks == nullptr) return true;
    const uint32_t visitCount = pass == 0 ? state.runs->GetCount() : uint32_t(state.sorted.size());
    uint64_t hint = uint64_t(state.blockCount) * 7;
    // The vote map's size hint is seven per index block, held between 117 and 16384: 10 blocks
    // give 117, 1000 give 7000 and 5000 give 16384.
    hint = hint < 117 ? 117 : hint > 16384 ? 16384 : hint;
    CProgressBatch entryBatch(progress, 0);
    for (uint32_t v = 0; v < visitCount; ++v) {
        const uint32_t r = pass == 0 ? v : state.sorted[v];
        const SSENtfsFiles& run = state.Run(r);
        progress->AddDone(kProgressRun);
        if (progress->IsCanceled()) return false;
        // Raised even for runs that cast no vote, since Analyse uses it as the last position at
        // which a boot sector may still have MFT records behind it.
        if (run.position > m_evidenceLimit) m_evidenceLimit = run.position;
        if (run.firstNumber < 0) continue;
        const std::vector<SNtfsRunCopy>* copies = state.withCopies ? &state.copies[r] : nullptr;
        const bool bestGood = copies != nullptr && !copies->empty() && IsGoodRunCopy((*copies)[0]);
        // A good copy waits for pass 2, when the candidate that owns its container can be looked
        // up.
        if (pass == 1 && bestGood) continue;
        if (pass == 2) {
            if (copies == nullptr || copies->empty()) continue;
            if (state.relations != nullptr) {
                // Parallel to copies: owners[k] is the relation of the k-th container, as left by
                // pass 1 or earlier in this pass.
                std::vector<int32_t> owners;
                for (const SNtfsRunCopy& copy : *copies) owners.push_back(state.Relation(copy.container));
                std::vector<uint32_t> setA;
                std::vector<uint32_t> setW;
                const uint32_t records = RecordCount(run);
                for (const CNtfsRecPart& part : m_candidates) {
                    if (part.rec.start > run.position + int64_t(run.size) ||
                        part.rec.start + part.rec.sizeEstimate <= run.position)
                        continue;
                    for (size_t k = 0; k < copies->size(); ++k) {
                        if (owners[k] != int32_t(part.rec.id)) continue;
                        // setW collects candidates owning a container that repeats every record of
                        // this run, setA those owning one that differs somewhere. The overlap test
                        // above keeps out volumes the run does not lie in.
                        std::vector<uint32_t>& set = (*copies)[k].equalHashes < records ? setA : setW;
                        if (std::find(set.begin(), set.end(), part.rec.id) == set.end()) set.push_back(part.rec.id);
                    }
                }
                // A complete copy inside exactly one owning volume adds nothing new, so it is
                // marked as a copy and casts no votes.
                if (setW.size() == 1) {
                    state.SetRelation(r, kRelationCopy);
                    continue;
                }
                // A partial copy is given to its single owner. If it differs too much to be
                // explained by that owner it goes on to vote, and a winning vote then replaces
                // this relation.
                if (setW.empty() && setA.size() == 1) {
                    state.SetRelation(r, int32_t(setA[0]));
                    bool explained = false;
                    for (size_t k = 0; k < copies->size(); ++k) {
                        const SNtfsRunCopy& copy = (*copies)[k];
                        if (owners[k] == int32_t(setA[0]) &&
                            (uint64_t(copy.equalHashes) * 8 >= uint64_t(records) * 7 ||
                             uint64_t(copy.agreeingIndexAllocs) * 4 >= uint64_t(run.IndexAllocCount()) * 3))
                            explained = true;
                    }
                    if (explained) continue;
                }
            }
            // Weaker copies were already allowed to vote in pass 1, so letting them vote again
            // would count their evidence twice.
            if (!IsGoodRunCopy((*copies)[0])) continue;
        }
        // One directory votes equally for each cluster size and cannot decide. Such runs are left
        // to CandidatesFromMftLayout.
        if (run.IndexAllocCount() < 2) continue;
        auto* votes = new (std::nothrow) CVoteMap(uint32_t(hint));
        if (votes == nullptr) continue;
        for (const SNtfsIdxAllocEntry& entry : *run.indexAllocs) {
            if (!entryBatch.Step()) {
                delete votes;
                return false;
            }
            // Limiting the LCN to 32 bits keeps its product with the largest cluster size, 65536,
            // below 2^48.
            const int64_t lcn = int64_t(uint32_t(entry.firstLcn));
            const auto [lo, hi] = state.BlocksOf(run.firstNumber + int64_t(entry.recordIndex));
            for (size_t b = lo; b < hi; ++b) {
                const int64_t position = state.firstBlocks[b].second;
                for (uint32_t c = 512; c <= 65536; c *= 2) {
                    // Only the true cluster size makes different directories agree. LCN 1000 at
                    // 5144576 and LCN 2000 at 9240576 both give 1048576 for 4096-byte clusters,
                    // but 3096576 and 5144576 for 2048-byte ones.
                    const int64_t key = position - lcn * c;
                    if (key >= 0)  // a start before the drive takes no vote
                        votes->Vote(key, c, uint64_t(lcn));
                }
            }
        }
        const SVoteEntry* winner = nullptr;
        votes->ForEach([&winner](const SVoteEntry& e) {
            if (winner == nullptr || e.count > winner->count) winner = &e;
        });
        // Two matching votes are the minimum for a candidate. The winner points into the map, so
        // it must be used before the map is deleted.
        if (winner != nullptr && winner->count >= 2) AddRunCandidate(state, r, *winner);
        delete votes;
    }
    return true;
}

void CRNtfsAnalyzer::AddRunCandidate(SState& state, uint32_t r, const SVoteEntry& winner) noexcept
{
    const SSENtfsFiles& run = state.Run(r);
    CNtfsRecPart part{};
    part.rec.dirEvidence = winner.count;
    part.rec.start = winner.position;
    part.rec.extent = m_driveSize - winner.position;
    int64_t size;
    // The size estimate reaches to the highest cluster the run refers to, and an overflowing
    // product is capped at INT64_MAX. Code that adds a start to this estimate has to keep that cap
    // in mind.
    part.rec.sizeEstimate = __builtin_mul_overflow(int64_t(winner.size), run.largestCluster, &size) ? INT64_MAX : size;
    part.rec.type = kFsTypeNtfs;
    part.rec.id = NextRecPartId();
    part.rec.match = kMatchNone;
    part.params.clusterSize = winner.size;
    part.params.mftRecordSize = run.recordSize;
    part.params.sectorSize = 512;
    // MFT positions are relative to the volume start. Only a run beginning at record 0 shows where
    // the table, or its mirror, begins.
    part.params.mftPosition = run.firstNumber == 0 ? run.position - winner.position : -1;
    part.params.mftMirrorPosition = -1;
    if (run.label != nullptr) SetRecPartLabel(m_labels, part.rec, run.label->begin(), run.LabelLength());
    const int32_t holder = AddCandidate(part);
    // The relation takes the id of the candidate that holds the part, because after a merge the
    // part's own new id is in no list.
    if (holder >= 0) state.SetRelation(r, int32_t(m_candidates[uint32_t(holder)].rec.id));
}

bool CRNtfsAnalyzer::RunConfirms(SState& state, uint32_t r, const CNtfsRecPart& part) noexcept
{
    const SSENtfsFiles& run = state.Run(r);
    // Both ranges are half-open, so a run that merely touches the volume's start or end does not
    // count as lying in it.
    if (run.position + int64_t(run.size) <= part.rec.start || run.position >= part.rec.start + part.rec.sizeEstimate)
        return false;
    const int32_t relation = state.Relation(r);
    if (relation != kNoRelation && relation != int32_t(part.rec.id)) return false;
    if (run.firstNumber < 0 || run.IndexAllocCount() == 0) return false;
    // Without an index block group there is nothing to compare, so overlapping the volume and
    // naming a directory is enough.
    if (state.blocks == nullptr) return true;
    for (const SNtfsIdxAllocEntry& entry : *run.indexAllocs) {
        int64_t offset;
        if (__builtin_mul_overflow(int64_t(part.params.clusterSize), entry.firstLcn, &offset)) continue;
        const int64_t at = part.rec.start + offset;
        const auto [lo, hi] = state.BlocksOf(run.firstNumber + int64_t(entry.recordIndex));
        // One exact hit confirms. For a start of 1048576 and 4096-byte clusters, LCN 1000 must
        // have its block at 5144576.
        for (size_t b = lo; b < hi; ++b)
            if (state.firstBlocks[b].second == at) return true;
    }
    return false;
}

bool CRNtfsAnalyzer::CandidatesFromMftLayout(SState& state, IRProgressSimple* progress) noexcept
{
    if (state.runs == nullptr || state.blocks == nullptr || state.mftImages.empty()) return true;
    for (uint32_t r = 0; r < state.runs->GetCount(); ++r) {
        if (progress->IsCanceled()) return false;
        const SSENtfsFiles& run = state.Run(r);
        if (run.firstNumber < 0 || run.IndexAllocCount() == 0 || state.Relation(r) != kNoRelation) continue;
        bool explained = false;
        for (uint32_t ci = 0; !explained && ci < m_candidates.Count(); ++ci)
            explained = m_candidates[ci].rec.dirEvidence != 0 && RunConfirms(state, r, m_candidates[ci]);
        if (explained) continue;
        CVoteMap layouts(117);
        VoteMftLayouts(run, RecordSizeOf(run), state.mftImages, layouts);
        if (layouts.Count() == 0) continue;
        CVoteMap votes(117);
        for (const SNtfsIdxAllocEntry& entry : *run.indexAllocs) {
            const int64_t lcn = int64_t(uint32_t(entry.firstLcn));
            const auto [lo, hi] = state.BlocksOf(run.firstNumber + int64_t(entry.recordIndex));
            for (size_t b = lo; b < hi; ++b)
                for (uint32_t c = 512; c <= 65536; c *= 2) {
                    const int64_t key = state.firstBlocks[b].second - lcn * c;
                    if (key >= 0) votes.Vote(key, c, uint64_t(lcn));
                }
        }
        // The most directory votes among the layouts the run's position
        // agrees with; then the most agreement.
        const SVoteEntry* winner = nullptr;
        uint32_t winnerLayout = 0;
        votes.ForEach([&](const SVoteEntry& e) {
            // A single directory can give one equal vote per cluster size. Keeping just the pairs
            // that also appear in the layout map breaks that tie, which is why one directory vote
            // is enough here, unlike in CandidatesFromMftRuns.
            const uint32_t layout = LayoutVotes(layouts, e.position, e.size);
            if (layout == 0) return;
            if (winner == nullptr || e.count > winner->count || (e.count == winner->count && layout > winnerLayout)) {
                winner = &e;
                winnerLayout = layout;
            }
        });
        if (winner != nullptr) AddRunCandidate(state, r, *winner);
    }
    return true;
}

void CRNtfsAnalyzer::DropUnconfirmed(SState& state) noexcept
{
    // With no run group there is nothing to test against, so boot-only candidates are all kept.
    if (state.runs == nullptr) return;
    // The index advances only when a candidate stays, because a removal moves the next one into
    // its place.
    for (uint32_t ci = 0; ci < m_candidates.Count();) {
        const CNtfsRecPart& part = m_candidates[ci];
        if (part.rec.dirEvidence != 0) {
            ++ci;
            continue;
        }
        bool confirmed = false;
        for (uint32_t r = 0; !confirmed && r < state.runs->GetCount(); ++r) confirmed = RunConfirms(state, r, part);
        if (confirmed)
            ++ci;
        else
            m_candidates.RemoveItems(ci, 1);
    }
}

void CRNtfsAnalyzer::CompleteFromConfirmingRuns(SState& state) noexcept
{
    if (state.runs == nullptr || state.blocks == nullptr || m_candidates.Count() == 0) return;
    // The candidates by (cluster size, start), first index first.
    struct SKey {
        uint32_t clusterSize;
        int64_t start;
        uint32_t index;
        bool operator<(const SKey& o) const noexcept
        {
            if (clusterSize != o.clusterSize) return clusterSize < o.clusterSize;
            return start != o.start ? start < o.start : index < o.index;
        }
    };
    // The sorted keys replace a scan of all candidates for every block and cluster size. Their
    // indexes stay valid because this method changes candidates in place but neither adds nor
    // removes any.
    std::vector<SKey> keys;
    keys.reserve(m_candidates.Count());
    for (uint32_t i = 0; i < m_candidates.Count(); ++i)
        keys.push_back(SKey{m_candidates[i].params.clusterSize, m_candidates[i].rec.start, i});
    std::sort(keys.begin(), keys.end());
    for (uint32_t r = 0; r < state.runs->GetCount(); ++r) {
        const SSENtfsFiles& run = state.Run(r);
        if (run.firstNumber < 0 || run.IndexAllocCount() == 0) continue;
        const int32_t relation = state.Relation(r);
        uint32_t best = UINT32_MAX;
        for (const SNtfsIdxAllocEntry& entry : *run.indexAllocs) {
            const auto [lo, hi] = state.BlocksOf(run.firstNumber + int64_t(entry.recordIndex));
            for (size_t b = lo; b < hi; ++b) {
                for (uint32_t c = 512; c <= 65536; c *= 2) {
                    int64_t offset;
                    if (__builtin_mul_overflow(int64_t(c), entry.firstLcn, &offset)) continue;
                    // Index 0 sorts before any other key with the same cluster size and start, so
                    // the search lands on the first of them.
                    const SKey probe{c, state.firstBlocks[b].second - offset, 0};
                    for (auto at = std::lower_bound(keys.begin(), keys.end(), probe);
                         at != keys.end() && at->clusterSize == c && at->start == probe.start; ++at) {
                        const CNtfsRecPart& part = m_candidates[at->index];
                        // An estimate of zero or less sets no upper limit. Comparing the distance
                        // from the start avoids adding the start to an estimate that may be
                        // INT64_MAX.
                        const bool holds =
                            run.position >= part.rec.start &&
                            (part.rec.sizeEstimate <= 0 || run.position - part.rec.start < part.rec.sizeEstimate);
                        if (holds && (relation == kNoRelation || relation == int32_t(part.rec.id)) && at->index < best)
                            best = at->index;
                    }
                }
            }
        }
        // The lowest candidate index among all matches wins, whatever order the entries and
        // cluster sizes were tried in.
        if (best == UINT32_MAX) continue;
        CNtfsRecPart& part = m_candidates[best];
        if (run.firstNumber == 0) AddMftPosition(part, run.position - part.rec.start);
        // A label already present is kept, so among several confirming runs the first in group
        // order that has one supplies it.
        if (part.rec.label[0] == 0 && run.label != nullptr)
            SetRecPartLabel(m_labels, part.rec, run.label->begin(), run.LabelLength());
    }
}

void CRNtfsAnalyzer::AddWholeDrive(SState& state) noexcept
{
    if (state.runs == nullptr) return;
    const int64_t a = m_driveSize;
    int64_t b = a;
    for (const CNtfsRecPart& part : m_candidates)
        if (part.rec.start < b) b = part.rec.start;
    int64_t c = a;
    for (uint32_t r = 0; r < state.runs->GetCount(); ++r)
        if (state.Run(r).position < c) c = state.Run(r).position;
    // Adds a catch-all candidate from position 0 only when some run lies before every known
    // volume. With the first volume at 400000000 and the earliest run at 50000000 it gets a size
    // estimate of 400000000; if the earliest run lies at or after that volume, nothing is added.
    if (c >= b) return;
    CNtfsRecPart part{};
    part.rec.id = NextRecPartId();
    part.rec.match = kMatchNone;
    part.rec.type = kFsTypeNtfs;
    part.rec.sizeEstimate = b;
    part.rec.extent = a;
    part.params.clusterSize = 512;
    part.params.mftRecordSize = 1024;
    part.params.sectorSize = 512;
    part.params.mftPosition = -1;
    part.params.mftMirrorPosition = -1;
    AddCandidate(part);
}

bool CRNtfsAnalyzer::ClaimFileTypeHits(SState& state, IRProgressSimple* progress) noexcept
{
    if (state.runs == nullptr || state.files == nullptr || state.relations == nullptr) return false;
    std::vector<uint32_t> counts(m_candidates.Count());
    for (uint32_t r = 0; r < state.runs->GetCount(); ++r) {
        if (progress->IsCanceled()) return false;
        const SSENtfsFiles& run = state.Run(r);
        if (run.ClusterCount() == 0) continue;
        // A run without a relation takes the one ClaimFoundFiles returns; an existing relation is
        // passed in and not overwritten.
        const int32_t known = state.Relation(r);
        const int32_t relation =
            ClaimFoundFiles(known, m_candidates, *run.fileClusters, run.ClusterCount(), *state.files, counts.data(),
                            [](const CNtfsRecPart& part, uint32_t h, int64_t& at) noexcept {
                                // Translates a file's first cluster to a drive position: cluster
                                // 10 of a volume at 1048576 with 4096-byte clusters lies at
                                // 1089536.
                                at = part.rec.start + int64_t(h) * part.params.clusterSize;
                                return true;
                            });
        if (known == kNoRelation && relation != kNoRelation) state.SetRelation(r, relation);
    }
    return true;
}

bool CRNtfsAnalyzer::Analyse(uint32_t request, IRProgressSimple* progress) noexcept
{
    // Results of an earlier analysis are cleared first, since the limit only grows and
    // AddCandidate would merge into old entries.
    m_evidenceLimit = 0;
    m_candidates.RemoveAll();
    IRScanItems* items = Source();
    if (items == nullptr) return false;
    m_driveSize = DriveSize();
    auto* state = new (std::nothrow) SState;
    if (state == nullptr) return false;
    state->request = request;
    state->runs = SourceGroup<CSGNtfsFiles>(kNtfsFilesGroupId);
    state->blocks = SourceGroup<CSGNtfsDiskIdxAllocs>(kNtfsIdxAllocsGroupId);
    state->boots = SourceGroup<CSGNtfsParts>(kNtfsPartsGroupId);
    state->relations = SourceGroup<CScanGroupFilePartRel>(kFilePartRelationsGroupId);
    state->files = SourceGroup<CScanGroupFileTypes>(kFileTypeGroupId);

    // The groups are read for the whole stage; the scan that writes them
    // cannot run while the analysis holds the scanner's lock.
    SpinRWLock none;
    ScopedSharedLock runsLock(state->runs != nullptr ? state->runs->RWLock() : none);
    ScopedSharedLock blocksLock(state->blocks != nullptr ? state->blocks->RWLock() : none);
    ScopedSharedLock bootsLock(state->boots != nullptr ? state->boots->RWLock() : none);
    if (state->blocks != nullptr) {
        state->blockCount = state->blocks->GetCount();
        for (uint32_t i = 0; i < state->blockCount; ++i) {
            const CSENtfsDiskIdxAlloc* block = state->blocks->WriterItem(i);
            // Only blocks of VCN 0 can be matched, since a run's entry gives the directory's first
            // LCN.
            if (block != nullptr && block->vcn == 0) state->firstBlocks.emplace_back(block->directory, block->position);
        }
        std::stable_sort(state->firstBlocks.begin(), state->firstBlocks.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    if (state->runs != nullptr) {
        constexpr size_t kMaxMftImages = 16;
        for (uint32_t r = 0; r < state->runs->GetCount() && state->mftImages.size() < kMaxMftImages; ++r) {
            const SSENtfsFiles& run = state->Run(r);
            if (run.firstNumber != 0 || run.ClusterCount() < 2) continue;
            // Records 0 and 1 hold the only non-resident unnamed data of a
            // run's first two records.
            const SMftImage image{(*run.fileClusters)[0], (*run.fileClusters)[1]};
            // Zero or equal LCNs cannot be the separate starts of $MFT and its mirror, and would
            // only add misleading layouts.
            if (image.mftLcn != 0 && image.mirrorLcn != 0 && image.mftLcn != image.mirrorLcn &&
                std::find(state->mftImages.begin(), state->mftImages.end(), image) == state->mftImages.end())
                state->mftImages.push_back(image);
        }
    }
    const uint32_t bootCount = state->boots != nullptr ? state->boots->GetCount() : 0;
    bool cancelled = false;
    bool runsDone = true;
    // The counted boot-sector loop: false when a cancel ended it.
    const auto addBoots = [&](const std::vector<bool>* merged) {
        for (uint32_t i = 0; i < bootCount; ++i) {
            progress->AddDone(kProgressBoot);
            if (progress->IsCanceled()) return false;
            const CNtfsRecPart part = BootCandidate(i, *state);
            // A volume starting beyond the last MFT run seen has no records to support it. Items
            // already merged after pass 1 are skipped so that their boot evidence is not counted
            // twice.
            if (part.rec.start >= 0 && part.rec.start <= m_evidenceLimit && (merged == nullptr || !(*merged)[i]))
                AddCandidate(part);
        }
        return true;
    };
    if ((request & kNtfsAnalyseBootVariant) != 0) {
        runsDone = CandidatesFromMftRuns(*state, 0, progress) && CandidatesFromMftLayout(*state, progress);
        cancelled = runsDone && !addBoots(nullptr);
    } else if (state->runs != nullptr) {
        state->BuildCopies();
        runsDone = CandidatesFromMftRuns(*state, 1, progress);
        std::vector<bool> merged(bootCount, false);
        // Boot sectors are merged between the passes because a merge can raise a candidate's size
        // estimate, which pass 2 uses to decide whether a run lies in that volume. Those that
        // match nothing yet are left for addBoots.
        for (uint32_t i = 0; runsDone && i < bootCount; ++i) {
            const CNtfsRecPart part = BootCandidate(i, *state);
            if (part.rec.start < 0 || part.rec.start > m_evidenceLimit) continue;
            for (CNtfsRecPart& own : m_candidates) {
                if (MergeNtfsCandidate(own, part)) {
                    merged[i] = true;
                    break;
                }
            }
        }
        runsDone = runsDone && CandidatesFromMftRuns(*state, 2, progress) && CandidatesFromMftLayout(*state, progress);
        // A cancel in the boot loop is kept apart from runsDone: the closing steps still run on
        // the candidates found, but the result is false.
        cancelled = runsDone && !addBoots(&merged);
    }
    bool ok = runsDone;
    if (runsDone) {
        // The whole-drive candidate has no evidence, so it is added after the drop. File hits are
        // claimed last, when the candidate list no longer changes.
        if ((request & kAnalyseKeepUnconfirmed) == 0) DropUnconfirmed(*state);
        CompleteFromConfirmingRuns(*state);
        AddWholeDrive(*state);
        ClaimFileTypeHits(*state, progress);
        ok = !cancelled && !progress->IsCanceled();
    }
    delete state;
    return ok;
}

bool CRNtfsAnalyzer::ReadExisting(IRInfos* infos, int64_t start, CNtfsRecPart& out) noexcept
{
    // Clears whatever the caller's object held. On failure it returns without start and type being
    // set.
    out = CNtfsRecPart{};
    if (!ExchangeNtfsParamsEx(out.params, infos, nullptr)) return false;
    out.rec.start = start;
    out.rec.type = kFsTypeNtfs;
    return true;
}

bool CRNtfsAnalyzer::WriteParams(const CNtfsRecPart& part, IRInfosRW* infos) noexcept
{
    // The exchange works on a copy, so the const part stays unchanged.
    SNtfsParams params = part.params;
    return ExchangeNtfsParams(params, nullptr, infos);
}

void CRNtfsAnalyzer::MakeBlank(CNtfsRecPart& part) noexcept
{
    part = CNtfsRecPart{};
    part.rec.type = kFsTypeNtfs;
    part.params.clusterSize = 512;
    part.params.mftRecordSize = 1024;
    part.params.sectorSize = 512;
    // Zero would count as a known position, since AddMftPosition treats only negative values as
    // empty slots.
    part.params.mftPosition = -1;
    part.params.mftMirrorPosition = -1;
}

CRFsAnalyzer* CreateNtfsAnalyzer(IRInterface* source, CRFsHandler* owner) noexcept
{
    if (source == nullptr) return nullptr;
    // The downcast is not checked at run time, so source must really be an IRScanItems. The result
    // is null when source is null or memory runs out.
    return new (std::nothrow) CRNtfsAnalyzer(static_cast<IRScanItems*>(source), owner, u"NTFS");
}
