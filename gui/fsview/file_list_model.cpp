/*
 * Answers a Qt item view out of one folder of the file system view. Most requests about a row go
 * through itemOfRow(), which sorts the folder by m_sortMode and fetches the item at that position;
 * indexOfKey() goes the other way, from key to row. m_columns maps the shown position of a column
 * to its EColumns number, so the two must not be mixed up. Marks are kept by the view, not here:
 * setData() passes them on and data() reads them back. Changes of folder, sort mode or columns are
 * wrapped in a model reset.
 */
#include "gui/fsview/file_list_model.h"

#include <QCoreApplication>
#include <QLocale>

#include "gui/app/file_icon_provider.h"
#include "gui/app/file_names.h"
#include "gui/app/formatter.h"
#include "gui/app/product_texts.h"
#include "gui/fsview/entry_sort.h"

using namespace file_system;

namespace {

// The order has to follow EColumns, because headerData() indexes this table by column number. The
// texts are only marked for translation here and translated on each request, so a translator
// installed later still takes effect.
const char* const kTitles[] = {
    QT_TRANSLATE_NOOP("CFileListModel", "Name"),     QT_TRANSLATE_NOOP("CFileListModel", "Path"),
    QT_TRANSLATE_NOOP("CFileListModel", "Size"),     QT_TRANSLATE_NOOP("CFileListModel", "Created"),
    QT_TRANSLATE_NOOP("CFileListModel", "Modified"), QT_TRANSLATE_NOOP("CFileListModel", "Accessed"),
    QT_TRANSLATE_NOOP("CFileListModel", "FileId"),   QT_TRANSLATE_NOOP("CFileListModel", "ParentId")};

QString listText(const char* text) { return QCoreApplication::translate("CFileListModel", text); }

}  // namespace

Qt::CheckState checkStateOfMark(uint32_t mark)
{
    if (mark == kStatePartlyMarked) return Qt::PartiallyChecked;
    if (mark == kStateMarked) return Qt::Checked;
    return Qt::Unchecked;
}

unsigned itemOverlays(const CCommonFile& item)
{
    // The bits add up, so a deleted and cross-linked item gives 3. itemIcon() uses the sum as part
    // of its cache key.
    unsigned overlays = 0;
    if (item.isDeleted()) overlays |= OverlayDeleted;
    if (item.isCrossLinked()) overlays |= OverlayCrossLinked;
    if (item.hasThirdOverlay()) overlays |= OverlayRefused;
    return overlays;
}

CFileListModel::CFileListModel(QObject* parent, int sortMode)
    : QAbstractItemModel(parent), m_sortMode(sortMode), m_columns{0, 1, 2, 3, 4, 5, 6, 7}
{
}

CFileListModel::~CFileListModel() = default;

QModelIndex CFileListModel::index(int row, int column, const QModelIndex& parent) const
{
    Q_UNUSED(parent);
    // The index carries row and column only, and no range is checked. A row that no longer exists
    // is noticed later, when itemOfRow() finds no valid key.
    return createIndex(row, column);
}

QModelIndex CFileListModel::parent(const QModelIndex& index) const
{
    Q_UNUSED(index);
    return QModelIndex();
}

int CFileListModel::rowCount(const QModelIndex& parent) const
{
    // This check comes first so that the view is not touched while a task rebuilds it.
    if (isUpdating()) return 0;
    // A valid parent means Qt asks for children of a row. The table is flat, so rows have none.
    if (m_view.isNull() || m_folderId == kNoItem || parent.isValid()) return 0;
    CCommonFile folder;
    if (!m_view->folderRefLocked(m_folderId, &folder)) return 0;
    const int64_t count = folder.childCount();
    // Qt counts rows in int. Children past INT32_MAX are not shown, and indexOfKey() refuses
    // positions beyond the same limit.
    return count > INT32_MAX ? INT32_MAX : int(count);
}

int CFileListModel::columnCount(const QModelIndex& parent) const
{
    Q_UNUSED(parent);
    return int(m_columns.size());
}

bool CFileListModel::itemOfRow(int row, CCommonFile* item) const
{
    // Cleared first, so a caller that gets false never sees the item of an earlier call.
    item->clear();
    if (m_view.isNull()) return false;
    CCommonFile folder;
    if (!m_view->folderRefLocked(m_folderId, &folder)) return false;
    // Row numbers mean positions in this sort order. indexOfKey() has to sort with the same
    // arguments, or rows and keys would no longer fit each other.
    folder.sortChildren(uint32_t(m_sortMode), false);
    const CItemKey key = folder.childKeyAt(row);
    if (!key.isValid()) return false;
    // Folder and item are fetched in two separate calls, so this one can fail although the key was
    // just read. Callers have to handle false for a row that existed a moment ago.
    return m_view->itemRefLocked(key, item);
}

QString CFileListModel::nameText(const CCommonFile& item) const
{
    QString name;
    // An item without a name gets one made from its id, such as file_42 or folder_42.
    if (item.name(&name, false)) return name;
    return (item.isFolder() ? listText("folder_%1") : listText("file_%1")).arg(item.itemId());
}

