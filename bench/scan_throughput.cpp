// scan_throughput: the detailed scan a user runs (every scanner that
// quillrecover --scan and the wizard's scan register: known file types,
// NTFS, FAT tables, FAT/exFAT directories and boot records) beside a plain
// read loop and two carvers, on the same image in the same run.
//
//   scan_throughput [size in MiB (default 1024)] [rounds (default 3)] [items image MiB (default 512)]
//
// The image starts with the three-file-system disk of the tests (NTFS,
// FAT32, exFAT, testdata/disk/make_three_fs_disk.sh) with its partition
// table zeroed, then a FAT12 and a FAT16 volume (testdata/fat/
// make_fat_fixtures.sh); the rest is random filler with files of common
// types (ZIP, BMP, PDF, WAV, OLE, GIF, runs of zeros and text) at 512-aligned
// offsets. It is written to a folder of the run's own below $TMPDIR (or
// /tmp)/quillmend-scan-bench, whose fixtures/ keeps the file systems for
// the next run, and read once so that every
// reader finds it in the page cache. Each round times, taking turns: a
// pread loop of 128 KiB; the whole detailed scan (ScanObject with every
// registered scanner, each on its own thread as the program runs them);
// and each scanner alone, driven on one thread by a pread loop the way
// the drive scanner hands it blocks (1 MiB reads, 128 KiB pieces with 8 KiB
// of look-ahead). The best of the rounds and their median are reported,
// the best with its ratio to pread and to photorec (batch mode over the
// whole image) and foremost -q -t all, which run once; beside the best
// stands its CPU time (the process's for the whole scan, the thread's for a
// scanner alone), which a busy machine raises far less than the time. Each
// round's whole scan is also printed beside how long a cache line took to
// pass between each pair of the first four CPUs it may use, before and
// after it (bench/core_handover.h): on a virtual machine whose CPUs the
// host spreads over dies, the whole scan's hand-overs of blocks between
// threads slow it where a scanner alone is not slowed. With
// QM_SCAN_THREADS set in the environment, the best whole scan is broken
// down by thread: each scanner's, pretest worker's and the reader's CPU
// time, its time waiting for a core and its time asleep waiting for work
// (for a scanner also how long the reader waited for it and how many blocks
// it answered itself, for the reader how long it waited for the scan's
// thread between its steps); with QM_PRETEST_WORKERS=N the whole scan has
// N pretest workers instead of one per CPU. Last, the resident memory one
// million file-type items take: an image where every sector starts a small
// ZIP file is scanned and the growth of VmRSS is reported.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_scan.h"
#include "bench/core_handover.h"
#include "engine/filetypes/builtin_file_types.h"
#include "engine/filetypes/file_type_registry.h"
#include "engine/images/engine_libraries.h"
#include "engine/io/irio.h"
#include "engine/io/vfs.h"
#include "engine/io/vfs_over_abs_lib.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/handler_registry.h"
#include "engine/scan/drive_scanner.h"
#include "engine/scan/file_type_array.h"
#include "engine/scan/fs_scanner.h"
#include "engine/scan/plugin_contracts.h"
#include "engine/scan/subj_database.h"
#include "engine/scan/tests/sample_files.h"
#include "platform/win32/process_cpus.h"

