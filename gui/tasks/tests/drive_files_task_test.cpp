/*
 * Runs CDriveFilesTask over scripted enumerators and over a real FAT32 partition, and checks the
 * view that each pass fills. A task joins a view, an enumerator and a portion, the state that
 * successive tasks share: loadedCount and moreRemain let a later task go on where a stopped one
 * ended. RunTask gives 0 for a pass that succeeded and 1 for one that failed or did not run. The
 * enumerators are held by the fixture and must outlive the tasks that point to them.
 */
#include "gui/tasks/drive_files_task.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>

#include "gui/app/log_front_end.h"
#include "gui/fsview/real_fs.h"
#include "gui/fsview/virtual_base_fs.h"
#include "gui/fsview/tests/fake_fs_enum.h"
#include "gui/fsview/tests/grouping_fixture.h"
#include "gui/tasks/blocking_connection.h"
#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_properties.h"
#include "gui/tasks/tests/engine_disk_fixture.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/wizard/tests/log_test_view.h"

namespace {

using namespace file_system;
using engine_disk::RunTask;
using fsview_test::FakeFsEnum;
using fsview_test::FakeItem;
using fsview_test::fileItem;
using fsview_test::folderItem;

// A scripted enumerator whose entry at one position cannot be read (the
// view cannot import it), counting its rewinds.
class GappedEnum final : public IRFsEnum {
public:
    GappedEnum(std::vector<FakeItem> items, size_t broken) : m_inner(std::move(items)), m_broken(broken) {}
    IRInterface* QueryInterface(InterfaceId) noexcept override { return nullptr; }
    // Counting references has no effect here: the object lives as long as the fixture's list holds
    // it, whatever the task adds or releases.
    IRInterface* AddRefInterface(IRInterface* self) noexcept override { return self; }
    void Release() noexcept override {}
    const void* GetEnumInfo() noexcept override { return m_inner.GetEnumInfo(); }
    void Rewind() noexcept override
    {
        ++rewinds;
        m_at = 0;
        m_inner.Rewind();
    }
    bool Next() noexcept override
    {
        // Counted before the inner step, so the first entry is at position 1 and a broken position
        // of 0 matches no entry that Next has reached.
        ++m_at;
        return m_inner.Next();
    }
    bool ScanFolder(const void* l, uint32_t s, void* e) noexcept override { return m_inner.ScanFolder(l, s, e); }
    bool GotoEntry(int64_t id) noexcept override { return m_inner.GotoEntry(id); }
    uint32_t GetState() noexcept override { return 1; }
    // Only the entry itself is withheld. Name, locator and ids still come from the inner
    // enumerator, and Next goes on past the gap.
    const void* GetEntry() noexcept override { return m_at == m_broken ? nullptr : m_inner.GetEntry(); }
    const void* GetName() noexcept override { return m_inner.GetName(); }
    const void* GetLocator() noexcept override { return m_inner.GetLocator(); }
    int64_t GetLinkId() noexcept override { return m_inner.GetLinkId(); }
    uint32_t GetFileType() noexcept override { return 0; }
    int64_t GetMatchKey() noexcept override { return m_inner.GetMatchKey(); }
    int64_t GetDataPos() noexcept override { return -1; }
    IRIO* OpenData(IRIO** out, void* c, const void* l, uint32_t s, CRIoStatus* st) noexcept override
    {
        return m_inner.OpenData(out, c, l, s, st);
    }
    FakeFsEnum& inner() { return m_inner; }
    // Tells a pass that starts over from one that goes on or reads nothing: the tests compare this
    // count before and after a run.
    int rewinds = 0;

private:
    FakeFsEnum m_inner;
    size_t m_broken;
    size_t m_at = 0;
};

// 1 folder and `files` files under root 5.
std::vector<FakeItem> Items(int files)
{
    // The root and the folder are entries too, so Items(3) yields 5 entries: the root at position
    // 1, docs at 2 and the files at 3 to 5.
    std::vector<FakeItem> items{folderItem(5, -1, u"root"), folderItem(10, 5, u"docs")};
    // The letter repeats after 26 files, but the number keeps each name unique: i = 27 gives
    // "fileb27". Ids start at 100, clear of the folders' 5 and 10.
    for (int i = 0; i < files; ++i)
        items.push_back(fileItem(
            100 + i, 10, u"file" + std::u16string(1, char16_t(u'a' + i % 26)) + QString::number(i).toStdU16String()));
    return items;
}

// A folder of -1 stands for the whole view; any other id asks for a rescan of that folder.
smart_ptr<CDriveFilesTask> MakeTask(const ViewPtr& view, IRFsEnum* enumerator, int64_t folder,
                                    const DriveFilesBreakContextPtr& portion)
{
    smart_ptr<CDriveFilesTask> task;
    task.adopt(new CDriveFilesTask(view, enumerator, QStringLiteral("Disk 1"), folder, portion, nullptr));
    return task;
}

// Tasks are deleted by the event loop after their last holder let go; the
// scripted enumerators they hold live until then.
class DriveFilesTaskTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The monitor is static and would stay in force for the next test, and one of them
        // captures a local of its test by reference.
        CDriveFilesTask::setMemoryMonitorForTest(nullptr);
        // Deferred deletions are delivered by hand, since no event loop runs at this point. This
        // has to come before the enumerators are cleared, because the tasks point to them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        sources.clear();
    }
    GappedEnum& Source(std::vector<FakeItem> items, size_t broken = 0)
    {
        // Each enumerator has its own allocation, so a reference returned earlier stays valid when
        // a second call makes the vector grow.
        sources.push_back(std::make_unique<GappedEnum>(std::move(items), broken));
        return *sources.back();
    }
    std::vector<std::unique_ptr<GappedEnum>> sources;
};

