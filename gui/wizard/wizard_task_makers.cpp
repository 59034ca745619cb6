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
    DriveTaskPtr result;
    if (params.kind == 1) {
        auto* task = new CCreateOvzImageTask(params.driveIndex, owner);
        result.adopt(task);
        task->setTarget(params.imagePath);
        task->setPassword(params.password);
        task->setIoTries(params.readAttempts);
        task->setScanWhileImaging(params.createScanInfo);
        task->setScanInfoTarget(params.scanInfoPath);
        task->setScanOptions(params.scanFlags);
        task->setCompressionLevel(params.compression);
        task->setVolumeSize(params.volumeSize());
        return result;
    }
    auto* task = new CCreateByteImageTask(params.driveIndex, params.imagePath, owner);
    result.adopt(task);
    task->setIoTries(params.readAttempts);
    task->setScanWhileImaging(params.createScanInfo);
    task->setScanInfoTarget(params.scanInfoPath);
    task->setScanOptions(params.scanFlags);
    return result;
}

bool wizardImageTaskTexts(CDriveTask* task, QString& objectName, QString& errorText)
{
    if (auto* ovz = dynamic_cast<CCreateOvzImageTask*>(task)) {
        objectName = ovz->driveName();
        errorText = ovz->errorText();
        return true;
    }
    if (auto* bytes = dynamic_cast<CCreateByteImageTask*>(task)) {
        objectName = bytes->driveName();
        errorText = bytes->errorText();
        return true;
    }
    return false;
}

DriveTaskPtr makeWizardSaveScanTask(int drive, const VirtualPathPtr& target, QWidget* parent)
{
    DriveTaskPtr result;
    result.adopt(new CSaveScanTask(drive, target, parent));
    return result;
}

void installWizardTaskMakers()
{
    if (CDrivesPage::imageTaskMaker() == nullptr) CDrivesPage::setImageTaskMaker(&makeWizardImageTask);
    if (CDrivesPage::imageOpener() == nullptr) CDrivesPage::setImageOpener(&openImageFiles);
    if (CDrivesPage::imageTaskTexts() == nullptr) CDrivesPage::setImageTaskTexts(&wizardImageTaskTexts);
    if (CUndeleteWizard::saveScanTaskMaker() == nullptr) CUndeleteWizard::setSaveScanTaskMaker(&makeWizardSaveScanTask);
}
