#include "gui/app/wait_dialog_flag.h"

#include <atomic>

namespace {
// Written by the task threads that post the dialog's requests.
std::atomic<bool> g_waitDialogShown{false};
}

bool isWaitDialogShown() { return g_waitDialogShown; }

void setWaitDialogShown(bool shown) { g_waitDialogShown = shown; }
