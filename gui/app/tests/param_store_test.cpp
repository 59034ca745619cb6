/*
 * Holds the parameter store to a hand-written table of ids, keys, types, ranges, defaults and
 * groups, then tests typed access, text forms, the settings file and what load passes on to the
 * engine. The store is a single object for the process, and so are the settings file, the trace
 * flags and the file type recogniser, so the fixture puts them back around each test. Ids appear
 * as plain numbers, to be looked up in the table. Id 20 is free there, and tests borrow it for
 * parameter kinds the table lacks.
 */
#include "gui/app/param_store.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>

#include <cfloat>
#include <climits>
#include <map>
#include <vector>

#include "engine/objects/engine_config.h"
#include "engine/runtime/io_status.h"
#include "engine/runtime/trace_flags.h"
#include "gui/app/shell_folders.h"
#include "gui/settings/tests/fake_file_types.h"
#include "gui/vfs/program_settings.h"

namespace {

using EnumValueId = COvzParam::EnumValueId;
// Lets a test name a choice by its number, including numbers that the parameter at hand does not
// allow.
EnumValueId E(int value) { return static_cast<EnumValueId>(value); }

// The expected default of a row.
struct Def {
    // Tells which field holds the expected default: value for Number and for Yes (as 0 or 1),
    // literal for Text. Folder stands for the settings folder path, known only at run time,
    // Computed for sets filled from the recogniser, and None for groups.
    enum Kind { None, Number, Yes, Text, Folder, Computed } kind = None;
    qint64 value = 0;
    const char* literal = nullptr;
    static Def number(qint64 n) { return {Number, n, nullptr}; }
    static Def yes(bool b) { return {Yes, b ? 1 : 0, nullptr}; }
    static Def text(const char* t) { return {Text, 0, t}; }
    static Def folder() { return {Folder, 0, nullptr}; }
    static Def computed() { return {Computed, 0, nullptr}; }
};

// One expected parameter. The range is compared for integer ranges, allowed for choices and
// pathFlag for strings; in rows of other types these columns stay 0 or empty and are not looked
// at.
struct Row {
    int id;
    const char* key;  // null: no key
    int type;
    int minimum;
    int maximum;
    // The order counts: 61 lists 8 before 7 and must report them that way.
    std::vector<int> allowed;
    Def def;
    int group;  // 0: none
    int pathFlag;
};

// Every parameter: id, key, type, range, allowed choices in order, default,
// group, path flag.
const Row kRows[] = {
    {1, "Paths", 8, 0, 0, {}, Def(), 0, 0},
    {2, "Default Path", 4, 0, 0, {}, Def::folder(), 1, 1},
    {3, "SnapShoot Path", 4, 0, 0, {}, Def::folder(), 1, 1},
    {4, "Log Path", 4, 0, 0, {}, Def::folder(), 1, 1},
    {5, "Forensic Log Path", 4, 0, 0, {}, Def::folder(), 1, 1},
    {6, "Scan Path", 4, 0, 0, {}, Def::folder(), 1, 1},
    {7, "SysInfo Path", 4, 0, 0, {}, Def::folder(), 1, 1},
    {8, "BadSectors Path", 4, 0, 0, {}, Def::folder(), 1, 1},
    {9, "RAIDLayouts Path", 4, 0, 0, {}, Def::folder(), 1, 1},
    {10, "Image Path", 4, 0, 0, {}, Def::folder(), 1, 1},
    {11, "Recovery Path", 4, 0, 0, {}, Def::folder(), 1, 1},
    {12, "FileTypes Path", 4, 0, 0, {}, Def::folder(), 1, 1},
    {13, "Files List Path", 4, 0, 0, {}, Def::folder(), 1, 1},
    {14, "HexViewFilesPath", 4, 0, 0, {}, Def::folder(), 0, 1},
    {15, "HexViewTemplatesPath", 4, 0, 0, {}, Def::folder(), 0, 1},
    {16, "Show dialog open HexView", 1, 0, 16, {}, Def::number(0), 0, 0},
    {17, "RemoveScanInfoShowAgain", 1, 0, 16, {}, Def::number(0), 0, 0},
    {18, "UpdateScanInfoShowAgain", 1, 0, 16, {}, Def::number(0), 0, 0},
    {19, "SaveScanInfoShowAgain", 1, 0, 16, {}, Def::number(0), 0, 0},
    {21, "KnownFileTypesDialogX", 1, 0, 32000, {}, Def::number(0), 0, 0},
    {22, "KnownFileTypesDialogY", 1, 0, 32000, {}, Def::number(0), 0, 0},
    {23, "KnownFileTypesDialogCX", 1, 0, 32000, {}, Def::number(0), 0, 0},
    {24, "KnownFileTypesDialogCY", 1, 0, 32000, {}, Def::number(0), 0, 0},
    {25, "LogViewDialogPositionX", 1, 0, 32000, {}, Def::number(0), 0, 0},
    {26, "ViewDialogPositionY", 1, 0, 32000, {}, Def::number(0), 0, 0},
    {27, "LogViewDialogWidth", 1, 0, 32000, {}, Def::number(0), 0, 0},
    {28, "LogViewDialogHeight", 1, 0, 32000, {}, Def::number(0), 0, 0},
    {29, "Splitters size", 8, 0, 0, {}, Def(), 0, 0},
    {30, "Tab View Splitter size", 1, 0, 2000, {}, Def::number(0), 29, 0},
    {31, "Info View Splitter size", 1, 0, 2000, {}, Def::number(0), 29, 0},
    {32, "Device View Splitter size", 1, 0, 2000, {}, Def::number(0), 29, 0},
    {33, "Property View Splitter size", 1, 0, 2000, {}, Def::number(0), 29, 0},
    {34, "File Tree Splitter size", 1, 0, 2000, {}, Def::number(0), 29, 0},
    {35, "File List Splitter size", 1, 0, 2000, {}, Def::number(0), 29, 0},
    {36, "Logging", 8, 0, 0, {}, Def(), 0, 0},
    {37, "LogFileName", 4, 0, 0, {}, Def::text("Noname.log"), 36, 1},
    {38, "ForensicLogFileName", 4, 0, 0, {}, Def::text("Noname.log"), 36, 1},
    {39, "DefaultFileName", 4, 0, 0, {}, Def::text("Noname"), 0, 1},
    {40, "LogEvents", 3, 0, 0, {}, Def::yes(false), 36, 0},
    {41, "AppendLogFile", 3, 0, 0, {}, Def::yes(false), 36, 0},
    {42, "MaxMessageNum", 1, 1, 10000, {}, Def::number(1000), 36, 0},
    {43, "Type", 8, 0, 0, {}, Def(), 0, 0},
    {44, "Severity", 8, 0, 0, {}, Def(), 0, 0},
    {45, "File", 3, 0, 0, {}, Def::yes(true), 43, 0},
    {46, "File System", 3, 0, 0, {}, Def::yes(true), 43, 0},
    {47, "Partition", 3, 0, 0, {}, Def::yes(true), 43, 0},
    {48, "Recover", 3, 0, 0, {}, Def::yes(true), 43, 0},
    {49, "Disk", 3, 0, 0, {}, Def::yes(true), 43, 0},
    {50, "Network", 3, 0, 0, {}, Def::yes(true), 43, 0},
    {51, "Error", 3, 0, 0, {}, Def::yes(true), 44, 0},
    {52, "Warning", 3, 0, 0, {}, Def::yes(true), 44, 0},
    {53, "Information", 3, 0, 0, {}, Def::yes(true), 44, 0},
    {54, "Success", 3, 0, 0, {}, Def::yes(true), 44, 0},
    {55, "DiskImage", 8, 0, 0, {}, Def(), 0, 0},
    {56, "BinImageFileName", 4, 0, 0, {}, Def::text("driveimage.dsk"), 55, 1},
    {57, "BadSectorsFileName", 4, 0, 0, {}, Def::text("Noname.txt"), 0, 1},
    {58, "ArcImageFileName", 4, 0, 0, {}, Def::text("driveimage.ksm"), 55, 1},
    {59, "ImageCompressionType", 5, 0, 0, {9, 10}, Def::number(9), 55, 0},
    {60, "ImageCompressionRatio", 1, 0, 9, {}, Def::number(5), 55, 0},
    {61, "ImageSplitType", 5, 0, 0, {8, 7}, Def::number(7), 55, 0},
    {62, "ImageSplitSize", 5, 0, 0, {11, 12, 13, 14, 15, 16, 17}, Def::number(11), 55, 0},
    {63, "Recovery", 8, 0, 0, {}, Def(), 0, 0},
    {64, "RecoveryCondense", 3, 0, 0, {}, Def::yes(true), 63, 0},
    {65, "RecoveryRestoreFolder", 3, 0, 0, {}, Def::yes(true), 63, 0},
    {66, "RecoveryRestoreFromRoot", 3, 0, 0, {}, Def::yes(false), 63, 0},
    {67, "RecoveryRecoverMetafiles", 3, 0, 0, {}, Def::yes(false), 63, 0},
    {68, "RecoveryIgnoreFileMask", 3, 0, 0, {}, Def::yes(true), 63, 0},
    {69, "RecoveryRecoverDataStreams", 3, 0, 0, {}, Def::yes(true), 63, 0},
    {70, "RecoveryRecoverSecurity", 3, 0, 0, {}, Def::yes(false), 63, 0},
    {71, "RecoveryRecoverAttributes", 3, 0, 0, {}, Def::yes(true), 63, 0},
    {72, "RecoveryRemoveHidenAttributes", 3, 0, 0, {}, Def::yes(false), 63, 0},
    {73, "RecoveryExstraFoundFiles", 3, 0, 0, {}, Def::yes(true), 63, 0},
    {74, nullptr, 8, 0, 0, {}, Def(), 0, 0},
    {75, "ViewToolbar", 3, 0, 0, {}, Def::yes(true), 74, 0},
    {76, "ViewShowToolButtonText", 3, 0, 0, {}, Def::yes(true), 74, 0},
    {77, "ViewStatusBar", 3, 0, 0, {}, Def::yes(true), 74, 0},
    {78, "ViewDeviceView", 3, 0, 0, {}, Def::yes(true), 74, 0},
    {79, "ViewPropertiesView", 3, 0, 0, {}, Def::yes(true), 74, 0},
    {80, "ViewFolderView", 3, 0, 0, {}, Def::yes(true), 74, 0},
    {81, "ViewContentsView", 3, 0, 0, {}, Def::yes(true), 74, 0},
    {82, "ViewEventLog", 3, 0, 0, {}, Def::yes(true), 74, 0},
    {83, "ViewFindResult", 3, 0, 0, {}, Def::yes(false), 74, 0},
    {84, "File List Path Column", 3, 0, 0, {}, Def::yes(true), 74, 0},
    {85, "File List Size Column", 3, 0, 0, {}, Def::yes(true), 74, 0},
    {86, "File List Created Column", 3, 0, 0, {}, Def::yes(true), 74, 0},
    {87, "File List Modified Column", 3, 0, 0, {}, Def::yes(true), 74, 0},
    {88, "File List Accessed Column", 3, 0, 0, {}, Def::yes(true), 74, 0},
    {89, "File List FileID Column", 3, 0, 0, {}, Def::yes(false), 74, 0},
    {90, "File List ParentID Column", 3, 0, 0, {}, Def::yes(false), 74, 0},
    {91, "Physical Drive Index", 3, 0, 0, {}, Def::yes(false), 74, 0},
    {92, "Object Index", 3, 0, 0, {}, Def::yes(false), 74, 0},
    {93, "File List View", 8, 0, 0, {}, Def(), 0, 0},
    {94, "File List Name Column Size", 1, 0, 2000, {}, Def::number(-1), 93, 0},
    {95, "File List Path Column Size", 1, 0, 2000, {}, Def::number(75), 93, 0},
    {96, "File List Size Column Size", 1, 0, 2000, {}, Def::number(75), 93, 0},
    {97, "File List Created Column Size", 1, 0, 2000, {}, Def::number(75), 93, 0},
    {98, "File List Modified Column Size", 1, 0, 2000, {}, Def::number(75), 93, 0},
    {99, "File List Accessed Column Size", 1, 0, 2000, {}, Def::number(75), 93, 0},
    {100, "File List FileID Column Size", 1, 0, 2000, {}, Def::number(75), 93, 0},
    {101, "File List ParentID Column Size", 1, 0, 2000, {}, Def::number(75), 93, 0},
    {102, nullptr, 8, 0, 0, {}, Def(), 0, 0},
    {103, "HexViewANSI", 3, 0, 0, {}, Def::yes(true), 102, 0},
    {104, "HexViewOEM", 3, 0, 0, {}, Def::yes(false), 102, 0},
    {105, "HexViewUNICODE", 3, 0, 0, {}, Def::yes(true), 102, 0},
    {106, "HexViewUNICODEPLUS", 3, 0, 0, {}, Def::yes(false), 102, 0},
    {107, "HexViewToolBar", 3, 0, 0, {}, Def::yes(true), 102, 0},
    {108, "HexViewToolBarText", 3, 0, 0, {}, Def::yes(true), 102, 0},
    {109, "HexViewStatusBar", 3, 0, 0, {}, Def::yes(true), 102, 0},
    {110, "HexViewFindResult", 3, 0, 0, {}, Def::yes(false), 102, 0},
    {111, "HexViewMode", 5, 0, 0, {31, 32, 33, 34}, Def::number(31), 102, 0},
    {112, "HexViewGoToMode", 5, 0, 0, {42, 43}, Def::number(42), 102, 0},
    {113, "HexViewWindowWidth", 1, 200, 32000, {}, Def::number(960), 102, 0},
    {114, "HexViewWindowHeight", 1, 300, 18823, {}, Def::number(540), 102, 0},
    {115, "HexViewWindowPositionX", 1, 0, 32000, {}, Def::number(50), 102, 0},
    {116, "HexViewWindowPositionY", 1, 0, 32000, {}, Def::number(50), 102, 0},
    {117, "HexViewWindowMaximized", 3, 0, 0, {}, Def::yes(false), 102, 0},
    {118, "HexViewBottomBoxHeight", 1, 0, 2000, {}, Def::number(0), 102, 0},
    {119, "HexViewDecoratedWidgetHeight", 1, 0, 2000, {}, Def::number(0), 102, 0},
    {120, "HexViewDecoratedWidgetWidht", 1, 0, 2000, {}, Def::number(0), 102, 0},
    {121, "HexViewFindDataType", 5, 0, 0, {35, 36, 37, 38}, Def::number(35), 102, 0},
    {122, "HexViewFindData", 4, 0, 0, {}, Def::text(""), 102, 0},
    {123, "HexViewFindCase", 3, 0, 0, {}, Def::yes(false), 102, 0},
    {124, "HexViewFindArea", 5, 0, 0, {39, 40, 41}, Def::number(39), 102, 0},
    {125, "HexViewFindFrom", 0, 0, 0, {}, Def::number(0), 102, 0},
    {126, "HexViewFindTo", 0, 0, 0, {}, Def::number(0), 102, 0},
    {127, "HexViewFindExhausted", 3, 0, 0, {}, Def::yes(true), 102, 0},
    {128, "HexViewFindReverse", 3, 0, 0, {}, Def::yes(false), 102, 0},
    {129, "HexViewFindAtOffset", 0, 0, 0, {}, Def::number(0), 102, 0},
    {130, "FindFiles", 8, 0, 0, {}, Def(), 0, 0},
    {131, "FindPatternType", 5, 0, 0, {18, 19, 20, 21}, Def::number(18), 130, 0},
    {132, "FindExtensionsCache", 4, 0, 0, {}, Def::text(""), 130, 0},
    {133, "FindMasksCache", 4, 0, 0, {}, Def::text(""), 130, 0},
    {134, "FindRegexpCache", 4, 0, 0, {}, Def::text(""), 130, 0},
    {135, "FindFilesCase", 3, 0, 0, {}, Def::yes(false), 130, 0},
    {136, "FindFilesDeleted", 3, 0, 0, {}, Def::yes(true), 130, 0},
    {137, "FindFilesExisting", 3, 0, 0, {}, Def::yes(true), 130, 0},
    {138, "FindFilesAll", 3, 0, 0, {}, Def::yes(true), 130, 0},
    {139, "FindFilesOnly", 3, 0, 0, {}, Def::yes(true), 130, 0},
    {140, "FindFoldersOnly", 3, 0, 0, {}, Def::yes(true), 130, 0},
    {141, "FindDirection", 5, 0, 0, {22, 23}, Def::number(23), 130, 0},
    {142, "FindAdvanced", 8, 0, 0, {}, Def(), 0, 0},
    {143, "FindAdvancedEnable", 3, 0, 0, {}, Def::yes(false), 142, 0},
    {144, "FindSizeFrom", 3, 0, 0, {}, Def::yes(false), 142, 0},
    {145, "FindSizeFromValue", 0, 0, 0, {}, Def::number(0), 142, 0},
    {146, "FindSizeUpTo", 3, 0, 0, {}, Def::yes(false), 142, 0},
    {147, "FindSizeUpToValue", 0, 0, 0, {}, Def::number(10485760), 142, 0},
    {148, "FindSizeFileId", 3, 0, 0, {}, Def::yes(false), 142, 0},
    {149, "FindSizeFileIdValue", 4, 0, 0, {}, Def::text(""), 142, 0},
    {150, "FindDateMatchType", 5, 0, 0, {24, 25, 26, 27}, Def::number(24), 142, 0},
    {151, "FindDateIntervalType", 5, 0, 0, {28, 29, 30}, Def::number(28), 142, 0},
    {152, "FindDateDaysValue", 4, 0, 0, {}, Def::text("1"), 142, 0},
    {153, "FindDateMonthsValue", 4, 0, 0, {}, Def::text("1"), 142, 0},
    {154, "FindDateIntervalBegin", 4, 0, 0, {}, Def::text(""), 142, 0},
    {155, "FindDateIntervalEnd", 4, 0, 0, {}, Def::text(""), 142, 0},
    {156, "RaidParameters", 8, 0, 0, {}, Def(), 0, 0},
    {157, "RaidLayoutFile2", 4, 0, 0, {}, Def::text(""), 156, 1},
    {158, "Network", 8, 0, 0, {}, Def(), 0, 0},
    {159, "ServerIPStringList", 4, 0, 0, {}, Def::text(""), 158, 0},
    {160, "ServerShareNameStringList", 4, 0, 0, {}, Def::text(""), 158, 0},
    {161, "ServerNameStringList", 4, 0, 0, {}, Def::text(""), 158, 0},
    {162, "LastServerPort", 4, 0, 0, {}, Def::text("8493"), 158, 0},
    {163, "IncomingPort", 4, 0, 0, {}, Def::text("8080"), 158, 0},
    {164, "IncomingIPAddress", 4, 0, 0, {}, Def::text(""), 158, 0},
    {165, "IncomingIPAddressMask", 4, 0, 0, {}, Def::text(""), 158, 0},
    {166, "ConnectionType", 1, 0, 1, {}, Def::number(0), 158, 0},
    {167, "IncomingAddressType", 1, 0, 1, {}, Def::number(0), 158, 0},
    {168, "MainWindow", 8, 0, 0, {}, Def(), 0, 0},
    {169, "MainWindowWidth", 1, 200, 32000, {}, Def::number(960), 168, 0},
    {170, "MainWindowHeight", 1, 300, 18823, {}, Def::number(540), 168, 0},
    {171, "MainWindowPositionX", 1, 0, 32000, {}, Def::number(50), 168, 0},
    {172, "OvzMainWindowPositionY", 1, 0, 32000, {}, Def::number(50), 168, 0},
    {173, "OvzMainWindowMaximized", 3, 0, 0, {}, Def::yes(false), 168, 0},
    {174, "WipeMethod", 1, 0, 5, {}, Def::number(0), 0, 0},
    {175, "BadSectorsPattern", 4, 0, 0, {}, Def::text("E5 "), 0, 0},
    {176, "BadSectorsReadAttempts", 1, -1, 9999999, {}, Def::number(1), 0, 0},
    {177, "FileTypesChecked", 7, 0, 0, {}, Def::computed(), 0, 0},
    {178, "FileTypes", 7, 0, 0, {}, Def::computed(), 0, 0},
    {179, "UserFileTypesFile", 4, 0, 0, {}, Def::text(""), 0, 1},
    {180, "DebugMode", 3, 0, 0, {}, Def::yes(false), 0, 0},
    {181, "EnableWrite", 3, 0, 0, {}, Def::yes(false), 0, 0},
    {182, "EnableForensicMode", 3, 0, 0, {}, Def::yes(false), 0, 0},
    {183, nullptr, 8, 0, 0, {}, Def(), 0, 0},
    {184, "MUCEnabled", 3, 0, 0, {}, Def::yes(false), 183, 0},
    {185, "MUCMemAmount", 0, 0, 0, {}, Def::number(0), 183, 0},
    {186, "MUCMemType", 5, 0, 0, {44, 45, 46}, Def::number(44), 183, 0},
    {187, "DisableFSSorting", 3, 0, 0, {}, Def::yes(false), 0, 0},
    {188, "TramplinUsageVerified", 3, 0, 0, {}, Def::yes(false), 0, 0},
};

// The groups and their members in member order.
const std::map<int, std::vector<int>> kGroups = {
    {1, {3, 4, 13, 5, 6, 7, 8, 9, 12, 10, 11, 2}},
    {29, {30, 31, 32, 33, 34, 35}},
    {36, {37, 38, 40, 41, 42}},
    {43, {45, 46, 47, 48, 49, 50}},
    {44, {51, 52, 53, 54}},
    {55, {56, 58, 59, 60, 61, 62}},
    {63, {64, 65, 66, 67, 68, 69, 70, 71, 72, 73}},
    {74, {75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92}},
    {93, {94, 95, 96, 97, 98, 99, 100, 101}},
    {102, {103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116,
           117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129}},
    {130, {131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141}},
    {142, {143, 144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155}},
    {156, {157}},
    {158, {159, 160, 161, 162, 163, 164, 165, 166, 167}},
    {168, {169, 170, 171, 172, 173}},
    {183, {184, 185, 186}},
};

// The order of the steps matters here, because resetting the store reads the recogniser and later
// loads read the settings file.
class ParamStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake types must be in place before the reset below, since the store takes the
        // defaults of 177 and 178 from the recogniser when it is declared anew.
        fake_types::install();
        clearSettingsFile();
        SetTraceFlags(0);
        store().resetForTest();
    }
    void TearDown() override
    {
        clearSettingsFile();
        SetTraceFlags(0);
        // Uninstalled before the last reset, so that the store does not carry defaults taken from
        // the fake types into tests of other fixtures.
        fake_types::uninstall();
        store().resetForTest();
    }
    static CParamStore& store() { return CParamStore::instance(); }
    static void clearSettingsFile()
    {
        QSettings& shared = settings::ProgramSettings::shared()->store();
        shared.clear();
        // Writes the cleared state out before the file is removed. A change still pending in the
        // shared QSettings would otherwise bring the file back later.
        shared.sync();
        QFile::remove(settingsFilePath());
    }
    // Writes keys straight into the settings file, as an earlier run would.
    static void writeSettings(const std::map<QString, QVariant>& values)
    {
        QSettings file(settingsFilePath(), QSettings::IniFormat);
        for (const auto& [key, value] : values) file.setValue(key, value);
        // Forces the values to disk now, so that the load that follows in the test finds them.
        file.sync();
    }
};

