// The narrow twins of the OS file-system layer against their UTF-16 forms:
// the same files, the same answers, and the texts they hand back in the ANSI
// code page with '?' for what the page lacks.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/io/abs_file.h"
#include "engine/io/abs_find_file.h"
#include "engine/io/abs_fs.h"
#include "engine/io/abs_volume.h"
#include "engine/io/abs_volume_enum.h"
#include "platform/win32/code_pages.h"
#include "platform/win32/tests/file_api_test_support.h"
#include "platform/win32/win_errors.h"

namespace {

using file_test::FakeSystem;
using file_test::TempFolder;
using file_test::U8;
using file_test::W;
using file_test::WriteText;

// The modification time every entry of a fresh case folder is given, so that
// two folders filled a moment apart list the same.
constexpr time_t kFilledTime = 1500000000;  // 2017-07-14 UTC
// The time the "times" case sets, in Unix seconds.
constexpr time_t kSetTime = 1000000000;  // 2001-09-09 UTC

// An entry's modification time as a listing shows it: one of the two times
// the test gives, or "now" for one the clock gave (an entry the operation
// made or changed), so the listing never depends on when it was taken.
std::string MTimeText(const struct stat& st)
{
    const time_t seconds = st.st_mtim.tv_sec;
    return seconds == kFilledTime || seconds == kSetTime ? std::to_string(seconds) : "now";
}

// What a folder holds, as the kernel sees it: "name mode size mtime" per
// entry, sorted, one folder level down.
std::string Listing(const std::string& dir)
{
    std::vector<std::string> lines;
    if (DIR* stream = opendir(dir.c_str())) {
        while (dirent* entry = readdir(stream)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            struct stat st;
            if (lstat((dir + "/" + name).c_str(), &st) != 0) continue;
            std::string line = name + " " + std::to_string(st.st_mode & 07777) + " " +
                               std::to_string(S_ISDIR(st.st_mode) ? 0 : st.st_size) + " " + MTimeText(st);
            if (S_ISDIR(st.st_mode)) line += " [" + Listing(dir + "/" + name) + "]";
            lines.push_back(line);
        }
        closedir(stream);
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines) out += line + ";";
    return out;
}

std::string Entry(uint32_t result, const AbsDirEntry& entry)
{
    return std::to_string(result) + " attr " + std::to_string(entry.attributes) + " size " + std::to_string(entry.size);
}

// One operation in both widths. Each runs on a fresh folder holding the file
// NAME ("12345"), the folder NAME.d (with a file "inner") and the empty
// folder NAME.e; `dir` is the folder (ASCII), `name`
// the entry's name in the width of the call. Each answers what the
// operation answered, as text.
struct TwinCase {
    const char* operation;
    std::function<std::string(const std::string& dir, const std::u16string& name)> wide;
    std::function<std::string(const std::string& dir, const std::string& name)> narrow;
};

constexpr uint64_t kFileTime = (static_cast<uint64_t>(kSetTime) + 11644473600ull) * 10000000ull;
const uint32_t kReadOnly = 0x80;

// The path of an entry of the folder in either width.
std::u16string In(const std::string& dir, const std::u16string& name) { return W(dir) + u"/" + name; }
std::string In(const std::string& dir, const std::string& name) { return dir + "/" + name; }

template <typename Text>
std::string ReadWith(const Text& path)
{
    CAbsFile file(path.c_str(), kAbsOpenRead);
    char data[16] = {};
    const uint32_t got = file.IsOpen() ? file.Read(data, sizeof(data)) : 0;
    return std::to_string(file.GetError()) + " " + std::string(data, got);
}

template <typename Text>
std::string CreateWith(const Text& path)
{
    CAbsFile file(path.c_str(), kAbsOpenWrite | kAbsOpenCreate);
    const uint32_t put = file.IsOpen() ? file.Write("new", 3) : 0;
    return std::to_string(file.IsOpen()) + " " + std::to_string(put);
}

template <typename Text, typename Search>
std::string SearchWith(const Text& dir)
{
    Search search;
    std::string result = std::to_string(search.Open(dir.c_str(), 256, false)) + ":";
    typename Text::value_type name[kAbsFindNameUnits];
    AbsDirEntry entry{};
    std::vector<std::string> seen;
    while (search.Next(name, kAbsFindNameUnits, &entry, 256))
        seen.push_back(std::to_string(entry.attributes) + "/" + std::to_string(entry.size));
    std::sort(seen.begin(), seen.end());
    for (const std::string& s : seen) result += " " + s;
    return result;
}

const std::vector<TwinCase>& Cases()
{
    static const std::vector<TwinCase> cases = {
        {"file info",
         [](const std::string& d, const std::u16string& n) {
             AbsDirEntry e{};
             return Entry(AbsGetFileInfo(In(d, n).c_str(), &e, 256), e);
         },
         [](const std::string& d, const std::string& n) {
             AbsDirEntry e{};
             return Entry(AbsGetFileInfoA(In(d, n).c_str(), &e, 256), e);
         }},
        {"open and read", [](const std::string& d, const std::u16string& n) { return ReadWith(In(d, n)); },
         [](const std::string& d, const std::string& n) { return ReadWith(In(d, n)); }},
        {"create", [](const std::string& d, const std::u16string& n) { return CreateWith(In(d, n + u".new")); },
         [](const std::string& d, const std::string& n) { return CreateWith(In(d, n + ".new")); }},
        {"delete",
         [](const std::string& d, const std::u16string& n) {
             return std::to_string(AbsDeleteFile(In(d, n).c_str(), 256));
         },
         [](const std::string& d, const std::string& n) {
             return std::to_string(AbsDeleteFileA(In(d, n).c_str(), 256));
         }},
        {"move",
         [](const std::string& d, const std::u16string& n) {
             return std::to_string(AbsMoveFile(In(d, n).c_str(), In(d, n + u".d/" + n).c_str(), 256, 256));
         },
         [](const std::string& d, const std::string& n) {
             return std::to_string(AbsMoveFileA(In(d, n).c_str(), In(d, n + ".d/" + n).c_str(), 256, 256));
         }},
        {"create folder",
         [](const std::string& d, const std::u16string& n) {
             return std::to_string(AbsCreateDirectory(In(d, n + u".sub").c_str(), &kReadOnly, 256));
         },
         [](const std::string& d, const std::string& n) {
             return std::to_string(AbsCreateDirectoryA(In(d, n + ".sub").c_str(), &kReadOnly, 256));
         }},
        {"remove folder",
         [](const std::string& d, const std::u16string& n) {
             return std::to_string(AbsRemoveDirectory(In(d, n + u".e").c_str(), 256));
         },
         [](const std::string& d, const std::string& n) {
             return std::to_string(AbsRemoveDirectoryA(In(d, n + ".e").c_str(), 256));
         }},
        {"attributes",
         [](const std::string& d, const std::u16string& n) {
             return std::to_string(AbsSetAttributes(In(d, n).c_str(), kReadOnly));
         },
         [](const std::string& d, const std::string& n) {
             return std::to_string(AbsSetAttributesA(In(d, n).c_str(), kReadOnly));
         }},
        {"times",
         [](const std::string& d, const std::u16string& n) {
             return std::to_string(AbsSetFileTimes(In(d, n).c_str(), nullptr, &kFileTime, &kFileTime));
         },
         [](const std::string& d, const std::string& n) {
             return std::to_string(AbsSetFileTimesA(In(d, n).c_str(), nullptr, &kFileTime, &kFileTime));
         }},
        {"search",
         [](const std::string& d, const std::u16string& n) {
             return SearchWith<std::u16string, CAbsFindFile>(In(d, n + u".d"));
         },
         [](const std::string& d, const std::string& n) {
             return SearchWith<std::string, CAbsFindFileA>(In(d, n + ".d"));
         }},
        {"current folder",
         [](const std::string& d, const std::u16string& n) {
             char16_t back[1024] = {};
             const uint32_t set = AbsSetCurrentDirectory(In(d, n + u".d").c_str(), 256);
             const uint32_t got = AbsGetCurrentDirectory(back, 1024, 256);
             return std::to_string(set) + " " + std::to_string(got) + " " +
                    std::to_string(std::u16string(back) == In(d, n + u".d"));
         },
         [](const std::string& d, const std::string& n) {
             char back[1024] = {};
             const uint32_t set = AbsSetCurrentDirectoryA(In(d, n + ".d").c_str(), 256);
             const uint32_t got = AbsGetCurrentDirectoryA(back, 1024, 256);
             return std::to_string(set) + " " + std::to_string(got) + " " +
                    std::to_string(std::string(back) == In(d, n + ".d"));
         }},
    };
    return cases;
}

class NarrowTwins : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(getcwd(m_cwd, sizeof(m_cwd)), nullptr); }
    void TearDown() override
    {
        EXPECT_EQ(chdir(m_cwd), 0);
        SetProcessCodePages(1252, 437);
    }

    // A fresh folder with the file and the folder of the case, both named
    // by the name as it is on disk (UTF-8), every entry dated kFilledTime.
    static void Fill(const TempFolder& dir, const std::string& diskName)
    {
        WriteText(dir / diskName, "12345");
        mkdir((dir / (diskName + ".d")).c_str(), 0755);
        WriteText(dir / (diskName + ".d/inner"), "123");
        mkdir((dir / (diskName + ".e")).c_str(), 0755);
        const timespec filled[2] = {{kFilledTime, 0}, {kFilledTime, 0}};
        for (const std::string& entry : {diskName + ".d/inner", diskName, diskName + ".d", diskName + ".e"})
            ASSERT_EQ(utimensat(AT_FDCWD, (dir / entry).c_str(), filled, AT_SYMLINK_NOFOLLOW), 0) << entry;
    }

