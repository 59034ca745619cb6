/*
 * Shows the progress of drive tasks in the main window's status bar and provides tool bars that
 * can put text under their icons. The bar listens permanently for the launcher's starter signal
 * and connects to the progress signals only for tasks started by the main window; a final signal
 * drops those connections and brings back the idle text. The tool bar classes choose between plain
 * QToolBar behaviour and wrapped buttons through one process-wide setting, textUnderIcons.
 * CMainWindowToolBar builds on them and adds its first entries.
 */
#include "gui/widgets/main_window_status_bar.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QMenu>

#include "gui/app/language_manager.h"
#include "gui/app/progress_bar_ex.h"
#include "gui/app/wait_dialog_flag.h"

CMainWindowStatusBar::CMainWindowStatusBar(QWidget* parent) : QStatusBar(parent)
{
    auto* holder = new QLabel(this);
    m_messageLabel = new QLabel(tr("Ready"), holder);
    m_progressBar = new CProgressBarEx(QString(), 4, holder);
    m_progressBar->setMinimumWidth(100);
    m_rowLayout = new QHBoxLayout(holder);
    m_rowLayout->setSpacing(0);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->addWidget(m_messageLabel, 0);
    m_rowLayout->addSpacing(5);
    m_rowLayout->addWidget(m_progressBar, 1);
    m_rowLayout->addStretch(0);
    addWidget(holder, 1);
    m_progressBar->hide();
    connect(&CDriveTaskLauncher::instance(), &CDriveTaskLauncher::sendTaskStarter, this,
            &CMainWindowStatusBar::_onTaskStarterSended);
}

CMainWindowStatusBar::~CMainWindowStatusBar()
{
    // QObject would drop these connections only in its own destructor, after this class's members
    // are gone.
    for (const QMetaObject::Connection& connection : m_taskConnections) disconnect(connection);
}

void CMainWindowStatusBar::_onTaskStarterSended(CDriveTaskLauncher::eTaskStarter eStarter)
{
    // Tasks from other starters are ignored here, so their progress never reaches this bar.
    if (eStarter != CDriveTaskLauncher::eStarterMainWindow) return;
    CDriveTaskLauncher* launcher = &CDriveTaskLauncher::instance();
    // A launch that ended without a final signal to this bar leaves no
    // connection behind.
    for (const QMetaObject::Connection& connection : m_taskConnections) disconnect(connection);
    m_taskConnections = {
        connect(launcher, &CDriveTaskLauncher::taskStarted, this, &CMainWindowStatusBar::_onTaskStarted),
        connect(launcher, &CDriveTaskLauncher::taskCanceled, this, &CMainWindowStatusBar::_onTaskDone),
        connect(launcher, &CDriveTaskLauncher::taskDone, this, &CMainWindowStatusBar::_onTaskDone),
        connect(launcher, &CDriveTaskLauncher::taskFailed, this, &CMainWindowStatusBar::_onTaskDone),
        connect(launcher, &CDriveTaskLauncher::taskInitProgress, this, &CMainWindowStatusBar::_onTaskInitProgress),
        connect(launcher, &CDriveTaskLauncher::taskProgressValue, this, &CMainWindowStatusBar::_onTaskProgressValue),
        connect(launcher, &CDriveTaskLauncher::taskProgressMessage, this, &CMainWindowStatusBar::showInfoMessage),
    };
}

void CMainWindowStatusBar::_onTaskStarted()
{
    // A temporary QStatusBar message hides the widgets added with addWidget, so it has to go
    // before the progress bar can be seen.
    clearMessage();
    m_progressBar->show();
}

void CMainWindowStatusBar::_onTaskDone()
{
    // Done, canceled and failed all end here. Without the disconnection, a later task of another
    // starter would also move this bar.
    for (const QMetaObject::Connection& connection : m_taskConnections) disconnect(connection);
    m_taskConnections.clear();
    m_progressBar->hide();
    m_messageLabel->setText(tr("Ready"));
}

void CMainWindowStatusBar::_onTaskInitProgress(int nMaxValue)
{
    m_progressBar->setMinimum(0);
    m_progressBar->setMaximum(nMaxValue);
    m_progressBar->setTimeVisible(!isWaitDialogShown());
}

void CMainWindowStatusBar::_onTaskProgressValue(int value, qint64 timeElapsed, qint64 timeRemaining)
{
    // This is checked again at each value because the wait dialog may appear or vanish while the
    // task runs.
    m_progressBar->setTimeVisible(!isWaitDialogShown());
    m_progressBar->setValue(value, timeElapsed, timeRemaining);
}

void CMainWindowStatusBar::showInfoMessage(const QString& strMessage)
{
    // With a width of 600, a progress minimum of 100 and an extra widget asking for 150, the room
    // is 350. Wider text loses its middle and is cut to 350 less the width of three spaces, so the
    // start and the end of a long path stay readable.
    int room = width() - m_progressBar->minimumWidth();
    if (m_extraWidget != nullptr) room -= m_extraWidget->minimumSizeHint().width();
    const QFontMetrics metrics(m_messageLabel->font());
    if (metrics.horizontalAdvance(strMessage) > room)
        m_messageLabel->setText(
            metrics.elidedText(strMessage, Qt::ElideMiddle, room - metrics.horizontalAdvance(QStringLiteral("   "))));
    else
        m_messageLabel->setText(strMessage);
}

