// CRFatAnalyzer: rebuilds FAT12, FAT16, FAT32 and exFAT volumes from the
// FAT scanners' items, also when the boot record is lost. Directory
// clusters vote for the cluster size and the position of cluster 0 (their
// "." entries), pieces of FAT copies give the FAT's position, size and
// number of copies, boot records give whole parameter sets, and the root
// directory confirms a layout. It also ties directory clusters and found
// files of known types to the volumes they belong to.
//
// Item values may come from a loaded ".scn" file: every product and
// quotient of them is checked, and no candidate starting before the drive
// or at or past its known end is kept.
#pragma once

#include <cstdint>

#include "engine/fat/fat_params.h"
#include "engine/fat/fat_scan_items.h"
#include "engine/scan/fs_analyzer.h"

struct CFatRecPart {
    CRecPart rec;
    SFatParams params;
};

// The file-system type code of FAT bits (kFsTypeFat32 for unknown bits).
uint32_t FatTypeOfBits(uint32_t bits) noexcept;
// Whether two candidates describe the same volume.
bool ComparePartCandidates(const CFatRecPart& a, const CFatRecPart& b) noexcept;
// Merges b into a when they compare equal; false otherwise.
bool MergeFatCandidate(CFatRecPart& a, const CFatRecPart& b) noexcept;
// Moves the candidate's start back by x bytes, its layout staying in place.
void MoveFatCandidateBack(CFatRecPart& part, int64_t x) noexcept;

class CRFatAnalyzer final : public CTFsAnalyzer<CFatRecPart> {
public:
    CRFatAnalyzer(IRScanItems* source, CRFsHandler* owner, const char16_t* name) noexcept
        : CTFsAnalyzer(source, owner, name)
    {
    }

    struct SFatStart {
        int64_t position;
        uint32_t length;
        uint32_t bits;
        uint32_t firstCluster;
        uint32_t entries;
        uint32_t sectors;
    };
    const CADynArray<SFatStart>& FatStarts() const noexcept { return m_fatStarts; }

protected:
    bool Estimate(IRProgressSimple* progress) noexcept override;
    bool Analyse(uint32_t request, IRProgressSimple* progress) noexcept override;
    bool ReadExisting(IRInfos* infos, int64_t start, CFatRecPart& out) noexcept override;
    bool SameVolume(const CFatRecPart& own, const CFatRecPart& existing) noexcept override
    {
        return ComparePartCandidates(own, existing);
    }
    bool WriteParams(const CFatRecPart& part, IRInfosRW* infos) noexcept override;
    void MakeBlank(CFatRecPart& part) noexcept override;

private:
    using SDir = CSEFatDir;
    struct SState;
    bool CollectFatStarts(SState& state, IRProgressSimple* progress) noexcept;
    bool DirectoryCandidates(SState& state, IRProgressSimple* progress) noexcept;
    void RootDirectories(SState& state) noexcept;
    void FatLayouts(SState& state) noexcept;
    bool BootCandidates(SState& state, IRProgressSimple* progress) noexcept;
    // The directory cluster that is the candidate's root (at the place its
    // parameters give, of its kind), or null.
    static const SDir* RootDirectory(const SState& state, const CFatRecPart& part) noexcept;
    bool RootFoldersAgree(const SState& state, const CFatRecPart& part) noexcept;
    // The folders of an older volume a boot record was formatted over: with
    // a root that names nothing, those the scan found where the record's
    // geometry puts them (FAT12/16/32: "." naming that cluster) as its
    // root's children, or in its heap (exFAT). With relate, each is tied to
    // the candidate id.
    uint32_t FoldersFormattedOver(SState& state, const CFatRecPart& part, int32_t relate) noexcept;
    // Publishes such a record beside the older volume of its geometry (the
    // folders' own candidate, or one made from the record without its
    // root), which keeps the folders and takes the record's width.
    void KeepFormattedOverApart(SState& state, const CFatRecPart& part) noexcept;
    // Whether the record's first FAT holds the cluster free (false when it
    // cannot be read).
    bool FatEntryFree(const CFatRecPart& part, uint32_t cluster) noexcept;
    // Without an exFAT boot record, an exFAT volume from its folders: the
    // (cluster size, cluster 0) under which most subfolders a folder names
    // lie where the scan found exFAT folders (two at least), the naming
    // folder on a cluster of the same geometry.
    void ExFatFolderCandidates(SState& state) noexcept;
    // How far a backup boot record lies behind the volume's main one (0
    // when the bits have no backup).
    int64_t BackupDistance(const CFatRecPart& part, int64_t position) noexcept;
    // Moves a boot record's candidate to the volume's start when its root
    // is found only one backup distance earlier.
    void PlaceBackupRecord(SState& state, CFatRecPart& part) noexcept;
    void ConfirmByRoot(SState& state) noexcept;
    // Whether a boot record's volume reads as the record describes it,
    // where the scan found no folder of it (a root of one file is too
    // little to score as one): the sector at its start parses to its
    // layout, each FAT copy begins with the record's media byte and an
    // end-of-chain mark and the first two copies begin alike, a FAT32's
    // backup record equals it and its FSInfo sector carries its
    // signatures, and its root's first sector holds one faultless entry
    // or scores as a folder, every file it names starting on a cluster
    // the FAT holds in use.
    bool RecordReadsAsItsVolume(const CFatRecPart& part) noexcept;
    bool FatsAsRecorded(const CFatRecPart& part, const uint8_t* boot) noexcept;
    bool Fat32RecordsAsRecorded(const CFatRecPart& part, const uint8_t* boot) noexcept;
    bool RootReadsAsFolder(const CFatRecPart& part) noexcept;
    void DropUnconfirmed(SState& state) noexcept;
    void TieDirectories(SState& state) noexcept;
    void InferBits(SState& state) noexcept;
    // The width of the nearest FAT piece before the candidate's data,
    // within the room the FATs of this many clusters take (0: none).
    uint32_t NearestFatPieceBits(const CFatRecPart& part, uint64_t clusters) const noexcept;
    // A volume formatted over keeps its start: where a boot record's volume
    // holds the candidate's data, the candidate started where the record
    // does, and its reserved sectors, FATs and root fill the room before its
    // data. The width whose largest FATs that room passes (12 when none,
    // 0 without such a record).
    uint32_t RoomBeforeDataBits(const CFatRecPart& part) const noexcept;
    bool TieFoundFiles(SState& state, IRProgressSimple* progress) noexcept;
    // Merges into the first candidate that accepts it, else appends.
    void AddCandidate(const CFatRecPart& part) noexcept;
    // Whether a candidate at this start may be kept.
    bool StartPlausible(int64_t start) const noexcept;

    CADynArray<SFatStart> m_fatStarts;
    // The ids of the older volumes records were formatted over.
    CADynArray<uint32_t> m_formattedOver;
    int64_t m_driveSize = 0;
};

// Creates the FAT analyzer for a drive scanner's items (the analyze part of
// the FAT plug-in), named u"FAT".
CRFsAnalyzer* CreateFatAnalyzer(IRInterface* source, CRFsHandler* owner) noexcept;
