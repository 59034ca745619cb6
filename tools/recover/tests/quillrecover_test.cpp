// quillrecover end to end, on images made by real tools, against The
// Sleuth Kit: recovered live files (names, sizes, bytes, named streams,
// hard links) and deleted files equal what fls and icat give, the source
// never changes, hostile names stay under the target, damaged volumes come
// back after a scan, bad input ends with status 2 and one line, and size
// fields beyond a file's allocation recover what the allocation holds, no
// more, reported incomplete, while sparse ranges take no room; no deleted
// FAT file is lost to an entry hash it shares, label entries that own
// clusters come back as files, a listing names what the recovery writes,
// a scan's phases are waited for without sleeps, and a wiped FAT32 card
// whose files lie past cluster 65,535 gives each file its own bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/scan/tests/tool_support.h"
#include "testsupport/file_bytes.h"
#include "testsupport/loop_device.h"
#include "testsupport/made_once.h"
#include "testsupport/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

std::string Shell(const std::string& command) { return scan_tests::RunTool(command); }

std::string TmpDir()
{
    const char* tmp = std::getenv("TEST_TMPDIR");
    return tmp != nullptr ? tmp : "/tmp";
}

// The fixtures the scripts make, once for the build's test processes
// (testsupport/made_once.h); "" when a script failed.
std::string FatFixtures()
{
    return testsupport::MadeOnceByScript("fat-fixtures", QM_SOURCE_DIR, "testdata/fat/make_fat_fixtures.sh",
                                         {"testdata/fat/exfat.img.gz", "testdata/write_pattern_files.py"});
}
std::string RecoverImages()
{
    return testsupport::MadeOnceByScript("recover-images", QM_SOURCE_DIR, "testdata/recover/make_recover_images.sh");
}

std::string Sha(const std::string& path) { return Shell("sha256sum < '" + path + "' | cut -c1-64"); }

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// `shell` runs before the program in its shell (a ulimit, for one).
Outcome Quill(const std::string& arguments, const std::string& shell = "")
{
    const std::string err = TmpDir() + "/quill-err-" + std::to_string(getpid());
    FILE* pipe = popen((shell + "LC_ALL=C.UTF-8 TZ=UTC " QM_QUILLRECOVER " " + arguments + " 2>" + err).c_str(), "r");
    Outcome r{-1, "", ""};
    if (pipe == nullptr) return r;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = testsupport::ReadWholeFile<std::string>(err);
    return r;
}

std::string ReadFile(const std::string& path) { return testsupport::ReadWholeFile<std::string>(path); }

// One line of a listing: its kind, its size field as printed ("4096?" for
// a guess) and its path below TARGET.
struct ListingLine {
    std::string kind, size, path;
};

std::vector<ListingLine> ListingLines(const std::string& listing)
{
    std::vector<ListingLine> out;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string date, time;
        ListingLine parsed;
        fields >> parsed.kind >> parsed.size >> date;
        if (date != "-") fields >> time;
        std::getline(fields >> std::ws, parsed.path);
        out.push_back(parsed);
    }
    return out;
}

struct Tsk {
    std::string kind;
    std::string address;
    std::string path;
    bool deleted;
};

std::vector<Tsk> Fls(const std::string& image, const std::string& args)
{
    std::vector<Tsk> out;
    for (const scan_tests::FlsLine& l : scan_tests::FlsLines(Shell("fls " + args + " " + image + " 2>/dev/null")))
        out.push_back(Tsk{l.kind, l.address, l.rest, l.deleted});
    return out;
}

// The live files fls lists on an image, by path.
std::multiset<std::string> FlsLivePaths(const std::string& image)
{
    std::multiset<std::string> paths;
    for (const Tsk& t : Fls(image, "-r -p"))
        if (t.kind == "r/r" && !t.deleted) paths.insert(t.path.substr(0, t.path.find('\t')));
    return paths;
}

// The paths a listing gives below its volumes' "live" folders.
std::multiset<std::string> ListedLivePaths(const std::string& listing)
{
    std::multiset<std::string> paths;
    for (const ListingLine& l : ListingLines(listing)) {
        const size_t live = l.path.find("/live/");
        if (live != std::string::npos) paths.insert(l.path.substr(live + 6));
    }
    return paths;
}

#define REQUIRE(...)                                                                                          \
    for (const char* qm_tool : {__VA_ARGS__})                                                                 \
        if (!scan_tests::HaveTool(qm_tool)) {                                                                 \
            if (scan_tests::UnderCi()) FAIL() << qm_tool << " is missing (install it: scripts/packages.txt)"; \
            GTEST_SKIP() << qm_tool << " is not installed";                                                   \
        }

#define REQUIRE_ROOT()                                                                                       \
    if (geteuid() != 0) {                                                                                    \
        if (scan_tests::UnderCi()) FAIL() << "the NTFS fixtures are made through ntfs-3g, which needs root"; \
        GTEST_SKIP() << "making the NTFS fixtures needs root (ntfs-3g)";                                     \
    }

std::string Quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// What each command writes, all from one shell script: a process costs
// more than what it reads here, so a few hundred files are not read with
// three processes each (a shell, the reader, a digest).
std::vector<std::string> Outputs(const std::vector<std::string>& commands)
{
    const std::string dir = TmpDir() + "/outputs-" + std::to_string(getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        std::ofstream script(dir + "/run.sh");
        for (size_t i = 0; i < commands.size(); ++i) script << commands[i] << " > " << dir << "/" << i << "\n";
    }
    Shell("sh " + dir + "/run.sh");
    std::vector<std::string> outputs;
    for (size_t i = 0; i < commands.size(); ++i) outputs.push_back(ReadFile(dir + "/" + std::to_string(i)));
    fs::remove_all(dir);
    return outputs;
}

// Recovers the image and checks every live file fls lists (and the named
// streams), and every deleted one icat recovers whole.
void CheckAgainstTsk(const std::string& image, const std::string& volume, bool ntfs)
{
    const std::string target = TmpDir() + "/out-" + fs::path(image).stem().string();
    fs::remove_all(target);
    const std::string before = Sha(image);
    const Outcome run = Quill("'" + image + "' '" + target + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Sha(image), before) << "the source was written";
    int live = 0, deleted = 0, streams = 0;
    // Each live file's bytes as The Sleuth Kit reads them and as recovered:
    // the files' default streams as tsk_recover writes them, all in one run
    // (icat costs a process and a walk of the volume per file, hundreds of
    // them here), the named streams and any file it did not write by icat.
    const std::string tsk = target + "-tsk";
    fs::remove_all(tsk);
    fs::create_directories(tsk);
    Shell("tsk_recover -a " + Quoted(image) + " " + Quoted(tsk) + " >/dev/null 2>&1");
    std::vector<std::string> names, files, references, commands;
    for (const Tsk& t : Fls(image, "-r -p")) {
        if (t.kind != "r/r" || t.deleted || t.path.rfind("$", 0) == 0 ||
            t.path.find("(Volume Label Entry)") != std::string::npos)
            continue;
        std::string path = t.path;
        const size_t colon = ntfs ? path.find(':') : std::string::npos;
        if (colon != std::string::npos) {
            path = path.substr(0, colon) + ".$data." + path.substr(colon + 1);
            ++streams;
        }
        const std::string file = target + "/" + volume + "/live/" + path;
        ASSERT_TRUE(fs::exists(file)) << file;
        names.push_back(t.path);
        files.push_back(file);
        const std::string written = tsk + "/" + t.path;
        if (colon == std::string::npos && fs::is_regular_file(written)) {
            references.push_back(written);
        } else {
            references.emplace_back();
            commands.push_back("icat " + Quoted(image) + " " + t.address);
        }
    }
    const std::vector<std::string> read = Outputs(commands);
    for (size_t i = 0, next = 0; i < names.size(); ++i) {
        const std::string& expected = references[i].empty() ? read[next++] : ReadFile(references[i]);
        EXPECT_TRUE(ReadFile(files[i]) == expected) << names[i];
        ++live;
    }
    fs::remove_all(tsk);
    for (const Tsk& t : Fls(image, "-r -p -d")) {
        if (t.kind.substr(1) != "/r" || t.path.rfind("$", 0) == 0) continue;
        // The lost first character of a deleted short name: "_" to fls, and
        // the broken-name character "$" of the target naming here.
        std::string file = target + "/" + volume + "/deleted/" + t.path;
        const size_t name = file.rfind('/') + 1;
        if (!ntfs && !fs::exists(file) && file.compare(name, 1, "_") == 0) file[name] = '$';
        const std::string bytes = Shell("icat -r " + image + " " + t.address);
        if (!fs::exists(file)) {
            ADD_FAILURE() << "deleted file not recovered: " << t.path;
            continue;
        }
        if (bytes.size() < fs::file_size(file)) continue;  // overwritten: icat gives only what is left of it
        EXPECT_TRUE(ReadFile(file) == bytes) << t.path;
        ++deleted;
    }
    EXPECT_GT(live, 5);
    EXPECT_GT(deleted, 0);
    if (ntfs) {
        EXPECT_GT(streams, 0);
    }
}

class FatImages : public ::testing::TestWithParam<const char*> {};

TEST_P(FatImages, RecoveredFilesMatchFlsAndIcat)
{
    REQUIRE("mkfs.fat", "mcopy", "mdel", "fls", "icat", "tsk_recover", "python3");
    const std::string dir = FatFixtures();
    ASSERT_FALSE(dir.empty());
    const std::string name = GetParam();
    CheckAgainstTsk(dir + "/" + name + ".img", "p0-" + name, false);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FatImages, ::testing::Values("fat12", "fat16", "fat32"));

class NtfsImages : public ::testing::TestWithParam<const char*> {};

TEST_P(NtfsImages, RecoveredFilesStreamsAndLinksMatchFlsAndIcat)
{
    REQUIRE("fls", "icat", "tsk_recover");
    const std::string image = TmpDir() + "/" + GetParam() + ".img";
    ASSERT_EQ(
        Shell("zcat " QM_SOURCE_DIR "/testdata/ntfs/" + std::string(GetParam()) + ".img.gz > " + image + " && echo ok"),
        "ok\n");
    CheckAgainstTsk(image, "p0-ntfs", true);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, NtfsImages, ::testing::Values("ntfs-512", "ntfs-4096", "ntfs-65536"));

// testdata/make_ntfs_links_image.sh: the deleted files of folders whose MFT
// records later files took are recovered as the orphans fls finds, at the
// top of the deleted files, not below the file that took the record; the
// deleted folder that kept its file is recovered with it; two folders that
// name each other as parents end where the cycle comes back, and a chain of
// 120 nested folders is recovered whole.
TEST(QuillRecover, NtfsOrphansCyclesAndDeepChainsAreRecovered)
{
    REQUIRE("fls", "icat");
    const std::string image = TmpDir() + "/ntfs-links.img";
    ASSERT_EQ(Shell("zcat " QM_SOURCE_DIR "/testdata/ntfs/ntfs-links.img.gz > " + image + " && echo ok"), "ok\n");
    const std::string target = TmpDir() + "/out-ntfs-links";
    fs::remove_all(target);
    const Outcome run = Quill("'" + image + "' '" + target + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string volume = target + "/p0-ntfs/";
    int orphans = 0;
    for (const Tsk& t : Fls(image, "-r -p -d")) {
        if (t.kind.substr(1) != "/r" || t.path.find("OrphanFile-") != std::string::npos) continue;
        std::string path = t.path;
        if (path.rfind("$OrphanFiles/", 0) == 0) {
            path = path.substr(13);
            ++orphans;
        }
        const std::string file = volume + "deleted/" + path;
        EXPECT_TRUE(fs::exists(file) && ReadFile(file) == Shell("icat " + image + " " + t.address)) << file;
    }
    EXPECT_EQ(orphans, 3);
    EXPECT_EQ(ReadFile(volume + "live/dir1/c.txt"), "in a cycle\n");
    std::string deep = volume + "live";
    for (int i = 0; i < 120; ++i) deep += "/d";
    EXPECT_EQ(ReadFile(deep + "/deep.txt"), "at the bottom\n");
    EXPECT_TRUE(fs::is_regular_file(volume + "live/reused.txt"));
}

// "kind size path" of the entries under a folder of a volume in a listing.
std::set<std::string> Listed(const std::string& listing, const std::string& volume, const std::string& folder)
{
    std::set<std::string> out;
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind, size;
        fields >> kind >> size;
        const size_t at = line.find(" " + volume + "/");
        if (at == std::string::npos) continue;
        const std::string rest = line.substr(at + volume.size() + 2);
        const size_t slash = rest.find('/');
        const std::string path = rest.substr(slash + 1);
        if (path.rfind(folder, 0) == 0) out.insert(kind + " " + size + " " + path);
    }
    return out;
}

// A copy of the NTFS image without its boot sector (nor the copy in the
// volume's last sector) and the first MiB of its $MFT.
bool WipeNtfsStart(const std::string& intact, const std::string& wiped)
{
    fs::copy_file(intact, wiped, fs::copy_options::overwrite_existing);
    return Shell(
               "python3 -c \"import struct;f=open('" + wiped +
               "','r+b');d=f.read(512);s=struct.unpack_from('<H',d,11)[0];c=s*d[13];m=struct.unpack_from('<Q',d,48)[0]*c;"
               "b=struct.unpack_from('<Q',d,40)[0]*s;f.seek(0);f.write(bytes(512));f.seek(m);f.write(bytes(1<<20));"
               "f.seek(b);f.write(bytes(512));print('ok')\"") == "ok\n";
}

TEST(QuillRecover, NtfsWithoutBootSectorAndMftStartComesBackAfterAScan)
{
    REQUIRE_ROOT();
    REQUIRE("mkntfs", "ntfs-3g", "python3");
    const std::string dir = RecoverImages();
    ASSERT_FALSE(dir.empty());
    const std::string intact = dir + "/ntfs-pad.img";
    const std::string wiped = TmpDir() + "/ntfs-wiped.img";
    ASSERT_TRUE(WipeNtfsStart(intact, wiped));
    const Outcome fast = Quill("--list '" + intact + "' " + TmpDir() + "/unused");
    ASSERT_EQ(fast.status, 0) << fast.err;
    const std::set<std::string> expected = Listed(fast.out, "p0-ntfs", "test/");
    ASSERT_GE(expected.size(), 20u);
    const std::string before = Sha(wiped);
    const Outcome listed = Quill("--scan --fs ntfs --list '" + wiped + "' " + TmpDir() + "/unused");
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(Listed(listed.out, "r1-ntfs", "test/"), expected);
    EXPECT_EQ(Sha(wiped), before);
}

// The same volume's bytes: only one directory's index blocks survive, so
// the cluster size comes from where the MFT runs lie; read at the wrong
// scale the non-resident data would differ although every file is listed.
TEST(QuillRecover, NtfsWithoutBootSectorAndMftStartRecoversTheBytes)
{
    REQUIRE_ROOT();
    REQUIRE("mkntfs", "ntfs-3g", "python3");
    const std::string dir = RecoverImages();
    ASSERT_FALSE(dir.empty());
    const std::string intact = dir + "/ntfs-pad.img";
    const std::string wiped = TmpDir() + "/ntfs-wiped-bytes.img";
    const std::string target = TmpDir() + "/out-wiped";
    ASSERT_TRUE(WipeNtfsStart(intact, wiped));
    fs::remove_all(target);
    const Outcome scanned = Quill("--scan --fs ntfs '" + wiped + "' '" + target + "'");
    EXPECT_EQ(scanned.status, 0) << scanned.err;
    // The bytes as from the intact volume.
    const std::string reference = TmpDir() + "/out-intact";
    fs::remove_all(reference);
    ASSERT_EQ(Quill("'" + intact + "' '" + reference + "'").status, 0);
    for (const char* file : {"test/one.bin", "test/deep/two.bin", "test/deep/deeper/three.txt",
                             "test/other/fragmented.bin", "test/other/one-link.bin"})
        EXPECT_EQ(Sha(target + "/r1-ntfs/live/" + file), Sha(reference + "/p0-ntfs/live/" + file)) << file;
}

TEST(QuillRecover, Fat32WithoutRootClusterShowsItsFoldersAfterAScan)
{
    REQUIRE_ROOT();
    REQUIRE("mkfs.fat", "mcopy", "python3");
    const std::string dir = RecoverImages();
    ASSERT_FALSE(dir.empty());
    const std::string image = TmpDir() + "/fat32-noroot.img";
    fs::copy_file(dir + "/fat32-root.img", image, fs::copy_options::overwrite_existing);
    ASSERT_EQ(
        Shell("python3 -c \"import struct;f=open('" + image +
              "','r+b');d=f.read(512);b=struct.unpack_from('<H',d,11)[0];s=d[13];r=struct.unpack_from('<H',d,14)[0];"
              "n=d[16];z=struct.unpack_from('<I',d,36)[0];c=struct.unpack_from('<I',d,44)[0];"
              "f.seek((r+n*z)*b+(c-2)*s*b);f.write(bytes(s*b));print('ok')\""),
        "ok\n");
    const Outcome listed = Quill("--scan --fs fat --list '" + image + "' " + TmpDir() + "/unused");
    EXPECT_EQ(listed.status, 0) << listed.err;
    // Each root folder's tree under a folder of its own.
    std::map<std::string, std::set<std::string>> trees;
    std::istringstream in(listed.out);
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find(" p0-fat32/");
        if (at == std::string::npos) continue;
        std::string rest = line.substr(at + 10);
        rest = rest.substr(rest.find('/') + 1);
        const std::string top = rest.substr(0, rest.find('/'));
        if (top.rfind("$ROOT", 0) == 0 || top.rfind("$LostFolder", 0) == 0)
            trees[top].insert(rest.substr(top.size() + 1));
    }
    ASSERT_EQ(trees.size(), 2u) << listed.out;
    for (const auto& [folder, files] : trees)
        EXPECT_EQ(files, (std::set<std::string>{"Inner/b.txt", "a.bin"})) << folder;
}

// A FAT32 card whose first MiB a quick format zeroed (boot record, both
// FATs, the root): its folders lie low, at a cluster FAT16 could name, but
// the files in it lie past cluster 65,535 (512-byte clusters behind a 32 MiB
// file). The rebuilt volume is FAT32 and reads both halves of every first
// cluster: each file, live and deleted, comes back with its own bytes.
// Fat32CardImage makes the card in `dir` and gives its path ("" on a failure).
std::string Fat32CardImage(const std::string& dir)
{
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string image = dir + "/card.img";
    const std::string m = "MTOOLS_SKIP_CHECK=1 ";
    const std::string made = Shell(
        "cd " + dir + " && mkfs.fat -C -F 32 -s 1 card.img 36864 >/dev/null && head -c 600000 /dev/zero >low.bin && " +
        m + "mcopy -i card.img low.bin ::low.bin && " + m +
        "mmd -i card.img ::Low ::Low/Sub && head -c 33554432 /dev/zero >big.bin && " + m +
        "mcopy -i card.img big.bin ::big.bin && rm big.bin && for n in one two three; do head -c 20000 /dev/urandom >$n.dat && " +
        m + "mcopy -i card.img $n.dat ::Low/$n.dat; done && " + m + "mdel -i card.img ::Low/two.dat && " +
        "fls -r -p card.img | grep -c 'Low/.*dat' && dd if=/dev/zero of=card.img bs=1M count=1 conv=notrunc status=none && echo ok");
    return made == "3\nok\n" ? image : "";
}

TEST(QuillRecover, AWipedFat32CardReadsBothHalvesOfItsFirstClusters)
{
    REQUIRE("mkfs.fat", "mmd", "mcopy", "mdel", "fls");
    const std::string dir = TmpDir() + "/fat32-card";
    const std::string image = Fat32CardImage(dir);
    ASSERT_FALSE(image.empty());
    const std::string target = dir + "/out";
    const Outcome run = Quill("--scan --fs fat '" + image + "' '" + target + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(fs::is_directory(target + "/r1-fat32")) << run.err;
    // Each file by its name's end (a deleted one lost its first letter).
    std::map<std::string, std::string> written;
    for (const auto& e : fs::recursive_directory_iterator(target + "/r1-fat32"))
        if (e.is_regular_file()) written[e.path().filename().string().substr(1)] = e.path().string();
    for (const char* name : {"one.dat", "two.dat", "three.dat"}) {
        const auto at = written.find(std::string(name).substr(1));
        ASSERT_NE(at, written.end()) << name << ": " << run.err;
        EXPECT_TRUE(ReadFile(at->second) == ReadFile(dir + "/" + name)) << at->second;
    }
}

// A FAT32 whose boot record and its backup are zeroed, of 1 KiB clusters,
// its root naming two folders that mcopy laid apart, the second's entries
// filling more of its cluster than the root's do of its own. The rebuilt
// volume's root is the root directory, not the larger of the folders it
// names: every file fls lists comes once, under its folder's name.
TEST(QuillRecover, AFat32WithoutBootRecordsWritesEachFolderOnceUnderItsName)
{
    REQUIRE("mkfs.fat", "mcopy", "fls");
    const std::string dir = TmpDir() + "/fat32-noboot-folders";
    fs::remove_all(dir);
    fs::create_directories(dir + "/s/Folder 0");
    fs::create_directories(dir + "/s/Folder 1");
    const std::string m = "MTOOLS_SKIP_CHECK=1 ";
    ASSERT_EQ(Shell("cd " + dir +
                    " && for n in 1 2 3 4; do head -c $((700 * n)) /dev/urandom >\"s/Folder 0/A$n.DAT\"; done && "
                    "for n in $(seq 1 20); do head -c $((300 * n)) /dev/urandom >\"s/Folder 1/B$n.DAT\"; done && "
                    "mkfs.fat -C -F 32 -s 2 f.img 70000 >/dev/null && " +
                    m +
                    "mcopy -s -i f.img s/* :: && cp f.img intact.img && "
                    "dd if=/dev/zero of=f.img bs=512 count=1 conv=notrunc status=none && "
                    "dd if=/dev/zero of=f.img bs=512 seek=6 count=1 conv=notrunc status=none && echo ok"),
              "ok\n");
    const std::multiset<std::string> expected = FlsLivePaths(dir + "/intact.img");
    ASSERT_EQ(expected.size(), 24u);
    const Outcome listed = Quill("--scan --fs fat --list '" + dir + "/f.img'");
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(ListedLivePaths(listed.out), expected) << listed.out;
}

// A FAT32 of 512-byte clusters whose boot records and FATs are zeroed (its
// root and folders stand): a folder of 22 files with long names grows one
// cluster at a time between its files' data, so its clusters lie apart and
// long names cross from one to the next. Without a FAT, each later cluster
// is linked to the folder it continues (by the files written before it),
// and the folder comes back whole under its name, not split into folders
// of no name with names cut: the listed paths are those fls lists on the
// intact copy, once each, and every file written is its own bytes.
TEST(QuillRecover, AFolderWhoseClustersLieApartComesBackWholeWithoutAFat)
{
    REQUIRE("mkfs.fat", "mmd", "mcopy", "fls", "python3");
    const std::string dir = TmpDir() + "/fat32-folder-apart";
    fs::remove_all(dir);
    fs::create_directories(dir + "/s");
    const std::string m = "MTOOLS_SKIP_CHECK=1 ";
    ASSERT_EQ(
        Shell(
            "cd " + dir +
            " && for n in $(seq 1 22); do head -c $((3000 + n * 37)) /dev/urandom >\"s/long file name number $n.bin\"; "
            "done && mkfs.fat -C -F 32 -s 1 f.img 36864 >/dev/null && " +
            m + "mmd -i f.img ::/Photos ::/Other ::/Third && for n in $(seq 1 22); do " + m +
            "mcopy -i f.img \"s/long file name number $n.bin\" ::/Photos/ || exit 1; done && for n in 1 2 3; do " + m +
            "mcopy -i f.img \"s/long file name number $n.bin\" ::/Other/o$n.bin && " + m +
            "mcopy -i f.img \"s/long file name number 1$n.bin\" ::/Third/t$n.bin || exit 1; done && "
            "cp f.img intact.img && python3 -c \"import struct,sys\nf=open(sys.argv[1],'r+b')\nb=f.read(512)\n"
            "n=struct.unpack_from('<H',b,14)[0]+b[16]*struct.unpack_from('<I',b,36)[0]\nf.seek(0)\n"
            "f.write(bytes(512*n))\" f.img && echo ok"),
        "ok\n");
    const std::multiset<std::string> expected = FlsLivePaths(dir + "/intact.img");
    ASSERT_EQ(expected.size(), 28u);
    const Outcome listed = Quill("--scan --fs fat --list '" + dir + "/f.img'");
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(ListedLivePaths(listed.out), expected) << listed.out;
    const Outcome run = Quill("--scan --fs fat '" + dir + "/f.img' '" + dir + "/out'");
    EXPECT_EQ(run.status, 0) << run.err;
    size_t own = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir + "/out")) {
        if (!e.is_regular_file() || e.path().parent_path().filename() != "Photos") continue;
        own += ReadFile(e.path().string()) == ReadFile(dir + "/s/" + e.path().filename().string());
    }
    EXPECT_EQ(own, 22u) << run.err;
    fs::remove_all(dir);
}

// A deleted folder's later clusters are looked for past free clusters, up
// to a bound of clusters read: here 40 MiB of a deleted file's zeros lie
// between the folder's first cluster and its second, and a live folder
// comes after. Clusters read as no folder's on the listing pass are noted;
// the later pass must meet the same bound over them, or it finds the second
// cluster, gives the folder more entries than were listed and fails the
// live files after them. Every live file fls lists is listed, none failed,
// with and without a scan.
TEST(QuillRecover, ADeletedFolderReadsTheSameOnEveryPass)
{
    REQUIRE("mkfs.fat", "mmd", "mcopy", "mdel", "mdeltree", "fls", "fallocate");
    const std::string dir = TmpDir() + "/fat32-same-passes";
    fs::remove_all(dir);
    fs::create_directories(dir + "/s");
    const std::string m = "MTOOLS_SKIP_CHECK=1 ";
    ASSERT_EQ(
        Shell("cd " + dir +
              "/s && for i in $(seq 1 40); do echo \"d $i\" > d$i.txt; done && for i in 1 2 3 4 5; "
              "do echo \"z $i\" > z$i.txt; done && head -c $((40 << 20)) /dev/zero > BIG.BIN && cd .. && "
              "mkfs.fat -F 32 -s 1 -C f.img 65536 >/dev/null && " +
              m + "mmd -i f.img ::/D && " + m + "mcopy -i f.img s/d[1-9].txt s/d1[0-2].txt ::/D/ && " + m +
              "mcopy -i f.img s/BIG.BIN :: && " + m + "mcopy -i f.img s/d1[3-9].txt s/d[234]?.txt ::/D/ && " + m +
              "mmd -i f.img ::/Z && " + m + "mcopy -i f.img s/z*.txt ::/Z/ && " + m + "mdeltree -i f.img ::/D && " + m +
              "mdel -i f.img ::/BIG.BIN && fallocate --dig-holes f.img && "
              "rm -r s && echo ok"),
        "ok\n");
    const std::multiset<std::string> expected = FlsLivePaths(dir + "/f.img");
    ASSERT_EQ(expected.size(), 5u);
    for (const char* scan : {"", "--scan "}) {
        SCOPED_TRACE(scan);
        const Outcome listed = Quill(std::string(scan) + "--list '" + dir + "/f.img'");
        EXPECT_EQ(listed.status, 0) << listed.err;
        EXPECT_NE(listed.err.find("; 0 failed;"), std::string::npos) << listed.err;
        EXPECT_EQ(ListedLivePaths(listed.out), expected) << listed.out;
    }
    fs::remove_all(dir);
}

// A FAT32 whose first MiB was zeroed with its root: its two folders come
// back as folders no folder leads to, and each file keeps its entry's
// state, the live ones live, the deleted one of each folder deleted.
TEST(QuillRecover, AWipedFat32ListsItsLiveFilesLive)
{
    REQUIRE("mkfs.fat", "mmd", "mcopy", "mdel");
    const std::string dir = TmpDir() + "/fat32-states";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string m = "MTOOLS_SKIP_CHECK=1 ";
    ASSERT_EQ(
        Shell(
            "cd " + dir + " && mkfs.fat -C -F 32 -s 1 w.img 36864 >/dev/null && head -c 600000 /dev/zero >low.bin && " +
            m + "mcopy -i w.img low.bin ::low.bin && " + m +
            "mmd -i w.img ::A ::B && for d in A B; do for n in 1 2 3; do "
            "head -c $((5000 * n)) /dev/urandom >$d$n.dat && " +
            m + "mcopy -i w.img $d$n.dat ::$d/$d$n.dat; done && " + m +
            "mdel -i w.img ::$d/${d}2.dat; done && dd if=/dev/zero of=w.img bs=1M count=1 conv=notrunc status=none && echo ok"),
        "ok\n");
    const Outcome listed = Quill("--scan --fs fat --list '" + dir + "/w.img'");
    EXPECT_EQ(listed.status, 0) << listed.err;
    std::map<std::string, std::string> kinds;  // by size, which tells the files of a folder apart
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string kind, size, date, time, path;
        fields >> kind >> size >> date >> time >> path;
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ".dat") == 0)
            kinds[size + " " + path.substr(path.size() - 5, 1)] += kind;
    }
    // Each folder's files: 5000 and 15000 bytes live, 10000 deleted.
    EXPECT_EQ(kinds, (std::map<std::string, std::string>{
                         {"5000 1", "livelive"}, {"10000 2", "deleteddeleted"}, {"15000 3", "livelive"}}))
        << listed.out;
}

