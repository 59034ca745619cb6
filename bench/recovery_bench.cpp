// recovery_bench: the recovery task (recovery::CFileRecoverer) on a FAT32
// volume (mkfs.fat + mcopy -s) and an NTFS volume (mkntfs + ntfs-3g) of the
// same many small files in nested folders, everything marked and every
// policy set so that nothing is asked, into a local folder and through a
// provider that reports itself not local; beside the engine's own driver
// `quillrecover --fs fat|ntfs` and The Sleuth Kit's `tsk_recover -a` on the
// same image, in one run. quillrecover runs twice: as it starts (its worker
// processes counted from the CPUs it may use) and held to one CPU of those,
// where it starts no worker, so that the task, which writes on one thread,
// is also seen beside the same road without workers. Best of the rounds for
// each; files/s, MB/s and the ratios task / quillrecover and task /
// tsk_recover are printed. Beside the wall times each run's CPU time (user
// + system, of the bench's process for the task, of the program and its
// workers for the others) and minor page faults are given as medians of the
// rounds: on a loaded machine the wall times swing, these much less.
//
//   recovery_bench [files (default 20000)] [folder ($TMPDIR or /tmp)] [--keep] [--local-only]
//                  [--fs fat|ntfs|both] [--rounds N] [--out folder] [--quillrecover program]
//                  [--writers N] [--manifest file]
//
// --keep leaves the volumes in the folder and uses them again in a later run
// of the same file count (making them takes minutes); --local-only times
// just the task into a local folder, once, for profilers. The NTFS volume
// needs root and FUSE (ntfs-3g mounts it to fill it). --out writes the
// recovered files below another folder (a tmpfs times the programs rather
// than the disk that holds the work folder). --quillrecover runs another
// build of the program (a copy from before a change) instead of this
// build's. --writers sets how many engine runs the task may write a set's
// files with side by side (by default, as many as its CPUs give).
// --manifest keeps what the task wrote in its first round into a local folder
// (every folder, every file with its size and SHA-1) and the task's summary
// (the counters its statistics and counts give): a file that does not exist
// yet is written, one that exists (from a run of another build) is compared
// with it, and a difference fails the run. The ratios are printed for the
// best and the median of the rounds.
#include <QApplication>
#include <QDir>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_task.h"
#include "engine/drives/drive_array.h"
#include "engine/objects/if_ptr.h"
#include "gui/recovery/file_recoverer.h"
#include "gui/tasks/drive_files_task.h"
#include "gui/drives/drive_list_manager.h"
#include "gui/drives/drive_properties.h"
#include "gui/tasks/image_files.h"
#include "gui/vfs/data_providers_list.h"
#include "gui/recovery/tests/not_local_provider.h"
#include "gui/tasks/tests/file_system_reading.h"
#include "gui/vfs/irvfs_data_provider.h"
#include "platform/win32/heap_settings.h"

namespace {

// The task's writers (--writers), 0 for the task's own choice.
uint32_t g_writers = 0;

using bench::Seconds;

int Shell(const std::string& command) { return std::system(command.c_str()); }

// CPU seconds (user + system) and minor page faults of a run.
struct Usage {
    double cpu = 0;
    double faults = 0;
};

// The bench's own usage (every thread, the task's included), or that of its
// ended children and theirs.
Usage UsageOf(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), double(usage.ru_minflt)};
}

Usage Since(const Usage& start, int who)
{
    const Usage now = UsageOf(who);
    return {now.cpu - start.cpu, now.faults - start.faults};
}

// One recovery of everything into the folder: seconds, or -1.
// The task's summary, as its counters give it at the end.
std::string SummaryOf(const recovery::CFileRecoverer& task)
{
    const recovery::CRecoverStatistics& s = task.statistics();
    char line[512];
    std::snprintf(line, sizeof line,
                  "summary: succeeded %u failed %u skipped %u; statistics: total %lld files %lld bytes, processed "
                  "%lld files %lld bytes, failed %lld, skipped %lld, bad %lld unstable %lld retried %lld\n",
                  task.succeededCount(), task.failedCount(), task.skippedCount(), (long long)s.totalFiles.load(),
                  (long long)s.totalBytes.load(), (long long)s.processedFiles.load(),
                  (long long)s.processedBytes.load(), (long long)s.failedFiles.load(), (long long)s.skippedFiles.load(),
                  (long long)s.badSectorFiles.load(), (long long)s.unstableSectorFiles.load(),
                  (long long)s.retriedSectorFiles.load());
    return line;
}

