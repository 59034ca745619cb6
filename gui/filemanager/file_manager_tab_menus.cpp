// The browsing side of the file manager tab: list columns and sorting, the
// tree and the list following each other, level up, cross-linked folders,
// rescans, the three context menus and the enabling of the tab's actions.
#include <QCursor>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>

#include <algorithm>

#include "gui/app/param_store.h"
#include "gui/filemanager/file_manager_services.h"
#include "gui/filemanager/file_manager_tab.h"
#include "gui/filemanager/file_manager_tab_internal.h"
#include "gui/filemanager/preview_helper.h"
#include "gui/fsview/file_tree_model.h"
#include "gui/tasks/drive_files_task.h"
#include "gui/app/double_action.h"
#include "gui/widgets/main_actions.h"
#include "gui/widgets/styled_views.h"

using namespace file_system;
using namespace file_manager_tab;

namespace {

bool gMenuPopup = true;

// Ids from 0xFFFFFFFFFFFFFFF2 up are the view's special nodes.
bool isSpecialNode(int64_t id) { return uint64_t(id) >= 0xFFFFFFFFFFFFFFF2ull; }

}  // namespace

void CFileManagerTab::setMenuPopupForTest(bool popup) { gMenuPopup = popup; }

void CFileManagerTab::buildColumns()
{
    using Toggle = void (CFileManagerTab::*)(bool);
    const Toggle toggles[8] = {nullptr,
                               &CFileManagerTab::_onViewPathColumn,
                               &CFileManagerTab::_onViewSizeColumn,
                               &CFileManagerTab::_onViewCreatedColumn,
                               &CFileManagerTab::_onViewModifiedColumn,
                               &CFileManagerTab::_onViewAccessedColumn,
                               &CFileManagerTab::_onViewFileIDColumn,
                               &CFileManagerTab::_onViewParentIDColumn};
    using Slot = void (CFileManagerTab::*)();
    const Slot sorts[8] = {&CFileManagerTab::_onSortListByName,
                           &CFileManagerTab::_onSortListByPath,
                           &CFileManagerTab::_onSortListBySize,
                           &CFileManagerTab::_onSortListByCreationTime,
                           &CFileManagerTab::_onSortListByModificationTime,
                           &CFileManagerTab::_onSortListByAccessedTime,
                           &CFileManagerTab::_onSortListByFileID,
                           &CFileManagerTab::_onSortListByParentID};
    for (int c = 0; c < 8; ++c) {
        if (CDoubleAction* sort = mainAction(kColumns[c].sortAction)) {
            sort->setCheckable(true);
            connect(sort, &QAction::triggered, this, sorts[c]);
        }
        if (c == 0) continue;
        if (CDoubleAction* column = mainAction(kColumns[c].columnAction)) {
            column->setCheckable(true);
            column->setChecked(CParamStore::instance().getBool(kColumns[c].shownParam));
            connect(column, &QAction::triggered, this, toggles[c]);
        }
    }
    setActionChecked(MainActionId::actSortByName, true);
    for (int c = 1; c < 8; ++c) {
        const bool shown = isActionChecked(kColumns[c].columnAction);
        m_listModel->setColumnShown(c, shown);
        setActionEnabled(kColumns[c].sortAction, shown);
    }
    const int nameWidth = CParamStore::instance().getInt(kColumns[0].widthParam);
    m_header->resizeSection(0, nameWidth > 0 ? nameWidth : 300);
    for (int section = 1; section < m_listModel->columnCount(); ++section) {
        const int column = m_listModel->columnAt(section);
        if (column > 0) m_header->resizeSection(section, CParamStore::instance().getInt(kColumns[column].widthParam));
    }
}

void CFileManagerTab::fitColumnsToContents()
{
    if (m_listModel->rowCount() == 0) return;
    for (int section = 0; section < m_listModel->columnCount(); ++section) {
        if (m_listModel->columnAt(section) <= 0 || m_header->isSectionHidden(section)) continue;
        const int rows = static_cast<const QAbstractItemView*>(m_listView)->sizeHintForColumn(section);
        const int contents = std::max(rows, m_header->sectionSizeHint(section));
        if (contents > m_header->sectionSize(section)) m_header->resizeSection(section, contents);
    }
}