// A wiped FAT32 card (its first MiB zeroed: boot record, FATs and root
// gone) made in `dir` as c.img: a 600,000-byte file low in the volume, then
// folders Low and Low/Sub, Low/NOTES.TXT (9,600 bytes of text), Low/PIC.PNG
// (a 587-byte PNG, also left as pic.png beside the image) and, with
// `good`, Low/GOOD.PNG, the same picture. `patch` is Python run on the
// image's bytes `d` before the wipe, with `a` and `b` the places of the
// NOTES.TXT and PIC.PNG folder entries. True when the card was made.
bool MakeWipedPictureCard(const std::string& dir, bool good, const std::string& patch)
{
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string m = "MTOOLS_SKIP_CHECK=1 ";
    return Shell("cd " + dir +
                 " && python3 - <<'PY'\n"
                 "import struct, zlib\n"
                 "def chunk(kind, data):\n"
                 "    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))\n"
                 "rows = b''.join(b'\\0' + bytes((x * 7 + y * 13) % 256 for x in range(48)) for y in range(48))\n"
                 "png = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 48, 48, 8, 0, 0, 0, 0))\n"
                 "png += chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b'')\n"
                 "open('pic.png', 'wb').write(png)\n"
                 "open('notes.txt', 'wb').write(b'plain notes, no picture\\n' * 400)\n"
                 "PY\n"
                 "mkfs.fat -C -F 32 -s 1 c.img 36864 >/dev/null && head -c 600000 /dev/zero >low.bin && " +
                 m + "mcopy -i c.img low.bin ::low.bin && " + m + "mmd -i c.img ::Low ::Low/Sub && " + m +
                 "mcopy -i c.img notes.txt ::Low/NOTES.TXT && " + m + "mcopy -i c.img pic.png ::Low/PIC.PNG && " +
                 (good ? m + "mcopy -i c.img pic.png ::Low/GOOD.PNG && " : std::string()) +
                 "python3 - c.img <<'PY'\n"
                 "import sys\n"
                 "d = bytearray(open(sys.argv[1], 'rb').read())\n"
                 "a = d.find(b'NOTES   TXT')\n"
                 "b = d.find(b'PIC     PNG')\n" +
                 patch +
                 "open(sys.argv[1], 'wb').write(d)\n"
                 "PY\n"
                 "dd if=/dev/zero of=c.img bs=1M count=1 conv=notrunc status=none && echo ok") == "ok\n";
}

// A wiped FAT32 card whose picture's entry was made to point at another
// file's clusters (its first cluster patched to a text file's), while the
// picture itself lies where it was: the volume the scan rebuilds would
// write the picture's name with the text's bytes. Its first bytes are no
// PNG while a PNG find of its size starts elsewhere in the volume, so it
// is counted failed and not written, and the picture comes back as a
// find. A picture whose clusters hold it, of the same size, is written as
// it is: only where both hold is a file held back.
TEST(QuillRecover, AFileWhoseClustersHoldAnotherFileIsNotWrittenUnderItsName)
{
    REQUIRE("mkfs.fat", "mmd", "mcopy", "python3");
    const std::string dir = TmpDir() + "/fat32-misplaced";
    ASSERT_TRUE(MakeWipedPictureCard(dir, true,
                                     "d[b + 20:b + 22] = d[a + 20:a + 22]\n"
                                     "d[b + 26:b + 28] = d[a + 26:a + 28]\n"));
    const std::string target = dir + "/out";
    const Outcome run = Quill("--scan '" + dir + "/c.img' '" + target + "'");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("; 1 failed;"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("failed: r1-"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("PIC.PNG (its first bytes are no start of its type"), std::string::npos) << run.err;
    const std::string picture = ReadFile(dir + "/pic.png");
    size_t pictures = 0, good = 0;
    for (const auto& e : fs::recursive_directory_iterator(target)) {
        if (!e.is_regular_file()) continue;
        const std::string path = e.path().string();
        EXPECT_NE(e.path().filename(), "PIC.PNG") << path;
        if (e.path().filename() == "NOTES.TXT") {
            EXPECT_TRUE(ReadFile(path) == ReadFile(dir + "/notes.txt"));
        }
        if (e.path().filename() == "GOOD.PNG") good += ReadFile(path) == picture;
        if (path.find("/extra/found/PNG Image/") != std::string::npos) pictures += ReadFile(path) == picture;
    }
    EXPECT_EQ(good, 1u) << run.err;
    EXPECT_GE(pictures, 1u) << run.err;
}

// A card pulled out mid-write leaves a folder entry of size 0 that names the
// cluster where the whole picture lies. The entry is written as it stands
// (0 bytes) and the picture, which that entry does not hold, still comes
// back byte-equal as a find of the scan.
TEST(QuillRecover, AnEntryOfSizeZeroDoesNotHideTheFileFoundAtItsCluster)
{
    REQUIRE("mkfs.fat", "mmd", "mcopy", "python3");
    const std::string dir = TmpDir() + "/fat32-size-zero";
    ASSERT_TRUE(MakeWipedPictureCard(dir, false, "d[b + 28:b + 32] = bytes(4)\n"));
    const std::string target = dir + "/out";
    const Outcome run = Quill("--scan '" + dir + "/c.img' '" + target + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string picture = ReadFile(dir + "/pic.png");
    size_t pictures = 0, empty = 0;
    for (const auto& e : fs::recursive_directory_iterator(target)) {
        if (!e.is_regular_file()) continue;
        const std::string path = e.path().string();
        if (e.path().filename() == "PIC.PNG") empty += fs::file_size(path) == 0;
        if (path.find("/extra/found/PNG Image/") != std::string::npos) pictures += ReadFile(path) == picture;
    }
    EXPECT_EQ(empty, 1u) << run.err;
    EXPECT_EQ(pictures, 1u) << run.err;
}

// A FAT16 boot record with a field no FAT has (reserved sectors 0, sectors
// per FAT 0), or whose reserved sectors put its FATs where no FAT lies
// (111), is not read as it stands, which writes every file with other
// bytes and, with no FAT, hundreds of MB from a 16 MiB image: without a
// scan nothing is recognised and the scan is suggested; the scan rebuilds
// the volume from its folders and FAT copies (of more than a sector: the
// width of its entries), each file with its own
// bytes, no more bytes written than the image holds. In a table, a FAT32
// partition whose main record says reserved sectors 0 is read by its
// backup record, and a FAT16 one, which has no backup, is said.
TEST(QuillRecover, ABootRecordWhoseFieldsContradictFatIsNotReadAsItStands)
{
    REQUIRE("mkfs.fat", "mmd", "mcopy", "sfdisk", "python3");
    const std::string dir = TmpDir() + "/contradicting-boot";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string m = "MTOOLS_SKIP_CHECK=1 ";
    // patch IMAGE OFFSET VALUE: a 16-bit field of the image.
    const std::string patch =
        "python3 -c \"import struct,sys;f=open(sys.argv[1],'r+b');f.seek(int(sys.argv[2]));"
        "f.write(struct.pack('<H',int(sys.argv[3])))\" ";
    ASSERT_EQ(
        Shell("cd " + dir +
              " && for n in a b c d; do head -c $((30000 + 7000 * ${#n})) /dev/urandom >$n.dat; "
              "done && head -c 1200000 /dev/urandom >d.dat && mkfs.fat -C -F 16 -R 4 f16.img 16384 >/dev/null && " +
              m + "mmd -i f16.img ::One ::Two && " + m + "mcopy -i f16.img a.dat ::One/a.dat && " + m +
              "mcopy -i f16.img b.dat ::Two/b.dat && " + m +
              "mcopy -i f16.img c.dat d.dat :: && cp f16.img res0.img && " + patch +
              "res0.img 14 0 && cp f16.img fat0.img && " + patch + "fat0.img 22 0 && cp f16.img res111.img && " +
              patch + "res111.img 14 111 && echo ok"),
        "ok\n");
    for (const char* image : {"res0.img", "fat0.img", "res111.img"}) {
        const std::string source = dir + "/" + image;
        const Outcome fast = Quill("'" + source + "' '" + dir + "/fast'");
        EXPECT_EQ(fast.status, 2) << image << ": " << fast.err;
        EXPECT_NE(fast.err.find("try --scan"), std::string::npos) << image << ": " << fast.err;
        EXPECT_FALSE(fs::exists(dir + "/fast")) << image;
        const std::string target = dir + "/out-" + image;
        const Outcome scanned = Quill("--scan '" + source + "' '" + target + "'");
        EXPECT_EQ(scanned.status, 0) << image << ": " << scanned.err;
        uintmax_t bytes = 0;
        std::map<std::string, std::string> written;
        for (const auto& e : fs::recursive_directory_iterator(target))
            if (e.is_regular_file()) {
                bytes += e.file_size();
                written[e.path().lexically_relative(target).string()] = ReadFile(e.path().string());
            }
        EXPECT_LE(bytes, fs::file_size(source)) << image;
        for (const auto& [path, file] : std::map<std::string, std::string>{{"r1-fat16/live/One/a.dat", "a.dat"},
                                                                           {"r1-fat16/live/Two/b.dat", "b.dat"},
                                                                           {"r1-fat16/live/c.dat", "c.dat"},
                                                                           {"r1-fat16/live/d.dat", "d.dat"}}) {
            const auto at = written.find(path);
            ASSERT_NE(at, written.end()) << image << ": " << path << "\n" << scanned.err;
            EXPECT_TRUE(at->second == ReadFile(dir + "/" + file)) << image << ": " << path;
        }
    }
    // The disk: FAT32 at sector 2048, FAT16 at sector 71680, each with a
    // file (the FAT16 also with two folders, which the scan finds it by),
    // then both main records say reserved sectors 0. The unread FAT16 is
    // named and costs the run its success, unless the scan reads it.
    ASSERT_EQ(
        Shell("cd " + dir +
              " && truncate -s 80M disk.img && printf 'start=2048, size=69632, type=c\\n"
              "start=71680, type=6\\n' | sfdisk -q disk.img && mkfs.fat -F 32 --offset 2048 disk.img 34816 "
              ">/dev/null 2>&1 && mkfs.fat -F 16 --offset 71680 disk.img >/dev/null 2>&1 && " +
              m + "mcopy -i disk.img@@1M a.dat ::a.dat && " + m + "mcopy -i disk.img@@" + std::to_string(71680 * 512) +
              " b.dat ::b.dat && cp disk.img lone.img && " + m + "mmd -i disk.img@@" + std::to_string(71680 * 512) +
              " ::One ::Two && " + m + "mcopy -i disk.img@@" + std::to_string(71680 * 512) +
              " c.dat ::One/c.dat && for i in disk lone; do " + patch + "$i.img " + std::to_string(2048 * 512 + 14) +
              " 0 && " + patch + "$i.img " + std::to_string(71680 * 512 + 14) + " 0 || exit; done && echo ok"),
        "ok\n");
    const std::string p2 =
        "p2: partition of type 0x06 at sector 71680, " + std::to_string((163840 - 71680) * 512) + " bytes: ";
    for (const char* image : {"disk.img", "lone.img"}) {
        const Outcome disk = Quill("'" + dir + "/" + image + "' '" + dir + "/disk-out-" + image + "'");
        EXPECT_EQ(disk.status, 1) << image << ": " << disk.err;
        EXPECT_TRUE(ReadFile(dir + "/disk-out-" + image + "/p1-fat32/live/a.dat") == ReadFile(dir + "/a.dat"))
            << disk.err;
        EXPECT_NE(disk.err.find(p2 + "no file system could be read; a detailed scan may find its files: try --scan"),
                  std::string::npos)
            << disk.err;
        EXPECT_NE(disk.err.find("; 1 failed; "), std::string::npos) << disk.err;
    }
    // The scan finds the FAT16 by its folders and reads it; of the FAT16
    // left without folders it finds nothing, and the partition stays unread.
    const Outcome found = Quill("--scan --list '" + dir + "/disk.img'");
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_NE(
        found.err.find(p2 + "its boot record could not be read; its volume found again by the scan is read as r1-"),
        std::string::npos)
        << found.err;
    EXPECT_NE(found.out.find("/live/One/c.dat"), std::string::npos) << found.out;
    const Outcome lost = Quill("--scan --list '" + dir + "/lone.img'");
    EXPECT_EQ(lost.status, 1) << lost.err;
    EXPECT_NE(lost.err.find(p2 + "no file system could be read\n"), std::string::npos) << lost.err;
}

// A lost partition (its table entry cleared, its boot record and FATs
// intact) whose root holds a single file and no label: too little for the
// scan to score the root as a folder, so the volume stands on its record,
// FATs and root read where the record puts them. Over what mkfs.fat makes
// (FAT12, FAT16, FAT32 at two cluster sizes each; a file of a few bytes, of
// one cluster, of many clusters; with and without a label) the volume is
// found and the file fls lists is written once, under its name, with the
// bytes icat gives. A record whose FATs were wiped, or a FAT32 record whose
// backup differs from it, is no such evidence: no volume.
TEST(QuillRecover, ALostFatPartitionOfOneFileIsFoundByItsRecordAndFats)
{
    REQUIRE("mkfs.fat", "mcopy", "sfdisk", "fls", "icat");
    const std::string dir = TmpDir() + "/lost-one-file";
    fs::remove_all(dir);
    fs::create_directories(dir);
    struct Geometry {
        int bits, mib, perCluster;
    };
    const Geometry geometries[] = {{12, 2, 1}, {12, 4, 4}, {16, 32, 4}, {16, 64, 2}, {32, 40, 1}, {32, 260, 8}};
    enum Spoil { kNone, kFatsWiped, kBackupDiffers };
    struct Case {
        Geometry g;
        const char* file;  // tiny, one (cluster), many (clusters)
        bool label;
        Spoil spoil;
    };
    std::vector<Case> cases;
    // Each kind of file alone in four geometries, beside a label in two.
    const char* const files[] = {"tiny", "one", "many"};
    for (int gi = 0; gi < 6; ++gi)
        for (int fi = 0; fi < 3; ++fi) cases.push_back(Case{geometries[gi], files[fi], (gi + fi) % 3 == 2, kNone});
    for (const Geometry& g : {geometries[0], geometries[2], geometries[4]})
        cases.push_back(Case{g, "tiny", false, kFatsWiped});
    cases.push_back(Case{geometries[4], "tiny", false, kBackupDiffers});
    int row = 0;
    for (const Case& c : cases) {
        const std::string name = "d" + std::to_string(row++);
        const std::string what = name + ": FAT" + std::to_string(c.g.bits) + " " + std::to_string(c.g.mib) + " MiB, " +
                                 std::to_string(c.g.perCluster) + " sectors a cluster, " + c.file +
                                 (c.label ? ", labelled" : "") +
                                 (c.spoil == kFatsWiped       ? ", FATs wiped"
                                  : c.spoil == kBackupDiffers ? ", backup differs"
                                                              : "");
        const long bytes = c.file[0] == 't' ? 6 : c.file[0] == 'o' ? c.g.perCluster * 512 - 100 : 70000;
        // The FATs' first sectors (the reserved sectors read from the
        // record); the backup record's OEM name.
        std::string spoil;
        if (c.spoil == kFatsWiped)
            spoil = "r=$(od -An -tu2 -j $((1048576 + 14)) -N2 " + name +
                    ".img) && f=$(od -An -tu2 -j $((1048576 + 22)) -N2 " + name +
                    ".img) && [ $f -eq 0 ] && f=$(od -An -tu4 -j $((1048576 + 36)) -N4 " + name +
                    ".img); for k in 0 1; do dd if=/dev/zero of=" + name +
                    ".img bs=512 seek=$((2048 + r + k * f)) count=1 conv=notrunc status=none; done && ";
        if (c.spoil == kBackupDiffers)
            spoil =
                "printf X | dd of=" + name + ".img bs=1 seek=$((1048576 + 6 * 512 + 3)) conv=notrunc status=none && ";
        ASSERT_EQ(
            Shell("cd " + dir + " && (echo hello; yes 'A line of plain text in the one file.') | head -c " +
                  std::to_string(bytes) + " > " + name + ".txt && truncate -s " + std::to_string(c.g.mib + 2) + "M " +
                  name + ".img && printf 'start=2048, size=" + std::to_string(c.g.mib * 2048) +
                  ", type=c\\n' | sfdisk -q " + name + ".img && mkfs.fat -F " + std::to_string(c.g.bits) + " -s " +
                  std::to_string(c.g.perCluster) + (c.label ? " -n QMLOST" : "") + " --offset 2048 " + name + ".img " +
                  std::to_string(c.g.mib * 1024) + " >/dev/null 2>&1 && MTOOLS_SKIP_CHECK=1 mcopy -i " + name +
                  ".img@@1M " + name + ".txt ::FILE.TXT && " + spoil + "dd if=/dev/zero of=" + name +
                  ".img bs=1 seek=446 count=16 conv=notrunc status=none && echo ok"),
            "ok\n")
            << what;
        const std::string image = dir + "/" + name + ".img";
        const std::string target = dir + "/out-" + name;
        const Outcome run = Quill("--scan '" + image + "' '" + target + "'");
        std::map<std::string, std::string> written;
        if (fs::exists(target))
            for (const auto& e : fs::recursive_directory_iterator(target))
                if (e.is_regular_file())
                    written[e.path().lexically_relative(target).string()] = ReadFile(e.path().string());
        if (c.spoil != kNone) {
            for (const auto& [path, content] : written)
                EXPECT_EQ(path.rfind("r1-", 0), std::string::npos) << what << ": " << path;
            fs::remove_all(target);
            fs::remove(image);
            continue;
        }
        EXPECT_EQ(run.status, 0) << what << ": " << run.err;
        std::vector<Tsk> files;
        for (const Tsk& t : Fls(image, "-o 2048"))
            if (t.kind == "r/r" && t.path.find("(Volume Label Entry)") == std::string::npos) files.push_back(t);
        ASSERT_EQ(files.size(), 1u) << what;
        const std::string path = "r1-fat" + std::to_string(c.g.bits) + "/live/" + files[0].path;
        const auto at = written.find(path);
        EXPECT_NE(at, written.end()) << what << ": " << path << "\n" << run.err;
        if (at != written.end()) {
            EXPECT_TRUE(at->second == Shell("icat -o 2048 '" + image + "' " + files[0].address)) << what;
        }
        EXPECT_EQ(written.size(), 1u) << what << ": the file once";
        fs::remove_all(target);
        fs::remove(image);
    }
}

// A partition whose file system a handler recognises, but of which no entry
// can be read (the three-file-system disk's NTFS partition with its boot
// record's bytes per sector changed), is named as other unread partitions
// are, and the run does not end as a success; the other partitions are
// written as on the intact disk. A scan, which finds the volume again by its
// records, reads its files, and then nothing is named.
TEST(QuillRecover, ARecognisedPartitionOfWhichNothingCanBeReadIsNamed)
{
    REQUIRE("mkfs.fat", "mmd", "mcopy", "mdel", "sfdisk", "python3", "gzip");
    const std::string dir = TmpDir() + "/unread-partition";
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_EQ(Shell("bash " QM_SOURCE_DIR "/testdata/disk/make_three_fs_disk.sh " + dir + "/three.img && echo ok"),
              "ok\n");
    const Outcome intact = Quill("--list '" + dir + "/three.img'");
    ASSERT_EQ(intact.status, 0) << intact.err;
    const std::string line =
        "p1: partition of type 0x07 at sector 2048, 25165824 bytes: NTFS recognised, but no file system could be read";
    for (const int bytesPerSector : {256, 1024, 4096}) {
        SCOPED_TRACE(bytesPerSector);
        const std::string image = dir + "/ntfs" + std::to_string(bytesPerSector) + ".img";
        ASSERT_EQ(Shell("cp " + dir + "/three.img " + image +
                        " && python3 -c \"import struct,sys;f=open(sys.argv[1],'r+b');f.seek(2048*512+11);"
                        "f.write(struct.pack('<H',int(sys.argv[2])))\" " +
                        image + " " + std::to_string(bytesPerSector) + " && echo ok"),
                  "ok\n");
        const std::string target = dir + "/out" + std::to_string(bytesPerSector);
        const Outcome run = Quill("'" + image + "' '" + target + "'");
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(line + "; a detailed scan may find its files: try --scan\n"), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("1 failed"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(target + "/p1-ntfs"));
        EXPECT_TRUE(fs::exists(target + "/p2-fat32/live/Letters/Letters-3.txt")) << run.err;
        EXPECT_TRUE(fs::exists(target + "/p3-exfat/live/short.txt")) << run.err;
        if (bytesPerSector != 1024) continue;
        const Outcome scanned = Quill("--scan --list '" + image + "'");
        EXPECT_EQ(scanned.status, 0) << scanned.err;
        EXPECT_EQ(scanned.err.find(line), std::string::npos) << scanned.err;
        EXPECT_NE(scanned.out.find("p1-ntfs/live/"), std::string::npos);
    }
}

TEST(QuillRecover, HostileNamesStayUnderTheTarget)
{
    REQUIRE_ROOT();
    REQUIRE("mkfs.fat", "mcopy", "python3");
    const std::string dir = RecoverImages();
    ASSERT_FALSE(dir.empty());
    const std::string base = TmpDir() + "/hostile";
    fs::remove_all(base);
    fs::create_directories(base);
    const std::string target = base + "/t";
    const Outcome run = Quill("'" + dir + "/names.img' '" + target + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(base)) {
        const std::string p = fs::canonical(e.path()).string();
        EXPECT_EQ(p.rfind(fs::canonical(target).string(), 0), 0u) << p;
        if (e.is_regular_file()) names.insert(e.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"$$", "..$x", "a$b", "c$d", "e$f"}));
}

std::string NameCases()
{
    return testsupport::MadeOnceByScript("name-cases", QM_SOURCE_DIR, "testdata/recovery/make_name_cases.sh");
}

// Names no target takes as they stand, into a target folder whose own name
// holds a colon: every file is written, under the wizard's target names, and
// the 20 files of one name in one folder under distinct ".Id_" names. A file
// and a folder whose names become one ("A:B" and "A?B", the file listed
// first) are told apart as the wizard tells them: the folder is made before
// the files, keeps its name and holds its file, and the file takes its
// ".Id_" name.
TEST(QuillRecover, ANameIsNeverAReasonToLoseAFile)
{
    REQUIRE("mkfs.fat", "mcopy", "mmd", "python3");
    const std::string dir = NameCases();
    ASSERT_FALSE(dir.empty());
    const std::string base = TmpDir() + "/name-cases-out";
    fs::remove_all(base);
    const std::string target = base + "/x:y/out";
    const Outcome run = Quill("'" + dir + "/name-cases.img' '" + target + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("0 failed"), std::string::npos) << run.err;
    const std::string live = target + "/p0-fat16/live/";
    EXPECT_EQ(ReadFile(live + "C$$X"), "colon and backslash\n");
    EXPECT_EQ(ReadFile(live + "half-$ long/inner.txt"), "unpaired surrogate\n");
    EXPECT_EQ(ReadFile(live + "A$B/IN.TXT"), "in the folder named like a file\n");
    std::set<std::string> pairNames;
    for (const auto& e : fs::directory_iterator(live))
        if (e.path().filename().string().rfind("A$B", 0) == 0) pairNames.insert(e.path().filename().string());
    ASSERT_EQ(pairNames.size(), 2u);
    const std::string renamed = *pairNames.rbegin();
    EXPECT_EQ(renamed.rfind("A$B.Id_", 0), 0u) << renamed;
    EXPECT_EQ(ReadFile(live + renamed), "file named like a folder\n");
    std::set<std::string> names, contents, expected;
    for (const auto& e : fs::directory_iterator(live + "DUPS")) {
        names.insert(e.path().filename().string());
        contents.insert(ReadFile(e.path().string()));
    }
    for (int i = 1; i <= 20; ++i)
        expected.insert("duplicate " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\n");
    EXPECT_EQ(contents, expected);
    ASSERT_EQ(names.size(), 20u);
    EXPECT_EQ(names.count("SAME.TXT"), 1u);
    for (const std::string& name : names)
        EXPECT_TRUE(name == "SAME.TXT" || (name.rfind("SAME.Id_", 0) == 0 && name.size() > 12 &&
                                           name.compare(name.size() - 4, 4, ".TXT") == 0))
            << name;
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(base)) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 24u) << "every file below the target, nothing beside it";
}

// A file that an earlier run (or anything else) left where a recovered
// folder goes does not cost the folder's files: the folder is made under its
// ".Id_" name, as a file whose target exists is written, and the file that
// was there stays as it was.
TEST(QuillRecover, AFileWhereAFolderGoesMovesTheFolderToItsIdName)
{
    REQUIRE("mkfs.fat", "mcopy", "mmd", "python3");
    const std::string dir = NameCases();
    ASSERT_FALSE(dir.empty());
    const std::string target = TmpDir() + "/folder-taken-out";
    fs::remove_all(target);
    const std::string live = target + "/p0-fat16/live/";
    fs::create_directories(live);
    std::ofstream(live + "DUPS") << "was here first\n";
    const Outcome run = Quill("'" + dir + "/name-cases.img' '" + target + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(live + "DUPS"), "was here first\n");
    std::vector<std::string> moved;
    for (const auto& e : fs::directory_iterator(live))
        if (e.is_directory() && e.path().filename().string().rfind("DUPS.Id_", 0) == 0)
            moved.push_back(e.path().string());
    ASSERT_EQ(moved.size(), 1u) << run.err;
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(moved[0])) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 20u);
}

// A source in which nothing is recognised is bad input: status 2 and a
// line that points to the detailed scan, not "0 volumes ... 0 failed".
TEST(QuillRecover, NothingRecognisedEndsWithStatusTwoAndSuggestsAScan)
{
    REQUIRE("mkfs.fat", "python3");
    const std::string dir = TmpDir() + "/unrecognised";
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_EQ(Shell("cd " + dir +
                    " && : > empty.img && printf x > byte.img && head -c 1048576 /dev/zero > zeros.img &&"
                    " head -c 1048576 /dev/zero | tr '\\0' '\\377' > ff.img &&"
                    " mkfs.fat -C broken.img 8192 >/dev/null &&"
                    " printf '\\0\\0' | dd of=broken.img bs=1 seek=11 conv=notrunc 2>/dev/null && echo ok"),
              "ok\n");
    for (const char* image : {"empty.img", "byte.img", "zeros.img", "ff.img", "broken.img"}) {
        for (const bool list : {false, true}) {
            const char* mode = list ? "--list " : "";
            const Outcome run =
                Quill(std::string(mode) + "'" + dir + "/" + image + "'" + (list ? "" : " '" + dir + "/out'"));
            EXPECT_EQ(run.status, 2) << image << " " << mode << run.err;
            EXPECT_EQ(run.err.rfind("quillrecover: no file system was recognised in SOURCE", 0), 0u) << run.err;
            EXPECT_NE(run.err.find("try --scan"), std::string::npos) << run.err;
        }
    }
    const Outcome scanned = Quill("--scan --list '" + dir + "/zeros.img' '" + dir + "/out'");
    EXPECT_EQ(scanned.status, 2) << scanned.err;
    EXPECT_NE(scanned.err.find("not even by the scan"), std::string::npos) << scanned.err;
}

std::string TableCases()
{
    return testsupport::MadeOnceByScript("table-cases", QM_SOURCE_DIR, "testdata/recover/make_table_cases.sh");
}

// Odd tables that still say where a file system lies are read without a
// scan: overlapping MBR entries (both pass the table's checks; the second,
// of type 0x06, starts inside the first's data, where no FAT starts: it is
// named as unread and costs the run its success), an entry at
// sector 0 or 1, and an NTFS volume cut short (its boot sector alone is
// what recognises it). A protective MBR whose GPT is gone describes one
// partition from sector 1, where no file system starts: nothing is
// recognised without a scan (status 2, which points to --scan), and the
// scan finds the volume.
TEST(QuillRecover, OddTablesAreReadWithoutAScanAsFarAsTheyTell)
{
    REQUIRE("mkfs.fat", "mcopy", "sfdisk", "sgdisk", "mkntfs", "ntfscp", "python3");
    const std::string dir = TableCases();
    ASSERT_FALSE(dir.empty());
    struct Case {
        const char* image;
        const char* listed;  // the listing's line ends so; "" when only a scan finds it
        const char* unread;  // the line naming a partition not read, or ""
    };
    const Case cases[] = {
        {"overlap.img", " p1-fat12/live/H.TXT\n",
         "p2: partition of type 0x06 at sector 3072, 1048576 bytes: no file system could be read"},
        {"at0.img", " p0-fat12/live/H.TXT\n", ""},
        {"at1.img", " p1-fat12/live/H.TXT\n", ""},
        {"ntfs-cut.img", " p0-ntfs/live/d.txt\n", ""},
        {"protective.img", "", ""},
    };
    for (const Case& c : cases) {
        const Outcome run = Quill("--list '" + dir + "/" + c.image + "' '" + dir + "/unused'");
        if (*c.listed != 0) {
            EXPECT_EQ(run.status, *c.unread != 0 ? 1 : 0) << c.image << ": " << run.err;
            if (*c.unread != 0) {
                EXPECT_NE(run.err.find(c.unread), std::string::npos) << c.image << ": " << run.err;
            }
            const std::string& out = run.out;
            EXPECT_TRUE(out.size() >= std::strlen(c.listed) &&
                        out.compare(out.size() - std::strlen(c.listed), std::string::npos, c.listed) == 0)
                << c.image << ": " << out;
            continue;
        }
        EXPECT_EQ(run.status, 2) << c.image << ": " << run.err;
        EXPECT_NE(run.err.find("try --scan"), std::string::npos) << c.image << ": " << run.err;
        const Outcome scanned = Quill("--scan --list '" + dir + "/" + c.image + "' '" + dir + "/unused'");
        EXPECT_EQ(scanned.status, 0) << c.image << ": " << scanned.err;
        EXPECT_NE(scanned.out.find(" r1-fat12/live/H.TXT\n"), std::string::npos) << c.image << ": " << scanned.out;
    }
}

