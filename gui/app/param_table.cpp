// The declaration of every program parameter, in declaration order: a group
// marker opens a group, a row marked as member joins the open group, any
// other row closes it. The rows are the settings file's format too: one
// top-level key per non-group parameter.
#include <QDir>

#include <array>
#include <cstdint>
#include <iterator>

#include "gui/app/param_store.h"
#include "gui/app/shell_folders.h"
#include "gui/app/known_file_types_store.h"

namespace {

enum class TextDefault : uint8_t {
    Literal,        // the row's text
    ProgramFolder,  // settingsFolderPath at the time the store is built
    FillByte,       // the one-byte bad-sector fill 0xE5 as "E5 "
    Number,         // the decimal text of the row's number
};

struct ParamRow {
    int id;
    const char* key;  // null for the unnamed group markers
    int type;
    bool member;  // joins the open group
    int minimum;
    int maximum;
    int64_t number;  // default of integers, yes/no and choices
    const char* text;
    TextDefault textDefault;
    int pathFlag;
    std::array<int8_t, 8> allowed;  // choice values, 0-terminated
};

constexpr bool In = true;
constexpr bool Out = false;

constexpr ParamRow Group(int id, const char* key)
{
    return {id, key, kParamGroup, false, 0, 0, 0, nullptr, TextDefault::Literal, 0, {}};
}
constexpr ParamRow Int(int id, const char* key, bool member, int minimum, int maximum, int value)
{
    return {id, key, kParamIntRange, member, minimum, maximum, value, nullptr, TextDefault::Literal, 0, {}};
}
constexpr ParamRow Int64(int id, const char* key, bool member, int64_t value)
{
    return {id, key, kParamInt64, member, 0, 0, value, nullptr, TextDefault::Literal, 0, {}};
}
constexpr ParamRow Bool(int id, const char* key, bool member, bool value)
{
    return {id, key, kParamBool, member, 0, 0, value ? 1 : 0, nullptr, TextDefault::Literal, 0, {}};
}
constexpr ParamRow Text(int id, const char* key, bool member, const char* value, int pathFlag = 0)
{
    return {id, key, kParamString, member, 0, 0, 0, value, TextDefault::Literal, pathFlag, {}};
}
constexpr ParamRow Folder(int id, const char* key, bool member)
{
    return {id, key, kParamString, member, 0, 0, 0, nullptr, TextDefault::ProgramFolder, 1, {}};
}
constexpr ParamRow NumberText(int id, const char* key, bool member, int value)
{
    return {id, key, kParamString, member, 0, 0, value, nullptr, TextDefault::Number, 0, {}};
}
constexpr ParamRow Choice(int id, const char* key, bool member, std::array<int8_t, 8> allowed, int value)
{
    return {id, key, kParamEnum, member, 0, 0, value, nullptr, TextDefault::Literal, 0, allowed};
}
constexpr ParamRow FileTypeSet(int id, const char* key)
{
    return {id, key, kParamSet, false, 0, 0, 0, nullptr, TextDefault::Literal, 0, {}};
}

constexpr ParamRow kParamRows[] = {
    Group(1, "Paths"),
    Folder(3, "SnapShoot Path", In),
    Folder(4, "Log Path", In),
    Folder(13, "Files List Path", In),
    Folder(5, "Forensic Log Path", In),
    Folder(6, "Scan Path", In),
    Folder(7, "SysInfo Path", In),
    Folder(8, "BadSectors Path", In),
    Folder(9, "RAIDLayouts Path", In),
    Folder(12, "FileTypes Path", In),
    Folder(10, "Image Path", In),
    Folder(11, "Recovery Path", In),
    Folder(2, "Default Path", In),
    Folder(14, "HexViewFilesPath", Out),
    Folder(15, "HexViewTemplatesPath", Out),
    Int(16, "Show dialog open HexView", Out, 0, 16, 0),
    Int(17, "RemoveScanInfoShowAgain", Out, 0, 16, 0),
    Int(18, "UpdateScanInfoShowAgain", Out, 0, 16, 0),
    Int(19, "SaveScanInfoShowAgain", Out, 0, 16, 0),
    Int(21, "KnownFileTypesDialogX", Out, 0, 32000, 0),
    Int(22, "KnownFileTypesDialogY", Out, 0, 32000, 0),
    Int(23, "KnownFileTypesDialogCX", Out, 0, 32000, 0),
    Int(24, "KnownFileTypesDialogCY", Out, 0, 32000, 0),
    Int(25, "LogViewDialogPositionX", Out, 0, 32000, 0),
    Int(26, "ViewDialogPositionY", Out, 0, 32000, 0),
    Int(27, "LogViewDialogWidth", Out, 0, 32000, 0),
    Int(28, "LogViewDialogHeight", Out, 0, 32000, 0),
    Group(29, "Splitters size"),
    Int(30, "Tab View Splitter size", In, 0, 2000, 0),
    Int(31, "Info View Splitter size", In, 0, 2000, 0),
    Int(32, "Device View Splitter size", In, 0, 2000, 0),
    Int(33, "Property View Splitter size", In, 0, 2000, 0),
    Int(34, "File Tree Splitter size", In, 0, 2000, 0),
    Int(35, "File List Splitter size", In, 0, 2000, 0),
    Group(36, "Logging"),
    Text(37, "LogFileName", In, "Noname.log", 1),
    Text(38, "ForensicLogFileName", In, "Noname.log", 1),
    Bool(40, "LogEvents", In, false),
    Bool(41, "AppendLogFile", In, false),
    Int(42, "MaxMessageNum", In, 1, 10000, 1000),
    Text(39, "DefaultFileName", Out, "Noname", 1),
    Group(43, "Type"),
    Bool(45, "File", In, true),
    Bool(46, "File System", In, true),
    Bool(47, "Partition", In, true),
    Bool(48, "Recover", In, true),
    Bool(49, "Disk", In, true),
    Bool(50, "Network", In, true),
    Group(44, "Severity"),
    Bool(51, "Error", In, true),
    Bool(52, "Warning", In, true),
    Bool(53, "Information", In, true),
    Bool(54, "Success", In, true),
    Group(55, "DiskImage"),
    Text(56, "BinImageFileName", In, "driveimage.dsk", 1),
    Text(58, "ArcImageFileName", In, "driveimage.ksm", 1),
    Choice(59, "ImageCompressionType", In, {9, 10}, 9),
    Int(60, "ImageCompressionRatio", In, 0, 9, 5),
    Choice(61, "ImageSplitType", In, {8, 7}, 7),
    Choice(62, "ImageSplitSize", In, {11, 12, 13, 14, 15, 16, 17}, 11),
    Text(57, "BadSectorsFileName", Out, "Noname.txt", 1),
    Group(63, "Recovery"),
    Bool(64, "RecoveryCondense", In, true),
    Bool(65, "RecoveryRestoreFolder", In, true),
    Bool(66, "RecoveryRestoreFromRoot", In, false),
    Bool(67, "RecoveryRecoverMetafiles", In, false),
    Bool(68, "RecoveryIgnoreFileMask", In, true),
    Bool(69, "RecoveryRecoverDataStreams", In, true),
    Bool(70, "RecoveryRecoverSecurity", In, false),
    Bool(71, "RecoveryRecoverAttributes", In, true),
    Bool(72, "RecoveryRemoveHidenAttributes", In, false),
    Bool(73, "RecoveryExstraFoundFiles", In, true),
    Group(74, nullptr),
    Bool(75, "ViewToolbar", In, true),
    Bool(76, "ViewShowToolButtonText", In, true),
    Bool(77, "ViewStatusBar", In, true),
    Bool(78, "ViewDeviceView", In, true),
    Bool(79, "ViewPropertiesView", In, true),
    Bool(80, "ViewFolderView", In, true),
    Bool(81, "ViewContentsView", In, true),
    Bool(82, "ViewEventLog", In, true),
    Bool(83, "ViewFindResult", In, false),
    Bool(84, "File List Path Column", In, true),
    Bool(85, "File List Size Column", In, true),
    Bool(86, "File List Created Column", In, true),
    Bool(87, "File List Modified Column", In, true),
    Bool(88, "File List Accessed Column", In, true),
    Bool(89, "File List FileID Column", In, false),
    Bool(90, "File List ParentID Column", In, false),
    Bool(91, "Physical Drive Index", In, false),
    Bool(92, "Object Index", In, false),
    Group(93, "File List View"),
    Int(94, "File List Name Column Size", In, 0, 2000, -1),
    Int(95, "File List Path Column Size", In, 0, 2000, 75),
    Int(96, "File List Size Column Size", In, 0, 2000, 75),
    Int(97, "File List Created Column Size", In, 0, 2000, 75),
    Int(98, "File List Modified Column Size", In, 0, 2000, 75),
    Int(99, "File List Accessed Column Size", In, 0, 2000, 75),
    Int(100, "File List FileID Column Size", In, 0, 2000, 75),
    Int(101, "File List ParentID Column Size", In, 0, 2000, 75),
    Group(102, nullptr),
    Bool(103, "HexViewANSI", In, true),
    Bool(104, "HexViewOEM", In, false),
    Bool(105, "HexViewUNICODE", In, true),
    Bool(106, "HexViewUNICODEPLUS", In, false),
    Bool(107, "HexViewToolBar", In, true),
    Bool(108, "HexViewToolBarText", In, true),
    Bool(109, "HexViewStatusBar", In, true),
    Bool(110, "HexViewFindResult", In, false),
    Choice(111, "HexViewMode", In, {31, 32, 33, 34}, 31),
    Choice(112, "HexViewGoToMode", In, {42, 43}, 42),
    Int(113, "HexViewWindowWidth", In, 200, 32000, 960),
    Int(114, "HexViewWindowHeight", In, 300, 18823, 540),
    Int(115, "HexViewWindowPositionX", In, 0, 32000, 50),
    Int(116, "HexViewWindowPositionY", In, 0, 32000, 50),
    Bool(117, "HexViewWindowMaximized", In, false),
    Int(118, "HexViewBottomBoxHeight", In, 0, 2000, 0),
    Int(119, "HexViewDecoratedWidgetHeight", In, 0, 2000, 0),
    Int(120, "HexViewDecoratedWidgetWidht", In, 0, 2000, 0),
    Choice(121, "HexViewFindDataType", In, {35, 36, 37, 38}, 35),
    Text(122, "HexViewFindData", In, ""),
    Bool(123, "HexViewFindCase", In, false),
    Choice(124, "HexViewFindArea", In, {39, 40, 41}, 39),
    Int64(125, "HexViewFindFrom", In, 0),
    Int64(126, "HexViewFindTo", In, 0),
    Bool(127, "HexViewFindExhausted", In, true),
    Bool(128, "HexViewFindReverse", In, false),
    Int64(129, "HexViewFindAtOffset", In, 0),
    Group(130, "FindFiles"),
    Choice(131, "FindPatternType", In, {18, 19, 20, 21}, 18),
    Text(132, "FindExtensionsCache", In, ""),
    Text(133, "FindMasksCache", In, ""),
    Text(134, "FindRegexpCache", In, ""),
    Bool(135, "FindFilesCase", In, false),
    Bool(136, "FindFilesDeleted", In, true),
    Bool(137, "FindFilesExisting", In, true),
    Bool(138, "FindFilesAll", In, true),
    Bool(139, "FindFilesOnly", In, true),
    Bool(140, "FindFoldersOnly", In, true),
    Choice(141, "FindDirection", In, {22, 23}, 23),
    Group(142, "FindAdvanced"),
    Bool(143, "FindAdvancedEnable", In, false),
    Bool(144, "FindSizeFrom", In, false),
    Int64(145, "FindSizeFromValue", In, 0),
    Bool(146, "FindSizeUpTo", In, false),
    Int64(147, "FindSizeUpToValue", In, 10485760),
    Bool(148, "FindSizeFileId", In, false),
    Text(149, "FindSizeFileIdValue", In, ""),
    Choice(150, "FindDateMatchType", In, {24, 25, 26, 27}, 24),
    Choice(151, "FindDateIntervalType", In, {28, 29, 30}, 28),
    Text(152, "FindDateDaysValue", In, "1"),
    Text(153, "FindDateMonthsValue", In, "1"),
    Text(154, "FindDateIntervalBegin", In, ""),
    Text(155, "FindDateIntervalEnd", In, ""),
    Group(156, "RaidParameters"),
    Text(157, "RaidLayoutFile2", In, "", 1),
    Group(158, "Network"),
    Text(159, "ServerIPStringList", In, ""),
    Text(160, "ServerShareNameStringList", In, ""),
    Text(161, "ServerNameStringList", In, ""),
    NumberText(162, "LastServerPort", In, 8493),
    NumberText(163, "IncomingPort", In, 8080),
    Text(164, "IncomingIPAddress", In, ""),
    Text(165, "IncomingIPAddressMask", In, ""),
    Int(166, "ConnectionType", In, 0, 1, 0),
    Int(167, "IncomingAddressType", In, 0, 1, 0),
    Group(168, "MainWindow"),
    Int(169, "MainWindowWidth", In, 200, 32000, 960),
    Int(170, "MainWindowHeight", In, 300, 18823, 540),
    Int(171, "MainWindowPositionX", In, 0, 32000, 50),
    Int(172, "OvzMainWindowPositionY", In, 0, 32000, 50),
    Bool(173, "OvzMainWindowMaximized", In, false),
    Int(174, "WipeMethod", Out, 0, 5, 0),
    {175, "BadSectorsPattern", kParamString, Out, 0, 0, 0, nullptr, TextDefault::FillByte, 0, {}},
    Int(176, "BadSectorsReadAttempts", Out, -1, 9999999, 1),
    FileTypeSet(177, "FileTypesChecked"),
    FileTypeSet(178, "FileTypes"),
    Text(179, "UserFileTypesFile", Out, "", 1),
    Bool(180, "DebugMode", Out, false),
    Bool(181, "EnableWrite", Out, false),
    Bool(182, "EnableForensicMode", Out, false),
    Group(183, nullptr),
    Bool(184, "MUCEnabled", In, false),
    Int64(185, "MUCMemAmount", In, 0),
    Choice(186, "MUCMemType", In, {44, 45, 46}, 44),
    Bool(187, "DisableFSSorting", Out, false),
    Bool(188, "TramplinUsageVerified", Out, false),
};

const ParamRow* findRow(int id)
{
    for (const ParamRow& row : kParamRows) {
        if (row.id == id) return &row;
    }
    return nullptr;
}

COvzParam::EnumValueId enumValue(int64_t value) { return static_cast<COvzParam::EnumValueId>(value); }

}  // namespace