// ---- The table --------------------------------------------------------------

TEST_F(ParamStoreTest, EveryDeclaredParameterMatchesTheTable)
{
    const CParamStore& s = store();
    std::map<int, const Row*> byId;
    for (const Row& row : kRows) byId[row.id] = &row;
    // Ids 1 to 188 without 20 make 187. A row that repeats an id would replace the earlier one in
    // the map and the count would fall short.
    ASSERT_EQ(byId.size(), 187u);

    // Runs past both ends on purpose: -1, 0, 20 and 189 to 200 have no row, and for those the
    // store must return null and an empty key.
    for (int id = -1; id <= 200; ++id) {
        const auto found = byId.find(id);
        if (found == byId.end()) {
            EXPECT_EQ(s.parameter(id), nullptr) << id;
            EXPECT_TRUE(parameterKey(id).isEmpty()) << id;
            continue;
        }
        const Row& row = *found->second;
        const COvzParam* p = s.parameter(id);
        // Stops the test here because the pointer is used on the next line.
        ASSERT_NE(p, nullptr) << id;
        EXPECT_EQ(p->id(), id);
        EXPECT_EQ(p->type(), row.type) << id;
        EXPECT_EQ(s.typeOf(id), row.type) << id;
        // Groups 74, 102 and 183 have no key, and an empty string is expected for them.
        const QString key = row.key != nullptr ? QString::fromLatin1(row.key) : QString();
        EXPECT_EQ(parameterKey(id), key) << id;
        EXPECT_EQ(s.keyOf(id), key) << id;
        EXPECT_EQ(p->key(), key) << id;

        switch (row.type) {
        case kParamIntRange:
            EXPECT_EQ(s.intMinimum(id), row.minimum) << id;
            EXPECT_EQ(s.intMaximum(id), row.maximum) << id;
            // Defaults are compared as they stand, even outside the range: 94 must give -1
            // although its range is 0 to 2000.
            EXPECT_EQ(s.getInt(id), row.def.value) << id;
            break;
        case kParamInt64:
            EXPECT_EQ(s.getInt64(id), row.def.value) << id;
            break;
        case kParamBool:
            EXPECT_EQ(s.getBool(id), row.def.value != 0) << id;
            break;
        case kParamEnum: {
            std::vector<int> allowed;
            // Collected into a vector, not a set, so that a changed order of the choices is
            // noticed as well.
            for (EnumValueId value : s.allowedValues(id)) allowed.push_back(value);
            EXPECT_EQ(allowed, row.allowed) << id;
            EXPECT_EQ(s.getEnum(id), row.def.value) << id;
            break;
        }
        case kParamString:
            EXPECT_EQ(s.pathFlag(id), row.pathFlag) << id;
            if (row.def.kind == Def::Folder) {
                // The folder depends on the machine, so the table cannot hold it as a literal.
                EXPECT_EQ(s.getString(id), settingsFolderPath()) << id;
            } else {
                EXPECT_EQ(s.getString(id), QString::fromLatin1(row.def.literal)) << id;
            }
            break;
        case kParamSet:
            // The contents come from the recogniser and are checked in the test on file type sets;
            // here the row just has to say so.
            EXPECT_EQ(row.def.kind, Def::Computed);
            break;
        case kParamGroup: {
            ASSERT_NE(s.group(id), nullptr) << id;
            std::vector<int> members;
            for (const COvzParam* member : s.group(id)->members()) members.push_back(member->id());
            // Checked first because at() on the next line throws for a group that has no list.
            ASSERT_TRUE(kGroups.count(id)) << id;
            // Member order is not id order: group 1 starts with 3, 4, 13 and ends with 2.
            EXPECT_EQ(members, kGroups.at(id)) << id;
            break;
        }
        default:
            // Reached when a row has a type without a case above, such as a list or a real number,
            // so a new kind of row cannot pass unchecked.
            ADD_FAILURE() << "type " << row.type << " of " << id;
        }
    }

    // Every row's group column agrees with the member lists, and groups do
    // not nest.
    for (const Row& row : kRows) {
        // Stays 0 when no group lists the id. That is right for 14, a folder path like those of
        // group 1 but outside it.
        int holder = 0;
        for (const auto& [group, members] : kGroups) {
            if (std::find(members.begin(), members.end(), row.id) != members.end()) holder = group;
        }
        EXPECT_EQ(holder, row.group) << row.id;
        if (row.type == kParamGroup) {
            EXPECT_EQ(row.group, 0);
        }
    }
}

