// The recovery task's prompts end to end: a real task over the scripted
// engine and a real scratch target, joined by connectRecoverer to the prompt
// manager, whose real dialogs are answered on the user-interface thread
// while the task thread waits.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>

#include "engine/drives/computer_lookups.h"
#include "engine/drives/tests/local_machine_test_support.h"
#include "gui/app/param_store.h"
#include "gui/fsview/tests/grouping_fixture.h"
#include "gui/fsview/virtual_base_fs.h"
#include "gui/recovery/broken_name_dialog.h"
#include "gui/recovery/recover_ui_manager.h"
#include "gui/recovery/recovering_options_dialog.h"
#include "gui/recovery/recovery_prompts.h"
#include "gui/recovery/tests/recoverer_fixture.h"
#include "testsupport/scratch_dir.h"
#include "gui/drives/drive_list_manager.h"
#include "gui/testing/grab.h"
#include "gui/vfs/settings_file_name_edit.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/widgets/checkable_widget.h"
#include "gui/widgets/replacement_char_edit.h"

namespace {

using namespace recoverer_test;
using fsview_test::fileItem;
using fsview_test::FakeItem;
using fsview_test::folderItem;
using Names = std::vector<std::string>;

// The attribute the scripted files carry; files whose names have undecodable characters add
// kAttrNameless to it.
constexpr uint32_t kSized = kAttrHasLocation;
const char kAbortQuestion[] = "Do you really want to abort the recover operation?";

// The prompts the manager shows, let past the modal-box guard; the abort
// confirmation and refusals stay with the guard's answerer.
const char* const kPromptClasses[] = {
    "recovery::CFileAlreadyExistsDialog",   "recovery::CBrokenNameDialog",
    "recovery::CRecoverUserNotifyDlg",      "CRemoveHiddenDlg",
    "recovery::CFilesWithBadSectorsDialog", "CDialogRecoveringOptions",
};

// Acts on each prompt as it is shown, in order, by class. A prompt nobody
// expected fails the test and is rejected, so a test never hangs.
class PromptScript {
public:
    using Act = std::function<void(QDialog*)>;

    // The dialogs block inside exec(), but the nested event loop still delivers timer events, so
    // poll() can act on a dialog from within it. The passages are members and so let the listed
    // classes through for as long as the script lives.
    PromptScript()
    {
        for (const char* name : kPromptClasses)
            m_passages.push_back(std::make_unique<qm_testing::ModalDialogPassage>(name));
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    // A step still queued here means its prompt never came. Tests keep the script local to one
    // case, so the failure is reported while that case's trace is still in force.
    ~PromptScript()
    {
        for (const Step& step : m_steps) ADD_FAILURE() << "prompt not shown: " << step.className.toStdString();
    }

    // Steps are used up in the order they were added, so a test must queue them in the order the
    // task will ask.
    void then(const char* className, Act act) { m_steps.push_back({QString::fromLatin1(className), std::move(act)}); }
    int shown() const { return m_shown; }

private:
    struct Step {
        QString className;
        Act act;
    };

    // Runs every 5 ms and handles at most one dialog per tick. It ignores message boxes, which
    // belong to the answerer, and dialogs not yet visible, whose buttons click() could not find.
    void poll()
    {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || qobject_cast<QMessageBox*>(dialog) != nullptr || !dialog->isVisible() ||
            dialog->property("qmScripted").toBool())
            return;
        // The mark is set before the step runs, because the step may open a nested event loop, for
        // instance for the abort confirmation, and the timer goes on ticking there. Without it a
        // dialog that stays open for a few ticks would be counted again and would use up the next
        // step.
        dialog->setProperty("qmScripted", true);
        ++m_shown;
        const QString className = QString::fromLatin1(dialog->metaObject()->className());
        // Only the front step is compared. A prompt out of order is therefore a failure too, and
        // the step it did not match stays queued for the destructor to report.
        if (m_steps.empty() || m_steps.front().className != className) {
            ADD_FAILURE() << "unexpected prompt " << className.toStdString();
            dialog->reject();
            return;
        }
        // Each prompt once as the manager shows it, over a running task.
        static QSet<QString> grabbed;
        // The set is static, so a class is grabbed once in the whole process, by the first test
        // that expects it, and later tests leave that picture alone.
        if (!grabbed.contains(className)) {
            grabbed.insert(className);
            qm_testing::grabWidget(dialog, QStringLiteral("manager_") +
                                               QString(className).replace(QStringLiteral("::"), QStringLiteral("_")));
        }
        // The step is copied and removed before it is called. A nested event loop inside it may
        // bring up the next prompt, which must find its own step at the front, and a reference
        // into the queue would not survive the pop.
        const Act act = m_steps.front().act;
        m_steps.pop_front();
        act(dialog);
    }

