// quillrecover end to end, on images made by real tools, against The
// Sleuth Kit: recovered live files (names, sizes, bytes, named streams,
// hard links) and deleted files equal what fls and icat give, the source
// never changes, hostile names stay under the target, damaged volumes come
// back after a scan, and bad input ends with status 2 and one line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/scan/tests/tool_support.h"

namespace fs = std::filesystem;

namespace {

std::string Shell(const std::string& command) { return scan_tests::RunTool(command); }

std::string TmpDir()
{
    const char* tmp = std::getenv("TEST_TMPDIR");
    return tmp != nullptr ? tmp : "/tmp";
}

// Runs a script once for all processes of the binary (they share
// TEST_TMPDIR); "" when it failed.
std::string Prepared(const std::string& name, const std::string& script)
{
    const std::string d = TmpDir() + "/" + name;
    const std::string cmd = "mkdir -p " + d + " && flock " + d + ".lock sh -c '[ -f " + d + "/.done ] || (" + script +
                            " " + d + " && touch " + d + "/.done)' >/dev/null 2>&1 && echo ok";
    return Shell(cmd).find("ok") != std::string::npos ? d : std::string();
}

std::string FatFixtures() { return Prepared("fat-fixtures", "bash " QM_SOURCE_DIR "/testdata/fat/make_fat_fixtures.sh"); }
std::string RecoverImages()
{
    return Prepared("recover-images", "bash " QM_SOURCE_DIR "/testdata/recover/make_recover_images.sh");
}

std::string Sha(const std::string& path) { return Shell("sha256sum < '" + path + "' | cut -c1-64"); }
std::string ShaOfText(const std::string& bytes)
{
    const std::string file = TmpDir() + "/sha-input-" + std::to_string(getpid());
    std::ofstream(file, std::ios::binary) << bytes;
    return Sha(file);
}

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

Outcome Quill(const std::string& arguments)
{
    const std::string err = TmpDir() + "/quill-err-" + std::to_string(getpid());
    FILE* pipe = popen(("LC_ALL=C.UTF-8 TZ=UTC " QM_QUILLRECOVER " " + arguments + " 2>" + err).c_str(), "r");
    Outcome r{-1, "", ""};
    if (pipe == nullptr)
        return r;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(err);
    r.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return r;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
    std::istringstream in(Shell("fls " + args + " " + image + " 2>/dev/null"));
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(":\t");
        if (colon == std::string::npos || line.size() < 6)
            continue;
        Tsk t;
        t.kind = line.substr(0, 3);
        t.deleted = line.compare(3, 3, " * ") == 0;
        const size_t start = t.deleted ? 6 : 4;
        t.address = line.substr(start, colon - start);
        t.path = line.substr(colon + 2);
        out.push_back(t);
    }
    return out;
}

#define REQUIRE(...)                                                                                   \
    for (const char* qm_tool : {__VA_ARGS__})                                                          \
        if (!scan_tests::HaveTool(qm_tool)) {                                                          \
            if (scan_tests::UnderCi())                                                                 \
                FAIL() << qm_tool << " is missing (install it: scripts/packages.txt)";                 \
            GTEST_SKIP() << qm_tool << " is not installed";                                            \
        }

#define REQUIRE_ROOT()                                                                                 \
    if (geteuid() != 0) {                                                                              \
        if (scan_tests::UnderCi())                                                                     \
            FAIL() << "the NTFS fixtures are made through ntfs-3g, which needs root";                  \
        GTEST_SKIP() << "making the NTFS fixtures needs root (ntfs-3g)";                               \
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
    for (const Tsk& t : Fls(image, "-r -p")) {
        if (t.kind != "r/r" || t.deleted || t.path.rfind("$", 0) == 0 || t.path.find("(Volume Label Entry)") != std::string::npos)
            continue;
        std::string path = t.path;
        const size_t colon = ntfs ? path.find(':') : std::string::npos;
        if (colon != std::string::npos) {
            path = path.substr(0, colon) + ".$data." + path.substr(colon + 1);
            ++streams;
        }
        const std::string file = target + "/" + volume + "/live/" + path;
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(Sha(file), ShaOfText(Shell("icat " + image + " " + t.address))) << t.path;
        ++live;
    }
    for (const Tsk& t : Fls(image, "-r -p -d")) {
        if (t.kind.substr(1) != "/r" || t.path.rfind("$", 0) == 0)
            continue;
        const std::string file = target + "/" + volume + "/deleted/" + t.path;
        const std::string bytes = Shell("icat -r " + image + " " + t.address);
        if (!fs::exists(file)) {
            ADD_FAILURE() << "deleted file not recovered: " << t.path;
            continue;
        }
        if (bytes.size() < fs::file_size(file))
            continue;  // overwritten: icat gives only what is left of it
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
    REQUIRE("mkfs.fat", "mcopy", "mdel", "fls", "icat", "python3");
    const std::string dir = FatFixtures();
    ASSERT_FALSE(dir.empty());
    const std::string name = GetParam();
    CheckAgainstTsk(dir + "/" + name + ".img", "p0-" + name, false);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FatImages, ::testing::Values("fat12", "fat16", "fat32"));

class NtfsImages : public ::testing::TestWithParam<const char*> {};

TEST_P(NtfsImages, RecoveredFilesStreamsAndLinksMatchFlsAndIcat)
{
    REQUIRE("fls", "icat");
    const std::string image = TmpDir() + "/" + GetParam() + ".img";
    ASSERT_EQ(Shell("zcat " QM_SOURCE_DIR "/testdata/ntfs/" + std::string(GetParam()) + ".img.gz > " + image +
                    " && echo ok"),
              "ok\n");
    CheckAgainstTsk(image, "p0-ntfs", true);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, NtfsImages, ::testing::Values("ntfs-512", "ntfs-4096", "ntfs-65536"));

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
        if (at == std::string::npos)
            continue;
        const std::string rest = line.substr(at + volume.size() + 2);
        const size_t slash = rest.find('/');
        const std::string path = rest.substr(slash + 1);
        if (path.rfind(folder, 0) == 0)
            out.insert(kind + " " + size + " " + path);
    }
    return out;
}

