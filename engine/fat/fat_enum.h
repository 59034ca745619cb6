// CRFatEnum: the file enumerator of a FAT12, FAT16, FAT32 or exFAT volume,
// intact or rebuilt from the scan. It lists virtual entries for the boot
// sector and the FAT copies, then walks the root directory depth first and,
// for a rebuilt volume, every further directory the scan found (lost
// folders), deleted entries included, and last the base's lost files. A
// deleted folder is read with the free clusters after its first that read
// as its later ones (its chain is freed with it).
//
// A locator is 16 bytes: a word whose top 4 bits are the kind and whose
// low 28 bits are a cluster, 4 unused bytes and a signed 64-bit value:
// kind 0 a cluster chain (value: size, -1 a directory), 1 contiguous
// clusters (exFAT without a chain), 2 the boot sector, 3 the FAT file, 4 FAT
// copy n, 5 directory-root item n, 6 lost file n, 0xF read as kind 0.
//
// Every range opened ends at the volume's end. The walk's depth is bounded
// (kFatMaxWalkDepth): deeper folders are listed as not parsed, unentered.
// OpenData may run on another thread while Next walks: the FAT filler is
// used only under the enumerator's critical section.
#pragma once

#include <cstdint>

#include "engine/fat/fat_params.h"
#include "engine/runtime/critical_section.h"
#include "engine/runtime/dyn_array.h"
#include "engine/runtime/growing_hash_map.h"
#include "engine/runtime/spin_lock.h"
#include "engine/scan/fs_database.h"
#include "engine/scan/fs_enum_base.h"

class CFatFiller;
class CRFatDirParserBase;
struct SFatDirEntry;

constexpr uint32_t kFatMaxWalkDepth = 4096;

// A directory the enumerator starts a walk at: item 0 the volume's root,
// further items directories the scan found. With a size of 0 the position
// is a first cluster (low 28 bits) whose chain is followed.
struct SFatDirRoot {
    int64_t position = 0;
    uint32_t size = 0;
    uint32_t parentCluster = 0;  // 0 unknown
};

#pragma pack(push, 1)
struct SFatLocator {
    uint32_t word = 0;  // kind << 28 | cluster
    uint32_t unused = 0;
    int64_t value = 0;
};
#pragma pack(pop)
static_assert(sizeof(SFatLocator) == 16);

// What every FAT enumerator holds: the volume, its parameters and its FAT.
class CRFatEnumBase : public CRFsEnum {
public:
    CRFatEnumBase(bool& opened, IRInfos* fsObject) noexcept : CRFsEnum(opened, fsObject) {}
    ~CRFatEnumBase() override;

    bool IsFsParamId(InfoId id) noexcept override;

protected:
    SFatParams m_params;
    IRIO* m_volume = nullptr;  // one reference
    int64_t m_volumeBytes = 0;
    uint32_t m_largestCluster = 0;
    IRIO* m_fatFile = nullptr;  // one reference, null without a FAT
    CFatFiller* m_filler = nullptr;
    CriticalSection m_fillerSection;
    CADynArray<SFatDirRoot> m_roots;
};

class CRFatEnum final : public CRFatEnumBase, public IRFsLabelInfo {
public:
    // dirs null: the recognised volume; otherwise the rebuilt volume with
    // its lost folders.
    CRFatEnum(bool& opened, IRInfos* fsObject, const SFatDirRoot* dirs, uint32_t dirCount, bool reconstructed) noexcept;
    ~CRFatEnum() override;

    IRInterface* QueryInterface(InterfaceId id) noexcept override { return CRObj::QueryInterface(id); }
    IRInterface* AddRefInterface(IRInterface* part) noexcept override { return CRObj::AddRefInterface(part); }
    void Release() noexcept override { CRObj::Release(); }
    IRInterface* GetInterface(InterfaceId id) noexcept override;

    void Rewind() noexcept override;
    bool Next() noexcept override;
    bool ScanFolder(const void* locator, uint32_t locatorSize, void* entry) noexcept override;
    bool GotoEntry(int64_t id) noexcept override;
    const void* GetLocator() noexcept override { return &m_locator; }
    IRIO* OpenData(IRIO** out, void* context, const void* locator, uint32_t locatorSize,
                   CRIoStatus* status) noexcept override;
    bool WriteVolumeLabel(IRInfosRW* infos) noexcept override;

