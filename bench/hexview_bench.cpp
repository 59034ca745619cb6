// The hex viewer's search and page rendering.
//
// (1) Find All of a 16-byte pattern planted 1,000 times in a 2 GiB random
//     file (cache warm) through CStreamSearcher over a CROSFile, forward and
//     backward, beside a plain loop over the same file in the same run
//     (pread blocks of 128 units of 512 bytes, 15 bytes carried across,
//     memmem). MB/s of each, their ratio, and the offsets checked equal.
// (2) 10,000 data-view pages (CDataBuffer, CDataView, 40 rows) at random
//     offsets of a 1 TiB sparse file: pages/s and the bytes read per page
//     from a counting IRIO, beside `xxd -s <offset> -l 640` at 100 of those
//     offsets.
//
// The files are made in $TMPDIR (or /tmp) on the first run and kept:
// quillmend-hexview-bench-2g.bin and quillmend-hexview-bench-1t.bin.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_file.h"
#include "engine/io/abs_file.h"
#include "engine/io/os_file.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/interface_ids.h"
#include "gui/hexview/char_buffer.h"
#include "gui/hexview/data_buffer.h"
#include "gui/hexview/data_file.h"
#include "gui/hexview/data_view.h"
#include "gui/hexview/stream_searcher.h"
#include "testsupport/counted_part.h"

namespace {

// The cast comes before the shift: 2 << 30 is 2^31, one more than a 32-bit int holds, and the 1 <<
// 40 below would be out of range altogether.
constexpr uint64_t kSearchSize = uint64_t(2) << 30;
constexpr uint64_t kSparseSize = uint64_t(1) << 40;
constexpr int kPlanted = 1000;
constexpr size_t kPatternLength = 16;
const uint8_t kPattern[kPatternLength] = {'Q', 'u', 'i', 'l', 'l', 'm',  'e',  'n',
                                          'd', '-', 'h', 'e', 'x', 0xA5, 0x5A, 0x01};

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The plant offsets, every one at least a pattern apart from the next.
std::vector<int64_t> plantOffsets()
{
    // The fixed seed gives the same offsets on every run, so in a kept file the pattern lands on
    // its own earlier copies and no stale ones build up elsewhere.
    std::mt19937_64 random(2026);
    std::vector<int64_t> offsets;
    while (offsets.size() < kPlanted) {
        // The remainder is at most the file size minus 17, so the whole pattern lies inside the
        // file and planting does not lengthen it.
        const int64_t at = static_cast<int64_t>(random() % (kSearchSize - kPatternLength));
        bool apart = true;
        // For o = 100, offsets up to 84 and from 116 on pass, while 85 to 115 are drawn again. An
        // overlap would damage the pattern already planted there.
        for (int64_t o : offsets) apart = apart && (at + 16 <= o || o + 16 <= at);
        if (apart) offsets.push_back(at);
    }
    std::sort(offsets.begin(), offsets.end());
    return offsets;
}

bool makeSearchFile(const std::string& path, const std::vector<int64_t>& offsets)
{
    if (!bench::MakeRandomFile(path, kSearchSize)) return false;
    // No O_TRUNC: the random bytes must stay, and pwrite replaces just 16 of them at each offset.
    const int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) return false;
    for (int64_t at : offsets)
        if (pwrite(fd, kPattern, kPatternLength, at) != static_cast<ssize_t>(kPatternLength)) return false;
    close(fd);
    return true;
}

// The plain loop: blocks of 128 units of 512 bytes, the last 15 bytes of
// each carried in front of the next, memmem over the whole.
std::vector<int64_t> loopSearch(const std::string& path)
{
    const size_t block = 128 * 512;
    std::vector<uint8_t> buffer(block + kPatternLength - 1);
    std::vector<int64_t> found;
    const int fd = open(path.c_str(), O_RDONLY);
    size_t carried = 0;
    int64_t base = 0;  // file offset of buffer[0]
    for (int64_t offset = 0;; offset += static_cast<int64_t>(block)) {
        // The new block goes right behind the carried bytes, so a pattern cut by a block boundary
        // is whole in the buffer. End of file (0) and a read error (-1) both end the loop with the
        // matches found so far.
        const ssize_t got = pread(fd, buffer.data() + carried, block, offset);
        if (got <= 0) break;
        const size_t length = carried + static_cast<size_t>(got);
        const uint8_t* at = buffer.data();
        const uint8_t* end = buffer.data() + length;
        while (const void* hit = memmem(at, static_cast<size_t>(end - at), kPattern, kPatternLength)) {
            const auto* p = static_cast<const uint8_t*>(hit);
            found.push_back(base + (p - buffer.data()));
            at = p + 1;
        }
        // Fifteen bytes are one too few to hold the pattern, so no match is reported twice. The
        // minimum matters when the first read brings fewer than 15 bytes.
        carried = std::min(length, kPatternLength - 1);
        // Source and destination overlap when the buffer holds fewer than 30 bytes, hence memmove:
        // with 20, bytes 5 to 19 move to 0 to 14.
        std::memmove(buffer.data(), end - carried, carried);
        // After the first block base is 0 + 65536 - 15 = 65521. A match at file offset 65530 then
        // starts at buffer[9], and 65521 + 9 gives 65530 again.
        base = offset + got - static_cast<int64_t>(carried);
    }
    close(fd);
    return found;
}