    std::vector<std::unique_ptr<qm_testing::ModalDialogPassage>> m_passages;
    std::deque<Step> m_steps;
    QTimer m_timer;
    int m_shown = 0;
};

// Presses the first visible button with exactly this text, mnemonic sign included, so a caller
// writes S&kip File and not Skip File. If there is none, the dialog is rejected so that its exec()
// returns and the task thread is not left waiting.
void click(QDialog* dialog, const QString& text)
{
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
        if (button->text() == text && button->isVisible()) {
            button->click();
            return;
        }
    ADD_FAILURE() << "no button " << text.toStdString();
    dialog->reject();
}

// The window's close button.
void closeBox(QDialog* dialog) { dialog->close(); }

// The first line edit that the user can type into (the new name).
QLineEdit* newNameField(QDialog* dialog)
{
    // Disabled and hidden edits are passed over, so which field is found depends on the state of
    // the dialog at the time of the call.
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
        if (edit->isEnabled() && edit->isVisible()) return edit;
    return nullptr;
}

// A name with undecodable characters (stored as NUL) where '?' stands.
std::u16string broken(std::u16string name)
{
    // The NUL is put in afterwards because a string built from a literal ends at the first NUL.
    // Here a?b.txt keeps its length of seven characters, with the second one set to NUL.
    for (char16_t& c : name)
        if (c == u'?') c = u'\0';
    return name;
}

class RecoverUIManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CParamStore::instance().resetForTest();
        // A folder of this process's own: two test runs of the build share
        // TEST_TMPDIR, and a name made of the test's alone let them write
        // into each other's targets.
        out = QString::fromStdString(testsupport::MakeScratchFolder("ui-manager"));
        ASSERT_FALSE(out.isEmpty());
        // The second target lies beside the first and not inside it, so a listing of one never
        // shows files of the other.
        other = out + QStringLiteral("-other");
        fresh();
    }
    void TearDown() override
    {
        CParamStore::instance().resetForTest();
        // GoogleTest calls TearDown even after a fatal failure in SetUp, when one or both names
        // may still be empty; those are skipped.
        for (const QString& folder : {out, other})
            if (!folder.isEmpty()) testsupport::RemoveScratchTree(folder.toStdString());
    }

    // Brings both targets back to empty folders, so that a test with several cases can call it
    // before each. Of the script it resets only the disk-full and region entries; runs, attributes
    // and the beforeRecord hook stay as they are, and a case that depends on them has to see to
    // them itself.
    void fresh()
    {
        for (const QString& folder : {out, other}) {
            QDir(folder).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(folder));
        }
        script.diskFull.clear();
        script.regionKind.clear();
    }

    // Replaces the view and marks the same key that makeTask() names in its items. It has to run
    // before makeTask(), which copies the view pointer into the options. The item lists start with
    // an unnamed folder 5, the parent of the files or subfolders that follow.
    void makeView(const std::vector<FakeItem>& items)
    {
        fsview_test::FakeFsEnum source(items);
        view = makeRealView(8);
        fsview_test::importAll(*view, source);
        view->markItemLocked(CItemKey(kRootId, 1), true, 0);
    }

    // The fixed content lets a test tell a file that was kept from one that was written over,
    // which a list of names cannot show.
    void writeExisting(const QString& name)
    {
        QFile existing(QDir(out).filePath(name));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("old");
    }

    // The task over the scripted engine, its prompts joined to the manager.
    CFileRecoverer* makeTask(bool restoreFolders = false)
    {
        CRecoverOptions options;
        // The options take the view as it is now; a later makeView() does not reach a task already
        // made.
        options.view = view;
        options.items = {CItemKey(kRootId, 1)};
        options.providers = providersAt(out, true);
        options.restoreFolders = restoreFolders;
        auto* raw = new CFileRecoverer(options, &owner);
        // The fixture's pointer adopts the task, so a test uses the returned raw pointer without
        // deleting it, and only until the next call replaces the task.
        task = adoptSmart<CDriveTask>(raw);
        // Each engine object the task asks for is a fake over the one shared script, so a second
        // run of the same task is recorded in the same list as the first.
        raw->setRecoverFactory([this](IRInterface*) -> IRFileRecover* { return new FakeRecover(&script); });
        recovery::connectRecoverer(&manager, raw);
        return raw;
    }

    // The records of every engine run of the task.
    size_t recordsGiven()
    {
        // The script is shared with the engine side, so its list of runs is read under the
        // script's own mutex.
        std::lock_guard<std::mutex> lock(script.mutex);
        size_t records = 0;
        // Counts files handed over, not runs: one run with two files gives 2, and a second run for
        // one of them would make it 3.
        for (const auto& run : script.runs) records += run.size();
        return records;
    }
    Names written(const QString& folder) const
    {
        // The names are relative to the folder and keep the order of filesUnder(), so the expected
        // lists are written sorted, such as docs/b.txt before top.txt.
        Names names;
        for (const auto& [path, bytes] : filesUnder(folder)) names.push_back(path.toStdString());
        return names;
    }

    // The order of these members matters, as they are destroyed from the last to the first: the
    // task's pointer is released while the manager, the owner window and the script its engine
    // points to still exist.
    QString out, other;
    ViewPtr view;
    EngineScript script;
    QWidget owner;
    recovery::CRecoverUIManager manager{&owner, nullptr};
    DriveTaskPtr task;
};

