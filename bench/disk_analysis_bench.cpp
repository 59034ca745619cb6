// disk_analysis_bench: ScanAll + Analyse(0) of the NTFS and FAT scanners and
// analyzers over the three-file-system test disk with its partition table
// and main boot sectors zeroed, beside testdisk's partition search in batch
// mode over the same image.
//
//   disk_analysis_bench [image]   (default: made by
//                                  testdata/disk/make_three_fs_disk.sh)
//
// Each side runs three times; the best time counts (the machine may be
// shared). Printed: both times, their ratio and the partitions each found
// (start and size in sectors, type).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/drives/drive_array.h"
#include "engine/drives/drive_relations.h"
#include "engine/fat/tests/fat_test_plugins.h"
#include "engine/fat/tests/testdisk_search.h"
#include "engine/io/memory_io.h"
#include "engine/ntfs/tests/ntfs_test_plugins.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/scan/drive_recognize.h"
#include "engine/scan/scan_interfaces.h"
#include "engine/scan/tests/drive_host.h"
#include "engine/scan/tests/tool_support.h"

namespace {

// Loads a disk image into memory, wipes its first sector and the start sectors its table names,
// and times two searches that must find the partitions again. One search works on the buffer
// itself through a drive array, the other on a temporary file holding the same bytes. The scan and
// analysis handlers have to be in the global databases before the first round. Each pass refills
// its result list, so the lists printed at the end come from the last round, while the times are
// the best of all rounds.
constexpr int64_t kSector = 512;

struct SFound {
    int64_t start;  // sectors
    int64_t size;
    std::string type;
};

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// One scan and analysis of the bytes on a fresh drive array; the time and
// the recognised partitions.
double ScanAndAnalyse(std::vector<uint8_t>& bytes, std::vector<SFound>& found)
{
    // A new array for each call keeps partitions recognised in an earlier round out of this
    // result.
    if_ptr<IRDriveArray> array(CreateDriveArray());
    if_ptr<IRInfosRW> computer(CreateObjInfos(8, 0, u"Computer"));
    array->SetDrive(computer.get(), -1, nullptr);
    if_ptr<IRInfosRW> infos(CreateObjInfos(16, 0, u"Disk"));
    const uint32_t computers[1] = {0};
    // The list holds one 4-byte index, 0, which refers to the computer entry put into the array
    // before the disk.
    infos->SetInfo(DI_COMPUTERS, CBufRef(const_cast<uint32_t*>(computers), 4), 0, 0);
    const uint64_t size = bytes.size();
    SetInfoQword(infos.get(), DI_SIZE, &size);
    const int32_t disk = array->SetDrive(infos.get(), -1, nullptr);
    if_ptr<IRIO> io(CreateMemRefIo(CBufRef(bytes.data(), uint32_t(bytes.size())), false));
    if_ptr<IRInterface> object(CreateDriveRecognize(nullptr));
    auto* recognizer = static_cast<CRDriveRecognize*>(static_cast<IRObj*>(object.get()));
    auto* host = new analysis_tests::CDriveHost(array.get(), disk, io.get());
    static_cast<IRObj*>(object.get())->SetRedirect(host, 0, kRedirectLocalThenForward);

    // The clock starts after the setup and stops before the results are read, so only scan and
    // analysis count. Analyse is skipped when ScanAll fails.
    const auto start = std::chrono::steady_clock::now();
    const bool done = static_cast<IRScanning*>(recognizer)->ScanAll() && recognizer->Analyse(0);
    const double seconds = Seconds(start);

    found.clear();
    if_ptr<IRInfos> diskInfos(static_cast<IRInfos*>(array->GetObject(nullptr, disk, IID_IRInfos)));
    CADynArray<uint32_t> children;
    ReadInfoIndexList(diskInfos.get(), DI_CHILDREN, children);
    for (uint32_t child : children) {
        if_ptr<IRInfos> part(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(child), IID_IRInfos)));
        // A size of 0xFFFFFFFF is taken to mean that the entry is absent, so children without a
        // DI_REC_PART_UID are passed over.
        if (!part || part->GetInfoSize(DI_REC_PART_UID) == 0xFFFFFFFF) continue;
        uint64_t offset = 0;
        uint64_t length = 0;
        uint32_t type = 0;
        QueryInfoQword(part.get(), DI_PART_PAR_OFS, offset);
        QueryInfoQword(part.get(), DI_PART_SIZE, length);
        QueryInfoDword(part.get(), DI_FS_TYPE, type);
        char name[16];
        std::snprintf(name, sizeof name, "0x%x", type);
        // Offsets and lengths come in bytes: an offset of 1048576 becomes sector 2048.
        found.push_back(SFound{int64_t(offset) / kSector, int64_t(length) / kSector, name});
    }
    // The redirect is taken off before the host is released, while the array and the memory object
    // it was given still exist.
    static_cast<IRObj*>(object.get())->SetRedirect(nullptr, -1, kRedirectLocalThenForward);
    host->Release();
    return done ? seconds : -1;
}