void CFileManagerTab::setColumnShown(int column, bool shown)
{
    // The header's sections are made again with the model: the widths come
    // back from the parameters that keep them per column.
    const bool sortedByIt = isActionChecked(kColumns[column].sortAction);
    const Qt::SortOrder order = m_header->sortIndicatorOrder();
    m_listModel->setColumnShown(column, shown);
    CParamStore::instance().setBool(kColumns[column].shownParam, shown);
    setActionEnabled(kColumns[column].sortAction, shown);
    const QSignalBlocker blocker(m_header);
    for (int section = 0; section < m_listModel->columnCount(); ++section) {
        const int c = m_listModel->columnAt(section);
        const int width = CParamStore::instance().getInt(kColumns[c].widthParam);
        m_header->resizeSection(section, c == 0 ? (width > 0 ? width : 300) : width);
    }
    if (sortedByIt) m_header->setSortIndicator(shown ? m_listModel->columnPosition(column) : 8, order);
}

void CFileManagerTab::_onViewPathColumn(bool checked) { setColumnShown(CFileListModel::Path, checked); }
void CFileManagerTab::_onViewSizeColumn(bool checked) { setColumnShown(CFileListModel::Size, checked); }
void CFileManagerTab::_onViewCreatedColumn(bool checked) { setColumnShown(CFileListModel::Created, checked); }
void CFileManagerTab::_onViewModifiedColumn(bool checked) { setColumnShown(CFileListModel::Modified, checked); }
void CFileManagerTab::_onViewAccessedColumn(bool checked) { setColumnShown(CFileListModel::Accessed, checked); }
void CFileManagerTab::_onViewFileIDColumn(bool checked) { setColumnShown(CFileListModel::FileId, checked); }
void CFileManagerTab::_onViewParentIDColumn(bool checked) { setColumnShown(CFileListModel::ParentId, checked); }

void CFileManagerTab::_onListViewHeaderMenuRequested(const QPoint&)
{
    m_menu->clear();
    for (int c = 1; c < 8; ++c)
        if (CDoubleAction* action = mainAction(kColumns[c].columnAction)) m_menu->addAction(action);
    popupMenu();
}

void CFileManagerTab::_onSectionResized(int logicalIndex, int, int newSize)
{
    const int column = m_listModel->columnAt(logicalIndex);
    if (column < 0 || column > 7) return;
    // The store refuses a width outside 0 to 2000 and keeps the former one.
    CParamStore::instance().setInt(kColumns[column].widthParam, newSize);
}

void CFileManagerTab::_setSortIndicator(CFileListModel::EColumns column)
{
    const int section = m_listModel->columnPosition(column);
    if (m_header->sortIndicatorSection() == section && m_header->sortIndicatorOrder() == Qt::AscendingOrder)
        m_header->setSortIndicator(section, Qt::DescendingOrder);
    else
        m_header->setSortIndicator(section, Qt::AscendingOrder);
}

void CFileManagerTab::sortListByColumn(int column)
{
    _setSortIndicator(CFileListModel::EColumns(column));
    _onSortFileListView(m_listModel->columnPosition(column));
}

void CFileManagerTab::_onSortListByName() { sortListByColumn(CFileListModel::Name); }
void CFileManagerTab::_onSortListByPath() { sortListByColumn(CFileListModel::Path); }
void CFileManagerTab::_onSortListBySize() { sortListByColumn(CFileListModel::Size); }
void CFileManagerTab::_onSortListByCreationTime() { sortListByColumn(CFileListModel::Created); }
void CFileManagerTab::_onSortListByModificationTime() { sortListByColumn(CFileListModel::Modified); }
void CFileManagerTab::_onSortListByAccessedTime() { sortListByColumn(CFileListModel::Accessed); }
void CFileManagerTab::_onSortListByFileID() { sortListByColumn(CFileListModel::FileId); }
void CFileManagerTab::_onSortListByParentID() { sortListByColumn(CFileListModel::ParentId); }

