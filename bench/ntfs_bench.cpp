// ntfs_bench: the NTFS scanner and the NTFS file objects against plain
// reading.
//
//   ntfs_bench [folder]   (default $TMPDIR or /tmp, + /quillmend-ntfs-bench)
//
// The folder holds the images of make_ntfs_bench_images.sh, made on the
// first run (root and FUSE needed). Scan: ntfs-scan.img (1 GiB, about
// 50,000 files) read in 131072-byte blocks with 8192 bytes of look-ahead by
// a pread loop, once without and once with CRNtfsScanner over every block;
// MB/s and MFT records per second. Read: frag.bin (512 MiB in about 1,000
// fragments) and comp/data.bin (256 MiB compressed) of ntfs-read.img read
// through CRNtfsFile in 1 MiB pieces, beside icat of them to /dev/null.
// Every figure is the best of three passes over a warm page cache.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_io.h"
#include "engine/io/chunked_file.h"
#include "engine/io/file_chunks.h"
#include "engine/ntfs/ntfs_boot_sector.h"
#include "engine/ntfs/ntfs_file.h"
#include "engine/ntfs/ntfs_scanner.h"

namespace {

// Timed passes per figure. The fastest pass counts, so a single pass disturbed by other work on
// the machine does not set the result.
constexpr int kPasses = 3;
// The loop steps by kBlock but reads kBlock + kReserve = 139264 bytes, so the last 8192 bytes of
// one read come again at the start of the next. This lets the scanner see structures that cross a
// block's end.
constexpr uint32_t kBlock = 131072, kReserve = 8192;

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

struct ScanResult {
    // Starts far above any real time, so the first pass always replaces it in main's comparison.
    double seconds = 1e30;
    uint64_t records = 0;
};

// One pass of the block loop: pread into a buffer of block + look-ahead.
ScanResult ScanPass(int fd, uint64_t size, bool scan)
{
    std::vector<uint8_t> buffer(kBlock + kReserve);
    // Made before the clock starts, so its setup is not timed. Null selects the plain pass.
    CRNtfsScanner* scanner = scan ? CreateNtfsScanner(nullptr, nullptr, u"NTFS") : nullptr;
    const double start = Now();
    uint64_t sum = 0;
    for (uint64_t at = 0; at < size; at += kBlock) {
        const ssize_t n = pread(fd, buffer.data(), buffer.size(), off_t(at));
        if (n <= 0) break;
        // A short read happens at the image's end: with 1 GiB, the block at 1073610752 gets 131072
        // bytes and no look-ahead. Zeroing the rest keeps the scanner from finding records left
        // over from the block before.
        if (size_t(n) < buffer.size()) std::fill(buffer.begin() + n, buffer.end(), 0);
        // In the plain pass, at is a multiple of kBlock, so the index is 0 and just the block's
        // first byte is added.
        if (scanner != nullptr)
            scanner->Scan(int64_t(at), buffer.data(), uint32_t(buffer.size()), kReserve);
        else
            sum += buffer[at % kBlock];
    }
    ScanResult r;
    // The clock stops here, so counting the records and destroying the scanner stay out of the
    // scan time.
    r.seconds = Now() - start;
    if (scanner != nullptr) {
        SSENtfsFiles run;
        // Each entry is a run of records lying together: a run of 65536 bytes with 1024-byte
        // records adds 64. The list belongs to the scanner, so it is read before Destroy.
        for (uint32_t i = 0; i < scanner->Files().GetCount(); ++i)
            if (scanner->Files().ItemAt(i, &run)) r.records += run.size / run.recordSize;
        scanner->Destroy();
    }
    // Gives the sum a visible use, so the compiler cannot drop the byte reads of the plain pass.
    if (sum == 1) std::printf(" ");
    return r;
}

// Runs a shell command and returns what it prints to stdout. It reads to the end of the output and
// pclose waits for the command to exit, so timing a call covers the whole command. A failed popen
// gives an empty string, and the exit status is dropped.
std::string Run(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    size_t n;
    while (pipe != nullptr && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    if (pipe != nullptr) pclose(pipe);
    return out;
}

// Prints one table row. MB here means 1000000 bytes: 1073741824 bytes in 0.5 s print as 2147.5.
void Report(const char* what, double bytes, double seconds, const char* extra = "")
{
    std::printf("| %-44s | %9.1f | %s\n", what, bytes / seconds / 1e6, extra);
}

}  // namespace

int main(int argc, char** argv)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder =
        argc > 1 ? argv[1] : std::string(tmp != nullptr ? tmp : "/tmp") + "/quillmend-ntfs-bench";
    const std::string script = std::string(QM_SOURCE_DIR) + "/bench/make_ntfs_bench_images.sh";
    if (std::system((script + " " + folder).c_str()) != 0) {
        std::fprintf(stderr, "ntfs_bench: cannot make the images in %s\n", folder.c_str());
        return 1;
    }
    const std::string scanImage = folder + "/ntfs-scan.img", readImage = folder + "/ntfs-read.img";
    std::printf("| what                                         |      MB/s | notes\n");
    std::printf("|----------------------------------------------|-----------|------\n");

