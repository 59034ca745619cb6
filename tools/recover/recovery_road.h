// The road of a recovery from the command line, which quillrecover drives
// and a fuzz target runs over hostile images: a source joins a drive array
// read-only, its volumes (the partitions in array order, the recognised
// partitions, the extra found files of a scan) are named as their target
// folders are, and every file of a volume is listed and recovered through
// the engine's set recoverer into <target>/<label>/<live|deleted|found>/
// <path>, names made valid target names by the target naming and a name
// that exists already giving way to the unique target names.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "engine/drives/drive_array.h"
#include "engine/drives/ldm_volume_facts.h"
#include "engine/io/irio.h"
#include "engine/io/vfs.h"

struct RoadOptions {
    bool list = false;   // list the files instead of recovering them
    std::string target;  // the target folder
    // When set, the road stops at its next step, and the file being written
    // within moments: it is removed and reported as interrupted.
    const std::atomic<bool>* interrupted = nullptr;
    // Worker processes that write a volume's files beside this one (0: it
    // writes them all). Workers are forked copies of this process, so the
    // road must run on its only thread then; they see `interrupted` only
    // where it lies in memory shared with them (MapPageSharedWithWorkers),
    // and the listener's RoadFile::data is null for the files they wrote.
    // The recovered files, their names and everything the listener is told
    // are those of a recovery without workers, in the same order.
    uint32_t workers = 0;
    uint32_t batchFiles = 2048;  // the files of a volume recovered by one set recoverer run
};

struct RoadVolume {
    std::string label;  // p<N>-<fs>, r<N>-<fs>, ldm-<volume name>-<fs> or extra
    int32_t index = -1;
    uint32_t fsType = 0;
    // Of a volume the scan found again where a listed volume lies: that
    // volume's index. Its files go into that volume's tree, under its
    // label, each file that volume lists left to it.
    int32_t sameAs = -1;
    // Of such a volume: the volumes found again there before it, whose
    // files it leaves to them too.
    std::vector<int32_t> foundBefore;
    // Of a volume of a dynamic disk group: its facts as the listing of the
    // volumes read them, once (null for any other volume), and whether
    // they were read whole (ReadLdmVolumeFacts answered true).
    std::shared_ptr<const LdmVolumeFacts> ldm;
    bool ldmRead = false;
};

struct RoadTotals {
    uint64_t live = 0, deleted = 0, found = 0, folders = 0, failed = 0, bytes = 0;
    uint64_t streams = 0;  // the side files of named streams written beside their files
    uint64_t holes = 0;    // of bytes, the zeros of holes passed over in the target, not written
    // The files of volumes (no finds) whose data, read over clusters no FAT
    // holds, ends short of their size: listed and written at that length,
    // marked "?".
    uint64_t guessed = 0;
    // The folder entries of the volumes listed (not found again), written
    // into or not: a volume of folders alone is not one nothing was read
    // from.
    uint64_t folderEntries = 0;
    // The volumes of a file system that wrote (or list) a file: their
    // folders on the target (extra/, a scan's found files, is none).
    uint64_t volumes = 0;
    std::vector<std::string> failures;  // "<shown> (status 0x...: text; n of m bytes written)"
    // The volumes recognised whose files could not be enumerated at all,
    // by index, each named where it lies (ending in kNoFileSystemRead).
    std::map<int32_t, std::string> unread;
    // Where on the source the found files listed so far start: a find that
    // one volume lists is listed by no later one.
    std::set<uint64_t> foundAt;
    // Where on the source the files of the volumes listed so far start,
    // with the largest size of a file starting there: a find starting
    // there, no longer, is that file, and not listed again.
    std::map<uint64_t, int64_t> fileStarts;
    // The same files, to find where their data lies when a find next
    // needs it: each one's volume, where that volume starts and where its
    // locator lies in `fileLocators`; then where on the source the stored
    // data of those taken so lies, as [start, end) sorted by start, each
    // with the furthest end of those up to it.
    struct KeptFile {
        int32_t volume;
        uint64_t volumeStart;
        size_t at;
        uint32_t size;
    };
    std::vector<KeptFile> keptFiles;
    std::string fileLocators;
    std::vector<std::tuple<uint64_t, uint64_t, uint64_t>> fileSpans;
    std::set<std::string> labels;  // of the volumes counted
    // The scan's finds (the files of its volume of found files), read when
    // a volume the scan found first needs them: where each starts on the
    // source, its size and its locator there, sorted by size.
    struct ScanFind {
        int64_t size;
        uint64_t at;
        std::string locator;
    };
    // Of a listing, by volume label: a key of every name it gave in each
    // target folder (of the folder's path and the name) and, among them,
    // those of folders. A volume found again lists its files beside those
    // of the volume it is again, as its recovery finds them on the target.
    struct GivenNames {
        std::unordered_set<uint64_t> names, folders;
    };
    std::map<std::string, GivenNames> givenNames;
    bool scanFindsRead = false;
    int32_t scanFindsVolume = -1;
    std::vector<ScanFind> scanFinds;
};

