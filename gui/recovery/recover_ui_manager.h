// recovery::CRecoverUIManager: the user-interface side of a running
// recovery's questions. recovery::connectRecoverer joins each prompt signal
// of a recovery task to one slot here through a blocking queued connection:
// the slot runs on the user-interface thread while the task thread waits,
// shows the prompt modally over the owner widget, writes the answer back
// through the task's callback and returns, which releases the task.
//
// A prompt closed without a choice gives the safe answer: skip (5) for a
// file question, leave the attribute (5), nothing (2) for the files with
// bad sectors.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "gui/recovery/recoverer_callback.h"

namespace recovery {

class CFileRecoverer;

class CRecoverUIManager : public QObject {
    Q_OBJECT
public:
    // owner: the parent of every prompt shown (the recovery status page).
    CRecoverUIManager(QWidget* owner, QObject* parent);

    QWidget* owner() const { return m_owner; }

private slots:
    void _onRecoveryFileExist(recovery::IRecovererCallback* callback);
    void _onRecoveryFileNameBroken(recovery::IRecovererCallback* callback);
    void _onRecoveryDiskIsFull(recovery::IRecovererCallback* callback);
    void _onRecoveryUserAbort(recovery::IRecovererCallback* callback);
    void _onRecoveryRemoveHiddenAttr(recovery::IRecovererCallback* callback);
    void _onRecoveryPromtBadSectorsRecovery(recovery::IRecovererCallback* callback);

private:
    friend void connectRecoverer(CRecoverUIManager* manager, CFileRecoverer* recoverer);

    // The full-disk and interruption notice.
    void showNotice(const QString& text, IRecovererCallback* callback);
    // Brings the owner's window back from the minimized state before a
    // prompt.
    void restoreOwnerWindow();

    QPointer<QWidget> m_owner;
};

// Connects the task's six prompt signals to the manager's slots, each with
// Qt::BlockingQueuedConnection (the task must run on another thread).
void connectRecoverer(CRecoverUIManager* manager, CFileRecoverer* recoverer);

}  // namespace recovery