// Each case provokes one kind of prompt for the first file and closes it by the window's close
// button. The second file raises no prompt and must still be written, which shows that a closed
// prompt does not end the task.
TEST_F(RecoverUIManagerTest, ClosedPromptsGiveTheSafeAnswer)
{
    struct Case {
        const char* what;
        std::vector<FakeItem> items;
        const char* prompt;
        Names expected;
        uint32_t succeeded, failed, skipped;
    };
    // Shared by the three cases that differ only in what is set up around the same two files.
    const std::vector<FakeItem> one{folderItem(5, -1, u""), fileItem(100, 5, u"a.txt", 3, kSized),
                                    fileItem(101, 5, u"b.txt", 3, kSized)};
    const Case cases[] = {
        // Skipped: the existing file keeps its bytes, the next is written.
        {"existing file", one, "recovery::CFileAlreadyExistsDialog", {"a.txt", "b.txt"}, 1, 0, 1},
        {"broken name",
         {folderItem(5, -1, u""), fileItem(100, 5, broken(u"x?.txt"), 3, kSized | kAttrNameless),
          fileItem(101, 5, u"b.txt", 3, kSized)},
         "recovery::CBrokenNameDialog",
         {"b.txt"},
         1,
         0,
         1},
        {"full disk", one, "recovery::CRecoverUserNotifyDlg", {"b.txt"}, 1, 0, 1},
        // The hidden attribute is left (checked below); the file is written.
        {"hidden attribute", one, "CRemoveHiddenDlg", {"a.txt", "b.txt"}, 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        makeView(c.items);
        const QString what = QString::fromLatin1(c.what);
        if (what == QLatin1String("existing file")) writeExisting(QStringLiteral("a.txt"));
        if (what == QLatin1String("full disk")) script.diskFull = {QStringLiteral("a.txt")};
        if (what == QLatin1String("hidden attribute")) {
            // The change is made in the view's own record after makeView(), since the import has
            // by then built the record the task will read. The value 0x301 is looked for again at
            // the end: the engine must be given it unchanged when the question is closed.
            CCommonFile file;
            ASSERT_TRUE(view->fileRefLocked(100, &file));
            file.record()->info.attributes |= 0x20000;
            file.record()->info.engineValue = 0x301;
            // Entries of earlier cases are dropped so that the check below can only be met by this
            // run.
            script.attributes.clear();
        }
        // Made anew for each case and before the task runs; at the end of the loop body its
        // destructor reports a prompt that did not come.
        PromptScript prompts;
        prompts.then(c.prompt, closeBox);
        CFileRecoverer* raw = makeTask();
        ASSERT_TRUE(runTask(raw));
        EXPECT_EQ(prompts.shown(), 1);
        EXPECT_EQ(written(out), c.expected);
        EXPECT_EQ(raw->succeededCount(), c.succeeded);
        EXPECT_EQ(raw->failedCount(), c.failed);
        // A closed question is answered with its safe answer, a skip.
        EXPECT_EQ(raw->skippedCount(), c.skipped);
        if (what == QLatin1String("existing file")) {
            // The name alone proves nothing here, because a.txt would be listed whether it was
            // skipped or overwritten.
            EXPECT_EQ(filesUnder(out).at(QStringLiteral("a.txt")), QByteArray("old"));
        }
        if (what == QLatin1String("hidden attribute")) {
            EXPECT_EQ(script.attributes.at(QDir(out).filePath(QStringLiteral("a.txt"))), 0x301u);
        }
    }
}

// Closing this prompt leads to the abort confirmation, which the answerer accepts. Both files were
// already written by then, so the task still counts two successes.
TEST_F(RecoverUIManagerTest, ClosedBadSectorQuestionLeavesTheFilesAsTheyAre)
{
    makeView(
        {folderItem(5, -1, u""), fileItem(100, 5, u"bad.bin", 3, kSized), fileItem(101, 5, u"fine.bin", 3, kSized)});
    // The entry for bad.bin is what makes the task ask about bad sectors after the run; fine.bin
    // has none.
    script.regionKind = {{QStringLiteral("bad.bin"), 16}};
    qm_testing::ModalBoxAnswerer answerer;
    answerer.expect(kAbortQuestion, QMessageBox::Yes);
    PromptScript prompts;
    prompts.then("recovery::CFilesWithBadSectorsDialog", closeBox);
    CFileRecoverer* raw = makeTask();
    ASSERT_TRUE(runTask(raw));
    // Answer 2: no second run (each file went to the engine once, the two
    // in one set), and the file is not marked again (0 would).
    EXPECT_EQ(recordsGiven(), 2u);
    CCommonFile bad;
    ASSERT_TRUE(view->fileRefLocked(100, &bad));
    EXPECT_EQ(bad.markState(), 0u);
    EXPECT_EQ(raw->succeededCount(), 2u);
}

// Both files clash with existing ones. The answer to the first prompt therefore shows in two
// places: in what becomes of a.txt, and in whether b.txt is asked about at all.
TEST_F(RecoverUIManagerTest, ExistingFileButtonsSteerTheTask)
{
    struct Case {
        const char* button;
        bool all;
        QString typed;  // null: the proposed name stays
        Names expected;
        QByteArray aAfter;
        int prompts;  // b.txt exists too: asked again unless the answer was for all
    };
    // The content is keyed by one more than the item id: a.txt is item 100 and holds
    // contentOf(101), b.txt is item 101 and holds contentOf(102).
    const QByteArray fresh1 = contentOf(101), fresh2 = contentOf(102);
    const Case cases[] = {
        {"Overwrite", false, {}, {"a.txt", "b.txt"}, fresh1, 2},
        {"Overwrite", true, {}, {"a.txt", "b.txt"}, fresh1, 1},
        {"Rename", false, QStringLiteral("new.txt"), {"a.txt", "b.txt", "new.txt"}, "old", 2},
        // For all: every later clash takes its own unique name.
        {"Rename", true, {}, {"a.Id_100.txt", "a.txt", "b.Id_101.txt", "b.txt"}, "old", 1},
        {"Skip", true, {}, {"a.txt", "b.txt"}, "old", 1},
        {"Abort Recovering", false, {}, {"a.txt", "b.txt"}, "old", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + (c.all ? " all" : ""));
        fresh();
        makeView(
            {folderItem(5, -1, u""), fileItem(100, 5, u"a.txt", 3, kSized), fileItem(101, 5, u"b.txt", 3, kSized)});
        writeExisting(QStringLiteral("a.txt"));
        writeExisting(QStringLiteral("b.txt"));
        qm_testing::ModalBoxAnswerer answerer;
        // The abort button asks for confirmation in a message box, which the script ignores and
        // the answerer has to accept.
        if (QString::fromLatin1(c.button) == QLatin1String("Abort Recovering"))
            answerer.expect(kAbortQuestion, QMessageBox::Yes);
        PromptScript prompts;
        prompts.then("recovery::CFileAlreadyExistsDialog", [&](QDialog* dialog) {
            QLineEdit* name = newNameField(dialog);
            ASSERT_NE(name, nullptr);
            // The proposal puts the item id before the extension, so item 100 named a.txt becomes
            // a.Id_100.txt.
            EXPECT_EQ(name->text(), QStringLiteral("a.Id_100.txt"));
            // A null string means that nothing is typed; an empty one would clear the field.
            if (!c.typed.isNull()) name->setText(c.typed);
            if (c.all) dialog->findChild<QCheckBox*>()->setChecked(true);
            click(dialog, QString::fromLatin1(c.button));
        });
        // The second prompt is for b.txt and is closed, which counts as a skip and leaves that
        // file with its old bytes.
        if (c.prompts == 2) prompts.then("recovery::CFileAlreadyExistsDialog", closeBox);
        CFileRecoverer* raw = makeTask();
        ASSERT_TRUE(runTask(raw));
        EXPECT_EQ(prompts.shown(), c.prompts);
        EXPECT_EQ(written(out), c.expected);
        EXPECT_EQ(filesUnder(out).at(QStringLiteral("a.txt")), c.aAfter);
        const QByteArray bAfter = filesUnder(out).at(QStringLiteral("b.txt"));
        // Only Overwrite for all reaches b.txt. After a single Overwrite a.txt has new bytes but
        // b.txt was skipped, and in the other cases both files keep the old ones.
        EXPECT_EQ(bAfter, c.all && c.aAfter == fresh1 ? fresh2 : QByteArray("old"));
    }
}

// Two files with broken names are recovered twice: first with a name typed for each, then with one
// replacement character set for both in the first prompt.
TEST_F(RecoverUIManagerTest, RenameAsksAgainAndRenameAllUsesTheReplacementCharacter)
{
    const std::vector<FakeItem> items{folderItem(5, -1, u""),
                                      fileItem(100, 5, broken(u"a?b.txt"), 3, kSized | kAttrNameless),
                                      fileItem(101, 5, broken(u"c?d.txt"), 3, kSized | kAttrNameless)};
    {
        SCOPED_TRACE("Rename");
        fresh();
        makeView(items);
        PromptScript prompts;
        int asked = 0;
        // Builds the step for one prompt. The typed name is copied, since the parameter is gone by
        // the time the step is called, while the counter is shared: the first call expects a$b.txt
        // and the second c$d.txt.
        const auto rename = [&](const QString& typed) {
            return [&, typed](QDialog* dialog) {
                auto* prompt = qobject_cast<recovery::CBrokenNameDialog*>(dialog);
                ASSERT_NE(prompt, nullptr);
                // The proposal is the name with '$' for each broken character.
                EXPECT_EQ(prompt->newNameEdit()->text(),
                          asked++ == 0 ? QStringLiteral("a$b.txt") : QStringLiteral("c$d.txt"));
                prompt->newNameEdit()->setText(typed);
                click(dialog, QStringLiteral("Rename"));
            };
        };
        prompts.then("recovery::CBrokenNameDialog", rename(QStringLiteral("first.txt")));
        prompts.then("recovery::CBrokenNameDialog", rename(QStringLiteral("second.txt")));
        CFileRecoverer* raw = makeTask();
        ASSERT_TRUE(runTask(raw));
        EXPECT_EQ(written(out), (Names{"first.txt", "second.txt"}));
        EXPECT_EQ(raw->succeededCount(), 2u);
    }
    {
        SCOPED_TRACE("Rename All");
        fresh();
        makeView(items);
        PromptScript prompts;
        prompts.then("recovery::CBrokenNameDialog", [](QDialog* dialog) {
            auto* prompt = qobject_cast<recovery::CBrokenNameDialog*>(dialog);
            ASSERT_NE(prompt, nullptr);
            prompt->changeAllControl()->checkBox()->setChecked(true);
            // The current character is selected first so that the typed one takes its place. The
            // proposed name follows at once, before any button is pressed.
            prompt->replacementEdit()->selectAll();
            QTest::keyClicks(prompt->replacementEdit(), QStringLiteral("_"));
            EXPECT_EQ(prompt->newNameEdit()->text(), QStringLiteral("a_b.txt"));
            click(dialog, QStringLiteral("Rename All"));
        });
        CFileRecoverer* raw = makeTask();
        ASSERT_TRUE(runTask(raw));
        EXPECT_EQ(prompts.shown(), 1);
        EXPECT_EQ(written(out), (Names{"a_b.txt", "c_d.txt"}));
        // The character stays with the task, which is how the second file becomes c_d.txt without
        // a prompt of its own.
        EXPECT_EQ(raw->replacementChar(), u'_');
    }
}

TEST_F(RecoverUIManagerTest, ContinueAfterAFullDiskWritesIntoTheFolderChosenInTheNotice)
{
    makeView({folderItem(5, -1, u""), fileItem(100, 5, u"a.txt", 3, kSized), fileItem(101, 5, u"b.txt", 3, kSized)});
    script.diskFull = {QStringLiteral("a.txt")};
    // Minimized on purpose, so that the step below can see whether the manager restores the window
    // before it asks.
    owner.showMinimized();
    PromptScript prompts;
    prompts.then("recovery::CRecoverUserNotifyDlg", [this](QDialog* dialog) {
        // The owner's window was brought back before the notice.
        EXPECT_FALSE(owner.isMinimized());
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("There is not enough space on the disk"));
        auto* notice = qobject_cast<recovery::CRecoverUserNotifyDlg*>(dialog);
        ASSERT_NE(notice, nullptr);
        // It opens on the output folder in hand.
        EXPECT_EQ(QDir::cleanPath(notice->outputEditor()->lineEdit()->text()).toStdString(), out.toStdString());
        EXPECT_TRUE(notice->outputEditor()->isValid());
        qm_testing::grabWidget(dialog, "recovery_CRecoverUserNotifyDlg_full_disk");
        // Typed, as the user would: the shared target list follows the text.
        notice->outputEditor()->lineEdit()->selectAll();
        // Key strokes make a line edit emit textEdited, which setText() does not, so the editor
        // takes the path it takes for a user.
        QTest::keyClicks(notice->outputEditor()->lineEdit(), other);
        click(dialog, QStringLiteral("&Continue Recovery"));
    });
    CFileRecoverer* raw = makeTask();
    ASSERT_TRUE(runTask(raw));
    owner.hide();
    // The file is written again in the new folder, and so is every later one.
    EXPECT_EQ(written(out), Names{});
    EXPECT_EQ(written(other), (Names{"a.txt", "b.txt"}));
    EXPECT_EQ(raw->succeededCount(), 2u);
    EXPECT_EQ(raw->failedCount(), 0u);
}

