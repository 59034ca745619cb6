#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <vector>

#include "analysis_test_support.h"
#include "engine/scan/subj_database.h"

using namespace analysis_tests;

namespace {

struct SScriptPart {
    CRecPart rec;
    uint32_t param;
};

// An analyzer whose stage 2 hands out a fixed list of candidates; existing
// partitions whose DI_FS_TYPE equals a candidate's type are the same volume.
class CScriptedAnalyzer final : public CTFsAnalyzer<SScriptPart> {
public:
    CScriptedAnalyzer(IRScanItems* source, const char16_t* name, std::vector<CRecPart> script)
        : CTFsAnalyzer(source, nullptr, name), m_script(std::move(script))
    {
    }
    std::atomic<int> stages[6] = {};
    std::atomic<bool> blockStage2{false};
    std::atomic<bool> inStage2{false};

protected:
    bool Estimate(IRProgressSimple* progress) noexcept override
    {
        ++stages[1];
        progress->AddTotal(int64_t(m_script.size()));
        return true;
    }
    bool Analyse(uint32_t, IRProgressSimple* progress) noexcept override
    {
        ++stages[2];
        inStage2 = true;
        while (blockStage2 && !progress->IsCanceled()) SleepMs(5);
        m_candidates.RemoveAll();
        for (const CRecPart& part : m_script) {
            SScriptPart full{part, 7};
            full.rec.id = NextRecPartId();
            m_candidates.Append(full);
        }
        return !progress->IsCanceled();
    }
    bool ReadExisting(IRInfos* infos, int64_t start, SScriptPart& out) noexcept override
    {
        ++stages[3];
        uint32_t type = 0;
        if (!QueryInfoDword(infos, DI_FS_TYPE, type)) return false;
        out.rec.type = type;
        out.rec.start = start;
        return true;
    }
    bool SameVolume(const SScriptPart& own, const SScriptPart& existing) noexcept override
    {
        return own.rec.type == existing.rec.type && own.rec.start == existing.rec.start;
    }
    bool WriteParams(const SScriptPart& part, IRInfosRW* infos) noexcept override
    {
        return SetInfoDword(infos, DI_FS_TYPE_PARAM, &part.param);
    }
    void MakeBlank(SScriptPart& part) noexcept override { part.param = 99; }

public:
    static constexpr InfoId DI_FS_TYPE_PARAM = MakeInfoId("TEST", 0x1);

private:
    std::vector<CRecPart> m_script;
};

class CScriptedHandler final : public CRAnalyzeHandler {
public:
    CScriptedHandler(const char16_t* name, std::vector<CRecPart> script) : m_name(name), m_script(std::move(script)) {}
    CRFsAnalyzer* CreateAnalyzer(IRInterface* source) noexcept override
    {
        last = new CScriptedAnalyzer(static_cast<IRScanItems*>(source), m_name, m_script);
        return last;
    }
    CScriptedAnalyzer* last = nullptr;

private:
    const char16_t* m_name;
    std::vector<CRecPart> m_script;
};

CRecPart Part(int64_t start, int64_t size, uint32_t boot, uint32_t dir, uint32_t type = 0x22)
{
    CRecPart part;
    part.start = start;
    part.sizeEstimate = size;
    part.extent = size;
    part.bootEvidence = boot;
    part.dirEvidence = dir;
    part.type = type;
    return part;
}

class RecognitionRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        GetScanHandlerDatabase().ClearForTest();
        GetAnalyzeHandlerDatabase().ClearForTest();
    }
    void TearDown() override { GetAnalyzeHandlerDatabase().ClearForTest(); }
};

