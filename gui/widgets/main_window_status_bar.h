// CMainWindowStatusBar: the status bar of the file manager area. It shows a
// one-line message (elided in the middle when it does not fit), follows the
// drive tasks that the program's main windows start (a progress bar with
// elapsed and remaining time while one runs, "Ready" when it ends) and
// hosts one extra widget at its right end.
//
// work_arounds::waQToolBar: the program's tool bar. In the Chinese and
// Japanese interfaces every action it adds sits on its own button with the
// text under the icon and 4 pixels of extra height; otherwise it is a plain
// QToolBar.
#pragma once

#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include "gui/tasks/drive_task_launcher.h"

class CProgressBarEx;
class QHBoxLayout;
class QLabel;

class CMainWindowStatusBar : public QStatusBar {
    Q_OBJECT

public:
    explicit CMainWindowStatusBar(QWidget* parent);
    ~CMainWindowStatusBar() override;

    void setExtraWidget(QWidget* widget);
    void setProgressTimeVisible(bool visible);

    CProgressBarEx* progressBar() const { return m_progressBar; }
    QLabel* messageLabel() const { return m_messageLabel; }
    QWidget* extraWidget() const { return m_extraWidget; }

public slots:
    void showInfoMessage(const QString& strMessage);
    void _onTaskStarterSended(CDriveTaskLauncher::eTaskStarter eStarter);
    void _onTaskStarted();
    void _onTaskDone();
    void _onTaskInitProgress(int nMaxValue);
    void _onTaskProgressValue(int value, qint64 timeElapsed, qint64 timeRemaining);

protected:
    void changeEvent(QEvent* event) override;

private:
    CProgressBarEx* m_progressBar = nullptr;
    QLabel* m_messageLabel = nullptr;
    QWidget* m_extraWidget = nullptr;
    QHBoxLayout* m_rowLayout = nullptr;
    QList<QMetaObject::Connection> m_taskConnections;
};

namespace work_arounds {

namespace waQToolBar_internal {

class QIncreasedToolButton : public QToolButton {
    Q_OBJECT

public:
    explicit QIncreasedToolButton(QToolBar* parent);
    QSize sizeHint() const override;
};

}  // namespace waQToolBar_internal

class waQToolBar : public QToolBar {
    Q_OBJECT

public:
    explicit waQToolBar(QWidget* parent = nullptr);
    waQToolBar(const QString& title, QWidget* parent = nullptr);

    QAction* addToolAction(QAction* action);
    QAction* addAction(const QString& text);
    QAction* addAction(const QIcon& icon, const QString& text);
    QAction* addAction(const QString& text, const QObject* receiver, const char* member);
    QAction* addAction(const QIcon& icon, const QString& text, const QObject* receiver, const char* member);
    QWidget* widgetForAction(QAction* action) const;

    // Whether the interface language puts the text under the icons; taken
    // once, on first use. Tests set it.
    static bool textUnderIcons();
    static void setTextUnderIconsForTest(int mode);  // -1: compute again, 0 off, 1 on
};

}  // namespace work_arounds

class CMainWindowToolBar : public work_arounds::waQToolBar {
    Q_OBJECT

public:
    explicit CMainWindowToolBar(QWidget* parent = nullptr);
};
