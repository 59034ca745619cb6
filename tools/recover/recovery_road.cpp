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
#include <memory>
#include <set>
#include <mutex>
#include <string_view>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "engine/fat/fat_rec_handler.h"
#include "engine/scan/plugin_contracts.h"
#include "engine/fat/fs_struct_tests.h"
#include "engine/io/file_chunks.h"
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
#include "engine/scan/lost_files.h"
#include "engine/scan/volume_space.h"
#include "platform/ipc/child_process.h"
#include "platform/ipc/worker_process.h"
#include "platform/win32/process_cpus.h"
#include "engine/drives/ldm_volume_facts.h"
#include "engine/filetypes/file_type_recognizer.h"
#include "tools/recover/road_worker_protocol.h"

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

namespace {

bool Interrupted(const RoadOptions& options) { return options.interrupted != nullptr && options.interrupted->load(); }

std::atomic<uint64_t> g_cancelsSent{0};

// While one lives, an interrupt cancels the run of the set recoverer it
// watches, so that the file being written stops at its next piece instead
// of running to its end; each set watched after the interrupt is cancelled
// too. The interrupt is a flag a signal sets, which can wake nothing: it
// is looked at every few milliseconds, well within the second a user
// waits. One watcher serves the runs of a batch: a thread started and
// joined for every run cost a worker more than its small files did.
class StopWatch {
public:
    explicit StopWatch(const std::atomic<bool>* interrupted)
    {
        if (interrupted == nullptr) return;
        m_thread = std::thread([this, interrupted] {
            std::unique_lock<std::mutex> guard(m_lock);
            uint64_t cancelled = 0;
            while (!m_ended) {
                if (m_set != nullptr && m_watched != cancelled && interrupted->load()) {
                    m_set->Cancel();
                    cancelled = m_watched;
                    g_cancelsSent.fetch_add(1);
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

    // The set an interrupt cancels from now on; null before the set goes.
    void Watch(IRFileRecover* set)
    {
        if (!m_thread.joinable()) return;
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            m_set = set;
            ++m_watched;
        }
        m_wake.notify_one();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_ended = false;
    IRFileRecover* m_set = nullptr;  // not owned; guarded by m_lock
    uint64_t m_watched = 0;          // counts the sets watched, guarded by m_lock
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

// Why a volume's files were not all reported, where its entries read on a
// later pass are not those of the first.
constexpr const char* kReadDifferently = "the volume's entries read differently on a later pass";

// A file whose name binds every file of its target folder to entry order
// (TargetNameOrderKey), and a file that may be written in any order.
constexpr uint16_t kRowBindsFolder = 0x1, kRowFree = 0x2;
// A file of a volume the scan found again that the volume it is again
// lists: left to that volume.
constexpr uint16_t kRowListedThere = 0x4;
// A file of a volume the scan found whose first bytes are no start of its
// type while a find of that type and size starts elsewhere in the volume:
// its clusters hold another file, and it is counted failed, not written.
constexpr uint16_t kRowMisplaced = 0x8;
// A file of a volume whose data runs over clusters its FAT does not hold
// (the enumerator's size-guessed mark on a file that is no find): data cut
// short of its size is its length written, listed with "?".
constexpr uint16_t kRowGuessed = 0x10;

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

// The key of a name given in a target folder (by the folder's key): a
// folder's key is that of its name in its parent.
uint64_t GivenNameKey(uint64_t folder, std::u16string_view name)
{
    return MixOrderKey(folder, std::hash<std::u16string_view>()(name));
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

// A named data stream a recovery writes beside its file: its name and size.
struct SideStream {
    std::u16string name;
    int64_t size = 0;
};

// The named data streams a recovery writes beside the current file of the
// enumerator (which a target without streams holds as
// "<name>.$data.<stream>").
// streams: the enumerator's word on whether the current file can have
// named streams; a file that cannot is not opened, nor one of an
// enumerator that gives none (a file system without named streams).
std::vector<SideStream> SideStreamsOf(IRFsEnum* fs, IRFsEnumStreams* streams, const uint8_t* locator,
                                      uint32_t locatorSize, bool relaxedNames)
{
    std::vector<SideStream> out;
    if (streams == nullptr || !streams->CurrentMayHaveNamedStreams()) return out;
    if_ptr<IRIO> data(fs->OpenData(nullptr, nullptr, locator, locatorSize, nullptr));
    if (!data) return out;
    if_ptr<IRInterface> part(data->QueryInterface(IID_IRFileAttr));
    auto* attributes = static_cast<IRFileAttr*>(part.get());
    if (attributes == nullptr) return out;
    for (uint32_t i = 0; i < attributes->GetCount(); ++i) {
        AttrDescriptor descriptor;
        if (!attributes->GetAttrInfo(i, &descriptor) || !IsRecoveredNamedStream(descriptor, kRoadRecoverOptions))
            continue;
        // A stream whose name leaves nothing safe has no side file.
        char16_t side[kStreamSideFileUnits + 1] = {};
        if (StreamSideFileName(u"x", 1, descriptor.name, descriptor.nameLength, relaxedNames, side) == 0) continue;
        if_ptr<IRInterface> opened(attributes->OpenAttr(nullptr, i, IID_IRIO));
        if (!opened) continue;
        out.push_back(
            {std::u16string(descriptor.name, descriptor.nameLength), static_cast<IRIO*>(opened.get())->GetSize()});
    }
    return out;
}

// Lists the side files of a file listed as `file` under its target name,
// each as the file's kind, time and the stream's size, adding their bytes
// and their count to the totals.
void ListSideFiles(const std::vector<SideStream>& streams, std::u16string_view fileName, const std::string& folder,
                   bool relaxedNames, const RoadFile& file, RoadTotals& totals, RoadListener& listener)
{
    for (const SideStream& stream : streams) {
        char16_t name[kStreamSideFileUnits + 1] = {};
        const uint32_t units = StreamSideFileName(fileName.data(), uint32_t(fileName.size()), stream.name.data(),
                                                  uint32_t(stream.name.size()), relaxedNames, name);
        if (units == 0) continue;
        RoadFile side = file;
        side.shown = folder + Utf8(name, units);
        side.size = stream.size;
        listener.Listed(side);
        totals.bytes = SaturatingAdd(totals.bytes, uint64_t(stream.size > 0 ? stream.size : 0));
        ++totals.streams;
    }
}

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
    if (filter == "found") return fsType == kFsTypeExtraFiles;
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

// Whether an MBR partition type names a FAT, exFAT or NTFS volume (the
// hidden forms too).
bool ClaimsReadFileSystem(uint32_t code)
{
    switch (code & ~0x10u) {
    case 0x01:
    case 0x04:
    case 0x06:
    case 0x07:
    case 0x0B:
    case 0x0C:
    case 0x0E:
        return true;
    default:
        return false;
    }
}

std::string HexByte(uint32_t code)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", code & 0xFF);
    return text;
}

// What tells the files of a volume apart whichever reading lists them:
// where a file's data lies on the volume, where the entry gives it, with
// its size; and its name with its size and time, for a file whose data
// lies in its record (a record another reading may number otherwise). The
// file system's own files are part of it (a reading that numbers their
// records otherwise does not know them as such); the found files of the
// lost-file step are not.
struct FileKeys {
    std::set<std::pair<int64_t, int64_t>> placed;
    std::set<std::tuple<std::u16string, int64_t, uint64_t>> named;
};

bool IsPlaced(IRFsEnum* fs, const SFsEnumEntry* e)
{
    return (e->flags & kFsEntryDataPos) != 0 && fs->GetDataPos() >= 0;
}

std::tuple<std::u16string, int64_t, uint64_t> NamedKey(IRFsEnum* fs, const SFsEnumEntry* e)
{
    const auto* n = static_cast<const SFsEnumName*>(fs->GetName());
    const int64_t size = e->size;  // copied out of the packed record
    const uint64_t time = e->modificationTime;
    return {std::u16string(n->chars != nullptr ? n->chars : u"", n->length), size, time};
}

void AddFileKeysOf(IRDriveArray* array, int32_t index, FileKeys& keys)
{
    if_ptr<IRFsEnum> fs(static_cast<IRFsEnum*>(array->GetObject(nullptr, index, IID_IRFsEnum)));
    if (!fs) return;
    fs->Rewind();
    while (fs->Next()) {
        const auto* e = static_cast<const SFsEnumEntry*>(fs->GetEntry());
        if ((e->flags & kFsEntryFolder) != 0 || fs->GetState() == 3) continue;
        if (IsPlaced(fs.get(), e)) keys.placed.insert({fs->GetDataPos(), int64_t(e->size)});
        keys.named.insert(NamedKey(fs.get(), e));
    }
}

FileKeys FileKeysOf(IRDriveArray* array, int32_t index)
{
    FileKeys keys;
    AddFileKeysOf(array, index, keys);
    return keys;
}

// Whether the current file of `fs` is one that `keys` tell.
bool KeysTell(const FileKeys& keys, IRFsEnum* fs)
{
    const auto* e = static_cast<const SFsEnumEntry*>(fs->GetEntry());
    if (IsPlaced(fs, e) && keys.placed.count({fs->GetDataPos(), int64_t(e->size)}) != 0) return true;
    return keys.named.count(NamedKey(fs, e)) != 0;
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

std::string RoadObjectName(IRDriveArray* array, uint32_t index)
{
    if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(index), IID_IRInfos)));
    CWideCharArray text;
    if (!infos || !ReadStringProperty(text, infos.get(), DI_NAME)) return std::string();
    return Utf8(text.ItemAt(0), uint32_t(std::char_traits<char16_t>::length(text.ItemAt(0))));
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

// A dynamic disk whose database gives no record, or not all it holds, is
// said: which records are lost, and that the volumes they belong to are
// not listed (or only as incomplete) while the others are.
void SayDamagedDynamicDiskDatabase(IRInfos* infos, const std::string& name, std::vector<std::string>& notes)
{
    uint32_t damaged = 0;
    if (QueryInfoDword(infos, DI_LDM_DB_DAMAGED, damaged) && damaged != 0)
        notes.push_back(name +
                        ": a dynamic disk whose database (its VMDB and VBLK records) is damaged: its dynamic "
                        "volumes cannot be listed; --scan searches the disk for their file systems");
    LdmDatabaseLoss loss;
    if (!ReadLdmDatabaseLoss(infos, &loss)) return;
    std::vector<std::string> parts;
    for (uint32_t kind = 0; kind < kLdmKinds; ++kind)
        if (loss.Lost(kind) != 0)
            parts.push_back(std::to_string(loss.Lost(kind)) + " of " + std::to_string(loss.expected[kind]) + " " +
                            LdmRecordKindName(kind) + " records");
    if (loss.unfinishedRecords != 0)
        parts.push_back(std::to_string(loss.unfinishedRecords) +
                        (loss.unfinishedRecords == 1 ? " record" : " records") + " of which blocks are missing");
    std::string what;
    for (size_t i = 0; i < parts.size(); ++i) what += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    const std::string blocks = std::to_string(loss.unreadableBlocks) + " VBLK " +
                               (loss.unreadableBlocks == 1 ? "block" : "blocks") + " unreadable";
    if (what.empty())
        what = blocks;
    else
        what += " cannot be read" + (loss.unreadableBlocks != 0 ? " (" + blocks + ")" : std::string());
    notes.push_back(name + ": a dynamic disk whose database (its VMDB and VBLK records) is damaged in part: " + what +
                    "; the dynamic volumes they belong to are not listed, or only as incomplete; "
                    "the others are listed; --scan searches the disk for the file systems of those not listed");
}

// A file system the scan found where an extent of a dynamic volume starts
// on the source (or over its extents, placed by records read through one
// member), the volume lying on more partitions than that one (a span, a
// stripe, a parity volume), is that volume read through one member: its
// boot record and first records lie there, the data of its files partly on
// the other members. Read on its own it gives other bytes than the
// volume's, and a copy of it cannot join the volume's tree: it is not
// listed, and says so once. Where the volume itself is not listed (it
// shows no file system of its own) and misses a member, it stands in its
// place, so that its incompleteness is said and counted. True when the
// object is such a find.
bool FoundThroughOneMember(IRDriveArray* array, uint32_t index, IRInfos* infos, uint32_t fsType,
                           uint32_t recognisedNumber, std::vector<RoadVolume>& volumes, std::vector<std::string>* notes)
{
    uint64_t start = 0;
    LdmVolumeFacts ldm;
    if (!QueryInfoQword(infos, DI_PART_PAR_OFS, start)) return false;
    const int32_t owner = LdmVolumeOfFoundFileSystem(array, int32_t(index));
    if (owner < 0 || !ReadLdmVolumeFacts(array, owner, &ldm)) return false;
    uint32_t sector = 512;
    if (!QueryInfoDword(infos, DI_SECSIZE, sector) || sector == 0) sector = 512;
    const auto it = std::find_if(volumes.begin(), volumes.end(), [&](const RoadVolume& v) { return v.index == owner; });
    const bool listed = it != volumes.end();
    const std::string label =
        listed ? it->label : "ldm-" + RoadObjectName(array, uint32_t(owner)) + "-" + FsName(infos);
    if (!listed && ldm.incomplete) volumes.push_back(RoadVolume{label, owner, fsType, -1, {}});
    if (notes != nullptr)
        notes->push_back("r" + std::to_string(recognisedNumber) + ": the " + UpperFsName(infos) +
                         " volume found at sector " + std::to_string(start / sector) + " is the " +
                         LdmVolumeKindName(ldm.kind) + " dynamic volume " + label +
                         " read through this member alone, its files' data partly on the others: not written apart" +
                         (listed || ldm.incomplete ? ", only as " + label : ""));
    return true;
}

namespace {

// A recognised volume of the source or its table no file system could be
// read of, named by its partition ("p2: partition of type 0x07 at sector
// 2048, 25165824 bytes: NTFS recognised, but no file system could be
// read"), or, the source itself, as a volume where it lies; empty for a
// volume of one disk of a dynamic disk group.
std::string UnreadVolumeNote(IRDriveArray* array, const RoadVolume& volume)
{
    if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, volume.index, IID_IRInfos)));
    uint64_t start = 0, size = 0;
    uint32_t sector = 512, code = 0;
    std::string fs = "a file system";
    bool typed = false;
    // A volume on one disk of a dynamic disk group is read through the
    // group's volumes, which name what they cannot read.
    VolumeSpace space;
    if (infos && ReadVolumeSpace(infos.get(), &space) && space.dynamicDisk) return std::string();
    if (infos) {
        QueryInfoQword(infos.get(), DI_PART_PAR_OFS, start);
        QueryInfoQword(infos.get(), DI_SIZE, size);
        if (!QueryInfoDword(infos.get(), DI_SECSIZE, sector) || sector == 0) sector = 512;
        typed = QueryInfoDword(infos.get(), DI_PART_BASIC_SYSCODE, code) && code != 0;
        fs = UpperFsName(infos.get());
    }
    return volume.label.substr(0, volume.label.find('-')) + ": " +
           (typed ? "partition of type " + HexByte(code) : std::string("volume")) + " at sector " +
           std::to_string(start / sector) + ", " + std::to_string(size) + " bytes: " + fs + " recognised, but " +
           kNoFileSystemRead;
}

}  // namespace

// A volume that states more than its disk holds after its start is said
// with both sizes: it may span other disks. Its files whose data the disk
// cannot hold whole, and on a dynamic disk those with data outside their
// records (a set whose database is lost may spread it over other members),
// are counted failed.
void SayVolumeBeyondItsSpace(IRInfos* infos, const RoadVolume& volume, std::vector<std::string>* notes)
{
    VolumeSpace space;
    if (notes == nullptr || volume.fsType == kFsTypeExtraFiles || !VolumeBeyondItsSpace(infos, &space)) return;
    const std::string what = volume.label + ": the " + UpperFsName(infos) + " volume ";
    const std::string size = space.Beyond()
                                 ? "states " + std::to_string(space.stated) + " bytes, of which the disk holds " +
                                       std::to_string(space.held) + " from its start"
                                 : "was found without its boot record, its size unknown";
    notes->push_back(what + size + ": it may span other disks" +
                     (space.MaySpreadOverMembers()
                          ? " (this is a dynamic disk): its files with data outside their records are counted failed"
                          : ": its files with data past the disk's end are counted failed"));
}

// Of an object that shows no file system: a dynamic volume that misses a
// member it cannot do without may (its start lies on a missing member), and
// is listed by its name all the same, so that it is said. True always: the
// object is done with.
bool ListIncompleteLdmVolume(IRDriveArray* array, uint32_t index, std::vector<RoadVolume>& volumes)
{
    LdmVolumeFacts ldm;
    if (ReadLdmVolumeFacts(array, int32_t(index), &ldm) && ldm.incomplete)
        volumes.push_back(RoadVolume{"ldm-" + RoadObjectName(array, index), int32_t(index), 0, -1, {}});
    return true;
}

std::vector<RoadVolume> ListRoadVolumes(IRDriveArray* array, int32_t drive, const std::string& fs, bool* recognisedAny,
                                        std::vector<std::string>* notes, std::vector<std::string>* leftOut,
                                        const std::function<bool(uint32_t)>& foreign)
{
    // The volumes: partitions in array order (the source itself as p0),
    // then recognised partitions in publishing order.
    std::vector<RoadVolume> volumes;
    *recognisedAny = false;
    uint32_t partitionNumber = 0;
    uint32_t recognisedNumber = 0;
    std::map<std::pair<uint64_t, uint32_t>, int32_t> tableStarts;  // {start, file system} -> the table's volume
    std::map<std::pair<uint32_t, uint32_t>, int32_t> listedKinds;  // {index, file system} -> the listed volume
    for (uint32_t i = uint32_t(drive); i < array->GetCount(); ++i) {
        if (foreign && foreign(i)) continue;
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
        if (notes != nullptr && (int32_t(i) == drive || !recognised) && !(typed && fsType == kFsTypeExtraFiles)) {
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
            } else if (!listed && signs.empty() && int32_t(i) != drive) {
                // A partition whose table entry claims a file system this
                // reads, and none could be read there (a boot record that
                // contradicts its file system, say), is said, not passed
                // over in silence.
                uint32_t code = 0;
                if (QueryInfoDword(infos.get(), DI_PART_BASIC_SYSCODE, code) && ClaimsReadFileSystem(code))
                    notes->push_back(name + ": partition of type " + HexByte(code) + " at sector " +
                                     std::to_string(start / sector) + ", " + std::to_string(size) +
                                     " bytes: " + kNoFileSystemRead);
            }
        }
        if (notes != nullptr)
            SayDamagedDynamicDiskDatabase(
                infos.get(), int32_t(i) == drive ? std::string("the source") : RoadObjectName(array, i), *notes);
        *recognisedAny = *recognisedAny || (typed && fsType != 0 && fsType != kFsTypeExtraFiles);
        if ((!typed || fsType == 0) && ListIncompleteLdmVolume(array, i, volumes)) continue;
        if (!Wanted(fs, fsType)) {
            if (leftOut != nullptr && fsType != kFsTypeExtraFiles) {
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
        if (recognised && FoundThroughOneMember(array, i, infos.get(), fsType, recognisedNumber, volumes, notes))
            continue;
        // A volume the scan found again where a listed volume lies (a
        // partition of the table or the source itself at the same start,
        // with a field of its own too, such as another root folder, or the
        // object the analysis matched it to) with the same file system is
        // that volume again: one tree, under that volume's name, to which
        // it adds only the files that volume does not list (a damaged
        // volume's better reading). Two entries of the table at the same
        // start with the same file system are one volume, written once
        // under the first one's name. A dynamic volume the disk holds in
        // one partition lies where that partition starts.
        uint64_t start = 0;
        const bool placed = int32_t(i) != drive && (QueryInfoQword(infos.get(), DI_PART_PAR_OFS, start) ||
                                                    LdmVolumeStartOnDisk(array, int32_t(i), uint32_t(drive), &start));
        int32_t twin = -1;
        uint32_t match = 0;
        if (placed && tableStarts.count({start, fsType}) != 0)
            twin = tableStarts[{start, fsType}];
        else if (recognised && QueryInfoDword(infos.get(), DI_REC_PART_MATCH_IDX, match) &&
                 listedKinds.count({match, fsType}) != 0)
            twin = listedKinds[{match, fsType}];
        const auto twinVolume =
            std::find_if(volumes.begin(), volumes.end(), [&](const RoadVolume& v) { return v.index == twin; });
        if (!recognised) {
            if (int32_t(i) == drive) tableStarts.try_emplace({0, fsType}, drive);
            if (placed && twin < 0) tableStarts[{start, fsType}] = int32_t(i);
            listedKinds[{uint32_t(i), fsType}] = twin >= 0 ? twin : int32_t(i);
        }
        if (!recognised && twinVolume != volumes.end()) {
            if (notes != nullptr) {
                uint32_t sector = 512;
                if (!QueryInfoDword(infos.get(), DI_SECSIZE, sector) || sector == 0) sector = 512;
                notes->push_back("p" + std::to_string(number) + ": the " + UpperFsName(infos.get()) +
                                 " volume at sector " + std::to_string(start / sector) + " again, as " +
                                 twinVolume->label.substr(0, twinVolume->label.find('-')) + " is: written once, as " +
                                 twinVolume->label);
            }
            continue;
        }
        RoadVolume v;
        v.index = int32_t(i);
        v.fsType = fsType;
        LdmVolumeFacts ldm;
        const std::string ldmName = ReadLdmVolumeFacts(array, int32_t(i), &ldm) ? RoadObjectName(array, i) : "";
        if (twinVolume != volumes.end()) {
            v.label = twinVolume->label;
            v.sameAs = twin;
            for (const RoadVolume& before : volumes)
                if (before.sameAs == twin) v.foundBefore.push_back(before.index);
            if (notes != nullptr)
                notes->push_back("r" + std::to_string(recognisedNumber) + ": the " + UpperFsName(infos.get()) +
                                 " volume of " + twinVolume->label +
                                 " found again: what it holds beyond it goes into " + twinVolume->label);
        } else if (fsType == kFsTypeExtraFiles)
            v.label = "extra";
        else if (!ldmName.empty())
            v.label = "ldm-" + ldmName + "-" + FsName(infos.get());
        else if (recognised)
            v.label = "r" + std::to_string(recognisedNumber) + "-" + FsName(infos.get());
        else
            v.label = "p" + std::to_string(number) + "-" + FsName(infos.get());
        if (twinVolume == volumes.end() && ldmName.empty()) SayVolumeBeyondItsSpace(infos.get(), v, notes);
        volumes.push_back(v);
    }
    // The extra found files last: a find that a volume found lists as its
    // own goes under that volume.
    std::stable_partition(volumes.begin(), volumes.end(),
                          [](const RoadVolume& v) { return v.fsType != kFsTypeExtraFiles; });
    return volumes;
}

std::string RoadSummary(const RoadTotals& totals)
{
    const auto count = [](uint64_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    std::string text = count(totals.volumes, "volume", "volumes") + ": " + std::to_string(totals.live) + " live, " +
                       std::to_string(totals.deleted) + " deleted, " +
                       count(totals.found, "found file", "found files") + ", ";
    if (totals.streams != 0) text += count(totals.streams, "named stream", "named streams") + ", ";
    text += count(totals.folders, "folder", "folders") + "; " + std::to_string(totals.failed) + " failed; " +
            std::to_string(totals.bytes) + " bytes";
    // A sparse file's holes stay holes: the total says how much of it was
    // passed over, not written.
    if (totals.holes != 0) text += ", of them " + std::to_string(totals.holes) + " in holes, not written";
    if (totals.guessed != 0) text += "; " + count(totals.guessed, "file", "files") + " cut at a guess, listed with ?";
    return text;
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
        nameKeys.push_back(TargetNameOrderKey(files[i].second, &binds));
        folders.push_back(files[i].first);
        rows[i].kind = kKindLive;
        if (binds) rows[i].marks |= kRowBindsFolder;
    }
    MarkFilesFreeOfOrder(rows, nameKeys, folders);
    std::vector<bool> free;
    for (const Row& row : rows) free.push_back((row.marks & kRowFree) != 0);
    return free;
}

namespace {

Row RowOf(IRFsEnum* from)
{
    const auto* e = static_cast<const SFsEnumEntry*>(from->GetEntry());
    Row row;
    row.id = e->id;
    row.parent = e->parentId;
    row.flags = e->flags;
    row.lost = from->GetState() == 3 ? 1 : 0;
    // A file's guessed extent is told by its data, not by its place among
    // the volume's entries: the mark is kept apart, as the pass reads it.
    if (row.lost == 0 && (row.flags & kFsEntrySizeGuessed) != 0) {
        row.flags &= ~kFsEntrySizeGuessed;
        row.marks |= kRowGuessed;
    }
    return row;
}

bool SameRow(const Row& a, const Row& b)
{
    return a.id == b.id && a.parent == b.parent && a.flags == b.flags && a.lost == b.lost;
}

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

// A worker sends no file's data and runs its files in sets of at most
// kWorkerRunFiles: each set holds its files' open sources until it
// ends, and a worker's files meet no other file of the run, so how
// they are grouped changes nothing but the memory they hold.
constexpr size_t kWorkerRunFiles = 64;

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

// The extension of a name, in lower case ASCII; empty when it has none or
// one longer than a type's.
std::u16string ExtensionOf(const char16_t* chars, uint32_t length)
{
    std::u16string_view name(chars, length);
    const size_t dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos || dot + 1 >= name.size() || name.size() - dot - 1 > 8) return {};
    std::u16string extension(name.substr(dot + 1));
    for (char16_t& c : extension)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return extension;
}

// Whether a file type has the extension (lower case) among its own.
bool TypeHasExtension(const CRFileType& type, const std::u16string& extension)
{
    for (uint32_t i = 0; i < type.GetExtensionCount(); ++i) {
        const char16_t* own = type.GetExtension(i);
        if (own == nullptr) continue;
        const std::u16string dotted = u"." + std::u16string(own);
        if (ExtensionOf(dotted.data(), uint32_t(dotted.size())) == extension) return true;
    }
    return false;
}

// The first bytes of a file's data, as many as a type's head signatures
// reach (at most 64 KiB); empty when it cannot be read.
std::vector<uint8_t> HeadOf(IRFsEnum* fs, const void* locator, uint32_t locatorSize)
{
    constexpr uint32_t kHeadBytes = 64 * 1024;
    if_ptr<IRIO> data(fs->OpenData(nullptr, nullptr, locator, locatorSize, nullptr));
    if (!data) return {};
    const int64_t size = data->GetSize();
    std::vector<uint8_t> head(size_t(std::clamp<int64_t>(size, 0, kHeadBytes)));
    if (head.empty()) return head;
    CRIoStatus status{};
    head.resize(data->Read(head.data(), 0, uint32_t(head.size()), &status));
    return head;
}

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
    // Listing.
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
    // Paths and target folders.
    std::u16string_view NameOf(uint32_t row) const;
    int64_t FirstOf(int64_t id) const;
    std::vector<uint32_t> FoldersOf(uint32_t index) const;
    const std::u16string& KindFolderOf(uint8_t kind);
    std::string ShownFolderOf(uint32_t row, const std::u16string& folderPath) const;
    std::u16string FolderPathOf(uint32_t index, const std::u16string& kindFolder, size_t* folderAt);
    void MakeFolders();
    // Batches and their names.
    void MakeBatch();
    Outcome OutcomeOf(IRFileRecover* set, size_t i) const;
    std::vector<Outcome> RunSet(const std::vector<size_t>& indexes);
    bool ResolveBatch(std::vector<Outcome>& states);
    // Workers.
    void StartWorkers();
    size_t WorkerOf(uint64_t batchNumber, size_t chunk) const;
    size_t ChunksOfBatch() const { return (m_inBatch + m_chunkFiles - 1) / m_chunkFiles; }
    bool Owns(const Row& e, int who) const;
    bool SendOwnChunks(int who, int pipe);
    bool TakeWorkerChunk(ipc::WorkerProcess& w);
    bool TakeWorkersChunks();
    // The last pass and the reports.
    bool LastPass(int who, int pipe);
    void CountUnreported(const std::string& why);
    bool EndBatch(int who, int pipe);
    bool GatherBatch();
    void ListFile(uint32_t index, const SFsEnumEntry* entry, IRFsEnumStreams* streams);
    void ListBatch();
    void AddToBatch(uint32_t index, const SFsEnumEntry* entry);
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

bool VolumeRoad::Run()
{
    const bool whole = ReadWhole();
    // A volume of the source or its table recognised whose enumerator
    // cannot be made, or gives not one entry (a file system's own entries
    // are listed too, an empty volume's among them), is named as a
    // partition no file system could be read of; the driver counts it,
    // unless the scan found it again where its files could be read. (A
    // volume the scan rebuilt that yields nothing is no partition the run
    // passed over.)
    const bool unread = !m_fs || m_rows.empty();
    if (unread && m_volume.label.rfind('p', 0) == 0 && m_volume.sameAs < 0 && !Interrupted(m_options)) {
        std::string note = UnreadVolumeNote(m_array, m_volume);
        if (!note.empty()) m_totals.unread[m_volume.index] = std::move(note);
    }
    if (!unread && m_volume.sameAs >= 0) m_totals.unread.erase(m_volume.sameAs);
    // A volume whose files cannot be enumerated at all lists none: the
    // driver names a source that yields nothing.
    if (!whole && m_fs && !Interrupted(m_options)) CountUnreported(m_stopped);
    return whole;
}

bool VolumeRoad::ReadWhole()
{
    m_fs.attach(static_cast<IRFsEnum*>(m_array->GetObject(nullptr, m_volume.index, IID_IRFsEnum)));
    if (!m_fs) return false;
    const auto* info = static_cast<const SFsEnumInfo*>(m_fs->GetEnumInfo());
    m_root = info->rootId;
    m_locatorSize = info->locatorSize;
    m_keyed = m_options.workers > 0 && !m_options.list;
    m_extraFs = m_volume.fsType == kFsTypeExtraFiles;
    if (!ReadRows() || !CheckPlacedFiles()) return false;
    const VfsInfoBlock* vfsInfo = m_vfs != nullptr ? m_vfs->GetVfsInfo() : nullptr;
    m_relaxedNames = vfsInfo != nullptr && (vfsInfo->flags & kVfsFlagRelaxedNames) != 0;
    m_targetRoot = RoadEnginePath(m_options.target);
    if (m_targetRoot.empty() && !m_options.list) return m_stopped = "the target folder cannot be opened", false;
    if (!SortOutRows()) return false;
    if (m_options.list) m_given = &m_totals.givenNames[m_volume.label];
    m_batch = std::max<uint32_t>(1, m_options.batchFiles);
    m_chunkFiles = m_batch;
    MakeFolders();
    if (!m_options.list && m_options.workers > 0 && m_wantedCount > m_batch) StartWorkers();
    m_nameKeys = std::vector<uint64_t>();
    m_folderIdentities = std::vector<uint64_t>();
    return LastPass(-1, -1);
}

void VolumeRoad::FindVolumeBounds()
{
    if_ptr<IRInfos> infos(static_cast<IRInfos*>(m_array->GetObject(nullptr, m_volume.index, IID_IRInfos)));
    if (infos) QueryInfoQword(infos.get(), DI_PART_PAR_OFS, m_volumeStart);
    VolumeSpace space;
    if (infos && VolumeBeyondItsSpace(infos.get(), &space))
        m_spaceReason = space.MaySpreadOverMembers()
                            ? "its data lies outside its record, where the volume's other disks may hold it"
                            : "its data lies past the end of the disk";
    if (!infos || infos->GetInfoSize(DI_REC_PART_UID) == 0xFFFFFFFF) return;
    m_rebuilt = !m_extraFs;
    uint8_t recognized[16] = {};
    int64_t estimate = 0;
    if (!m_extraFs && infos->GetInfoSize(DI_RECOGNIZED) == sizeof recognized &&
        infos->GetInfo(DI_RECOGNIZED, CBufRef(recognized, sizeof recognized))) {
        std::memcpy(&estimate, recognized + 8, sizeof estimate);
        if (estimate > 0) m_volumeEnd = SaturatingAdd(m_volumeStart, uint64_t(estimate));
    }
}

void VolumeRoad::KeepName(size_t row)
{
    const auto* n = static_cast<const SFsEnumName*>(m_fs->GetName());
    const std::u16string name = TargetComponent(n->chars, n->length);
    m_named.push_back({uint32_t(row), uint32_t(name.size()), m_names.size()});
    m_names += name;
}

void VolumeRoad::KeepFileStart(const Row& row)
{
    const auto* e = static_cast<const SFsEnumEntry*>(m_fs->GetEntry());
    if (!IsPlaced(m_fs.get(), e) || (row.flags & kFsEntryDataPos) == 0) return;
    int64_t& size = m_totals.fileStarts[m_volumeStart + uint64_t(m_fs->GetDataPos())];
    const int64_t own = e->size;  // copied out of the packed record
    size = std::max(size, own);
    const auto* locator = static_cast<const char*>(m_fs->GetLocator());
    if (locator == nullptr || m_locatorSize == 0) return;
    m_totals.keptFiles.push_back({m_volume.index, m_volumeStart, m_totals.fileLocators.size(), m_locatorSize});
    m_totals.fileLocators.append(locator, m_locatorSize);
}

// A live file's locator and a deleted file's start, of a FAT or exFAT
// volume the scan rebuilt.
void VolumeRoad::NoteLiveAndDeletedStarts(const Row& row)
{
    const auto* e = static_cast<const SFsEnumEntry*>(m_fs->GetEntry());
    if (!IsPlaced(m_fs.get(), e) || (row.flags & kFsEntryDataPos) == 0 || e->size <= 0) return;
    if ((row.flags & kFsEntryLive) == 0) {
        m_deletedStarts.push_back({uint32_t(m_rows.size()), m_volumeStart + uint64_t(m_fs->GetDataPos()), e->size});
        return;
    }
    const auto* locator = static_cast<const char*>(m_fs->GetLocator());
    if (locator != nullptr && m_locatorSize != 0) m_liveLocators.append(locator, m_locatorSize);
    m_liveStarts.push_back({uint32_t(m_rows.size()), m_volumeStart + uint64_t(m_fs->GetDataPos()), e->size});
}

// Where the live files' data lies, read only where a deleted file may
// start in it.
void VolumeRoad::FindLiveSpans()
{
    if (m_deletedStarts.empty() || m_locatorSize == 0) m_liveLocators = std::string();
    for (size_t at = 0; at + m_locatorSize <= m_liveLocators.size(); at += m_locatorSize) {
        if_ptr<IRIO> data(m_fs->OpenData(nullptr, nullptr, m_liveLocators.data() + at, m_locatorSize, nullptr));
        if_ptr<ITChunksAp<CRFileChunk>> chunks(
            data ? static_cast<ITChunksAp<CRFileChunk>*>(data->QueryInterface(IID_ChunksFile)) : nullptr);
        for (uint32_t c = 0; chunks && c < chunks->GetCount(); ++c) {
            CRFileChunk chunk{};
            if (!chunks->GetChunk(c, &chunk) || chunk.storedLength <= 0 || chunk.parentOffset < 0 ||
                chunk.type != kChunkStored)
                continue;
            const uint64_t start = SaturatingAdd(m_volumeStart, uint64_t(chunk.parentOffset));
            m_liveSpans.emplace_back(start, SaturatingAdd(start, uint64_t(chunk.storedLength)), 0);
        }
    }
    m_liveLocators = std::string();
    if (m_liveSpans.empty()) m_liveStarts = std::vector<FoundStart>();
    std::sort(m_liveStarts.begin(), m_liveStarts.end(),
              [](const FoundStart& a, const FoundStart& b) { return a.at != b.at ? a.at < b.at : a.size < b.size; });
    std::sort(m_liveSpans.begin(), m_liveSpans.end());
    uint64_t furthest = 0;
    for (auto& [start, end, before] : m_liveSpans) {
        furthest = std::max(furthest, end);
        before = furthest;
    }
}

// Whether a deleted file's first byte lies in a live file's data, other
// than where a live file of its size starts (the same file, as a rename
// leaves its old entry behind).
bool VolumeRoad::InALiveFile(uint32_t row) const
{
    const auto d = std::lower_bound(m_deletedStarts.begin(), m_deletedStarts.end(), row,
                                    [](const FoundStart& s, uint32_t r) { return s.row < r; });
    if (d == m_deletedStarts.end() || d->row != row || m_liveSpans.empty()) return false;
    const uint64_t at = d->at;
    const auto after = std::upper_bound(m_liveSpans.begin(), m_liveSpans.end(), at,
                                        [](uint64_t v, const auto& span) { return v < std::get<0>(span); });
    if (after == m_liveSpans.begin() || std::get<2>(*std::prev(after)) <= at) return false;
    const auto same = std::lower_bound(
        m_liveStarts.begin(), m_liveStarts.end(), FoundStart{0, at, d->size},
        [](const FoundStart& a, const FoundStart& b) { return a.at != b.at ? a.at < b.at : a.size < b.size; });
    return !(same != m_liveStarts.end() && same->at == at && same->size == d->size);
}

// Where on the source the stored data of the files kept since the last
// call lies, added to the totals' spans.
void AddFileSpans(IRDriveArray* array, RoadTotals& totals)
{
    if (totals.keptFiles.empty()) return;
    int32_t volume = -1;
    if_ptr<IRFsEnum> fs;
    for (const RoadTotals::KeptFile& kept : totals.keptFiles) {
        if (kept.volume != volume) {
            volume = kept.volume;
            fs.attach(static_cast<IRFsEnum*>(array->GetObject(nullptr, volume, IID_IRFsEnum)));
        }
        if (!fs) continue;
        if_ptr<IRIO> data(fs->OpenData(nullptr, nullptr, totals.fileLocators.data() + kept.at, kept.size, nullptr));
        if (!data) continue;
        if_ptr<ITChunksAp<CRFileChunk>> chunks(
            static_cast<ITChunksAp<CRFileChunk>*>(data->QueryInterface(IID_ChunksFile)));
        if (!chunks) continue;
        for (uint32_t c = 0; c < chunks->GetCount(); ++c) {
            CRFileChunk chunk{};
            if (!chunks->GetChunk(c, &chunk) || chunk.storedLength <= 0 || chunk.parentOffset < 0 ||
                (chunk.type != kChunkStored && !IsCompressedChunkType(chunk.type)))
                continue;
            const uint64_t start = SaturatingAdd(kept.volumeStart, uint64_t(chunk.parentOffset));
            totals.fileSpans.emplace_back(start, SaturatingAdd(start, uint64_t(chunk.storedLength)), 0);
        }
    }
    totals.fileLocators = std::string();
    totals.keptFiles = std::vector<RoadTotals::KeptFile>();
    std::sort(totals.fileSpans.begin(), totals.fileSpans.end());
    uint64_t furthest = 0;
    for (auto& [start, end, before] : totals.fileSpans) {
        furthest = std::max(furthest, end);
        before = furthest;
    }
}

// Whether `at` lies in the stored data of a file kept so far.
bool InAKeptFile(IRDriveArray* array, RoadTotals& totals, uint64_t at)
{
    AddFileSpans(array, totals);
    const auto after = std::upper_bound(totals.fileSpans.begin(), totals.fileSpans.end(), at,
                                        [](uint64_t v, const auto& span) { return v < std::get<0>(span); });
    return after != totals.fileSpans.begin() && std::get<2>(*std::prev(after)) > at;
}

// A find that starts where a file of a listed volume starts, no longer
// than that file, is that file: it is written once, by name. A find whose
// size is a guess (its format marked no end) is no longer than what its
// format holds either.
bool VolumeRoad::WrittenAsAFile(const FoundStart& find, const Row& row) const
{
    const auto file = m_totals.fileStarts.find(find.at);
    if (file != m_totals.fileStarts.end() && (find.size <= file->second || (row.flags & kFsEntrySizeGuessed) != 0))
        return true;
    return file == m_totals.fileStarts.end() && InAKeptFile(m_array, m_totals, find.at);
}

// The scan's finds, from its volume of found files, once per run.
void ReadScanFinds(IRDriveArray* array, RoadTotals& totals)
{
    if (totals.scanFindsRead) return;
    totals.scanFindsRead = true;
    for (uint32_t i = 0; i < array->GetCount() && totals.scanFindsVolume < 0; ++i) {
        if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(i), IID_IRInfos)));
        uint32_t fsType = 0;
        if (infos && QueryInfoDword(infos.get(), DI_FS_TYPE, fsType) && fsType == kFsTypeExtraFiles)
            totals.scanFindsVolume = int32_t(i);
    }
    if (totals.scanFindsVolume < 0) return;
    if_ptr<IRFsEnum> fs(static_cast<IRFsEnum*>(array->GetObject(nullptr, totals.scanFindsVolume, IID_IRFsEnum)));
    if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, totals.scanFindsVolume, IID_IRInfos)));
    if (!fs) return;
    uint64_t start = 0;
    if (infos) QueryInfoQword(infos.get(), DI_PART_PAR_OFS, start);
    const uint32_t locatorSize = static_cast<const SFsEnumInfo*>(fs->GetEnumInfo())->locatorSize;
    fs->Rewind();
    while (fs->Next()) {
        const auto* e = static_cast<const SFsEnumEntry*>(fs->GetEntry());
        const auto* locator = static_cast<const char*>(fs->GetLocator());
        if ((e->flags & (kFsEntryFolder | kFsEntryDataPos)) != kFsEntryDataPos || fs->GetDataPos() < 0 ||
            e->size <= 0 || locator == nullptr)
            continue;
        totals.scanFinds.push_back({e->size, start + uint64_t(fs->GetDataPos()), std::string(locator, locatorSize)});
    }
    std::sort(totals.scanFinds.begin(), totals.scanFinds.end(),
              [](const RoadTotals::ScanFind& a, const RoadTotals::ScanFind& b) { return a.size < b.size; });
}

