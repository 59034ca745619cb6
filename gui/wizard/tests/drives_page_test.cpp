// The Select Disk page inside the wizard, over fake drives of a real engine
// drive array (opened images are added to the array by a stand-in opener).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QSignalSpy>
#include <QPushButton>
#include <QTest>

#include "engine/objects/engine_config.h"
#include "gui/app/param_store.h"
#include "gui/filetree/device_tree_model.h"
#include "gui/filetree/device_tree_view.h"
#include "gui/filetree/drive_tree.h"
#include "gui/tasks/drive_task_launcher.h"
#include "gui/tasks/tests/drive_test_fixture.h"
#include "gui/wizard/tests/local_computer_fixture.h"
#include "gui/tasks/tests/task_test_support.h"
#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/widgets/main_actions.h"
#include "gui/wizard/drives_page.h"
#include "gui/wizard/undelete_wizard.h"

namespace {

// Runs during static initialisation, before main() and so before the first SetUp(). The comma
// expression exists only for its call and always yields true, and maybe_unused silences the
// warning about a constant that is not read again.
[[maybe_unused]] const bool kDriveListStartsEmpty = (CDriveListManager::startEmptyForTest(), true);

constexpr InfoId kGuiFlags = MakeInfoId("CUST", 0x01);

class DrivesPageTest;
// The hooks on the page are plain function pointers, so the static openImage() has no object to
// work on and reaches the running test through this pointer. It is valid from SetUp() until
// TearDown() clears it.
DrivesPageTest* g_fixture = nullptr;
// Drive index returned by the latest openImage() call. It is not reset between tests, so a test
// must open an image before reading it.
int g_openedImage = -1;

// Carries data both ways between a test and makeImageTask(): the test picks the ending, and the
// maker reports how often it ran and with which parameters. SetUp() replaces it, so counts start
// at 0 and the ending at Succeed.
struct TaskRecord {
    int made = 0;
    CreateImageParams params;
    task_test::ScriptedTask::Ending ending = task_test::ScriptedTask::Succeed;
};
TaskRecord g_tasks;

// Stands in for the real task factory. The ending is read while the task is being made, so a test
// has to set g_tasks.ending before it launches.
DriveTaskPtr makeImageTask(const CreateImageParams& params, QWidget*)
{
    ++g_tasks.made;
    g_tasks.params = params;
    auto* task = new task_test::ScriptedTask(g_tasks.ending, QStringLiteral("Image"));
    task->code = 0;
    return adoptSmart<CDriveTask>(task);
}

// Gives the same two texts whatever the task is. The message boxes expected by the launch test are
// built from them, so both places must change together.
bool imageTaskTexts(CDriveTask*, QString& name, QString& error)
{
    name = QStringLiteral("Small disk");
    error = QStringLiteral("the target is full");
    return true;
}

class DrivesPageTest : public wizard_test::LocalComputerTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LocalComputerTest::SetUp());
        // The tests name drives by literal index, so these assertions pin them: 1 is the disk and
        // 2 to 4 lie under it, while 0 is the local computer. The sizes matter too: 524288 for the
        // partition, 0 for the empty one and 262144 for the region drive the Next and sorting
        // checks.
        ASSERT_EQ(add({16, u"Small disk", {}, {0}, -1, 1 << 20}), 1);
        ASSERT_EQ(add({32, u"Partition", {1}, {0}, 4096, 512 << 10}), 2);
        ASSERT_EQ(add({32, u"Empty partition", {1}, {0}, 600 << 10, 0}), 3);
        // A region the user added on the disk.
        ASSERT_EQ(add({17, u"User region", {1}, {0}, 8192, 256 << 10}), 4);
        // Drive 4 gets a value here and the opened image gets one in openImage(). These are the
        // two drives for which the tests expect Remove to be enabled.
        putDword(4, kGuiFlags, 0x100);
        putList(4, DI_BOOT_SEC_BIN_VOL, {1});
        CDriveListManager::instance().rebuild(true);
        g_fixture = this;
        g_tasks = TaskRecord();
        // The hooks are in place before the wizard is created and shown, so the page cannot reach
        // the real opener or task maker at any point of a test.
        CDrivesPage::setImageOpener(&openImage);
        CDrivesPage::setImageTaskMaker(&makeImageTask);
        CDrivesPage::setImageTaskTexts(&imageTaskTexts);
        wizard = new CUndeleteWizard;
        wizard->show();
        // These three pointers are borrowed from the wizard. TearDown() deletes only the wizard,
        // and they must not be used after that.
        page = wizard->drivesPage();
        model = page->treeModel();
        view = page->treeView();
    }
    void TearDown() override
    {
        // The wizard goes first, while the hooks, the shared actions and the drive tree it works
        // with are still in place; only then are those reset for the next test.
        delete wizard;
        CDrivesPage::setImageOpener(nullptr);
        CDrivesPage::setImageTaskMaker(nullptr);
        CDrivesPage::setImageTaskTexts(nullptr);
        resetMainActionsForTest();
        CDriveTree::instance().resetForTest();
        g_fixture = nullptr;
        DriveArrayTest::TearDown();
    }
    // Adds an image computer with one image drive, as opening a file does.
    static int openImage(QWidget*)
    {
        // The computer has to be added first, because its returned index is the parent given to
        // the image drive on the next line.
        const int computer = g_fixture->add({8, u"Image computer", {}, {}, -1, -1, 3});
        g_openedImage = g_fixture->add({1, u"/images/disk.img", {}, {uint32_t(computer)}, -1, 1 << 20});
        g_fixture->putDword(g_openedImage, kGuiFlags, 0x80);
        CDriveListManager::instance().rebuild(true);
        return g_openedImage;
    }
    // Reads from the view's root index and not from the model's top, so the result is what the
    // user sees: the local computer's drives while the view is rooted there, or the whole forest
    // when the root is invalid.
    QStringList topLevelTexts()
    {
        QStringList texts;
        for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
            texts.append(model->index(row, 0, view->rootIndex()).data().toString());
        return texts;
    }
    // The item at the row's centre, after the view laid out its rows.
    QPoint centreOf(int drive)
    {
        // Item views postpone their layout, so without this call visualRect() could answer from
        // positions that predate the last change of rows or size.
        view->doItemsLayout();
        return view->visualRect(model->indexFor(drive)).center();
    }
    // One pass may post further events, for example a resize that leads to a new layout, so
    // several passes are made.
    void settle()
    {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    CUndeleteWizard* wizard = nullptr;
    CDrivesPage* page = nullptr;
    CDeviceTreeModel* model = nullptr;
    CDeviceTreeView* view = nullptr;
};

