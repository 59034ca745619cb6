// The road of one volume inside the road library: the rows it keeps of a
// volume's entries, the batches and outcomes of its files, and the class
// VolumeRoad whose steps the files recovery_road_*.cpp hold, one concern
// each. Not for use outside tools/recover.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/io/multiple_file_recover.h"
#include "engine/io/recovered_file_writer.h"
#include "engine/io/single_file_recover.h"
#include "engine/io/target_names.h"
#include "engine/objects/if_ptr.h"
#include "engine/scan/fs_enum_base.h"
#include "platform/ipc/worker_process.h"
#include "tools/recover/recovery_road.h"

namespace volume_road {

// One entry of a volume as the road keeps it between its passes over the
// enumerator: what places it among its folders (id, parent, flags), its
// size, whether the enumerator listed it as a lost file, and what the road
// makes of it. The row holds what the road's decision about the entry
// (kept, dropped, counted) needs, so that SortOutRows makes it alone; a
// later pass that reads an entry otherwise stops there. A file's name,
// locator and time are read again on the pass that recovers it, so that
// what a volume keeps per file is this row alone.
struct Row {
    int64_t id = 0;
    int64_t parent = 0;
    int64_t size = 0;  // as its entry states it
    uint32_t flags = 0;
    uint8_t lost = 0;    // the enumerator's state 3
    uint8_t kind = 0;    // 0 not a file to recover or list, else a kKind... value
    uint16_t marks = 0;  // kRow... bits
};

static_assert(sizeof(Row) == 32);

constexpr uint8_t kKindLive = 1, kKindDeleted = 2, kKindFound = 3;

// Why a volume's files were not all reported, where its entries read on a
// later pass are not those of the first.
constexpr const char* kReadDifferently = "the volume's entries read differently on a later pass";

// A file whose name binds every file of its target folder to entry order
// (TargetNameOrderKey), and a file that may be written in any order.
constexpr uint16_t kRowBindsFolder = 0x1, kRowFree = 0x2;

// A file (or folder) of a volume the scan found again that the volume it
// is again lists: left to that volume (and counted there).
constexpr uint16_t kRowListedThere = 0x4;

// A file of a volume the scan found whose first bytes are no start of its
// type while a find of that type and size starts elsewhere in the volume:
// its clusters hold another file, and it is counted failed, not written.
constexpr uint16_t kRowMisplaced = 0x8;

// A file of a volume whose data runs over clusters its FAT does not hold
// (the enumerator's size-guessed mark on a file that is no find): data cut
// short of its size is its length written, listed with "?".
constexpr uint16_t kRowGuessed = 0x10;

// The name of a row whose name the road keeps (a folder's), in the name
// store.
struct NamedRow {
    uint32_t row = 0;
    uint32_t length = 0;
    size_t at = 0;
};

// What the road's recovery writes of each file.
constexpr uint32_t kRoadRecoverOptions = kRecoverCreateFolders | kRecoverStreams;

// A named data stream a recovery writes beside its file: its name and size.
struct SideStream {
    std::u16string name;
    int64_t size = 0;
};

// The names of a batch's files as a recovery gives them: every file tries
// its target name, in entry order; those whose name was taken then try
// their unique names (".Id_<id>", then with a counter) in turn, a round
// for each, in entry order. `attempt(indexes)` tries the files at
// `indexes` under `names` (in that order) and answers for each whether its
// name was taken; the recovery writes them, a listing asks its book of the
// names given. False when an attempt fails.
template <class Attempt>
bool NameInRounds(const std::vector<std::u16string>& own, const std::vector<uint64_t>& ids,
                  std::vector<std::u16string>& names, Attempt&& attempt)
{
    names = own;
    std::vector<size_t> trying(own.size());
    for (size_t i = 0; i < trying.size(); ++i) trying[i] = i;
    for (uint32_t counter = 0; !trying.empty(); ++counter) {
        std::vector<bool> taken;
        if (!attempt(trying, taken) || taken.size() != trying.size()) return false;
        std::vector<size_t> again;
        for (size_t k = 0; k < trying.size(); ++k) {
            if (!taken[k]) continue;
            const size_t i = trying[k];
            CWideCharArray unique;
            if (counter >= kMaxUniqueTargetNames ||
                !MakeUniqueTargetName(own[i].data(), uint32_t(own[i].size()), ids[i], counter, unique))
                continue;
            names[i].assign(unique.ItemAt(0), unique.GetCount());
            again.push_back(i);
        }
        trying = std::move(again);
    }
    return true;
}

// What tells the files of a volume apart whichever reading lists them:
// where a file's data lies on the volume, where the entry gives it, with
// its size; and its name with its size and time, for a file whose data
// lies in its record (a record another reading may number otherwise). The
// file system's own files are part of it (a reading that numbers their
// records otherwise does not know them as such); the found files of the
// lost-file step are not. The same of its folders (its root aside), kept
// apart from the files'.
struct FileKeys {
    std::set<std::pair<int64_t, int64_t>> placed;
    std::set<std::tuple<std::u16string, int64_t, uint64_t>> named;
    std::set<std::pair<int64_t, int64_t>> placedFolders;
    std::set<std::tuple<std::u16string, int64_t, uint64_t>> namedFolders;
};

// What one file's recovery came to: its state, the bytes written (which
// a size field beyond the allocation does not reach), the status text
// and the data it read.
struct Outcome {
    uint32_t state = 1;
    int64_t written = 0;
    int64_t holes = 0;
    std::string text;
    if_ptr<IRIO> data;
};

// One batch's file that this process writes, in entry order: what the
// last pass read of it and its place in the batch.
struct BatchFile {
    uint32_t row = 0;
    uint32_t slot = 0;
    std::u16string name;  // its target name
    int64_t size = 0;
    uint64_t modified = 0;
};

// Each file of a batch as it ended, by its place in the batch, wherever
// it was written.
struct Ended {
    bool set = false;
    uint32_t row = 0;
    int64_t size = 0;
    uint64_t modified = 0;
    std::string shown;
    std::u16string target;
    Outcome outcome;
};

// A found file of a volume: its row, where it starts on the source and its
// size.
struct FoundStart {
    uint32_t row;
    uint64_t at;
    int64_t size;
};

// A file of a volume the scan found: its row, where its data starts on the
// source, its size and its name's extension (lower case).
struct PlacedFile {
    uint32_t row;
    uint64_t at;
    int64_t size;
    std::u16string extension;
};

// Shared by the steps of a volume's road, each defined beside the step
// that owns it.
bool Interrupted(const RoadOptions& options);
const char* KindText(uint8_t kind);
void NoteHeldNames(uint64_t held);
std::u16string TargetComponent(const char16_t* chars, uint32_t length);
// A digest of a found name's units, never 0.
uint64_t FoundNameDigest(const char16_t* chars, uint32_t length);
uint64_t GivenNameKey(uint64_t folder, std::u16string_view name);
std::string UnreadVolumeNote(IRDriveArray* array, const RoadVolume& volume);
bool IsPlaced(IRFsEnum* fs, const SFsEnumEntry* e);
Row RowOf(IRFsEnum* from);
bool SameRow(const Row& a, const Row& b);
std::u16string ExtensionOf(const char16_t* chars, uint32_t length);

// The road of one volume, in the steps Run takes: the listing pass keeps a
// row of every entry and the names of the folders (the names of other
// entries that paths pass through, which only a damaged volume has, are
// read on a pass of their own); the rows are sorted out into the files to
// recover and their target folders made; the last pass lists or recovers
// the files, a batch at a time, with workers where the volume is large,
// and reports them in entry order.
class VolumeRoad {
public:
    VolumeRoad(IRDriveArray* array, const RoadVolume& volume, const RoadOptions& options, IRVfs* vfs,
               RoadTotals& totals, RoadListener& listener)
        : m_array(array), m_volume(volume), m_options(options), m_vfs(vfs), m_totals(totals), m_listener(listener)
    {
    }
    ~VolumeRoad()
    {
        for (ipc::WorkerProcess& w : m_workers) ipc::EndWorker(w);
    }
    VolumeRoad(const VolumeRoad&) = delete;
    VolumeRoad& operator=(const VolumeRoad&) = delete;