TEST(QuillRecover, AScanIsKeptAndReused)
{
    REQUIRE("mkfs.fat", "mcopy", "mdel", "python3");
    const std::string dir = FatFixtures();
    ASSERT_FALSE(dir.empty());
    // The smallest fixture (1.4 MB): the scan reads every sector of it.
    const std::string image = dir + "/fat12.img";
    const std::string scn = TmpDir() + "/fat12.scn";
    fs::remove(scn);
    const Outcome first = Quill("--scan --save-scn '" + scn + "' --list '" + image + "' " + TmpDir() + "/unused");
    EXPECT_EQ(first.status, 0) << first.err;
    ASSERT_TRUE(fs::exists(scn));
    const Outcome again = Quill("--load-scn '" + scn + "' --list '" + image + "' " + TmpDir() + "/unused");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, first.out);
    EXPECT_NE(first.out.find(" p0-fat12/live/"), std::string::npos) << first.out;
    EXPECT_EQ(first.out.find(" r1-fat12/"), std::string::npos) << "the volume the scan found again is listed once";
}

// A scan loads on the disk it was made of, whatever that disk holds: a
// scan saved of each image is taken on the same image and lists what the
// scan listed. In the NTFS volume's file data the scan finds sectors that
// look like exFAT entry sets only after the sectors it read before them;
// those finds tell nothing of the disk (looked for again on their own they
// are not there), and the scan was refused as another disk's.
TEST(QuillRecover, AScanLoadsOnTheDiskItWasMadeOf)
{
    REQUIRE_ROOT();
    REQUIRE("mkntfs", "ntfs-3g", "mkfs.fat", "mcopy", "mdel", "python3");
    const std::string recover = RecoverImages(), fat = FatFixtures();
    ASSERT_FALSE(recover.empty());
    ASSERT_FALSE(fat.empty());
    const std::string ntfs = TmpDir() + "/loads-ntfs-4096.img";
    ASSERT_EQ(Shell("zcat " QM_SOURCE_DIR "/testdata/ntfs/ntfs-4096.img.gz > " + ntfs + " && echo ok"), "ok\n");
    for (const std::string& image : {recover + "/ntfs-fill.img", recover + "/names.img", fat + "/fat16.img",
                                     fat + "/fat32.img", fat + "/exfat.img", ntfs}) {
        SCOPED_TRACE(image);
        const std::string scn = TmpDir() + "/loads.scn";
        fs::remove(scn);
        const Outcome saved = Quill("--scan --save-scn " + scn + " --list " + image);
        ASSERT_EQ(saved.status, 0) << saved.err;
        const Outcome loaded = Quill("--load-scn " + scn + " --list " + image);
        EXPECT_EQ(loaded.status, 0) << loaded.err;
        EXPECT_EQ(loaded.out, saved.out);
        EXPECT_NE(saved.out, "");
    }
}

// An interrupt ends the run with status 3 and one line that fits what was
// being done; a listing with a scan has listed the partition table's
// volumes before the scan, and an interrupt during the scan leaves them
// listed (a FAT16 partition before 64 GiB of zeros).
// The interrupt is sent once the scan has printed its first progress line,
// so its handler is set: one sent before it, as after a fixed pause on a
// loaded machine, either ends the program by the default action or is lost.
// The zeros are 64 GiB of holes, which even a fast build scans for many
// seconds: 2 GiB were scanned to their end before the first progress line.
TEST(QuillRecover, AnInterruptEndsWithStatusThree)
{
    REQUIRE("sfdisk", "mkfs.fat", "mcopy");
    const std::string zeros = TmpDir() + "/zeros.img", table = TmpDir() + "/table-then-zeros.img";
    const std::string err = TmpDir() + "/interrupt-progress.txt", out = TmpDir() + "/interrupt-listing.txt";
    std::ofstream(TmpDir() + "/interrupt-a.txt") << "hello\n";
    ASSERT_EQ(
        Shell("truncate -s 64G " + zeros + " && truncate -s 64G " + table + " && echo '2048,16384,6' | sfdisk -q " +
              table + " && mkfs.fat -F 16 -s 1 --offset 2048 " + table + " 8192 >/dev/null 2>&1 && mcopy -i " + table +
              "@@1M " + TmpDir() + "/interrupt-a.txt ::A.TXT && echo ok"),
        "ok\n");
    const struct {
        std::string image;
        std::string listed;
    } cases[] = {{zeros, ""}, {table, "p1-fat16/live/A.TXT"}};
    for (const auto& c : cases) {
        std::filesystem::remove(err);
        const std::string command = "LC_ALL=C.UTF-8 " QM_QUILLRECOVER " --scan --list " + c.image + " >" + out + " 2>" +
                                    err + " & pid=$!; while kill -0 $pid 2>/dev/null && [ ! -s " + err +
                                    " ]; do sleep 0.1; done; kill -INT $pid; wait $pid; echo $?";
        EXPECT_EQ(Shell(command), "3\n") << c.image;
        EXPECT_EQ(Shell("grep -c '^quillrecover: interrupted, stopping the scan$' " + err), "1\n") << c.image;
        const std::string listing = ReadFile(out);
        if (c.listed.empty()) {
            EXPECT_EQ(listing, "") << c.image;
        } else {
            EXPECT_NE(listing.find(" " + c.listed + "\n"), std::string::npos) << listing;
        }
    }
}

TEST(QuillRecover, BadInputEndsWithStatusTwoAndOneLine)
{
    // The folders a refused run must not make, gone from an earlier run.
    for (const char* made : {"t", "t2", "t3", "t4"}) fs::remove_all(TmpDir() + "/" + made);
    const std::string garbage = TmpDir() + "/garbage.scn";
    std::ofstream(garbage) << "not a scan information file" << std::string(4096, 'x');
    const std::string file = TmpDir() + "/plain-file";
    std::ofstream(file) << std::string(4096, 'x');
    struct Case {
        std::string arguments;
        std::string message;
        bool usage = true;
    };
    const std::vector<Case> cases = {
        {"", "SOURCE and TARGET are required"},
        {"--list", "SOURCE is required"},
        {"--save-scn " + TmpDir() + "/s.scn " + file + " " + TmpDir() + "/t3", "it needs --scan"},
        {TmpDir() + " " + TmpDir() + "/t", "cannot open SOURCE " + TmpDir() + ": a folder"},
        {"/dev/null " + TmpDir() + "/t", "cannot open SOURCE /dev/null: not a disk or an image"},
        {"--bogus a b", "unknown option --bogus"},
        {"--fs hfs a b", "unknown --fs value hfs"},
        {"--save-scn x --load-scn y a b", "exclude each other"},
        {"/nonexistent/image " + TmpDir() + "/t", "cannot open SOURCE /nonexistent/image: No such file or directory"},
        {file + " " + file, "TARGET is not a writable folder: " + file + " (not a folder)"},
        {file + " " + file + "/sub", "TARGET is not a writable folder: " + file + "/sub (Not a directory)"},
        {file + " " + TmpDir() + "/t extra", "one SOURCE and one TARGET are taken; not used: extra"},
        {"--scan --load-scn x " + file + " " + TmpDir() + "/t", "--scan and --load-scn exclude each other"},
        // "--" ends the options: a SOURCE may begin with a dash.
        {"-- --image " + TmpDir() + "/t", "cannot open SOURCE --image: No such file or directory"},
        {"--load-scn " + garbage + " " + file + " " + TmpDir() + "/t2",
         "bad scan information file " + garbage + ": it is not a scan information file", false},
        // A listing writes nothing: a TARGET given with it is said unused
        // and not made.
        {"--list " + file + " " + TmpDir() + "/t4", "--list writes nothing: TARGET " + TmpDir() + "/t4 is not used",
         false},
        {"--load-scn " + TmpDir() + "/missing.scn " + file + " " + TmpDir() + "/t2",
         "bad scan information file " + TmpDir() + "/missing.scn: No such file or directory", false},
    };
    for (const Case& c : cases) {
        const Outcome run = Quill(c.arguments);
        EXPECT_EQ(run.status, 2) << c.arguments;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << ": " << run.err;
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')).rfind("quillrecover: ", 0), 0u) << run.err;
        // Wrong arguments are followed by the usage; refused content (a
        // scan file) by nothing else: its line says all.
        EXPECT_EQ(run.err.find("usage: quillrecover") != std::string::npos, c.usage) << c.arguments << ": " << run.err;
    }
    // A refused run leaves no folder behind.
    for (const char* made : {"t", "t2", "t3", "t4"}) EXPECT_FALSE(fs::exists(TmpDir() + "/" + made)) << made;
    EXPECT_FALSE(fs::exists(TmpDir() + "/s.scn"));
    // A source this user may not read says so (root reads everything: the
    // check runs as nobody).
    if (geteuid() == 0 && scan_tests::HaveTool("setpriv")) {
        // nobody may not reach the build's folders of every checkout: the
        // program and the image go to a folder of their own that it may
        // enter.
        char pattern[] = "/tmp/quillrecover-nobody.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        const std::string own = pattern;
        chmod(own.c_str(), 0755);
        fs::copy_file(QM_QUILLRECOVER, own + "/quillrecover");
        chmod((own + "/quillrecover").c_str(), 0755);
        std::ofstream(own + "/private.img") << std::string(4096, 'x');
        chmod((own + "/private.img").c_str(), 0600);
        const std::string said = Shell("setpriv --reuid=65534 --regid=65534 --clear-groups env LC_ALL=C.UTF-8 " + own +
                                       "/quillrecover --list " + own + "/private.img 2>&1; echo \"status $?\"");
        fs::remove_all(own);
        EXPECT_NE(said.find("status 2\n"), std::string::npos) << said;
        EXPECT_NE(said.find("private.img: Permission denied"), std::string::npos) << said;
    }
    for (const char* help : {"--help", "-h"}) {
        const Outcome run = Quill(help);
        EXPECT_EQ(run.status, 0) << help;
        EXPECT_EQ(run.out.rfind("usage: quillrecover ", 0), 0u) << run.out;
        EXPECT_EQ(run.err, "") << help;
    }
}

// A scan file that cannot be made is said with its reason, and the run is
// refused as bad input before anything is scanned or recovered.
TEST(QuillRecover, AScanFileThatCannotBeMadeRefusesTheRun)
{
    const std::string file = TmpDir() + "/plain-file";
    std::ofstream(file) << std::string(4096, 'x');
    const Outcome run = Quill("--scan --save-scn " + TmpDir() + "/missing/dir/f.scn --list " + file);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("the scan cannot be saved to " + TmpDir() + "/missing/dir/f.scn: No such file or directory"),
              std::string::npos)
        << run.err;
}

// The total of the summary line: "...; N failed; B bytes".
uint64_t SummaryBytes(const std::string& err)
{
    const size_t end = err.rfind(" bytes");
    const size_t start = err.rfind(' ', end - 1);
    return end == std::string::npos || start == std::string::npos ? 0
                                                                  : std::stoull(err.substr(start + 1, end - start - 1));
}

// Every regular file under a folder, by its path below it, with its bytes' digest.
std::map<std::string, std::string> Tree(const std::string& folder)
{
    std::map<std::string, std::string> out;
    std::istringstream in(Shell("cd '" + folder + "' && find . -type f -exec sha256sum {} +"));
    std::string line;
    while (std::getline(in, line))
        if (line.size() > 66) out[line.substr(66)] = line.substr(0, 64);
    return out;
}

// A size field that claims more than the file's allocation holds: the file
// is recovered to its allocation (zeros past NTFS's initialized size), and
// reported incomplete with what was written; the total counts bytes
// written; every other file of the volume is recovered as from the intact
// image. Each run is held to the image's size by a file-size limit, so a
// recovery that trusted the field would fail here instead of filling the disk.
TEST(QuillRecover, SizeFieldsBeyondTheAllocationRecoverWhatTheAllocationHolds)
{
    REQUIRE("mkfs.fat", "mcopy", "mdel", "icat", "ifind", "python3");
    const std::string fixtures = FatFixtures();
    ASSERT_FALSE(fixtures.empty());
    const std::string ntfs = TmpDir() + "/sizes-ntfs-4096.img";
    ASSERT_EQ(Shell("zcat " QM_SOURCE_DIR "/testdata/ntfs/ntfs-4096.img.gz > " + ntfs + " && echo ok"), "ok\n");
    const struct {
        const char* what;
        std::string image;
        const char* kind;
        const char* name;
        const char* size;
        std::string volume;
        int64_t written;
    } cases[] = {
        {"NTFS, 2^40 bytes over one cluster", ntfs, "ntfs", "plain.txt", "1099511627776", "p0-ntfs", 4096},
        {"NTFS, 2^63-1 bytes over one cluster", ntfs, "ntfs", "plain.txt", "9223372036854775807", "p0-ntfs", 4096},
        // A contiguous extent longer than the volume's clusters is no
        // file's: nothing of it is written (its bytes up to the volume's end
        // are other files').
        {"exFAT, a contiguous extent of 2^63-1 bytes", fixtures + "/exfat.img", "exfat", "short.txt",
         "9223372036854775807", "p0-exfat", 0},
        {"FAT16, 2^32-1 bytes over one cluster", fixtures + "/fat16.img", "fat", "short.txt", "4294967295", "p0-fat16",
         1024},
    };
    // Each image's intact recovery, made once for its cases.
    for (const auto& c : cases) fs::remove_all(TmpDir() + "/sizes-intact-" + c.kind);
    for (const auto& c : cases) {
        const std::string original = TmpDir() + "/sizes-original-" + c.kind;
        const std::string patched = TmpDir() + "/sizes-patched.img";
        const std::string inode = Shell("ifind -n /" + std::string(c.name) + " " + c.image + " | tr -d '\\n'");
        ASSERT_EQ(Shell("icat " + c.image + " " + inode + " > " + original + " && echo ok"), "ok\n") << c.what;
        fs::copy_file(c.image, patched, fs::copy_options::overwrite_existing);
        ASSERT_NE(Shell("python3 " QM_SOURCE_DIR "/testdata/recover/patch_size.py " + std::string(c.kind) + " " +
                        patched + " " + c.name + " " + c.size),
                  "")
            << c.what;
        const uint64_t imageSize = fs::file_size(patched);
        const std::string intact = TmpDir() + "/sizes-intact-" + c.kind, target = TmpDir() + "/sizes-out";
        fs::remove_all(target);
        if (!fs::exists(intact)) {
            ASSERT_EQ(Quill("'" + c.image + "' '" + intact + "'").status, 0) << c.what;
        }
        const Outcome run =
            Quill("'" + patched + "' '" + target + "'", "ulimit -f " + std::to_string(imageSize / 512) + "; ");
        EXPECT_EQ(run.status, 1) << c.what << ": " << run.err;
        const std::string file = c.volume + "/live/" + c.name;
        EXPECT_NE(
            run.err.find("failed: " + file +
                         (c.written == 0 ? " (status 0x13D00000: Can't open file to be recovered (800); "
                                         : " (status 0x13D10000: Can't read file to be recovered completely (801); ")),
            std::string::npos)
            << c.what << ": " << run.err;
        EXPECT_NE(run.err.find(" live, "), std::string::npos) << "no summary: " << run.err;
        EXPECT_NE(run.err.find("; 1 failed; "), std::string::npos) << run.err;
        // The file: its bytes as icat gives them, then what the allocation
        // holds past them (zeros past NTFS's initialized size).
        const std::string bytes = ReadFile(target + "/" + file), before = ReadFile(original);
        // The counts are of bytes written: the file's in its line, every
        // file's in the total.
        EXPECT_NE(run.err.find("; " + std::to_string(bytes.size()) + " of " + c.size + " bytes written)"),
                  std::string::npos)
            << c.what << ": " << run.err;
        uint64_t written = 0;
        for (const auto& e : fs::recursive_directory_iterator(target))
            written += e.is_regular_file() ? e.file_size() : 0;
        EXPECT_EQ(SummaryBytes(run.err), written) << c.what << ": " << run.err;
        EXPECT_LE(written, imageSize) << c.what;
        EXPECT_EQ(int64_t(bytes.size()), c.written) << c.what;
        if (c.written > 0) {
            EXPECT_EQ(bytes.substr(0, before.size()), before) << c.what;
        }
        // A file cut shorter than icat's bytes has no tail to check; the
        // checks go on, so that every case reports.
        if (std::string(c.kind) == "ntfs" && bytes.size() >= before.size()) {
            EXPECT_EQ(bytes.substr(before.size()), std::string(bytes.size() - before.size(), '\0')) << c.what;
        }
        std::map<std::string, std::string> others = Tree(target), expected = Tree(intact);
        EXPECT_EQ(others.erase("./" + file), c.written > 0 ? 1u : 0u) << c.what;
        expected.erase("./" + file);
        EXPECT_EQ(others, expected) << c.what;
    }
}

// Length fields of 2^40 on two files of the exFAT fixture (their set
// checksums made right): each one's contiguous extent passes the volume's
// clusters, so each is counted failed and nothing of it is written; the run
// writes no more than the volume holds, and the other files as from the
// intact image.
TEST(QuillRecover, ExtentsPastTheVolumeWriteNoMoreThanTheVolumeHolds)
{
    REQUIRE("python3");
    const std::string fixtures = FatFixtures();
    ASSERT_FALSE(fixtures.empty());
    const std::string image = TmpDir() + "/past-volume-exfat.img";
    fs::copy_file(fixtures + "/exfat.img", image, fs::copy_options::overwrite_existing);
    for (const char* name : {"short.txt", "fragmented.bin"})
        ASSERT_NE(Shell("python3 " QM_SOURCE_DIR "/testdata/recover/patch_size.py exfat " + image + " " + name +
                        " 1099511627776"),
                  "");
    const std::string intact = TmpDir() + "/past-volume-intact", target = TmpDir() + "/past-volume-out";
    fs::remove_all(intact);
    fs::remove_all(target);
    ASSERT_EQ(Quill("'" + fixtures + "/exfat.img' '" + intact + "'").status, 0);
    const Outcome run = Quill("'" + image + "' '" + target + "'");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("; 2 failed; "), std::string::npos) << run.err;
    uint64_t written = 0;
    if (fs::exists(target))
        for (const auto& e : fs::recursive_directory_iterator(target))
            written += e.is_regular_file() ? e.file_size() : 0;
    EXPECT_LE(written, fs::file_size(image)) << run.err;
    std::map<std::string, std::string> others = Tree(target), expected = Tree(intact);
    for (const char* file : {"./p0-exfat/live/short.txt", "./p0-exfat/live/fragmented.bin"}) {
        EXPECT_EQ(others.erase(file), 0u) << file;
        EXPECT_EQ(expected.erase(file), 1u) << file;
    }
    EXPECT_EQ(others, expected);
}

// Sparse runs and the bytes past NTFS's initialized size are zeros that
// take no room in the target, and the files equal icat's bytes.
TEST(QuillRecover, SparseAndNeverWrittenRangesTakeNoRoom)
{
    REQUIRE("icat", "ifind", "python3");
    const std::string image = TmpDir() + "/holes-ntfs-4096.img";
    ASSERT_EQ(Shell("zcat " QM_SOURCE_DIR "/testdata/ntfs/ntfs-4096.img.gz > " + image + " && echo ok"), "ok\n");
    // plain.bin: 100000 bytes of which only the first 30000 were written.
    ASSERT_NE(
        Shell("python3 " QM_SOURCE_DIR "/testdata/recover/patch_size.py ntfs " + image + " plain.bin 100000 30000"),
        "");
    const std::string target = TmpDir() + "/holes-out";
    fs::remove_all(target);
    const Outcome run = Quill("'" + image + "' '" + target + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    const struct {
        const char* name;
        int64_t size;
        int64_t data;  // bytes the volume stores for it
    } cases[] = {{"sparse.bin", 1 << 20, 20480}, {"plain.bin", 100000, 30000}};
    for (const auto& c : cases) {
        const std::string file = target + "/p0-ntfs/live/" + c.name;
        const std::string inode = Shell("ifind -n /" + std::string(c.name) + " " + image + " | tr -d '\\n'");
        EXPECT_TRUE(ReadFile(file) == Shell("icat " + image + " " + inode)) << c.name;
        EXPECT_EQ(int64_t(fs::file_size(file)), c.size) << c.name;
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_LE(int64_t(st.st_blocks) * 512, c.data + 4 * 4096) << c.name;
    }
}

// testdata/recover/make_fat_entry_cases.sh
std::string FatEntryCases()
{
    return testsupport::MadeOnceByScript("fat-entry-cases", QM_SOURCE_DIR, "testdata/recover/make_fat_entry_cases.sh");
}

#define REQUIRE_FAT_ENTRY_CASES()                                                     \
    REQUIRE("mkfs.fat", "mcopy", "mdel", "fls", "tsk_recover", "python3", "convert"); \
    const std::string cases = FatEntryCases();                                        \
    ASSERT_FALSE(cases.empty())

// A deleted entry whose entry hash (first cluster, size, name length)
// equals that of a file listed before it in its folder is a file of its
// own: B.TXT (1,119 bytes, deleted) beside A.TXT (100 bytes), and the
// deleted files of a flat folder of 3,000, are each listed as fls lists
// them and recovered as The Sleuth Kit recovers them (tsk_recover -e reads
// each file as icat does, all in one run).
TEST(QuillRecover, DeletedFatFilesWhoseEntryHashesCollideAreKept)
{
    REQUIRE_FAT_ENTRY_CASES();
    const struct {
        const char* image;
        const char* counts;  // of the summary line
    } table[] = {{"two.img", "1 live, 1 deleted"}, {"flat.img", "2700 live, 300 deleted"}};
    for (const auto& c : table) {
        const std::string image = cases + "/" + c.image;
        const Outcome listed = Quill("--list '" + image + "' " + TmpDir() + "/unused");
        EXPECT_EQ(listed.status, 0) << c.image << ": " << listed.err;
        EXPECT_NE(listed.err.find(c.counts), std::string::npos) << c.image << ": " << listed.err;
        // Listed and by fls, the lost first character of a deleted name as
        // the target naming writes it ("$"; "_" to fls).
        std::set<std::string> byQuill, byFls;
        std::istringstream lines(listed.out);
        for (std::string line; std::getline(lines, line);)
            byQuill.insert(line.substr(0, line.find(' ')) + " " + line.substr(line.find(" p0-fat32/") + 10));
        for (const Tsk& t : Fls(image, "-r -p -u"))
            if (t.kind == "r/r" && t.path.find("(Volume Label Entry)") == std::string::npos)
                byFls.insert("live live/" + t.path);
        for (const Tsk& t : Fls(image, "-r -p -d"))
            if (t.kind.substr(1) == "/r") byFls.insert("deleted deleted/$" + t.path.substr(1));
        EXPECT_EQ(byQuill, byFls) << c.image;

        const std::string target = TmpDir() + "/out-entries", tsk = TmpDir() + "/tsk-entries";
        fs::remove_all(target);
        fs::remove_all(tsk);
        const Outcome run = Quill("'" + image + "' '" + target + "'");
        EXPECT_EQ(run.status, 0) << c.image << ": " << run.err;
        EXPECT_NE(run.err.find(c.counts), std::string::npos) << c.image << ": " << run.err;
        Shell("tsk_recover -e " + Quoted(image) + " " + Quoted(tsk) + " >/dev/null 2>&1");
        std::map<std::string, std::string> expected;
        for (const auto& [path, digest] : Tree(tsk))
            expected[path.compare(2, 1, "_") == 0 ? "./deleted/$" + path.substr(3) : "./live/" + path.substr(2)] =
                digest;
        EXPECT_EQ(Tree(target + "/p0-fat32"), expected) << c.image;
    }
}

// An entry with the volume-label attribute that owns clusters holds data
// the volume allocates and no other entry names: the root's second label
// entry (96,541 bytes) and one in a folder that owns a JPEG are listed and
// recovered as files, the volume's own label is not.
TEST(QuillRecover, LabelEntriesThatOwnClustersAreRecoveredAsFiles)
{
    REQUIRE_FAT_ENTRY_CASES();
    const std::string image = cases + "/label.img";
    std::set<std::string> labels;
    for (const Tsk& t : Fls(image, "-r -p")) labels.insert(t.path);
    ASSERT_EQ(labels.count("HIDDEN  BIN (Volume Label Entry)") + labels.count("SUB/PHOTO   JPG (Volume Label Entry)"),
              2u)
        << "the fixture's label entries";
    const std::string target = TmpDir() + "/out-labels";
    fs::remove_all(target);
    const Outcome run = Quill("'" + image + "' '" + target + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("2 live, 0 deleted"), std::string::npos) << run.err;
    auto digest = [&](const char* name) { return Sha(cases + "/" + name).substr(0, 64); };
    const std::map<std::string, std::string> expected = {{"./HIDDEN  BIN", digest("label-HIDDEN.BIN")},
                                                         {"./SUB/PHOTO   JPG", digest("label-PHOTO.JPG")}};
    EXPECT_EQ(Tree(target + "/p0-fat16/live"), expected);
}

// The files a listing names below the volume's folder ("./<kind>/<path>"),
// with their sizes.
std::map<std::string, int64_t> ListedSizes(const std::string& listing, const std::string& volume)
{
    std::map<std::string, int64_t> out;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string kind, size, date, time, shown;
        fields >> kind >> size >> date;
        if (date != "-") fields >> time;
        std::getline(fields, shown);
        if (shown.rfind(" " + volume + "/", 0) == 0) out["./" + shown.substr(volume.size() + 2)] = std::stoll(size);
    }
    return out;
}

