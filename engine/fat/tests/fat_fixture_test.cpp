// The FAT library against the independent readers: directory listings
// against fls, chains against mshowfat, file data against icat and the
// source files, and the FAT-copy repair on damaged copies.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <sstream>

#include "engine/fat/fat_chain.h"
#include "engine/fat/fat_dir_parser.h"
#include "engine/fat/fat_layouts.h"
#include "engine/fat/fat_sequencer.h"
#include "engine/fat/tests/fat_fixtures.h"

namespace {

using namespace fat_tests;

// The input counts 100 ns steps from 1601, and 11644473600 is the seconds from then to 1970, so
// 116444736000000000 gives "1970-01-01 00:00:00". The division drops fractions of a second. Zero
// means no time and gets the all-zero text, in the form FlsListing keeps, so that the two can be
// compared as strings.
std::string TimeText(int64_t fileTime)
{
    if (fileTime == 0) return "0000-00-00 00:00:00";
    const time_t seconds = time_t(fileTime / 10000000 - 11644473600LL);
    struct tm tm {};
    gmtime_r(&seconds, &tm);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// Gives -1 for text that is no valid date, which includes the all-zero text because month 00 does
// not parse. Two missing times therefore still compare as equal.
int64_t Seconds(const std::string& text)
{
    struct tm tm {};
    if (strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm) == nullptr) return -1;
    return int64_t(timegm(&tm));
}

// One entry in either listing. The fls side leaves cluster, bytes and path at their defaults; only
// ListDirectory fills them, for the tests that go on to read the files.
struct Listed {
    int depth = 0;
    bool directory = false;
    bool deleted = false;
    std::string name;
    std::string size;  // files only
    std::string mtime, atime, crtime;
    uint32_t cluster = 0;
    uint64_t bytes = 0;
    std::string path;
};

// fls -r -l, without the virtual entries and volume labels.
std::vector<Listed> FlsListing(const std::string& image)
{
    std::vector<Listed> out;
    // UTC is forced because TimeText formats with gmtime_r; local time would shift every
    // comparison.
    std::istringstream lines(Shell("TZ=UTC fls -r -l " + image));
    std::string line;
    while (std::getline(lines, line)) {
        Listed e;
        size_t at = 0;
        while (at < line.size() && line[at] == '+') ++e.depth, ++at;
        // Nested entries have a space between the plus signs and the type, top-level ones do not.
        if (at < line.size() && line[at] == ' ') ++at;
        const std::string type = line.substr(at, 3);
        if (type != "r/r" && type != "d/d") continue;
        e.directory = type == "d/d";
        at += 4;
        if (line.compare(at, 2, "* ") == 0) {
            e.deleted = true;
            at += 2;
        }
        at = line.find(":\t", at) + 2;
        std::vector<std::string> fields;
        std::istringstream rest(line.substr(at));
        std::string field;
        while (std::getline(rest, field, '\t')) fields.push_back(field);
        // The size is the sixth field, so a shorter line cannot be used. Field 3, the change time,
        // is passed over below because FAT keeps none.
        if (fields.size() < 6) continue;
        e.name = fields[0];
        if (e.name.find("(Volume Label Entry)") != std::string::npos || e.name[0] == '$') continue;
        // Nineteen characters are exactly "YYYY-MM-DD HH:MM:SS", which cuts off the zone that fls
        // appends.
        auto strip = [](const std::string& t) { return t.substr(0, 19); };
        e.mtime = strip(fields[1]);
        e.atime = strip(fields[2]);
        e.crtime = strip(fields[4]);
        if (!e.directory) e.size = fields[5];
        out.push_back(e);
    }
    return out;
}

// Our listing of a directory and, recursively, its live subdirectories.
void ListDirectory(const Volume& v, CFatFiller* filler, IRIO* directory, int depth, const std::string& path,
                   std::vector<Listed>* out)
{
    std::unique_ptr<CRFatDirParserBase> parser(
        CreateFatDirParser(directory, v.DirBits(), v.largestCluster, -1000, -100, uint32_t(out->size())));
    ASSERT_NE(parser, nullptr) << path;
    while (parser->Next()) {
        const SFatDirEntry& e = parser->Entry();
        Listed l;
        if (v.params.bits == 64) {
            // The low five bits pick out the exFAT file entry and the top bit says it is in use:
            // 0x85 is a live file or folder, 0x05 a deleted one. Stream, name, bitmap and label
            // entries give other low bits and are skipped.
            if ((e.exFatType & 0x1F) != 5) continue;
            l.deleted = (e.exFatType & 0x80) == 0;
        } else {
            // Masking with all the long-name bits finds a label even when other bits, such as
            // archive, are set, without mistaking a long-name slot for one.
            if (e.nameLength == 0 || (e.attributes & kDeAttrLongName) == kDeAttrVolumeLabel) continue;
            // "." and ".." must go: they point back to this folder and its parent, so following
            // them would recurse without end. fls leaves them out by default as well.
            if ((e.nameLength == 1 && e.name[0] == u'.') ||
                (e.nameLength == 2 && e.name[0] == u'.' && e.name[1] == u'.'))
                continue;
            l.deleted = e.live == 0;
        }
        std::u16string name(e.name, e.nameLength);
        for (char16_t& c : name)
            if (c == 0) c = u'_';
        l.depth = depth;
        l.directory = (e.attributes & kDeAttrDirectory) != 0;
        l.name = Utf8(name.data(), uint32_t(name.size()));
        if (!l.directory) l.size = std::to_string(e.size);
        l.mtime = TimeText(e.modified);
        l.atime = TimeText(e.accessed);
        l.crtime = TimeText(e.created);
        l.cluster = e.firstCluster;
        l.bytes = e.size;
        l.path = path + "/" + l.name;
        out->push_back(l);
        // Deleted folders are listed but not entered, as their clusters may by now hold other
        // data.
        if (l.directory && !l.deleted) {
            // exFAT records a folder's length in its entry. FAT stores 0 there, so -1 is passed in
            // place of a size that would read as empty.
            if_ptr<IRIO> sub(
                filler->CreateFileIO(e.firstCluster, v.params.bits == 64 ? int64_t(e.size) : -1, false, nullptr));
            ASSERT_TRUE(sub) << l.path;
            ListDirectory(v, filler, sub.get(), depth + 1, l.path, out);
        }
    }
}

IRIO* RootDirectory(const Volume& v, CFatFiller* filler)
{
    // On FAT12 and FAT16 the root is a fixed area outside the clusters, so it is cut from the
    // volume by offset and size. FAT32 and exFAT (bits is 64) keep it in clusters, and there
    // params.root is a cluster number.
    if (v.params.bits < 32) return CreateChunkedFileRange(v.io.get(), v.params.root, v.params.rootSize);
    return filler->CreateFileIO(uint32_t(v.params.root), -1, false, nullptr);
}

// Returns an empty list when the filler or the root cannot be made; the tests notice this through
// their checks on counts.
std::vector<Listed> OurListing(const Volume& v)
{
    std::vector<Listed> out;
    std::unique_ptr<CFatFiller> filler(v.Filler());
    if (filler == nullptr) return out;
    if_ptr<IRIO> root(RootDirectory(v, filler.get()));
    if (root) ListDirectory(v, filler.get(), root.get(), 0, "", &out);
    return out;
}

// The fixture image the parameter names, loaded.
class FatImageTest : public ::testing::TestWithParam<const char*> {
protected:
    // A fatal failure here keeps the test body from running, so the tests can use v without
    // checking that it loaded.
    void SetUp() override
    {
        REQUIRE_FAT_FIXTURES();
        image = FixtureDir() + "/" + GetParam();
        ASSERT_TRUE(v.Load(image));
    }