// The bar takes ownership: the previous widget is deleted, and null just removes it. The widget
// already set must not be passed again, as it would be deleted before being added.
void CMainWindowStatusBar::setExtraWidget(QWidget* widget)
{
    if (m_extraWidget != nullptr) {
        m_rowLayout->removeWidget(m_extraWidget);
        delete m_extraWidget;
    }
    m_extraWidget = widget;
    if (widget != nullptr) m_rowLayout->addWidget(widget, 0, Qt::AlignRight);
}

void CMainWindowStatusBar::setProgressTimeVisible(bool visible) { m_progressBar->setTimeVisible(visible); }

void CMainWindowStatusBar::changeEvent(QEvent* event)
{
    // While a task is busy the label may hold a progress message, so only the idle text is
    // translated anew; _onTaskDone sets it for a busy bar.
    if (event->type() == QEvent::LanguageChange && !CDriveTaskLauncher::instance().isBusy())
        m_messageLabel->setText(tr("Ready"));
    QStatusBar::changeEvent(event);
}

namespace work_arounds {

namespace waQToolBar_internal {

QIncreasedToolButton::QIncreasedToolButton(QToolBar* parent) : QToolButton(parent) {}

QSize QIncreasedToolButton::sizeHint() const
{
    QSize size = QToolButton::sizeHint();
    // Four extra pixels of height for buttons that carry text below the icon.
    size.setHeight(size.height() + 4);
    return size;
}

}  // namespace waQToolBar_internal

namespace {

// -1 means not decided yet, 0 plain tool bar actions, 1 text under the icons.
int g_textUnderIcons = -1;

}  // namespace

bool waQToolBar::textUnderIcons()
{
    // The language is read at the first call and the answer kept, so all tool bars agree even if
    // the language changes later. Setting the mode to -1 makes the next call decide again.
    if (g_textUnderIcons < 0) {
        const uint32_t language = CLanguageManager::instance().current().language;
        g_textUnderIcons = (language == QLocale::Chinese || language == QLocale::Japanese) ? 1 : 0;
    }
    return g_textUnderIcons == 1;
}

void waQToolBar::setTextUnderIconsForTest(int mode) { g_textUnderIcons = mode; }

waQToolBar::waQToolBar(QWidget* parent) : QToolBar(parent) {}

waQToolBar::waQToolBar(const QString& title, QWidget* parent) : QToolBar(title, parent) {}

// With text under the icons the action is shown by a button of its own, and addWidget makes a
// separate internal action for that button. The caller still gets the action passed in, which is
// why widgetForAction needs its own search.
QAction* waQToolBar::addToolAction(QAction* action)
{
    if (textUnderIcons()) {
        auto* button = new waQToolBar_internal::QIncreasedToolButton(this);
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        addWidget(button);
    } else {
        // The call is qualified because this class's addAction overloads hide the one that takes
        // an existing action.
        QWidget::addAction(action);
    }
    return action;
}

QAction* waQToolBar::addAction(const QString& text)
{
    if (!textUnderIcons()) return QToolBar::addAction(text);
    return addToolAction(new QAction(text, this));
}

QAction* waQToolBar::addAction(const QIcon& icon, const QString& text)
{
    if (!textUnderIcons()) return QToolBar::addAction(icon, text);
    return addToolAction(new QAction(icon, text, this));
}

QAction* waQToolBar::addAction(const QString& text, const QObject* receiver, const char* member)
{
    if (!textUnderIcons()) return QToolBar::addAction(text, receiver, member);
    auto* action = new QAction(text, this);
    // The slot arrives as a string made by SLOT(), so the signal must be given in string form as
    // well.
    connect(action, SIGNAL(triggered(bool)), receiver, member);
    return addToolAction(action);
}

QAction* waQToolBar::addAction(const QIcon& icon, const QString& text, const QObject* receiver, const char* member)
{
    if (!textUnderIcons()) return QToolBar::addAction(icon, text, receiver, member);
    auto* action = new QAction(icon, text, this);
    connect(action, SIGNAL(triggered(bool)), receiver, member);
    return addToolAction(action);
}

QWidget* waQToolBar::widgetForAction(QAction* action) const
{
    if (!textUnderIcons()) return QToolBar::widgetForAction(action);
    for (int i = 0; i < layout()->count(); ++i) {
        // Separators and other widgets fail the cast or have a different default action and are
        // passed over.
        auto* button = qobject_cast<QToolButton*>(layout()->itemAt(i)->widget());
        if (button != nullptr && button->defaultAction() == action) return button;
    }
    return nullptr;
}

}  // namespace work_arounds

CMainWindowToolBar::CMainWindowToolBar(QWidget* parent) : work_arounds::waQToolBar(parent)
{
    setIconSize(QSize(32, 32));
    auto* menu = new QMenu(tr("One"), this);
    menu->addAction(tr("Cu&t"));
    // A menu's own action opens the menu from the tool bar; it already exists, so it goes through
    // addToolAction rather than addAction.
    addToolAction(menu->menuAction());
    addAction(QIcon(), tr("Cu&t"));
}