TEST_F(DrivesPageTest, TheCheckFollowsTheCurrentRowAndNextNeedsASize)
{
    EXPECT_EQ(model->checkedDrive(), -1) << "entered forward: nothing checked";
    EXPECT_FALSE(page->isComplete());
    EXPECT_EQ(topLevelTexts(), (QStringList{"Small disk"})) << "the local computer's drives are the top level";
    struct Case {
        int drive;
        int checked;
        bool complete;
    };
    // Drive 3 has size 0: it takes the check but leaves Next disabled. It stands between two
    // drives with a size so that Next must go off and come on again, and drive 2 comes last
    // because currentDrive() is compared with it below.
    const Case cases[] = {{1, 1, true}, {3, 3, false}, {2, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drive);
        view->setCurrentIndex(model->indexFor(c.drive));
        EXPECT_EQ(model->checkedDrive(), c.checked);
        EXPECT_EQ(page->isComplete(), c.complete);
        EXPECT_EQ(wizard->button(QWizard::NextButton)->isEnabled(), c.complete);
    }
    EXPECT_EQ(wizard->currentDrive(), 2);
    // Back from a later page keeps the check; forward clears it.
    page->enterPage(true);
    EXPECT_EQ(model->checkedDrive(), 2);
    page->enterPage(false);
    EXPECT_EQ(model->checkedDrive(), -1);
}