// "1 <one>" or "<n> <many>", as the summary counts.
std::string Counted(size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The summary line of a run.
// The summary's counts and bytes, without what a recovery adds of how it
// wrote them (the holes it passed over).
std::string Summary(const std::string& err)
{
    size_t at = err.find(" volumes: ");
    if (at == std::string::npos) at = err.find(" volume: ");
    const size_t start = at == std::string::npos ? std::string::npos : err.rfind('\n', at);
    std::string line = at == std::string::npos ? "" : err.substr(start == std::string::npos ? 0 : start + 1);
    const size_t holes = line.find(", of them ");
    return holes == std::string::npos ? line : line.substr(0, holes) + "\n";
}

// A listing names what the recovery writes: every file with its size, the
// side files of named streams ("ads.txt.$data.first") included, and its
// summary (counts and bytes) is the recovery's.
TEST(QuillRecover, AListingNamesEveryFileTheRecoveryWrites)
{
    const std::string image = TmpDir() + "/listing-ntfs-4096.img";
    ASSERT_EQ(Shell("zcat " QM_SOURCE_DIR "/testdata/ntfs/ntfs-4096.img.gz > " + image + " && echo ok"), "ok\n");
    const std::string target = TmpDir() + "/listing-out";
    fs::remove_all(target);
    const Outcome listed = Quill("--list '" + image + "' " + TmpDir() + "/unused");
    const Outcome run = Quill("'" + image + "' '" + target + "'");
    ASSERT_EQ(listed.status, 0) << listed.err;
    ASSERT_EQ(run.status, 0) << run.err;
    std::map<std::string, int64_t> written;
    std::istringstream in(Shell("cd '" + target + "/p0-ntfs' && find . -type f -printf '%s %p\\n'"));
    for (std::string line; std::getline(in, line);)
        written[line.substr(line.find(' ') + 1)] = std::stoll(line.substr(0, line.find(' ')));
    const std::map<std::string, int64_t> names = ListedSizes(listed.out, "p0-ntfs");
    EXPECT_EQ(names, written);
    EXPECT_EQ(names.count("./live/ads.txt.$data.first"), 1u) << listed.out;
    EXPECT_EQ(Summary(listed.err), Summary(run.err));
    EXPECT_NE(Summary(run.err), "") << run.err;
}

// Every path and size a listing prints, as "<size> <path below TARGET>".
std::vector<std::string> ListedPaths(const std::string& listing)
{
    std::vector<std::string> out;
    for (ListingLine line : ListingLines(listing)) {
        if (!line.size.empty() && line.size.back() == '?') line.size.pop_back();
        out.push_back(line.size + " " + line.path);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The summary's counts: its volumes, and the files it says are written
// (live, deleted, found and the side files of named streams); -1 each
// when there is no summary.
std::pair<long, long> SummaryCounts(const std::string& err)
{
    static const std::regex line(
        "(\\d+) volumes?: (\\d+) live, (\\d+) deleted, (\\d+) found files?, (?:(\\d+) named streams?, )?\\d+ "
        "folders?; ");
    std::smatch m;
    if (!std::regex_search(err, m, line)) return {-1, -1};
    const long streams = m[5].matched ? std::stol(m[5]) : 0;
    return {std::stol(m[1]), std::stol(m[2]) + std::stol(m[3]) + std::stol(m[4]) + streams};
}

// A listing prints the path each file is written under, ".Id_" names
// included, line for line: two deleted FAT files whose names both become
// "$.TXT" and a deleted file whose name becomes that of a deleted folder
// beside it (listed first, as the recovery writes it: under its ".Id_"
// name, the folder keeping its own), two deleted folders whose names both
// become "$a", each holding a folder and a file of one name (written into
// one folder, the second file under its ".Id_" name), 20 files of one name
// in one folder, a
// file named like a folder, hostile names, named streams' side files, and a
// scan of a volume (the volume found again written once). The totals count every file written, the side files
// of named streams included, and the volume folders, extra/ (the scan's
// found files) not among them.
TEST(QuillRecover, AListingAndItsTotalsAreWhatTheRecoveryWrites)
{
    REQUIRE("mkfs.fat", "mcopy", "mmd", "mdel", "mdeltree", "python3");
    const std::string names = NameCases(), recover = RecoverImages(), fat = FatFixtures();
    ASSERT_FALSE(names.empty());
    ASSERT_FALSE(recover.empty());
    ASSERT_FALSE(fat.empty());
    const std::string dir = TmpDir() + "/listing-paths";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string mtools = "MTOOLS_SKIP_CHECK=1 ";
    ASSERT_EQ(Shell("cd " + dir + " && mkfs.fat -F 16 -C dup.img 16384 >/dev/null && echo one > a && echo two > b && " +
                    mtools + "mcopy -i dup.img a ::/A.TXT && " + mtools + "mcopy -i dup.img b ::/B.TXT && " + mtools +
                    "mcopy -i dup.img a ::/AUB && " + mtools + "mmd -i dup.img ::/SUB && " + mtools +
                    "mcopy -i dup.img b ::/SUB/F && " + mtools + "mdel -i dup.img ::/A.TXT ::/B.TXT ::/AUB && " +
                    mtools + "mdeltree -i dup.img ::/SUB && mkfs.fat -F 16 -C folders.img 16384 >/dev/null && " +
                    mtools + "mmd -i folders.img ::/loc ::/loc/ca ::/loc/da ::/loc/ca/LC ::/loc/da/LC && " + mtools +
                    "mcopy -i folders.img a ::/loc/ca/LC/im.mo && " + mtools +
                    "mcopy -i folders.img b ::/loc/da/LC/im.mo && " + mtools +
                    "mdeltree -i folders.img ::/loc/ca ::/loc/da && echo ok"),
              "ok\n");
    const std::string ntfs = dir + "/ntfs-4096.img";
    ASSERT_EQ(Shell("zcat " QM_SOURCE_DIR "/testdata/ntfs/ntfs-4096.img.gz > " + ntfs + " && echo ok"), "ok\n");
    struct Case {
        std::string image;
        const char* options;
        const char* shown;  // a path the listing must print
    };
    for (const Case& c : {Case{dir + "/dup.img", "", "p0-fat16/deleted/$UB.Id_"},
                          Case{dir + "/folders.img", "", "p0-fat16/deleted/loc/$a/$C/$m.Id_"},
                          Case{names + "/name-cases.img", "", "p0-fat16/live/DUPS/SAME.Id_"},
                          Case{recover + "/names.img", "--scan ", "p0-fat16/live/a$b"},
                          Case{ntfs, "", "p0-ntfs/live/ads.txt.$data.first"},
                          Case{fat + "/fat32.img", "", "p0-fat32/deleted/$eep1.dat"}}) {
        SCOPED_TRACE(c.image);
        const Outcome listed = Quill(std::string(c.options) + "--list " + c.image);
        ASSERT_EQ(listed.status, 0) << listed.err;
        const std::string target = dir + "/out";
        fs::remove_all(target);
        const Outcome run = Quill(std::string(c.options) + c.image + " " + target);
        ASSERT_EQ(run.status, 0) << run.err;
        std::istringstream in(Shell("cd " + target + " && find . -type f -printf '%s %P\\n' | sort"));
        std::vector<std::string> written;
        for (std::string line; std::getline(in, line);) written.push_back(line);
        std::sort(written.begin(), written.end());
        EXPECT_EQ(ListedPaths(listed.out), written);
        EXPECT_NE(listed.out.find(c.shown), std::string::npos) << listed.out;
        long volumes = 0;
        for (const auto& e : fs::directory_iterator(target))
            volumes += e.is_directory() && e.path().filename() != "extra" ? 1 : 0;
        EXPECT_EQ(SummaryCounts(run.err), std::make_pair(volumes, long(written.size()))) << run.err;
        EXPECT_EQ(SummaryCounts(listed.err), SummaryCounts(run.err)) << listed.err;
    }
}

// A found file's size is marked as a guess when its format marked no end:
// of two PNG pictures found by signature, the whole one (its chunks lead to
// IEND) is listed at its exact size, the broken one (its second chunk has
// no name) runs on to the disk's end, its size followed by "?". The size
// stays one word that reads as the number the recovery writes.
TEST(QuillRecover, AListingMarksAGuessedSize)
{
    REQUIRE("python3");
    const std::string dir = TmpDir() + "/guessed-sizes";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string image = dir + "/disk.img";
    ASSERT_EQ(
        Shell("python3 - '" + image +
              "' <<'PY'\n"
              "import struct, sys, zlib\n"
              "def chunk(kind, data):\n"
              "    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))\n"
              "head = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 16, 16, 8, 0, 0, 0, 0))\n"
              "whole = head + chunk(b'IDAT', zlib.compress(bytes(17 * 16))) + chunk(b'IEND', b'')\n"
              "broken = head + chunk(b'\\x01\\x02\\x03\\x04', bytes(16))\n"
              "disk = bytearray(32768)\n"
              "disk[0:len(whole)] = whole\n"
              "disk[8192:8192 + len(broken)] = broken\n"
              "open(sys.argv[1], 'wb').write(disk)\n"
              "print(len(whole))\n"
              "PY"),
        "70\n");
    const Outcome listed = Quill("--scan --list '" + image + "' " + dir + "/unused");
    ASSERT_EQ(listed.status, 0) << listed.err;
    std::map<std::string, std::string> sizes;  // path -> the size word
    std::istringstream in(listed.out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string kind, size, time, path;
        fields >> kind >> size >> time;
        std::getline(fields >> std::ws, path);
        if (path.rfind("extra/found/", 0) == 0) sizes[path] = size;
    }
    std::set<std::string> words;
    for (const auto& [path, size] : sizes) words.insert(size);
    EXPECT_EQ(words, (std::set<std::string>{"70", std::to_string(32768 - 8192) + "?"})) << listed.out;
    const std::string target = dir + "/out";
    const Outcome run = Quill("--scan '" + image + "' '" + target + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    std::map<std::string, int64_t> written;
    std::istringstream files(Shell("cd '" + target + "/extra' && find . -type f -printf '%s %p\\n'"));
    for (std::string line; std::getline(files, line);)
        written[line.substr(line.find(' ') + 1)] = std::stoll(line.substr(0, line.find(' ')));
    EXPECT_EQ(ListedSizes(listed.out, "extra"), written);
}

// A found file whose end its format did not mark stops at the first
// structure a file-system scanner named after it: a broken PNG picture
// written into the free cluster before a fresh NTFS volume's MFT runs to
// the first MFT record, not over the volume's metadata to the disk's end.
TEST(QuillRecover, AGuessedSizeStopsAtAFileSystemStructure)
{
    REQUIRE("mkntfs", "python3");
    const std::string dir = TmpDir() + "/guess-before-mft";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string image = dir + "/ntfs.img";
    ASSERT_EQ(
        Shell("truncate -s 16M " + image + " && mkntfs -q -F -f " + image + " >/dev/null 2>&1 && python3 - '" + image +
              "' <<'PY'\n"
              "import struct, sys, zlib\n"
              "def chunk(kind, data):\n"
              "    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))\n"
              "broken = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 16, 16, 8, 0, 0, 0, 0))\n"
              "broken += chunk(b'\\x01\\x02\\x03\\x04', bytes(16))\n"
              "f = open(sys.argv[1], 'r+b')\n"
              "d = f.read(65536)\n"
              "mft = d.index(b'FILE0')\n"
              "assert d[mft - 4096:mft] == bytes(4096), 'no free cluster before the MFT'\n"
              "f.seek(mft - 4096)\n"
              "f.write(broken)\n"
              "print('ok')\n"
              "PY"),
        "ok\n");
    const Outcome listed = Quill("--scan --list '" + image + "' " + dir + "/unused");
    ASSERT_EQ(listed.status, 0) << listed.err;
    // The volume the scan found there lists it among its lost files, once.
    std::set<std::string> pictures;
    std::istringstream in(listed.out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string kind, size;
        fields >> kind >> size;
        if (line.find("/PNG Image/") != std::string::npos) pictures.insert(kind + " " + size);
    }
    EXPECT_EQ(pictures, (std::set<std::string>{"found 4096?"})) << listed.out;
    EXPECT_NE(listed.err.find(" 1 found file, "), std::string::npos) << listed.err;
    const std::string target = dir + "/out";
    ASSERT_EQ(Quill("--scan '" + image + "' '" + target + "'").status, 0);
    EXPECT_EQ(fs::file_size(target + "/p0-ntfs/found/PNG Image/0.png"), 4096u);
    EXPECT_FALSE(fs::exists(target + "/extra"));
}

// The wait for a scan's phases ends with the phase, not after a fixed
// sleep: the main thread, which waits for both, never sleeps, so a short
// scan costs no idle time after its last read.
TEST(QuillRecover, AScanWaitsForItsPhasesWithoutSleeping)
{
    REQUIRE("strace", "mkfs.fat");
    const std::string image = TmpDir() + "/wait-fat12.img", trace = TmpDir() + "/wait-trace.txt";
    fs::remove(image);
    ASSERT_EQ(Shell("mkfs.fat -C " + image + " 1440 >/dev/null && echo ok"), "ok\n");
    // The leak check does not work under ptrace.
    Shell("LC_ALL=C.UTF-8 ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o " + trace +
          " -e trace=execve,clock_nanosleep,nanosleep " QM_QUILLRECOVER " --scan --list " + image + " " + TmpDir() +
          "/unused >/dev/null 2>&1");
    // The first line is the program's start, by the main thread.
    std::istringstream lines(ReadFile(trace));
    std::string first, line;
    ASSERT_TRUE(std::getline(lines, first) && first.find("execve(") != std::string::npos) << first;
    const std::string main = first.substr(0, first.find(' ') + 1);
    std::vector<std::string> sleeps;
    while (std::getline(lines, line))
        if (line.rfind(main, 0) == 0 && line.find("nanosleep(") != std::string::npos) sleeps.push_back(line);
    EXPECT_TRUE(sleeps.empty()) << sleeps.size() << " sleeps, the first: " << sleeps.front();
}

// A recovery of many small files costs the target few calls per file: a
// new name is made by its exclusive open, without a look at the name or its
// folder before (a folder made by the run is looked at once, when made), and
// the made file needs no look at its descriptor. Counted on the target's
// paths over a FAT volume of 300 files in two folders.
TEST(QuillRecover, ARecoveryLooksAtNoTargetPathBeforeItsOpen)
{
    REQUIRE("strace", "mkfs.fat", "mcopy");
    // The target as the trace spells it: ctest's TEST_TMPDIR ends in "/".
    const std::string image = TmpDir() + "/calls-fat.img", trace = TmpDir() + "/calls-trace.txt",
                      target = fs::path(TmpDir() + "/calls-out").lexically_normal().string(),
                      files = TmpDir() + "/calls-files";
    fs::remove(image);
    fs::remove_all(target);
    fs::remove_all(files);
    constexpr int kFiles = 300;
    for (int i = 0; i < kFiles; ++i) {
        const std::string folder = files + (i % 2 == 0 ? "/even" : "/odd");
        fs::create_directories(folder);
        std::ofstream(folder + "/f" + std::to_string(i) + ".txt") << "file " << i << "\n";
    }
    ASSERT_EQ(Shell("mkfs.fat -C " + image + " 4096 >/dev/null && mcopy -s -i " + image + " " + files + "/even " +
                    files + "/odd :: && echo ok"),
              "ok\n");
    // The leak check does not work under ptrace.
    Shell("LC_ALL=C.UTF-8 TZ=UTC ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o " + trace +
          " -e trace=%stat,%file,%desc " QM_QUILLRECOVER " " + image + " " + target + " >/dev/null 2>&1");
    const std::string text = ReadFile(trace);
    std::istringstream lines(text);
    std::map<std::string, int> looks;  // path-based stat calls per target path
    std::map<std::string, int> opens;  // creating opens per target path
    std::vector<std::string> early;    // a file looked at before its open
    std::set<int> targetFiles;         // open descriptors of target files
    int descriptorLooks = 0;           // looks at those
    std::string line;
    while (std::getline(lines, line)) {
        // The call's name: after the thread id, up to its parenthesis.
        const size_t name = line.find_first_not_of(' ', line.find(' '));
        const std::string call = name == std::string::npos ? "" : line.substr(name, line.find('(', name) - name);
        const bool stat = call.find("stat") != std::string::npos || call.find("access") != std::string::npos;
        // The descriptor a call names first (its first argument).
        auto firstNumber = [&]() { return std::atoi(line.c_str() + line.find('(', name) + 1); };
        if (call == "close") targetFiles.erase(firstNumber());
        if (stat && line.find(", \"\",") != std::string::npos && targetFiles.count(firstNumber()) != 0)
            ++descriptorLooks;
        const size_t at = line.find("\"" + target + "/");
        if (at == std::string::npos) continue;
        const size_t end = line.find('"', at + 1);
        const std::string path = line.substr(at + 1, end - at - 1);
        if (line.find("openat(") != std::string::npos && line.find("O_CREAT") != std::string::npos) {
            ++opens[path];
            const size_t result = line.rfind("= ");
            if (result != std::string::npos) targetFiles.insert(std::atoi(line.c_str() + result + 2));
        } else if (stat) {
            if (path.size() > 4 && path.compare(path.size() - 4, 4, ".txt") == 0 && opens[path] == 0)
                early.push_back(line);
            ++looks[path];
        }
    }
    int fileOpens = 0, pathLooks = 0;
    for (const auto& [path, count] : opens) fileOpens += count;
    for (const auto& [path, count] : looks) pathLooks += count;
    ASSERT_EQ(fileOpens, kFiles) << text.substr(0, 4000);
    EXPECT_TRUE(early.empty()) << early.size() << " files looked at before their open, the first: " << early.front();
    // The folders made (the volume's, "live", "even", "odd") are looked at a
    // few times each, once and for all.
    EXPECT_LE(pathLooks, 40) << pathLooks << " looks at target paths for " << kFiles << " files";
    EXPECT_LE(descriptorLooks, kFiles / 10) << descriptorLooks << " looks at descriptors for " << kFiles << " files";
    int recovered = 0;
    for (const auto& entry : fs::recursive_directory_iterator(target)) recovered += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(recovered, kFiles);
}

std::string NeighbourCases()
{
    return testsupport::MadeOnceByScript(
        "neighbour-cases", QM_SOURCE_DIR, "testdata/recover/make_neighbour_cases.sh",
        {"testdata/recover/patch_entries.py", "testdata/fat/exfat.img.gz", "testdata/write_pattern_files.py"});
}

// One bad entry or structure costs that alone, against what The Sleuth Kit
// reads from the volume as the tools made it: a folder whose long or exFAT
// name is "." keeps its files (under the target name "$"); a broken 8.3
// name does not cost the intact entry before it; an exFAT first cluster
// of 0 or 1 fails its file, counted; a file entry counting no secondaries
// takes the ones after it; a main exFAT boot region failing its checksum
// gives way to the sound backup, a broken MFT record 0 to $MFTMirr, a
// zeroed NTFS boot sector to its copy in the volume's last sector; four
// MBR entries of one volume find it once; a volume recognised that yields
// nothing ends with status 2 and the hint to scan.
TEST(QuillRecover, ABadEntryCostsOnlyItself)
{
    REQUIRE("mkfs.fat", "mcopy", "mmd", "sfdisk", "mkntfs", "ntfscp", "python3", "tsk_recover");
    const std::string dir = NeighbourCases();
    ASSERT_FALSE(dir.empty());
    // What The Sleuth Kit recovers from the untouched volumes.
    const std::string reference = TmpDir() + "/neighbour-reference";
    fs::remove_all(reference);
    for (const char* intact : {"fat32", "fat16", "exfat", "ntfs"}) {
        fs::create_directories(reference + "/" + intact);
        Shell("tsk_recover -a " + dir + "/" + intact + ".img " + reference + "/" + intact + " >/dev/null 2>&1");
    }
    struct File {
        const char* recovered;  // under <volume>/live/
        const char* original;   // under the reference of the untouched volume
    };
    struct Case {
        const char* image;
        const char* volume;
        const char* intact;
        int status;
        const char* says;  // a line of standard error
        std::vector<File> files;
        std::vector<const char*> missing;
    };
    const std::vector<File> fat = {{"$/photo1.jpg", "Pictures/photo1.jpg"},
                                   {"$/anim.gif", "Pictures/anim.gif"},
                                   {"Docs/a.txt", "Docs/a.txt"},
                                   {"pic.png", "pic.png"}};
    const std::vector<File> exfat = {{"Docs/A long file name with spaces.txt", "Docs/A long file name with spaces.txt"},
                                     {"Docs/Deep/Deeply nested file.bin", "Docs/Deep/Deeply nested file.bin"},
                                     {"short.txt", "short.txt"},
                                     {"fragmented.bin", "fragmented.bin"}};
    const std::vector<File> fatNamed = {{"Pictures/photo1.jpg", "Pictures/photo1.jpg"},
                                        {"Pictures/anim.gif", "Pictures/anim.gif"},
                                        {"Docs/a.txt", "Docs/a.txt"},
                                        {"pic.png", "pic.png"}};
    const std::vector<File> exfatButFragmented(exfat.begin(), exfat.end() - 1);
    const Case cases[] = {
        {"fat32-dot", "p0-fat32", "fat32", 0, "0 failed", fat, {}},
        {"fat16-dot", "p0-fat16", "fat16", 0, "0 failed", fat, {}},
        {"fat32-short",
         "p0-fat32",
         "fat32",
         0,
         "0 failed",
         {{"Pictures/photo1.jpg", "Pictures/photo1.jpg"}, {"Docs/a.txt", "Docs/a.txt"}, {"pic.png", "pic.png"}},
         {}},
        {"exfat-dot",
         "p0-exfat",
         "exfat",
         0,
         "0 failed",
         {{"$/A long file name with spaces.txt", "Docs/A long file name with spaces.txt"},
          {"$/Deep/Deeply nested file.bin", "Docs/Deep/Deeply nested file.bin"},
          {"short.txt", "short.txt"},
          {"fragmented.bin", "fragmented.bin"}},
         {}},
        {"exfat-c0",
         "p0-exfat",
         "exfat",
         1,
         "failed: p0-exfat/live/fragmented.bin",
         exfatButFragmented,
         {"fragmented.bin"}},
        {"exfat-c1",
         "p0-exfat",
         "exfat",
         1,
         "failed: p0-exfat/live/fragmented.bin",
         exfatButFragmented,
         {"fragmented.bin"}},
        {"exfat-sec0", "p0-exfat", "exfat", 0, "0 failed", exfat, {}},
        {"exfat-boot", "p0-exfat", "exfat", 0, "0 failed", exfat, {}},
        {"ntfs-rec0", "p0-ntfs", "ntfs", 0, "0 failed", {{"photo1.jpg", "photo1.jpg"}, {"anim.gif", "anim.gif"}}, {}},
        {"ntfs-boot", "p0-ntfs", "ntfs", 0, "0 failed", {{"photo1.jpg", "photo1.jpg"}, {"anim.gif", "anim.gif"}}, {}},
        {"mbr4", "p1-fat32", "fat32", 0, "1 volume: 4 live", fatNamed, {}},
        // Both records put the root outside the heap: neither is taken.
        {"exfat-both", "p0-exfat", "exfat", 2, "no file system was recognised in SOURCE", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        const std::string target = TmpDir() + "/neighbour-" + c.image;
        fs::remove_all(target);
        const std::string image = dir + "/" + c.image + ".img";
        const std::string before = Sha(image);
        const Outcome run = Quill("'" + image + "' '" + target + "'");
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(Sha(image), before) << "the source was written";
        const std::string live = target + "/" + c.volume + "/live/";
        for (const File& f : c.files) {
            const std::string original = reference + "/" + c.intact + "/" + f.original;
            ASSERT_TRUE(fs::exists(original)) << original;
            if (!fs::exists(live + f.recovered)) {
                ADD_FAILURE() << "not recovered: " << f.recovered << "\n" << run.err;
                continue;
            }
            EXPECT_TRUE(ReadFile(live + f.recovered) == ReadFile(original)) << f.recovered;
        }
        for (const char* gone : c.missing) EXPECT_FALSE(fs::exists(live + gone)) << gone;
    }
}

// A scan file is outside data: a boot item at 2^63, a scanned region and
// a found file whose ends pass 64 bits, a range from 2^63 - 1 to -2^63
// (each with its CRC right) are dropped, each alone, and the volume the
// rest describes is recovered as from the file the scan saved.
TEST(QuillRecover, AHostileScanFileCostsOnlyItsBadRecords)
{
    REQUIRE("mkfs.fat", "mcopy", "mmd", "sfdisk", "mkntfs", "ntfscp", "python3", "tsk_recover", "convert");
    const std::string dir = NeighbourCases();
    ASSERT_FALSE(dir.empty());
    const std::string base = TmpDir() + "/hostile-scn";
    fs::remove_all(base);
    fs::create_directories(base + "/reference");
    Shell("tsk_recover -a " + dir + "/ntfs.img " + base + "/reference >/dev/null 2>&1");
    // A copy of the volume with a picture behind its end, so the scan has a
    // file found by its signature to save.
    const std::string image = base + "/ntfs.img";
    fs::copy_file(dir + "/ntfs.img", image);
    ASSERT_EQ(Shell("convert -size 96x64 gradient:navy-gold jpg:- >>" + image + " && truncate -s %512 " + image +
                    " && echo ok"),
              "ok\n");
    const Outcome saved = Quill("--scan --list --save-scn '" + base + "/saved.scn' '" + image + "' '" + base + "/x'");
    ASSERT_EQ(saved.status, 0) << saved.err;
    const std::string patch = "python3 " QM_SOURCE_DIR "/testdata/recover/patch_entries.py ";
    struct Case {
        const char* name;
        std::string patch;  // arguments after the scan file's path
    } cases[] = {
        {"boot item at 2^63", "4E540003 88 0x8000000000000000"},
        {"region past 2^63", "46540002 0 0x7FFFFFFFFFFFFF00"},
        {"found file past 2^63", "46540003 0 0x7FFFFFFFFFFFFFF0"},
        // The first MFT run's record number (after its four counts, its
        // position, size, a reserved word and its record size) 2^60 + 28:
        // times the record size it leaves 64 bits. The run is no longer
        // record 0's, so the volume the scan found reads otherwise than
        // the partition's; it still lies where the partition does and is
        // that volume again: the files the partition lists (its own
        // system files among them) are left to it, none fails.
        {"MFT run numbered 2^60", "4E540009 36 0x100000000000001C"},
        {"range running backwards", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string scn = base + "/hostile.scn";
        fs::remove(scn);
        fs::copy_file(base + "/saved.scn", scn);
        ASSERT_EQ(Shell(patch +
                        (c.patch.empty() ? "scn-range " + scn + " 0x7FFFFFFFFFFFFFFF -0x8000000000000000"
                                         : "scn-set " + scn + " " + c.patch) +
                        " && echo ok"),
                  "ok\n");
        const std::string target = base + "/out";
        fs::remove_all(target);
        const Outcome run = Quill("--load-scn '" + scn + "' '" + image + "' '" + target + "'");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("failed: "), std::string::npos) << run.err;
        for (const char* name : {"photo1.jpg", "anim.gif"}) {
            const std::string file = target + "/p0-ntfs/live/" + name;
            EXPECT_TRUE(fs::exists(file) && ReadFile(file) == ReadFile(base + "/reference/" + name)) << name << "\n"
                                                                                                     << run.err;
        }
    }
    // A file whose structure fails is refused whole, status 2: cut after
    // its header, cut inside a record, a record's CRC wrong.
    const std::string whole = ReadFile(base + "/saved.scn");
    ASSERT_GT(whole.size(), 600u);
    std::string flipped = whole;
    flipped[whole.size() - 20] = char(flipped[whole.size() - 20] ^ 0x40);
    for (const std::string& bytes : {whole.substr(0, 129), whole.substr(0, whole.size() - 5), flipped}) {
        std::ofstream(base + "/damaged.scn", std::ios::binary | std::ios::trunc) << bytes;
        const Outcome run = Quill("--load-scn '" + base + "/damaged.scn' '" + image + "' '" + base + "/out'");
        EXPECT_EQ(run.status, 2) << bytes.size() << " " << run.err;
        EXPECT_EQ(run.err.rfind("quillrecover: bad scan information file", 0), 0u) << run.err;
    }
}

}  // namespace

// A target whose file system lies on the source, or on a device related to
// it, is refused before anything is made: a partition of the source disk
// (loop partitions have their own major, 259), the source partition
// itself, the loop device that reads the source image, and an NTFS volume
// mounted through FUSE (ntfs-3g), whose device number names no block
// device (device mapper, which this kernel may lack, is shown with fake
// tables in platform/win32). A partition beside the source's is no
// relation.
TEST(QuillRecover, ATargetOnTheSourceIsRefusedBeforeAnythingIsMade)
{
    QM_REQUIRE_LOOP_DEVICES();
    REQUIRE("sfdisk", "mkfs.fat", "mkfs.ext4", "mcopy", "mkntfs", "ntfs-3g");
    // In the form the program names it: ctest's folder ends in a slash.
    const std::string dir = fs::path(TmpDir() + "/on-source").lexically_normal().string();
    fs::remove_all(dir);
    fs::create_directories(dir);
    testsupport::LoopDevice disk;
    ASSERT_TRUE(disk.Attach(dir + "/disk.img", 24 << 20, "-P"));
    ASSERT_TRUE(disk.WritePartitionTable("2048,8192,c\\n10240,,83\\n", 2));
    std::ofstream(dir + "/a.txt") << "a file on the FAT partition\n";
    ASSERT_EQ(Shell("mkfs.fat -F 12 " + disk.Partition(1) + " >/dev/null 2>&1 && mcopy -i " + disk.Partition(1) + " " +
                    dir + "/a.txt ::A.TXT && mkfs.ext4 -q -F " + disk.Partition(2) + " && echo ok"),
              "ok\n");
    ASSERT_TRUE(disk.Mount(disk.Partition(2), dir + "/ext"));
    testsupport::LoopDevice ntfs;
    ASSERT_TRUE(ntfs.Attach(dir + "/ntfs.img", 8 << 20));
    ASSERT_EQ(Shell("mkntfs -q -F -Q " + ntfs.Path() + " >/dev/null 2>&1 && echo ok"), "ok\n");
    ASSERT_TRUE(ntfs.Mount(ntfs.Path(), dir + "/fuse", "-t ntfs-3g"));

    struct Case {
        std::string source, target, why;
    };
    const std::vector<Case> cases = {
        {disk.Path(), dir + "/ext/out", disk.Partition(2) + " is a partition of " + disk.Path()},
        {disk.Partition(2), dir + "/ext/out/deeper", "target on " + disk.Partition(2)},
        {dir + "/disk.img", dir + "/ext/out", disk.Path() + " reads " + dir + "/disk.img"},
        {ntfs.Path(), dir + "/fuse/out", "target on " + ntfs.Path()},
        {dir + "/ntfs.img", dir + "/fuse/out", ntfs.Path() + " reads"},
    };
    for (const Case& c : cases) {
        const Outcome run = Quill(Quoted(c.source) + " " + Quoted(c.target));
        EXPECT_EQ(run.status, 2) << c.source << " -> " << c.target << ": " << run.err;
        EXPECT_NE(run.err.find("quillrecover: TARGET lies on SOURCE ("), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(fs::path(c.target).parent_path() / "out")) << "made before the refusal: " << c.target;
    }
    // The FAT partition beside the target's is read onto the ext4 one.
    const Outcome beside = Quill(Quoted(disk.Partition(1)) + " " + Quoted(dir + "/ext/out"));
    EXPECT_EQ(beside.status, 0) << beside.err;
    EXPECT_EQ(ReadFile(dir + "/ext/out/p0-fat12/live/A.TXT"), "a file on the FAT partition\n");
}

// SOURCE and TARGET are bytes: a name that is not UTF-8 ('\xe9' followed by
// plain letters, a lone '\xff') names the very image and folder given, the
// recovered files land in that folder as they do in a plain one, and
// nothing appears beside it.
TEST(QuillRecover, SourceAndTargetAreTakenAsTheirBytes)
{
    REQUIRE("mkfs.fat", "mcopy", "mdel", "python3");
    const std::string fixtures = FatFixtures();
    ASSERT_FALSE(fixtures.empty());
    const std::string dir = TmpDir() + "/bytes";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string image = dir + "/disk\xff.img";
    fs::copy_file(fixtures + "/fat12.img", image);
    const Outcome plain = Quill(Quoted(fixtures + "/fat12.img") + " " + Quoted(dir + "/plain"));
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string target = dir + "/r\xe9sultats";
    const Outcome bytes = Quill(Quoted(image) + " " + Quoted(target));
    EXPECT_EQ(bytes.status, 0) << bytes.err;
    EXPECT_EQ(Tree(target), Tree(dir + "/plain"));
    EXPECT_FALSE(Tree(target).empty());
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"disk\xff.img", "plain", "r\xe9sultats"}));
}

// A scan belongs to its disk: a scan information file saved from one image
// and loaded for another is refused, naming what each side records, and
// nothing is written (the run that found "0 failed" wrote another disk's
// file positions read from this one).
TEST(QuillRecover, AScanOfAnotherDiskIsRefused)
{
    REQUIRE("mkfs.fat", "mcopy", "mdel", "python3");
    const std::string dir = FatFixtures();
    ASSERT_FALSE(dir.empty());
    const std::string scn = TmpDir() + "/fat12-of-its-disk.scn";
    const Outcome saved =
        Quill("--scan --save-scn '" + scn + "' --list '" + dir + "/fat12.img' " + TmpDir() + "/unused");
    ASSERT_EQ(saved.status, 0) << saved.err;
    const std::string other = TmpDir() + "/other-disk.img";
    ASSERT_EQ(Shell("cp '" + dir + "/fat12.img' " + other + " && truncate -s 2M " + other + " && echo ok"), "ok\n");
    const std::string target = TmpDir() + "/other-out";
    fs::remove_all(target);
    const Outcome run = Quill("--load-scn '" + scn + "' " + other + " " + target);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("quillrecover: the scan information file " + scn +
                           " belongs to another disk (its disk: 1474560 bytes; SOURCE " + other + ": 2097152 bytes)"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(target));
}

// The files of a deleted folder are deleted files: on FAT16 the entry of a
// folder holding a file and a subfolder with another is marked deleted
// (its first byte 0xE5), their own entries left as they were; they come
// back under deleted/ (The Sleuth Kit lists the folder deleted and does not
// go into it).
TEST(QuillRecover, FilesOfADeletedFolderAreDeleted)
{
    REQUIRE("mkfs.fat", "mmd", "mcopy", "fls", "python3");
    const std::string dir = TmpDir() + "/deleted-folder";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string image = dir + "/fat16.img";
    std::ofstream(dir + "/mult2.dat") << std::string(3000, 'm');
    std::ofstream(dir + "/frag3.dat") << std::string(5000, 'f');
    std::ofstream(dir + "/keep.txt") << "kept\n";
    // The short entry "DIR1       " of the root folder loses its first letter.
    const std::string patch =
        "python3 -c \"import sys; b=bytearray(open(sys.argv[1],'rb').read()); "
        "i=b.index(b'DIR1       \\x10'); b[i]=0xE5; open(sys.argv[1],'wb').write(b)\" ";
    ASSERT_EQ(Shell("mkfs.fat -C -F 16 " + image + " 16384 >/dev/null 2>&1 && mmd -i " + image +
                    " ::/dir1 ::/dir1/dir2 && mcopy -i " + image + " " + dir + "/mult2.dat ::/dir1/ && mcopy -i " +
                    image + " " + dir + "/frag3.dat ::/dir1/dir2/ && mcopy -i " + image + " " + dir +
                    "/keep.txt ::/ && " + patch + image + " && echo ok"),
              "ok\n");
    ASSERT_NE(Shell("fls -p " + image).find("d/d * 3:\t_ir1"), std::string::npos) << "the folder is deleted";
    const Outcome run = Quill("--list " + image + " " + TmpDir() + "/unused");
    EXPECT_EQ(run.status, 0) << run.err;
    std::set<std::string> kinds;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("mult2.dat") != std::string::npos || line.find("frag3.dat") != std::string::npos)
            kinds.insert(line.substr(0, line.find(' ')));
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"deleted"})) << run.out;
    EXPECT_NE(run.out.find("p0-fat16/live/keep.txt"), std::string::npos) << run.out;
}