double RunRecovery(const file_system::ViewPtr& view, int volume, const std::string& folder, bool local,
                   uint32_t* written, Usage* used, std::string* summary = nullptr)
{
    Shell("rm -rf '" + folder + "' && mkdir -p '" + folder + "'");
    view->markItemLocked(file_system::CItemKey(file_system::kRootId, 1), true, 0);
    recovery::CRecoverOptions options;
    options.view = view;
    options.items = {file_system::CItemKey(file_system::kRootId, 1)};
    options.driveObject = CDriveHandle(volume);
    options.sourceDrive = volume;
    ProvidersListPtr providers = vfs::makeProvidersList();
    providers->add(local ? vfs::makeEngineProvider(vfs::ComputerRef{vfs::ComputerRef::OsFileSystem, nullptr, -1})
                         : adoptSmart<vfs::CFileDataProvider>(new recoverer_test::NotLocalProvider));
    providers->setCurrentPath(QString::fromStdString(folder), true);
    options.providers = providers;
    options.restoreFromRoot = true;
    options.recoverExtraFound = false;
    options.brokenNamePolicy = recovery::CRecoverOptions::PolicyRename;
    options.existsPolicy = recovery::CRecoverOptions::PolicyRename;
    options.hiddenPolicy = recovery::CRecoverOptions::PolicySkip;
    auto* raw = new recovery::CFileRecoverer(options, nullptr);
    DriveTaskPtr task = adoptSmart<CDriveTask>(raw);
    if (g_writers > 0) raw->setWritersForTest(g_writers);
    const Usage startUsage = UsageOf(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();
    if (bench::RunDriveTask(raw) < 0) return -1;
    const double seconds = Seconds(start);
    *used = Since(startUsage, RUSAGE_SELF);
    *written = raw->succeededCount();
    if (summary != nullptr) *summary = SummaryOf(*raw);
    return raw->failedCount() == 0 ? seconds : -1;
}

double RunTool(const std::string& command, const std::string& folder, Usage* used)
{
    Shell("rm -rf '" + folder + "'");
    const Usage startUsage = UsageOf(RUSAGE_CHILDREN);
    const auto start = std::chrono::steady_clock::now();
    if (Shell(command + " >/dev/null 2>&1") != 0) return -1;
    const double seconds = Seconds(start);
    *used = Since(startUsage, RUSAGE_CHILDREN);
    return seconds;
}

// The lowest CPU this process may run on (its children inherit the mask),
// as the shell's python3 reads it; "0" when it cannot be read.
std::string FirstAllowedCpu()
{
    std::string cpu;
    if (FILE* pipe = popen("python3 -c 'import os; print(min(os.sched_getaffinity(0)))'", "r")) {
        char line[32] = {};
        if (std::fgets(line, sizeof line, pipe) != nullptr) cpu = line;
        pclose(pipe);
    }
    while (!cpu.empty() && (cpu.back() < '0' || cpu.back() > '9')) cpu.pop_back();
    return cpu.empty() || cpu.find_first_not_of("0123456789") != std::string::npos ? "0" : cpu;
}

double Best(std::vector<double> runs) { return *std::min_element(runs.begin(), runs.end()); }

double Median(std::vector<double> runs)
{
    std::sort(runs.begin(), runs.end());
    const size_t n = runs.size();
    return n % 2 == 1 ? runs[n / 2] : (runs[n / 2 - 1] + runs[n / 2]) / 2;
}

// The runs of one program over the rounds.
struct Runs {
    std::vector<double> wall, cpu, faults;
    bool Add(double seconds, const Usage& used)
    {
        wall.push_back(seconds);
        cpu.push_back(used.cpu);
        faults.push_back(used.faults);
        return seconds >= 0;
    }
};

// The text as one word of a POSIX shell.
std::string QuoteForShell(const std::string& text)
{
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Writes the manifest of a written tree (its folders, its files with size
// and SHA-1, sorted, then the summary) to `file`, or, when `file` exists,
// compares the tree with it: true when written or equal.
bool KeepOrCompareManifest(const std::string& tree, const std::string& summary, const std::string& file)
{
    const std::string made = file + ".now";
    const std::string list = "set -e; cd " + QuoteForShell(tree) +
                             "; { find . -type d | LC_ALL=C sort; find . -type f -printf '%s %p\\0' | LC_ALL=C "
                             "sort -z | tr '\\0' '\\n'; find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r "
                             "sha1sum; } > " +
                             QuoteForShell(made);
    if (Shell("bash -c " + QuoteForShell(list)) != 0) return false;
    if (FILE* out = std::fopen(made.c_str(), "a")) {
        std::fputs(summary.c_str(), out);
        std::fclose(out);
    }
    if (Shell("test -f " + QuoteForShell(file)) != 0) {
        std::printf("  manifest of the task's output written to %s\n", file.c_str());
        return Shell("mv " + QuoteForShell(made) + " " + QuoteForShell(file)) == 0;
    }
    const bool same = Shell("cmp -s " + QuoteForShell(made) + " " + QuoteForShell(file)) == 0;
    if (same)
        std::printf("  the task's output (folders, names, sizes, SHA-1, summary) is the same as in %s\n", file.c_str());
    else
        std::printf("  the task's output DIFFERS from %s: diff %s %s\n", file.c_str(), file.c_str(), made.c_str());
    if (same) Shell("rm -f " + QuoteForShell(made));
    return same;
}

struct Volume {
    std::string fs;     // "fat" or "ntfs"
    std::string image;  // the image file
};

// Makes the source tree of `files` files (once for both volumes) and the
// volume's image unless a kept one is there; false when a tool failed.
bool MakeVolume(const std::string& work, long files, bool keep, const Volume& volume)
{
    const std::string src = work + "/src";
    const std::string srcMade = work + "/src-made-" + std::to_string(files);
    const std::string made = volume.image + ".made-" + std::to_string(files);
    if (keep && Shell("test -f '" + made + "'") == 0) return true;
    std::printf("making a %s volume of %ld files ...\n", volume.fs == "fat" ? "FAT32" : "NTFS", files);
    // The files: 100 to 4095 bytes in folders d000/e0 ...
    if (Shell("test -f '" + srcMade + "'") != 0) {
        const std::string tree = "set -e; rm -rf '" + src + "' '" + work + "'/src-made-*; mkdir -p '" + src +
                                 "'; python3 - '" + src + "' " + std::to_string(files) +
                                 " <<'PY'\n"
                                 "import os, sys\n"
                                 "d, n = sys.argv[1], int(sys.argv[2])\n"
                                 "for i in range(n):\n"
                                 "    sub = os.path.join(d, 'd%03d' % (i // 1000), 'e%02d' % ((i // 100) % 10))\n"
                                 "    os.makedirs(sub, exist_ok=True)\n"
                                 "    with open(os.path.join(sub, 'file%06d.txt' % i), 'wb') as f:\n"
                                 "        f.write((b'file %d ' % i) * (1 + (i * 7919) % 400))\n"
                                 "PY\n"
                                 "touch '" +
                                 srcMade + "'\n";
        if (Shell(tree) != 0) return false;
    }
    const std::string blocks =
        "$(( $(du -sb '" + src + "' | cut -f1) / 1024 * 2 + " + std::to_string(files) + " * 4 + 65536 ))";
    std::string make = "set -e; rm -f '" + volume.image + "' '" + made + "'\n";
    if (volume.fs == "fat") {
        make += "mkfs.fat -F 32 -C '" + volume.image + "' " + blocks + " >/dev/null\n" + "cd '" + src +
                "' && MTOOLS_SKIP_CHECK=1 mcopy -s -i '" + volume.image + "' ./* ::/\n";
    } else {
        // Each file takes a 1 KiB record in the MFT beside its data.
        const std::string m = work + "/mnt";
        make += "truncate -s $(( (" + blocks + " + " + std::to_string(files) + " * 2) * 1024 )) '" + volume.image +
                "'\n" + "mkntfs -F -q -Q -c 4096 '" + volume.image + "' >/dev/null 2>&1\n" + "mkdir -p '" + m + "'\n" +
                "ntfs-3g '" + volume.image + "' '" + m + "'\n" + "trap \"umount '" + m + "'; rmdir '" + m +
                "'\" EXIT\n" + "cp -r '" + src + "'/. '" + m + "'/\n";
    }
    make += "touch '" + made + "'\n";
    return Shell("bash -c " + QuoteForShell(make)) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // The heap as quillmend's main sets it, so that the task runs as it runs
    // there.
    KeepFreedHeapForReuse();
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    std::vector<std::string> args;
    bool keep = false, localOnly = false;
    std::string fsChoice = "both";
    int rounds = 3;
    std::string outFolder;
    std::string quillrecover = QM_QUILLRECOVER;
    std::string manifest;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--keep")
            keep = true;
        else if (arg == "--local-only")
            localOnly = true;
        else if (arg == "--fs" && i + 1 < argc)
            fsChoice = argv[++i];
        else if (arg == "--out" && i + 1 < argc)
            outFolder = argv[++i];
        else if (arg == "--quillrecover" && i + 1 < argc)
            quillrecover = argv[++i];
        else if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--manifest" && i + 1 < argc)
            manifest = argv[++i];
        else if (arg == "--writers" && i + 1 < argc)
            g_writers = uint32_t(std::max(1, std::atoi(argv[++i])));
        else
            args.push_back(arg);
    }
    const long files = args.size() > 0 ? std::strtol(args[0].c_str(), nullptr, 10) : 20000;
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = args.size() > 1 ? args[1] : (tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp");
    const std::string work = base + "/quillmend-recovery-bench";
    const std::string out = outFolder.empty() ? work : outFolder + "/quillmend-recovery-bench-out";
    if (files <= 0 || (fsChoice != "fat" && fsChoice != "ntfs" && fsChoice != "both")) return 2;
    std::vector<Volume> volumes;
    if (fsChoice != "ntfs") volumes.push_back({"fat", work + "/fat32.img"});
    if (fsChoice != "fat") volumes.push_back({"ntfs", work + "/ntfs.img"});
    Shell("mkdir -p '" + work + "' '" + out + "'");
    for (const Volume& volume : volumes) {
        if (!MakeVolume(work, files, keep, volume)) {
            std::fprintf(stderr,
                         "cannot make the %s volume (mkfs.fat, mtools, mkntfs, ntfs-3g and python3 are "
                         "needed; ntfs-3g as root)\n",
                         volume.fs.c_str());
            return 1;
        }
    }
    const std::string size = work + "/bytes";
    Shell("find '" + work + "/src' -type f -printf '%s\\n' | awk '{s+=$1} END {print s}' > '" + size + "'");
    double megabytes = 0;
    if (FILE* f = std::fopen(size.c_str(), "r")) {
        double bytes = 0;
        if (std::fscanf(f, "%lf", &bytes) == 1) megabytes = bytes / 1e6;
        std::fclose(f);
    }

    engine_disk::RegisterFileSystemReading();
    CDriveListManager::startEmptyForTest();
    if_ptr<IRDriveArray> array(CreateDriveArray());
    CDriveListManager::instance().setDriveArrayForTest(array.get());
    int status = 0;
    const std::string oneCpu = FirstAllowedCpu();
    for (const Volume& v : volumes) {
        Shell("cat '" + v.image + "' > /dev/null");
        const uint32_t first = array->GetCount();
        bool open = false;
        uint32_t openStatus = 0;
        if (openImageFileAsDrive(QString::fromStdString(v.image), nullptr, QByteArray(), &open, &openStatus, true) <
            0) {
            std::fprintf(stderr, "cannot open %s as a drive\n", v.image.c_str());
            return 1;
        }
        int volume = -1;
        for (uint32_t i = first; i < array->GetCount() && volume < 0; ++i) {
            if_ptr<IRFsEnum> enumerator(driveFileEnumerator(CDriveHandle(int(i)), false, false));
            if (enumerator) volume = int(i);
        }
        if_ptr<IRFsEnum> enumerator(driveFileEnumerator(CDriveHandle(volume), false, false));
        if (!enumerator) {
            std::fprintf(stderr, "no %s volume in %s\n", v.fs.c_str(), v.image.c_str());
            return 1;
        }
        const auto* info = static_cast<const SFsEnumInfo*>(enumerator->GetEnumInfo());
        file_system::ViewPtr view = file_system::makeRealView(int(info->locatorSize));
        {
            smart_ptr<CDriveFilesTask> fill;
            fill.adopt(new CDriveFilesTask(view, enumerator.get(), QStringLiteral("bench"), -1,
                                           std::make_shared<SDriveFilesBreakContext>(), nullptr));
            if (bench::RunDriveTask(fill.get()) < 0) {
                std::fprintf(stderr, "the enumeration failed\n");
                return 1;
            }
        }

        Runs local, batched, quill, quillOne, tsk;
        uint32_t written = 0;
        Usage used;
        if (localOnly) {
            const double seconds = RunRecovery(view, volume, out + "/out-local", true, &written, &used);
            std::printf("%s: task, local folder: %.3f s, %.3f s CPU, %.0f minor faults, %u files written\n",
                        v.fs.c_str(), seconds, used.cpu, used.faults, written);
            if (seconds < 0) status = 1;
            continue;
        }
        const std::string quillrecoverRun = QuoteForShell(quillrecover) + " --fs " + v.fs + " '" + v.image + "' '";
        for (int round = 0; round < rounds; ++round) {
            // Each output is removed before the next run, so that only one
            // lies in the output folder at a time (it may be a tmpfs).
            std::string summary;
            bool ok = local.Add(RunRecovery(view, volume, out + "/out-local", true, &written, &used, &summary), used);
            if (round == 0 && !manifest.empty() &&
                !KeepOrCompareManifest(out + "/out-local", summary, manifest + "." + v.fs))
                status = 1;
            Shell("rm -rf '" + out + "/out-local'");
            ok = batched.Add(RunRecovery(view, volume, out + "/out-batched", false, &written, &used), used) && ok;
            Shell("rm -rf '" + out + "/out-batched'");
            ok = quill.Add(RunTool(quillrecoverRun + out + "/out-q'", out + "/out-q", &used), used) && ok;
            Shell("rm -rf '" + out + "/out-q'");
            ok = quillOne.Add(
                     RunTool("taskset -c " + oneCpu + " " + quillrecoverRun + out + "/out-q1'", out + "/out-q1", &used),
                     used) &&
                 ok;
            Shell("rm -rf '" + out + "/out-q1'");
            ok =
                tsk.Add(RunTool("tsk_recover -a '" + v.image + "' '" + out + "/out-t'", out + "/out-t", &used), used) &&
                ok;
            Shell("rm -rf '" + out + "/out-t'");
            if (!ok) {
                std::fprintf(stderr,
                             "%s round %d failed (local %.2f, batched %.2f, quillrecover %.2f, on one CPU %.2f, "
                             "tsk %.2f)\n",
                             v.fs.c_str(), round, local.wall.back(), batched.wall.back(), quill.wall.back(),
                             quillOne.wall.back(), tsk.wall.back());
                return 1;
            }
        }
        if (written < uint32_t(files)) std::fprintf(stderr, "the task wrote %u of %ld files\n", written, files);
        std::printf("recovery of %ld files (%.1f MB) from a%s image, best of %d (CPU and faults: medians)\n", files,
                    megabytes, v.fs == "fat" ? " FAT32" : "n NTFS", rounds);
        const auto row = [&](const std::string& what, const Runs& runs) {
            const double seconds = Best(runs.wall);
            std::printf("  %-34s %8.3f s (median %7.3f) %10.0f files/s %8.1f MB/s %8.3f s CPU %9.0f faults\n",
                        what.c_str(), seconds, Median(runs.wall), double(files) / seconds, megabytes / seconds,
                        Median(runs.cpu), Median(runs.faults));
        };
        row("task, local folder", local);
        row("task, not-local provider", batched);
        row("quillrecover --fs " + v.fs, quill);
        row("quillrecover, one CPU, no workers", quillOne);
        row("tsk_recover -a", tsk);
        const auto ratio = [](const Runs& a, const Runs& b, const char* what) {
            std::printf("  %-42s %5.2f wall best, %5.2f median, %5.2f CPU\n", what, Best(a.wall) / Best(b.wall),
                        Median(a.wall) / Median(b.wall), Median(a.cpu) / Median(b.cpu));
        };
        std::printf("  (goals: task local / quillrecover <= 1.05, task local / tsk_recover < 1)\n");
        ratio(local, quill, "task local / quillrecover:");
        ratio(local, tsk, "task local / tsk_recover:");
        ratio(local, quillOne, "task local / quillrecover without workers:");
        ratio(batched, quill, "task batched / quillrecover:");
        ratio(batched, tsk, "task batched / tsk_recover:");
        std::fflush(stdout);
    }
    CDriveListManager::instance().setDriveArrayForTest(nullptr);
    Shell("rm -rf '" + out + "'/out-*");
    if (out != work) Shell("rmdir '" + out + "'");
    if (!keep) Shell("rm -rf '" + work + "'");
    return status;
}
