/*
 * Writes the audit log of a forensic collection: a header with the case and its drives, then
 * sessions with one row per file, then closing lines. The file class formats the text, while the
 * manager, shared through forensicLog(), holds the case, picks the numbered log file and counts
 * the sessions. The usual order is applySettings(), optionally openForComingSession(),
 * startSession(), writeFileRow() for the files, endSession() and at last closeLog(). The manager's
 * state is guarded by one mutex, and helpers ending in "Locked" expect the caller to hold it. For
 * the source column, a found file is traced down to a drive and an offset on it.
 */
#include "gui/recovery/forensic_log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QMutexLocker>
#include <QRegularExpression>

#include "engine/io/attr_file.h"
#include "engine/io/fs_enum.h"
#include "engine/io/irio.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/objects/interface_ids.h"
#include "engine/runtime/io_status.h"
#include "gui/app/param_store.h"
#include "gui/app/product_texts.h"
#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_list_manager.h"
#include "gui/drives/drive_properties.h"
#include "gui/fsview/common_file.h"
#include "gui/vfs/program_settings.h"

namespace {

constexpr int kEnableForensicModeParam = 182;
constexpr int kForensicLogKind = 5;
constexpr int kLineWidth = 100;
// Upper bound on the search for an unused log number, so that it ends even if the target keeps
// reporting that it exists.
constexpr int kMaxNumberSteps = 10000;
// Parents walked from a file's data to its drive; a chain longer than any
// real stack of objects is taken as broken.
constexpr int kMaxMappingDepth = 64;
constexpr uint16_t kStreamFlagResident = kAttrFlagResident;

// QT_TRANSLATE_NOOP only marks a text for the translation tools and yields it unchanged; the
// lookup happens here at run time, so the context must be the same "ogui" in both places.
QString ogui(const char* text) { return QCoreApplication::translate("ogui", text); }

QString centred(const CLogFileBase& file, const QString& text, char fill)
{
    return file.formatTitle(text, 1, QLatin1Char(fill), kLineWidth);
}

// The data of a found file: the file object when it holds bytes, else its
// first stream with bytes by class (unnamed-data kind first, resident ones
// after the others), else the file object.
if_ptr<IRIO> dataObject(IRIO* file)
{
    if_ptr<IRIO> own(static_cast<IRIO*>(file->QueryInterface(IID_IRIO)));
    if (file->GetSize() > 0) return own;
    if_ptr<IRFileAttr> streams(static_cast<IRFileAttr*>(file->QueryInterface(IID_IRFileAttr)));
    if (!streams || streams->GetCount() == 0) return own;
    const auto inClass = [](const AttrDescriptor& d, int cls) {
        const bool data = d.kind == kAttrKindData;
        const bool resident = (d.flags & kStreamFlagResident) != 0;
        switch (cls) {
        case 0:
            return data && !resident;
        case 1:
            return data && resident;
        case 2:
            return !data && !resident;
        default:
            return !data && resident;
        }
    };
    const uint32_t count = streams->GetCount();
    // The class is the outer loop, so all streams are tried for one class before the next class
    // gets a turn. A resident data stream with bytes therefore wins over a non-resident stream of
    // another kind, wherever the two stand in the list. Streams that cannot be described or
    // opened, or are empty, are passed over.
    for (int cls = 0; cls < 4; ++cls) {
        for (uint32_t i = 0; i < count; ++i) {
            AttrDescriptor descriptor;
            if (!streams->GetAttrInfo(i, &descriptor) || !inClass(descriptor, cls)) continue;
            if_ptr<IRIO> stream(static_cast<IRIO*>(streams->OpenAttr(nullptr, i, IID_IRIO)));
            if (stream && stream->GetSize() > 0) return stream;
        }
    }
    return own;
}

}  // namespace