// With --scan, a volume the scan finds again where a partition of the table
// lies is written once: on an intact two-partition disk the scan lists the
// same volumes and files as a run without it, plus the files found by
// signature, each once and none of them a file a volume writes, and the
// totals count each file once.
TEST(QuillRecover, AScanWritesEachVolumeOnce)
{
    REQUIRE("sfdisk", "mkfs.fat", "mcopy");
    const std::string dir = TmpDir() + "/two-partitions";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string image = dir + "/disk.img";
    // Text long enough to be found by signature too (16 characters, 8 letters).
    std::ofstream(dir + "/a.txt") << "hello, this is a text file\n";
    ASSERT_EQ(Shell("truncate -s 24M " + image + " && printf '2048,16384,6\\n18432,,1\\n' | sfdisk -q " + image +
                    " && mkfs.fat -F 16 -s 1 --offset 2048 " + image +
                    " 8192 >/dev/null 2>&1 && mkfs.fat -F 12 --offset 18432 " + image +
                    " 6144 >/dev/null 2>&1 && mcopy -i " + image + "@@1M " + dir + "/a.txt ::A.TXT && mcopy -i " +
                    image + "@@" + std::to_string(18432 * 512) + " " + dir + "/a.txt ::B.TXT && echo ok"),
              "ok\n");
    const Outcome plain = Quill("--list " + image + " " + dir + "/unused");
    ASSERT_EQ(plain.status, 0) << plain.err;
    const Outcome scanned = Quill("--scan --list " + image + " " + dir + "/unused");
    ASSERT_EQ(scanned.status, 0) << scanned.err;
    std::vector<std::string> volumeLines, found;
    std::istringstream lines(scanned.out);
    for (std::string line; std::getline(lines, line);)
        (line.rfind("found ", 0) == 0 ? found : volumeLines).push_back(line);
    std::string again;
    for (const std::string& line : volumeLines) again += line + "\n";
    EXPECT_EQ(again, plain.out) << "the table's volumes, once";
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()).size(), found.size()) << scanned.out;
    ASSERT_EQ(Quill("--scan " + image + " " + dir + "/out").status, 0);
    for (const auto& entry : fs::recursive_directory_iterator(dir + "/out"))
        if (entry.is_regular_file() && entry.path().string().find("/found/") != std::string::npos) {
            EXPECT_NE(ReadFile(entry.path().string()), "hello\n") << entry.path() << " is a file a volume writes";
        }
    EXPECT_NE(scanned.err.find("2 live, 0 deleted, " + Counted(found.size(), "found file", "found files")),
              std::string::npos)
        << scanned.err;
}

// A find that lies in a file a volume writes is part of that file, not a
// file of its own: a FAT16 whose one file holds a PNG picture past its
// first cluster gives no find there, while the same picture laid in free
// clusters is found.
TEST(QuillRecover, AFindInsideAWrittenFileIsNotWrittenAgain)
{
    REQUIRE("mkfs.fat", "mcopy", "python3");
    const std::string dir = TmpDir() + "/find-inside";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string image = dir + "/fat16.img";
    ASSERT_EQ(
        Shell("mkfs.fat -C -F 16 -s 1 " + image + " 16384 >/dev/null && python3 - " + dir + " " + image +
              " <<'PY'\n"
              "import struct, sys, zlib\n"
              "def chunk(kind, data):\n"
              "    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))\n"
              "rows = b''.join(b'\\0' + bytes((x * 7 + y * 13) % 256 for x in range(48)) for y in range(48))\n"
              "png = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 48, 48, 8, 0, 0, 0, 0))\n"
              "png += chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b'')\n"
              "open(sys.argv[1] + '/bundle.bin', 'wb').write((b'bundle head\\n' * 700)[:8192] + png + bytes(3000))\n"
              "open(sys.argv[1] + '/pic.png', 'wb').write(png)\n"
              "print('ok')\n"
              "PY"),
        "ok\n");
    ASSERT_EQ(Shell("mcopy -i " + image + " " + dir + "/bundle.bin ::BUNDLE.BIN && echo ok"), "ok\n");
    const Outcome inside = Quill("--scan --list " + image);
    ASSERT_EQ(inside.status, 0) << inside.err;
    EXPECT_EQ(inside.out.find("PNG"), std::string::npos) << inside.out;
    // The picture in free clusters, far past the file.
    ASSERT_EQ(Shell("dd if=" + dir + "/pic.png of=" + image + " bs=512 seek=12000 conv=notrunc status=none && echo ok"),
              "ok\n");
    const Outcome free = Quill("--scan --list " + image);
    ASSERT_EQ(free.status, 0) << free.err;
    EXPECT_NE(free.out.find("/found/PNG Image/"), std::string::npos) << free.out;
}

// One volume is one tree. A healthy FAT32 holding a stale copy of one of
// its folder clusters in free space: the scan finds the volume again with
// that copy's files as well, listed deleted where the volume lists them
// live; the volume is written once, under its own name, each file once with
// its own state. Two entries of a table over the same sectors and file
// system (an MBR entry given again with type 07, a GPT whose second entry starts where
// the first does and covers its sectors) are one volume, written once, the
// note saying which entries it stands for.
TEST(QuillRecover, OneVolumeIsOneTree)
{
    REQUIRE("mkfs.fat", "mcopy", "sfdisk", "python3");
    const std::string dir = TmpDir() + "/one-tree";
    fs::remove_all(dir);
    fs::create_directories(dir + "/src/Docs");
    for (int i = 1; i <= 40; ++i) {
        std::ofstream file(dir + "/src/Docs/note" + std::to_string(i) + ".txt");
        for (int line = 0; line < i * 7; ++line) file << "line of text " << i << "\n";
    }
    // The stale copy of the folder's first cluster, ten clusters before
    // the end of the volume.
    const std::string staleCopy =
        "python3 - " + dir +
        "/stale.img <<'PY'\n"
        "import struct, sys\n"
        "f = open(sys.argv[1], 'r+b'); b = f.read(512)\n"
        "bps = struct.unpack_from('<H', b, 11)[0]; cl = b[13] * bps\n"
        "data = (struct.unpack_from('<H', b, 14)[0] + b[16] * struct.unpack_from('<I', b, 36)[0]) * bps\n"
        "f.seek(data); d = f.read(cl * 200)\n"
        "at = d.index(b'.          \\x10'); at -= at % cl\n"
        "end = f.seek(0, 2)\n"
        "f.seek(data + ((end - data) // cl - 10) * cl); f.write(d[at:at + cl]); print('ok')\n"
        "PY";
    ASSERT_EQ(Shell("mkfs.fat -C -F 32 " + dir + "/stale.img 65536 >/dev/null && mcopy -m -s -i " + dir +
                    "/stale.img " + dir + "/src/Docs :: && " + staleCopy),
              "ok\n");
    // A FAT32 in a table whose second entry repeats the first, in an MBR
    // and in a GPT (its second entry larger; the header sums made again).
    const std::string twice = "python3 - " + dir +
                              "/gpt.img <<'PY'\n"
                              "import struct, sys, zlib\n"
                              "f = open(sys.argv[1], 'r+b'); f.seek(512); h = bytearray(f.read(92))\n"
                              "start, count, size = struct.unpack_from('<QII', h, 72)\n"
                              "f.seek(start * 512); e = bytearray(f.read(count * size))\n"
                              "e[size:2 * size] = e[:size]; e[size + 16] ^= 1\n"
                              "struct.pack_into('<Q', e, size + 40, struct.unpack_from('<Q', e, 40)[0] + 4096)\n"
                              "f.seek(start * 512); f.write(e)\n"
                              "struct.pack_into('<I', h, 88, zlib.crc32(e)); struct.pack_into('<I', h, 16, 0)\n"
                              "struct.pack_into('<I', h, 16, zlib.crc32(h)); f.seek(512); f.write(h); print('ok')\n"
                              "PY";
    for (const std::string label : {"dos", "gpt"}) {
        const std::string image = dir + "/" + label + ".img";
        ASSERT_EQ(
            Shell("truncate -s 48M " + image + " && printf 'label: " + label +
                  "\\n2048,65536,EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\\n' | sed " +
                  (label == "dos" ? "'s/EBD0A0A2-B9E5-4433-87C0-68B6B72699C7/c/'" : "''") + " | sfdisk -q " + image +
                  " && mkfs.fat -F 32 --offset 2048 " + image + " 65536 >/dev/null 2>&1 && mcopy -m -s -i " + image +
                  "@@1M " + dir + "/src/Docs :: && echo ok"),
            "ok\n");
    }
    ASSERT_EQ(
        Shell("python3 -c \"f=open('" + dir +
              "/dos.img','r+b');f.seek(446);e=f.read(16);f.write(e[:4]+bytes([7])+e[5:]);print('ok')\" && " + twice),
        "ok\nok\n");
    // The files each image's volume holds, as the fast road lists them
    // from the volume itself.
    {
        std::vector<std::string> lines;
        std::istringstream in(Quill("--list " + dir + "/stale.img").out);
        for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.find(" p0-fat32/")));
        ASSERT_EQ(lines.size(), 40u);
    }
    for (const auto& [image, volume, note] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"stale", "p0-fat32", ""},
             {"dos", "p1-fat32", "p2: the FAT32 volume at sector 2048 again, as p1 is: written once, as p1-fat32"},
             {"gpt", "p1-fat32", "p2: the FAT32 volume at sector 2048 again, as p1 is: written once, as p1-fat32"}}) {
        for (const std::string scan : {"", "--scan "}) {
            const Outcome listed = Quill(scan + "--list " + dir + "/" + image + ".img");
            EXPECT_EQ(listed.status, 0) << image << " " << scan << listed.err;
            std::multiset<std::string> files;
            std::istringstream in(listed.out);
            for (std::string line; std::getline(in, line);) files.insert(line);
            std::multiset<std::string> wanted;
            std::istringstream fast(Quill("--list " + dir + "/stale.img").out);
            for (std::string line; std::getline(fast, line);) {
                const size_t at = line.find("p0-fat32/");
                wanted.insert(line.substr(0, at) + volume + line.substr(at + 8));
            }
            EXPECT_EQ(files, wanted) << image << " " << scan << listed.out;
            if (!note.empty()) {
                EXPECT_NE(listed.err.find(note), std::string::npos) << image << listed.err;
            }
            EXPECT_NE(listed.err.find(": 40 live, 0 deleted"), std::string::npos) << image << " " << scan << listed.err;
        }
    }
}

// The shared NTFS fixture of 14 folders of 100 files, made through ntfs-3g:
// the scan finds the volume again and numbers the records of the files
// whose data lies in their records otherwise; each file is still listed
// once, with the state and path the volume gives it, and no second tree.
TEST(QuillRecover, AVolumeFoundAgainWithOtherRecordNumbersIsOneTree)
{
    REQUIRE("gzip");
    std::string fixture;
    for (const char* up : {"/../shared", "/../../shared"})
        if (fs::exists(std::string(QM_SOURCE_DIR) + up + "/fixtures/ntfs-1400-files.img.gz"))
            fixture = std::string(QM_SOURCE_DIR) + up + "/fixtures/ntfs-1400-files.img.gz";
    // The fixture lives beside the checkout, not in it (9 MB): a clone
    // without it, CI's too, cannot run this case. OneVolumeIsOneTree holds
    // the same rule on volumes made at test time.
    if (fixture.empty()) GTEST_SKIP() << "shared/fixtures/ntfs-1400-files.img.gz is not beside the source";
    const std::string image = TmpDir() + "/ntfs-1400-files.img";
    ASSERT_EQ(Shell("gzip -dc " + fixture + " > " + image + " && echo ok"), "ok\n");
    const Outcome fast = Quill("--list " + image);
    ASSERT_EQ(fast.status, 0) << fast.err;
    const Outcome scanned = Quill("--scan --list " + image);
    ASSERT_EQ(scanned.status, 0) << scanned.err;
    std::multiset<std::string> files, wanted;
    std::istringstream in(scanned.out), fastIn(fast.out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("found ", 0) != 0) files.insert(line);
    for (std::string line; std::getline(fastIn, line);) wanted.insert(line);
    EXPECT_EQ(wanted.size(), 1400u);
    EXPECT_EQ(files, wanted);
    EXPECT_EQ(scanned.out.find(" r1-"), std::string::npos);
    fs::remove(image);
}

// The contents of the files under a folder, sorted; names starting with
// "$" (the file system's own files tsk_recover writes) left out.
std::vector<std::string> ContentsUnder(const std::string& folder)
{
    std::vector<std::string> out;
    std::istringstream in(
        Shell("cd '" + folder + "' && find . -type f ! -name '$*' -exec sha256sum {} + | cut -c1-64 | sort"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Two NTFS files with a picture in a named stream each (ntfscp): alone, at
// sector 2048 of an MBR disk, the same disk with its table zeroed (the
// scan finds the volume again), and the volume with the second file
// deleted (its record no longer in use). A --scan writes each picture once,
// as the side file of its stream ("keep.txt.$data.thumb"), not again as a
// file found by its signature where the stream's data starts, and every
// file's content once.
TEST(QuillRecover, AFindWhereANamedStreamStartsIsThatStream)
{
    REQUIRE("mkntfs", "ntfscp", "sfdisk", "convert", "python3");
    const std::string dir = TmpDir() + "/stream-finds";
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_EQ(Shell("cd " + dir +
                    " && convert -seed 3 -size 160x120 plasma:fractal jpg:a.jpg && convert -seed 5 -size 200x150 "
                    "plasma:fractal jpg:b.jpg && echo hello > keep.txt && seq 1 3000 > numbers.txt && "
                    "truncate -s 8M ntfs.img && mkntfs -F -q -Q -c 4096 -p 2048 ntfs.img >/dev/null 2>&1 && "
                    "ntfscp -f ntfs.img keep.txt keep.txt && ntfscp -f -N thumb ntfs.img a.jpg keep.txt && "
                    "ntfscp -f ntfs.img numbers.txt numbers.txt && ntfscp -f -N pic ntfs.img b.jpg numbers.txt && "
                    "truncate -s 12M mbr.img && echo '2048,16384,7' | sfdisk -q mbr.img && dd if=ntfs.img "
                    "of=mbr.img bs=512 seek=2048 conv=notrunc status=none && cp mbr.img mbr-lost.img && dd "
                    "if=/dev/zero of=mbr-lost.img bs=1 seek=446 count=66 conv=notrunc status=none && "
                    "cp ntfs.img deleted.img && python3 - deleted.img <<'PY'\n"
                    "import struct, sys\n"
                    "f = open(sys.argv[1], 'r+b')\n"
                    "d = bytearray(f.read())\n"
                    "mft = struct.unpack_from('<Q', d, 48)[0] * struct.unpack_from('<H', d, 11)[0] * d[13]\n"
                    "at = next(mft + r * 1024 for r in range(64, 100)\n"
                    "          if 'numbers.txt'.encode('utf-16-le') in d[mft + r * 1024:mft + r * 1024 + 1024])\n"
                    "d[at + 0x16] &= 0xFE\n"
                    "f.seek(0)\n"
                    "f.write(d)\n"
                    "print('ok')\n"
                    "PY"),
              "ok\n");
    for (const char* image : {"ntfs.img", "mbr.img", "mbr-lost.img", "deleted.img"}) {
        SCOPED_TRACE(image);
        const std::string numbers = image == std::string("deleted.img") ? "/deleted/" : "/live/";
        const std::string target = dir + "/out-" + image;
        const Outcome run = Quill("--scan " + dir + "/" + image + " " + target);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string written = Shell("cd " + target + " && find . -type f | sort");
        std::map<std::string, int> copies;
        for (const std::string& content : ContentsUnder(target)) ++copies[content];
        for (const char* picture : {"a.jpg", "b.jpg"})
            EXPECT_EQ(copies[Sha(dir + "/" + picture).substr(0, 64)], 1) << written;
        for (const auto& [content, n] : copies) EXPECT_EQ(n, 1) << content << "\n" << written;
        EXPECT_NE(written.find("/live/keep.txt.$data.thumb\n"), std::string::npos) << written;
        EXPECT_NE(written.find(numbers + "numbers.txt.$data.pic\n"), std::string::npos) << written;
    }
}

// The folders a run wrote below the kind folders of its volumes, a folder
// with live and deleted files once.
size_t FoldersWritten(const std::string& target)
{
    std::set<std::string> folders;
    for (const auto& e : fs::recursive_directory_iterator(target)) {
        const fs::path below = e.path().lexically_relative(target);
        if (!e.is_directory() || std::distance(below.begin(), below.end()) < 3) continue;
        folders.insert(below.begin()->string() + "/" +
                       below.lexically_relative(*below.begin() / *std::next(below.begin())).string());
    }
    return folders.size();
}

// The folders the summary counts; -1 when there is no summary.
long SummaryFolders(const std::string& err)
{
    std::smatch said;
    return std::regex_search(err, said, std::regex("(\\d+) folders?; ")) ? std::stol(said[1]) : -1;
}

// A volume whose boot record names another root folder than the one its
// folders lead to (FAT32's root cluster 1 instead of 2, exFAT's root
// cluster far beyond the volume): the scan finds it again at the same
// start, once as the boot record says and once as its folders are, and
// only one of those copies is the one the analysis matches to the volume.
// Both are that volume: a --scan writes each of its files once, as The
// Sleuth Kit reads them from the volume before its field was changed,
// under the volume's own name, and no second tree. A FAT32 whose root
// cluster lies where no folder is reads nothing as its boot record says:
// all it holds comes from the copies found again. The summary counts the
// folders written, whichever copy holds them.
TEST(QuillRecover, AVolumeFoundAgainWithAFieldOfItsOwnIsWrittenOnce)
{
    REQUIRE("mkfs.fat", "mcopy", "mmd", "tsk_recover", "python3", "gzip");
    const std::string dir = TmpDir() + "/found-again-fields";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string mtools = "MTOOLS_SKIP_CHECK=1 ";
    std::string files;
    for (int i = 1; i <= 5; ++i)
        files += "head -c " + std::to_string(i * 3000) + " /dev/urandom > f" + std::to_string(i) + ".bin && " + mtools +
                 "mcopy -i fat32.img f" + std::to_string(i) + ".bin :: && ";
    ASSERT_EQ(Shell("cd " + dir + " && mkfs.fat -F 32 -s 1 -C fat32.img 34816 >/dev/null && " + files + mtools +
                    "mmd -i fat32.img ::/sub && " + mtools + "mcopy -i fat32.img f1.bin ::/sub/g.bin && gzip -dc " +
                    QM_SOURCE_DIR "/testdata/fat/exfat.img.gz > exfat.img && cp fat32.img fat32-far.img && echo ok"),
              "ok\n");
    struct Case {
        const char* image;
        uint32_t rootCluster;  // written at 0x2C (FAT32) or 0x60 (exFAT)
        uint32_t at;
        const char* volume;
    };
    for (const Case& c : {Case{"fat32", 1, 0x2C, "p0-fat32"}, Case{"exfat", 0x7FFFFFF0, 0x60, "p0-exfat"},
                          Case{"fat32-far", 34000, 0x2C, "p0-fat32"}}) {
        SCOPED_TRACE(c.image);
        const std::string image = dir + "/" + c.image + ".img", reference = dir + "/" + c.image + "-tsk";
        Shell("tsk_recover -e " + image + " " + reference + " >/dev/null 2>&1");
        const std::vector<std::string> wanted = ContentsUnder(reference);
        ASSERT_GE(wanted.size(), 5u);
        ASSERT_EQ(Shell("python3 -c \"import struct;f=open('" + image + "','r+b');f.seek(" + std::to_string(c.at) +
                        ");f.write(struct.pack('<I'," + std::to_string(c.rootCluster) + "));print('ok')\""),
                  "ok\n");
        const std::string target = dir + "/" + c.image + "-out";
        const Outcome run = Quill("--scan " + image + " " + target);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ContentsUnder(target), wanted) << Shell("cd " + target + " && find . -type f");
        std::vector<std::string> volumes;
        for (const auto& e : fs::directory_iterator(target)) volumes.push_back(e.path().filename().string());
        EXPECT_EQ(volumes, std::vector<std::string>{c.volume}) << run.err;
        EXPECT_EQ(SummaryFolders(run.err), long(FoldersWritten(target)))
            << run.err << Shell("cd " + target + " && find . -type d");
    }
}

// The summary counts the folders a --scan writes: a picture of a FAT32
// that the scan finds again where the file starts is that file, and the
// found files' type folder it would have gone to is no folder written; a
// stray picture outside the file system is written into one.
TEST(QuillRecover, TheSummaryCountsTheFoldersAScanWrites)
{
    REQUIRE("mkfs.fat", "mcopy", "sfdisk", "convert");
    const std::string dir = TmpDir() + "/scan-folders";
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_EQ(Shell("cd " + dir +
                    " && convert -seed 3 -size 320x240 plasma:fractal jpg:a.jpg && convert -seed 5 -size 200x150 "
                    "plasma:fractal jpg:b.jpg && truncate -s 40M disk.img && echo 'start=2048, type=c' | "
                    "sfdisk -q disk.img && mkfs.fat -F 32 -s 1 --offset 2048 disk.img >/dev/null && "
                    "MTOOLS_SKIP_CHECK=1 mcopy -i disk.img@@1M a.jpg ::/a.jpg && cp disk.img stray.img && "
                    "dd if=b.jpg of=stray.img seek=64 conv=notrunc status=none && echo ok"),
              "ok\n");
    struct Case {
        const char* image;
        long folders;  // extra/found/JPEG Image/ for the stray picture
    };
    for (const Case& c : {Case{"disk.img", 0}, Case{"stray.img", 1}}) {
        SCOPED_TRACE(c.image);
        const std::string target = dir + "/out-" + c.image;
        const Outcome run = Quill("--scan " + dir + "/" + c.image + " " + target);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(long(FoldersWritten(target)), c.folders) << Shell("cd " + target + " && find . -type d");
        EXPECT_EQ(SummaryFolders(run.err), c.folders) << run.err;
    }
}

// The summary counts the folders written, on the fast road and the scan's:
// a folder no file is written into is none, whether it is empty or the
// file system's own (NTFS's $Extend), and so are the folders a volume the
// scan finds holds in its table of entries without a file below them.
TEST(QuillRecover, TheSummaryCountsOnlyTheFoldersWritten)
{
    REQUIRE("mkfs.fat", "mcopy", "mmd", "mkntfs", "ntfscp", "sfdisk");
    const std::string dir = TmpDir() + "/written-folders";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string mtools = "MTOOLS_SKIP_CHECK=1 ";
    ASSERT_EQ(
        Shell("cd " + dir + " && seq 1 3000 > numbers.txt && mkfs.fat -F 32 -s 1 -C fat32.img 34816 >/dev/null && " +
              mtools + "mmd -i fat32.img ::/Empty ::/Full && " + mtools +
              "mcopy -i fat32.img numbers.txt ::/Full/numbers.txt && truncate -s 8M ntfs.img && mkntfs -F -q "
              "-Q -c 4096 -p 2048 ntfs.img >/dev/null 2>&1 && ntfscp -f ntfs.img numbers.txt numbers.txt && "
              "truncate -s 12M lost.img && echo '2048,16384,7' | sfdisk -q lost.img && dd if=ntfs.img "
              "of=lost.img bs=512 seek=2048 conv=notrunc status=none && dd if=/dev/zero of=lost.img bs=1 "
              "seek=446 count=66 conv=notrunc status=none && echo ok"),
        "ok\n");
    struct Case {
        const char* options;
        const char* image;
        long folders;
    };
    for (const Case& c : {Case{"", "fat32.img", 1}, Case{"--scan ", "fat32.img", 1}, Case{"", "ntfs.img", 0},
                          Case{"--scan ", "ntfs.img", 0}, Case{"--scan ", "lost.img", 0}}) {
        SCOPED_TRACE(std::string(c.options) + c.image);
        const std::string target = dir + "/out";
        fs::remove_all(target);
        const Outcome run = Quill(std::string(c.options) + dir + "/" + c.image + " " + target);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(long(FoldersWritten(target)), c.folders) << Shell("cd " + target + " && find . -type d");
        EXPECT_EQ(SummaryFolders(run.err), c.folders) << run.err;
    }
}

// Recognised volumes are named, also those whose files are not listed
// (Ext2 by mkfs.ext2, UFS by makefs, inside a partition table too), and a
// volume with signs of two file systems (an NTFS boot sector and an Ext2
// superblock) says which one it took. A partition of the table in which no
// file system is recognised is named too (an ext4 one by mkfs.ext4 beside
// a FAT one, on an MBR and on a GUID table): its kind is none this program
// reads, which fails no run.
TEST(QuillRecover, RecognisedVolumesAreNamed)
{
    REQUIRE("mkfs.ext2", "mkfs.ext4", "makefs", "mkntfs", "sfdisk", "sgdisk", "mkfs.fat", "mcopy");
    const std::string dir = TmpDir() + "/named";
    fs::remove_all(dir);
    fs::create_directories(dir + "/empty");
    ASSERT_EQ(
        Shell(
            "cd " + dir +
            " && truncate -s 8M ext2.img && mkfs.ext2 -q -F ext2.img && makefs -t ffs -s 8m ufs.img empty >/dev/null && "
            "truncate -s 8M ntfs.img && mkntfs -q -F -Q ntfs.img >/dev/null 2>&1 && "
            "dd if=ext2.img of=ntfs.img bs=1024 skip=1 seek=1 count=1 conv=notrunc status=none && "
            "truncate -s 16M table.img && echo '2048,,83' | sfdisk -q table.img && "
            "dd if=ext2.img of=table.img bs=512 seek=2048 conv=notrunc status=none && "
            "truncate -s 16M linux.img && printf '2048,8192,6\\n10240,,83\\n' | sfdisk -q linux.img && "
            "mkfs.fat -F 12 --offset 2048 linux.img 4096 >/dev/null && echo a > a.txt && "
            "MTOOLS_SKIP_CHECK=1 mcopy -i linux.img@@1M a.txt ::A.TXT && truncate -s 11M ext4.img && "
            "mkfs.ext4 -q -F ext4.img && dd if=ext4.img of=linux.img bs=512 seek=10240 conv=notrunc status=none && "
            "truncate -s 24M gpt.img && sgdisk -n 1:2048:+8M -t 1:0700 -n 2:0:+11M -t 2:8300 -n 3:0:+1M -t 3:0C01 "
            "-n 4:0:0 -t 4:EF02 gpt.img >/dev/null && mkfs.fat -F 12 --offset 2048 gpt.img 8192 >/dev/null 2>&1 && "
            "MTOOLS_SKIP_CHECK=1 mcopy -i gpt.img@@1M a.txt ::A.TXT && "
            "dd if=ext4.img of=gpt.img bs=512 seek=18432 conv=notrunc status=none && echo ok"),
        "ok\n");
    struct Case {
        const char* image;
        std::string line;
        int status;
    };
    const std::vector<Case> cases = {
        {"ext2.img", "p0: Ext2 volume at sector 0, 8388608 bytes: recognised, files not listed\n", 2},
        {"ufs.img", "p0: UFS volume at sector 0, 8388608 bytes: recognised, files not listed\n", 2},
        {"table.img",
         "p1: Ext2 volume at sector 2048, " + std::to_string(16 * 1048576 - 2048 * 512) +
             " bytes: recognised, files not listed\n",
         2},
        {"ntfs.img", "p0: signs of NTFS and Ext2; NTFS taken\n", 0},
        {"linux.img",
         "p2: partition of type 0x83 at sector 10240, " + std::to_string(16 * 1048576 - 10240 * 512) +
             " bytes: no file system this program reads was recognised\n",
         0},
        // On a GUID table by its type GUID; the reserved and boot-code
        // partitions beside it hold no volume and are not named.
        {"gpt.img",
         "p2: partition of type 0FC63DAF-8483-4772-8E79-3D69D8477DE4 at sector 18432, 11534336 bytes: no file "
         "system this program reads was recognised\n1 volume",
         0},
    };
    for (const Case& c : cases) {
        const Outcome run = Quill("--list " + dir + "/" + c.image + " " + dir + "/unused");
        EXPECT_EQ(run.status, c.status) << c.image << ": " << run.err;
        EXPECT_NE(run.err.find(c.line), std::string::npos) << c.image << ": " << run.err;
        if (c.status == 2) {
            EXPECT_NE(run.err.find("no file system whose files can be listed was recognised"), std::string::npos)
                << run.err;
            // A scan finds no listing of such a volume either: the run
            // says what a scan still does instead of promising one.
            EXPECT_NE(run.err.find("this program does not list that kind's files (named above); --scan looks for "
                                   "files by their contents only"),
                      std::string::npos)
                << run.err;
            EXPECT_EQ(run.err.find("a detailed scan may find one"), std::string::npos) << run.err;
        }
    }
}

// An interrupt stops the run after the file being written, not after the
// batch of files in flight: once the handler has set the stop, which it
// does before it writes its line, each writer (the process, and its
// workers where it has them) begins at most the one file it had already
// passed the stop for, the run ends with status 3 before its last file,
// and no file on the target is cut short. The trace orders the handler's
// line before every open the stop could still let through, so the count
// holds however late the interrupt comes on a loaded machine.
TEST(QuillRecover, AnInterruptStopsAfterTheFileBeingWritten)
{
    REQUIRE("mkfs.fat", "mcopy", "python3", "strace", "pgrep");
    // One batch of files, which the process writes itself; and more files
    // than a batch, which its worker processes write beside it: an
    // interrupt that reaches the process stops them too.
    struct Case {
        int files;
        int size;
    };
    for (const Case c : {Case{400, 65536}, Case{3000, 4096}}) {
        SCOPED_TRACE(std::to_string(c.files) + " files");
        const std::string dir = fs::path(TmpDir() + "/interrupt-files-" + std::to_string(c.files))
                                    .lexically_normal()
                                    .string();  // as the trace spells it
        fs::remove_all(dir);
        fs::create_directories(dir + "/files");
        const std::string image = dir + "/fat32.img";
        // A hundred files to a folder: the folders the run had not reached
        // when it stopped must not stay behind empty.
        ASSERT_EQ(Shell("python3 -c \"import os\nfor i in range(" + std::to_string(c.files) + "):\n os.makedirs('" +
                        dir + "/files/d%02d' % (i // 100), exist_ok=True)\n open('" + dir +
                        "/files/d%02d/f%04d.bin' % (i // 100, i), 'wb').write(bytes([i % 256]) * " +
                        std::to_string(c.size) + ")\" && mkfs.fat -C -F 32 " + image +
                        " 65536 >/dev/null && mcopy -s -i " + image + " " + dir + "/files/* ::/ && echo ok"),
                  "ok\n");
        const std::string target = dir + "/out", trace = dir + "/trace";
        // Each write is held back 50 ms (strace's delay injection, in the
        // workers too), so the run is still in its first files when the
        // first one is seen and the interrupt sent. strace ends with the
        // recovery's status; the leak check does not work under ptrace.
        const std::string command =
            "LC_ALL=C.UTF-8 ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o " + trace +
            " -e trace=openat,write,pwrite64 -e inject=pwrite64:delay_exit=50000 " QM_QUILLRECOVER " " + image + " " +
            target + " 2>" + dir + "/err & tracer=$!; while kill -0 $tracer 2>/dev/null && [ -z \"$(find " + target +
            " -name '*.bin' 2>/dev/null | head -1)\" ]; do sleep 0.01; done; kill -INT $(pgrep -P $tracer); "
            "wait $tracer; echo $?";
        EXPECT_EQ(Shell(command), "3\n") << ReadFile(dir + "/err");
        // The target files each thread of the run began after the
        // handler's line: a file open made to create it.
        std::istringstream lines(ReadFile(trace));
        std::string line;
        bool stopped = false;
        std::map<std::string, int> begunAfter;
        while (std::getline(lines, line)) {
            const std::string thread = line.substr(0, line.find(' '));
            if (line.find(" write(2, \"quillrecover: interrupted") != std::string::npos) {
                EXPECT_FALSE(stopped) << "a second line: " << line;
                stopped = true;
            } else if (stopped && line.find(" openat(") != std::string::npos &&
                       line.find("O_CREAT") != std::string::npos &&
                       line.find("\"" + target + "/") != std::string::npos) {
                ++begunAfter[thread];
            }
        }
        EXPECT_TRUE(stopped) << "the trace holds no line of the handler";
        for (const auto& [thread, begun] : begunAfter)
            EXPECT_LE(begun, 1) << "thread " << thread << " began " << begun << " files after the interrupt";
        const std::map<std::string, std::string> written = Tree(target);
        EXPECT_GE(written.size(), 1u);
        EXPECT_LT(written.size(), size_t(c.files)) << "the run was finished";
        for (const auto& [path, digest] : written)
            EXPECT_EQ(fs::file_size(target + "/" + path.substr(2)), uintmax_t(c.size)) << path;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(target))
            if (entry.is_directory()) {
                EXPECT_FALSE(fs::is_empty(entry.path())) << entry.path() << " stayed empty";
            }
    }
}

// The source is held read-only: while quillrecover scans a loop device,
// every descriptor it holds on the device is open O_RDONLY (fdinfo).
TEST(QuillRecover, TheSourceDeviceIsOpenedReadOnly)
{
    QM_REQUIRE_LOOP_DEVICES();
    const std::string dir = TmpDir() + "/read-only-source";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // 64 GiB of holes: the scan reads them for many seconds however fast
    // the build and the machine, so the run is still reading the device
    // when its descriptors are looked at; it is stopped then.
    testsupport::LoopDevice loop;
    ASSERT_TRUE(loop.Attach(dir + "/zeros.img", 1ull << 36));
    // Waits until the run holds a descriptor on the device (not until it
    // writes, which a fast build does only when it ends), then prints each
    // such descriptor's access mode (0 read-only).
    const std::string onDevice = "for fd in /proc/$pid/fd/*; do if [ \"$(readlink $fd)\" = " + loop.Path() +
                                 " ]; then echo $(( 0$(awk '/^flags:/{print $2}' /proc/$pid/fdinfo/${fd##*/}) & 3 )); "
                                 "fi; done";
    const std::string command = "LC_ALL=C.UTF-8 " QM_QUILLRECOVER " --scan --list " + loop.Path() +
                                " 2>/dev/null & pid=$!; while kill -0 $pid 2>/dev/null && [ -z \"$(" + onDevice +
                                ")\" ]; do sleep 0.05; done; " + onDevice + "; kill -INT $pid; wait $pid";
    const std::string modes = Shell(command);
    EXPECT_FALSE(modes.empty()) << "no descriptor on the device";
    EXPECT_EQ(modes.find_first_not_of("0\n"), std::string::npos) << modes;
}

// One sparse run of 2^28 clusters (a terabyte of holes after two stored
// clusters): without a limit the file is written sparse and the summary
// says how much of its length was passed over as holes; under a file-size
// limit the write past it fails with the system's reason (not "not enough
// space"), the process lives on to report it, and neither the file's line
// nor the summary counts the holes that never became part of the file.
TEST(QuillRecover, ATerabyteSparseRunIsWrittenAsHolesOrFailsWithItsReason)
{
    REQUIRE("python3");
    const std::string image = TmpDir() + "/sparse-run-ntfs-4096.img";
    ASSERT_EQ(Shell("zcat " QM_SOURCE_DIR "/testdata/ntfs/ntfs-4096.img.gz > " + image + " && echo ok"), "ok\n");
    ASSERT_NE(Shell("python3 " QM_SOURCE_DIR "/testdata/recover/patch_size.py ntfs-sparse " + image + " sparse.bin " +
                    std::to_string(1 << 28)),
              "");
    const int64_t length = (int64_t(1 << 28) + 2) * 4096;
    const struct {
        const char* limit;  // the shell's ulimit -f, in 512-byte blocks
        int status;
        int64_t size;
        std::vector<std::string> said;
    } cases[] = {
        {"",
         0,
         length,
         {"; 0 failed; ", ", of them " + std::to_string(length - 8192 - 1) + " in holes, not written\n"}},
        {"ulimit -f 100000; ",
         1,
         8192,
         {"failed: p0-ntfs/live/sparse.bin (status 0x00FF1001: The file size exceeds the limit allowed and cannot be "
          "saved; 8192 of " +
              std::to_string(length) + " bytes written)",
          "; 1 failed; "}},
    };
    for (const auto& c : cases) {
        const std::string target = TmpDir() + "/sparse-run-out";
        fs::remove_all(target);
        const Outcome run = Quill("'" + image + "' '" + target + "'", c.limit);
        EXPECT_EQ(run.status, c.status) << c.limit << run.err;
        for (const std::string& text : c.said)
            EXPECT_NE(run.err.find(text), std::string::npos) << text << "\n" << run.err;
        EXPECT_EQ(run.err.find("not enough space"), std::string::npos) << run.err;
        const std::string file = target + "/p0-ntfs/live/sparse.bin";
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0) << c.limit;
        EXPECT_EQ(int64_t(st.st_size), c.size) << c.limit;
        EXPECT_LE(int64_t(st.st_blocks) * 512, 64 * 1024) << c.limit;
        // The summary's total is what the recovered files hold.
        uint64_t held = 0;
        for (const auto& e : fs::recursive_directory_iterator(target)) held += e.is_regular_file() ? e.file_size() : 0;
        EXPECT_EQ(SummaryBytes(run.err), held) << run.err;
        fs::remove_all(target);
    }
}

