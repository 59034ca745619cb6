// recovery_bench: the recovery task (recovery::CFileRecoverer) on a FAT32
// volume of many small files in nested folders (mkfs.fat + mcopy -s),
// everything marked and every policy set so that nothing is asked, into a
// local folder (one engine run per file) and through a provider that
// reports itself not local (batches of 128); beside the engine's own
// driver `quillrecover --fs fat` and The Sleuth Kit's `tsk_recover -a` on
// the same image, in one run. Best of three for each; files/s, MB/s and
// the ratios task / quillrecover and task / tsk_recover are printed.
//
//   recovery_bench [files (default 20000)] [folder ($TMPDIR or /tmp)] [--keep] [--local-only]
//
// --keep leaves the volume in the folder and uses it again in a later run of
// the same file count (making it takes minutes); --local-only times just the
// task into a local folder, once, for profilers.
#include <QApplication>
#include <QDir>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/drives/drive_array.h"
#include "engine/drives/drives_library.h"
#include "engine/fat/fat_library.h"
#include "engine/fat/fat_rec_handler.h"
#include "engine/objects/handler_registry.h"
#include "engine/objects/if_ptr.h"
#include "engine/scan/scan_library.h"
#include "gui/recovery/file_recoverer.h"
#include "gui/tasks/drive_files_task.h"
#include "gui/tasks/drive_list_manager.h"
#include "gui/tasks/drive_properties.h"
#include "gui/tasks/image_files.h"
#include "gui/vfs/data_providers_list.h"
#include "gui/recovery/tests/not_local_provider.h"
#include "gui/vfs/irvfs_data_provider.h"

namespace {

constexpr int kRounds = 3;

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

bool RunUntilEnd(CDriveTask* task)
{
    QEventLoop loop;
    bool done = false;
    QObject::connect(task, &CDriveTask::taskDone, &loop, [&] {
        done = true;
        loop.quit();
    });
    QObject::connect(task, &CDriveTask::taskFailed, &loop, &QEventLoop::quit);
    QObject::connect(task, &CDriveTask::taskCanceled, &loop, &QEventLoop::quit);
    task->start();
    loop.exec();
    task->wait();
    return done;
}

// One recovery of everything into the folder: seconds, or -1.
double RunRecovery(const file_system::ViewPtr& view, int volume, const std::string& folder, bool local,
                   uint32_t* written)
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
    const auto start = std::chrono::steady_clock::now();
    if (!RunUntilEnd(raw)) return -1;
    const double seconds = Seconds(start);
    *written = raw->succeededCount();
    return raw->failedCount() == 0 ? seconds : -1;
}

double RunTool(const std::string& command, const std::string& folder)
{
    Shell("rm -rf '" + folder + "'");
    const auto start = std::chrono::steady_clock::now();
    if (Shell(command + " >/dev/null 2>&1") != 0) return -1;
    return Seconds(start);
}

