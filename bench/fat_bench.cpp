// fat_bench: the FAT scanners and the FAT filler against plain readers.
//
//   fat_bench [work folder]
//
// 1. A 1 GiB FAT32 image filled by mtools is scanned by CRFatScannerFat and
//    by CRFatScannerDirAndBootRec in blocks of 131072 bytes with 8192 bytes
//    of look-ahead, each pass reading with pread as it goes, beside a plain
//    pread loop of the same blocks; the best of three passes is reported.
// 2. A 512 MiB file in about 10,000 fragments (mtools fills the holes left
//    between small files) is read through the filler's CreateFileIO beside
//    icat of the same file to /dev/null.
// 3. FollowChain over 1,000,000 single-cluster runs beside a contiguous
//    chain of 1,000,000 clusters.
//
// The image is made on the first run in the work folder ($TMPDIR or /tmp by
// default) as quillmend-fat-bench.img and kept for later runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_io.h"
#include "engine/fat/fat_boot_sector.h"
#include "engine/fat/fat_chain.h"
#include "engine/fat/fat_filler.h"
#include "engine/fat/fat_scanners.h"
#include "engine/fat/fat_sequencer.h"
#include "engine/fat/smart_fat_file.h"
#include "engine/io/irio.h"
#include "engine/io/memory_io.h"
#include "engine/scan/tests/tool_support.h"

namespace {

constexpr uint32_t kBlock = 131072;
constexpr uint32_t kReserve = 8192;
constexpr int kPasses = 3;

double Seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Best(const std::function<void()>& work)
{
    double best = 1e30;
    for (int i = 0; i < kPasses; ++i) {
        const double s = Seconds(work);
        if (s < best) best = s;
    }
    return best;
}

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

// The image: mkfs.fat -F 32 with 4 KiB clusters; 100 folders of 200
// one-cluster files with every second one deleted (10,000 holes), then
// ordinary files that take all free space but 516 MiB, then the 512 MiB
// file: mtools allocates on from its last cluster, so the file takes the
// free tail and then wraps into the holes.
bool MakeImage(const std::string& dir, const std::string& image)
{
    struct stat st {};
    if (stat(image.c_str(), &st) == 0 && st.st_size == (int64_t(1) << 30)) return true;
    const std::string work = dir + "/quillmend-fat-bench-src";
    const std::string path = dir + "/quillmend-fat-bench.sh";
    FILE* script = std::fopen(path.c_str(), "w");
    if (script == nullptr) return false;
    std::fprintf(script,
                 "set -e\nexport MTOOLS_SKIP_CHECK=1\nimg='%s'\nwork='%s'\n"
                 "rm -rf \"$work\" \"$img\"; mkdir -p \"$work/small\"\n"
                 "mkfs.fat -F 32 -s 8 -C \"$img\" 1048576 >/dev/null\n"
                 "for i in $(seq -w 0 199); do head -c 4000 /dev/urandom > \"$work/small/f$i.dat\"; done\n"
                 "for d in $(seq -w 0 99); do\n"
                 "  mmd -i \"$img\" ::/d$d; mcopy -i \"$img\" \"$work\"/small/* ::/d$d/\n"
                 "  mdel -i \"$img\" ::/d$d/f??1.dat ::/d$d/f??3.dat ::/d$d/f??5.dat ::/d$d/f??7.dat ::/d$d/f??9.dat\n"
                 "done\n"
                 "free=$(mdir -i \"$img\" ::/ | grep 'bytes free' | sed 's/bytes free//' | tr -d ' ')\n"
                 "rest=$((free - 536870912 - 4194304)); k=0\n"
                 "while [ $rest -gt 0 ]; do n=$(( rest > 20000000 ? 20000000 : rest )); k=$((k + 1))\n"
                 "  head -c $n /dev/urandom > \"$work/o.bin\"; mcopy -i \"$img\" \"$work/o.bin\" ::/other$k.bin\n"
                 "  rest=$((rest - (n + 4095) / 4096 * 4096)); done\n"
                 "head -c 536870912 /dev/urandom > \"$work/big.bin\"; mcopy -i \"$img\" \"$work/big.bin\" ::/\n"
                 "rm -rf \"$work\"\n",
                 image.c_str(), work.c_str());
    std::fclose(script);
    const bool made = Run("bash '" + path + "'");
    std::remove(path.c_str());
    return made;
}

// Reads the image block by block, handing each block to the scanner.
uint64_t ScanPass(int fd, uint64_t size, CRFatScannerBase* scanner, std::vector<uint8_t>& buffer)
{
    uint64_t done = 0;
    for (uint64_t pos = 0; pos < size; pos += kBlock) {
        const uint64_t left = size - pos;
        const uint32_t length = uint32_t(left < kBlock + kReserve ? left : kBlock + kReserve);
        const ssize_t got = pread(fd, buffer.data(), length, off_t(pos));
        if (got <= 0) break;
        const uint32_t reserve = uint32_t(got) > kBlock ? uint32_t(got) - kBlock : 0;
        if (scanner != nullptr) scanner->Scan(int64_t(pos), buffer.data(), uint32_t(got), reserve);
        done += uint32_t(got) - reserve;
    }
    return done;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = argc > 1 ? argv[1] : (tmp != nullptr ? tmp : "/tmp");
    const std::string image = dir + "/quillmend-fat-bench.img";
    if (!MakeImage(dir, image)) {
        std::fprintf(stderr, "fat_bench: cannot make %s (mkfs.fat and mtools needed)\n", image.c_str());
        return 1;
    }
    const int fd = open(image.c_str(), O_RDONLY);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) return 1;
    const uint64_t size = uint64_t(st.st_size);
    const double mib = double(size) / (1 << 20);
    std::vector<uint8_t> buffer(kBlock + kReserve);
    ScanPass(fd, size, nullptr, buffer);  // warm the page cache