// testdisk's partition search over the image (its log in folder); the
// time and the partitions it found.
double TimeTestdisk(const std::string& image, const std::string& folder, std::vector<SFound>& found)
{
    const auto start = std::chrono::steady_clock::now();
    const std::vector<fat_tests::ToolFind> tool = fat_tests::TestdiskSearch(image, folder);
    const double seconds = Seconds(start);
    found.clear();
    for (const fat_tests::ToolFind& t : tool) found.push_back(SFound{t.start / kSector, t.size / kSector, t.type});
    // An empty result counts as a failed pass, so its time cannot become the best.
    return tool.empty() ? -1 : seconds;
}

void PrintFound(const char* who, const std::vector<SFound>& found)
{
    std::printf("%s found %zu:\n", who, found.size());
    std::vector<SFound> sorted = found;
    std::sort(sorted.begin(), sorted.end(), [](const SFound& a, const SFound& b) { return a.start < b.start; });
    for (const SFound& f : sorted)
        std::printf("  start %10lld  sectors %10lld  %s\n", (long long)f.start, (long long)f.size, f.type.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char folderTemplate[] = "/tmp/disk_analysis_bench.XXXXXX";
    const char* folderName = mkdtemp(folderTemplate);
    if (folderName == nullptr) return 1;
    const std::string folder = folderName;
    std::string image = argc > 1 ? argv[1] : folder + "/disk.img";
    if (argc <= 1)
        scan_tests::RunTool("bash " QM_SOURCE_DIR "/testdata/disk/make_three_fs_disk.sh " + image + " >/dev/null 2>&1");
    std::ifstream in(image, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration. A file that
    // cannot be opened gives an empty vector, which the size check below catches.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 2 * size_t(kSector)) {
        std::fprintf(stderr, "no image at %s\n", image.c_str());
        return 1;
    }
    // The MBR's partitions' first sectors, then the table and those sectors
    // zeroed.
    std::vector<int64_t> starts;
    for (int e = 0; e < 4; ++e) {
        // The table's four 16-byte entries start at 0x1BE. Byte 4 is the type and bytes 8 to 11
        // the start sector, low byte first: 00 08 00 00 gives 8 << 8 = 2048.
        const uint8_t* entry = bytes.data() + 0x1BE + 16 * e;
        const int64_t lba =
            int64_t(entry[8]) | int64_t(entry[9]) << 8 | int64_t(entry[10]) << 16 | int64_t(entry[11]) << 24;
        // The bound keeps the later memset inside the buffer: with 2048 sectors, 2047 is the last
        // start accepted.
        if (entry[4] != 0 && lba != 0 && (lba + 1) * kSector <= int64_t(bytes.size())) starts.push_back(lba);
    }
    // This erases the table, so the starts must have been collected already.
    std::memset(bytes.data(), 0, kSector);
    for (int64_t lba : starts) std::memset(bytes.data() + lba * kSector, 0, kSector);
    const std::string wiped = folder + "/wiped.img";
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // testdisk reads it.
    std::ofstream(wiped, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    // The databases are given the addresses of these objects, so they must live through all
    // rounds.
    fat_tests::CFatScanHandler fatScan;
    fat_tests::CFatAnalyzeHandler fatAnalyze;
    ntfs_tests::CNtfsScanHandler ntfsScan;
    ntfs_tests::CNtfsAnalyzeHandler ntfsAnalyze;
    GetScanHandlerDatabase().Add(&fatScan, 0);
    GetScanHandlerDatabase().Add(&ntfsScan, 0);
    GetAnalyzeHandlerDatabase().Add(&fatAnalyze, 0);
    GetAnalyzeHandlerDatabase().Add(&ntfsAnalyze, 0);

    std::vector<SFound> ours;
    std::vector<SFound> theirs;
    double ourBest = -1;
    double theirBest = -1;
    for (int round = 0; round < 3; ++round) {
        const double a = ScanAndAnalyse(bytes, ours);
        // A negative time never replaces the best: passes of 2.0, -1 and 1.5 give 1.5.
        if (a >= 0 && (ourBest < 0 || a < ourBest)) ourBest = a;
        const double b = TimeTestdisk(wiped, folder, theirs);
        if (b >= 0 && (theirBest < 0 || b < theirBest)) theirBest = b;
    }
    std::printf("image %s: %zu MiB, %zu partitions zeroed with the table\n", image.c_str(), bytes.size() >> 20,
                starts.size());
    std::printf("%-28s %10s\n", "", "best s");
    std::printf("%-28s %10.3f\n", "ScanAll + Analyse(0)", ourBest);
    std::printf("%-28s %10.3f\n", "testdisk analyze,search", theirBest);
    // Below 1 the engine was faster: 1.5 s against 3.0 s prints 0.50.
    if (ourBest > 0 && theirBest > 0) std::printf("%-28s %10.2f\n", "ratio (ours / testdisk)", ourBest / theirBest);
    PrintFound("ScanAll + Analyse(0)", ours);
    PrintFound("testdisk", theirs);
    scan_tests::RunTool("rm -rf " + folder);
    return 0;
}
