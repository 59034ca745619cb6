// The find results: the chunked key list, the model's rows and their
// publication, the pane's header, footers, copy, selection and actions, and
// the information area that holds the pane.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>

#include "gui/filemanager/find_result_model.h"
#include "gui/filemanager/find_view.h"
#include "gui/filemanager/info_view_manager.h"
#include "gui/fsview/tests/fake_fs_enum.h"
#include "gui/tasks/drive_task_launcher.h"
#include "gui/tasks/tests/task_test_support.h"
#include "gui/testing/grab.h"

namespace {

using file_system::CItemKey;
using file_system::ViewPtr;
using namespace fsview_test;

// A key is an id and a kind, 1 for a folder and 0 for a file. These ids match the items built in
// smallView(), so a change there has to be made here as well.
const CItemKey kDocs(10, 1);
const CItemKey kNote(100, 0);
const CItemKey kPicture(101, 0);
const CItemKey kTop(102, 0);

// Builds the small tree behind the tests: root folder 5 with an empty name, holding folder Docs
// and file top.bin, and Docs holding note.txt and picture.jpg. The source is a local, so the view
// must have taken in everything by the time it is returned.
ViewPtr smallView()
{
    ViewPtr view = makeRealView(8);
    FakeFsEnum source({folderItem(5, -1, u""), folderItem(10, 5, u"Docs"), fileItem(100, 10, u"note.txt"),
                       fileItem(101, 10, u"picture.jpg"), fileItem(102, 5, u"top.bin")});
    importAll(*view, source);
    return view;
}

// Gives the path the view itself computes, so the tests can compare texts without repeating how
// the root is written. The key's kind picks the lookup, since the id alone does not tell a file
// from a folder.
QString pathOf(const ViewPtr& view, const CItemKey& key)
{
    QString path;
    if (key.isFolderKey())
        view->folderPath(key.id, &path, true, false);
    else
        view->filePath(key.id, &path, true, false);
    return path;
}

// Keys are stored in chunks of 1000. A full chunk is left where it is and another is added, so
// addresses handed out earlier stay good, which one growing array could not promise.
TEST(ChunkedKeyList, ChunksOfAThousandThatNeverMove)
{
    CChunkedKeyList list;
    EXPECT_EQ(list.count(), 0);
    // Reading outside the list is allowed and yields an invalid key, also when the list is empty.
    // The model can pass on a row without checking it first.
    EXPECT_FALSE(list.at(0).isValid());
    for (int64_t i = 0; i < 1000; ++i) list.append(CItemKey(i, int(i % 2)));
    EXPECT_EQ(list.count(), 1000);
    // Exactly 1000 keys fill one chunk. The second chunk is made by the next append and not in
    // advance.
    EXPECT_EQ(list.chunkCount(), 1u);
    // Taken while the first chunk is full, so the append that follows is the one that would move
    // the keys in a container that reallocates.
    const CItemKey* first = list.addressOf(0);
    list.append(CItemKey(1000, 1));
    EXPECT_EQ(list.count(), 1001);
    EXPECT_EQ(list.chunkCount(), 2u);
    EXPECT_EQ(list.at(1000), CItemKey(1000, 1)) << "position 1000 is the second chunk's first key";
    EXPECT_EQ(list.addressOf(0), first) << "appending never moves a stored key";
    EXPECT_EQ(list.at(999), CItemKey(999, 1));
    EXPECT_FALSE(list.at(1001).isValid());
    EXPECT_FALSE(list.at(-1).isValid());
    // The key returned for a position past the end has kind 0, the same as a file. Test isValid()
    // before relying on the kind.
    EXPECT_EQ(list.at(5000).kind, 0);
    list.clear();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.chunkCount(), 0u);
}