// The cancel comes from inside the engine run. The task answers it with a notice instead of
// stopping at once, and only Abort there, confirmed in the message box, ends it as cancelled.
TEST_F(RecoverUIManagerTest, AnInterruptionAnsweredWithAbortEndsTheTaskCancelled)
{
    makeView({folderItem(5, -1, u""), fileItem(100, 5, u"a.txt", 3, kSized), fileItem(101, 5, u"b.txt", 3, kSized)});
    qm_testing::ModalBoxAnswerer answerer;
    answerer.expect(kAbortQuestion, QMessageBox::Yes);
    PromptScript prompts;
    prompts.then("recovery::CRecoverUserNotifyDlg", [](QDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Recovery process was intrupted by user"));
        click(dialog, QStringLiteral("&Abort Recovery"));
    });
    CFileRecoverer* raw = makeTask();
    // Set after makeTask() because the hook needs the task. It fires before a record is processed,
    // so no file has been written when the notice appears.
    script.beforeRecord = [raw](size_t) { raw->cancel(); };
    bool cancelled = false;
    QObject::connect(raw, &CDriveTask::taskCanceled, [&] { cancelled = true; });
    ASSERT_TRUE(runTask(raw));
    EXPECT_TRUE(cancelled);
    // One run shows that the engine was not started again after the abort.
    EXPECT_EQ(script.runs.size(), 1u);
    EXPECT_EQ(written(out), Names{});
}

