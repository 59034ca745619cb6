#include <gtest/gtest.h>

#include <vector>

#include "engine/scan/fs_scanner.h"
#include "engine/scan/subj_database.h"

namespace {

class CTestScanner final : public CRFsScanner {
public:
    CTestScanner() : CRFsScanner(u"Test") {}
    uint32_t GetKind() noexcept override { return kScannerKindFat; }
    bool Scan(int64_t, const uint8_t*, uint32_t length, uint32_t reserve) noexcept override
    {
        return length >= reserve;
    }
};

struct CarryCase {
    int64_t carryAt;  // SetCarry(carryAt, end, reached)
    uint32_t end;
    uint32_t reached;
    int64_t position;  // ConsumeCarry(position, limit)
    uint32_t limit;
    uint32_t expected;
};

TEST(ScannerBase, CarryIsConsumedOnceAndCutToTheLimit)
{
    const CarryCase cases[] = {
        {0, 131072, 131072 + 512, 131072, 131072, 512},  // the sector scanned in the reserve
        {0, 131072, 131072 + 512, 131072 + 100, 1000, 412},
        {0, 131072, 131072 + 4096, 131072, 1024, 1024},    // cut to the limit
        {0, 131072, 131072 + 512, 131072 + 512, 1000, 0},  // just past the carry
        {0, 131072, 131072 + 512, 131071, 1000, 0},        // before it
        {0, 131072, 131072, 131072, 1000, 0},              // reached = end: no carry
        {0, 131072, 100, 131072, 1000, 0},                 // reached below end: no carry
        {int64_t(1) << 40, 8192, 9000, (int64_t(1) << 40) + 8192, 5000, 808},
    };
    for (const CarryCase& c : cases) {
        CTestScanner scanner;
        scanner.SetCarry(c.carryAt, c.end, c.reached);
        EXPECT_EQ(scanner.ConsumeCarry(c.position, c.limit), c.expected) << c.position;
        EXPECT_EQ(scanner.GetCarryPosition(), -1);
        EXPECT_EQ(scanner.GetCarryLength(), 0u);
        EXPECT_EQ(scanner.ConsumeCarry(c.position, c.limit), 0u) << "consumed once";
    }
    CTestScanner scanner;
    EXPECT_EQ(scanner.GetName(), std::u16string_view(u"Test"));
    EXPECT_EQ(scanner.GetKind(), 4u);
    EXPECT_FALSE(scanner.Scan(0, nullptr, 100, 101));
    EXPECT_TRUE(scanner.Scan(0, nullptr, 100, 100));
    EXPECT_FALSE(scanner.IsStopRequested());
    scanner.RequestStop();
    EXPECT_TRUE(scanner.IsStopRequested());
    scanner.ClearStopRequest();
    EXPECT_FALSE(scanner.IsStopRequested());
    CRFsScanner* heap = new CTestScanner;
    heap->Destroy();  // ASan reports a leak or a bad delete otherwise
}

// The run of one answer from a sector on: eight answers a step, then one
// at a time, ended by another answer, by the answers known or by the limit;
// nothing for a position outside the answers or between two sectors.
TEST(ScannerBase, SectorsAnsweredCountTheRunOfOneAnswer)
{
    std::vector<uint8_t> answers(40, 1);
    answers[3] = 2;
    answers[20] = 2;
    const int64_t base = int64_t(1) << 33;
    struct Case {
        int64_t position;
        uint32_t limit;
        uint8_t answer;
        uint32_t expected;
    } cases[] = {
        {base, 100, 1, 3},              // up to the other answer
        {base + 3 * 512, 100, 1, 0},    // the sector itself differs
        {base + 3 * 512, 100, 2, 1},    // a run of one
        {base + 4 * 512, 100, 1, 16},   // two steps of eight, then none
        {base + 4 * 512, 11, 1, 11},    // the limit ends it
        {base + 21 * 512, 100, 1, 19},  // the answers known end it
        {base + 21 * 512, 0, 1, 0},
        {base + 40 * 512, 100, 1, 0},  // past the answers
        {base - 512, 100, 1, 0},       // before them
        {base + 100, 100, 1, 0},       // not on a sector
    };
    CTestScanner scanner;
    EXPECT_EQ(scanner.SectorsAnswered(base, 100, 1), 0u);  // no answers yet
    scanner.SetPretestAnswers(base, answers.data(), uint32_t(answers.size()));
    for (const Case& c : cases)
        EXPECT_EQ(scanner.SectorsAnswered(c.position, c.limit, c.answer), c.expected) << (c.position - base);
    scanner.SetPretestAnswers(base, nullptr, 40);
    EXPECT_EQ(scanner.SectorsAnswered(base, 100, 1), 0u);
}

class CScanPlugin final : public CRScanHandler {
public:
    explicit CScanPlugin(const char16_t* name) : m_name(name) {}
    const char16_t* GetName() noexcept override { return m_name; }
    uint32_t GetScannerCount() noexcept override { return 1; }
    CRFsScanner* CreateScanner(uint32_t, IRInterface*) noexcept override { return nullptr; }

private:
    const char16_t* m_name;
};

class CPlainFsHandler final : public CRFsHandler {
public:
    bool Accepts(uint32_t fsType, bool) noexcept override { return fsType == kFsTypeNtfs; }
    bool Recognize(IRInfosRW*, IRIO*) noexcept override { return false; }
    void AfterRecognize(IRInfosRW*) noexcept override {}
    bool ClearFsInfos(IRInfosRW*) noexcept override { return false; }
    IRInterface* CreateFsObject(void*, IRInfos*) noexcept override { return nullptr; }
};

TEST(PluginRegistries, PluginsAreOrderedByPriorityThenByArrival)
{
    CTSubjDatabaseImp<CRScanHandler> registry;
    CScanPlugin fileTypes(u"Known File Types"), ntfs(u"NTFS"), fat(u"FAT");
    EXPECT_TRUE(registry.Add(&fileTypes, 16));
    EXPECT_TRUE(registry.Add(&ntfs, 0));
    EXPECT_TRUE(registry.Add(&fat, 0));
    EXPECT_FALSE(registry.Add(nullptr, 0));
    ASSERT_EQ(registry.GetCount(), 3u);
    EXPECT_EQ(registry.Get(0), &ntfs);
    EXPECT_EQ(registry.Get(1), &fat);
    EXPECT_EQ(registry.Get(2), &fileTypes);
    EXPECT_EQ(registry.Get(3), nullptr);
    CScanPlugin early(u"early"), late(u"late");
    registry.Add(&early, -5);
    registry.Add(&late, 100);
    EXPECT_EQ(registry.Get(0), &early);
    EXPECT_EQ(registry.Get(4), &late);

    // The process-wide instances are single.
    EXPECT_EQ(&GetScanHandlerDatabase(), &GetScanHandlerDatabase());
    EXPECT_EQ(&GetAnalyzeHandlerDatabase(), &GetAnalyzeHandlerDatabase());

    // A handler without its own boot-field operation answers false.
    CPlainFsHandler handler;
    uint8_t data[8];
    for (uint32_t operation : {0u, 1u, 2u})
        EXPECT_FALSE(handler.BootFields(operation, CBufRef(data, 8), nullptr, nullptr));
}

}  // namespace