    std::string image;
    Volume v;
};

// Adds nothing to its base; a separate suite name lets it be instantiated over its own set of
// images.
class FatFixture : public FatImageTest {};

TEST_P(FatFixture, ParsersListWhatFlsLists)
{
    const std::vector<Listed> theirs = FlsListing(image);
    const std::vector<Listed> ours = OurListing(v);
    // Has to be fatal, because the loop indexes both lists by the size of ours.
    ASSERT_EQ(ours.size(), theirs.size());
    size_t deleted = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        const Listed &a = ours[i], &b = theirs[i];
        SCOPED_TRACE(a.path + " / " + b.name);
        EXPECT_EQ(a.depth, b.depth);
        EXPECT_EQ(a.directory, b.directory);
        EXPECT_EQ(a.deleted, b.deleted);
        deleted += a.deleted;
        // A deleted long name whose slots fls does not join fully: fls
        // shows the part it read.
        if (a.deleted)
            EXPECT_EQ(a.name.compare(0, b.name.size(), b.name), 0);
        else
            EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.size, b.size);
        if (v.params.bits == 64) {
            // exFAT's 10-ms fields add up to 1.99 s, which fls leaves out.
            EXPECT_LE(Seconds(b.mtime), Seconds(a.mtime));
            // With 1.99 s in the extra field, a file fls shows at 10:00:00 is 10:00:01 here after
            // truncation, so one second is the largest allowed difference.
            EXPECT_LE(Seconds(a.mtime), Seconds(b.mtime) + 1);
            EXPECT_LE(Seconds(b.crtime), Seconds(a.crtime));
            EXPECT_LE(Seconds(a.crtime), Seconds(b.crtime) + 1);
        } else {
            EXPECT_EQ(a.mtime, b.mtime);
            EXPECT_EQ(a.crtime, b.crtime);
        }
        if (v.params.bits != 64) {
            EXPECT_EQ(a.atime, b.atime);
        }
    }
    // Keeps two empty listings from passing, and makes sure the deleted branch above was really
    // exercised.
    EXPECT_GT(deleted, 0u);
}

