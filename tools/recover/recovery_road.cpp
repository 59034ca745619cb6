#include "engine/images/engine_libraries.h"
#include "tools/recover/recovery_road.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <mutex>
#include <string_view>
#include <thread>
#include <tuple>

#include "engine/fat/fat_rec_handler.h"
#include "engine/fat/fs_struct_tests.h"
#include "engine/io/held_length.h"
#include "engine/io/multiple_file_recover.h"
#include "engine/io/os_file.h"
#include "engine/io/path_routines.h"
#include "engine/io/recovered_file_writer.h"
#include "engine/io/single_file_recover.h"
#include "engine/io/target_names.h"
#include "engine/objects/engine_startup.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/objects/interface_ids.h"
#include "engine/runtime/checked_math.h"
#include "engine/runtime/utf8_coder.h"
#include "engine/runtime/status_codes.h"
#include "engine/scan/fs_enum_base.h"
#include "platform/ipc/child_process.h"
#include "platform/ipc/worker_process.h"
#include "platform/win32/process_cpus.h"

void RoadListener::Listed(const RoadFile&) {}
void RoadListener::Recovered(const RoadFile&) {}
void RoadListener::Progress(const RoadVolume&, uint64_t, uint64_t, const RoadTotals&) {}

std::u16string RoadText(const std::string& text)
{
    std::u16string out;
    if (text.empty() || text.size() > size_t(INT32_MAX)) return out;
    const int32_t units = Utf8ToWide(text.data(), int32_t(text.size()), nullptr, 0, 0);
    if (units <= 0) return out;
    out.resize(size_t(units));
    out.resize(size_t(std::max(0, Utf8ToWide(text.data(), int32_t(text.size()), out.data(), units, 0))));
    return out;
}

std::u16string RoadEnginePath(const std::string& path)
{
    // The engine's paths follow the target naming: a backslash separates,
    // a colon names a stream, and * ? < > | " and control characters are
    // no name's. On Linux they are a name's bytes like any other.
    const bool plain = path.find_first_of("\\:*?<>|\"\x7f") == std::string::npos &&
                       std::find_if(path.begin(), path.end(), [](char c) { return uint8_t(c) < 0x20; }) == path.end();
    const std::u16string text = RoadText(path);
    if (!path.empty() && plain && Utf8(text.data(), uint32_t(text.size())) == path) return text;
    // Bytes that no UTF-16 text names, or that the engine reads otherwise:
    // the file or folder is held open and named by its descriptor, which
    // the kernel resolves to it whatever its name. Each path is opened
    // once a process.
    static std::mutex lock;
    static std::map<std::string, int> held;
    const std::lock_guard<std::mutex> guard(lock);
    auto it = held.find(path);
    if (it == held.end()) {
        const int fd = path.empty() ? -1 : ipc::HoldPathOpen(path.c_str());
        if (fd < 0) return std::u16string();
        it = held.emplace(path, fd).first;
    }
    return RoadText("/proc/self/fd/" + std::to_string(it->second));
}

std::string Utf8(const char16_t* chars, uint32_t length) { return WideToUtf8String<std::string>(chars, length); }

uint64_t MixOrderKey(uint64_t a, uint64_t b)
{
    // splitmix64's finaliser over both words: keys that differ in any bit
    // rarely meet, and two that meet only cost their files their freedom.
    uint64_t x = a * 0x9E3779B97F4A7C15ULL ^ (b + 0x632BE59BD9B4E019ULL + (a << 6) + (a >> 2));
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

uint64_t RoadNameOrderKey(std::u16string_view name, bool* bindsFolder)
{
    // Folded as any target folds ASCII names: letters in one case, and the
    // dots and spaces that FAT and Windows targets drop from a name's end.
    size_t length = name.size();
    while (length > 0 && (name[length - 1] == u'.' || name[length - 1] == u' ')) --length;
    uint64_t key = 0xCBF29CE484222325ULL;  // FNV-1a
    bool binds = name.size() > 200;
    char16_t last[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < name.size(); ++i) {
        char16_t c = name[i];
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
        // Beyond ASCII, targets fold and normalise each in their own way;
        // '~' makes short aliases' names, '$' the side files' of streams,
        // ".id_" the unique names a name that exists gives way to.
        binds = binds || c >= 0x80 || c == u'~' || c == u'$';
        last[0] = last[1];
        last[1] = last[2];
        last[2] = last[3];
        last[3] = c;
        binds = binds || (last[0] == u'.' && last[1] == u'i' && last[2] == u'd' && last[3] == u'_');
        if (i < length) key = (key ^ c) * 0x100000001B3ULL;
    }
    *bindsFolder = binds;
    return key;
}

namespace {

bool Interrupted(const RoadOptions& options) { return options.interrupted != nullptr && options.interrupted->load(); }

std::atomic<uint64_t> g_cancelsSent{0};

// While one lives, an interrupt cancels the set recoverer's run, so that
// the file being written stops at its next piece instead of running to its
// end. The interrupt is a flag a signal sets, which can wake nothing: it
// is looked at every few milliseconds, well within the second a user
// waits.
class StopWatch {
public:
    StopWatch(const std::atomic<bool>* interrupted, IRFileRecover* set)
    {
        if (interrupted == nullptr) return;
        m_thread = std::thread([this, interrupted, set] {
            std::unique_lock<std::mutex> guard(m_lock);
            while (!m_ended) {
                if (interrupted->load()) {
                    set->Cancel();
                    g_cancelsSent.fetch_add(1);
                    return;
                }
                m_wake.wait_for(guard, std::chrono::milliseconds(20));
            }
        });
    }
    ~StopWatch()
    {
        if (!m_thread.joinable()) return;
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            m_ended = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    StopWatch(const StopWatch&) = delete;
    StopWatch& operator=(const StopWatch&) = delete;

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_ended = false;
    std::thread m_thread;
};

// A found name as one file name under the target, by the same target
// naming as the wizard's recovery: every character a target cannot hold
// (separators, ':', control characters, unpaired surrogates, ...) becomes
// "$", dots-only names become all "$" and an empty name "$$$", so no name
// leaves its folder and none is refused.
std::u16string TargetComponent(const char16_t* chars, uint32_t length)
{
    CWideCharArray name;
    if (chars != nullptr && length != 0 && !name.InsertAt(chars, 0, length)) return u"$$$";
    if (MakeValidTargetName(name, true, true) < 0) return u"$$$";
    return std::u16string(name.ItemAt(0), name.GetCount());
}

// Makes the folder `name` of the found folder `id` in the existing target
// folder `parent` (a path that ends with '/') and answers the name it has
// there: a name that something other than a folder holds (a file of this
// run or of an earlier one) gives way to the folder's ".Id_" names in turn,
// as a file whose target exists does. A folder that cannot be made keeps
// its name; its files then fail with the writer's status.
std::u16string MakeTargetFolder(IRVfs* vfs, const std::u16string& parent, const std::u16string& name, uint64_t id)
{
    std::u16string made = name;
    for (uint32_t counter = 0;; ++counter) {
        const std::u16string path = parent + made;
        const uint32_t state = CheckVfsDirectory(vfs, path.c_str(), nullptr);
        if (state == kVfsDirExists || (state == kVfsDirMissing && vfs->CreateFolder(path.c_str()) == 0)) return made;
        CWideCharArray unique;
        if (state != kVfsDirNotFolder || !MakeUniqueTargetName(name.data(), uint32_t(name.size()), id, counter, unique))
            return name;
        made.assign(unique.ItemAt(0), unique.GetCount());
    }
}

// One entry of a volume as the road keeps it between its passes over the
// enumerator: what places it among its folders (id, parent, flags), whether
// the enumerator listed it as a lost file, and what the road makes of it.
// A file's name, locator, size and time are read again on the pass that
// recovers it, so that what a volume keeps per file is this row alone.
struct Row {
    int64_t id = 0;
    int64_t parent = 0;
    uint32_t flags = 0;
    uint8_t lost = 0;    // the enumerator's state 3
    uint8_t kind = 0;    // 0 not a file to recover or list, else a kKind... value
    uint16_t marks = 0;  // kRow... bits
};
static_assert(sizeof(Row) == 24);

constexpr uint8_t kKindLive = 1, kKindDeleted = 2, kKindFound = 3;

// Entry flag: GetDataPos holds the volume position of the entry's data.
constexpr uint32_t kEntryDataPos = 0x4000;

// A file whose name binds every file of its target folder to entry order
// (RoadNameOrderKey), and a file that may be written in any order.
constexpr uint16_t kRowBindsFolder = 0x1, kRowFree = 0x2;

// The identity of a target folder (its device and inode), never 0; 0 when
// it cannot be had.
uint64_t TargetFolderIdentity(const std::u16string& path)
{
    uint64_t device = 0, inode = 0;
    if (!ipc::FolderIdentity(Utf8(path.data(), uint32_t(path.size())).c_str(), &device, &inode)) return 0;
    return MixOrderKey(device, inode) | 1;
}

// Marks the files of a volume that may be written in any order beside the
// others: its target folder is known, holds no name that binds it, and no
// other file of the volume there has the same name key. Whichever order
// such files are written in, each ends under the same name as in entry
// order, since no other file of the run can take or be given its name.
void MarkFilesFreeOfOrder(std::vector<Row>& rows, const std::vector<uint64_t>& nameKeys,
                          const std::vector<uint64_t>& folders)
{
    std::vector<uint64_t> bound, keys;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].kind == 0 || folders[i] == 0) continue;
        if ((rows[i].marks & kRowBindsFolder) != 0) bound.push_back(folders[i]);
        keys.push_back(MixOrderKey(folders[i], nameKeys[i]));
    }
    std::sort(bound.begin(), bound.end());
    std::sort(keys.begin(), keys.end());
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].kind == 0 || folders[i] == 0 || std::binary_search(bound.begin(), bound.end(), folders[i]))
            continue;
        const auto same = std::equal_range(keys.begin(), keys.end(), MixOrderKey(folders[i], nameKeys[i]));
        if (same.second - same.first == 1) rows[i].marks |= kRowFree;
    }
}

