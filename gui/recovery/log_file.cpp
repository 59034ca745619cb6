#include "gui/recovery/log_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>

#include "gui/app/product_texts.h"
#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_list_manager.h"

namespace {

QString ogui(const char* text) { return QCoreApplication::translate("ogui", text); }

QString shortDate(const QDateTime& when) { return QLocale::system().toString(when.date(), QLocale::ShortFormat); }
QString shortTime(const QDateTime& when) { return QLocale::system().toString(when.time(), QLocale::ShortFormat); }
QDateTime recordTime(uint32_t time) { return QDateTime::fromSecsSinceEpoch(time, Qt::LocalTime); }

// Holds the drive list's lock while the drives are walked.
class DriveListLock {
public:
    DriveListLock() { CDriveListManager::instance().lock(); }
    ~DriveListLock() { CDriveListManager::instance().unlock(); }
    DriveListLock(const DriveListLock&) = delete;
    DriveListLock& operator=(const DriveListLock&) = delete;
};

// The drive numbers of the drive list in its order (under its lock).
QList<int> driveNumbers()
{
    CDriveListManager& list = CDriveListManager::instance();
    list.rebuild(false);
    return list.allDrives();
}

// A line of a drive's property dump; empty lines are left out.
void writeDumpLine(const QString& text, uint32_t, void* log)
{
    if (!text.isEmpty()) static_cast<CLogFileBase*>(log)->writeLine(text, true);
}

}  // namespace

QString logRecordDate(uint32_t time) { return shortDate(recordTime(time)); }

QString logRecordTime(uint32_t time) { return shortTime(recordTime(time)); }

QString logSeverityText(uint32_t flags)
{
    const char* text = "None";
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
        {0x100, QT_TRANSLATE_NOOP("CLogModel", "Debug Mode")},   {0x400, QT_TRANSLATE_NOOP("CLogModel", "Disk")},
        {0x800, QT_TRANSLATE_NOOP("CLogModel", "Remote")},       {0x1000, QT_TRANSLATE_NOOP("CLogModel", "Partition")},
        {0x2000, QT_TRANSLATE_NOOP("CLogModel", "File System")}, {0x4000, QT_TRANSLATE_NOOP("CLogModel", "File")},
        {0x8000, QT_TRANSLATE_NOOP("CLogModel", "Recover")},
    };
    for (const Source& source : kSources) {
        if ((flags & source.bits) == source.bits) return QCoreApplication::translate("CLogModel", source.name);
    }
    return QCoreApplication::translate("CLogModel", "System");
}

CLogFileBase::CLogFileBase(int defaultWidth) : m_defaultWidth(defaultWidth) {}

CLogFileBase::~CLogFileBase() { close(); }

bool CLogFileBase::open(const VirtualPathPtr& path, bool append)
{
    if (!path || path->path().isEmpty()) return false;
    if (isOpen() && path->equals(m_file.path())) return true;
    close();
    // Text mode as the logs ask; line ends are written as CR LF here, since
    // a text-mode device adds no CR on this system.
    bool opened = false;
    if (append) {
        const QIODevice::OpenMode mode = QIODevice::ReadWrite | QIODevice::Append | QIODevice::Text;
        opened = m_file.open(path, mode, false);
        // Appending to a log that is not there yet starts it.
        if (!opened && !path->exists()) opened = m_file.open(path, mode, true);
    } else {
        opened = m_file.open(path, QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Text, true);
    }
    if (!opened) {
        close();
        return false;
    }
    if (!prepare()) {
        close();
        return false;
    }
    return true;
}

bool CLogFileBase::prepare()
{
    if (!isOpen()) return false;
    m_file.seek(m_file.size());
    return true;
}

void CLogFileBase::close() { m_file.close(); }

void CLogFileBase::flush()
{
    if (isOpen()) m_file.flush();
}

int64_t CLogFileBase::fileSize() const { return isOpen() ? m_file.size() : -1; }

bool CLogFileBase::writeBytes(const QByteArray& bytes)
{
    if (!isOpen() || bytes.isEmpty()) return false;
    return m_file.write(bytes) > 0;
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
    if (n + 1 >= w) return text;
    if (n == 0) return QString(w, fill);
    if (alignment == 1) {
        if (n + 2 >= w) return QLatin1Char(' ') + text;
        const int left = (w - n - 2) / 2;
        return QString(left, fill) + QLatin1Char(' ') + text + QLatin1Char(' ') + QString(w - left - 2 - n, fill);
    }
    if (alignment == 2) return QString(w - n - 1, fill) + QLatin1Char(' ') + text;
    return text + QLatin1Char(' ') + QString(w - n - 1, fill);
}

bool CLogFileBase::writeDriveList()
{
    if (!isOpen()) return false;
    DriveListLock lock;
    CDriveListManager& list = CDriveListManager::instance();
    for (int number : driveNumbers()) {
        QString line;
        if (!list.describeDrive(CDriveHandle(number), line)) {
            line = ogui(QT_TRANSLATE_NOOP("ogui", "Drive Infos error! Id=%1")).arg(number);
        }
        writeLine(line, true);
    }
    return true;
}

bool CLogFileBase::writeDriveDetails()
{
    if (!isOpen()) return false;
    DriveListLock lock;
    CDriveListManager& list = CDriveListManager::instance();
    for (int number : driveNumbers()) {
        writeLine(
            formatTitle(ogui(QT_TRANSLATE_NOOP("ogui", "- Drive Number %1")).arg(number), 0, QLatin1Char('-'), 50),
            true);
        if (list.dumpDriveInfos(CDriveHandle(number), &writeDumpLine, this)) writeLineEnd();
    }
    return true;
}

bool CLogFile::prepare()
{
    if (!CLogFileBase::prepare()) return false;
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

bool CLogFile::writeRecord(uint32_t flags, uint32_t time, const QString& text)
{
    // The columns are filled one at a time, so a "%" in one of them cannot
    // be taken for a later place marker; the message is added as it is.
    const QString line = QStringLiteral("%1%2%3%4")
                             .arg(logSeverityText(flags), -15)
                             .arg(logSourceText(flags), -15)
                             .arg(logRecordDate(time), -15)
                             .arg(logRecordTime(time), -15) +
                         text;
    return writeLine(line, true);
}
