// CRNtfsAnalyzer: rebuilds NTFS volumes from the NTFS scanner's items. A
// boot sector gives a volume's parameters directly; without one, the
// directories of each run of MFT records vote: a directory's first
// $INDEX_ALLOCATION cluster (LCN) and an index block found on the drive
// for that directory give, for the true cluster size c, the volume start
// block position - LCN x c. Runs that copy other runs (older MFT copies,
// mirrors) are told apart by their record hashes.
//
// Item values may come from a loaded ".scn" file: vote keys before the
// drive take no votes, and candidates before the drive or at or past its
// known end are not kept.
#pragma once

#include <cstdint>

#include "engine/ntfs/ntfs_params.h"
#include "engine/scan/fs_analyzer.h"

struct SVoteEntry;

struct CNtfsRecPart {
    CRecPart rec;
    SNtfsParams params;
};

constexpr uint32_t kNtfsAnalyseBootVariant = 0x400;

// The MFT position pair: at most two positions in ascending order, -1 in
// an empty slot; a third distinct position replaces the larger one.
void AddMftPosition(CNtfsRecPart& part, int64_t position) noexcept;
// Merges part into own when both cluster sizes and starts are equal.
bool MergeNtfsCandidate(CNtfsRecPart& own, const CNtfsRecPart& part) noexcept;

// One copy relation between MFT runs.
struct SNtfsRunCopy {
    uint32_t container;
    uint32_t containerRecords;
    uint32_t records;
    uint32_t equalHashes;
    uint32_t containerIndexAllocs;
    uint32_t indexAllocs;
    uint32_t agreeingIndexAllocs;
};
bool IsGoodRunCopy(const SNtfsRunCopy& copy) noexcept;

class CRNtfsAnalyzer final : public CTFsAnalyzer<CNtfsRecPart> {
public:
    CRNtfsAnalyzer(IRScanItems* source, CRFsHandler* owner, const char16_t* name) noexcept
        : CTFsAnalyzer(source, owner, name)
    {
    }

protected:
    bool Estimate(IRProgressSimple* progress) noexcept override;
    bool Analyse(uint32_t request, IRProgressSimple* progress) noexcept override;
    bool ReadExisting(IRInfos* infos, int64_t start, CNtfsRecPart& out) noexcept override;
    bool SameVolume(const CNtfsRecPart& own, const CNtfsRecPart& existing) noexcept override
    {
        return own.params.clusterSize == existing.params.clusterSize && own.rec.start == existing.rec.start;
    }
    bool WriteParams(const CNtfsRecPart& part, IRInfosRW* infos) noexcept override;
    void MakeBlank(CNtfsRecPart& part) noexcept override;

private:
    struct SState;
    // Merges or appends; the index of the candidate that holds it, or -1.
    int32_t AddCandidate(const CNtfsRecPart& part) noexcept;
    bool CandidatesFromMftRuns(SState& state, uint32_t pass, IRProgressSimple* progress) noexcept;
    // Makes the candidate of run r from its winning (start, cluster size).
    void AddRunCandidate(SState& state, uint32_t r, const SVoteEntry& winner) noexcept;
    // Runs the directory votes left without a candidate (a single directory
    // votes alike for every cluster size): the cluster size is the one under
    // which the run also lies where a surviving record 0 and 1 put the $MFT
    // or its mirror.
    bool CandidatesFromMftLayout(SState& state, IRProgressSimple* progress) noexcept;
    // Whether run r lies in the candidate, is not claimed by another, and
    // names a directory whose first index block is where the candidate
    // puts it.
    bool RunConfirms(SState& state, uint32_t r, const CNtfsRecPart& part) noexcept;
    void DropUnconfirmed(SState& state) noexcept;
    // Gives candidates the MFT position and label of the runs that confirm
    // them without voting (a run naming a single directory index, as the
    // run of the system records with the root's does).
    void CompleteFromConfirmingRuns(SState& state) noexcept;
    void AddWholeDrive(SState& state) noexcept;
    bool ClaimFileTypeHits(SState& state, IRProgressSimple* progress) noexcept;
    CNtfsRecPart BootCandidate(uint32_t index, SState& state) noexcept;

    int64_t m_driveSize = 0;
};

CRFsAnalyzer* CreateNtfsAnalyzer(IRInterface* source, CRFsHandler* owner) noexcept;