QVariant CFileListModel::cellText(const CCommonFile& item, int column) const
{
    SItemInfo info{};
    switch (column) {
    case Name:
        return nameText(item);
    case Path: {
        // Items without a location leave the path and size cells blank rather than showing a zero
        // or a partial path.
        if (!item.hasLocation()) return QVariant();
        QString location;
        item.location(&location, true, true);
        return location;
    }
    case Size: {
        if (!item.hasLocation() || !item.info(&info)) return QVariant();
        const qstring_helper::CFormatter formatter(0, 1);
        const QString text = formatter.formatInUnit(info.size, 0, 2, true);
        return text.isEmpty() ? listText("Number conversion failed") : text;
    }
    case Created:
    case Modified:
    case Accessed: {
        const uint32_t bit = column == Created    ? kAttrCreatedValid
                             : column == Modified ? kAttrModifiedValid
                                                  : kAttrAccessedValid;
        // The valid bit decides before the time is read; without it the cell stays blank instead
        // of showing a date made from an unset value.
        if ((item.record()->info.attributes & bit) == 0 || !item.info(&info)) return QVariant();
        const int64_t time = column == Created ? info.created : column == Modified ? info.modified : info.accessed;
        return QLocale::system().toString(dateTimeFromFileTime(uint64_t(time)), QLocale::ShortFormat);
    }
    case FileId:
    case ParentId: {
        const int64_t own = column == FileId ? item.itemId() : item.parentItemId();
        // In a grouping view an item has two ids. The record's own comes first and the view's id
        // follows in brackets, for example "1234 (57)".
        if (m_view->isGroupingView()) {
            const int64_t source = column == FileId ? item.recordId() : item.recordParentId();
            return QStringLiteral("%1 (%2)").arg(source).arg(own);
        }
        return QString::number(own);
    }
    // Also reached for -1, which columnAt() returns for a position outside the shown columns.
    default:
        return QVariant();
    }
}

QIcon CFileListModel::itemIcon(const CCommonFile& item) const
{
    const unsigned overlays = itemOverlays(item);
    CFileIconProvider& icons = CFileIconProvider::instance();
    if (item.isFolder()) return icons.folderIcon(overlays);
    const QString suffix = fileSuffix(nameText(item));
    // Files share one icon per suffix and overlay sum, for example "txt/3". Without the overlays
    // in the key, a deleted file would put its overlay on every file with that suffix.
    const QString key = suffix + QLatin1Char('/') + QString::number(overlays);
    auto cached = m_suffixIcons.constFind(key);
    if (cached != m_suffixIcons.constEnd()) return *cached;
    const QIcon icon = icons.fileIcon(suffix, overlays);
    m_suffixIcons.insert(key, icon);
    return icon;
}

QVariant CFileListModel::data(const QModelIndex& index, int role) const
{
    if (isUpdating()) return QVariant();
    if (m_view.isNull()) return QVariant();
    // index.column() is a shown position. cellText() needs the column number behind it, which
    // differs as soon as a column is hidden.
    const int column = columnAt(index.column());
    if (role == Qt::DisplayRole) {
        CCommonFile item;
        if (!itemOfRow(index.row(), &item)) return QVariant();
        return cellText(item, column);
    }
    // Icon and check box belong to the leftmost shown position, so the raw position is tested here
    // and not the mapped column.
    if (role == Qt::DecorationRole && index.column() == 0) {
        CCommonFile item;
        if (!itemOfRow(index.row(), &item)) return QVariant();
        return itemIcon(item);
    }
    if (role == Qt::CheckStateRole && index.column() == 0) {
        CCommonFile item;
        if (!itemOfRow(index.row(), &item)) return Qt::Unchecked;
        return checkStateOfMark(item.markState());
    }
    return QVariant();
}

bool CFileListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole) return QAbstractItemModel::setData(index, value, role);
    if (m_view.isNull()) return false;
    CCommonFile item;
    if (itemOfRow(index.row(), &item)) {
        // Every value other than Unchecked marks the item, PartiallyChecked included.
        if (value.toInt() == Qt::Unchecked)
            m_view->unmarkItemLocked(item.key(), true, 0);
        else
            m_view->markItemLocked(item.key(), true, 0);
    }
    emit dataChanged(index, index);
    return true;
}

QVariant CFileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns.size()) {
        const int column = m_columns[section];
        if (column >= 0 && column < 8) return listText(kTitles[column]);
    }
    return QAbstractItemModel::headerData(section, orientation, role);
}

Qt::ItemFlags CFileListModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractItemModel::flags(index);
    if (index.column() == 0) flags |= Qt::ItemIsUserCheckable;
    return flags;
}

// The folder id is kept and no reset is sent here. Attached views hear of the new contents through
// a following setFolder() or clearFolder().
void CFileListModel::setView(CBaseFS* view) { m_view.reset(view); }

void CFileListModel::clearFolder()
{
    beginResetModel();
    m_folderId = kNoItem;
    endResetModel();
}

