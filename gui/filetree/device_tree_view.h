// CDeviceTreeView: the tree view of the device tree model. Its header shares
// the width among the five columns, a name too long for its cell is elided
// in the middle, a collapse moves the current row up to the collapsed branch
// when the branch held it, focus selects the whole current row, and a drag
// of drive rows is accepted only over a user-made volume set or RAID that
// every dragged drive may join.
//
// CDeviceManagerDelegate: the column-0 delegate with which the user chooses
// which of several equal engine objects stands for a row (a combo box).
#pragma once

#include <QModelIndex>

#include "gui/widgets/editable_item_delegate.h"
#include "gui/widgets/styled_views.h"

class CDeviceTreeModel;
class CSizeableHeaderView;

class CDeviceTreeView : public CTableTreeView {
    Q_OBJECT

public:
    explicit CDeviceTreeView(QWidget* parent = nullptr);
    ~CDeviceTreeView() override;

    // Applies the width shares at once.
    void relayoutColumns();
    CSizeableHeaderView* sizeableHeader() const { return m_header; }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;

private slots:
    void _onCollapsed(const QModelIndex& index);

private:
    void selectRowCells(const QModelIndex& first, const QModelIndex& last, QItemSelectionModel::SelectionFlags command);

    CSizeableHeaderView* m_header;
};

class CDeviceManagerDelegate : public CEditableItemDelegate {
public:
    CDeviceManagerDelegate(CDeviceTreeModel* model, QObject* parent = nullptr);
    ~CDeviceManagerDelegate() override;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    bool isEditable(const QModelIndex& index) const override;
    int editorType(const QModelIndex& index) const override;

private:
    CDeviceTreeModel* m_model;
};