TEST_F(ParamStoreTest, DeclaringTheStoreCreatesTheProgramFolder)
{
    const QString folder = settingsFolderPath();
    QDir(folder).removeRecursively();
    // Without this a folder that could not be removed would let the check after the reset pass for
    // the wrong reason.
    ASSERT_FALSE(QDir(folder).exists());
    store().resetForTest();
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_EQ(store().getString(2), folder);
    store().setString(2, QStringLiteral("/elsewhere"));
    // The store hands out its parameters as const, and resetting one changes its value, hence the
    // cast.
    const_cast<COvzParam*>(store().parameter(2))->resetToDefault();
    // The default is the folder itself, not an empty text, so a reset after "/elsewhere" leads
    // back to a usable path.
    EXPECT_EQ(store().getString(2), folder);
}

TEST_F(ParamStoreTest, ASavedFileHoldsEveryKeyOnceAndNoGroupKey)
{
    // Nothing has been changed since the reset, so this also shows that save writes parameters
    // that still hold their defaults.
    ASSERT_TRUE(store().save());
    QFile file(settingsFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QSettings reader(settingsFilePath(), QSettings::IniFormat);
    const QStringList keys = reader.allKeys();

    QSet<QString> memberKeys;
    for (const Row& row : kRows) {
        // Groups are left out because they have no value to save. They are also the only rows with
        // a null key, so the conversion gets a real text here.
        if (row.type != kParamGroup) memberKeys.insert(QString::fromLatin1(row.key));
    }
    for (const Row& row : kRows) {
        if (row.type == kParamGroup) {
            // "Network" names a group and a yes/no parameter: the key is
            // there once, for the parameter.
            if (row.key != nullptr && !memberKeys.contains(QString::fromLatin1(row.key))) {
                EXPECT_FALSE(keys.contains(QString::fromLatin1(row.key))) << row.id;
            }
            continue;
        }
        EXPECT_EQ(keys.count(QString::fromLatin1(row.key)), 1) << row.key;
    }
    // With the checks above, equal sizes mean that the file holds no key the table does not know.
    EXPECT_EQ(keys.size(), memberKeys.size());
    // One line per key in the file itself.
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A QSettings object keeps one entry per key, so it would hide a key written twice. Counting
    // the raw lines with an equals sign shows it; the section header has none.
    int keyLines = 0;
    for (const QString& line : lines) keyLines += line.contains(QLatin1Char('=')) ? 1 : 0;
    EXPECT_EQ(keyLines, memberKeys.size());
}

// ---- The parameter classes ----------------------------------------------------

TEST_F(ParamStoreTest, RangesChoicesAndResets)
{
    // Built outside the store, so the test owns the parameter and deletes it. Both bounds belong
    // to the range: 16 is valid and 17 is not.
    COvzParamRangeT<int>* range = createIntRangeParam(20, 0, 16, 0);
    for (const auto& [candidate, valid] :
         std::vector<std::pair<int, bool>>{{0, true}, {16, true}, {-1, false}, {17, false}}) {
        EXPECT_EQ(range->isValid(candidate), valid) << candidate;
    }
    delete range;

    // A default outside the range stays the value and comes back on reset,
    // while the store refuses to set it.
    EXPECT_EQ(store().getInt(94), -1);
    // Setting checks the range, resetting does not. That is the one way back to -1 once 120 has
    // been stored.
    EXPECT_FALSE(store().setInt(94, -1));
    EXPECT_TRUE(store().setInt(94, 120));
    const_cast<COvzParam*>(store().parameter(94))->resetToDefault();
    EXPECT_EQ(store().getInt(94), -1);

    // Allowed values in declaration order; the default is not checked.
    COvzParamEnum split(61, kParamEnum, E(7));
    split.appendAllowedValue(E(8));
    split.appendAllowedValue(E(7));
    EXPECT_EQ(split.allowedValues(), (QVector<EnumValueId>{E(8), E(7)}));
    // A default of 3 with only 8 allowed is kept as the value, though isValid refuses the same
    // number.
    COvzParamEnum unchecked(61, kParamEnum, {E(8)}, E(3));
    EXPECT_EQ(unchecked.value(), E(3));
    EXPECT_FALSE(unchecked.isValid(E(3)));

    // A group's reset leaves its members alone.
    store().setBool(45, false);
    // 45 belongs to group 43 and defaults to true, so finding it still false shows that the reset
    // did not reach it.
    const_cast<COvzParamGroup*>(store().group(43))->resetToDefault();
    EXPECT_FALSE(store().getBool(45));

    // A list or set comes back to its declared contents, whatever happened
    // to a copy handed out before.
    auto* list = createListParam(20, {4, 4, 1});
    QList<unsigned int> copy = list->value();
    // Qt containers detach when written to, so the 9 ends up in this copy and not in the
    // parameter's list.
    copy.append(9);
    list->setValue({7});
    list->resetToDefault();
    // The repeated 4 must survive: a list keeps duplicates and order, unlike the set below.
    EXPECT_EQ(list->value(), (QList<unsigned int>{4, 4, 1}));
    delete list;
    auto* set = createSetParam(20, {2, 3});
    set->setValue({});
    set->resetToDefault();
    EXPECT_EQ(set->value(), (QSet<unsigned int>{2, 3}));
    delete set;
}

// An unknown number gives an empty text, not an error. An empty text does not mean an invalid
// choice either: 18 and 46 are allowed for 131 and 186 and have none.
TEST_F(ParamStoreTest, ChoiceTexts)
{
    const std::pair<int, const char*> cases[] = {
        {1, "enabled"},
        {4, "off"},
        {5, "Yes"},
        {6, "No"},
        {7, "Fixed"},
        {8, "Auto"},
        {10, "Compressed (Kestrum compatible)"},
        {11, "98Mb ZIP 100Mb"},
        {17, "8650Mb DVD 8.5Gb"},
        {0, ""},
        {18, ""},
        {46, ""},
        {-1, ""},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(enumValueText(E(value)), QString::fromLatin1(text)) << value;
}

// ---- Typed access -------------------------------------------------------------

TEST_F(ParamStoreTest, TypedAccessRefusesOtherTypesAndInvalidValues)
{
    CParamStore& s = store();
    // A yes/no parameter is absent for every other type.
    EXPECT_FALSE(s.setInt(40, 1));
    EXPECT_EQ(s.getInt(40), 0);
    // Starts at 5 to show that a refused read writes 0 into the variable instead of leaving it
    // alone. The text below is emptied in the same way.
    int asInt = 5;
    EXPECT_FALSE(s.tryGetInt(40, asInt));
    EXPECT_EQ(asInt, 0);
    QString asText = QStringLiteral("x");
    EXPECT_FALSE(s.tryGetString(40, asText));
    EXPECT_TRUE(asText.isEmpty());
    // The store does not convert between types: "true" is refused for a yes/no parameter, which
    // stays false.
    EXPECT_FALSE(s.setString(40, QStringLiteral("true")));
    EXPECT_FALSE(s.getBool(40));

    // One attempted write. The lambdas capture nothing and so convert to a plain function pointer,
    // which lets setters of different types share one table.
    struct Write {
        const char* what;
        bool (*write)(CParamStore&);
        bool accepted;
    };
    const Write writes[] = {
        {"choice 15 of 62", [](CParamStore& p) { return p.setEnum(62, E(15)); }, true},
        {"choice 9 of 62", [](CParamStore& p) { return p.setEnum(62, E(9)); }, false},
        {"2 for 166 (0 to 1)", [](CParamStore& p) { return p.setInt(166, 2); }, false},
        {"-1 for 176 (-1 to 9999999)", [](CParamStore& p) { return p.setInt(176, -1); }, true},
        {"18823 for 170", [](CParamStore& p) { return p.setInt(170, 18823); }, true},
        {"18824 for 170", [](CParamStore& p) { return p.setInt(170, 18824); }, false},
        {"int64 for 125", [](CParamStore& p) { return p.setInt64(125, -7000000000LL); }, true},
        {"int64 for an int id", [](CParamStore& p) { return p.setInt64(16, 1); }, false},
        {"set for 177",
         [](CParamStore& p) {
             return p.setSet(177, {1, 2});
         },
         true},
        {"list for 177", [](CParamStore& p) { return p.setList(177, {1}); }, false},
        {"slot 0", [](CParamStore& p) { return p.setBool(0, true); }, false},
        {"id 189", [](CParamStore& p) { return p.setBool(189, true); }, false},
        {"id 20 (not declared)", [](CParamStore& p) { return p.setInt(20, 0); }, false},
    };
    // The writes run in table order on the same store, with no reset between them, so the values
    // read below show that a refused write left the one before it standing.
    for (const Write& w : writes) EXPECT_EQ(w.write(s), w.accepted) << w.what;
    // 15 was accepted first, and the refused 9 did not replace it.
    EXPECT_EQ(s.getEnum(62), E(15));
    EXPECT_EQ(s.getInt(166), 0);
    EXPECT_EQ(s.getInt(170), 18823);
    EXPECT_EQ(s.getInt64(125), -7000000000LL);

    // Ids outside the table are answered with an empty result, just as a parameter of another type
    // is, so callers need not check the id first.
    EXPECT_TRUE(s.getList(500).isEmpty());
    EXPECT_TRUE(s.getSet(-3).isEmpty());
    EXPECT_TRUE(s.allowedValues(40).isEmpty());
    // Without a range to report, the store gives the widest int bounds, which exclude no int.
    EXPECT_EQ(s.intMinimum(500), INT_MIN);
    EXPECT_EQ(s.intMaximum(500), INT_MAX);
    EXPECT_EQ(s.doubleMinimum(16), DBL_MIN);
    EXPECT_EQ(s.doubleMaximum(16), DBL_MAX);
    EXPECT_EQ(s.pathFlag(16), 0);
    EXPECT_EQ(s.group(2), nullptr);
    EXPECT_EQ(s.getDouble(16), 0.0);
}

// ---- Text forms ---------------------------------------------------------------

TEST_F(ParamStoreTest, TextForms)
{
    CParamStore& s = store();
    // The table has no real number and no list: each is declared in turn
    // in the free slot 20.
    ASSERT_TRUE(s.adoptForTest(createDoubleRangeParam(20, -1.5, 100.0, 2.5)));
    // The bounds are real numbers here, so the -1.5 must not lose its fraction.
    EXPECT_EQ(s.doubleMinimum(20), -1.5);
    EXPECT_EQ(s.valueText(20), QStringLiteral("2.5"));

    // Integers: a text that is no number is 0.
    EXPECT_TRUE(s.acceptsText(16, QStringLiteral("12")));
    EXPECT_TRUE(s.setFromText(16, QStringLiteral("12")));
    EXPECT_EQ(s.valueText(16), QStringLiteral("12"));
    EXPECT_FALSE(s.acceptsText(16, QStringLiteral("17")));
    EXPECT_FALSE(s.setFromText(16, QStringLiteral("17")));
    // The refused 17 leaves the 12 that was set before.
    EXPECT_EQ(s.getInt(16), 12);
    // "abc" reads as 0, which lies in the range 0 to 16, so it is accepted and overwrites the 12.
    // Below, 113 refuses the same text because its range starts at 200.
    EXPECT_TRUE(s.setFromText(16, QStringLiteral("abc")));
    EXPECT_EQ(s.getInt(16), 0);
    EXPECT_FALSE(s.acceptsText(113, QStringLiteral("abc")));  // 0 is below 200
    EXPECT_FALSE(s.setFromText(113, QStringLiteral("abc")));
    EXPECT_EQ(s.getInt(113), 960);

    // Reals: set through single precision, accepted in double precision.
    EXPECT_TRUE(s.setFromText(20, QStringLiteral("3.14159265")));
    // The f suffix matters: the text is narrowed to single precision and widened again, and the
    // double 3.14159265 would not compare equal.
    EXPECT_EQ(s.getDouble(20), static_cast<double>(3.14159265f));
    // The text form has six significant digits, so writing a real number out and reading it back
    // can lose precision.
    EXPECT_EQ(s.valueText(20), QStringLiteral("3.14159"));
    EXPECT_FALSE(s.acceptsText(20, QStringLiteral("101")));
    EXPECT_FALSE(s.setFromText(20, QStringLiteral("101")));
    EXPECT_TRUE(s.acceptsText(20, QStringLiteral("99.99999999")));
    // Beyond the single-precision range the text counts as 0 when set;
    // acceptance reads it as a double and refuses it.
    EXPECT_FALSE(s.acceptsText(20, QStringLiteral("1e39")));
    EXPECT_TRUE(s.setFromText(20, QStringLiteral("1e39")));
    EXPECT_EQ(s.getDouble(20), 0.0);

    // Yes/no by the two texts only.
    for (const auto& [text, accepted, value] : std::vector<std::tuple<const char*, bool, bool>>{
             {"Yes", true, true}, {"No", true, false}, {"yes", false, false}, {"", false, false}}) {
        // Starts from the opposite value, so that an accepted text has to change something to
        // pass.
        s.setBool(40, !value);
        EXPECT_EQ(s.acceptsText(40, QString::fromLatin1(text)), accepted) << text;
        EXPECT_EQ(s.setFromText(40, QString::fromLatin1(text)), accepted) << text;
        if (accepted) {
            EXPECT_EQ(s.getBool(40), value) << text;
            EXPECT_EQ(s.valueText(40), QString::fromLatin1(text));
        }
    }

    // Texts unchanged; choices by their texts among the allowed values.
    EXPECT_TRUE(s.setFromText(122, QStringLiteral(" a b ")));
    // The leading and trailing blanks must survive; text parameters are not trimmed.
    EXPECT_EQ(s.valueText(122), QStringLiteral(" a b "));
    EXPECT_TRUE(s.acceptsText(59, QStringLiteral("Compressed (Kestrum compatible)")));
    EXPECT_TRUE(s.setFromText(59, QStringLiteral("Compressed (Kestrum compatible)")));
    EXPECT_EQ(s.getEnum(59), E(10));
    // "Fixed" is the text of choice 7, but 59 allows just 9 and 10. A known text is not enough,
    // the choice must belong to the parameter.
    EXPECT_FALSE(s.acceptsText(59, QStringLiteral("Fixed")));
    EXPECT_FALSE(s.setFromText(59, QStringLiteral("Fixed")));
    EXPECT_TRUE(s.setFromText(61, QStringLiteral("Auto")));
    EXPECT_EQ(s.getEnum(61), E(8));
    EXPECT_EQ(s.valueText(111), QString());  // 31 has no text

    // Lists keep order and duplicates; empty pieces read as 0. Sets take
    // the same numbers.
    s.resetForTest();
    // The reset above has cleared the real number out of slot 20, so a list can take its place.
    ASSERT_TRUE(s.adoptForTest(createListParam(20, {})));
    // The text is split at single blanks and empty pieces are kept. "1  2" gives "1", "" and "2",
    // so 1, 0, 2; "7 x " gives 7, 0 for the x and 0 for the piece after the last blank. An empty
    // text is one empty piece, so {0}.
    for (const auto& [text, expected] : std::vector<std::pair<const char*, QList<unsigned int>>>{
             {"1  2", {1, 0, 2}}, {"3 3 1", {3, 3, 1}}, {"", {0}}, {"7 x ", {7, 0, 0}}}) {
        EXPECT_TRUE(s.acceptsText(20, QString::fromLatin1(text))) << text;
        EXPECT_TRUE(s.setFromText(20, QString::fromLatin1(text))) << text;
        EXPECT_EQ(s.getList(20), expected) << text;
        EXPECT_TRUE(s.setFromText(177, QString::fromLatin1(text))) << text;
        // The same numbers with duplicates removed: "3 3 1" leaves 3 and 1, "7 x " leaves 7 and 0.
        EXPECT_EQ(s.getSet(177), QSet<unsigned int>(expected.begin(), expected.end())) << text;
    }
    s.setList(20, {1, 2, 3});
    EXPECT_EQ(s.valueText(20), QStringLiteral("1 2 3"));
    s.setSet(177, {5});
    // A single element is used because a QSet has no fixed order, and with two the text could come
    // out either way.
    EXPECT_EQ(s.valueText(177), QStringLiteral("5"));
    // No text is refused for its contents here, since a piece that is no number counts as 0.
    EXPECT_TRUE(s.acceptsText(177, QStringLiteral("anything")));

    // 64-bit numbers and groups have no text form.
    EXPECT_EQ(s.valueText(125), QString());
    // The number itself would be fine; it is the type that has no text form, so 125 has to be set
    // through setInt64.
    EXPECT_FALSE(s.setFromText(125, QStringLiteral("5")));
    EXPECT_FALSE(s.acceptsText(125, QStringLiteral("5")));
    EXPECT_EQ(s.valueText(1), QString());
    EXPECT_FALSE(s.setFromText(1, QStringLiteral("x")));
    EXPECT_FALSE(s.acceptsText(1, QStringLiteral("x")));
}

// ---- The settings file --------------------------------------------------------

TEST_F(ParamStoreTest, LoadKeepsValidValuesAndDropsTheOthers)
{
    writeSettings({
        {QStringLiteral("Show dialog open HexView"), 17},    // 16: 0 to 16
        {QStringLiteral("RemoveScanInfoShowAgain"), 16},     // 17: kept
        {QStringLiteral("ImageSplitSize"), 9},               // 62: not allowed
        {QStringLiteral("ImageSplitType"), 8},               // 61: allowed
        {QStringLiteral("File List Name Column Size"), -1},  // 94: its default, outside the range
        {QStringLiteral("LogEvents"), true},
        {QStringLiteral("HexViewFindData"), QStringLiteral("a=b;c, d")},
        {QStringLiteral("HexViewFindTo"), QVariant::fromValue<qint64>(1LL << 40)},
        {QStringLiteral("FileTypesChecked"), QVariantList{fake_types::kOff}},
        {QStringLiteral("Paths"), QStringLiteral("a group key is never read")},
    });
    CParamStore& s = store();
    // Entries that do not fit are skipped one by one, and load still reports success.
    ASSERT_TRUE(s.load());
    EXPECT_EQ(s.getInt(16), 0);
    EXPECT_EQ(s.getInt(17), 16);
    EXPECT_EQ(s.getEnum(62), E(11));
    EXPECT_EQ(s.getEnum(61), E(8));
    // The stored -1 fails the range check and is dropped, but the default it falls back to is -1
    // as well, so the value looks kept.
    EXPECT_EQ(s.getInt(94), -1);
    EXPECT_TRUE(s.getBool(40));
    // Equals sign, semicolon and comma have a meaning in an INI file; the text must come back
    // whole and not cut off or split into a list.
    EXPECT_EQ(s.getString(122), QStringLiteral("a=b;c, d"));
    // 2^40 does not fit in 32 bits, so a value passed through an int on the way would show here.
    EXPECT_EQ(s.getInt64(126), 1LL << 40);
    EXPECT_EQ(s.getSet(177), (QSet<unsigned int>{fake_types::kOff}));

    // The dropped values are written back as the values kept.
    s.setString(122, QStringLiteral("line\nbreak and \"quotes\""));
    // The line break and the quotes just set have to be escaped in the file; the load further down
    // checks that they return unchanged.
    ASSERT_TRUE(s.save());
    QSettings reader(settingsFilePath(), QSettings::IniFormat);
    // The file held 17 until now. After save it holds the 0 the store fell back to, so the bad
    // entry is gone for the next run.
    EXPECT_EQ(reader.value(QStringLiteral("Show dialog open HexView")).toInt(), 0);
    EXPECT_EQ(reader.value(QStringLiteral("ImageSplitSize")).toInt(), 11);
    EXPECT_EQ(reader.value(QStringLiteral("File List Name Column Size")).toInt(), -1);

    // Everything saved reads back unchanged in a new store.
    s.resetForTest();
    // The reset before this put the defaults back, so the values below can come from nowhere but
    // the file.
    ASSERT_TRUE(s.load());
    EXPECT_EQ(s.getInt(17), 16);
    EXPECT_EQ(s.getEnum(61), E(8));
    EXPECT_TRUE(s.getBool(40));
    EXPECT_EQ(s.getString(122), QStringLiteral("line\nbreak and \"quotes\""));
    EXPECT_EQ(s.getInt64(126), 1LL << 40);
    EXPECT_EQ(s.getSet(177), (QSet<unsigned int>{fake_types::kOff}));
    EXPECT_EQ(s.getString(2), settingsFolderPath());
}

// Loads and saves a single id through a settings object supplied by the caller, without the steps
// that a full load or save adds.
TEST_F(ParamStoreTest, OneParameterAtATime)
{
    CParamStore& s = store();
    s.setInt(16, 5);
    s.loadParameter(16, nullptr);
    // With no settings object the call leaves the value alone. That differs from a missing key,
    // which brings back the default below.
    EXPECT_EQ(s.getInt(16), 5);
    {
        // The block lets go of the settings before the file is looked for, because QSettings may
        // hold changes back until a sync or its destruction.
        const std::shared_ptr<QSettings> settings = s.openStore();
        // Not in the file: back to the default.
        s.loadParameter(16, settings.get());
        EXPECT_EQ(s.getInt(16), 0);
        s.setInt(16, 9);
        s.saveParameter(16, settings.get());
        // This 3 is not saved, so the 9 read next must come from the settings and not from the
        // parameter.
        s.setInt(16, 3);
        s.loadParameter(16, settings.get());
        EXPECT_EQ(s.getInt(16), 9);
    }
    EXPECT_TRUE(QFileInfo::exists(settingsFilePath()));
}

// ---- Into the engine ----------------------------------------------------------

TEST_F(ParamStoreTest, TheBadSectorPatternReachesTheConfigurationAndTheReaders)
{
    // 38 repeats of 16 digits make 608, cut to 600. That is 300 bytes' worth, more than the 256
    // expected to be kept.
    const QString digits600 = QString(QStringLiteral("0123456789abcdef")).repeated(38).left(600);
    struct Case {
        const char* what;
        QString text;
        QByteArray bytes;
    };
    QByteArray first256;
    for (int i = 0; i < 256; ++i) {
        // Two digits make one byte: for i = 1 they are digits 2 and 3, so 2 * 16 + 3 = 0x23.
        const int high = digits600.mid(2 * i, 1).toInt(nullptr, 16),
                  low = digits600.mid(2 * i + 1, 1).toInt(nullptr, 16);
        first256.append(static_cast<char>(high * 16 + low));
    }
    // Blanks are dropped before the digits are paired, so " 0 a1 b" is read as 0a1b and gives 0A
    // 1B. A digit left over at the end becomes a byte of its own: "E5 E5 1" ends in 01. Text
    // without a hex digit gives a single FF, while an empty text gives no bytes.
    const Case cases[] = {
        {"the default", QStringLiteral("E5 "), QByteArray("\xE5", 1)},
        {"two pairs and a lone digit", QStringLiteral("E5 E5 1"), QByteArray("\xE5\xE5\x01", 3)},
        {"blanks anywhere", QStringLiteral(" 0 a1 b"), QByteArray("\x0a\x1b", 2)},
        {"no hex digits", QStringLiteral("ZZ"), QByteArray("\xFF", 1)},
        {"600 digits", digits600, first256},
        {"empty", QString(), QByteArray()},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(store().setString(175, c.text));
        // Storing the text is not enough, this call is what carries the pattern into the engine.
        store().applyBadSectorsPattern();
        uint8_t stored[kConfigPatternCapacity] = {};
        const uint32_t length = GetEngineConfig()->GetBlob(ConfigBlob::MainBadSecPattern, stored, sizeof stored);
        // Built with an explicit length, so the comparison also covers the number of bytes and
        // does not stop at a zero byte.
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(stored), static_cast<int>(length)), c.bytes) << c.what;

        // A reader fills an unreadable sector with the pattern repeated.
        uint8_t sector[512];
        // Filled with another value first, so that a byte the call leaves untouched is noticed,
        // above all in the empty case, where zeros are expected.
        std::memset(sector, 0x5A, sizeof sector);
        CRIoStatus::FillUnreadable(nullptr, sector, sizeof sector, 0);
        for (uint32_t i = 0; i < sizeof sector; ++i) {
            // The pattern starts at the first byte and wraps round: with three bytes, byte 4 of
            // the sector gets index 4 % 3 = 1. An empty pattern means zeros, and the test also
            // avoids a division by zero.
            const uint8_t expected =
                c.bytes.isEmpty() ? 0 : static_cast<uint8_t>(c.bytes[static_cast<int>(i % c.bytes.size())]);
            ASSERT_EQ(sector[i], expected) << c.what << " at " << i;
        }
    }
}

