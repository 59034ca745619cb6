/*
 * Checks a delegate that gives a cell a line edit or a combo box by its editor type and paints an
 * arrow in such cells. The first test calls the static helpers that lay out, name and draw the
 * arrow. The second drives a whole delegate through ColumnDelegate, whose answers depend on the
 * column alone, and compares its painting with that of a plain QStyledItemDelegate. Both tests use
 * the process-wide QPixmapCache names, so the second clears the cache before it looks at cached
 * arrows.
 */
#include "gui/widgets/editable_item_delegate.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPixmapCache>
#include <QStandardItemModel>
#include <QTreeView>

#include "gui/testing/grab.h"

namespace {

// Column 0 not editable, 1 a line edit, 2 a combo box, 3 editable without
// an editor.
class ColumnDelegate : public CEditableItemDelegate {
public:
    bool isEditable(const QModelIndex& index) const override { return index.column() > 0; }
    // Columns 0 to 3 give the types -1, 0, 1 and 2: 0 is the line edit, 1 the combo box, and 2 has
    // no editor.
    int editorType(const QModelIndex& index) const override { return index.column() - 1; }
};

TEST(EditableItemDelegate, ArrowGeometryAndPicture)
{
    struct Case {
        QSize size;
        QPoint centre;
        int base, depth;
    };
    // The expected values fit integer arithmetic: 15x20 has its centre at 15/2-1 = 6 and 20/2-1 =
    // 9, base 15/3 = 5 and depth 20/5 = 4. A width of 2 makes the base 0, and the depth is then
    // the full height, 12.
    for (const Case& c : {Case{QSize(15, 20), QPoint(6, 9), 5, 4}, Case{QSize(2, 12), QPoint(0, 5), 0, 12},
                          Case{QSize(18, 18), QPoint(8, 8), 6, 3}}) {
        const auto g = CEditableItemDelegate::arrowGeometry(c.size);
        EXPECT_EQ(g.centre, c.centre) << c.size.width();
        EXPECT_EQ(g.base, c.base);
        EXPECT_EQ(g.depth, c.depth);
    }
    EXPECT_EQ(CEditableItemDelegate::arrowPixmapKey(0), QStringLiteral("pm_line_edit_arrow"));
    EXPECT_EQ(CEditableItemDelegate::arrowPixmapKey(1), QStringLiteral("pm_combo_box_arrow"));
    EXPECT_TRUE(CEditableItemDelegate::arrowPixmapKey(2).isEmpty());

    // Right-pointing: the tip right of the centre; the ground transparent.
    const QImage right =
        CEditableItemDelegate::arrowPixmap(QSize(15, 20), 0).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(right.pixel(6, 9), qRgb(0, 0, 0));
    // The tip lies the depth, 4, from the centre (6, 9), at (10, 9). For the downward arrow it is
    // at (6, 13), so the two points swap roles below. qRgb() has full alpha, so equality also
    // proves the pixel opaque.
    EXPECT_EQ(right.pixel(10, 9), qRgb(0, 0, 0));
    EXPECT_EQ(qAlpha(right.pixel(6, 13)), 0);
    EXPECT_EQ(qAlpha(right.pixel(0, 0)), 0);
    const QImage down =
        CEditableItemDelegate::arrowPixmap(QSize(15, 20), 1).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(down.pixel(6, 13), qRgb(0, 0, 0));
    EXPECT_EQ(qAlpha(down.pixel(10, 9)), 0);
}

TEST(EditableItemDelegate, EditorsAndPaintingByType)
{
    QStandardItemModel model(2, 4);
    for (int c = 0; c < 4; ++c) model.setItem(0, c, new QStandardItem(QStringLiteral("cell %1").arg(c)));
    ColumnDelegate delegate;
    QWidget parent;
    QStyleOptionViewItem option;
    EXPECT_EQ(delegate.createEditor(&parent, option, model.index(0, 0)), nullptr);
    EXPECT_NE(qobject_cast<QLineEdit*>(delegate.createEditor(&parent, option, model.index(0, 1))), nullptr);
    EXPECT_NE(qobject_cast<QComboBox*>(delegate.createEditor(&parent, option, model.index(0, 2))), nullptr);
    EXPECT_EQ(delegate.createEditor(&parent, option, model.index(0, 3)), nullptr);
    CEditableItemDelegate plain;
    // The unmodified class offers no editor in column 1, so the line edit above comes from the
    // overrides.
    EXPECT_EQ(plain.createEditor(&parent, option, model.index(0, 1)), nullptr);

    // A cell without an arrow is painted as by the base delegate.
    auto paintCell = [&](const QStyledItemDelegate& d, int column) {
        QImage image(120, 24, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem o;
        o.rect = image.rect();
        o.state = QStyle::State_Enabled;
        d.paint(&painter, o, model.index(0, column));
        return image;
    };
    QStyledItemDelegate base;
    EXPECT_EQ(paintCell(delegate, 0), paintCell(base, 0));
    EXPECT_EQ(paintCell(delegate, 3), paintCell(base, 3));
    EXPECT_NE(paintCell(delegate, 1), paintCell(base, 1));

    // The pixmap is cached once per type and rebuilt after the cache is
    // cleared.
    QPixmapCache::clear();
    paintCell(delegate, 2);
    QPixmap cached;
    ASSERT_TRUE(QPixmapCache::find(QStringLiteral("pm_combo_box_arrow"), &cached));
    // Painting again must leave the same key, while a pixmap drawn anew after clear() gets another
    // one.
    const qint64 first = cached.cacheKey();
    paintCell(delegate, 2);
    ASSERT_TRUE(QPixmapCache::find(QStringLiteral("pm_combo_box_arrow"), &cached));
    EXPECT_EQ(cached.cacheKey(), first);
    QPixmapCache::clear();
    paintCell(delegate, 2);
    ASSERT_TRUE(QPixmapCache::find(QStringLiteral("pm_combo_box_arrow"), &cached));
    EXPECT_NE(cached.cacheKey(), first);

    // The view is declared after the model and the delegate, neither of which it owns, and is
    // therefore destroyed before them.
    QTreeView view;
    view.setModel(&model);
    view.setItemDelegate(&delegate);
    view.resize(480, 120);
    view.show();
    view.edit(model.index(0, 2));
    qm_testing::grabWidget(&view, QStringLiteral("CEditableItemDelegate"));
}

}  // namespace