    // ---- Scan ----
    const int fd = open(scanImage.c_str(), O_RDONLY);
    if (fd < 0) return 1;
    // Seeking to the end gives the size. The moved file offset does not matter, because pread
    // takes its own.
    const uint64_t size = uint64_t(lseek(fd, 0, SEEK_END));
    ScanPass(fd, size, false);  // warm the cache
    ScanResult plain, scan;
    // Plain and scanning passes alternate, so a slow change in the machine's load falls on both.
    for (int pass = 0; pass < kPasses; ++pass) {
        const ScanResult p = ScanPass(fd, size, false);
        if (p.seconds < plain.seconds) plain = p;
        const ScanResult s = ScanPass(fd, size, true);
        // The whole result is kept, so the record count comes from the same pass as the time.
        if (s.seconds < scan.seconds) scan = s;
    }
    close(fd);
    char note[128];
    Report("pread loop, 128 KiB + 8 KiB blocks", double(size), plain.seconds);
    // The last figure is the speed relative to the plain loop: 0.25 s plain and 0.5 s with the
    // scanner give 50%.
    std::snprintf(note, sizeof note, "%llu records, %.0f records/s, %.0f%% of pread", (unsigned long long)scan.records,
                  double(scan.records) / scan.seconds, 100.0 * plain.seconds / scan.seconds);
    Report("pread loop + CRNtfsScanner", double(size), scan.seconds, note);

    // ---- Reading files ----
    IRIO* volume = bench::OpenOsFile(readImage);
    if (volume == nullptr) return 1;
    uint8_t boot[512];
    SNtfsParams params;
    // Fills params with the volume's geometry, which every open below needs; without a valid boot
    // sector there is no MFT position to start from.
    if (volume->Read(boot, 0, 512, nullptr) != 512 || !TestNtfsBootSector(boot, 512, &params)) return 1;
    // The MFT is itself a file, described by its own record 0, so it cannot be opened through
    // itself. The first 16 records are therefore read straight from the volume at mftPosition
    // (16384 bytes with 1024-byte records), and record 0 found there opens the complete MFT,
    // fragments included.
    IRIO* head = CreateChunkedFileRange(volume, params.mftPosition, 16 * params.mftRecordSize);
    IRIO* mft = OpenNtfsFile(SNtfsOpenParams{params, volume, head}, 0, -1, nullptr, nullptr, false);
    // Drops this function's reference before the null test, so it is released on both outcomes.
    head->Release();
    if (mft == nullptr) return 1;
    std::vector<uint8_t> piece(1 << 20);
    for (const char* path : {"/frag.bin", "/comp/data.bin"}) {
        const std::string record = Run("ifind -n " + std::string(path) + " " + readImage);
        // atoll stops at the first character that is not a digit, so the newline after ifind's
        // number does no harm.
        const int64_t number = std::atoll(record.c_str());
        double best = 1e30, bestIcat = 1e30;
        int64_t length = 0;
        uint32_t chunks = 0;
        // Runs kPasses + 1 times, here four, because pass 0 is not counted.
        for (int pass = 0; pass <= kPasses; ++pass) {
            double start = Now();
            // The file is opened anew inside the timed part in each pass, as icat also has to find
            // and decode the record each time.
            IRIO* file = OpenNtfsFile(SNtfsOpenParams{params, volume, mft}, number, -1, nullptr, nullptr, false);
            if (file == nullptr) return 1;
            length = file->GetSize();
            // Asks for a full piece even where less is left at the end. The returned counts are
            // not looked at here; the comparison after the passes checks the data.
            for (int64_t at = 0; at < length; at += int64_t(piece.size()))
                file->Read(piece.data(), at, uint32_t(piece.size()), nullptr);
            const double seconds = Now() - start;
            // The chunk list is fetched after the time is taken. If the file does not offer the
            // interface, chunks stays 0.
            auto* list = static_cast<ITChunksAp<CRFileChunk>*>(file->QueryInterface(IID_ChunksFile));
            if (list != nullptr) {
                chunks = list->GetCount();
                list->Release();
            }
            file->Release();
            // This time includes starting the shell and icat, which weighs more the smaller the
            // file is.
            start = Now();
            Run("icat " + readImage + " " + std::to_string(number) + " > /dev/null");
            const double icat = Now() - start;
            if (pass > 0) {  // the first pass warms the cache
                best = seconds < best ? seconds : best;
                bestIcat = icat < bestIcat ? icat : bestIcat;
            }
        }
        // The bytes read must be icat's (checked once, untimed).
        {
            IRIO* file = OpenNtfsFile(SNtfsOpenParams{params, volume, mft}, number, -1, nullptr, nullptr, false);
            FILE* pipe = popen(("icat " + readImage + " " + std::to_string(number)).c_str(), "r");
            std::vector<uint8_t> theirs(piece.size());
            // Either open failing makes same false, which skips the loop and is reported like a
            // difference.
            bool same = file != nullptr && pipe != nullptr;
            for (int64_t at = 0; same && at < length; at += int64_t(piece.size())) {
                const uint32_t n = file->Read(piece.data(), at, uint32_t(piece.size()), nullptr);
                // icat must deliver exactly the n bytes that Read returned, which at the file's
                // end may be fewer than a piece. The n > 0 test makes a failed read count as a
                // difference.
                same = n > 0 && std::fread(theirs.data(), 1, n, pipe) == n &&
                       std::memcmp(piece.data(), theirs.data(), n) == 0;
            }
            if (pipe != nullptr) pclose(pipe);
            if (file != nullptr) file->Release();
            if (!same) {
                std::fprintf(stderr, "ntfs_bench: %s differs from icat\n", path);
                return 1;
            }
        }
        // Above 100% means CRNtfsFile was faster than icat: 0.4 s for icat against 0.2 s gives
        // 200%.
        std::snprintf(note, sizeof note, "%lld MiB, %u chunks, %.0f%% of icat", (long long)(length >> 20), chunks,
                      100.0 * bestIcat / best);
        Report((std::string("CRNtfsFile, 1 MiB pieces: ") + path).c_str(), double(length), best, note);
        Report((std::string("icat > /dev/null: ") + path).c_str(), double(length), bestIcat);
    }
    mft->Release();
    volume->Release();
    return 0;
}