namespace {

using bench::Clock;
using bench::OpenImage;
using bench::Seconds;
using bench::TimeCommand;

using scan_samples::Put16;
using scan_samples::Put32;

std::vector<uint8_t> Zip(size_t payload, uint8_t fill)
{
    return scan_samples::Zip(std::vector<uint8_t>(payload, fill), 0);
}

std::vector<uint8_t> Bmp(uint32_t width, uint32_t height)
{
    uint32_t i = 0;
    return scan_samples::Bmp(width, height, [&] { return uint8_t(7 * i++); });
}

std::vector<uint8_t> Wav(uint32_t samples)
{
    std::vector<uint8_t> w = {'R', 'I', 'F', 'F'};
    Put32(w, 36 + samples * 2);
    w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(w, 16), Put16(w, 1), Put16(w, 1), Put32(w, 22050), Put32(w, 44100), Put16(w, 2), Put16(w, 16);
    w.insert(w.end(), {'d', 'a', 't', 'a'});
    Put32(w, samples * 2);
    for (uint32_t i = 0; i < samples; ++i) Put16(w, uint16_t(i * 97));
    return w;
}

std::vector<uint8_t> Text(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::vector<uint8_t> Ole()
{
    std::vector<uint8_t> ole(4096, 0);
    const uint8_t magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(ole.data(), magic, 8);
    ole[0x1E] = 9;
    return ole;
}

std::vector<uint8_t> Gif()
{
    std::vector<uint8_t> g = {'G',  'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0,   0, 0, 0xFF, 0xFF,
                              0xFF, ',', 0,   0,   0,   0,   1, 0, 1, 0, 0,    2, 2, 'D', 1, 0, ';'};
    return g;
}

bool WriteImage(const std::string& path, const std::vector<uint8_t>& image)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    return bool(out);
}

double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The calling thread's user and system time: a scanner alone runs on it.
double ThreadCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

uint64_t ResidentKiB()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10);
    return 0;
}

// One thread of the whole scan as its report and its own clocks give it.
struct ThreadTimes {
    SScanThreadReport report;
    std::string name;
    double cpu = 0;         // the thread's user and system time
    double runWait = 0;     // time it was ready to run and waited for a core
    double sleep = 0;       // time it slept waiting for work
    double readerWait = 0;  // a scanner's: the reader waited this long for it; the reader's: for the scan's thread
};

// The threads' reports of the scan under way (SetScanThreadObserver).
std::mutex g_threadsMutex;
std::vector<ThreadTimes> g_threads;

void ObserveThread(const SScanThreadReport& report, void*)
{
    ThreadTimes times;
    times.report = report;
    times.sleep = double(report.sleptNs) / 1e9;
    times.readerWait = double(report.readerSleptNs) / 1e9;
    for (const char16_t* c = report.name; c != nullptr && *c != 0; ++c) times.name += char(*c < 0x80 ? *c : '?');
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    times.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // schedstat: time on a core, time waiting for one (ns), time slices.
    std::ifstream in("/proc/thread-self/schedstat");
    unsigned long long run = 0, wait = 0;
    if (in >> run >> wait) times.runWait = double(wait) / 1e9;
    std::lock_guard<std::mutex> lock(g_threadsMutex);
    g_threads.push_back(times);
}

struct ScanResult {
    double seconds = 1e30;
    double cpu = 0;  // user and system time meanwhile: the process's for the whole, the thread's alone
    uint32_t state = 0;
    std::map<uint32_t, uint32_t> groups;  // group id -> items
    std::vector<ThreadTimes> threads;     // the whole scan's, with QM_SCAN_THREADS set
};

// The whole detailed scan: ScanObject with every registered scanner.
ScanResult ScanAll(IRIO* io)
{
    if_ptr<IRInterface> object(CreateDriveRecognize(nullptr));
    if_ptr<IRScanning> scanning(static_cast<IRScanning*>(object->QueryInterface(IID_IRScanning)));
    if_ptr<IRProgressSimple> progress(static_cast<IRProgressSimple*>(object->QueryInterface(IID_IRProgressScan)));
    if_ptr<IRScanItems> items(static_cast<IRScanItems*>(object->QueryInterface(IID_IRScanItems)));
    {
        std::lock_guard<std::mutex> lock(g_threadsMutex);
        g_threads.clear();
    }
    const double cpu = ProcessCpuSeconds();
    const auto start = Clock::now();
    scanning->ScanObject(io, 0, -1, 0xFFFFFFFFu, nullptr, nullptr);
    ScanResult result;
    {
        std::lock_guard<std::mutex> lock(g_threadsMutex);
        result.threads = g_threads;
    }
    result.seconds = Seconds(start);
    result.cpu = ProcessCpuSeconds() - cpu;
    result.state = progress->GetState();
    for (uint32_t g = 0; g < items->GetGroupCount(); ++g)
        result.groups[items->GetGroup(g)->GetId()] = items->GetGroup(g)->GetCount();
    return result;
}

struct Solo {
    CRScanHandler* handler;
    uint32_t index;
    std::string name;
};

