/*
 * Shows the drive tree as rows, keeps the current row in view and selected as a whole, and judges
 * drags of drives. The view turns positions into drive numbers through the model's driveIndexAt,
 * where -1 means a row without a drive, and puts the drive queries to those numbers. The delegate
 * works on the same indexes: isEditable decides whether a combo box may open, setEditorData fills
 * it with the drive's equals, and setModelData passes the choice to the model's selectEqualDrive.
 */
#include "gui/filetree/device_tree_view.h"

#include <QComboBox>
#include <QDataStream>
#include <QDragMoveEvent>
#include <QMimeData>

#include <algorithm>

#include "gui/app/file_icon_provider.h"
#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_icon.h"
#include "gui/drives/drive_info.h"
#include "gui/drives/drive_relation_queries.h"
#include "gui/filetree/device_tree_model.h"
#include "gui/widgets/sizeable_header_view.h"

namespace {

constexpr uint32_t kUserCreated = 0x100;

// Says whether a target takes members at all; dragMoveEvent then tests each dragged drive by
// itself. Both conditions must hold: a mirror without the 0x100 bit is refused, and so is a
// user-created drive of another kind.
bool acceptsMembers(int target)
{
    const CDriveHandle handle(target);
    const int kind = driveKind(handle);
    return (driveGuiFlags(handle) & kUserCreated) != 0 &&
           (kind == kDriveKindVolumeSet || kind == kDriveKindMirror || kind == kDriveKindBlockRaid);
}

}  // namespace

CDeviceTreeView::CDeviceTreeView(QWidget* parent) : CTableTreeView(parent, true)
{
    m_header = new CSizeableHeaderView(Qt::Horizontal, this);
    setHeader(m_header);
    // One call for each column, in column order. The first numbers add up to 100 (44 + 20 + 10 +
    // 13 + 13), so a change to one needs a matching change to another.
    m_header->addSectionSize(44, 100);
    m_header->addSectionSize(20, 50);
    m_header->addSectionSize(10, 30);
    m_header->addSectionSize(13, 40);
    m_header->addSectionSize(13, 40);
    m_header->setStretchLastSection(true);
    // A name too long for its column is cut in the middle: the end of a
    // disk's name holds what tells like devices apart (the file a loop
    // device reads, the member's number in it); the whole name is the
    // cell's tooltip.
    setTextElideMode(Qt::ElideMiddle);
    connect(this, &QTreeView::collapsed, this, &CDeviceTreeView::_onCollapsed);
}

CDeviceTreeView::~CDeviceTreeView() = default;

void CDeviceTreeView::relayoutColumns() { m_header->updateSectionSizes(); }

// Walks from the current index up through its parents. With a partition current and its disk
// collapsed, the second step meets the disk, which becomes current; a collapse in another branch
// ends at the root without a match and changes nothing.
void CDeviceTreeView::_onCollapsed(const QModelIndex& index)
{
    for (QModelIndex walk = currentIndex(); walk.isValid(); walk = walk.parent()) {
        if (walk == index) {
            setCurrentIndex(index);
            return;
        }
    }
}

void CDeviceTreeView::selectRowCells(const QModelIndex& first, const QModelIndex& last,
                                     QItemSelectionModel::SelectionFlags command)
{
    if (!first.isValid() || !last.isValid()) return;
    const QRect a = visualRect(first);
    const QRect b = visualRect(last);
    // One pixel is cut off at each side to stay inside the cells: x from 0 to 499 becomes 1 to
    // 498. A cell the view does not lay out has an empty rectangle (left 0, right -1), which ends
    // as left 1 and right -2 and selects nothing.
    const int left = std::max(0, std::min(a.left(), b.left()) + 1);
    const int right = std::max(a.right(), b.right()) - 1;
    if (right < left) return;
    setSelection(QRect(QPoint(left, a.top()), QPoint(right, a.bottom())), command);
}

