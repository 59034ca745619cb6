// The recovery task over a scripted engine run and a real scratch target:
// which items are written where, batches, cancels, prompts and counters.
#include <QDir>
#include <QDirIterator>

#include "gui/fsview/tests/grouping_fixture.h"
#include "gui/fsview/virtual_base_fs.h"
#include "gui/app/log_front_end.h"
#include "gui/app/param_store.h"
#include "gui/vfs/virtual_path.h"
#include "gui/recovery/forensic_log.h"
#include "gui/wizard/tests/log_test_view.h"
#include "platform/win32/registry_api.h"

#include <gtest/gtest.h>

#include "gui/recovery/tests/recoverer_fixture.h"
#include "gui/tasks/tests/task_test_support.h"

namespace {

using namespace recoverer_test;
using fsview_test::fileItem;
using fsview_test::folderItem;
using fsview_test::FakeItem;

constexpr uint32_t kSized = kAttrHasLocation;
// Short names for the tables below. A policy of 0 in those tables means that none is set, and the
// task asks.
constexpr uint32_t PolicyRename = CRecoverOptions::PolicyRename;
constexpr uint32_t PolicySkip = CRecoverOptions::PolicySkip;
constexpr uint32_t PolicyRemove = CRecoverOptions::PolicyRemove;
// The parameter "EnableForensicMode".
constexpr int kEnableForensicMode = 182;

// A test builds and marks a view with makeView(), takes options for it from optionsFor(), and
// hands them to makeTask(). It then sets the answers in the receiver, runs the task, and compares
// the files under out with the task's counters. Writing a file takes its mark away, so tests that
// run more than once have to mark or build the view again.
class FileRecovererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test has a folder of its own, named after it. It is emptied first, because files
        // left by an earlier run would count as existing targets and bring up questions. If the
        // folder cannot be made, the fatal assertion keeps the test body from running.
        out = QDir(qEnvironmentVariable("TEST_TMPDIR", QDir::tempPath()))
                  .filePath(QStringLiteral("recoverer-") +
                            QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        QDir(out).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(out));
    }

    // Fills the view from the scripted items and marks the root with everything below it. The
    // source lives only during this call, so the import has to be complete when it returns.
    void makeView(const std::vector<FakeItem>& items)
    {
        fsview_test::FakeFsEnum source(items);
        view = makeRealView(8);
        fsview_test::importAll(*view, source);
        view->markItemLocked(CItemKey(kRootId, 1), true, 0);
    }

    // The options take the view as it is now, so makeView() has to come first. The flag chooses
    // between a local target, whose files go to the engine in sets, and another one, which takes
    // batches of up to 128 files.
    CRecoverOptions optionsFor(bool local = true)
    {
        CRecoverOptions options;
        options.view = view;
        options.items = {CItemKey(kRootId, 1)};
        options.providers = providersAt(out, local);
        return options;
    }

    // Makes the task over the scripted engine; the receiver answers its prompts.
    CFileRecoverer* makeTask(const CRecoverOptions& options)
    {
        // The fixture's task pointer takes ownership here. The returned raw pointer is good until
        // the next makeTask() call or the end of the test, whichever comes first.
        auto* raw = new CFileRecoverer(options, nullptr);
        task = adoptSmart<CDriveTask>(raw);
        // Each engine run gets a new recoverer, but they share the fixture's script. That is how
        // the script collects the runs of a whole task, and why tests that count runs over several
        // tasks clear them in between.
        raw->setRecoverFactory([this](IRInterface*) -> IRFileRecover* { return new FakeRecover(&script); });
        // The scripted runs count the files of a run in writing order: one
        // writer, so that each set is one run.
        raw->setWritersForTest(1);
        receiver.connectTo(raw);
        return raw;
    }

    // Lists files only, by their path below the output folder and in path order; the expected
    // lists are written in the same order. Folders show up just as parts of paths, so an empty one
    // is not seen here.
    std::vector<std::string> written()
    {
        std::vector<std::string> names;
        for (const auto& [path, bytes] : filesUnder(out)) names.push_back(path.toStdString());
        return names;
    }

    QString out;
    ViewPtr view;
    EngineScript script;
    PromptReceiver receiver;
    DriveTaskPtr task;
};

// The second number is the parent's id. "$Meta" is marked along with the rest, yet it is neither
// written nor counted: a full run over this tree has three files.
const std::vector<FakeItem> kTree = {
    folderItem(5, -1, u""),
    folderItem(10, 5, u"docs"),
    folderItem(11, 10, u"sub"),
    fileItem(100, 10, u"a.txt", 10, kSized),
    fileItem(101, 11, u"b.txt", 20, kSized),
    fileItem(102, 5, u"top.txt", 30, kSized),
    fileItem(103, 5, u"$Meta", 40, kSized | kAttrMetafile),
};

using Names = std::vector<std::string>;