    // The volume listed or recovered; a volume the road stops reading
    // before its end (an interrupt aside) has its files not yet reported
    // counted failed, with the reason.
    bool Run();

private:
    bool ReadWhole();
    // Listing (recovery_road_rows.cpp, the checks of what another file
    // writes in recovery_road_finds.cpp).
    void FindVolumeBounds();
    bool ReadRows();
    bool SortOutRows();
    bool ReadPassedNames(std::vector<uint32_t>& unnamed);
    void KeepName(size_t row);
    void KeepFileStart(const Row& row);
    void NoteLiveAndDeletedStarts(const Row& row);
    void FindLiveSpans();
    bool InALiveFile(uint32_t row) const;
    bool WrittenAsAFile(const FoundStart& find, const Row& row) const;
    bool CheckPlacedFiles();
    void FailMisplaced(uint32_t row, const std::vector<uint32_t>& chain, bool live);
    // Paths and target folders (recovery_road_folders.cpp).
    std::u16string_view NameOf(uint32_t row) const;
    int64_t FirstOf(int64_t id) const;
    std::vector<uint32_t> FoldersOf(uint32_t index) const;
    const std::u16string& KindFolderOf(uint8_t kind);
    std::string ShownFolderOf(uint32_t row, const std::u16string& folderPath) const;
    const std::u16string& FolderPathOf(uint32_t index, const std::u16string& kindFolder, size_t* folderAt);
    void MakeFolders();
    // Batches and their names (recovery_road_batches.cpp).
    void MakeBatch();
    Outcome OutcomeOf(IRFileRecover* set, size_t i) const;
    std::vector<Outcome> RunSet(const std::vector<size_t>& indexes);
    bool ResolveBatch(std::vector<Outcome>& states);
    // Workers (recovery_road_workers.cpp).
    void StartWorkers();
    size_t WorkerOf(uint64_t batchNumber, size_t chunk) const;
    size_t ChunksOfBatch() const { return (m_inBatch + m_chunkFiles - 1) / m_chunkFiles; }
    bool Owns(const Row& e, int who) const;
    bool SendOwnChunks(int who, int pipe);
    bool TakeWorkerChunk(ipc::WorkerProcess& w);
    bool TakeWorkersChunks();
    // The last pass and the reports (recovery_road_pass.cpp).
    bool LastPass(int who, int pipe);
    void CountUnreported(const std::string& why);
    bool EndBatch(int who, int pipe);
    bool GatherBatch();
    void ListFile(uint32_t index, const SFsEnumEntry* entry, IRFsEnumStreams* streams);
    void ListBatch();
    void AddToBatch(uint32_t index, const SFsEnumEntry* entry);
    std::u16string TargetNameOf(uint32_t index, const char16_t* chars, uint32_t length) const;
    void ReportBatch();

