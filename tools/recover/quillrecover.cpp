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
// Exit status: 0 all recovered, 1 some files failed (listed with their
// status, its text, and the bytes written of an incomplete file), 2 bad
// input (a source in which nothing is recognised too), 3 interrupted. The
// summary's byte total is the bytes the recovered files hold, of them the
// holes passed over and not written said apart (the sizes listed with
// --list).
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/drives/drive_array.h"
#include "engine/drives/simple_progress.h"
#include "engine/io/vfs_over_abs_lib.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/interface_ids.h"
#include "engine/scan/scan_info_file.h"
#include "engine/scan/scan_interfaces.h"
#include "tools/recover/recovery_road.h"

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

// Prints a listing's lines and the recovery's progress.
class ToolListener final : public RoadListener {
public:
    ToolListener(Reporter& reporter, std::chrono::steady_clock::time_point start)
        : m_reporter(reporter), m_start(start)
    {
    }

    void Listed(const RoadFile& file) override
    {
        std::printf("%-7s %12lld %s %s\n", file.kind, static_cast<long long>(file.size), UtcText(file.modified).c_str(),
                    file.shown.c_str());
    }
    void Progress(const RoadVolume& volume, uint64_t done, uint64_t count, const RoadTotals& totals) override
    {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        m_reporter.Maybe("recovering " + volume.label + ": " + std::to_string(done) + "/" + std::to_string(count) +
                         " files, " +
                         std::to_string(uint64_t(double(totals.bytes) / 1e6 / (seconds > 0 ? seconds : 1))) +
                         " MB/s");
    }

private:
    Reporter& m_reporter;
    const std::chrono::steady_clock::time_point m_start;
};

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

    StartRoadEngine();

    if_ptr<IRDriveArray> array(CreateDriveArray());
    const int32_t drive = AddRoadSource(array.get(), options.source);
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

    bool recognisedAny = false;
    const std::vector<RoadVolume> volumes = ListRoadVolumes(array.get(), drive, options.fs, &recognisedAny);
    RoadOptions road;
    road.list = options.list;
    road.target = options.target;
    road.interrupted = &g_interrupted;
    if_ptr<IRVfs> vfs(CreateLocalVfs());
    ToolListener listener(reporter, start);
    RoadTotals totals;
    for (const RoadVolume& v : volumes) {
        RecoverRoadVolume(array.get(), v, road, vfs.get(), totals, listener);
        if (g_interrupted.load())
            return 3;
    }
    // Nothing to recover from (no file system, and a scan's extra found
    // files, if any, hold none) is bad input, not a recovery without
    // failures.
    if (!recognisedAny && totals.found == 0)
        return Usage(options.scan || !options.loadScn.empty()
                         ? ("no file system was found in SOURCE " + options.source + ", not even by the scan").c_str()
                         : ("no file system was recognised in SOURCE " + options.source +
                            "; a detailed scan may find one: try --scan")
                               .c_str());
    for (const std::string& f : totals.failures) std::fprintf(stderr, "failed: %s\n", f.c_str());
    std::fprintf(stderr, "%zu volumes: %llu live, %llu deleted, %llu found files, %llu folders; %llu failed; %llu bytes",
                 volumes.size(), static_cast<unsigned long long>(totals.live),
                 static_cast<unsigned long long>(totals.deleted), static_cast<unsigned long long>(totals.found),
                 static_cast<unsigned long long>(totals.folders), static_cast<unsigned long long>(totals.failed),
                 static_cast<unsigned long long>(totals.bytes));
    // A sparse file's holes stay holes: the total says how much of it was
    // passed over, not written.
    if (totals.holes != 0)
        std::fprintf(stderr, ", of them %llu in holes, not written", static_cast<unsigned long long>(totals.holes));
    std::fprintf(stderr, "\n");
    return totals.failed != 0 ? 1 : 0;
}