const char* KindText(uint8_t kind) { return kind == kKindFound ? "found" : kind == kKindLive ? "live" : "deleted"; }

// The name of a row whose name the road keeps (a folder's), in the name
// store.
struct NamedRow {
    uint32_t row = 0;
    uint32_t length = 0;
    size_t at = 0;
};

std::atomic<uint64_t> g_heldNamesPeak{0};
std::atomic<uint64_t> g_workersStarted{0};

void NoteHeldNames(uint64_t held)
{
    uint64_t peak = g_heldNamesPeak.load();
    while (held > peak && !g_heldNamesPeak.compare_exchange_weak(peak, held)) {
    }
}

// What the road's recovery writes of each file.
constexpr uint32_t kRoadRecoverOptions = kRecoverCreateFolders | kRecoverStreams;

// Lists the side files a recovery writes beside the file `e` (its named
// data streams, which a target without streams holds as
// "<name>.$data.<stream>"), each as the file's kind, time and the
// stream's size, adding their bytes to the totals.
// streams: the enumerator's word on whether the current file can have
// named streams, where it gives one; a file that cannot is not opened.
void ListSideFiles(IRFsEnum* fs, IRFsEnumStreams* streams, std::u16string_view fileName, const uint8_t* locator,
                   uint32_t locatorSize, const std::string& folder, bool relaxedNames, const RoadFile& file,
                   RoadTotals& totals, RoadListener& listener)
{
    if (streams != nullptr && !streams->CurrentMayHaveNamedStreams()) return;
    if_ptr<IRIO> data(fs->OpenData(nullptr, nullptr, locator, locatorSize, nullptr));
    if (!data) return;
    if_ptr<IRInterface> part(data->QueryInterface(IID_IRFileAttr));
    auto* attributes = static_cast<IRFileAttr*>(part.get());
    if (attributes == nullptr) return;
    for (uint32_t i = 0; i < attributes->GetCount(); ++i) {
        AttrDescriptor descriptor;
        if (!attributes->GetAttrInfo(i, &descriptor) || !IsRecoveredNamedStream(descriptor, kRoadRecoverOptions))
            continue;
        if_ptr<IRInterface> opened(attributes->OpenAttr(nullptr, i, IID_IRIO));
        if (!opened) continue;
        char16_t name[kStreamSideFileUnits + 1] = {};
        const uint32_t units = StreamSideFileName(fileName.data(), uint32_t(fileName.size()), descriptor.name,
                                                  descriptor.nameLength, relaxedNames, name);
        if (units == 0) continue;
        const int64_t size = static_cast<IRIO*>(opened.get())->GetSize();
        RoadFile side = file;
        side.shown = folder + Utf8(name, units);
        side.size = size;
        listener.Listed(side);
        totals.bytes = SaturatingAdd(totals.bytes, uint64_t(size > 0 ? size : 0));
    }
}

std::string FsName(IRInfos* infos)
{
    CWideCharArray text;
    std::string name;
    if (ReadStringProperty(text, infos, DI_FSNAME))
        name = Utf8(text.ItemAt(0), uint32_t(std::char_traits<char16_t>::length(text.ItemAt(0))));
    std::string out;
    for (char c : name) out += (c == ' ' || c == '/') ? '_' : char(std::tolower(uint8_t(c)));
    return out.empty() ? "fs" : out;
}

bool Wanted(const std::string& filter, uint32_t fsType)
{
    if (filter == "all") return true;
    if (filter == "ntfs") return fsType == 0x10;
    if (filter == "fat") return fsType >= 0x20 && fsType <= 0x23;
    if (filter == "found") return fsType == 0x1000;
    return false;
}

// The signs of the file systems the engine recognises but does not list,
// at the start of an object: Ext2/Ext3, UFS1/UFS2, HFS+ and HFS.
std::vector<std::string> OtherFileSystemSigns(IRDriveArray* array, int32_t index)
{
    std::vector<std::string> signs;
    if_ptr<IRIO> io(static_cast<IRIO*>(array->GetObject(nullptr, index, IID_IRIO)));
    if (!io) return signs;
    std::vector<uint8_t> head(65536 + 2048, 0);
    const uint32_t got = io->Read(head.data(), 0, uint32_t(head.size()), nullptr);
    auto at = [&](uint32_t offset, uint32_t length) { return got >= offset + length ? head.data() + offset : nullptr; };
    if (const uint8_t* b = at(1024, 1024); b != nullptr && TestExt2SuperBlock(b, 1024)) signs.push_back("Ext2");
    const uint8_t* ufs1 = at(8192, 1376);
    const uint8_t* ufs2 = at(65536, 1376);
    if ((ufs1 != nullptr && TestUfsSuperBlock(ufs1, 1376)) || (ufs2 != nullptr && TestUfsSuperBlock(ufs2, 1376)))
        signs.push_back("UFS");
    if (const uint8_t* b = at(1024, 512); b != nullptr && TestHfsPlusVolumeHeader(b, 512))
        signs.push_back("HFS+");
    else if (b != nullptr && TestHfsMasterDirectoryBlock(b, 512))
        signs.push_back("HFS");
    return signs;
}

