/*
 * Builds the wizard's drive tasks from the dialog's answers and plugs the makers into static hooks
 * of CDrivesPage and CUndeleteWizard. The pages reach the task classes through those hooks, so
 * installWizardTaskMakers has to run before a hook is used.
 */
#include "gui/wizard/wizard_task_makers.h"

#include "gui/tasks/byte_image_task.h"
#include "gui/tasks/image_files.h"
#include "gui/tasks/ovz_image_task.h"
#include "gui/tasks/scan_info_tasks.h"
#include "gui/wizard/create_image_dialog.h"
#include "gui/wizard/drives_page.h"
#include "gui/wizard/undelete_wizard.h"

DriveTaskPtr makeWizardImageTask(const CreateImageParams& params, QWidget* owner)
{
    CDriveImageTask* task;
    if (params.kind == 1) {
        auto* ovz = new CCreateOvzImageTask(params.driveIndex, owner);
        ovz->setTarget(params.imagePath);
        ovz->setPassword(params.password);
        ovz->setCompressionLevel(params.compression);
        ovz->setVolumeSize(params.volumeSize());
        task = ovz;
    } else {
        task = new CCreateByteImageTask(params.driveIndex, params.imagePath, owner);
    }
    DriveTaskPtr result;
    // Both kinds of task share the settings below, which go through the raw pointer while the
    // result already holds the task.
    result.adopt(task);
    task->setIoTries(params.readAttempts);
    task->setScanWhileImaging(params.createScanInfo);
    task->setScanInfoTarget(params.scanInfoPath);
    task->setScanOptions(params.scanFlags);
    return result;
}

bool wizardImageTaskTexts(CDriveTask* task, QString& objectName, QString& errorText)
{
    // A null task or one of another kind fails the cast; false is returned and both strings keep
    // their old values.
    auto* image = dynamic_cast<CDriveImageTask*>(task);
    if (image == nullptr) return false;
    objectName = image->driveName();
    errorText = image->errorText();
    return true;
}

DriveTaskPtr makeWizardSaveScanTask(int drive, const VirtualPathPtr& target, QWidget* parent)
{
    DriveTaskPtr result;
    result.adopt(new CSaveScanTask(drive, target, parent));
    return result;
}

void installWizardTaskMakers()
{
    // Each hook is tested by itself, so one set earlier does not keep the others from being
    // filled.
    if (CDrivesPage::imageTaskMaker() == nullptr) CDrivesPage::setImageTaskMaker(&makeWizardImageTask);
    if (CDrivesPage::imageOpener() == nullptr) CDrivesPage::setImageOpener(&openImageFiles);
    if (CDrivesPage::imageTaskTexts() == nullptr) CDrivesPage::setImageTaskTexts(&wizardImageTaskTexts);
    if (CUndeleteWizard::saveScanTaskMaker() == nullptr) CUndeleteWizard::setSaveScanTaskMaker(&makeWizardSaveScanTask);
}
