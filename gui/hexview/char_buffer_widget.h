// HEXView::CCharBufferWidget: the character grid every view of the viewer is
// shown on. The current view renders one page into the grid's character
// buffer; the grid paints it with a fixed-pitch font onto a back pixmap,
// turns keys, mouse and wheel into the view's navigation and selection,
// blinks the caret in write mode, scrolls while a selection is dragged past
// the edge, and reports scroll, size, header, position and selection
// changes. HEXView::CDecoratedCharBufferWidget wraps it in a scroll area with
// a column header shown for the data view.
#pragma once

#include <QAbstractScrollArea>
#include <QBrush>
#include <QFont>
#include <QHash>
#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>
#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

#include "gui/app/int_types.h"

class QHeaderView;
class QStandardItemModel;

namespace HEXView {
namespace screenbuffer {
template <class Adaptor>
class CCharBufferT;
class CViewBase;
class CDataView;
}  // namespace screenbuffer

// What the grid asks of the window that owns it.
class ICharGridOwner {
public:
    // The view of the current view kind, null when there is none.
    virtual screenbuffer::CViewBase* gridView() = 0;
    // 0 while the data view is shown.
    virtual int gridViewKind() = 0;
    virtual screenbuffer::CDataView* gridDataView() = 0;
    // Whether typed characters change the data (write mode).
    virtual bool isEditable() = 0;
    virtual void gridDoubleClicked() = 0;
    virtual void gridContextMenu(const QPoint& globalPosition) = 0;

protected:
    ~ICharGridOwner() = default;
};

class CCharBufferWidget : public QWidget {
    Q_OBJECT
public:
    // The text type of the grid's buffer lines.
    struct CQStringAdaptor {
        using Text = QString;
    };
    using Buffer = screenbuffer::CCharBufferT<CQStringAdaptor>;

    // The owner is also a QObject (the window) whose writeModeChanged()
    // signal, when it declares one, switches the caret on and off.
    CCharBufferWidget(ICharGridOwner* owner, QObject* ownerObject, QWidget* parent);
    ~CCharBufferWidget() override;

    int32_t firstColumn();
    int32_t verticalScrollValue();
    void setScrollPos(int32_t column, int32_t scrollValue);
    void moveCursorTo(i64 offset);
    void setSelection(i64 from, i64 to);
    void refreshView();
    void resetView();
    void refreshAll();
    void setFocused(bool on);
    int charWidth() const { return m_charWidth; }
    // The text as the grid draws it: a character the fixed font has no
    // glyph for, or whose glyph is not one cell wide, shows as '.' like
    // any other character that cannot be shown (no box, no shifted row).
    QString drawableText(const QString& text) const;
    int lineHeight() const { return m_lineHeight; }
    int columnsToPixels(int n) const { return n * m_charWidth; }

    const Buffer& buffer() const { return *m_buffer; }
    const QPixmap& backPixmap() const { return m_pixmap; }
    bool isSelecting() const { return m_selecting; }
    bool isFocused() const { return m_focused; }
    bool caretVisible() const { return m_caretVisible; }
    int caretTimerId() const { return m_caretTimer; }
    bool autoScrollRunning() const { return m_scrollTimer.isActive(); }
    int32_t headerWidth() const { return m_headerWidth; }
    // Where the auto-scroll finds the pointer (tests replace it).
    void setPointerSource(std::function<QPoint()> source) { m_pointerSource = std::move(source); }
    // The wheel step the decorated widget hands on.
    void wheelStep(int delta);
    void handleKeyPress(QKeyEvent* event);
    void handleKeyRelease(QKeyEvent* event);

signals:
    void scrollPosChanged();
    void scrollSizeChanged();
    void headerChanged();
    void positionChanged();
    void selectionChanged(i64 i64Begin, i64 i64End);
    void textEdited();

private slots:
    void _onScrollTimeout();
    void _onWriteModeChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    struct Tracking {
        i64 cursor = 0;
        int32_t firstColumn = 0;
        int32_t scrollValue = 0;
        i64 selectionFirst = 0;
        i64 selectionLast = 0;
    };
    Tracking track();
    void emitChanges(const Tracking& before);
    void redraw(bool forceLayout);
    void paintBuffer();
    void restartCaret();
    int flashHalf() const;
    QPoint cellAt(const QPoint& position) const;

    ICharGridOwner* m_owner;
    screenbuffer::CViewBase* m_view = nullptr;
    QFont m_fixedFont;
    QFont m_appFont;
    QFontMetrics m_metrics;
    mutable QHash<char16_t, bool> m_drawable;  // per character: drawn as itself
    int m_charWidth;
    int m_lineHeight;
    QPixmap m_pixmap;
    QPainter m_painter;
    QBrush m_attributeBrushes[8];
    std::unique_ptr<Buffer> m_buffer;
    QTimer m_scrollTimer;
    int32_t m_headerWidth = 0;
    bool m_selecting = false;
    bool m_focused = false;
    bool m_caretVisible = true;
    bool m_busy = false;
    int m_caretTimer = 0;
    std::function<QPoint()> m_pointerSource;
};

class CDecoratedCharBufferWidget : public QAbstractScrollArea {
    Q_OBJECT
public:
    CDecoratedCharBufferWidget(ICharGridOwner* owner, CCharBufferWidget* grid, QWidget* parent);
    ~CDecoratedCharBufferWidget() override;

    void refresh();
    CCharBufferWidget* grid() const { return m_grid; }
    QHeaderView* header() const { return m_header; }
    QStandardItemModel* headerModel() const { return m_model; }
    int headerMargin() const { return viewportMargins().top(); }

public slots:
    void _onScrollPosChanged();
    void _onScrollSizeChanged();
    void _onHeaderChanged();

protected:
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    ICharGridOwner* m_owner;
    CCharBufferWidget* m_grid;
    QStandardItemModel* m_model;
    QHeaderView* m_header;
    bool m_syncing = false;
};

}  // namespace HEXView
