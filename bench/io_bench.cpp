// io_bench: read throughput of the engine's I/O stack against a plain
// pread loop over the same file.
//
//   io_bench [size in MiB (default 1024)] [file]
//
// The engine side: the OS file object, a partition over it, and the drive
// object (CreateDriveWNTForInfos) that opens the file as a disk image. As
// root, where loop devices exist, the file is also attached as a loop
// device and read unbuffered (O_DIRECT) by a plain pread loop and by the
// drive object over the device, its pieces read side by side and, as a
// peer, one after the other; the device is detached at the end.
//
// Without a file, $TMPDIR (or /tmp) holds quillmend-io-bench-<size>.bin,
// made on the first run. The file is read once to warm the page cache (the
// cache cannot be dropped without privileges), then every variant reads the
// whole file five times (QM_BENCH_ROUNDS) in each block size and the best
// pass is reported, with the median of the rounds' ratios to pread.
// The variants take turns within each round, so that a busy machine slows
// them alike and the ratios of one run compare like with like.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_file.h"
#include "bench/bench_io.h"
#include "engine/drives/drive_wnt.h"
#include "engine/io/chunked_file.h"
#include "engine/io/os_file.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/info_accessors.h"
#include "platform/win32/piece_reads.h"

namespace {

// Rounds of each table: QM_BENCH_ROUNDS, else 5.
int Rounds()
{
    const char* text = std::getenv("QM_BENCH_ROUNDS");
    const int n = text != nullptr ? std::atoi(text) : 0;
    return n > 0 ? n : 5;
}
const int kRuns = Rounds();

// Seconds of one pass; false when it read short.
bool Timed(const std::function<uint64_t()>& pass, uint64_t size, double* best)
{
    const auto start = std::chrono::steady_clock::now();
    const uint64_t got = pass();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (got != size) return false;
    if (elapsed < *best) *best = elapsed;
    return true;
}

// A 1 MiB buffer at a 4096-byte boundary: unbuffered reads need one, and
// the drive object hands an aligned buffer to the device without a copy.
struct AlignedBlock {
    std::vector<uint8_t> storage = std::vector<uint8_t>((1 << 20) + 4096);
    uint8_t* data()
    {
        return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(storage.data()) + 4095) & ~uintptr_t(4095));
    }
};

uint64_t ReadIo(IRIO* io, uint64_t size, AlignedBlock& buffer, uint32_t block)
{
    uint64_t total = 0;
    while (total < size) {
        const uint32_t got = io->Read(buffer.data(), int64_t(total), block, nullptr);
        if (got == 0) break;
        total += got;
    }
    return total;
}

uint64_t ReadPlain(int fd, uint64_t size, AlignedBlock& buffer, uint32_t block)
{
    uint64_t total = 0;
    while (total < size) {
        const ssize_t got = pread(fd, buffer.data(), block, off_t(total));
        if (got <= 0) break;
        total += uint64_t(got);
    }
    return total;
}

IRIO* OpenDrive(const std::string& path, IRInfosRW** infos)
{
    *infos = bench::FileInfos(path, 1, 16);
    return CreateDriveWNTForInfos(*infos);
}

std::string RunText(const std::string& command)
{
    std::string text;
    if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        char line[256];
        while (fgets(line, sizeof line, pipe) != nullptr) text += line;
        pclose(pipe);
    }
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

struct Variant {
    const char* name;
    IRIO* io;
    // The drive's pieces read one after the other, as before they were
    // read side by side: the peer that shows what that gains.
    bool oneByOne = false;
};

