// CTabWidgetButton: a small flat icon button like a window-title button (no
// focus, raised only under the mouse, its icon at the small icon size).
// CTabWidgetControl: a title strip carrying one hidden close button at its
// right end, placed as a dock window's title bar places its buttons; the
// geometry is computed once, for the size at construction.
#pragma once

#include <QAbstractButton>
#include <QWidget>

class QSpacerItem;

class CTabWidgetButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CTabWidgetButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

class CTabWidgetControl : public QWidget {
    Q_OBJECT
public:
    explicit CTabWidgetControl(QWidget* parent = nullptr);

    CTabWidgetButton* closeButton() const { return m_closeButton; }
    QSpacerItem* spacer() const { return m_spacer; }

private:
    CTabWidgetButton* m_closeButton;
    QSpacerItem* m_spacer;
};
