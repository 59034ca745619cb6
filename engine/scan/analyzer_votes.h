// What the file-system analyzers share to turn many weak pieces of
// evidence into candidates: the vote map, where every directory (or
// record) votes for a volume layout keyed by (cluster-0 position, cluster
// size), and the winner choice that decides which candidate a set of
// listed files belongs to.
//
// The vote map's iteration order is part of its behaviour (it decides the
// order candidates are made in): buckets in increasing index, bucket =
// ((position >> 9) XOR size) modulo the bucket count, newest entry first
// within a bucket. Lookups go through a growing index per cluster size,
// so voting stays linear however full the buckets get.
#pragma once

#include <cstdint>

#include "engine/runtime/dyn_array.h"
#include "engine/runtime/growing_hash_map.h"
#include "engine/scan/file_part_relations.h"

struct SVoteEntry {
    int64_t position;
    uint32_t size;
    uint32_t count;
    uint64_t largest;  // the largest value voted with (self cluster, record number)
    uint32_t next;     // newer-to-older link within a bucket
};

class CVoteMap {
public:
    // bucketCount: the sizing hint (at least 1). Sizes must be powers of
    // two from 2^0 to 2^31.
    explicit CVoteMap(uint32_t bucketCount) noexcept;
    ~CVoteMap();
    CVoteMap(const CVoteMap&) = delete;
    CVoteMap& operator=(const CVoteMap&) = delete;

    // One vote for (position, size): a new entry {1, value}, or one more
    // for an existing one, keeping the larger value. False when memory ran
    // out (the vote is lost).
    bool Vote(int64_t position, uint32_t size, uint64_t value) noexcept;
    uint32_t Count() const noexcept { return m_entries.Count(); }
    // Calls visit(entry) in the iteration order.
    template <class F>
    void ForEach(F&& visit) const noexcept
    {
        for (uint32_t b = 0; b < m_heads.Count(); ++b)
            for (uint32_t i = m_heads[b]; i != kEnd; i = m_entries[i].next) visit(m_entries[i]);
    }
    static uint32_t Bucket(int64_t position, uint32_t size, uint32_t buckets) noexcept
    {
        return uint32_t((uint64_t(position >> 9) ^ size) % buckets);
    }

private:
    static constexpr uint32_t kEnd = 0xFFFFFFFF;
    CADynArray<uint32_t> m_heads;
    CADynArray<SVoteEntry> m_entries;
    // Per log2(size): position -> entry index.
    CGrowingHashMap<int64_t, uint32_t>* m_index[32] = {};
};

// The winner among counts[0..n) of files found per candidate, with listed
// the number of files listed: the index, or -1 when there is none. A later
// candidate with an equal count takes the lead.
int32_t ChooseWinner(const uint32_t* counts, uint32_t n, uint32_t listed) noexcept;

// Claims the found files a list of clusters points at for the candidate the
// list belongs to. With no relation yet (kNoRelation) every candidate counts
// the listed clusters whose positions start a found file, and the winner of
// those counts (ChooseWinner, listed as the number listed) gives the
// relation. Unless the relation marks a copy or a marker, the files at the
// listed clusters of its candidate are then marked as found.
// position(part, cluster, at) gives a cluster's drive position, false when
// it has none; counts has room for a count per candidate. Answers the
// relation, kNoRelation when no candidate won.
template <class Part, class Clusters, class Files, class Position>
int32_t ClaimFoundFiles(int32_t relation, const CADynArray<Part>& candidates, const Clusters& clusters, uint32_t listed,
                        Files& files, uint32_t* counts, Position position) noexcept
{
    if (relation == kNoRelation) {
        const uint32_t n = candidates.Count();
        for (uint32_t ci = 0; ci < n; ++ci) {
            counts[ci] = 0;
            for (uint32_t k : clusters) {
                int64_t at;
                if (position(candidates[ci], k, at) && at >= 0 && files.FindItem(at) != kNoIndex) ++counts[ci];
            }
        }
        const int32_t winner = ChooseWinner(counts, n, listed);
        if (winner < 0) return kNoRelation;
        relation = int32_t(candidates[uint32_t(winner)].rec.id);
    }
    if (relation == kRelationCopy || relation == kRelationMarker) return relation;
    for (const Part& part : candidates) {
        if (int32_t(part.rec.id) != relation) continue;
        for (uint32_t k : clusters) {
            int64_t at;
            if (position(part, k, at) && at >= 0) files.MarkFoundAt(at);
        }
        break;
    }
    return relation;
}
