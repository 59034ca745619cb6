// The FAT enumerator and handler over the mkfs.fat + mtools fixtures (and
// the exFAT one), compared with The Sleuth Kit: live paths, sizes and
// bytes as fls and icat give them, deleted files that icat recovers, the
// virtual entries, and the volume label.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <set>
#include <sstream>

#include "engine/fat/fat_enum.h"
#include "engine/fat/fat_handler.h"
#include "engine/objects/info_accessors.h"
#include "engine/scan/tests/fs_enum_listing.h"
#include "engine/scan/tests/tool_support.h"
#include "fat_fixtures.h"

using namespace enum_tests;

namespace {

// One fls line. kind is the pair of type letters ("r/r" a file, "d/d" a folder), address is what
// icat is given to read the same entry, and path is the rest of the line, which may end in a
// remark such as "(Volume Label Entry)".
struct TskEntry {
    std::string kind;
    std::string address;
    std::string path;
    bool deleted = false;
};

// The error output of fls is thrown away, so a run that fails looks like an image without entries.
// That is why the tests below also demand a least number of entries compared.
std::vector<TskEntry> TskList(const std::string& image, const std::string& args)
{
    std::vector<TskEntry> out;
    for (const scan_tests::FlsLine& l :
         scan_tests::FlsLines(fat_tests::Shell("fls " + args + " " + image + " 2>/dev/null")))
        out.push_back(TskEntry{l.kind, l.address, l.rest, l.deleted});
    return out;
}

// Takes one image through the handler's sequence before each test: recognise the volume, finish
// the recognition, create the enumerator and walk it once. The tests then share the finished
// listing and call the enumerator again only to open data or ask for the label.
class FatEnumImage : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        REQUIRE_FAT_FIXTURES();
        path = fat_tests::FixtureDir() + "/" + GetParam();
        // A failed ASSERT in SetUp keeps the test body from running, so the tests can use object
        // and the listing without testing them again.
        ASSERT_TRUE(volume.Load(path));
        infos.attach(new CVolumeInfos(volume.io.get()));
        ASSERT_TRUE(GetFatHandler().Recognize(infos.get(), volume.io.get()));
        GetFatHandler().AfterRecognize(infos.get());
        object.attach(static_cast<IRFsEnum*>(GetFatHandler().CreateFsObject(nullptr, infos.get())));
        ASSERT_TRUE(object);
        all = Walk(object.get());
        byId = ById(all);
        // Entries with an id below this one are the virtual ones; the tests below tell them apart
        // by that comparison.
        root = static_cast<const SFsEnumInfo*>(object->GetEnumInfo())->rootId;
    }
    // Opens the entry by its locator alone, the way a caller that kept nothing else from the walk
    // would.
    std::string Data(const Listed& l)
    {
        if_ptr<IRIO> io(object->OpenData(nullptr, nullptr, l.locator.data(), uint32_t(l.locator.size()), nullptr));
        const std::vector<uint8_t> bytes = fat_tests::ReadAll(io.get());
        return std::string(bytes.begin(), bytes.end());
    }

    std::string path;
    fat_tests::Volume volume;
    // Members are destroyed in reverse order: object goes first, then infos, then the volume whose
    // io both were built on. Keep this order when adding members.
    if_ptr<IRInfosRW> infos;
    if_ptr<IRFsEnum> object;
    std::vector<Listed> all;
    // Points into all, so all must not grow or be reassigned once this index is built.
    std::map<int64_t, const Listed*> byId;
    int64_t root = 0;
};

TEST_P(FatEnumImage, LiveFilesMatchFlsAndIcat)
{
    std::map<std::string, const Listed*> live;
    // Bit 0x1 marks a live entry, 0x2 a folder and 0x4 a virtual entry. This keeps live files and
    // folders, without the root and the virtual entries.
    for (const Listed& l : all)
        if ((l.flags & 0x1) != 0 && (l.flags & 0x4) == 0 && l.id != root && l.state == 1) {
            const std::string p = PathOf(byId, l, root);
            if (!p.empty()) live.emplace(p, &l);
        }
    std::set<std::string> expected;
    for (const TskEntry& e : TskList(path, "-r -p -u")) {
        // rfind with position 0 is a prefix test: it drops names starting with "$", which fls adds
        // for the volume's own structures. The label entry is no file either.
        if (e.path.rfind("$", 0) == 0 || e.path.find("(Volume Label Entry)") != std::string::npos) continue;
        expected.insert(e.path);
        auto it = live.find(e.path);
        // This has to be an ASSERT, as the lines below dereference the iterator.
        ASSERT_NE(it, live.end()) << e.path;
        EXPECT_EQ((it->second->flags & 0x2) != 0, e.kind == "d/d") << e.path;
        // Folders are compared by path and kind only; size and bytes are compared for files.
        if (e.kind != "r/r") continue;
        const std::string bytes = fat_tests::Shell("icat " + path + " " + e.address);
        EXPECT_EQ(it->second->size, int64_t(bytes.size())) << e.path;
        EXPECT_TRUE(Data(*it->second) == bytes) << e.path;
    }
    // The loop above shows that what fls lists is in the listing; this one shows the reverse, so
    // together the two sets of paths are equal.
    for (const auto& [p, l] : live) EXPECT_EQ(expected.count(p), 1u) << "listed, not in fls: " << p;
    EXPECT_GE(expected.size(), std::string(GetParam()) == "exfat.img" ? 3u : 10u);
}