// One table: a row per block size with the MB/s of the plain loop and of
// each variant and their ratios to the plain loop: the ratio of the best
// passes, and the median of the rounds' own ratios (each round's variant
// pass against the pread pass just before it), which a busy machine moves
// less. The variants take turns within each round. Answers the rows that
// read short.
int BenchTable(int fd, uint64_t size, AlignedBlock& buffer, const std::vector<Variant>& variants,
               const std::vector<uint32_t>& blocks)
{
    std::printf("%-8s %12s", "block", "pread MB/s");
    for (const Variant& v : variants) std::printf(" %12s", v.name);
    for (const Variant& v : variants) std::printf(" %7s/pread", v.name);
    for (const Variant& v : variants) std::printf(" %7s median", v.name);
    std::printf("\n");
    int failures = 0;
    for (const uint32_t block : blocks) {
        double plain = 1e30;
        std::vector<double> best(variants.size(), 1e30);
        std::vector<std::vector<double>> ratios(variants.size());
        bool ok = true;
        for (int run = 0; run < kRuns && ok; ++run) {
            double plainRound = 1e30;
            ok = Timed([&] { return ReadPlain(fd, size, buffer, block); }, size, &plainRound);
            plain = std::min(plain, plainRound);
            for (size_t i = 0; i < variants.size() && ok; ++i) {
                double round = 1e30;
                SetFilePiecesOneByOneForTest(variants[i].oneByOne);
                ok = Timed([&] { return ReadIo(variants[i].io, size, buffer, block); }, size, &round);
                SetFilePiecesOneByOneForTest(false);
                best[i] = std::min(best[i], round);
                ratios[i].push_back(plainRound / round);
            }
        }
        if (!ok) {
            std::printf("%-8u short read\n", block >> 10);
            ++failures;
            continue;
        }
        const double mb = double(size) / 1e6;
        std::printf("%4u KiB %12.0f", block >> 10, mb / plain);
        for (double seconds : best) std::printf(" %12.0f", mb / seconds);
        for (double seconds : best) std::printf(" %12.1f%%", 100.0 * plain / seconds);
        for (std::vector<double>& r : ratios) {
            std::sort(r.begin(), r.end());
            std::printf(" %13.1f%%", 100.0 * r[r.size() / 2]);
        }
        std::printf("\n");
    }
    return failures;
}

// The plain unbuffered loop and the drive object over a loop device of the
// file, 64 KiB and 1 MiB requests.
int BenchLoopDevice(const std::string& path, uint64_t size)
{
    if (geteuid() != 0 || access("/dev/loop-control", F_OK) != 0) {
        std::printf("loop device: skipped (needs root and loop devices)\n");
        return 0;
    }
    const std::string device = RunText("losetup -f --show '" + path + "'");
    if (device.empty()) {
        std::printf("loop device: skipped (losetup failed)\n");
        return 0;
    }
    int failures = 0;
    const int fd = open(device.c_str(), O_RDONLY | O_DIRECT);
    IRInfosRW* infos = nullptr;
    IRIO* drive = OpenDrive(device, &infos);
    if (fd < 0 || drive == nullptr) {
        std::printf("loop device %s: cannot open\n", device.c_str());
        ++failures;
    } else {
        AlignedBlock buffer;
        std::printf("loop device %s, O_DIRECT on both sides, best of %d\n", device.c_str(), kRuns);
        failures +=
            BenchTable(fd, size, buffer, {{"drive", drive, false}, {"1-by-1", drive, true}}, {64u << 10, 1u << 20});
    }
    if (drive != nullptr) drive->Release();
    if (infos != nullptr) infos->Release();
    if (fd >= 0) close(fd);
    RunText("losetup -d '" + device + "'");
    return failures;
}

}  // namespace

int main(int argc, char** argv)
{
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const uint64_t size = (mib == 0 ? 1 : mib) << 20;
    std::string path;
    if (argc > 2) {
        path = argv[2];
    } else {
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/quillmend-io-bench-" +
               std::to_string(size >> 20) + ".bin";
    }
    if (!bench::MakeRandomFile(path, size)) {
        std::fprintf(stderr, "io_bench: cannot make %s\n", path.c_str());
        return 1;
    }

    // The OS file object as the engine opens an image file, and a
    // partition over it.
    IRIO* osFile = bench::OpenOsFile(path);
    IRIO* partition = osFile != nullptr ? CreateChunkedFileRange(osFile, 0, int64_t(size)) : nullptr;
    IRInfosRW* driveInfos = nullptr;
    IRIO* drive = OpenDrive(path, &driveInfos);
    const int fd = open(path.c_str(), O_RDONLY);
    if (osFile == nullptr || partition == nullptr || drive == nullptr || fd < 0) {
        std::fprintf(stderr, "io_bench: cannot open %s\n", path.c_str());
        return 1;
    }

    AlignedBlock buffer;
    ReadPlain(fd, size, buffer, 1 << 20);  // warm the cache

    std::printf("file %s, %llu MiB, best of %d\n", path.c_str(), static_cast<unsigned long long>(size >> 20), kRuns);
    int failures = BenchTable(fd, size, buffer, {{"os file", osFile}, {"partition", partition}, {"drive", drive}},
                              {64u << 10, 128u << 10, 1u << 20});
    close(fd);
    drive->Release();
    driveInfos->Release();
    partition->Release();
    osFile->Release();
    failures += BenchLoopDevice(path, size);
    return failures == 0 ? 0 : 1;
}
