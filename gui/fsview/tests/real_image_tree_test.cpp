// The real found-file tree over images made by real tools, imported through
// the engine's FAT and NTFS enumerators the way the drive files task fills
// it, compared with The Sleuth Kit's `fls -r -p -l` and with
// `quillrecover --list`: every file's path, size and deleted state, every
// folder's path, and the statistics block's counts.
//
// Differences allowed for, on purpose:
// - fls lists neither "." nor ".." with -r, and neither does the view; the
//   volume's root folder, which the view holds as "Root" above the source's
//   files, has no line of its own in fls and is left out of the folder
//   lines (it is counted in the statistics' folders).
// - fls's virtual entries ($MBR, $FAT1, $FAT2, $OrphanFiles: types "v/v"
//   and "V/V") and the FAT volume label entry are not files of the volume.
// - The file system's own files and folders (NTFS $MFT, $Bitmap, $Extend
//   and what lies in it, ...: every name fls shows starting with "$" at the
//   root) are flagged as metafiles by the enumerator; the view gathers them
//   in its "Metafiles" folder and drops that folder when the import ends,
//   so it holds none of them and counts none.
// - fls gives a named stream as "file:stream"; the view shows a file's
//   streams inside the file, not as files of their own.
// - Times are compared to the second (fls prints NTFS fractions).
// - quillrecover --list prints files only, with the same exclusions.
#include "gui/fsview/real_fs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gui/fsview/tests/fls_listing.h"
#include "gui/fsview/tests/real_image_view.h"
#include "testsupport/made_once.h"
#include "testsupport/scratch_dir.h"

