/*
 * Lets the user edit a drive's byte regions as a flat two-column table. Typed text enters through
 * setData, is parsed into a start or a size, checked as a whole region by isValidRegion, and
 * stored by replaceRegion. Since the list sorts and merges itself, a row number is good only until
 * the next change, so most changes reset the model. The view changes no data itself: it emits
 * deleteRegion and leaves the removal to whoever is connected.
 */
#include "gui/filemanager/regions_editor.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>

#include "gui/app/formatter.h"
#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_properties.h"
#include "gui/widgets/sizeable_header_view.h"

// The sector size is read once, through the parameter: m_driveIndex is declared after m_sectorSize
// and is not yet set when that is initialised.
CRegionsModel::CRegionsModel(u32 driveIndex, const RegionList& regions, QObject* parent)
    : QAbstractItemModel(parent),
      m_sectorSize(u32(driveSectorSize(CDriveHandle(int(driveIndex))))),
      m_driveIndex(driveIndex)
{
    m_regions.Assign(regions);
}

CRegionsModel::~CRegionsModel() = default;

QString CRegionsModel::valueText(i64 value) const { return formatNumber(value, true, m_sectorSize, -1, 2); }

// Emits onError itself on refusal, so callers just return. On a drive of 1048576 bytes with
// 512-byte sectors, start 1048064 with size 512 passes, as exactly 512 bytes remain; start 1048576
// leaves 0 and is refused.
bool CRegionsModel::isValidRegion(i64 start, i64 size)
{
    const i64 driveSize = driveTotalSize(int(m_driveIndex));
    // A drive that reports no sector size falls back to 512, so that a region of size 0 is still
    // refused.
    const i64 smallest = i64(m_sectorSize) > 0 ? i64(m_sectorSize) : 512;
    // size <= driveSize - start cannot wrap: both sides are checked to be
    // non-negative first (start + size could, for a typed size near 2^63).
    if (driveSize >= 0 && start >= 0 && start <= driveSize && size >= smallest && size <= driveSize - start)
        return true;
    emit onError(tr("Please enter value between %1 and %2").arg(valueText(smallest), valueText(driveSize)));
    return false;
}

QModelIndex CRegionsModel::addRegion(i64 start, i64 size)
{
    if (!isValidRegion(start, size)) return QModelIndex();
    // A full reset, not a row insertion: the new region may land between others or merge with
    // them, so the rows that change are not known beforehand.
    beginResetModel();
    m_regions.Add(IoRegion{start, size});
    endResetModel();
    return index(rowCount() - 1, 0);
}

void CRegionsModel::removeRegion(const QModelIndex& index)
{
    if (!index.isValid()) return;
    beginResetModel();
    m_regions.RemoveAt(uint32_t(index.row()), 1);
    endResetModel();
}

QModelIndex CRegionsModel::index(int row, int column, const QModelIndex& parent) const
{
    // The table is flat: a valid parent has no children, which rowCount and columnCount confirm
    // with 0.
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= 2) return QModelIndex();
    return createIndex(row, column);
}

QModelIndex CRegionsModel::parent(const QModelIndex&) const { return QModelIndex(); }

int CRegionsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_regions.Count()); }

int CRegionsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant CRegionsModel::data(const QModelIndex& index, int role) const
{
    // Both roles give the same text, so an editor opens with exactly what the cell shows, and
    // setData can compare the typed text with that value.
    if (!index.isValid() || index.row() >= rowCount() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    const IoRegion& region = m_regions.At(uint32_t(index.row()));
    return valueText(index.column() == 0 ? region.start : region.length);
}

bool CRegionsModel::replaceRegion(int row, const IoRegion& region)
{
    // The list stays sorted and merged: the changed region is taken out and
    // added again, which may move it or join it with a neighbour.
    const uint32_t before = m_regions.Count();
    // The change is tried on a copy, so a region the list refuses leaves m_regions and the views
    // untouched.
    RegionList changed;
    changed.Assign(m_regions);
    changed.RemoveAt(uint32_t(row), 1);
    if (!changed.Add(region)) return false;
    // With {0, 512} and {2048, 512}, changing row 1 to {1024, 512} keeps two regions and the row,
    // so it is in place. Changing it to {256, 512} overlaps row 0 and leaves one region, so the
    // model is reset. The count is compared first, which keeps At(row) inside the list.
    const bool inPlace = changed.Count() == before && changed.At(uint32_t(row)).start == region.start &&
                         changed.At(uint32_t(row)).length == region.length;
    if (inPlace) {
        m_regions.Assign(changed);
        // Unlike a reset, this keeps the view's selection and current cell.
        emit dataChanged(index(row, 0), index(row, 1));
    } else {
        beginResetModel();
        m_regions.Assign(changed);
        endResetModel();
    }
    return true;
}

bool CRegionsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.row() >= rowCount()) return false;
    const QString text = value.toString();
    // Empty text is dropped without a message; text that does not parse is reported.
    if (text.isEmpty()) return false;
    const qstring_helper::CFormatter formatter(
        int(m_sectorSize), qstring_helper::kUnitBytes | qstring_helper::kUnitSectors | qstring_helper::kUnitHex);
    const IoRegion current = m_regions.At(uint32_t(index.row()));
    const i64 shown = index.column() == 0 ? current.start : current.length;
    i64 parsed = 0;
    if (!formatter.parseDualInt64(text, shown, &parsed)) {
        emit onError(tr("Please enter a valid integer value."));
        return false;
    }
    // Only the edited column changes, yet the pair is checked together: a new start can push an
    // unchanged size past the end of the drive.
    const IoRegion changed = index.column() == 0 ? IoRegion{parsed, current.length} : IoRegion{current.start, parsed};
    if (!isValidRegion(changed.start, changed.length)) return false;
    return replaceRegion(index.row(), changed);
}

QVariant CRegionsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        if (section == 0) return tr("Offset");
        if (section == 1) return tr("Size");
    }
    // The rest, such as the vertical header, gets the base class's answer, which numbers rows from
    // 1.
    return QAbstractItemModel::headerData(section, orientation, role);
}

Qt::ItemFlags CRegionsModel::flags(const QModelIndex& index) const
{
    return QAbstractItemModel::flags(index) | Qt::ItemIsEditable;
}

CRegionsView::CRegionsView(QWidget* parent) : CStyledTableView(parent)
{
    auto* header = new CSizeableHeaderView(Qt::Horizontal, this);
    setHorizontalHeader(header);
    header->setStretchLastSection(true);
    verticalHeader()->setDefaultSectionSize(verticalHeader()->minimumSectionSize());
    setMinimumHeight(200);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // One action serves each menu, so contextMenuEvent can recognise the choice by its pointer.
    m_remove = new CDoubleAction(tr("Remove"), this);
}

CRegionsView::~CRegionsView() = default;

QModelIndex CRegionsView::updateActions(const QPoint& viewportPos)
{
    const QModelIndex index = indexAt(viewportPos);
    // Empty space below the rows gives an invalid index, which greys out "Remove".
    m_remove->setEnabled(index.isValid());
    return index;
}

void CRegionsView::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = updateActions(event->pos());
    QMenu menu(this);
    menu.addAction(m_remove);
    // exec blocks until the menu closes and returns null when it is dismissed, so nothing is
    // emitted then. The index was taken before the menu opened, from the click position.
    if (menu.exec(event->globalPos()) == m_remove) emit deleteRegion(index);
}
