/*
 * Holds one process-wide flag, unlocked, behind a getter and a setter.
 */
#include "gui/wizard/wait_dialog_flag.h"

namespace {
bool g_waitDialogShown = false;
}

bool isWaitDialogShown() { return g_waitDialogShown; }

void setWaitDialogShown(bool shown) { g_waitDialogShown = shown; }
