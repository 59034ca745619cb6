#include "gui/tasks/wait_dialog.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>

#include <atomic>

#include "gui/app/product_texts.h"
#include "gui/app/ext_label.h"
#include "gui/tasks/drive_task_launcher.h"
#include "gui/app/progress_bar_ex.h"
#include "gui/app/wait_dialog_flag.h"

namespace waitDialog {

CWaitDialogEvent::CWaitDialogEvent(bool show, const QString& text, QWidget* owner, int options)
    : QEvent(static_cast<QEvent::Type>(waitDialogEventType())),
      m_show(show),
      m_text(text),
      m_owner(owner),
      m_options(options)
{
    hidden_sync::Release(this);
}

}  // namespace waitDialog

int waitDialogEventType()
{
    static const int type = QEvent::registerEventType();
    return type;
}

CWaitDialogEventReciever& waitDialogReceiver() { return CWaitDialogEventReciever::instance(); }

void postShowWaitDialog(QWidget* owner, const QString& text, int options)
{
    setWaitDialogShown(true);
    QCoreApplication::postEvent(&waitDialogReceiver(), new waitDialog::CWaitDialogEvent(true, text, owner, options));
}

void postHideWaitDialog()
{
    setWaitDialogShown(false);
    QCoreApplication::postEvent(&waitDialogReceiver(), new waitDialog::CWaitDialogEvent(false, QString(), nullptr, 0));
}

// ---------------------------------------------------------------- dialog

CWaitDialog::CWaitDialog(QWidget* owner, int options) : QDialog(owner, Qt::WindowTitleHint), m_options(options)
{
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(productNameWithVersion(2, true));

    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    icon->setMinimumSize(32, 32);

    m_progressBar = new CProgressBarEx(QString(), 3, this);
    m_progressBar->setRange(0, 0);
    m_progressBar->setTextVisible(false);
    m_progressBar->setValue(0, 0, 0);

    m_subProgressBar = new QProgressBar(this);
    m_subProgressBar->setRange(0, 0);
    m_subProgressBar->setTextVisible(false);
    m_subProgressBar->setMinimumWidth(250);
    m_subProgressBar->setValue(0);

    m_stopButton = new QPushButton(tr("Stop"), this);
    connect(m_stopButton, &QPushButton::clicked, this, &CWaitDialog::_onStopProgress);

    auto* outer = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    auto* bars = new QVBoxLayout;
    bars->addWidget(m_subProgressBar);
    bars->addWidget(m_progressBar);
    row->addLayout(bars, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_stopButton, 0, Qt::AlignTop);
    row->addLayout(buttons, 0);
    outer->addLayout(row);

    CDriveTaskLauncher& launcher = CDriveTaskLauncher::instance();
    connect(&launcher, &CDriveTaskLauncher::taskInitProgress, this, &CWaitDialog::_onTaskInitProgress);
    connect(&launcher, &CDriveTaskLauncher::taskProgressValue, this, &CWaitDialog::_onTaskProgressValue);
    connect(&launcher, &CDriveTaskLauncher::taskSubProgressValue, this, &CWaitDialog::_onTaskSubProgressValue);
    connect(&launcher, &CDriveTaskLauncher::taskProgressMessage, this, &CWaitDialog::_onTaskProgressMessage);

    applyOptions(options);
}

CWaitDialog::~CWaitDialog() = default;

void CWaitDialog::applyOptions(int options)
{
    if ((options & waitDialog::kBusy) != 0) {
        m_progressBar->setRange(0, 0);
        m_progressBar->setValue(-1, 0, 0);
        m_subProgressBar->setVisible(false);
    } else {
        m_subProgressBar->setVisible((options & waitDialog::kSubProgress) != 0);
    }
    if ((options & waitDialog::kCancellable) != 0) {
        m_stopButton->show();
        setWindowFlags(windowFlags() | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    } else {
        m_stopButton->hide();
        setWindowFlags((windowFlags() | Qt::CustomizeWindowHint) & ~Qt::WindowCloseButtonHint);
    }
    m_progressBar->updateGeometry();
}

void CWaitDialog::refit()
{
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (layout() != nullptr) layout()->activate();
    adjustSize();
    // Wide enough for the unwrapped lines (message, times), never below
    // the layout's minimum.
    setFixedSize(sizeHint().expandedTo(minimumSizeHint()));
    m_fittedTimeLine = !m_progressBar->timeLabel()->isHidden();
}

void CWaitDialog::setMessage(const QString& text)
{
    m_progressBar->setText(text);
    refit();
}

void CWaitDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    refit();
}

void CWaitDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange && isMinimized()) emit minimized();
    QDialog::changeEvent(event);
}

void CWaitDialog::accept()
{
    if (m_cancelQuestion != nullptr) m_cancelQuestion->reject();
    QDialog::accept();
}

void CWaitDialog::reject()
{
    if ((m_options & waitDialog::kCancellable) == 0) return;
    if (confirmCancel()) QDialog::reject();
}

