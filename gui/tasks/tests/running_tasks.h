// The drive tasks a test left running: each task the launcher still holds
// whose thread runs (its current one, and the retired ones) is waited for
// without a bound, while the user-interface thread goes on handling events
// (a task body may wait for it); what the tasks' ends posted to the
// launcher is handled before the functions return.
#pragma once

#include <string>

#include "gui/tasks/drive_task_launcher.h"

namespace task_test {

// A task's name in a message: "<class> \"<title>\"".
inline std::string DriveTaskName(const DriveTaskPtr& task)
{
    return std::string(task->metaObject()->className()) + " \"" + task->title().toStdString() + "\"";
}

// Waits for each running task after `prepare(task)`; answers how many.
template <class Prepare>
int AwaitRunningDriveTasks(Prepare prepare)
{
    return CDriveTaskLauncher::instance().awaitRunningTasks(prepare);
}

// Lets the running tasks end as they would.
inline void WaitForDriveTasks()
{
    AwaitRunningDriveTasks([](const DriveTaskPtr&) {});
}

// Cancels the running tasks and waits for them, `named(name)` told of each
// first.
template <class Named>
int EndRunningDriveTasks(Named named)
{
    return AwaitRunningDriveTasks([&](const DriveTaskPtr& task) {
        named(DriveTaskName(task));
        task->cancel();
    });
}

}  // namespace task_test
