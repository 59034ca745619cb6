/*
 * Tests the making of a new folder for each conversion and the unpacking of zip packages into such
 * a folder. The extraction tests write an archive with MakeZip, load its bytes into a CMemoryFile
 * and then check the return code and what appeared on disk, inside the target folder and outside
 * it. ScratchFolder empties its folder first, so leftovers of an earlier run cannot decide a
 * result.
 */
#include "viewer/converters/conversion_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdio>
#include <string>
#include <vector>

#include "viewer/converters/memory_file.h"
#include "viewer/converters/tests/converter_test_support.h"

using namespace converter_test;

TEST(MakeConversionFolder, MakesAPrivateNewFolderUnderTheBaseEachTime)
{
    const std::string base = ScratchFolder("base");
    // Static, because the observer lambda captures nothing and could not reach a local list. It
    // outlives one run of the test, hence the clear.
    static std::vector<std::string> told;
    told.clear();
    SetConversionFolderObserver([](const std::string& folder) { told.push_back(folder); });
    const std::string first = MakeConversionFolder(base, "xls");
    const std::string second = MakeConversionFolder(base, "xls");
    // Unset before the first ASSERT, which could leave the test with the observer still in place.
    SetConversionFolderObserver(nullptr);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    // Two conversions within one second still get two folders.
    EXPECT_NE(first, second);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(first.rfind(base + "/xls", 0), 0u);
    EXPECT_EQ(told, (std::vector<std::string>{first, second}));
    struct stat st;
    // lstat does not follow links, so a symbolic link to a folder would fail the next check.
    ASSERT_EQ(lstat(first.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(MakeConversionFolder(std::string(), "xls"), "");
    // A missing base is an error; it is not created on the way.
    EXPECT_EQ(MakeConversionFolder(base + "/missing", "xls"), "");
}

namespace {

struct ZipEntry {
    std::string name;
    std::string content;
    // Marks the entry as a symbolic link, with content as the link's target.
    bool link = false;
};

// A zip package in memory, written with minizip to a scratch file.
Bytes MakeZip(const std::string& path, const std::vector<ZipEntry>& entries)
{
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    EXPECT_NE(zip, nullptr);
    for (const ZipEntry& e : entries) {
        zip_fileinfo info{};
        info.tmz_date = {6, 4, 3, 2, 0, 2001};  // 2001-01-02 03:04:06 (zip times count in 2 s)
        // The Unix mode of a symbolic link with all permissions, kept in the upper 16 bits of the
        // external attributes.
        if (e.link) info.external_fa = (0120777u << 16);
        // Made on a Unix host (3) where links are marked in the attributes.
        // An empty entry is stored, as zip tools store folders: a deflate
        // stream set up for nothing costs more than the rest of the entry
        // (tens of thousands of them for the entry limit).
        const int method = e.content.empty() ? 0 : Z_DEFLATED;
        // The negative window size asks for a raw deflate stream without a zlib header, which is
        // what a zip entry holds.
        EXPECT_EQ(
            zipOpenNewFileInZip4_64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, 1, 0,
                                    -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, (3 << 8) | 20, 0, 0),
            ZIP_OK);
        zipWriteInFileInZip(zip, e.content.data(), static_cast<unsigned>(e.content.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
    return ReadBytes(path);
}

}  // namespace

TEST(ExtractPackage, WritesEntriesUnderTheFolderOnly)
{
    const std::string root = ScratchFolder("root");
    const std::string folder = root + "/out";
    mkdir(folder.c_str(), 0700);
    // The names try a folder that has no entry of its own, a backslash as separator, a leading dot
    // segment, a folder marked by its trailing slash and one name used twice.
    const Bytes zip = MakeZip(root + "/good.zip", {{"word/document.xml", "<w/>"},
                                                   {"media\\image1.png", "png"},
                                                   {"./top.txt", "top"},
                                                   {"dir/", ""},
                                                   {"same.txt", "first"},
                                                   {"same.txt", "second"}});
    CMemoryFile file(zip);
    // stdin is never read: a duplicate replaces the earlier entry.
    EXPECT_EQ(ExtractPackage(folder, &file), 0);
    EXPECT_EQ(ReadBytes(folder + "/word/document.xml"), Bytes({'<', 'w', '/', '>'}));
    EXPECT_EQ(ReadBytes(folder + "/media/image1.png"), Bytes({'p', 'n', 'g'}));
    EXPECT_TRUE(Exists(folder + "/top.txt"));
    EXPECT_TRUE(Exists(folder + "/dir"));
    EXPECT_EQ(ReadBytes(folder + "/same.txt"), Bytes({'s', 'e', 'c', 'o', 'n', 'd'}));
    // Files keep the entries' times (the tests run in UTC).
    struct stat st;
    ASSERT_EQ(stat((folder + "/top.txt").c_str(), &st), 0);
    // 978393600 is the start of 2001-01-02 in UTC; 3 h 4 min 6 s add 11046.
    EXPECT_EQ(st.st_mtime, 978404646);
}

TEST(ExtractPackage, RefusesNamesAndEntriesThatWouldLeaveTheFolder)
{
    struct Case {
        const char* label;
        ZipEntry entry;
        // Null where the case has no such path to look for.
        const char* outside;  // relative to the scratch root
    } cases[] = {
        {"parent", {"../escape.txt", "x"}, "escape.txt"},  {"absolute", {"/abs", "x"}, nullptr},
        {"backslash parents", {"a\\..\\..\\b", "x"}, "b"}, {"deep parents", {"a/b/../../../c", "x"}, "c"},
        {"drive letter", {"C:evil", "x"}, nullptr},        {"link", {"link", "/etc/passwd", true}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The index gives each case its own root, so a file that escaped in one case cannot show
        // up in another.
        const std::string root = ScratchFolder(std::string("case") + std::to_string(&c - cases));
        const std::string folder = root + "/out";
        mkdir(folder.c_str(), 0700);
        // A good entry stands before the bad one: one bad entry must fail the whole package.
        const Bytes zip = MakeZip(root + "/bad.zip", {{"first.txt", "ok"}, c.entry});
        CMemoryFile file(zip);
        EXPECT_EQ(ExtractPackage(folder, &file), -1);
        if (c.outside) {
            EXPECT_FALSE(Exists(root + "/" + c.outside));
        }
        EXPECT_FALSE(Exists(folder + "/link"));
        EXPECT_FALSE(Exists("/abs"));
    }
}

TEST(ExtractPackage, StopsPastTheEntryLimitAndOnNoPackage)
{
    const std::string root = ScratchFolder("many");
    const std::string folder = root + "/out";
    mkdir(folder.c_str(), 0700);
    std::vector<ZipEntry> entries;
    // 70000 is also more than 65535, the highest count that the 16-bit field of a classic zip can
    // express.
    for (int i = 0; i < 70000; ++i) entries.push_back({"e/" + std::to_string(i), ""});
    CMemoryFile many(MakeZip(root + "/many.zip", entries));
    EXPECT_EQ(ExtractPackage(folder, &many), -1);
    CMemoryFile notZip(Bytes(100, 'x'));
    EXPECT_EQ(ExtractPackage(folder, &notZip), -1);
}
