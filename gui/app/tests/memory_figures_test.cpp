/*
 * Compares the memory figures with /proc and with free(1), then checks how the usage control
 * loads, saves and applies its limit. Totals must match exactly, while amounts in use get a margin
 * because they move between two readings. The figures, the entry point overrides and the parameter
 * store are shared by the whole process, so the fixture resets them around each test. The control
 * reads its settings when it is constructed, so a test fills the store first.
 */
#include "gui/app/memory_figures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <vector>

#include "gui/app/param_store.h"
#include "platform/win32/module_api.h"
#include "testsupport/run_program.h"

namespace {

constexpr uint64_t kMiB = 1ull << 20;

// "Key:   123 kB" of a /proc file, in bytes; 0 when absent.
uint64_t procFigure(const char* path, const char* key)
{
    QFile file(QString::fromLatin1(path));
    // An unreadable file gives 0 just as a missing key does, so a caller that needs the figure has
    // to check for 0 itself.
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const QString text = QString::fromLatin1(file.readAll());
    const QRegularExpression line(QStringLiteral("^%1:\\s+(\\d+) kB$").arg(QLatin1String(key)),
                                  QRegularExpression::MultilineOption);
    // With the multiline option ^ and $ match at line ends, so a key must start its line. "VmSwap:
    // 12 kB" gives 12 * 1024 = 12288.
    const QRegularExpressionMatch match = line.match(text);
    return match.hasMatch() ? match.captured(1).toULongLong() * 1024 : 0;
}

// Subtracting the larger from the smaller would wrap round in unsigned arithmetic: 3 and 5 must
// give 2, not a number near 2^64.
uint64_t difference(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

class MemoryFiguresTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetMemoryFiguresForTest();
        CParamStore::instance().resetForTest();
    }
    void TearDown() override
    {
        // The override goes before the reset, so that nothing worked out afterwards still finds
        // the entry point missing.
        ResetEntryPointOverridesForTest();
        resetMemoryFiguresForTest();
        CParamStore::instance().resetForTest();
    }
};

TEST_F(MemoryFiguresTest, FiguresAgreeWithProcAndFree)
{
    ASSERT_NE(memoryStatusFunction(), nullptr);
    EXPECT_FALSE(runsUnderWow64());
    const uint64_t memTotal = procFigure("/proc/meminfo", "MemTotal");
    const uint64_t swapTotal = procFigure("/proc/meminfo", "SwapTotal");
    ASSERT_GT(memTotal, 0u);
    EXPECT_EQ(totalPhysicalMemory(), memTotal);
    // The page file total is physical memory plus swap, not swap alone.
    EXPECT_EQ(totalPageFile(), memTotal + swapTotal);
    EXPECT_LT(difference(usedPhysicalMemory(), memTotal - procFigure("/proc/meminfo", "MemAvailable")), 256 * kMiB);
    EXPECT_LE(usedPageFile(), totalPageFile());
    EXPECT_EQ(totalVirtualMemory(), 0x7FFFFFFF0000ull);
    // The process's own use is its anonymous memory, the resident part plus the part swapped out;
    // mapped files do not count.
    const uint64_t anonymous = procFigure("/proc/self/status", "RssAnon") + procFigure("/proc/self/status", "VmSwap");
    EXPECT_LT(difference(usedVirtualMemory(), anonymous), 64 * kMiB);

    // free(1) is an independent reader of the same figures.
    std::string printed;
    if (!testsupport::RunProgram("free", {"-b"}, &printed)) {
        // On the CI machine a missing tool is a failure, so the comparison cannot drop out
        // unnoticed; elsewhere the test is skipped after the /proc checks have run.
        if (qEnvironmentVariable("CI") == QStringLiteral("true")) FAIL() << "free(1) is missing";
        GTEST_SKIP() << "free(1) (procps) is not installed";
    }
    const QString output = QString::fromStdString(printed);
    const QRegularExpressionMatch mem =
        QRegularExpression(QStringLiteral("^Mem:\\s+(\\d+)\\s+(\\d+)\\s+(\\d+)\\s+(\\d+)\\s+(\\d+)\\s+(\\d+)"),
                           QRegularExpression::MultilineOption)
            .match(output);
    ASSERT_TRUE(mem.hasMatch()) << output.toStdString();
    EXPECT_EQ(totalPhysicalMemory(), mem.captured(1).toULongLong());
    // Column six is the available memory. Total minus available matches the definition used above,
    // which free's own "used" column need not do.
    const uint64_t usedByFree = mem.captured(1).toULongLong() - mem.captured(6).toULongLong();
    EXPECT_LT(difference(usedPhysicalMemory(), usedByFree), 256 * kMiB);
    const QRegularExpressionMatch swap =
        QRegularExpression(QStringLiteral("^Swap:\\s+(\\d+)\\s+(\\d+)"), QRegularExpression::MultilineOption)
            .match(output);
    ASSERT_TRUE(swap.hasMatch());
    EXPECT_EQ(totalPageFile(), mem.captured(1).toULongLong() + swap.captured(1).toULongLong());
}