// A copy of the NTFS image without its boot sector and the first MiB of
// its $MFT.
bool WipeNtfsStart(const std::string& intact, const std::string& wiped)
{
    fs::copy_file(intact, wiped, fs::copy_options::overwrite_existing);
    return Shell("python3 -c \"import struct;f=open('" + wiped +
                 "','r+b');d=f.read(512);c=struct.unpack_from('<H',d,11)[0]*d[13];m=struct.unpack_from('<Q',d,48)[0]*c;"
                 "f.seek(0);f.write(bytes(512));f.seek(m);f.write(bytes(1<<20));print('ok')\"") == "ok\n";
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
    ASSERT_EQ(Shell("python3 -c \"import struct;f=open('" + image +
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
        const size_t at = line.find(" r1-fat32/");
        if (at == std::string::npos)
            continue;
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
        if (e.is_regular_file())
            names.insert(e.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"_..", ".._x", "a_b", "c_d", "e_f"}));
}

TEST(QuillRecover, AScanIsKeptAndReused)
{
    REQUIRE("mkfs.fat", "mcopy", "mdel", "python3");
    const std::string dir = FatFixtures();
    ASSERT_FALSE(dir.empty());
    const std::string image = dir + "/fat32.img";
    const std::string scn = TmpDir() + "/fat32.scn";
    fs::remove(scn);
    const Outcome first = Quill("--scan --save-scn '" + scn + "' --list '" + image + "' " + TmpDir() + "/unused");
    EXPECT_EQ(first.status, 0) << first.err;
    ASSERT_TRUE(fs::exists(scn));
    const Outcome again = Quill("--load-scn '" + scn + "' --list '" + image + "' " + TmpDir() + "/unused");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, first.out);
    EXPECT_NE(first.out.find(" r1-fat32/live/"), std::string::npos) << "the recognised partition is listed";
}

TEST(QuillRecover, AnInterruptEndsWithStatusThree)
{
    const std::string image = TmpDir() + "/zeros.img";
    ASSERT_EQ(Shell("truncate -s 2G " + image + " && echo ok"), "ok\n");
    const std::string command = "LC_ALL=C.UTF-8 " QM_QUILLRECOVER " --scan --list " + image + " " + TmpDir() +
                                "/unused 2>/dev/null & pid=$!; sleep 1; kill -INT $pid; wait $pid; echo $?";
    EXPECT_EQ(Shell(command), "3\n");
}

TEST(QuillRecover, BadInputEndsWithStatusTwoAndOneLine)
{
    const std::string garbage = TmpDir() + "/garbage.scn";
    std::ofstream(garbage) << "not a scan information file";
    const std::string file = TmpDir() + "/plain-file";
    std::ofstream(file) << std::string(4096, 'x');
    struct Case {
        std::string arguments;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"", "SOURCE and TARGET are required"},
        {"--bogus a b", "unknown option --bogus"},
        {"--fs hfs a b", "unknown --fs value hfs"},
        {"--save-scn x --load-scn y a b", "exclude each other"},
        {"/nonexistent/image " + TmpDir() + "/t", "cannot open SOURCE"},
        {file + " " + file, "TARGET is not a writable folder"},
        {"--load-scn " + garbage + " " + file + " " + TmpDir() + "/t2", "bad scan information file"},
    };
    for (const Case& c : cases) {
        const Outcome run = Quill(c.arguments);
        EXPECT_EQ(run.status, 2) << c.arguments;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << ": " << run.err;
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')).rfind("quillrecover: ", 0), 0u) << run.err;
    }
}

}  // namespace
