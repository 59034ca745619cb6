// quillrecover: drives the engine whole from the command line, for the
// end-to-end tests and the benchmarks: a source (disk or partition image,
// or a block device) joins a fresh drive array read-only, its partitions
// and their file systems are recognised, an optional detailed scan adds
// the partitions an analysis recognises and the files found by signature,
// and every listed file is recovered into the target through the engine's
// recovery writer, or only listed.
//
//   quillrecover [--scan] [--save-scn F | --load-scn F] [--fs all|ntfs|fat|found] [--list] SOURCE TARGET
//
// Exit status: 0 all recovered, 1 some files failed (listed), 2 bad input,
// 3 interrupted.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/drives/drive_array.h"
#include "engine/drives/drives_library.h"
#include "engine/drives/simple_progress.h"
#include "engine/fat/fat_library.h"
#include "engine/fat/fat_rec_handler.h"
#include "engine/filetypes/filetypes_library.h"
#include "engine/images/images_library.h"
#include "engine/io/fs_enum.h"
#include "engine/io/multiple_file_recover.h"
#include "engine/io/os_file.h"
#include "engine/io/recovered_file_writer.h"
#include "engine/io/vfs_over_abs_lib.h"
#include "engine/ntfs/ntfs_library.h"
#include "engine/ntfs/ntfs_rec_handler.h"
#include "engine/objects/engine_startup.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/objects/interface_ids.h"
#include "engine/drives/drive_relations.h"
#include "engine/scan/fs_enum_base.h"
#include "engine/scan/scan_info_file.h"
#include "engine/scan/scan_interfaces.h"
#include "engine/scan/scan_library.h"

