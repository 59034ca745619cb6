// gui_test's part of the leftover guard (testsupport/leftover_guard.h):
// after each test no drive task runs, and the program's process-wide
// threads are known as such.
#include <gtest/gtest.h>

#include "gui/tasks/tests/running_tasks.h"
#include "testsupport/leftover_guard.h"

namespace {

void EndLeftTasks()
{
    task_test::EndRunningDriveTasks([](const std::string& name) {
        ADD_FAILURE() << "the test left the drive task " << name << " running (the guard cancels it and waits for it)";
    });
}

// The log dispatch thread is a singleton's (gui/app/log_front_end.cpp),
// started by the first record and joined at exit.
[[maybe_unused]] const bool g_logThread = testsupport::AllowProcessThreads("CLogViewProxy");
[[maybe_unused]] const bool g_tasksChecked = testsupport::AddLeftoverCheck(&EndLeftTasks);

}  // namespace
