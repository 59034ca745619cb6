#include "gui/app/visual_style.h"

#include "gui/app/help_viewer_host.h"

// Visual styles come from a theme library this platform does not have; its
// two entry points are missing, so the answer is always false.
bool isVisualStyleActive() { return false; }

unsigned fileTypeFeatureFlag(int textKind)
{
    switch (textKind) {
    case 0:
        return 0x1000;
    case 1:
        return 0x2000;
    case 2:
        return 0x10;
    default:
        return 0;
    }
}

void showHelpFile(HWND owner, const QString& helpFile, int command, int data)
{
    showHelp(owner, helpFile, command, data);
}