// What tells the files of a volume apart whichever reading lists them: the
// volume position of a file's data where the entry gives one, else its id
// (an MFT record number, where no data lies outside it), with its size.
// The found files of the lost-file step are no part of it.
using FileIdentity = std::tuple<bool, int64_t, int64_t>;

std::set<FileIdentity> FileIdentities(IRDriveArray* array, const RoadVolume& volume)
{
    std::set<FileIdentity> files;
    if_ptr<IRFsEnum> fs(static_cast<IRFsEnum*>(array->GetObject(nullptr, volume.index, IID_IRFsEnum)));
    if (!fs) return files;
    fs->Rewind();
    while (fs->Next()) {
        const auto* e = static_cast<const SFsEnumEntry*>(fs->GetEntry());
        if ((e->flags & (0x2 | 0x4)) != 0 || fs->GetState() == 3) continue;
        const bool placed = (e->flags & kEntryDataPos) != 0 && fs->GetDataPos() >= 0;
        const int64_t id = e->id, size = e->size;  // copied out of the packed record
        files.insert({placed, placed ? fs->GetDataPos() : id, size});
    }
    return files;
}

std::string UpperFsName(IRInfos* infos)
{
    CWideCharArray text;
    if (!ReadStringProperty(text, infos, DI_FSNAME)) return "a file system";
    return Utf8(text.ItemAt(0), uint32_t(std::char_traits<char16_t>::length(text.ItemAt(0))));
}

}  // namespace

void StartRoadEngine()
{
    static const bool started = [] {
        RegisterEngineLibraries();
        EngineStartup(0, 0, 0, 0);
        return true;
    }();
    (void)started;
}

int32_t AddRoadSource(IRDriveArray* array, const std::string& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    const std::u16string sourcePath = RoadEnginePath(error ? path : absolute.string());
    if (sourcePath.empty()) return -1;
    // Read-only (DI_FLAGS bit 2): the source is never written.
    if_ptr<IRInfosRW> sourceInfos(OpenImageFileObject(nullptr, sourcePath.c_str(), kImageOpenDetect, 0x4, nullptr));
    if (!sourceInfos) return -1;
    const int32_t disk = array->SetDrive(sourceInfos.get(), -1, nullptr);
    if (disk < 0) return -1;
    // The image entry of a file is a computer; its first drive is the disk.
    for (uint32_t i = 0; i < array->GetCount(); ++i) {
        if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(i), IID_IRInfos)));
        uint32_t type = 0;
        if (infos && QueryInfoDword(infos.get(), DI_OBJ_TYPE, type) && type != 8 && int32_t(i) >= disk)
            return int32_t(i);
    }
    return -1;
}

std::vector<RoadVolume> ListRoadVolumes(IRDriveArray* array, int32_t drive, const std::string& fs, bool* recognisedAny,
                                        std::vector<std::string>* notes, std::vector<std::string>* leftOut)
{
    // The volumes: partitions in array order (the source itself as p0),
    // then recognised partitions in publishing order.
    std::vector<RoadVolume> volumes;
    *recognisedAny = false;
    uint32_t partitionNumber = 0;
    uint32_t recognisedNumber = 0;
    std::map<std::pair<uint64_t, uint32_t>, int32_t> tableStarts;  // {start, file system} -> the table's volume
    std::set<std::pair<uint32_t, uint32_t>> listedKinds;           // {index, file system} of the listed volumes
    for (uint32_t i = uint32_t(drive); i < array->GetCount(); ++i) {
        if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(i), IID_IRInfos)));
        if (!infos) continue;
        uint32_t fsType = 0;
        const bool typed = QueryInfoDword(infos.get(), DI_FS_TYPE, fsType);
        const bool recognised = infos->GetInfoSize(DI_REC_PART_UID) != 0xFFFFFFFF;
        uint32_t number = 0;
        if (int32_t(i) != drive && !recognised) {
            // The number the system gives a partition of the table, where
            // the table tells it; else its place among them.
            number = ++partitionNumber;
            uint32_t systemNumber = 0;
            if (QueryInfoDword(infos.get(), DI_PART_PAR_NUM_UNIX, systemNumber) && systemNumber != 0)
                number = systemNumber;
        }
        if (recognised) ++recognisedNumber;
        // Volumes of kinds the engine recognises without listing their
        // files are named, and a volume with signs of more than one file
        // system says which one it took.
        if (notes != nullptr && (int32_t(i) == drive || !recognised) && !(typed && fsType == 0x1000)) {
            const std::string name = "p" + std::to_string(number);
            const std::vector<std::string> signs = OtherFileSystemSigns(array, int32_t(i));
            const bool listed = typed && fsType != 0;
            uint64_t start = 0, size = 0;
            uint32_t sector = 512;
            QueryInfoQword(infos.get(), DI_PART_PAR_OFS, start);
            QueryInfoQword(infos.get(), DI_SIZE, size);
            if (!QueryInfoDword(infos.get(), DI_SECSIZE, sector) || sector == 0) sector = 512;
            std::string kinds;
            for (const std::string& sign : signs) kinds += (kinds.empty() ? "" : " and ") + sign;
            if (!listed && !signs.empty()) {
                notes->push_back(name + ": " + kinds + " volume at sector " + std::to_string(start / sector) + ", " +
                                 std::to_string(size) + " bytes: recognised, files not listed");
            } else if (listed && !signs.empty()) {
                const std::string taken = UpperFsName(infos.get());
                notes->push_back(name + ": signs of " + taken + " and " + kinds + "; " + taken + " taken");
            }
        }
        *recognisedAny = *recognisedAny || (typed && fsType != 0 && fsType != 0x1000);
        if (!typed || fsType == 0) continue;
        if (!Wanted(fs, fsType)) {
            if (leftOut != nullptr && fsType != 0x1000) {
                uint64_t start = 0;
                uint32_t sector = 512;
                QueryInfoQword(infos.get(), DI_PART_PAR_OFS, start);
                if (!QueryInfoDword(infos.get(), DI_SECSIZE, sector) || sector == 0) sector = 512;
                // A volume the scan found again where another lies is named once.
                const std::string what =
                    UpperFsName(infos.get()) + " at sector " + std::to_string(int32_t(i) == drive ? 0 : start / sector);
                if (std::find(leftOut->begin(), leftOut->end(), what) == leftOut->end()) leftOut->push_back(what);
            }
            continue;
        }
        // A volume the scan found again where a listed volume lies (a
        // partition of the table at the same start, or the object the
        // analysis matched it to, the source itself for one without a
        // table) with the same file system and the same live and deleted
        // files is that volume again: written once. One that reads more
        // (a damaged volume's better reading) stays.
        uint64_t start = 0;
        const bool placed = int32_t(i) != drive && QueryInfoQword(infos.get(), DI_PART_PAR_OFS, start);
        int32_t twin = -1;
        uint32_t match = 0;
        if (recognised && placed && tableStarts.count({start, fsType}) != 0)
            twin = tableStarts[{start, fsType}];
        else if (recognised && QueryInfoDword(infos.get(), DI_REC_PART_MATCH_IDX, match) &&
                 listedKinds.count({match, fsType}) != 0)
            twin = int32_t(match);
        if (!recognised && placed) tableStarts[{start, fsType}] = int32_t(i);
        if (!recognised) listedKinds.insert({uint32_t(i), fsType});
        if (twin >= 0) {
            // Its files, told apart by where their data lies (or by their
            // record), all listed by the volume it found again: it reads
            // nothing that volume does not, though it may read their
            // states or folders worse.
            RoadVolume candidate;
            candidate.index = int32_t(i);
            candidate.fsType = fsType;
            const std::set<FileIdentity> own = FileIdentities(array, candidate);
            const std::set<FileIdentity> other = FileIdentities(
                array,
                *std::find_if(volumes.begin(), volumes.end(), [&](const RoadVolume& v) { return v.index == twin; }));
            if (!own.empty() && std::includes(other.begin(), other.end(), own.begin(), own.end())) continue;
        }
        RoadVolume v;
        v.index = int32_t(i);
        v.fsType = fsType;
        if (fsType == 0x1000)
            v.label = "extra";
        else if (recognised)
            v.label = "r" + std::to_string(recognisedNumber) + "-" + FsName(infos.get());
        else
            v.label = "p" + std::to_string(number) + "-" + FsName(infos.get());
        volumes.push_back(v);
    }
    // The extra found files last: a find that a volume found lists as its
    // own goes under that volume.
    std::stable_partition(volumes.begin(), volumes.end(), [](const RoadVolume& v) { return v.fsType != 0x1000; });
    return volumes;
}