// --save-scn gets TARGET's gate: a scan path that is SOURCE itself (the
// same image by its name, a symbolic or hard link to it, the same loop
// device, the loop device reading the image, the image a loop device
// reads) or that lies on SOURCE (its NTFS volume mounted through FUSE) is
// refused with status 2 before anything is opened for writing: the image
// keeps its bytes, no scan file and no TARGET folder appear.
TEST(QuillRecover, AScanPathOnTheSourceIsRefusedBeforeAnythingIsWritten)
{
    QM_REQUIRE_LOOP_DEVICES();
    REQUIRE("mkfs.fat", "mcopy", "mdel", "python3", "mkntfs", "ntfs-3g");
    const std::string fixtures = FatFixtures();
    ASSERT_FALSE(fixtures.empty());
    const std::string dir = fs::path(TmpDir() + "/scan-on-source").lexically_normal().string();
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string image = dir + "/victim.img";
    fs::copy_file(fixtures + "/fat12.img", image);
    fs::create_symlink(image, dir + "/link.img");
    fs::create_hard_link(image, dir + "/hard.img");
    // Writable, as a user may attach one.
    testsupport::LoopDevice disk;
    ASSERT_TRUE(disk.Attach(image, fs::file_size(image)));
    testsupport::LoopDevice ntfs;
    ASSERT_TRUE(ntfs.Attach(dir + "/ntfs.img", 8 << 20));
    ASSERT_EQ(Shell("mkntfs -q -F -Q " + ntfs.Path() + " >/dev/null 2>&1 && echo ok"), "ok\n");
    ASSERT_TRUE(ntfs.Mount(ntfs.Path(), dir + "/fuse", "-t ntfs-3g"));

    struct Case {
        std::string source, scan, why;
    };
    const std::vector<Case> cases = {
        {image, image, "victim.img is the source"},
        {image, dir + "/link.img", "link.img is the source"},
        {image, dir + "/hard.img", "hard.img is the source"},
        {disk.Path(), disk.Path(), "target on " + disk.Path()},
        {image, disk.Path(), disk.Path() + " reads " + image},
        {disk.Path(), image, disk.Path() + " reads " + image},
        {ntfs.Path(), dir + "/fuse/scan.scn", "target on " + ntfs.Path()},
        {dir + "/ntfs.img", dir + "/fuse/scan.scn", ntfs.Path() + " reads"},
    };
    const std::string before = Sha(image);
    const std::string ntfsBefore = Sha(dir + "/ntfs.img");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " -> " + c.scan);
        const Outcome run =
            Quill("--scan --save-scn " + Quoted(c.scan) + " " + Quoted(c.source) + " " + Quoted(dir + "/out"));
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.err.rfind("quillrecover: --save-scn " + c.scan + " lies on SOURCE (", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir + "/out"));
        EXPECT_EQ(Sha(image), before);
    }
    EXPECT_FALSE(fs::exists(dir + "/fuse/scan.scn"));
    EXPECT_EQ(Sha(dir + "/ntfs.img"), ntfsBefore) << "the NTFS image was written";
}

namespace {

// The names of a folder, "." and ".." left out.
std::set<std::string> Names(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

}  // namespace

// A scan file is written whole or not at all: a run interrupted in its
// scan, and one refused after it (nothing found), leave an earlier scan
// file of that name byte for byte, no other file beside it and no TARGET
// folder they made; a run that ends well replaces it with a scan that
// loads.
TEST(QuillRecover, AScanFileIsWrittenWholeOrNotAtAll)
{
    REQUIRE("mkfs.fat", "mcopy", "mdel", "python3");
    const std::string fixtures = FatFixtures();
    ASSERT_FALSE(fixtures.empty());
    const std::string dir = TmpDir() + "/scan-whole";
    fs::remove_all(dir);
    fs::create_directories(dir + "/scans");
    const std::string keep = dir + "/scans/keep.scn";
    ASSERT_EQ(Quill("--scan --save-scn " + keep + " --list " + fixtures + "/fat12.img").status, 0);
    const std::string earlier = ReadFile(keep);
    ASSERT_GT(earlier.size(), 128u);

    // Interrupted once the scan has said its first progress line (64 GiB of
    // holes, which even a fast build scans for many seconds).
    const std::string zeros = dir + "/zeros.img";
    const std::string err = dir + "/err.txt";
    ASSERT_EQ(Shell("truncate -s 64G " + zeros + " && echo ok"), "ok\n");
    EXPECT_EQ(Shell("LC_ALL=C.UTF-8 " QM_QUILLRECOVER " --scan --save-scn " + keep + " " + zeros + " " + dir +
                    "/out 2>" + err + " & pid=$!; while kill -0 $pid 2>/dev/null && [ ! -s " + err +
                    " ]; do sleep 0.1; done; kill -INT $pid; wait $pid; echo $?"),
              "3\n")
        << ReadFile(err);
    EXPECT_TRUE(ReadFile(keep) == earlier) << "the earlier scan changed";
    EXPECT_EQ(Names(dir + "/scans"), std::set<std::string>{"keep.scn"});
    EXPECT_FALSE(fs::exists(dir + "/out"));

    // Refused after its scan: nothing in the source.
    const std::string noise = dir + "/noise.img";
    ASSERT_EQ(Shell("head -c 1048576 /dev/urandom > " + noise + " && echo ok"), "ok\n");
    const Outcome refused = Quill("--scan --save-scn " + keep + " " + noise + " " + dir + "/out");
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_TRUE(ReadFile(keep) == earlier) << "the earlier scan changed";
    EXPECT_EQ(Names(dir + "/scans"), std::set<std::string>{"keep.scn"});
    EXPECT_FALSE(fs::exists(dir + "/out"));

    // A run that ends well replaces it.
    const std::string fat16 = dir + "/fat16.img";
    fs::copy_file(fixtures + "/fat16.img", fat16);
    const Outcome saved = Quill("--scan --save-scn " + keep + " --list " + fat16);
    EXPECT_EQ(saved.status, 0) << saved.err;
    EXPECT_FALSE(ReadFile(keep) == earlier);
    EXPECT_EQ(Names(dir + "/scans"), std::set<std::string>{"keep.scn"});
    const Outcome loaded = Quill("--load-scn " + keep + " --list " + fat16);
    EXPECT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_EQ(loaded.out, saved.out);
}

// A scan belongs to the bytes it was made of, images included: a scan of
// a raw image holding pictures loaded onto an image of random bytes of
// the same size, and a FAT32 volume's scan loaded onto an exFAT volume of
// the same size, are refused with status 2, naming what is not there, and
// nothing is written; the same scan loaded onto a byte-equal copy of its
// image is taken.
TEST(QuillRecover, AScanOfAnotherImageOfTheSameSizeIsRefused)
{
    REQUIRE("mkfs.fat", "mkfs.exfat", "convert", "mcopy");
    const std::string dir = TmpDir() + "/scan-other-image";
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_EQ(
        Shell(
            "cd " + dir +
            " && truncate -s 4M pictures.img && convert -size 64x48 gradient:navy-gold p.png && convert "
            "-seed 7 -size 64x48 plasma:fractal p.jpg && convert -size 32x32 xc:red p.bmp && dd if=p.png "
            "of=pictures.img seek=100 conv=notrunc status=none && dd if=p.jpg of=pictures.img seek=3000 "
            "conv=notrunc status=none && dd if=p.bmp of=pictures.img seek=7000 conv=notrunc status=none && "
            "head -c 4194304 /dev/urandom > random.img && cp pictures.img copy.img && truncate -s 40M "
            "fat32.img && mkfs.fat -F 32 -s 1 fat32.img >/dev/null && echo 'notes of the day, kept' > n.txt && mcopy -i "
            "fat32.img n.txt ::N.TXT && truncate -s 40M exfat.img && "
            "mkfs.exfat exfat.img >/dev/null 2>&1 && echo ok"),
        "ok\n");
    struct Case {
        const char* scanned;
        const char* loaded;
        const char* missing;  // empty: taken
    };
    for (const Case& c : {Case{"pictures.img", "random.img", "Specific File Documents at byte "},
                          Case{"fat32.img", "exfat.img", " at byte "}, Case{"pictures.img", "copy.img", ""}}) {
        SCOPED_TRACE(std::string(c.scanned) + " onto " + c.loaded);
        const std::string scn = dir + "/" + c.scanned + ".scn";
        if (!fs::exists(scn)) {
            ASSERT_EQ(Quill("--scan --save-scn " + scn + " --list " + dir + "/" + c.scanned).status, 0);
        }
        const std::string loaded = dir + "/" + c.loaded;
        const std::string before = Sha(loaded);
        fs::remove_all(dir + "/out");
        const Outcome run = Quill("--load-scn " + scn + " " + loaded + " " + dir + "/out");
        EXPECT_EQ(Sha(loaded), before);
        if (c.missing[0] == 0) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_GE(Tree(dir + "/out/extra").size(), 3u) << run.err;
            continue;
        }
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find("quillrecover: the scan information file " + scn +
                               " belongs to another disk (what it recorded is not on SOURCE " + loaded + ": "),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find(c.missing), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir + "/out"));
    }
}

// TARGET is the folder named, byte for byte: a backslash, * ? < > | ",
// a colon and a control byte are a Linux name's bytes; the files land in
// that very folder as in a plain one, and nothing appears beside it.
TEST(QuillRecover, TargetIsTheFolderNamedWhateverItsBytes)
{
    REQUIRE("mkfs.fat", "mcopy", "mdel", "python3");
    const std::string fixtures = FatFixtures();
    ASSERT_FALSE(fixtures.empty());
    const std::string dir = TmpDir() + "/target-bytes";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string image = fixtures + "/fat12.img";
    ASSERT_EQ(Quill(Quoted(image) + " " + Quoted(dir + "/plain")).status, 0);
    const std::map<std::string, std::string> plain = Tree(dir + "/plain");
    ASSERT_FALSE(plain.empty());
    std::set<std::string> expected{"plain"};
    for (const std::string& name : {std::string("sub\\dir"), std::string("star*q?"), std::string("x:y\\z"),
                                    std::string("<a>|\"b\""), std::string("ctl\x01\x1f")}) {
        SCOPED_TRACE(name);
        const Outcome run = Quill(Quoted(image) + " " + Quoted(dir + "/" + name + "/out"));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Tree(dir + "/" + name + "/out"), plain);
        expected.insert(name);
        EXPECT_EQ(Names(dir), expected);
    }
}
// Two PNG pictures with their end marks (so their sizes are exact), as
// python writes them: "<path> <offset>" pairs place each in the image.
std::string WritePictures(const std::string& image, const std::vector<uint64_t>& offsets)
{
    std::string places;
    for (uint64_t at : offsets) places += " " + std::to_string(at);
    return Shell(
        "python3 - '" + image + "'" + places +
        " <<'PY'\n"
        "import struct, sys, zlib\n"
        "def chunk(kind, data):\n"
        "    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))\n"
        "with open(sys.argv[1], 'r+b') as f:\n"
        "    for n, at in enumerate(sys.argv[2:]):\n"
        "        side = 16 + 8 * n\n"
        "        rows = b''.join(b'\\0' + bytes((x * 7 + y + n) % 256 for x in range(side)) for y in range(side))\n"
        "        png = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', side, side, 8, 0, 0, 0, "
        "0))\n"
        "        png += chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b'')\n"
        "        f.seek(int(at))\n"
        "        f.write(png)\n"
        "print('ok')\n"
        "PY");
}

// The lines of a listing whose kind is `kind`, as their paths.
std::vector<std::string> ListedOfKind(const std::string& listing, const std::string& kind)
{
    std::vector<std::string> paths;
    for (const ListingLine& line : ListingLines(listing))
        if (line.kind == kind) paths.push_back(line.path);
    return paths;
}

// Each file found by its signature is written once, under the volume the
// scan found whose file system holds it, else under extra/found/, and the
// totals count the files written; the volume count is the folders written.
// A disk whose table was zeroed, a FAT32 partition at sector 2048 and an
// NTFS one after it, two pictures in the NTFS one's free space: they go
// under the NTFS volume alone, not under the FAT32 one (whose extent the
// scan lets reach the disk's end) nor again under extra/. An NTFS volume
// whose first MiB is zeroed: its pictures once, under the volume that its
// backup boot sector names, which the scan finds again there.
TEST(QuillRecover, AFoundFileIsWrittenOnceUnderTheVolumeThatHoldsIt)
{
    REQUIRE("sfdisk", "mkfs.fat", "mkntfs", "python3");
    const std::string dir = TmpDir() + "/found-once";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const uint64_t ntfsStart = 73728, diskSectors = 98304;  // 36 MiB in, 48 MiB disk
    const std::string twoParts = dir + "/two-partitions.img", wiped = dir + "/wiped-ntfs.img";
    ASSERT_EQ(Shell("cd " + dir + " && truncate -s 48M two-partitions.img && printf '2048,69632,c\\n" +
                    std::to_string(ntfsStart) +
                    ",,7\\n' | sfdisk -q two-partitions.img && mkfs.fat -F 32 -s 1 "
                    "--offset 2048 two-partitions.img 34816 >/dev/null 2>&1 && truncate -s " +
                    std::to_string((diskSectors - ntfsStart) * 512) + " ntfs.part && mkntfs -q -F -Q -p " +
                    std::to_string(ntfsStart) +
                    " ntfs.part >/dev/null 2>&1 && dd if=ntfs.part of=two-partitions.img bs=512 seek=" +
                    std::to_string(ntfsStart) +
                    " conv=notrunc status=none && dd if=/dev/zero of=two-partitions.img bs=512 count=1 "
                    "conv=notrunc status=none && truncate -s 12M wiped-ntfs.img && mkntfs -q -F -Q wiped-ntfs.img "
                    ">/dev/null 2>&1 && dd if=/dev/zero of=wiped-ntfs.img bs=1M count=1 conv=notrunc status=none "
                    "&& echo ok"),
              "ok\n");
    ASSERT_EQ(WritePictures(twoParts, {(diskSectors - 4096) * 512, (diskSectors - 2048) * 512}), "ok\n");
    ASSERT_EQ(WritePictures(wiped, {10 << 20, 11 << 20}), "ok\n");
    const struct {
        std::string image;
        std::string folder;  // where the finds belong
    } cases[] = {{twoParts, "r1-ntfs/found/"}, {wiped, "p0-ntfs/found/"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        const Outcome listed = Quill("--scan --list '" + c.image + "'");
        ASSERT_EQ(listed.status, 0) << listed.err;
        // The pictures, and whatever else the scan finds (a few bytes of
        // the volumes' own text, which no volume lists, go to extra/).
        std::vector<std::string> pictures;
        const std::vector<std::string> found = ListedOfKind(listed.out, "found");
        for (const std::string& path : found)
            if (path.size() > 4 && path.substr(path.size() - 4) == ".png") pictures.push_back(path);
        EXPECT_EQ(pictures.size(), 2u) << listed.out;
        for (const std::string& path : pictures) EXPECT_EQ(path.rfind(c.folder, 0), 0u) << listed.out;
        EXPECT_EQ(std::set<std::string>(found.begin(), found.end()).size(), found.size()) << listed.out;
        EXPECT_NE(listed.err.find(", " + Counted(found.size(), "found file", "found files") + ", "), std::string::npos)
            << listed.err;
        const std::string target = dir + "/out";
        fs::remove_all(target);
        const Outcome run = Quill("--scan '" + c.image + "' '" + target + "'");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Summary(run.err), Summary(listed.err));
        size_t written = 0, volumes = 0;
        for (const auto& e : fs::recursive_directory_iterator(target))
            written += e.is_regular_file() && e.path().string().find("/found/") != std::string::npos ? 1 : 0;
        for (const auto& e : fs::directory_iterator(target))
            volumes += e.is_directory() && e.path().filename() != "extra" ? 1 : 0;
        EXPECT_EQ(written, found.size());
        EXPECT_EQ(Summary(run.err).rfind(Counted(volumes, "volume", "volumes") + ": ", 0), 0u) << run.err;
    }
}

// FAT directory entries as their file system wrote them. A deleted folder
// entry ("\xe5EWFOL~1", as a rename leaves behind) with the first cluster
// of the live folder entry of the same folder, before or after it: the
// live folder lists its file live under its own name. An entry no file
// system writes (attribute 0, NUL bytes in its name, cluster 0 and size
// 0xFFFFFFFF, as DFTT 2's FAT16 root holds one) is no file: the recovery
// ends with 0 and lists no such entry, as fls does not.
TEST(QuillRecover, FatEntriesAreReadAsTheirFileSystemWroteThem)
{
    REQUIRE("mkfs.fat", "mmd", "mcopy", "fls", "python3");
    const std::string dir = TmpDir() + "/fat-entries";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir + "/a.txt") << "hello\n";
    // patch.py IMAGE MODE: "before"/"after" put a deleted copy of the
    // NEWFOL~1 entry before or after it (over the ZZZ entry made beside
    // it); "garbage" writes DFTT 2's entry into the root's first free slot.
    {
        std::ofstream(dir + "/patch.py") << "import struct, sys\n"
                                            "p, mode = sys.argv[1], sys.argv[2]\n"
                                            "b = bytearray(open(p, 'rb').read())\n"
                                            "if mode == 'garbage':\n"
                                            "    i = b.index(b'B       TXT') + 32\n"
                                            "    e = bytearray(32); e[0] = 0xE5; e[1] = ord('f')\n"
                                            "    struct.pack_into('<I', e, 28, 0xFFFFFFFF)\n"
                                            "    b[i:i + 32] = e\n"
                                            "else:\n"
                                            "    i = b.index(b'NEWFOL~1   \\x10'); j = b.index(b'ZZZ        \\x10')\n"
                                            "    live = bytes(b[i:i + 32]); gone = b'\\xe5' + live[1:]\n"
                                            "    if mode == 'before':\n"
                                            "        b[i:i + 32] = gone; b[j:j + 32] = live\n"
                                            "    else:\n"
                                            "        b[j:j + 32] = gone\n"
                                            "open(p, 'wb').write(b)\n";
    }
    const struct {
        const char* mode;
        std::vector<std::string> listed;  // kind and path of each file listed
    } cases[] = {
        {"before", {"live p0-fat16/live/NEWFOL~1/A.TXT", "live p0-fat16/live/B.TXT"}},
        {"after", {"live p0-fat16/live/NEWFOL~1/A.TXT", "live p0-fat16/live/B.TXT"}},
        {"garbage", {"live p0-fat16/live/A.TXT", "live p0-fat16/live/B.TXT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string image = dir + "/" + c.mode + ".img";
        const bool folder = std::string(c.mode) != "garbage";
        ASSERT_EQ(Shell("mkfs.fat -C -F 16 " + image + " 16384 >/dev/null && " +
                        (folder ? "mmd -i " + image + " ::/NEWFOL~1 && mcopy -i " + image + " " + dir +
                                      "/a.txt ::/NEWFOL~1/A.TXT && mmd -i " + image + " ::/ZZZ && "
                                : "mcopy -i " + image + " " + dir + "/a.txt ::/A.TXT && ") +
                        "mcopy -i " + image + " " + dir + "/a.txt ::/B.TXT && python3 " + dir + "/patch.py " + image +
                        " " + c.mode + " && echo ok"),
                  "ok\n");
        // The Sleuth Kit: the live folder with its file, no garbage file.
        const std::string tsk = Shell("fls -r " + image);
        if (folder) {
            EXPECT_NE(tsk.find("d/d * "), std::string::npos) << tsk;
            EXPECT_NE(tsk.find("\tNEWFOL~1\n+ r/r "), std::string::npos) << tsk;
        }
        EXPECT_EQ(tsk.find("\tf"), std::string::npos) << tsk;
        const Outcome listed = Quill("--list " + image);
        EXPECT_EQ(listed.status, 0) << listed.err;
        std::vector<std::string> files;
        for (const char* kind : {"live", "deleted", "found"})
            for (const std::string& path : ListedOfKind(listed.out, kind)) files.push_back(kind + (" " + path));
        EXPECT_EQ(files, c.listed) << listed.out;
        const std::string target = dir + "/out";
        fs::remove_all(target);
        const Outcome run = Quill(image + " " + target);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("; 0 failed; 12 bytes"), std::string::npos) << run.err;
    }
}

