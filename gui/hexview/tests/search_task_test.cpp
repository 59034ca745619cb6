/*
 * Runs search tasks on the calling thread and checks both ways they report: a single find emits
 * one signal with the region found, a list search fills a CSearchResultList. Source provides the
 * object to search, parameters and run build the request and collect the outcome. The model tests
 * run no task: they call start, fill the model's list by hand, set the searched range and call
 * finish, then read the rows and the status text made from it.
 */
#include "gui/hexview/search_task.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/objects/if_ptr.h"
#include "gui/hexview/data_file.h"
#include "gui/hexview/find_result_model.h"
#include "gui/hexview/search_result_list.h"
#include "gui/hexview/tests/hexview_test_io.h"

using HEXView::CCreateSearchTask;
using HEXView::CFindResultModel;
using HEXView::screenbuffer::CDataFile;
using hexview_test::CTestIo;

namespace {

class CTestSearchTask : public CCreateSearchTask {
public:
    using CCreateSearchTask::CCreateSearchTask;
    // Calls the task's work directly, so the result is a plain return value and the search is over
    // when the call returns.
    bool body() { return execute(); }
};

struct Source {
    explicit Source(int64_t size) : io(CTestIo::make(size, false))
    {
        io->makeDense(static_cast<size_t>(size));
        file = std::make_unique<CDataFile>(io.get(), nullptr, 0, "x", 512, 0);
    }
    // Declared before file, which is built on the raw pointer to it: members are destroyed in
    // reverse order, so the file goes first.
    if_ptr<CTestIo> io;
    std::unique_ptr<CDataFile> file;
};

CSearchParameters parameters(const QByteArray& pattern, int64_t size, int scope = 1, bool reverse = false, int kind = 0)
{
    CSearchParameters p;
    p.set = true;
    p.from = 0;
    // The range includes its last byte: a size of 0x1000 gives 0 to 0xFFF.
    p.to = size - 1;
    p.scope = scope;
    p.reverse = reverse;
    p.pattern = pattern;
    p.kind = kind;
    p.matchCase = true;
    return p;
}

struct Outcome {
    bool result;
    // -2 means that no signal came; a search without a match signals -1.
    qint64 start = -2, end = -2;
    int emitted = 0;
};

// The request holds a raw pointer to the source's file, so the source must outlive the call.
// Without a list only the single finds can succeed.
Outcome run(Source& source, const CSearchParameters& p, int mode, int64_t position,
            std::shared_ptr<CSearchResultList> list = nullptr, bool cancelFirst = false)
{
    CSearchRequest request;
    request.dataSource = source.file.get();
    request.parameters = p;
    request.mode = mode;
    request.position = position;
    request.resultList = list;
    CTestSearchTask task(nullptr, request);
    Outcome outcome;
    // Connected without a receiver object, the lambda runs inside the emit, so the outcome is
    // filled in by the time body returns.
    QObject::connect(&task, &CCreateSearchTask::taskDataFound, [&](qint64 start, qint64 end) {
        outcome.start = start;
        outcome.end = end;
        ++outcome.emitted;
    });
    if (cancelFirst) task.cancel();
    outcome.result = task.body();
    return outcome;
}

TEST(SearchTask, SingleFindsSignalTheFoundRegionInTheirDirection)
{
    Source source(0x1000);
    source.io->fill(0x100, {'W', 'X', 'Y', 'Z'});
    const QByteArray pattern("WXYZ");
    // The length is given because the literal contains zero bytes; without it the array would end
    // after the W.
    const QByteArray wide("W\0X\0", 4);
    source.io->fill(0x200, {'W', 0, 'X', 0});
    struct Case {
        CSearchParameters p;
        int mode;
        int64_t position;
        qint64 start, end;
    };
    // The region runs in the search direction, so a backward hit on 0x100 to 0x103 is reported as
    // 0x103, 0x100. Mode 0x1000 takes its direction from the parameters, and the position counts
    // only with scope 0. Modes 0x1001 and 0x1002 go forward and backward from the position and
    // leave out the byte there: from 0xFF the match at 0x100 is found, from 0x100 the search
    // begins at 0x101 and misses it. Backward from 0x103 it begins at 0x102, which cuts off the
    // match's last byte.
    const Case cases[] = {
        {parameters(pattern, 0x1000, 0), 0x1000, 0, 0x100, 0x103},
        {parameters(pattern, 0x1000, 0), 0x1000, 0x101, -1, -1},             // from the current position on
        {parameters(pattern, 0x1000, 0, true), 0x1000, 0x50, 0x103, 0x100},  // from the end back to it
        {parameters(pattern, 0x1000, 0, true), 0x1000, 0x150, -1, -1},
        {parameters(pattern, 0x1000, 1, true), 0x1000, 0x150, 0x103, 0x100},  // the whole object
        {parameters(pattern, 0x1000), 0x1001, 0xFF, 0x100, 0x103},
        {parameters(pattern, 0x1000), 0x1001, 0x100, -1, -1},  // one byte on
        {parameters(pattern, 0x1000), 0x1001, 0xFFF, -1, -1},  // at the range's last byte
        {parameters(pattern, 0x1000), 0x1002, 0x200, 0x103, 0x100},
        {parameters(pattern, 0x1000), 0x1002, 0x103, -1, -1},
        {parameters(pattern, 0x1000), 0x1002, 0, -1, -1},  // at the range's first byte
        {parameters(wide, 0x1000, 1, false, 3), 0x1000, 0, 0x200, 0x203},
        {parameters(wide, 0x1000, 1, true, 3), 0x1000, 0, 0x203, 0x200},
    };
    int index = 0;
    for (const Case& c : cases) {
        const Outcome outcome = run(source, c.p, c.mode, c.position);
        EXPECT_TRUE(outcome.result) << index;
        // A search that finds nothing still succeeds and signals once, with -1 for both ends.
        EXPECT_EQ(outcome.emitted, 1) << index;
        EXPECT_EQ(outcome.start, c.start) << index;
        EXPECT_EQ(outcome.end, c.end) << index;
        ++index;
    }
    // A cancelled find emitted nothing; an empty pattern fails.
    EXPECT_EQ(run(source, parameters(pattern, 0x1000), 0x1000, 0, nullptr, true).emitted, 0);
    EXPECT_FALSE(run(source, parameters(QByteArray(), 0x1000), 0x1000, 0).result);
}

TEST(SearchTask, ListModesFillTheResultListAndContinueAfterItsEnd)
{
    Source source(0x1000);
    for (int64_t at = 0; at < 0x1000; at += 0x100) source.io->fill(at + 0x10, {'M', 'Z'});
    // The loop placed 16 matches, 0x10 to 0xF10; this is the seventeenth. Only 5 bytes remain from
    // 0xFFB to the end at 0xFFF, so its 16-byte fragment must come out shorter.
    source.io->fill(0xFFB, {'M', 'Z', 1, 2, 3});
    auto list = std::make_shared<CSearchResultList>();
    // No list, or no fragment length: the task fails.
    EXPECT_FALSE(run(source, parameters("MZ", 0x1000), 0x2000, 0).result);
    EXPECT_FALSE(run(source, parameters("MZ", 0x1000), 0x2000, 0, list).result);
    list->setFragmentLength(16);
    const Outcome all = run(source, parameters("MZ", 0x1000), 0x2000, 0, list);
    EXPECT_TRUE(all.result);
    // List modes report through the list alone and emit no signal.
    EXPECT_EQ(all.emitted, 0);
    ASSERT_EQ(list->count(), 17);
    EXPECT_EQ(list->at(0).position, 0x10);
    EXPECT_EQ(list->at(16).position, 0xFFB);
    EXPECT_EQ(list->at(16).fragment->size(), 5) << "cut at the object's end";
    EXPECT_EQ(*list->at(0).fragment, QByteArray("MZ").append(QByteArray(14, 0)));
    EXPECT_EQ(list->searchedBytes(), 0x1000);

    // Continue find resumes one byte after the given position and keeps the
    // range end.
    list->clear();
    list->setFragmentLength(2);
    CSearchParameters p = parameters("MZ", 0x1000);
    // Resuming at 0x711 skips the match at 0x710 itself. The eight from 0x810 to 0xF10 and the one
    // at 0xFFB remain.
    EXPECT_TRUE(run(source, p, 0x2010, 0x710, list).result);
    ASSERT_EQ(list->count(), 9);
    EXPECT_EQ(list->at(0).position, 0x810);
    EXPECT_FALSE(run(source, p, 0x2010, 0xFFF, list).result) << "at the range's end";
    p.reverse = true;
    list->clear();
    list->setFragmentLength(2);
    // Backward, the position is the last byte of the last match (0x210):
    // the search goes on from the byte before it.
    EXPECT_TRUE(run(source, p, 0x2010, 0x211, list).result);
    // Starting at 0x210, the search cannot see the match there again, since its second byte is at
    // 0x211. That leaves 0x110 and 0x10, listed in the order they are found.
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(list->at(0).position, 0x110);
    EXPECT_FALSE(run(source, p, 0x2010, 0, list).result);
}

TEST(SearchResultList, StopsAtItsLimit)
{
    CSearchResultList list;
    for (int i = 0; i < 9999; ++i) ASSERT_TRUE(list.add(CSearchResult{i, nullptr}));
    // The false here means that the list is now full, not that the result was refused: this one is
    // stored as number 10000. The next add is refused and leaves the count unchanged.
    EXPECT_FALSE(list.add(CSearchResult{9999, nullptr}));
    EXPECT_TRUE(list.isFull());
    EXPECT_FALSE(list.add(CSearchResult{10000, nullptr}));
    EXPECT_EQ(list.count(), 10000);
    // Equal ends count as nothing searched. Otherwise both ends are included and their order does
    // not matter: 0x1FF and 0x100 give 256.
    list.setSearched(5, 5);
    EXPECT_EQ(list.searchedBytes(), 0);
    list.setSearched(0x1FF, 0x100);
    EXPECT_EQ(list.searchedBytes(), 256);
    // A negative length becomes 0, the value with which a list search fails.
    list.setFragmentLength(-3);
    EXPECT_EQ(list.fragmentLength(), 0);
    list.clear();
    EXPECT_FALSE(list.isFull());
    EXPECT_EQ(list.count(), 0);
}

TEST(FindResultModel, RowsTitleAndStatus)
{
    Source source(0x100000);
    CFindResultModel model(nullptr, source.file.get());
    // Scope 2 makes the title name the range, while scope 1 gives "in the whole object". The
    // length is explicit, so exactly three bytes are taken.
    CSearchParameters p = parameters(QByteArray("\x4D\x5A\x90", 3), 0x100000, 2);
    p.from = 0x100;
    p.to = 0x1FF;
    model.start(p, 0, 16, false);
    EXPECT_EQ(model.titleText(), "Find: \"4d 5a 90\" from the position 0x100 to 0x1ff");
    EXPECT_TRUE(model.timerActive());
    auto list = model.resultList();
    list->add(CSearchResult{0x1A2B, std::make_shared<QByteArray>("\x4D\x5A\x90", 3)});
    list->add(CSearchResult{0x1B00, nullptr});
    list->add(CSearchResult{0x1C00, std::make_shared<QByteArray>("A\nB")});
    list->setSearched(0x100, 0x1FF);
    model.finish(false);
    EXPECT_FALSE(model.timerActive());
    // Three results and six other rows. The title is in row 1, results begin at row 3 and the
    // status follows in row 7, so row 4 is the second result.
    ASSERT_EQ(model.rowCount(), 9);
    EXPECT_EQ(model.data(model.index(1, 0)).toString(), model.titleText());
    EXPECT_EQ(model.data(model.index(3, 0)).toString(), "0x001a2b  Type: Undefined" + QString(16, ' ') + " 4d 5a 90");
    // A result may have no fragment: its row keeps the position and the padding, and shows no
    // bytes.
    EXPECT_EQ(model.data(model.index(4, 0)).toString(), "0x001b00  Type: Undefined" + QString(16, ' ') + " ");
    EXPECT_EQ(model.data(model.index(7, 0)).toString(), "Matching fragments: 3    Total searched: 256 bytes");
    EXPECT_EQ(model.data(model.index(8, 0)).toString(), QString());
    EXPECT_TRUE(model.isResultRow(5));
    EXPECT_FALSE(model.isResultRow(6));
    EXPECT_EQ(model.resultPosition(4), 0x1B00);
    // A row that is no result gives position 0, which is also a possible match position, so ask
    // isResultRow first.
    EXPECT_EQ(model.resultPosition(7), 0);
    EXPECT_FALSE(model.index(9, 0).isValid());
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Name");
    EXPECT_EQ(CFindResultModel::bytesText("A\nB", 1), "A.B");
    // Kind 3 reads units of two bytes: 41 00 is A, 0A 00 becomes a dot, and the odd byte left at
    // the end is dropped.
    EXPECT_EQ(CFindResultModel::bytesText(QByteArray("A\0\n\0B", 5), 3), "A.");

    model.start(p, 0, 16, false);
    model.finish(true);
    EXPECT_EQ(model.statusText(), "Find stopped by user.");
    model.start(p, 0, 16, false);
    model.resultList()->setSearched(0x100, 0x1FF);
    model.finish(false);
    EXPECT_EQ(model.statusText(), "No matching fragments found.    Total searched: 256 bytes");
    CSearchParameters whole = parameters("ab", 0x100000, 1);
    model.start(whole, 0, 16, true);
    EXPECT_EQ(model.titleText(), "Continue find: \"61 62\" in the whole object");
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(FindResultModel, AFullListOffersToContinue)
{
    Source source(0x100000);
    CFindResultModel model(nullptr, source.file.get());
    CSearchParameters p = parameters("ab", 0x100000, 1);
    model.start(p, 0, 4, false);
    auto list = model.resultList();
    // The last add returns false because it fills the list; the loop ignores that, and all 10000
    // results are stored.
    for (int i = 0; i < 10000; ++i) list->add(CSearchResult{i * 10, nullptr});
    list->setSearched(0, 99990);
    model.finish(false);
    EXPECT_TRUE(model.canContinue());
    EXPECT_EQ(model.statusText(),
              "Matching fragments: 10000    Total searched: 99991 bytes    Found more then 10000 "
              "matching fragments. Find stopped.");
    // The list is still full, but the searched part now reaches the range's last byte, 0xFFFFF, so
    // nothing is left to continue with. Ending at 99990 it could go on.
    list->setSearched(0, 0xFFFFF);
    EXPECT_FALSE(model.canContinue()) << "the last match lies at the range end";
}

}  // namespace