// Finds where the first byte of the item's data lies by asking each object for the matching place
// in its parent, until a parent carries a drive index. The two outputs are written only on
// success; an item without an engine record, or a step that cannot be mapped, gives false.
bool locateFileStart(int driveIndex, const file_system::CCommonFile& item, int* dataDrive, int64_t* offset)
{
    if (item.engineRecord() == nullptr || item.recordSize() <= 0) return false;
    // The found file is opened through the drive's file system from the
    // engine's own key of the entry, which the view keeps with the record.
    if_ptr<IRFsEnum> fileSystem(driveFileEnumerator(CDriveHandle(driveIndex), false, false));
    if (!fileSystem) return false;
    IRIO* opened = nullptr;
    CRIoStatus status;
    fileSystem->OpenData(&opened, nullptr, item.engineRecord(), uint32_t(item.recordSize()), &status);
    if_ptr<IRIO> file;
    file.attach(opened);
    if (!file) return false;
    if_ptr<IRIO> current = dataObject(file.get());
    if (!current) return false;
    int64_t position = 0;
    for (int depth = 0; depth < kMaxMappingDepth; ++depth) {
        IoRegionMapping mapping;
        if_ptr<IRIO> parent;
        parent.attach(current->MapRegion(nullptr, position, 1, &mapping));
        if (!parent || mapping.kind == kIoMapNone || mapping.parentOffset < 0) return false;
        // The mapping already gives the offset within the parent, so it replaces the position
        // instead of being added to it. For example, byte 0 of a file may map to 8192 in its
        // volume, and 8192 there to 1056768 on the drive.
        position = mapping.parentOffset;
        if_ptr<IRInfos> infos(static_cast<IRInfos*>(parent->QueryInterface(IID_IRInfos)));
        uint32_t index = 0;
        // A parent without a drive index is a layer in between, and the walk goes on from it.
        if (infos && QueryInfoDword(infos.get(), DI_ARR_IDX, index)) {
            *dataDrive = int(index);
            *offset = position;
            return true;
        }
        current = std::move(parent);
    }
    return false;
}

CForensicLogFile::CForensicLogFile() : CLogFileBase(kLineWidth) {}

QString CForensicLogFile::dateTimeText(const QDateTime& when)
{
    return when.date().toString(Qt::ISODate) + QLatin1Char(' ') + when.time().toString(Qt::ISODate);
}

// An offset below 1, including the -1 of a failed search, leaves just the drive number. Otherwise
// the byte offset is rounded down to a sector: drive 2, offset 1056768 and 512-byte sectors give
// sector 2064. The full form is 3 + 1 + 12 = 16 characters for usual numbers and fits the
// 20-character column.
QString CForensicLogFile::sourceColumn(int driveIndex, int64_t offset, uint32_t sectorSize)
{
    if (offset < 1) return QStringLiteral("%1").arg(driveIndex, 3);
    return QStringLiteral("%1:%2").arg(driveIndex, 3).arg(offset / int64_t(sectorSize == 0 ? 512 : sectorSize), 12);
}

// An empty digest or one of zero bytes only means an empty cell. An MD5 digest of 16 bytes becomes
// 32 hex digits, within the 36 characters of its column.
QString CForensicLogFile::digestColumn(const QByteArray& digest)
{
    if (digest.isEmpty() || digest.count('\0') == digest.size()) return QString();
    return QString::fromLatin1(digest.toHex());
}

bool CForensicLogFile::startSession(int driveIndex, const ForensicCaseSettings& settings, const VirtualPathPtr& path,
                                    int sessionNumber)
{
    // Checked before opening, so an incomplete case does not touch the log file.
    if (!settings.isValid()) return false;
    const QDateTime now = QDateTime::currentDateTime();
    // A negative width makes arg() pad on the right. The date text has 19 characters (yyyy-MM-dd
    // HH:mm:ss), which gives -21. The rows use the same width, so it must be set before they are
    // written.
    m_dateWidth = -(int(dateTimeText(now).size()) + 2);
    if (!open(path, true)) return false;
    m_driveIndex = driveIndex;
    m_sectorSize = uint32_t(driveSectorSize(CDriveHandle(driveIndex)));
    // The case header belongs at the top of the file just once: a log that already has content
    // gets only a new session block.
    if (fileSize() <= 0) {
        writeLine(centred(*this, ogui(QT_TRANSLATE_NOOP("ogui", "Forensic Data Collection Audit Log")), '*'), true);
        writeLineEnd();
        writeLine(productNameWithVersion(3, true), true);
        writeLineEnd();
        writeLine(ogui(QT_TRANSLATE_NOOP("ogui", "Case Name: %1")).arg(settings.caseName), true);
        writeLine(ogui(QT_TRANSLATE_NOOP("ogui", "Case Number: %1")).arg(settings.caseNumber), true);
        writeLine(ogui(QT_TRANSLATE_NOOP("ogui", "Operator / Investigator Name: %1")).arg(settings.operatorName), true);
        writeLineEnd();
        writeLine(centred(*this, ogui(QT_TRANSLATE_NOOP("ogui", "Drives Information")), '*'), true);
        writeLineEnd();
        writeDriveDetails();
        writeLine(QString(kLineWidth, QLatin1Char('*')), true);
    }
    writeLineEnd();
    writeLine(centred(*this, ogui(QT_TRANSLATE_NOOP("ogui", "Session %1")).arg(sessionNumber), '-'), true);
    writeLine(ogui(QT_TRANSLATE_NOOP("ogui", "START Date / Time of Collection: %1 %2"))
                  .arg(now.date().toString(Qt::ISODate), now.time().toString(Qt::ISODate)),
              true);
    writeLineEnd();
    // The widths -20, m_dateWidth and -36 are repeated in writeFileRow(); change them together, or
    // the titles no longer stand above their columns.
    writeLine(QStringLiteral("%1\t%2\t%3\t%4")
                  .arg(ogui(QT_TRANSLATE_NOOP("ogui", "Source drive:Sector")), -20)
                  .arg(ogui(QT_TRANSLATE_NOOP("ogui", "Modification Date")), m_dateWidth)
                  .arg(ogui(QT_TRANSLATE_NOOP("ogui", "MD5")), -36)
                  .arg(ogui(QT_TRANSLATE_NOOP("ogui", "File Name"))),
              true);
    return true;
}