private:
    char m_cwd[4096] = {};
};

TEST_F(NarrowTwins, SameFilesAndAnswersAsTheUtf16Forms)
{
    struct Name {
        UINT ansiCodePage;
        const char* ansi;      // the name in that ANSI code page
        const char* diskName;  // the same name in UTF-8, as the files are named
    };
    const Name names[] = {
        {1252, "caf\xE9", "caf\xC3\xA9"},
        {1252, "\x80uro \x9Cuvre", "\xE2\x82\xACuro \xC5\x93uvre"},
        // A byte the page leaves undefined is the C1 control of its value.
        {1252, "x\x81y", "x\xC2\x81y"},
        // The process's ANSI page decides: 0xE9 is a Cyrillic letter in 1251.
        {1251, "caf\xE9", "caf\xD0\xB9"},
    };
    for (const Name& name : names) {
        ASSERT_TRUE(SetProcessCodePages(name.ansiCodePage, 437));
        const std::u16string wideName = W(name.diskName);
        for (const TwinCase& c : Cases()) {
            TempFolder wideDir;
            TempFolder narrowDir;
            Fill(wideDir, name.diskName);
            Fill(narrowDir, name.diskName);
            const std::string before = Listing(wideDir.path());
            const std::string wideAnswer = c.wide(wideDir.path(), wideName);
            const std::string narrowAnswer = c.narrow(narrowDir.path(), name.ansi);
            EXPECT_EQ(narrowAnswer, wideAnswer) << c.operation << " on " << name.diskName;
            EXPECT_EQ(Listing(narrowDir.path()), Listing(wideDir.path())) << c.operation << " on " << name.diskName;
            // Every operation but the queries changes the folder, so a narrow
            // twin that missed the file would show.
            const bool query = std::string(c.operation) == "file info" || std::string(c.operation) == "open and read" ||
                               std::string(c.operation) == "search" || std::string(c.operation) == "current folder";
            EXPECT_EQ(Listing(wideDir.path()) == before, query) << c.operation << " on " << name.diskName;
        }
    }
}

