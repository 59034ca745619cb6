// analysis_bench: Analyse(0) over a synthetic scan beside one plain pass
// over the same items.
//
//   analysis_bench [millions ...]   (default: 1 4 16)
//
// For each size the groups of a recognising scanner are filled with the
// items a scan of a FAT32 and an NTFS volume leaves ('FA' directory
// clusters and FAT pieces, 'NT' MFT runs with their directories' index
// allocations and the index blocks of those directories) plus noise
// directory clusters at random places; then Analyse(0) runs with the FAT
// and NTFS analyzers. Printed per size: the items, the best of three plain
// passes that read every item's position, the analysis time (wall and the
// CPU time of all threads), its ratio to the plain pass, the candidates
// published, the peak resident memory the analysis added beside the memory
// the items took, and a digest of the results (candidates and relations) to
// compare builds by.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sys/resource.h>
#include <string>
#include <vector>

#include "engine/fat/fat_analyzer.h"
#include "engine/fat/fat_scan_items.h"
#include "engine/fat/fat_scanners.h"
#include "engine/ntfs/ntfs_analyzer.h"
#include "engine/ntfs/ntfs_scan_items.h"
#include "engine/ntfs/ntfs_scanner.h"
#include "engine/objects/if_ptr.h"
#include "engine/scan/drive_recognize.h"
#include "engine/scan/file_part_relations.h"
#include "engine/scan/subj_database.h"
#include "fuzz/analysis_plugins.h"

namespace {

using analysis_plugins::CAnalyzePlugins;
using analysis_plugins::CScanPlugins;

long PeakKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

long RssKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The process's CPU seconds (all threads, user and system).
double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Fills the groups with about `total` items.
void Fill(CRDriveRecognize& scanner, uint64_t total)
{
    auto* dirs = static_cast<CSGFatDirs*>(scanner.FindGroup(kFatDirsGroupId));
    auto* fats = static_cast<CSGFatFats*>(scanner.FindGroup(kFatFatsGroupId));
    auto* runs = static_cast<CSGNtfsFiles*>(scanner.FindGroup(kNtfsFilesGroupId));
    auto* blocks = static_cast<CSGNtfsDiskIdxAllocs*>(scanner.FindGroup(kNtfsIdxAllocsGroupId));
    std::mt19937_64 random(7);
    // FAT32 at 1 MiB, 4 KiB clusters, FAT of 64 MiB in two copies.
    const int64_t fatStart = 1 << 20;
    const int64_t fatSize = 64 << 20;
    const int64_t zero = fatStart + 2 * fatSize - 2 * 4096;
    const uint64_t fatDirs = total * 4 / 10;
    const uint64_t noise = total / 10;
    const uint64_t ntfsBlocks = total * 4 / 10;
    const int64_t ntfsStart = zero + int64_t(fatDirs + 16) * 4096 + (1 << 30);
    struct Item {
        int64_t position;
        int kind;  // 0 FAT dir, 1 noise dir
        uint32_t self;
    };
    std::vector<Item> items;
    items.reserve(fatDirs + noise);
    for (uint64_t i = 0; i < fatDirs; ++i) items.push_back({zero + int64_t(i + 3) * 4096, 0, uint32_t(i + 3)});
    for (uint64_t i = 0; i < noise; ++i)
        items.push_back({int64_t(random() % uint64_t(ntfsStart)) & ~int64_t(511), 1, uint32_t(random() % 1000000 + 1)});
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.position < b.position; });
    {
        ScopedSpinLock lock(dirs->WritersLock());
        for (const Item& it : items) {
            CSEFatDir dir{};
            dir.position = it.position;
            dir.bits = 32;
            dir.size = 512;
            dir.selfCluster = it.self;
            dir.parentCluster = 2;
            dir.maxCluster = it.self + 10;
            dirs->AppendItem(dir);
        }
    }
    {
        ScopedSpinLock lock(fats->WritersLock());
        for (int copy = 0; copy < 2; ++copy)
            for (int64_t at = 0; at < fatSize; at += 0x10000) {
                SSEFatFat piece{fatStart + copy * fatSize + at, 0x10000, 32, uint32_t(at / 4), 0x4000, 128, 0};
                fats->AppendItem(piece);
            }
    }
    // NTFS with 4 KiB clusters: runs of 1024 records, every fourth a
    // directory whose first index block is found.
    const uint64_t recordsTotal = ntfsBlocks * 4;
    std::vector<CSENtfsDiskIdxAlloc> found;
    found.reserve(ntfsBlocks);
    {
        ScopedSpinLock lock(runs->WritersLock());
        int64_t lcn = 0x10000;
        for (uint64_t first = 0; first < recordsTotal; first += 1024) {
            SSENtfsFiles run{};
            run.position = ntfsStart + 0x4000 * 4096 + int64_t(first) * 1024;
            run.size = 1024 * 1024;
            run.recordSize = 1024;
            run.firstNumber = int64_t(first);
            run.indexAllocs = new CADynArray<SNtfsIdxAllocEntry>;
            for (uint32_t r = 0; r < 1024; r += 4) {
                run.indexAllocs->Append(SNtfsIdxAllocEntry{r, 0, lcn});
                found.push_back(CSENtfsDiskIdxAlloc{ntfsStart + lcn * 4096, 0, int64_t(first + r), 4096, 0});
                lcn += 3;
            }
            run.largestCluster = lcn;
            runs->AppendItem(run);
        }
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.position < b.position; });
    {
        ScopedSpinLock lock(blocks->WritersLock());
        for (const CSENtfsDiskIdxAlloc& block : found) blocks->AppendItem(block);
    }
}