// Writes one row even when the data cannot be located; the source column then shows the session's
// drive alone. A missing modification time leaves a blank cell of full width, so later columns
// keep their place.
bool CForensicLogFile::writeFileRow(const file_system::CCommonFile& item, const QByteArray& digest,
                                    const QString& writtenPath)
{
    int drive = m_driveIndex;
    int64_t offset = -1;
    if (!locateFileStart(m_driveIndex, item, &drive, &offset)) {
        drive = m_driveIndex;
        offset = -1;
    }
    QString modified;
    file_system::SItemInfo info{};
    if (item.hasModified() && item.info(&info)) modified = dateTimeText(dateTimeFromFileTime(uint64_t(info.modified)));
    // A path given by the caller is logged as it is. Without one, the item's own folder and name
    // are joined and written with backslashes: folder "Docs/Old" and name "a.txt" give
    // "Docs\Old\a.txt".
    QString fileName = writtenPath;
    if (fileName.isEmpty()) {
        QString folder;
        item.location(&folder, false, false);
        QString name;
        item.name(&name, false);
        fileName = folder;
        if (!fileName.isEmpty() && !fileName.endsWith(QLatin1Char('/')) && !fileName.endsWith(QLatin1Char('\\')))
            fileName += QLatin1Char('/');
        fileName += name;
        fileName.replace(QLatin1Char('/'), QLatin1Char('\\'));
    }
    // Filled one cell at a time, so that a "%" in a name is never taken for
    // a place marker.
    const QString row = QStringLiteral("%1\t").arg(sourceColumn(drive, offset, m_sectorSize), -20) +
                        QStringLiteral("%1\t").arg(modified, m_dateWidth) +
                        QStringLiteral("%1\t").arg(digestColumn(digest), -36) + fileName;
    return writeLine(row, true);
}

// Ends the block but leaves the file open, so a following session can be appended to the same log.
void CForensicLogFile::endSession()
{
    const QDateTime now = QDateTime::currentDateTime();
    writeLineEnd();
    writeLine(ogui(QT_TRANSLATE_NOOP("ogui", "END Date / Time of Collection: %1 %2"))
                  .arg(now.date().toString(Qt::ISODate), now.time().toString(Qt::ISODate)),
              true);
    writeLine(QString(kLineWidth, QLatin1Char('-')), true);
}

void CForensicLogFile::writeEndOfReport()
{
    writeLineEnd();
    writeLine(QString(kLineWidth, QLatin1Char('*')), true);
    writeLine(ogui(QT_TRANSLATE_NOOP("ogui", "END OF REPORT")), true);
    writeLine(QString(kLineWidth, QLatin1Char('*')), true);
}

CForensicLogManager::CForensicLogManager()
{
    const VirtualPathPtr stored = settings::ProgramSettings::shared()->path(kForensicLogKind);
    if (stored) setLogPath(stored);
}

CForensicLogManager::~CForensicLogManager() { closeLog(); }

void CForensicLogManager::resetForTest()
{
    QMutexLocker lock(&m_mutex);
    // Closed directly and not through closeLogLocked(), so no closing lines are written.
    m_file.close();
    m_openedAhead = false;
    m_relationsStamp = m_objectsStamp = -1;
    m_case = ForensicCaseSettings();
    m_provider = ProviderPtr();
    m_basePath.clear();
    m_extension.clear();
    m_fileNumber = 1;
    m_sessionNumber = 1;
}

bool CForensicLogManager::isForensicModeEnabled() const
{
    return CParamStore::instance().getBool(kEnableForensicModeParam);
}

