/*
 * Runs CFindFileTask and CFileMarkTask against a small folder tree held in memory, so the expected
 * names and counts can be read off the tree. Find() turns its arguments into a request, runs the
 * task to its end in an event loop and gathers the signals into an Outcome. The searches of one
 * test share one cursor object: a search leaves its position there and the next one continues from
 * it, so StartAt() has to come before a search that is meant to begin afresh. The mark tests use
 * no cursor and read their result from the view's statistics, which must be recounted first. Log
 * records arrive through a queue, which Logged() drains before it counts.
 */
#include "gui/tasks/file_mark_find_tasks.h"

#include <gtest/gtest.h>

#include <QStringList>

#include "engine/objects/dyn_infos.h"
#include "engine/runtime/hidden_sync.h"
#include "gui/app/log_front_end.h"
#include "gui/fsview/tests/fake_fs_enum.h"
#include "gui/tasks/tests/engine_disk_fixture.h"
#include "gui/wizard/tests/log_test_view.h"

namespace {

using namespace file_system;
using engine_disk::RunTask;
using fsview_test::FakeFsEnum;
using fsview_test::FakeItem;
using fsview_test::fileItem;
using fsview_test::folderItem;

// root 5: docs (a.txt b.doc c.txt), pics (d.txt e.jpg, old (f.txt)), g.txt
std::vector<FakeItem> Tree()
{
    // The first number is the item's own id, the second its parent's; -1 marks the root, which has
    // no parent. The tests below rely on these ids: 100 and 102 are a.txt and c.txt in docs.
    return {folderItem(5, -1, u"root"),  folderItem(10, 5, u"docs"),  folderItem(20, 5, u"pics"),
            folderItem(30, 20, u"old"),  fileItem(100, 10, u"a.txt"), fileItem(101, 10, u"b.doc"),
            fileItem(102, 10, u"c.txt"), fileItem(103, 20, u"d.txt"), fileItem(104, 20, u"e.jpg"),
            fileItem(105, 30, u"f.txt"), fileItem(106, 5, u"g.txt")};
}

class FindTaskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        source = std::make_unique<FakeFsEnum>(Tree());
        view = makeRealView(8);
        fsview_test::importAll(*view, *source);
        driveObject.attach(CreateObjInfos(16, 0, u"Disk"));
        cursor = std::make_shared<SFindFileContext>();
        // Records an earlier test's tasks left queued go to nobody, so the
        // counts below are this test's own.
        ASSERT_TRUE(drainLogQueue(logViewProxy()));
        attachLogView(&log);
    }
    void TearDown() override
    {
        detachLogView(&log);
        // Objects handed to deleteLater() during the test are destroyed here; otherwise they would
        // wait for a later event loop, possibly one run by another test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    int64_t FolderId(const QString& name)
    {
        // The walk goes over the view's folders until nextFolderLocked() gives no record or the
        // cursor becomes 0. The first folder of that name wins, and kNoItem is returned when there
        // is none, so the names in the tree should stay unique.
        intptr_t at = view->firstFolderCursorLocked();
        while (CItemData* record = at != 0 ? view->nextFolderLocked(at) : nullptr)
            if (record->name == name) return record->info.id;
        return kNoItem;
    }
    // Sets the cursor as the tab does for a new search from a folder.
    void StartAt(int64_t folder)
    {
        // The fields of the existing object are set, not a new object made. Without this reset the
        // upward search in docs would start where the downward one before it ended.
        cursor->folderId = folder;
        cursor->itemIndex = -1;
        cursor->startFolderId = folder;
    }
    // What one run of a task gave. `end` is RunTask's code: 0 done, 1 failed, 2 canceled, -1 when
    // time ran out. The name lists keep the order in which the signals came, so tests that don't
    // check the order sort them first.
    struct Outcome {
        int end;
        QStringList found;
        int processed = 0;
        int limits = 0;
        int notFound = 0;
        uint32_t counted = 0;  // the task's own count of processed items
        QStringList processedNames;
    };
    // Runs one search and returns when its task has ended. With `findAll` 0 and `allByCriteria`
    // false it stops at one match, and calling it again gives the next one; with 1 and true a
    // single call reports the matches together.
    Outcome Find(uint32_t scope, bool allByCriteria, uint32_t findAll, uint32_t kind, const QString& mask,
                 bool down = true)
    {
        SFindFileRequest request;
        request.view = view;
        // The request gets a reference of its own, so the fixture's driveObject keeps the one it
        // holds for further searches.
        request.driveObject.attach(driveObject->AddRefInterface(driveObject.get()));
        request.criteria.mask = mask;
        // The scope number is shifted into the same word as the other flags. Find(1, true, ...)
        // gives 7 | (1 << kFindScopeShift) | kFindAllMatches, and Find(4, false, ...) gives 7 | (4
        // << kFindScopeShift).
        request.criteria.flags = 7 | (scope << kFindScopeShift) | (allByCriteria ? kFindAllMatches : 0);
        request.searchKind = kind;
        request.direction = down ? 1 : 0;
        request.sortKey = 0x10000;
        request.cursor = cursor;
        smart_ptr<CFindFileTask> task;
        task.adopt(new CFindFileTask(request, findAll, false, nullptr));
        Outcome outcome;
        // As the context object of the connections, it makes the lambdas run in the test's thread,
        // so the outcome needs no lock. It is declared after `outcome` and so dies first, which
        // cuts the connections before the variable they write to goes away.
        QObject receiver;
        QObject::connect(task.get(), &CFindFileTask::fileFound, &receiver, [&](const CCommonFile& item) {
            hidden_sync::Acquire(&item);
            outcome.found << item.rawName();
        });
        QObject::connect(task.get(), &CFindFileTask::fileProcessed, &receiver, [&](const CCommonFile& item) {
            hidden_sync::Acquire(&item);
            ++outcome.processed;
            outcome.processedNames << item.rawName();
        });
        QObject::connect(task.get(), &CFindFileTask::searchLimitReached, &receiver, [&] { ++outcome.limits; });
        QObject::connect(task.get(), &CFindFileTask::fileNotFound, &receiver, [&] { ++outcome.notFound; });
        outcome.end = RunTask(task.get());
        // Signals still queued for the receiver are delivered now; once the function returns the
        // receiver is gone and they would be lost from the counts.
        QCoreApplication::processEvents();
        outcome.counted = task->processed();
        return outcome;
    }
    // The tasks posted their records before they ended: they are through
    // once a mark posted now comes back.
    int Logged(const QString& text)
    {
        EXPECT_TRUE(drainLogQueue(logViewProxy()));
        int n = 0;
        // The whole text must be equal, so a record that merely contains it isn't counted.
        for (const LogRecord& record : log.records()) n += record.text == text ? 1 : 0;
        return n;
    }

    std::unique_ptr<FakeFsEnum> source;
    ViewPtr view;
    if_ptr<IRInfosRW> driveObject;
    FindFileContextPtr cursor;
    TestLogView log;
};