TEST_F(NarrowTwins, AnsweredTextsUseTheAnsiCodePageWithQuestionMarks)
{
    struct Case {
        UINT ansiCodePage;
        const char* diskName;  // UTF-8
        const char* answered;  // what the narrow twins answer for it
    };
    const Case cases[] = {
        {1252, "caf\xC3\xA9", "caf\xE9"},
        {1252, "\xE2\x82\xAC", "\x80"},
        // Characters the page lacks come back as '?', one per character.
        {1252, "\xE6\x97\xA5\xE6\x9C\xAC.txt", "??.txt"},
        {1252,
         "\xD0\x96"
         "ar",
         "?ar"},
        {1251,
         "\xD0\x96"
         "ar",
         "\xC6"
         "ar"},
        {1251, "caf\xC3\xA9", "caf?"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(SetProcessCodePages(c.ansiCodePage, 437));
        TempFolder dir;
        ASSERT_EQ(mkdir((dir / c.diskName).c_str(), 0755), 0);

        // Directory search ("." and ".." left aside).
        CAbsFindFileA search;
        ASSERT_TRUE(search.Open(dir.path().c_str(), 256, false)) << c.diskName;
        char name[kAbsFindNameBytes];
        std::vector<std::string> names;
        while (search.Next(name, sizeof(name), nullptr, 256)) {
            if (std::string(name) != "." && std::string(name) != "..") names.push_back(name);
        }
        EXPECT_EQ(names, std::vector<std::string>{c.answered});
        // A buffer that is too small cuts the name, as the UTF-16 search does.
        ASSERT_TRUE(search.Open(dir.path().c_str(), 256, false));
        names.clear();
        while (search.Next(name, 2, nullptr, 256)) names.push_back(name);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{".", ".", std::string(c.answered, 1)}));

        // The current folder: the whole text, or 122 when it does not fit.
        ASSERT_EQ(chdir((dir / c.diskName).c_str()), 0);
        char current[1024];
        EXPECT_EQ(AbsGetCurrentDirectoryA(current, sizeof(current), 256), 0u);
        EXPECT_EQ(std::string(current), dir.path() + "/" + c.answered);
        const uint32_t exact = static_cast<uint32_t>(dir.path().size() + 1 + std::string(c.answered).size());
        EXPECT_EQ(AbsGetCurrentDirectoryA(current, exact, 256), ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(AbsGetCurrentDirectoryA(current, exact + 1, 256), 0u);
    }
}