// "<2-5> <9>" as runs.
std::string RunsText(const CFatRunList& runs)
{
    // A run holds a start and a length, so start 2 with length 4 ends at 2 + 4 - 1 = 5 and prints
    // as "<2-5>". A single cluster has no dash, as in mshowfat's output.
    std::string out;
    for (const SFatRun& r : runs) {
        if (!out.empty()) out += ' ';
        out += "<" + std::to_string(r.start);
        if (r.length > 1) out += "-" + std::to_string(r.start + r.length - 1);
        out += ">";
    }
    return out;
}

TEST_P(FatFixture, LiveFilesReadAsIcatAndChainsAsMshowfat)
{
    std::unique_ptr<CFatFiller> filler(v.Filler());
    ASSERT_NE(filler, nullptr);
    if_ptr<IRIO> fat(v.FatFile());
    std::unique_ptr<CFatSequencer> sequencer(CreateFatSequencer(fat.get(), v.params.bits));
    ASSERT_NE(sequencer, nullptr);
    const std::vector<Listed> ours = OurListing(v);
    // fls gives the inode of each path for icat.
    std::map<std::string, std::string> inodes;
    {
        std::istringstream lines(Shell("fls -r -p -F " + image));
        std::string line;
        while (std::getline(lines, line)) {
            const size_t colon = line.find(":\t");
            if (colon == std::string::npos || line.find("* ") != std::string::npos) continue;
            // The inode lies between the last space before the colon and the colon itself: "r/r
            // 5:" has them at 3 and 5, which leaves the one character "5". The leading "/" added
            // to the key makes it match Listed::path.
            const size_t space = line.rfind(' ', colon);
            inodes["/" + line.substr(colon + 2)] = line.substr(space + 1, colon - space - 1);
        }
    }
    uint32_t checked = 0;
    for (const Listed& e : ours) {
        if (e.directory || e.deleted) continue;
        SCOPED_TRACE(e.path);
        if_ptr<IRIO> file(filler->CreateFileIO(e.cluster, int64_t(e.bytes), true, nullptr));
        ASSERT_TRUE(file);
        // Checked first because operator[] below would insert an empty inode for an unknown path,
        // and icat would then run without one.
        ASSERT_EQ(inodes.count(e.path), 1u);
        const std::string expected = Shell("icat " + image + " " + inodes[e.path]);
        const std::vector<uint8_t> got = ReadAll(file.get());
        EXPECT_EQ(std::string(got.begin(), got.end()), expected);
        // mtools does not read exFAT, so chains are compared for the FAT widths only.
        if (v.params.bits != 64) {
            SFatChain chain;
            CFatClusterSet seen;
            FollowChain(sequencer.get(), e.cluster, &chain, &seen);
            const std::string shown = Shell("MTOOLS_SKIP_CHECK=1 mshowfat -i " + image + " '::" + e.path + "'");
            EXPECT_EQ("::" + e.path + " " + RunsText(chain.runs) + "\n", shown);
        }
        ++checked;
    }
    // Guards against a pass in which the loop skipped everything.
    EXPECT_GE(checked, 4u);
}