// Ready means that a session could be started, with the mode on and a valid case; isActive() asks
// instead whether a log file is open.
bool CForensicLogManager::isReady()
{
    QMutexLocker lock(&m_mutex);
    return isForensicModeEnabled() && m_case.isValid();
}

bool CForensicLogManager::isActive()
{
    QMutexLocker lock(&m_mutex);
    return isForensicModeEnabled() && m_file.isOpen();
}

ForensicCaseSettings CForensicLogManager::caseSettings()
{
    QMutexLocker lock(&m_mutex);
    return m_case;
}

QString CForensicLogManager::unnumberedPath()
{
    QMutexLocker lock(&m_mutex);
    return m_basePath + m_extension;
}

// Puts the number between base and extension, with at least five digits: base "logs/case", number
// 3 and extension ".txt" give "logs/case.00003.txt". arg() is applied to the number part alone, so
// a "%1" in the user's path is left untouched.
QString CForensicLogManager::numberedPathLocked() const
{
    return QDir::fromNativeSeparators(m_basePath + QStringLiteral(".%1").arg(m_fileNumber, 5, 10, QLatin1Char('0')) +
                                      m_extension);
}

QString CForensicLogManager::numberedPath()
{
    QMutexLocker lock(&m_mutex);
    return numberedPathLocked();
}

VirtualPathPtr CForensicLogManager::numberedTarget() const
{
    return VirtualPath::make(m_provider, numberedPathLocked());
}

int CForensicLogManager::fileNumber()
{
    QMutexLocker lock(&m_mutex);
    return m_fileNumber;
}

int CForensicLogManager::sessionNumber()
{
    QMutexLocker lock(&m_mutex);
    return m_sessionNumber;
}

VirtualPathPtr CForensicLogManager::openFilePath()
{
    QMutexLocker lock(&m_mutex);
    return m_file.path();
}

// Takes the number out of a log path, undoing numberedPathLocked(): "logs/case.00003.txt" gives 3
// and "logs/case.txt". The first group is greedy, so of several numbers the last one counts:
// "a.1.2.txt" gives 2 and "a.1.txt". Digits too large for an int are still removed, but the number
// is reported as 0, the same as for a path without one.
QString CForensicLogManager::splitPathNumber(const QString& path, int* number)
{
    static const QRegularExpression pattern(QStringLiteral("^(.*)\\.([0-9]+)(\\.[^.]*)?$"));
    *number = 0;
    const QRegularExpressionMatch match = pattern.match(path);
    if (!match.hasMatch()) return path;
    bool converted = false;
    const int value = match.captured(2).toInt(&converted, 10);
    *number = converted && value >= 0 ? value : 0;
    return match.captured(1) + match.captured(3);
}

bool CForensicLogManager::setLogPath(const VirtualPathPtr& path)
{
    QMutexLocker lock(&m_mutex);
    int number = 0;
    const QString whole = splitPathNumber(virtualPathString(path), &number);
    // An empty path, or one made of separators alone, names no file and leaves the current state
    // as it was.
    if (QString(whole).remove(QLatin1Char('/')).remove(QLatin1Char('\\')).isEmpty()) return false;
    // Paths are compared exactly: on this system names differing in case
    // are different files.
    if (whole != m_basePath + m_extension || m_fileNumber < number) {
        // Reached for another path or a higher number. Choosing the current log again with the
        // same or a lower number keeps both counters: at number 5, a path with 00003 changes
        // nothing, while 00008 moves on to 8 and restarts the sessions.
        m_sessionNumber = 1;
        m_fileNumber = number > 1 ? number : 1;
        // The extension is looked for after the last separator only, so the dot in "my.case/log"
        // stays part of the folder.
        const int slash = int(std::max(whole.lastIndexOf(QLatin1Char('/')), whole.lastIndexOf(QLatin1Char('\\'))));
        const QString folder = whole.left(slash + 1);
        const QString name = whole.mid(slash + 1);
        const int dot = int(name.lastIndexOf(QLatin1Char('.')));
        m_basePath = folder + (dot >= 0 ? name.left(dot) : name);
        m_extension = dot >= 0 ? name.mid(dot) : QString();
    }
    m_provider = path->provider();
    return true;
}