TEST_F(DrivesPageTest, OpenedImagesShowTheWholeForestUntilRemoved)
{
    actOpenImage()->trigger();
    EXPECT_EQ(page->openedImageCount(), 1);
    EXPECT_FALSE(view->rootIndex().isValid());
    EXPECT_EQ(topLevelTexts(), (QStringList{"Local Computer", "Image computer", "Image Files"}));
    EXPECT_EQ(model->driveIndexAt(view->currentIndex()), g_openedImage) << "the opened image is current";

    // Moving onto a computer keeps the check where it was.
    view->setCurrentIndex(model->indexFor(1));
    // Index 0 is the local computer. Drive 1 was made current just before, so a check that stays
    // on 1 differs from both the computer and the opened image.
    view->setCurrentIndex(model->indexFor(0));
    EXPECT_EQ(model->checkedDrive(), 1);
    // A group heading has no drive: the check goes and Next with it.
    view->setCurrentIndex(model->index(2, 0));
    ASSERT_TRUE(model->isGroupAt(view->currentIndex()));
    EXPECT_EQ(model->checkedDrive(), -1);
    EXPECT_FALSE(wizard->button(QWizard::NextButton)->isEnabled());

    // The menu of the opened image: Remove on, Create Image off.
    const QPoint point = centreOf(g_openedImage);
    // The caller owns the returned menu. Building it also makes the row under the point current,
    // here moving from the group heading to the image, and sets the enabled state of the shared
    // actions examined next.
    std::unique_ptr<QMenu> menu(page->buildContextMenu(point));
    ASSERT_EQ(model->driveIndexAt(view->currentIndex()), g_openedImage);
    EXPECT_TRUE(actRemove()->isEnabled());
    EXPECT_FALSE(actCreateImage()->isEnabled());
    EXPECT_TRUE(actRefreshSelected()->isEnabled());
    ASSERT_EQ(menu->actions().size(), 4);
    EXPECT_EQ(menu->actions()[0], actCreateImage());
    EXPECT_EQ(menu->actions()[3], actRefreshCurrent());
    qm_testing::grabWidget(view, QStringLiteral("CDeviceTreeView"));
    // popup() returns at once, unlike exec(), which would block here before the picture could be
    // taken.
    menu->popup(view->mapToGlobal(point));
    qm_testing::grabWidget(menu.get(), QStringLiteral("CDeviceTreeView_menu"));
    menu->hide();

    {
        qm_testing::ModalBoxAnswerer answerer;
        // Both answers are queued before the first trigger, since the box is modal and trigger()
        // does not return until it has been answered. They are used in order: No, then Yes.
        answerer.expect(QStringLiteral("You are about to remove \"/images/disk.img\""), QMessageBox::No);
        answerer.expect(QStringLiteral("You are about to remove \"/images/disk.img\""), QMessageBox::Yes);
        actRemove()->trigger();
        EXPECT_EQ(page->openedImageCount(), 1) << "No changes nothing";
        actRemove()->trigger();
    }
    EXPECT_EQ(page->openedImageCount(), 0);
    EXPECT_FALSE(model->indexFor(g_openedImage).isValid());
    // With the counter back at 0 the view is rooted at the local computer again, so its disk is
    // the only top-level row.
    EXPECT_EQ(topLevelTexts(), (QStringList{"Small disk"}));
}

// "&Open Image..." is on the page as a button, not only in the menu of the
// list's empty part; the drive menu's shortcuts work on the list.
TEST_F(DrivesPageTest, OpenImageOnThePageAndTheMenuShortcuts)
{
    QPushButton* button = page->openImageButton();
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->text(), QStringLiteral("&Open Image..."));
    // Laid out under the list, inside the page, wide enough for its text.
    const auto placedUnderTheList = [&] {
        // Pending resize and layout events must be handled first, or the geometry read below would
        // be that of the previous window size.
        settle();
        // Both rectangles are mapped into page coordinates so that they can be compared whatever
        // the parents of the two widgets are.
        const QRect list(view->mapTo(page, QPoint(0, 0)), view->size());
        const QRect placed(button->mapTo(page, QPoint(0, 0)), button->size());
        EXPECT_GE(placed.top(), list.bottom()) << "the button lies under the list";
        EXPECT_TRUE(page->rect().contains(placed)) << "the button lies inside the page";
        EXPECT_GE(button->width(), button->sizeHint().width());
    };
    placedUnderTheList();
    qm_testing::grabWidget(wizard, QStringLiteral("CDrivesPage"));
    wizard->resize(1400, 800);
    placedUnderTheList();
    qm_testing::grabWidget(wizard, QStringLiteral("CDrivesPage-wide"));
    button->click();
    EXPECT_EQ(page->openedImageCount(), 1);
    ASSERT_EQ(model->driveIndexAt(view->currentIndex()), g_openedImage);

    wizard->activateWindow();
    // Qt matches shortcuts only in the active window, so the key presses below would be lost
    // without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(wizard));
    view->setFocus();
    // The shortcuts the menu of a drive shows, pressed with the menu closed.
    std::unique_ptr<QMenu> menu(page->buildContextMenu(centreOf(g_openedImage)));
    // Counts the actions really exercised; otherwise the loop would pass without testing anything
    // if no action had a shortcut.
    int withShortcut = 0;
    for (QAction* action : menu->actions()) {
        if (action->shortcut().isEmpty()) continue;
        ++withShortcut;
        SCOPED_TRACE(action->text().toStdString());
        // Cuts the page's own handler so that F8 does not open the removal box, which nothing here
        // would answer. The spy still sees the signal.
        QObject::disconnect(action, &QAction::triggered, page, nullptr);
        QSignalSpy triggered(action, &QAction::triggered);
        const QKeyCombination key = action->shortcut()[0];
        QTest::keyClick(view, key.key(), key.keyboardModifiers());
        // Exactly one also rules out an ambiguous shortcut, for which Qt does not trigger the
        // action.
        EXPECT_EQ(triggered.count(), 1);
    }
    EXPECT_EQ(withShortcut, 2) << "Remove (F8) and Refresh (Ctrl+R)";
    // Over a group heading they are off, so F8 removes nothing there.
    view->setCurrentIndex(model->index(2, 0));
    ASSERT_TRUE(model->isGroupAt(view->currentIndex()));
    // No menu is built here: changing the current row is enough to update the actions.
    EXPECT_FALSE(actRemove()->isEnabled());
    EXPECT_FALSE(actRefreshCurrent()->isEnabled());
}

