// scan_throughput: a detailed scan of a disk image beside a plain read loop
// and two carvers on the same image in the same run.
//
//   scan_throughput [size in MiB (default 1024)] [items image MiB (default 512)]
//
// The image is random filler with files of common types (ZIP, BMP, PDF,
// WAV, OLE, GIF, runs of zeros and text) at 512-aligned offsets, written to
// $TMPDIR (or /tmp) and read once so that every reader finds it in the page
// cache. The scan is ScanObject over the file with the kind mask 0xFFFFFFFF
// (every registered scanner) and with masks 1, 2 and 4 alone; beside it: a
// pread loop of 128 KiB, photorec in batch mode over the whole image and
// foremost -q -t all. Last, the resident memory one million file-type items
// take: an image where every sector starts a small ZIP file is scanned and
// the growth of VmRSS is reported.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_scan.h"
#include "engine/filetypes/builtin_file_types.h"
#include "engine/filetypes/file_type_registry.h"
#include "engine/io/irio.h"
#include "engine/io/vfs.h"
#include "engine/io/vfs_over_abs_lib.h"
#include "engine/objects/handler_registry.h"
#include "engine/scan/drive_scanner.h"
#include "engine/scan/file_type_array.h"
#include "engine/scan/scan_library.h"
#include "engine/scan/subj_database.h"
#include "engine/scan/tests/sample_files.h"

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

std::vector<uint8_t> Text(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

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
    std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF,
                              ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';'};
    return g;
}

bool WriteImage(const std::string& path, const std::vector<uint8_t>& image)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    return bool(out);
}

uint64_t ResidentKiB()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtoull(line.c_str() + 6, nullptr, 10);
    return 0;
}

struct ScanResult {
    double seconds;
    uint32_t state;
    uint32_t items;
};

