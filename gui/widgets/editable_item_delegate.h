// CEditableItemDelegate: an item delegate whose editable cells show a small
// black arrow where a combo box has its drop-down arrow, pointing right for
// a line edit and down for a combo box. Subclasses say which cells are
// editable and with which editor (0 line edit, 1 combo box, 2 none).
#pragma once

#include <QImage>
#include <QStyledItemDelegate>

class CEditableItemDelegate : public QStyledItemDelegate {
public:
    explicit CEditableItemDelegate(QObject* parent = nullptr);
    ~CEditableItemDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    virtual bool isEditable(const QModelIndex& index) const;
    virtual int editorType(const QModelIndex& index) const;

    // "pm_line_edit_arrow", "pm_combo_box_arrow", or empty for other types.
    static QString arrowPixmapKey(int editorType);

    // The arrow triangle of a W x H picture: centre (W/2 - 1, H/2 - 1), base
    // W/3 and depth H / max(base, 1).
    struct ArrowGeometry {
        QPoint centre;
        int base;
        int depth;
    };
    static ArrowGeometry arrowGeometry(QSize size);
    // The picture: the black triangle on a transparent ground.
    static QPixmap arrowPixmap(QSize size, int editorType);
};
