// Whether the task wait dialog is up: set when it is asked to show, cleared
// when it is asked to hide. Views that show a task's times themselves (the
// main window's status bar) leave them out while the dialog shows them.
// Set from any thread (the requests are posted by task threads).
#pragma once

bool isWaitDialogShown();
void setWaitDialogShown(bool shown);