TEST_F(RecoverUIManagerTest, SkippingAfterAFullDiskKeepsTheOutputFolder)
{
    // Remembered from an earlier recovery: the notice must not put it in
    // place of the folder in hand.
    CSettingsFileNameEdit earlier(nullptr, 1, CSettingsFileNameEdit::SelectFolder, -1, providersAt(other, true));
    // Stores the other folder as the last one used. If the notice went by that, its field would
    // show it, and the files after the skipped one would go there.
    earlier.saveLastPaths();
    // The skipped file and b.txt share the folder docs, and top.txt lies outside it, so the target
    // is checked both within the same folder and after leaving it.
    makeView({folderItem(5, -1, u""), folderItem(10, 5, u"docs"), fileItem(100, 10, u"a.txt", 3, kSized),
              fileItem(101, 10, u"b.txt", 3, kSized), fileItem(102, 5, u"top.txt", 3, kSized)});
    script.diskFull = {QStringLiteral("a.txt")};
    PromptScript prompts;
    prompts.then("recovery::CRecoverUserNotifyDlg", [this](QDialog* dialog) {
        auto* notice = qobject_cast<recovery::CRecoverUserNotifyDlg*>(dialog);
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(QDir::cleanPath(notice->outputEditor()->lineEdit()->text()).toStdString(), out.toStdString());
        click(dialog, QStringLiteral("S&kip File"));
    });
    // With folders restored, b.txt is expected under docs, while top.txt stays directly in the
    // target.
    CFileRecoverer* raw = makeTask(true);
    ASSERT_TRUE(runTask(raw));
    EXPECT_EQ(written(out), (Names{"docs/b.txt", "top.txt"}));
    EXPECT_EQ(written(other), Names{});
    EXPECT_EQ(raw->succeededCount(), 2u);
    EXPECT_EQ(raw->failedCount(), 0u);
    EXPECT_EQ(raw->skippedCount(), 1u);
}