// Checks the files of a volume the scan found against its finds: a file
// whose first bytes are no start of the type of a find of its size that
// starts elsewhere in the volume, that type being its extension's, holds
// another file's clusters (a first cluster that its entry no longer
// tells right, or that the rebuilt volume reads wrong). Such a file is
// marked misplaced and its name kept; the find is written in its stead as
// any find is. Only files that such a find exists for are read, on one
// more pass. False when an interrupt stopped it.
bool VolumeRoad::CheckPlacedFiles()
{
    if (m_placedFiles.empty()) return true;
    ReadScanFinds(m_array, m_totals);
    const std::vector<RoadTotals::ScanFind>& finds = m_totals.scanFinds;
    // The volume's own extent: the analysis's estimate of a rebuilt volume
    // may end before its files.
    if_ptr<IRIO> whole(static_cast<IRIO*>(m_array->GetObject(nullptr, m_volume.index, IID_IRIO)));
    const uint64_t end = whole ? SaturatingAdd(m_volumeStart, uint64_t(std::max<int64_t>(whole->GetSize(), 0))) : 0;
    // The finds a file is checked against: those of its size that start
    // elsewhere in the volume. Files without one are not read.
    const auto sizedAs = [&](const PlacedFile& file) {
        return std::equal_range(
            finds.begin(), finds.end(), RoadTotals::ScanFind{file.size, 0, {}},
            [](const RoadTotals::ScanFind& a, const RoadTotals::ScanFind& b) { return a.size < b.size; });
    };
    const auto elsewhere = [&](const PlacedFile& file, const RoadTotals::ScanFind& find) {
        return find.at != file.at && find.at >= m_volumeStart && find.at < end;
    };
    std::erase_if(m_placedFiles, [&](const PlacedFile& file) {
        const auto [first, last] = sizedAs(file);
        return std::none_of(first, last, [&](const RoadTotals::ScanFind& find) { return elsewhere(file, find); });
    });
    const CRFileTypesRecognizer* recognizer = GetFileTypesRecognizer(0);
    if_ptr<IRFsEnum> findsFs;
    if (!m_placedFiles.empty() && recognizer != nullptr)
        findsFs.attach(static_cast<IRFsEnum*>(m_array->GetObject(nullptr, m_totals.scanFindsVolume, IID_IRFsEnum)));
    if (!findsFs) m_placedFiles.clear();
    // Each find's type, read once whatever number of files it is checked
    // against; one file's head is held at a time.
    std::unordered_map<size_t, const CRFileType*> findTypes;
    const auto typeOf = [&](size_t find) {
        const auto [it, added] = findTypes.try_emplace(find, nullptr);
        if (!added) return it->second;
        const std::string& locator = finds[find].locator;
        const std::vector<uint8_t> head = HeadOf(findsFs.get(), locator.data(), uint32_t(locator.size()));
        FileTypeMatch match;
        if (!head.empty()) it->second = recognizer->Recognize(CBufRef(head.data(), uint32_t(head.size())), &match);
        return it->second;
    };
    size_t next = 0;
    if (!m_placedFiles.empty()) m_fs->Rewind();
    for (uint32_t row = 0; next < m_placedFiles.size() && row < m_rows.size() && m_fs->Next(); ++row) {
        if (Interrupted(m_options)) return false;
        // Entries that read differently are not those listed: the files
        // left are not checked.
        if (!SameRow(RowOf(m_fs.get()), m_rows[row])) break;
        if (m_placedFiles[next].row != row) continue;
        const PlacedFile& file = m_placedFiles[next++];
        const std::vector<uint8_t> head = HeadOf(m_fs.get(), m_fs->GetLocator(), m_locatorSize);
        if (head.empty()) continue;
        const auto [first, last] = sizedAs(file);
        for (auto find = first; find != last; ++find) {
            if (!elsewhere(file, *find)) continue;
            const CRFileType* type = typeOf(size_t(find - finds.begin()));
            FileTypeMatch own;
            if (type == nullptr || !TypeHasExtension(*type, file.extension) ||
                type->Match(CBufRef(head.data(), uint32_t(head.size())), &own, true))
                continue;
            m_rows[row].marks |= kRowMisplaced;
            const auto* n = static_cast<const SFsEnumName*>(m_fs->GetName());
            m_misplaced[row] = TargetComponent(n->chars, n->length);
            break;
        }
    }
    m_placedFiles = std::vector<PlacedFile>();
    return true;
}

