// How a view follows a drive task it starts: its slots for the task's start
// and for each of its three ends are connected to the task, then the task
// is handed to the launcher.
#pragma once

#include <type_traits>

#include "gui/tasks/drive_task.h"
#include "gui/tasks/drive_task_launcher.h"

// The receiver's slots for a task's start and ends; a null one is not
// followed.
template <class Receiver>
struct STaskSlots {
    void (Receiver::*started)() = nullptr;
    void (Receiver::*done)() = nullptr;
    void (Receiver::*canceled)() = nullptr;
    void (Receiver::*failed)() = nullptr;
};

// The same slot for each of the three ends.
template <class Receiver>
STaskSlots<Receiver> taskEndsIn(void (Receiver::*started)(), void (Receiver::*ended)())
{
    return STaskSlots<Receiver>{started, ended, ended, ended};
}

// Connects the slots to the task's signals (taskStarted, taskDone,
// taskCanceled, taskFailed), in that order. Nothing for a null task.
template <class Receiver>
void connectTaskSlots(CDriveTask* task, Receiver* receiver, const std::type_identity_t<STaskSlots<Receiver>>& ends)
{
    if (task == nullptr) return;
    if (ends.started != nullptr) QObject::connect(task, &CDriveTask::taskStarted, receiver, ends.started);
    if (ends.done != nullptr) QObject::connect(task, &CDriveTask::taskDone, receiver, ends.done);
    if (ends.canceled != nullptr) QObject::connect(task, &CDriveTask::taskCanceled, receiver, ends.canceled);
    if (ends.failed != nullptr) QObject::connect(task, &CDriveTask::taskFailed, receiver, ends.failed);
}

// Connects the slots and launches the task; false when the launcher
// refuses it (a null task, or one already running).
template <class Receiver>
bool launchTaskFor(const DriveTaskPtr& task, Receiver* receiver, const std::type_identity_t<STaskSlots<Receiver>>& ends,
                   CDriveTaskLauncher::eTaskStarter starter = CDriveTaskLauncher::eStarterMainWindow)
{
    connectTaskSlots(task.get(), receiver, ends);
    return CDriveTaskLauncher::instance().launch(task, starter);
}