TEST(ScoreCandidate, FollowsTheTypeRules)
{
    struct Case {
        uint32_t type, a, b;
        int64_t q;
        uint32_t score;
    };
    const Case cases[] = {
        {0x22, 1, 3, 0, 6},  {0x10, 0, 5, 0, 5},       {0x30, 2, 60, 0, 4}, {0x51, 3, 0, 2 * 1623600, 5},
        {0x60, 7, 0, 0, 1},  {0x22, 0, 0, 0, 0},       {0x23, 4, 0, 0, 4},  {0x31, 1, 99, 0, 1},
        {0x32, 3, 25, 0, 5}, {0x50, 1, 0, 1 << 30, 1}, {0x52, 5, 0, -1, 5}, {0x1022, 2, 2, 0, 6},
        {0x99, 0, 3, 0, 1},  {0x41, 0, 9, 0, 0},
    };
    for (const Case& c : cases) {
        CRecPart part = Part(0, c.q, c.a, c.b, c.type);
        EXPECT_EQ(ScoreCandidate(part), c.score) << std::hex << c.type << " a=" << c.a << " b=" << c.b;
    }
}

TEST(SelectBestCandidates, TriesTheEarliestAndWhatEndsBeforeIt)
{
    struct Case {
        std::vector<CRecPart> parts;
        int64_t gap;
        std::vector<uint32_t> ids;
        uint64_t score;
    };
    auto with = [](CRecPart part, uint32_t id) {
        part.id = id;
        return part;
    };
    const Case cases[] = {
        // [0,100) alone scores 10; [10,60) (3) then nothing: the long one wins.
        {{with(Part(0, 100, 5, 5), 1), with(Part(10, 50, 1, 1), 2)}, 200, {1}, 15},
        // Two short ones in a row beat one that covers both.
        {{with(Part(0, 100, 1, 1), 1), with(Part(0, 50, 2, 2), 2), with(Part(50, 50, 2, 2), 3)}, 200, {2, 3}, 12},
        // The first eligible one reaches beyond the gap: nothing is chosen.
        {{with(Part(0, 300, 5, 5), 1), with(Part(10, 20, 5, 5), 2)}, 200, {}, 0},
        // No directory evidence, a size of 0 or a match make a candidate ineligible.
        {{with(Part(0, 50, 5, 0), 1), with(Part(0, 0, 5, 5), 2), with(Part(60, 50, 1, 1), 3)}, 200, {3}, 3},
        // Equal totals: the earlier candidate in start order wins.
        {{with(Part(0, 50, 1, 1), 1), with(Part(0, 50, 1, 1), 2)}, 200, {1}, 3},
    };
    for (const Case& c : cases) {
        CADynArray<uint32_t> ids;
        EXPECT_EQ(SelectBestCandidates(0, c.gap, c.parts.data(), uint32_t(c.parts.size()), ids), c.score);
        EXPECT_EQ(std::vector<uint32_t>(ids.begin(), ids.begin() + ids.Count()), c.ids);
    }
    CRecPart matched = with(Part(0, 50, 9, 9), 4);
    matched.match = 3;
    CADynArray<uint32_t> ids;
    EXPECT_EQ(SelectBestCandidates(0, 100, &matched, 1, ids), 0u);
}

// Candidate sets an analysis of hostile data can give: a chain of 30,000
// back-to-back candidates (each the only choice after the one before) and 64
// pairs of equal candidates one after the other (two ways to every
// position). Every position is scored once: the recursive search went
// 30,000 calls deep, past the stack under the sanitizers, and tried 2^64
// ways through the pairs.
TEST(SelectBestCandidates, LongChainsAndManyWaysAreScoredOncePerPosition)
{
    auto with = [](CRecPart part, uint32_t id) {
        part.id = id;
        return part;
    };
    constexpr uint32_t kChain = 30000;
    std::vector<CRecPart> chain;
    for (uint32_t k = 0; k < kChain; ++k) chain.push_back(with(Part(int64_t(k) * 10, 10, 0, 1), k + 1));
    CADynArray<uint32_t> ids;
    EXPECT_EQ(SelectBestCandidates(0, int64_t(kChain) * 10, chain.data(), kChain, ids), uint64_t(kChain));
    ASSERT_EQ(ids.Count(), kChain);
    EXPECT_EQ(ids[0], 1u);
    EXPECT_EQ(ids[kChain - 1], kChain);
    std::vector<CRecPart> pairs;
    std::vector<uint32_t> firsts;
    for (uint32_t k = 0; k < 64; ++k) {
        pairs.push_back(with(Part(int64_t(k) * 10, 10, 0, 1), 2 * k + 1));
        pairs.push_back(with(Part(int64_t(k) * 10, 10, 0, 1), 2 * k + 2));
        firsts.push_back(2 * k + 1);
    }
    EXPECT_EQ(SelectBestCandidates(0, 640, pairs.data(), uint32_t(pairs.size()), ids), 64u);
    EXPECT_EQ(std::vector<uint32_t>(ids.begin(), ids.begin() + ids.Count()), firsts);
}