// A first run has no settings file. Load must still succeed and push the defaults into the engine,
// replacing whatever was set there before.
TEST_F(ParamStoreTest, LoadWithoutAFileAppliesTheDefaults)
{
    SetTraceFlags(1);
    // Setting bit 0 brings bit 2 with it, so 1 reads back as 5. Both bits must be on here, or
    // their being clear after load would prove nothing.
    ASSERT_EQ(GetTraceFlags() & 5, 5);
    store().setString(175, QStringLiteral("11 22"));
    store().setString(175, QStringLiteral("E5 "));
    // The engine gets a pattern that differs from the store's, so the E5 found afterwards can only
    // have been put there by load.
    SetBadSectorPattern("\x01\x02", 2);
    ASSERT_FALSE(QFileInfo::exists(settingsFilePath()));
    ASSERT_TRUE(store().load());
    EXPECT_EQ(GetTraceFlags() & 5, 0);
    uint8_t pattern[kBadSectorPatternMax];
    // The default text "E5 " is one byte once the blank is dropped. The length is asserted first,
    // because the byte read next exists only if something was copied.
    ASSERT_EQ(CopyBadSectorPattern(pattern), 1u);
    EXPECT_EQ(pattern[0], 0xE5);

    // Debug mode stored as on sets bit 0 and with it bit 2.
    writeSettings({{QStringLiteral("DebugMode"), true}});
    store().resetForTest();
    ASSERT_TRUE(store().load());
    EXPECT_EQ(GetTraceFlags() & 5, 5);
}

