/*
 * Writes log files as UTF-8 text through the virtual file system. open finds the file system of a
 * path, gets the file from it and calls prepare, which moves to the end of the file; CLogFile's
 * prepare also puts a heading with the drive list into a file that is still empty. Records then
 * follow one per call in columns of the same widths as the heading's. The writing methods return
 * false while no file is open, and closing drops both the file and its path.
 */
#include "gui/wizard/log_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>

#include <iterator>

#include "engine/drives/drive_array.h"
#include "gui/app/product_texts.h"
#include "gui/tasks/drive_handle.h"
#include "gui/tasks/drive_list_manager.h"
#include "gui/tasks/drive_names.h"
#include "platform/win32/win_errors.h"

namespace {

// Used with offset 0, so that writing goes on behind what the file already holds.
constexpr uint32_t kVfsSeekEnd = 2;

// QT_TRANSLATE_NOOP at the callers marks the strings for the translation tools; the lookup happens
// here, in the same "ogui" context, which has to match.
QString ogui(const char* text) { return QCoreApplication::translate("ogui", text); }

// The system's locale decides the form of dates and times, whatever language the program's texts
// are in.
QString shortDate(const QDateTime& when) { return QLocale::system().toString(when.date(), QLocale::ShortFormat); }
QString shortTime(const QDateTime& when) { return QLocale::system().toString(when.time(), QLocale::ShortFormat); }

// The slots of the drive list that hold an object, in the list's order.
QList<int> driveNumbers()
{
    QList<int> numbers;
    if_ptr<IRDriveArray> array(CDriveListManager::instance().driveArray());
    // Without a drive array the list is empty, and the log's drive sections get no lines.
    if (!array) return numbers;
    const uint32_t count = array->GetCount();
    for (uint32_t index = 0; index < count; ++index) {
        // An index without an object is passed over but still counts, so the numbers can have
        // gaps: with 4 slots and slot 2 empty the result is 0, 1, 3.
        if_ptr<IRInfos> infos(driveInfosAt(static_cast<int>(index)));
        if (infos) numbers.append(static_cast<int>(index));
    }
    return numbers;
}

}  // namespace

QString logSeverityText(uint32_t flags)
{
    const char* text = "None";
    // The order of the tests decides when several bits are set: 0x6 gives "Error" because 0x4 is
    // tested before 0x2, and 0x3 gives "Information".
    if ((flags & 0x1) != 0) {
        text = QT_TRANSLATE_NOOP("CLogModel", "Information");
    } else if ((flags & 0x4) != 0) {
        text = QT_TRANSLATE_NOOP("CLogModel", "Error");
    } else if ((flags & 0x2) != 0) {
        text = QT_TRANSLATE_NOOP("CLogModel", "Warning");
    } else if ((flags & 0x20) != 0) {
        text = QT_TRANSLATE_NOOP("CLogModel", "Debug");
    } else {
        text = QT_TRANSLATE_NOOP("CLogModel", "None");
    }
    return QCoreApplication::translate("CLogModel", text);
}

QString logSourceText(uint32_t flags)
{
    struct Source {
        uint32_t bits;
        const char* name;
    };
    static const Source kSources[] = {
        {0x100, QT_TRANSLATE_NOOP("CLogModel", "Debug Mode")},
        {0x400, QT_TRANSLATE_NOOP("CLogModel", "Disk")},
        {0x800, QT_TRANSLATE_NOOP("CLogModel", "Remote")},
        {0x1000, QT_TRANSLATE_NOOP("CLogModel", "Partition")},
        {0x2000, QT_TRANSLATE_NOOP("CLogModel", "File System")},
        {0x4000, QT_TRANSLATE_NOOP("CLogModel", "File")},
        {0x8000, QT_TRANSLATE_NOOP("CLogModel", "Recover")},
    };
    // The first matching row wins, so the table's order matters: 0x1400 holds the bits of "Disk"
    // and "Partition" and gives "Disk". Flags that match no row give "System".
    for (const Source& source : kSources) {
        if ((flags & source.bits) == source.bits) return QCoreApplication::translate("CLogModel", source.name);
    }
    return QCoreApplication::translate("CLogModel", "System");
}

