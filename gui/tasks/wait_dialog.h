// The task progress dialog and the one object that shows and hides it.
//
// Drive tasks never touch widgets: they post a show request and, when their
// body ends, a hide request (postShowWaitDialog, postHideWaitDialog, any
// thread) to the process-wide CWaitDialogEventReciever on the user-interface
// thread, which creates, re-creates and closes the window-modal CWaitDialog.
// The dialog follows whatever task runs through the launcher's signals.
//
// Option bits of a show request: 0x1 busy indicator (range and values are
// ignored, no sub-progress), 0x4 cancellable ("Stop", Esc and the close
// button ask first), 0x8 sub-progress bar (only without 0x1).
#pragma once

#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QRect>
#include <QString>

#include "engine/runtime/hidden_sync.h"

class CProgressBarEx;
class QMessageBox;
class QProgressBar;
class QPushButton;

namespace waitDialog {

enum : int { kBusy = 0x1, kCancellable = 0x4, kSubProgress = 0x8 };

// Posted from task threads and read on the user-interface thread: what the
// constructor wrote is handed over through Qt's event queue (see
// hidden_sync.h).
class CWaitDialogEvent : public QEvent {
public:
    CWaitDialogEvent(bool show, const QString& text, QWidget* owner, int options);

    bool show() const
    {
        hidden_sync::Acquire(this);
        return m_show;
    }
    QString text() const
    {
        hidden_sync::Acquire(this);
        return m_text;
    }
    QWidget* owner() const
    {
        hidden_sync::Acquire(this);
        return m_owner;
    }
    int options() const
    {
        hidden_sync::Acquire(this);
        return m_options;
    }

private:
    bool m_show;
    QString m_text;
    QWidget* m_owner;
    int m_options;
};

}  // namespace waitDialog

class CWaitDialog : public QDialog {
    Q_OBJECT

public:
    CWaitDialog(QWidget* owner, int options);
    ~CWaitDialog() override;

    void setMessage(const QString& text);
    // Pauses the task and asks before cancelling; true when cancelled.
    bool confirmCancel();
    // Deletes the dialog later, after the cancel question when it is open.
    void closeLater();

    CProgressBarEx* progressBar() const { return m_progressBar; }
    QProgressBar* subProgressBar() const { return m_subProgressBar; }
    QPushButton* stopButton() const { return m_stopButton; }
    QMessageBox* cancelQuestion() const { return m_cancelQuestion; }
    int options() const { return m_options; }

    void accept() override;
    void reject() override;

signals:
    void minimized();

public slots:
    void _onTaskInitProgress(int nMaxValue);
    void _onTaskProgressValue(int value, qint64 timeElapsed, qint64 timeRemaining);
    void _onTaskSubProgressValue(int value, qint64 timeElapsed, qint64 timeRemaining);
    void _onTaskProgressMessage(const QString& strProgressMessage);
    void _onStopProgress();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyOptions(int options);
    // Fits the dialog to its content again; called when a line appears or
    // goes (the message, the time line) so none is cut off.
    void refit();
    bool isBusy() const { return (m_options & waitDialog::kBusy) != 0; }

    CProgressBarEx* m_progressBar;
    QProgressBar* m_subProgressBar;
    QPushButton* m_stopButton;
    int m_options;
    QMessageBox* m_cancelQuestion = nullptr;
    bool m_deletePending = false;
    bool m_fittedTimeLine = false;
};

class CWaitDialogEventReciever : public QObject {
    Q_OBJECT

public:
    static CWaitDialogEventReciever& instance();
    ~CWaitDialogEventReciever() override;

    bool event(QEvent* e) override;

    CWaitDialog* dialog() const { return m_dialog; }
    bool isShown() const { return m_shown; }
    int rangeMaximum() const { return m_rangeMaximum; }
    QRect savedGeometry() const { return m_savedGeometry; }

public slots:
    void _onTaskInitProgress(int nMaxValue);
    void _onTaskProgressMessage(const QString& strProgressMessage);
    void _onMinimize();
    void _onRestoreMainWindow();

private:
    CWaitDialogEventReciever();
    void createDialog(QWidget* owner, const QString& text, int options, const QRect& geometry);
    void closeDialog();
    void connectRestored();
    void disconnectRestored();

    QPointer<CWaitDialog> m_dialog;
    int m_rangeMaximum = 0;
    QString m_lastMessage;
    bool m_shown = false;
    bool m_busy = false;
    bool m_hidePending = false;
    QPointer<QWidget> m_owner;
    int m_options = 0;
    QPointer<QWidget> m_mainWindow;
    QMetaObject::Connection m_restoredConnection;
    QRect m_savedGeometry;
};

// Any thread. The owner must not be null.
void postShowWaitDialog(QWidget* owner, const QString& text, int options);
void postHideWaitDialog();
// The receiver, created on first call (the wizard calls it first, on the
// user-interface thread).
CWaitDialogEventReciever& waitDialogReceiver();
int waitDialogEventType();