// Counts a misplaced file failed, with its path as a recovery would show
// it; nothing of it is written.
void VolumeRoad::FailMisplaced(uint32_t row, const std::vector<uint32_t>& chain, bool live)
{
    std::u16string path;
    for (uint32_t folder : chain) path += std::u16string(NameOf(folder)) + u"/";
    path += m_misplaced[row];
    ++m_totals.failed;
    m_totals.failures.push_back(m_volume.label + "/" + KindText(live ? kKindLive : kKindDeleted) + "/" +
                                Utf8(path.data(), uint32_t(path.size())) +
                                " (its first bytes are no start of its type, which a find of its size elsewhere in the "
                                "volume starts: its clusters hold another file)");
}

// The listing pass: a row of every entry, the folders' names, and with
// workers each file's name key; the start of each file on the source.
bool VolumeRoad::ReadRows()
{
    FindVolumeBounds();
    if (m_volume.sameAs >= 0) m_listedThere = FileKeysOf(m_array, m_volume.sameAs);
    for (int32_t before : m_volume.foundBefore) AddFileKeysOf(m_array, before, m_listedThere);
    m_fs->Rewind();
    while (m_fs->Next()) {
        if (Interrupted(m_options)) return false;
        if (m_rows.size() >= UINT32_MAX) return m_stopped = "it holds more entries than a listing can hold", false;
        Row row = RowOf(m_fs.get());
        const bool file = (row.flags & (kFsEntryFolder | kFsEntrySystem)) == 0 && row.lost == 0 && !m_extraFs;
        if (file && m_volume.sameAs >= 0 && KeysTell(m_listedThere, m_fs.get())) row.marks |= kRowListedThere;
        if (file && (row.marks & kRowListedThere) == 0) KeepFileStart(row);
        if (file && m_rebuilt && m_volume.fsType >= kFsTypeFat12 && m_volume.fsType <= kFsTypeExFat &&
            (row.marks & kRowListedThere) == 0)
            NoteLiveAndDeletedStarts(row);
        if (file && m_rebuilt && (row.marks & kRowListedThere) == 0 && (row.flags & kFsEntryDataPos) != 0 &&
            m_fs->GetDataPos() >= 0) {
            const auto* e = static_cast<const SFsEnumEntry*>(m_fs->GetEntry());
            const auto* n = static_cast<const SFsEnumName*>(m_fs->GetName());
            std::u16string extension = ExtensionOf(n->chars, n->length);
            if (e->size > 0 && !extension.empty())
                m_placedFiles.push_back({uint32_t(m_rows.size()), m_volumeStart + uint64_t(m_fs->GetDataPos()), e->size,
                                         std::move(extension)});
        }
        if ((row.flags & kFsEntryFolder) != 0) KeepName(m_rows.size());
        if (m_keyed) {
            uint64_t key = 0;
            if ((row.flags & kFsEntryFolder) == 0) {
                const auto* n = static_cast<const SFsEnumName*>(m_fs->GetName());
                bool binds = false;
                key = TargetNameOrderKey(TargetComponent(n->chars, n->length), &binds);
                if (binds) row.marks |= kRowBindsFolder;
            }
            m_nameKeys.push_back(key);
        }
        if ((row.lost != 0 || m_extraFs) && (row.flags & (kFsEntryFolder | kFsEntryDataPos)) == kFsEntryDataPos &&
            m_fs->GetDataPos() >= 0)
            m_foundStarts.push_back({uint32_t(m_rows.size()), m_volumeStart + uint64_t(m_fs->GetDataPos()),
                                     static_cast<const SFsEnumEntry*>(m_fs->GetEntry())->size});
        m_rows.push_back(row);
    }
    m_rows.shrink_to_fit();
    m_listedThere = FileKeys();
    // Paths by the first entry of each id.
    m_byId.resize(m_rows.size());
    for (size_t i = 0; i < m_rows.size(); ++i) m_byId[i] = uint32_t(i);
    std::sort(m_byId.begin(), m_byId.end(), [&](uint32_t a, uint32_t b) {
        return m_rows[a].id != m_rows[b].id ? m_rows[a].id < m_rows[b].id : a < b;
    });
    return true;
}

