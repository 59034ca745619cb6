/*
 * Saves the file names of a view to list files and loads them back, checking that the loaded names
 * mark the right items. The view comes from a fake tree in memory, while the lists are real files
 * in a scratch folder, reached through the engine's provider for the operating system's files.
 * Save() and Load() run one task to its end and return its outcome; marked() then tells what the
 * view holds. Marks stay in the view between runs, so a test has to clear them before a load whose
 * effect it wants to see.
 */
#include "gui/tasks/file_names_tasks.h"

#include <gtest/gtest.h>

#include <QFile>

#include <set>

#include "gui/app/log_front_end.h"
#include "gui/fsview/tests/fake_fs_enum.h"
#include "gui/tasks/tests/engine_disk_fixture.h"
#include "gui/vfs/irvfs_data_provider.h"
#include "gui/wizard/tests/log_test_view.h"
#include "testsupport/scratch_dir.h"

namespace {

using namespace file_system;
using engine_disk::RunTask;
using fsview_test::FakeFsEnum;
using fsview_test::fileItem;
using fsview_test::folderItem;

// These are the values RunTask() returns. Its -1, for a task that did not end in time, equals none
// of them, so a timeout fails the comparison.
constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kCanceled = 2;

class FileNamesTaskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = QString::fromStdString(scratch.Path());
        provider = vfs::makeEngineProvider(vfs::ComputerRef{vfs::ComputerRef::OsFileSystem, nullptr, -1});
        ASSERT_TRUE(provider->vfs() != nullptr);
        // root 5: docs (a.txt b.doc, old (c.txt)), e.jpg
        source = std::make_unique<FakeFsEnum>(std::vector<fsview_test::FakeItem>{
            folderItem(5, -1, u"root"), folderItem(10, 5, u"docs"), folderItem(11, 10, u"old"),
            fileItem(100, 10, u"a.txt"), fileItem(101, 10, u"b.doc"), fileItem(102, 11, u"c.txt"),
            fileItem(103, 5, u"e.jpg")});
        view = makeRealView(8);
        fsview_test::importAll(*view, *source);
        attachLogView(&log);
    }
    void TearDown() override
    {
        detachLogView(&log);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    VirtualPathPtr at(const QString& name) const { return VirtualPath::make(provider, root + "/" + name); }
    // The ids of the marked files; marked folders don't appear. Being a set, it can be compared
    // without regard to the order of the walk.
    std::set<int64_t> marked()
    {
        std::set<int64_t> out;
        intptr_t cursor = view->firstFileCursorLocked();
        while (CItemData* record = cursor != 0 ? view->nextFileLocked(cursor) : nullptr)
            if (record->markState() != 0) out.insert(record->info.id);
        return out;
    }
    // Made afresh at each call, because a test may put another view in place of the fixture's. The
    // second value is 1 for this folder key, where the file keys below have 0.
    CItemKey rootKey() { return CItemKey(view->rootIdLocked(), 1); }
    int Save(SSaveFileNamesRequest request, bool cancelFirst = false)
    {
        smart_ptr<CSaveFileNamesTask> task;
        task.adopt(new CSaveFileNamesTask(request, nullptr));
        EXPECT_EQ(task->title(), QStringLiteral("Save file names"));
        // Without a context object the lambda runs directly in the thread that emits the signal,
        // so the cancel is in place before the task goes on from its start. A queued call could
        // come after a short task had already finished.
        if (cancelFirst) QObject::connect(task.get(), &CDriveTask::taskStarted, [t = task.get()] { t->cancel(); });
        return RunTask(task.get());
    }
    int Load(const SLoadFileNamesRequest& request, bool cancelFirst = false)
    {
        smart_ptr<CLoadFileNamesAndMarkTask> task;
        task.adopt(new CLoadFileNamesAndMarkTask(request, nullptr));
        EXPECT_EQ(task->title(), QStringLiteral("Load file names and mark"));
        if (cancelFirst) QObject::connect(task.get(), &CDriveTask::taskStarted, [t = task.get()] { t->cancel(); });
        return RunTask(task.get());
    }
    // The tasks posted their records before they ended: they are through
    // once a mark posted now comes back.
    int Logged(const QString& text)
    {
        EXPECT_TRUE(drainLogQueue(logViewProxy()));
        int n = 0;
        // Both the text and the flags value 4 must match; the same text logged with other flags is
        // not counted.
        for (const LogRecord& record : log.records()) n += record.text == text && record.flags == 4 ? 1 : 0;
        return n;
    }

    testsupport::ScratchDir scratch;
    QString root;
    ProviderPtr provider;
    std::unique_ptr<FakeFsEnum> source;
    ViewPtr view;
    TestLogView log;
};

