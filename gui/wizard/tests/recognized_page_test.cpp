#include "gui/wizard/recognized_page.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHeaderView>

#include "gui/app/param_store.h"
#include "gui/filetree/device_tree_model.h"
#include "gui/filetree/device_tree_view.h"
#include "gui/filetree/drive_tree.h"
#include "gui/drives/drive_list_manager.h"
#include "gui/tasks/tests/drive_test_fixture.h"
#include "gui/wizard/tests/local_computer_fixture.h"
#include "gui/testing/grab.h"
#include "gui/widgets/main_actions.h"

namespace {

class RecognizedPageTest : public wizard_test::LocalComputerTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LocalComputerTest::SetUp());
        ASSERT_EQ(add({16, u"Scanned disk", {}, {0}, -1, 64 << 20}), 1);
        ASSERT_EQ(add({32, u"Found NTFS", {1}, {0}, 1 << 20, 16 << 20}), 2);
        ASSERT_EQ(add({32, u"Found FAT", {1}, {0}, 20 << 20, 8 << 20}), 3);
        ASSERT_EQ(add({16, u"Other disk", {}, {0}, -1, 64 << 20}), 4);
        // What every analysis adds: the partition of the files found by
        // their signature outside every file system, over the whole disk,
        // a pseudo file system without a recognition record.
        ASSERT_EQ(add({32, u"Extra Found Files", {1}, {0}, 0, 64 << 20}), 5);
        putRecognized(2, 1, 5, 16 << 20);
        putRecognized(3, 1, 3, 8 << 20);
        putDword(5, DI_FS_TYPE, 0x1000);
        putDword(5, DI_REC_PART_UID, 7);
        CDriveListManager::instance().rebuild(true);
        wizard = new CUndeleteWizard;
        page = wizard->recognizedPage();
        wizard->show();
        // After Select Disk was entered, which clears the current drive.
        wizard->setCurrentDrive(1);
    }
    void TearDown() override
    {
        delete wizard;
        resetMainActionsForTest();
        CDriveTree::instance().resetForTest();
        DriveArrayTest::TearDown();
    }
    QList<int> shownDrives()
    {
        QList<int> drives;
        CDeviceTreeModel* model = page->treeModel();
        const QModelIndex disk = model->indexFor(1);
        for (int row = 0; row < model->rowCount(disk); ++row) drives << model->driveIndexAt(model->index(row, 0, disk));
        return drives;
    }
    CUndeleteWizard* wizard = nullptr;
    CRecognizedPage* page = nullptr;
};

TEST_F(RecognizedPageTest, TheFoundFileSystemsAndTheRememberedRow)
{
    page->enterPage(false);
    EXPECT_EQ(page->pageTitle(), QStringLiteral("Select Found Disk"));
    EXPECT_EQ(page->nextId(), CUndeleteWizard::eFilesPage);
    QList<int> drives = shownDrives();
    std::sort(drives.begin(), drives.end());
    EXPECT_EQ(drives, (QList<int>{2, 3})) << "the found file systems only, not the extra found files";
    EXPECT_FALSE(page->treeModel()->indexFor(4).isValid()) << "only the scanned disk's node";
    EXPECT_FALSE(page->isComplete()) << "no row current";
    EXPECT_FALSE(page->validatePage());

    page->treeView()->setCurrentIndex(page->treeModel()->indexFor(3));
    EXPECT_EQ(page->treeModel()->checkedDrive(), 3);
    EXPECT_TRUE(page->isComplete());
    ASSERT_TRUE(page->validatePage());
    EXPECT_EQ(wizard->filesDrive(), 3);
    qm_testing::grabWidget(page, QStringLiteral("CRecognizedPage"));

    // On to Mark Files and back: the row is current and checked again.
    page->leavePage(false);
    EXPECT_EQ(page->rememberedDrive(), 3);
    page->treeModel()->setCheckedDrive(-1);
    page->enterPage(true);
    EXPECT_EQ(page->treeModel()->driveIndexAt(page->treeView()->currentIndex()), 3);
    EXPECT_EQ(page->treeModel()->checkedDrive(), 3);

    // Back to the scan page and forward again: nothing current or checked.
    page->leavePage(true);
    EXPECT_EQ(page->rememberedDrive(), -1);
    page->enterPage(false);
    EXPECT_FALSE(page->treeView()->currentIndex().isValid());
    EXPECT_EQ(page->treeModel()->checkedDrive(), -1);

    // A header click with no current row: the first found file system
    // after sorting becomes current.
    page->treeView()->header()->setSortIndicator(0, Qt::DescendingOrder);
    emit page->treeView()->header()->sectionClicked(0);
    const QModelIndex current = page->treeView()->currentIndex();
    ASSERT_TRUE(current.isValid());
    EXPECT_EQ(page->treeModel()->checkedDrive(), page->treeModel()->driveIndexAt(current));
}

TEST(RecognizedPageSearch, TheNodeOfADriveOrTheRoot)
{
    CDriveTreeNode root(CDriveTreeNode::eRoot);
    auto child = std::make_unique<CDriveTreeNode>();
    CDriveTreeItem item;
    child->items.push_back(item);
    const CDriveTreeNode* childPtr = child.get();
    root.children.push_back(std::move(child));
    EXPECT_EQ(&CRecognizedPage::findNodeOfDrive(12345, root), &root) << "no hit: the node passed in";
    EXPECT_EQ(&CRecognizedPage::findNodeOfDrive(childPtr->items[0].info.index(), root), childPtr);
}

}  // namespace