// What each entry is: a folder (counted), the file system's own file
// (passed over) or a file to recover with its kind; then the names of the
// entries that paths pass through.
bool VolumeRoad::SortOutRows()
{
    FindLiveSpans();
    auto foundStart = m_foundStarts.begin();
    std::vector<uint32_t> unnamed;  // rows that paths pass through, their names not kept
    for (size_t i = 0; i < m_rows.size(); ++i) {
        Row& e = m_rows[i];
        if (e.id == m_root) continue;
        const bool folder = (e.flags & kFsEntryFolder) != 0;
        const bool system = (e.flags & kFsEntrySystem) != 0;
        const bool found = e.lost != 0 || m_extraFs;
        if ((e.marks & kRowListedThere) != 0) continue;  // the volume it is again writes it
        if (folder) {
            // Of a volume found again, the folders the volume it is again
            // counted already.
            if (m_volume.sameAs < 0) ++m_totals.folders;
            continue;
        }
        if (system && !found) continue;  // the file system's own files ($MFT, $FAT, ...)
        if (found) {
            while (foundStart != m_foundStarts.end() && foundStart->row < i) ++foundStart;
            if (foundStart != m_foundStarts.end() && foundStart->row == i &&
                (foundStart->at >= m_volumeEnd || WrittenAsAFile(*foundStart, e) ||
                 !m_totals.foundAt.insert(foundStart->at).second))
                continue;  // beyond its file system, a file a volume writes, or an earlier volume lists it
        }
        const std::vector<uint32_t> chain = FoldersOf(uint32_t(i));
        // A file below a deleted folder is deleted, whatever its own entry
        // says: its folder no longer leads to it.
        bool live = (e.flags & kFsEntryLive) != 0;
        for (uint32_t above : chain) live = live && (m_rows[above].flags & kFsEntryLive) != 0;
        if (!live && !found && InALiveFile(uint32_t(i))) {
            // Its first cluster lies in a live file's data: the clusters
            // hold that file's bytes, not its own.
            std::u16string path;
            for (uint32_t folder : chain) path += std::u16string(NameOf(folder)) + u"/";
            m_totals.failures.push_back(m_volume.label + "/deleted/" + Utf8(path.data(), uint32_t(path.size())) +
                                        "[id " + std::to_string(e.id) +
                                        "] (its first cluster lies in the data of a live file, which the volume "
                                        "writes: those clusters hold that file's bytes)");
            ++m_totals.failed;
            continue;
        }
        if ((e.marks & kRowMisplaced) != 0) {
            FailMisplaced(uint32_t(i), chain, live);
            continue;
        }
        e.kind = found ? kKindFound : live ? kKindLive : kKindDeleted;
        for (uint32_t above : chain)
            if ((m_rows[above].flags & kFsEntryFolder) == 0) unnamed.push_back(above);
        (found ? m_totals.found : live ? m_totals.live : m_totals.deleted) += 1;
        ++m_wantedCount;
    }
    m_sorted = true;
    if (!unnamed.empty() && !ReadPassedNames(unnamed)) return false;
    NoteHeldNames(m_named.size());
    m_foundStarts = std::vector<FoundStart>();
    m_misplaced = std::map<uint32_t, std::u16string>();
    if (m_wantedCount != 0 && !m_extraFs && m_totals.labels.insert(m_volume.label).second) ++m_totals.volumes;
    return true;
}