// One scanner alone on this thread, fed as the drive scanner feeds it:
// 1 MiB reads, handed on in 128 KiB pieces each with 8 KiB of look-ahead
// (zeros after the end). Its groups join a scan object of their own, so
// that the items can be counted and are freed with it.
ScanResult ScanAlone(const Solo& solo, int fd, uint64_t size)
{
    constexpr uint32_t kRead = 8 * kScanBlockSize;
    std::vector<uint8_t> buffer(kRead + kScanLookAhead);
    IRInterface* object = CreateDriveRecognize(nullptr);
    auto* items = static_cast<IRScanItems*>(object->QueryInterface(IID_IRScanItems));
    const uint32_t before = items->GetGroupCount();
    CRFsScanner* scanner = solo.handler->CreateScanner(solo.index, items);
    ScanResult result;
    const double cpu = ThreadCpuSeconds();
    const auto start = Clock::now();
    for (uint64_t at = 0; at < size; at += kRead) {
        const uint64_t want = std::min<uint64_t>(buffer.size(), size - at);
        const ssize_t got = pread(fd, buffer.data(), want, off_t(at));
        if (got < 0) break;
        std::memset(buffer.data() + got, 0, buffer.size() - size_t(got));
        const uint32_t data = uint32_t(std::min<uint64_t>(kRead, size - at));
        for (uint32_t done = 0; done < data; done += kScanBlockSize) {
            const uint32_t piece = std::min(kScanBlockSize, data - done);
            scanner->Scan(int64_t(at + done), buffer.data() + done, piece + kScanLookAhead, kScanLookAhead);
        }
    }
    result.seconds = Seconds(start);
    result.cpu = ThreadCpuSeconds() - cpu;
    for (uint32_t g = before; g < items->GetGroupCount(); ++g)
        result.groups[items->GetGroup(g)->GetId()] = items->GetGroup(g)->GetCount();
    items->Release();
    object->Release();  // clears every group, the scanner's too
    scanner->Destroy();
    return result;
}

std::string GroupsText(const ScanResult& r)
{
    std::string text;
    for (const auto& [id, count] : r.groups) {
        if (id == 0x46540002) continue;  // the scanned-regions group
        char item[48];
        std::snprintf(item, sizeof item, "%s%c%c%u:%u", text.empty() ? "" : " ", char(id >> 24), char(id >> 16),
                      id & 0xFFFF, count);
        text += item;
    }
    return text;
}

// Where the whole scan's time went, thread by thread: CPU, waiting for a
// core (the machine's load), sleeping for work (the scan's own waits).
void PrintThreads(const ScanResult& whole, const std::vector<std::string>& scanners)
{
    std::vector<ThreadTimes> threads = whole.threads;
    std::sort(threads.begin(), threads.end(), [](const ThreadTimes& a, const ThreadTimes& b) {
        return std::make_pair(uint32_t(a.report.role), a.report.index) <
               std::make_pair(uint32_t(b.report.role), b.report.index);
    });
    std::printf("  threads of the best whole scan (%.2f s): CPU s, waiting for a core s, asleep for work s (sleeps)\n",
                whole.seconds);
    for (const ThreadTimes& t : threads) {
        std::string label = t.report.role == ScanThreadRole::Reader ? std::string("reader")
                            : t.report.role == ScanThreadRole::Pretest
                                ? "pretest worker " + std::to_string(t.report.index)
                            : t.report.index < scanners.size() ? "scanner " + scanners[t.report.index]
                                                               : "scanner " + t.name;
        std::printf("  %-34s %6llu blocks %6.3f CPU %6.3f core-wait %6.3f asleep (%llu)", label.c_str(),
                    static_cast<unsigned long long>(t.report.blocks), t.cpu, t.runWait, t.sleep,
                    static_cast<unsigned long long>(t.report.sleeps));
        if (t.report.role == ScanThreadRole::Scanner)
            std::printf("; the reader waited for it %.3f s (%llu); answered %llu blocks itself", t.readerWait,
                        static_cast<unsigned long long>(t.report.readerSleeps),
                        static_cast<unsigned long long>(t.report.answeredItself));
        if (t.report.role == ScanThreadRole::Reader)
            std::printf("; waited for the scan's thread %.3f s (%llu)", t.readerWait,
                        static_cast<unsigned long long>(t.report.readerSleeps));
        std::printf("\n");
    }
}