// One file of a volume as the road lists it, or as its recovery ended.
struct RoadFile {
    const char* kind = "";     // "live", "deleted" or "found"
    std::string shown;         // <label>/<kind>/<path>, the name of its last try
    int64_t size = 0;          // as the metadata states it
    bool sizeGuessed = false;  // a found file whose format marked no end: its size runs to the next find
    uint64_t modified = 0;     // FILETIME; 0 when unknown
    // Of a recovered file: where its last try wrote it, the data its last
    // try read (null when none could be opened), the state (0: recovered
    // whole), the bytes it counts as written and the status text of a
    // failure.
    const char16_t* target = nullptr;
    IRIO* data = nullptr;
    uint32_t state = 1;
    int64_t written = 0;
    std::string text;
};

class RoadListener {
public:
    // A file of a listing (RoadOptions::list).
    virtual void Listed(const RoadFile& file);
    // A file whose recovery ended; the pointers hold for the call.
    virtual void Recovered(const RoadFile& file);
    // After each batch of files: done of count files of the volume.
    virtual void Progress(const RoadVolume& volume, uint64_t done, uint64_t count, const RoadTotals& totals);

protected:
    ~RoadListener() = default;
};

// The engine's libraries registered in layer order and the engine started;
// once per process.
void StartRoadEngine();

// Joins the image file or block device at `path` to the array read-only;
// answers the index of its disk, or -1.
int32_t AddRoadSource(IRDriveArray* array, const std::string& path);

// The object's name (DI_NAME) as UTF-8, "" when it has none.
std::string RoadObjectName(IRDriveArray* array, uint32_t index);

// The volumes from the disk at `drive` on that `fs` wants, in array order,
// the extra found files of a scan last (a find goes to the first volume
// that lists it). Entries of the table at the same start with the same
// file system are one volume, named by the first (`notes` says which
// entries it stands for); a volume the scan found again where a listed
// volume lies, with the same file system, is given that volume's label
// and `sameAs`; *recognisedAny tells whether any object holds a file
// system (found files of a scan aside), wanted or not. A partition of the
// table is numbered as the system numbers it (1-4 the primary entries, 5
// on the logical partitions), else by its place among them.
// `notes`, when given, receives a line for each volume of the source or of
// its table whose file system is recognised but not listed (Ext2, UFS,
// HFS+, HFS: "p0: Ext2 volume at sector S, N bytes: recognised, files not
// listed"), and for each that shows signs of more than one file system
// ("p1: signs of NTFS and Ext2; NTFS taken"), and for each partition of
// the table whose type names FAT, exFAT or NTFS where no file system could
// be read ("p1: partition of type 0x0C at sector S, N bytes: no file
// system could be read"; kNoFileSystemRead ends it).
// `leftOut`, when given, receives each volume that `fs` does not want, as
// "<file system> at sector S" ("FAT32 at sector 2048").
inline constexpr const char* kNoFileSystemRead = "no file system could be read";
// `foreign`, when given, tells the objects that are no part of SOURCE (the
// machine's own disks, joined to find a dynamic volume's other members):
// they give no volume and no note. It is given each object's index and its
// facts as a dynamic volume (null when it is none, or they could not be
// read whole). The walk reads each object's facts as a dynamic volume once,
// and each volume it answers carries them on (RoadVolume::ldm).
std::vector<RoadVolume> ListRoadVolumes(IRDriveArray* array, int32_t drive, const std::string& fs, bool* recognisedAny,
                                        std::vector<std::string>* notes = nullptr,
                                        std::vector<std::string>* leftOut = nullptr,
                                        const std::function<bool(uint32_t, const LdmVolumeFacts*)>& foreign = {});

