#include "platform/win32/registry_api.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/code_pages.h"
#include "platform/win32/version_api.h"
#include "platform/win32/win_errors.h"
#include "testsupport/scratch_dir.h"

extern char** environ;

namespace {

constexpr const char* kChildVariable = "QM_REGISTRY_TEST_CHILD";
constexpr int kValuesPerWriter = 40;

std::string MakeTempDir() { return testsupport::MakeScratchFolder("qm-registry"); }

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Runs this test binary again as a child that performs one action (see
// RegistryChildProcess below) and answers its exit status.
pid_t StartChild(const std::string& action)
{
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return -1;
    exe[n] = 0;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, kChildVariable, std::strlen(kChildVariable)) != 0) env.emplace_back(*e);
    }
    env.push_back(std::string(kChildVariable) + "=" + action);
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=RegistryChildProcess.Run";
    char* argv[] = {exe, filter.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, exe, nullptr, nullptr, argv, envp.data()) != 0) return -1;
    return pid;
}

int WaitChild(pid_t pid)
{
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> Utf16Bytes(const std::u16string& text)
{
    std::vector<uint8_t> bytes;
    for (char16_t u : text) {
        bytes.push_back(static_cast<uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

HKEY CreateKey(HKEY root, const char16_t* path, REGSAM access = KEY_ALL_ACCESS, DWORD* disposition = nullptr)
{
    HKEY key = nullptr;
    const LONG r = RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key, disposition);
    EXPECT_EQ(r, ERROR_SUCCESS);
    return key;
}

struct ReadBack {
    LONG result = -1;
    DWORD type = 0;
    std::vector<uint8_t> data;
};

ReadBack QueryW(HKEY key, const char16_t* name)
{
    ReadBack r;
    DWORD size = 0;
    r.result = RegQueryValueExW(key, name, nullptr, &r.type, nullptr, &size);
    if (r.result != ERROR_SUCCESS) return r;
    r.data.resize(size);
    r.result = RegQueryValueExW(key, name, nullptr, &r.type, r.data.data(), &size);
    r.data.resize(size);
    return r;
}

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = MakeTempDir();
        ASSERT_FALSE(m_root.empty());
        m_user = m_root + "/user";
        m_machine = m_root + "/machine";
        setenv("QM_REGISTRY_HKCU_DIR", m_user.c_str(), 1);
        setenv("QM_REGISTRY_HKLM_DIR", m_machine.c_str(), 1);
        DropRegistryStateForTest();
    }

    void TearDown() override
    {
        SetSystemFilesRootForTest(nullptr);
        SetRegistryBootDirHiddenForTest(false);
        DropRegistryStateForTest();
        unsetenv("QM_REGISTRY_HKCU_DIR");
        unsetenv("QM_REGISTRY_HKLM_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    std::string UserHiveFile() const { return m_user + "/user.reg"; }

    std::string m_root;
    std::string m_user;
    std::string m_machine;
};

TEST_F(RegistryTest, ValuesOfEveryTypeReadBackWithTheirType)
{
    struct Case {
        const char16_t* name;
        DWORD type;
        std::vector<uint8_t> data;
    };
    const std::vector<Case> cases = {
        {u"Text", REG_SZ, Utf16Bytes(u"hello \"world\"")},
        {u"Path", REG_EXPAND_SZ, Utf16Bytes(u"%TEMP%\\x")},
        {u"Count", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
        {u"Big", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
        {u"Blob", REG_BINARY, {0, 0xFF, 0x80}},
        {u"List", REG_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}},
        {u"Empty", REG_BINARY, {}},
        {nullptr, REG_SZ, Utf16Bytes(u"the default")},
    };
    HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\QmTest");
    for (const Case& c : cases)
        ASSERT_EQ(RegSetValueExW(key, c.name, 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())),
                  ERROR_SUCCESS);
    for (const Case& c : cases) {
        const ReadBack r = QueryW(key, c.name);
        EXPECT_EQ(r.result, ERROR_SUCCESS);
        EXPECT_EQ(r.type, c.type);
        EXPECT_EQ(r.data, c.data);
    }
    // The default value is the one with the empty name.
    EXPECT_EQ(QueryW(key, u"").data, Utf16Bytes(u"the default"));
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, NarrowFormsConvertTextThroughTheAnsiCodePage)
{
    HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\QmTest");
    const char cafe[] = "caf\xE9";  // 1252
    ASSERT_EQ(RegSetValueExA(key, "Caf\xE9", 0, REG_SZ, reinterpret_cast<const BYTE*>(cafe), sizeof cafe),
              ERROR_SUCCESS);
    const ReadBack wide = QueryW(key, u"Caf\u00e9");
    EXPECT_EQ(wide.result, ERROR_SUCCESS);
    EXPECT_EQ(wide.data, Utf16Bytes(u"caf\u00e9"));

    char narrow[16] = {};
    DWORD size = sizeof narrow;
    DWORD type = 0;
    ASSERT_EQ(RegQueryValueExA(key, "CAF\xC9", nullptr, &type, reinterpret_cast<BYTE*>(narrow), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, sizeof cafe);
    EXPECT_STREQ(narrow, cafe);

    // Binary data passes the narrow form unchanged.
    const BYTE raw[] = {0xE9, 0x00, 0x01};
    ASSERT_EQ(RegSetValueExA(key, "Raw", 0, REG_BINARY, raw, sizeof raw), ERROR_SUCCESS);
    EXPECT_EQ(QueryW(key, u"Raw").data, std::vector<uint8_t>(raw, raw + sizeof raw));
    RegCloseKey(key);
}

TEST_F(RegistryTest, SmallBufferAnswersMoreDataWithTheNeededSize)
{
    HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\QmTest");
    const auto text = Utf16Bytes(u"twelve chars");
    ASSERT_EQ(RegSetValueExW(key, u"T", 0, REG_SZ, text.data(), static_cast<DWORD>(text.size())), ERROR_SUCCESS);
    BYTE small[4] = {1, 2, 3, 4};
    DWORD size = sizeof small;
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"T", nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, text.size());
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(small[0], 1) << "nothing is copied into a buffer that is too small";
    // Without a data buffer the size is answered; data without a size is refused.
    size = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"T", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, text.size());
    EXPECT_EQ(RegQueryValueExW(key, u"T", nullptr, nullptr, small, nullptr), ERROR_INVALID_PARAMETER);
    DWORD reserved = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"T", &reserved, nullptr, nullptr, &size), ERROR_INVALID_PARAMETER);
    RegCloseKey(key);
}