TEST_F(DriveFilesTaskTest, ConstructionTitlesAndValidity)
{
    GappedEnum& source = Source(Items(3));
    auto portion = std::make_shared<SDriveFilesBreakContext>();
    portion->loadedCount = 2;
    portion->moreRemain = 1;
    ViewPtr view = makeRealView(8);
    auto task = MakeTask(view, &source, -1, portion);
    EXPECT_TRUE(task->isValid());
    EXPECT_EQ(task->title(), QStringLiteral("Enumeration of files for Disk 1"));
    EXPECT_EQ(task->expectedTotal(), 5u - 2u) << "5 announced, 2 read by earlier passes";
    // The flag was set to 1 above and is already cleared although no task has run yet. A caller
    // that needs the old value has to read it before making the next task.
    EXPECT_EQ(portion->moreRemain.load(), 0);
    EXPECT_FALSE(MakeTask(ViewPtr(), &source, -1, portion)->isValid());
    EXPECT_FALSE(MakeTask(view, nullptr, -1, portion)->isValid());
    // Without a portion state the task is valid but does not run.
    EXPECT_EQ(RunTask(MakeTask(view, &source, -1, nullptr).get()), 1);
}

TEST_F(DriveFilesTaskTest, AFailedItemFailsThePassAndIsCounted)
{
    TestLogView log;
    attachLogView(&log);
    struct Case {
        size_t broken;  // 1-based position of the unreadable entry, 0 none
        int outcome;
    };
    // The unreadable entry in the middle failed nothing before: the pass was
    // judged by its last item only.
    for (const Case c : {Case{0, 0}, Case{3, 1}, Case{5, 1}}) {
        GappedEnum& source = Source(Items(3), c.broken);
        ViewPtr view = makeRealView(8);
        auto portion = std::make_shared<SDriveFilesBreakContext>();
        EXPECT_EQ(RunTask(MakeTask(view, &source, -1, portion).get()), c.outcome) << c.broken;
        // The count is back at 0 even after a failed pass: the enumerator was read to its end, so
        // there is nothing to continue.
        EXPECT_EQ(portion->loadedCount.load(), 0u);
        const int64_t files = view->statistics(0).files;
        EXPECT_EQ(files, c.broken == 0 ? 3 : 2) << c.broken;
    }
    // Log lines pass through a queue and have to be drained before the records are read. The two
    // broken cases give one line each, hence 2 below.
    ASSERT_TRUE(drainLogQueue(logViewProxy()));
    int lines = 0;
    for (const LogRecord& record : log.records())
        if (record.text == QStringLiteral("1 of 5 entries could not be read.")) ++lines;
    EXPECT_EQ(lines, 2);
    // The view is a local object, so it has to be detached before it goes out of scope.
    detachLogView(&log);

    // An enumerator with no items: the view is initialised but empty and
    // the pass fails; a second whole-view task only recounts and succeeds.
    GappedEnum& empty = Source({});
    ViewPtr view = makeRealView(8);
    auto portion = std::make_shared<SDriveFilesBreakContext>();
    EXPECT_EQ(RunTask(MakeTask(view, &empty, -1, portion).get()), 1);
    EXPECT_TRUE(view->isInitialized());
    EXPECT_EQ(view->statistics(0).files, 0);
    const int rewinds = empty.rewinds;
    EXPECT_EQ(RunTask(MakeTask(view, &empty, -1, portion).get()), 0);
    EXPECT_EQ(empty.rewinds, rewinds) << "nothing is read again";
}