// The pass that reads the names of the entries other than folders that
// paths pass through.
bool VolumeRoad::ReadPassedNames(std::vector<uint32_t>& unnamed)
{
    std::sort(unnamed.begin(), unnamed.end());
    unnamed.erase(std::unique(unnamed.begin(), unnamed.end()), unnamed.end());
    size_t at = 0, next = 0;
    m_fs->Rewind();
    while (next < unnamed.size() && m_fs->Next()) {
        if (Interrupted(m_options)) return false;
        if (at >= m_rows.size() || !SameRow(RowOf(m_fs.get()), m_rows[at])) break;
        if (at == unnamed[next]) {
            KeepName(at);
            ++next;
        }
        ++at;
    }
    if (next != unnamed.size()) return m_stopped = kReadDifferently, false;
    std::sort(m_named.begin(), m_named.end(), [](const NamedRow& a, const NamedRow& b) { return a.row < b.row; });
    return true;
}

std::u16string_view VolumeRoad::NameOf(uint32_t row) const
{
    const auto it =
        std::lower_bound(m_named.begin(), m_named.end(), row, [](const NamedRow& n, uint32_t r) { return n.row < r; });
    if (it == m_named.end() || it->row != row) return std::u16string_view();
    return std::u16string_view(m_names).substr(it->at, it->length);
}