TEST_P(FatEnumImage, DeletedFilesComeBackAsIcatRecoversThem)
{
    // Deleted entries by folder: the long name may survive where fls shows
    // the short one with its lost first character, so names are compared
    // from their second character.
    std::multimap<std::string, const Listed*> deleted;
    for (const Listed& l : all)
        if ((l.flags & 0x1) == 0 && (l.flags & 0x2) == 0 && l.state == 1 && !l.name.empty()) {
            const std::string p = PathOf(byId, l, root);
            if (p.empty()) continue;
            const size_t slash = p.rfind('/');
            const std::string folder = slash == std::string::npos ? "" : p.substr(0, slash);
            // The listed path "docs/note.txt" gets the key "docs|ote.txt", which is also the key
            // of an fls name "docs/_ote.txt". Two deleted files may differ in the lost character
            // alone, hence a multimap.
            deleted.emplace(folder + "|" + l.name.substr(1), &l);
        }
    int checked = 0;
    for (const TskEntry& e : TskList(path, "-r -p -d")) {
        if (e.kind != "r/r" || e.path.rfind("$", 0) == 0) continue;
        const size_t slash = e.path.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : e.path.substr(0, slash);
        const std::string name = slash == std::string::npos ? e.path : e.path.substr(slash + 1);
        const std::string bytes = fat_tests::Shell("icat -r " + path + " " + e.address);
        auto range = deleted.equal_range(folder + "|" + name.substr(1));
        // icat gives less than the whole file where a live file took its
        // first cluster: that file was not recovered, there is nothing to match.
        if (range.first != range.second && int64_t(bytes.size()) < range.first->second->size) continue;
        bool same = false;
        // One candidate with the right bytes is enough, since several deleted files can share the
        // key.
        for (auto it = range.first; it != range.second; ++it) same = same || Data(*it->second) == bytes;
        EXPECT_TRUE(same) << e.path << " (" << (range.first == range.second ? "not listed" : "bytes differ") << ") "
                          << bytes.size() << " "
                          << (range.first != range.second ? Data(*range.first->second).size() : 0);
        // Counted after the skips above, so the final check proves that at least one file was
        // really compared.
        ++checked;
    }
    EXPECT_GE(checked, 1);
}

TEST_P(FatEnumImage, OrphanFilesAreListedWithTheirBytesAndLiveFilesOnce)
{
    // The files of a deleted folder's later clusters: fls lists them as
    // orphans, and each must be listed deleted with icat's bytes (their
    // contents tell them apart; fls names them by their short names). A
    // live folder's cluster among the deleted one's free clusters stays
    // the live folder's: its files are listed once, live.
    std::multiset<std::string> deleted, listed;
    // listed takes live and deleted files, deleted only the latter. Both are multisets, so
    // contents listed twice give a count of 2 and fail the checks for exactly 1.
    for (const Listed& l : all)
        if ((l.flags & 0x2) == 0 && l.state == 1 && l.size > 0 && l.id >= root) {
            const std::string bytes = Data(l);
            listed.insert(bytes);
            if ((l.flags & 0x1) == 0) deleted.insert(bytes);
        }
    const std::string name = GetParam();
    const bool crossing = name == "cross16.img" || name == "cross32.img";
    uint32_t orphans = 0;
    for (const TskEntry& e : TskList(path, "-r -p")) {
        // Searching for "/r" also accepts entries whose first type letter is lost. Live names
        // starting with "$" are left out, while the deleted ones under $OrphanFiles stay in.
        if (e.kind.find("/r") == std::string::npos || (e.path.rfind("$", 0) == 0 && !e.deleted)) continue;
        const bool orphan = e.path.rfind("$OrphanFiles/", 0) == 0;
        // Outside the two crossing images only orphans are compared. In those two the live files
        // are checked as well, to show that none is listed twice.
        if (!orphan && (e.deleted || !crossing)) continue;
        const std::string bytes = fat_tests::Shell("icat -r " + path + " " + e.address);
        // Empty files were not collected above, so there is nothing to find for them.
        if (bytes.empty()) continue;
        if (orphan) {
            EXPECT_EQ(deleted.count(bytes), 1u) << e.path << " (" << bytes.size() << " bytes)";
            ++orphans;
        } else {
            EXPECT_EQ(listed.count(bytes), 1u) << e.path;
        }
    }
    if (crossing) EXPECT_GE(orphans, 15u);
}

