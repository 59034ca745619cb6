// carve_compare: the known-file-type scanner beside photorec and foremost on
// the carving disk of the sample corpus, in the same run.
//
//   carve_compare [disk MiB (default 512)]
//   carve_compare --disks [quillrecover (default: the one built beside)]
//   carve_compare --real-disks [quillrecover] [files per format (default 8)]
//
// With QM_CARVE_MISSES set, every sample start of a type we recognise that
// our scan misses is listed with the item covering it; with QM_KEEP_CARVE
// set, the disk, its layout and the carvers' output stay in place.
//
// The corpus of testdata/filetypes/make_corpus.py is laid on a raw disk by
// testdata/filetypes/make_carving_disk.py (512-aligned starts, zero-filled
// sector ends, random and zero runs between), under $TMPDIR (or /tmp), and
// read once into the page cache. Our side is ScanObject over the file with
// the known-file-type scanner alone (the better of two runs); photorec runs
// in batch mode over the whole disk with every file type enabled, foremost
// with -q -t all (it looks at sector starts only, as the samples lie).
//
// Every tool's result is compared with the layout: a sample's start counts
// when the tool gives a file starting at its offset (for our scan, an item of
// the type the sample's expectation row names, or any item for a sample that
// row calls not recognised), its size counts when that file has the sample's
// exact size. Printed: each tool's MB/s with the ratios, then one row per
// sample extension with the number of placed samples, the starts and exact
// sizes of each tool.
//
// --disks: the corpus laid on the three disks of
// testdata/filetypes/make_compare_disks.py (sector boundaries over random
// bytes; FAT32 through mtools, its first 2 MiB zeroed; NTFS through ntfscp,
// its first MiB and MFT records zeroed). On each, `quillrecover --scan`,
// photorec and foremost write what they find; each written file is matched
// to the planted files by content: a planted file is exact when a tool wrote
// it byte for byte, too long when a written file starts with all of it, too
// short when a written file is its start, else missed. Printed per disk and
// per format, then the bytes written against the bytes planted and the
// written files that start no planted file (false finds).
//
// --real-disks: the same on a corpus of real files that no one here made,
// taken at run time from what the machine's Debian packages installed
// (testdata/filetypes/make_real_corpus.py: programs, libraries, fonts,
// catalogues, PDFs, pictures, archives, web pages, scripts, ...; 30 and
// more formats), laid on the same three disks.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_scan.h"
#include "engine/filetypes/builtin_file_types.h"
#include "engine/filetypes/file_type_registry.h"
#include "engine/filetypes/tests/sample_expectations.h"
#include "engine/io/irio.h"
#include "engine/io/vfs.h"
#include "engine/io/vfs_over_abs_lib.h"
#include "engine/objects/handler_registry.h"
#include "engine/scan/drive_scanner.h"
#include "engine/scan/file_type_array.h"
#include "engine/scan/fs_scanner.h"
#include "engine/scan/scan_library.h"
#include "engine/scan/subj_database.h"

namespace {

using bench::Clock;
using bench::OpenImage;
using bench::Seconds;
using bench::TimeCommand;

using sample_expectations::Expectation;
using sample_expectations::kExpectations;

struct Carved {
    std::string type;  // our type id or the peer's extension
    int64_t size;
};
using CarvedMap = std::multimap<int64_t, Carved>;  // by start offset

// The known-file-type scan of the disk: its wall time and items.
double ScanOurs(IRIO* io, CarvedMap* items)
{
    IRInterface* object = CreateDriveRecognize(nullptr);
    auto* scanning = static_cast<IRScanning*>(object->QueryInterface(IID_IRScanning));
    auto* groups = static_cast<IRScanItems*>(object->QueryInterface(IID_IRScanItems));
    const auto start = Clock::now();
    scanning->ScanObject(io, 0, -1, kScannerKindFileTypes, nullptr, nullptr);
    const double seconds = Seconds(start);
    items->clear();
    if (CScanGroupInt* group = groups->FindGroup(kFileTypeGroupId)) {
        for (uint32_t i = 0; i < group->GetCount(); ++i) {
            uint8_t info[kFileTypeInfoSize];
            uint32_t type = 0;
            if (group->GetItemInfo(i, CBufRef(info, sizeof info))) std::memcpy(&type, info, 4);
            items->emplace(group->GetItemOffset(i),
                           Carved{sample_expectations::TypeIdText(type), group->GetItemSize(i)});
        }
    }
    groups->Release();
    scanning->Release();
    object->Release();
    return seconds;
}

// The files a carver wrote under a folder, by the sector number that starts
// their names (photorec "f0012345.jpg", foremost "00012345.jpg").
CarvedMap CarvedFiles(const std::string& folder)
{
    CarvedMap out;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (error || !it->is_regular_file()) continue;
        const std::string name = it->path().filename().string();
        size_t at = 0;
        while (at < name.size() && std::isalpha(static_cast<unsigned char>(name[at])) != 0) ++at;
        if (at > 1 || at == name.size() || std::isdigit(static_cast<unsigned char>(name[at])) == 0) continue;
        const int64_t sector = std::strtoll(name.c_str() + at, nullptr, 10);
        const size_t dot = name.rfind('.');
        out.emplace(sector * 512,
                    Carved{dot == std::string::npos ? "" : name.substr(dot + 1), int64_t(it->file_size(error))});
    }
    return out;
}

