// CRDriveRecognize: the drive scanner with the analysis. Analyse drives
// every analyzer of the analyze registry through the five stages of the
// analyzer base, runs stages 2 and 3 of each on a thread of its own (the
// caller polls every 250 ms), hands all of them the list of partitions the
// scanned object already has, optionally selects the best set of
// non-overlapping candidates per uncovered stretch, and publishes the
// candidates as recognised partitions under the object. A cancelled run
// leaves no recognised partition.
#pragma once

#include <cstdint>

#include "engine/scan/drive_scanner.h"
#include "engine/scan/file_part_relations.h"
#include "engine/scan/fs_analyzer.h"

class IRInfos;

class CRDriveRecognize final : public CRDriveScanner {
public:
    CRDriveRecognize() noexcept;
    ~CRDriveRecognize() override;

    bool Analyse(uint32_t request) noexcept override;
    IRInterface* CreateFsObjectByName(const char16_t* name) noexcept override;

    uint32_t AnalyzerCount() const noexcept { return m_analyzers.Count(); }
    CRFsAnalyzer* Analyzer(uint32_t index) noexcept
    {
        return index < m_analyzers.Count() ? m_analyzers[index] : nullptr;
    }

protected:
    void RemoveItemsHeld(int64_t start, int64_t length) noexcept override;

private:
    void RemoveRecognizedParts() noexcept;
    void SelectCandidates(SExistingPartList& parts) noexcept;

    CADynArray<CRFsAnalyzer*> m_analyzers;
    CSGFilesRecParts* m_relations = nullptr;
};

// The existing-part list of the scanned object whose infos are given
// (through their drive array); empty without infos, index or array.
void CollectExistingParts(IRInfos* infos, SExistingPartList& parts) noexcept;

// The score of a candidate by its file-system type and evidence.
uint32_t ScoreCandidate(const CRecPart& part) noexcept;

// The best set of non-overlapping candidates (sorted by start) in
// [gapStart, gapStart + gapLength): their ids in start order and the total
// score.
uint64_t SelectBestCandidates(int64_t gapStart, int64_t gapLength, const CRecPart* candidates, uint32_t count,
                              CADynArray<uint32_t>& ids) noexcept;