// The choice as the recursive search makes it, tried on every way: the
// candidates from the first eligible one at or after the gap's start up to
// the first that ends later than it, each with the best from its end.
uint64_t RecursiveBest(int64_t gapStart, int64_t gapLength, const std::vector<CRecPart>& parts,
                       std::vector<uint32_t>& ids)
{
    ids.clear();
    uint64_t score = 0;
    bool haveFirst = false;
    int64_t firstEnd = 0;
    for (const CRecPart& c : parts) {
        if (c.start < gapStart || c.sizeEstimate <= 0 || c.dirEvidence == 0 || c.match != kMatchNone) continue;
        const int64_t end = c.start + c.sizeEstimate;
        if (!haveFirst) {
            if (end > gapStart + gapLength) break;
            firstEnd = end;
            haveFirst = true;
        } else if (end > firstEnd) {
            break;
        }
        std::vector<uint32_t> sub;
        const uint64_t total = RecursiveBest(end, gapStart + gapLength - end, parts, sub) + ScoreCandidate(c);
        if (total > score) {
            score = total;
            ids = {c.id};
            ids.insert(ids.end(), sub.begin(), sub.end());
        }
    }
    return score;
}

// Small random candidate sets (starts in order, sizes that nest, overlap
// and meet, ineligible ones among them, gaps that cut them) get the choice
// of the recursive search, ties included.
TEST(SelectBestCandidates, ChoosesAsTheRecursiveSearch)
{
    std::mt19937 random(20261217);
    const auto draw = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (int round = 0; round < 4000; ++round) {
        std::vector<CRecPart> parts(size_t(draw(0, 9)));
        for (CRecPart& p : parts) {
            p = Part(draw(0, 12) * 10, draw(0, 6) * 10, uint32_t(draw(0, 2)), uint32_t(draw(0, 3)),
                     draw(0, 1) != 0 ? 0x22 : 0x31);
            if (draw(0, 9) == 0) p.match = 1;
        }
        std::stable_sort(parts.begin(), parts.end(),
                         [](const CRecPart& a, const CRecPart& b) { return a.start < b.start; });
        for (size_t i = 0; i < parts.size(); ++i) parts[i].id = uint32_t(i + 1);
        const int64_t gapStart = draw(0, 4) * 10;
        const int64_t gapLength = draw(1, 14) * 10;
        std::vector<uint32_t> expected;
        const uint64_t score = RecursiveBest(gapStart, gapLength, parts, expected);
        CADynArray<uint32_t> ids;
        ASSERT_EQ(SelectBestCandidates(gapStart, gapLength, parts.data(), uint32_t(parts.size()), ids), score)
            << "round " << round;
        ASSERT_EQ(std::vector<uint32_t>(ids.begin(), ids.begin() + ids.Count()), expected) << "round " << round;
    }
}