std::string Narrow(const char16_t* text)
{
    std::string out;
    for (; text != nullptr && *text != 0; ++text) out += char(*text < 0x80 ? *text : '?');
    return out;
}

std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Reads a whole file, empty when it cannot.
std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace

int main(int argc, char** argv)
{
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const uint64_t itemsMib = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 512;
    const uint64_t size = mib << 20;
    const bool threadTimes = std::getenv("QM_SCAN_THREADS") != nullptr;
    if (threadTimes) SetScanThreadObserver(&ObserveThread, nullptr);
    if (const char* workers = std::getenv("QM_PRETEST_WORKERS"))
        SetPretestWorkersForTest(uint32_t(std::atoi(workers)), false);

    // What quillrecover registers, in its order.
    RegisterEngineLibraries();
    RegisterFsHandlers();
    RegisterScanHandlers();
    RegisterFileTypeGroups();
    RegisterBuiltinFileTypes();
    std::vector<Solo> solos;
    for (uint32_t h = 0; h < GetScanHandlerDatabase().GetCount(); ++h) {
        CRScanHandler* handler = GetScanHandlerDatabase().Get(h);
        for (uint32_t i = 0; i < handler->GetScannerCount(); ++i) {
            CRFsScanner* probe = handler->CreateScanner(i, nullptr);
            std::string name = Narrow(handler->GetName());
            if (probe != nullptr) {
                const uint32_t kind = probe->GetKind();
                probe->Destroy();
                if (kind == kScannerKindFat) name += i == 0 ? " tables" : " dirs+boot";
            }
            solos.push_back(Solo{handler, i, name});
        }
    }

    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = std::string(tmp != nullptr ? tmp : "/tmp") + "/quillmend-scan-bench";
    // The file systems, made by the fixture scripts on the first run and
    // kept in the folder's fixtures/ (the scripts make the same bytes), by
    // one run at a time (a lock file there).
    const std::string data = QM_SOURCE_DIR "/testdata";
    const std::string fixtures = dir + "/fixtures";
    // The image and the peers' outputs go to a folder of this run's own, so
    // that two runs on one machine do not write over each other's image.
    const std::string run = dir + "/run-" + std::to_string(getpid());
    std::system(("rm -rf " + run).c_str());
    if (std::system(("mkdir -p " + run + " " + fixtures + " && cd " + fixtures +
                     " && flock .lock bash -c '[ -f fat/.made ] || { bash " + data +
                     "/disk/make_three_fs_disk.sh three.img && bash " + data +
                     "/fat/make_fat_fixtures.sh fat >/dev/null 2>&1 && touch fat/.made; }'")
                        .c_str()) != 0) {
        std::fprintf(stderr, "the fixture scripts failed under %s\n", dir.c_str());
        return 2;
    }
    std::vector<uint8_t> image(size);
    uint64_t fsEnd = 0;
    for (const char* name : {"three.img", "fat/fat12.img", "fat/fat16.img"}) {
        std::vector<uint8_t> volume = ReadAll(fixtures + "/" + name);
        if (name == std::string("three.img") && volume.size() >= 512)
            std::memset(volume.data() + 446, 0, 64);  // the partition table
        if (fsEnd + volume.size() + (64 << 20) > size) {
            std::fprintf(stderr, "the image must hold the file systems and 64 MiB more\n");
            return 2;
        }
        std::memcpy(&image[fsEnd], volume.data(), volume.size());
        fsEnd += (volume.size() + 1048575) / 1048576 * 1048576;
    }

    const std::vector<std::vector<uint8_t>> samples = {
        Zip(200000, 0x41),
        Bmp(300, 200),
        Wav(50000),
        Ole(),
        Gif(),
        Text("%PDF-1.4\n1 0 obj <</Type/Catalog/Pages 2 0 R>> endobj\ntrailer <</Root 1 0 R>>\n%%EOF\n"),
        Zip(3000, 0x20),
    };
    std::mt19937_64 random(2026);
    for (uint64_t i = fsEnd; i + 8 <= size; i += 8) {
        const uint64_t v = random();
        std::memcpy(&image[i], &v, 8);
    }
    const std::string text = "Plain text lines for the scanner to pass over, the quick brown fox.\r\n";
    uint64_t planted = 0;
    for (uint64_t at = fsEnd + 8192, n = 0; at + (1 << 20) < size; at += 262144 + 512 * (random() % 256), ++n) {
        at &= ~uint64_t(511);
        const uint32_t kind = uint32_t(n % (samples.size() + 2));
        if (kind < samples.size()) {
            std::memset(&image[at - 8], 0, 8);
            std::memcpy(&image[at], samples[kind].data(), samples[kind].size());
            ++planted;
        } else if (kind == samples.size()) {
            std::memset(&image[at], 0, 64 * 1024);
        } else {
            for (uint64_t k = 0; k + text.size() < 32 * 1024; k += text.size())
                std::memcpy(&image[at + k], text.data(), text.size());
        }
    }

    const std::string path = run + "/image.dd";
    if (!WriteImage(path, image)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 2;
    }
    image.clear();
    image.shrink_to_fit();
    std::system(("cat " + path + " > /dev/null").c_str());

    IRVfs* vfs = CreateLocalVfs();
    IRIO* io = vfs != nullptr ? OpenImage(vfs, path) : nullptr;
    const int fd = open(path.c_str(), O_RDONLY);
    if (io == nullptr || fd < 0) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return 2;
    }
    std::printf(
        "image: %llu MiB (file systems in the first %llu MiB), %llu files planted; %u registered file "
        "types, %zu sector scanners; %d rounds; load average %s, %u cores, %u in the affinity mask\n",
        static_cast<unsigned long long>(mib), static_cast<unsigned long long>(fsEnd >> 20),
        static_cast<unsigned long long>(planted), GetFileTypeIndexCount(), solos.size(), rounds, LoadAverage().c_str(),
        std::thread::hardware_concurrency(), GetProcessCpuCount());
    const double mb = double(size) / 1e6;

    double pread128 = 1e30;
    ScanResult whole;
    std::vector<ScanResult> alone(solos.size());
    // Every round's time of each line, for the median beside the best.
    std::vector<double> preadTimes, wholeTimes;
    std::vector<std::vector<double>> aloneTimes(solos.size());
    std::vector<uint8_t> buffer(131072);
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        for (uint64_t at = 0; at < size; at += buffer.size())
            if (pread(fd, buffer.data(), buffer.size(), off_t(at)) <= 0) break;
        preadTimes.push_back(Seconds(start));
        pread128 = std::min(pread128, preadTimes.back());
        const std::string cpusBefore = bench::HandoverText();
        const ScanResult all = ScanAll(io);
        std::printf("round %d: whole %.1f MB/s (%.2f s CPU); hand-over ns between its CPUs before %s, after %s\n",
                    round + 1, mb / all.seconds, all.cpu, cpusBefore.c_str(), bench::HandoverText().c_str());
        wholeTimes.push_back(all.seconds);
        if (all.seconds < whole.seconds) whole = all;
        for (size_t s = 0; s < solos.size(); ++s) {
            const ScanResult one = ScanAlone(solos[s], fd, size);
            aloneTimes[s].push_back(one.seconds);
            if (one.seconds < alone[s].seconds) alone[s] = one;
        }
    }
    auto median = [&](std::vector<double> times) {
        std::sort(times.begin(), times.end());
        const size_t n = times.size();
        return n % 2 != 0 ? mb / times[n / 2] : mb / ((times[n / 2 - 1] + times[n / 2]) / 2);
    };
    const double photorec =
        TimeCommand("mkdir -p " + run + "/photorec && cd " + run + "/photorec && photorec /log /d " + run +
                    "/photorec/out /cmd " + path + " partition_none,fileopt,everything,enable,search");
    const double foremost = TimeCommand("foremost -q -t all -i " + path + " -o " + run + "/foremost");

    auto ratios = [&](double seconds) {
        char text[96];
        const double rate = mb / seconds;
        int n = std::snprintf(text, sizeof text, "%.3f x pread", rate / (mb / pread128));
        if (photorec > 0)
            n += std::snprintf(text + n, sizeof text - size_t(n), ", %.1f x photorec", rate / (mb / photorec));
        if (foremost > 0) std::snprintf(text + n, sizeof text - size_t(n), ", %.1f x foremost", rate / (mb / foremost));
        return std::string(text);
    };
    std::printf("%-30s %8.1f MB/s (median %.1f)\n", "pread 128 KiB", mb / pread128, median(preadTimes));
    // The CPU time tells a scan held up by one scanner or by a busy machine
    // (threads that wait for a core) from one held up by its own waits.
    std::printf("%-30s %8.1f MB/s (median %.1f; %.2f s, %.2f s CPU, state 0x%X) %s\n  items: %s\n",
                "whole detailed scan", mb / whole.seconds, median(wholeTimes), whole.seconds, whole.cpu, whole.state,
                ratios(whole.seconds).c_str(), GroupsText(whole).c_str());
    if (threadTimes) {
        std::vector<std::string> names;
        for (const Solo& solo : solos) names.push_back(solo.name);
        PrintThreads(whole, names);
    }
    for (size_t s = 0; s < solos.size(); ++s)
        std::printf("%-30s %8.1f MB/s (median %.1f; %.2f s, %.2f s CPU) %s; %s\n", ("alone: " + solos[s].name).c_str(),
                    mb / alone[s].seconds, median(aloneTimes[s]), alone[s].seconds, alone[s].cpu,
                    ratios(alone[s].seconds).c_str(), GroupsText(alone[s]).c_str());
    auto report = [&](const char* name, double seconds) {
        if (seconds <= 0) {
            std::printf("%-30s failed or missing (%.1f s)\n", name, -seconds);
            return;
        }
        std::printf("%-30s %8.1f MB/s (%.1f s) %.3f x pread\n", name, mb / seconds, seconds,
                    (mb / seconds) / (mb / pread128));
    };
    report("photorec /cmd", photorec);
    report("foremost -q -t all", foremost);
    std::printf("load average at the end %s\n", LoadAverage().c_str());
    std::system(("rm -rf " + run + "/photorec " + run + "/foremost " + path).c_str());
    close(fd);
    io->Release();

    // Memory of the file-type items: every sector starts a small ZIP.
    if (itemsMib != 0) {
        const uint64_t itemsSize = itemsMib << 20;
        std::vector<uint8_t> dense(itemsSize, 0);
        const std::vector<uint8_t> small = Zip(300, 0x33);
        for (uint64_t at = 0; at + 512 <= itemsSize; at += 512) std::memcpy(&dense[at], small.data(), small.size());
        const std::string densePath = run + "/dense.dd";
        WriteImage(densePath, dense);
        dense.clear();
        dense.shrink_to_fit();
        std::system(("cat " + densePath + " > /dev/null").c_str());
        IRIO* denseIo = OpenImage(vfs, densePath);
        IRInterface* object = CreateDriveRecognize(nullptr);
        auto* scanning = static_cast<IRScanning*>(object->QueryInterface(IID_IRScanning));
        auto* items = static_cast<IRScanItems*>(object->QueryInterface(IID_IRScanItems));
        const uint64_t before = ResidentKiB();
        const auto start = Clock::now();
        scanning->ScanObject(denseIo, 0, -1, kScannerKindFileTypes, nullptr, nullptr);
        const double seconds = Seconds(start);
        const uint64_t after = ResidentKiB();
        CScanGroupInt* group = items->FindGroup(kFileTypeGroupId);
        const uint32_t count = group != nullptr ? group->GetCount() : 0;
        std::printf(
            "dense image %llu MiB: %u 'FT'3 items in %.1f s; resident +%.1f MB, %.1f MB per million items "
            "(compact items alone: %.1f MB per million)\n",
            static_cast<unsigned long long>(itemsMib), count, seconds, double(after - before) / 1024.0,
            count != 0 ? double(after - before) / 1024.0 * 1e6 / count : 0.0, 12.0);
        items->Release();
        scanning->Release();
        object->Release();
        denseIo->Release();
        std::remove(densePath.c_str());
    }
    vfs->Release();
    std::system(("rm -rf " + run).c_str());
    return 0;
}