int64_t VolumeRoad::FirstOf(int64_t id) const
{
    const auto it =
        std::lower_bound(m_byId.begin(), m_byId.end(), id, [&](uint32_t r, int64_t v) { return m_rows[r].id < v; });
    return it != m_byId.end() && m_rows[*it].id == id ? int64_t(*it) : -1;
}

// The folders above a row, outermost first; a folder whose parents do not
// lead to the root hangs under the root itself.
std::vector<uint32_t> VolumeRoad::FoldersOf(uint32_t index) const
{
    std::vector<uint32_t> chain;
    const Row& entry = m_rows[index];
    int64_t parent = entry.parent;
    for (int depth = 0; depth < 8192 && parent != m_root && (entry.flags & kFsEntryParent) != 0; ++depth) {
        const int64_t found = FirstOf(parent);
        if (found < 0) break;
        const Row& p = m_rows[size_t(found)];
        chain.push_back(uint32_t(found));
        if (p.parent == parent || (p.flags & kFsEntryParent) == 0) break;
        parent = p.parent;
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

// The target folder of a kind of file of the volume, made once for it.
const std::u16string& VolumeRoad::KindFolderOf(uint8_t kind)
{
    std::u16string& folder = m_kindFolderPaths[kind & 3];
    if (folder.empty())
        folder = m_targetRoot + u"/" + RoadText(m_volume.label) + u"/" + RoadText(KindText(kind)) + u"/";
    return folder;
}

// A row's shown folder; the last one is kept, as the files of a folder
// mostly follow each other.
std::string VolumeRoad::ShownFolderOf(uint32_t row, const std::u16string& folderPath) const
{
    const uint8_t kind = m_rows[row].kind;
    LastShown& last = m_lastShown[kind & 3];
    if (!last.valid || last.kind != kind || last.folderPath != folderPath) {
        last.shown = m_volume.label + "/" + KindText(kind) + "/" + Utf8(folderPath.data(), uint32_t(folderPath.size()));
        last.kind = kind;
        last.folderPath = folderPath;
        last.valid = true;
    }
    return last.shown;
}

// The path of a row's folder below its kind folder, ending with '/' unless
// empty; *folderAt, when asked, receives the index of the row's folder. A
// recovery makes each folder the first time a path passes it (listing makes
// none).
std::u16string VolumeRoad::FolderPathOf(uint32_t index, const std::u16string& kindFolder, size_t* folderAt)
{
    // A row's folders follow from its parent alone, and a folder keeps the
    // target name it was given: the last path found serves the files after
    // it in the same folder.
    const Row& row = m_rows[index];
    const uint32_t linked = row.flags & kFsEntryParent;
    LastPath& last = m_lastPath[row.kind & 3];
    if (last.valid && last.parent == row.parent && last.linked == linked && last.kindFolder == kindFolder) {
        if (folderAt != nullptr) *folderAt = last.folderAt;
        return last.path;
    }
    const auto [kind, newKind] = m_kindFolders.try_emplace(kindFolder, SIZE_MAX - m_kindFolders.size());
    const size_t kindIndex = kind->second;
    if (newKind && m_options.list) m_kindFolderKeys.push_back(std::hash<std::u16string>()(kindFolder));
    size_t parent = kindIndex;
    std::u16string path;
    for (uint32_t folder : FoldersOf(index)) {
        const int64_t id = m_rows[folder].id;
        auto [it, added] = m_folderIndex.try_emplace({parent, id}, m_folders.size());
        if (added && m_options.list) {
            uint64_t key = 0;
            m_folders.push_back(
                ListedFolderName(FolderKeyAt(parent), std::u16string(NameOf(folder)), uint64_t(id), &key));
            m_folderKeys.push_back(key);
        } else if (added) {
            // The volume's kind folder is made with its first folder.
            if (parent == kindIndex) WalkVfsPath(m_vfs, kindFolder.c_str(), 0, nullptr, nullptr, nullptr);
            m_folders.push_back(
                MakeTargetFolder(m_vfs, kindFolder + path, std::u16string(NameOf(folder)), uint64_t(id)));
        }
        parent = it->second;
        path += m_folders[parent] + u"/";
    }
    if (folderAt != nullptr) *folderAt = parent;
    last = {true, row.parent, linked, kindFolder, path, parent};
    return path;
}

// The name a listing gives a folder in the folder of `parentKey`, as a
// recovery makes it (MakeTargetFolder): a folder of that name made there
// before (by another entry of the same name, or a volume found again) is
// the same folder; a name a file holds gives way to the folder's ".Id_"
// names in turn. *key receives the folder's key.
std::u16string VolumeRoad::ListedFolderName(uint64_t parentKey, const std::u16string& name, uint64_t id, uint64_t* key)
{
    std::u16string made = name;
    for (uint32_t counter = 0;; ++counter) {
        *key = GivenNameKey(parentKey, made);
        if (m_given->folders.count(*key) != 0) return made;
        if (m_given->names.insert(*key).second) {
            m_given->folders.insert(*key);
            return made;
        }
        CWideCharArray unique;
        if (!MakeUniqueTargetName(name.data(), uint32_t(name.size()), id, counter, unique)) {
            *key = GivenNameKey(parentKey, name);
            return name;
        }
        made.assign(unique.ItemAt(0), unique.GetCount());
    }
}

// A recovery makes every file's folder before the files are written, in
// the files' order, as the wizard's recovery does: a file whose name became
// a folder's is written under its ".Id_" name and a folder never stays
// missing because a file took its name; a listing gives the folders their
// names in the same order. With workers, each file's folder is known by
// its identity too.
void VolumeRoad::MakeFolders()
{
    const bool shared = m_keyed && m_wantedCount > m_batch;
    m_folderIdentities.assign(shared ? m_rows.size() : 0, 0);
    std::map<size_t, uint64_t> identities;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].kind == 0) continue;
        const std::u16string& kindFolder = KindFolderOf(m_rows[i].kind);
        size_t folderAt = 0;
        const std::u16string path = FolderPathOf(uint32_t(i), kindFolder, &folderAt);
        if (!shared) continue;
        auto [it, added] = identities.try_emplace(folderAt, 0);
        // A kind folder that holds files only is made here, before its
        // files, as it is with its first folder.
        if (added && path.empty()) WalkVfsPath(m_vfs, kindFolder.c_str(), 0, nullptr, nullptr, nullptr);
        if (added) it->second = TargetFolderIdentity(kindFolder + path);
        m_folderIdentities[i] = it->second;
    }
}

// The set recoverer's records of this process's files of the batch: their
// targets, times and shown names.
void VolumeRoad::MakeBatch()
{
    const size_t count = m_batchFiles.size();
    m_records.assign(count, RecoverFileRecord{});
    m_targets.assign(count, std::u16string());
    m_infos.assign(count, RecoverFileInfo{});
    m_shown.assign(count, std::string());
    m_nameStarts.assign(count, 0);
    m_shownFolders.assign(count, std::string());
    for (size_t i = 0; i < count; ++i) {
        const BatchFile& f = m_batchFiles[i];
        const std::u16string& kindFolder = KindFolderOf(m_rows[f.row].kind);
        const std::u16string folderPath = FolderPathOf(f.row, kindFolder, nullptr);
        m_targets[i] = kindFolder + folderPath + f.name;
        m_nameStarts[i] = m_targets[i].size() - f.name.size();
        if (f.modified != 0) {
            m_infos[i].flags = 0x80000;
            m_infos[i].lastWriteTime = int64_t(f.modified);
        }
        m_shownFolders[i] = ShownFolderOf(f.row, folderPath);
        m_shown[i] = m_shownFolders[i] + Utf8(f.name.data(), uint32_t(f.name.size()));
        RecoverFileRecord& r = m_records[i];
        r.options = kRoadRecoverOptions;
        r.targetPath = m_targets[i].c_str();
        r.info = &m_infos[i];
        r.fileSystem = m_fs.get();
        r.fileKey = m_batchLocators.data() + i * m_locatorSize;
        r.fileKeyLength = m_locatorSize;
    }
}