void CFileManagerTab::_onSortFileListView(int section)
{
    const CItemKey remembered = currentListKey();
    const int column = m_listModel->columnAt(section);
    // Every column, Parent Id included, is checked and sorted in one step.
    if (column < 0 || column > 7) return;
    setActionChecked(kColumns[column].sortAction, true);
    m_listModel->setSortMode(int(kColumns[column].sortKey));
    if (!remembered.isValid()) return;
    for (int row = 0; row < m_listModel->rowCount(); ++row) {
        if (m_listModel->itemKey(m_listModel->index(row, 0)) == remembered) {
            m_listView->setCurrentIndex(m_listModel->index(row, 0));
            m_currentRow = row;
            break;
        }
    }
}

CItemKey CFileManagerTab::currentTreeKey() const
{
    const QModelIndex current = m_treeView->currentIndex();
    return current.isValid() ? m_treeModel->itemKey(current) : CItemKey();
}

CItemKey CFileManagerTab::currentListKey() const
{
    const QModelIndex current = m_listView->currentIndex();
    return current.isValid() ? m_listModel->itemKey(m_listModel->index(current.row(), 0)) : CItemKey();
}

void CFileManagerTab::_onTreeItemActivated(const QModelIndex& current, const QModelIndex&)
{
    m_lastFocused = kFocusTree;
    if (!m_driveObject) return;
    m_currentFolderId = m_treeModel->folderIdOf(current);
    m_currentRow = -1;
    if (current.isValid()) m_listModel->setFolder(m_currentFolderId);
    setActionEnabled(MainActionId::actUp, current.parent().isValid());
    setActionEnabled(MainActionId::actPreview, false);
    updateMarkActions();
    updateTreeActions();
}

void CFileManagerTab::_onListItemActivated(const QModelIndex& current, const QModelIndex&)
{
    m_lastFocused = kFocusList;
    m_currentRow = current.isValid() ? current.row() : -1;
}

void CFileManagerTab::_onTreeItemChanged(const QModelIndex& topLeft, const QModelIndex&)
{
    m_treeView->viewport()->update();
    if (topLeft.isValid() && topLeft == m_treeView->currentIndex())
        m_listModel->setFolder(m_treeModel->folderIdOf(topLeft));
    emit markStateChanged(hasMarkedItems());
    _onFileRecover();
    updateMarkActions();
}

void CFileManagerTab::_onListItemChanged(const QModelIndex&, const QModelIndex&)
{
    m_treeView->viewport()->update();
    m_listView->viewport()->update();
    emit markStateChanged(hasMarkedItems());
    _onFileRecover();
    updateMarkActions();
}

void CFileManagerTab::_onListViewSelectionChanged(const QItemSelection&, const QItemSelection&)
{
    updateListActions();
    updateMarkActions();
}

void CFileManagerTab::_onListItemDoubleClicked(const QModelIndex& index)
{
    if (!index.isValid()) return;
    const CItemKey key = m_listModel->itemKey(m_listModel->index(index.row(), 0));
    if (!key.isValid()) return;
    if (key.isFolderKey()) {
        const QModelIndex folder = m_treeModel->indexOfKey(m_treeView->currentIndex(), key);
        if (folder.isValid()) {
            m_treeView->expand(m_treeView->currentIndex());
            m_treeView->setCurrentIndex(folder);
        }
    } else {
        openItem(key, kOpenActivate);
    }
}

void CFileManagerTab::_onLevelUp()
{
    const QModelIndex parent = m_treeView->currentIndex().parent();
    if (parent.isValid()) m_treeView->setCurrentIndex(parent);
    m_listView->setCurrentIndex(m_listModel->index(0, 0));
    m_listView->setFocus(Qt::ShortcutFocusReason);
}

void CFileManagerTab::selectTreeFolder(int64_t folderId)
{
    const QModelIndex index = m_treeModel->indexOfFolder(folderId);
    if (!index.isValid()) return;
    m_treeView->scrollTo(index);
    m_treeView->setCurrentIndex(index);
}

void CFileManagerTab::_onvlGotoLink(u64 vlId) { selectTreeFolder(int64_t(vlId)); }

