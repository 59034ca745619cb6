// copy_bench: whole-object copy throughput of the two-thread copier
// (StartAsyncCopy with its reader and writer threads) beside
// `dd bs=1M conv=fsync` of the same file in the same run.
//
//   copy_bench [size in MiB (default 1024)] [folder]
//
// The copier runs three times per round over different byte objects: plain
// pread/pwrite objects of this program, which write into the page cache
// like dd (the copier's own cost); the engine's OS file objects; and the
// drive objects the drive array opens image files with. The engine's two
// open files for writing with write-through (O_DSYNC); the copier turns
// that off for its writes and flushes the target once at the end, as dd
// does with conv=fsync.
//
// The source is a file of pseudo-random bytes in the folder ($TMPDIR or
// /tmp without one), made on the first run and read once to warm the page
// cache. Before every pass the target is made afresh as a sparse file of
// the source's size, so every pass allocates the same blocks; every pass
// ends with an fsync of the target (the drive object's Flush, an fsync of
// the file, dd's own) inside its time. The variants take turns for five
// rounds; the best and the median pass of each are reported in MiB/s.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_file.h"
#include "bench/bench_io.h"
#include "engine/drives/data_copy_async.h"
#include "engine/drives/drive_wnt.h"
#include "engine/io/os_file.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"

namespace {

constexpr int kRounds = 5;

bool FreshTarget(const std::string& path, uint64_t size)
{
    unlink(path.c_str());
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    const bool ok = ftruncate(fd, off_t(size)) == 0;
    close(fd);
    return ok;
}

// The file as the drive array opens an image file (the drive object, whose
// writes go through to the disk) or as a plain OS file object.
enum class Kind { Plain, OsFile, Drive };

IRIO* Open(const std::string& path, uint32_t mode, Kind kind, if_ptr<IRInfosRW>* infos)
{
    if (kind == Kind::Plain) {
        auto* file = new bench::CPlainFileIo(path, mode == 3);
        if (!file->IsOpen()) {
            static_cast<IRIO*>(file)->Release();
            return nullptr;
        }
        return file;
    }
    infos->attach(bench::FileInfos(path, mode, 16));
    return kind == Kind::Drive ? CreateDriveWNTForInfos(infos->get()) : CreateOsFileForInfos(infos->get());
}

bool FsyncPath(const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) return false;
    const bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One copier pass; seconds, or a negative value when it failed.
double CopierPass(const std::string& source, const std::string& target, uint64_t size, Kind kind)
{
    const bool drive = kind == Kind::Drive;
    if (!FreshTarget(target, size)) return -1;
    const auto start = std::chrono::steady_clock::now();
    if_ptr<IRInfosRW> sourceInfos;
    if_ptr<IRInfosRW> targetInfos;
    if_ptr<IRIO> in(Open(source, 1, kind, &sourceInfos));
    if_ptr<IRIO> out(Open(target, 3, kind, &targetInfos));
    if (!in || !out) return -1;
    DataCopyContext context;
    CRProgressSimplePart progress;
    progress.Start(0x4241000B, int64_t(size));
    if (PrepareCopySource(&context, in.get(), 0) != 0 || context.AttachImageWriter(out.get()) != 0) return -1;
    const int64_t written = StartAsyncCopy(&context, &progress, 0, 0, INT64_MAX, false);
    bool flushed = false;
    if (drive) {
        if_ptr<IRInterface> extension(out->QueryInterface(IID_IRDriveExtension));
        flushed = extension && static_cast<IRDriveExtension*>(extension.get())->Flush();
    }
    context.Cleanup();
    out.reset();
    in.reset();
    if (!drive) flushed = FsyncPath(target);
    const double elapsed = Seconds(start);
    if (written != int64_t(size) || progress.GetState() != 0x10000 || !flushed) return -1;
    return elapsed;
}

double DdPass(const std::string& source, const std::string& target, uint64_t size)
{
    if (!FreshTarget(target, size)) return -1;
    const std::string command = "dd if=" + source + " of=" + target + " bs=1M conv=fsync,notrunc status=none";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return Seconds(start);
}

bool SameBytes(const std::string& a, const std::string& b)
{
    return std::system(("cmp -s " + a + " " + b).c_str()) == 0;
}

void Report(const char* what, std::vector<double> passes, uint64_t mib)
{
    std::sort(passes.begin(), passes.end());
    std::printf("%-34s best %8.1f MiB/s   median %8.1f MiB/s\n", what, double(mib) / passes.front(),
                double(mib) / passes[passes.size() / 2]);
}

}  // namespace

int main(int argc, char** argv)
{
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    std::string folder = argc > 2 ? argv[2] : "";
    if (folder.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        folder = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    }
    const uint64_t size = mib << 20;
    const std::string source = folder + "/quillmend-copy-bench-" + std::to_string(mib) + ".bin";
    const std::string target = folder + "/quillmend-copy-bench-target.bin";
    if (!bench::MakeRandomFile(source, size)) {
        std::fprintf(stderr, "cannot make %s\n", source.c_str());
        return 1;
    }
    std::system(("cat " + source + " > /dev/null").c_str());
    std::printf("copy of %llu MiB, %s -> %s, %u copy buffers\n", static_cast<unsigned long long>(mib), source.c_str(),
                target.c_str(), GetAsyncCopyBufferCount());
    const struct {
        Kind kind;
        const char* name;
    } variants[] = {{Kind::Plain, "StartAsyncCopy, plain file objects"},
                    {Kind::OsFile, "StartAsyncCopy, OS file objects"},
                    {Kind::Drive, "StartAsyncCopy, drive objects"}};
    std::vector<double> passes[3];
    std::vector<double> dd;
    for (int round = 0; round < kRounds; ++round) {
        std::printf("round %d:", round);
        for (int v = 0; v < 3; ++v) {
            const double t = CopierPass(source, target, size, variants[v].kind);
            if (t < 0 || !SameBytes(source, target)) {
                std::fprintf(stderr, "%s: pass %d failed\n", variants[v].name, round);
                return 1;
            }
            passes[v].push_back(t);
            std::printf(" %.3f s", t);
        }
        const double d = DdPass(source, target, size);
        if (d < 0) {
            std::fprintf(stderr, "dd pass %d failed\n", round);
            return 1;
        }
        dd.push_back(d);
        std::printf(", dd %.3f s\n", d);
    }
    for (int v = 0; v < 3; ++v) Report(variants[v].name, passes[v], mib);
    Report("dd bs=1M conv=fsync", dd, mib);
    std::vector<double> d = dd;
    std::sort(d.begin(), d.end());
    for (int v = 0; v < 3; ++v) {
        std::vector<double> c = passes[v];
        std::sort(c.begin(), c.end());
        std::printf("%s / dd: median %.1f %%, best %.1f %%\n", variants[v].name,
                    100.0 * d[d.size() / 2] / c[c.size() / 2], 100.0 * d.front() / c.front());
    }
    unlink(target.c_str());
    return 0;
}