// append() only stores a key; rows come into being when the keys are published, by a timer or by
// publishRows(). A search with very many matches thus costs the table a few large insertions and
// not one for each key.
TEST(FindResultRows, RowsAppearOnlyOnTheTickAsOneInsertion)
{
    CFindResultModel model;
    EXPECT_EQ(model.rowCount(), 0);
    model.setHeader(QStringLiteral("header"));
    EXPECT_EQ(model.rowCount(), 1);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // 1001 keys reach into the second chunk, yet they have to arrive as a single insertion.
    for (int64_t i = 0; i < 1001; ++i) model.append(CItemKey(i, 0));
    EXPECT_EQ(model.rowCount(), 1) << "nothing shows before the tick";
    QTRY_COMPARE_WITH_TIMEOUT(inserted.count(), 1, 2000);
    // rowsInserted carries parent, first and last row. The header is row 0, so keys 0 to 1000 take
    // rows 1 to 1001, and the row count becomes 1 + 1001 = 1002.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 1);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 1001);
    EXPECT_EQ(model.rowCount(), 1002);
    // The row of a key is its position plus one for the header: row 1001 holds position 1000.
    EXPECT_EQ(model.keyAt(model.index(1001, 0)), CItemKey(1000, 0));
    model.append(CItemKey(5000, 1));
    model.append(CItemKey(5001, 0));
    // Publishes at once, without waiting for the timer. With 1001 keys published and one header
    // row, the two new keys go to rows 1002 and 1003.
    model.publishRows();
    ASSERT_EQ(inserted.count(), 2);
    EXPECT_EQ(inserted.at(1).at(1).toInt(), 1002) << "published + h";
    EXPECT_EQ(inserted.at(1).at(2).toInt(), 1003);
    // With nothing new there must be no insertion at all, because Qt's beginInsertRows() does not
    // accept an empty range.
    model.publishRows();
    EXPECT_EQ(inserted.count(), 2) << "no new keys, no insertion";
}

// The header and footer share the table with the found items, so every query by row has to tell
// them apart. Five rows here: the header, three keys and the footer.
TEST(FindResultRows, HeaderAndFooterAreLinesWithoutKeysOrIcons)
{
    ViewPtr view = smallView();
    CFindResultModel model;
    model.setView(view);
    model.setHeader(QStringLiteral("Find All"));
    model.append(kNote);
    model.append(kDocs);
    // No item in the view has id 777. It stands for a key that the view can't resolve to a path.
    model.append(CItemKey(777, 0));
    model.publishRows();
    model.setFooter(QStringLiteral("=== totals ==="));
    ASSERT_EQ(model.rowCount(), 5);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));

    const QModelIndex header = model.index(0, 0), footer = model.index(4, 0);
    for (const QModelIndex& line : {header, footer}) {
        // The flags keep the two lines out of any selection, which is what lets copying and
        // marking work on the selected rows without sorting them out again.
        EXPECT_FALSE(model.flags(line) & Qt::ItemIsSelectable);
        EXPECT_FALSE(model.data(line, Qt::DecorationRole).isValid());
        EXPECT_FALSE(model.keyAt(line).isValid());
        EXPECT_EQ(model.markStateAt(line), 0u);
    }
    EXPECT_EQ(model.data(header).toString(), QStringLiteral("Find All"));
    EXPECT_EQ(model.data(footer).toString(), QStringLiteral("=== totals ==="));
    // index() already gives an invalid index for row 5, so keyAt() is asked with row -1 here and
    // in the next check, and must not take it for a position.
    EXPECT_FALSE(model.keyAt(model.index(5, 0)).isValid()) << "one past the end";
    EXPECT_FALSE(model.keyAt(QModelIndex()).isValid()) << "row -1";
    EXPECT_FALSE(model.index(5, 0).isValid());
    EXPECT_FALSE(model.index(1, 1).isValid());

    const QModelIndex note = model.index(1, 0), docs = model.index(2, 0), gone = model.index(3, 0);
    EXPECT_TRUE(model.flags(note) & Qt::ItemIsSelectable);
    EXPECT_EQ(model.keyAt(note), kNote);
    EXPECT_EQ(model.data(note).toString(), pathOf(view, kNote));
    EXPECT_TRUE(model.data(note).toString().endsWith(QStringLiteral("Docs/note.txt")))
        << model.data(note).toString().toStdString();
    EXPECT_TRUE(model.data(docs).toString().endsWith(QStringLiteral("Docs")));
    EXPECT_TRUE(model.data(note, Qt::DecorationRole).isValid());
    EXPECT_TRUE(model.data(docs, Qt::DecorationRole).isValid());
    EXPECT_EQ(model.data(gone).toString(), QStringLiteral("777")) << "an unresolvable key shows its id";
    EXPECT_FALSE(model.data(gone, Qt::DecorationRole).isValid());
    EXPECT_EQ(model.markStateAt(note), 0u);
    // The mark is set in the view and not in the model, and the model reports it straight away:
    // the state is looked up when asked for and no copy is kept.
    view->markItemLocked(kNote, false, 0);
    EXPECT_EQ(model.markStateAt(note), 0x2000u);

    // Clearing removes the header and footer along with the keys, hence no rows at all, but leaves
    // the view in place for the next search.
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.publishedCount(), 0);
    EXPECT_EQ(model.view().get(), view.get()) << "clear keeps the view";
}

