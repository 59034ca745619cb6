// Item views many lists and trees are built on. CStyledTableView paints
// selection and hover as the desktop's themed tree views do (when visual
// styles are active; otherwise exactly as QTableView) and shows a cell's
// cut text as a tooltip over the cell. CTableTreeView draws optional grid
// lines, ignores right-button presses and re-emits current-item changes.
// CItemViewPosition remembers a view's current item as (column, row) pairs.
#pragma once

#include <QModelIndex>
#include <QPalette>
#include <QTableView>
#include <QTreeView>
#include <QVector>

class QAbstractItemView;

class CStyledTableView : public QTableView {
public:
    explicit CStyledTableView(QWidget* parent = nullptr);
    ~CStyledTableView() override;

    QModelIndex hoveredIndex() const { return m_hoveredIndex; }

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    QModelIndex m_hoveredIndex;
    QPalette m_selectionPalette;
    QPalette m_normalPalette;
    QTreeView* m_styleView;
};

class CTableTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit CTableTreeView(QWidget* parent = nullptr, bool showGrid = false);

signals:
    void currentChangedSignal(QModelIndex current, QModelIndex previous);
    void currentMouseChanged(QModelIndex current);

protected slots:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    // Undo an expansion or collapse that a right press caused.
    virtual void expanded(const QModelIndex& index);
    virtual void collapsed(const QModelIndex& index);
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    bool viewportEvent(QEvent* event) override;

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    bool m_showGrid;
    bool m_rightPressed = false;
};

class CItemViewPosition {
public:
    bool save(QAbstractItemView* view);
    bool restore(QAbstractItemView* view) const;
    bool toBytes(char* buffer, int size) const;
    bool fromBytes(const char* data, int size);
    bool clear();
    const QVector<quint16>& pairs() const { return m_pairs; }

private:
    QVector<quint16> m_pairs;
};

// The cut-text tooltip of both views: for a mouse move over a cell whose
// text is wider than its text area, the whole text over the cell.
void showTruncatedTextTip(QAbstractItemView* view, const QStyleOptionViewItem& baseOption, bool wordWrap,
                          QEvent* event);
