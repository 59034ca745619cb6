// The road's entry points: the engine started, the source joined, the
// summary, and a volume's road run step by step (the steps are the files
// recovery_road_*.cpp, one each).
#include "engine/images/engine_libraries.h"
#include "tools/recover/recovery_road.h"
#include "tools/recover/volume_road.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>

#include "engine/fat/fat_rec_handler.h"
#include "engine/scan/plugin_contracts.h"
#include "engine/io/os_file.h"
#include "engine/io/path_routines.h"
#include "engine/objects/engine_startup.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/objects/interface_ids.h"
#include "engine/runtime/utf8_coder.h"
#include "engine/scan/fs_enum_base.h"
#include "platform/ipc/worker_process.h"

using namespace volume_road;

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

namespace volume_road {

bool Interrupted(const RoadOptions& options) { return options.interrupted != nullptr && options.interrupted->load(); }

const char* KindText(uint8_t kind) { return kind == kKindFound ? "found" : kind == kKindLive ? "live" : "deleted"; }

}  // namespace volume_road

namespace {

std::atomic<uint64_t> g_heldNamesPeak{0};

}  // namespace

namespace volume_road {

void NoteHeldNames(uint64_t held)
{
    uint64_t peak = g_heldNamesPeak.load();
    while (held > peak && !g_heldNamesPeak.compare_exchange_weak(peak, held)) {
    }
}

}  // namespace volume_road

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

bool RecoverRoadVolume(IRDriveArray* array, const RoadVolume& volume, const RoadOptions& options, IRVfs* vfs,
                       RoadTotals& totals, RoadListener& listener)
{
    VolumeRoad road(array, volume, options, vfs, totals, listener);
    return road.Run();
}
