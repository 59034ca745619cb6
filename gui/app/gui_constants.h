// Process-wide constants and small static objects of the user interface,
// made before main and destroyed at exit: the colours of the file map and
// the scan map, the names of disk positions, the special-folder prefixes of
// file-name lists, and a few static containers other windows own.
#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include "engine/runtime/critical_section.h"
#include "gui/app/int_types.h"

namespace gui_constants {

// File map (per-sector view of one file).
QColor fileMapBlockColour();
QColor fileMapFlaggedBlockColour();
QColor& fileMapBackground();  // replaceable at run time
QColor fileMapSectorColour(int state);

// Scan map and its legend.
QColor scanTitleColour();
QColor scanVacantColour();
QColor scanUnrecognizedColour();
QColor& scanBackground();  // replaceable at run time
// By scan-group id: two ASCII letters in the high 16 bits, an index below.
QColor scanGroupColour(u32 groupId);
constexpr u32 scanGroupId(char first, char second, u32 index)
{
    return (static_cast<u32>(static_cast<unsigned char>(first)) << 24) |
           (static_cast<u32>(static_cast<unsigned char>(second)) << 16) | (index & 0xFFFF);
}

// The empty layout value of a map: its first two numbers -1.
struct MapLayout {
    int first = -1;
    int second = -1;
    int columns = 0;
    int rows = 0;
};
constexpr MapLayout kEmptyMapLayout{};

// Disk position names for "%1 (%2 %3)", translated (context "ogui") at each
// use; an index outside the table gives an empty text.
constexpr int kChannelNameCount = 10;
constexpr int kDeviceNameCount = 2;
QString channelName(int index);
QString deviceName(int index);

// Special roots of file-name lists: "///" or "\\\", then m, e or v, then a
// separator.
constexpr const char* kSpecialPrefixSlashes = "///";
constexpr const char* kSpecialPrefixBackslashes = "\\\\\\";
constexpr char kSpecialRootLetters[3] = {'m', 'e', 'v'};
// The root (-4, -5, -6) a listed path belongs to, 0 for none.
int specialRootOfListedPath(const QString& path);

// Static objects of other windows.
QColor& aboutLabelTextColour();  // white
struct RememberedLogon {
    QString account;
    QString password;
};
RememberedLogon& rememberedLogon();
QList<QPair<u32, QString>>& logCategories();
struct RunningPreviews {
    CriticalSection lock;
    QList<QObject*> previews;
};
RunningPreviews& runningPreviews();

}  // namespace gui_constants