// The mtools fixtures' deleted files (the exFAT fixture's deleted file is
// checked by the listing only).
class FatDeleted : public FatImageTest {};

TEST_P(FatDeleted, DeletedFilesReadAsTheirSources)
{
    std::unique_ptr<CFatFiller> filler(v.Filler());
    ASSERT_NE(filler, nullptr);
    uint32_t checked = 0;
    for (const Listed& e : OurListing(v)) {
        // The prefix marks the files whose originals lie under src with the same name. Deleting
        // frees the FAT entries, so the read has only the first cluster and the size from the
        // directory entry to start from.
        if (!e.deleted || e.name.rfind("deleted ", 0) != 0) continue;
        SCOPED_TRACE(e.path);
        if_ptr<IRIO> file(filler->CreateFileIO(e.cluster, int64_t(e.bytes), true, nullptr));
        ASSERT_TRUE(file);
        const std::vector<uint8_t> source = ReadFileBytes(FixtureDir() + "/src/" + e.name);
        EXPECT_EQ(ReadAll(file.get()), source);
        ++checked;
    }
    // An exact count, so a deleted file that the listing misses fails the test; it must follow the
    // fixture script if that deletes more or fewer.
    EXPECT_EQ(checked, 2u);
}

// The images hold the same bytes whatever folder they are made in: a test
// that reads a field off a fixture's data (a root looked for where file
// data lies) must read the same in every build folder and clone.
TEST(FatFixtures, AreTheSameInEveryFolder)
{
    REQUIRE_FAT_FIXTURES();
    testsupport::ScratchDir scratch("fixtures-elsewhere");
    const std::string other = scratch.Path() + "/another folder";
    // The script's own output is discarded and "ok" is printed only when it exits with 0, so the
    // comparison tests the exit status. The quotes are needed for the space in the folder name.
    ASSERT_EQ(Shell("bash '" + SourceDir() + "/testdata/fat/make_fat_fixtures.sh' '" + other +
                    "' >/dev/null 2>&1 && echo ok"),
              "ok\n");
    // Compared with == inside EXPECT_TRUE so that a mismatch reports the image's name and does not
    // print the bytes of both images.
    for (const char* image : {"fat12.img", "fat16.img", "fat32.img", "cross16.img", "cross32.img", "ext2.img",
                              "ext3.img", "ext4.img", "mbr.img"})
        EXPECT_TRUE(ReadFileBytes(FixtureDir() + "/" + image) == ReadFileBytes(other + "/" + image)) << image;
}

// ImageTestName cuts the extension because gtest accepts only letters, digits and underscores in a
// parameter's name.
INSTANTIATE_TEST_SUITE_P(Images, FatDeleted, ::testing::Values("fat12.img", "fat16.img", "fat32.img"), ImageTestName);
INSTANTIATE_TEST_SUITE_P(Images, FatFixture, ::testing::Values("fat12.img", "fat16.img", "fat32.img", "exfat.img"),
                         ImageTestName);

}  // namespace