TEST_F(RegistryTest, MissingKeysAndValuesAnswerFileNotFound)
{
    HKEY key = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1234));
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Missing", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Missing", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    key = CreateKey(HKEY_CURRENT_USER, u"Software\\QmTest");
    EXPECT_EQ(QueryW(key, u"absent").result, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueW(key, u"absent"), ERROR_FILE_NOT_FOUND);
    const BYTE one[] = {1, 0, 0, 0};
    ASSERT_EQ(RegSetValueExW(key, u"present", 0, REG_DWORD, one, 4), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key, u"PRESENT"), ERROR_SUCCESS);
    EXPECT_EQ(QueryW(key, u"present").result, ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(RegistryTest, BadHandlesAnswerInvalidHandle)
{
    HKEY closed = CreateKey(HKEY_CURRENT_USER, u"Software\\QmTest");
    ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
    const HKEY bad[] = {closed, nullptr, reinterpret_cast<HKEY>(static_cast<uintptr_t>(0xDEAD0)), HKEY_DYN_DATA,
                        HKEY_CURRENT_CONFIG};
    const BYTE one[] = {1, 0, 0, 0};
    for (HKEY key : bad) {
        HKEY out = nullptr;
        EXPECT_EQ(RegOpenKeyExW(key, u"x", 0, KEY_READ, &out), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegSetValueExW(key, u"v", 0, REG_DWORD, one, 4), ERROR_INVALID_HANDLE);
        EXPECT_EQ(QueryW(key, u"v").result, ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegDeleteValueW(key, u"v"), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegFlushKey(key), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    }
    // Predefined keys need no closing.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    EXPECT_EQ(RegFlushKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST_F(RegistryTest, AccessRightsOfTheHandleAreEnforced)
{
    HKEY writable = CreateKey(HKEY_CURRENT_USER, u"Software\\QmTest");
    const BYTE one[] = {1, 0, 0, 0};
    ASSERT_EQ(RegSetValueExW(writable, u"v", 0, REG_DWORD, one, 4), ERROR_SUCCESS);
    HKEY readOnly = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\QmTest", 0, KEY_READ, &readOnly), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(readOnly, u"v", 0, REG_DWORD, one, 4), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueW(readOnly, u"v"), ERROR_ACCESS_DENIED);
    HKEY child = nullptr;
    EXPECT_EQ(RegCreateKeyExW(readOnly, u"New", 0, nullptr, 0, KEY_READ, nullptr, &child, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(QueryW(readOnly, u"v").result, ERROR_SUCCESS);
    HKEY setOnly = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\QmTest", 0, KEY_SET_VALUE, &setOnly), ERROR_SUCCESS);
    EXPECT_EQ(QueryW(setOnly, u"v").result, ERROR_ACCESS_DENIED);
    RegCloseKey(setOnly);
    RegCloseKey(readOnly);
    RegCloseKey(writable);
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirCase)
{
    HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\MixedCase");
    const BYTE one[] = {1, 0, 0, 0};
    ASSERT_EQ(RegSetValueExW(key, u"ValueName", 0, REG_DWORD, one, 4), ERROR_SUCCESS);
    RegCloseKey(key);
    HKEY again = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\mixedcase", 0, KEY_READ, &again), ERROR_SUCCESS);
    EXPECT_EQ(QueryW(again, u"VALUENAME").result, ERROR_SUCCESS);
    RegCloseKey(again);
    const std::string file = ReadFile(UserHiveFile());
    EXPECT_NE(file.find("[HKEY_CURRENT_USER\\Software\\MixedCase]"), std::string::npos) << file;
    EXPECT_NE(file.find("\"ValueName\"=dword:00000001"), std::string::npos) << file;
}

TEST_F(RegistryTest, ValuesSurviveARestartInAPrivateFile)
{
    HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\QmTest\\Deep");
    const auto text = Utf16Bytes(u"kept");
    ASSERT_EQ(RegSetValueExW(key, u"Kept", 0, REG_EXPAND_SZ, text.data(), static_cast<DWORD>(text.size())),
              ERROR_SUCCESS);
    ASSERT_EQ(RegFlushKey(key), ERROR_SUCCESS);
    RegCloseKey(key);
    HKEY empty = CreateKey(HKEY_CURRENT_USER, u"Software\\EmptyKey");
    RegCloseKey(empty);

    DropRegistryStateForTest();  // as a new process would start

    HKEY reopened = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\QmTest\\Deep", 0, KEY_READ, &reopened), ERROR_SUCCESS);
    const ReadBack r = QueryW(reopened, u"Kept");
    EXPECT_EQ(r.type, REG_EXPAND_SZ);
    EXPECT_EQ(r.data, text);
    RegCloseKey(reopened);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\EmptyKey", 0, KEY_READ, &reopened), ERROR_SUCCESS);
    RegCloseKey(reopened);

    struct stat st;
    ASSERT_EQ(stat(UserHiveFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadFile(UserHiveFile()).rfind("Vellmarch Registry Hive Version 1\n", 0), 0u);
    // No temporary file is left beside the hive.
    for (const auto& entry : std::filesystem::directory_iterator(m_user))
        EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
}

TEST_F(RegistryTest, CreateTellsWhetherTheKeyIsNew)
{
    DWORD disposition = 0;
    HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\QmTest", KEY_READ, &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    RegCloseKey(key);
    key = CreateKey(HKEY_CURRENT_USER, u"software\\qmtest", KEY_READ, &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    RegCloseKey(key);
    EXPECT_EQ(GetOpenRegistryKeyCountForTest(), 0u);
}

TEST_F(RegistryTest, ViewFlagsAreAcceptedAndShareOneView)
{
    HKEY key32 = CreateKey(HKEY_CURRENT_USER, u"Software\\QmTest", KEY_ALL_ACCESS | KEY_WOW64_32KEY);
    const BYTE one[] = {1, 0, 0, 0};
    ASSERT_EQ(RegSetValueExW(key32, u"v", 0, REG_DWORD, one, 4), ERROR_SUCCESS);
    HKEY key64 = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\QmTest", 0, KEY_READ | KEY_WOW64_64KEY, &key64),
              ERROR_SUCCESS);
    EXPECT_EQ(QueryW(key64, u"v").data, std::vector<uint8_t>(one, one + 4));
    HKEY both = nullptr;
    EXPECT_EQ(
        RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\QmTest", 0, KEY_READ | KEY_WOW64_32KEY | KEY_WOW64_64KEY, &both),
        ERROR_INVALID_PARAMETER);
    RegCloseKey(key64);
    RegCloseKey(key32);
}

TEST_F(RegistryTest, RemoteRegistriesCannotBeReached)
{
    HKEY remote = HKEY_CURRENT_USER;
    EXPECT_EQ(RegConnectRegistryW(u"\\\\server", HKEY_LOCAL_MACHINE, &remote), ERROR_BAD_NETPATH);
    EXPECT_EQ(remote, nullptr);
    EXPECT_EQ(RegConnectRegistryA("\\\\server", HKEY_LOCAL_MACHINE, &remote), ERROR_BAD_NETPATH);
    EXPECT_EQ(RegConnectRegistryA(nullptr, HKEY_LOCAL_MACHINE, &remote), ERROR_SUCCESS);
    EXPECT_EQ(remote, HKEY_LOCAL_MACHINE);
    EXPECT_EQ(RegConnectRegistryW(u"", HKEY_CURRENT_USER, &remote), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, ClassesRootIsTheUsersSoftwareClasses)
{
    HKEY classes = CreateKey(HKEY_CLASSES_ROOT, u".qmx");
    const auto text = Utf16Bytes(u"Quill.File");
    ASSERT_EQ(RegSetValueExW(classes, nullptr, 0, REG_SZ, text.data(), static_cast<DWORD>(text.size())), ERROR_SUCCESS);
    RegCloseKey(classes);
    HKEY user = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Classes\\.qmx", 0, KEY_READ, &user), ERROR_SUCCESS);
    EXPECT_EQ(QueryW(user, u"").data, text);
    RegCloseKey(user);
}

TEST_F(RegistryTest, SubKeyPathsFollowTheWindowsRules)
{
    struct Case {
        const char16_t* path;
        LONG result;
    };
    const std::u16string longName(256, u'n');
    const std::u16string longestName(255, u'n');
    const Case cases[] = {
        {u"\\Software", ERROR_BAD_PATHNAME},    {u"Software\\\\QmTest", ERROR_BAD_PATHNAME},
        {u"Software\\QmTest\\", ERROR_SUCCESS}, {longName.c_str(), ERROR_INVALID_PARAMETER},
        {longestName.c_str(), ERROR_SUCCESS},   {u"", ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, c.path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  c.result)
            << std::u16string(c.path).size();
        if (key) RegCloseKey(key);
    }
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, nullptr, 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\V", 0, nullptr, 1 /* volatile */, KEY_READ, nullptr, &key,
                              nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, nullptr, 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

// A fake system root whose /proc/cpuinfo the overlay reads.
class RegistryOverlayTest : public RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        std::filesystem::create_directories(m_root + "/sys/proc");
        SetSystemFilesRootForTest((m_root + "/sys").c_str());
    }

    void WriteCpuInfo(const std::string& text) { WriteFile(m_root + "/sys/proc/cpuinfo", text); }
};

TEST_F(RegistryOverlayTest, ProcessorKeyShowsWhatCpuinfoSays)
{
    WriteCpuInfo(
        "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\n"
        "model name\t: Intel(R) Core(TM) i7-8550U CPU @ 1.80GHz\ncpu MHz\t\t: 1992.502\n\n"
        "processor\t: 1\nvendor_id\t: OtherVendor\nmodel name\t: Other\ncpu MHz\t\t: 800.000\n\n");
    HKEY key = nullptr;
    ASSERT_EQ(
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0, KEY_READ, &key),
        ERROR_SUCCESS);
    ReadBack name = QueryW(key, u"ProcessorNameString");
    EXPECT_EQ(name.type, REG_SZ);
    EXPECT_EQ(name.data, Utf16Bytes(u"Intel(R) Core(TM) i7-8550U CPU @ 1.80GHz"));
    EXPECT_EQ(QueryW(key, u"VendorIdentifier").data, Utf16Bytes(u"GenuineIntel"));
    const ReadBack mhz = QueryW(key, u"~MHz");
    EXPECT_EQ(mhz.type, REG_DWORD);
    EXPECT_EQ(mhz.data, (std::vector<uint8_t>{0xC9, 0x07, 0, 0}));  // 1993, rounded

    // Read fresh at every query.
    WriteCpuInfo("processor\t: 0\nvendor_id\t: AuthenticAMD\n");
    EXPECT_EQ(QueryW(key, u"ProcessorNameString").result, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(QueryW(key, u"VendorIdentifier").data, Utf16Bytes(u"AuthenticAMD"));
    RegCloseKey(key);
}

TEST_F(RegistryOverlayTest, OverlayKeysCannotBeWritten)
{
    WriteCpuInfo("processor\t: 0\nmodel name\t: X\n");
    HKEY key = nullptr;
    const char16_t* processor = u"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, processor, 0, KEY_ALL_ACCESS, &key), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"HARDWARE\\Mine", 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\1", 0, KEY_READ, &key),
        ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup\\Sub", 0,
                              nullptr, 0, KEY_READ, nullptr, &key, nullptr),
              ERROR_ACCESS_DENIED);
    // Keys on the way to the overlay exist and take values of their own.
    HKEY ancestor = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &ancestor, nullptr),
              ERROR_SUCCESS);
    const BYTE one[] = {1, 0, 0, 0};
    EXPECT_EQ(RegSetValueExW(ancestor, u"Mine", 0, REG_DWORD, one, 4), ERROR_SUCCESS);
    RegCloseKey(ancestor);
    EXPECT_EQ(ReadFile(m_machine + "/machine.reg").find("HARDWARE"), std::string::npos);
}

TEST_F(RegistryOverlayTest, SetupKeyHasTheBootFolder)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup", 0,
                            KEY_QUERY_VALUE, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(QueryW(key, u"BootDir").data, Utf16Bytes(u"/"));
    SetRegistryBootDirHiddenForTest(true);
    EXPECT_EQ(QueryW(key, u"BootDir").result, ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(RegistryTest, MachineHiveTheUserMayNotWriteIsReadOnly)
{
    // A folder below a regular file can never be made, whoever runs the test.
    WriteFile(m_root + "/plain-file", "x");
    setenv("QM_REGISTRY_HKLM_DIR", (m_root + "/plain-file/registry").c_str(), 1);
    DropRegistryStateForTest();
    HKEY key = nullptr;
    EXPECT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vellmarch", 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr),
        ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft", 0, KEY_WRITE, &key), ERROR_ACCESS_DENIED);
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(QueryW(key, u"anything").result, ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vellmarch", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, DamagedHiveIsReadButNeverOverwritten)
{
    std::filesystem::create_directories(m_user);
    const std::string damaged =
        "Vellmarch Registry Hive Version 1\n[HKEY_CURRENT_USER\\Software\\QmTest]\n\"good\"=dword:00000005\n"
        "\"bad\"=what\n";
    WriteFile(UserHiveFile(), damaged);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\QmTest", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(QueryW(key, u"good").data, (std::vector<uint8_t>{5, 0, 0, 0}));
    RegCloseKey(key);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\QmTest", 0, KEY_SET_VALUE, &key), ERROR_REGISTRY_CORRUPT);
    const BYTE one[] = {1, 0, 0, 0};
    EXPECT_EQ(RegSetValueExW(HKEY_CURRENT_USER, u"new", 0, REG_DWORD, one, 4), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(ReadFile(UserHiveFile()), damaged);
}

// A sub-key path of `levels` components "k".
std::u16string NestedPath(size_t levels)
{
    std::u16string path;
    for (size_t i = 0; i < levels; ++i) path += i ? u"\\k" : u"k";
    return path;
}

TEST_F(RegistryTest, HostileNestedHiveIsRefusedAndNeverOverwritten)
{
    // 400,000 nested keys on one section line: about 800 KB, far below the
    // size limit of a hive file.
    std::string hostile =
        "Vellmarch Registry Hive Version 1\n[HKEY_CURRENT_USER\\Software\\QmTest]\n\"good\"=dword:00000005\n"
        "[HKEY_CURRENT_USER";
    for (int i = 0; i < 400000; ++i) hostile += "\\k";
    hostile += "]\n\"deep\"=dword:00000001\n";
    ASSERT_GT(hostile.size(), 800000u);
    std::filesystem::create_directories(m_user);
    WriteFile(UserHiveFile(), hostile);

    // Read as far as it is sound: the keys before the hostile section are
    // there, nothing of the hostile one is.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\QmTest", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(QueryW(key, u"good").data, (std::vector<uint8_t>{5, 0, 0, 0}));
    RegCloseKey(key);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"k", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);

    // Every way of writing answers that the hive is damaged.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\QmTest", 0, KEY_SET_VALUE, &key), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\New", 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr),
              ERROR_REGISTRY_CORRUPT);
    const BYTE one[] = {1, 0, 0, 0};
    EXPECT_EQ(RegSetValueExW(HKEY_CURRENT_USER, u"new", 0, REG_DWORD, one, 4), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(RegDeleteValueW(HKEY_CURRENT_USER, u"good"), ERROR_REGISTRY_CORRUPT);
    // Also after a simulated restart, the file is as it was, byte for byte.
    DropRegistryStateForTest();
    EXPECT_EQ(RegSetValueExW(HKEY_CURRENT_USER, u"new", 0, REG_DWORD, one, 4), ERROR_REGISTRY_CORRUPT);
    EXPECT_TRUE(ReadFile(UserHiveFile()) == hostile);
}

TEST_F(RegistryTest, KeysDeeperThanTheBoundCannotBeCreated)
{
    HKEY deepest = CreateKey(HKEY_CURRENT_USER, NestedPath(512).c_str());
    ASSERT_NE(deepest, nullptr);
    HKEY classes = CreateKey(HKEY_CLASSES_ROOT, NestedPath(509).c_str());
    const std::string before = ReadFile(UserHiveFile());
    struct Case {
        const char* label;
        HKEY parent;
        std::u16string path;
    };
    const Case cases[] = {
        {"one level below the deepest key", deepest, u"k"},
        {"513 levels at once", HKEY_CURRENT_USER, NestedPath(513)},
        {"400,000 levels at once", HKEY_CURRENT_USER, NestedPath(400000)},
        // HKEY_CLASSES_ROOT is two levels below the user hive's root.
        {"511 levels below the classes root", classes, u"k\\k"},
    };
    for (const Case& c : cases) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(c.parent, c.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_BAD_PATHNAME)
            << c.label;
        EXPECT_EQ(key, nullptr) << c.label;
        EXPECT_EQ(RegOpenKeyExW(c.parent, c.path.c_str(), 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND) << c.label;
    }
    EXPECT_TRUE(ReadFile(UserHiveFile()) == before);
    // The deepest key and the classes key one level above it still work.
    const BYTE one[] = {1, 0, 0, 0};
    EXPECT_EQ(RegSetValueExW(deepest, u"v", 0, REG_DWORD, one, 4), ERROR_SUCCESS);
    HKEY key = CreateKey(classes, u"k");
    RegCloseKey(key);
    RegCloseKey(classes);
    RegCloseKey(deepest);
    // A file holding keys at the bound is sound: after a restart it still
    // takes writes.
    DropRegistryStateForTest();
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, NestedPath(512).c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    EXPECT_EQ(QueryW(key, u"v").data, (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(RegSetValueExW(key, u"w", 0, REG_DWORD, one, 4), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(RegistryTest, KeyRemovedFromTheFileByAnotherWriterIsDeleted)
{
    HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\QmTest");
    // Another program rewrites the hive without the key.
    WriteFile(UserHiveFile() + ".new", "Vellmarch Registry Hive Version 1\n[HKEY_CURRENT_USER\\Software]\n");
    std::filesystem::rename(UserHiveFile() + ".new", UserHiveFile());
    EXPECT_EQ(QueryW(key, u"v").result, ERROR_KEY_DELETED);
    const BYTE one[] = {1, 0, 0, 0};
    EXPECT_EQ(RegSetValueExW(key, u"v", 0, REG_DWORD, one, 4), ERROR_KEY_DELETED);
    RegCloseKey(key);
}

TEST_F(RegistryTest, AnotherProcessReadsAndWritesTheSameRegistry)
{
    HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\QmTest");
    const BYTE big[] = {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
    ASSERT_EQ(RegSetValueExW(key, u"Shared", 0, REG_QWORD, big, sizeof big), ERROR_SUCCESS);
    const auto label = Utf16Bytes(u"from parent");
    ASSERT_EQ(RegSetValueExW(key, u"Label", 0, REG_SZ, label.data(), static_cast<DWORD>(label.size())), ERROR_SUCCESS);
    // The parent holds its tree in memory while the child changes the file.
    ASSERT_EQ(QueryW(key, u"Reply").result, ERROR_FILE_NOT_FOUND);

    ASSERT_EQ(WaitChild(StartChild("read-typed")), 0);

    const ReadBack reply = QueryW(key, u"Reply");
    EXPECT_EQ(reply.result, ERROR_SUCCESS);
    EXPECT_EQ(reply.type, REG_DWORD);
    EXPECT_EQ(reply.data, (std::vector<uint8_t>{7, 0, 0, 0}));
    RegCloseKey(key);
}

TEST_F(RegistryTest, ConcurrentWritersInTwoProcessesLoseNothing)
{
    HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\QmTest");
    const pid_t first = StartChild("write-many:a");
    const pid_t second = StartChild("write-many:b");
    // This process writes at the same time.
    for (int i = 0; i < kValuesPerWriter; ++i) {
        const DWORD v = static_cast<DWORD>(i);
        const std::u16string name =
            u"p-" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) + static_cast<char16_t>(u'0' + i / 26);
        ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_SUCCESS);
    }
    ASSERT_EQ(WaitChild(first), 0);
    ASSERT_EQ(WaitChild(second), 0);
    auto expectAll = [&] {
        for (const char* tag : {"a", "b"}) {
            for (int i = 0; i < kValuesPerWriter; ++i) {
                const std::string name = std::string(tag) + "-" + std::to_string(i);
                DWORD v = 0xFFFFFFFF;
                DWORD size = 4;
                EXPECT_EQ(RegQueryValueExA(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size),
                          ERROR_SUCCESS)
                    << name;
                EXPECT_EQ(v, static_cast<DWORD>(i)) << name;
            }
        }
    };
    expectAll();
    DropRegistryStateForTest();
    expectAll();
    RegCloseKey(key);
}

// The child side of the tests above; skipped unless started by them.
TEST(RegistryChildProcess, Run)
{
    const char* action = std::getenv(kChildVariable);
    if (!action) GTEST_SKIP() << "runs only as a child of the registry tests";
    const std::string what = action;
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\QmTest", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    if (what == "read-typed") {
        const ReadBack shared = QueryW(key, u"Shared");
        ASSERT_EQ(shared.result, ERROR_SUCCESS);
        EXPECT_EQ(shared.type, REG_QWORD);
        EXPECT_EQ(shared.data, (std::vector<uint8_t>{0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
        const ReadBack label = QueryW(key, u"Label");
        EXPECT_EQ(label.type, REG_SZ);
        EXPECT_EQ(label.data, Utf16Bytes(u"from parent"));
        const DWORD seven = 7;
        EXPECT_EQ(RegSetValueExW(key, u"Reply", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&seven), 4), ERROR_SUCCESS);
    } else if (what.rfind("write-many:", 0) == 0) {
        const std::string tag = what.substr(11);
        for (int i = 0; i < kValuesPerWriter; ++i) {
            const std::string name = tag + "-" + std::to_string(i);
            const DWORD v = static_cast<DWORD>(i);
            ASSERT_EQ(RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4),
                      ERROR_SUCCESS);
        }
    } else {
        FAIL() << "unknown action " << what;
    }
    RegCloseKey(key);
}

}  // namespace