    IRDriveArray* const m_array;
    const RoadVolume& m_volume;
    const RoadOptions& m_options;
    IRVfs* const m_vfs;
    RoadTotals& m_totals;
    RoadListener& m_listener;

    if_ptr<IRFsEnum> m_fs;
    int64_t m_root = 0;
    uint32_t m_locatorSize = 0;
    bool m_relaxedNames = false;
    std::u16string m_targetRoot;

    // The listing's rows, the names kept (by row) and the rows by id.
    std::vector<Row> m_rows;
    std::u16string m_names;
    std::vector<NamedRow> m_named;
    std::vector<uint32_t> m_byId;
    // With workers, each file's name key, by row (0 for other entries).
    bool m_keyed = false;
    std::vector<uint64_t> m_nameKeys;
    // With workers, each file's target name as the first pass made it, all
    // in one text: row i's name ends at m_fileNameEnds[i] and starts where
    // row i - 1's ends (folders hold none); m_fileNameSources[i] is a digest
    // of the found name it was made of, so that the last pass takes it only
    // for the same name.
    std::u16string m_fileNames;
    std::vector<uint32_t> m_fileNameEnds;
    std::vector<uint64_t> m_fileNameSources;
    // Where the volume's found files start on the source, by row, with
    // their sizes: a find that an earlier volume listed is not listed
    // again, nor one that is a file a volume writes. A volume the scan
    // found may reach as far as the next structure or the disk's end; its
    // found files are those that start inside the file system it holds, as
    // large as the analysis found it.
    bool m_extraFs = false;
    std::vector<FoundStart> m_foundStarts;
    // The locators of the volume's live files, then where on the source
    // their stored data lies ([start, end) by start, each with the furthest
    // end up to it); the deleted files' starts and sizes, by row.
    std::string m_liveLocators;
    std::vector<std::tuple<uint64_t, uint64_t, uint64_t>> m_liveSpans;
    std::vector<FoundStart> m_deletedStarts, m_liveStarts;
    // Of a volume the scan found (not one read from its own boot sector),
    // its files with data, checked against its finds; and the names of the
    // files that check failed, by row.
    bool m_rebuilt = false;
    std::vector<PlacedFile> m_placedFiles;
    std::map<uint32_t, std::u16string> m_misplaced;
    // Of a volume the scan found again: the files the volume it is again
    // lists.
    FileKeys m_listedThere;
    uint64_t m_volumeStart = 0, m_volumeEnd = UINT64_MAX;
    // Of a volume that states more than its disk holds after its start:
    // why a file of it that cannot be read whole failed.
    std::string m_spaceReason;
    uint64_t m_wantedCount = 0;