TEST(NarrowTwinVolumes, RootFolderAndVolumeNameInTheAnsiCodePage)
{
    FakeSystem system;
    const std::string stick = system.Work("caf\xC3\xA9");
    system.AddDevice("sdb1", "ABCD-1234", "STICK", "sdb", true, false);
    system.SetMountInfo({{stick, "vfat", "/dev/sdb1"}});

    auto wide = std::make_unique<AbsVolumeInfo>(AbsVolumeInfo{});
    auto narrow = std::make_unique<AbsVolumeInfoA>(AbsVolumeInfoA{});
    narrow->fsKind = 99;  // not wanted, so left as the caller had it
    const uint32_t wanted = 0x800 | 0x74 | 0x1000 | 0x2000;
    const uint32_t wideValid = AbsGetVolumeInfo(W(stick + "/dir").c_str(), wanted, wide.get(), 256);
    ASSERT_EQ(wideValid & (0x800 | 0x1000), 0x800u | 0x1000);
    EXPECT_EQ(AbsGetVolumeInfoA((system.Work("caf\xE9") + "/dir").c_str(), wanted, narrow.get(), 256), wideValid);
    EXPECT_EQ(std::string(narrow->rootFolder), system.Work("caf\xE9"));
    EXPECT_EQ(W(narrow->volumeName), std::u16string(wide->volumeName));
    EXPECT_EQ(narrow->removable, wide->removable);
    EXPECT_EQ(narrow->totalBytes, wide->totalBytes);
    EXPECT_EQ(narrow->fsKind, 99);

    // A mount point 1252 cannot spell comes back with '?' from the
    // enumeration's narrow twin.
    const std::string far = system.Work("\xE6\x97\xA5");
    system.SetMountInfo({{far, "vfat", "/dev/sdb1"}});
    CAbsVolumeEnum volumes;
    auto entry = std::make_unique<AbsVolumeInfoA>(AbsVolumeInfoA{});
    ASSERT_NE(volumes.NextA(entry.get(), 256), 0u);
    EXPECT_EQ(std::string(entry->rootFolder), system.Work("?"));
    EXPECT_EQ(volumes.NextA(entry.get(), 256), 0u);
}

}  // namespace