namespace {

std::atomic<bool> g_interrupted{false};

void OnSignal(int) { g_interrupted.store(true); }

struct Options {
    bool scan = false;
    bool list = false;
    std::string saveScn;
    std::string loadScn;
    std::string fs = "all";
    std::string source;
    std::string target;
};

int Usage(const char* why)
{
    std::fprintf(stderr, "quillrecover: %s\n", why);
    std::fprintf(stderr,
                 "usage: quillrecover [--scan] [--save-scn F | --load-scn F] [--fs all|ntfs|fat|found] [--list] "
                 "SOURCE TARGET\n");
    return 2;
}

std::u16string Wide(const std::string& text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        uint32_t c = uint8_t(text[i]);
        size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (i + n > text.size())
            n = 1;
        if (n > 1) {
            c &= 0x3F >> (n - 1);
            for (size_t k = 1; k < n; ++k) c = c << 6 | (uint8_t(text[i + k]) & 0x3F);
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
        i += n;
    }
    return out;
}

std::string Utf8(const char16_t* chars, uint32_t length)
{
    std::string out;
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t c = chars[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && chars[i + 1] >= 0xDC00 && chars[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (chars[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// One path component as a file name under the target: separators and
// control characters become "_", and names that would leave the folder
// ("", ".", "..") get a leading "_".
std::string SafeComponent(const std::string& name)
{
    std::string out;
    for (char ch : name) {
        const uint8_t c = uint8_t(ch);
        out += (c < 0x20 || c == 0x7F || ch == '/' || ch == '\\') ? '_' : ch;
    }
    if (out.empty() || out == "." || out == "..")
        out = "_" + out;
    return out;
}

struct Entry {
    uint32_t flags = 0;
    int64_t id = 0;
    int64_t parent = 0;
    int64_t size = 0;
    uint64_t modified = 0;
    uint32_t state = 1;
    std::string name;
    std::vector<uint8_t> locator;
};

struct Volume {
    std::string label;  // p<N>-<fs>, r<N>-<fs> or extra
    int32_t index = -1;
    uint32_t fsType = 0;
};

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
    if (filter == "all")
        return true;
    if (filter == "ntfs")
        return fsType == 0x10;
    if (filter == "fat")
        return fsType >= 0x20 && fsType <= 0x23;
    if (filter == "found")
        return fsType == 0x1000;
    return false;
}

std::string UtcText(uint64_t fileTime)
{
    if (fileTime == 0)
        return "-";
    const int64_t seconds = int64_t(fileTime / 10000000ULL) - 11644473600LL;
    const time_t t = time_t(seconds);
    struct tm parts{};
    if (gmtime_r(&t, &parts) == nullptr)
        return "-";
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

// Progress to stderr at most once a second.
class Reporter {
public:
    void Maybe(const std::string& line)
    {
        const auto now = std::chrono::steady_clock::now();
        if (now - m_last < std::chrono::seconds(1))
            return;
        m_last = now;
        std::fprintf(stderr, "%s\n", line.c_str());
    }

private:
    std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
};

struct Totals {
    uint64_t live = 0, deleted = 0, found = 0, folders = 0, failed = 0, bytes = 0;
    std::vector<std::string> failures;
};

// Lists one volume's entries and recovers (or prints) its files.
bool DoVolume(IRDriveArray* array, const Volume& volume, const Options& options, IRVfs* vfs, Totals& totals,
              Reporter& reporter, const std::chrono::steady_clock::time_point start)
{
    if_ptr<IRFsEnum> fs(static_cast<IRFsEnum*>(array->GetObject(nullptr, volume.index, IID_IRFsEnum)));
    if (!fs)
        return false;
    const auto* info = static_cast<const SFsEnumInfo*>(fs->GetEnumInfo());
    const int64_t root = info->rootId;
    std::vector<Entry> entries;
    fs->Rewind();
    while (fs->Next()) {
        if (g_interrupted.load())
            return false;
        const auto* e = static_cast<const SFsEnumEntry*>(fs->GetEntry());
        const auto* n = static_cast<const SFsEnumName*>(fs->GetName());
        Entry entry;
        entry.flags = e->flags;
        entry.id = e->id;
        entry.parent = e->parentId;
        entry.size = e->size;
        entry.modified = e->modificationTime;
        entry.state = fs->GetState();
        if (n->chars != nullptr)
            entry.name = Utf8(n->chars, n->length);
        const auto* l = static_cast<const uint8_t*>(fs->GetLocator());
        entry.locator.assign(l, l + info->locatorSize);
        entries.push_back(std::move(entry));
    }
    // Paths by the first entry of each id; a folder whose parents do not
    // lead to the root hangs under the root itself.
    std::map<int64_t, size_t> byId;
    for (size_t i = 0; i < entries.size(); ++i) byId.emplace(entries[i].id, i);
    auto pathOf = [&](const Entry& entry) {
        std::vector<std::string> parts{SafeComponent(entry.name)};
        int64_t parent = entry.parent;
        for (int depth = 0; depth < 8192 && parent != root && (entry.flags & 0x10000) != 0; ++depth) {
            auto it = byId.find(parent);
            if (it == byId.end())
                break;
            const Entry& p = entries[it->second];
            parts.push_back(SafeComponent(p.name));
            if (p.parent == parent || (p.flags & 0x10000) == 0)
                break;
            parent = p.parent;
        }
        std::string path;
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) path += (path.empty() ? "" : "/") + *it;
        return path;
    };

    std::vector<RecoverFileRecord> records;
    std::vector<std::u16string> targets;
    std::vector<RecoverFileInfo> infos;
    std::vector<std::string> shown;
    records.reserve(entries.size());
    targets.reserve(entries.size());
    infos.reserve(entries.size());
    const bool extraFs = volume.fsType == 0x1000;
    for (const Entry& e : entries) {
        if (e.id == root)
            continue;
        const bool folder = (e.flags & 0x2) != 0;
        const bool system = (e.flags & 0x4) != 0;
        const bool found = e.state == 3 || extraFs;
        const bool live = (e.flags & 0x1) != 0;
        if (folder) {
            ++totals.folders;
            continue;
        }
        if (system && !found)
            continue;  // the file system's own files ($MFT, $FAT, ...)
        const std::string kind = found ? "found" : live ? "live" : "deleted";
        const std::string path = pathOf(e);
        if (options.list) {
            std::printf("%-7s %12lld %s %s/%s/%s\n", kind.c_str(), static_cast<long long>(e.size),
                        UtcText(e.modified).c_str(), volume.label.c_str(), kind.c_str(), path.c_str());
        } else {
            const std::string full = options.target + "/" + volume.label + "/" + kind + "/" + path;
            targets.push_back(Wide(full));
            RecoverFileInfo rinfo;
            if (e.modified != 0) {
                rinfo.flags = 0x80000;
                rinfo.lastWriteTime = int64_t(e.modified);
            }
            infos.push_back(rinfo);
            shown.push_back(volume.label + "/" + kind + "/" + path);
        }
        (found ? totals.found : live ? totals.live : totals.deleted) += 1;
        totals.bytes += uint64_t(e.size > 0 ? e.size : 0);
    }
    if (options.list)
        return true;
    size_t index = 0;
    for (const Entry& e : entries) {
        if (e.id == root || (e.flags & 0x2) != 0 || ((e.flags & 0x4) != 0 && !(e.state == 3 || extraFs)))
            continue;
        RecoverFileRecord r;
        r.options = kRecoverCreateFolders | kRecoverStreams;
        r.targetPath = targets[index].c_str();
        r.info = &infos[index];
        r.fileSystem = fs.get();
        r.fileKey = e.locator.data();
        r.fileKeyLength = uint32_t(e.locator.size());
        records.push_back(r);
        ++index;
    }
    uint64_t done = 0;
    const size_t batch = 2048;
    for (size_t first = 0; first < records.size(); first += batch) {
        if (g_interrupted.load())
            return false;
        const size_t count = std::min(batch, records.size() - first);
        if_ptr<IRFileRecover> set(CreateFileRecover(nullptr, vfs));
        if (!set)
            return false;
        set->SetFiles(records.data() + first, uint32_t(count));
        set->RecoverAll();
        for (size_t i = 0; i < count; ++i) {
            IRSingleFileRecover* item = set->GetItem(nullptr, nullptr, int32_t(i));
            const uint32_t state = item != nullptr ? item->GetState() : 1;
            if (item != nullptr)
                item->Release();
            if (state != 0) {
                ++totals.failed;
                char code[16];
                std::snprintf(code, sizeof code, "%08X", state);
                totals.failures.push_back(shown[first + i] + " (status 0x" + code + ")");
            }
        }
        done += count;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        reporter.Maybe("recovering " + volume.label + ": " + std::to_string(done) + "/" +
                       std::to_string(records.size()) + " files, " +
                       std::to_string(uint64_t(double(totals.bytes) / 1e6 / (seconds > 0 ? seconds : 1))) + " MB/s");
    }
    return true;
}

// Runs a long engine call on a thread of its own and reports its progress.
template <class Call>
bool RunWithProgress(IRInterface* object, const char* what, Call call, Reporter& reporter)
{
    std::atomic<bool> finished{false};
    bool started = false;
    std::thread worker([&] {
        started = call();
        finished.store(true);
    });
    if_ptr<IRProgressSimple> progress(static_cast<IRProgressSimple*>(object->QueryInterface(IID_IRProgressScan)));
    const auto begin = std::chrono::steady_clock::now();
    while (!finished.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (g_interrupted.load() && progress)
            progress->Cancel();
        if (progress) {
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            const double mb = double(progress->GetDone()) / 1e6;
            reporter.Maybe(std::string(what) + " " + std::to_string(progress->GetTotalProgress() * 100 / 65535) +
                           "%, " + std::to_string(uint64_t(mb / (seconds > 0 ? seconds : 1))) + " MB/s");
        }
    }
    worker.join();
    return started;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--scan") {
            options.scan = true;
        } else if (a == "--list") {
            options.list = true;
        } else if (a == "--save-scn" || a == "--load-scn" || a == "--fs") {
            if (i + 1 >= argc)
                return Usage(("missing value after " + a).c_str());
            (a == "--save-scn" ? options.saveScn : a == "--load-scn" ? options.loadScn : options.fs) = argv[++i];
        } else if (a.rfind("--", 0) == 0) {
            return Usage(("unknown option " + a).c_str());
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2)
        return Usage("SOURCE and TARGET are required");
    if (!options.saveScn.empty() && !options.loadScn.empty())
        return Usage("--save-scn and --load-scn exclude each other");
    if (options.fs != "all" && options.fs != "ntfs" && options.fs != "fat" && options.fs != "found")
        return Usage(("unknown --fs value " + options.fs).c_str());
    options.source = positional[0];
    options.target = positional[1];

    struct stat sourceStat{};
    if (stat(options.source.c_str(), &sourceStat) != 0 || !(S_ISREG(sourceStat.st_mode) || S_ISBLK(sourceStat.st_mode)))
        return Usage(("cannot open SOURCE " + options.source).c_str());
    if (!options.list) {
        std::error_code error;
        std::filesystem::create_directories(options.target, error);
        struct stat targetStat{};
        if (stat(options.target.c_str(), &targetStat) != 0 || !S_ISDIR(targetStat.st_mode) ||
            access(options.target.c_str(), W_OK) != 0)
            return Usage(("TARGET is not a writable folder: " + options.target).c_str());
        // A device source: the target must not be on it (nor on one of its partitions).
        if (S_ISBLK(sourceStat.st_mode) &&
            (targetStat.st_dev == sourceStat.st_rdev ||
             (major(targetStat.st_dev) == major(sourceStat.st_rdev) && minor(sourceStat.st_rdev) % 16 == 0 &&
              minor(targetStat.st_dev) / 16 == minor(sourceStat.st_rdev) / 16)))
            return Usage("TARGET lies on SOURCE");
        options.target = std::filesystem::canonical(options.target, error).string();
    }

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    RegisterDrivesLibrary();
    RegisterImagesLibrary();
    RegisterFileTypesLibrary();
    RegisterNtfsLibrary();
    RegisterFatLibrary();
    RegisterScanLibrary();
    RegisterNtfsStartup();
    RegisterFatStartup();
    EngineStartup(0, 0, 0, 0);

    if_ptr<IRDriveArray> array(CreateDriveArray());
    const std::u16string sourcePath = Wide(std::filesystem::absolute(options.source).string());
    // Read-only (DI_FLAGS bit 2): the source is never written.
    if_ptr<IRInfosRW> sourceInfos(OpenImageFileObject(nullptr, sourcePath.c_str(), kImageOpenDetect, 0x4, nullptr));
    if (!sourceInfos)
        return Usage(("cannot open SOURCE " + options.source).c_str());
    const int32_t disk = array->SetDrive(sourceInfos.get(), -1, nullptr);
    if (disk < 0)
        return Usage(("cannot open SOURCE " + options.source).c_str());
    // The image entry of a file is a computer; its first drive is the disk.
    int32_t drive = -1;
    for (uint32_t i = 0; i < array->GetCount(); ++i) {
        if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(i), IID_IRInfos)));
        uint32_t type = 0;
        if (infos && QueryInfoDword(infos.get(), DI_OBJ_TYPE, type) && type != 8 && int32_t(i) >= disk) {
            drive = int32_t(i);
            break;
        }
    }
    if (drive < 0)
        return Usage(("cannot open SOURCE " + options.source).c_str());

    Reporter reporter;
    const auto start = std::chrono::steady_clock::now();
    if (options.scan || !options.loadScn.empty()) {
        if_ptr<IRRecognize> recognize(static_cast<IRRecognize*>(array->GetObject(nullptr, drive, IID_IRRecognize)));
        if (!recognize)
            return Usage("the source cannot be scanned");
        if (!options.loadScn.empty()) {
            if_ptr<IRScanItemsImporterInt> importer(CreateScanItemsImporter(recognize.get()));
            const std::u16string path = Wide(options.loadScn);
            if (!importer || importer->Load(nullptr, path.c_str()) != 0)
                return Usage(("bad scan information file " + options.loadScn).c_str());
        } else {
            RunWithProgress(recognize.get(), "scan", [&] { return recognize->ScanAll(); }, reporter);
            if (g_interrupted.load())
                return 3;
            if (!options.saveScn.empty()) {
                const std::u16string path = Wide(options.saveScn);
                if_ptr<IRScanItemsExporterInt> exporter(CreateScanItemsExporter(nullptr, path.c_str()));
                if (!exporter || exporter->ExportAll(recognize.get()) != 0)
                    std::fprintf(stderr, "quillrecover: the scan could not be saved to %s\n", options.saveScn.c_str());
            }
        }
        RunWithProgress(recognize.get(), "analysis", [&] { return recognize->Analyse(0); }, reporter);
        if (g_interrupted.load())
            return 3;
    }

    // The volumes: partitions in array order (the source itself as p0),
    // then recognised partitions in publishing order.
    std::vector<Volume> volumes;
    uint32_t partitionNumber = 0;
    uint32_t recognisedNumber = 0;
    for (uint32_t i = uint32_t(drive); i < array->GetCount(); ++i) {
        if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(i), IID_IRInfos)));
        if (!infos)
            continue;
        uint32_t fsType = 0;
        const bool typed = QueryInfoDword(infos.get(), DI_FS_TYPE, fsType);
        const bool recognised = infos->GetInfoSize(DI_REC_PART_UID) != 0xFFFFFFFF;
        if (int32_t(i) != drive && !recognised)
            ++partitionNumber;
        if (recognised)
            ++recognisedNumber;
        if (!typed || fsType == 0 || !Wanted(options.fs, fsType))
            continue;
        Volume v;
        v.index = int32_t(i);
        v.fsType = fsType;
        if (fsType == 0x1000)
            v.label = "extra";
        else if (recognised)
            v.label = "r" + std::to_string(recognisedNumber) + "-" + FsName(infos.get());
        else
            v.label = "p" + std::to_string(int32_t(i) == drive ? 0 : partitionNumber) + "-" + FsName(infos.get());
        volumes.push_back(v);
    }

    if_ptr<IRVfs> vfs(CreateLocalVfs());
    Totals totals;
    for (const Volume& v : volumes) {
        DoVolume(array.get(), v, options, vfs.get(), totals, reporter, start);
        if (g_interrupted.load())
            return 3;
    }
    for (const std::string& f : totals.failures) std::fprintf(stderr, "failed: %s\n", f.c_str());
    std::fprintf(stderr, "%zu volumes: %llu live, %llu deleted, %llu found files, %llu folders; %llu failed; %llu bytes\n",
                 volumes.size(), static_cast<unsigned long long>(totals.live),
                 static_cast<unsigned long long>(totals.deleted), static_cast<unsigned long long>(totals.found),
                 static_cast<unsigned long long>(totals.folders), static_cast<unsigned long long>(totals.failed),
                 static_cast<unsigned long long>(totals.bytes));
    return totals.failed != 0 ? 1 : 0;
}
