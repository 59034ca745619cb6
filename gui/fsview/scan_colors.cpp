#include "gui/fsview/scan_colors.h"

namespace {

struct GroupColor {
    uint32_t group;
    int r, g, b;
};

// The scan groups with colours of their own.
const GroupColor kGroupColors[] = {
    {0x4E540003, 0, 255, 0},    // 'NT' 3: NTFS boot sectors
    {0x4E540009, 255, 0, 0},    // 'NT' 9: MFT file records
    {0x4E54000A, 0, 128, 0},    // 'NT' 10: index blocks
    {0x46410001, 0, 0, 255},    // 'FA' 1: FAT tables
    {0x46410003, 0, 128, 128},  // 'FA' 3: FAT boot sectors
    {0x46410006, 255, 255, 0},  // 'FA' 6: FAT directories
    {0x45580004, 0, 255, 255},  // 'EX' 4
    {0x55460005, 128, 0, 0},    // 'UF' 5
    {0x55460006, 0, 128, 255},  // 'UF' 6
    {0x48460001, 128, 128, 0},  // 'HF' 1
    {0x48460003, 255, 0, 128},  // 'HF' 3
};

QColor& progressBackground()
{
    static QColor color(255, 255, 255);
    return color;
}

}  // namespace

QColor scanGroupColor(uint32_t groupId)
{
    for (const GroupColor& entry : kGroupColors)
        if (entry.group == groupId) return QColor(entry.r, entry.g, entry.b);
    return defaultGroupColor();
}

QColor scanViewColor() { return QColor(171, 195, 234); }

QColor unusedColor() { return QColor(195, 195, 195); }

QColor unrecognizedColor() { return QColor(113, 170, 174); }

QColor defaultGroupColor() { return QColor(128, 128, 196); }

QColor progressBackgroundColor() { return progressBackground(); }

void setProgressBackgroundColor(const QColor& color)
{
    QColor opaque = color;
    opaque.setAlpha(255);
    progressBackground() = opaque;
}