// The width is what formatTitle uses when it is called with -1.
CLogFileBase::CLogFileBase(int defaultWidth) : m_defaultWidth(defaultWidth) {}

CLogFileBase::~CLogFileBase() { close(); }

bool CLogFileBase::open(const VirtualPathPtr& path, bool append)
{
    if (!path || path->path().isEmpty()) return false;
    // A file already open at an equal path is kept whatever append says, so its content and
    // position stay as they are.
    if (isOpen() && path->equals(m_path)) return true;
    close();
    IRVfs* vfs = virtualPathVfs(path);
    if (vfs == nullptr) return false;
    const QString name = path->path();
    // This points into the string's own buffer, so name has to outlive the OpenFile calls below.
    const auto* text = reinterpret_cast<const char16_t*>(name.utf16());
    uint32_t error = 0;
    IRIOSequential* file = nullptr;
    if (append) {
        file = vfs->OpenFile(nullptr, text, kVfsOpenRead | kVfsOpenWrite, &error);
        // The file is created only when it is reported as missing. Another error, such as denied
        // access, makes open fail.
        if (file == nullptr && error == ERROR_FILE_NOT_FOUND) {
            file = vfs->OpenFile(nullptr, text, kVfsOpenRead | kVfsOpenWrite | kVfsOpenCreate, &error);
        }
    } else {
        file = vfs->OpenFile(nullptr, text, kVfsOpenRead | kVfsOpenWrite | kVfsOpenCreate, &error);
    }
    if (file == nullptr) return false;
    // The file has to be in place before prepare runs, since prepare seeks and writes through it.
    m_file.attach(file);
    m_path = path;
    // A file that could not be prepared is closed again, so a failed open leaves nothing half
    // open.
    if (!prepare()) {
        close();
        return false;
    }
    return true;
}

bool CLogFileBase::prepare()
{
    if (!isOpen()) return false;
    m_file->Seek(0, kVfsSeekEnd);
    return true;
}

// Does no harm when nothing is open; open and the destructor call it without asking.
void CLogFileBase::close()
{
    m_file.reset();
    m_path.reset();
}

void CLogFileBase::flush()
{
    if (m_file) m_file->Flush();
}

// -1 tells a missing file from an empty one, whose size is 0.
int64_t CLogFileBase::fileSize() { return m_file ? m_file->GetSize() : -1; }

// Empty input is refused like a closed file. writeLine with an empty text therefore returns false
// before its line end, and blank lines are written with writeLineEnd.
bool CLogFileBase::writeBytes(const QByteArray& bytes)
{
    if (!m_file || bytes.isEmpty()) return false;
    IoErrorTriple error;
    return m_file->WriteNext(bytes.constData(), static_cast<uint32_t>(bytes.size()), &error) != 0;
}

bool CLogFileBase::writeLine(const QString& text, bool lineEnd)
{
    if (!isOpen()) return false;
    // Text mode: every line feed reaches the file as CR LF.
    QByteArray bytes = text.toUtf8();
    bytes.replace("\n", "\r\n");
    if (!writeBytes(bytes)) return false;
    return lineEnd ? writeLineEnd() : true;
}

bool CLogFileBase::writeLineEnd() { return isOpen() && writeBytes(QByteArrayLiteral("\r\n")); }

QString CLogFileBase::formatTitle(const QString& text, int alignment, QChar fill, int width) const
{
    const int w = width == -1 ? m_defaultWidth : width;
    const int n = static_cast<int>(text.size());
    // Text that leaves no room for a space and a fill character comes back unchanged; it is not
    // cut.
    if (n + 1 >= w) return text;
    if (n == 0) return QString(w, fill);
    if (alignment == 1) {
        // Reached with exactly n = w - 2, for example 48 characters in a width of 50: there is
        // room for the spaces but not for fill.
        if (n + 2 >= w) return QLatin1Char(' ') + text;
        // Width 50 and 11 characters leave 37 for fill: 18 on the left and 19 on the right, which
        // takes the odd one.
        const int left = (w - n - 2) / 2;
        return QString(left, fill) + QLatin1Char(' ') + text + QLatin1Char(' ') + QString(w - left - 2 - n, fill);
    }
    if (alignment == 2) return QString(w - n - 1, fill) + QLatin1Char(' ') + text;
    return text + QLatin1Char(' ') + QString(w - n - 1, fill);
}

