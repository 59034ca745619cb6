#include "gui/wizard/recover_progress_page.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

#include "gui/app/log_front_end.h"
#include "gui/app/progress_bar_ex.h"
#include "gui/recovery/recover_ui_manager.h"
#include "gui/tasks/drive_task_launcher.h"
#include "gui/tasks/task_wiring.h"
#include "gui/wizard/log_view.h"

namespace {

QObject* makePromptManager(recovery::CFileRecoverer* task, QWidget* page)
{
    auto* manager = new recovery::CRecoverUIManager(page, nullptr);
    recovery::connectRecoverer(manager, task);
    return manager;
}

CRecoverProgressPage::PromptManagerMaker g_promptManagerMaker = &makePromptManager;

// The summary frame's colour: the inactive highlight of the palette the
// program started with, read once.
const QBrush& summaryFrameBrush()
{
    static const QBrush brush = QApplication::palette().brush(QPalette::Inactive, QPalette::Highlight);
    return brush;
}

}  // namespace

void CRecoverProgressPage::setPromptManagerMaker(PromptManagerMaker maker)
{
    g_promptManagerMaker = maker != nullptr ? maker : &makePromptManager;
}

CRecoverProgressPage::CRecoverProgressPage(QWidget* parent) : CUndeleteWizardPage(parent)
{
    m_currentFile = new QLabel(this);
    m_currentFile->setWordWrap(false);
    m_subProgress = new QProgressBar(this);
    m_subProgress->setRange(0, 0);
    m_subProgress->setTextVisible(false);
    m_subProgress->setMinimumWidth(250);
    m_subProgress->setValue(0);
    m_progress = new CProgressBarEx(QString(), 0, this);
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMinimumWidth(250);
    m_progress->setValue(0, 0, 0);

    m_progressPanel = new QWidget(this);
    auto* progressLayout = new QVBoxLayout(m_progressPanel);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    m_currentFile->setParent(m_progressPanel);
    m_subProgress->setParent(m_progressPanel);
    m_progress->setParent(m_progressPanel);
    progressLayout->addWidget(m_currentFile);
    progressLayout->addWidget(m_subProgress);
    progressLayout->addSpacing(8);
    progressLayout->addWidget(m_progress);

    m_summaryPanel = new QWidget(this);
    m_statusLabel = new QLabel(m_summaryPanel);
    m_summary = new QTextEdit(m_summaryPanel);
    m_summary->setReadOnly(true);
    m_summary->setFrameStyle(QFrame::Box | QFrame::Plain);
    QPalette palette = m_summary->palette();
    palette.setBrush(QPalette::WindowText, summaryFrameBrush());
    m_summary->setPalette(palette);
    auto* summaryLayout = new QVBoxLayout(m_summaryPanel);
    summaryLayout->setContentsMargins(0, 0, 0, 0);
    summaryLayout->addWidget(m_statusLabel);
    summaryLayout->addWidget(m_summary, 1);
    m_summaryPanel->hide();
    m_summaryPanel->setFixedHeight(m_progressPanel->minimumSizeHint().height());

    m_log = new CSimpleLogView(this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_progressPanel);
    layout->addWidget(m_summaryPanel);
    layout->addSpacing(20);
    layout->addWidget(m_log);
}

CRecoverProgressPage::~CRecoverProgressPage()
{
    if (m_logRegistered) detachLogView(m_log);
}

QString CRecoverProgressPage::pageTitle() const { return tr("Recovery Status"); }

bool CRecoverProgressPage::isComplete() const { return true; }

int CRecoverProgressPage::nextId() const { return -1; }

void CRecoverProgressPage::setFinishTextByLauncher()
{
    setButtonText(QWizard::FinishButton, CDriveTaskLauncher::instance().isBusy() ? tr("&Stop") : tr("&Finish"));
}

void CRecoverProgressPage::retranslate()
{
    m_statusLabel->setText(tr("Recovery status:"));
    setFinishTextByLauncher();
    if (m_rawTask != nullptr) writeSummary();
}

void CRecoverProgressPage::connectLauncher(bool on)
{
    CDriveTaskLauncher& launcher = CDriveTaskLauncher::instance();
    if (on) {
        connect(&launcher, &CDriveTaskLauncher::taskInitProgress, this, &CRecoverProgressPage::_onTaskInitProgress,
                Qt::UniqueConnection);
        connect(&launcher, &CDriveTaskLauncher::taskProgressValue, this, &CRecoverProgressPage::_onTaskProgressValue,
                Qt::UniqueConnection);
        connect(&launcher, &CDriveTaskLauncher::taskSubProgressValue, this,
                &CRecoverProgressPage::_onTaskSubProgressValue, Qt::UniqueConnection);
        connect(&launcher, &CDriveTaskLauncher::taskProgressMessage, this,
                &CRecoverProgressPage::_onTaskProgressMessage, Qt::UniqueConnection);
    } else {
        disconnect(&launcher, &CDriveTaskLauncher::taskInitProgress, this, &CRecoverProgressPage::_onTaskInitProgress);
        disconnect(&launcher, &CDriveTaskLauncher::taskProgressValue, this,
                   &CRecoverProgressPage::_onTaskProgressValue);
        disconnect(&launcher, &CDriveTaskLauncher::taskSubProgressValue, this,
                   &CRecoverProgressPage::_onTaskSubProgressValue);
        disconnect(&launcher, &CDriveTaskLauncher::taskProgressMessage, this,
                   &CRecoverProgressPage::_onTaskProgressMessage);
    }
}

