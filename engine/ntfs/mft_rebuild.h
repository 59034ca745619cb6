// Rebuilding the $MFT of an NTFS partition an analysis published, from the
// MFT runs the scan found ('NT' 9). Every run whose record numbers are
// known is placed where its first number puts it (number x record size),
// gaps read as zeros; behind the last numbered record follow the runs
// without numbers and the copies of records that differ from the record
// already placed under their number. The fragment map tells the
// enumerator which record number each appended piece carries.
//
// A run whose number would place it at or past the volume's end (one stale
// record numbered near 2^32 would put terabytes of hole into the data) is
// taken as unnumbered.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/io/file_chunks.h"
#include "engine/io/irio.h"
#include "engine/ntfs/ntfs_analyzer.h"
#include "engine/ntfs/ntfs_enum.h"
#include "engine/runtime/dyn_array.h"
#include "engine/scan/rec_volume.h"

using TRecNtfsVolume = TRecVolume<CNtfsRecPart>;

// One MFT run (or a piece of one) on its way into the rebuilt data.
struct SMftRunEntry {
    int64_t first = -1;         // record number of its first record, -1 unknown
    uint32_t run = 0;           // index in the group
    uint32_t recordOffset = 0;  // first record's index within the run
    uint32_t trust = 0;         // 1..5, higher is better
    int64_t position = 0;       // drive position of the first record
    int64_t size = 0;           // bytes
};

// What the rebuild reads of a run: copied out of the group at the start.
struct SMftRunInfo {
    int64_t position = 0;
    int64_t size = 0;
    uint32_t recordSize = 0;
    int64_t first = -1;
    std::vector<uint32_t> hashes;
    std::vector<uint32_t> clusters;
};

struct SMftRebuildResult {
    IRIO* data = nullptr;  // one reference
    CADynArray<SNtfsMftFragment> fragments;
    ~SMftRebuildResult()
    {
        if (data != nullptr) data->Release();
    }
};

// The numbered and extra lists and the placement, over given runs; the
// volume supplies the record size, start, estimates and siblings.
class CMftRebuild {
public:
    CMftRebuild(const TRecNtfsVolume& volume, IRIO* parent) noexcept;

    // Sorts the entries of the collection into the two lists.
    void AddNumbered(const SMftRunEntry& entry) noexcept;
    void AddExtra(const SMftRunEntry& entry) noexcept { m_extra.Append(entry); }
    bool MergeMftStart(SMftRunEntry& a, const SMftRunEntry& b) const noexcept;
    // Places both lists into a new chunked file; false without a chunk list.
    bool Place(SMftRebuildResult* result) noexcept;

    std::vector<SMftRunInfo> runs;
    uint32_t RecordSize() const noexcept { return m_z; }
    const CADynArray<SMftRunEntry>& Numbered() const noexcept { return m_numbered; }
    const CADynArray<SMftRunEntry>& Extra() const noexcept { return m_extra; }
    int64_t VolumeExtent() const noexcept { return m_extent; }

private:
    struct SExtraIndex {
        uint32_t extra;
        int64_t first;
        int64_t count;
    };
    struct SPlaced {
        int64_t rebuilt;
        int64_t first;
        int64_t count;
        uint32_t run;
        uint32_t recordOffset;
    };
    void Advance(SMftRunEntry& e, int64_t bytes) const noexcept;
    bool PlaceList(CADynArray<SMftRunEntry>& list, bool numbered, CADynArray<SNtfsMftFragment>* map) noexcept;
    void CompareOverlap(SMftRunEntry t) noexcept;
    void CompareRecords(const SMftRunEntry& t, uint32_t placedRun, uint32_t placedRecord,
                        CADynArray<SExtraIndex>& pending) noexcept;
    bool ExtraHashMatches(int64_t number, uint32_t hash) noexcept;
    void AddExtraIndex(const SExtraIndex& entry) noexcept;
    static bool Before(const SMftRunEntry& a, const SMftRunEntry& b) noexcept;

    uint32_t m_z;
    int64_t m_extent;
    IRIO* m_parent;
    CADynArray<SMftRunEntry> m_numbered;
    CADynArray<SMftRunEntry> m_extra;
    CADynArray<SExtraIndex> m_extraIndex;
    CADynArray<SPlaced> m_placed;
    ITChunksAp<CRFileChunk>* m_chunks = nullptr;
    int64_t m_end = 0;
};

// 0 the run does not belong to the volume, 3 inside its size estimate, 1
// inside its extent only; 2 and 0 instead inside another volume's estimate.
uint32_t RunFitsVolume(const TRecNtfsVolume& volume, int64_t position, int64_t size) noexcept;

// Whether a run numbered `first` is placed (first x record size, in 128
// bits) before the volume's end; a run that is not counts as unnumbered.
bool NumberFitsVolume(int64_t first, uint32_t recordSize, int64_t extent) noexcept;

// Rebuilds the $MFT of the recognised partition; false when there is no
// record of it, no MFT run group or no usable run.
bool RebuildMft(IRInfos* fsObject, SMftRebuildResult* result) noexcept;

bool ReadNtfsCandidate(CNtfsRecPart& part, IRInfos* infos) noexcept;