TEST_F(FindTaskTest, FindAllOverTheEntireDisk)
{
    StartAt(view->rootIdLocked());
    Outcome files = Find(1, true, 1, SFindFileRequest::kSearchFiles, QStringLiteral("*.txt"));
    EXPECT_EQ(files.end, 0);
    // Only the set of matches matters here, not the order in which the folders were walked.
    files.found.sort();
    EXPECT_EQ(files.found, QStringList({"a.txt", "c.txt", "d.txt", "f.txt", "g.txt"}));
    // Each of the seven files is examined and counted once, also in the
    // folders that were sorted after their first match and looked at again.
    files.processedNames.sort();
    EXPECT_EQ(files.processedNames, QStringList({"a.txt", "b.doc", "c.txt", "d.txt", "e.jpg", "f.txt", "g.txt"}));
    EXPECT_EQ(files.counted, 7u);
    EXPECT_EQ(files.notFound, 0);
    EXPECT_EQ(cursor->folderId.load(), view->rootIdLocked()) << "find all leaves the cursor at the root";
    EXPECT_EQ(cursor->itemIndex.load(), -1);
    // The log keeps growing through the test, so this is counted before the folder search below
    // can add records.
    EXPECT_EQ(Logged(QStringLiteral("Search has been finished.")), 1);

    // Folders only: every folder of the tree is examined, the root too; no
    // file is ever reported.
    Outcome folders = Find(1, true, 1, SFindFileRequest::kSearchFolders, QStringLiteral("*"));
    EXPECT_EQ(folders.end, 0);
    for (const QString& name : QStringList{"docs", "pics", "old"})
        EXPECT_TRUE(folders.found.contains(name)) << name.toStdString();
    // A dot tells files from folders here: the file names in the tree have one and the folder
    // names don't.
    for (const QString& name : folders.found) EXPECT_FALSE(name.contains('.')) << name.toStdString();
    // Every folder once.
    EXPECT_EQ(folders.processedNames.removeDuplicates(), 0) << folders.processedNames.join(' ').toStdString();
    for (const QString& name : QStringList{"docs", "pics", "old"})
        EXPECT_TRUE(folders.processedNames.contains(name)) << name.toStdString();
    EXPECT_EQ(folders.counted, uint32_t(folders.processed));
}