void CRecoverProgressPage::enterPage(bool backward)
{
    CUndeleteWizard* wizard = undeleteWizard();
    if (wizard != nullptr) wizard->setStepTitle(pageTitle());
    connectLauncher(true);
    if (!m_logRegistered) {
        attachLogView(m_log);
        m_logRegistered = true;
    }
    if (!backward && wizard != nullptr) {
        // A new run starts from nothing: what the last one showed is gone
        // (a run too short for any progress message shows no old file).
        resetProgress();
        auto* task = new recovery::CFileRecoverer(wizard->recoverOptions(), this);
        m_task = adoptSmart<CDriveTask>(task);
        m_rawTask = task;
        connectTaskSlots(task, this,
                         taskEndsIn(&CRecoverProgressPage::_onTaskStarted, &CRecoverProgressPage::_onTaskDone));
        m_promptManager.reset(g_promptManagerMaker(task, this));
        CDriveTaskLauncher::instance().launch(m_task, CDriveTaskLauncher::eStarterMainWindow);
    }
    CUndeleteWizardPage::enterPage(backward);
}

void CRecoverProgressPage::resetProgress()
{
    m_currentFile->clear();
    m_subProgress->setRange(0, 0);
    m_subProgress->setValue(0);
    m_progress->setRange(0, 0);
    m_progress->setValue(0, 0, 0);
    m_progress->setText(QString());
    m_summary->clear();
}

void CRecoverProgressPage::leavePage(bool)
{
    m_task = DriveTaskPtr();
    m_rawTask = nullptr;
    m_promptManager.reset();
    if (m_logRegistered) {
        detachLogView(m_log);
        m_logRegistered = false;
    }
    m_log->clearLog();
    connectLauncher(false);
    setFinishTextByLauncher();
}

void CRecoverProgressPage::_onTaskStarted()
{
    m_summaryPanel->hide();
    m_progressPanel->show();
    setButtonText(QWizard::FinishButton, tr("&Stop"));
}

void CRecoverProgressPage::_onTaskDone()
{
    m_progressPanel->hide();
    m_summaryPanel->show();
    writeSummary();
    setButtonText(QWizard::FinishButton, tr("&Finish"));
}

void CRecoverProgressPage::_onTaskInitProgress(int nMaxValue)
{
    m_progress->setRange(0, nMaxValue);
    m_subProgress->setRange(0, nMaxValue);
}

void CRecoverProgressPage::_onTaskProgressValue(int uProgress, qint64 timeElapsed, qint64 timeRemaining)
{
    m_progress->setValue(uProgress, timeElapsed, timeRemaining);
}

void CRecoverProgressPage::_onTaskSubProgressValue(int uProgress, qint64, qint64)
{
    m_subProgress->setValue(uProgress);
}

void CRecoverProgressPage::_onTaskProgressMessage(const QString& strMsg)
{
    // The task's "[%1/%2] %3": files processed, total, current file.
    const qsizetype p = strMsg.indexOf(QLatin1String("] "));
    if (p <= 0) return;
    const QString name = tr("Recovering: %1").arg(strMsg.mid(p + 2));
    m_currentFile->setText(m_currentFile->fontMetrics().elidedText(name, Qt::ElideMiddle, m_currentFile->width()));
    QString counts = strMsg.mid(1, p - 1);
    counts.replace(QLatin1Char('/'), tr(" files of "));
    m_progress->setText(tr("Recovered %1 files").arg(counts));
}

QString CRecoverProgressPage::summaryText(int64_t total, int64_t processed, int64_t failed, int64_t skipped)
{
    const int64_t recovered = std::max<int64_t>(0, processed - failed - skipped);
    QString first = tr("%1 files of %2 files were recovered.").arg(recovered).arg(total);
    if (recovered > 0) first = QStringLiteral("<FONT COLOR=\"#008000\">") + first + QStringLiteral("</FONT>");
    QString second = tr("Failed %1 files.").arg(failed);
    if (failed > 0) second = QStringLiteral("<FONT COLOR=\"#FF0000\">") + second + QStringLiteral("</FONT>");
    QString more;
    // A skip is the user's choice, no failure: said apart, in no colour.
    if (skipped > 0) more += QStringLiteral("<BR>") + tr("Skipped %1 files.").arg(skipped);
    // Files recovered are unmarked: a second recovery with nothing left
    // marked says so instead of leaving "0 files of 0 files" unexplained.
    if (total == 0)
        more += QStringLiteral("<BR>") +
                tr("No file is marked. Files are unmarked once they are recovered; mark the files to recover "
                   "them again.");
    return QStringLiteral("<B>") + first + QStringLiteral("<BR>") + second + more + QStringLiteral("</B>");
}

void CRecoverProgressPage::writeSummary()
{
    if (m_rawTask == nullptr) return;
    const recovery::CRecoverStatistics& statistics = m_rawTask->statistics();
    m_summary->setHtml(summaryText(statistics.totalFiles.load(), statistics.processedFiles.load(),
                                   statistics.failedFiles.load(), statistics.skippedFiles.load()));
}

bool CRecoverProgressPage::validatePage()
{
    CDriveTaskLauncher& launcher = CDriveTaskLauncher::instance();
    if (!launcher.isBusy()) {
        // Through Recover Options back to Mark Files, for more files.
        if (QWizard* w = wizard()) {
            w->back();
            w->back();
        }
        return false;
    }
    if (launcher.cancelsWithoutQuestion()) launcher.cancelCurrent();
    return false;
}