double Best(std::vector<double> runs) { return *std::min_element(runs.begin(), runs.end()); }

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    std::vector<std::string> args;
    bool keep = false, localOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--keep")
            keep = true;
        else if (arg == "--local-only")
            localOnly = true;
        else
            args.push_back(arg);
    }
    const long files = args.size() > 0 ? std::strtol(args[0].c_str(), nullptr, 10) : 20000;
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = args.size() > 1 ? args[1] : (tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp");
    const std::string work = base + "/quillmend-recovery-bench";
    const std::string image = work + "/fat32.img";
    const std::string made = work + "/made-" + std::to_string(files);
    if (files <= 0) return 2;

    // The volume: files of 100 to 4095 bytes in folders d000/e0 ...
    const bool reuse = keep && Shell("test -f '" + made + "'") == 0;
    if (!reuse) std::printf("making a FAT32 volume of %ld files ...\n", files);
    const std::string make = reuse
                                 ? std::string("true")
                                 : "set -e; rm -rf '" + work + "'; mkdir -p '" + work + "/src'; python3 - '" + work +
                                       "/src' " + std::to_string(files) +
                                       " <<'PY'\n"
                                       "import os, sys\n"
                                       "d, n = sys.argv[1], int(sys.argv[2])\n"
                                       "for i in range(n):\n"
                                       "    sub = os.path.join(d, 'd%03d' % (i // 1000), 'e%02d' % ((i // 100) % 10))\n"
                                       "    os.makedirs(sub, exist_ok=True)\n"
                                       "    with open(os.path.join(sub, 'file%06d.txt' % i), 'wb') as f:\n"
                                       "        f.write((b'file %d ' % i) * (1 + (i * 7919) % 400))\n"
                                       "PY\n"
                                       "bytes=$(du -sb '" +
                                       work +
                                       "/src' | cut -f1)\n"
                                       "mkfs.fat -F 32 -C '" +
                                       image + "' $(( bytes / 1024 * 2 + " + std::to_string(files) +
                                       " * 4 + 65536 )) >/dev/null\n"
                                       "cd '" +
                                       work + "/src' && MTOOLS_SKIP_CHECK=1 mcopy -s -i '" + image + "' ./* ::/\n" +
                                       "touch '" + made + "'\n";
    if (Shell(make) != 0) {
        std::fprintf(stderr, "cannot make the volume (mkfs.fat, mtools and python3 are needed)\n");
        return 1;
    }
    const std::string size = work + "/bytes";
    Shell("find '" + work + "/src' -type f -printf '%s\\n' | awk '{s+=$1} END {print s}' > '" + size + "'");
    double megabytes = 0;
    if (FILE* f = std::fopen(size.c_str(), "r")) {
        double bytes = 0;
        if (std::fscanf(f, "%lf", &bytes) == 1) megabytes = bytes / 1e6;
        std::fclose(f);
    }
    Shell("cat '" + image + "' > /dev/null");

    RegisterDrivesLibrary();
    RegisterScanLibrary();
    RegisterFatLibrary();
    RegisterFatStartup();
    RegisterFsHandlers();
    CDriveListManager::startEmptyForTest();
    if_ptr<IRDriveArray> array(CreateDriveArray());
    CDriveListManager::instance().setDriveArrayForTest(array.get());
    bool open = false;
    uint32_t status = 0;
    if (openImageFileAsDrive(QString::fromStdString(image), nullptr, QByteArray(), &open, &status, true) < 0) {
        std::fprintf(stderr, "cannot open %s as a drive\n", image.c_str());
        return 1;
    }
    int volume = -1;
    for (uint32_t i = 0; i < array->GetCount() && volume < 0; ++i) {
        if_ptr<IRFsEnum> enumerator(driveFileEnumerator(CDriveHandle(int(i)), false, false));
        if (enumerator) volume = int(i);
    }
    if_ptr<IRFsEnum> enumerator(driveFileEnumerator(CDriveHandle(volume), false, false));
    if (!enumerator) {
        std::fprintf(stderr, "no FAT volume in %s\n", image.c_str());
        return 1;
    }
    const auto* info = static_cast<const SFsEnumInfo*>(enumerator->GetEnumInfo());
    file_system::ViewPtr view = file_system::makeRealView(int(info->locatorSize));
    {
        smart_ptr<CDriveFilesTask> fill;
        fill.adopt(new CDriveFilesTask(view, enumerator.get(), QStringLiteral("bench"), -1,
                                       std::make_shared<SDriveFilesBreakContext>(), nullptr));
        if (!RunUntilEnd(fill.get())) {
            std::fprintf(stderr, "the enumeration failed\n");
            return 1;
        }
    }

    std::vector<double> local, batched, quill, tsk;
    uint32_t written = 0;
    if (localOnly) {
        const double seconds = RunRecovery(view, volume, work + "/out-local", true, &written);
        std::printf("task, local folder: %.3f s, %u files written\n", seconds, written);
        CDriveListManager::instance().setDriveArrayForTest(nullptr);
        if (!keep) Shell("rm -rf '" + work + "'");
        return seconds < 0 ? 1 : 0;
    }
    for (int round = 0; round < kRounds; ++round) {
        local.push_back(RunRecovery(view, volume, work + "/out-local", true, &written));
        batched.push_back(RunRecovery(view, volume, work + "/out-batched", false, &written));
        quill.push_back(
            RunTool(std::string(QM_QUILLRECOVER) + " --fs fat '" + image + "' '" + work + "/out-q'", work + "/out-q"));
        tsk.push_back(RunTool("tsk_recover -a '" + image + "' '" + work + "/out-t'", work + "/out-t"));
        if (local.back() < 0 || batched.back() < 0 || quill.back() < 0 || tsk.back() < 0) {
            std::fprintf(stderr, "round %d failed (local %.2f, batched %.2f, quillrecover %.2f, tsk %.2f)\n", round,
                         local.back(), batched.back(), quill.back(), tsk.back());
            return 1;
        }
    }
    if (written != uint32_t(files)) std::fprintf(stderr, "the task wrote %u of %ld files\n", written, files);
    std::printf("recovery of %ld files (%.1f MB) from a FAT32 image, best of %d\n", files, megabytes, kRounds);
    const auto row = [&](const char* what, double seconds) {
        std::printf("  %-34s %8.3f s %10.0f files/s %8.1f MB/s\n", what, seconds, double(files) / seconds,
                    megabytes / seconds);
    };
    row("task, local folder", Best(local));
    row("task, not-local provider (batches)", Best(batched));
    row("quillrecover --fs fat", Best(quill));
    row("tsk_recover -a", Best(tsk));
    std::printf("  task local / quillrecover: %.2f (goal <= 1.5)\n", Best(local) / Best(quill));
    std::printf("  task local / tsk_recover:  %.2f (goal <= 2)\n", Best(local) / Best(tsk));
    std::printf("  task batched / quillrecover: %.2f\n", Best(batched) / Best(quill));
    CDriveListManager::instance().setDriveArrayForTest(nullptr);
    if (!keep) Shell("rm -rf '" + work + "'");
    return 0;
}
