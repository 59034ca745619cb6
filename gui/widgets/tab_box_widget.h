// The program's containers: CTabWidget (a flat tab strip over a stack of
// pages, a right press on a tab reported as a menu request, the strip
// optionally shown only for two tabs or more), CBoxWidget (a framed content
// with a title bar and close button, highlighted while the focus is inside),
// CTabBoxWidget (boxes shown as tabs, in the order they were added, hidden
// when no tab is left), CTitleButton, CBoxTitle and CHorLineWidget, and the
// colour of every box frame, title line and separator.
#pragma once

#include <QFrame>
#include <QList>
#include <QTabBar>
#include <QToolButton>
#include <QWidget>

class QStackedLayout;
class QTreeView;

// The application palette's inactive highlight darkened by 160, fixed at
// the first call.
QColor inactiveHighlightColor();
// False in this build: boxes have title bars and tab strips auto-hide.
inline bool useAlternativeLayout() { return false; }

class CTabWidget : public QWidget {
    Q_OBJECT
public:
    CTabWidget(bool autoHide, QTabBar::Shape shape, QWidget* parent = nullptr);
    ~CTabWidget() override;

    QTabBar* tabBar() const { return m_tabBar; }
    int count() const;
    int currentIndex() const;
    QWidget* currentPage() const;
    QWidget* page(int index) const;
    int indexOfPage(QWidget* page) const;
    int tabAt(const QPoint& pos) const;
    int addPage(QWidget* page, const QString& label);
    int addPage(QWidget* page, const QIcon& icon, const QString& label);
    int insertPage(int index, QWidget* page, const QString& label);
    int insertPage(int index, QWidget* page, const QIcon& icon, const QString& label);
    void removeTab(int index);
    void setTabText(int index, const QString& text);
    void setCurrentIndex(int index);
    void setCurrentPage(QWidget* page);
    void setTabEnabled(int index, bool enabled);
    bool isTabEnabled(int index) const;
    int addStackWidget(QWidget* widget);

signals:
    void currentChanged(int index);
    void menuRequest();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private slots:
    void _onCurrentChanged(int index);

private:
    void updateTabBarVisibility();

    bool m_autoHide;
    QTabBar* m_tabBar;
    QStackedLayout* m_stack;
};

class CTitleButton : public QToolButton {
    Q_OBJECT
public:
    explicit CTitleButton(QWidget* parent = nullptr);
    ~CTitleButton() override;
    void setActive(bool active) { m_active = active; }
    bool isActive() const { return m_active; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_active = false;
};

class CBoxTitle : public QWidget {
    Q_OBJECT
public:
    CBoxTitle(const QString& title, QWidget* parent = nullptr);
    ~CBoxTitle() override;
    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    bool isActive() const { return m_active; }
    // Whether the value changed.
    bool setActive(bool active);
    void setCloseButtonVisible(bool visible);
    CTitleButton* closeButton() const { return m_close; }

signals:
    void closeBox();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private slots:
    void _onCloseClicked(bool bClose = false);

private:
    CTitleButton* m_close;
    QTreeView* m_styleView;
    bool m_active = false;
    QString m_title;
};

class CBoxWidget : public QFrame {
    Q_OBJECT
public:
    CBoxWidget(QWidget* content, const QString& title, QWidget* parent = nullptr);
    CBoxWidget(QFrame* content, const QString& title, QWidget* parent = nullptr);
    ~CBoxWidget() override;
    QWidget* content() const { return m_content; }
    CBoxTitle* titleBar() const { return m_titleBar; }
    QString title() const { return m_title; }
    void setTitle(const QString& title);
    void setCloseButtonVisible(bool visible);
    virtual void openBox();

signals:
    void closeWidget(bool bClose);

protected slots:
    virtual void _onClose();

private slots:
    void _onFocusChanged(QWidget* old, QWidget* now);

private:
    void build(QWidget* content, const QString& title);

    QString m_title;
    CBoxTitle* m_titleBar = nullptr;
    QWidget* m_content = nullptr;
};

class CTabBoxWidget : public QWidget {
    Q_OBJECT
public:
    CTabBoxWidget(bool autoHide, QTabBar::Shape shape, QWidget* parent = nullptr);
    ~CTabBoxWidget() override;
    CTabWidget* tabs() const { return m_tabs; }
    void addBox(QWidget* content, const QString& title);
    void addBox(QFrame* content, const QString& title);
    void setBoxTitle(QWidget* content, const QString& title);
    void showBox(QWidget* content);
    void hideBox(QWidget* content);
    void deleteBox(QWidget* content);
    bool isBoxShown(QWidget* content) const;
    CBoxWidget* boxOf(QWidget* content) const;
    int currentIndex() const;
    // Only 1 .. count - 1 are passed on (tab 0 cannot be chosen this way).
    void setCurrentIndex(int index);

signals:
    void updateView();

private slots:
    void _onCloseWidget(bool bClose);

private:
    template <typename Content>
    void add(Content* content, const QString& title);
    int boxIndex(QWidget* content) const;
    int tabIndex(QWidget* content) const;

    CTabWidget* m_tabs;
    QList<CBoxWidget*> m_boxes;
};

class CHorLineWidget : public QFrame {
public:
    explicit CHorLineWidget(QWidget* parent = nullptr);
};
