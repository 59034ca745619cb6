// byte_image_bench: the byte-to-byte image task (CCreateByteImageTask)
// copying an image-file drive into a new image file, beside
// `dd bs=1M conv=fsync` of the same file into the same folder, in one run.
//
//   byte_image_bench [size in MiB (default 1024)] [folder]
//
// The source is a file of pseudo-random bytes in the folder ($TMPDIR or
// /tmp without one), made on the first run and read once to warm the page
// cache; it is opened as a drive the way the drive list opens an image
// file. The task flushes its target once at the end (an fsync), as dd does
// with conv=fsync; both times include that. Task and dd take turns for
// three rounds; the best and the median of each are printed in MB/s.
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_file.h"
#include "bench/bench_task.h"
#include "engine/drives/drive_array.h"
#include "engine/drives/drives_library.h"
#include "engine/images/images_library.h"
#include "engine/io/os_file.h"
#include "engine/objects/if_ptr.h"
#include "gui/drives/drive_list_manager.h"
#include "gui/tasks/byte_image_task.h"

namespace {

constexpr int kRounds = 3;

using bench::Seconds;

// One run of the task: seconds, or -1 when it did not end done.
double RunTask(int drive, const std::string& target)
{
    unlink(target.c_str());
    smart_ptr<CCreateByteImageTask> task;
    task.adopt(new CCreateByteImageTask(drive, VirtualPath::make(QString::fromStdString(target)), nullptr));
    return bench::RunDriveTask(task.get());
}

double RunDd(const std::string& source, const std::string& target)
{
    unlink(target.c_str());
    const std::string command = "dd if='" + source + "' of='" + target + "' bs=1M conv=fsync status=none";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    return status == 0 ? Seconds(start) : -1;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = argc > 2 ? argv[2] : (tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp");
    const std::string source = folder + "/quillmend-byte-image-bench-" + std::to_string(mib) + "m.bin";
    const std::string taskTarget = folder + "/quillmend-byte-image-bench.dsk";
    const std::string ddTarget = folder + "/quillmend-byte-image-bench-dd.dsk";
    if (mib == 0 || !bench::MakeRandomFile(source, mib << 20)) {
        std::fprintf(stderr, "cannot make %s\n", source.c_str());
        return 1;
    }
    std::system(("cat '" + source + "' > /dev/null").c_str());

    RegisterDrivesLibrary();
    RegisterImagesLibrary();
    CDriveListManager::startEmptyForTest();
    if_ptr<IRDriveArray> array(CreateDriveArray());
    CDriveListManager::instance().setDriveArrayForTest(array.get());
    const std::u16string path = QString::fromStdString(source).toStdU16String();
    if_ptr<IRInfosRW> definition(OpenImageFileObject(nullptr, path.c_str(), kImageOpenPlainFile, 0x4, nullptr));
    const int drive = definition ? array->SetDrive(definition.get(), -1, nullptr) : -1;
    if (drive < 0) {
        std::fprintf(stderr, "cannot open %s as a drive\n", source.c_str());
        return 1;
    }

    std::vector<double> task, dd;
    if (!bench::RunRounds(
            kRounds, "task", [&] { return RunTask(drive, taskTarget); }, task, "dd",
            [&] { return RunDd(source, ddTarget); }, dd))
        return 1;
    const double megabytes = double(mib << 20) / 1e6;
    std::printf("byte-to-byte image of a %llu MiB image-file drive into %s\n", (unsigned long long)mib, folder.c_str());
    bench::ReportRates("CCreateByteImageTask", task, megabytes);
    bench::ReportRates("dd bs=1M conv=fsync", dd, megabytes);
    std::sort(task.begin(), task.end());
    std::sort(dd.begin(), dd.end());
    std::printf("  task / dd (median): %.2f\n", dd[dd.size() / 2] / task[task.size() / 2]);
    unlink(taskTarget.c_str());
    unlink(ddTarget.c_str());
    CDriveListManager::instance().setDriveArrayForTest(nullptr);
    return 0;
}