TEST_F(FileNamesTaskTest, SavedListsMarkTheirItemsAgain)
{
    struct Case {
        const char* name;
        int32_t format;
        bool subFolders;
        bool bom;
        bool onlyMarked;
        std::set<int64_t> before;  // marked when saving
        std::set<int64_t> after;   // marked after loading into an unmarked view
        QByteArray head;
    };
    // Without subfolders just the root's own e.jpg (103) is saved. With only marked items, b.doc
    // (101) and c.txt (102) come back although they lie in different folders. An empty `head`
    // stands for a file that must begin with no byte order mark.
    const Case cases[] = {
        {"all16.lst", 0, true, true, false, {}, {100, 101, 102, 103}, QByteArray("\xFF\xFE", 2)},
        {"all8.lst", 2, true, false, false, {}, {100, 101, 102, 103}, QByteArray()},
        {"top8.lst", 2, false, true, false, {}, {103}, QByteArray("\xEF\xBB\xBF", 3)},
        {"marked.lst", 2, true, false, true, {101, 102}, {101, 102}, QByteArray()},
    };
    for (const Case& c : cases) {
        // The previous case left its loaded marks in the view; they would get into a list that
        // takes only marked items.
        view->unmarkItemLocked(rootKey(), true, 0);
        for (int64_t id : c.before) view->markItemLocked(CItemKey(id, 0), false, 0);
        SSaveFileNamesRequest save;
        save.view = view;
        save.startItem = rootKey();
        save.target = at(QString::fromUtf8(c.name));
        save.fileFormat = c.format;
        save.subFolders = c.subFolders;
        save.writeBom = c.bom;
        save.onlyMarked = c.onlyMarked;
        ASSERT_EQ(Save(save), kDone) << c.name;
        QFile file(root + "/" + QString::fromUtf8(c.name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.name;
        const QByteArray bytes = file.readAll();
        // An empty `head` needs its own branch, as startsWith() is true for an empty array and
        // would prove nothing.
        if (c.head.isEmpty())
            EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE")) << c.name;
        else
            EXPECT_TRUE(bytes.startsWith(c.head)) << c.name;

        // Marks set before saving must go, or the case of marked.lst would pass even if the load
        // did nothing.
        view->unmarkItemLocked(rootKey(), true, 0);
        ASSERT_TRUE(marked().empty());
        ASSERT_EQ(Load({view, at(QString::fromUtf8(c.name))}), kDone) << c.name;
        EXPECT_EQ(marked(), c.after) << c.name;
    }
    EXPECT_EQ(Logged(QStringLiteral("Failed to save file names.")), 0);
    EXPECT_EQ(Logged(QStringLiteral("Failed to load file names.")), 0);
}

TEST_F(FileNamesTaskTest, FailuresAreLoggedAndReported)
{
    SSaveFileNamesRequest save;
    // The view is left unset on purpose for the first save; the second has a view, but its
    // target's folder does not exist.
    save.startItem = rootKey();
    save.target = at("nothing.lst");
    EXPECT_EQ(Save(save), kFailed) << "no view";
    save.view = view;
    save.target = at("no/such/folder/x.lst");
    EXPECT_EQ(Save(save), kFailed) << "a target that cannot be written";
    // Two failed saves, two records: neither failure may be silent or logged twice.
    EXPECT_EQ(Logged(QStringLiteral("Failed to save file names.")), 2);

    EXPECT_EQ(Load({ViewPtr(), at("x.lst")}), kFailed) << "no view";
    EXPECT_EQ(Load({view, at("missing.lst")}), kFailed) << "no list file";
    EXPECT_EQ(Logged(QStringLiteral("Failed to load file names.")), 2);
    EXPECT_TRUE(marked().empty());
}

TEST_F(FileNamesTaskTest, ACanceledTaskEndsCanceled)
{
    // The task is canceled as it starts: the view's walk asks it at its
    // first item and gives up.
    std::vector<fsview_test::FakeItem> items{folderItem(5, -1, u"root"), folderItem(10, 5, u"many")};
    for (int i = 0; i < 50; ++i) items.push_back(fileItem(1000 + i, 10, u"f" + QString::number(i).toStdU16String()));
    source = std::make_unique<FakeFsEnum>(items);
    view = makeRealView(8);
    fsview_test::importAll(*view, *source);

    SSaveFileNamesRequest save;
    save.view = view;
    save.startItem = rootKey();
    save.target = at("all.lst");
    // The files are in the folder many, one level below the root, so a save without subfolders
    // would not reach them.
    save.subFolders = true;
    // The same request first runs to its end, so the result of the next run can only come from the
    // cancel. It also creates the list file the load names; a missing file would end as failed,
    // not canceled.
    ASSERT_EQ(Save(save), kDone);
    EXPECT_EQ(Save(save, true), kCanceled);
    EXPECT_EQ(Load({view, at("all.lst")}, true), kCanceled);
    EXPECT_TRUE(marked().empty()) << "a canceled load marks nothing";
}

}  // namespace
