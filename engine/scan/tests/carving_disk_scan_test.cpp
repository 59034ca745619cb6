// A detailed scan with the known-file-type scanner over the carving disk of
// the sample corpus (testdata/filetypes/make_corpus.py laid out by
// make_carving_disk.py): every sample start the raw-scan recogniser names
// is found with its type, and with its exact size where the sample's
// expectation row says a parser or check gives it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/filetypes/builtin_file_types.h"
#include "engine/filetypes/file_type_registry.h"
#include "engine/filetypes/tests/carving_fixture.h"
#include "engine/filetypes/tests/sample_expectations.h"
#include "engine/objects/if_ptr.h"
#include "engine/scan/drive_scanner.h"
#include "engine/scan/file_type_array.h"
#include "engine/scan/file_types_scanner.h"
#include "file_types_scan_fixture.h"
#include "scan_test_support.h"
#include "testsupport/file_bytes.h"
#include "testsupport/made_once.h"
#include "tool_support.h"

using namespace scan_tests;

namespace {

using namespace sample_expectations;

class CarvingDiskScan : public scan_tests::FileTypesScanTest {};

// A found item of a scan: its type, its length and how its end was found
// (the low three bits of its flags).
struct FoundItem {
    std::string type;
    int64_t length;
    uint16_t end;
};

// The found items of a scan of `bytes` for file types, by position.
void ScanItems(const std::vector<uint8_t>& bytes, std::map<int64_t, FoundItem>& found)
{
    if_ptr<IRIO> io(new CTestIo(bytes));
    if_ptr<IRInterface> object(CreateDriveRecognize(nullptr));
    if_ptr<IRScanning> scanning(Part<IRScanning>(object.get(), IID_IRScanning));
    ASSERT_TRUE(scanning->ScanObject(io.get(), 0, -1, kScannerKindFileTypes, nullptr, nullptr));
    if_ptr<IRScanItems> items(Part<IRScanItems>(object.get(), IID_IRScanItems));
    CScanGroupInt* group = items->FindGroup(kFileTypeGroupId);
    ASSERT_NE(group, nullptr);
    for (uint32_t i = 0; i < group->GetCount(); ++i) {
        uint8_t info[kFileTypeInfoSize];
        ASSERT_TRUE(group->GetItemInfo(i, CBufRef(info, sizeof info)));
        uint32_t type;
        std::memcpy(&type, info, 4);
        uint16_t flags;
        std::memcpy(&flags, info + 6, 2);
        found[group->GetItemOffset(i)] = FoundItem{TypeIdText(type), group->GetItemSize(i), uint16_t(flags & 7)};
    }
}

TEST_F(CarvingDiskScan, EveryRecognisedStartIsFoundWithItsTypeAndSize)
{
    REQUIRE_TOOLS("convert", "ffmpeg", "lame", "sox", "zip", "7z", "cpio", "arj", "lzop", "gcab", "rpmbuild", "gs",
                  "qpdf", "gcc", "ld", "javac", "exiftool");
    ASSERT_FALSE(carving_fixture::Folder().empty()) << "make_corpus.py or make_carving_disk.py failed";
    const std::string layout = carving_fixture::Layout();
    const std::vector<uint8_t> bytes = testsupport::ReadWholeFile(carving_fixture::Disk());
    ASSERT_EQ(bytes.size(), 24u << 20);

    std::map<int64_t, FoundItem> found;
    ASSERT_NO_FATAL_FAILURE(ScanItems(bytes, found));

    std::map<std::string, const Expectation*> expected;
    for (const Expectation& e : kExpectations) expected[e.sample] = &e;
    // The MPEG audio check walks frames to the span's end: whether these
    // are found depends on the bytes the layout puts after them.
    const std::set<std::string> dependsOnWhatFollows = {"ff.mp2", "lame.mp3"};
    std::ifstream places(layout);
    int64_t offset = 0, size = 0;
    std::string name;
    uint32_t starts = 0, sized = 0, embedded = 0;
    while (places >> offset >> size >> name) {
        const auto it = expected.find(name);
        ASSERT_NE(it, expected.end()) << name << " has no expectation row";
        const Expectation& e = *it->second;
        if (e.kind != 1 || *e.type == 0 || dependsOnWhatFollows.count(name) != 0) continue;
        SCOPED_TRACE(name + " at " + std::to_string(offset));
        const auto item = found.find(offset);
        if (item == found.end() || (item->second.type != e.type && item->second.type != e.refined)) {
            // A start right after other bytes while a file is open is taken
            // as part of that file (an embedded start), not as a new one.
            bool afterData = false;
            for (int64_t k = offset - 8; k < offset; ++k) afterData = afterData || (k >= 0 && bytes[size_t(k)] != 0);
            EXPECT_TRUE(afterData) << "not found: "
                                   << (item == found.end() ? std::string("no item") : item->second.type);
            ++embedded;
            continue;
        }
        ++starts;
        if (e.size == kExact) {
            EXPECT_EQ(item->second.length, size);
            ++sized;
        }
    }
    EXPECT_GT(starts, 400u);
    EXPECT_GT(sized, 150u);
    EXPECT_LT(embedded * 50, starts) << "starts taken as embedded";
}

// Files of the formats whose structure states or marks their end, made by
// ImageMagick, sox, ffmpeg, gzip and Ghostscript (and a linearized PDF with
// an incremental update after it, qpdf), laid at a disk's start,
// in its middle and at its end, after a zero sector or after random bytes:
// each comes back byte for byte, no more and no less.
TEST_F(CarvingDiskScan, FilesThatStateTheirLengthComeBackByteEqual)
{
    REQUIRE_TOOLS("convert", "sox", "ffmpeg", "gzip", "gs", "qpdf");
    const std::string script = std::string(QM_SOURCE_DIR) + "/testdata/filetypes/make_length_disks.sh";
    const std::string folder = testsupport::MadeOnce("length-disks", "bash " + script + " \"$1\"", {script});
    ASSERT_FALSE(folder.empty()) << "make_length_disks.sh failed";
    std::map<std::string, std::map<int64_t, FoundItem>> scans;
    std::map<std::string, std::vector<uint8_t>> disks;
    std::ifstream layout(folder + "/layout.txt");
    std::string disk, name;
    int64_t offset = 0, size = 0;
    uint32_t checked = 0;
    while (layout >> disk >> offset >> size >> name) {
        if (disks.count(disk) == 0) {
            disks[disk] = testsupport::ReadWholeFile(folder + "/" + disk);
            ASSERT_NO_FATAL_FAILURE(ScanItems(disks[disk], scans[disk]));
        }
        SCOPED_TRACE(disk + ": " + name + " at " + std::to_string(offset));
        const std::vector<uint8_t> file = testsupport::ReadWholeFile(folder + "/files/" + name);
        ASSERT_EQ(int64_t(file.size()), size);
        const auto item = scans[disk].find(offset);
        ASSERT_NE(item, scans[disk].end()) << "not found";
        ASSERT_EQ(item->second.length, size) << item->second.type;
        const std::vector<uint8_t>& bytes = disks[disk];
        ASSERT_LE(size_t(offset + size), bytes.size());
        EXPECT_TRUE(std::equal(file.begin(), file.end(), bytes.begin() + offset));
        ++checked;
    }
    EXPECT_EQ(checked, 38u);
}

// Files laid by real tools with random bytes after each (the rest of the
// last sector and the sectors up to the next file, as on a used disk): a
// program whose format states no length runs to the next file found and no
// further; text ends at its last character; a file the disk's end cuts is
// found, with the size its header states.
TEST_F(CarvingDiskScan, FilesEndAtTheNextFileAtTheirLastCharacterOrAtTheDisksEnd)
{
    REQUIRE_TOOLS("gcc", "convert", "pandoc", "sox");
    const std::string script = std::string(QM_SOURCE_DIR) + "/testdata/filetypes/make_end_disks.sh";
    const std::string folder = testsupport::MadeOnce("end-disks", "bash " + script + " \"$1\"", {script});
    ASSERT_FALSE(folder.empty()) << "make_end_disks.sh failed";
    struct Placed {
        int64_t offset, size;
        std::string name, end;
    };
    std::map<std::string, std::vector<Placed>> disks;
    {
        std::ifstream layout(folder + "/layout.txt");
        std::string disk;
        Placed p;
        while (layout >> disk >> p.offset >> p.size >> p.name >> p.end) disks[disk].push_back(p);
    }
    ASSERT_EQ(disks.size(), 3u);
    for (const auto& [disk, placed] : disks) {
        const std::vector<uint8_t> bytes = testsupport::ReadWholeFile(folder + "/" + disk);
        std::map<int64_t, FoundItem> found;
        ASSERT_NO_FATAL_FAILURE(ScanItems(bytes, found));
        for (size_t k = 0; k < placed.size(); ++k) {
            const Placed& p = placed[k];
            SCOPED_TRACE(disk + ": " + p.name);
            const auto item = found.find(p.offset);
            ASSERT_NE(item, found.end()) << "not found";
            if (p.end == "exact") {
                EXPECT_EQ(item->second.length, p.size);
            } else if (p.end == "next") {
                ASSERT_LT(k + 1, placed.size());
                EXPECT_EQ(item->second.length, placed[k + 1].offset - p.offset);
                EXPECT_LE(item->second.end, kFtCut) << "a guess";
            } else {
                // The size its header states: the lost-file step lists
                // what the disk holds of it, as a guess.
                EXPECT_EQ(item->second.length, p.size);
            }
        }
        EXPECT_EQ(found.size(), placed.size()) << "no find inside the files";
    }
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> b(n);
    for (uint8_t& v : b) v = uint8_t(random());
    return b;
}

// An XML picture with a PNG in base64 inside it, as drawing programs save
// one, and one a Debian package installs, each laid on random bytes: each
// is one find of its exact length, nothing inside it a find of its own.
TEST_F(CarvingDiskScan, AnXmlPictureIsOneFindToItsRootsEndTag)
{
    REQUIRE_TOOLS("convert", "base64");
    const std::string installed =
        "/usr/share/icons/Adwaita/scalable/legacy/preferences-desktop-appearance-symbolic.svg";
    if (!std::ifstream(installed)) {
        if (UnderCi()) FAIL() << "adwaita-icon-theme is missing";
        GTEST_SKIP() << "adwaita-icon-theme is not installed";
    }
    const std::string png =
        RunTool("convert -seed 9 -size 96x96 plasma:fractal -define png:exclude-chunks=date,time png:- | base64 -w0");
    ASSERT_GT(png.size(), 10000u);
    const std::string made =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" "
        "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"96\" height=\"96\">\n"
        "  <image width=\"96\" height=\"96\" xlink:href=\"data:image/png;base64," +
        png + "\"/>\n</svg>\n";
    const std::vector<std::vector<uint8_t>> pictures = {std::vector<uint8_t>(made.begin(), made.end()),
                                                        testsupport::ReadWholeFile(installed)};
    std::vector<uint8_t> bytes = RandomBytes(64 * 1024, 11);
    std::vector<std::pair<int64_t, int64_t>> placed;
    for (const std::vector<uint8_t>& picture : pictures) {
        placed.emplace_back(int64_t(bytes.size()), int64_t(picture.size()));
        bytes.insert(bytes.end(), picture.begin(), picture.end());
        const std::vector<uint8_t> after = RandomBytes(64 * 1024 + 512 - picture.size() % 512, 12);
        bytes.insert(bytes.end(), after.begin(), after.end());
    }
    std::map<int64_t, FoundItem> found;
    ASSERT_NO_FATAL_FAILURE(ScanItems(bytes, found));
    for (const auto& [offset, size] : placed) {
        SCOPED_TRACE(offset);
        const auto item = found.find(offset);
        ASSERT_NE(item, found.end()) << "not found";
        EXPECT_EQ(item->second.length, size) << item->second.type;
        for (auto inside = std::next(item); inside != found.end() && inside->first < offset + size; ++inside)
            ADD_FAILURE() << "a find inside, at " << inside->first << " (" << inside->second.type << ")";
    }
}

}  // namespace