// A listing says what the recovery writes of a file whose size field
// claims more than its allocation holds: the bytes the allocation holds,
// the file counted failed, the same totals and exit status.
TEST(QuillRecover, AListingOfAFileLargerThanItsAllocationTellsWhatIsWritten)
{
    REQUIRE("python3");
    const std::string fixtures = FatFixtures();
    ASSERT_FALSE(fixtures.empty());
    const std::string image = TmpDir() + "/cut-listing-fat16.img";
    fs::copy_file(fixtures + "/fat16.img", image, fs::copy_options::overwrite_existing);
    ASSERT_NE(Shell("python3 " QM_SOURCE_DIR "/testdata/recover/patch_size.py fat " + image + " short.txt 100000"), "");
    const std::string target = TmpDir() + "/cut-listing-out";
    fs::remove_all(target);
    const Outcome listed = Quill("--list " + image);
    const Outcome run = Quill(image + " " + target);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(listed.status, run.status) << listed.err;
    EXPECT_EQ(Summary(listed.err), Summary(run.err));
    EXPECT_NE(Summary(run.err).find("; 1 failed; "), std::string::npos) << run.err;
    EXPECT_EQ(ListedSizes(listed.out, "p0-fat16")["./live/short.txt"],
              int64_t(fs::file_size(target + "/p0-fat16/live/short.txt")))
        << listed.out;
    EXPECT_NE(listed.err.find("failed: p0-fat16/live/short.txt (its allocation holds 1024 of 100000 bytes)"),
              std::string::npos)
        << listed.err;
}

// A listing of an NTFS volume says of each file the size its recovery
// writes, though it opens only the files whose data the enumerator cannot
// tell the disk holds whole: the intact volume, a size field past the runs,
// a sparse run past the stored one, and the volume cut short, its later
// clusters gone. The side files of named streams aside.
TEST(QuillRecover, AnNtfsListingSaysTheSizesItsRecoveryWrites)
{
    REQUIRE("python3");
    const std::string intact = TmpDir() + "/held-ntfs-4096.img", image = TmpDir() + "/held-ntfs.img";
    ASSERT_EQ(Shell("zcat " QM_SOURCE_DIR "/testdata/ntfs/ntfs-4096.img.gz > " + intact + " && echo ok"), "ok\n");
    const std::string patch = "python3 " QM_SOURCE_DIR "/testdata/recover/patch_size.py ";
    const struct {
        const char* what;
        std::string change;  // a shell command on the image
        int status;
    } cases[] = {
        {"intact", "true", 0},
        {"plain.txt's size field past its runs", patch + "ntfs " + image + " plain.txt 1099511627776 >/dev/null", 1},
        {"plain.txt's sparse run past its stored one", patch + "ntfs-sparse " + image + " plain.txt 64 >/dev/null", 0},
        {"the volume cut at 12 MiB of 24", "truncate -s 12M " + image, 1},
    };
    for (const auto& c : cases) {
        fs::copy_file(intact, image, fs::copy_options::overwrite_existing);
        ASSERT_EQ(Shell(c.change + " && echo ok"), "ok\n") << c.what;
        const std::string target = TmpDir() + "/held-out";
        fs::remove_all(target);
        const Outcome listed = Quill("--list " + image);
        const Outcome run = Quill(image + " " + target);
        EXPECT_EQ(listed.status, c.status) << c.what << ": " << listed.err;
        EXPECT_EQ(run.status, c.status) << c.what << ": " << run.err;
        const std::map<std::string, int64_t> sizes = ListedSizes(listed.out, "p0-ntfs");
        EXPECT_GT(sizes.size(), 300u) << c.what;
        for (const auto& [path, size] : sizes) {
            if (path.find(".$data.") != std::string::npos) continue;
            std::error_code error;
            const uintmax_t written = fs::file_size(target + "/p0-ntfs/" + path, error);
            EXPECT_EQ(error ? -1 : int64_t(written), size) << c.what << ": " << path;
        }
    }
}

// Deleted NTFS files with named streams (one resident, one in clusters):
// the listing, which opens only the files whose records show named streams,
// names their side files as the recovery writes them, with their sizes.
TEST(QuillRecover, DeletedNtfsFilesListTheSideFilesTheirRecoveryWrites)
{
    REQUIRE_ROOT();
    REQUIRE("mkntfs", "ntfs-3g");
    const std::string dir = TmpDir() + "/deleted-streams", image = dir + "/s.img", target = dir + "/out";
    fs::remove_all(dir);
    fs::create_directories(dir + "/m");
    ASSERT_EQ(
        Shell("cd " + dir + " && truncate -s 8M s.img && mkntfs -F -q -Q -c 4096 s.img >/dev/null 2>&1 && " +
              "ntfs-3g -o streams_interface=windows s.img m && { echo kept > m/kept.txt && echo body > m/a.txt && " +
              "echo hidden-bytes > m/a.txt:side && head -c 20000 /dev/urandom > m/b.bin && " +
              "head -c 9000 /dev/urandom > m/b.bin:far && rm m/a.txt m/b.bin; c=$?; " + scan_tests::UnmountStep("m") +
              " && [ $c = 0 ]; } && echo ok"),
        "ok\n");
    const Outcome listed = Quill("--list " + image);
    const Outcome run = Quill(image + " " + target);
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(run.status, 0) << run.err;
    const std::map<std::string, int64_t> sizes = ListedSizes(listed.out, "p0-ntfs");
    const std::map<std::string, int64_t> expected = {{"./deleted/a.txt", 5},
                                                     {"./deleted/a.txt.$data.side", 13},
                                                     {"./deleted/b.bin", 20000},
                                                     {"./deleted/b.bin.$data.far", 9000},
                                                     {"./live/kept.txt", 5}};
    EXPECT_EQ(sizes, expected) << listed.out;
    for (const auto& [path, size] : expected)
        EXPECT_EQ(int64_t(fs::file_size(target + "/p0-ntfs/" + path)), size) << path;
    fs::remove_all(dir);
}

// A --fs filter that leaves no volume says so, with what SOURCE holds,
// instead of blaming the disk.
TEST(QuillRecover, AFilterThatLeavesNothingSaysWhatThereIs)
{
    const std::string fixtures = FatFixtures();
    ASSERT_FALSE(fixtures.empty());
    const std::string ntfs = TmpDir() + "/filter-ntfs-4096.img";
    ASSERT_EQ(Shell("zcat " QM_SOURCE_DIR "/testdata/ntfs/ntfs-4096.img.gz > " + ntfs + " && echo ok"), "ok\n");
    const std::string fat = fixtures + "/fat16.img";
    const struct {
        std::string arguments;
        std::string line;
    } cases[] = {
        {"--fs ntfs --list " + fat, "quillrecover: no NTFS volume in SOURCE " + fat + "; found: FAT16 at sector 0\n"},
        {"--scan --fs ntfs --list " + fat,
         "quillrecover: no NTFS volume in SOURCE " + fat + "; found: FAT16 at sector 0\n"},
        {"--fs fat --list " + ntfs, "quillrecover: no FAT volume in SOURCE " + ntfs + "; found: NTFS at sector 0\n"},
    };
    for (const auto& c : cases) {
        const Outcome run = Quill(c.arguments);
        EXPECT_EQ(run.status, 2) << c.arguments << ": " << run.err;
        const size_t at = run.err.find("quillrecover: ");
        EXPECT_EQ(run.err.substr(at, run.err.find("usage:") - at), c.line) << c.arguments;
    }
}

// Partitions of the table are named by the numbers the system gives them
// (mmls, Linux): three primary entries 1-3, the extended one in the fourth
// slot, its logical partitions 5-7; the volume count is theirs.
TEST(QuillRecover, PartitionsAreNumberedAsTheSystemNumbersThem)
{
    REQUIRE("sfdisk", "mkfs.fat", "mcopy");
    const std::string dir = TmpDir() + "/logical-numbers";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string image = dir + "/disk.img";
    std::ofstream(dir + "/a.txt") << "hello\n";
    std::string make = "truncate -s 32M " + image +
                       " && printf 'label: dos\\n2048,4096,1\\n6144,4096,1\\n10240,4096,1\\n14336,,5\\n16384,4096,1\\n"
                       "22528,4096,1\\n28672,4096,1\\n' | sfdisk -q " +
                       image;
    for (const char* start : {"2048", "6144", "10240", "16384", "22528", "28672"})
        make += " && mkfs.fat -F 12 --offset " + std::string(start) + " " + image +
                " 2048 >/dev/null 2>&1 && mcopy -i " + image + "@@" + std::to_string(std::stoll(start) * 512) + " " +
                dir + "/a.txt ::/S" + start + ".TXT";
    ASSERT_EQ(Shell(make + " && echo ok"), "ok\n");
    const Outcome listed = Quill("--list " + image);
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(
        ListedOfKind(listed.out, "live"),
        (std::vector<std::string>{"p1-fat12/live/S2048.TXT", "p2-fat12/live/S6144.TXT", "p3-fat12/live/S10240.TXT",
                                  "p5-fat12/live/S16384.TXT", "p6-fat12/live/S22528.TXT", "p7-fat12/live/S28672.TXT"}));
    EXPECT_NE(listed.err.find("6 volumes: 6 live, "), std::string::npos) << listed.err;
}

namespace {

// A member disk of Windows' dynamic disk groups (testdata/ldm), unpacked
// sparse into `dir`; false when it could not be.
bool UnpackLdmMember(const std::string& dir, const std::string& member)
{
    return Shell("tar xJOf '" QM_SOURCE_DIR "/testdata/ldm/ldm-data.tar.xz' '" + member + ".img' | dd of='" + dir +
                 "/" + member + ".img' bs=64k conv=sparse status=none && echo ok") == "ok\n";
}

// A loop device of another process backed by a member of these groups:
// quillrecover would find that member, as it should, and the test's absent
// members would not be absent.
std::string AttachedLdmMember()
{
    std::string found;
    testsupport::RunCommand("cat /sys/block/loop*/loop/backing_file | grep '/ldm-20[0-9]*r2-' | head -1", &found);
    return found;
}

}  // namespace

// One member disk of a dynamic disk group, the others absent: a volume that
// its other members' data completes (a stripe, a span, a parity volume
// short of two) is named after its name in the group, said incomplete with
// the missing member, and none of its files is written (status 1); a
// volume whole on the disk at hand (a simple volume, a mirror's half) is
// recovered under its group name, byte for byte as The Sleuth Kit reads the
// volume cut from the disk by hand. A scan finds such a volume again where
// its partition starts: that copy is the volume, written once under its
// name.
TEST(QuillRecover, AMemberOfADynamicDiskGroupRecoversOnlyTheVolumesItHoldsWhole)
{
    REQUIRE("xz", "icat", "dd");
    testsupport::LdmMembersLock exclusive;
    const std::string attached = AttachedLdmMember();
    if (!attached.empty()) GTEST_SKIP() << "a member of the disk groups is attached to the machine: " << attached;
    testsupport::ScratchDir scratch("ldm-members");
    ASSERT_TRUE(scratch.IsValid());
    const std::string& members = scratch.Path();
    struct Case {
        const char* member;
        const char* options;
        int status;
        std::vector<std::string> written;  // volume folders holding live/test.txt
        std::vector<std::string> said;     // texts on stderr
    };
    const Case cases[] = {
        {"ldm-2003r2-striped-1",
         "",
         1,
         {},
         {"ldm-Stripe1-ntfs: member Disk5-01 on Disk5 is missing: its files are not recovered",
          "ldm-Volume4-ntfs: member Disk5-02 on Disk5 is missing", "2 failed"}},
        {"ldm-2008r2-striped-1", "", 1, {}, {"ldm-Volume2-ntfs: member ", "is missing: its files are not recovered"}},
        {"ldm-2003r2-simple-1", "", 0, {"ldm-Volume1-ntfs"}, {"0 failed"}},
        {"ldm-2003r2-mirrored-1", "", 0, {"ldm-Volume3-ntfs"}, {"is missing; the volume reads whole without it"}},
        // A member that holds no volume's start shows no file system of
        // it: the volumes it is part of are named all the same, with the
        // members missing.
        {"ldm-2003r2-raid5-1",
         "",
         1,
         {},
         {"ldm-Raid1: members Disk10-01 on Disk10, Disk9-01 on Disk9 are missing: its files are not recovered",
          "1 failed"}},
        {"ldm-2003r2-spanned-1", "", 1, {}, {"ldm-Volume2: member Disk3-01 on Disk3 is missing", "1 failed"}},
        {"ldm-2008r2-raid5-3",
         "",
         1,
         {},
         {"ldm-Volume4: members Disk7-01 on Disk7, Disk8-01 on Disk8 are missing", "1 failed"}},
        {"ldm-2008r2-spanned-2", "", 1, {}, {"ldm-Volume1: member Disk1-01 on Disk1 is missing", "1 failed"}},
        {"ldm-2008r2-spanned-2", "--scan ", 1, {}, {"ldm-Volume1: member Disk1-01 on Disk1 is missing", "1 failed"}},
        {"ldm-2003r2-striped-2",
         "",
         1,
         {},
         {"ldm-Volume4: member Disk4-02 on Disk4 is missing", "ldm-Stripe1-ntfs: member Disk4-01 on Disk4 is missing",
          "2 failed"}},
        {"ldm-2003r2-simple-1",
         "--scan ",
         0,
         {"ldm-Volume1-ntfs"},
         {"r1: the NTFS volume of ldm-Volume1-ntfs found again", "0 failed"}},
        {"ldm-2003r2-mirrored-1", "--scan ", 0, {"ldm-Volume3-ntfs"}, {"of ldm-Volume3-ntfs found again"}},
        // The NTFS a scan finds where a stripe's or a span's first extent
        // starts is that volume, its files' data partly on the missing
        // member: nothing of it is written.
        {"ldm-2003r2-striped-1",
         "--scan ",
         1,
         {},
         {"r1: the NTFS volume found at sector ",
          "is the striped dynamic volume ldm-Stripe1-ntfs read through this member alone",
          "ldm-Stripe1-ntfs: member Disk5-01 on Disk5 is missing: its files are not recovered", "2 failed"}},
        {"ldm-2008r2-striped-1",
         "--scan ",
         1,
         {},
         {"is the striped dynamic volume ldm-Volume2-ntfs read through this member alone",
          "ldm-Volume2-ntfs: member Disk4-01 on Disk4 is missing",
          "ldm-Volume5: members Disk7-02 on Disk7, Disk5-02 on Disk5 are missing", "2 failed"}},
        {"ldm-2003r2-spanned-2",
         "--scan ",
         1,
         {},
         {"is the spanned dynamic volume ldm-Volume2-ntfs read through this member alone",
          "ldm-Volume2-ntfs: member Disk2-01 on Disk2 is missing", "1 failed"}},
        {"ldm-2008r2-spanned-1",
         "--scan ",
         1,
         {},
         {"is the spanned dynamic volume ldm-Volume1-ntfs read through this member alone",
          "ldm-Volume1-ntfs: member Disk2-01 on Disk2 is missing", "1 failed"}},
    };
    // The simple volume's data area starts at sector 63 of its disk.
    ASSERT_TRUE(UnpackLdmMember(members, "ldm-2003r2-simple-1"));
    const std::string volume = members + "/v1.img";
    ASSERT_EQ(Shell("dd if='" + members + "/ldm-2003r2-simple-1.img' of='" + volume +
                    "' bs=512 skip=63 count=96256 status=none && echo ok"),
              "ok\n");
    const std::string expected = Shell("icat '" + volume + "' 29");
    ASSERT_EQ(expected.size(), 15u);
    // A disk of this machine that is no member, with a FAT32 partition in
    // its table and no file system in it: the machine's disks join the run
    // only to find the group's members, so nothing is said of this one.
    testsupport::LoopDevice other;
    const std::string otherImage = members + "/other-disk.img";
    const bool otherAttached = Shell("truncate -s 8M '" + otherImage + "' && echo '2048,8192,c' | sfdisk -q '" +
                                     otherImage + "' && echo ok") == "ok\n" &&
                               other.Attach(otherImage, 8 << 20, "-r");
    for (const Case& c : cases) {
        ASSERT_TRUE(UnpackLdmMember(members, c.member)) << c.member;
        const std::string out = members + "/out-" + c.member + (*c.options != 0 ? "-scan" : "");
        fs::remove_all(out);
        const Outcome run = Quill(std::string(c.options) + "'" + members + "/" + c.member + ".img' '" + out + "'");
        EXPECT_EQ(run.status, c.status) << c.member << "\n" << run.err;
        for (const std::string& text : c.said)
            EXPECT_NE(run.err.find(text), std::string::npos) << c.member << "\n" << run.err;
        if (otherAttached) {
            EXPECT_EQ(run.err.find("partition of type 0x0C"), std::string::npos) << c.member << "\n" << run.err;
        }
        std::vector<std::string> written;
        if (fs::exists(out))
            for (const auto& entry : fs::recursive_directory_iterator(out)) {
                // No file lies outside the folders of the volumes read whole.
                const std::string folder = fs::relative(entry.path(), out).begin()->string();
                if (entry.is_regular_file()) {
                    EXPECT_NE(std::find(c.written.begin(), c.written.end(), folder), c.written.end())
                        << c.member << " " << c.options << ": " << entry.path();
                }
                if (entry.path().filename() == "test.txt") {
                    written.push_back(entry.path().parent_path().parent_path().filename().string());
                    EXPECT_EQ(ReadFile(entry.path().string()), expected) << entry.path();
                }
            }
        EXPECT_EQ(written, c.written) << c.member << " " << c.options;
    }
}

// A member whose database (the VMDB block and the VBLK records after it)
// is zeroed: no dynamic volume can be listed, and the run says why rather
// than passing over the disk's dynamic volumes in silence.
TEST(QuillRecover, ADamagedDynamicDiskDatabaseIsSaid)
{
    REQUIRE("xz", "dd", "grep");
    testsupport::LdmMembersLock exclusive;
    testsupport::ScratchDir scratch("ldm-damaged");
    ASSERT_TRUE(scratch.IsValid());
    const std::string& dir = scratch.Path();
    ASSERT_TRUE(UnpackLdmMember(dir, "ldm-2003r2-simple-1"));
    const std::string disk = dir + "/ldm-2003r2-simple-1.img";
    const std::string at = Shell("grep -boa VMDB '" + disk + "' | head -1 | cut -d: -f1");
    ASSERT_FALSE(at.empty());
    const long vmdb = std::stol(at);
    ASSERT_EQ(vmdb % 512, 0);
    ASSERT_EQ(Shell("dd if=/dev/zero of='" + disk + "' bs=512 seek=" + std::to_string(vmdb / 512) +
                    " count=128 conv=notrunc status=none && echo ok"),
              "ok\n");
    const Outcome run = Quill("'" + disk + "' '" + dir + "/out'");
    EXPECT_NE(run.err.find("a dynamic disk whose database (its VMDB and VBLK records) is damaged"), std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(dir + "/out/ldm-Volume1-ntfs")) << "no volume of the database is listed";
}

