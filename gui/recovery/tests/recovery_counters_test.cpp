/*
 * Checks the counters a recovery reports and the reader of one Explorer setting. Processed files
 * and bytes are added to a statistics object and compared with its totals. For damaged sectors, a
 * region map is built in memory and serialized, the block is reduced to three flags, and those
 * flags raise per-file counters. The Explorer test writes a registry value under the current user,
 * then reads it back through the recovery code.
 */
#include "gui/recovery/recovery_counters.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/io/stream_region_map.h"
#include "platform/win32/registry_api.h"

namespace {

using recovery::CRecoverStatistics;
using recovery::SSectorKinds;

TEST(RecoveryCounters, ProcessedCountersCapAtTheirTotals)
{
    CRecoverStatistics statistics;
    statistics.addProcessed(3, 500);  // no totals: no cap
    EXPECT_EQ(statistics.processedFiles.load(), 3);
    EXPECT_EQ(statistics.processedBytes.load(), 500);
    statistics.clear();
    statistics.totalFiles = 2;
    statistics.totalBytes = 100;
    statistics.addProcessed(1, 60);
    // The sums would be 6 files and 120 bytes; they stop at the totals, 2 and 100.
    statistics.addProcessed(5, 60);
    EXPECT_EQ(statistics.processedFiles.load(), 2);
    EXPECT_EQ(statistics.processedBytes.load(), 100);
    statistics.failedFiles = 4;
    statistics.clear();
    EXPECT_EQ(statistics.totalFiles.load() + statistics.processedBytes.load() + statistics.failedFiles.load(), 0);
}

struct KindsCase {
    std::vector<uint32_t> kinds;  // one region under each kind, one stream each
    bool retried, unstable, bad;
};

// Regions lie 4096 bytes apart and are 512 long, so they never touch or overlap. Keys alternate by
// index: with three kinds, the third goes back to the unnamed stream of the first.
std::vector<unsigned char> blockOf(const std::vector<uint32_t>& kinds)
{
    StreamRegionMap map;
    int64_t start = 0;
    for (size_t i = 0; i < kinds.size(); ++i) {
        // Alternate between the unnamed data stream and a named one.
        const StreamKey key = StreamKey::Make(128, i % 2 == 0 ? u"" : u"side");
        IoRegionsByKind* regions = map.FindOrAdd(key);
        EXPECT_NE(regions, nullptr);
        EXPECT_TRUE(regions->Add(kinds[i], IoRegion{start, 512}));
        start += 4096;
    }
    // The first call, without a buffer, only yields the size; the second fills a vector of that
    // size.
    std::vector<unsigned char> block(map.Serialize(nullptr, 0));
    map.Serialize(block.data(), block.size());
    return block;
}

TEST(RecoveryCounters, SectorKindsOfTheReadMap)
{
    // Kind 5 counts as retried but 4 does not, and 17 is bad without being retried although it is
    // odd like 5.
    const KindsCase cases[] = {
        {{}, false, false, false},      {{4}, false, false, false},         {{5}, true, false, false},
        {{8}, false, true, false},      {{16}, false, false, true},         {{17}, false, false, true},
        {{5, 8, 16}, true, true, true}, {{16, 17, 16}, false, false, true},
    };
    for (const KindsCase& c : cases) {
        const std::vector<unsigned char> block = blockOf(c.kinds);
        const SSectorKinds kinds = recovery::sectorKindsOfBlock(block.data(), block.size());
        EXPECT_EQ(kinds.retried, c.retried) << c.kinds.size();
        EXPECT_EQ(kinds.unstable, c.unstable) << c.kinds.size();
        EXPECT_EQ(kinds.bad, c.bad) << c.kinds.size();
    }
    // A file adds at most one to each counter, however many regions it has.
    CRecoverStatistics statistics;
    const std::vector<unsigned char> block = blockOf({16, 17, 16, 5});
    recovery::countSectorKinds(statistics, recovery::sectorKindsOfBlock(block.data(), block.size()));
    // Flags that are all false must leave the counters as the file before set them.
    recovery::countSectorKinds(statistics, SSectorKinds{});
    EXPECT_EQ(statistics.badSectorFiles.load(), 1);
    EXPECT_EQ(statistics.retriedSectorFiles.load(), 1);
    EXPECT_EQ(statistics.unstableSectorFiles.load(), 0);
    // A cut block and no block at all are not faults.
    EXPECT_FALSE(recovery::sectorKindsOfBlock(block.data(), 3).bad);
    EXPECT_FALSE(recovery::sectorKindsOfBlock(nullptr, 0).bad);
    EXPECT_FALSE(recovery::sectorKindsOf(nullptr).bad);
}

// Null removes the value. The result of the delete is ignored, since the value may not exist. The
// function returns void because the ASSERT macros need it.
void setHidden(const DWORD* value)
{
    HKEY key = nullptr;
    const char16_t* path = u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced";
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (value != nullptr)
        ASSERT_EQ(RegSetValueExW(key, u"Hidden", 0, REG_DWORD, reinterpret_cast<const BYTE*>(value), sizeof(*value)),
                  ERROR_SUCCESS);
    else
        RegDeleteValueW(key, u"Hidden");
    RegCloseKey(key);
}

TEST(RecoveryCounters, ExplorerHiddenSetting)
{
    const DWORD one = 1;
    const DWORD two = 2;
    setHidden(&one);
    EXPECT_TRUE(recovery::readExplorerShowsHidden());
    setHidden(&two);
    EXPECT_FALSE(recovery::readExplorerShowsHidden());
    setHidden(nullptr);
    // A missing value reads like 2: hidden files are not shown.
    EXPECT_FALSE(recovery::readExplorerShowsHidden());
}

}  // namespace
