/*
 * Picks a log file, prunes older ones when the default folder is used, and then keeps the file
 * open for the object's life, writing records as they arrive. Opening, writing and closing take
 * the same mutex, since records may come from another thread. Attaching is the constructor's last
 * step and detaching the destructor's first, so the file is open whenever records are delivered.
 */
#include "gui/recovery/file_log.h"

#include <QDir>
#include <QFile>

#include "gui/app/command_line_options.h"
#include "gui/app/log_front_end.h"
#include "gui/app/shell_folders.h"
#include "gui/vfs/program_settings.h"

namespace {

constexpr int kOlderLogsKept = 10;
constexpr int kProgramLogKind = 3;

QDateTime (*g_clock)() = nullptr;

QDateTime startTime() { return g_clock != nullptr ? g_clock() : QDateTime::currentDateTime(); }

}  // namespace

void CFileLog::setClockForTest(QDateTime (*clock)()) { g_clock = clock; }

void removeOldLogs(const QString& folder, int keep)
{
    QDir dir(folder);
    // Time order puts the newest first, so Reversed brings the oldest to the front, where
    // takeFirst picks it up.
    QStringList logs = dir.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Time | QDir::Reversed);
    // Read once, before anything is removed. The log itself is listed too, so the prefix test
    // below removes it with its companions.
    const QStringList everything = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    while (logs.size() > keep) {
        const QString oldest = logs.takeFirst();
        // The old log and its companions: the names that begin with its
        // name. Compared as text, never as a wildcard, so a name holding
        // '*', '?' or '[' cannot reach unrelated files.
        for (const QString& name : everything) {
            if (name.startsWith(oldest)) QFile::remove(dir.filePath(name));
        }
    }
}

CFileLog::CFileLog()
{
    VirtualPathPtr location;
    const CCommandLineOptions& options = CCommandLineOptions::instance();
    if (options.has(CCommandLineOptions::Log)) {
        location = VirtualPath::make(options.value(CCommandLineOptions::Log).toString());
    } else {
        const QString folder = settingsFolderPath();
        if (!QDir(folder).exists()) QDir().mkpath(folder);
        // Pruned before the new file is opened, so that one does not count towards the ten.
        removeOldLogs(folder, kOlderLogsKept);
        const QString name = startTime().toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss")) + QStringLiteral(".log");
        location = VirtualPath::make(QDir(folder).filePath(name));
    }

    bool opened = false;
    {
        QMutexLocker lock(&m_mutex);
        opened = m_file.open(location, true);
        if (opened && m_flush) m_file.flush();
    }
    const std::shared_ptr<settings::ProgramSettings> programSettings = settings::ProgramSettings::shared();
    // Stored as false on failure too, while the path is stored only for a file that opened.
    programSettings->setValue(QStringLiteral("log.enabled"), opened);
    if (opened) {
        programSettings->setPath(kProgramLogKind, location);
        attachLogView(this);
    }
}

CFileLog::~CFileLog()
{
    // Comes before the lock: a record still being delivered needs the mutex to finish.
    detachLogView(this);
    QMutexLocker lock(&m_mutex);
    if (m_file.isOpen()) {
        m_file.flush();
        m_file.close();
    }
}

bool CFileLog::isOpen()
{
    QMutexLocker lock(&m_mutex);
    return m_file.isOpen();
}

void CFileLog::addLogRecord(uint32_t flags, uint32_t time, const QString& text)
{
    QMutexLocker lock(&m_mutex);
    if (m_file.writeRecord(flags, time, text) && m_flush) m_file.flush();
}
