#include "platform/win32/file_api.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/win32/last_error.h"
#include "platform/win32/tests/file_api_test_support.h"
#include "platform/win32/win_errors.h"

namespace {

using file_test::Exists;
using file_test::FileApiTest;
using file_test::OpenFile;
using file_test::ReadText;
using file_test::W;
using file_test::WriteText;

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

}  // namespace