TEST_F(DriveFilesTaskTest, AGroupingViewIsBuiltFromItsSource)
{
    // docs: a.txt b.doc c.txt under root 5.
    GappedEnum& source = Source({folderItem(5, -1, u"root"), folderItem(10, 5, u"docs"), fileItem(100, 10, u"a.txt"),
                                 fileItem(101, 10, u"b.doc"), fileItem(102, 10, u"c.txt")});
    auto portion = std::make_shared<SDriveFilesBreakContext>();
    ViewPtr real = makeRealView(8);
    ASSERT_EQ(RunTask(MakeTask(real, &source, -1, portion).get()), 0);
    const int rewinds = source.rewinds;

    fsview_test::installBuiltinTypes();
    // Starts as true so that the check below proves the call wrote false.
    bool fresh = true;
    ViewPtr grouping = makeFileSystemView(1, 8, real.get(), &fresh);
    ASSERT_FALSE(fresh);
    ASSERT_TRUE(grouping->isGroupingView());
    EXPECT_EQ(RunTask(MakeTask(grouping, &source, -1, portion).get()), 0);
    EXPECT_EQ(source.rewinds, rewinds) << "the grouping view reads its source view, not the enumerator";
    EXPECT_EQ(grouping->statistics(0).files, 3);
    // One folder per extension (named by its description and the suffix).
    int txt = 0, doc = 0;
    // A std::function, because the lambda calls itself and a lambda held by auto could not be
    // named in its own body. Only folders are visited, so the file names a.txt and c.txt add
    // nothing to the counts; both files share one folder, which makes txt 1 and not 2.
    std::function<void(int64_t)> walk = [&](int64_t folderId) {
        CCommonFile folder;
        if (!grouping->folderRefLocked(folderId, &folder)) return;
        // The children are listed from this local copy, which has to be indexed before they are
        // counted.
        folder.reindexChildren();
        for (int64_t i = 0; i < folder.visibleFolderCount(); ++i) {
            const int64_t child = folder.visibleFolderIdAt(i);
            CCommonFile ref;
            if (!grouping->folderRefLocked(child, &ref)) continue;
            txt += ref.rawName().contains(QStringLiteral("txt")) ? 1 : 0;
            doc += ref.rawName().contains(QStringLiteral("doc")) ? 1 : 0;
            walk(child);
        }
    };
    walk(grouping->rootIdLocked());
    EXPECT_EQ(txt, 1);
    EXPECT_EQ(doc, 1);

    // A rescan of one folder has no meaning in a grouping view.
    EXPECT_EQ(RunTask(MakeTask(grouping, &source, 10, portion).get()), 1);

    // A source view without files gives a grouping view that fails.
    GappedEnum& bare = Source({folderItem(5, -1, u"root"), folderItem(10, 5, u"empty")});
    ViewPtr emptyReal = makeRealView(8);
    // The outcome does not matter here, only the view without files that the pass leaves behind.
    RunTask(MakeTask(emptyReal, &bare, -1, portion).get());
    ViewPtr emptyGrouping = makeFileSystemView(1, 8, emptyReal.get(), &fresh);
    ASSERT_FALSE(emptyGrouping.isNull());
    EXPECT_EQ(RunTask(MakeTask(emptyGrouping, &bare, -1, portion).get()), 1);
    EXPECT_EQ(emptyGrouping->statistics(0).files, 0);
}