// A hostile set of 40,000 candidates: at each of 20,000 starts one that
// reaches the common end comes before a short one, so from every start
// every later candidate is a candidate to try. The back-to-back short ones
// win, but at the last start, where the long one is as short, the one
// before wins the tie. Trying them all from every start took 400 million
// tries (minutes under the sanitizers); the choice now takes a logarithm
// per candidate.
TEST(SelectBestCandidates, NestedCandidatesAreNotTriedOncePerStart)
{
    constexpr uint32_t kStarts = 20000;
    constexpr int64_t kEnd = int64_t(kStarts) * 10;
    std::vector<CRecPart> parts;
    for (uint32_t k = 0; k < kStarts; ++k) {
        parts.push_back(Part(int64_t(k) * 10, kEnd - int64_t(k) * 10, 0, 1));
        parts.back().id = 2 * k + 1;
        parts.push_back(Part(int64_t(k) * 10, 10, 0, 1));
        parts.back().id = 2 * k + 2;
    }
    CADynArray<uint32_t> ids;
    EXPECT_EQ(SelectBestCandidates(0, kEnd, parts.data(), uint32_t(parts.size()), ids), uint64_t(kStarts));
    ASSERT_EQ(ids.Count(), kStarts);
    EXPECT_EQ(ids[0], 2u);
    EXPECT_EQ(ids[kStarts - 2], 2 * kStarts - 2);
    EXPECT_EQ(ids[kStarts - 1], 2 * kStarts - 1);
    // Outside the gap nothing counts: from the 10,000th start on.
    EXPECT_EQ(SelectBestCandidates(kEnd / 2, kEnd / 2, parts.data(), uint32_t(parts.size()), ids),
              uint64_t(kStarts / 2));
    EXPECT_EQ(ids[0], kStarts + 2);
}

TEST_F(RecognitionRun, WithoutAnalyzersSucceedsAtOnce)
{
    DriveFixture drive(std::vector<uint8_t>(1 << 16));
    EXPECT_EQ(drive.recognizer->AnalyzerCount(), 0u);
    EXPECT_TRUE(drive.recognizer->Analyse(0));
    EXPECT_EQ(drive.Progress()->GetState(), 0u);
    EXPECT_EQ(drive.Progress()->GetOpCode(), kOpCodeFindParts);
    EXPECT_EQ(drive.recognizer->CreateFsObjectByName(u"none"), nullptr);
}

TEST_F(RecognitionRun, ExistingPartsAreSortedByStartWithTheDiskFirst)
{
    DriveFixture drive(std::vector<uint8_t>(1 << 20));
    const int32_t second = drive.AddPartition(drive.disk, 0x40000, 0x10000, 0x22);
    const int32_t first = drive.AddPartition(drive.disk, 0x8000, 0x10000);
    const int32_t atZero = drive.AddPartition(drive.disk, 0, 0x4000);
    SExistingPartList parts;
    CollectExistingParts(drive.Infos(drive.disk).get(), parts);
    ASSERT_EQ(parts.parts.Count(), 4u);
    EXPECT_EQ(parts.parts[0].objectIndex, uint32_t(atZero));
    EXPECT_EQ(parts.parts[1].objectIndex, uint32_t(drive.disk)) << "the disk goes after a sub-object at 0";
    EXPECT_EQ(parts.parts[1].wholeObject, 1);
    EXPECT_EQ(parts.parts[0].wholeObject, 0);
    EXPECT_EQ(parts.parts[1].size, 1 << 20);
    EXPECT_EQ(parts.parts[2].objectIndex, uint32_t(first));
    EXPECT_EQ(parts.parts[2].start, 0x8000);
    EXPECT_EQ(parts.parts[3].objectIndex, uint32_t(second));
    EXPECT_EQ(parts.parts[3].hasFileSystem, 1);
    EXPECT_EQ(parts.parts[2].hasFileSystem, 0);
}