bool CLogFileBase::writeDriveList()
{
    if (!isOpen()) return false;
    for (int number : driveNumbers()) {
        QString line;
        // A drive whose name cannot be had still gets a line, with its number, so the list shows
        // that the slot is in use.
        if (!driveDisplayName(CDriveHandle(number), line) || line.isEmpty()) {
            line = ogui(QT_TRANSLATE_NOOP("ogui", "Drive Infos error! Id=%1")).arg(number);
        }
        writeLine(line, true);
    }
    return true;
}

bool CLogFileBase::writeDriveDetails()
{
    if (!isOpen()) return false;
    // The drive list offers no property dump of a drive yet: each drive
    // gets its title line only, and no empty line follows it.
    for (int number : driveNumbers()) {
        // "- Drive Number 3" has 16 characters; a space and 33 dashes bring the line to 50.
        writeLine(formatTitle(ogui(QT_TRANSLATE_NOOP("ogui", "- Drive Number %1")).arg(number), 0, QLatin1Char('-'), 50),
                  true);
    }
    return true;
}

bool CLogFile::prepare()
{
    if (!CLogFileBase::prepare()) return false;
    // A file with content already has its heading, so appending to a log of an earlier run adds
    // none.
    if (fileSize() >= 1) return true;
    const QDateTime now = QDateTime::currentDateTime();
    writeLine(productNameWithVersion(3, true) + QLatin1Char(' ') + ogui(QT_TRANSLATE_NOOP("ogui", "log file.")), true);
    writeLine(shortDate(now) + QLatin1Char(' ') + shortTime(now), true);
    writeLineEnd();
    writeLine(formatTitle(ogui(QT_TRANSLATE_NOOP("ogui", "Drives Information")), 1, QLatin1Char('*')), true);
    writeLineEnd();
    writeDriveList();
    writeLineEnd();
    writeLine(formatTitle(ogui(QT_TRANSLATE_NOOP("ogui", "Properties")), 1, QLatin1Char('-')), true);
    writeLineEnd();
    writeDriveDetails();
    writeLine(QString(100, QLatin1Char('*')), true);
    writeLineEnd();
    // A width of -15 pads on the right to 15 characters. Order and widths have to match
    // writeRecord, or the headings no longer stand above their columns.
    writeLine(QStringLiteral("%1%2%3%4%5")
                  .arg(ogui(QT_TRANSLATE_NOOP("ogui", "Severity")), -15)
                  .arg(ogui(QT_TRANSLATE_NOOP("ogui", "Type")), -15)
                  .arg(ogui(QT_TRANSLATE_NOOP("ogui", "Date")), -15)
                  .arg(ogui(QT_TRANSLATE_NOOP("ogui", "Time")), -15)
                  .arg(ogui(QT_TRANSLATE_NOOP("ogui", "Message")), -15),
              true);
    writeLine(QString(100, QLatin1Char('-')), true);
    writeLineEnd();
    return true;
}

// The time is in seconds since the epoch and is written as local time. Padding does not shorten a
// value: one longer than 15 characters pushes the rest of its line to the right.
bool CLogFile::writeRecord(uint32_t flags, uint32_t time, const QString& text)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(time, Qt::LocalTime);
    // The columns are filled one at a time, so a "%" in one of them cannot
    // be taken for a later place marker; the message is added as it is.
    const QString line = QStringLiteral("%1%2%3%4")
                             .arg(logSeverityText(flags), -15)
                             .arg(logSourceText(flags), -15)
                             .arg(shortDate(when), -15)
                             .arg(shortTime(when), -15) +
                         text;
    return writeLine(line, true);
}
