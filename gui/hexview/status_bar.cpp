/*
 * Shows the viewer's state in a row of labels and swaps the message for a progress bar while one
 * of the viewer's own tasks runs. watchLauncher() arms it: once the launcher names the hex view as
 * starter, relay(true) connects the task signals, whose slots drive the message and the bar.
 * However the task ends, _onTaskDone() drops both the relay and the watch, so watchLauncher() has
 * to be called again before the next task. The field setters take no part in this.
 */
#include "gui/hexview/status_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

namespace HEXView {

CStatusBar::CStatusBar(QWidget* parent) : QStatusBar(parent)
{
    auto* container = new QLabel(this);
    auto* layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    m_message = new QLabel(tr("Ready"), container);
    m_progress = new QProgressBar(container);
    m_progress->setMinimumWidth(100);
    m_progress->hide();
    layout->addWidget(m_message);
    layout->addWidget(m_progress);
    addWidget(container, 1);
    // Left to right in this order. Stretch 0 leaves the spare width to the message container, and
    // a field stays blank until its setter is first called.
    for (QLabel** label : {&m_size, &m_offset, &m_sector, &m_access, &m_column, &m_modification}) {
        *label = new QLabel(this);
        addWidget(*label, 0);
    }
}

CStatusBar::~CStatusBar() { relay(false); }

void CStatusBar::watchLauncher()
{
    // A second call while already watching adds no second connection.
    connect(&CDriveTaskLauncher::instance(), &CDriveTaskLauncher::sendTaskStarter, this,
            &CStatusBar::_onTaskStarterSended, Qt::UniqueConnection);
}

void CStatusBar::unwatchLauncher()
{
    disconnect(&CDriveTaskLauncher::instance(), &CDriveTaskLauncher::sendTaskStarter, this,
               &CStatusBar::_onTaskStarterSended);
}

void CStatusBar::relay(bool on)
{
    // Dropping the old connections first means a repeated relay(true) cannot deliver a signal
    // twice.
    for (const QMetaObject::Connection& c : m_relayed) disconnect(c);
    m_relayed.clear();
    if (!on) return;
    CDriveTaskLauncher* launcher = &CDriveTaskLauncher::instance();
    m_relayed << connect(launcher, &CDriveTaskLauncher::taskStarted, this, &CStatusBar::_onTaskStarted)
              << connect(launcher, &CDriveTaskLauncher::taskCanceled, this, &CStatusBar::_onTaskDone)
              << connect(launcher, &CDriveTaskLauncher::taskDone, this, &CStatusBar::_onTaskDone)
              << connect(launcher, &CDriveTaskLauncher::taskFailed, this, &CStatusBar::_onTaskDone)
              << connect(launcher, &CDriveTaskLauncher::taskInitProgress, this, &CStatusBar::_onTaskInitProgress)
              << connect(launcher, &CDriveTaskLauncher::taskProgressValue, this, &CStatusBar::_onTaskProgressValue)
              << connect(launcher, &CDriveTaskLauncher::taskProgressMessage, this, &CStatusBar::showInfoMessage);
}

void CStatusBar::_onTaskStarterSended(CDriveTaskLauncher::eTaskStarter eStarter)
{
    // Tasks of other windows are ignored, and the watch stays in place for the viewer's own.
    if (eStarter != CDriveTaskLauncher::eStarterHexView) return;
    relay(true);
}

void CStatusBar::_onTaskStarted()
{
    m_message->clear();
    m_progress->show();
}

// A maximum of 0 makes the range 0 to 0, which QProgressBar shows as a busy indicator.
void CStatusBar::_onTaskInitProgress(int nMaxValue) { m_progress->setRange(0, nMaxValue); }

void CStatusBar::_onTaskProgressValue(int value, qint64, qint64) { m_progress->setValue(value); }

void CStatusBar::_onTaskDone()
{
    // Finished, cancelled and failed tasks all arrive here. The relay goes first, so no late
    // progress message can overwrite "Ready".
    relay(false);
    unwatchLauncher();
    m_progress->hide();
    showReady();
}

void CStatusBar::showInfoMessage(QString strMessage) { m_message->setText(strMessage); }

void CStatusBar::showReady() { m_message->setText(tr("Ready")); }

void CStatusBar::setSize(i64 size) { m_size->setText(tr("Size %1").arg(size)); }

void CStatusBar::setOffset(i64 offset, int fieldWidth)
{
    // fieldWidth is a minimum, filled with zeros: offset 4096 with width 8 reads 0x00001000.
    m_offset->setText(tr("Offset 0x%1").arg(static_cast<qulonglong>(offset), fieldWidth, 16, QLatin1Char('0')));
}

void CStatusBar::setSector(i64 sector) { m_sector->setText(tr("Sector %1").arg(sector)); }

void CStatusBar::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    m_accessSet = true;
    m_access->setText(readOnly ? tr("Read Only") : tr("Editable"));
}

void CStatusBar::setModified(bool modified)
{
    m_modified = modified;
    m_modifiedSet = true;
    m_modification->setText(modified ? tr("Modified") : tr("Unaltered"));
}

void CStatusBar::setColumnName(const QString& text) { m_column->setText(text); }

void CStatusBar::changeEvent(QEvent* event)
{
    // While the launcher is busy the message may belong to a task, so it is not replaced.
    if (event->type() == QEvent::LanguageChange && !CDriveTaskLauncher::instance().isBusy()) showReady();
    QStatusBar::changeEvent(event);
}

QString CStatusBar::messageText() const { return m_message->text(); }
QString CStatusBar::sizeText() const { return m_size->text(); }
QString CStatusBar::offsetText() const { return m_offset->text(); }
QString CStatusBar::sectorText() const { return m_sector->text(); }
QString CStatusBar::accessText() const { return m_access->text(); }
QString CStatusBar::columnText() const { return m_column->text(); }
QString CStatusBar::modificationText() const { return m_modification->text(); }

}  // namespace HEXView
