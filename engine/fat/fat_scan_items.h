// The scan items of the FAT scanners and their groups: runs of FAT sectors
// (SSEFatFat, group 'FA' 1), runs of directory sectors with the clusters
// their entries name and the volume label they hold (CSEFatDir, 'FA' 6,
// which still reads its three older stored forms 'FA' 5, 4 and 2), and
// boot records (CSEFatPart, 'FA' 3: the SFatParams record and the boot
// sector's position). Each group also holds the scratch state of the test
// that feeds it, used only under its writers' lock.
#pragma once

#include <cstdint>

#include "engine/fat/fat_dir_quality.h"
#include "engine/fat/fat_params.h"
#include "engine/fat/fat_table.h"
#include "engine/scan/scan_group_clusters.h"
#include "engine/scan/scan_group_std.h"

constexpr uint32_t kFatFatsGroupId = 0x46410001;
constexpr uint32_t kFatDirsGroupId = 0x46410006;
constexpr uint32_t kFatPartsGroupId = 0x46410003;
constexpr uint32_t kFatDirsFormat5 = 0x46410005;
constexpr uint32_t kFatDirsFormat4 = 0x46410004;
constexpr uint32_t kFatDirsFormat2 = 0x46410002;

struct SSEFatFat {
    int64_t position;
    uint32_t length;
    int32_t fatBits;
    uint32_t cluster;     // the cluster the first entry describes
    uint32_t clustNum;    // entries covered
    uint32_t entriesNum;  // 512-byte sectors covered
    uint32_t reserved;

    static constexpr uint32_t kInfoSize = 0;
    static constexpr bool kHasLength = true;
    int64_t GetPosition() const noexcept { return position; }
    int64_t GetLength() const noexcept { return length; }
    void GetInfoRecord(void*) const noexcept {}
    bool Serialize(uint32_t direction, CSerialCursor& cursor, int64_t baseOffset) noexcept;
    bool Dump(char16_t* text, uint32_t capacity) const noexcept;
    void Release() noexcept {}
    static void MakeRemoval(SSEFatFat* out, int64_t position) noexcept;
};
static_assert(sizeof(SSEFatFat) == 32);

struct CSEFatDir {
    int64_t position;
    uint32_t bits;  // 32 FAT, 64 exFAT
    uint32_t size;
    uint32_t selfCluster;
    uint32_t parentCluster;
    uint32_t maxCluster;
    int32_t quality;
    CClusterList* dirClust;   // owned, null when empty
    CClusterList* fileClust;  // owned, null when empty
    char16_t* label;          // owned (malloc), not terminated
    uint32_t labelLength;

    static constexpr uint32_t kInfoSize = 4;
    static constexpr bool kHasLength = true;
    int64_t GetPosition() const noexcept { return position; }
    int64_t GetLength() const noexcept { return size; }
    void GetInfoRecord(void* out) const noexcept;
    bool Serialize(uint32_t direction, CSerialCursor& cursor, int64_t baseOffset) noexcept;
    bool Dump(char16_t* text, uint32_t capacity) const noexcept;
    void Release() noexcept;
    static void MakeRemoval(CSEFatDir* out, int64_t position) noexcept;

    uint32_t DirCount() const noexcept { return dirClust != nullptr ? dirClust->Count() : 0; }
    uint32_t FileCount() const noexcept { return fileClust != nullptr ? fileClust->Count() : 0; }
};

struct CSEFatPart {
    uint8_t params[kFatParamsSize];  // SFatParams in its stored layout
    uint8_t reserved[6];
    int64_t position;

    static constexpr uint32_t kInfoSize = 0;
    static constexpr bool kHasLength = false;
    int64_t GetPosition() const noexcept { return position; }
    int64_t GetLength() const noexcept { return 512; }
    void GetInfoRecord(void*) const noexcept {}
    bool Serialize(uint32_t direction, CSerialCursor& cursor, int64_t baseOffset) noexcept;
    bool Dump(char16_t* text, uint32_t capacity) const noexcept;
    void Release() noexcept {}
    static void MakeRemoval(CSEFatPart* out, int64_t position) noexcept;

    SFatParams Params() const noexcept;
};
static_assert(sizeof(CSEFatPart) == 80);

class CSGFatFats final : public CTScanGroupStd<CScanGroupInt, SSEFatFat, kFatFatsGroupId, 46593> {
public:
    SFatPieceResult test;  // scratch of TestFatPiece
};

class CSGFatDirs final : public CTScanGroupStd<CScanGroupWithClusters, CSEFatDir, kFatDirsGroupId, 46594> {
public:
    CSGFatDirs() noexcept;
    uint32_t Import(CBufRef buffer, uint32_t formatId, int64_t baseOffset) noexcept override;
    CClusterList* GetDirClusters(uint32_t index) noexcept override;
    CClusterList* GetFileClusters(uint32_t index) noexcept override;

    // Scratch of the directory test.
    CFatDirQuality fatQuality;
    CFatDirQuality exFatQuality;
    CClusterList fileScratch;
    CClusterList dirScratch;

private:
    CClusterList m_empty;  // what items without a list answer
};

class CSGFatParts final : public CTScanGroupStd<CScanGroupInt, CSEFatPart, kFatPartsGroupId, 46595> {};