    // Repair results 0..3 counted so far.
    uint32_t RepairCount(uint32_t result) const noexcept { return result < 4 ? m_repairs[result] : 0; }

private:
    // What tells one listed entry from another: its first cluster, size,
    // attributes and name (held in the frame's name pool).
    struct SListedEntry {
        uint64_t size;
        uint32_t firstCluster;
        uint32_t attributes;
        uint32_t nameStart;
        uint32_t previous;  // index + 1 of the last entry with the same key, 0 none
        uint8_t nameLength;
    };
    struct Frame {
        SFsEnumEntry entry;
        CADynArray<char16_t> name;
        SFatLocator locator;
        IRIO* data = nullptr;
        CRFatDirParserBase* parser = nullptr;
        // The entries listed in this folder, found by their key: the key
        // (entry hash and directory bit) gives the latest listed entry
        // with it, and each entry the one before it with the same key.
        CGrowingHashMap<uint32_t, uint32_t>* keys = nullptr;
        CADynArray<SListedEntry> listed;
        CADynArray<char16_t> listedNames;
        bool rootCopy = false;
        // The parser's threshold for the folder's first window, and the
        // first clusters of its live subfolders, read when its first
        // deleted subfolder is met (null until then, or when they could
        // not be read).
        int32_t firstThreshold = -30;
        bool liveFoldersRead = false;
        CGrowingHashMap<uint32_t, uint8_t>* liveFolders = nullptr;
    };
    enum PushResult { kPushOpened = 0, kPushEmpty = 1, kPushUnparsed = 2, kPushKnown = 3 };

    bool Open(IRInfos* fsObject, bool reconstructed) noexcept;
    void FindRootCopies() noexcept;
    bool ReadDirectoryKeys(uint32_t item, CGrowingHashMap<uint32_t, uint32_t>* keys, uint32_t* count,
                           uint32_t* matching, bool store) noexcept;
    IRIO* OpenRoot(uint32_t item) noexcept;
    PushResult Push(bool fromWalk, int64_t* knownId, bool dotted = false) noexcept;
    // True when the frame has listed an entry equal to e; otherwise e is
    // noted as listed (when room can be had) and false is answered.
    bool ListedBefore(Frame* frame, const SFatDirEntry& e, uint32_t key) noexcept;
    // Whether the frame's folder holds a live subfolder entry whose first
    // cluster is `cluster` (a deleted entry of the same folder, as a
    // rename leaves behind, names that folder again).
    bool HasLiveFolderAt(Frame* frame, uint32_t cluster) noexcept;
    // An entry whose first cluster lies in the volume and whose size is not 0.
    bool OwnsClusters(const SFatDirEntry& e) const noexcept;
    void PopFrame() noexcept;
    void DropFrames() noexcept;
    bool NextVirtual() noexcept;
    bool NextRootItem(bool* done) noexcept;
    bool NextInFrame() noexcept;
    bool NextLost() noexcept;
    uint32_t RepairStartCluster(const SFatDirEntry& e, uint32_t* cluster) noexcept;
    uint32_t FolderCluster() noexcept;
    void SetEntryName(const char16_t* chars, uint32_t length) noexcept;
    void SetGeneratedName(const char* format, uint32_t number) noexcept;
    // An entry's three times in UTC (creation, modification, access); 0
    // for one that is not set or cannot be converted.
    static void TimesToUtc(const int64_t (&local)[3], const uint8_t (&offsetBytes)[3], uint64_t (&utc)[3]) noexcept;
    IRIO* RangeOfVolume(int64_t position, int64_t size) noexcept;
    // A file's contiguous extent: its stated size, of which the part inside
    // the volume is held.
    IRIO* ExtentOfVolume(int64_t position, int64_t size) noexcept;
    // The data of the directory at m_locator, read as far as the volume holds it.
    IRIO* OpenDirectoryData() noexcept;
    // Where the data of a locator's cluster begins in the volume.
    int64_t ClusterPosition(const SFatLocator& locator) const noexcept;
    // The data of a deleted folder at m_locator with the free clusters
    // after its first that read as its later ones; takes data's reference.
    IRIO* WithLaterClusters(IRIO* data) noexcept;
    // 0 a cluster that does not read as a folder's later one, 1 one that
    // does, 2 the first cluster of a folder; buffer takes a cluster.
    uint32_t ReadLaterFolderCluster(uint32_t cluster, uint8_t* buffer) noexcept;
    // Whether the FAT marks the cluster in use (also one it cannot tell).
    bool ClusterInUse(uint32_t cluster) noexcept;
    // Of a found folder of a rebuilt volume (not exFAT): its first cluster
    // where the FAT marks it in use, so that the folder is read along its
    // chain (the scan found only its clusters that lie in a row, and a
    // folder grows wherever the next free cluster was); else 0.
    uint32_t ChainedFoundFolder(const SFatDirRoot& r) noexcept;
    // Whether a folder other than the one at m_entry holds the cluster.
    bool ClusterOfOtherFolder(uint32_t cluster) noexcept;

