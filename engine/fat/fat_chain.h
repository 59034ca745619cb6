// Following a cluster chain through a sequencer into a run list, with loop
// detection, and the repair that switches single FAT sectors to other FAT
// copies until the chain's length matches the file's.
//
// Loops are found with a sparse bitmap of the clusters already taken (pages
// allocated as the chain reaches them), so a chain of a million fragments is
// walked, and re-walked by the repair, in time proportional to its length.
#pragma once

#include <cstdint>

#include "engine/fat/fat_sequencer.h"
#include "engine/runtime/dyn_array.h"

using CFatRunList = CADynArray<SFatRun>;

// Clusters taken so far, a bit each, in pages of 2^15 clusters.
class CFatClusterSet {
public:
    CFatClusterSet() noexcept = default;
    ~CFatClusterSet();
    CFatClusterSet(const CFatClusterSet&) = delete;
    CFatClusterSet& operator=(const CFatClusterSet&) = delete;

    // Whether any cluster of [start, start + length) is taken.
    bool Overlaps(uint32_t start, uint32_t length) const noexcept;
    // Marks the clusters taken; false when a page cannot be allocated.
    bool Take(uint32_t start, uint32_t length) noexcept;
    // Forgets every cluster, keeping the pages for the next walk.
    void Clear() noexcept;

    static constexpr uint32_t kPageShift = 15;
    static constexpr uint32_t kPageWords = (1u << kPageShift) / 64;

private:
    CADynArray<uint64_t*> m_pages;
    CADynArray<uint8_t> m_pageUsed;  // 1 for pages listed in m_used
    CADynArray<uint32_t> m_used;     // indices of pages with bits set
};

struct SFatChain {
    CFatRunList runs;
    uint64_t total = 0;     // clusters in the runs
    uint32_t lastNext = 0;  // the value that ended the walk
    bool loop = false;      // ended by a run overlapping an earlier one
    SFatRun pending;        // the run that closed the loop (not in the list)
    bool failed = false;    // out of memory: the list is what was found
};

// Walks from cluster `start`, replacing what *chain held.
uint64_t FollowChain(CFatSequencerBase* sequencer, uint32_t start, SFatChain* chain, CFatClusterSet* seen) noexcept;

// Follows the chain and, when its length differs from `expected` clusters,
// tries the other copies of the chain's FAT sectors (at most `copies`,
// never more than 252) one sector at a time, keeping every switch that
// brings the length closer with a chain that ends on an end mark.
uint64_t FollowChainWithRepair(CFatSequencer* sequencer, uint32_t start, uint64_t expected, uint32_t copies,
                               SFatChain* chain, CFatClusterSet* seen) noexcept;