// An NTFS image cut inside a file's named stream (ads.txt's "first", 5000
// bytes at clusters 4996 and 4997 as The Sleuth Kit's istat shows them): the
// volume states more than the image holds, said with both sizes; the
// stream's side file holds what the image gives of it, and the file is
// counted failed with the reason, as one whose main data the cut reaches.
TEST(QuillRecover, ACutVolumesFilesPastItsEndAreCountedFailed)
{
    REQUIRE("istat", "truncate");
    testsupport::ScratchDir scratch("ntfs-cut-stream");
    ASSERT_TRUE(scratch.IsValid());
    const std::string image = scratch.Path() + "/cut.img";
    ASSERT_EQ(Shell("zcat " QM_SOURCE_DIR "/testdata/ntfs/ntfs-4096.img.gz > " + image + " && echo ok"), "ok\n");
    ASSERT_NE(Shell("istat '" + image + "' 72")
                  .find("Name: first   Non-Resident   size: 5000  init_size: 5000\n"
                        "4996 4997"),
              std::string::npos);
    ASSERT_EQ(Shell("truncate -s " + std::to_string(4997 * 4096) + " '" + image + "' && echo ok"), "ok\n");
    const std::string out = scratch.Path() + "/out";
    const Outcome run = Quill("'" + image + "' '" + out + "'");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("p0-ntfs: the NTFS volume states 25165312 bytes, of which the disk holds 20467712 from "
                           "its start: it may span other disks"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("failed: p0-ntfs/live/ads.txt (status 0x13D10000"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("its data lies past the end of the disk"), std::string::npos) << run.err;
    EXPECT_EQ(fs::file_size(out + "/p0-ntfs/live/ads.txt.$data.first"), 4096u);
    EXPECT_EQ(fs::file_size(out + "/p0-ntfs/live/ads.txt"), 1200u);
}

// A member of a set whose database is gone (its last MiB zeroed) or
// cannot be walked (the VMDB's block size changed): the NTFS a scan finds
// on it states more than the disk holds, or was found without its boot
// record, so its clusters may lie on the set's other members. Every file
// with data outside its record is counted failed with that reason, and no
// file is written with bytes not its own; a file held in its record is
// written byte-equal.
TEST(QuillRecover, AMemberWhoseDatabaseIsGoneWritesNoFileWithOtherBytes)
{
    REQUIRE("xz", "dd", "python3");
    // A database walked with a changed block size still gives a record or
    // two, through which members of its group attached to the machine (the
    // suite's own loop-device tests attach them) would join the run: the
    // lock keeps those tests out while this one runs.
    testsupport::LdmMembersLock exclusive;
    const std::string attached = AttachedLdmMember();
    if (!attached.empty()) GTEST_SKIP() << "a member of the disk groups is attached to the machine: " << attached;
    testsupport::ScratchDir scratch("ldm-database-gone");
    ASSERT_TRUE(scratch.IsValid());
    const std::string& dir = scratch.Path();
    const std::string zeroEnd = "dd if=/dev/zero bs=1M seek=49 count=1 conv=notrunc status=none of=";
    const std::string blockSize =
        "python3 -c \"import sys,struct;f=open(sys.argv[1],'r+b');d=f.read();c=d.find(b'VMDB');"
        "f.seek(c+8);f.write(struct.pack('>I',129))\" ";
    struct Case {
        const char* member;
        std::string spoil;
        std::vector<std::string> failed;  // files counted failed, with the reason
        const char* written;              // a file written whole, or empty
    };
    const Case cases[] = {
        {"ldm-2003r2-striped-1", zeroEnd, {"r1-ntfs/live/test.txt"}, ""},
        {"ldm-2003r2-spanned-2", blockSize, {"r1-ntfs/live/test.txt"}, ""},
        {"ldm-2008r2-raid5-1", zeroEnd, {"r1-ntfs/live/$RmMetadata/$TxfLog/$Tops"}, "r1-ntfs/live/test.txt"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(UnpackLdmMember(dir, c.member)) << c.member;
        const std::string disk = dir + "/" + c.member + ".img";
        ASSERT_EQ(Shell(c.spoil + "'" + disk + "' && echo ok"), "ok\n") << c.member;
        const std::string out = dir + "/out-" + c.member;
        const Outcome run = Quill("--scan '" + disk + "' '" + out + "'");
        EXPECT_EQ(run.status, 1) << c.member << "\n" << run.err;
        EXPECT_NE(run.err.find("it may span other disks (this is a dynamic disk)"), std::string::npos)
            << c.member << "\n"
            << run.err;
        for (const std::string& file : c.failed) {
            EXPECT_NE(run.err.find("failed: " + file + " ("), std::string::npos) << c.member << "\n" << run.err;
            EXPECT_FALSE(fs::exists(out + "/" + file)) << c.member << ": " << file;
        }
        EXPECT_NE(run.err.find("its data lies outside its record, where the volume's other disks may hold it"),
                  std::string::npos)
            << c.member << "\n"
            << run.err;
        if (*c.written != 0) {
            EXPECT_EQ(ReadFile(out + "/" + c.written), "Filesystem test") << c.member;
        }
    }
}

// A member whose database lost one record (its VBLK block zeroed): the run
// says which records cannot be read, and lists the volumes the database
// still builds: the mirror's half is recovered while the lost record is
// another volume's; the simple volume whose partition record is lost is
// not listed.
TEST(QuillRecover, ADynamicDiskDatabaseDamagedInPartIsSaid)
{
    REQUIRE("xz", "python3");
    testsupport::LdmMembersLock exclusive;
    const std::string attached = AttachedLdmMember();
    if (!attached.empty()) GTEST_SKIP() << "a member of the disk groups is attached to the machine: " << attached;
    testsupport::ScratchDir scratch("ldm-damaged-in-part");
    ASSERT_TRUE(scratch.IsValid());
    const std::string& dir = scratch.Path();
    // Zeroes the block that starts the record of that type and name.
    const std::string spoil =
        "import sys,struct\n"
        "f=open(sys.argv[1],'r+b'); d=f.read(); c=d.find(b'VMDB')+512\n"
        "while d[c:c+4]==b'VBLK':\n"
        "  b=d[c:c+128]; n=b[24]; l=b[25+n]\n"
        "  if struct.unpack('>H',b[12:14])[0]==0 and b[19]==int(sys.argv[3],16) and "
        "b[26+n:26+n+l]==sys.argv[2].encode():\n"
        "    f.seek(c); f.write(bytes(128)); print('ok'); break\n"
        "  c+=128\n";
    const struct {
        const char* member;
        const char* record;
        const char* type;
        int status;
        const char* lost;
        const char* written;  // the volume folder recovered, if any
    } cases[] = {
        {"ldm-2003r2-mirrored-1", "Raid1", "51", 0, "1 of 6 volume records", "ldm-Volume3-ntfs"},
        {"ldm-2003r2-simple-1", "Disk1-01", "33", 2, "1 of 12 partition records", nullptr},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(UnpackLdmMember(dir, c.member));
        const std::string disk = dir + "/" + c.member + ".img";
        ASSERT_EQ(Shell("python3 -c \"" + spoil + "\" '" + disk + "' " + c.record + " " + c.type), "ok\n")
            << c.member << " " << c.record;
        const std::string out = dir + "/out-" + c.member;
        const Outcome run = Quill("'" + disk + "' '" + out + "'");
        EXPECT_EQ(run.status, c.status) << c.member << "\n" << run.err;
        EXPECT_NE(run.err.find("the source: a dynamic disk whose database (its VMDB and VBLK records) is damaged in "
                               "part: " +
                               std::string(c.lost) + " cannot be read (1 VBLK block unreadable)"),
                  std::string::npos)
            << c.member << "\n"
            << run.err;
        EXPECT_EQ(fs::exists(out + "/" + (c.written != nullptr ? c.written : "ldm-Volume1-ntfs") + "/live/test.txt"),
                  c.written != nullptr)
            << c.member << "\n"
            << run.err;
        fs::remove(disk);
    }
}

// Both members of the 2003 R2 stripe at hand, the other attached as a
// block device, their databases short of the record of the stripe's
// partition on that other disk: the stripe, a hole where that member lies,
// is said incomplete and none of its files written; the span over both
// disks, whose records are whole, is recovered.
TEST(QuillRecover, AStripeWhosePartitionRecordIsLostIsNotReadAsWhole)
{
    QM_REQUIRE_LOOP_DEVICES();
    testsupport::LdmMembersLock exclusive;
    REQUIRE("xz", "python3");
    testsupport::ScratchDir scratch("ldm-unrecorded");
    ASSERT_TRUE(scratch.IsValid());
    const std::string& dir = scratch.Path();
    const std::string spoil =
        "import sys,struct\n"
        "f=open(sys.argv[1],'r+b'); d=f.read(); c=d.find(b'VMDB')+512\n"
        "while d[c:c+4]==b'VBLK':\n"
        "  b=d[c:c+128]; n=b[24]; l=b[25+n]\n"
        "  if struct.unpack('>H',b[12:14])[0]==0 and b[19]==0x33 and b[26+n:26+n+l]==b'Disk5-01':\n"
        "    f.seek(c); f.write(bytes(128)); print('ok'); break\n"
        "  c+=128\n";
    for (const char* member : {"ldm-2003r2-striped-1", "ldm-2003r2-striped-2"}) {
        ASSERT_TRUE(UnpackLdmMember(dir, member));
        ASSERT_EQ(Shell("python3 -c \"" + spoil + "\" '" + dir + "/" + member + ".img'"), "ok\n") << member;
    }
    testsupport::LoopDevice other;
    ASSERT_TRUE(other.Attach(dir + "/ldm-2003r2-striped-2.img", 50u << 20, "-r"));
    const std::string out = dir + "/out";
    const Outcome run = Quill("'" + dir + "/ldm-2003r2-striped-1.img' '" + out + "'");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("failed: ldm-Stripe1-ntfs (the dynamic volume is incomplete: 1 member is missing: its "
                           "record in the disk group's database cannot be read)"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(out + "/ldm-Stripe1-ntfs")) << run.err;
    EXPECT_EQ(ReadFile(out + "/ldm-Volume4-ntfs/live/test.txt"), "Filesystem test") << run.err;
}

// The missing member attached to the machine as a block device: the
// group's database finds it there, and the stripe and the span over both
// disks are recovered whole, from the member's image as from its device.
// A member whose database cannot be read at all (its VMDB and the VBLK
// blocks after it zeroed), its group's other members attached: their
// copies of the database describe it, and every volume it is part of is
// read, byte-equal to what the intact members give.
TEST(QuillRecover, AMembersUnreadableDatabaseIsReadFromItsPartners)
{
    QM_REQUIRE_LOOP_DEVICES();
    testsupport::LdmMembersLock exclusive;
    REQUIRE("xz", "dd", "grep");
    testsupport::ScratchDir scratch("ldm-partners");
    ASSERT_TRUE(scratch.IsValid());
    const std::string& dir = scratch.Path();
    struct Case {
        const char* member;
        std::vector<const char*> partners;
        std::vector<const char*> volumes;  // folders holding live/test.txt
    };
    const Case cases[] = {
        {"ldm-2003r2-striped-1", {"ldm-2003r2-striped-2"}, {"ldm-Stripe1-ntfs", "ldm-Volume4-ntfs"}},
        {"ldm-2003r2-spanned-1", {"ldm-2003r2-spanned-2"}, {"ldm-Volume2-ntfs"}},
        {"ldm-2008r2-spanned-2", {"ldm-2008r2-spanned-1"}, {"ldm-Volume1-ntfs"}},
        {"ldm-2008r2-raid5-2", {"ldm-2008r2-raid5-1", "ldm-2008r2-raid5-3"}, {"ldm-Volume4-ntfs"}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(UnpackLdmMember(dir, c.member));
        const std::string disk = dir + "/" + c.member + ".img";
        const std::string at = Shell("grep -boa VMDB '" + disk + "' | head -1 | cut -d: -f1");
        ASSERT_FALSE(at.empty()) << c.member;
        ASSERT_EQ(Shell("dd if=/dev/zero of='" + disk + "' bs=512 seek=" + std::to_string(std::stol(at) / 512) +
                        " count=128 conv=notrunc status=none && echo ok"),
                  "ok\n");
        std::vector<std::unique_ptr<testsupport::LoopDevice>> partners;
        for (const char* partner : c.partners) {
            ASSERT_TRUE(UnpackLdmMember(dir, partner));
            partners.push_back(std::make_unique<testsupport::LoopDevice>());
            ASSERT_TRUE(partners.back()->Attach(dir + "/" + partner + ".img", 50u << 20, "-r"));
        }
        const std::string out = dir + "/out-" + c.member;
        const Outcome run = Quill("'" + disk + "' '" + out + "'");
        EXPECT_EQ(run.status, 0) << c.member << "\n" << run.err;
        EXPECT_NE(run.err.find("is damaged"), std::string::npos) << run.err;
        for (const char* volume : c.volumes) {
            EXPECT_EQ(ReadFile(out + "/" + volume + "/live/test.txt"), "Filesystem test") << c.member << "\n"
                                                                                          << run.err;
            EXPECT_NE(run.err.find(std::string(volume) + ": read from the copy of the group's database"),
                      std::string::npos)
                << run.err;
        }
    }
}

// Two members of the 2008 RAID-5 attached (either partner of the first),
// read through the first: the RAID-5 volume reads whole without its third
// member, every file as through the partner, the member missing named
// once; the span that reaches other disks names each missing member once,
// by its own record, and nothing is called a mirror. The member's database
// is read again through the machine's own disks: its records count once.
TEST(QuillRecover, AParityVolumeReadsThroughAnyOfItsMembers)
{
    QM_REQUIRE_LOOP_DEVICES();
    testsupport::LdmMembersLock exclusive;
    REQUIRE("xz", "dd");
    testsupport::ScratchDir scratch("ldm-raid5-pair");
    ASSERT_TRUE(scratch.IsValid());
    const std::string& dir = scratch.Path();
    for (const char* member : {"ldm-2008r2-raid5-1", "ldm-2008r2-raid5-2", "ldm-2008r2-raid5-3"})
        ASSERT_TRUE(UnpackLdmMember(dir, member));
    const auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    const auto files = [](const std::string& folder) {
        std::map<std::string, std::string> held;
        if (fs::exists(folder))
            for (const auto& entry : fs::recursive_directory_iterator(folder))
                if (entry.is_regular_file())
                    held[fs::relative(entry.path(), folder).string()] = ReadFile(entry.path().string());
        return held;
    };
    struct Case {
        const char* partner;
        const char* missing;
    };
    for (const Case& c :
         {Case{"ldm-2008r2-raid5-2", "Disk9-01 on Disk9"}, Case{"ldm-2008r2-raid5-3", "Disk8-01 on Disk8"}}) {
        testsupport::LoopDevice first, second;
        ASSERT_TRUE(first.Attach(dir + "/ldm-2008r2-raid5-1.img", 50u << 20, "-r"));
        ASSERT_TRUE(second.Attach(dir + "/" + c.partner + ".img", 50u << 20, "-r"));
        std::map<std::string, std::string> throughPartner;
        for (const char* options : {"", "--scan "}) {
            const std::string out = dir + "/out-" + c.partner + (*options != 0 ? "-scan" : "");
            fs::remove_all(out);
            const Outcome run = Quill(std::string(options) + "'" + first.Path() + "' '" + out + "'");
            // The span over the first member and two disks not attached.
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_NE(run.err.find("ldm-Volume4-ntfs: member " + std::string(c.missing) +
                                   " is missing; the volume reads whole without it"),
                      std::string::npos)
                << run.err;
            EXPECT_EQ(count(run.err, c.missing), 1u) << run.err;
            EXPECT_NE(run.err.find("ldm-Volume5-ntfs: members Disk3-02 on Disk3, Disk5-02 on Disk5 are missing"),
                      std::string::npos)
                << run.err;
            EXPECT_EQ(run.err.find("mirrored"), std::string::npos) << run.err;
            EXPECT_EQ(ReadFile(out + "/ldm-Volume4-ntfs/live/test.txt"), "Filesystem test") << run.err;
            if (throughPartner.empty()) {
                const std::string other = dir + "/out-partner";
                fs::remove_all(other);
                const Outcome partner = Quill("'" + second.Path() + "' '" + other + "'");
                EXPECT_EQ(partner.status, 0) << partner.err;
                throughPartner = files(other);
                EXPECT_EQ(throughPartner.size(), 8u) << partner.err;
            }
            EXPECT_EQ(files(out), throughPartner) << c.partner << " " << options;
        }
    }
}

TEST(QuillRecover, ADynamicVolumeReadsItsOtherMembersWhereTheyAreAttached)
{
    QM_REQUIRE_LOOP_DEVICES();
    testsupport::LdmMembersLock exclusive;
    REQUIRE("xz", "icat", "dd");
    testsupport::ScratchDir scratch("ldm-attached");
    ASSERT_TRUE(scratch.IsValid());
    const std::string& dir = scratch.Path();
    ASSERT_TRUE(UnpackLdmMember(dir, "ldm-2003r2-striped-1"));
    ASSERT_TRUE(UnpackLdmMember(dir, "ldm-2003r2-striped-2"));
    ASSERT_TRUE(UnpackLdmMember(dir, "ldm-2003r2-simple-1"));
    // test.txt as The Sleuth Kit reads it from the simple volume cut by
    // hand: every volume of the group holds the same file.
    ASSERT_EQ(Shell("dd if='" + dir + "/ldm-2003r2-simple-1.img' of='" + dir +
                    "/v1.img' bs=512 skip=63 count=96256 status=none && echo ok"),
              "ok\n");
    const std::string expected = Shell("icat '" + dir + "/v1.img' 29");
    ASSERT_EQ(expected.size(), 15u);
    testsupport::LoopDevice other;
    ASSERT_TRUE(other.Attach(dir + "/ldm-2003r2-striped-2.img", 50u << 20, "-r"));
    testsupport::LoopDevice first;
    for (bool fromDevice : {false, true}) {
        std::string source = dir + "/ldm-2003r2-striped-1.img";
        if (fromDevice) {
            ASSERT_TRUE(first.Attach(source, 50u << 20, "-r"));
            source = first.Path();
        }
        const std::string out = dir + (fromDevice ? "/out-device" : "/out-image");
        const Outcome run = Quill("'" + source + "' '" + out + "'");
        EXPECT_EQ(run.status, 0) << source << "\n" << run.err;
        EXPECT_EQ(run.err.find("missing"), std::string::npos) << run.err;
        for (const char* volume : {"ldm-Stripe1-ntfs", "ldm-Volume4-ntfs"})
            EXPECT_EQ(ReadFile(out + "/" + volume + "/live/test.txt"), expected) << source << " " << volume;
    }
    // The NTFS a scan finds over the stripe's first extent is the stripe
    // read through one member: it is written once, as the stripe.
    const std::string out = dir + "/out-scan";
    const Outcome run = Quill("--scan '" + dir + "/ldm-2003r2-striped-1.img' '" + out + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("is the striped dynamic volume ldm-Stripe1-ntfs read through this member alone"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(ReadFile(out + "/ldm-Stripe1-ntfs/live/test.txt"), expected) << run.err;
    EXPECT_FALSE(fs::exists(out + "/r1-ntfs")) << run.err;
}

// A used card whose FAT is gone (its first MiB zeroed, or quick-formatted
// over): Sub/NEW.BIN, written after Low/A.BIN was deleted, took A.BIN's
// three clusters and went on past B.BIN and C.BIN, so that its clusters
// are not in a row. With no FAT to follow, NEW.BIN is read from its first cluster
// as far as the next live file's first cluster (B.BIN's), listed and
// written at that length with "?" and counted as a guess; A.BIN, whose
// first cluster NEW.BIN's data holds, is counted failed with that reason
// and not written; B.BIN and C.BIN come back whole. No file is written
// under its name with bytes that are not its own unless listed with "?".
TEST(QuillRecover, AFileOfARebuiltVolumeIsReadContiguousOnlyUpToAnotherFilesStart)
{
    REQUIRE("mkfs.fat", "mmd", "mcopy", "mdel", "python3");
    for (const bool formatted : {false, true}) {
        SCOPED_TRACE(formatted ? "quick-formatted" : "wiped");
        const std::string dir = TmpDir() + "/fat32-used-card";
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::string m = "MTOOLS_SKIP_CHECK=1 ";
        ASSERT_EQ(
            Shell("cd " + dir +
                  " && python3 -c \"import os\nfor n, s in (('a', 1500), ('b', 1500), ('c', 1500), ('new', 4000)): "
                  "open(n + '.bin', 'wb').write(bytes((i * 7 + len(n) * 31 + s) % 251 for i in range(s)))\" && "
                  "mkfs.fat -C -F 32 -s 1 c.img 36864 >/dev/null && head -c 600000 /dev/zero >low.bin && " +
                  m + "mcopy -i c.img low.bin ::low.bin && " + m + "mmd -i c.img ::Low ::Low/Sub && " + m +
                  "mcopy -i c.img a.bin ::Low/A.BIN && " + m + "mcopy -i c.img b.bin ::Low/B.BIN && " + m +
                  "mcopy -i c.img c.bin ::Low/C.BIN && " + m + "mdel -i c.img ::Low/A.BIN && " +
                  // mtools takes the first free cluster after the FS
                  // information's hint: set back to the start.
                  "python3 -c \"import struct,sys;f=open(sys.argv[1],'r+b');f.seek(512+492);"
                  "f.write(struct.pack('<I',2))\" c.img && " +
                  m + "mcopy -i c.img new.bin ::Low/Sub/NEW.BIN && " +
                  (formatted ? std::string("mkfs.fat -F 32 -s 1 c.img >/dev/null")
                             : std::string("dd if=/dev/zero of=c.img bs=1M count=1 conv=notrunc status=none")) +
                  " && echo ok"),
            "ok\n");
        const Outcome listed = Quill("--scan --list '" + dir + "/c.img'");
        std::map<std::string, std::string> sizes;  // name: listed size
        std::istringstream lines(listed.out);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string kind, size, date, time, path;
            fields >> kind >> size >> date >> time >> path;
            if (path.find("/found/") == std::string::npos) sizes[path.substr(path.rfind('/') + 1)] = kind + " " + size;
        }
        EXPECT_EQ(sizes["NEW.BIN"], "live 1536?") << listed.out;
        EXPECT_EQ(sizes.count("A.BIN"), 0u) << listed.out;
        EXPECT_EQ(sizes["B.BIN"], "live 1500") << listed.out;
        EXPECT_EQ(sizes["C.BIN"], "live 1500") << listed.out;
        EXPECT_NE(listed.err.find("its first cluster lies in the data of a live file"), std::string::npos)
            << listed.err;
        EXPECT_NE(listed.err.find("; 1 file cut at a guess, listed with ?"), std::string::npos) << listed.err;

        const std::string target = dir + "/out";
        const Outcome run = Quill("--scan '" + dir + "/c.img' '" + target + "'");
        EXPECT_EQ(run.status, 1) << run.err;
        size_t whole = 0;
        for (const auto& e : fs::recursive_directory_iterator(target)) {
            if (!e.is_regular_file() || e.path().string().find("/found/") != std::string::npos) continue;
            const std::string name = e.path().filename().string(), bytes = ReadFile(e.path().string());
            EXPECT_NE(name, "A.BIN");
            std::string source = name;
            for (char& c : source) c = char(std::tolower(static_cast<unsigned char>(c)));
            const std::string own = ReadFile(dir + "/" + source);
            if (name == "NEW.BIN") {
                EXPECT_TRUE(bytes == own.substr(0, bytes.size())) << "NEW.BIN is not its own first bytes";
                EXPECT_EQ(bytes.size(), 1536u);
            } else if (name == "B.BIN" || name == "C.BIN") {
                whole += bytes == own;
            }
        }
        EXPECT_EQ(whole, 2u) << run.err;
    }
}

// A FAT volume whose first KiBs are zeroed (boot record, FATs and root
// gone) is rebuilt from its folders at a width that holds the clusters they
// lie in and name: a FAT32 or FAT16 whose folders reach past cluster 4,084
// is no FAT12 (FAT12 holds at most 4,084 clusters), a FAT12 stays FAT12.
// Each file written is one of the files copied in, byte for byte.
TEST(QuillRecover, AWipedVolumeIsRebuiltAtAWidthThatHoldsTheClustersItsFoldersReach)
{
    REQUIRE("mkfs.fat", "mmd", "mcopy");
    const struct {
        const char* what;
        int bits, sectorsPerCluster, kib, bytes, wipeKib;
        const char* label;
    } cases[] = {
        {"FAT32 of 512-byte clusters", 32, 1, 40960, 44000, 1024, "r1-fat16"},
        {"FAT16 of 512-byte clusters", 16, 1, 20480, 44000, 256, "r1-fat16"},
        {"FAT12 of 2 KiB clusters", 12, 4, 6144, 30000, 64, "r1-fat12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = TmpDir() + "/wiped-width-" + std::to_string(c.bits);
        fs::remove_all(dir);
        fs::create_directories(dir + "/src");
        // Six folders of eight files each, every file of its own size.
        ASSERT_EQ(Shell("cd " + dir + " && export MTOOLS_SKIP_CHECK=1 && mkfs.fat -F " + std::to_string(c.bits) +
                        " -s " + std::to_string(c.sectorsPerCluster) + " -C v.img " + std::to_string(c.kib) +
                        " >/dev/null && for d in 1 2 3 4 5 6; do mmd -i v.img ::/D$d && for f in 1 2 3 4 5 6 7 8; "
                        "do head -c $((" +
                        std::to_string(c.bytes) +
                        " + d * 100 + f)) /dev/urandom > src/$d-$f.bin && mcopy -i v.img src/$d-$f.bin "
                        "::/D$d/F$f.BIN || exit 1; done; done && dd if=/dev/zero of=v.img bs=1K count=" +
                        std::to_string(c.wipeKib) + " conv=notrunc status=none && echo ok"),
                  "ok\n");
        const Outcome run = Quill("--scan '" + dir + "/v.img' '" + dir + "/out'");
        EXPECT_EQ(run.status, 0) << run.err;
        std::set<std::string> labels;
        for (const auto& e : fs::directory_iterator(dir + "/out")) labels.insert(e.path().filename().string());
        EXPECT_EQ(labels, std::set<std::string>{c.label}) << run.err;
        const std::vector<std::string> sources = ContentsUnder(dir + "/src");
        const std::set<std::string> own(sources.begin(), sources.end());
        const std::vector<std::string> written = ContentsUnder(dir + "/out");
        EXPECT_GE(written.size(), 32u) << run.err;
        for (const std::string& content : written) EXPECT_EQ(own.count(content), 1u) << content;
        fs::remove_all(dir);
    }
}

// A FAT32 volume of folders of files with long names, copied with mcopy -s:
// the root and each folder span several clusters and grow into clusters
// after the files written meanwhile (each 1.2 to 3.2 clusters long). Its
// first KiBs are zeroed (the boot records alone, or with the first half of
// FAT copy 0): the scan rebuilds it without a root cluster, from the
// folders it found, and reads each found folder along the chain the FAT
// left gives it, not only over its clusters that lie in a row (that lost
// the root's and each folder's later clusters with the entries crossing
// into them, and listed the rest of those folders under $ROOT names).
// Every file comes back under its own path, byte for byte. (Larger
// clusters need larger folders and volumes: bench/fat_wiped_card_bench
// reads a 4 GiB card of 4 KiB clusters.)
TEST(QuillRecover, AFoundFolderOfARebuiltVolumeIsReadAlongItsChain)
{
    REQUIRE("mkfs.fat", "mcopy", "python3");
    const struct {
        const char* what;
        int sectorsPerCluster, mib, wipeKib, folders, files;
    } cases[] = {
        {"512-byte clusters, the boot records zeroed", 1, 64, 8, 24, 20},
        {"512-byte clusters, the first half of FAT 0 zeroed too", 1, 64, 272, 24, 20},
        {"2 KiB clusters, the first half of FAT 0 zeroed too", 4, 160, 176, 36, 24},
    };
    const std::string dir = TmpDir() + "/found-folder-chains";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::string python = "import os, random\nrandom.seed(5)\nc = 512 * " +
                                   std::to_string(c.sectorsPerCluster) + "\nfor f in range(" +
                                   std::to_string(c.folders) +
                                   "):\n  d = 'src/Folder %02d' % f\n  os.makedirs(d)\n"
                                   "  for i in range(" +
                                   std::to_string(c.files) +
                                   "): open('%s/file number %03d of folder %02d.bin' % (d, i, f), 'wb')"
                                   ".write(random.randbytes(random.randrange(c + c // 5, 3 * c + c // 5)))";
        ASSERT_EQ(Shell("cd " + dir + " && python3 -c \"" + python + "\" && truncate -s " + std::to_string(c.mib) +
                        "M v.img && mkfs.fat -F 32 -s " + std::to_string(c.sectorsPerCluster) +
                        " v.img >/dev/null && MTOOLS_SKIP_CHECK=1 mcopy -s -i v.img src/* :: && dd if=/dev/zero "
                        "of=v.img bs=1K count=" +
                        std::to_string(c.wipeKib) + " conv=notrunc status=none && echo ok"),
                  "ok\n");
        std::map<std::string, std::string> planted;
        for (const auto& e : fs::recursive_directory_iterator(dir + "/src"))
            if (e.is_regular_file()) planted[e.path().lexically_relative(dir + "/src").string()] = ReadFile(e.path());
        ASSERT_EQ(planted.size(), size_t(c.folders * c.files));
        const std::string target = dir + "/out";
        const Outcome run = Quill("--scan '" + dir + "/v.img' '" + target + "'");
        EXPECT_EQ(run.status, 0) << run.err;
        // Each file by its path below the volume's and its state's folder
        // (r1-fat32/live/...).
        std::map<std::string, std::string> written;
        for (const auto& e : fs::recursive_directory_iterator(target)) {
            const fs::path rel = e.path().lexically_relative(target);
            if (!e.is_regular_file() || std::distance(rel.begin(), rel.end()) < 3) continue;
            fs::path inside;
            for (auto part = std::next(rel.begin(), 2); part != rel.end(); ++part) inside /= *part;
            written[inside.string()] = ReadFile(e.path());
        }
        size_t same = 0;
        for (const auto& [path, bytes] : planted) {
            const auto at = written.find(path);
            same += at != written.end() && at->second == bytes;
        }
        EXPECT_EQ(same, planted.size()) << run.err;
        EXPECT_EQ(written.size(), planted.size()) << run.err;
    }
    fs::remove_all(dir);
}

// A FAT volume of files in four folders, a third of them deleted, formatted
// over as another width: the old volume's folders, whose "." entries name
// clusters the new volume's geometry does not put them at (and its root,
// which a FAT16 volume cannot hold in its data area), stay with the old
// volume the scan rebuilds at its own width; none is lent to the new,
// empty one, whose geometry would read their files from other files'
// bytes. No file is written under a planted name with bytes that are not
// its own, and every live file of the old volume comes back whole.
TEST(QuillRecover, AReformattedVolumeKeepsItsOldFoldersForItself)
{
    REQUIRE("mkfs.fat", "mcopy", "mdel", "python3");
    struct Case {
        const char* before;
        const char* after;
        const char* oldVolume;  // the folder the old volume is written in
    };
    for (const Case& c : {Case{"-F 32 -s 1", "-F 16", "r1-fat32"}, Case{"-F 32 -s 1", "-F 16 -s 16", "r1-fat32"}}) {
        SCOPED_TRACE(std::string(c.before) + " formatted over with " + c.after);
        const std::string dir = TmpDir() + "/fat-reformatted";
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::string m = "MTOOLS_SKIP_CHECK=1 ";
        ASSERT_EQ(
            Shell("cd " + dir +
                  " && python3 -c \"import os\nfor d in range(4):\n  os.makedirs('t/Folder %d' % d, "
                  "exist_ok=True)\n  for i in range(30): open('t/Folder %d/f%02d.txt' % (d, i), 'w').write(('folder "
                  "%d file %d ' % (d, i)) * (50 + i * 20))\" && mkfs.fat -C " +
                  std::string(c.before) + " c.img 65536 >/dev/null && " + m +
                  "mcopy -s -i c.img t/* ::/ && for d in 0 1 2 3; do for i in $(seq -w 2 3 29); do " + m +
                  "mdel -i c.img \"::Folder $d/f$i.txt\"; done; done && mkfs.fat " + c.after +
                  " c.img >/dev/null && echo ok"),
            "ok\n");
        const std::string target = dir + "/out";
        const Outcome run = Quill("--scan '" + dir + "/c.img' '" + target + "'");
        EXPECT_EQ(run.status, 0) << run.err;
        size_t whole = 0, other = 0;
        for (const auto& e : fs::recursive_directory_iterator(target)) {
            if (!e.is_regular_file()) continue;
            const std::string source =
                dir + "/t/" + e.path().parent_path().filename().string() + "/" + e.path().filename().string();
            if (!fs::exists(source)) continue;
            const bool same = ReadFile(e.path().string()) == ReadFile(source);
            (same ? whole : other) += 1;
            EXPECT_TRUE(same) << e.path().string() << " holds other bytes";
            EXPECT_NE(e.path().string().find("/" + std::string(c.oldVolume) + "/live/"), std::string::npos)
                << e.path().string();
        }
        EXPECT_EQ(whole, 80u) << run.err;
        EXPECT_EQ(other, 0u);
    }
}

// A volume of files in four folders, a third deleted, behind a 3 MiB file
// (so that a new format's FATs land on that file, not on the folders),
// formatted over with mkfs.fat or mkfs.exfat. Rows of the same geometry
// (FAT12, FAT16, FAT32 and exFAT over themselves): the old folders lie
// exactly where the new volume's geometry puts them, but the new root names
// none of them and the new FAT holds them free, so they are an older
// volume's, rebuilt apart at the new record's width. Rows of another
// geometry: the old volume keeps its start, so the room before its data
// (its FATs) tells its width where its folders' clusters do not. In each
// row the old volume comes back as an r<N> at its own width (an exFAT
// formatted over as FAT found by its folders alone), every live file of
// it byte-equal there, no planted file's bytes in another volume (the new,
// empty p0), and no file under a planted name with other bytes.
TEST(QuillRecover, AVolumeFormattedOverIsRebuiltApartAtItsOwnWidth)
{
    REQUIRE("mkfs.fat", "mkfs.exfat", "mcopy", "mdel", "python3");
    const std::map<std::string, std::string> mkfs = {{"fat12", "mkfs.fat -F 12 -s 64"},
                                                     {"fat16", "mkfs.fat -F 16 -s 4"},
                                                     {"fat32", "mkfs.fat -F 32 -s 1"},
                                                     {"exfat", "mkfs.exfat"}};
    const std::pair<const char*, const char*> cases[] = {
        {"fat12", "fat12"}, {"fat16", "fat16"}, {"fat32", "fat32"}, {"exfat", "exfat"},
        {"fat16", "fat12"}, {"fat16", "fat32"}, {"fat32", "exfat"}, {"exfat", "fat32"},
    };
    for (const auto& [before, after] : cases) {
        SCOPED_TRACE(std::string(before) + " formatted over as " + after);
        const std::string dir = TmpDir() + "/formatted-over";
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::string fill =
            std::string(before) == "exfat"
                ? "python3 -c \"import subprocess\nsubprocess.check_call(['python3', '" QM_SOURCE_DIR
                  "/testdata/fat/exfat_put.py', 'c.img', 't'] + ['Folder %d/f%02d.txt' % (d, i) for d in "
                  "range(4) for i in range(2, 30, 3)])\""
                : "mcopy -i c.img t/0fill.bin ::/ && mcopy -s -i c.img t/Folder* ::/ && for d in 0 1 2 3; do for "
                  "i in 02 05 08 11 14 17 20 23 26 29; do mdel -i c.img \"::Folder $d/f$i.txt\" || exit 1; done; "
                  "done";
        ASSERT_EQ(Shell("cd " + dir +
                        " && export MTOOLS_SKIP_CHECK=1 && mkdir t && head -c 3145728 /dev/urandom >t/0fill.bin && "
                        "python3 -c \"import os\nfor d in range(4):\n  os.makedirs('t/Folder %d' % d, "
                        "exist_ok=True)\n  for i in range(30): open('t/Folder %d/f%02d.txt' % (d, i), "
                        "'w').write(('folder %d file %d ' % (d, i)) * (50 + i * 20))\" && truncate -s 64M c.img && " +
                        mkfs.at(before) + " c.img >/dev/null && " + fill + " && " + mkfs.at(after) +
                        " c.img >/dev/null && echo ok"),
                  "ok\n");
        const std::string target = dir + "/out";
        const Outcome run = Quill("--scan '" + dir + "/c.img' '" + target + "'");
        EXPECT_EQ(run.status, 0) << run.err;
        std::map<std::string, std::string> planted;  // content: "folder/name"
        for (const auto& e : fs::recursive_directory_iterator(dir + "/t"))
            if (e.is_regular_file() && e.path().filename() != "0fill.bin")
                planted[ReadFile(e.path().string())] =
                    e.path().parent_path().filename().string() + "/" + e.path().filename().string();
        std::set<std::string> whole;
        size_t elsewhere = 0, other = 0;
        for (const auto& e : fs::recursive_directory_iterator(target)) {
            if (!e.is_regular_file()) continue;
            const std::string path = e.path().string(), bytes = ReadFile(path);
            // The volume folder: the old volume is r<N>-<its kind>.
            const std::string rest = path.substr(target.size() + 1);
            const std::string volume = rest.substr(0, rest.find('/'));
            const bool old = volume[0] == 'r' && volume.size() > std::strlen(before) + 1 &&
                             volume.compare(volume.size() - std::strlen(before) - 1, std::string::npos,
                                            "-" + std::string(before)) == 0;
            const auto owner = planted.find(bytes);
            if (owner != planted.end()) {
                if (!old) {
                    ++elsewhere;
                    ADD_FAILURE() << path << " holds " << owner->second << " outside the old volume";
                } else if (rest.compare(volume.size(), 6, "/live/") == 0) {
                    whole.insert(owner->second);
                }
            }
            const std::string name = e.path().filename().string();
            if (name.size() == 7 && name[0] == 'f' && owner == planted.end()) ++other;
        }
        EXPECT_EQ(whole.size(), 80u) << run.err;
        EXPECT_EQ(elsewhere, 0u);
        EXPECT_EQ(other, 0u) << "files under a planted name with other bytes";
        fs::remove_all(dir);
    }
}