// The first interface is held by an if_ptr for the length of this call. main puts the returned
// IRIO in an if_ptr of its own and treats null as failure.
IRIO* openFile(const std::string& path)
{
    std::u16string name(path.begin(), path.end());
    if_ptr<IRIOSequential> sequential(CreateOsFileByPath(name.c_str(), kAbsOpenRead, nullptr, nullptr));
    if (!sequential) return nullptr;
    return static_cast<IRIO*>(sequential->QueryInterface(IID_IRIO));
}

// Both directions span byte 0 to the last byte, with the two ends swapped for backward. start
// yields the first match; findNextAfter, handed the match pointer of the call before, yields the
// following ones until -1.
std::vector<int64_t> viewerSearch(IRIO* io, bool backward)
{
    auto searcher = CStreamSearcher::create(kPattern, static_cast<int32_t>(kPatternLength), -1);
    std::vector<int64_t> found;
    const int64_t last = static_cast<int64_t>(kSearchSize) - 1;
    const uint8_t* match = nullptr;
    for (int64_t r = searcher->start(io, 512, backward ? last : 0, backward ? 0 : last, true, &match); r != -1;
         r = searcher->findNextAfter(&match))
        found.push_back(r);
    searcher->stop();
    // main compares the vectors element by element with the ascending list of loopSearch, so
    // descending results must be turned round first.
    if (backward) std::reverse(found.begin(), found.end());
    return found;
}

// Counts the bytes read through it.
class CCountingIo final : public testsupport::CountedPart<IRIO, IID_IRIO> {
public:
    explicit CCountingIo(IRIO* inner) : m_inner(inner) {}
    // Counts down without deleting: the object is a local variable of main and must not be freed
    // here.
    void Release() noexcept override { --refs; }
    uint32_t Read(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override
    {
        const uint32_t done = m_inner->Read(buffer, offset, length, status);
        // Adds what the inner Read returned, not the length asked for, so a short read counts just
        // the bytes it gave.
        bytes += done;
        return done;
    }
    uint32_t Write(const void*, int64_t, uint32_t, CRIoStatus*) noexcept override { return 0; }
    uint32_t GetAccessMode() noexcept override { return kIoAccessRead; }
    int64_t GetSize() noexcept override { return m_inner->GetSize(); }
    uint32_t GetUid() noexcept override { return 2; }
    // No mapping is handed out, so a caller cannot reach file bytes through one and bypass the
    // count in Read.
    IRIO* MapRegion(void*, int64_t, int64_t, IoRegionMapping*) noexcept override { return nullptr; }
    int64_t CollectRegions(uint32_t, int64_t, int64_t, CRIoStatus*) noexcept override { return 0; }

    std::atomic<int64_t> bytes{0};

private:
    // Borrowed, not released here; in main the if_ptr that holds it is declared earlier and so
    // outlives the counter.
    IRIO* m_inner;
};

}  // namespace