// Pressing Recover does not start the second run by itself; it opens the options dialog, and
// rejecting that must leave files, marks, options and totals as the first run left them.
TEST_F(RecoverUIManagerTest, RecoverForBadSectorsThenACancelledOptionsDialogDoesNothingMore)
{
    makeView(
        {folderItem(5, -1, u""), fileItem(100, 5, u"bad.bin", 3, kSized), fileItem(101, 5, u"fine.bin", 3, kSized)});
    script.regionKind = {{QStringLiteral("bad.bin"), 16}};
    PromptScript prompts;
    prompts.then("recovery::CFilesWithBadSectorsDialog",
                 [](QDialog* dialog) { click(dialog, QStringLiteral("Recover")); });
    prompts.then("CDialogRecoveringOptions", [](QDialog* dialog) { dialog->reject(); });
    CFileRecoverer* raw = makeTask();
    ASSERT_TRUE(runTask(raw));
    EXPECT_EQ(prompts.shown(), 2);
    // No second run: each file went to the engine once.
    EXPECT_EQ(recordsGiven(), 2u);
    EXPECT_EQ(written(out), (Names{"bad.bin", "fine.bin"}));
    CCommonFile bad;
    ASSERT_TRUE(view->fileRefLocked(100, &bad));
    EXPECT_EQ(bad.markState(), 0u);
    // The options stay the first run's, and so do its totals (a second walk
    // would count again).
    EXPECT_EQ(raw->options().mode, uint32_t(CRecoverOptions::RecoverMarked));
    EXPECT_EQ(raw->statistics().totalFiles.load(), 2);
    EXPECT_EQ(raw->statistics().processedFiles.load(), 2);
}

