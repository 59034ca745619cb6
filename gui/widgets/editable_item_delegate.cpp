/*
 * Paints a small arrow over editable cells and creates the matching editor. Both paths ask the
 * virtual isEditable and editorType, so a subclass controls them together; with the defaults here
 * no cell gets an arrow or an editor. Arrow pictures are drawn once for each kind and then taken
 * from the application-wide pixmap cache, which all delegates of this class share.
 */
#include "gui/widgets/editable_item_delegate.h"

#include <QApplication>
#include <QBitmap>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPixmapCache>
#include <QPolygon>
#include <QStyle>

CEditableItemDelegate::CEditableItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

CEditableItemDelegate::~CEditableItemDelegate() = default;

bool CEditableItemDelegate::isEditable(const QModelIndex&) const { return false; }

int CEditableItemDelegate::editorType(const QModelIndex&) const { return 2; }

QString CEditableItemDelegate::arrowPixmapKey(int editorType)
{
    switch (editorType) {
    case 0:
        return QStringLiteral("pm_line_edit_arrow");
    case 1:
        return QStringLiteral("pm_combo_box_arrow");
    default:
        return QString();
    }
}

QWidget* CEditableItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                             const QModelIndex& index) const
{
    if (!isEditable(index)) return nullptr;
    switch (editorType(index)) {
    case 0:
        return new QLineEdit(parent);
    case 1: {
        auto* combo = new QComboBox(parent);
        // createEditor is const but an event filter must be a non-const object, hence the cast.
        combo->installEventFilter(const_cast<CEditableItemDelegate*>(this));
        return combo;
    }
    default:
        return nullptr;
    }
}

// A size of 17 x 20 gives the centre (7, 9), the base 17 / 3 = 5 and the depth 20 / 5 = 4. Widths
// below 3 have a base of 0, and the divisor 1 then avoids a division by zero.
CEditableItemDelegate::ArrowGeometry CEditableItemDelegate::arrowGeometry(QSize size)
{
    const int w = size.width();
    const int h = size.height();
    const int base = w / 3;
    const int divisor = base < 1 ? 1 : base;
    return {QPoint(w / 2 - 1, h / 2 - 1), base, h / divisor};
}

QPixmap CEditableItemDelegate::arrowPixmap(QSize size, int editorType)
{
    const QColor key(216, 216, 216);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // This grey marks the ground that the mask below makes transparent. The triangle is plain
    // black without antialiasing, so no blended pixels are left at its edges.
    image.fill(key);
    {
        QPainter painter(&image);
        painter.setPen(QColor(0, 0, 0));
        painter.setBrush(QColor(0, 0, 0));
        const ArrowGeometry g = arrowGeometry(size);
        const QPoint c = g.centre;
        // For 17 x 20 the right arrow has the corners (7, 11), (7, 7) and (11, 9), and the down
        // arrow (5, 9), (9, 9) and (7, 13).
        QPolygon triangle;
        if (editorType == 0)
            triangle << QPoint(c.x(), c.y() + g.base / 2) << QPoint(c.x(), c.y() - g.base / 2)
                     << QPoint(c.x() + g.depth, c.y());
        else
            triangle << QPoint(c.x() - g.base / 2, c.y()) << QPoint(c.x() + g.base / 2, c.y())
                     << QPoint(c.x(), c.y() + g.depth);
        painter.drawPolygon(triangle, Qt::OddEvenFill);
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setMask(QBitmap::fromImage(image.createMaskFromColor(key.rgb(), Qt::MaskInColor)));
    return pixmap;
}

void CEditableItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    if (!isEditable(index)) return;
    const int type = editorType(index);
    if (type == 2) return;
    QStyleOptionComboBox combo;
    // The style is asked about a combo box at the origin with the cell's size; the answer is then
    // moved to the cell's place.
    combo.rect = QRect(QPoint(0, 0), option.rect.size());
    combo.editable = true;
    combo.frame = true;
    combo.subControls = QStyle::SC_ComboBoxArrow;
    combo.activeSubControls = QStyle::SC_ComboBoxArrow;
    const QRect arrow = QApplication::style()
                            ->subControlRect(QStyle::CC_ComboBox, &combo, QStyle::SC_ComboBoxArrow, nullptr)
                            .translated(option.rect.topLeft());
    const QString key = arrowPixmapKey(type);
    QPixmap pixmap;
    // The key holds the editor kind but no size, so the first picture made is reused and
    // drawPixmap scales it to the arrow rectangle.
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = arrowPixmap(arrow.size(), type);
        QPixmapCache::insert(key, pixmap);
    }
    painter->drawPixmap(arrow, pixmap);
}