TEST_F(DrivesPageTest, TheMenuOfADiskAndOfAnEmptyPlace)
{
    // A fixed size puts the point (300, 390) used below under the last row, in the empty part of
    // the list.
    view->resize(600, 400);
    std::unique_ptr<QMenu> menu(page->buildContextMenu(centreOf(1)));
    ASSERT_EQ(model->driveIndexAt(view->currentIndex()), 1);
    EXPECT_TRUE(actCreateImage()->isEnabled());
    EXPECT_FALSE(actRemove()->isEnabled());
    // The argument is evaluated before reset() deletes the old menu, so for a moment both menus
    // hold the shared actions.
    menu.reset(page->buildContextMenu(QPoint(300, 390)));
    EXPECT_FALSE(view->currentIndex().isValid());
    EXPECT_FALSE(actRefreshSelected()->isEnabled());
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions()[0], actOpenImage());
    EXPECT_EQ(menu->actions()[2], actRefreshAll());

    // Removing a region the user added, without any opened image: the
    // counter goes below 0 and the whole forest shows from then on.
    menu.reset(page->buildContextMenu(centreOf(4)));
    ASSERT_EQ(model->driveIndexAt(view->currentIndex()), 4);
    EXPECT_TRUE(actRemove()->isEnabled());
    EXPECT_TRUE(actCreateImage()->isEnabled());
    qm_testing::ModalBoxAnswerer answerer;
    answerer.expect(QStringLiteral("You are about to remove \"User region\""), QMessageBox::Yes, true,
                    QStringLiteral("drives_page_remove"));
    actRemove()->trigger();
    EXPECT_EQ(page->openedImageCount(), -1);
    // The forest depends on the counter being different from 0, not on images being present: at -1
    // the local computer is shown as a row, with no image computer or group beside it.
    EXPECT_EQ(topLevelTexts(), (QStringList{"Local Computer"}));
}

