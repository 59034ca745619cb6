// The forensic audit log: in forensic mode every recovery run (a session)
// is recorded in a text file that names the case, describes the drives, and
// for each recovered file gives where its data begins on the source drive
// (drive and sector), its modification time, the MD5 digest of the data
// written and the path of the file written (the found-file view's path of
// the item when the caller gives none).
//
// CForensicLogFile writes the file's header, session lines, rows and
// closing lines. CForensicLogManager (forensicLog()) keeps the case, the
// numbered file name ("audit.00001.log") and the session number, and offers
// the hooks the recovery task and the forensic settings call. One mutex
// serialises the manager, so the settings may be changed on the
// user-interface thread while a recovery task writes its rows.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <mutex>

#include "gui/vfs/virtual_path.h"
#include "gui/recovery/log_file.h"

namespace file_system {
class CCommonFile;
}

struct ForensicCaseSettings {
    QString caseName;
    QString caseNumber;
    QString operatorName;

    bool isValid() const { return !caseName.isEmpty(); }
    bool operator==(const ForensicCaseSettings& other) const = default;
};

// Where a found file's data begins: the drive (its drive list index) and
// the byte offset on it. False when the file cannot be opened through the
// drive or no drive holds its first byte.
bool locateFileStart(int driveIndex, const file_system::CCommonFile& item, int* dataDrive, int64_t* offset);

class CForensicLogFile : public CLogFileBase {
public:
    CForensicLogFile();

    // Opens (appending) the file, writes the header into an empty one and
    // the session's opening lines. False for an empty case name or a file
    // that does not open; nothing is written then.
    bool startSession(int driveIndex, const ForensicCaseSettings& settings, const VirtualPathPtr& path,
                      int sessionNumber);
    // One row; what writeLine answered. The digest is the file's 16 MD5
    // bytes, or empty or all zero when there is none. The written path (the
    // file the recovery made, in its target's form: a renamed or broken name
    // as written, a named stream's side file) fills the file-name cell;
    // without one the cell holds the item's path in its view.
    bool writeFileRow(const file_system::CCommonFile& item, const QByteArray& digest,
                      const QString& writtenPath = QString());
    void endSession();
    void writeEndOfReport();

    // The row's cells, for the tests.
    static QString sourceColumn(int driveIndex, int64_t offset, uint32_t sectorSize);
    static QString digestColumn(const QByteArray& digest);
    // "yyyy-MM-dd HH:mm:ss" of the value's own date and time.
    static QString dateTimeText(const QDateTime& when);

private:
    int m_driveIndex = -1;
    uint32_t m_sectorSize = 512;
    int m_dateWidth = -20;
};

class CForensicLogManager {
public:
    CForensicLogManager();
    ~CForensicLogManager();
    CForensicLogManager(const CForensicLogManager&) = delete;
    CForensicLogManager& operator=(const CForensicLogManager&) = delete;

    // Parameter 182 "EnableForensicMode".
    bool isForensicModeEnabled() const;
    // Forensic mode on and a case name set.
    bool isReady();
    // Forensic mode on and the log file open.
    bool isActive();
    ForensicCaseSettings caseSettings();
    // Base path and extension, without the file number.
    QString unnumberedPath();
    // Base path, ".%1" with the file number in five digits, extension.
    QString numberedPath();
    bool setLogPath(const VirtualPathPtr& path);
    // Called when the forensic settings are accepted; always true.
    bool applySettings(const ForensicCaseSettings& settings, const VirtualPathPtr& path);
    bool startSession(int driveIndex);
    // Opens the file the coming session writes before the recovery starts
    // (the open file when it is that one), so that a log that cannot be
    // written stops the recovery while the user can still act. The next
    // startSession then writes into it as the session it was opened for.
    // False with the file's path and the system's error code.
    bool openForComingSession(QString* path, uint32_t* osError);
    bool writeFileRow(const file_system::CCommonFile& item, const QByteArray& digest,
                      const QString& writtenPath = QString());
    void endSession();
    void flush();
    // Writes the closing lines into an open file and closes it.
    void closeLog();

    int fileNumber();
    int sessionNumber();
    VirtualPathPtr openFilePath();

    // Test hook: back to the state of a new manager (the open file closed
    // without its closing lines).
    void resetForTest();

    // The number in a path "<rest>.<digits>[.<ext>]": the path without it,
    // and the number (0 when there is none).
    static QString splitPathNumber(const QString& path, int* number);

private:
    VirtualPathPtr numberedTarget() const;
    // The file the next session writes: closes an open file of another
    // name, counts the session of an open one, skips existing numbers.
    VirtualPathPtr sessionTargetLocked();
    QString numberedPathLocked() const;
    void closeLogLocked();

    std::recursive_mutex m_mutex;
    int32_t m_relationsStamp = -1;
    int32_t m_objectsStamp = -1;
    ForensicCaseSettings m_case;
    CForensicLogFile m_file;
    ProviderPtr m_provider;
    QString m_basePath;
    QString m_extension;
    int m_fileNumber = 1;
    int m_sessionNumber = 1;
    // The open file was opened ahead and its session is not written yet.
    bool m_openedAhead = false;
};

// The process-wide manager, created on first use.
CForensicLogManager& forensicLog();