int main()
{
    const char* tmp = std::getenv("TMPDIR");
    // An unset or relative TMPDIR falls back to /tmp.
    const std::string dir = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";

    // (1) Search.
    const std::string searchPath = dir + "/quillmend-hexview-bench-2g.bin";
    const std::vector<int64_t> planted = plantOffsets();
    if (!makeSearchFile(searchPath, planted)) {
        std::fprintf(stderr, "cannot make %s\n", searchPath.c_str());
        return 1;
    }
    loopSearch(searchPath);  // warms the page cache
    const double mb = static_cast<double>(kSearchSize) / 1e6;
    auto start = std::chrono::steady_clock::now();
    const std::vector<int64_t> loop = loopSearch(searchPath);
    const double loopSeconds = seconds(start);
    if_ptr<IRIO> file(openFile(searchPath));
    if (!file) return 1;
    start = std::chrono::steady_clock::now();
    const std::vector<int64_t> forward = viewerSearch(file.get(), false);
    const double forwardSeconds = seconds(start);
    start = std::chrono::steady_clock::now();
    const std::vector<int64_t> backward = viewerSearch(file.get(), true);
    const double backwardSeconds = seconds(start);
    std::printf("search of a 16-byte pattern in 2 GiB (%zu planted)\n", planted.size());
    std::printf("  %-34s %9.1f MB/s  %zu matches\n", "pread + memmem loop", mb / loopSeconds, loop.size());
    // The ratio is loop time over searcher time, so above 1 the searcher is faster: 1.0 s against
    // 0.8 s prints 1.25.
    std::printf("  %-34s %9.1f MB/s  %zu matches  ratio %.2f  offsets %s\n", "CStreamSearcher forward",
                mb / forwardSeconds, forward.size(), loopSeconds / forwardSeconds,
                forward == loop ? "equal" : "DIFFER");
    std::printf("  %-34s %9.1f MB/s  %zu matches  ratio %.2f  offsets %s\n", "CStreamSearcher backward",
                mb / backwardSeconds, backward.size(), loopSeconds / backwardSeconds,
                backward == loop ? "equal" : "DIFFER");

    // (2) Pages of a 1 TiB sparse file.
    const std::string sparsePath = dir + "/quillmend-hexview-bench-1t.bin";
    {
        const int fd = open(sparsePath.c_str(), O_WRONLY | O_CREAT, 0600);
        // ftruncate sets the size without writing data, which is what leaves the file sparse. On a
        // later run the size is already right and nothing changes.
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(kSparseSize)) != 0) return 1;
        close(fd);
    }
    if_ptr<IRIO> sparse(openFile(sparsePath));
    if (!sparse) return 1;
    CCountingIo counting(sparse.get());
    // Each object takes the address of the one before it, so keep this order: locals are destroyed
    // in reverse, the view first.
    HEXView::screenbuffer::CDataFile data(&counting, nullptr, 0, "sparse", 512, 0);
    HEXView::screenbuffer::CDataBuffer buffer(&data);
    HEXView::screenbuffer::CDataView view(&buffer);
    view.setPageColumns(160);
    view.setPageRows(40);
    HEXView::screenbuffer::CCharBuffer grid;
    std::mt19937_64 random(1);
    std::vector<int64_t> offsets(10000);
    for (auto& o : offsets) o = static_cast<int64_t>(random() % kSparseSize);
    int64_t most = 0;
    start = std::chrono::steady_clock::now();
    for (int64_t offset : offsets) {
        // The difference across goToOffset and render belongs to one page, whichever of the two
        // calls does the reading.
        const int64_t before = counting.bytes;
        view.goToOffset(offset, true);
        view.render(&grid);
        most = std::max<int64_t>(most, counting.bytes - before);
    }
    const double pagesSeconds = seconds(start);
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) {
        // xxd prints 16 bytes a line by default, so 640 bytes make 40 lines, as many as the view
        // has rows. Its time includes starting a shell and the program for each page.
        const std::string command =
            "xxd -s " + std::to_string(offsets[static_cast<size_t>(i)]) + " -l 640 " + sparsePath + " > /dev/null";
        if (std::system(command.c_str()) != 0) return 1;
    }
    const double xxdSeconds = seconds(start);
    std::printf("data-view pages of 40 rows at random offsets of a 1 TiB sparse file\n");
    // The mean divides everything counted since the counter was built, while the maximum covers
    // the page loop alone.
    std::printf("  %-34s %9.0f pages/s  bytes read per page %.0f (at most %lld)\n", "CDataBuffer + CDataView",
                10000 / pagesSeconds, static_cast<double>(counting.bytes) / 10000, static_cast<long long>(most));
    std::printf("  %-34s %9.0f pages/s\n", "xxd -s <offset> -l 640", 100 / xxdSeconds);
    // Exit status 0 means both searcher directions agree with the loop, 2 that one differs, and 1
    // that a step could not be carried out. Speed does not affect it.
    return forward == loop && backward == loop ? 0 : 2;
}