// What the file at `i` of a set recoverer's run came to; in a worker
// without the data it read, which stays in this process.
Outcome VolumeRoad::OutcomeOf(IRFileRecover* set, size_t i) const
{
    Outcome outcome;
    if_ptr<IRSingleFileRecover> item(set->GetItem(nullptr, nullptr, int32_t(i)));
    if (!item) return outcome;
    outcome.state = item->GetState();
    int64_t written = 0;
    if (item->GetInfo(DI_SIZE, CBufRef(&written, 8)) && written > 0) outcome.written = written;
    int64_t holes = 0;
    if (item->GetInfo(DI_REC_HOLE_BYTES, CBufRef(&holes, 8)) && holes > 0 && holes <= written) outcome.holes = holes;
    char16_t text[256] = {};
    if (outcome.state != 0 && item->GetInfo(DI_OP_STATUS_TXT, CBufRef(text, sizeof text - 2)) && text[0] != 0)
        outcome.text = Utf8(text, uint32_t(std::char_traits<char16_t>::length(text)));
    RecoverFileRecord record;
    item->GetRecord(&record, nullptr);
    if (record.sourceObject != nullptr && !m_inWorker)
        outcome.data.attach(static_cast<IRIO*>(record.sourceObject->QueryInterface(IID_IRIO)));
    return outcome;
}

// The outcomes of the files at the indexes after one run of a set
// recoverer (in a worker, a run per group); empty when none could be made.
std::vector<Outcome> VolumeRoad::RunSet(const std::vector<size_t>& indexes)
{
    std::vector<Outcome> outcomes;
    const size_t group = m_inWorker ? kWorkerRunFiles : indexes.size();
    StopWatch watch(m_options.interrupted);
    for (size_t from = 0; from < indexes.size(); from += group) {
        const size_t to = std::min(indexes.size(), from + group);
        if_ptr<IRFileRecover> set(CreateFileRecover(nullptr, m_vfs));
        if (!set) return std::vector<Outcome>();
        std::vector<RecoverFileRecord> batchRecords;
        batchRecords.reserve(to - from);
        for (size_t i = from; i < to; ++i) batchRecords.push_back(m_records[indexes[i]]);
        set->SetFiles(batchRecords.data(), uint32_t(batchRecords.size()));
        watch.Watch(set.get());
        set->RecoverAll();
        watch.Watch(nullptr);
        for (size_t i = 0; i < batchRecords.size(); ++i) {
            outcomes.push_back(OutcomeOf(set.get(), i));
            // A file the interrupt stopped is cut short: it is taken
            // away, as the files after it are never made.
            if (outcomes.back().state == kStatusCancelled && m_vfs != nullptr) {
                m_vfs->DeleteItem(batchRecords[i].targetPath);
                outcomes.back().written = 0;
                outcomes.back().holes = 0;
                outcomes.back().text = "interrupted; what was written of it is removed";
            }
        }
    }
    return outcomes;
}

// Recovers this process's files of the batch: the outcome of each, in
// their order; false when no set recoverer could be had. A file whose
// target exists (another of the same name in the same folder, or an
// earlier run's) is written under the wizard's unique names,
// "<name>.Id_<id>.<ext>" and then with a counter, as its "Rename All"
// answer would.
bool VolumeRoad::ResolveBatch(std::vector<Outcome>& states)
{
    const size_t count = m_batchFiles.size();
    states.clear();
    if (count == 0) return true;
    MakeBatch();
    states.resize(count);
    std::vector<std::u16string> own(count), names;
    std::vector<uint64_t> ids(count);
    for (size_t i = 0; i < count; ++i) {
        own[i] = m_batchFiles[i].name;
        ids[i] = uint64_t(m_rows[m_batchFiles[i].row].id);
    }
    bool first = true;
    return NameInRounds(own, ids, names, [&](const std::vector<size_t>& indexes, std::vector<bool>& taken) {
        taken.assign(indexes.size(), false);
        // An interrupt leaves the files whose names were taken as they ended.
        if (!first && Interrupted(m_options)) return true;
        first = false;
        for (size_t i : indexes) {
            std::u16string& target = m_targets[i];
            target.resize(m_nameStarts[i]);
            target += names[i];
            m_records[i].targetPath = target.c_str();
            m_shown[i] = m_shownFolders[i] + Utf8(names[i].data(), uint32_t(names[i].size()));
        }
        std::vector<Outcome> outcomes = RunSet(indexes);
        if (outcomes.size() != indexes.size()) return false;
        for (size_t k = 0; k < indexes.size(); ++k) {
            taken[k] = outcomes[k].state == kStatusFileExists;
            states[indexes[k]] = std::move(outcomes[k]);
        }
        return true;
    });
}

// Each worker is a copy of this process as it stands: the volume, its rows
// and folders; it runs the same last pass and writes its share, and the
// share of a worker that cannot be started is left to this process.
void VolumeRoad::StartWorkers()
{
    MarkFilesFreeOfOrder(m_rows, m_nameKeys, m_folderIdentities);
    const uint64_t workers = m_options.workers;
    const uint64_t batches = (m_wantedCount + m_batch - 1) / m_batch;
    m_chunksPerBatch = size_t(std::min<uint64_t>(workers, (workers + batches - 1) / batches));
    m_chunkFiles = (m_batch + m_chunksPerBatch - 1) / m_chunksPerBatch;
    m_workers.resize(size_t(std::min<uint64_t>(workers, batches * m_chunksPerBatch)));
    std::fflush(nullptr);
    for (size_t w = 0; w < m_workers.size(); ++w) {
        const auto work = [this, w](int pipe) {
            // The pipes of the workers before it are this process's to
            // read: a worker holds none, so that each pipe ends when this
            // process closes it.
            for (size_t k = 0; k < w; ++k) ipc::CloseDescriptor(m_workers[k].fd);
            m_inWorker = true;
            return LastPass(int(w), pipe) ? 0 : 1;
        };
        if (ipc::StartWorkerProcess(work, &m_workers[w])) g_workersStarted.fetch_add(1);
    }
}

size_t VolumeRoad::WorkerOf(uint64_t batchNumber, size_t chunk) const
{
    return size_t((batchNumber * m_chunksPerBatch + chunk) % m_workers.size());
}

// Whether the process `who` (-1 this one, else a worker's number) writes
// the file: this process writes the files bound to entry order and those
// of a worker that could not start or has ended.
bool VolumeRoad::Owns(const Row& e, int who) const
{
    if (m_workers.empty()) return true;
    const bool free = (e.marks & kRowFree) != 0;
    const size_t to = WorkerOf(m_batchNumber, m_inBatch / m_chunkFiles);
    return who < 0 ? !free || m_workers[to].pid <= 0 : free && to == size_t(who);
}

// A worker writes its files of the batch and sends a message for each
// chunk of its own; a batch holds at most one.
bool VolumeRoad::SendOwnChunks(int who, int pipe)
{
    std::vector<Outcome> states;
    for (size_t chunk = 0; chunk < ChunksOfBatch(); ++chunk) {
        if (WorkerOf(m_batchNumber, chunk) != size_t(who)) continue;
        if (!ResolveBatch(states)) return false;
        WorkerMessage message;
        for (size_t i = 0; i < states.size(); ++i) {
            const BatchFile& f = m_batchFiles[i];
            const Outcome& o = states[i];
            message.Add({{f.slot, o.state, o.written, o.holes, f.size, f.modified}, m_shown[i], m_targets[i], o.text});
        }
        const std::string bytes = message.Take();
        if (!ipc::WriteToPipe(pipe, bytes.data(), bytes.size())) return false;
    }
    return true;
}

// Fills the places of the batch that worker `w` wrote from its message of
// one chunk; false when it sent none (it ended, or this process was
// interrupted) or sent what does not fit the batch.
bool VolumeRoad::TakeWorkerChunk(ipc::WorkerProcess& w)
{
    const auto keepWaiting = [this] { return !Interrupted(m_options); };
    if (!ReceiveWorkerMessage(w, keepWaiting, m_received)) return false;
    return ReadWorkerMessage(m_received, [this](const WorkerFileReport& file) {
        const WorkerFileOutcome& o = file.outcome;
        if (o.slot >= m_ended.size() || m_ended[o.slot].set) return false;
        Ended& e = m_ended[o.slot];
        e.set = true;
        e.shown = file.shown;
        e.target = file.target;
        e.size = o.size;
        e.modified = o.modified;
        e.outcome.state = o.state;
        e.outcome.written = o.written;
        e.outcome.holes = o.holes;
        e.outcome.text = file.text;
        return true;
    });
}

// The workers' files of the batch, each chunk from its worker; a worker
// that sends no more is ended and not awaited again, and a file its
// worker did not report failed: it may lie on the target in any state.
// False when an interrupt ended the wait.
bool VolumeRoad::TakeWorkersChunks()
{
    for (size_t chunk = 0; chunk < ChunksOfBatch(); ++chunk) {
        ipc::WorkerProcess& w = m_workers[WorkerOf(m_batchNumber, chunk)];
        if (w.pid > 0 && !TakeWorkerChunk(w)) {
            if (Interrupted(m_options)) return false;
            ipc::EndWorker(w);
        }
    }
    for (Ended& e : m_ended) {
        if (e.set) continue;
        e.set = true;
        e.shown = ShownFolderOf(e.row, FolderPathOf(e.row, KindFolderOf(m_rows[e.row].kind), nullptr)) + "[id " +
                  std::to_string(m_rows[e.row].id) + "]";
        e.outcome.state = kStatusFailed;
        e.outcome.text = "the process that wrote it ended before it reported";
    }
    return true;
}

// This process's end of a batch: its files written, the workers' taken,
// and every file reported in entry order.
bool VolumeRoad::GatherBatch()
{
    NoteHeldNames(m_named.size() + m_batchFiles.size());
    std::vector<Outcome> states;
    if (!ResolveBatch(states)) return false;
    m_ended.clear();
    m_ended.resize(m_inBatch);
    for (uint32_t slot = 0; slot < m_inBatch; ++slot) m_ended[slot].row = m_slotRows[slot];
    for (size_t i = 0; i < m_batchFiles.size(); ++i) {
        Ended& e = m_ended[m_batchFiles[i].slot];
        e.set = true;
        e.size = m_batchFiles[i].size;
        e.modified = m_batchFiles[i].modified;
        e.shown = std::move(m_shown[i]);
        e.target = std::move(m_targets[i]);
        e.outcome = std::move(states[i]);
    }
    if (!m_workers.empty() && !TakeWorkersChunks()) return false;
    ReportBatch();
    m_ended.clear();
    m_slotRows.clear();
    return true;
}

// Ends the batch: this process's files written, and either sent to this
// process (a worker) or reported with the workers' ones.
bool VolumeRoad::EndBatch(int who, int pipe)
{
    if (Interrupted(m_options)) return false;
    if (!(who >= 0 ? SendOwnChunks(who, pipe) : GatherBatch())) {
        if (m_stopped.empty()) m_stopped = "the recovery writer could not be had";
        return false;
    }
    m_batchFiles.clear();
    m_batchLocators.clear();
    m_inBatch = 0;
    ++m_batchNumber;
    return true;
}