uint64_t TakeRoadHeldNamesPeak() { return g_heldNamesPeak.exchange(0); }
uint64_t TakeRoadWorkersStarted() { return g_workersStarted.exchange(0); }
uint64_t RoadCancelsSent() { return g_cancelsSent.load(); }

uint32_t RoadWorkersForCpus(uint32_t cpus) { return cpus > 2 ? std::min(cpus - 2, 7u) : cpus == 2 ? 1 : 0; }

uint32_t RoadWorkersForThisProcess() { return RoadWorkersForCpus(GetProcessCpuCount()); }

std::vector<bool> RoadFilesFreeOfOrder(const std::vector<std::pair<uint64_t, std::u16string>>& files)
{
    std::vector<Row> rows(files.size());
    std::vector<uint64_t> nameKeys, folders;
    for (size_t i = 0; i < files.size(); ++i) {
        bool binds = false;
        nameKeys.push_back(RoadNameOrderKey(files[i].second, &binds));
        folders.push_back(files[i].first);
        rows[i].kind = kKindLive;
        if (binds) rows[i].marks |= kRowBindsFolder;
    }
    MarkFilesFreeOfOrder(rows, nameKeys, folders);
    std::vector<bool> free;
    for (const Row& row : rows) free.push_back((row.marks & kRowFree) != 0);
    return free;
}