    std::printf("| pass over the 1 GiB FAT32 image | MB/s | share of pread |\n|---|---|---|\n");
    const double plain = Best([&] { ScanPass(fd, size, nullptr, buffer); });
    std::printf("| pread loop, 131072 + 8192 | %.0f | 1 |\n", mib / plain);
    uint32_t fatItems = 0, dirItems = 0, bootItems = 0;
    const double fats = Best([&] {
        CRFatScannerFat scanner(u"FAT");
        ScanPass(fd, size, &scanner, buffer);
        fatItems = scanner.Fats().GetCount();
    });
    std::printf("| CRFatScannerFat | %.0f | 1/%.1f |\n", mib / fats, fats / plain);
    const double dirs = Best([&] {
        CRFatScannerDirAndBootRec scanner(u"FAT");
        ScanPass(fd, size, &scanner, buffer);
        dirItems = scanner.Dirs().GetCount();
        bootItems = scanner.Parts().GetCount();
    });
    std::printf("| CRFatScannerDirAndBootRec | %.0f | 1/%.1f |\n", mib / dirs, dirs / plain);
    std::printf("\nitems: %u FAT pieces, %u directory runs, %u boot records\n\n", fatItems, dirItems, bootItems);

    // The fragmented file.
    IRIO* volume = bench::OpenOsFile(image);
    std::vector<uint8_t> boot(512);
    pread(fd, boot.data(), 512, 0);
    SFatParams p;
    if (volume == nullptr || !ParseFatBootSector(&p, CBufRef(boot.data(), 512), false)) return 1;
    IRIO* fat = CreateFatFile(volume, p);
    std::unique_ptr<CFatFiller> filler(
        CreateFatFiller(volume, p.clusterSize, fat, p.zeroClusterOffset, p.bits, p.fatCount));
    const std::string inode = scan_tests::RunTool("ifind -n /big.bin " + image);
    const std::string meta = scan_tests::RunTool("istat " + image + " " + inode);
    const size_t at = meta.find("Sectors:\n");
    if (filler == nullptr || at == std::string::npos) return 1;
    const int64_t firstSector = std::strtoll(meta.c_str() + at + 9, nullptr, 10);
    const uint32_t first = uint32_t((firstSector * 512 - p.zeroClusterOffset) / p.clusterSize);
    const int64_t bigSize = int64_t(1) << 29;
    SFatChain chain;
    CFatClusterSet seen;
    {
        std::unique_ptr<CFatSequencer> sequencer(CreateFatSequencer(fat, p.bits));
        FollowChain(sequencer.get(), first, &chain, &seen);
    }
    std::vector<uint8_t> chunk(1 << 20);
    const double ours = Best([&] {
        IRIO* file = filler->CreateFileIO(first, bigSize, false, nullptr);
        CRIoStatus status;
        for (int64_t pos = 0; file != nullptr && pos < bigSize; pos += int64_t(chunk.size()))
            file->Read(chunk.data(), pos, uint32_t(chunk.size()), &status);
        if (file != nullptr) file->Release();
    });
    const double icat = Best([&] { Run("icat " + image + " " + inode.substr(0, inode.find('\n')) + " > /dev/null"); });
    std::printf("| 512 MiB file in %u fragments | MB/s |\n|---|---|\n", chain.runs.Count());
    std::printf("| CreateFileIO + Read (1 MiB reads) | %.0f |\n| icat > /dev/null | %.0f |\n\n", 512 / ours,
                512 / icat);

    // FollowChain: a million single-cluster runs beside one contiguous run.
    const uint32_t n = 1000000;
    std::vector<uint8_t> table(size_t(2 * n + 8) * 4, 0);
    auto put = [&](uint32_t k, uint32_t v) { std::memcpy(&table[4 * size_t(k)], &v, 4); };
    for (uint32_t i = 0; i < n; ++i) put(2 + 2 * i, i + 1 < n ? 2 + 2 * (i + 1) : 0x0FFFFFFF);
    IRIO* scattered = CreateMemRefIo(CBufRef(table.data(), uint32_t(table.size())), false);
    std::vector<uint8_t> table2(size_t(n + 8) * 4, 0);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t v = i + 1 < n ? 2 + i + 1 : 0x0FFFFFFF;
        std::memcpy(&table2[4 * size_t(2 + i)], &v, 4);
    }
    IRIO* contiguous = CreateMemRefIo(CBufRef(table2.data(), uint32_t(table2.size())), false);
    std::unique_ptr<CFatSequencer> s1(CreateFatSequencer(scattered, 32));
    std::unique_ptr<CFatSequencer> s2(CreateFatSequencer(contiguous, 32));
    uint64_t total1 = 0, total2 = 0;
    const double t1 = Best([&] { total1 = FollowChain(s1.get(), 2, &chain, &seen); });
    const double t2 = Best([&] { total2 = FollowChain(s2.get(), 2, &chain, &seen); });
    std::printf("| FollowChain of 1,000,000 clusters | ms |\n|---|---|\n");
    std::printf("| 1,000,000 single-cluster runs (%llu) | %.1f |\n| one contiguous run (%llu) | %.1f |\n",
                (unsigned long long)total1, t1 * 1000, (unsigned long long)total2, t2 * 1000);
    scattered->Release();
    contiguous->Release();
    filler.reset();
    fat->Release();
    volume->Release();
    close(fd);
    return 0;
}