namespace fsview_test {
namespace {

// quillrecover --list: "kind size date time label/kind/path" per file.
Lines quillrecoverListing(const std::string& image, const std::string& scratch)
{
    const std::string errors = scratch + "/listing.err";
    const std::string listing = scan_tests::RunTool("LC_ALL=C.UTF-8 TZ=UTC " QM_QUILLRECOVER " --list '" + image +
                                                    "' '" + scratch + "/unused' 2>'" + errors + "'");
    // The listing gives the bytes the recovery writes: a file whose
    // allocation holds less than its entry states (a deleted file whose
    // clusters went to another) is listed with what it holds and named among
    // the failures with the size its entry states, which the view shows.
    std::map<std::string, int64_t> stated;
    const std::string cut = " (its allocation holds ";
    std::ifstream failures(errors);
    std::string line;
    while (std::getline(failures, line)) {
        const size_t at = line.find(cut);
        if (line.rfind("failed: ", 0) != 0 || at == std::string::npos) continue;
        const size_t of = line.find(" of ", at + cut.size());
        if (of == std::string::npos) continue;
        stated[line.substr(8, at - 8)] = std::stoll(line.substr(of + 4));
    }
    Lines out;
    std::istringstream in(listing);
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind, size, date, time;
        if (!(words >> kind >> size >> date >> time) || (kind != "live" && kind != "deleted")) continue;
        std::string path;
        std::getline(words >> std::ws, path);
        const size_t first = path.find('/');
        const size_t second = first == std::string::npos ? first : path.find('/', first + 1);
        if (second == std::string::npos) continue;
        // The listing also names the side files the recovery writes for a
        // file's named streams; the tree shows those as streams of the file.
        if (path.find(".$data.", second) != std::string::npos) continue;
        const auto statedSize = stated.find(path);
        const int64_t bytes = statedSize != stated.end() ? statedSize->second : std::stoll(size);
        out.insert(fileLine(path.substr(second + 1), bytes, date + " " + time, kind == "live"));
    }
    return out;
}

// Everything the view holds, reached from the root through the child
// lists, in fls's lines; metafiles by name, wherever they are. The counts
// and the sizes of what was reached go to files, folders and size.
Listing heldListing(CRealFS& real, int64_t sourceRoot, int64_t* files, int64_t* folders, int64_t* size)
{
    Listing held;
    std::vector<CFolderContainer*> stack{real.rootContainer()};
    while (!stack.empty()) {
        CFolderContainer* folder = stack.back();
        stack.pop_back();
        if (folder->index == nullptr) continue;
        for (int64_t id : folder->index->allFolders) {
            ++*folders;
            if (CItemData* record = real.folderData(id)) *size += record->size();
            QString path;
            EXPECT_TRUE(real.folderPath(id, &path, false, false));
            if (id != sourceRoot) held.folders.insert(path.toStdString() + "/");
            if (CFolderContainer* child = real.findFolder(id)) stack.push_back(child);
        }
        for (int64_t id : folder->index->allFiles) {
            ++*files;
            CItemData* record = real.fileData(id);
            EXPECT_NE(record, nullptr);
            if (record == nullptr) continue;
            *size += record->size();
            QString path;
            EXPECT_TRUE(real.filePath(id, &path, false, false));
            if ((record->attributes() & kAttrMetafile) != 0)
                held.metafiles.insert(record->name.toStdString());
            else
                held.files.insert(
                    fileLine(path.toStdString(), record->size(), utcText(record->info.modified), record->isExisting()));
        }
    }
    return held;
}

class RealImageTree : public ::testing::TestWithParam<ImageCase> {};

TEST_P(RealImageTree, PathsSizesAndCountsMatchTheSleuthKitAndQuillrecover)
{
    const ImageCase& c = GetParam();
    REQUIRE_TOOLS("fls", "zcat", "xz", "mkfs.fat", "mcopy", "mmd", "mdel", "mkntfs", "ntfscp", "python3");
    testsupport::ScratchDir scratch;
    RealImage opened;
    ASSERT_TRUE(opened.open(c, scratch.Path()));
    const std::string image = opened.path;
    const int64_t sourceRoot = opened.sourceRoot;
    ViewPtr view = opened.realView();
    auto& real = *static_cast<CRealFS*>(view.get());

    int64_t heldFiles = 0, heldFolders = 0, heldSize = 0;
    const Listing held = heldListing(real, sourceRoot, &heldFiles, &heldFolders, &heldSize);

    const Listing fls = flsListing(image);
    ASSERT_FALSE(fls.files.empty());
    EXPECT_EQ(held.files, fls.files);
    EXPECT_EQ(held.folders, fls.folders);
    // The metafiles fls shows are gone from the view, and from its counts.
    EXPECT_EQ(c.ntfs, !fls.metafiles.empty());
    EXPECT_TRUE(held.metafiles.empty());
    EXPECT_EQ(real.findFolder(kMetafilesId), nullptr);
    EXPECT_EQ(held.files, quillrecoverListing(image, scratch.Path()));

    const CItemStatistics whole = view->statistics(0);
    EXPECT_EQ(whole.files, heldFiles);
    EXPECT_EQ(whole.files, int64_t(fls.files.size()));
    EXPECT_EQ(whole.metafiles, 0);
    EXPECT_EQ(whole.folders, int64_t(fls.folders.size()) + 1);  // and the volume's root
    EXPECT_EQ(whole.folders, heldFolders);
    EXPECT_EQ(whole.totalSize, heldSize);
}

std::string CaseName(const ::testing::TestParamInfo<ImageCase>& info)
{
    std::string name = info.param.name;
    for (char& ch : name)
        if (ch == '-') ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(RealImage, RealImageTree, ::testing::ValuesIn(kImages), CaseName);

// An NTFS that Windows formatted and wrote (the simple volume of a dynamic
// disk, cut from its member where the data area starts): its $LogFile holds
// index entries naming files ($Secure, test.txt) beside those naming
// folders, and only the folders' are vanished folders of the tree.
const ImageCase kWindowsImages[] = {
    {"ntfs-windows",
     "tar xJOf \"" QM_FSVIEW_TESTDATA_DIR "/../ldm/ldm-data.tar.xz\" ldm-2003r2-simple-1.img | "
     "dd of=\"$OUT/ntfs-windows.img\" bs=512 skip=63 count=96256 status=none",
     true},
};

INSTANTIATE_TEST_SUITE_P(WindowsImage, RealImageTree, ::testing::ValuesIn(kWindowsImages), CaseName);

// A folder whose entry names it "." (testdata/recover/make_neighbour_cases.sh:
// the long name of /Pictures on FAT32 and FAT16, the exFAT name of /Docs)
// holds its files in the tree under "$", the name the recovery gives it:
// the tree is fls's tree of the volume as the tools made it, with that one
// folder renamed.
TEST(RealImageTree, AFolderNamedDotKeepsItsSubtreeUnderTheTargetName)
{
    REQUIRE_TOOLS("fls", "mkfs.fat", "mcopy", "mmd", "sfdisk", "mkntfs", "ntfscp", "python3");
    const std::string cases = testsupport::MadeOnceByScript(
        "neighbour-cases", QM_FSVIEW_TESTDATA_DIR "/../..", "testdata/recover/make_neighbour_cases.sh",
        {"testdata/recover/patch_entries.py", "testdata/fat/exfat.img.gz", "testdata/write_pattern_files.py"});
    ASSERT_FALSE(cases.empty());
    const struct {
        const char* image;
        const char* intact;
        std::string folder;  // the folder named "."
    } kCases[] = {
        {"fat32-dot", "fat32", "Pictures/"}, {"fat16-dot", "fat16", "Pictures/"}, {"exfat-dot", "exfat", "Docs/"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.image);
        testsupport::ScratchDir scratch;
        const std::string copy = "cp '" + cases + "/" + c.image + ".img' \"$OUT/" + c.image + ".img\"";
        const ImageCase damaged{c.image, copy.c_str(), false};
        RealImage opened;
        ASSERT_TRUE(opened.open(damaged, scratch.Path()));
        ViewPtr view = opened.realView();
        int64_t files = 0, folders = 0, size = 0;
        const Listing held =
            heldListing(*static_cast<CRealFS*>(view.get()), opened.sourceRoot, &files, &folders, &size);

        // Paths, sizes and states; fls reads exFAT times to the second
        // without their 10 ms part, so times are left out here.
        const auto untimed = [](const Lines& lines, const std::string& folder) {
            Lines out;
            for (std::string line : lines) {
                if (line.compare(0, folder.size(), folder) == 0) line = "$/" + line.substr(folder.size());
                const size_t size = line.find('\t'), time = line.find('\t', size + 1);
                if (time != std::string::npos) line.erase(time, line.find('\t', time + 1) - time);
                out.insert(line);
            }
            return out;
        };
        const Listing intact = flsListing(cases + "/" + c.intact + ".img");
        ASSERT_EQ(intact.folders.count(c.folder), 1u);
        ASSERT_GT(intact.files.size(), 3u);
        EXPECT_EQ(untimed(held.files, "$/"), untimed(intact.files, c.folder));
        EXPECT_EQ(held.folders, untimed(intact.folders, c.folder));
    }
}

// testdata/make_ntfs_links_image.sh in the view: the deleted files of a
// folder whose MFT record a later file or folder took are not shown in that
// file or folder but in lost folders under "Extra Found Files", those of one
// lost folder together; the folder where a parent cycle is cut is a folder
// of its own at the top, holding its file; a deleted folder that kept its
// deleted file holds it.
TEST(RealImageLinks, OrphansGoToLostFoldersAndACycleEndsAtTheTop)
{
    REQUIRE_TOOLS("zcat");
    testsupport::ScratchDir scratch;
    const ImageCase links{"ntfs-links", "zcat \"" QM_NTFS_TESTDATA_DIR "/ntfs-links.img.gz\" > \"$OUT/ntfs-links.img\"",
                          true};
    RealImage opened;
    ASSERT_TRUE(opened.open(links, scratch.Path()));
    ViewPtr view = opened.realView();
    auto& real = *static_cast<CRealFS*>(view.get());
    std::map<std::string, std::string> pathOf;
    std::vector<CFolderContainer*> stack{real.rootContainer()};
    while (!stack.empty()) {
        CFolderContainer* folder = stack.back();
        stack.pop_back();
        if (folder->index == nullptr) continue;
        for (int64_t id : folder->index->allFolders)
            if (CFolderContainer* child = real.findFolder(id)) stack.push_back(child);
        for (int64_t id : folder->index->allFiles) {
            QString path;
            ASSERT_TRUE(real.filePath(id, &path, false, false));
            pathOf[real.fileData(id)->name.toStdString()] = path.toStdString();
        }
    }
    const auto folderOf = [&](const std::string& name) {
        const std::string& path = pathOf[name];
        return path.size() > name.size() ? path.substr(0, path.size() - name.size() - 1) : std::string("-");
    };
    const std::string extra = real.extraFoundName().toStdString() + "/";
    for (const char* name : {"lost1.bin", "lost2.txt", "lost3.bin"})
        EXPECT_EQ(folderOf(name).rfind(extra, 0), 0u) << pathOf[name];
    EXPECT_EQ(folderOf("lost1.bin"), folderOf("lost2.txt"));
    EXPECT_NE(folderOf("lost1.bin"), folderOf("lost3.bin"));
    EXPECT_EQ(pathOf["c.txt"], "dir1/c.txt");
    EXPECT_EQ(pathOf["stays.bin"], "kept/stays.bin");
    EXPECT_EQ(pathOf["reused.txt"], "reused.txt");
}

}  // namespace
}  // namespace fsview_test