TEST_P(FatEnumImage, VirtualEntriesComeFirstUnderTheRoot)
{
    SFatParams params = volume.params;
    ASSERT_GE(all.size(), 3u);
    std::vector<std::string> names;
    // Relies on the walk's order: the virtual entries have to come before the first id that
    // reaches the root's.
    for (const Listed& l : all) {
        if (l.id >= root) break;
        names.push_back(l.name);
        EXPECT_EQ(l.parent, root);
        EXPECT_EQ(l.flags & 0x200005, 0x200005u);
    }
    std::vector<std::string> expected = {"$BOOT", "$FAT"};
    // With two FAT copies the expected names are $BOOT, $FAT, $FAT0 and $FAT1.
    for (uint32_t n = 0; n < params.fatCount; ++n) expected.push_back("$FAT" + std::to_string(n));
    EXPECT_EQ(names, expected);
    const Listed& dot = *byId.at(root);
    EXPECT_EQ(dot.name, ".");
    EXPECT_EQ(dot.flags & 0x3, 0x3u);
    // $BOOT reads the boot sector, $FAT<n> the last copy.
    EXPECT_TRUE(Data(all[0]) == std::string(volume.bytes.begin(), volume.bytes.begin() + 512));
    // The copies follow $BOOT and $FAT, so copy n is at index 2 + n. With two copies last is 1,
    // the entry is all[3] and its bytes start one fatSize after fatPosition.
    const uint32_t last = params.fatCount - 1;
    const std::string copy = Data(all[2 + last]);
    // Must hold before the memcmp, which takes its length from the copy that was read.
    ASSERT_EQ(int64_t(copy.size()), params.fatSize);
    EXPECT_EQ(std::memcmp(copy.data(), volume.bytes.data() + params.fatPosition + last * params.fatSize, copy.size()),
              0);
}

TEST_P(FatEnumImage, VolumeLabel)
{
    if_ptr<IRFsLabelInfo> label(static_cast<IRFsLabelInfo*>(object->QueryInterface(IID_IRFsLabelInfo)));
    ASSERT_TRUE(label);
    if_ptr<IRInfosRW> target(CreateDynInfos());
    ASSERT_TRUE(label->WriteVolumeLabel(target.get()));
    CWideCharArray text;
    ASSERT_TRUE(ReadStringProperty(text, target.get(), DI_VOLUME_LABEL));
    // The expected label comes from the image's name: "fat16.img" becomes "FAT16" and the label
    // "QMFAT16".
    std::string name = std::string(GetParam()).substr(0, std::string(GetParam()).find('.'));
    for (char& c : name) c = char(std::toupper(uint8_t(c)));
    if (name == "EXFAT") name = "EXFAT";
    EXPECT_EQ(Utf8(text.ItemAt(0), uint32_t(text.GetCount() - 1)), name == "EXFAT" ? "QMEXFAT" : "QM" + name);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FatEnumImage,
                         ::testing::Values("fat12.img", "fat16.img", "fat32.img", "exfat.img", "cross16.img",
                                           "cross32.img"),
                         fat_tests::ImageTestName);

}  // namespace

namespace {

// Data opened on a second thread while the first walks gives the same
// bytes as when nothing else runs.
TEST(FatEnumThreads, OpenDataOnASecondThreadDuringNext)
{
    REQUIRE_FAT_FIXTURES();
    for (const char* name : {"fat16.img", "fat32.img"}) {
        fat_tests::Volume volume;
        ASSERT_TRUE(volume.Load(fat_tests::FixtureDir() + "/" + name));
        if_ptr<IRInfosRW> infos(new CVolumeInfos(volume.io.get()));
        ASSERT_TRUE(GetFatHandler().Recognize(infos.get(), volume.io.get()));
        if_ptr<IRFsEnum> object(static_cast<IRFsEnum*>(GetFatHandler().CreateFsObject(nullptr, infos.get())));
        ASSERT_TRUE(object);
        std::vector<Listed> files;
        // The files are copied, because the vector returned by Walk lives only as long as this
        // loop.
        for (const Listed& l : Walk(object.get()))
            if ((l.flags & 0x2) == 0 && l.size > 0) files.push_back(l);
        ASSERT_FALSE(files.empty());
        auto read = [&](const Listed& l) {
            if_ptr<IRIO> io(object->OpenData(nullptr, nullptr, l.locator.data(), 16, nullptr));
            return fat_tests::ReadAll(io.get());
        };
        // The result is a number of differing reads, so 0 means that no read was disturbed by a
        // walk.
        EXPECT_EQ(enum_tests::ReadsThatDifferDuringWalks(object.get(), files, read, 5), 0) << name;
    }
}

}  // namespace
