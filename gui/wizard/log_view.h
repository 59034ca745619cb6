// The log panes: listeners of the log dispatch thread that show records in
// a table over their own CLogModel.
//
// CLogView is the full pane: Log Filter (the settings dialog on its Log
// page), Clear Log and Save Log in its context menu, and an automatic text
// log file into which it copies every record it receives while the Log
// settings ask for one. CSimpleLogView is the small framed pane with Clear
// Log only.
//
// Records arrive on the dispatch thread (addLogRecord): they go into the
// model (and the file) without touching a widget; the model tells the table
// from the user-interface thread. A pane follows new records while its last
// row is at the bottom edge. Owners register a pane with the log front end
// while it is shown and unregister it before it goes.
#pragma once

#include <QFrame>
#include <QMutex>
#include <QWidget>

#include <mutex>

#include "gui/app/int_types.h"
#include "gui/vfs/virtual_path.h"
#include "gui/recovery/log_file.h"
#include "gui/app/log_view_proxy.h"

class CDoubleAction;
class CLogModel;
class CStyledTableView;
class QTableView;

class CLogView : public QWidget, public ILogView {
    Q_OBJECT

public:
    explicit CLogView(QWidget* parent = nullptr);
    ~CLogView() override;

    // Takes the Log settings: the model's capacity, the flush switch, and
    // the automatic log file ("log" option, else the stored "program_log"
    // path) opened, kept or closed. With `force` an open file is reopened.
    // False when the file should be open but does not open: logging to a
    // file is then switched off.
    bool applyLogSettings(bool force);
    bool openLogFile(const VirtualPathPtr& path, bool append);
    void closeLogFile();
    // A new text log with every row of the pane.
    void saveLog(const VirtualPathPtr& path);

    QObject* logViewObject() override { return this; }
    void addLogRecord(uint32_t flags, uint32_t time, const QString& text) override;

    CLogModel* model() const { return m_model; }
    QTableView* table() const;
    bool isLogFileOpen();
    VirtualPathPtr logFilePath();
    CDoubleAction* filterAction() const { return m_filterAction; }
    CDoubleAction* clearAction() const { return m_clearAction; }
    CDoubleAction* saveAction() const { return m_saveAction; }

public slots:
    void onScrollToTheLast();
    void _onLogFilter();
    void _onLogClear();
    void _onLogSave();
    void _onModelChanged(u32 uOldMessagesCount, u32 uNewMessagesCount);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    CLogFile m_file;
    std::recursive_mutex m_fileMutex;
    bool m_append = true;
    bool m_flush = false;
    CLogModel* m_model = nullptr;
    CStyledTableView* m_table = nullptr;
    CDoubleAction* m_filterAction = nullptr;
    CDoubleAction* m_clearAction = nullptr;
    CDoubleAction* m_saveAction = nullptr;
};

class CSimpleLogView : public QFrame, public ILogView {
    Q_OBJECT

public:
    explicit CSimpleLogView(QWidget* parent = nullptr);
    ~CSimpleLogView() override;

    QObject* logViewObject() override { return this; }
    void addLogRecord(uint32_t flags, uint32_t time, const QString& text) override;

    CLogModel* model() const { return m_model; }
    QTableView* table() const;
    CDoubleAction* clearAction() const { return m_clearAction; }

public slots:
    void clearLog();
    void onScrollToTheLast();
    void _onModelChanged(u32 uOldMessagesCount, u32 uNewMessagesCount);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    CLogModel* m_model = nullptr;
    CStyledTableView* m_table = nullptr;
    CDoubleAction* m_clearAction = nullptr;
};
