#include "engine/io/operation_status.h"

#include <gtest/gtest.h>

#include "engine/io/tests/log_capture_support.h"
#include "engine/io/vfs_over_abs_lib.h"
#include "engine/runtime/status_codes.h"
#include "platform/win32/win_errors.h"

namespace {

using file_test::U8;

std::string Text(const OperationStatus& status)
{
    char16_t buffer[512];
    status.GetText(buffer, 512);
    return U8(std::u16string(buffer));
}

TEST(OperationStatus, MapsWindowsErrorsThroughTheProvider)
{
    IRVfs* vfs = CreateLocalVfs();
    ASSERT_NE(vfs, nullptr);
    const struct {
        uint32_t error;
        uint32_t code;
    } cases[] = {
        {0, 0},
        {ERROR_FILE_EXISTS, kStatusFileExists},
        {ERROR_DISK_FULL, kStatusDiskFull},
        {ERROR_INVALID_FUNCTION, 0xFF1001},  // no class of its own
    };
    for (const auto& c : cases) {
        OperationStatus status = OperationStatus::Start(vfs);
        status.SetFromOsError(c.error);
        EXPECT_EQ(status.code, c.code) << c.error;
    }
    vfs->Release();
}

// What a refused target says: the system's reason, whether the provider
// or the engine's own mapping gives the code.
TEST(OperationStatus, ARefusedTargetIsToldInTheSystemsWords)
{
    IRVfs* vfs = CreateLocalVfs();
    ASSERT_NE(vfs, nullptr);
    const struct {
        uint32_t error;
        const char* text;
    } cases[] = {
        {ERROR_WRITE_PROTECT, "The media is write protected."},
        {ERROR_ACCESS_DENIED, "Access is denied."},
        {ERROR_DISK_FULL, "There is not enough space on the disk."},
    };
    for (IRVfs* provider : {vfs, static_cast<IRVfs*>(nullptr)})
        for (const auto& c : cases) {
            OperationStatus status = OperationStatus::Start(provider);
            status.detail = c.error;
            status.SetFromOsError(c.error);
            EXPECT_EQ(Text(status), c.text) << c.error << (provider != nullptr ? " through the provider" : "");
        }
    vfs->Release();
}

TEST(OperationStatus, TextFallsBackToTheDetailThenTheGenericText)
{
    IRVfs* vfs = CreateLocalVfs();
    ASSERT_NE(vfs, nullptr);
    OperationStatus exists{vfs, kStatusFileExists, 0, 0};
    EXPECT_EQ(Text(exists), "The file exists");
    OperationStatus noText{vfs, 0x12345678, ERROR_ACCESS_DENIED, 0};
    EXPECT_FALSE(Text(noText).empty());
    EXPECT_NE(Text(noText), "The operation was failed.");
    OperationStatus nothing{nullptr, 0x12345678, 0, 0};
    EXPECT_EQ(Text(nothing), "The operation was failed.");
    vfs->Release();
}

TEST(LoggedOperation, LogsStartAndEndBySeverity)
{
    CAFmtArg name;
    name.SetWStr(u"/t/a.txt", 0, 0, 0);
    const struct {
        uint32_t type;
        uint32_t code;
        std::vector<std::pair<uint32_t, std::string>> lines;
    } cases[] = {
        {0x8001, 0, {{0x8001, "Recovering file /t/a.txt"}, {0x8001, "Recovering file /t/a.txt OK."}}},
        {0x8000, 0, {}},
        {0x8000, kStatusFileExists, {{0x8004, "Recovering file /t/a.txt failed. The file exists"}}},
        {0x8002,
         kStatusFileExists,
         {{0x8002, "Recovering file /t/a.txt"}, {0x8004, "Recovering file /t/a.txt failed. The file exists"}}},
        {0x8001, kStatusInProgress, {{0x8001, "Recovering file /t/a.txt"}}},
    };
    for (const auto& c : cases) {
        log_test::LogCapture capture;
        LoggedOperation operation(nullptr, c.type, u"Recovering file %1", name);
        operation.status.code = c.code;
        operation.End();
        operation.End();  // a second end logs nothing
        std::vector<std::pair<uint32_t, std::string>> got;
        for (const auto& line : capture.lines()) got.emplace_back(line.type, line.text);
        EXPECT_EQ(got, c.lines) << std::hex << c.type << " " << c.code;
    }
}

// The text is cut at 4096 units with its terminator; the endings stop there.
TEST(LoggedOperation, TextStopsAtItsBuffer)
{
    std::u16string longText(5000, u'x');
    CAFmtArg arg;
    arg.SetWStr(longText.c_str(), 0, 0, 0);
    log_test::LogCapture capture;
    LoggedOperation operation(nullptr, 0x8001, u"%1", arg);
    operation.status.code = kStatusFileExists;
    operation.End();
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text.size(), 4095u);
    EXPECT_EQ(lines[1].text.size(), 4095u);
}

}  // namespace