void CFileManagerTab::_onRescanFolder()
{
    if (m_view.isNull() || !m_driveObject) return;
    connectLauncher();
    int64_t folder = m_currentFolderId;
    const QModelIndex row = m_currentRow >= 0 ? m_listModel->index(m_currentRow, 0) : QModelIndex();
    const CItemKey rowKey = row.isValid() ? m_listModel->itemKey(row) : CItemKey();
    CCommonFile rowItem;
    if (rowKey.isValid() && m_view->itemRefLocked(rowKey, &rowItem) && rowItem.isFolder()) {
        folder = rowKey.id;
        m_rememberedItem = rowKey;
    }
    file_manager::ensurePortion(m_portion);
    TaskPtr task;
    file_manager::makeDriveFilesTask(task, nullptr, m_view, m_driveObject.get(), m_driveName, folder, m_portion, this);
    launchFilesTask(task);
}

void CFileManagerTab::_onSetAsDefaultTarget()
{
    const CItemKey key = currentTreeKey();
    if (m_view.isNull() || !key.isValid()) return;
    CCommonFile folder;
    if (!m_view->itemRefLocked(key, &folder)) return;
    m_view->setDefaultTargetLocked(key.id);
    refreshViews(false);
    setActionEnabled(MainActionId::actGotoTarget, false);
    setActionEnabled(MainActionId::actSetAsDefaultTarget, false);
}

void CFileManagerTab::_onGotoTarget()
{
    if (m_view.isNull()) return;
    const int64_t target = m_view->defaultTargetLocked(m_currentFolderId);
    const QModelIndex index = target != -1 ? m_treeModel->indexOfFolder(target) : QModelIndex();
    if (!index.isValid()) return;
    m_treeView->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    m_treeView->scrollTo(index);
    m_treeView->setCurrentIndex(index);
}

void CFileManagerTab::popupMenu()
{
    if (gMenuPopup) m_menu->popup(QCursor::pos());
}

void CFileManagerTab::_onTreeViewMenuRequested(const QPoint& pos)
{
    m_menu->clear();
    updateTreeActions();
    updatePreviewActions();
    const QModelIndex index = m_treeView->indexAt(pos);
    if (!index.isValid()) return;
    m_treeView->setCurrentIndex(index);
    const CItemKey key = m_treeModel->itemKey(index);
    const bool inner = !m_view.isNull() && key.id != m_view->rootIdLocked();
    if (inner) {
        CCommonFile folder;
        if (m_view->itemRefLocked(key, &folder)) {
            bool added = false;
            if (folder.hasThirdOverlay()) {
                m_menu->addAction(actRescanFolder());
                added = true;
            }
            if (folder.isCrossLinked()) {
                m_menu->addAction(actGotoTarget());
                m_menu->addAction(actSetAsDefaultTarget());
                added = true;
                std::vector<int64_t> members;
                m_view->crossLinkedFolders(key.id, &members);
                QMenu* links = nullptr;
                for (int64_t member : members) {
                    if (member == key.id) continue;
                    if (links == nullptr) links = m_menu->addMenu(tr("Cross Linked Folders"));
                    QString name;
                    CriticalSection& lock = m_view->lock();
                    lock.lock();
                    if (!m_view->folderName(member, &name, false)) name.clear();
                    lock.unlock();
                    auto* link = new CDynamicLinkAction(u64(member), QStringLiteral("\"%1\"").arg(name), links);
                    connect(link, &CDynamicLinkAction::govlToLink, this, &CFileManagerTab::_onvlGotoLink);
                    links->addAction(link);
                }
            }
            if (added) m_menu->addSeparator();
        }
    }
    m_menu->addAction(actReopenDriveFiles());
    m_menu->addAction(actOpenNextFiles());
    if (inner) {
        m_menu->addSeparator();
        m_menu->addAction(actHexView());
        m_menu->addAction(actCloseAllPreviews());
        m_menu->addSeparator();
        m_menu->addAction(actFind());
        m_menu->addAction(actFindNext());
        m_menu->addAction(actFindPrevious());
        m_menu->addAction(actFileMask());
    } else {
        QMenu* sorted = m_menu->addMenu(tr("Show Files Sorted By"));
        for (int kind : {1, 2, 3, 4, 0}) sorted->addAction(m_sortViewActions[kind]);
    }
    m_lastFocused = kFocusTree;
    popupMenu();
}