bool CFileListModel::setFolder(int64_t folderId)
{
    // The old folder is dropped before the checks, so a refused call leaves the model without a
    // folder. Whether the new id exists is not checked here; rowCount() reports 0 rows if the view
    // cannot find it.
    m_folderId = kNoItem;
    if (folderId == kNoItem || m_view.isNull()) return false;
    beginResetModel();
    m_folderId = folderId;
    endResetModel();
    return true;
}

void CFileListModel::setSortMode(int mode)
{
    beginResetModel();
    // Choosing the current kind again flips the direction. The comparison is with the whole of
    // m_sortMode, so once descending is set it no longer matches, and the same plain kind is
    // stored again as ascending: ascending, descending, ascending.
    if ((mode & int(kStateSortKind)) == m_sortMode)
        m_sortMode ^= int(kSortDescending);
    else
        m_sortMode = mode;
    endResetModel();
}

bool CFileListModel::hasChildWithMark(bool marked) const
{
    if (m_view.isNull() || m_folderId == kNoItem) return false;
    CCommonFile folder;
    if (!m_view->folderRefLocked(m_folderId, &folder)) return false;
    const int64_t count = folder.childCount();
    for (int64_t i = 0; i < count; ++i) {
        CCommonFile child;
        // Children that cannot be fetched are skipped and count neither as marked nor as unmarked.
        if (!m_view->itemRefLocked(folder.childKeyAt(i), &child)) continue;
        // Any state other than 0 counts as marked. A partly marked folder therefore answers
        // hasMarkedChild() but not hasUnmarkedChild().
        if ((child.markState() != 0) == marked) return true;
    }
    return false;
}

bool CFileListModel::hasMarkedChild() const { return hasChildWithMark(true); }

bool CFileListModel::hasUnmarkedChild() const { return hasChildWithMark(false); }

bool CFileListModel::isMarked(const QModelIndex& index) const
{
    CCommonFile item;
    return itemOfRow(index.row(), &item) && item.markState() != 0;
}

bool CFileListModel::isFolderIndex(const QModelIndex& index) const
{
    CCommonFile item;
    return itemOfRow(index.row(), &item) && item.isFolder();
}

void CFileListModel::setChecked(const QModelIndex& index, bool checked)
{
    if (index.isValid())
        setData(this->index(index.row(), 0), checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

void CFileListModel::markShownFolder(bool mark)
{
    if (m_view.isNull()) return;
    CCommonFile folder;
    if (!m_view->folderRefLocked(m_folderId, &folder)) return;
    // The 1 in the key says folder, as in itemKey(). Unlike setData(), this emits no dataChanged.
    if (mark)
        m_view->markItemLocked(CItemKey(m_folderId, 1), true, 0);
    else
        m_view->unmarkItemLocked(CItemKey(m_folderId, 1), true, 0);
}

CItemKey CFileListModel::itemKey(const QModelIndex& index) const
{
    CCommonFile item;
    // A row without an item gives a key with kNoItem, so callers have to test the key before using
    // it.
    if (!itemOfRow(index.row(), &item)) return CItemKey(kNoItem, 0);
    return CItemKey(item.itemId(), item.isFolder() ? 1 : 0);
}

QModelIndex CFileListModel::indexOfKey(const CItemKey& key) const
{
    if (m_view.isNull()) return QModelIndex();
    CCommonFile folder;
    if (!m_view->folderRefLocked(m_folderId, &folder)) return QModelIndex();
    folder.sortChildren(uint32_t(m_sortMode), false);
    const int64_t position = folder.positionOfKey(key);
    if (position < 0 || position > INT32_MAX) return QModelIndex();
    return index(int(position), 0);
}

void CFileListModel::setColumnShown(int column, bool shown)
{
    beginResetModel();
    // -1 means hidden. Showing a shown column or hiding a hidden one changes nothing, though the
    // reset is still sent.
    const int at = columnPosition(column);
    if (at >= 0) {
        if (!shown) m_columns.remove(at);
    } else if (shown) {
        // The column goes right after its nearest smaller shown neighbour. With {0, 2, 5} shown,
        // column 3 finds 2 at position 1 and is inserted at 2, giving {0, 2, 3, 5}. If none of the
        // columns from 1 up to it is shown, it goes to position 1, behind the first.
        int insertAt = 1;
        for (int smaller = column - 1; smaller >= 1; --smaller) {
            const int position = columnPosition(smaller);
            if (position >= 0) {
                insertAt = position + 1;
                break;
            }
        }
        // The limit matters when no column is left: inserting at 1 into an empty list would be out
        // of range.
        m_columns.insert(qMin(insertAt, int(m_columns.size())), column);
    }
    endResetModel();
}

int CFileListModel::columnPosition(int column) const { return int(m_columns.indexOf(column)); }

int CFileListModel::columnAt(int position) const
{
    if (position < 0 || position >= m_columns.size()) return -1;
    return m_columns[position];
}

void CFileListModel::setUpdating(bool updating)
{
    // The mutex guards the flag alone, not the view or the folder id. No signal is sent, so
    // attached views do not learn of the change from this call.
    QMutexLocker locker(&m_updateMutex);
    m_updating = updating;
}

bool CFileListModel::isUpdating() const
{
    QMutexLocker locker(&m_updateMutex);
    return m_updating;
}