TEST_F(RecoverUIManagerTest, RecoverForBadSectorsWithTheOptionsAcceptedWritesThemAgainWhereChosen)
{
    // The second run's target list stands on the drive list's computer, as
    // in the program.
    RegisterDrivesLibrary();
    // The maker has to be in place before refreshComputers(), which is expected to succeed below.
    SetComputerObjectMaker(ComputerMakerKind::LocalNT, &MakeComputerWNT);
    CDriveListManager::instance().resetForTest();
    ASSERT_TRUE(CDriveListManager::instance().refreshComputers());
    // A scope guard, because a failed ASSERT returns from the test at once and the drive list and
    // the maker are shared by the tests of this process.
    const auto dropDrives = qScopeGuard([] {
        if_ptr<IRDriveArray> empty(CreateDriveArray());
        CDriveListManager::instance().setDriveArrayForTest(empty.get());
        SetComputerObjectMaker(ComputerMakerKind::LocalNT, nullptr);
    });
    makeView(
        {folderItem(5, -1, u""), fileItem(100, 5, u"bad.bin", 3, kSized), fileItem(101, 5, u"fine.bin", 3, kSized)});
    script.regionKind = {{QStringLiteral("bad.bin"), 16}};
    PromptScript prompts;
    prompts.then("recovery::CFilesWithBadSectorsDialog",
                 [](QDialog* dialog) { click(dialog, QStringLiteral("Recover")); });
    prompts.then("CDialogRecoveringOptions", [this](QDialog* dialog) {
        auto* options = qobject_cast<CDialogRecoveringOptions*>(dialog);
        ASSERT_NE(options, nullptr);
        // The folder is typed over the one shown, so the second run has a target that differs from
        // the first and the two can be told apart.
        options->outputEditor()->lineEdit()->selectAll();
        QTest::keyClicks(options->outputEditor()->lineEdit(), other);
        click(dialog, QStringLiteral("Ok"));
    });
    CFileRecoverer* raw = makeTask();
    ASSERT_TRUE(runTask(raw));
    EXPECT_EQ(prompts.shown(), 2);
    // Only the file with bad sectors, in the folder of the second run; the
    // task keeps its source view and drive.
    EXPECT_EQ(written(out), (Names{"bad.bin", "fine.bin"}));
    EXPECT_EQ(written(other), (Names{"bad.bin"}));
    EXPECT_EQ(raw->options().mode, uint32_t(CRecoverOptions::RecoverBadSectorFiles));
    EXPECT_EQ(raw->options().view.get(), view.get());
    // makeTask() sets no source drive, so -1 must still stand after the options of the second run
    // were taken over.
    EXPECT_EQ(raw->options().sourceDrive, -1);
}

