#include "gui/fsview/file_tree_model.h"

#include <QCoreApplication>
#include <QFont>

#include "gui/app/file_icon_provider.h"
#include "gui/drives/drive_icon.h"
#include "gui/drives/drive_info.h"
#include "gui/fsview/file_list_model.h"

using namespace file_system;

CFileTreeModel::CFileTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

CFileTreeModel::~CFileTreeModel() = default;

QModelIndex CFileTreeModel::folderIndex(int row, int64_t id) const { return createIndex(row, 0, quintptr(id)); }

int64_t CFileTreeModel::folderIdOf(const QModelIndex& index) const { return int64_t(index.internalId()); }

QModelIndex CFileTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0 || parent.column() > 0 || m_view.isNull()) return QModelIndex();
    if (!parent.isValid()) return row == 0 ? folderIndex(0, m_view->rootIdLocked()) : QModelIndex();
    CCommonFile folder;
    if (!m_view->folderRefLocked(folderIdOf(parent), &folder)) return QModelIndex();
    folder.reindexChildren();
    if (row >= folder.visibleFolderCount()) return QModelIndex();
    const int64_t id = folder.visibleFolderIdAt(row);
    return id == kNoItem ? QModelIndex() : folderIndex(row, id);
}

QModelIndex CFileTreeModel::parent(const QModelIndex& index) const
{
    if (!index.isValid() || m_view.isNull()) return QModelIndex();
    CCommonFile folder;
    if (!m_view->folderRefLocked(folderIdOf(index), &folder) || folder.parentItemId() == kNoItem) return QModelIndex();
    CCommonFile parentFolder;
    if (!m_view->folderRefLocked(folder.parentItemId(), &parentFolder)) return QModelIndex();
    if (parentFolder.parentItemId() == kNoItem) return folderIndex(0, parentFolder.itemId());
    CCommonFile grandparent;
    if (!m_view->folderRefLocked(parentFolder.parentItemId(), &grandparent)) return QModelIndex();
    grandparent.reindexChildren();
    const int64_t position = grandparent.positionOfFolder(parentFolder.itemId());
    if (position < 0 || position > INT32_MAX) return QModelIndex();
    return folderIndex(int(position), parentFolder.itemId());
}

int CFileTreeModel::rowCount(const QModelIndex& parent) const
{
    if (isUpdating()) return 0;
    if (!parent.isValid()) return 1;
    if (m_view.isNull() || parent.column() > 0) return 0;
    CCommonFile folder;
    if (!m_view->folderRefLocked(folderIdOf(parent), &folder)) return 0;
    folder.reindexChildren();
    const int64_t count = folder.visibleFolderCount();
    return count > INT32_MAX ? INT32_MAX : int(count);
}

int CFileTreeModel::columnCount(const QModelIndex& parent) const { return parent.column() <= 0 ? 1 : 0; }

QVariant CFileTreeModel::data(const QModelIndex& index, int role) const
{
    if (isUpdating()) return QVariant();
    if (m_view.isNull() || !index.isValid()) return QVariant();
    const int64_t id = folderIdOf(index);
    CCommonFile folder;
    const bool found = m_view->folderRefLocked(id, &folder);
    switch (role) {
    case Qt::DisplayRole: {
        if (index.column() != 0) return QVariant();
        if (id == m_view->rootIdLocked()) return m_rootText;
        if (!found) return QString();
        QString name;
        if (folder.name(&name, false)) return name;
        return QCoreApplication::translate("CFileTreeModel", "folder_%1").arg(id);
    }
    case Qt::DecorationRole: {
        CFileIconProvider& icons = CFileIconProvider::instance();
        if (found && folder.isViewRoot()) return driveIcon(icons, CDriveInfo(m_driveIndex));
        return icons.folderIcon(found ? itemOverlays(folder) : 0);
    }
    case Qt::FontRole: {
        if (!found || !(folder.isMetafilesFolder() || folder.isFsRootFolder() || folder.isViewRoot()))
            return QVariant();
        QFont font;
        font.setWeight(QFont::Bold);
        return font;
    }
    case Qt::CheckStateRole:
        return found ? checkStateOfMark(folder.markState()) : Qt::Unchecked;
    default:
        return QVariant();
    }
}

bool CFileTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole) return QAbstractItemModel::setData(index, value, role);
    CCommonFile folder;
    if (m_view.isNull() || !m_view->folderRefLocked(folderIdOf(index), &folder)) return false;
    // The value is not read: a fully marked folder is unmarked, any other
    // is marked, each with its whole content.
    const CItemKey key(folder.itemId(), 1);
    if (folder.markState() == kStateMarked)
        m_view->unmarkItemLocked(key, true, 0);
    else
        m_view->markItemLocked(key, true, 0);
    emit dataChanged(index, index);
    return true;
}

QVariant CFileTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) return QAbstractItemModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole && section == 0) return QCoreApplication::translate("CFileTreeModel", "Folders");
    return QVariant();
}

Qt::ItemFlags CFileTreeModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractItemModel::flags(index);
    if (isOwnIndex(index)) flags |= Qt::ItemIsUserCheckable;
    return flags;
}

void CFileTreeModel::setView(CBaseFS* view) { m_view.reset(view); }

bool CFileTreeModel::setRoot(int driveIndex, const QString& rootText)
{
    beginResetModel();
    m_driveIndex = driveIndex;
    m_rootText = rootText;
    m_canceled = false;
    endResetModel();
    return true;
}

void CFileTreeModel::resetModel()
{
    beginResetModel();
    endResetModel();
}

void CFileTreeModel::onCancel() { m_canceled = true; }

CItemKey CFileTreeModel::itemKey(const QModelIndex& index) const
{
    return index.isValid() ? CItemKey(folderIdOf(index), 1) : CItemKey(kNoItem, 1);
}

QModelIndex CFileTreeModel::indexOfKey(const QModelIndex& parent, const CItemKey& key) const
{
    if (m_view.isNull()) return QModelIndex();
    CCommonFile folder;
    if (!m_view->folderRefLocked(folderIdOf(parent), &folder)) return QModelIndex();
    folder.reindexChildren();
    const int64_t position = folder.positionOfKey(key);
    if (position < 0 || position > INT32_MAX) return QModelIndex();
    return createIndex(int(position), 0, quintptr(key.id));
}

QModelIndex CFileTreeModel::indexOfFolder(int64_t folderId) const
{
    // Depth first from the top item, rows in order, without recursion.
    std::vector<QModelIndex> stack{index(0, 0, QModelIndex())};
    while (!stack.empty()) {
        const QModelIndex at = stack.back();
        stack.pop_back();
        if (!at.isValid()) continue;
        if (folderIdOf(at) == folderId) return at;
        const int rows = rowCount(at);
        for (int i = rows - 1; i >= 0; --i) stack.push_back(index(i, 0, at));
    }
    return QModelIndex();
}

bool CFileTreeModel::isOwnIndex(const QModelIndex& index) const
{
    return index.row() >= 0 && index.column() >= 0 && index.model() == this;
}

void CFileTreeModel::setUpdating(bool updating)
{
    QMutexLocker locker(&m_updateMutex);
    m_updating = updating;
}

bool CFileTreeModel::isUpdating() const
{
    QMutexLocker locker(&m_updateMutex);
    return m_updating;
}