TEST_F(RecognitionRun, PublishesEveryCandidateUnderTheDriveAndRemovesThemNextTime)
{
    CScriptedHandler handler(u"Scripted", {Part(0x1000, 0x8000, 1, 2), Part(0x20000, 0x4000, 0, 3, 0x10)});
    GetAnalyzeHandlerDatabase().Add(&handler, 0);
    DriveFixture drive(std::vector<uint8_t>(1 << 20));
    ASSERT_EQ(drive.recognizer->AnalyzerCount(), 1u);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(drive.recognizer->Analyse(0));
        EXPECT_EQ(drive.Progress()->GetState(), 0u);
        EXPECT_EQ(drive.Progress()->GetTotal(), 2);
        const std::vector<uint32_t> made = drive.Recognized();
        ASSERT_EQ(made.size(), 2u) << "round " << round;
        const int32_t a = int32_t(made[0]);
        const int32_t b = int32_t(made[1]);
        EXPECT_EQ(drive.Text(a, DI_NAME), u"Recognized0");
        EXPECT_EQ(drive.Text(b, DI_NAME), u"Recognized1") << "counts the child published just before";
        EXPECT_EQ(drive.Qword(a, DI_PART_PAR_OFS), 0x1000);
        EXPECT_EQ(drive.Qword(a, DI_SIZE), 0x8000);
        EXPECT_EQ(drive.Dword(a, DI_FS_TYPE), 0x22u);
        EXPECT_EQ(drive.Dword(b, DI_FS_TYPE), 0x10u);
        EXPECT_EQ(drive.Dword(a, CScriptedAnalyzer::DI_FS_TYPE_PARAM), 7u);
        EXPECT_EQ(drive.Dword(a, DI_REC_PART_MATCH_IDX), 0xFFFFFFFFu) << "no match, no info";
        CInfoBytes recognized(drive.Infos(a).get(), DI_RECOGNIZED);
        ASSERT_EQ(recognized.Count(), 16u);
        uint32_t boot, dir;
        int64_t size;
        std::memcpy(&boot, recognized.Data(), 4);
        std::memcpy(&dir, recognized.Data() + 4, 4);
        std::memcpy(&size, recognized.Data() + 8, 8);
        EXPECT_EQ(boot, 1u);
        EXPECT_EQ(dir, 2u);
        EXPECT_EQ(size, 0x8000);
        EXPECT_NE(drive.Dword(a, DI_REC_PART_UID), drive.Dword(b, DI_REC_PART_UID));
    }
    EXPECT_EQ(handler.last->stages[1].load(), 2);
    EXPECT_EQ(handler.last->stages[2].load(), 2);
    EXPECT_EQ(handler.last->CandidateCount(), 0u) << "stage 5 empties the candidates";
    drive.recognizer->ClearItems();
    EXPECT_TRUE(drive.Recognized().empty()) << "removing items removes the recognised partitions";
}

TEST_F(RecognitionRun, MatchesExistingPartitionsAndSelectsOnlyWhatIsChosen)
{
    // Candidate 1 is the existing FAT32 partition; 2 lies in the free gap; 3
    // overlaps the existing partition and is never selected.
    CScriptedHandler handler(
        u"Scripted", {Part(0x10000, 0x10000, 1, 4), Part(0x40000, 0x8000, 0, 2), Part(0x12000, 0x1000, 0, 1, 0x21)});
    GetAnalyzeHandlerDatabase().Add(&handler, 0);
    DriveFixture drive(std::vector<uint8_t>(1 << 20));
    const int32_t existing = drive.AddPartition(drive.disk, 0x10000, 0x10000, 0x22);
    ASSERT_TRUE(drive.recognizer->Analyse(kAnalyseSelected));
    const std::vector<uint32_t> made = drive.Recognized();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(drive.Qword(int32_t(made[0]), DI_PART_PAR_OFS), 0x10000);
    EXPECT_EQ(drive.Dword(int32_t(made[0]), DI_REC_PART_MATCH_IDX), uint32_t(existing));
    EXPECT_EQ(drive.Qword(int32_t(made[1]), DI_PART_PAR_OFS), 0x40000);
    EXPECT_EQ(drive.Dword(int32_t(made[1]), DI_REC_PART_MATCH_IDX), 0xFFFFFFFFu) << "selected, not matched";

    // Without bit 8 all three are published.
    ASSERT_TRUE(drive.recognizer->Analyse(0));
    EXPECT_EQ(drive.Recognized().size(), 3u);
    // The existing partition is not taken for a recognised one.
    EXPECT_EQ(drive.Children().size(), 4u);
}