bool CWaitDialog::confirmCancel()
{
    CDriveTaskLauncher& launcher = CDriveTaskLauncher::instance();
    if (!launcher.isBusy()) return false;
    if (launcher.cancelsWithoutQuestion()) {
        launcher.cancelCurrent();
        return false;
    }
    launcher.pauseCurrent();
    m_cancelQuestion = new QMessageBox(
        QMessageBox::Warning, tr("Cancel drive operation"), tr("Are you sure you want to cancel current operation?"),
        QMessageBox::Yes | QMessageBox::No, this, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    m_cancelQuestion->setDefaultButton(QMessageBox::No);
    const int answer = m_cancelQuestion->exec();
    bool canceled = false;
    if (answer == QMessageBox::Yes) {
        launcher.cancelCurrent();
        canceled = true;
    } else {
        launcher.resumeCurrent();
    }
    m_cancelQuestion->deleteLater();
    m_cancelQuestion = nullptr;
    if (m_deletePending) deleteLater();
    return canceled;
}

void CWaitDialog::closeLater()
{
    if (m_cancelQuestion != nullptr)
        m_deletePending = true;
    else
        deleteLater();
}

void CWaitDialog::_onTaskInitProgress(int nMaxValue)
{
    if (isBusy()) return;
    m_progressBar->setRange(0, nMaxValue);
    m_subProgressBar->setRange(0, nMaxValue);
}

void CWaitDialog::_onTaskProgressValue(int value, qint64 timeElapsed, qint64 timeRemaining)
{
    if (isBusy()) return;
    m_progressBar->setValue(value, timeElapsed, timeRemaining);
    // The time line shows once times are known: make room for it.
    if (!m_progressBar->timeLabel()->isHidden() != m_fittedTimeLine) refit();
}

void CWaitDialog::_onTaskSubProgressValue(int value, qint64, qint64)
{
    if (isBusy()) return;
    m_subProgressBar->setValue(value);
}

void CWaitDialog::_onTaskProgressMessage(const QString& strProgressMessage) { setMessage(strProgressMessage); }

void CWaitDialog::_onStopProgress() { confirmCancel(); }

// -------------------------------------------------------------- receiver

CWaitDialogEventReciever& CWaitDialogEventReciever::instance()
{
    static CWaitDialogEventReciever receiver;
    return receiver;
}

CWaitDialogEventReciever::CWaitDialogEventReciever()
{
    // Task threads post here, and may be the first to: the receiver serves
    // the user-interface thread whichever thread made it.
    if (QCoreApplication* app = QCoreApplication::instance()) moveToThread(app->thread());
    CDriveTaskLauncher& launcher = CDriveTaskLauncher::instance();
    connect(&launcher, &CDriveTaskLauncher::taskInitProgress, this, &CWaitDialogEventReciever::_onTaskInitProgress);
    connect(&launcher, &CDriveTaskLauncher::taskProgressMessage, this,
            &CWaitDialogEventReciever::_onTaskProgressMessage);
}

CWaitDialogEventReciever::~CWaitDialogEventReciever() = default;

void CWaitDialogEventReciever::_onTaskInitProgress(int nMaxValue) { m_rangeMaximum = nMaxValue; }

void CWaitDialogEventReciever::_onTaskProgressMessage(const QString& strProgressMessage)
{
    m_lastMessage = strProgressMessage;
}

void CWaitDialogEventReciever::connectRestored()
{
    disconnectRestored();
    if (m_mainWindow == nullptr) return;
    // Only windows that declare a restored() signal (the wizard) get one.
    if (m_mainWindow->metaObject()->indexOfSignal("restored()") < 0) return;
    m_restoredConnection =
        connect(m_mainWindow, SIGNAL(restored()), this, SLOT(_onRestoreMainWindow()), Qt::QueuedConnection);
}

void CWaitDialogEventReciever::disconnectRestored()
{
    if (m_restoredConnection) disconnect(m_restoredConnection);
    m_restoredConnection = QMetaObject::Connection();
}

bool CWaitDialogEventReciever::event(QEvent* e)
{
    if (e == nullptr || e->type() != waitDialogEventType()) return QObject::event(e);
    const auto* request = static_cast<waitDialog::CWaitDialogEvent*>(e);
    if (request->show()) {
        if (m_busy) return true;
        m_busy = true;
        if (!m_shown) {
            m_hidePending = false;
            m_shown = true;
            m_owner = request->owner();
            m_options = request->options();
            m_mainWindow = m_owner != nullptr ? m_owner->window() : nullptr;
            connectRestored();
            createDialog(m_owner, request->text(), m_options, QRect());
            if (m_hidePending) {
                m_shown = false;
                disconnectRestored();
                if (m_dialog != nullptr) m_dialog->accept();
                closeDialog();
            }
        }
        m_busy = false;
        return true;
    }
    if (m_busy) {
        m_hidePending = true;
        return true;
    }
    m_busy = true;
    m_shown = false;
    disconnectRestored();
    if (m_dialog != nullptr) {
        m_dialog->accept();
        closeDialog();
    }
    m_busy = false;
    return true;
}

void CWaitDialogEventReciever::createDialog(QWidget* owner, const QString& text, int options, const QRect& geometry)
{
    m_dialog = new CWaitDialog(owner, options);
    m_dialog->_onTaskInitProgress(m_rangeMaximum);
    if (geometry.isValid()) m_dialog->setGeometry(geometry);
    connect(m_dialog, &CWaitDialog::minimized, this, &CWaitDialogEventReciever::_onMinimize, Qt::DirectConnection);
    if (m_mainWindow != nullptr)
        connect(m_dialog, &CWaitDialog::minimized, m_mainWindow, &QWidget::showMinimized, Qt::QueuedConnection);
    m_dialog->setMessage(text);
    m_dialog->show();
}

void CWaitDialogEventReciever::closeDialog()
{
    if (m_dialog == nullptr) return;
    m_dialog->closeLater();
    m_dialog = nullptr;
}

void CWaitDialogEventReciever::_onMinimize()
{
    if (m_dialog == nullptr) return;
    m_savedGeometry = m_dialog->geometry();
    m_dialog->accept();
    closeDialog();
}

void CWaitDialogEventReciever::_onRestoreMainWindow()
{
    // A restore while a dialog is still up (the main window was minimized
    // by other means) changes nothing: a second dialog would cover the first.
    if (!m_shown || m_dialog != nullptr) return;
    createDialog(m_owner, m_lastMessage, m_options, m_savedGeometry);
}
