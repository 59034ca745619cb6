// HEXView::CStatusBar: the viewer window's status bar: a message with a
// progress bar for the viewer's own tasks, then the size, offset, sector,
// access, column and modification fields.
#pragma once

#include <QStatusBar>

#include "gui/app/int_types.h"
#include "gui/tasks/drive_task_launcher.h"

class QLabel;
class QProgressBar;

namespace HEXView {

class CStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit CStatusBar(QWidget* parent = nullptr);
    ~CStatusBar() override;

    // Call before each task to be shown; the end of a relayed task removes the watch.
    void watchLauncher();
    void unwatchLauncher();
    void showReady();
    void setSize(i64 size);
    // fieldWidth counts the hexadecimal digits without the 0x prefix.
    void setOffset(i64 offset, int fieldWidth);
    void setSector(i64 sector);
    void setReadOnly(bool readOnly);
    void setModified(bool modified);
    void setColumnName(const QString& text);

    QString messageText() const;
    QString sizeText() const;
    QString offsetText() const;
    QString sectorText() const;
    QString accessText() const;
    QString columnText() const;
    QString modificationText() const;
    QProgressBar* progressBar() const { return m_progress; }

public slots:
    // Also receives the launcher's progress messages while the relay is on. The text stays until
    // something replaces it.
    void showInfoMessage(QString strMessage);

private slots:
    void _onTaskStarterSended(CDriveTaskLauncher::eTaskStarter eStarter);
    void _onTaskStarted();
    // Common end for the done, cancelled and failed signals.
    void _onTaskDone();
    void _onTaskInitProgress(int nMaxValue);
    void _onTaskProgressValue(int value, qint64 timeElapsed, qint64 timeRemaining);

protected:
    void changeEvent(QEvent* event) override;

private:
    // Connects or disconnects the launcher's task signals as one group.
    void relay(bool on);

    // This label and the widgets below are children in the widget tree, so Qt deletes them.
    QLabel* m_message;
    QProgressBar* m_progress;
    QLabel* m_size;
    QLabel* m_offset;
    QLabel* m_sector;
    QLabel* m_access;
    QLabel* m_column;
    QLabel* m_modification;
    bool m_readOnly = true;
    bool m_modified = false;
    bool m_accessSet = false;
    bool m_modifiedSet = false;
    // The connections made by relay(true), kept so that relay(false) can drop exactly these; empty
    // while no task is relayed.
    QList<QMetaObject::Connection> m_relayed;
};

}  // namespace HEXView