// The two parameters hold differences from the recogniser's default selection, not the selection
// itself: 177 the types switched on in addition, 178 the default types switched off.
TEST_F(ParamStoreTest, FileTypeSetsTakeTheirDefaultsFromTheRecognizerAndApplyAfterLoad)
{
    using namespace fake_types;
    // The recogniser now differs from the defaults taken: kOff on, kOnB off.
    enableOnly({kOnA, kOff});
    store().resetForTest();
    // kOnA and kOnB are on by default. With kOnA and kOff enabled, kOff is the addition and kOnB
    // the one missing.
    EXPECT_EQ(store().getSet(177), (QSet<unsigned int>{kOff}));
    EXPECT_EQ(store().getSet(178), (QSet<unsigned int>{kOnB}));

    // A stored selection is pushed into the recogniser by load.
    enableOnly({});
    // Nothing is enabled at this point, so the selection checked after load must come from the
    // defaults and these two entries.
    writeSettings({{QStringLiteral("FileTypesChecked"), QVariantList{kNoScan}},
                   {QStringLiteral("FileTypes"), QVariantList{kOnA}}});
    ASSERT_TRUE(store().load());
    // The defaults kOnA and kOnB minus the stored kOnA leave kOnB. kNoScan is listed as an
    // addition but does not turn up among the enabled types.
    EXPECT_EQ(enabledTypes(), (QSet<unsigned int>{kOnB}));

    // save starts by writing the selection into the two parameters.
    CKnownFileTypesStore::instance().captureSelection();
    // Puts a value into 177 behind the recogniser's back; save takes the captured selection, not
    // what the parameters happen to hold.
    store().setSet(177, {});
    ASSERT_TRUE(store().save());
    // With just kOnB enabled, kOnA is the default type that is missing, so it is what 178 must
    // record.
    EXPECT_EQ(store().getSet(178), (QSet<unsigned int>{kOnA}));
    QSettings reader(settingsFilePath(), QSettings::IniFormat);
    EXPECT_EQ(reader.value(QStringLiteral("FileTypes")).toList(), QVariantList{kOnA});
}

}  // namespace
