// Before any Qt header: the event set names a member "slots".
#include "engine/runtime/event.h"

#include "gui/tasks/drive_image_task.h"

CDriveImageTask::CDriveImageTask(int driveIndex, QWidget* parentWidget)
    : CDriveTask(parentWidget), m_cancelEvent(std::make_unique<CAEvent>()), m_driveIndex(driveIndex)
{
    m_cancelEvent->Create(true, false);
    setProgressSteps(300);
}

CDriveImageTask::~CDriveImageTask() = default;

void CDriveImageTask::cancel()
{
    CDriveTask::cancel();
    CRIoStatus::RequestCancel(&m_status);
    m_cancelEvent->Set();
}