TEST_F(DriveFilesTaskTest, AStoppedPassLeavesItsCountAndTheNextGoesOn)
{
    GappedEnum& source = Source(Items(40));
    auto portion = std::make_shared<SDriveFilesBreakContext>();
    QWidget tab;
    CFilesTaskUI ui(&tab);
    std::atomic<int> checks{0};
    // The 22nd check is the first to report a lack of memory, by which time 21 entries have been
    // read.
    CDriveFilesTask::setMemoryMonitorForTest([&] { return ++checks > 21; });
    qm_testing::ModalBoxAnswerer answerer;
    answerer.expect(QStringLiteral("There is not enough process memory to open drive files."), QMessageBox::Abort, true,
                    QStringLiteral("MemoryLimitBox"));

    ViewPtr first = makeRealView(8);
    auto task = MakeTask(first, &source, -1, portion);
    // The task needs the user's answer before it can stop or go on, so the signal is connected
    // through connectBlocking and not by a plain connect.
    connectBlocking(task.get(), &CDriveFilesTask::onMemoryLimit, &ui, &CFilesTaskUI::_onMemoryLimit);
    // A stopped pass also returns 0, so the outcome alone does not say that everything was read;
    // moreRemain does.
    EXPECT_EQ(RunTask(task.get()), 0) << "what was read is kept";
    EXPECT_EQ(answerer.answered(), 1);
    EXPECT_EQ(portion->moreRemain.load(), 1);
    const uint32_t loaded = portion->loadedCount.load();
    EXPECT_EQ(loaded, 21u) << "the root, the folder and 19 files";
    EXPECT_EQ(first->statistics(0).files, 19);
    EXPECT_EQ(source.rewinds, 1);

    // "Open next files": the next task expects fewer entries and goes on
    // where the enumerator stopped.
    CDriveFilesTask::setMemoryMonitorForTest([] { return false; });
    ViewPtr next = makeRealView(8);
    auto more = MakeTask(next, &source, -1, portion);
    // 42 entries were announced (40 files, the folder and the root) and 21 are read, which leaves
    // 21. All of these are files, 40 - 19, and the new view holds just them.
    EXPECT_EQ(more->expectedTotal(), 42u - loaded);
    EXPECT_EQ(RunTask(more.get()), 0);
    EXPECT_EQ(source.rewinds, 1) << "not rewound";
    EXPECT_EQ(next->statistics(0).files, 21);
    // Reaching the end resets the portion, so a further task would not take itself for a
    // continuation.
    EXPECT_EQ(portion->loadedCount.load(), 0u);
    EXPECT_EQ(portion->moreRemain.load(), 0);
}

TEST_F(DriveFilesTaskTest, IgnoreAsksNoMore)
{
    GappedEnum& source = Source(Items(30));
    auto portion = std::make_shared<SDriveFilesBreakContext>();
    QWidget tab;
    CFilesTaskUI ui(&tab);
    // Memory is short at every check, so a task that forgot the answer Ignore would ask again, and
    // the answerer expects a single box.
    CDriveFilesTask::setMemoryMonitorForTest([] { return true; });
    qm_testing::ModalBoxAnswerer answerer;
    answerer.expect(QStringLiteral("To ignore memory warnings"), QMessageBox::Ignore);
    ViewPtr view = makeRealView(8);
    auto task = MakeTask(view, &source, -1, portion);
    connectBlocking(task.get(), &CDriveFilesTask::onMemoryLimit, &ui, &CFilesTaskUI::_onMemoryLimit);
    EXPECT_EQ(RunTask(task.get()), 0);
    EXPECT_EQ(answerer.answered(), 1);
    EXPECT_EQ(view->statistics(0).files, 30);
    EXPECT_EQ(portion->moreRemain.load(), 0);
}

TEST_F(DriveFilesTaskTest, TheProgressFollowsTheEntriesAndNeverPassesTheScale)
{
    GappedEnum& source = Source(Items(8));
    // The enumerator announces 4 entries but delivers 10. The plain ratio would be two and a half
    // times the scale, so the position has to be capped at 65535.
    source.inner().info().expectedEntries = 4;
    ViewPtr view = makeRealView(8);
    auto portion = std::make_shared<SDriveFilesBreakContext>();
    auto task = MakeTask(view, &source, -1, portion);
    ASSERT_EQ(RunTask(task.get()), 0);
    task->updateProgress();
    EXPECT_EQ(task->position(), 65535);
    EXPECT_EQ(task->progressMessage(),
              QStringLiteral("%1 entries found").arg(view->statistics(0).files + view->statistics(0).folders));
    // With nothing announced there is no total to divide by, and the position has to stay at 0.
    source.inner().info().expectedEntries = 0;
    auto none = MakeTask(view, &source, -1, portion);
    none->updateProgress();
    EXPECT_EQ(none->position(), 0);
}

