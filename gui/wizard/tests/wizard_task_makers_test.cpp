/*
 * Checks that building the wizard fills the static hooks of the drives page and the wizard with
 * the real task makers, and that a byte image made through those hooks matches its source. The
 * hooks are static, so they outlive any wizard, and the fixture clears them after each test. The
 * first test only builds tasks and looks at their type and settings. The second opens a file as a
 * drive, runs the task and compares hashes, then repeats the run with a target that cannot be
 * written.
 */
#include "gui/wizard/wizard_task_makers.h"

#include <gtest/gtest.h>

#include <QFile>

#include "gui/tasks/byte_image_task.h"
#include "gui/tasks/image_files.h"
#include "gui/tasks/ovz_image_task.h"
#include "gui/tasks/scan_info_tasks.h"
#include "gui/tasks/tests/engine_disk_fixture.h"
#include "gui/widgets/main_actions.h"
#include "gui/wizard/create_image_dialog.h"
#include "gui/wizard/drives_page.h"
#include "gui/wizard/undelete_wizard.h"

namespace {

// Serves only as an address to compare with; the test does not call it.
DriveTaskPtr keptMaker(const CreateImageParams&, QWidget*) { return DriveTaskPtr(); }

class WizardTaskMakersTest : public engine_disk::DiskArrayTest {
protected:
    // A hook left set would count as installed before in the next test, so they are cleared ahead
    // of the base teardown.
    void TearDown() override
    {
        CDrivesPage::setImageTaskMaker(nullptr);
        CDrivesPage::setImageOpener(nullptr);
        CDrivesPage::setImageTaskTexts(nullptr);
        CUndeleteWizard::setSaveScanTaskMaker(nullptr);
        resetMainActionsForTest();
        DiskArrayTest::TearDown();
    }
    QString Path(const char* name) const { return QString::fromStdString(folder) + "/" + name; }
};

TEST_F(WizardTaskMakersTest, TheWizardBindsTheRealTasksAndKeepsAnInstalledMaker)
{
    CDrivesPage::setImageTaskMaker(&keptMaker);
    {
        CUndeleteWizard wizard;
        EXPECT_EQ(CDrivesPage::imageTaskMaker(), &keptMaker) << "a maker installed before stays";
        EXPECT_EQ(CDrivesPage::imageOpener(), &openImageFiles);
        EXPECT_EQ(CDrivesPage::imageTaskTexts(), &wizardImageTaskTexts);
        EXPECT_EQ(CUndeleteWizard::saveScanTaskMaker(), &makeWizardSaveScanTask);
    }
    // With the hook empty again, the second wizard has to bind its own maker. The first one has
    // already gone out of scope.
    CDrivesPage::setImageTaskMaker(nullptr);
    CUndeleteWizard wizard;
    EXPECT_EQ(CDrivesPage::imageTaskMaker(), &makeWizardImageTask);

    CreateImageParams params;
    // Kind 1 leads to the ovz task; the next test uses kind 0 for the byte image.
    params.kind = 1;
    params.driveIndex = 0;
    params.imagePath = VirtualPath::make(Path("c.ovz"));
    params.fixedSplit = true;
    params.splitSize = 1 << 20;
    params.compression = 7;
    DriveTaskPtr compressed = makeWizardImageTask(params, nullptr);
    auto* ovz = dynamic_cast<CCreateOvzImageTask*>(compressed.get());
    ASSERT_NE(ovz, nullptr);
    EXPECT_EQ(ovz->volumeSize(), 1 << 20);
    EXPECT_EQ(ovz->compressionLevel(), 7);
    DriveTaskPtr save = makeWizardSaveScanTask(0, VirtualPath::make(Path("s.scn")), nullptr);
    EXPECT_NE(dynamic_cast<CSaveScanTask*>(save.get()), nullptr);
}

TEST_F(WizardTaskMakersTest, AByteImageThroughThePageMakerEqualsItsSource)
{
    QByteArray bytes(1 << 20, '\0');
    // The i / 512 term shifts each 512-byte block by one: byte 0 is 0 and byte 512 is 1.
    // Neighbouring blocks therefore differ, and a block copied to its neighbour's place changes
    // the hash.
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 7 + i / 512) & 0xFF);
    {
        QFile file(Path("source.img"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    const int index = OpenDrive(Path("source.img").toStdString());
    ASSERT_GE(index, 0);
    CUndeleteWizard wizard;
    CreateImageParams params;
    params.kind = 0;
    params.driveIndex = index;
    params.imagePath = VirtualPath::make(Path("copy.dsk"));
    params.readAttempts = 2;
    DriveTaskPtr task = CDrivesPage::imageTaskMaker()(params, nullptr);
    ASSERT_NE(dynamic_cast<CCreateByteImageTask*>(task.get()), nullptr);
    ASSERT_EQ(engine_disk::RunTask(task.get()), 0);
    EXPECT_EQ(engine_disk::Sha256OfFile(Path("copy.dsk")), engine_disk::Sha256OfFile(Path("source.img")));
    // The error starts as a non-empty text, so the empty check below proves that the call cleared
    // it.
    QString name, error = QStringLiteral("unset");
    ASSERT_TRUE(CDrivesPage::imageTaskTexts()(task.get(), name, error));
    EXPECT_FALSE(name.isEmpty());
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();

    // A target folder that does not exist fails the task with its reason.
    params.imagePath = VirtualPath::make(Path("missing/copy.dsk"));
    DriveTaskPtr failing = CDrivesPage::imageTaskMaker()(params, nullptr);
    ASSERT_EQ(engine_disk::RunTask(failing.get()), 1);
    ASSERT_TRUE(CDrivesPage::imageTaskTexts()(failing.get(), name, error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