// Keys reported from another thread through queued signals, as the find
// task reports its matches, while the model tester checks every change.
class MatchSource : public QObject {
    Q_OBJECT
signals:
    // Emitted on the worker thread. The queued connection in the test below copies the key and
    // delivers it in the pane's thread.
    void fileFound(file_system::CFile key);
};

// The worker never touches the pane or its model. It emits signals, and the pane's own thread
// appends and publishes, so the model needs no lock for this.
TEST(FindResultRows, StaysConsistentWhileAFindTaskAddsKeys)
{
    // A queued call stores its arguments by metatype, so the key type has to be registered before
    // the first signal is sent.
    registerFindSignalTypes();
    CFindView pane;
    pane.beginFind(3, CFileFilterCriteria(), QStringLiteral("Entire disk"));
    // In Fatal mode the tester aborts on the first change that breaks the model's rules, such as a
    // row count that doesn't match the announced insertion.
    QAbstractItemModelTester tester(pane.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    MatchSource source;
    // Naming the pane as context, together with the queued connection, makes the lambda run in the
    // pane's thread even though the signal comes from the worker.
    QObject::connect(
        &source, &MatchSource::fileFound, &pane, [&pane](file_system::CFile key) { pane.addFoundItem(key); },
        Qt::QueuedConnection);
    std::atomic<bool> done{false};
    QThread* worker = QThread::create([&] {
        // Every seventh key is a folder, starting at 0: 0, 7 and so on to 2996 make 429 folders,
        // which leaves 2571 files. Those are the totals the footer has to show.
        for (int64_t i = 0; i < 3000; ++i) {
            emit source.fileFound(CItemKey(i, i % 7 == 0 ? 1 : 0));
            // Six pauses, at 0, 500 and up to 2500, stretch the run to at least 900 ms, so that
            // rows can be published while more keys are still arriving.
            if (i % 500 == 0) QThread::msleep(150);
        }
        done = true;
    });
    worker->start();
    // The flag alone is not enough: when the worker has finished, its last signals may still be
    // queued. Waiting this way also runs the event loop, without which none of them would be
    // delivered.
    QTRY_VERIFY_WITH_TIMEOUT(done.load() && pane.model()->publishedCount() == 3000, 10000);
    // The thread must have ended before it is deleted; destroying a running QThread is a fatal
    // error in Qt.
    worker->wait();
    delete worker;
    pane.endFind(2571, 429);
    EXPECT_EQ(pane.model()->rowCount(), 3002);
    EXPECT_EQ(pane.model()->footer(), QStringLiteral("=== Matched 2571 files and 429 folders out of total 2571 files "
                                                     "and 429 folders searched ==="));
}

// Pins the header and footer texts for every mask kind and outcome in the two tables. One pane
// serves all cases, so each beginFind() must also wipe what the previous search left.
TEST(FindView, TheHeaderNamesTheMaskKindAndTheFooterTheOutcome)
{
    CFindView pane;
    struct HeaderCase {
        u32 flags;
        const char* mask;
        const char* header;
    };
    // The mask kind is a two-bit field: 0x100 regular expression, 0x200 wildcards, and both bits
    // together extensions. In the first row neither is set, so the text "*.txt" is ignored and
    // "All Files" stands in its place.
    const HeaderCase headers[] = {
        {0x7, "*.txt", "Find All \"All Files:\", \"Entire disk\""},
        {0x7 | 0x100, "^a", "Find All \"Regular Expression: ^a\", \"Entire disk\""},
        {0x7 | 0x200, "*.txt", "Find All \"File Mask: *.txt\", \"Entire disk\""},
        {0x7 | 0x300, "txt;doc", "Find All \"File Extensions: txt;doc\", \"Entire disk\""},
    };
    for (const HeaderCase& c : headers) {
        CFileFilterCriteria criteria;
        criteria.flags = c.flags;
        criteria.mask = QString::fromUtf8(c.mask);
        pane.beginFind(2, criteria, QStringLiteral("Entire disk"));
        EXPECT_EQ(pane.model()->header(), QString::fromUtf8(c.header));
    }
    EXPECT_EQ(pane.driveIndex(), 2u);

    struct FooterCase {
        bool limit;
        qint64 files, folders;
        const char* footer;
    };
    // A total of -1 means that this kind of item was not searched for, and the footer then leaves
    // it out. With both totals given it uses the combined sentence. The limit message comes before
    // all of these, whatever the totals are.
    const FooterCase footers[] = {
        {true, 5, -1, "Found more then 100000 matching fragments. Find stopped."},
        {false, 40, -1, "=== Matching files: 2    Total files searched: 40 ==="},
        {false, -1, 9, "=== Matching folders: 1    Total folders searched: 9 ==="},
        {false, 40, 9, "=== Matched 2 files and 1 folders out of total 40 files and 9 folders searched ==="},
    };
    for (const FooterCase& c : footers) {
        pane.beginFind(2, CFileFilterCriteria(), QStringLiteral("x"));
        // Two files and one folder, counted by the pane itself from the keys' kinds. endFind()
        // brings just the totals that were searched.
        pane.addFoundItem(kNote);
        pane.addFoundItem(kTop);
        pane.addFoundItem(kDocs);
        // Set between beginFind() and endFind(), since the footer is composed at the end. The next
        // case shows that a new search forgets it.
        if (c.limit) pane.setLimitReached();
        pane.endFind(c.files, c.folders);
        EXPECT_EQ(pane.model()->footer(), QString::fromUtf8(c.footer));
    }
}

// A pane in the middle of a search: row 0 is the header, rows 1 to 4 are note, picture, Docs and
// top, and there is no footer until finish() adds it as row 5. Tests of a completed search call
// finish() first.
class FindViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view = smallView();
        pane.resize(500, 300);
        pane.show();
        // Rows need a real layout before visualRect() gives usable positions, so the window has to
        // be exposed first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        pane.beginFind(4, CFileFilterCriteria(), QStringLiteral("Entire disk (sdb1)"));
        pane.setView(view);
        for (const CItemKey& key : {kNote, kPicture, kDocs, kTop}) pane.addFoundItem(key);
        // Publishes by hand so that the rows exist when the test body starts, whatever the timer
        // does.
        pane.model()->publishRows();
    }
    void finish() { pane.endFind(3, 1); }
    // visualRect() works in the viewport's coordinates, but updateActions() takes a point in the
    // pane's, so the centre of the row is mapped across.
    QPoint rowPoint(int row) const
    {
        const QRect rect = pane.table()->visualRect(pane.model()->index(row, 0));
        return pane.table()->viewport()->mapTo(&pane, rect.center());
    }
    // Replaces the selection with the given rows. The header or footer may be named too: they are
    // not selectable, so they drop out of the result.
    void select(std::initializer_list<int> rows)
    {
        QItemSelectionModel* selection = pane.table()->selectionModel();
        selection->clearSelection();
        for (int row : rows)
            selection->select(pane.model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    ViewPtr view;
    CFindView pane;
};

TEST_F(FindViewTest, CopyJoinsTheSelectedPathsWithoutATrailingLineFeed)
{
    finish();
    select({1, 3});
    pane.copyAction()->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Clipboard),
              pathOf(view, kNote) + QLatin1Char('\n') + pathOf(view, kDocs));
    select({0, 5});
    EXPECT_TRUE(pane.table()->selectionModel()->selectedIndexes().isEmpty()) << "header and footer are not selectable";
    // A known text on the clipboard tells "left alone" from "overwritten with an empty string",
    // which an empty clipboard could not.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"), QClipboard::Clipboard);
    pane.copyAction()->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Clipboard), QStringLiteral("kept"))
        << "nothing selected, nothing copied";
    EXPECT_FALSE(qm_testing::grabWidget(&pane, QStringLiteral("CFindView")).isEmpty());
}