// A digest of the analysis' results: every candidate's fields and label,
// and the relation of every item of the FAT and NTFS groups, to check that a
// change to the analyzers keeps their results. Ids are drawn by analyzers
// running side by side, so a relation counts as the candidate it names
// (analyzer and index), or as a dropped candidate.
uint64_t Digest(CRDriveRecognize& scanner)
{
    uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    std::vector<std::pair<uint32_t, uint64_t>> ordinals;  // id, analyzer << 32 | index
    for (uint32_t a = 0; a < scanner.AnalyzerCount(); ++a) {
        CRecPart part;
        for (uint32_t i = 0; scanner.Analyzer(a)->GetCandidate(i, part); ++i) {
            for (uint64_t v :
                 {uint64_t(part.start), uint64_t(part.extent), uint64_t(part.sizeEstimate), uint64_t(part.bootEvidence),
                  uint64_t(part.dirEvidence), uint64_t(part.type), uint64_t(part.match)})
                mix(v);
            for (const char16_t* c = part.label; *c != 0; ++c) mix(*c);
            ordinals.emplace_back(part.id, uint64_t(a) << 32 | i);
        }
    }
    std::sort(ordinals.begin(), ordinals.end());
    auto* relations = static_cast<CScanGroupFilePartRel*>(scanner.FindGroup(kFilePartRelationsGroupId));
    if (relations != nullptr)
        for (uint32_t id : {kFatDirsGroupId, kNtfsFilesGroupId, kNtfsIdxAllocsGroupId}) {
            CScanGroupInt* group = scanner.FindGroup(id);
            for (uint32_t i = 0; group != nullptr && i < group->GetCount(); ++i) {
                const int32_t r = relations->GetItemRelation(id, i);
                if (r < 0) {
                    mix(uint64_t(int64_t(r)));
                    continue;
                }
                const auto at =
                    std::lower_bound(ordinals.begin(), ordinals.end(), std::make_pair(uint32_t(r), uint64_t(0)));
                mix(at != ordinals.end() && at->first == uint32_t(r) ? at->second : UINT64_MAX);
            }
        }
    return h;
}

}  // namespace

int main(int argc, char** argv)
{
    CScanPlugins scan;
    CAnalyzePlugins ntfs(true);
    CAnalyzePlugins fat(false);
    GetScanHandlerDatabase().Add(&scan, 0);
    GetAnalyzeHandlerDatabase().Add(&ntfs, 0);
    GetAnalyzeHandlerDatabase().Add(&fat, 1);
    std::vector<double> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::strtod(argv[i], nullptr));
    if (sizes.empty()) sizes = {1, 4, 16};
    std::printf("%10s %10s %10s %10s %10s %8s %11s %12s %12s %17s\n", "items", "plain s", "analyse s", "cpu s", "ratio",
                "found", "groups", "items KiB", "added KiB", "digest");
    for (double millions : sizes) {
        if_ptr<IRInterface> object(CreateDriveRecognize(nullptr));
        auto* scanner = static_cast<CRDriveRecognize*>(static_cast<IRObj*>(object.get()));
        const long before = RssKiB();
        Fill(*scanner, uint64_t(millions * 1000000));
        const long itemsKiB = RssKiB() - before;
        uint64_t count = 0;
        int64_t sum = 0;
        // The best of three plain passes (the machine may be shared).
        double plain = 0;
        for (int pass = 0; pass < 3; ++pass) {
            count = 0;
            const auto plainStart = std::chrono::steady_clock::now();
            for (uint32_t g = 0; g < scanner->GetGroupCount(); ++g) {
                CScanGroupInt* group = scanner->GetGroup(g);
                for (uint32_t i = 0; i < group->GetCount(); ++i) sum += group->GetItemOffset(i);
                count += group->GetCount();
            }
            const double seconds = Seconds(plainStart);
            plain = pass == 0 || seconds < plain ? seconds : plain;
        }
        ResetPeak();
        const long base = RssKiB();
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = CpuSeconds();
        scanner->Analyse(0);
        const double analyse = Seconds(start);
        const double cpu = CpuSeconds() - cpuStart;
        const long added = PeakKiB() - base;
        uint32_t candidates = 0;
        for (uint32_t a = 0; a < scanner->AnalyzerCount(); ++a) candidates += scanner->Analyzer(a)->CandidateCount();
        const uint64_t digest = Digest(*scanner);
        std::printf("%10llu %10.3f %10.3f %10.3f %10.1f %8u %11u %12ld %12ld %017llx%s\n", (unsigned long long)count,
                    plain, analyse, cpu, analyse / plain, candidates, scanner->GetGroupCount(), itemsKiB, added,
                    (unsigned long long)digest, sum == 42 ? " " : "");
    }
    return 0;
}
