#include "platform/win32/file_mapping_api.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/handle.h"
#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

extern char** environ;

namespace {

constexpr const char* kChildVariable = "QM_MAPPING_TEST_CHILD";

// A name no other test run uses at the same time.
std::string UniqueName(const char* what) { return std::string("qm-test-") + what + "-" + std::to_string(getpid()); }

bool FileExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

int RunChild(const std::string& name)
{
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return -1;
    exe[n] = 0;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(kChildVariable) + "=" + name);
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=FileMappingChildProcess.Run";
    char* argv[] = {exe, filter.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, exe, nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FileMapping, TwoHandlesOfOneNameShareTheirMemory)
{
    const std::string name = UniqueName("share");
    HANDLE first = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE second = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100, name.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    HANDLE third = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
    ASSERT_NE(third, nullptr);

    auto* a = static_cast<char*>(MapViewOfFile(first, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    // The second handle maps the existing mapping whole: its own size, not the one asked for.
    auto* b = static_cast<char*>(MapViewOfFile(second, FILE_MAP_WRITE, 0, 0, 4096));
    auto* c = static_cast<const char*>(MapViewOfFile(third, FILE_MAP_READ, 0, 0, 0));
    ASSERT_TRUE(a && b && c);
    std::strcpy(a, "written through the first");
    EXPECT_STREQ(b, "written through the first");
    b[4000] = 'z';
    EXPECT_EQ(c[4000], 'z');

    EXPECT_TRUE(UnmapViewOfFile(a));
    EXPECT_TRUE(UnmapViewOfFile(b));
    EXPECT_TRUE(UnmapViewOfFile(c));
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_TRUE(CloseHandle(third));
}

TEST(FileMapping, CreatorRemovesTheNameWithItsLastHandleOrView)
{
    const std::string name = UniqueName("unlink");
    const std::string path = SharedMemoryPathForName(name.c_str());
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 65536, name.c_str());
    ASSERT_NE(mapping, nullptr);
    EXPECT_TRUE(FileExists(path));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(CloseHandle(mapping));
    // The view keeps the mapping, and with it the name.
    EXPECT_TRUE(FileExists(path));
    HANDLE again = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
    EXPECT_NE(again, nullptr);
    CloseHandle(again);
    ASSERT_TRUE(UnmapViewOfFile(view));
    EXPECT_FALSE(FileExists(path));
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(FileMapping, AnotherProcessSeesTheSameMemory)
{
    const std::string name = UniqueName("process");
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str());
    ASSERT_NE(mapping, nullptr);
    auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    std::strcpy(view, "parent");
    ASSERT_EQ(RunChild(name), 0);
    EXPECT_STREQ(view + 64, "child");
    UnmapViewOfFile(view);
    CloseHandle(mapping);
}

TEST(FileMappingChildProcess, Run)
{
    const char* name = std::getenv(kChildVariable);
    if (!name) GTEST_SKIP() << "runs only as a child of the mapping tests";
    HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
    ASSERT_NE(mapping, nullptr);
    auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    EXPECT_STREQ(view, "parent");
    std::strcpy(view + 64, "child");
    UnmapViewOfFile(view);
    CloseHandle(mapping);
}

TEST(FileMapping, NamesBecomeOneSharedMemoryComponent)
{
    struct Case {
        const char* name;
        const char* path;
    };
    const Case cases[] = {
        {"plain.name_1-2", "/dev/shm/Vellmarch.plain.name_1-2"},
        {"a/b\\c", "/dev/shm/Vellmarch.a%2Fb%5Cc"},
        {"Local\\Same", "/dev/shm/Vellmarch.Same"},
        {"Global\\Other", "/dev/shm/Vellmarch.Global%5COther"},
        {"..", "/dev/shm/Vellmarch..."},
        {"50% off", "/dev/shm/Vellmarch.50%25%20off"},
        {"caf\xE9", "/dev/shm/Vellmarch.caf\xC3\xA9"},
    };
    for (const Case& c : cases) EXPECT_EQ(SharedMemoryPathForName(c.name), c.path) << c.name;
    EXPECT_EQ(SharedMemoryPathForName(std::string(300, 'n').c_str()), "");
    HANDLE tooLong =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 10, std::string(300, 'n').c_str());
    EXPECT_EQ(tooLong, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST(FileMapping, UnnamedMappingsArePrivate)
{
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8192, nullptr);
    ASSERT_NE(mapping, nullptr);
    auto* a = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    auto* b = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 8192));
    ASSERT_TRUE(a && b);
    a[8191] = 'q';
    EXPECT_EQ(b[8191], 'q');
    // A copy-on-write view changes only itself.
    auto* copy = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_COPY, 0, 0, 0));
    ASSERT_NE(copy, nullptr);
    copy[0] = 'c';
    EXPECT_NE(a[0], 'c');
    UnmapViewOfFile(copy);
    UnmapViewOfFile(b);
    UnmapViewOfFile(a);
    CloseHandle(mapping);
}

TEST(FileMapping, RequestsOutsideTheRulesAreRefused)
{
    struct Case {
        const char* label;
        HANDLE file;
        DWORD protect;
        DWORD size;
        DWORD error;
    };
    const Case creates[] = {
        {"size 0", INVALID_HANDLE_VALUE, PAGE_READWRITE, 0, ERROR_INVALID_PARAMETER},
        {"unknown protection", INVALID_HANDLE_VALUE, 0x40, 10, ERROR_INVALID_PARAMETER},
        {"file handle", reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x1234)), PAGE_READWRITE, 10,
         ERROR_INVALID_HANDLE},
    };
    for (const Case& c : creates) {
        EXPECT_EQ(CreateFileMappingA(c.file, nullptr, c.protect, 0, c.size, nullptr), nullptr) << c.label;
        EXPECT_EQ(GetLastError(), c.error) << c.label;
    }

    const std::string name = UniqueName("rules");
    HANDLE mapping =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_COMMIT, 0, 0x20000, name.c_str());
    ASSERT_NE(mapping, nullptr);
    struct ViewCase {
        const char* label;
        DWORD offset;
        SIZE_T bytes;
        DWORD error;
    };
    const ViewCase views[] = {
        {"offset off the granularity", 4096, 0, ERROR_MAPPED_ALIGNMENT},
        {"beyond the end", 0x10000, 0x10001, ERROR_ACCESS_DENIED},
        {"offset at the end", 0x20000, 0, ERROR_ACCESS_DENIED},
    };
    for (const ViewCase& v : views) {
        EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, v.offset, v.bytes), nullptr) << v.label;
        EXPECT_EQ(GetLastError(), v.error) << v.label;
    }
    void* second = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0x10000, 0);
    EXPECT_NE(second, nullptr);
    UnmapViewOfFile(second);

    HANDLE readOnly = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
    ASSERT_NE(readOnly, nullptr);
    EXPECT_EQ(MapViewOfFile(readOnly, FILE_MAP_WRITE, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(readOnly);
    CloseHandle(mapping);

    HANDLE readOnlyMapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 4096, nullptr);
    ASSERT_NE(readOnlyMapping, nullptr);
    EXPECT_EQ(MapViewOfFile(readOnlyMapping, FILE_MAP_ALL_ACCESS, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(readOnlyMapping);

    int local = 0;
    EXPECT_FALSE(UnmapViewOfFile(&local));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
    EXPECT_EQ(MapViewOfFile(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x4321)), FILE_MAP_READ, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
