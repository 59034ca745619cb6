// The NTFS scan items and their groups: runs of consecutive MFT records
// ('NT' 9), runs of consecutive index blocks of one directory ('NT' 10) and
// boot sectors ('NT' 3), with their stored forms under every format id
// still read and their text dumps.
//
// Items are plain bytes (the group template moves them bytewise); an MFT
// run owns its four arrays through pointers, made when the first entry
// arrives and freed by Release.
#pragma once

#include <cstdint>
#include <mutex>

#include "engine/ntfs/mft_record.h"
#include "engine/ntfs/ntfs_params.h"
#include "engine/runtime/critical_section.h"
#include "engine/runtime/growing_hash_map.h"
#include "engine/scan/scan_group_clusters.h"
#include "engine/scan/scan_group_std.h"

constexpr uint32_t kNtfsFilesGroupId = 0x4E540009;
constexpr uint32_t kNtfsIdxAllocsGroupId = 0x4E54000A;
constexpr uint32_t kNtfsPartsGroupId = 0x4E540003;

struct SNtfsIdxAllocEntry {
    uint32_t recordIndex;
    uint32_t reserved;
    int64_t firstLcn;
};
static_assert(sizeof(SNtfsIdxAllocEntry) == 16);

struct SSENtfsFiles {
    int64_t position;
    uint32_t size;
    uint32_t recordSize;
    int64_t firstNumber;
    int64_t largestCluster;
    CADynArray<SNtfsIdxAllocEntry>* indexAllocs;
    CClusterList* fileClusters;
    CADynArray<uint32_t>* hashes;
    CADynArray<char16_t>* label;

    static constexpr uint32_t kInfoSize = 0;
    static constexpr bool kHasLength = true;
    int64_t GetPosition() const noexcept { return position; }
    int64_t GetLength() const noexcept { return size; }
    void GetInfoRecord(void*) const noexcept {}
    bool Serialize(uint32_t direction, CSerialCursor& cursor, int64_t baseOffset) noexcept;
    bool Dump(char16_t* text, uint32_t capacity) const noexcept;
    void Release() noexcept;
    static void MakeRemoval(SSENtfsFiles* out, int64_t p) noexcept;

    uint32_t IndexAllocCount() const noexcept { return indexAllocs != nullptr ? indexAllocs->Count() : 0; }
    uint32_t ClusterCount() const noexcept { return fileClusters != nullptr ? fileClusters->Count() : 0; }
    uint32_t HashCount() const noexcept { return hashes != nullptr ? hashes->Count() : 0; }
    uint32_t LabelLength() const noexcept { return label != nullptr ? label->Count() : 0; }
};

struct CSENtfsDiskIdxAlloc {
    int64_t position;
    int64_t vcn;
    int64_t directory;
    uint32_t size;
    uint32_t reserved;

    static constexpr uint32_t kInfoSize = 0;
    static constexpr bool kHasLength = true;
    int64_t GetPosition() const noexcept { return position; }
    int64_t GetLength() const noexcept { return size; }
    void GetInfoRecord(void*) const noexcept {}
    bool Serialize(uint32_t direction, CSerialCursor& cursor, int64_t baseOffset) noexcept;
    bool Dump(char16_t* text, uint32_t capacity) const noexcept;
    void Release() noexcept {}
    static void MakeRemoval(CSENtfsDiskIdxAlloc* out, int64_t p) noexcept { *out = CSENtfsDiskIdxAlloc{p, 0, 0, 0, 0}; }
};

struct CSENtfsPart {
    SNtfsParams params;
    int64_t position;

    static constexpr uint32_t kInfoSize = 0;
    static constexpr bool kHasLength = false;
    int64_t GetPosition() const noexcept { return position; }
    int64_t GetLength() const noexcept { return 512; }
    void GetInfoRecord(void*) const noexcept {}
    bool Serialize(uint32_t direction, CSerialCursor& cursor, int64_t baseOffset) noexcept;
    bool Dump(char16_t* text, uint32_t capacity) const noexcept;
    void Release() noexcept {}
    static void MakeRemoval(CSENtfsPart* out, int64_t p) noexcept
    {
        *out = CSENtfsPart{};
        out->position = p;
    }
};

class CSGNtfsFiles final : public CTScanGroupStd<CScanGroupWithClusters, SSENtfsFiles, kNtfsFilesGroupId, 46608> {
public:
    CSGNtfsFiles() noexcept : m_tally(1017) {}
    ~CSGNtfsFiles() = default;

    uint32_t Import(CBufRef buffer, uint32_t formatId, int64_t baseOffset) noexcept override;
    void SetRunBoundary(bool open) noexcept override;
    CClusterList* GetDirClusters(uint32_t) noexcept override { return nullptr; }
    CClusterList* GetFileClusters(uint32_t index) noexcept override;

    struct JumpStats {
        uint32_t jumps = 0;
        uint32_t repeated = 0;
        int64_t signedSum = 0;
        int64_t magnitudeSum = 0;
    };
    JumpStats Stats() const noexcept { return m_stats; }

private:
    friend uint32_t CollectMftRecord(CSGNtfsFiles*, int64_t, const uint8_t*, uint32_t) noexcept;
    bool ExtendLast(int64_t position, const SMftScanSummary& record, bool* open) noexcept;
    void TallyJump(int64_t shift, const SMftScanSummary& record, int64_t position) noexcept;
    void AddRecordData(SSENtfsFiles* run, uint32_t emptyBefore, const SMftScanSummary& record) noexcept;
    bool LastIsOpen() noexcept;

    CMftRecScanParser m_parser;
    int64_t m_pendingPosition = 0;
    int64_t m_pendingLength = 0;
    CriticalSection m_tallySection;
    CGrowingHashMap<uint32_t, uint32_t> m_tally;
    JumpStats m_stats;
};

class CSGNtfsDiskIdxAllocs final
    : public CTScanGroupStd<CScanGroupInt, CSENtfsDiskIdxAlloc, kNtfsIdxAllocsGroupId, 46609> {
public:
    uint32_t Import(CBufRef buffer, uint32_t formatId, int64_t baseOffset) noexcept override;

private:
    friend uint32_t CollectIndexBlock(CSGNtfsDiskIdxAllocs*, int64_t, const uint8_t*, uint32_t) noexcept;
};

class CSGNtfsParts final : public CTScanGroupStd<CScanGroupInt, CSENtfsPart, kNtfsPartsGroupId, 46610> {
private:
    friend uint32_t CollectBootSector(CSGNtfsParts*, int64_t, const uint8_t*, uint32_t) noexcept;
};

// The collection of what the scanner finds (answers the bytes consumed, 0
// when nothing was there). Each holds the group's writers' lock.
uint32_t CollectMftRecord(CSGNtfsFiles* group, int64_t position, const uint8_t* bytes, uint32_t available) noexcept;
uint32_t CollectIndexBlock(CSGNtfsDiskIdxAllocs* group, int64_t position, const uint8_t* bytes,
                           uint32_t available) noexcept;
uint32_t CollectBootSector(CSGNtfsParts* group, int64_t position, const uint8_t* bytes, uint32_t available) noexcept;

// The identity checks of the three groups for a loaded scan (see
// scan_source_check.h): a run's first record parses again with the size
// and hash stored (its name, parent, runs and resident data), a run's first index block with its number and
// folder, a boot sector to the parameters stored.
void RegisterNtfsScanIdentityChecks() noexcept;