struct Tally {
    uint32_t starts = 0;
    uint32_t exact = 0;
};

// Does the tool give a file at the offset (of the wanted type or the type
// its parser refines it to, when one is named), and of the exact size?
bool Count(const CarvedMap& carved, int64_t offset, int64_t size, const std::string& wanted, const std::string& refined,
           Tally* tally)
{
    bool started = false, exact = false;
    for (auto [it, end] = carved.equal_range(offset); it != end; ++it) {
        if (!wanted.empty() && it->second.type != wanted && it->second.type != refined) continue;
        started = true;
        exact = exact || it->second.size == size;
    }
    tally->starts += started ? 1 : 0;
    tally->exact += exact ? 1 : 0;
    return started;
}

// The item of a scan that covers an offset (the last one starting at or
// before it), for the list of misses.
std::string Covering(const CarvedMap& carved, int64_t offset)
{
    auto it = carved.upper_bound(offset);
    if (it == carved.begin()) return "none";
    --it;
    return it->second.type + " at " + std::to_string(it->first) + " of " + std::to_string(it->second.size);
}

std::string Extension(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

std::vector<uint8_t> ReadBytes(const std::string& path, size_t most = SIZE_MAX)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes;
    char buffer[65536];
    while (bytes.size() < most && in.read(buffer, sizeof buffer).gcount() > 0)
        bytes.insert(bytes.end(), buffer, buffer + std::min<size_t>(size_t(in.gcount()), most - bytes.size()));
    return bytes;
}

enum Verdict { kMissed, kShort, kLong, kExact };

struct ToolResult {
    std::map<std::string, Verdict> verdicts;  // planted name -> best verdict
    uint64_t written = 0;
    uint32_t files = 0, falseFinds = 0;
    uint64_t falseBytes = 0, largestFalse = 0;
    uint32_t falseOverMiB = 0;
    double seconds = 0;
};

// Every regular file a tool wrote under a folder, matched to the planted
// files by content.
ToolResult MatchWritten(const std::string& folder, const std::map<std::string, std::vector<uint8_t>>& planted)
{
    ToolResult r;
    constexpr size_t kKey = 512;
    std::unordered_map<std::string, std::vector<const std::string*>> byStart;
    std::vector<const std::string*> small;
    for (const auto& [name, bytes] : planted) {
        if (bytes.size() >= kKey)
            byStart[std::string(bytes.begin(), bytes.begin() + kKey)].push_back(&name);
        else
            small.push_back(&name);
    }
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (error || !it->is_regular_file(error)) continue;
        const std::string leaf = it->path().filename().string();
        if (leaf == "report.xml" || leaf == "audit.txt" || leaf == "photorec.log") continue;
        const uint64_t size = it->file_size(error);
        ++r.files;
        r.written += size;
        const std::vector<uint8_t> head = ReadBytes(it->path().string(), kKey);
        std::vector<const std::string*> candidates = small;
        if (head.size() == kKey)
            if (auto found = byStart.find(std::string(head.begin(), head.end())); found != byStart.end())
                candidates.insert(candidates.end(), found->second.begin(), found->second.end());
        bool matched = false;
        std::vector<uint8_t> whole;
        for (const std::string* name : candidates) {
            const std::vector<uint8_t>& p = planted.at(*name);
            if (size < std::min<size_t>(p.size(), kKey) && size != 0 && p.size() > kKey) continue;
            if (!std::equal(head.begin(), head.begin() + std::min(head.size(), p.size()), p.begin())) continue;
            if (whole.empty()) whole = ReadBytes(it->path().string());
            const size_t common = std::min(whole.size(), p.size());
            if (!std::equal(whole.begin(), whole.begin() + common, p.begin())) continue;
            matched = true;
            const Verdict v = whole.size() == p.size() ? kExact : whole.size() > p.size() ? kLong : kShort;
            Verdict& best = r.verdicts[*name];
            best = std::max(best, v);
        }
        if (!matched) {
            ++r.falseFinds;
            r.falseBytes += size;
            r.largestFalse = std::max(r.largestFalse, size);
            r.falseOverMiB += size > (1u << 20) ? 1 : 0;
        }
    }
    return r;
}