QString parameterKey(int id)
{
    const ParamRow* row = findRow(id);
    return row != nullptr && row->key != nullptr ? QString::fromLatin1(row->key) : QString();
}

void CParamStore::createParameters()
{
    const QString folder = settingsFolderPath();
    if (!QDir(folder).exists()) QDir().mkpath(folder);

    QSet<unsigned int> checkedDefault, uncheckedDefault;
    CKnownFileTypesStore::instance().computeSelection(checkedDefault, uncheckedDefault);

    COvzParamGroup* open = nullptr;
    for (const ParamRow& row : kParamRows) {
        COvzParam* param = nullptr;
        switch (row.type) {
        case kParamGroup:
            open = new COvzParamGroup(row.id);
            param = open;
            break;
        case kParamIntRange:
            param = createIntRangeParam(row.id, row.minimum, row.maximum, static_cast<int>(row.number));
            break;
        case kParamInt64:
            param = new COvzParamBaseT<qint64>(row.id, kParamInt64, row.number);
            break;
        case kParamBool:
            param = createBoolParam(row.id, row.number != 0);
            break;
        case kParamString: {
            QString text;
            switch (row.textDefault) {
            case TextDefault::Literal:
                text = QString::fromLatin1(row.text);
                break;
            case TextDefault::ProgramFolder:
                text = folder;
                break;
            case TextDefault::FillByte:
                text = QStringLiteral("%1 ").arg(0xE5, 2, 16, QLatin1Char('0')).toUpper();
                break;
            case TextDefault::Number:
                text = QString::number(row.number);
                break;
            }
            param = new COvzParamString(row.id, kParamString, text, row.pathFlag);
            break;
        }
        case kParamEnum: {
            auto* choice = new COvzParamEnum(row.id, kParamEnum, enumValue(row.number));
            for (int8_t allowed : row.allowed) {
                if (allowed == 0) break;
                choice->appendAllowedValue(enumValue(allowed));
            }
            param = choice;
            break;
        }
        case kParamSet:
            param = createSetParam(row.id, row.id == 177 ? checkedDefault : uncheckedDefault);
            break;
        default:
            break;
        }
        if (param == nullptr) continue;
        if (row.type != kParamGroup) {
            if (row.member && open != nullptr) {
                open->appendMember(param);
            } else {
                open = nullptr;
            }
        }
        m_params[row.id] = param;
    }
}