bool CForensicLogManager::applySettings(const ForensicCaseSettings& settings, const VirtualPathPtr& path)
{
    QMutexLocker lock(&m_mutex);
    // setLogPath() locks the mutex again while it is held here, so m_mutex has to be recursive.
    if (path) setLogPath(path);
    const bool caseChanged = !(settings == m_case);
    CDriveListManager& drives = CDriveListManager::instance();
    // The counters are compared with those seen at the previous call; a difference counts as a
    // change of drives and calls for a new log, whose header lists the drives afresh.
    const int32_t relations = drives.relationsCounter();
    const int32_t objects = drives.objectsCounter();
    const bool drivesChanged = relations != m_relationsStamp || objects != m_objectsStamp;
    m_relationsStamp = relations;
    m_objectsStamp = objects;
    if (caseChanged || drivesChanged) {
        m_sessionNumber = 1;
        // One step is enough here, as sessionTargetLocked() searches on for a free number. If the
        // existing file is the open one, its path now differs from the target, which makes that
        // method close it before the next session.
        if (numberedTarget()->exists()) ++m_fileNumber;
    }
    m_case = settings;
    return true;
}

// Decides between going on with the open log and starting a new file, and updates the counters to
// match. It changes state, so it must run once per session; a second call on an open log would
// count another session.
VirtualPathPtr CForensicLogManager::sessionTargetLocked()
{
    VirtualPathPtr target = numberedTarget();
    if (m_file.isOpen()) {
        if (virtualPathString(m_file.path()) != virtualPathString(target)) {
            closeLogLocked();
        } else if (m_openedAhead) {
            // Opened for this very session: it keeps its number.
            m_openedAhead = false;
        } else {
            ++m_sessionNumber;
        }
    }
    // Asked again because the branch above may just have closed the file. With 00001 and 00002
    // present, the number goes from 1 to 3, so earlier logs are not reused.
    if (!m_file.isOpen()) {
        for (int step = 0; step < kMaxNumberSteps && target->exists(); ++step) {
            ++m_fileNumber;
            target = numberedTarget();
        }
    }
    return target;
}

bool CForensicLogManager::startSession(int driveIndex)
{
    QMutexLocker lock(&m_mutex);
    // Must come before the call below, since it may raise the session number passed there.
    const VirtualPathPtr target = sessionTargetLocked();
    return m_file.startSession(driveIndex, m_case, target, m_sessionNumber);
}

// Opens the log before the session begins, so that a failure can be reported with its path and
// system error. A repeated call finds the file opened ahead and just returns its path.
bool CForensicLogManager::openForComingSession(QString* path, uint32_t* osError)
{
    QMutexLocker lock(&m_mutex);
    *osError = 0;
    if (m_file.isOpen() && m_openedAhead) {
        *path = virtualPathString(m_file.path());
        return true;
    }
    // Kept because sessionTargetLocked() counts a session when the log is already open. From 2 it
    // goes to 3, is put back to 2 below, and startSession() then raises it to 3; without this the
    // log would skip to 4.
    const int session = m_sessionNumber;
    const VirtualPathPtr target = sessionTargetLocked();
    *path = virtualPathString(target);
    if (m_file.isOpen()) {
        // The open file goes on: startSession counts the session itself.
        m_sessionNumber = session;
        return true;
    }
    if (!m_file.open(target, true)) {
        *osError = m_file.openError();
        return false;
    }
    // Tells sessionTargetLocked() to keep the number for the session this file was opened for, and
    // closeLogLocked() that the file may still be empty.
    m_openedAhead = true;
    return true;
}

bool CForensicLogManager::writeFileRow(const file_system::CCommonFile& item, const QByteArray& digest,
                                       const QString& writtenPath)
{
    QMutexLocker lock(&m_mutex);
    return m_file.writeFileRow(item, digest, writtenPath);
}

void CForensicLogManager::endSession()
{
    QMutexLocker lock(&m_mutex);
    m_file.endSession();
}

void CForensicLogManager::flush()
{
    QMutexLocker lock(&m_mutex);
    m_file.flush();
}

// Does nothing without an open file, so closing twice adds no second end of report. The closing
// lines have to be written before close().
void CForensicLogManager::closeLogLocked()
{
    if (!m_file.isOpen()) return;
    // A file opened ahead for a session that never ran holds nothing yet:
    // it gets no closing lines without a header.
    if (!m_openedAhead || m_file.fileSize() > 0) m_file.writeEndOfReport();
    m_openedAhead = false;
    m_file.close();
}

void CForensicLogManager::closeLog()
{
    QMutexLocker lock(&m_mutex);
    closeLogLocked();
}

CForensicLogManager& forensicLog()
{
    // Created on the first call, which also reads the stored log path. Its destructor runs at
    // normal program exit and finishes a log that is still open.
    static CForensicLogManager manager;
    return manager;
}