int CompareOnDisks(const std::string& quillrecover, const std::string& realPerFormat)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = std::string(tmp != nullptr ? tmp : "/tmp") + "/quillmend-carve-disks";
    const std::string corpus = dir + "/corpus", disks = dir + "/disks";
    std::system(("rm -rf " + dir + " && mkdir -p " + dir).c_str());
    const std::string makeCorpus =
        realPerFormat.empty()
            ? "/usr/bin/python3 " QM_SOURCE_DIR "/testdata/filetypes/make_corpus.py " + corpus + " >/dev/null"
            : "/usr/bin/python3 " QM_SOURCE_DIR "/testdata/filetypes/make_real_corpus.py " + corpus + " " +
                  realPerFormat;
    if (std::system(makeCorpus.c_str()) != 0 ||
        std::system(
            ("/usr/bin/python3 " QM_SOURCE_DIR "/testdata/filetypes/make_compare_disks.py " + corpus + " " + disks)
                .c_str()) != 0) {
        std::fprintf(stderr, "cannot make the corpus or the disks under %s\n", dir.c_str());
        return 2;
    }
    struct Placed {
        std::string disk;
        int64_t offset, size;
        std::string name;
    };
    std::vector<Placed> layout;
    {
        std::ifstream in(disks + "/layout.txt");
        Placed p;
        while (in >> p.disk >> p.offset >> p.size >> p.name) layout.push_back(p);
    }
    std::map<std::string, std::vector<uint8_t>> planted;
    for (const Placed& p : layout)
        if (planted.count(p.name) == 0) planted[p.name] = ReadBytes(corpus + "/" + p.name);
    std::set<std::string> formats;
    for (const auto& [name, bytes] : planted) formats.insert(Extension(name));
    std::printf("corpus: %zu files in %zu formats\n", planted.size(), formats.size());

    struct Tool {
        const char* name;
        std::string command;  // %D the disk, %O the output folder
    };
    const Tool tools[] = {
        {"Quillmend", quillrecover + " --scan %D %O"},
        {"PhotoRec",
         "mkdir -p %O && cd %O && photorec /log /d %O/out /cmd %D partition_none,fileopt,everything,"
         "enable,search"},
        {"foremost", "foremost -q -t all -i %D -o %O"},
    };
    auto expand = [](std::string text, const std::string& disk, const std::string& out) {
        for (size_t at; (at = text.find("%D")) != std::string::npos;) text.replace(at, 2, disk);
        for (size_t at; (at = text.find("%O")) != std::string::npos;) text.replace(at, 2, out);
        return text;
    };
    for (const char* disk : {"raw.img", "fat32.img", "ntfs.img"}) {
        std::map<std::string, std::vector<uint8_t>> here;
        uint64_t plantedBytes = 0;
        for (const Placed& p : layout)
            if (p.disk == disk) {
                here[p.name] = planted[p.name];
                plantedBytes += uint64_t(p.size);
            }
        std::vector<ToolResult> results;
        for (const Tool& tool : tools) {
            const std::string out = dir + "/out/" + tool.name + "-" + disk;
            const auto start = Clock::now();
            std::system((expand(tool.command, disks + "/" + disk, out) + " >/dev/null 2>&1").c_str());
            ToolResult r = MatchWritten(out, here);
            r.seconds = Seconds(start);
            results.push_back(r);
            std::system(("rm -rf " + out).c_str());
        }
        std::printf("\n## disk %s: %zu files planted, %.1f MB\n\n| format | files |", disk, here.size(),
                    double(plantedBytes) / 1e6);
        for (const Tool& tool : tools) std::printf(" %s exact / long / short / missed |", tool.name);
        std::printf("\n|---|---:|");
        for (size_t t = 0; t < std::size(tools); ++t) std::printf("---|");
        std::printf("\n");
        std::map<std::string, std::vector<std::array<uint32_t, 4>>> rows;
        std::vector<std::array<uint32_t, 4>> total(std::size(tools));
        std::map<std::string, uint32_t> counts;
        for (const auto& [name, bytes] : here) {
            auto& row = rows[Extension(name)];
            row.resize(std::size(tools));
            ++counts[Extension(name)];
            for (size_t t = 0; t < std::size(tools); ++t) {
                const auto found = results[t].verdicts.find(name);
                const Verdict v = found == results[t].verdicts.end() ? kMissed : found->second;
                ++row[t][3 - v];
                ++total[t][3 - v];
            }
        }
        auto print = [&](const std::string& name, uint32_t count, const std::vector<std::array<uint32_t, 4>>& row) {
            std::printf("| %s | %u |", name.c_str(), count);
            for (const auto& cell : row) std::printf(" %u / %u / %u / %u |", cell[0], cell[1], cell[2], cell[3]);
            std::printf("\n");
        };
        for (const auto& [name, row] : rows) print(name, counts[name], row);
        print("all", uint32_t(here.size()), total);
        std::printf(
            "\n| tool | exact | too long | too short | missed | files written | MB written (planted %.1f) | "
            "false finds | false MB | false over 1 MB | largest false MB | seconds |\n"
            "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n",
            double(plantedBytes) / 1e6);
        for (size_t t = 0; t < std::size(tools); ++t) {
            const ToolResult& r = results[t];
            std::printf("| %s | %u | %u | %u | %u | %u | %.1f | %u | %.1f | %u | %.1f | %.1f |\n", tools[t].name,
                        total[t][0], total[t][1], total[t][2], total[t][3], r.files, double(r.written) / 1e6,
                        r.falseFinds, double(r.falseBytes) / 1e6, r.falseOverMiB, double(r.largestFalse) / 1e6,
                        r.seconds);
        }
    }
    if (std::getenv("QM_KEEP_CARVE") == nullptr) std::system(("rm -rf " + dir).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && (std::string(argv[1]) == "--disks" || std::string(argv[1]) == "--real-disks")) {
        const bool real = std::string(argv[1]) == "--real-disks";
        return CompareOnDisks(argc > 2 ? argv[2] : QM_BINARY_DIR "/tools/recover/quillrecover",
                              real ? (argc > 3 ? argv[3] : "8") : "");
    }
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 512;
    RegisterScanLibrary();
    RegisterFsHandlers();
    RegisterScanHandlers();
    RegisterFileTypeGroups();
    RegisterBuiltinFileTypes();

    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = std::string(tmp != nullptr ? tmp : "/tmp") + "/quillmend-carve-compare";
    const std::string corpus = dir + "/corpus", disk = dir + "/disk.dd", layoutPath = dir + "/layout.txt";
    std::system(("rm -rf " + dir + " && mkdir -p " + dir).c_str());
    if (std::system(("/usr/bin/python3 " QM_SOURCE_DIR "/testdata/filetypes/make_corpus.py " + corpus + " >/dev/null")
                        .c_str()) != 0 ||
        std::system(("/usr/bin/python3 " QM_SOURCE_DIR "/testdata/filetypes/make_carving_disk.py " + corpus + " " +
                     disk + " " + layoutPath + " " + std::to_string(mib))
                        .c_str()) != 0) {
        std::fprintf(stderr, "cannot make the corpus or the carving disk under %s\n", dir.c_str());
        return 2;
    }
    {
        std::ifstream missing(corpus + "/missing.txt");
        std::string line;
        while (std::getline(missing, line)) std::printf("sample left out: %s\n", line.c_str());
    }
    std::system(("cat " + disk + " > /dev/null").c_str());

    std::map<std::string, const Expectation*> expected;
    for (const Expectation& e : kExpectations) expected[e.sample] = &e;
    struct Placed {
        int64_t offset, size;
        std::string name;
    };
    std::vector<Placed> layout;
    {
        std::ifstream in(layoutPath);
        Placed p;
        while (in >> p.offset >> p.size >> p.name) layout.push_back(p);
    }

    IRVfs* vfs = CreateLocalVfs();
    IRIO* io = vfs != nullptr ? OpenImage(vfs, disk) : nullptr;
    if (io == nullptr) {
        std::fprintf(stderr, "cannot open %s\n", disk.c_str());
        return 2;
    }
    CarvedMap ours;
    double oursSeconds = 1e30;
    for (int run = 0; run < 2; ++run) oursSeconds = std::min(oursSeconds, ScanOurs(io, &ours));
    io->Release();
    vfs->Release();

    const double photorecSeconds =
        TimeCommand("mkdir -p " + dir + "/photorec && cd " + dir + "/photorec && photorec /log /d " + dir +
                    "/photorec/out /cmd " + disk + " partition_none,fileopt,everything,enable,search");
    const double foremostSeconds = TimeCommand("foremost -q -t all -i " + disk + " -o " + dir + "/foremost");
    const CarvedMap photorec = CarvedFiles(dir + "/photorec");
    const CarvedMap foremost = CarvedFiles(dir + "/foremost");

    const double mb = double(mib << 20) / 1e6;
    std::printf("carving disk: %llu MiB, %zu samples placed, %zu distinct; %u registered file types\n",
                static_cast<unsigned long long>(mib), layout.size(), expected.size(), GetFileTypeIndexCount());
    const double oursRate = mb / oursSeconds;
    std::printf("%-34s %8.1f MB/s (%.2f s, %zu items)\n", "ours (known-file-type scanner)", oursRate, oursSeconds,
                ours.size());
    auto rate = [&](const char* name, double seconds, size_t files) {
        if (seconds <= 0) {
            std::printf("%-34s failed or missing (%.1f s)\n", name, -seconds);
            return;
        }
        std::printf("%-34s %8.1f MB/s (%.1f s, %zu files); ours / it = %.2fx\n", name, mb / seconds, seconds, files,
                    oursRate / (mb / seconds));
    };
    rate("photorec /cmd (batch)", photorecSeconds, photorec.size());
    rate("foremost -q -t all", foremostSeconds, foremost.size());

    struct Row {
        uint32_t placed = 0;
        Tally ours, photorec, foremost;
        std::string types;  // our expected types
    };
    std::map<std::string, Row> rows;
    Row total;
    uint32_t unexpected = 0;
    const bool misses = std::getenv("QM_CARVE_MISSES") != nullptr;
    for (const Placed& p : layout) {
        const auto it = expected.find(p.name);
        const std::string wanted = it != expected.end() && it->second->kind == 1 ? it->second->type : "";
        const std::string refined = it != expected.end() ? it->second->refined : "";
        if (it == expected.end()) ++unexpected;
        Row& row = rows[Extension(p.name)];
        if (!wanted.empty() && row.types.find(wanted) == std::string::npos)
            row.types += (row.types.empty() ? "" : ",") + wanted;
        if (misses && !wanted.empty()) {
            Tally scratch;
            if (!Count(ours, p.offset, p.size, wanted, refined, &scratch))
                std::printf("missed %s at %lld (%lld bytes): %s\n", p.name.c_str(), static_cast<long long>(p.offset),
                            static_cast<long long>(p.size), Covering(ours, p.offset).c_str());
        }
        for (Row* r : {&row, &total}) {
            ++r->placed;
            Count(ours, p.offset, p.size, wanted, refined, &r->ours);
            Count(photorec, p.offset, p.size, "", "", &r->photorec);
            Count(foremost, p.offset, p.size, "", "", &r->foremost);
        }
    }
    if (unexpected != 0) std::printf("%u placed samples have no expectation row\n", unexpected);
    std::printf(
        "\n| extension | our types | placed | ours starts | ours exact | photorec starts | photorec exact | "
        "foremost starts | foremost exact |\n|---|---|---:|---:|---:|---:|---:|---:|---:|\n");
    auto print = [](const std::string& name, const Row& r) {
        std::printf("| %s | %s | %u | %u | %u | %u | %u | %u | %u |\n", name.c_str(),
                    r.types.empty() ? "-" : r.types.c_str(), r.placed, r.ours.starts, r.ours.exact, r.photorec.starts,
                    r.photorec.exact, r.foremost.starts, r.foremost.exact);
    };
    for (const auto& [name, row] : rows) print(name, row);
    print("all", total);
    // Where a peer finds more starts than we do on a type we recognise too.
    for (const auto& [name, r] : rows)
        if (r.ours.starts != 0 && (r.ours.starts < r.photorec.starts || r.ours.starts < r.foremost.starts))
            std::printf("below a peer: %s (ours %u, photorec %u, foremost %u)\n", name.c_str(), r.ours.starts,
                        r.photorec.starts, r.foremost.starts);
    if (std::getenv("QM_KEEP_CARVE") == nullptr) std::system(("rm -rf " + dir).c_str());
    return 0;
}