ScanResult Scan(IRIO* io, uint32_t mask)
{
    IRInterface* object = CreateDriveRecognize(nullptr);
    auto* scanning = static_cast<IRScanning*>(object->QueryInterface(IID_IRScanning));
    auto* progress = static_cast<IRProgressSimple*>(object->QueryInterface(IID_IRProgressScan));
    auto* items = static_cast<IRScanItems*>(object->QueryInterface(IID_IRScanItems));
    const auto start = Clock::now();
    scanning->ScanObject(io, 0, -1, mask, nullptr, nullptr);
    ScanResult result{Seconds(start), progress->GetState(), 0};
    for (uint32_t g = 0; g < items->GetGroupCount(); ++g)
        if (items->GetGroup(g)->GetId() != 0x46540002)
            result.items += items->GetGroup(g)->GetCount();
    items->Release();
    progress->Release();
    scanning->Release();
    object->Release();
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const uint64_t itemsMib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 512;
    const uint64_t size = mib << 20;

    // What the programs register: the scan library's steps run by the
    // engine start-up's registrations (NTFS and FAT join with theirs).
    RegisterScanLibrary();
    RegisterFsHandlers();
    RegisterScanHandlers();
    RegisterFileTypeGroups();
    RegisterBuiltinFileTypes();
    uint32_t scanners = 0;
    for (uint32_t h = 0; h < GetScanHandlerDatabase().GetCount(); ++h)
        scanners += GetScanHandlerDatabase().Get(h)->GetScannerCount();

    const std::vector<std::vector<uint8_t>> samples = {
        Zip(200000, 0x41), Bmp(300, 200), Wav(50000), Ole(), Gif(),
        Text("%PDF-1.4\n1 0 obj <</Type/Catalog/Pages 2 0 R>> endobj\ntrailer <</Root 1 0 R>>\n%%EOF\n"),
        Zip(3000, 0x20),
    };
    std::vector<uint8_t> image(size);
    std::mt19937_64 random(2026);
    for (uint64_t i = 0; i + 8 <= size; i += 8) {
        const uint64_t v = random();
        std::memcpy(&image[i], &v, 8);
    }
    const std::string text = "Plain text lines for the scanner to pass over, the quick brown fox.\r\n";
    uint64_t planted = 0;
    for (uint64_t at = 8192, n = 0; at + (1 << 20) < size; at += 262144 + 512 * (random() % 256), ++n) {
        at &= ~uint64_t(511);
        const uint32_t kind = uint32_t(n % (samples.size() + 2));
        if (kind < samples.size()) {
            std::memset(&image[at - 8], 0, 8);
            std::memcpy(&image[at], samples[kind].data(), samples[kind].size());
            ++planted;
        } else if (kind == samples.size()) {
            std::memset(&image[at], 0, 64 * 1024);
        } else {
            for (uint64_t k = 0; k + text.size() < 32 * 1024; k += text.size()) std::memcpy(&image[at + k], text.data(), text.size());
        }
    }

    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = std::string(tmp != nullptr ? tmp : "/tmp") + "/quillmend-scan-bench";
    std::system(("rm -rf " + dir + " && mkdir -p " + dir).c_str());
    const std::string path = dir + "/image.dd";
    if (!WriteImage(path, image)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 2;
    }
    image.clear();
    image.shrink_to_fit();
    std::system(("cat " + path + " > /dev/null").c_str());

    IRVfs* vfs = CreateLocalVfs();
    IRIO* io = vfs != nullptr ? OpenImage(vfs, path) : nullptr;
    if (io == nullptr) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return 2;
    }
    std::printf("image: %llu MiB, %llu files planted; %u registered file types, %u sector scanners\n",
                static_cast<unsigned long long>(mib), static_cast<unsigned long long>(planted),
                GetFileTypeIndexCount(), scanners);
    const double mb = double(size) / 1e6;

    // A plain pread loop: what the disk side costs without scanning.
    {
        const int fd = open(path.c_str(), O_RDONLY);
        std::vector<uint8_t> buffer(131072);
        double best = 1e30;
        for (int run = 0; run < 3; ++run) {
            const auto start = Clock::now();
            for (uint64_t at = 0; at < size; at += buffer.size())
                if (pread(fd, buffer.data(), buffer.size(), off_t(at)) <= 0)
                    break;
            best = std::min(best, Seconds(start));
        }
        close(fd);
        std::printf("%-28s %8.1f MB/s\n", "pread 128 KiB", mb / best);
    }
    double all = 0;
    for (const uint32_t mask : {0xFFFFFFFFu, 1u, 2u, 4u}) {
        ScanResult best{1e30, 0, 0};
        for (int run = 0; run < 2; ++run) {
            const ScanResult result = Scan(io, mask);
            if (result.seconds < best.seconds)
                best = result;
        }
        char label[64];
        std::snprintf(label, sizeof label, "ScanObject mask 0x%X", mask);
        std::printf("%-28s %8.1f MB/s (%.2f s, state 0x%X, %u items)\n", label, mb / best.seconds, best.seconds,
                    best.state, best.items);
        if (mask == 0xFFFFFFFFu)
            all = mb / best.seconds;
    }
    const double photorec = TimeCommand("mkdir -p " + dir + "/photorec && cd " + dir + "/photorec && photorec /log /d " +
                                        dir + "/photorec/out /cmd " + path +
                                        " partition_none,fileopt,everything,enable,search");
    const double foremost = TimeCommand("foremost -q -t all -i " + path + " -o " + dir + "/foremost");
    auto report = [&](const char* name, double seconds) {
        if (seconds <= 0) {
            std::printf("%-28s failed or missing (%.1f s)\n", name, -seconds);
            return;
        }
        std::printf("%-28s %8.1f MB/s (%.1f s); scan (mask 0xFFFFFFFF) / %s = %.2fx\n", name, mb / seconds, seconds,
                    name, all / (mb / seconds));
    };
    report("photorec /cmd", photorec);
    report("foremost -q -t all", foremost);
    std::system(("rm -rf " + dir + "/photorec " + dir + "/foremost " + path).c_str());
    io->Release();

    // Memory of the file-type items: every sector starts a small ZIP.
    if (itemsMib != 0) {
        const uint64_t itemsSize = itemsMib << 20;
        std::vector<uint8_t> dense(itemsSize, 0);
        const std::vector<uint8_t> small = Zip(300, 0x33);
        for (uint64_t at = 0; at + 512 <= itemsSize; at += 512) std::memcpy(&dense[at], small.data(), small.size());
        const std::string densePath = dir + "/dense.dd";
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
        std::printf("dense image %llu MiB: %u 'FT'3 items in %.1f s; resident +%.1f MB, %.1f MB per million items "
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
    std::system(("rm -rf " + dir).c_str());
    return 0;
}
