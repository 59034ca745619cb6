// The text log: a UTF-8 text file of log records, one line each (every line
// ends in CR LF), under a header that describes the computer's drives.
// CLogFileBase is the shared writer over an engine file named by a
// VirtualPath (opened anew or for appending, written at its end); CLogFile
// adds the header of a new log and the record line.
//
// No lock of its own: the owner serialises every call.
#pragma once

#include <QChar>
#include <QString>

#include <cstdint>

#include "gui/vfs/vfs_file.h"
#include "gui/vfs/virtual_path.h"

// Texts of a record's flags ("CLogModel"): the first severity bit of 0x1,
// 0x4, 0x2, 0x20, else "None"; the first source of the source table whose
// bits are all set, else "System".
QString logSeverityText(uint32_t flags);
QString logSourceText(uint32_t flags);
// A record's time (seconds since 1970 UTC) as local date and local time,
// each in the system's short format.
QString logRecordDate(uint32_t time);
QString logRecordTime(uint32_t time);

class CLogFileBase {
public:
    explicit CLogFileBase(int defaultWidth);
    virtual ~CLogFileBase();
    CLogFileBase(const CLogFileBase&) = delete;
    CLogFileBase& operator=(const CLogFileBase&) = delete;

    // False for a null or empty path, a file that does not open or a
    // failed prepare (the log is then closed). The file already open keeps
    // its place and gets nothing written.
    bool open(const VirtualPathPtr& path, bool append);
    // After the file opened: positions at its end.
    virtual bool prepare();
    bool isOpen() const { return m_file.isOpen(); }
    void close();
    void flush();

    // UTF-8 bytes of the text (each line feed written as CR LF), then a
    // line end when asked. False when closed or nothing was stored (an
    // empty text writes nothing, not even the line end).
    bool writeLine(const QString& text, bool lineEnd);
    bool writeLineEnd();
    QString formatTitle(const QString& text, int alignment, QChar fill, int width = -1) const;
    QString fillLine(QChar fill, int width = -1) const { return formatTitle(QString(), 0, fill, width); }
    // The drives of the drive list, one description line each ("Drive
    // Infos error! Id=%1" for a drive that cannot be described), under the
    // drive list's lock.
    bool writeDriveList();
    // Per drive of the drive list, under its lock: a framed title, the
    // lines of the drive's property dump and, when the drive offered a
    // dump, an empty line.
    bool writeDriveDetails();

    // The size of the open file; -1 when closed.
    int64_t fileSize() const;
    // The OS error of the last open that failed to open the file.
    uint32_t openError() const { return m_file.openError(); }
    // The path of the open file; null when closed.
    VirtualPathPtr path() const { return isOpen() ? m_file.path() : VirtualPathPtr(); }

private:
    bool writeBytes(const QByteArray& bytes);

    file_system::CVfsFile m_file;
    int m_defaultWidth;
};

class CLogFile : public CLogFileBase {
public:
    CLogFile() : CLogFileBase(100) {}
    // The header when the file is empty.
    bool prepare() override;
    bool writeRecord(uint32_t flags, uint32_t time, const QString& text);
};