TEST_F(MemoryFiguresTest, TheThreeKinds)
{
    uint64_t total = 0;
    ASSERT_TRUE(memoryAmount(0, total));
    EXPECT_EQ(total, totalVirtualMemory());
    ASSERT_TRUE(memoryAmount(1, total));
    EXPECT_EQ(total, totalPhysicalMemory());
    ASSERT_TRUE(memoryAmount(2, total));
    EXPECT_EQ(total, std::min(totalPhysicalMemory(), totalVirtualMemory()));
    // The 7 is a marker: a refused kind must leave the caller's variable as it was.
    total = 7;
    EXPECT_FALSE(memoryAmount(3, total));
    EXPECT_FALSE(memoryAmount(-1, total));
    EXPECT_EQ(total, 7u);
}

TEST_F(MemoryFiguresTest, TheControlLoadsItsSettings)
{
    CParamStore& params = CParamStore::instance();
    const uint64_t half = totalPhysicalMemory() / 2;
    struct Case {
        const char* what;
        bool enabled;
        int choice;
        qint64 stored;
        bool expectEnabled;
        int expectKind;
        uint64_t expectLimit;
    };
    // The stored choices 44, 45 and 46 come out as kinds 0, 1 and 2. A stored limit of 0, or one
    // above the kind's total, falls back to half the physical memory.
    const Case cases[] = {
        {"the defaults: off", false, 44, 0, false, 0, half},
        {"a stored limit of 0 keeps half", true, 45, 0, true, 1, half},
        {"a stored limit is taken", true, 45, 512 * static_cast<qint64>(kMiB), true, 1, 512 * kMiB},
        {"a limit above the kind's total is ignored", true, 45, static_cast<qint64>(totalPhysicalMemory() + 1), true, 1,
         half},
        {"virtual or physical", true, 46, 256 * static_cast<qint64>(kMiB), true, 2, 256 * kMiB},
    };
    for (const Case& c : cases) {
        params.resetForTest();
        params.setBool(param_id::kMucEnabled, c.enabled);
        ASSERT_TRUE(params.setEnum(param_id::kMucMemType, static_cast<COvzParam::EnumValueId>(c.choice)));
        params.setInt64(param_id::kMucMemAmount, c.stored);
        CMemoryUsageControl control;
        EXPECT_EQ(control.enabled(), c.expectEnabled) << c.what;
        EXPECT_EQ(control.kind(), c.expectKind) << c.what;
        EXPECT_EQ(control.limit(), c.expectLimit) << c.what;
    }

    // save writes the three fields back.
    CMemoryUsageControl control;
    control.setEnabled(true);
    control.setKind(2);
    control.setLimit(123 * kMiB);
    control.save();
    EXPECT_TRUE(params.getBool(param_id::kMucEnabled));
    EXPECT_EQ(params.getEnum(param_id::kMucMemType), 46);
    EXPECT_EQ(params.getInt64(param_id::kMucMemAmount), 123 * static_cast<qint64>(kMiB));
    control.setKind(5);
    control.save();
    // Kind 5 has no matching choice, so save leaves the stored 46 in place.
    EXPECT_EQ(params.getEnum(param_id::kMucMemType), 46);
}

TEST_F(MemoryFiguresTest, OverTheLimit)
{
    CMemoryUsageControl control;
    control.setEnabled(true);
    // Between the process's own use and the machine's: only the physical
    // memory is above it.
    const uint64_t limit = usedVirtualMemory() + 512 * kMiB;
    ASSERT_GT(usedPhysicalMemory(), limit) << "the machine uses too little memory for this case";
    control.setLimit(limit);
    // Kind 2 is over as soon as the physical figure is, though the process's own use is 512 MiB
    // below the limit. Kind 3 does not exist and counts as not over.
    const std::pair<int, bool> kinds[] = {{0, false}, {1, true}, {2, true}, {3, false}};
    for (const auto& [kind, over] : kinds) {
        control.setKind(kind);
        EXPECT_EQ(control.isOverLimit(), over) << kind;
    }
    control.setKind(0);
    control.setLimit(usedVirtualMemory() / 2);
    EXPECT_TRUE(control.isOverLimit());
    // The limit is still exceeded here; switching the control off is what silences it.
    control.setEnabled(false);
    EXPECT_FALSE(control.isOverLimit());
}

TEST_F(MemoryFiguresTest, WithoutTheEntryPoint)
{
    ASSERT_TRUE(SetEntryPointMissingForTest("kernel32.dll", "GlobalMemoryStatusEx", true));
    // The reset has to follow the override, so that a function found earlier is not used again.
    resetMemoryFiguresForTest();
    EXPECT_EQ(memoryStatusFunction(), nullptr);
    for (uint64_t figure : {usedVirtualMemory(), totalVirtualMemory(), usedPhysicalMemory(), totalPhysicalMemory(),
                            usedPageFile(), totalPageFile()}) {
        EXPECT_EQ(figure, 0u);
    }
    uint64_t total = 0;
    EXPECT_FALSE(memoryAmount(1, total));
    CParamStore::instance().setBool(param_id::kMucEnabled, true);
    CMemoryUsageControl control;
    // The store says enabled, yet the control comes up off because there is no memory figure to
    // compare with.
    EXPECT_FALSE(control.enabled());
    EXPECT_EQ(control.limit(), 0u);
    control.setEnabled(true);
    // Even when switched on by hand it compares a use of 0 with a limit of 0, and equal is not
    // over.
    EXPECT_FALSE(control.isOverLimit());
}

}  // namespace
