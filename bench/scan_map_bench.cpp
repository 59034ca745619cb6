// scan_map_bench: the detailed scan (CScanTask) of a 2 GiB image-file drive
// with the scan view following it in Detailed View, beside the same scan
// with no view, in one run (offscreen).
//
//   scan_map_bench [size in MiB (default 2048)] [folder]
//
// The fixture is a file of pseudo-random bytes with a small JPEG written
// every 4 MiB, so that the scan groups fill with items for the map to
// paint; it is made on the first run in the folder ($TMPDIR or /tmp) and
// read once to warm the page cache. Each round clears the drive's scan
// results and scans the whole drive, once without and once with the view;
// three rounds, best and median of each in MB/s, and the view's cost.
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_file.h"
#include "bench/bench_task.h"
#include "engine/drives/drive_array.h"
#include "engine/images/engine_libraries.h"
#include "engine/io/os_file.h"
#include "engine/objects/engine_startup.h"
#include "engine/objects/handler_registry.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_list_manager.h"
#include "gui/drives/drive_properties.h"
#include "gui/tasks/drive_operations.h"
#include "gui/tasks/scan_task.h"
#include "gui/wizard/scan_view.h"

namespace {

constexpr int kRounds = 3;
constexpr qint64 kPictureEvery = 4LL << 20;

QByteArray Jpeg()
{
    QImage image(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 4, y * 5, (x ^ y) & 0xFF));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

bool MakeFixture(const std::string& path, qint64 size)
{
    if (!bench::MakeRandomFile(path, uint64_t(size))) return false;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadWrite)) return false;
    const QByteArray picture = Jpeg();
    for (qint64 at = 0; at + picture.size() < size; at += kPictureEvery) {
        file.seek(at);
        if (file.write(picture) != picture.size()) return false;
    }
    return true;
}

// The image file as a drive: the index of its disk, -1 on failure.
int OpenDrive(IRDriveArray* array, const std::string& path)
{
    const std::u16string wide = QString::fromStdString(path).toStdU16String();
    if_ptr<IRInfosRW> definition(OpenImageFileObject(nullptr, wide.c_str(), kImageOpenPlainFile, 0x4, nullptr));
    if (!definition) return -1;
    const int first = array->SetDrive(definition.get(), -1, nullptr);
    if (first < 0) return -1;
    for (uint32_t i = uint32_t(first); i < array->GetCount(); ++i) {
        if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(i), IID_IRInfos)));
        uint32_t type = 0;
        if (infos && QueryInfoDword(infos.get(), DI_OBJ_TYPE, type) && type != 8) return int32_t(i);
    }
    return -1;
}

// One whole-drive scan from cleared results, the view following it when
// there is one: seconds, or -1 when the scan did not end done.
double Scan(int drive, scanview2::CScanView* view)
{
    clearDriveScan(CDriveHandle(drive), true);
    const qint64 total = driveTotalSize(CDriveHandle(drive));
    smart_ptr<CScanTask> task;
    task.adopt(new CScanTask(drive, nullptr));
    task->addRegion(0, total);
    if (view != nullptr) {
        ScanTarget target;
        target.driveIndex = drive;
        target.regions.append({0, total, false, true});
        view->setDrive(drive, target, true);
    }
    const double seconds = bench::RunDriveTask(task.get());
    if (view != nullptr) view->setDrive(drive, ScanTarget(), false);
    return seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const qint64 mib = argc > 1 ? std::strtoll(argv[1], nullptr, 10) : 2048;
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = argc > 2 ? argv[2] : (tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp");
    const std::string fixture = folder + "/quillmend-scan-map-bench-" + std::to_string(mib) + "m.img";
    if (mib <= 0 || !MakeFixture(fixture, mib << 20)) {
        std::fprintf(stderr, "cannot make %s\n", fixture.c_str());
        return 1;
    }
    std::system(("cat '" + fixture + "' > /dev/null").c_str());

    RegisterEngineLibraries();
    if (!EngineStartup(0, 0, 0, 0)) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }
    CDriveListManager::startEmptyForTest();
    if_ptr<IRDriveArray> array(CreateDriveArray());
    CDriveListManager::instance().setDriveArrayForTest(array.get());
    const int drive = OpenDrive(array.get(), fixture);
    if (drive < 0) {
        std::fprintf(stderr, "cannot open %s as a drive\n", fixture.c_str());
        return 1;
    }

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new scanview2::CScanView(&window);
    layout->addWidget(view);
    window.resize(900, 600);
    window.show();
    view->setDrive(drive, ScanTarget(), false);
    view->setViewMode(true);

    std::vector<double> bare, viewed;
    if (!bench::RunRounds(
            kRounds, "no view", [&] { return Scan(drive, nullptr); }, bare, "view", [&] { return Scan(drive, view); },
            viewed))
        return 1;
    const double megabytes = double(mib << 20) / 1e6;
    std::printf("detailed scan of a %lld MiB image-file drive (a JPEG every 4 MiB), %s\n", (long long)mib,
                fixture.c_str());
    bench::ReportRates("CScanTask, no view", bare, megabytes);
    bench::ReportRates("CScanTask, CScanView Detailed View", viewed, megabytes);
    std::sort(bare.begin(), bare.end());
    std::sort(viewed.begin(), viewed.end());
    std::printf("  view cost (median): %+.1f%%\n", (viewed[kRounds / 2] / bare[kRounds / 2] - 1.0) * 100.0);
    view->setDrive(-1, ScanTarget(), false);
    CDriveListManager::instance().setDriveArrayForTest(nullptr);
    return 0;
}