// A typed name must end up as one file directly in the target. Slashes turn into '$', so ../../x
// becomes ..$..$x with its dots kept; a name of dots alone becomes $$, and an empty one $$$.
TEST_F(RecoverUIManagerTest, TypedNamesThatWouldLeaveTheTargetLandInsideIt)
{
    struct Case {
        const char* what;
        bool brokenName;  // else an existing file
        QString typed;
        bool brokenOnly;
        std::string expected;
    };
    const Case cases[] = {
        {"existing, ..", false, QStringLiteral(".."), false, "$$"},
        {"existing, a/b", false, QStringLiteral("a/b"), false, "a$b"},
        {"existing, ../../x", false, QStringLiteral("../../x"), false, "..$..$x"},
        {"existing, empty", false, QString(""), false, "$$$"},
        {"broken, ..", true, QStringLiteral(".."), false, "$$"},
        // Broken characters only, edited in broken-only mode: the empty name
        // is accepted and fixed.
        {"broken, empty", true, QString(""), true, "$$$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        if (c.brokenName) {
            // Both characters of this name are broken, so no readable part is left to build a name
            // from.
            makeView({folderItem(5, -1, u""), fileItem(100, 5, broken(u"??"), 3, kSized | kAttrNameless)});
        } else {
            makeView({folderItem(5, -1, u""), fileItem(100, 5, u"a.txt", 3, kSized)});
            writeExisting(QStringLiteral("a.txt"));
        }
        PromptScript prompts;
        prompts.then(c.brokenName ? "recovery::CBrokenNameDialog" : "recovery::CFileAlreadyExistsDialog",
                     [&](QDialog* dialog) {
                         if (c.brokenOnly) {
                             auto* prompt = qobject_cast<recovery::CBrokenNameDialog*>(dialog);
                             ASSERT_NE(prompt, nullptr);
                             prompt->brokenOnlyBox()->setChecked(true);
                         }
                         // Looked up after the box is ticked, so that the field found is one that
                         // can be typed into in that mode.
                         QLineEdit* name = newNameField(dialog);
                         ASSERT_NE(name, nullptr);
                         name->setText(c.typed);
                         click(dialog, QStringLiteral("Rename"));
                     });
        CFileRecoverer* raw = makeTask();
        ASSERT_TRUE(runTask(raw));
        Names expected{c.expected};
        if (!c.brokenName) expected.push_back("a.txt");
        // Sorted to match the order of written(): a$b comes before a.txt because '$' has a lower
        // code than the dot.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(written(out), expected);
        EXPECT_EQ(raw->succeededCount(), 1u);
        // Nothing above the target folder.
        EXPECT_FALSE(QFileInfo::exists(QDir(out).filePath(QStringLiteral("../../x"))));
        EXPECT_FALSE(QFileInfo::exists(QDir(out).filePath(QStringLiteral("../x"))));
    }
}

}  // namespace
