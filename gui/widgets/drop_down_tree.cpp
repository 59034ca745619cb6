/*
 * Fills a combo box with a tree of folder locations and reports the path of the row the user
 * picks. Locations are only collected at first; setCurrentPath then rebuilds the tree as a summary
 * row, one root row for each location, and the folders from a matching root down to the current
 * path. The hash m_itemPaths links tree items to paths, so it is emptied whenever the tree is. A
 * user's choice travels from the activated signal through that hash to onSelectPath.
 */
#include "gui/widgets/drop_down_tree.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QStyle>

CDropDownTreeView::CDropDownTreeView(QWidget* parent) : QTreeWidget(parent) {}

CDropDownTreeView::~CDropDownTreeView() = default;

// The row is drawn into an off-screen pixmap and copied back one indentation further left. With an
// indentation of 20 and an item at x = 40, pixels from x = 40 land at x = 20; both rectangles have
// the viewport's width, so nothing is scaled.
void CDropDownTreeView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QRect target = visualRect(index);
    target.setLeft(target.left() - indentation());
    target.setWidth(viewport()->width());
    QPixmap pixmap(viewport()->size());
    QPainter pixmapPainter(&pixmap);
    pixmapPainter.setBackground(painter->background());
    pixmapPainter.setBackgroundMode(painter->backgroundMode());
    pixmapPainter.fillRect(target, painter->background());
    QStyleOptionViewItem rowOption(option);
    rowOption.rect = target;
    QTreeWidget::drawRow(&pixmapPainter, rowOption, index);
    // The pixmap must have no active painter when it becomes the source of the copy below.
    pixmapPainter.end();
    QRect source = visualRect(index);
    source.setWidth(viewport()->width());
    painter->drawPixmap(target, pixmap, source);
}

CDropDownTree::CDropDownTree(QWidget* parent) : QComboBox(parent), m_tree(new CDropDownTreeView(this))
{
    m_tree->setHeaderHidden(true);
    m_tree->setAllColumnsShowFocus(true);
    m_tree->setExpandsOnDoubleClick(false);
    m_tree->setItemsExpandable(false);
    m_tree->setUniformRowHeights(true);
    m_tree->setWordWrap(false);
    // The model is set before the view, because a QTreeWidget keeps its own model and cannot take
    // the combo box's.
    setModel(m_tree->model());
    setView(m_tree);
    connect(this, &QComboBox::activated, this, &CDropDownTree::_onRowSelected);
}

void CDropDownTree::addLocation(const Location& location) { m_locations.append(location); }

void CDropDownTree::setCurrentPath(const QString& path)
{
    m_updating = true;
    m_currentPath = path;
    rebuild();
    m_updating = false;
}

void CDropDownTree::clear()
{
    m_locations.clear();
    m_tree->clear();
    m_itemPaths.clear();
}

void CDropDownTree::rebuild()
{
    m_tree->clear();
    m_itemPaths.clear();
    // The summary row gets no entry in m_itemPaths, so picking it is ignored in _onRowSelected.
    auto* summary = new QTreeWidgetItem(m_tree);
    summary->setExpanded(true);
    const QIcon folderIcon = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    for (const Location& location : m_locations) {
        auto* root = new QTreeWidgetItem(m_tree);
        root->setIcon(0, location.icon);
        root->setText(0, location.text);
        m_itemPaths.insert(root, location.path);
        if (!location.path.isEmpty() && location.path != m_currentPath && m_currentPath.startsWith(location.path)) {
            // With the location "C:\" and the current path "C:\Users\Docs" the components are
            // Users and Docs, and their rows get the paths "C:\Users" and "C:\Users\Docs".
            const QStringList components =
                m_currentPath.mid(location.path.size()).split(separators, Qt::SkipEmptyParts);
            QTreeWidgetItem* parent = root;
            QString path = location.path;
            // Components join with "\" under a Windows-style location and
            // with "/" under a POSIX one ("/" or "/home" has no "\").
            const QChar separator =
                location.path.contains(QLatin1Char('\\')) || !location.path.contains(QLatin1Char('/'))
                    ? QLatin1Char('\\')
                    : QLatin1Char('/');
            for (const QString& component : components) {
                // A root such as "/" already ends in a separator and must not get a second one.
                if (!path.endsWith(QLatin1Char('/')) && !path.endsWith(QLatin1Char('\\'))) path += separator;
                path += component;
                auto* child = new QTreeWidgetItem(parent);
                child->setIcon(0, folderIcon);
                child->setText(0, component);
                m_itemPaths.insert(child, path);
                parent = child;
            }
            if (!components.isEmpty()) {
                summary->setIcon(0, folderIcon);
                summary->setText(0, components.last());
            }
        } else if (location.path == m_currentPath) {
            summary->setIcon(0, location.icon);
            summary->setText(0, location.text);
        }
    }
    setCurrentIndex(0);
    m_tree->expandAll();
}

void CDropDownTree::_onRowSelected(int)
{
    if (m_updating) return;
    // The slot's row number counts only among siblings, so the tree's current item is what
    // identifies a nested row.
    QTreeWidgetItem* item = m_tree->currentItem();
    if (m_itemPaths.isEmpty() || !m_itemPaths.contains(item)) return;
    m_currentPath = m_itemPaths.value(item);
    emit onSelectPath(m_currentPath);
}