// Adds the files of a batch to the totals and tells the listener, in
// entry order.
void VolumeRoad::ReportBatch()
{
    for (Ended& e : m_ended) {
        const uint32_t state = e.outcome.state;
        const int64_t written = e.outcome.written;
        m_totals.bytes = SaturatingAdd(m_totals.bytes, uint64_t(written));
        m_totals.holes = SaturatingAdd(m_totals.holes, uint64_t(e.outcome.holes));
        if (state != 0) {
            ++m_totals.failed;
            char code[16];
            std::snprintf(code, sizeof code, "%08X", state);
            std::string why = " (status 0x" + std::string(code);
            // The status text is a sentence of its own ("... (801)."): its
            // full stop would end the line before what follows it.
            std::string text = e.outcome.text;
            while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
            if (!text.empty()) why += ": " + text;
            if (!m_spaceReason.empty() &&
                (state == kStatusCantReadRecoverSource || state == kStatusCantOpenRecoverSource))
                why += "; " + m_spaceReason;
            if (written < e.size)
                why += "; " + std::to_string(written) + " of " + std::to_string(e.size) + " bytes written";
            m_totals.failures.push_back(e.shown + why + ")");
        }
        RoadFile file;
        file.kind = KindText(m_rows[e.row].kind);
        file.shown = e.shown;
        file.size = e.size;
        // A guessed extent cut short of the file's size is its length.
        if (state == 0 && (m_rows[e.row].marks & kRowGuessed) != 0 && m_rows[e.row].kind != kKindFound &&
            written < e.size) {
            file.size = written;
            file.sizeGuessed = true;
            ++m_totals.guessed;
        }
        file.modified = e.modified;
        file.target = e.target.c_str();
        file.data = e.outcome.data.get();
        file.state = state;
        file.written = written;
        file.text = e.outcome.text;
        m_listener.Recovered(file);
    }
    m_done += m_ended.size();
    if (!m_ended.empty()) m_reportedRows = size_t(m_ended.back().row) + 1;
    m_listener.Progress(m_volume, m_done, m_wantedCount, m_totals);
}

// A file of a listing with its side files, as the recovery would write
// them: a file whose size field claims more than its allocation holds as
// far as the allocation goes, counted as failed. It waits for its batch's
// names.
void VolumeRoad::ListFile(uint32_t index, const SFsEnumEntry* entry, IRFsEnumStreams* streams)
{
    const Row& e = m_rows[index];
    const auto* n = static_cast<const SFsEnumName*>(m_fs->GetName());
    const auto* locator = static_cast<const uint8_t*>(m_fs->GetLocator());
    const char* kind = KindText(e.kind);
    Listed listed;
    listed.name = TargetComponent(n->chars, n->length);
    size_t folderAt = 0;
    const std::u16string folderPath = FolderPathOf(index, KindFolderOf(e.kind), &folderAt);
    listed.folder = FolderKeyAt(folderAt);
    listed.file.kind = kind;
    listed.file.shown = ShownFolderOf(index, folderPath);
    listed.file.size = entry->size;
    listed.file.sizeGuessed = e.kind == kKindFound && (e.flags & kFsEntrySizeGuessed) != 0;
    listed.file.modified = entry->modificationTime;
    // The data is opened only where the enumerator cannot tell that the
    // disk holds all of it.
    if (entry->size > 0 && (streams == nullptr || !streams->CurrentDataHeldWhole())) {
        if_ptr<IRIO> data(m_fs->OpenData(nullptr, nullptr, locator, m_locatorSize, nullptr));
        const int64_t whole = data ? data->GetSize() : entry->size;
        const int64_t held = data ? HeldLength(data.get()) : 0;
        if (data && (entry->flags & kFsEntrySizeGuessed) != 0 && e.kind != kKindFound && held < entry->size) {
            // Its guessed extent ends short of its size (at another file's
            // start, or at the disk's end): listed at what is written.
            listed.file.size = held;
            listed.file.sizeGuessed = true;
        } else if (held < whole) {
            listed.failure =
                data ? "its allocation holds " + std::to_string(held) + " of " + std::to_string(whole) + " bytes"
                     : std::string("its data cannot be opened");
            if (!m_spaceReason.empty()) listed.failure += "; " + m_spaceReason;
            listed.file.size = held;
        }
    }
    listed.streams = SideStreamsOf(m_fs.get(), streams, locator, m_locatorSize, m_relaxedNames);
    m_listed.push_back(std::move(listed));
}

// The listed files of a batch under the names the recovery would give
// them, by the same rounds, each told in entry order.
void VolumeRoad::ListBatch()
{
    NoteHeldNames(m_named.size() + m_listed.size());
    std::vector<std::u16string> own(m_listed.size()), names;
    std::vector<uint64_t> ids(m_listed.size());
    for (size_t i = 0; i < m_listed.size(); ++i) {
        own[i] = m_listed[i].name;
        ids[i] = uint64_t(m_rows[m_slotRows[i]].id);
    }
    NameInRounds(own, ids, names, [&](const std::vector<size_t>& indexes, std::vector<bool>& taken) {
        taken.resize(indexes.size());
        for (size_t k = 0; k < indexes.size(); ++k)
            taken[k] = !m_given->names.insert(GivenNameKey(m_listed[indexes[k]].folder, names[indexes[k]])).second;
        return true;
    });
    for (size_t i = 0; i < m_listed.size(); ++i) {
        Listed& listed = m_listed[i];
        const std::string folder = listed.file.shown;
        listed.file.shown += Utf8(names[i].data(), uint32_t(names[i].size()));
        if (listed.file.sizeGuessed && listed.file.kind != KindText(kKindFound)) ++m_totals.guessed;
        if (!listed.failure.empty()) {
            ++m_totals.failed;
            m_totals.failures.push_back(listed.file.shown + " (" + listed.failure + ")");
        }
        m_listener.Listed(listed.file);
        ListSideFiles(listed.streams, names[i], folder, m_relaxedNames, listed.file, m_totals, m_listener);
        m_totals.bytes = SaturatingAdd(m_totals.bytes, uint64_t(listed.file.size > 0 ? listed.file.size : 0));
    }
    m_done += m_listed.size();
    if (!m_slotRows.empty()) m_reportedRows = size_t(m_slotRows.back()) + 1;
    m_listed.clear();
    m_slotRows.clear();
    m_inBatch = 0;
}

void VolumeRoad::AddToBatch(uint32_t index, const SFsEnumEntry* entry)
{
    const auto* n = static_cast<const SFsEnumName*>(m_fs->GetName());
    const auto* locator = static_cast<const uint8_t*>(m_fs->GetLocator());
    BatchFile f;
    f.row = index;
    f.slot = m_inBatch;
    f.name = TargetComponent(n->chars, n->length);
    f.size = entry->size;
    f.modified = entry->modificationTime;
    m_batchFiles.push_back(std::move(f));
    m_batchLocators.insert(m_batchLocators.end(), locator, locator + m_locatorSize);
}

// The last pass of one process: each file as the enumerator gives it
// again, listed, or recovered in its batch, in entry order. `who` is -1
// for this process, else the number of the worker running it.
bool VolumeRoad::LastPass(int who, int pipe)
{
    m_batchNumber = 0;
    m_inBatch = 0;
    size_t at = 0;
    if_ptr<IRInterface> streams(who < 0 ? m_fs->QueryInterface(IID_IRFsEnumStreams) : nullptr);
    // A listing asks what the disk holds of its files one by one: the
    // objects below them (the volume, the image) are asked their size and
    // kind once for the pass.
    const std::unique_ptr<ScopedIoFactsMemo> facts(m_options.list ? new ScopedIoFactsMemo : nullptr);
    m_fs->Rewind();
    while (m_fs->Next()) {
        if (at >= m_rows.size() || !SameRow(RowOf(m_fs.get()), m_rows[at])) {
            // The files read so far are those listed first: they end their
            // batch; the rest are no longer known to be what was listed.
            m_stopped = kReadDifferently;
            if (m_options.list && m_inBatch != 0) ListBatch();
            if (m_inBatch != 0) EndBatch(who, pipe);
            return false;
        }
        const uint32_t index = uint32_t(at++);
        const Row& e = m_rows[index];
        if (e.kind == 0) continue;
        const auto* entry = static_cast<const SFsEnumEntry*>(m_fs->GetEntry());
        if (m_options.list) {
            m_slotRows.push_back(index);
            ListFile(index, entry, static_cast<IRFsEnumStreams*>(streams.get()));
            if (++m_inBatch == m_batch) ListBatch();
            continue;
        }
        // The side files of the file's named streams count among the files
        // written, as a listing counts them.
        if (who < 0) {
            m_slotRows.push_back(index);
            m_totals.streams +=
                SideStreamsOf(m_fs.get(), static_cast<IRFsEnumStreams*>(streams.get()),
                              static_cast<const uint8_t*>(m_fs->GetLocator()), m_locatorSize, m_relaxedNames)
                    .size();
        }
        if (Owns(e, who)) AddToBatch(index, entry);
        if (++m_inBatch == m_batch && !EndBatch(who, pipe)) return false;
    }
    if (at != m_rows.size()) m_stopped = kReadDifferently;
    if (m_options.list && m_inBatch != 0) ListBatch();
    if (m_inBatch != 0 && !EndBatch(who, pipe)) return false;
    return at == m_rows.size() && !Interrupted(m_options);  // an interrupt in the last batch stopped it too
}

// Counts each file of the volume not yet reported failed, out of its kind,
// so that the summary counts what was listed or written: one failure for
// them all, with the reason.
void VolumeRoad::CountUnreported(const std::string& why)
{
    uint64_t left = 0;
    for (size_t i = m_reportedRows; i < m_rows.size(); ++i) {
        const uint8_t kind = m_rows[i].kind;
        if (kind == 0) continue;
        uint64_t& counted = kind == kKindFound ? m_totals.found : kind == kKindLive ? m_totals.live : m_totals.deleted;
        counted -= counted > 0 ? 1 : 0;
        ++left;
    }
    if (left == 0 && m_sorted) return;
    const uint64_t failed = std::max<uint64_t>(left, 1);
    m_totals.failed += failed;
    const char* what = m_options.list ? " not listed: " : " not written: ";
    m_totals.failures.push_back(
        m_volume.label + " (" +
        (left == 0 ? std::string("its files") + what : std::to_string(left) + (left == 1 ? " file" : " files") + what) +
        (why.empty() ? std::string("the volume could not be read to its end") : why) + ")");
}

}  // namespace

bool RecoverRoadVolume(IRDriveArray* array, const RoadVolume& volume, const RoadOptions& options, IRVfs* vfs,
                       RoadTotals& totals, RoadListener& listener)
{
    VolumeRoad road(array, volume, options, vfs, totals, listener);
    return road.Run();
}