// Lists one volume's entries and recovers (or lists) its files through the
// VFS, adding to the totals; false when interrupted or when the volume
// could not be read to its end (it cannot be enumerated, a set recoverer
// cannot be had, its entries read differently on a later pass). Short of
// an interrupt, the files of such a volume not yet listed or written are
// counted failed, out of their kinds' counts, with one failure that says
// how many and why ("p0-fat32 (N files not written: ...)"), so that the
// totals count exactly the files reported. A volume that cannot be
// enumerated at all lists nothing and counts nothing: the driver says when a
// source yields nothing.
bool RecoverRoadVolume(IRDriveArray* array, const RoadVolume& volume, const RoadOptions& options, IRVfs* vfs,
                       RoadTotals& totals, RoadListener& listener);

// The totals as the run's summary says them, a count of one in the
// singular: "1 volume: 52 live, 0 deleted, 1 found file, 1 named stream,
// 3 folders; 0 failed; 61907 bytes" (the named streams, side files written
// beside their files, only where there are any), the holes passed over
// said after the bytes (", of them N in holes, not written"), and the files
// cut at a guess where there are any ("; 2 files cut at a guess, listed
// with ?").
std::string RoadSummary(const RoadTotals& totals);

// For tests: the most entries whose target names one volume's recovery or
// listing held at once since the last call (a folder's for the paths below
// it, a file's while its batch runs), and a new count from 0.
uint64_t TakeRoadHeldNamesPeak();
// For tests: the workers started since the last call, and a new count.
uint64_t TakeRoadWorkersStarted();
// For tests: how often an interrupt has cancelled the file being written.
uint64_t RoadCancelsSent();

// The workers a recovery starts beside this process, one CPU each: one for
// each CPU the process may run on (its affinity mask) but one, at most
// seven; none on one CPU. This process, which mostly waits for the
// workers' reports while they write, shares the last CPU with the rest of
// the machine.
uint32_t RoadWorkersForCpus(uint32_t cpus);
uint32_t RoadWorkersForThisProcess();

// Two words mixed into one key (a folder's identity and a name's key).
uint64_t MixOrderKey(uint64_t a, uint64_t b);
// For tests: of files given as their target folder's identity (0 when it
// is not known) and target name, which ones a recovery with workers lets
// be written in any order; the others keep entry order.
std::vector<bool> RoadFilesFreeOfOrder(const std::vector<std::pair<uint64_t, std::u16string>>& files);

// Texts between the system's UTF-8 and the engine's UTF-16, by the engine's
// UTF-8 coder (a bad byte becomes U+FFFD).
std::u16string RoadText(const std::string& text);
std::string Utf8(const char16_t* chars, uint32_t length);

// A path of the system, bytes as given, as an engine path that names the
// same file or folder: the decoded text when it is valid UTF-8 (it encodes
// back to the same bytes), else "/proc/self/fd/<n>" of a descriptor kept
// open for the process, since no UTF-16 text names such bytes. Empty when
// such a path cannot be opened (or is empty).
std::u16string RoadEnginePath(const std::string& path);
