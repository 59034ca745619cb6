// CRecoverProgressPage: "Recovery Status", the wizard's last page. Entering
// it forward starts the recovery of the marked files with the wizard's
// options record, ties the task's per-file questions to their dialogs and
// follows its progress; when the task ends a coloured summary says how many
// files were written and how many failed. Finish reads "&Stop" while the
// task runs and stops it without the generic question; afterwards "&Finish"
// goes back to Mark Files to recover more.
#pragma once

#include <QPointer>

#include <memory>

#include "gui/recovery/file_recoverer.h"
#include "gui/tasks/drive_task.h"
#include "gui/wizard/undelete_wizard.h"

class CProgressBarEx;
class CSimpleLogView;
class QLabel;
class QProgressBar;
class QTextEdit;

class CRecoverProgressPage : public CUndeleteWizardPage {
    Q_OBJECT

public:
    explicit CRecoverProgressPage(QWidget* parent);
    ~CRecoverProgressPage() override;

    bool validatePage() override;
    bool isComplete() const override;
    int nextId() const override;
    QString pageTitle() const override;
    void retranslate() override;
    void leavePage(bool backward) override;
    void enterPage(bool backward) override;

    // The summary's rich text for a run's counters.
    static QString summaryText(int64_t total, int64_t processed, int64_t failed, int64_t skipped = 0);

    // The prompt manager of a recovery task, made with the page as its
    // dialogs' parent and owner, the task's prompt signals tied to it; the
    // page owns what it returns. The default is recovery::CRecoverUIManager
    // joined by recovery::connectRecoverer; tests answer the questions with
    // their own (null puts the default back).
    using PromptManagerMaker = QObject* (*)(recovery::CFileRecoverer* task, QWidget* page);
    static void setPromptManagerMaker(PromptManagerMaker maker);

    recovery::CFileRecoverer* task() const { return m_rawTask; }
    QObject* promptManager() const { return m_promptManager.get(); }
    QLabel* currentFileLabel() const { return m_currentFile; }
    QProgressBar* subProgressBar() const { return m_subProgress; }
    CProgressBarEx* overallProgressBar() const { return m_progress; }
    QWidget* progressPanel() const { return m_progressPanel; }
    QWidget* summaryPanel() const { return m_summaryPanel; }
    QTextEdit* summaryBox() const { return m_summary; }
    CSimpleLogView* logPane() const { return m_log; }

private slots:
    void _onTaskStarted();
    void _onTaskDone();
    void _onTaskInitProgress(int nMaxValue);
    void _onTaskProgressValue(int uProgress, qint64 timeElapsed, qint64 timeRemaining);
    void _onTaskSubProgressValue(int uProgress, qint64 timeElapsed, qint64 timeRemaining);
    void _onTaskProgressMessage(const QString& strMsg);

private:
    void setFinishTextByLauncher();
    // The panels as the page was made: no file, no counts, no summary.
    void resetProgress();
    void writeSummary();
    void connectLauncher(bool on);

    QLabel* m_currentFile;
    QProgressBar* m_subProgress;
    CProgressBarEx* m_progress;
    QWidget* m_progressPanel;
    QLabel* m_statusLabel;
    QTextEdit* m_summary;
    QWidget* m_summaryPanel;
    CSimpleLogView* m_log;
    std::unique_ptr<QObject> m_promptManager;
    DriveTaskPtr m_task;
    recovery::CFileRecoverer* m_rawTask = nullptr;
    bool m_logRegistered = false;
};