void CFileManagerTab::_onListViewMenuRequested(const QPoint& pos)
{
    m_menu->clear();
    const QModelIndex index = m_listView->indexAt(pos);
    if (index.isValid()) {
        CCommonFile item;
        const CItemKey key = currentListKey();
        if (!m_view.isNull() && key.isValid() && key.isFolderKey() && m_view->itemRefLocked(key, &item) &&
            item.hasThirdOverlay()) {
            m_menu->addAction(actRescanFolder());
            m_menu->addSeparator();
        }
        for (CDoubleAction* action : {actPreview(), actHexView(), actCloseAllPreviews()}) m_menu->addAction(action);
        m_menu->addSeparator();
        for (CDoubleAction* action : {actMark(), actMarkAll(), actUnmark(), actUnmarkAll()}) m_menu->addAction(action);
        m_menu->addSeparator();
        for (CDoubleAction* action : {actFind(), actFindNext(), actFindPrevious(), actFileMask()})
            m_menu->addAction(action);
        if (!m_selection->isRowSelected(index.row(), QModelIndex())) m_listView->setCurrentIndex(index);
    } else {
        m_selection->clearSelection();
        m_selectAll->setEnabled(m_listModel->rowCount() > 0);
        m_menu->addAction(m_selectAll);
        m_menu->addSeparator();
        m_menu->addAction(actMarkAll());
        m_menu->addAction(actUnmarkAll());
    }
    updateListActions();
    updateMarkActions();
    updatePreviewActions();
    m_lastFocused = kFocusList;
    popupMenu();
}

void CFileManagerTab::updateTreeActions()
{
    setActionEnabled(MainActionId::actPreview, false);
    bool hex = false, rescan = false, target = false;
    const CItemKey key = currentTreeKey();
    CCommonFile folder;
    if (!m_view.isNull() && key.isValid() && !isSpecialNode(key.id) && m_view->itemRefLocked(key, &folder)) {
        hex = (folder.refFlags & kRefExtended) == 0 && !folder.isMetafile();
        rescan = folder.hasThirdOverlay();
        target = folder.isCrossLinked() && !file_manager::isDefaultTarget(folder);
    }
    setActionEnabled(MainActionId::actHexView, hex);
    setActionEnabled(MainActionId::actRescanFolder, rescan);
    setActionEnabled(MainActionId::actGotoTarget, target);
    setActionEnabled(MainActionId::actSetAsDefaultTarget, target);
}

void CFileManagerTab::updateListActions()
{
    bool preview = false, hex = false, rescan = false;
    const QModelIndexList rows = m_selection->selectedRows(0);
    CCommonFile item;
    if (rows.size() == 1 && !m_view.isNull()) {
        const CItemKey key = m_listModel->itemKey(rows.first());
        if (key.isValid() && !isSpecialNode(key.id) && m_view->itemRefLocked(key, &item)) {
            preview = item.isFile();
            hex = item.isFile() || ((item.refFlags & kRefExtended) == 0 && !item.isMetafile());
            rescan = item.hasThirdOverlay();
        }
    }
    setActionEnabled(MainActionId::actPreview, preview);
    setActionEnabled(MainActionId::actHexView, hex);
    setActionEnabled(MainActionId::actRescanFolder, rescan);
}

void CFileManagerTab::updateMarkActions()
{
    bool anyUnmarked = false, anyMarked = false;
    for (const QModelIndex& row : m_selection->selectedRows(0)) {
        if (m_listModel->isMarked(row))
            anyMarked = true;
        else
            anyUnmarked = true;
        if (anyMarked && anyUnmarked) break;
    }
    setActionEnabled(MainActionId::actMark, anyUnmarked);
    setActionEnabled(MainActionId::actUnmark, anyMarked);
    setActionEnabled(MainActionId::actMarkAll, m_listModel->hasUnmarkedChild());
    setActionEnabled(MainActionId::actUnmarkAll, m_listModel->hasMarkedChild());
}

void CFileManagerTab::updatePreviewActions()
{
    const bool busy = CPreviewHelper::instance()->isBusy();
    setActionEnabled(MainActionId::actCloseAllPreviews, busy);
    setActionEnabled(MainActionId::actToolsCloseAllPreviews, busy);
}