// The whole tree of the FAT32 partition of a real disk, read through the
// engine's enumerator, against The Sleuth Kit's listing of its live files
// (fls -u); then one folder is read again.
class DriveFilesRealTest : public engine_disk::DiskArrayTest {};

// Collects the paths of live files in a form that can be compared with fls -u, which lists
// undeleted entries only: metafiles, files that no longer exist and files without a path are left
// out. The walk ends when the cursor becomes 0 or no record comes back. A set makes the order of
// the two listings irrelevant.
std::set<std::string> ViewPaths(CBaseFS& view)
{
    std::set<std::string> paths;
    intptr_t cursor = view.firstFileCursorLocked();
    while (cursor != 0) {
        CItemData* record = view.nextFileLocked(cursor);
        if (record == nullptr) break;
        QString path;
        if ((record->attributes() & kAttrMetafile) == 0 && record->isExisting() &&
            view.filePath(record->info.id, &path, false, false))
            paths.insert(path.toStdString());
    }
    return paths;
}

TEST_F(DriveFilesRealTest, TheTreeEqualsFlsAndAFolderIsReadAgain)
{
    QM_REQUIRE_DISK_TOOLS();
    QM_REQUIRE_TOOL("fls");
    const std::string disk = folder + "/disk.img";
    ASSERT_TRUE(engine_disk::MakeDisk(disk, false));
    ASSERT_GE(OpenDrive(disk), 0);
    int fat = -1;
    // The partition is recognised by its start in bytes, the start sector times 512. The fls call
    // below takes the same start in sectors, so it is passed there without the factor.
    for (uint32_t i = 0; i < array->GetCount(); ++i)
        if (drivePartitionOffset(CDriveHandle(int(i))) == engine_disk::kFatStart * 512) fat = int(i);
    ASSERT_GE(fat, 0);
    if_ptr<IRFsEnum> enumerator(driveFileEnumerator(CDriveHandle(fat), false, false));
    ASSERT_TRUE(enumerator);
    CEnumInfo info;
    ASSERT_TRUE(readEnumInfo(enumerator.get(), &info));
    // The view is made with the extra size that the enumerator reports, so the info has to be read
    // first. The scripted tests use a fixed 8 instead.
    ViewPtr view = makeRealView(int(info.extraSize));
    auto portion = std::make_shared<SDriveFilesBreakContext>();
    ASSERT_EQ(RunTask(MakeTask(view, enumerator.get(), -1, portion).get()), 0);

    std::string listing;
    ASSERT_TRUE(testsupport::RunCommand("fls -r -p -u -o " + std::to_string(engine_disk::kFatStart) + " '" + disk + "'",
                                        &listing));
    std::set<std::string> fls;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        // Keeps regular files only. A line reads like "r/r 5:", a tab and then the path, so the
        // path starts one past the tab.
        if (line.rfind("r/r", 0) != 0) continue;
        const std::string path = line.substr(line.find('\t') + 1);
        // The file system's own virtual entries and the label entry.
        if (path.rfind("$", 0) == 0 || path.find("(Volume Label Entry)") != std::string::npos) continue;
        fls.insert(path);
    }
    // Without this check an empty listing would match an empty view and the test would pass
    // without comparing anything.
    ASSERT_FALSE(fls.empty());
    EXPECT_EQ(ViewPaths(*view), fls);

    // "Rescan folder" of Letters: its path in the title, the same files.
    int64_t letters = -1;
    intptr_t cursor = view->firstFolderCursorLocked();
    while (CItemData* record = cursor != 0 ? view->nextFolderLocked(cursor) : nullptr)
        if (record->name == QStringLiteral("Letters")) letters = record->info.id;
    // An id of -1 would ask for the whole view instead of a folder, so the search must have found
    // one before the task is made.
    ASSERT_NE(letters, -1);
    auto rescan = MakeTask(view, enumerator.get(), letters, portion);
    EXPECT_TRUE(rescan->title().startsWith(QStringLiteral("Rescan folder "))) << rescan->title().toStdString();
    EXPECT_TRUE(rescan->title().endsWith(QStringLiteral("Letters"))) << rescan->title().toStdString();
    EXPECT_EQ(RunTask(rescan.get()), 0);
    // The folder's whole subtree is read again (Letters/Old included); the
    // rest of the tree stays.
    EXPECT_EQ(ViewPaths(*view), fls);
}

}  // namespace
