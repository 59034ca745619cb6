// The geometry table: FAT12, FAT16, FAT32 and exFAT volumes as mkfs.fat and
// mkfs.exfat lay them out (cluster sizes, counts at and around each width's
// limits, FATs padded to a 4 MiB boundary), each made by
// testdata/fat/make_geometry_image.sh with three files in folders (exFAT
// ones by testdata/fat/exfat_put.py, the bench's through exfat-fuse),
// read by the FAT handler and enumerator and compared with fsck (the width)
// and The Sleuth Kit (fls: the tree; icat: each file's bytes). The whole
// table runs as bench/fat_geometry_bench.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "engine/fat/fat_handler.h"
#include "engine/io/irio.h"
#include "engine/io/os_file.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/objects/interface_ids.h"
#include "engine/scan/tests/fs_enum_listing.h"
#include "engine/scan/tests/tool_support.h"
#include "fat_fixtures.h"
#include "testsupport/scratch_dir.h"

using namespace enum_tests;

namespace {

struct GeometryRow {
    const char* kind;  // fat12, fat16, fat32, exfat
    uint32_t cluster;  // bytes
    const char* size;  // FAT: the cluster count asked for; exFAT: the volume's size
    bool pad;          // the FAT padded so that the data area starts on a 4 MiB boundary
};

// The rows CI makes in seconds: each width at its count limits with the
// least, a middle and the greatest cluster, the layouts that were refused
// or read at another width (FAT12 of 14 MiB with 4 KiB clusters, 3,575
// clusters and a 16-sector FAT; FAT12 with 8 KiB clusters of 6 and 24 MiB;
// FAT16 with 8, 16 and 32 KiB clusters of 40, 64 and 128 MiB; exFAT of 300
// MiB with 32, 64 and 128 KiB clusters), and exFAT from 64 MiB to 2 TiB.
const GeometryRow kRows[] = {
    {"fat12", 512, "4084", false},   {"fat12", 4096, "3575", false},   {"fat12", 8192, "763", false},
    {"fat12", 8192, "3067", false},  {"fat12", 65536, "4084", false},  {"fat12", 4096, "3000", true},
    {"fat16", 512, "4085", false},   {"fat16", 512, "65524", false},   {"fat16", 8192, "5113", false},
    {"fat16", 16384, "4092", false}, {"fat16", 32768, "4092", false},  {"fat16", 65536, "4085", false},
    {"fat16", 65536, "65524", true}, {"fat16", 4096, "20000", true},   {"fat32", 512, "65525", false},
    {"fat32", 4096, "65525", true},  {"fat32", 65536, "65525", false}, {"exfat", 4096, "64M", false},
    {"exfat", 4096, "64M", true},    {"exfat", 32768, "300M", false},  {"exfat", 65536, "300M", false},
    {"exfat", 131072, "300M", true}, {"exfat", 1 << 20, "8G", false},  {"exfat", 32 << 20, "2T", true},
};

void PrintTo(const GeometryRow& r, std::ostream* out)
{
    *out << r.kind << " of " << r.size << ", clusters of " << r.cluster << " bytes" << (r.pad ? ", FAT padded" : "");
}

std::string RowName(const ::testing::TestParamInfo<GeometryRow>& info)
{
    const GeometryRow& r = info.param;
    std::string size = r.size;
    return std::string(r.kind) + "_" + std::to_string(r.cluster) + "_" + size + (r.pad ? "_pad" : "");
}

// A live file or folder as The Sleuth Kit lists it.
struct TskFile {
    bool folder = false;
    std::string address;
};

// fls's tree, folder by folder (a recursive fls walks every possible entry
// of an exFAT volume for its orphans: hours on a 2 TiB one), without the
// virtual entries.
void TskTree(const std::string& image, const std::string& folder, const std::string& prefix,
             std::map<std::string, TskFile>& out, int depth = 0)
{
    const std::string listing = fat_tests::Shell("fls -p " + image + " " + folder + " 2>/dev/null");
    for (const scan_tests::FlsLine& l : scan_tests::FlsLines(listing)) {
        if (l.deleted || l.rest.empty() || l.rest[0] == '$' || l.kind.find('V') != std::string::npos) continue;
        const std::string path = prefix + l.rest;
        const bool isFolder = l.kind == "d/d";
        out[path] = TskFile{isFolder, l.address};
        if (isFolder && depth < 8) TskTree(image, l.address, path + "/", out, depth + 1);
    }
}

// The width fsck gives: FAT bits, or 64 for a clean exFAT; 0 when fsck
// does not call the volume clean.
uint32_t FsckWidth(const std::string& image, bool exfat)
{
    if (exfat)
        return fat_tests::Shell("fsck.exfat -n " + image + " 2>&1").find(": clean.") != std::string::npos ? 64 : 0;
    const std::string said = fat_tests::Shell("fsck.fat -n -v " + image + " 2>&1; echo \"rc=$?\"");
    if (said.find("rc=0") == std::string::npos) return 0;
    const long long bits = scan_tests::NumberAfter(said, "FATs, ");
    return bits > 0 ? uint32_t(bits) : 0;
}

class FatGeometry : public ::testing::TestWithParam<GeometryRow> {
protected:
    static void SetUpTestSuite() { s_dir = new testsupport::ScratchDir("fat-geometry"); }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static testsupport::ScratchDir* s_dir;
};
testsupport::ScratchDir* FatGeometry::s_dir = nullptr;

TEST_P(FatGeometry, ReadAsFsckAndTheSleuthKitReadIt)
{
    const GeometryRow& row = GetParam();
    const bool exfat = std::string(row.kind) == "exfat";
    REQUIRE_TOOLS("mkfs.fat", "mkfs.exfat", "mmd", "mcopy", "fsck.fat", "fsck.exfat", "fls", "icat", "python3");
    ASSERT_FALSE(s_dir->Path().empty());
    const std::string image = s_dir->File(RowName(::testing::TestParamInfo<GeometryRow>(row, 0)) + ".img");
    const std::string made =
        fat_tests::Shell(fat_tests::SourceDir() + "/testdata/fat/make_geometry_image.sh " + image + " " + row.kind +
                         " " + std::to_string(row.cluster) + " " + row.size + (row.pad ? " pad" : "") + " 2>&1");
    ASSERT_NE(made.find_first_of("0123456789"), std::string::npos) << made;
    const uint32_t width = FsckWidth(image, exfat);
    ASSERT_NE(width, 0u) << "fsck does not call the made volume clean";

    std::u16string path(image.begin(), image.end());
    uint32_t error = 0;
    if_ptr<IRIOSequential> file;
    file.attach(CreateOsFileByPath(path.c_str(), kAbsOpenRead, nullptr, &error));
    ASSERT_TRUE(file) << error;
    if_ptr<IRIO> volume;
    volume.attach(static_cast<IRIO*>(file->QueryInterface(IID_IRIO)));
    ASSERT_TRUE(volume);
    if_ptr<IRInfosRW> infos;
    infos.attach(new CVolumeInfos(volume.get()));
    ASSERT_TRUE(GetFatHandler().Recognize(infos.get(), volume.get())) << "refused";
    uint32_t bits = 0;
    ASSERT_TRUE(QueryInfoDword(infos.get(), DI_FAT_BITS, bits));
    EXPECT_EQ(bits, width) << "read at another width than fsck's";
    GetFatHandler().AfterRecognize(infos.get());
    if_ptr<IRFsEnum> listing;
    listing.attach(static_cast<IRFsEnum*>(GetFatHandler().CreateFsObject(nullptr, infos.get())));
    ASSERT_TRUE(listing);
    const std::vector<Listed> all = Walk(listing.get());
    const std::map<int64_t, const Listed*> byId = ById(all);
    const int64_t root = static_cast<const SFsEnumInfo*>(listing->GetEnumInfo())->rootId;
    std::map<std::string, const Listed*> live;
    for (const Listed& l : all)
        if ((l.flags & 0x1) != 0 && (l.flags & 0x4) == 0 && l.id != root && l.state == 1) {
            const std::string p = PathOf(byId, l, root);
            if (!p.empty()) live.emplace(p, &l);
        }

    std::map<std::string, TskFile> tsk;
    TskTree(image, "", "", tsk);
    // The files the script wrote: fls must list them too, or the row says
    // nothing about The Sleuth Kit's reading.
    for (const char* p : {"a.txt", "docs", "docs/b.bin", "docs/deep", "docs/deep/c.txt"})
        ASSERT_EQ(tsk.count(p), 1u) << "fls does not list " << p;
    for (const auto& [p, t] : tsk) {
        auto it = live.find(p);
        ASSERT_NE(it, live.end()) << "not listed: " << p;
        EXPECT_EQ((it->second->flags & 0x2) != 0, t.folder) << p;
        if (t.folder) continue;
        const std::string bytes = fat_tests::Shell("icat " + image + " " + t.address);
        EXPECT_EQ(it->second->size, int64_t(bytes.size())) << p;
        if_ptr<IRIO> data(listing->OpenData(nullptr, nullptr, it->second->locator.data(),
                                            uint32_t(it->second->locator.size()), nullptr));
        const std::vector<uint8_t> read = fat_tests::ReadAll(data.get());
        EXPECT_TRUE(std::string(read.begin(), read.end()) == bytes) << "other bytes than icat's: " << p;
    }
    for (const auto& [p, l] : live) EXPECT_EQ(tsk.count(p), 1u) << "listed, not in fls: " << p;
}

INSTANTIATE_TEST_SUITE_P(Rows, FatGeometry, ::testing::ValuesIn(kRows), RowName);

}  // namespace
