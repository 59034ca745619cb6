// The drive tasks behind the wizard's image and save commands: the Select
// Disk page's image maker, image opener and outcome texts, and the wizard's
// save-scan maker. The wizard installs them when it is built; a maker that
// is installed already (a test's) stays.
#pragma once

#include "gui/tasks/drive_task.h"
#include "gui/vfs/virtual_path.h"

struct CreateImageParams;
class QWidget;

// A compressed-image task for kind 1, else a byte-to-byte image task, given
// the parameters the create-image dialog accepted.
DriveTaskPtr makeWizardImageTask(const CreateImageParams& params, QWidget* owner);
// The object name and error text of an image task.
bool wizardImageTaskTexts(CDriveTask* task, QString& objectName, QString& errorText);
DriveTaskPtr makeWizardSaveScanTask(int drive, const VirtualPathPtr& target, QWidget* parent);

void installWizardTaskMakers();
