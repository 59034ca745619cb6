// image_builder_bench: imaging one object into an image file, at level 0,
// level 1, and level 1 enciphered, into one volume and into 64 MiB volumes,
// beside `dd bs=1M` and `gzip -1` of the same source in the same run.
//
//   image_builder_bench [size in MiB (default 1024)] [folder] [variant]
//
// With a variant, only the variants whose name starts with it run (for a
// profile of one of them).
//
// The source is a file in the folder ($TMPDIR or /tmp without one), made
// once: a mix, megabyte by megabyte, of pseudo-random bytes (4 in 10),
// zeros (3 in 10) and repeated text (3 in 10), as a volume with files and
// free space holds. It is read once before the runs so that every run
// reads it from the page cache; outputs are written into the page cache
// too (no fsync, like dd and gzip). Each variant runs three times; the
// best pass is reported in MB/s (10^6 bytes) of source per second.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_file.h"
#include "bench/bench_io.h"
#include "engine/drives/data_copy_async.h"
#include "engine/images/archive_builder.h"
#include "engine/images/framed_image_data_factories.h"
#include "engine/images/gost.h"
#include "engine/images/image_object_copy.h"
#include "engine/images/img_file_sets.h"

namespace {

constexpr int kPasses = 3;

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool MakeMixedFile(const std::string& path, uint64_t size)
{
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    const char text[] = "The quick brown fox jumps over the lazy dog; file record 0000 of the volume.\n";
    return bench::MakeFileOfBlocks(path, size, [&](std::vector<uint8_t>& block, uint64_t n) {
        const uint64_t kind = n % 10;
        if (kind < 4)
            bench::FillRandom(block, seed);
        else if (kind < 7)
            std::fill(block.begin(), block.end(), 0);
        else
            for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(text[(i + n) % (sizeof text - 1)]);
    });
}

void ReadWhole(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY);
    std::vector<uint8_t> block(1 << 20);
    while (fd >= 0 && read(fd, block.data(), block.size()) > 0) {
    }
    if (fd >= 0) close(fd);
}

// The image goes into a folder of its own, emptied before and after.
void RemoveImage(const std::string& path)
{
    const std::string folder = path.substr(0, path.rfind('/'));
    if (std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str()) != 0)
        std::fprintf(stderr, "cannot empty %s\n", folder.c_str());
}

// Bytes of every file in the image's folder.
uint64_t FolderSize(const std::string& path);

// One imaging pass; seconds, or a negative value when it failed.
double ImagePass(const std::string& source, const std::string& target, uint32_t level, bool key, uint64_t split)
{
    RemoveImage(target);
    const auto start = std::chrono::steady_clock::now();
    const std::u16string wide(target.begin(), target.end());
    ArchiveParams params;
    params.splitSize = split;
    ImgStatus status;
    CKSIArchiveBuilderImp* archive = CreateArchiveBuilder(
        &status, nullptr, CreateImgFsMakeFiles(wide.c_str(), ImgFsMakeSettings{}), nullptr, params);
    const uint8_t noKey[40] = {};
    CRFramedImageDataBuilderImp* data = archive ? CreateFramedImageDataBuilder(&status, archive, noKey) : nullptr;
    if (data == nullptr) return -1;
    auto* io = new bench::CPlainFileIo(source, false);
    ImageObjectRequest request;
    request.source = static_cast<IRIO*>(io);
    request.compressionLevel = level;
    request.encipher = key;
    DeriveFrameKey("bench password", 15, request.keyMaterial);
    CKsiImageBuilderProgress progress(nullptr);
    progress.Start(0x42410002, 0);
    ImgStatus detail;
    const bool ok = ImageObjectData(data, request, &progress, &detail, nullptr);
    data->WriteObjectTable(&status);
    delete data;
    static_cast<IRIO*>(io)->Release();
    const double seconds = Seconds(start);
    if (!ok || status.code != 0) {
        std::fprintf(stderr, "imaging failed: %08X %08X\n", progress.GetState(), status.code);
        return -1;
    }
    return seconds;
}

double CommandPass(const std::string& command)
{
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return Seconds(start);
}

uint64_t FileSize(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

uint64_t FolderSize(const std::string& path)
{
    const std::string folder = path.substr(0, path.rfind('/'));
    FILE* pipe = popen(("du -sb '" + folder + "'").c_str(), "r");
    unsigned long long bytes = 0;
    if (pipe != nullptr) {
        if (std::fscanf(pipe, "%llu", &bytes) != 1) bytes = 0;
        pclose(pipe);
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv)
{
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = argc > 2 ? argv[2] : tmp != nullptr ? tmp : "/tmp";
    const uint64_t size = mib << 20;
    const std::string source = folder + "/image_builder_bench.src";
    const std::string target = folder + "/image_builder_bench.d/image.qmi";
    const std::string other = folder + "/image_builder_bench.out";
    if (!MakeMixedFile(source, size)) {
        std::fprintf(stderr, "cannot make %s\n", source.c_str());
        return 1;
    }
    ReadWhole(source);
    std::printf("source %llu MiB (4/10 random, 3/10 zeros, 3/10 text), %u processors\n",
                static_cast<unsigned long long>(mib), std::thread::hardware_concurrency());
    struct Variant {
        const char* name;
        int kind;  // 0 image, 1 dd, 2 gzip
        uint32_t level;
        bool key;
        uint64_t split;
    } variants[] = {
        {"dd bs=1M", 1, 0, false, 0},
        {"gzip -1", 2, 0, false, 0},
        {"level 0, one volume", 0, 0, false, ~0ull},
        {"level 0, 64 MiB volumes", 0, 0, false, 64ull << 20},
        {"level 1, one volume", 0, 1, false, ~0ull},
        {"level 1, 64 MiB volumes", 0, 1, false, 64ull << 20},
        {"level 1 + password, one volume", 0, 1, true, ~0ull},
        {"level 1 + password, 64 MiB volumes", 0, 1, true, 64ull << 20},
    };
    std::printf("| variant | best s | MB/s | output MiB |\n|---|---|---|---|\n");
    const std::string only = argc > 3 ? argv[3] : "";
    for (const Variant& v : variants) {
        if (std::string(v.name).compare(0, only.size(), only) != 0) continue;
        double best = -1;
        uint64_t output = 0;
        for (int pass = 0; pass < kPasses; ++pass) {
            double seconds;
            if (v.kind == 1) {
                seconds = CommandPass("dd if=" + source + " of=" + other + " bs=1M status=none");
                output = FileSize(other);
            } else if (v.kind == 2) {
                seconds = CommandPass("gzip -1 -c " + source + " > " + other);
                output = FileSize(other);
            } else {
                seconds = ImagePass(source, target, v.level, v.key, v.split);
                output = FolderSize(target);
            }
            if (seconds > 0 && (best < 0 || seconds < best)) best = seconds;
        }
        std::remove(other.c_str());
        RemoveImage(target);
        std::printf("| %s | %.2f | %.0f | %.0f%s |\n", v.name, best, best > 0 ? double(size) / best / 1e6 : 0.0,
                    double(output) / (1 << 20), "");
        std::fflush(stdout);
    }
    return 0;
}
