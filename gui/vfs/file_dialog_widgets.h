// The small widgets of the program's own file and folder dialogs: an edit
// and two views that report when they take the keyboard focus, and the
// tool buttons that switch the file dialog between its list and details
// views.
#pragma once

#include <QLineEdit>
#include <QListView>
#include <QToolButton>
#include <QTreeView>

namespace vfs {

enum FileDialogViewMode : int { List = 0, Details = 1 };

class CLineEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit CLineEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}

signals:
    void focused();

protected:
    void focusInEvent(QFocusEvent* event) override;
};

class CListView : public QListView {
    Q_OBJECT

public:
    explicit CListView(QWidget* parent = nullptr) : QListView(parent) {}
    // 512 wide, 15 rows of at least 10 pixels high.
    QSize sizeHint() const override;

signals:
    void focused();

protected:
    void focusInEvent(QFocusEvent* event) override;
};

class CTreeView : public QTreeView {
    Q_OBJECT

public:
    explicit CTreeView(QWidget* parent = nullptr) : QTreeView(parent) {}

signals:
    void focused();

protected:
    void focusInEvent(QFocusEvent* event) override;
};

class CViewModeToolButton : public QToolButton {
    Q_OBJECT

public:
    explicit CViewModeToolButton(QWidget* parent = nullptr);

signals:
    void viewModeChanged(vfs::FileDialogViewMode mode);

protected slots:
    virtual void _setViewMode() = 0;
};

class CListModeToolButton : public CViewModeToolButton {
    Q_OBJECT

public:
    using CViewModeToolButton::CViewModeToolButton;

protected slots:
    void _setViewMode() override { emit viewModeChanged(List); }
};

class CDetailsModeToolButton : public CViewModeToolButton {
    Q_OBJECT

public:
    using CViewModeToolButton::CViewModeToolButton;

protected slots:
    void _setViewMode() override { emit viewModeChanged(Details); }
};

}  // namespace vfs