    // The folders of the target below the volume's kind folders: each holds
    // its target name and is found by its parent's index (the first of a
    // kind folder by the kind folder's own, past the end of `m_folders`)
    // and its id. With workers, each file's folder is known by its
    // identity too.
    std::vector<std::u16string> m_folders;
    std::map<std::pair<size_t, int64_t>, size_t> m_folderIndex;
    std::map<std::u16string, size_t> m_kindFolders;
    std::u16string m_kindFolderPaths[4];
    // The last folder path found and shown of each kind of file
    // (FolderPathOf, ShownFolderOf): a folder's deleted files lie among its
    // live ones.
    struct LastPath {
        bool valid = false;
        int64_t parent = 0;
        uint32_t linked = 0;
        std::u16string kindFolder, path;
        size_t folderAt = 0;
    } m_lastPath[4];
    mutable struct LastShown {
        bool valid = false;
        uint8_t kind = 0;
        std::u16string folderPath;
        std::string shown;
    } m_lastShown[4];
    std::vector<uint64_t> m_folderIdentities;

    // The batch: this process's files of it and what their runs need.
    size_t m_batch = 1;
    std::vector<BatchFile> m_batchFiles;
    std::vector<uint8_t> m_batchLocators;
    std::vector<RecoverFileRecord> m_records;
    std::vector<std::u16string> m_targets;
    std::vector<RecoverFileInfo> m_infos;
    std::vector<std::string> m_shown;
    std::vector<size_t> m_nameStarts;  // where its name starts in the target
    std::vector<std::string> m_shownFolders;
    // Every place of the batch as it ended, the row of each, and the files
    // of the volume reported so far.
    std::vector<Ended> m_ended;
    std::vector<uint32_t> m_slotRows;
    uint64_t m_done = 0;
    size_t m_reportedRows = 0;  // the rows before it are all reported
    std::string m_stopped;      // why the road stopped before the volume's end, when it did
    bool m_sorted = false;      // the files to report are known and counted
    uint64_t m_batchNumber = 0;
    uint32_t m_inBatch = 0;

    // A listing names its files as the recovery does, a batch at a time:
    // the book holds a key of every name given in each target folder (the
    // folders' and the files'), and the batch's files wait for their names.
    // The totals keep it by the volume's label, so that a volume found
    // again meets the names the volume it is again gave; a folder's key is
    // that of its name in its parent's, so that two folders of one name
    // there are one, as they are on the target.
    RoadTotals::GivenNames* m_given = nullptr;
    std::vector<uint64_t> m_folderKeys, m_kindFolderKeys;  // by folder index
    uint64_t FolderKeyAt(size_t index) const
    {
        return index < m_folderKeys.size() ? m_folderKeys[index] : m_kindFolderKeys[SIZE_MAX - index];
    }
    std::u16string ListedFolderName(uint64_t parentKey, const std::u16string& name, uint64_t id, uint64_t* key);
    struct Listed {
        RoadFile file;        // its line, `shown` holding its folder's part
        uint64_t folder = 0;  // its target folder's key
        std::u16string name;  // its target name
        std::string failure;  // what a recovery would fail at, or empty
        std::vector<SideStream> streams;
    };
    std::vector<Listed> m_listed;

    // With workers, the files that may be written in any order are shared
    // out in chunks of a batch, each to a worker in turn: a batch to each
    // where there are batches enough, else parts of one, so that the
    // workers all have work.
    std::vector<ipc::WorkerProcess> m_workers;
    size_t m_chunksPerBatch = 1, m_chunkFiles = 1;
    bool m_inWorker = false;
    std::string m_received;
};

}  // namespace volume_road
