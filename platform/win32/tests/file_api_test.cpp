#include "platform/win32/file_api.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/win32/last_error.h"
#include "platform/win32/tests/file_api_test_support.h"
#include "platform/win32/win_errors.h"

namespace {

using file_test::Exists;
using file_test::ModeOf;
using file_test::ReadText;
using file_test::TempFolder;
using file_test::W;
using file_test::WriteText;

// Opens a file and closes it when the test ends.
class OpenFile {
public:
    OpenFile(const std::string& path, DWORD access, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL)
    {
        const std::u16string wide = W(path);
        m_handle = CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition, flags,
                               nullptr);
        m_error = GetLastError();
    }
    ~OpenFile()
    {
        if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    HANDLE get() const { return m_handle; }
    bool ok() const { return m_handle != INVALID_HANDLE_VALUE; }
    DWORD error() const { return m_error; }

private:
    HANDLE m_handle;
    DWORD m_error;
};

DWORD Write(HANDLE h, const std::string& text)
{
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    return written;
}

class FileApiTest : public ::testing::Test {
protected:
    TempFolder dir;
};

TEST_F(FileApiTest, CreationDispositions)
{
    const std::string path = dir / "a.txt";
    {
        OpenFile created(path, GENERIC_WRITE, CREATE_NEW);
        ASSERT_TRUE(created.ok());
        EXPECT_EQ(created.error(), ERROR_SUCCESS);
        Write(created.get(), "first content");
    }
    OpenFile again(path, GENERIC_WRITE, CREATE_NEW);
    EXPECT_FALSE(again.ok());
    EXPECT_EQ(again.error(), ERROR_FILE_EXISTS);
    {
        // Replacing answers ERROR_ALREADY_EXISTS and leaves an empty file.
        OpenFile replaced(path, GENERIC_WRITE, CREATE_ALWAYS);
        ASSERT_TRUE(replaced.ok());
        EXPECT_EQ(replaced.error(), ERROR_ALREADY_EXISTS);
        Write(replaced.get(), "new");
    }
    EXPECT_EQ(ReadText(path), "new");
    {
        OpenFile opened(path, GENERIC_READ, OPEN_ALWAYS);
        ASSERT_TRUE(opened.ok());
        EXPECT_EQ(opened.error(), ERROR_ALREADY_EXISTS);
    }
    {
        OpenFile made(dir / "b.txt", GENERIC_READ, OPEN_ALWAYS);
        ASSERT_TRUE(made.ok());
        EXPECT_EQ(made.error(), ERROR_SUCCESS);
    }
    {
        OpenFile truncated(path, GENERIC_WRITE, TRUNCATE_EXISTING);
        ASSERT_TRUE(truncated.ok());
    }
    EXPECT_EQ(ReadText(path), "");
}

TEST_F(FileApiTest, OpenErrors)
{
    struct Case {
        std::string path;
        DWORD access;
        DWORD disposition;
        DWORD flags;
        DWORD error;
    } cases[] = {
        {dir / "missing.txt", GENERIC_READ, OPEN_EXISTING, 0, ERROR_FILE_NOT_FOUND},
        {dir / "no/such/dir/x.txt", GENERIC_READ, OPEN_EXISTING, 0, ERROR_PATH_NOT_FOUND},
        {dir / "no/x.txt", GENERIC_WRITE, CREATE_ALWAYS, 0, ERROR_PATH_NOT_FOUND},
        {dir / "missing.txt", GENERIC_READ, TRUNCATE_EXISTING, 0, ERROR_INVALID_PARAMETER},
        {dir / "x.txt", GENERIC_READ, 0, 0, ERROR_INVALID_PARAMETER},
        {dir / "x.txt", GENERIC_READ, 6, 0, ERROR_INVALID_PARAMETER},
        {dir.path(), GENERIC_READ, OPEN_EXISTING, 0, ERROR_ACCESS_DENIED},  // a folder needs backup semantics
        {dir / "x.txt", GENERIC_READ, CREATE_ALWAYS, FILE_FLAG_OVERLAPPED, ERROR_NOT_SUPPORTED},
        {dir / "x.txt", GENERIC_READ, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, ERROR_NOT_SUPPORTED},
        {dir / "bad:name", GENERIC_WRITE, CREATE_ALWAYS, 0, ERROR_INVALID_NAME},
        {dir / std::string(300, 'n'), GENERIC_WRITE, CREATE_ALWAYS, 0, ERROR_FILENAME_EXCED_RANGE},
    };
    for (const Case& c : cases) {
        OpenFile file(c.path, c.access, c.disposition, c.flags);
        EXPECT_FALSE(file.ok()) << c.path;
        EXPECT_EQ(file.error(), c.error) << c.path;
    }
    EXPECT_EQ(CreateFileW(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(FileApiTest, ReadsAreCutAtTheEndOfTheFile)
{
    const std::string path = dir / "hundred.bin";
    WriteText(path, std::string(100, 'x'));
    OpenFile file(path, GENERIC_READ, OPEN_EXISTING);
    ASSERT_TRUE(file.ok());
    std::vector<char> buffer(512);
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(file.get(), buffer.data(), 512, &read, nullptr));
    EXPECT_EQ(read, 100u);
    EXPECT_TRUE(ReadFile(file.get(), buffer.data(), 512, &read, nullptr));
    EXPECT_EQ(read, 0u);

    // Positioned reads through OVERLAPPED, and their end of file.
    OVERLAPPED at{};
    at.Offset = 90;
    EXPECT_TRUE(ReadFile(file.get(), buffer.data(), 512, &read, &at));
    EXPECT_EQ(read, 10u);
    at.Offset = 100;
    EXPECT_FALSE(ReadFile(file.get(), buffer.data(), 512, &read, &at));
    EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);

    // No writing through a read handle, no reading through a write handle.
    DWORD written = 0;
    EXPECT_FALSE(WriteFile(file.get(), "x", 1, &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    OpenFile writer(path, GENERIC_WRITE, OPEN_EXISTING);
    EXPECT_FALSE(ReadFile(writer.get(), buffer.data(), 1, &read, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(FileApiTest, AppendOnlyAccessWritesAtTheEnd)
{
    const std::string path = dir / "log.txt";
    WriteText(path, "one\n");
    {
        OpenFile file(path, FILE_APPEND_DATA, OPEN_ALWAYS);
        ASSERT_TRUE(file.ok());
        LARGE_INTEGER zero{};
        ASSERT_TRUE(SetFilePointerEx(file.get(), zero, nullptr, FILE_BEGIN));
        Write(file.get(), "two\n");
    }
    EXPECT_EQ(ReadText(path), "one\ntwo\n");
}

TEST_F(FileApiTest, FilePointerSizeAndEnd)
{
    const std::string path = dir / "p.bin";
    OpenFile file(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    ASSERT_TRUE(file.ok());
    Write(file.get(), "0123456789");

    EXPECT_EQ(SetFilePointer(file.get(), -4, nullptr, FILE_END), 6u);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(SetFilePointer(file.get(), 2, nullptr, FILE_CURRENT), 8u);
    EXPECT_EQ(SetFilePointer(file.get(), -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(SetFilePointer(file.get(), 0, nullptr, 3), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // Positions beyond 4 GiB need the high part.
    LONG high = 1;
    EXPECT_EQ(SetFilePointer(file.get(), 16, &high, FILE_BEGIN), 16u);
    EXPECT_EQ(high, 1);
    LARGE_INTEGER position{};
    LARGE_INTEGER zero{};
    ASSERT_TRUE(SetFilePointerEx(file.get(), zero, &position, FILE_CURRENT));
    EXPECT_EQ(position.QuadPart, 0x100000010LL);

    LARGE_INTEGER four{};
    four.QuadPart = 4;
    ASSERT_TRUE(SetFilePointerEx(file.get(), four, nullptr, FILE_BEGIN));
    EXPECT_TRUE(SetEndOfFile(file.get()));
    LARGE_INTEGER size{};
    EXPECT_TRUE(GetFileSizeEx(file.get(), &size));
    EXPECT_EQ(size.QuadPart, 4);
    DWORD sizeHigh = 7;
    EXPECT_EQ(GetFileSize(file.get(), &sizeHigh), 4u);
    EXPECT_EQ(sizeHigh, 0u);
    EXPECT_EQ(GetFileType(file.get()), FILE_TYPE_DISK);
    EXPECT_TRUE(FlushFileBuffers(file.get()));

    EXPECT_FALSE(GetFileSizeEx(reinterpret_cast<HANDLE>(0x12345678), &size));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FileApiTest, FoldersOpenWithBackupSemantics)
{
    OpenFile folder(dir.path(), GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_TRUE(folder.ok());
    EXPECT_EQ(GetFileType(folder.get()), FILE_TYPE_DISK);
    OpenFile replace(dir.path(), GENERIC_WRITE, CREATE_ALWAYS, FILE_FLAG_BACKUP_SEMANTICS);
    EXPECT_FALSE(replace.ok());
    EXPECT_EQ(replace.error(), ERROR_ACCESS_DENIED);
}

TEST_F(FileApiTest, SharedFoldersGetPrivateFilesAndRefuseLinks)
{
    const std::string shared = dir / "shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    {
        OpenFile file(shared + "/new.txt", GENERIC_WRITE, CREATE_ALWAYS);
        ASSERT_TRUE(file.ok());
    }
    EXPECT_EQ(ModeOf(shared + "/new.txt"), 0600u);

    // A link planted under the name of a file to be created is not followed.
    const std::string victim = dir / "victim.txt";
    WriteText(victim, "keep");
    ASSERT_EQ(symlink(victim.c_str(), (shared + "/planted.txt").c_str()), 0);
    OpenFile planted(shared + "/planted.txt", GENERIC_WRITE, CREATE_ALWAYS);
    EXPECT_FALSE(planted.ok());
    EXPECT_EQ(planted.error(), ERROR_CANT_RESOLVE_FILENAME);
    EXPECT_EQ(ReadText(victim), "keep");

    // Outside shared folders the umask decides and links are followed.
    const mode_t oldMask = umask(022);
    {
        OpenFile file(dir / "plain.txt", GENERIC_WRITE, CREATE_ALWAYS);
        ASSERT_TRUE(file.ok());
    }
    {
        OpenFile file(dir / "readonly.txt", GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_READONLY);
        ASSERT_TRUE(file.ok());
        EXPECT_EQ(Write(file.get(), "data"), 4u);  // the handle stays writable
    }
    umask(oldMask);
    EXPECT_EQ(ModeOf(dir / "plain.txt"), 0644u);
    EXPECT_EQ(ModeOf(dir / "readonly.txt"), 0444u);
}

TEST_F(FileApiTest, DeleteCreateAndRemoveFolders)
{
    const std::string file = dir / "f.txt";
    WriteText(file, "x");
    const std::u16string wfile = W(file);
    const std::u16string wsub = W(dir / "sub");
    EXPECT_TRUE(CreateDirectoryW(wsub.c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryW(wsub.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateDirectoryW(W(dir / "no/sub").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    WriteText(dir / "sub/inner", "x");
    EXPECT_FALSE(RemoveDirectoryW(wsub.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    EXPECT_FALSE(RemoveDirectoryW(wfile.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    EXPECT_FALSE(DeleteFileW(wsub.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(DeleteFileW(W(dir / "sub/inner").c_str()));
    EXPECT_TRUE(RemoveDirectoryW(wsub.c_str()));
    EXPECT_FALSE(Exists(dir / "sub"));

    EXPECT_TRUE(DeleteFileW(wfile.c_str()));
    EXPECT_FALSE(DeleteFileW(wfile.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(DeleteFileW(W(dir / "none/f.txt").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(DeleteFileA((dir / "").c_str()) == FALSE);

    // A link to a folder goes with RemoveDirectory; its target stays.
    ASSERT_EQ(mkdir((dir / "target").c_str(), 0755), 0);
    ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
    EXPECT_TRUE(RemoveDirectoryW(W(dir / "link").c_str()));
    EXPECT_FALSE(Exists(dir / "link"));
    EXPECT_TRUE(Exists(dir / "target"));
}

TEST_F(FileApiTest, MoveNeverReplacesUnlessAsked)
{
    WriteText(dir / "a", "A");
    WriteText(dir / "b", "B");
    const std::u16string a = W(dir / "a");
    const std::u16string b = W(dir / "b");
    EXPECT_FALSE(MoveFileExW(a.c_str(), b.c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(ReadText(dir / "b"), "B");
    EXPECT_TRUE(MoveFileExW(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ReadText(dir / "b"), "A");
    EXPECT_FALSE(Exists(dir / "a"));
    EXPECT_FALSE(MoveFileExW(a.c_str(), W(dir / "c").c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(MoveFileExW(b.c_str(), W(dir / "none/c").c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(MoveFileExW(b.c_str(), W(dir / "c").c_str(), MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_TRUE(MoveFileW(b.c_str(), W(dir / "c").c_str()));
    EXPECT_EQ(ReadText(dir / "c"), "A");
}

// A folder on another file system than dir, when the machine has one.
std::string OtherFileSystemFolder(const std::string& from)
{
    struct stat here;
    if (stat(from.c_str(), &here) != 0) return std::string();
    for (const char* candidate : {"/dev/shm", "/run", "/var/tmp", "/tmp", "/run/user"}) {
        struct stat st;
        if (stat(candidate, &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev != here.st_dev &&
            access(candidate, W_OK) == 0) {
            return candidate;
        }
    }
    return std::string();
}

TEST_F(FileApiTest, MoveAcrossFileSystemsCopiesOnlyWhenAllowed)
{
    const std::string other = OtherFileSystemFolder(dir.path());
    if (other.empty()) GTEST_SKIP() << "no writable folder on a second file system";
    std::string targetFolder = other + "/qm-oslayer-move-XXXXXX";
    ASSERT_NE(mkdtemp(targetFolder.data()), nullptr);
    const std::string source = dir / "moved.bin";
    WriteText(source, "payload");
    ASSERT_EQ(chmod(source.c_str(), 0640), 0);
    const std::u16string from = W(source);
    const std::u16string to = W(targetFolder + "/moved.bin");

    EXPECT_FALSE(MoveFileExW(from.c_str(), to.c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
    EXPECT_TRUE(Exists(source));

    EXPECT_TRUE(MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH));
    EXPECT_FALSE(Exists(source));
    EXPECT_EQ(ReadText(targetFolder + "/moved.bin"), "payload");
    EXPECT_EQ(ModeOf(targetFolder + "/moved.bin"), 0640u);

    // Not replacing an existing target across file systems either.
    WriteText(source, "second");
    EXPECT_FALSE(MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(Exists(source));
    EXPECT_EQ(ReadText(targetFolder + "/moved.bin"), "payload");
    EXPECT_TRUE(MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ReadText(targetFolder + "/moved.bin"), "second");
    unlink((targetFolder + "/moved.bin").c_str());
    rmdir(targetFolder.c_str());
}

TEST_F(FileApiTest, AttributesMapToPermissionsAndNames)
{
    WriteText(dir / "plain.txt", "12345");
    WriteText(dir / ".hidden", "");
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    const std::u16string plain = W(dir / "plain.txt");

    EXPECT_EQ(GetFileAttributesW(plain.c_str()), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributesW(W(dir / ".hidden").c_str()), FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(GetFileAttributesW(W(dir / "sub").c_str()), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesW(W(dir / "none").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    ASSERT_EQ(chmod((dir / "plain.txt").c_str(), 0664), 0);
    EXPECT_TRUE(SetFileAttributesW(plain.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(ModeOf(dir / "plain.txt"), 0444u);
    EXPECT_EQ(GetFileAttributesW(plain.c_str()), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(SetFileAttributesW(plain.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(ModeOf(dir / "plain.txt"), 0644u);
    // Folders keep their permissions.
    EXPECT_TRUE(SetFileAttributesW(W(dir / "sub").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(ModeOf(dir / "sub"), 0755u);

    WIN32_FILE_ATTRIBUTE_DATA data{};
    EXPECT_TRUE(GetFileAttributesExW(plain.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_FALSE(GetFileAttributesExW(plain.c_str(), GetFileExMaxInfoLevel, &data));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    ASSERT_EQ(symlink((dir / "sub").c_str(), (dir / "dirlink").c_str()), 0);
    EXPECT_EQ(GetFileAttributesW(W(dir / "dirlink").c_str()),
              FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(FileApiTest, TimesAreSetAndCreationTimeIsIgnored)
{
    const std::string path = dir / "t.txt";
    WriteText(path, "x");
    OpenFile file(path, GENERIC_WRITE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_TRUE(file.ok());
    // 2001-09-09 01:46:40 UTC and 2020-01-01 00:00:00.5 UTC.
    const FILETIME write = UnixTimeToFileTime(1000000000, 0);
    const FILETIME access = UnixTimeToFileTime(1577836800, 500000000);
    const FILETIME creation = UnixTimeToFileTime(1, 0);
    EXPECT_TRUE(SetFileTime(file.get(), &creation, &access, &write));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(st.st_atim.tv_sec, 1577836800);
    EXPECT_EQ(st.st_atim.tv_nsec, 500000000);

    // A null or zero time leaves that time alone.
    const FILETIME zero{0, 0};
    EXPECT_TRUE(SetFileTime(file.get(), nullptr, &zero, nullptr));
    FILETIME gotWrite{};
    FILETIME gotAccess{};
    FILETIME gotCreation{};
    EXPECT_TRUE(GetFileTime(file.get(), &gotCreation, &gotAccess, &gotWrite));
    EXPECT_EQ(gotWrite.dwLowDateTime, write.dwLowDateTime);
    EXPECT_EQ(gotWrite.dwHighDateTime, write.dwHighDateTime);
    EXPECT_EQ(gotAccess.dwHighDateTime, access.dwHighDateTime);
    EXPECT_NE(gotCreation.dwHighDateTime, creation.dwHighDateTime);

    int64_t seconds = 0;
    int64_t nanoseconds = 0;
    FileTimeToUnixTime(access, &seconds, &nanoseconds);
    EXPECT_EQ(seconds, 1577836800);
    EXPECT_EQ(nanoseconds, 500000000);
    const FILETIME early = UnixTimeToFileTime(-20000000000LL, 0);
    EXPECT_EQ(early.dwHighDateTime | early.dwLowDateTime, 0u);
}

std::vector<uint8_t> ReadReparse(const std::string& path, DWORD* error)
{
    OpenFile link(path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    std::vector<uint8_t> data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD returned = 0;
    if (!link.ok() || !DeviceIoControl(link.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(),
                                       static_cast<DWORD>(data.size()), &returned, nullptr)) {
        *error = link.ok() ? GetLastError() : link.error();
        return {};
    }
    *error = 0;
    data.resize(returned);
    return data;
}

std::u16string SubstituteName(const std::vector<uint8_t>& data)
{
    const size_t offset = data[8] | (data[9] << 8);
    const size_t length = data[10] | (data[11] << 8);
    std::u16string name;
    for (size_t i = 0; i < length; i += 2) {
        name.push_back(static_cast<char16_t>(data[20 + offset + i] | (data[21 + offset + i] << 8)));
    }
    return name;
}

TEST_F(FileApiTest, SymbolicLinksAndTheirReparseData)
{
    WriteText(dir / "target.txt", "t");
    const std::u16string link = W(dir / "link");
    EXPECT_TRUE(CreateSymbolicLinkW(link.c_str(), u"target.txt", 0));
    EXPECT_EQ(ReadText(dir / "link"), "t");
    EXPECT_FALSE(CreateSymbolicLinkW(link.c_str(), u"other", 0));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

    DWORD error = 0;
    std::vector<uint8_t> data = ReadReparse(dir / "link", &error);
    ASSERT_EQ(error, 0u);
    ASSERT_GE(data.size(), 20u);
    EXPECT_EQ(data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24),
              IO_REPARSE_TAG_SYMLINK);
    EXPECT_EQ(SubstituteName(data), u"target.txt");
    EXPECT_EQ(data[16], SYMLINK_FLAG_RELATIVE);

    ReadReparse(dir / "target.txt", &error);
    EXPECT_EQ(error, ERROR_NOT_A_REPARSE_POINT);
}

// A junction record for FSCTL_SET_REPARSE_POINT.
std::vector<uint8_t> JunctionRecord(const std::u16string& substitute, const std::u16string& print)
{
    std::vector<uint8_t> record(16 + (substitute.size() + print.size() + 2) * 2);
    auto put16 = [&](size_t at, size_t v) {
        record[at] = static_cast<uint8_t>(v);
        record[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    record[0] = 0x03;
    record[3] = 0xA0;
    put16(4, record.size() - 8);
    put16(8, 0);
    put16(10, substitute.size() * 2);
    put16(12, (substitute.size() + 1) * 2);
    put16(14, print.size() * 2);
    for (size_t i = 0; i < substitute.size(); ++i) put16(16 + 2 * i, substitute[i]);
    for (size_t i = 0; i < print.size(); ++i) put16(16 + (substitute.size() + 1 + i) * 2, print[i]);
    return record;
}

TEST_F(FileApiTest, JunctionRecordsBecomeLinks)
{
    ASSERT_EQ(mkdir((dir / "real").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "junction").c_str(), 0755), 0);
    const std::u16string target = W(dir / "real");
    std::vector<uint8_t> record = JunctionRecord(u"\\??\\" + target, target);
    {
        OpenFile folder(dir / "junction", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
        ASSERT_TRUE(folder.ok());
        DWORD returned = 0;
        EXPECT_TRUE(DeviceIoControl(folder.get(), FSCTL_SET_REPARSE_POINT, record.data(),
                                    static_cast<DWORD>(record.size()), nullptr, 0, &returned, nullptr));
        // A record whose lengths do not add up is refused.
        EXPECT_FALSE(DeviceIoControl(folder.get(), FSCTL_SET_REPARSE_POINT, record.data(),
                                     static_cast<DWORD>(record.size() - 2), nullptr, 0, &returned, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_REPARSE_DATA);
    }
    char buffer[4096] = {};
    ASSERT_GT(readlink((dir / "junction").c_str(), buffer, sizeof(buffer) - 1), 0);
    EXPECT_EQ(std::string(buffer), dir / "real");

    // Volume mount points cannot be made.
    ASSERT_EQ(mkdir((dir / "mount").c_str(), 0755), 0);
    std::vector<uint8_t> volume = JunctionRecord(u"\\??\\Volume{00000000-0000-0000-0000-000000000001}\\", u"x");
    OpenFile folder(dir / "mount", GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    DWORD returned = 0;
    EXPECT_FALSE(DeviceIoControl(folder.get(), FSCTL_SET_REPARSE_POINT, volume.data(),
                                 static_cast<DWORD>(volume.size()), nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(DeviceIoControl(folder.get(), 0x12345, nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
}

TEST_F(FileApiTest, PermissionDeniedForOtherUsersFiles)
{
    if (geteuid() == 0) GTEST_SKIP() << "root may open every file, so access is never refused";
    const std::string path = dir / "locked.txt";
    WriteText(path, "x");
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    OpenFile file(path, GENERIC_READ, OPEN_EXISTING);
    EXPECT_FALSE(file.ok());
    EXPECT_EQ(file.error(), ERROR_ACCESS_DENIED);
}

TEST_F(FileApiTest, ProcessPaths)
{
    char16_t buffer[4096];
    const char* oldTmp = getenv("TMPDIR");
    const std::string savedTmp = oldTmp ? oldTmp : "";
    setenv("TMPDIR", dir.path().c_str(), 1);
    const DWORD length = GetTempPathW(4096, buffer);
    EXPECT_EQ(std::u16string(buffer, length), W(dir.path() + "/"));
    EXPECT_EQ(GetTempPathW(2, buffer), length + 1);
    setenv("TMPDIR", "relative", 1);
    EXPECT_EQ(std::u16string(buffer, GetTempPathW(4096, buffer)), u"/tmp/");
    if (oldTmp) {
        setenv("TMPDIR", savedTmp.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }

    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    EXPECT_TRUE(SetCurrentDirectoryW(W(dir.path()).c_str()));
    const DWORD cwdLength = GetCurrentDirectoryW(4096, buffer);
    EXPECT_EQ(std::u16string(buffer, cwdLength), W(dir.path()));
    char16_t* filePart = nullptr;
    const DWORD fullLength = GetFullPathNameW(u"a\\..\\b\\c.txt", 4096, buffer, &filePart);
    EXPECT_EQ(std::u16string(buffer, fullLength), W(dir.path() + "/b/c.txt"));
    ASSERT_NE(filePart, nullptr);
    EXPECT_EQ(std::u16string(filePart), u"c.txt");
    EXPECT_FALSE(SetCurrentDirectoryW(W(dir / "none").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(chdir(cwd), 0);

    const DWORD moduleLength = GetModuleFileNameW(nullptr, buffer, 4096);
    ASSERT_GT(moduleLength, 0u);
    const std::u16string module(buffer, moduleLength);
    EXPECT_NE(module.find(u"platform_win32_test"), std::u16string::npos);
    EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, 4), 4u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(buffer), module.substr(0, 3));
}

TEST(FileApiPipes, WritingToAPipeWithoutReaderFailsInsteadOfEndingTheProcess)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    HANDLE reader = CreateHandleForDescriptor(fds[0], "pipe:", true, false);
    HANDLE writer = CreateHandleForDescriptor(fds[1], "pipe:", false, true);
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(GetFileType(writer), FILE_TYPE_PIPE);
    EXPECT_EQ(SetFilePointer(writer, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(writer, "ab", 2, &done, nullptr));
    char buffer[8];
    // A pipe gives what it has, without waiting for the whole request.
    ASSERT_TRUE(ReadFile(reader, buffer, sizeof(buffer), &done, nullptr));
    EXPECT_EQ(done, 2u);
    CloseHandle(reader);
    EXPECT_FALSE(WriteFile(writer, "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);  // the signal was taken back
    CloseHandle(writer);
}

TEST_F(FileApiTest, NarrowFormsUseTheAnsiCodePage)
{
    // "caf\xe9" is "café" in code page 1252.
    const std::string narrow = dir.path() + "/caf\xe9.txt";
    HANDLE h = CreateFileA(narrow.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(Exists(dir / "caf\xc3\xa9.txt"));
    EXPECT_NE(GetFileAttributesA(narrow.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(DeleteFileA(narrow.c_str()));
}

}  // namespace