void CDeviceTreeView::focusInEvent(QFocusEvent* event)
{
    if (selectionModel() != nullptr) {
        selectionModel()->clearSelection();
        const QModelIndex current = currentIndex();
        if (current.isValid() && model() != nullptr) {
            const int last = std::max(0, model()->columnCount(current.parent()) - 1);
            selectRowCells(current.sibling(current.row(), 0), current.sibling(current.row(), last),
                           QItemSelectionModel::Select);
        }
    }
    CTableTreeView::focusInEvent(event);
}

void CDeviceTreeView::dragMoveEvent(QDragMoveEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    const QString format = QString::fromLatin1(kDriveIndexListMimeType);
    // Other formats, other actions and the area without rows are left to the base class; only a
    // copy of drive indexes over a row is judged here.
    if (!event->mimeData()->hasFormat(format) || event->dropAction() != Qt::CopyAction || !index.isValid()) {
        CTableTreeView::dragMoveEvent(event);
        return;
    }
    auto* deviceModel = qobject_cast<CDeviceTreeModel*>(model());
    const int target = deviceModel != nullptr ? deviceModel->driveIndexAt(index) : -1;
    if (!acceptsMembers(target)) {
        event->ignore();
        return;
    }
    QDataStream stream(event->mimeData()->data(format));
    // The payload is a plain run of 32-bit drive indexes without a count, so it is read to the
    // end. A single drive that may not join refuses the whole drag.
    while (!stream.atEnd()) {
        qint32 drive = -1;
        stream >> drive;
        if (stream.status() != QDataStream::Ok) break;
        if (!canAddMember(target, drive, true)) {
            event->ignore();
            return;
        }
    }
    event->acceptProposedAction();
}

// ---------------------------------------------------------------- delegate

CDeviceManagerDelegate::CDeviceManagerDelegate(CDeviceTreeModel* model, QObject* parent)
    : CEditableItemDelegate(parent), m_model(model)
{
}

CDeviceManagerDelegate::~CDeviceManagerDelegate() = default;

bool CDeviceManagerDelegate::isEditable(const QModelIndex& index) const
{
    if (!index.isValid() || m_model == nullptr || index.column() != 0) return false;
    const int drive = m_model->driveIndexAt(index);
    return drive != -1 && driveEqualCount(CDriveHandle(drive)) >= 2;
}

int CDeviceManagerDelegate::editorType(const QModelIndex&) const { return 1; }

QSize CDeviceManagerDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = CEditableItemDelegate::sizeHint(option, index);
    size.setHeight(std::max(size.height(), 20));
    return size;
}

void CDeviceManagerDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                  const QModelIndex&) const
{
    editor->setGeometry(option.rect);
}

void CDeviceManagerDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* combo = qobject_cast<QComboBox*>(editor);
    if (!index.isValid() || combo == nullptr || m_model == nullptr) return;
    const CDriveInfo drive(m_model->driveIndexAt(index));
    if (!drive.isValid()) return;
    const QString text = m_model->data(index, Qt::DisplayRole).toString();
    QList<int> equals;
    driveEquals(CDriveHandle(drive.index()), equals);
    std::sort(equals.begin(), equals.end());
    // The view can fill an open editor again when the model's data changes, so the old entries go
    // first. Removal from the end keeps the remaining positions valid.
    for (int i = combo->count() - 1; i >= 0; --i) combo->removeItem(i);
    for (int equal : equals) {
        const CDriveInfo info(equal);
        combo->addItem(driveIcon(CFileIconProvider::instance(), info), info.name());
        if (info.name() == text) combo->setCurrentIndex(combo->count() - 1);
    }
    combo->showPopup();
}

void CDeviceManagerDelegate::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const
{
    auto* combo = qobject_cast<QComboBox*>(editor);
    if (!index.isValid() || combo == nullptr || m_model == nullptr) return;
    // The combo box holds names, not drive indexes, so the chosen object is found again by
    // comparing names with a fresh list of equals. The index must belong to m_model; the model
    // argument is not used.
    const QString text = combo->currentText();
    const CDriveInfo drive(m_model->driveIndexAt(index));
    if (!drive.isValid()) return;
    QList<int> equals;
    drive.equals(equals);
    for (int equal : equals) {
        if (CDriveInfo(equal).name() == text) m_model->selectEqualDrive(index, equal);
    }
}