// 100,000 candidates handed out from the last start to the first, each
// reaching the end of the disk: the selection sorts them once and keeps the
// first, which alone is published. Inserting each in start order moved
// the whole list every time (5 billion steps).
TEST_F(RecognitionRun, ManyCandidatesInReverseOrderAreSortedOnce)
{
    constexpr uint32_t kCandidates = 100000;
    constexpr int64_t kDisk = 1 << 20;
    std::vector<CRecPart> script;
    for (uint32_t k = kCandidates; k > 0; --k) script.push_back(Part(int64_t(k) * 8, kDisk - int64_t(k) * 8, 1, 1));
    CScriptedHandler handler(u"Scripted", std::move(script));
    GetAnalyzeHandlerDatabase().Add(&handler, 0);
    DriveFixture drive{std::vector<uint8_t>(size_t(kDisk))};
    ASSERT_TRUE(drive.recognizer->Analyse(kAnalyseSelected));
    const std::vector<uint32_t> made = drive.Recognized();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(drive.Qword(int32_t(made[0]), DI_PART_PAR_OFS), 8);
}

TEST_F(RecognitionRun, CancelEndsWithStateCancelledAndNoRecognisedPartition)
{
    CScriptedHandler handler(u"Scripted", {Part(0x1000, 0x8000, 1, 2)});
    GetAnalyzeHandlerDatabase().Add(&handler, 0);
    DriveFixture drive(std::vector<uint8_t>(1 << 20));
    ASSERT_TRUE(drive.recognizer->Analyse(0));
    ASSERT_EQ(drive.Recognized().size(), 1u);

    // Before: stages 2 to 5 are skipped and the earlier result goes.
    drive.Progress()->Cancel();
    ASSERT_TRUE(drive.recognizer->Analyse(0));
    EXPECT_EQ(drive.Progress()->GetState(), kStatusScanCancelled);
    EXPECT_TRUE(drive.Recognized().empty());
    EXPECT_EQ(handler.last->stages[2].load(), 1);

    // During stage 2: the poll sees the thread end after the cancel.
    const int stage3Before = handler.last->stages[3].load();
    handler.last->blockStage2 = true;
    handler.last->inStage2 = false;
    std::thread canceller([&] {
        while (!handler.last->inStage2) SleepMs(2);
        drive.Progress()->Cancel();
    });
    ASSERT_TRUE(drive.recognizer->Analyse(0));
    canceller.join();
    EXPECT_EQ(drive.Progress()->GetState(), kStatusScanCancelled);
    EXPECT_TRUE(drive.Recognized().empty());
    EXPECT_EQ(handler.last->stages[3].load(), stage3Before) << "stage 3 is skipped after a cancel";
}

TEST_F(RecognitionRun, CreatesAnEmptyPartByExactName)
{
    CScriptedHandler handler(u"Scripted", {});
    GetAnalyzeHandlerDatabase().Add(&handler, 0);
    DriveFixture drive(std::vector<uint8_t>(1 << 16));
    EXPECT_EQ(drive.recognizer->CreateFsObjectByName(u"scripted"), nullptr) << "case-sensitive";
    EXPECT_EQ(drive.recognizer->CreateFsObjectByName(u"Scripte"), nullptr);
    EXPECT_EQ(drive.recognizer->CreateFsObjectByName(nullptr), nullptr);
    if_ptr<IRInfos> blank(static_cast<IRInfos*>(drive.recognizer->CreateFsObjectByName(u"Scripted")));
    ASSERT_TRUE(blank);
    uint32_t param = 0;
    EXPECT_TRUE(QueryInfoDword(blank.get(), CScriptedAnalyzer::DI_FS_TYPE_PARAM, param));
    EXPECT_EQ(param, 99u);
    EXPECT_TRUE(drive.Recognized().empty()) << "the blank part is not added";
}