TEST_F(DrivesPageTest, AnAcceptedDialogLaunchesTheTaskAndReportsItsOutcome)
{
    // Two bytes written as hexadecimal text. After the task the engine configuration must hold 2
    // bytes, the first being 0xAA.
    CParamStore::instance().setString(175, QStringLiteral("AA BB"));
    view->setCurrentIndex(model->indexFor(1));
    {
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QStringLiteral("Create Image - Small disk"), QMessageBox::Ok);
        answerer.expect(QStringLiteral("Image for \"Small disk\" was successfully created."), QMessageBox::Ok, true,
                        QStringLiteral("drives_page_image_done"));
        // The dialog is answered inside trigger(), but the outcome box appears only while events
        // are processed, so the answerer has to live until after settle().
        actCreateImage()->trigger();
        while (CDriveTaskLauncher::instance().isBusy()) QCoreApplication::processEvents();
        settle();
    }
    ASSERT_EQ(g_tasks.made, 1);
    EXPECT_EQ(g_tasks.params.kind, 1);
    EXPECT_EQ(g_tasks.params.driveIndex, 1);
    EXPECT_TRUE(virtualPathString(g_tasks.params.imagePath).endsWith(QStringLiteral(".ksm")));
    EXPECT_FALSE(page->imageTask()) << "released after the outcome was reported";
    uint8_t pattern[8] = {};
    EXPECT_EQ(GetEngineConfig()->GetBlob(ConfigBlob::MainBadSecPattern, pattern, sizeof pattern), 2u)
        << "the configured pattern is back";
    EXPECT_EQ(pattern[0], 0xAA);

    // Both kinds through their own slots, success and failure.
    struct Case {
        int kind;
        task_test::ScriptedTask::Ending ending;
        const char* box;
    };
    // The dialog path above already covered kind 1 with success, so these three cases complete the
    // four combinations.
    const Case cases[] = {
        {0, task_test::ScriptedTask::Succeed, "Image for \"Small disk\" was successfully created."},
        {0, task_test::ScriptedTask::ReturnFalse, "Failed to create image for \"Small disk\" : the target is full"},
        {1, task_test::ScriptedTask::ReturnFalse, "Failed to create image for \"Small disk\" : the target is full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind * 10 + int(c.ending));
        // Must precede launchImageTask(), because makeImageTask() copies the ending into the new
        // task.
        g_tasks.ending = c.ending;
        CreateImageParams params;
        params.kind = c.kind;
        params.driveIndex = 1;
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QString::fromUtf8(c.box), QMessageBox::Ok);
        page->launchImageTask(params);
        // The launch returns while the task is still held; it is let go only once events have been
        // processed and the box answered.
        ASSERT_TRUE(page->imageTask());
        while (CDriveTaskLauncher::instance().isBusy()) QCoreApplication::processEvents();
        settle();
        EXPECT_FALSE(page->imageTask());
    }
}

TEST_F(DrivesPageTest, AHeaderClickSortsTheCurrentRowsChildrenOnlyWithACurrentRow)
{
    // The index is used again after each sort, which relies on the disk keeping its own place
    // while the rows beneath it move.
    const QModelIndex disk = model->indexFor(1);
    const auto childTexts = [&] {
        QStringList texts;
        for (int row = 0; row < model->rowCount(disk); ++row) texts << model->index(row, 0, disk).data().toString();
        return texts;
    };
    QHeaderView* header = view->header();
    // Sizes 0, 262144 and 524288 in ascending order.
    const QStringList bySizeUp{"Empty partition", "User region", "Partition"};
    const QStringList bySizeDown{"Partition", "User region", "Empty partition"};
    ASSERT_NE(childTexts(), bySizeUp);
    // No current row: the click changes only the header's indicator.
    view->setCurrentIndex(QModelIndex());
    // Setting the indicator does not emit sectionClicked, so the signal is emitted by hand to
    // complete what a mouse click would do.
    header->setSortIndicator(4, Qt::AscendingOrder);
    emit header->sectionClicked(4);
    EXPECT_NE(childTexts(), bySizeUp);

    // With the disk current its children sort by the Size column in the
    // indicator's order, and the disk stays current.
    view->setCurrentIndex(model->indexFor(1));
    struct Case {
        Qt::SortOrder order;
        const QStringList& texts;
    };
    // Ascending runs first, so the descending case starts from the opposite order and passes only
    // if rows really move.
    for (const Case& c : {Case{Qt::AscendingOrder, bySizeUp}, Case{Qt::DescendingOrder, bySizeDown}}) {
        SCOPED_TRACE(int(c.order));
        header->setSortIndicator(4, c.order);
        emit header->sectionClicked(4);
        EXPECT_EQ(childTexts(), c.texts);
        EXPECT_EQ(model->driveIndexAt(view->currentIndex()), 1) << "the sorted drive stays current";
    }
}

TEST(CreateImageParams, TheVolumeSizeOfTheCompressedTask)
{
    struct Case {
        bool fixed;
        qint64 split;
        qint64 volume;
    };
    // A volume size needs both the fixed flag and a split size above 0. If either is missing the
    // result is -1, so 4096 without the flag gives -1 and 4096 with it gives 4096.
    for (const Case& c : {Case{false, 4096, -1}, Case{true, 0, -1}, Case{true, 4096, 4096}}) {
        CreateImageParams params;
        params.fixedSplit = c.fixed;
        params.splitSize = c.split;
        EXPECT_EQ(params.volumeSize(), c.volume);
    }
}

}  // namespace
