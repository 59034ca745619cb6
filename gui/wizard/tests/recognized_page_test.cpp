#include "gui/wizard/recognized_page.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>

#include "engine/scan/plugin_contracts.h"
#include "gui/app/param_store.h"
#include "gui/filetree/device_tree_model.h"
#include "gui/filetree/device_tree_view.h"
#include "gui/filetree/drive_tree.h"
#include "gui/filetree/tests/found_drives.h"
#include "gui/drives/drive_list_manager.h"
#include "gui/drives/drive_names.h"
#include "gui/tasks/tests/drive_test_fixture.h"
#include "gui/tasks/tests/engine_disk_fixture.h"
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
        putDword(5, DI_FS_TYPE, kFsTypeExtraFiles);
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

// The header shows the rows sorted by name, and so they are on entry: found
// file systems by the number they were found under (their recognition uid),
// not by where they start on the disk.
TEST_F(RecognizedPageTest, TheRowsComeInTheOrderTheHeaderShows)
{
    putDword(2, DI_REC_PART_UID, 1);
    putDword(3, DI_REC_PART_UID, 0);
    CDriveListManager::instance().rebuild(true);
    page->enterPage(false);
    EXPECT_EQ(page->treeView()->header()->sortIndicatorSection(), 0);
    EXPECT_EQ(page->treeView()->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_EQ(shownDrives(), (QList<int>{3, 2})) << "found 0 at 20 MB before found 1 at 1 MB";
    qm_testing::grabWidget(page, QStringLiteral("CRecognizedPage-order"));
}

// A member of a Windows dynamic disk group (testdata/ldm) scanned alone:
// the NTFS the scan finds over the first extent of its striped volume is
// that volume read through one member, the rest of its files' data on the
// missing other. Its row names the volume and what it misses; Next stays
// off with a line that says why and what the user can do.
class RecognizedPageDynamicDiskTest : public engine_disk::DiskArrayTest {
protected:
    void TearDown() override
    {
        delete wizard;
        resetMainActionsForTest();
        CDriveTree::instance().resetForTest();
        engine_disk::DiskArrayTest::TearDown();
    }
    // The found NTFS among the page's rows, -1 when there is none.
    int foundNtfs() const { return filetree_test::FirstFoundDrive(*page->treeModel(), kFsTypeNtfs, kFsTypeNtfs); }
    CUndeleteWizard* wizard = nullptr;
    CRecognizedPage* page = nullptr;
};

// The scan of the member disk, and of its raw partition of the stripe
// ("Disk3-01"), from whose start the scan counts what it finds.
TEST_F(RecognizedPageDynamicDiskTest, AFoundStripeOfAnIncompleteDynamicVolumeIsNotRecovered)
{
    QM_REQUIRE_TOOL("xz");
    const std::string image = folder + "/ldm-2008r2-striped-1.img";
    ASSERT_TRUE(testsupport::RunCommand("tar xJOf '" QM_FSVIEW_TESTDATA_DIR
                                        "/../ldm/ldm-data.tar.xz' ldm-2008r2-striped-1.img | dd of='" +
                                        image + "' bs=64k conv=sparse status=none"));
    for (bool partition : {false, true}) {
        SCOPED_TRACE(partition ? "the raw partition scanned" : "the disk scanned");
        delete wizard;
        wizard = nullptr;
        CDriveTree::instance().resetForTest();
        array.attach(CreateDriveArray());
        CDriveListManager::instance().setDriveArrayForTest(array.get());
        int scanned = OpenDrive(image);
        ASSERT_GE(scanned, 0);
        if (partition) {
            scanned = -1;
            for (uint32_t i = 0; i < array->GetCount(); ++i) {
                QString name;
                if (driveStringInfo(CDriveHandle(int(i)), DI_NAME, name) && name == QStringLiteral("Disk3-01"))
                    scanned = int(i);
            }
            ASSERT_GE(scanned, 0) << "the stripe's partition on this disk";
        }
        smart_ptr<CScanTask> task;
        task.adopt(new CScanTask(scanned, nullptr));
        task->addRegion(0, driveTotalSize(CDriveHandle(scanned)));
        ASSERT_EQ(engine_disk::RunTask(task.get()), 0);
        CDriveListManager::instance().rebuild(true);
        wizard = new CUndeleteWizard;
        wizard->resize(900, 650);
        page = wizard->recognizedPage();
        wizard->show();
        wizard->setCurrentDrive(scanned);
        page->enterPage(false);
        const int found = foundNtfs();
        ASSERT_GE(found, 0) << "the scan found the NTFS";
        ASSERT_GE(driveDynamicVolumeStartedBy(found), 0);
        const QModelIndex row = page->treeModel()->indexFor(found);
        QString name;
        driveDisplayName(CDriveHandle(found), name);
        EXPECT_EQ(row.data().toString(), name + QStringLiteral(" (the striped dynamic volume Volume2 through one "
                                                               "member, incomplete: Disk4-01 on Disk4 missing)"));
        page->treeView()->setCurrentIndex(row);
        QCoreApplication::processEvents();
        EXPECT_EQ(page->treeModel()->checkedDrive(), found);
        EXPECT_FALSE(page->dynamicVolumeNote()->isHidden());
        EXPECT_EQ(page->dynamicVolumeNote()->text(),
                  QStringLiteral("\"%1\" is the striped dynamic volume \"Volume2\" read through one of its members, "
                                 "whose other members hold the rest of its files' data: its files cannot be recovered "
                                 "from this disk alone. \"Volume2\" is incomplete: Disk4-01 on Disk4 missing. Attach "
                                 "the missing disks of its disk group, or open their images, on Select Disk (Back), "
                                 "then select \"Volume2\" there.")
                      .arg(name));
        EXPECT_FALSE(page->isComplete());
        EXPECT_FALSE(wizard->button(QWizard::NextButton)->isEnabled()) << "nothing of it is recovered as if whole";
        EXPECT_FALSE(page->validatePage());
        if (!partition) qm_testing::grabWidget(page, QStringLiteral("CRecognizedPage-ldm-incomplete"));
    }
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