bool RecoverRoadVolume(IRDriveArray* array, const RoadVolume& volume, const RoadOptions& options, IRVfs* vfs,
                       RoadTotals& totals, RoadListener& listener)
{
    if_ptr<IRFsEnum> fs(static_cast<IRFsEnum*>(array->GetObject(nullptr, volume.index, IID_IRFsEnum)));
    if (!fs) return false;
    const auto* info = static_cast<const SFsEnumInfo*>(fs->GetEnumInfo());
    const int64_t root = info->rootId;
    const uint32_t locatorSize = info->locatorSize;
    // The first pass keeps a row of every entry and the names of the
    // folders; the names of other entries that paths pass through (which
    // only a damaged volume has) are read on a pass of their own, and the
    // last pass lists or recovers the files, a batch at a time.
    std::vector<Row> rows;
    std::u16string names;
    std::vector<NamedRow> named;  // by row
    auto rowOf = [](IRFsEnum* from) {
        const auto* e = static_cast<const SFsEnumEntry*>(from->GetEntry());
        Row row;
        row.id = e->id;
        row.parent = e->parentId;
        row.flags = e->flags;
        row.lost = from->GetState() == 3 ? 1 : 0;
        return row;
    };
    auto sameRow = [](const Row& a, const Row& b) {
        return a.id == b.id && a.parent == b.parent && a.flags == b.flags && a.lost == b.lost;
    };
    auto keepName = [&](size_t row) {
        const auto* n = static_cast<const SFsEnumName*>(fs->GetName());
        const std::u16string name = TargetComponent(n->chars, n->length);
        named.push_back({uint32_t(row), uint32_t(name.size()), names.size()});
        names += name;
    };
    // With workers, each file's name key, by row (0 for other entries).
    const bool keyed = options.workers > 0 && !options.list;
    std::vector<uint64_t> nameKeys;
    // Where the volume's found files start on the source, by row: a find
    // that an earlier volume listed is not listed again.
    const bool extraFs = volume.fsType == 0x1000;
    std::vector<std::pair<uint32_t, uint64_t>> foundStarts;
    // A volume the scan found may reach as far as the next structure or the
    // disk's end; its found files are those that start inside the file
    // system it holds, as large as the analysis found it.
    uint64_t volumeStart = 0, volumeEnd = UINT64_MAX;
    if (if_ptr<IRInfos> volumeInfos(static_cast<IRInfos*>(array->GetObject(nullptr, volume.index, IID_IRInfos)));
        volumeInfos && volumeInfos->GetInfoSize(DI_REC_PART_UID) != 0xFFFFFFFF) {
        QueryInfoQword(volumeInfos.get(), DI_PART_PAR_OFS, volumeStart);
        uint8_t recognized[16] = {};
        int64_t estimate = 0;
        if (!extraFs && volumeInfos->GetInfoSize(DI_RECOGNIZED) == sizeof recognized &&
            volumeInfos->GetInfo(DI_RECOGNIZED, CBufRef(recognized, sizeof recognized))) {
            std::memcpy(&estimate, recognized + 8, sizeof estimate);
            if (estimate > 0) volumeEnd = SaturatingAdd(volumeStart, uint64_t(estimate));
        }
    }
    fs->Rewind();
    while (fs->Next()) {
        if (Interrupted(options)) return false;
        if (rows.size() >= UINT32_MAX) return false;
        Row row = rowOf(fs.get());
        if ((row.flags & 0x2) != 0) keepName(rows.size());
        if (keyed) {
            uint64_t key = 0;
            if ((row.flags & 0x2) == 0) {
                const auto* n = static_cast<const SFsEnumName*>(fs->GetName());
                bool binds = false;
                key = RoadNameOrderKey(TargetComponent(n->chars, n->length), &binds);
                if (binds) row.marks |= kRowBindsFolder;
            }
            nameKeys.push_back(key);
        }
        if ((row.lost != 0 || extraFs) && (row.flags & (0x2 | kEntryDataPos)) == kEntryDataPos && fs->GetDataPos() >= 0)
            foundStarts.push_back({uint32_t(rows.size()), volumeStart + uint64_t(fs->GetDataPos())});
        rows.push_back(row);
    }
    rows.shrink_to_fit();
    auto nameOf = [&](uint32_t row) {
        const auto it =
            std::lower_bound(named.begin(), named.end(), row, [](const NamedRow& n, uint32_t r) { return n.row < r; });
        if (it == named.end() || it->row != row) return std::u16string_view();
        return std::u16string_view(names).substr(it->at, it->length);
    };
    // Paths by the first entry of each id; a folder whose parents do not
    // lead to the root hangs under the root itself.
    std::vector<uint32_t> byId(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) byId[i] = uint32_t(i);
    std::sort(byId.begin(), byId.end(),
              [&](uint32_t a, uint32_t b) { return rows[a].id != rows[b].id ? rows[a].id < rows[b].id : a < b; });
    auto firstOf = [&](int64_t id) -> int64_t {
        const auto it =
            std::lower_bound(byId.begin(), byId.end(), id, [&](uint32_t r, int64_t v) { return rows[r].id < v; });
        return it != byId.end() && rows[*it].id == id ? int64_t(*it) : -1;
    };
    // The folders above a row, outermost first.
    auto foldersOf = [&](uint32_t index) {
        std::vector<uint32_t> chain;
        const Row& entry = rows[index];
        int64_t parent = entry.parent;
        for (int depth = 0; depth < 8192 && parent != root && (entry.flags & 0x10000) != 0; ++depth) {
            const int64_t found = firstOf(parent);
            if (found < 0) break;
            const Row& p = rows[size_t(found)];
            chain.push_back(uint32_t(found));
            if (p.parent == parent || (p.flags & 0x10000) == 0) break;
            parent = p.parent;
        }
        std::reverse(chain.begin(), chain.end());
        return chain;
    };

    const VfsInfoBlock* vfsInfo = vfs != nullptr ? vfs->GetVfsInfo() : nullptr;
    const bool relaxedNames = vfsInfo != nullptr && (vfsInfo->flags & kVfsFlagRelaxedNames) != 0;
    const std::u16string targetRoot = RoadEnginePath(options.target);
    if (targetRoot.empty() && !options.list) return false;
    // What each entry is: a folder (counted), the file system's own file
    // (passed over) or a file to recover with its kind.
    uint64_t wantedCount = 0;
    auto foundStart = foundStarts.begin();
    std::vector<uint32_t> unnamed;  // rows that paths pass through, their names not kept
    for (size_t i = 0; i < rows.size(); ++i) {
        Row& e = rows[i];
        if (e.id == root) continue;
        const bool folder = (e.flags & 0x2) != 0;
        const bool system = (e.flags & 0x4) != 0;
        const bool found = e.lost != 0 || extraFs;
        if (folder) {
            ++totals.folders;
            continue;
        }
        if (system && !found) continue;  // the file system's own files ($MFT, $FAT, ...)
        if (found) {
            while (foundStart != foundStarts.end() && foundStart->first < i) ++foundStart;
            if (foundStart != foundStarts.end() && foundStart->first == i &&
                (foundStart->second >= volumeEnd || !totals.foundAt.insert(foundStart->second).second))
                continue;  // beyond its file system, or an earlier volume lists it
        }
        const std::vector<uint32_t> chain = foldersOf(uint32_t(i));
        // A file below a deleted folder is deleted, whatever its own entry
        // says: its folder no longer leads to it.
        bool live = (e.flags & 0x1) != 0;
        for (uint32_t above : chain) live = live && (rows[above].flags & 0x1) != 0;
        e.kind = found ? kKindFound : live ? kKindLive : kKindDeleted;
        for (uint32_t above : chain)
            if ((rows[above].flags & 0x2) == 0) unnamed.push_back(above);
        (found ? totals.found : live ? totals.live : totals.deleted) += 1;
        ++wantedCount;
    }
    if (!unnamed.empty()) {
        std::sort(unnamed.begin(), unnamed.end());
        unnamed.erase(std::unique(unnamed.begin(), unnamed.end()), unnamed.end());
        size_t at = 0, next = 0;
        fs->Rewind();
        while (next < unnamed.size() && fs->Next()) {
            if (Interrupted(options)) return false;
            if (at >= rows.size() || !sameRow(rowOf(fs.get()), rows[at])) return false;
            if (at == unnamed[next]) {
                keepName(at);
                ++next;
            }
            ++at;
        }
        if (next != unnamed.size()) return false;
        std::sort(named.begin(), named.end(), [](const NamedRow& a, const NamedRow& b) { return a.row < b.row; });
    }
    NoteHeldNames(named.size());
    foundStarts = std::vector<std::pair<uint32_t, uint64_t>>();
    if (wantedCount != 0) ++totals.volumes;

    // The folders of the target below the volume's kind folders: each holds
    // its target name and is found by its parent's index (the first of a
    // kind folder by the kind folder's own, past the end of `folders`) and
    // its id. A recovery makes each folder before the files are written, as
    // the wizard's recovery does, so a file whose name became a folder's is
    // written under its ".Id_" name and a folder never stays missing because
    // a file took its name; listing makes none.
    std::vector<std::u16string> folders;
    std::map<std::pair<size_t, int64_t>, size_t> folderIndex;
    std::map<std::u16string, size_t> kindFolders;
    // The path of a row's folder below its kind folder, ending with '/'
    // unless empty.
    // *folderAt, when asked, receives the index of the row's folder.
    auto folderPathOf = [&](uint32_t index, const std::u16string& kindFolder, size_t* folderAt) {
        const size_t kindIndex = kindFolders.try_emplace(kindFolder, SIZE_MAX - kindFolders.size()).first->second;
        size_t parent = kindIndex;
        std::u16string path;
        for (uint32_t folder : foldersOf(index)) {
            const int64_t id = rows[folder].id;
            auto [it, added] = folderIndex.try_emplace({parent, id}, folders.size());
            if (added && options.list) {
                folders.emplace_back(nameOf(folder));
            } else if (added) {
                // The volume's kind folder is made with its first folder.
                if (parent == kindIndex) WalkVfsPath(vfs, kindFolder.c_str(), 0, nullptr, nullptr, nullptr);
                folders.push_back(
                    MakeTargetFolder(vfs, kindFolder + path, std::u16string(nameOf(folder)), uint64_t(id)));
            }
            parent = it->second;
            path += folders[parent] + u"/";
        }
        if (folderAt != nullptr) *folderAt = parent;
        return path;
    };

    auto kindFolderOf = [&](const char* kind) {
        return targetRoot + u"/" + RoadText(volume.label) + u"/" + RoadText(kind) + u"/";
    };
    // The files' folders are all made first, in the files' order; with
    // workers, each file's folder is known by its identity too.
    const size_t batch = std::max<uint32_t>(1, options.batchFiles);
    const bool shared = keyed && wantedCount > batch;
    std::vector<uint64_t> folderIdentities(shared ? rows.size() : 0, 0);
    if (!options.list) {
        std::map<size_t, uint64_t> identities;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].kind == 0) continue;
            const std::u16string kindFolder = kindFolderOf(KindText(rows[i].kind));
            size_t folderAt = 0;
            const std::u16string path = folderPathOf(uint32_t(i), kindFolder, &folderAt);
            if (!shared) continue;
            auto [it, added] = identities.try_emplace(folderAt, 0);
            // A kind folder that holds files only is made here, before its
            // files, as it is with its first folder.
            if (added && path.empty()) WalkVfsPath(vfs, kindFolder.c_str(), 0, nullptr, nullptr, nullptr);
            if (added) it->second = TargetFolderIdentity(kindFolder + path);
            folderIdentities[i] = it->second;
        }
    }

    // One batch's files that this process writes, in entry order: what the
    // last pass read of each, its place in the batch and what its run needs.
    struct BatchFile {
        uint32_t row = 0;
        uint32_t slot = 0;
        std::u16string name;  // its target name
        int64_t size = 0;
        uint64_t modified = 0;
    };
    std::vector<BatchFile> batchFiles;
    std::vector<uint8_t> batchLocators;
    std::vector<RecoverFileRecord> records;
    std::vector<std::u16string> targets;
    std::vector<RecoverFileInfo> infos;
    std::vector<std::string> shown;
    std::vector<size_t> nameStarts;  // where its name starts in the target
    std::vector<std::string> shownFolders;
    auto shownFolderOf = [&](uint32_t row, const std::u16string& folderPath) {
        return volume.label + "/" + KindText(rows[row].kind) + "/" +
               Utf8(folderPath.data(), uint32_t(folderPath.size()));
    };
    auto makeBatch = [&]() {
        const size_t count = batchFiles.size();
        records.assign(count, RecoverFileRecord{});
        targets.assign(count, std::u16string());
        infos.assign(count, RecoverFileInfo{});
        shown.assign(count, std::string());
        nameStarts.assign(count, 0);
        shownFolders.assign(count, std::string());
        for (size_t i = 0; i < count; ++i) {
            const BatchFile& f = batchFiles[i];
            const std::u16string kindFolder = kindFolderOf(KindText(rows[f.row].kind));
            const std::u16string folderPath = folderPathOf(f.row, kindFolder, nullptr);
            targets[i] = kindFolder + folderPath + f.name;
            nameStarts[i] = targets[i].size() - f.name.size();
            if (f.modified != 0) {
                infos[i].flags = 0x80000;
                infos[i].lastWriteTime = int64_t(f.modified);
            }
            shownFolders[i] = shownFolderOf(f.row, folderPath);
            shown[i] = shownFolders[i] + Utf8(f.name.data(), uint32_t(f.name.size()));
            RecoverFileRecord& r = records[i];
            r.options = kRoadRecoverOptions;
            r.targetPath = targets[i].c_str();
            r.info = &infos[i];
            r.fileSystem = fs.get();
            r.fileKey = batchLocators.data() + i * locatorSize;
            r.fileKeyLength = locatorSize;
        }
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
    bool inWorker = false;
    // What the file at `i` of a set recoverer's run came to; in a worker
    // without the data it read, which stays in this process.
    auto outcomeOf = [&](IRFileRecover* set, size_t i) {
        Outcome outcome;
        if_ptr<IRSingleFileRecover> item(set->GetItem(nullptr, nullptr, int32_t(i)));
        if (!item) return outcome;
        outcome.state = item->GetState();
        int64_t written = 0;
        if (item->GetInfo(DI_SIZE, CBufRef(&written, 8)) && written > 0) outcome.written = written;
        int64_t holes = 0;
        if (item->GetInfo(DI_REC_HOLE_BYTES, CBufRef(&holes, 8)) && holes > 0 && holes <= written)
            outcome.holes = holes;
        char16_t text[256] = {};
        if (outcome.state != 0 && item->GetInfo(DI_OP_STATUS_TXT, CBufRef(text, sizeof text - 2)) && text[0] != 0)
            outcome.text = Utf8(text, uint32_t(std::char_traits<char16_t>::length(text)));
        RecoverFileRecord record;
        item->GetRecord(&record, nullptr);
        if (record.sourceObject != nullptr && !inWorker)
            outcome.data.attach(static_cast<IRIO*>(record.sourceObject->QueryInterface(IID_IRIO)));
        return outcome;
    };
    // A worker sends no file's data and runs its files in sets of at most
    // kWorkerRunFiles: each set holds its files' open sources until it
    // ends, and a worker's files meet no other file of the run, so how
    // they are grouped changes nothing but the memory they hold.
    constexpr size_t kWorkerRunFiles = 64;
    // The outcomes of the files at the indexes after one run of a set
    // recoverer (in a worker, a run per group); empty when none could be
    // made.
    auto run = [&](const std::vector<size_t>& indexes) {
        std::vector<Outcome> outcomes;
        const size_t group = inWorker ? kWorkerRunFiles : indexes.size();
        for (size_t from = 0; from < indexes.size(); from += group) {
            const size_t to = std::min(indexes.size(), from + group);
            if_ptr<IRFileRecover> set(CreateFileRecover(nullptr, vfs));
            if (!set) return std::vector<Outcome>();
            std::vector<RecoverFileRecord> batchRecords;
            batchRecords.reserve(to - from);
            for (size_t i = from; i < to; ++i) batchRecords.push_back(records[indexes[i]]);
            set->SetFiles(batchRecords.data(), uint32_t(batchRecords.size()));
            {
                const StopWatch watch(options.interrupted, set.get());
                set->RecoverAll();
            }
            for (size_t i = 0; i < batchRecords.size(); ++i) {
                outcomes.push_back(outcomeOf(set.get(), i));
                // A file the interrupt stopped is cut short: it is taken
                // away, as the files after it are never made.
                if (outcomes.back().state == kStatusCancelled && vfs != nullptr) {
                    vfs->DeleteItem(batchRecords[i].targetPath);
                    outcomes.back().written = 0;
                    outcomes.back().holes = 0;
                    outcomes.back().text = "interrupted; what was written of it is removed";
                }
            }
        }
        return outcomes;
    };
    // Recovers this process's files of the batch: the outcome of each, in
    // their order; false when no set recoverer could be had.
    auto resolveBatch = [&](std::vector<Outcome>& states) {
        const size_t count = batchFiles.size();
        states.clear();
        if (count == 0) return true;
        makeBatch();
        std::vector<size_t> indexes(count);
        for (size_t i = 0; i < count; ++i) indexes[i] = i;
        states = run(indexes);
        if (states.size() != count) return false;
        // A file whose target exists (another of the same name in the same
        // folder, or an earlier run's) is written under the wizard's unique
        // names, "<name>.Id_<id>.<ext>" and then with a counter, as its
        // "Rename All" answer would.
        for (uint32_t counter = 0; counter < kMaxUniqueTargetNames && !Interrupted(options); ++counter) {
            std::vector<size_t> again;
            for (size_t i = 0; i < indexes.size(); ++i) {
                if (states[i].state != kStatusFileExists) continue;
                const size_t index = indexes[i];
                const BatchFile& source = batchFiles[index];
                CWideCharArray unique;
                if (!MakeUniqueTargetName(source.name.data(), uint32_t(source.name.size()),
                                          uint64_t(rows[source.row].id), counter, unique))
                    continue;
                std::u16string& target = targets[index];
                target.resize(nameStarts[index]);
                target.append(unique.ItemAt(0), unique.GetCount());
                records[index].targetPath = target.c_str();
                shown[index] = shownFolders[index] + Utf8(unique.ItemAt(0), unique.GetCount());
                again.push_back(index);
            }
            if (again.empty()) break;
            std::vector<Outcome> retried = run(again);
            if (retried.size() != again.size()) return false;
            for (size_t k = 0, i = 0; i < indexes.size() && k < again.size(); ++i) {
                if (indexes[i] == again[k]) states[i] = std::move(retried[k++]);
            }
        }
        return true;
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
    std::vector<Ended> ended;
    std::vector<uint32_t> slotRows;  // the row of each place of the batch
    uint64_t done = 0;
    // Adds the files of a batch to the totals and tells the listener, in
    // entry order.
    auto reportBatch = [&]() {
        for (Ended& e : ended) {
            const uint32_t state = e.outcome.state;
            const int64_t written = e.outcome.written;
            totals.bytes = SaturatingAdd(totals.bytes, uint64_t(written));
            totals.holes = SaturatingAdd(totals.holes, uint64_t(e.outcome.holes));
            if (state != 0) {
                ++totals.failed;
                char code[16];
                std::snprintf(code, sizeof code, "%08X", state);
                std::string why = " (status 0x" + std::string(code);
                if (!e.outcome.text.empty()) why += ": " + e.outcome.text;
                if (written < e.size)
                    why += "; " + std::to_string(written) + " of " + std::to_string(e.size) + " bytes written";
                totals.failures.push_back(e.shown + why + ")");
            }
            RoadFile file;
            file.kind = KindText(rows[e.row].kind);
            file.shown = e.shown;
            file.size = e.size;
            file.modified = e.modified;
            file.target = e.target.c_str();
            file.data = e.outcome.data.get();
            file.state = state;
            file.written = written;
            file.text = e.outcome.text;
            listener.Recovered(file);
        }
        done += ended.size();
        listener.Progress(volume, done, wantedCount, totals);
    };

    // What a worker sends of each file it wrote: its place in the batch,
    // state, bytes written and in holes, size, time, and the lengths of the
    // shown name (UTF-8), the target (UTF-16 units) and the status text
    // that follow it.
    struct WorkerRecord {
        uint32_t slot = 0;
        uint32_t state = 0;
        int64_t written = 0;
        int64_t holes = 0;
        int64_t size = 0;
        uint64_t modified = 0;
        uint32_t shownBytes = 0;
        uint32_t targetUnits = 0;
        uint32_t textBytes = 0;
        uint32_t spare = 0;
    };
    static_assert(sizeof(WorkerRecord) == 56);
    constexpr uint32_t kMaxWorkerText = 1u << 20;
    constexpr uint32_t kMaxWorkerMessage = 1u << 30;
    auto appendBytes = [](std::string& to, const void* data, size_t size) {
        to.append(static_cast<const char*>(data), size);
    };
    // A worker's message of one batch: its length, the count of its files,
    // then each.
    auto batchMessage = [&](const std::vector<Outcome>& states) {
        std::string message(sizeof(uint32_t), '\0');  // its length, set below
        const uint32_t count = uint32_t(states.size());
        appendBytes(message, &count, sizeof count);
        for (size_t i = 0; i < states.size(); ++i) {
            const BatchFile& f = batchFiles[i];
            WorkerRecord r;
            r.slot = f.slot;
            r.state = states[i].state;
            r.written = states[i].written;
            r.holes = states[i].holes;
            r.size = f.size;
            r.modified = f.modified;
            r.shownBytes = uint32_t(std::min<size_t>(shown[i].size(), kMaxWorkerText));
            r.targetUnits = uint32_t(std::min<size_t>(targets[i].size(), kMaxWorkerText));
            r.textBytes = uint32_t(std::min<size_t>(states[i].text.size(), kMaxWorkerText));
            appendBytes(message, &r, sizeof r);
            appendBytes(message, shown[i].data(), r.shownBytes);
            appendBytes(message, targets[i].data(), r.targetUnits * sizeof(char16_t));
            appendBytes(message, states[i].text.data(), r.textBytes);
        }
        const uint32_t bytes = uint32_t(std::min<size_t>(message.size() - sizeof(uint32_t), kMaxWorkerMessage + 1));
        std::memcpy(message.data(), &bytes, sizeof bytes);
        return message;
    };

    // With workers, the files that may be written in any order are shared
    // among them, and this process writes the others and reports every file
    // in entry order.
    std::vector<ipc::WorkerProcess> workers;
    // The files that may be written in any order are shared out in chunks
    // of a batch, each to a worker in turn: a batch to each where there are
    // batches enough, else parts of one, so that the workers all have work.
    size_t chunksPerBatch = 1, chunkFiles = batch;
    auto workerOf = [&](uint64_t batchNumber, size_t chunk) {
        return size_t((batchNumber * chunksPerBatch + chunk) % workers.size());
    };
    struct WorkersEnd {
        std::vector<ipc::WorkerProcess>& workers;
        ~WorkersEnd()
        {
            for (ipc::WorkerProcess& w : workers) ipc::EndWorker(w);
        }
    } workersEnd{workers};
    // Fills the places of the batch that worker `w` wrote from its message
    // of one chunk; false when it sent none (it ended, or this process was
    // interrupted).
    std::string received;
    auto takeWorkerBatch = [&](ipc::WorkerProcess& w) {
        auto stillWaiting = [&] { return !Interrupted(options); };
        uint32_t bytes = 0;
        if (!ipc::ReadFromWorker(w.fd, &bytes, sizeof bytes, 50, stillWaiting) || bytes < sizeof(uint32_t) ||
            bytes > kMaxWorkerMessage)
            return false;
        received.resize(bytes);
        if (!ipc::ReadFromWorker(w.fd, received.data(), bytes, 50, stillWaiting)) return false;
        size_t at = 0;
        auto take = [&](void* to, size_t size) {
            if (size > received.size() - at) return false;
            std::memcpy(to, received.data() + at, size);
            at += size;
            return true;
        };
        uint32_t count = 0;
        take(&count, sizeof count);
        for (uint32_t k = 0; k < count; ++k) {
            WorkerRecord r;
            if (!take(&r, sizeof r) || r.slot >= ended.size() || ended[r.slot].set || r.shownBytes > kMaxWorkerText ||
                r.targetUnits > kMaxWorkerText || r.textBytes > kMaxWorkerText)
                return false;
            Ended& e = ended[r.slot];
            e.shown.resize(r.shownBytes);
            e.target.resize(r.targetUnits);
            e.outcome.text.resize(r.textBytes);
            if (!take(e.shown.data(), r.shownBytes) || !take(e.target.data(), r.targetUnits * sizeof(char16_t)) ||
                !take(e.outcome.text.data(), r.textBytes))
                return false;
            e.set = true;
            e.size = r.size;
            e.modified = r.modified;
            e.outcome.state = r.state;
            e.outcome.written = r.written;
            e.outcome.holes = r.holes;
        }
        return at == received.size();
    };

    // The last pass of one process: each file as the enumerator gives it
    // again, listed, or recovered in its batch, in entry order. `who` is -1
    // for this process, else the number of the worker running it.
    auto lastPass = [&](int who, int pipe) {
        uint64_t batchNumber = 0;
        uint32_t inBatch = 0;
        // This process writes the files bound to entry order and those of a
        // worker that could not start or has ended.
        auto owns = [&](const Row& e) {
            if (workers.empty()) return true;
            const bool free = (e.marks & kRowFree) != 0;
            const size_t to = workerOf(batchNumber, inBatch / chunkFiles);
            return who < 0 ? !free || workers[to].pid <= 0 : free && to == size_t(who);
        };
        const auto chunksOfBatch = [&] { return (inBatch + chunkFiles - 1) / chunkFiles; };
        // Ends the batch: this process's files written, and either sent to
        // this process (a worker) or reported with the workers' ones.
        auto endBatch = [&]() {
            if (Interrupted(options)) return false;
            std::vector<Outcome> states;
            if (who >= 0) {
                // A worker sends a message for each chunk of its own; a
                // batch holds at most one.
                for (size_t chunk = 0; chunk < chunksOfBatch(); ++chunk) {
                    if (workerOf(batchNumber, chunk) != size_t(who)) continue;
                    if (!resolveBatch(states)) return false;
                    const std::string message = batchMessage(states);
                    if (!ipc::WriteToPipe(pipe, message.data(), message.size())) return false;
                }
            } else {
                NoteHeldNames(named.size() + batchFiles.size());
                if (!resolveBatch(states)) return false;
                ended.clear();
                ended.resize(inBatch);
                for (uint32_t slot = 0; slot < inBatch; ++slot) ended[slot].row = slotRows[slot];
                for (size_t i = 0; i < batchFiles.size(); ++i) {
                    Ended& e = ended[batchFiles[i].slot];
                    e.set = true;
                    e.size = batchFiles[i].size;
                    e.modified = batchFiles[i].modified;
                    e.shown = std::move(shown[i]);
                    e.target = std::move(targets[i]);
                    e.outcome = std::move(states[i]);
                }
                if (!workers.empty()) {
                    for (size_t chunk = 0; chunk < chunksOfBatch(); ++chunk) {
                        ipc::WorkerProcess& w = workers[workerOf(batchNumber, chunk)];
                        if (w.pid > 0 && !takeWorkerBatch(w)) {
                            if (Interrupted(options)) return false;
                            ipc::EndWorker(w);  // what it sent no more is not awaited again
                        }
                    }
                    // A file its worker did not report failed: it may lie
                    // on the target in any state.
                    for (Ended& e : ended) {
                        if (e.set) continue;
                        e.set = true;
                        e.shown = shownFolderOf(
                                      e.row, folderPathOf(e.row, kindFolderOf(KindText(rows[e.row].kind)), nullptr)) +
                                  "[id " + std::to_string(rows[e.row].id) + "]";
                        e.outcome.state = kStatusFailed;
                        e.outcome.text = "the process that wrote it ended before it reported";
                    }
                }
                reportBatch();
                ended.clear();
                slotRows.clear();
            }
            batchFiles.clear();
            batchLocators.clear();
            inBatch = 0;
            ++batchNumber;
            return true;
        };
        size_t at = 0;
        if_ptr<IRInterface> streams(options.list ? fs->QueryInterface(IID_IRFsEnumStreams) : nullptr);
        fs->Rewind();
        while (fs->Next()) {
            if (at >= rows.size() || !sameRow(rowOf(fs.get()), rows[at])) return false;
            const uint32_t index = uint32_t(at++);
            const Row& e = rows[index];
            if (e.kind == 0) continue;
            const auto* entry = static_cast<const SFsEnumEntry*>(fs->GetEntry());
            if (options.list) {
                const auto* n = static_cast<const SFsEnumName*>(fs->GetName());
                const auto* locator = static_cast<const uint8_t*>(fs->GetLocator());
                const char* kind = KindText(e.kind);
                const std::u16string name = TargetComponent(n->chars, n->length);
                const std::u16string folderPath = folderPathOf(index, kindFolderOf(kind), nullptr);
                const std::string folder = shownFolderOf(index, folderPath);
                RoadFile listed;
                listed.kind = kind;
                listed.shown = folder + Utf8(name.data(), uint32_t(name.size()));
                listed.size = entry->size;
                listed.sizeGuessed = e.kind == kKindFound && (e.flags & kFsEntrySizeGuessed) != 0;
                listed.modified = entry->modificationTime;
                // What the recovery writes of a file whose size field claims
                // more than its allocation holds: as far as the allocation
                // goes, and the file counts as failed.
                if (entry->size > 0) {
                    if_ptr<IRIO> data(fs->OpenData(nullptr, nullptr, locator, locatorSize, nullptr));
                    const int64_t whole = data ? data->GetSize() : entry->size;
                    const int64_t held = data ? HeldLength(data.get()) : 0;
                    if (held < whole) {
                        ++totals.failed;
                        totals.failures.push_back(listed.shown + " (" +
                                                  (data ? "its allocation holds " + std::to_string(held) + " of " +
                                                              std::to_string(whole) + " bytes"
                                                        : std::string("its data cannot be opened")) +
                                                  ")");
                        listed.size = held;
                    }
                }
                listener.Listed(listed);
                ListSideFiles(fs.get(), static_cast<IRFsEnumStreams*>(streams.get()), name, locator, locatorSize,
                              folder, relaxedNames, listed, totals, listener);
                totals.bytes = SaturatingAdd(totals.bytes, uint64_t(listed.size > 0 ? listed.size : 0));
                continue;
            }
            if (who < 0) slotRows.push_back(index);
            if (owns(e)) {
                const auto* n = static_cast<const SFsEnumName*>(fs->GetName());
                const auto* locator = static_cast<const uint8_t*>(fs->GetLocator());
                BatchFile f;
                f.row = index;
                f.slot = inBatch;
                f.name = TargetComponent(n->chars, n->length);
                f.size = entry->size;
                f.modified = entry->modificationTime;
                batchFiles.push_back(std::move(f));
                batchLocators.insert(batchLocators.end(), locator, locator + locatorSize);
            }
            if (++inBatch == batch && !endBatch()) return false;
        }
        if (at != rows.size()) return false;
        if (inBatch != 0 && !endBatch()) return false;
        return !Interrupted(options);  // an interrupt in the last batch stopped it too
    };

    if (!options.list && options.workers > 0 && wantedCount > batch) {
        // Each worker is a copy of this process as it stands: the volume,
        // its rows and folders; it runs the same last pass and writes its
        // share, and the share of a worker that cannot be started is left
        // to this process.
        MarkFilesFreeOfOrder(rows, nameKeys, folderIdentities);
        const uint64_t batches = (wantedCount + batch - 1) / batch;
        chunksPerBatch = size_t(std::min<uint64_t>(options.workers, (options.workers + batches - 1) / batches));
        chunkFiles = (batch + chunksPerBatch - 1) / chunksPerBatch;
        workers.resize(size_t(std::min<uint64_t>(options.workers, batches * chunksPerBatch)));
        std::fflush(nullptr);
        for (size_t w = 0; w < workers.size(); ++w) {
            const auto work = [&, w](int pipe) {
                // The pipes of the workers before it are this process's to
                // read: a worker holds none, so that each pipe ends when
                // this process closes it.
                for (size_t k = 0; k < w; ++k) ipc::CloseDescriptor(workers[k].fd);
                inWorker = true;
                return lastPass(int(w), pipe) ? 0 : 1;
            };
            if (ipc::StartWorkerProcess(work, &workers[w])) g_workersStarted.fetch_add(1);
        }
    }
    nameKeys = std::vector<uint64_t>();
    folderIdentities = std::vector<uint64_t>();
    return lastPass(-1, -1);
}