TEST_F(FindTaskTest, FindFirstGoesOnAfterTheLastMatch)
{
    StartAt(view->rootIdLocked());
    QStringList sequence;
    // Six rounds for five matches: rounds one to five each give one name, and the sixth must fail
    // with fileNotFound. With five rounds the end of the search would go unchecked.
    for (int i = 0; i < 6; ++i) {
        const Outcome next = Find(4, false, 0, SFindFileRequest::kSearchFiles, QStringLiteral("*.txt"));
        if (next.end != 0) {
            EXPECT_EQ(next.notFound, 1);
            break;
        }
        ASSERT_EQ(next.found.size(), 1);
        sequence << next.found;
    }
    // A sorted copy is compared, so the failure message can still show the order in which the
    // names were found.
    QStringList sorted = sequence;
    sorted.sort();
    EXPECT_EQ(sorted, QStringList({"a.txt", "c.txt", "d.txt", "f.txt", "g.txt"})) << sequence.join(' ').toStdString();
    EXPECT_EQ(Logged(QStringLiteral("No specified files found.")), 1);
}

TEST_F(FindTaskTest, ScopesAndDirections)
{
    struct Case {
        const char* start;
        uint32_t scope;
        bool down;
        QStringList expected;  // in the order found, one search after the other
    };
    // Scope 2 from docs gives that folder's two texts, and going up reverses them. Scope 3 from
    // pics also enters its subfolder old: d.txt comes first, then f.txt, while g.txt in the root
    // stays out.
    const Case cases[] = {
        {"docs", 2, true, {"a.txt", "c.txt"}},
        {"docs", 2, false, {"c.txt", "a.txt"}},
        {"pics", 3, true, {"d.txt", "f.txt"}},
    };
    for (const Case& c : cases) {
        StartAt(FolderId(QString::fromUtf8(c.start)));
        QStringList sequence;
        // Five rounds are more than the two matches expected, so a search that wrapped round to
        // its start would show up as extra names; normally the third round fails and ends the
        // loop.
        for (int i = 0; i < 5; ++i) {
            const Outcome next =
                Find(c.scope, false, 0, SFindFileRequest::kSearchFiles, QStringLiteral("*.txt"), c.down);
            if (next.end != 0) break;
            sequence << next.found;
        }
        EXPECT_EQ(sequence, c.expected) << c.start << " scope " << c.scope << (c.down ? " down" : " up");
    }
    // Scope 3 with find all: the start folder's subtree, nothing outside.
    StartAt(FolderId(QStringLiteral("pics")));
    Outcome all = Find(3, true, 1, SFindFileRequest::kSearchFiles, QStringLiteral("*.txt"));
    all.found.sort();
    EXPECT_EQ(all.found, QStringList({"d.txt", "f.txt"}));
}

TEST_F(FindTaskTest, TheLimitStopsAtOneHundredThousand)
{
    std::vector<FakeItem> items{folderItem(5, -1, u"root"), folderItem(10, 5, u"many")};
    // One file more than the limit: f0 to f100000 are 100001 files and the mask takes them all, so
    // exactly one must be left out of the result.
    for (int i = 0; i < 100001; ++i)
        items.push_back(fileItem(1000 + i, 10, u"f" + QString::number(i).toStdU16String()));
    source = std::make_unique<FakeFsEnum>(items);
    view = makeRealView(8);
    fsview_test::importAll(*view, *source);
    StartAt(view->rootIdLocked());
    const Outcome outcome = Find(1, true, 1, SFindFileRequest::kSearchFiles, QStringLiteral("*"));
    EXPECT_EQ(outcome.end, 0);
    EXPECT_EQ(outcome.found.size(), 100000);
    EXPECT_EQ(outcome.limits, 2) << "at the match and after the walk";
}

TEST_F(FindTaskTest, MarkByFilterAndByList)
{
    SFileMarkRequest request;
    request.view = view;
    request.criteria.mask = QStringLiteral("*.txt");
    request.criteria.flags = 7 | (1u << kFindScopeShift);
    smart_ptr<CFileMarkTask> mark;
    mark.adopt(new CFileMarkTask(request, true, nullptr));
    EXPECT_EQ(mark->title(), QStringLiteral("File Mark"));
    EXPECT_EQ(RunTask(mark.get()), 0);
    // The statistics are recounted after the task, before they are read. The five files marked are
    // a, c, d, f and g.txt.
    view->recountStatisticsLocked();
    EXPECT_EQ(view->statistics(2).files, 5);

    smart_ptr<CFileMarkTask> unmark;
    // Names the items by key instead of by filter: a.txt and c.txt lose their marks, which leaves
    // 5 - 2 = 3.
    unmark.adopt(new CFileMarkTask(view, {CItemKey(100, 0), CItemKey(102, 0)}, false, nullptr));
    EXPECT_EQ(RunTask(unmark.get()), 0);
    view->recountStatisticsLocked();
    EXPECT_EQ(view->statistics(2).files, 3);

    // An empty list names no scope and no start folder: nothing found.
    smart_ptr<CFileMarkTask> empty;
    empty.adopt(new CFileMarkTask(view, {}, true, nullptr));
    EXPECT_EQ(RunTask(empty.get()), 1);
    EXPECT_EQ(Logged(QStringLiteral("No specified files found.")), 1);
}

}  // namespace
