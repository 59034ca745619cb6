#include "gui/app/gui_constants.h"

#include <QCoreApplication>

namespace gui_constants {

namespace {

struct SectorColour {
    int state;
    QRgb colour;
};
constexpr SectorColour kSectorColours[] = {
    {0, 0xFF808000}, {1, 0xFFE2E2E2}, {4, 0xFF00FF00}, {5, 0xFF00FF00}, {8, 0xFFFF0080}, {17, 0xFF800000},
};
constexpr QRgb kOtherSectorColour = 0xFFFF0000;

struct GroupColour {
    u32 groupId;
    QRgb colour;
};
constexpr GroupColour kGroupColours[] = {
    {scanGroupId('E', 'X', 4), 0xFF00FFFF},  {scanGroupId('F', 'A', 1), 0xFF0000FF},
    {scanGroupId('F', 'A', 3), 0xFF008080},  {scanGroupId('F', 'A', 6), 0xFFFFFF00},
    {scanGroupId('H', 'F', 1), 0xFF808000},  {scanGroupId('H', 'F', 3), 0xFFFF0080},
    {scanGroupId('N', 'T', 3), 0xFF00FF00},  {scanGroupId('N', 'T', 9), 0xFFFF0000},
    {scanGroupId('N', 'T', 10), 0xFF008000}, {scanGroupId('U', 'F', 5), 0xFF800000},
    {scanGroupId('U', 'F', 6), 0xFF0080FF},
};
constexpr QRgb kOtherGroupColour = 0xFF8080C4;

const char* const kChannelNames[kChannelNameCount] = {
    QT_TRANSLATE_NOOP("ogui", "Primary"), QT_TRANSLATE_NOOP("ogui", "Secondary"),
    QT_TRANSLATE_NOOP("ogui", "3rd"),     QT_TRANSLATE_NOOP("ogui", "4th"),
    QT_TRANSLATE_NOOP("ogui", "5th"),     QT_TRANSLATE_NOOP("ogui", "6th"),
    QT_TRANSLATE_NOOP("ogui", "7th"),     QT_TRANSLATE_NOOP("ogui", "8th"),
    QT_TRANSLATE_NOOP("ogui", "9th"),     "",
};
const char* const kDeviceNames[kDeviceNameCount] = {QT_TRANSLATE_NOOP("ogui", "Master"),
                                                    QT_TRANSLATE_NOOP("ogui", "Slave")};

// The static objects, made before main.
QColor g_fileMapBackground(255, 255, 255);
QColor g_scanBackground(255, 255, 255);
QColor g_aboutLabelTextColour(Qt::white);
RememberedLogon g_rememberedLogon;
QList<QPair<u32, QString>> g_logCategories;
RunningPreviews g_runningPreviews;

QString Translated(const char* text) { return text[0] == '\0' ? QString() : QCoreApplication::translate("ogui", text); }

}  // namespace

QColor fileMapBlockColour() { return QColor(195, 195, 195); }
QColor fileMapFlaggedBlockColour() { return QColor(113, 170, 174); }
QColor& fileMapBackground() { return g_fileMapBackground; }

QColor fileMapSectorColour(int state)
{
    for (const SectorColour& entry : kSectorColours)
        if (entry.state == state) return QColor::fromRgb(entry.colour);
    return QColor::fromRgb(kOtherSectorColour);
}

QColor scanTitleColour() { return QColor(171, 195, 234); }
QColor scanVacantColour() { return QColor(195, 195, 195); }
QColor scanUnrecognizedColour() { return QColor(113, 170, 174); }
QColor& scanBackground() { return g_scanBackground; }

QColor scanGroupColour(u32 groupId)
{
    for (const GroupColour& entry : kGroupColours)
        if (entry.groupId == groupId) return QColor::fromRgb(entry.colour);
    return QColor::fromRgb(kOtherGroupColour);
}

QString channelName(int index)
{
    return index >= 0 && index < kChannelNameCount ? Translated(kChannelNames[index]) : QString();
}

QString deviceName(int index)
{
    return index >= 0 && index < kDeviceNameCount ? Translated(kDeviceNames[index]) : QString();
}

int specialRootOfListedPath(const QString& path)
{
    if (path.size() <= 4) return 0;
    if (!path.startsWith(QLatin1String(kSpecialPrefixSlashes)) &&
        !path.startsWith(QLatin1String(kSpecialPrefixBackslashes)))
        return 0;
    if (path[4] != QLatin1Char('/') && path[4] != QLatin1Char('\\')) return 0;
    for (int i = 0; i < 3; ++i)
        if (path[3] == QLatin1Char(kSpecialRootLetters[i])) return -4 - i;
    return 0;
}

QColor& aboutLabelTextColour() { return g_aboutLabelTextColour; }
RememberedLogon& rememberedLogon() { return g_rememberedLogon; }
QList<QPair<u32, QString>>& logCategories() { return g_logCategories; }
RunningPreviews& runningPreviews() { return g_runningPreviews; }

}  // namespace gui_constants