    uint32_t m_bootCount = 0;
    int64_t m_rootId = 0;
    bool m_reconstructed = false;
    int64_t m_counter = 0;
    uint32_t m_nextRoot = 0;
    uint32_t m_currentRootItem = 0;
    CADynArray<Frame*> m_frames;
    CGrowingHashMap<uint64_t, int64_t>* m_visited = nullptr;
    // Directory keys met since the last folder rescan began. A rescan lists
    // the folder's whole subtree again (the view has dropped it), so its
    // subfolders are looked up here, not among the keys of the first walk;
    // "." and ".." still go to the first walk's keys and are never entered.
    CGrowingHashMap<uint64_t, int64_t>* m_rescanKeys = nullptr;
    bool m_rescanning = false;
    CGrowingHashMap<int64_t, uint32_t>* m_rootFolders = nullptr;  // entry id -> root item
    CGrowingHashMap<uint32_t, int64_t>* m_parentClusters = nullptr;
    CGrowingHashMap<uint32_t, uint32_t>* m_rootEntries = nullptr;  // entry key -> first cluster
    CGrowingHashMap<uint32_t, uint8_t>* m_rootCopies = nullptr;
    uint64_t m_visitedHint = 0;
    uint8_t* m_freeBitmap = nullptr;
    int64_t m_bitmapClusters = -1;
    SpinLockWord m_bitmapLock{0};
    uint32_t m_repairs[4] = {};
    uint64_t m_liveLow = 0, m_liveHigh = 0, m_deletedLow = 0, m_deletedHigh = 0;
    bool m_lostStarted = false;
    char16_t m_generated[64] = {};
    CADynArray<char16_t> m_nameChars;
    SFatLocator m_locator;
    bool m_skipDotted = true;
    // Clusters read while looking for deleted folders' later clusters that
    // do not read as such (a bit each, null until needed or without room),
    // and a block of the FAT's in-use bits.
    uint8_t* m_notFolder = nullptr;
    // Of a rebuilt volume: the first clusters of the entries listed on any
    // pass so far, two bits each (any entry's, a live entry's), set and
    // read atomically (OpenData may run beside the walk); null until needed
    // or without room.
    uint8_t* m_firstClusters = nullptr;
    void NoteFirstCluster(uint32_t cluster, bool live) noexcept;
    uint32_t FirstClusterBits(uint32_t cluster) const noexcept;
    // A file's data that the FAT does not hold (its first cluster free):
    // cut where it reaches another entry's first cluster (of a live entry
    // for a live file's); takes data's reference.
    IRIO* CutAtOtherStarts(IRIO* data, uint32_t cluster) noexcept;
    static constexpr uint32_t kInUseBlock = 4096;
    uint8_t m_inUse[kInUseBlock / 8] = {};
    uint32_t m_inUseFirst = 0;
    uint32_t m_inUseCount = 0;
};

// The enumerator of a recognised volume, as its IRFsEnum, or null.
IRInterface* CreateFatEnum(void* argument, IRInfos* fsObject) noexcept;
// The enumerator of a rebuilt volume with its lost folders.
IRInterface* CreateFatEnumWithDirs(IRInfos* fsObject, const SFatDirRoot* dirs, uint32_t dirCount) noexcept;