// Runs the same tree with different folder options and marks. Local and other targets take
// different ways through the task but must give the same files. The totals have to match the
// written files exactly, so unmarked files and the metafile are not in them.
TEST_F(FileRecovererTest, FoldersFollowTheOptionsAndOnlyMarkedFilesAreWritten)
{
    struct Case {
        const char* what;
        bool local, restoreFolders, restoreFromRoot;
        std::vector<int64_t> marked;  // folder or file ids marked (all when empty)
        Names expected;
    };
    const Case cases[] = {
        {"from the root", true, true, true, {}, {"Root/docs/a.txt", "Root/docs/sub/b.txt", "Root/top.txt"}},
        {"from the root, remote", false, true, true, {}, {"Root/docs/a.txt", "Root/docs/sub/b.txt", "Root/top.txt"}},
        {"no folders", true, false, true, {}, {"a.txt", "b.txt", "top.txt"}},
        {"no folders, remote", false, false, false, {}, {"a.txt", "b.txt", "top.txt"}},
        // The first folder whose several children are marked is walked into:
        // its files land in the output folder, its sub-folders inside it.
        {"walked into docs", true, true, false, {10}, {"a.txt", "sub/b.txt"}},
        {"unmarked top.txt, local", true, true, true, {10}, {"Root/docs/a.txt", "Root/docs/sub/b.txt"}},
        {"unmarked top.txt, remote", false, true, true, {10}, {"Root/docs/a.txt", "Root/docs/sub/b.txt"}},
        {"one file", false, true, true, {101}, {"Root/docs/sub/b.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        makeView(kTree);
        if (!c.marked.empty()) {
            // makeView() has marked everything, so the marks are cleared before the chosen items
            // are marked. The second part of a key is 1 for a folder, as with id 10, and 0 for a
            // file, as with id 101.
            view->unmarkItemLocked(CItemKey(kRootId, 1), true, 0);
            for (int64_t id : c.marked) view->markItemLocked(CItemKey(id, id == 10 ? 1 : 0), true, 0);
        }
        CRecoverOptions options = optionsFor(c.local);
        options.restoreFolders = c.restoreFolders;
        options.restoreFromRoot = c.restoreFromRoot;
        CFileRecoverer* raw = makeTask(options);
        ASSERT_TRUE(runTask(raw));
        EXPECT_EQ(written(), c.expected);
        EXPECT_EQ(raw->succeededCount(), c.expected.size());
        EXPECT_EQ(raw->failedCount(), 0u);
        EXPECT_EQ(raw->statistics().totalFiles.load(), int64_t(c.expected.size()));
        EXPECT_EQ(raw->statistics().processedFiles.load(), int64_t(c.expected.size()));
        // Each written file carries its own data, and is unmarked.
        for (const auto& [path, bytes] : filesUnder(out)) {
            // The id is found from the file's name, as the path depends on the row. The scripted
            // data belongs to the id plus one, so "a.txt" with id 100 must hold contentOf(101).
            const int64_t id = path.endsWith(QLatin1String("a.txt"))   ? 100
                               : path.endsWith(QLatin1String("b.txt")) ? 101
                                                                       : 102;
            EXPECT_EQ(bytes, contentOf(uint64_t(id) + 1)) << path.toStdString();
            CCommonFile file;
            ASSERT_TRUE(view->fileRefLocked(id, &file));
            EXPECT_EQ(file.markState(), 0u) << path.toStdString();
        }
        EXPECT_TRUE(receiver.asked.empty());
    }
}

// 300 files in one folder must reach the engine as 128, 128 and 44. The counters have to add up
// across the batches: 300 files of 7 bytes give 2100 bytes.
TEST_F(FileRecovererTest, NonLocalTargetsTakeBatchesOf128)
{
    std::vector<FakeItem> items{folderItem(5, -1, u""), folderItem(10, 5, u"many")};
    for (int i = 0; i < 300; ++i)
        items.push_back(fileItem(1000 + i, 10, u"f" + QString::number(i).toStdU16String() + u".bin", 7, kSized));
    makeView(items);
    CRecoverOptions options = optionsFor(false);
    options.restoreFromRoot = true;
    CFileRecoverer* raw = makeTask(options);
    ASSERT_TRUE(runTask(raw));
    std::vector<size_t> fileRuns;
    // The engine also gets runs that make folders. Only runs whose first path ends in ".bin" are
    // counted, so the batch sizes are those of files.
    for (const auto& run : script.runs)
        if (run.front().endsWith(QLatin1String(".bin"))) fileRuns.push_back(run.size());
    EXPECT_EQ(fileRuns, (std::vector<size_t>{128, 128, 44}));
    EXPECT_EQ(filesUnder(out).size(), 300u);
    EXPECT_EQ(raw->succeededCount(), 300u);
    EXPECT_EQ(raw->statistics().totalFiles.load(), 300);
    EXPECT_EQ(raw->statistics().processedFiles.load(), 300);
    EXPECT_EQ(raw->statistics().totalBytes.load(), 300 * 7);
    EXPECT_EQ(raw->statistics().processedBytes.load(), 300 * 7);
    // Every request keeps the read map; the log is closed, so no digest.
    for (const auto& [path, flags] : script.options) EXPECT_EQ(flags & 0x81000u, 0x80000u) << path.toStdString();
}

// A cancel in the middle of a batch keeps what is already written. After Continue the task must
// start a new run with the rest only, count each file once, and no longer be cancelled at the end.
TEST_F(FileRecovererTest, CancelDuringABatchAsksAndContinueWritesOnlyTheRest)
{
    std::vector<FakeItem> items{folderItem(5, -1, u"")};
    for (int i = 0; i < 5; ++i)
        items.push_back(fileItem(100 + i, 5, u"f" + QString::number(i).toStdU16String(), 7, kSized));
    makeView(items);
    CRecoverOptions options = optionsFor(false);
    options.restoreFolders = false;
    CFileRecoverer* raw = makeTask(options);
    bool once = true;
    // The cancel comes before the third record, when f0 and f1 are written, so the second run
    // holds f2, f3 and f4. That run has an index 2 as well; without the once flag the task would
    // be cancelled and the question asked a second time.
    script.beforeRecord = [&](size_t index) {
        if (index == 2 && once) {
            once = false;
            raw->cancel();
        }
    };
    receiver.answers["userAbort"] = [](IRecovererCallback* c) { c->setNotifyAnswer(AnswerContinue); };
    QObject::connect(raw, &CDriveTask::taskCanceled, [] { ADD_FAILURE() << "continued, not cancelled"; });
    ASSERT_TRUE(runTask(raw));
    ASSERT_EQ(script.runs.size(), 2u);
    EXPECT_EQ(script.runs[0].size(), 5u);
    ASSERT_EQ(script.runs[1].size(), 3u);
    EXPECT_TRUE(script.runs[1][0].endsWith(QLatin1String("/f2")));
    EXPECT_EQ(receiver.count("userAbort"), 1);
    EXPECT_EQ(filesUnder(out).size(), 5u);
    EXPECT_EQ(raw->succeededCount(), 5u);
    EXPECT_EQ(raw->failedCount(), 0u);
    EXPECT_EQ(raw->statistics().processedFiles.load(), 5);
    EXPECT_FALSE(raw->isCanceled());
}

// On a local target the files of a folder go to the engine in sets; what
// happens to each file is what a run of its own would do with it, also when
// a cancel, a full disk, an existing target or a name met twice comes in the
// middle of a set: the same files, counts and questions in the same order.
TEST_F(FileRecovererTest, SetsOfALocalTargetGiveWhatRunsOfOneFileGive)
{
    // A cancelAt of 0 never matches, since the record count starts at 1. The texts are null where
    // a row has no full disk or no existing file.
    struct Case {
        const char* what;
        int cancelAt;           // the file (1-based, in writing order) during which the user cancels
        uint32_t cancelAnswer;  // the interruption answer
        const char* diskFull;   // a file the engine finds no room for, once
        const char* existing;   // a file already in the output folder
        uint32_t existsPolicy;
    };
    const Case cases[] = {
        {"cancel, continue", 3, AnswerContinue, nullptr, nullptr, 0},
        {"cancel, abort", 3, AnswerAbort, nullptr, nullptr, 0},
        {"full disk, continue", 0, 0, "f2", nullptr, 0},
        {"existing target, asked", 0, 0, nullptr, "f3", 0},
        {"existing target, rename policy", 0, 0, nullptr, "f3", PolicyRename},
    };
    std::vector<FakeItem> items{folderItem(5, -1, u"")};
    for (int i = 0; i < 6; ++i)
        items.push_back(fileItem(100 + i, 5, u"f" + QString::number(i).toStdU16String(), 7, kSized));
    // A name met twice in one folder.
    items.push_back(fileItem(110, 5, u"f4", 7, kSized));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // What one way of running leaves behind: the first element is for sets, the second for one
        // file at a time. The second is the reference, so no expected lists are needed.
        struct Road {
            std::vector<std::string> files, questions;
            uint32_t succeeded = 0, failed = 0;
            int64_t processed = 0;
            bool cancelled = false;
        } roads[2];
        for (bool sets : {true, false}) {
            Road& road = roads[sets ? 0 : 1];
            // Everything the first run used up is set up again, so both start alike: the output
            // folder, the marks in the view, the receiver's record and the full-disk entry, which
            // works only once.
            QDir(out).removeRecursively();
            QDir().mkpath(out);
            if (c.existing != nullptr) {
                QFile file(QDir(out).filePath(QString::fromLatin1(c.existing)));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            }
            makeView(items);
            receiver.reset();
            script.diskFull.clear();
            if (c.diskFull != nullptr) script.diskFull.insert(QString::fromLatin1(c.diskFull));
            CRecoverOptions options = optionsFor(true);
            options.restoreFolders = false;
            options.existsPolicy = c.existsPolicy;
            CFileRecoverer* raw = makeTask(options);
            raw->setFileByFileForTest(!sets);
            // Records are counted over all runs of the task. The index handed to the hook counts
            // within one run and would stay 0 when each file has its own run, so it could not name
            // the same file in both ways.
            int records = 0;
            script.beforeRecord = [&](size_t) {
                if (++records == c.cancelAt) raw->cancel();
            };
            // Notes the question along with the item it is about, so comparing the lists checks
            // both the order of the questions and the files they were asked for. The answer
            // functions refer to this pass's results and are therefore set anew in each pass.
            const auto note = [&road](const char* what, IRecovererCallback* callback) {
                road.questions.push_back(std::string(what) + " " + callback->currentItem().rawName().toStdString());
            };
            receiver.answers["userAbort"] = [&](IRecovererCallback* callback) {
                note("interrupted", callback);
                callback->setNotifyAnswer(c.cancelAnswer);
            };
            receiver.answers["diskIsFull"] = [&](IRecovererCallback* callback) {
                note("full", callback);
                callback->setNotifyAnswer(AnswerContinue);
            };
            receiver.answers["fileAlreadyExists"] = [&](IRecovererCallback* callback) {
                note("exists", callback);
                callback->setAnswerName(callback->targetNaming().uniqueName());
                callback->setExistsAnswer(AnswerRename);
            };
            QObject::connect(raw, &CDriveTask::taskCanceled, [&road] { road.cancelled = true; });
            ASSERT_TRUE(runTask(raw));
            road.files = written();
            road.succeeded = raw->succeededCount();
            road.failed = raw->failedCount();
            road.processed = raw->statistics().processedFiles.load();
        }
        EXPECT_EQ(roads[0].files, roads[1].files);
        EXPECT_EQ(roads[0].questions, roads[1].questions);
        EXPECT_EQ(roads[0].succeeded, roads[1].succeeded);
        EXPECT_EQ(roads[0].failed, roads[1].failed);
        EXPECT_EQ(roads[0].processed, roads[1].processed);
        EXPECT_EQ(roads[0].cancelled, roads[1].cancelled);
        // Checked against the table and not only between the two runs: if neither noticed the
        // abort, the comparisons above would still hold.
        EXPECT_EQ(roads[1].cancelled, c.cancelAnswer == AnswerAbort);
    }
}

// The cancel comes before the first record is written. After Abort there is no second run, and the
// file in hand counts neither as succeeded nor as failed. runTask() still returns true: an aborted
// task ends in the normal way and tells of it through taskCanceled.
TEST_F(FileRecovererTest, CancelAnsweredWithAbortEndsTheWalkAsCancelled)
{
    makeView(kTree);
    CRecoverOptions options = optionsFor(true);
    options.restoreFolders = false;
    CFileRecoverer* raw = makeTask(options);
    script.beforeRecord = [&](size_t) { raw->cancel(); };
    receiver.answers["userAbort"] = [](IRecovererCallback* c) { c->setNotifyAnswer(AnswerAbort); };
    bool cancelled = false;
    QObject::connect(raw, &CDriveTask::taskCanceled, [&] { cancelled = true; });
    ASSERT_TRUE(runTask(raw));
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(script.runs.size(), 1u);
    EXPECT_TRUE(filesUnder(out).empty());
    EXPECT_EQ(raw->succeededCount() + raw->failedCount(), 0u);
}

// One existing "a.txt" against each single answer and policy. The file counts as succeeded when
// written under either name and as skipped when left out; after an abort it is in none of the
// counters.
TEST_F(FileRecovererTest, ExistingFileUnderEachAnswer)
{
    struct Case {
        const char* what;
        uint32_t policy;
        uint32_t answer;  // 0: no prompt expected
        QString typedName;
        Names expected;  // besides the existing a.txt
        QByteArray existingAfter;
        uint32_t succeeded, failed, skipped;
    };
    const QByteArray old = "old";
    const QByteArray fresh = contentOf(101);
    // A typed name is cleaned before use. The separator in "../x" turns into "$", so the file
    // "..$x" stays in the output folder, and an empty name becomes "$$$". The rename policy takes
    // the unique name built from the file's id without asking.
    const Case cases[] = {
        {"overwrite", 0, AnswerOverwrite, {}, {"a.txt"}, fresh, 1, 0, 0},
        {"rename", 0, AnswerRename, QStringLiteral("new.txt"), {"a.txt", "new.txt"}, old, 1, 0, 0},
        {"rename to ../x", 0, AnswerRename, QStringLiteral("../x"), {"..$x", "a.txt"}, old, 1, 0, 0},
        {"rename to nothing", 0, AnswerRename, QString(), {"$$$", "a.txt"}, old, 1, 0, 0},
        {"skip", 0, AnswerSkip, {}, {"a.txt"}, old, 0, 0, 1},
        {"abort", 0, AnswerAbort, {}, {"a.txt"}, old, 0, 0, 0},
        {"rename policy", PolicyRename, 0, {}, {"a.Id_100.txt", "a.txt"}, old, 1, 0, 0},
        {"skip policy", PolicySkip, 0, {}, {"a.txt"}, old, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        QFile existing(QDir(out).filePath(QStringLiteral("a.txt")));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write(old);
        // Closed before the task runs, so that the old bytes are on disk when the engine meets the
        // file and the check afterwards reads them back.
        existing.close();
        makeView({folderItem(5, -1, u""), fileItem(100, 5, u"a.txt", 3, kSized)});
        receiver.reset();
        CRecoverOptions options = optionsFor(true);
        options.restoreFolders = false;
        options.existsPolicy = c.policy;
        CFileRecoverer* raw = makeTask(options);
        receiver.answers["fileAlreadyExists"] = [&](IRecovererCallback* callback) {
            // The proposed name is the file's first unique name.
            EXPECT_EQ(callback->targetNaming().uniqueName(), QStringLiteral("a.Id_100.txt"));
            callback->setAnswerName(c.typedName);
            callback->setExistsAnswer(c.answer);
        };
        ASSERT_TRUE(runTask(raw));
        EXPECT_EQ(receiver.count("fileAlreadyExists"), c.answer != 0 ? 1 : 0);
        EXPECT_EQ(written(), c.expected);
        const auto files = filesUnder(out);
        EXPECT_EQ(files.at(QStringLiteral("a.txt")), c.existingAfter);
        EXPECT_EQ(raw->succeededCount(), c.succeeded);
        EXPECT_EQ(raw->failedCount(), c.failed);
        EXPECT_EQ(raw->skippedCount(), c.skipped);
        EXPECT_EQ(raw->statistics().skippedFiles.load(), c.skipped);
        EXPECT_EQ(raw->statistics().failedFiles.load(), c.failed);
    }
}

// The time a question waits for the user is no time of the recovery: each
// engine run takes a second of the task clock, the user an hour to answer
// "Rename"; the elapsed time counts the two runs, and so the remaining time
// at half way is two seconds more, not an hour.
TEST_F(FileRecovererTest, AQuestionsWaitIsNoRecoveryTime)
{
    // While this object lives the task takes its time from testNow(), which moves only when the
    // test adds to it, so the elapsed time can be compared exactly.
    task_test::TestClock clock;
    QFile existing(QDir(out).filePath(QStringLiteral("a.txt")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    makeView({folderItem(5, -1, u""), fileItem(100, 5, u"a.txt", 3, kSized)});
    CRecoverOptions options = optionsFor(true);
    options.restoreFolders = false;
    CFileRecoverer* raw = makeTask(options);
    // Adds a second for each record handed to the engine. There are two: the first attempt at
    // "a.txt", which finds the file there, and the second one under the unique name. That makes
    // the 2000 expected below.
    script.beforeRecord = [](size_t) { task_test::testNow() += 1000; };
    receiver.answers["fileAlreadyExists"] = [](IRecovererCallback* callback) {
        task_test::testNow() += 3600000;
        callback->setAnswerName(callback->targetNaming().uniqueName());
        callback->setExistsAnswer(AnswerRename);
    };
    ASSERT_TRUE(runTask(raw));
    EXPECT_EQ(receiver.count("fileAlreadyExists"), 1);
    EXPECT_EQ(raw->succeededCount(), 1u);
    EXPECT_EQ(raw->elapsed(), 2000);
    // One step past the middle, slightly less time remains than has passed. Of the 2000
    // milliseconds elapsed the estimate is just under 2000, cut to the whole number 1999.
    raw->setProgress(CDriveTask::kProgressScale / 2 + 1);
    EXPECT_EQ(raw->remaining(), 1999);
}

// A file that holds the name of a folder to be made is an existing target
// like any other: the folder is asked about (or follows the policy) and its
// files go where the answer puts it, never lost to a folder that is not one.
TEST_F(FileRecovererTest, AFileWhereAFolderGoesIsAnExistingTarget)
{
    struct Case {
        const char* what;
        uint32_t policy;
        uint32_t answer;  // 0: no prompt expected
        QString typedName;
        Names expected;  // besides the file "Root/docs"
        uint32_t succeeded, failed;
    };
    // Under the rename answer and the rename policy "a.txt" follows its folder to the new name.
    // Under skip the whole folder is left out, and its file is not counted as failed: only
    // "top.txt" is written.
    const Case cases[] = {
        {"rename", 0, AnswerRename, QStringLiteral("papers"), {"Root/papers/a.txt", "Root/top.txt"}, 2, 0},
        {"rename policy", PolicyRename, 0, {}, {"Root/docs.Id_10/a.txt", "Root/top.txt"}, 2, 0},
        {"skip", 0, AnswerSkip, {}, {"Root/top.txt"}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(out).removeRecursively();
        // The parent folder has to exist beforehand, because the file that blocks "docs" lies
        // inside it.
        QDir().mkpath(out + QStringLiteral("/Root"));
        QFile existing(out + QStringLiteral("/Root/docs"));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("old");
        existing.close();
        makeView({folderItem(5, -1, u""), folderItem(10, 5, u"docs"), fileItem(100, 10, u"a.txt", 3, kSized),
                  fileItem(102, 5, u"top.txt", 3, kSized)});
        receiver.reset();
        CRecoverOptions options = optionsFor(true);
        options.restoreFromRoot = true;
        options.existsPolicy = c.policy;
        CFileRecoverer* raw = makeTask(options);
        receiver.answers["fileAlreadyExists"] = [&](IRecovererCallback* callback) {
            // The question is about the folder itself, not about the first file in it, so the
            // proposed name is made from the folder's id 10.
            EXPECT_TRUE(callback->currentItem().isFolder());
            EXPECT_EQ(callback->targetNaming().uniqueName(), QStringLiteral("docs.Id_10"));
            callback->setAnswerName(c.typedName);
            callback->setExistsAnswer(c.answer);
        };
        ASSERT_TRUE(runTask(raw));
        EXPECT_EQ(receiver.count("fileAlreadyExists"), c.answer != 0 ? 1 : 0);
        Names expected = c.expected;
        // The blocking file must survive each answer. Its path sorts before the others, so it goes
        // to the front of the expected list.
        expected.insert(expected.begin(), "Root/docs");
        EXPECT_EQ(written(), expected);
        EXPECT_EQ(filesUnder(out).at(QStringLiteral("Root/docs")), QByteArray("old"));
        EXPECT_EQ(raw->succeededCount(), c.succeeded);
        EXPECT_EQ(raw->failedCount(), c.failed);
    }
}

// The answer for all given at the first file must hold for the other two: one question and three
// overwritten files. The target is not a local one, so the three files go to the engine together.
TEST_F(FileRecovererTest, ExistingFileAnswersForAllActAsPolicies)
{
    makeView({folderItem(5, -1, u""), fileItem(100, 5, u"a.txt", 3, kSized), fileItem(101, 5, u"b.txt", 3, kSized),
              fileItem(102, 5, u"c.txt", 3, kSized)});
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        QFile existing(QDir(out).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    }
    CRecoverOptions options = optionsFor(false);
    options.restoreFolders = false;
    CFileRecoverer* raw = makeTask(options);
    receiver.answers["fileAlreadyExists"] = [](IRecovererCallback* c) { c->setExistsAnswer(AnswerOverwriteAll); };
    ASSERT_TRUE(runTask(raw));
    EXPECT_EQ(receiver.count("fileAlreadyExists"), 1);
    const auto files = filesUnder(out);
    EXPECT_EQ(files.at(QStringLiteral("a.txt")), contentOf(101));
    EXPECT_EQ(files.at(QStringLiteral("b.txt")), contentOf(102));
    EXPECT_EQ(files.at(QStringLiteral("c.txt")), contentOf(103));
    EXPECT_EQ(raw->succeededCount(), 3u);
}

// Skip with "apply to all" over files whose targets exist, in sets (a local
// target) and in batches (another): each file counts as skipped, not as
// failed, its log line says it was skipped, and it stays marked.
TEST_F(FileRecovererTest, SkippedFilesAreCountedAndLoggedAsSkippedAndStayMarked)
{
    TestLogView log;
    attachLogView(&log);
    // Records of earlier tests still on their way come before this mark.
    const QString mark = QStringLiteral("skip test starts");
    // Log lines are delivered through a queue. Posting a known text and waiting for the queue
    // gives a point in the log after which the records belong to this test.
    logMessage(0x8001, mark);
    ASSERT_TRUE(drainLogQueue(logViewProxy()));
    // The base path is kept here, because out itself is moved to a sub-folder for each pass; the
    // fixture's helpers read out.
    const QString target = out;
    for (bool local : {true, false}) {
        SCOPED_TRACE(local ? "local" : "remote");
        out = target + (local ? QStringLiteral("/local") : QStringLiteral("/remote"));
        QDir().mkpath(out);
        makeView({folderItem(5, -1, u""), fileItem(100, 5, u"a.txt", 3, kSized), fileItem(101, 5, u"b.txt", 3, kSized),
                  fileItem(102, 5, u"c.txt", 3, kSized), fileItem(103, 5, u"new.txt", 3, kSized)});
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            QFile existing(QDir(out).filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
            existing.write("old");
        }
        receiver.reset();
        CRecoverOptions options = optionsFor(local);
        options.restoreFolders = false;
        CFileRecoverer* raw = makeTask(options);
        receiver.answers["fileAlreadyExists"] = [](IRecovererCallback* c) { c->setExistsAnswer(AnswerSkipAll); };
        ASSERT_TRUE(runTask(raw));
        EXPECT_EQ(receiver.count("fileAlreadyExists"), 1);
        // "new.txt" has no existing target and is written in spite of the answer for all. With the
        // three skipped files that makes four processed.
        EXPECT_EQ(raw->succeededCount(), 1u);
        EXPECT_EQ(raw->skippedCount(), 3u);
        EXPECT_EQ(raw->failedCount(), 0u);
        EXPECT_EQ(raw->statistics().skippedFiles.load(), 3);
        EXPECT_EQ(raw->statistics().failedFiles.load(), 0);
        EXPECT_EQ(raw->statistics().processedFiles.load(), 4);
        EXPECT_EQ(filesUnder(out).at(QStringLiteral("b.txt")), QByteArray("old"));
        // The skipped files are still marked, the written one is not.
        for (int64_t id : {100, 101, 102, 103}) {
            CCommonFile item;
            ASSERT_TRUE(view->fileRefLocked(id, &item));
            ASSERT_NE(item.record(), nullptr);
            // The mark is what lets the user recover the skipped files later without choosing them
            // again, so only id 103, the written one, may have lost it.
            EXPECT_EQ((item.record()->state & kStateMarkMask) != 0, id != 103) << id;
        }
    }
    // Wait for the queue before detaching the view; records still on their way would otherwise
    // miss it and the counts below would be too low.
    ASSERT_TRUE(drainLogQueue(logViewProxy()));
    detachLogView(&log);
    QStringList skipped, failed, summary;
    bool after = false;
    for (const LogRecord& record : log.records()) {
        after = after || record.text == mark;
        if (!after) continue;
        if (record.text.startsWith(QStringLiteral("Skipped:"))) summary << record.text;
        if (record.text.contains(QStringLiteral("skipped. The file exists"))) skipped << record.text;
        if (record.text.contains(QStringLiteral("failed"))) failed << record.text;
    }
    // Three skipped files in each of two passes.
    EXPECT_EQ(skipped.size(), 6) << skipped.join(QLatin1Char('\n')).toStdString();
    // Only lines that give the existing file as the reason are looked at: none of them may call a
    // skipped file failed.
    EXPECT_EQ(failed.filter(QStringLiteral("The file exists")).size(), 0)
        << failed.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(summary, (QStringList{QStringLiteral("Skipped: 3 files."), QStringLiteral("Skipped: 3 files.")}));
}

// The existing "b.txt" must not hold up its batch: the first run takes all three files, and only
// "b.txt" goes into a second run under its unique name. It passes through two runs but is counted
// as processed once.
TEST_F(FileRecovererTest, AnExistingFileInABatchIsWrittenAgainAloneUnderItsUniqueName)
{
    makeView({folderItem(5, -1, u""), fileItem(100, 5, u"a.txt", 3, kSized), fileItem(101, 5, u"b.txt", 3, kSized),
              fileItem(102, 5, u"c.txt", 3, kSized)});
    QFile existing(QDir(out).filePath(QStringLiteral("b.txt")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    CRecoverOptions options = optionsFor(false);
    options.restoreFolders = false;
    options.existsPolicy = PolicyRename;
    CFileRecoverer* raw = makeTask(options);
    ASSERT_TRUE(runTask(raw));
    ASSERT_EQ(script.runs.size(), 2u);
    EXPECT_EQ(script.runs[0].size(), 3u);
    ASSERT_EQ(script.runs[1].size(), 1u);
    EXPECT_EQ(script.runs[1][0], QDir(out).filePath(QStringLiteral("b.Id_101.txt")));
    EXPECT_EQ(written(), (Names{"a.txt", "b.Id_101.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(raw->succeededCount(), 3u);
    EXPECT_EQ(raw->statistics().processedFiles.load(), 3);
}

// The names taken are "a.txt", "a.Id_100.txt" and the numbered ones from 1 to 99, 101 in all. The
// task tries the file's own name and then a hundred unique ones, which gives 101 runs, and has to
// stop there with the file failed instead of trying names without end.
TEST_F(FileRecovererTest, RenameAllPolicyFailsAfterAHundredUniqueNames)
{
    makeView({folderItem(5, -1, u""), fileItem(100, 5, u"a.txt", 3, kSized)});
    QStringList taken{QStringLiteral("a.txt"), QStringLiteral("a.Id_100.txt")};
    for (int i = 1; i < 100; ++i) taken << QStringLiteral("a.Id_100_%1.txt").arg(i);
    for (const QString& name : taken) {
        QFile file(QDir(out).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    CRecoverOptions options = optionsFor(true);
    options.restoreFolders = false;
    options.existsPolicy = PolicyRename;
    CFileRecoverer* raw = makeTask(options);
    ASSERT_TRUE(runTask(raw));
    EXPECT_EQ(script.runs.size(), 101u);
    EXPECT_EQ(filesUnder(out).size(), 101u);
    EXPECT_EQ(raw->succeededCount(), 0u);
    EXPECT_EQ(raw->failedCount(), 1u);
}

TEST_F(FileRecovererTest, FullDiskWithTheSameAndWithAnotherFolder)
{
    // Lies beside the output folder, not inside it, so files written there do not appear in the
    // listing of out.
    const QString other = out + QStringLiteral("-other");
    QDir(other).removeRecursively();
    QDir().mkpath(other);
    for (bool moveOn : {false, true}) {
        SCOPED_TRACE(moveOn ? "another folder" : "the same folder");
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        makeView({folderItem(5, -1, u""), fileItem(100, 5, u"a.txt", 3, kSized)});
        receiver.reset();
        // Set again in each pass, since the engine reports the full disk for an entry only once.
        script.diskFull = {QStringLiteral("a.txt")};
        CRecoverOptions options = optionsFor(true);
        options.restoreFolders = false;
        CFileRecoverer* raw = makeTask(options);
        receiver.answers["diskIsFull"] = [&](IRecovererCallback* c) {
            if (moveOn) {
                // The new folder is chosen and the target reloaded before the answer is given, so
                // that Continue goes on there. Without a new folder, Continue does not try the
                // file again: it counts as failed.
                c->providers()->setCurrentPath(other, true);
                c->reloadTarget();
            }
            c->setNotifyAnswer(AnswerContinue);
        };
        ASSERT_TRUE(runTask(raw));
        EXPECT_EQ(receiver.count("diskIsFull"), 1);
        EXPECT_TRUE(filesUnder(out).empty());
        EXPECT_EQ(filesUnder(other).size(), moveOn ? 1u : 0u);
        EXPECT_EQ(raw->succeededCount(), moveOn ? 1u : 0u);
        EXPECT_EQ(raw->failedCount(), moveOn ? 0u : 1u);
    }
}

// Decides which attributes a hidden file is written with. The file carries 0x301; removing leaves
// 0x1, so the bits 0x300 go. The task may only ask or remove when Explorer does not show hidden
// files, as a hidden result would then be out of the user's sight.
TEST_F(FileRecovererTest, HiddenAttributeAskedAndRemovedOrLeft)
{
    struct Case {
        uint32_t policy, answer;
        bool explorerShowsHidden;
        bool asked;
        uint32_t attributes;
    };
    const Case cases[] = {
        {0, AnswerOverwrite, false, true, 0x1},  // remove
        {0, AnswerSkip, false, true, 0x301},     // leave
        {PolicyRemove, 0, false, false, 0x1},
        {PolicySkip, 0, false, false, 0x301},
        // Explorer shows hidden files: the attributes stay, whatever the policy.
        {PolicyRemove, 0, true, false, 0x301},
        {0, 0, true, false, 0x301},
    };
    const char16_t* explorer = u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced";
    // Switches the setting in the current user's registry: the value 1 shows hidden files, and a
    // missing value stands for not showing them. The assertion inside ends only this helper, not
    // the test that calls it.
    const auto setExplorer = [&](bool shows) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, explorer, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const DWORD one = 1;
        if (shows)
            RegSetValueExW(key, u"Hidden", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof(one));
        else
            RegDeleteValueW(key, u"Hidden");
        RegCloseKey(key);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.policy * 100 + c.answer * 10 + c.explorerShowsHidden);
        setExplorer(c.explorerShowsHidden);
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        makeView({folderItem(5, -1, u""), fileItem(100, 5, u"h.txt", 3, kSized | 0x20000)});
        CCommonFile file;
        ASSERT_TRUE(view->fileRefLocked(100, &file));
        // The value is put straight into the view's record, from where the task takes the
        // attributes it passes to the engine.
        file.record()->info.engineValue = 0x301;
        receiver.reset();
        script.attributes.clear();
        CRecoverOptions options = optionsFor(true);
        options.restoreFolders = false;
        options.hiddenPolicy = c.policy;
        CFileRecoverer* raw = makeTask(options);
        receiver.answers["removeHiddenAttr"] = [&](IRecovererCallback* cb) { cb->setHiddenAnswer(c.answer); };
        ASSERT_TRUE(runTask(raw));
        EXPECT_EQ(receiver.count("removeHiddenAttr"), c.asked ? 1 : 0);
        ASSERT_EQ(script.attributes.size(), 1u);
        EXPECT_EQ(script.attributes.begin()->second, c.attributes);
    }
    // Takes the value away again, so that later tests do not run with hidden files shown.
    setExplorer(false);
}

// Both files lie in the one folder with the broken name. The name given for it must be remembered
// for the second file, so there is one question and both end up under the same "docs".
TEST_F(FileRecovererTest, BrokenFolderNameIsAskedOnceForTwoFilesOfAGroupingView)
{
    std::u16string broken = u"d?cs";
    // A zero character stands for a letter of the name that is not known. It is put in afterwards
    // because inside a literal it would end the string too early.
    broken[1] = u'\0';
    fsview_test::FakeFsEnum source({folderItem(5, -1, u""), folderItem(10, 5, broken, kAttrNameless),
                                    fileItem(100, 10, u"a.txt", 3, kSized), fileItem(101, 10, u"b.txt", 3, kSized)});
    ViewPtr real = makeRealView(8);
    fsview_test::importAll(*real, source);
    bool fresh = false;
    // The grouping view is built over the real one and starts out without content, so it is filled
    // from its source before anything can be marked. The real view has to stay alive beside it.
    view = makeFileSystemView(1, 8, real.get(), &fresh);
    ASSERT_TRUE(view);
    ASSERT_FALSE(fresh);
    ASSERT_TRUE(fsview_test::buildFromSource(*view));
    ASSERT_TRUE(view->isGroupingView());
    view->markItemLocked(CItemKey(kRootId, 1), true, 0);
    CRecoverOptions options = optionsFor(true);
    CFileRecoverer* raw = makeTask(options);
    receiver.answers["brokenFileName"] = [](IRecovererCallback* c) {
        EXPECT_TRUE(c->currentItem().isFolder());
        c->setAnswerName(QStringLiteral("docs"));
        c->setBrokenNameAnswer(AnswerRename);
    };
    ASSERT_TRUE(runTask(raw));
    EXPECT_EQ(receiver.count("brokenFileName"), 1);
    EXPECT_EQ(written(), (Names{"Root/docs/a.txt", "Root/docs/b.txt"}));
}

// A grouping view shows files in groups, but the user may want the folders they really came from.
// With real folders the paths must be those of the source tree; with groups the test only asks
// that each file lies in some folder, as the group names are not its subject.
TEST_F(FileRecovererTest, AGroupingViewWritesItsGroupsOrTheRealFolders)
{
    fsview_test::FakeFsEnum source({folderItem(5, -1, u""), folderItem(10, 5, u"docs"), folderItem(11, 10, u"deep"),
                                    fileItem(100, 10, u"a.txt", 3, kSized), fileItem(101, 11, u"b.txt", 3, kSized),
                                    fileItem(102, 5, u"c.bin", 3, kSized)});
    ViewPtr real = makeRealView(8);
    fsview_test::importAll(*real, source);
    for (bool realFolders : {true, false}) {
        SCOPED_TRACE(realFolders ? "real folders" : "groups");
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        bool fresh = true;
        // A new grouping view for each pass, marked afresh, because the first pass takes the marks
        // off the files it writes. The real view below it is shared by both.
        view = makeFileSystemView(1, 8, real.get(), &fresh);
        ASSERT_TRUE(view);
        ASSERT_TRUE(fsview_test::buildFromSource(*view));
        view->markItemLocked(CItemKey(kRootId, 1), true, 0);
        CRecoverOptions options = optionsFor(false);
        options.restoreFromRoot = true;
        options.restoreRealFolders = realFolders;
        CFileRecoverer* raw = makeTask(options);
        ASSERT_TRUE(runTask(raw));
        const Names files = written();
        if (realFolders) {
            EXPECT_EQ(files, (Names{"Root/c.bin", "Root/docs/a.txt", "Root/docs/deep/b.txt"}));
        } else {
            // Each file inside its group folder.
            ASSERT_EQ(files.size(), 3u);
            for (const std::string& file : files) EXPECT_NE(file.find('/'), std::string::npos) << file;
        }
        EXPECT_EQ(raw->succeededCount(), 3u);
    }
}

TEST_F(FileRecovererTest, BrokenNamesUnderTheReplacePolicyStayUnderTheTarget)
{
    std::u16string twoUnknown = u"??";
    // Both characters are made unknown, so the policy has to replace the whole name.
    twoUnknown[0] = twoUnknown[1] = u'\0';
    makeView({folderItem(5, -1, u""), fileItem(100, 5, twoUnknown, 3, kSized | kAttrNameless),
              fileItem(101, 5, u"a/b", 3, kSized), fileItem(102, 5, u".", 3, kSized)});
    CRecoverOptions options = optionsFor(true);
    options.restoreFolders = false;
    options.brokenNamePolicy = PolicyRename;
    // The dot is the hardest choice here: two of them would name the parent folder. A policy for
    // broken names is set, so the test prepares no answer and the names have to come out usable
    // without one.
    options.replacementChar = u'.';
    CFileRecoverer* raw = makeTask(options);
    ASSERT_TRUE(runTask(raw));
    // "??" with '.' for each unknown character cannot become "..": it is
    // "$$"; the separator and the dots-only name are fixed the same way.
    EXPECT_EQ(written(), (Names{"$", "$$", "a$b"}));
    EXPECT_EQ(raw->succeededCount(), 3u);
}

TEST_F(FileRecovererTest, SectorCountersBadSectorListAndASecondRun)
{
    makeView({folderItem(5, -1, u""), fileItem(100, 5, u"bad.bin", 3, kSized),
              fileItem(101, 5, u"shaky.bin", 3, kSized), fileItem(102, 5, u"retried.bin", 3, kSized),
              fileItem(103, 5, u"fine.bin", 3, kSized)});
    // The number given for a file decides its counter: here 16 counts as a bad sector file, 8 as
    // unstable and 5 as retried. "fine.bin" has no entry and must appear in none of them.
    script.regionKind = {
        {QStringLiteral("bad.bin"), 16}, {QStringLiteral("shaky.bin"), 8}, {QStringLiteral("retried.bin"), 5}};
    // Answer 0 marks the bad files again, 1 recovers them a second time at once, and 2 leaves it
    // at that. Only "bad.bin" is ever in the list; unstable and retried files are counted but not
    // offered.
    for (uint32_t answer : {0u, 1u, 2u}) {
        SCOPED_TRACE(answer);
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        makeView({folderItem(5, -1, u""), fileItem(100, 5, u"bad.bin", 3, kSized),
                  fileItem(101, 5, u"shaky.bin", 3, kSized), fileItem(102, 5, u"retried.bin", 3, kSized),
                  fileItem(103, 5, u"fine.bin", 3, kSized)});
        receiver.reset();
        CRecoverOptions options = optionsFor(true);
        options.restoreFolders = false;
        CFileRecoverer* raw = makeTask(options);
        receiver.answers["promtBadSectorsRecovery"] = [&](IRecovererCallback* c) {
            EXPECT_EQ(c->badSectorList(), (QList<CItemKey>{CItemKey(100, 0)}));
            if (answer == 1) {
                // The second run uses the first run's options with only the bad files as items. It
                // needs the overwrite flag because "bad.bin" is already in the target from the
                // first run and would otherwise be asked about. The options must be in place
                // before the answer is given.
                CRecoverOptions second = options;
                second.mode = CRecoverOptions::RecoverBadSectorFiles;
                second.recoverFlags |= CRecoverOptions::FlagOverwrite;
                second.items = c->badSectorList();
                c->setOptions(second);
            }
            c->setBadSectorsAnswer(answer);
        };
        ASSERT_TRUE(runTask(raw));
        EXPECT_EQ(receiver.count("promtBadSectorsRecovery"), 1);
        const CRecoverStatistics& statistics = raw->statistics();
        // The second run meets the same bad sectors, so the counters go up: two bad files, and 4
        // plus 1 succeeded. The list still holds one entry, and the question is not asked again,
        // or the task would go round in circles.
        EXPECT_EQ(statistics.badSectorFiles.load(), answer == 1 ? 2 : 1);
        EXPECT_EQ(statistics.unstableSectorFiles.load(), 1);
        EXPECT_EQ(statistics.retriedSectorFiles.load(), 1);
        EXPECT_EQ(raw->succeededCount(), answer == 1 ? 5u : 4u);
        EXPECT_EQ(raw->badSectorList().size(), 1);
        CCommonFile bad;
        ASSERT_TRUE(view->fileRefLocked(100, &bad));
        EXPECT_EQ(bad.markState() != 0, answer == 0) << "marked again only by answer 0";
    }
}

// With forensic mode on, each written file leaves a row with its digest in the audit log, and each
// task posts its summary to the log window. Both are checked over a local and another target,
// which hand files to the engine in different ways.
TEST_F(FileRecovererTest, SummaryLinesAndForensicRowsWithTheDigest)
{
    CParamStore::instance().resetForTest();
    // The mode and the log file are set before the tasks are made. Both are shared by the whole
    // program, so they are reset before the test and again after the runs.
    CParamStore::instance().setBool(kEnableForensicMode, true);
    forensicLog().resetForTest();
    const QString logFile = QDir(out).filePath(QStringLiteral("audit/audit.log"));
    QDir().mkpath(QFileInfo(logFile).path());
    ASSERT_TRUE(forensicLog().applySettings(
        ForensicCaseSettings{QStringLiteral("Theft"), QStringLiteral("C-17"), QStringLiteral("J. Doe")},
        VirtualPath::make(logFile)));
    TestLogView log;
    attachLogView(&log);
    // Records of earlier tests still on their way come before this mark.
    const QString mark = QStringLiteral("recovery summary test starts");
    logMessage(0x8001, mark);
    const auto markSeen = [&] {
        for (const LogRecord& record : log.records())
            if (record.text == mark) return true;
        return false;
    };
    // Waits for the mark to come through the log queue, looking every 5 milliseconds and giving up
    // after about 5 seconds.
    for (int i = 0; i < 1000 && !markSeen(); ++i) QThread::msleep(5);
    ASSERT_TRUE(markSeen());
    const QString target = out;
    for (bool local : {true, false}) {
        SCOPED_TRACE(local ? "local" : "remote");
        out = target + (local ? QStringLiteral("/local") : QStringLiteral("/remote"));
        QDir().mkpath(out);
        makeView({folderItem(5, -1, u""), fileItem(100, 5, u"bad.bin", 3, kSized),
                  fileItem(101, 5, u"a.txt", 3, kSized), fileItem(102, 5, u"b.txt", 3, kSized),
                  folderItem(6, 5, u"docs")});
        script.regionKind = {{QStringLiteral("bad.bin"), 17}};
        // Cleared in each pass, so that the check after the run covers only the requests of this
        // target.
        script.options.clear();
        receiver.reset();
        receiver.answers["promtBadSectorsRecovery"] = [](IRecovererCallback* c) { c->setBadSectorsAnswer(2); };
        CRecoverOptions options = optionsFor(local);
        // The folder "docs" is made, but it is no file of the audit.
        options.restoreFolders = true;
        options.sourceDrive = 0;
        CFileRecoverer* raw = makeTask(options);
        ASSERT_TRUE(runTask(raw));
        for (const auto& [path, flags] : script.options)
            EXPECT_EQ(flags & 0x81000u, 0x81000u) << "region map and digest asked: " << path.toStdString();
        EXPECT_EQ(raw->succeededCount(), 3u);
    }
    forensicLog().resetForTest();
    CParamStore::instance().resetForTest();
    // The summaries were posted before the runs ended: they are through
    // once a mark posted now comes back.
    ASSERT_TRUE(drainLogQueue(logViewProxy()));
    detachLogView(&log);
    QStringList summary;
    bool after = false;
    for (const LogRecord& record : log.records()) {
        // The mark has the same flags as the summary lines. It is kept out of the list because the
        // line that recognises it comes after this test, so collecting starts with the next
        // record.
        if (after && (record.flags & 0x8001u) == 0x8001u) summary << record.text;
        after = after || record.text == mark;
    }
    // One such line for each of the two passes, since both tasks write three files.
    EXPECT_EQ(summary.filter(QStringLiteral("Successfully restored: 3 files. Failed: 0 files.")).size(), 2);
    EXPECT_EQ(summary.filter(QStringLiteral("Files with bad sectors: 1")).size(), 2);
    EXPECT_TRUE(summary.filter(QStringLiteral("unstable")).isEmpty());

    // One row per written file, each with the engine's digest.
    QStringList rows;
    const QDir folder = QFileInfo(logFile).dir();
    // The folder is searched for names that begin with the log's base name, so the rows are found
    // also when the log adds something to the name it was given.
    for (const QString& name : folder.entryList({QFileInfo(logFile).completeBaseName() + QStringLiteral("*")})) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Rows are the lines with tab characters, apart from the heading line, which has them as
        // well.
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
            if (line.contains(QLatin1Char('\t')) && !line.contains(QStringLiteral("Source drive:Sector"))) rows << line;
    }
    // Three files in each of two passes; the folder "docs" must not have a row.
    EXPECT_EQ(rows.size(), 6) << rows.join(QLatin1Char('\n')).toStdString();
    for (const QString& row : rows)
        EXPECT_TRUE(row.contains(QStringLiteral("0102030405060708090a0b0c0d0e0f10"), Qt::CaseInsensitive))
            << row.toStdString();
}

// The number in brackets is that of the files finished, not of the one being written, while the
// position follows the bytes. Before the second file 100 of 400 bytes are done, a quarter of the
// scale: 65535 / 4 is 16383. After the run the position is at its end.
TEST_F(FileRecovererTest, ProgressShowsTheFileInHandAndTheBytesDone)
{
    makeView(
        {folderItem(5, -1, u""), fileItem(100, 5, u"a.txt", 100, kSized), fileItem(101, 5, u"b.txt", 300, kSized)});
    CRecoverOptions options = optionsFor(true);
    options.restoreFolders = false;
    CFileRecoverer* raw = makeTask(options);
    QStringList messages;
    std::vector<int> positions;
    script.beforeRecord = [&](size_t) {
        // The message and the position are refreshed by this call, so it has to come before they
        // are read.
        raw->updateProgress();
        messages << raw->progressMessage();
        positions.push_back(raw->position());
    };
    ASSERT_TRUE(runTask(raw));
    EXPECT_EQ(messages, (QStringList{QStringLiteral("[0/2] ") + QDir(out).filePath(QStringLiteral("a.txt")),
                                     QStringLiteral("[1/2] ") + QDir(out).filePath(QStringLiteral("b.txt"))}));
    EXPECT_EQ(positions, (std::vector<int>{0, 65535 / 4}));
    raw->updateProgress();
    EXPECT_EQ(raw->progressMessage(), QStringLiteral("Recovering..."));
    EXPECT_EQ(raw->position(), 65535);
}

// With no current folder there is no path to write to, and the engine must not be started with a
// made-up one. The files still have to be accounted for: all three count as processed and failed,
// so the totals agree at the end.
TEST_F(FileRecovererTest, WithoutAnOutputFolderNothingIsWrittenAndEveryFileFails)
{
    makeView(kTree);
    for (bool local : {true, false}) {
        SCOPED_TRACE(local);
        CRecoverOptions options = optionsFor(local);
        options.providers = providersAt(QString(), local);  // no current folder
        options.restoreFolders = false;
        script.runs.clear();
        CFileRecoverer* raw = makeTask(options);
        ASSERT_TRUE(runTask(raw));
        EXPECT_TRUE(script.runs.empty()) << "no engine run was given a path";
        EXPECT_EQ(raw->succeededCount(), 0u);
        EXPECT_EQ(raw->failedCount(), 3u);
        EXPECT_EQ(raw->statistics().processedFiles.load(), 3);
        // The view is built once for both passes. Marking the root again makes sure that the
        // second pass starts with the full selection.
        view->markItemLocked(CItemKey(kRootId, 1), true, 0);
    }
}

// A folder the target refuses (a read-only file system) writes none of its
// files: each of them counts as failed, in the counters and the summary.
TEST_F(FileRecovererTest, FilesOfAFolderTheTargetRefusesCountAsFailed)
{
    struct Case {
        const char* what;
        QString refused;
        bool local;
        uint32_t succeeded, failed;
    };
    // A refused folder takes everything below it along: without "docs" both "a.txt" and "b.txt" in
    // its sub-folder fail, and only "top.txt" is written. Without "sub" it is just "b.txt".
    const Case cases[] = {
        {"the output's root folder, local", QStringLiteral("Root"), true, 0, 3},
        {"the output's root folder, remote", QStringLiteral("Root"), false, 0, 3},
        {"a folder of two files", QStringLiteral("docs"), true, 1, 2},
        {"a sub-folder of one file", QStringLiteral("sub"), true, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        makeView(kTree);
        script.refused = {c.refused};
        CRecoverOptions options = optionsFor(c.local);
        options.restoreFolders = true;
        options.restoreFromRoot = true;
        CFileRecoverer* raw = makeTask(options);
        ASSERT_TRUE(runTask(raw));
        EXPECT_EQ(raw->succeededCount(), c.succeeded);
        EXPECT_EQ(raw->failedCount(), c.failed);
        EXPECT_EQ(raw->statistics().failedFiles.load(), int64_t(c.failed));
        // The failed files are counted as processed too, or the progress would never reach its
        // end.
        EXPECT_EQ(raw->statistics().processedFiles.load(), 3);
        EXPECT_EQ(written().size(), size_t(c.succeeded));
    }
}

// Folders and files below `folder`, each as its path (a folder's with a '/'
// at its end) and a file's bytes.
std::vector<std::string> TreeUnder(const QString& folder)
{
    std::vector<std::string> entries;
    // Hidden entries are included, so that nothing left in the folder goes unnoticed by a
    // comparison.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(folder).relativeFilePath(path);
        if (QFileInfo(path).isDir()) {
            entries.push_back(name.toStdString() + "/");
        } else {
            QFile file(path);
            // A file that cannot be read is listed with "?" in place of its bytes, so the
            // comparison shows a difference and the listing goes on.
            entries.push_back(name.toStdString() + " " +
                              (file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("?")));
        }
    }
    // The iterator promises no order, and the lists of two runs are compared element by element.
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Four folders of 20 files each below p/, written in folder sets by three
// writers, give what one writer gives folder after folder when a question
// or a refusal comes between them: a full disk in the first folder
// answered in the same output folder or in another (the folders made ahead
// and the files written into them are taken back and written there), a
// folder the target refuses (its files fail, the folders after it are
// written), a file it refuses.
// p/ with four folders f1 to f4 of 20 files each.
std::vector<FakeItem> FourFoldersOfFiles()
{
    std::vector<FakeItem> items{folderItem(5, -1, u""), folderItem(10, 5, u"p")};
    for (int f = 1; f <= 4; ++f) {
        const std::u16string folder = u"f" + std::u16string(1, char16_t(u'0' + f));
        items.push_back(folderItem(10 + f, 10, folder));
        // The ids do not overlap: folder f1 has the files 120 to 139 and f4 has 180 to 199. The
        // sizes run from 10 to 29 within a folder.
        for (int i = 0; i < 20; ++i) {
            const QString name = QStringLiteral("%1a%2.txt").arg(QString::fromStdU16String(folder)).arg(i);
            FakeItem file = fileItem(100 + 20 * f + i, 10 + f, name.toStdU16String(), 10 + i, kSized);
            file.locator = uint64_t(file.id);  // its bytes name it
            items.push_back(file);
        }
    }
    return items;
}

// The run with one writer is the reference, and the run with three must leave the same folders,
// bytes, questions and counts. The listing includes empty folders, so one made ahead of its turn
// and not taken back would show up.
TEST_F(FileRecovererTest, FolderSetsGiveWhatOneFolderAfterAnotherGivesAroundQuestionsAndRefusals)
{
    const std::vector<FakeItem> items = FourFoldersOfFiles();
    const QString other = out + QStringLiteral("-other");
    struct Case {
        const char* what;
        std::set<QString> diskFull, refused;
        bool moveOn = false;
    };
    const Case cases[] = {
        {"a full disk, the same folder", {QStringLiteral("f1a3.txt")}, {}, false},
        {"a full disk, another folder", {QStringLiteral("f1a3.txt")}, {}, true},
        {"a folder refused", {}, {QStringLiteral("f3")}, false},
        {"a file refused", {}, {QStringLiteral("f2a5.txt")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        struct Road {
            std::vector<std::string> out, other;
            std::vector<QString> asked;
            uint32_t succeeded = 0, failed = 0, skipped = 0, folderSets = 0;
        } roads[2];
        for (const uint32_t writers : {1u, 3u}) {
            QDir(out).removeRecursively();
            QDir(other).removeRecursively();
            QDir().mkpath(out);
            QDir().mkpath(other);
            makeView(items);
            receiver.reset();
            // Both sets are copied again for each run, because the full-disk entry is used up when
            // it is met.
            script.diskFull = c.diskFull;
            script.refused = c.refused;
            CFileRecoverer* raw = makeTask(optionsFor(true));
            // Overrides the single writer that makeTask() sets for the scripted runs; with one
            // writer the task makes no folder sets.
            raw->setWritersForTest(writers);
            receiver.answers["diskIsFull"] = [&](IRecovererCallback* callback) {
                if (c.moveOn) {
                    callback->providers()->setCurrentPath(other, true);
                    callback->reloadTarget();
                }
                callback->setNotifyAnswer(AnswerContinue);
            };
            ASSERT_TRUE(runTask(raw));
            Road& road = roads[writers == 1 ? 0 : 1];
            road.out = TreeUnder(out);
            road.other = TreeUnder(other);
            road.asked = receiver.order;
            road.succeeded = raw->succeededCount();
            road.failed = raw->failedCount();
            road.skipped = raw->skippedCount();
            road.folderSets = raw->folderSetsForTest();
        }
        EXPECT_EQ(roads[0].folderSets, 0u);
        // Without this check the comparison could pass with both runs taking the plain way, which
        // would say nothing about folder sets.
        EXPECT_GT(roads[1].folderSets, 0u);
        EXPECT_EQ(roads[1].out, roads[0].out);
        EXPECT_EQ(roads[1].other, roads[0].other);
        EXPECT_EQ(roads[1].asked, roads[0].asked);
        EXPECT_EQ(roads[1].succeeded, roads[0].succeeded);
        EXPECT_EQ(roads[1].failed, roads[0].failed);
        EXPECT_EQ(roads[1].skipped, roads[0].skipped);
        // Four folders of 20 files: each file has to end up in exactly one of the three counters.
        // Only the reference is summed, as the other run is equal to it.
        EXPECT_EQ(roads[0].succeeded + roads[0].failed + roads[0].skipped, 80u);
    }
}

// A cancel answered with abort while a folder set is written: what the
// writers wrote before it reached them is kept and counted, each file with
// its own bytes; a folder made ahead of its turn that holds nothing written
// is taken back, as the walk would not have made it.
TEST_F(FileRecovererTest, AFolderSetAbortedKeepsAndCountsOnlyWhatWasWritten)
{
    makeView(FourFoldersOfFiles());
    CFileRecoverer* raw = makeTask(optionsFor(true));
    raw->setWritersForTest(3);
    // The hook is called from several writer threads at once. The atomic exchange lets just one of
    // them cancel, so there is one cancel and one question.
    std::atomic<bool> sent{false};
    // The tenth file of a folder's run cancels the task (a folder's own run
    // has one record).
    script.beforeRecord = [&](size_t index) {
        if (index == 10 && !sent.exchange(true)) raw->cancel();
    };
    receiver.answers["userAbort"] = [](IRecovererCallback* c) { c->setNotifyAnswer(AnswerAbort); };
    ASSERT_TRUE(runTask(raw));
    EXPECT_EQ(receiver.count("userAbort"), 1);
    EXPECT_EQ(raw->folderSetsForTest(), 1u);
    const auto files = filesUnder(out);
    // The number of files depends on how far the other writers were when the cancel reached them,
    // so it is compared with what is on disk and held only between limits.
    EXPECT_EQ(raw->succeededCount(), uint32_t(files.size()));
    EXPECT_GE(files.size(), 10u);
    EXPECT_LT(files.size(), 80u);
    for (const auto& [path, bytes] : files) {
        // The numbers are read back from the path: "f2/f2a5.txt" gives folder 2 and file 5, so its
        // bytes must be those of 100 + 40 + 5 = 145. A mix-up between writers would put another
        // file's bytes there.
        const int f = path.section(QLatin1Char('/'), -2, -2).mid(1).toInt();
        const int i = path.section(QLatin1Char('a'), -1).section(QLatin1Char('.'), 0, 0).toInt();
        EXPECT_EQ(bytes, contentOf(uint64_t(100 + 20 * f + i))) << path.toStdString();
    }
    // The folders are written below the output folder itself. The abort
    // is asked at the first folder with a file not written: that folder and
    // those before it were made at their turns, one after it is there only
    // when it holds what was written.
    int asked = 0;
    for (int f = 1; f <= 4; ++f) {
        const QString folder = QDir(out).filePath(QStringLiteral("f%1").arg(f));
        const auto held = std::count_if(files.begin(), files.end(), [f](const auto& file) {
            return file.first.startsWith(QStringLiteral("f%1/").arg(f));
        });
        if (asked == 0 || f <= asked)
            EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
        else
            EXPECT_EQ(QFileInfo(folder).isDir(), held > 0) << folder.toStdString();
        // Set after the folder's own check, so the first incomplete folder is still required to
        // exist even when it holds nothing. Only the folders after it may be missing.
        if (asked == 0 && held < 20) asked = f;
    }
    // An abort with fewer than 80 files written must have left at least one folder incomplete.
    EXPECT_GT(asked, 0);
}

// With nothing marked the totals are zero. The progress must cope with that: the position stays at
// 0 instead of jumping to the end, and the message is the general one without a file name.
TEST_F(FileRecovererTest, AnEmptySelectionCountsNothing)
{
    makeView(kTree);
    view->unmarkItemLocked(CItemKey(kRootId, 1), true, 0);
    CRecoverOptions options = optionsFor(true);
    CFileRecoverer* raw = makeTask(options);
    ASSERT_TRUE(runTask(raw));
    EXPECT_TRUE(filesUnder(out).empty());
    EXPECT_EQ(raw->statistics().totalFiles.load(), 0);
    EXPECT_EQ(raw->succeededCount() + raw->failedCount(), 0u);
    raw->updateProgress();
    EXPECT_EQ(raw->position(), 0);
    EXPECT_EQ(raw->progressMessage(), QStringLiteral("Recovering..."));
    EXPECT_EQ(raw->title(), QStringLiteral("Recover files"));
    // Asks Qt's meta object for the callback interface by its name. That works only when the class
    // declares the interface to Qt, which a plain C++ base class does not do by itself.
    EXPECT_NE(qobject_cast<CFileRecoverer*>(raw)->qt_metacast("IRecovererCallback"), nullptr);
}

}  // namespace