TEST_F(RecognitionRun, CandidatesAreReadAndSelectedByIndex)
{
    DriveFixture drive(std::vector<uint8_t>(1 << 16));
    CRecPart matched = Part(0, 10, 1, 1);
    CScriptedAnalyzer analyzer(nullptr, u"A", {Part(0, 10, 1, 1), matched});
    EXPECT_FALSE(analyzer.Run(0, drive.Progress(), nullptr)) << "stage 0";
    EXPECT_FALSE(analyzer.Run(6, drive.Progress(), nullptr)) << "stage 6";
    ASSERT_TRUE(analyzer.Run(2, drive.Progress(), nullptr));
    ASSERT_EQ(analyzer.CandidateCount(), 2u);
    analyzer.Candidates()[1].rec.match = 4;
    CRecPart out;
    EXPECT_FALSE(analyzer.GetCandidate(2, out));
    EXPECT_FALSE(analyzer.SelectCandidate(2));
    EXPECT_TRUE(analyzer.SelectCandidate(0));
    EXPECT_TRUE(analyzer.SelectCandidate(1));
    ASSERT_TRUE(analyzer.GetCandidate(0, out));
    EXPECT_EQ(out.match, kMatchSelected);
    ASSERT_TRUE(analyzer.GetCandidate(1, out));
    EXPECT_EQ(out.match, 4) << "a matched candidate keeps its match";
    EXPECT_FALSE(analyzer.Run(5, drive.Progress(), nullptr)) << "no drive array without a source";
}

TEST_F(RecognitionRun, ADriveWithoutArrayIndexPublishesNothing)
{
    CScriptedHandler handler(u"Scripted", {Part(0x1000, 0x8000, 1, 2)});
    GetAnalyzeHandlerDatabase().Add(&handler, 0);
    DriveFixture drive(std::vector<uint8_t>(1 << 16), false);
    ASSERT_TRUE(drive.recognizer->Analyse(0));
    EXPECT_EQ(drive.Progress()->GetState(), 0u);
    EXPECT_TRUE(drive.Children().empty());
}

}  // namespace

namespace {

TEST(AssignMatch, TakesTheEntryWhoseSizeIsClosestLaterOnTies)
{
    struct Entry {
        uint32_t index, id, boot, dir;
        int64_t size;
    };
    struct Case {
        std::vector<Entry> entries;
        int32_t match;
    };
    const Case cases[] = {
        {{{3, 5, 1, 0, 900}, {4, 5, 0, 1, 1050}}, 4},   // 50 beats 100
        {{{3, 5, 1, 0, 900}, {4, 5, 0, 1, 1100}}, 4},   // equal distance: the later entry
        {{{3, 5, 0, 0, 1000}, {4, 5, 1, 0, 5000}}, 4},  // an entry without evidence is no match
        {{{3, 6, 1, 1, 1000}}, -1},                     // another candidate's match
        {{}, -1},
    };
    CRecPart part = {};
    part.id = 5;
    part.sizeEstimate = 1000;
    for (const Case& c : cases) {
        SExistingPartList list;
        for (const Entry& e : c.entries) {
            SExistingPart entry;
            entry.objectIndex = e.index;
            entry.size = e.size;
            entry.matchedId = e.id;
            entry.matchedBoot = e.boot;
            entry.matchedDir = e.dir;
            list.parts.Append(entry);
        }
        EXPECT_EQ(AssignMatch(part, &list), c.match);
    }
}

}  // namespace