// Select All takes rows 1 to n - 2, leaving out the header and the last row. During the search n
// is 5 and the last row is an item, so 3 rows are selected; after finish() n is 6, the last row is
// the footer, and 4 are.
TEST_F(FindViewTest, CtrlASelectsTheItemRowsAndLeavesTheNewestOutDuringASearch)
{
    QTest::keyClick(pane.table(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(pane.table()->selectionModel()->selectedRows().size(), 3) << "no footer yet: the last row is left out";
    finish();
    pane.table()->clearSelection();
    // Pressed with Shift as well, which must select the same way as plain Ctrl+A.
    QTest::keyClick(pane.table(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(pane.table()->selectionModel()->selectedRows().size(), 4);
}

// Go To, Next and Previous work from the current row and not from the selection. Next and Previous
// move the current row first and then report it with the same signal as Go To.
TEST_F(FindViewTest, GoToEmitsTheKeysOfTheCurrentRow)
{
    finish();
    QSignalSpy selected(&pane, &CFindView::vlFindFileSelected);
    QSignalSpy preview(&pane, &CFindView::findFilePreview);
    QSignalSpy marks(&pane, &CFindView::findFileMark);
    pane.table()->setCurrentIndex(pane.model()->index(1, 0));
    pane.gotoAction()->trigger();
    pane.gotoNextAction()->trigger();
    pane.gotoNextAction()->trigger();
    pane.gotoPrevAction()->trigger();
    ASSERT_EQ(selected.count(), 4);
    // The path from row 1: note, then next to picture, next to Docs, and back to picture. Docs is
    // the one folder among them, so its flag alone is true.
    const int64_t ids[] = {100, 101, 10, 101};
    const bool folders[] = {false, false, true, false};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(selected.at(i).at(0).toUInt(), 4u);
        EXPECT_EQ(selected.at(i).at(1).toULongLong(), u64(ids[i]));
        EXPECT_EQ(selected.at(i).at(2).toBool(), folders[i]);
    }
    // Moving along also carries the selection with it, so one row is selected and not the trail of
    // rows visited.
    EXPECT_EQ(pane.table()->selectionModel()->selectedRows().size(), 1);
    pane.previewAction()->trigger();
    ASSERT_EQ(preview.count(), 1);
    EXPECT_EQ(preview.at(0).at(1).value<file_system::CFile>(), kPicture);
    // Header and footer are named among the rows on purpose. The signal must hold the two item
    // keys alone, in one list for the whole selection, with false as the flag for unmarking.
    select({1, 0, 3, 5});
    pane.unmarkAction()->trigger();
    ASSERT_EQ(marks.count(), 1);
    EXPECT_EQ(marks.at(0).at(1).value<recovery::TFileList>(), (recovery::TFileList{kNote, kDocs}));
    EXPECT_FALSE(marks.at(0).at(2).toBool());
}

// Two inputs decide what is enabled: the row under the given point, and the selection. They are
// set separately below, since a context menu can be opened on a row outside the selection.
TEST_F(FindViewTest, ActionsFollowThePositionTheSelectionAndTheLauncher)
{
    finish();
    const int n = pane.model()->rowCount();  // header, 4 items, footer
    ASSERT_EQ(n, 6);
    struct Case {
        const char* what;
        int row;
        std::vector<int> selection;
        bool copy, selectAll, preview, next, prev, mark, unmark;
    };
    // Marks one file before the table is run. Docs holds it and so becomes partly marked, which
    // allows both marking and unmarking the folder.
    view->markItemLocked(kPicture, false, 0);
    // Copy, Go To, Select All, Next and Previous need the point to be on an item; Next and
    // Previous also stop at the last and first item. Mark and Unmark follow the selection, which
    // is why Unmark is enabled even on the footer. Preview needs a single selected file. Select
    // All goes off once 4 = 6 - 2 rows are selected.
    const Case cases[] = {
        {"header row", 0, {}, false, false, false, false, false, false, false},
        {"footer row, one marked file selected", 5, {2}, false, false, false, false, false, false, true},
        {"first item, itself selected", 1, {1}, true, true, true, true, false, true, false},
        {"last item", 4, {4}, true, true, true, false, true, true, false},
        {"a folder holding a marked file: partly marked", 3, {3}, true, true, false, true, true, true, true},
        {"two selected", 2, {1, 4}, true, true, false, true, true, true, false},
        {"marked and unmarked mixed", 2, {1, 2}, true, true, false, true, true, true, true},
        {"all four: s = n - 2", 2, {1, 2, 3, 4}, true, false, false, true, true, true, true},
    };
    for (const Case& c : cases) {
        pane.table()->clearSelection();
        for (int row : c.selection)
            pane.table()->selectionModel()->select(pane.model()->index(row, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
        pane.updateActions(rowPoint(c.row));
        EXPECT_TRUE(pane.clearAllAction()->isEnabled()) << c.what;
        EXPECT_EQ(pane.copyAction()->isEnabled(), c.copy) << c.what;
        EXPECT_EQ(pane.gotoAction()->isEnabled(), c.copy) << c.what;
        EXPECT_EQ(pane.selectAllAction()->isEnabled(), c.selectAll) << c.what;
        EXPECT_EQ(pane.previewAction()->isEnabled(), c.preview) << c.what;
        EXPECT_EQ(pane.gotoNextAction()->isEnabled(), c.next) << c.what;
        EXPECT_EQ(pane.gotoPrevAction()->isEnabled(), c.prev) << c.what;
        EXPECT_EQ(pane.markAction()->isEnabled(), c.mark) << c.what;
        EXPECT_EQ(pane.unmarkAction()->isEnabled(), c.unmark) << c.what;
    }

    // While a task runs every action but Clear All is disabled.
    auto* raw = new task_test::ScriptedTask(task_test::ScriptedTask::WaitForGate, QStringLiteral("Busy"));
    // The smart pointer takes over the task's ownership. The raw pointer is kept for the two
    // semaphores and may be used as long as the task is held.
    DriveTaskPtr task = adoptSmart<CDriveTask>(raw);
    ASSERT_TRUE(CDriveTaskLauncher::instance().launch(task, CDriveTaskLauncher::eStarterMainWindow));
    // Waits until the task is really running, so the check below can't come too early.
    raw->entered.acquire();
    // Row 1 alone is the third case of the table, where most actions were enabled. That they are
    // disabled now is due to the running task.
    select({1});
    pane.updateActions(rowPoint(1));
    EXPECT_TRUE(pane.clearAllAction()->isEnabled());
    for (CDoubleAction* a : {pane.copyAction(), pane.selectAllAction(), pane.gotoAction(), pane.gotoNextAction(),
                             pane.gotoPrevAction(), pane.previewAction(), pane.markAction(), pane.unmarkAction()})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    // Lets the task finish. The launcher is shared by the whole process, so the test waits until
    // it is idle again and does not leave it busy for later tests.
    raw->gate.release();
    ASSERT_TRUE(task->wait(5000));
    QTRY_VERIFY_WITH_TIMEOUT(!CDriveTaskLauncher::instance().isBusy(), 5000);

    pane.clear();
    // With no rows left the point lies on nothing, and even Clear All, enabled in every case so
    // far, has nothing to act on.
    pane.updateActions(rowPoint(0));
    EXPECT_FALSE(pane.clearAllAction()->isEnabled());
}

// Follows the area through its life: hidden at first, shown with the first results, hidden again
// when its one box is closed, and gone with its page. instance() must be null before and after, so
// code that asks for it has to allow for null.
TEST(InfoViewManager, OneTabForTwoSearchesCloseHidesTheAreaAndClearingByDrive)
{
    EXPECT_EQ(CInfoViewManager::instance(), nullptr);
    {
        QWidget page;
        // The page is the parent and deletes the manager at the end of the block, so there is no
        // delete here.
        auto* manager = new CInfoViewManager(&page);
        EXPECT_EQ(CInfoViewManager::instance(), manager);
        page.show();
        // Showing the page does not bring up the area. It stays hidden until results are asked
        // for.
        EXPECT_FALSE(manager->isVisible());
        manager->showFindResults(true);
        manager->showFindResults(true);
        EXPECT_EQ(manager->tabs()->count(), 1) << "a second search adds no second tab";
        EXPECT_TRUE(manager->isVisible());
        EXPECT_EQ(manager->tabs()->currentPage(), manager->findBox());
        EXPECT_EQ(manager->findBox()->title(), QStringLiteral("Find Results"));
        EXPECT_EQ(manager->tabs()->tabBar()->tabText(0), QStringLiteral("Find Results"));
        EXPECT_FALSE(manager->tabs()->tabBar()->isVisible()) << "one tab shows no tab bar";

        manager->findBox()->titleBar()->closeButton()->click();
        EXPECT_EQ(manager->tabs()->count(), 0);
        EXPECT_FALSE(manager->isVisible()) << "closing the box hides the area";
        // The closed box was taken out of the tabs but not destroyed, and is put back for the next
        // search.
        manager->showFindResults(true);
        EXPECT_TRUE(manager->isVisible());
        EXPECT_TRUE(manager->findBox()->isVisible());

        CFindView* pane = manager->findView();
        pane->beginFind(2, CFileFilterCriteria(), QStringLiteral("d"));
        pane->addFoundItem(kNote);
        pane->endFind(1, -1);
        // The search ran on drive 2, so clearing for drive 3 must leave it alone. This keeps
        // results alive when some other drive goes away.
        manager->clearFindResults(3);
        EXPECT_GT(pane->model()->rowCount(), 0) << "another drive's clear leaves the results";
        manager->clearFindResults(2);
        EXPECT_EQ(pane->model()->rowCount(), 0);
        pane->beginFind(2, CFileFilterCriteria(), QStringLiteral("d"));
        // -1 stands for any drive. The search before it found nothing and was not ended, but its
        // header is a row, so a count of 0 shows that the clearing took place.
        manager->clearFindResults(-1);
        EXPECT_EQ(pane->model()->rowCount(), 0);
        manager->showFindResults(false);
        // Hiding an area that is already hidden must do nothing, just as showing it twice added no
        // second tab.
        manager->showFindResults(false);
        EXPECT_FALSE(manager->isVisible());
    }
    EXPECT_EQ(CInfoViewManager::instance(), nullptr);
}

}  // namespace

#include "find_results_test.moc"
