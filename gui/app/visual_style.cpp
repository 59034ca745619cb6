#include "gui/app/visual_style.h"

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
