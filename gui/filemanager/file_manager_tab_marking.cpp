// The file manager tab's marking: by hand, whole folders, by the Find/Mark
// criteria and from the find results; the file mask and the show filters;
// saving and loading lists of file names.
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>

#include "gui/app/file_filter_criteria.h"
#include "gui/app/window_placement.h"
#include "gui/filemanager/file_manager_services.h"
#include "gui/filemanager/file_manager_tab.h"
#include "gui/filemanager/file_manager_tab_internal.h"
#include "gui/filemanager/find_view.h"
#include "gui/recovery/mask_dialog.h"
#include "gui/fsview/file_tree_model.h"
#include "gui/recovery/save_file_names_dialog.h"
#include "gui/tasks/drive_task_launcher.h"
#include "gui/tasks/task_wiring.h"
#include "gui/tasks/wait_dialog.h"
#include "gui/vfs/choosers.h"
#include "gui/vfs/target_file_choosers.h"
#include "gui/vfs/settings_file_name_edit.h"
#include "gui/widgets/main_actions.h"
#include "gui/widgets/styled_views.h"

using namespace file_system;
using namespace file_manager_tab;

namespace {

constexpr int kFileNamesListKind = 16;

}  // namespace

void CFileManagerTab::_onMark()
{
    for (const QModelIndex& row : m_selection->selectedRows(0)) m_listModel->setChecked(row, true);
}

void CFileManagerTab::_onUnmark()
{
    for (const QModelIndex& row : m_selection->selectedRows(0)) m_listModel->setChecked(row, false);
}

void CFileManagerTab::_onMarkAll() { markShownFolder(true); }

void CFileManagerTab::_onUnmarkAll() { markShownFolder(false); }

void CFileManagerTab::markShownFolder(bool mark)
{
    m_listModel->markShownFolder(mark);
    emit markStateChanged(hasMarkedItems());
    m_treeView->viewport()->update();
    m_listModel->setFolder(m_treeModel->folderIdOf(m_treeView->currentIndex()));
    m_listView->setFocus();
    _onFileRecover();
    updateMarkActions();
}

void CFileManagerTab::markByCriteria(bool down, bool mark)
{
    if (m_view.isNull()) return;
    // A mark run hands nothing to the find results pane.
    m_findAllMode = false;
    SFileMarkRequest request;
    request.view = m_view;
    request.criteria = activeFileMask().settings().criteria;
    request.down = down;
    const CItemKey tree = currentTreeKey();
    request.startFolder = tree.isValid() ? tree : CItemKey(m_view->rootIdLocked(), 1);
    file_manager::makeFileMarkTask(m_task, nullptr, request, mark, this);
    if (m_task.isNull()) return;
    launchTaskFor(m_task, this, taskEndsIn(&CFileManagerTab::_onFindStarted, &CFileManagerTab::_onMarkDone));
}

void CFileManagerTab::_onFindFileMark(u32 uDriveIdx, recovery::TFileList fileList, bool bMark)
{
    if (int(uDriveIdx) != m_driveIndex) return;
    if (!findResultsConform()) return;
    if (CFindView* pane = findPane()) pane->setView(m_view);
    file_manager::makeFileListMarkTask(m_task, nullptr, m_view, QList<CItemKey>(fileList.begin(), fileList.end()),
                                       bMark, this);
    if (m_task.isNull()) return;
    launchTaskFor(m_task, this, taskEndsIn<CFileManagerTab>(nullptr, &CFileManagerTab::_onMarkDone));
}

void CFileManagerTab::_onMarkDone()
{
    refreshViews(false);
    updateMarkActions();
}

void CFileManagerTab::applyCriteria(const CFileFilterCriteria& criteria, const CFileFilterCriteria& fallback,
                                    bool resetModels)
{
    const int64_t folder = m_currentFolderId;
    if (m_currentRow >= 0) {
        const CItemKey key = m_listModel->itemKey(m_listModel->index(m_currentRow, 0));
        if (key.isValid()) m_rememberedItem = key;
    }
    // Nothing may stay current that the mask could hide.
    m_treeView->setCurrentIndex(m_treeModel->index(0, 0));
    m_listView->setCurrentIndex(m_listModel->index(0, 0));
    postShowWaitDialog(this, tr("Setting file mask..."), 1);
    // A mask unmarks the files it hides: the user is told how many, so
    // that they are not left out of the recovery unawares.
    const int64_t markedBefore = m_view->statistics(2).files;
    bool failed = false;
    try {
        m_view->applyFilterLocked(criteria);
        if (m_view->rootVisibleChildCountLocked() == 0) {
            m_view->applyFilterLocked(fallback);
            failed = true;
        }
    } catch (...) {
    }
    postHideWaitDialog();
    QApplication::processEvents();
    if (resetModels) {
        m_treeModel->resetModel();
        m_listModel->clearFolder();
    }
    const int64_t hidden = markedBefore - m_view->statistics(2).files;
    if (failed) {
        restoreMinimizedWindow(window());
        infoMessage(tr("No files match the selected mask."));
    } else if (hidden > 0) {
        restoreMinimizedWindow(window());
        infoMessage(tr("The file mask hides %1 marked files: they are no longer marked and will not be recovered.")
                        .arg(hidden));
    }
    emit maskChanged();
    m_currentFolderId = folder;
    refreshViews(true);
}

void CFileManagerTab::_onFileMask()
{
    if (m_view.isNull()) return;
    const CFileFilterCriteria former = m_view->filterCriteriaLocked();
    CMaskDialog dialog(former, this);
    if (dialog.exec() != QDialog::Accepted) return;
    CFileFilterCriteria criteria;
    dialog.getCriteria(criteria);
    applyCriteria(criteria, former, false);
}

void CFileManagerTab::_onShowAllFiles()
{
    if (m_view.isNull()) return;
    CFileFilterCriteria criteria;
    criteria.flags |= 0x3;
    applyCriteria(criteria, CFileFilterCriteria(), true);
}

void CFileManagerTab::_onShowDeletedFiles()
{
    if (m_view.isNull()) return;
    CFileFilterCriteria criteria;
    criteria.flags = (criteria.flags | 0x2) & ~0x1u;
    applyCriteria(criteria, CFileFilterCriteria(), true);
}

void CFileManagerTab::_onSaveFileNames()
{
    if (m_view.isNull()) return;
    CItemKey key;
    if (m_lastFocused == kFocusTree && m_treeView->currentIndex().isValid())
        key = currentTreeKey();
    else if (m_lastFocused == kFocusList && m_listView->currentIndex().isValid())
        key = currentListKey();
    saveFileNamesFor(key);
}

void CFileManagerTab::saveFileNamesFor(const CItemKey& key)
{
    if (!key.isValid()) return;
    CCommonFile item;
    if (!m_view->itemRefLocked(key, &item)) return;
    CSaveFileNamesDialog dialog(item, this);
    if (dialog.exec() != QDialog::Accepted) return;
    SSaveFileNamesRequest request;
    request.view = m_view;
    request.startItem = key;
    request.target = dialog.filePath();
    request.fileFormat = dialog.fileFormat();
    request.subFolders = dialog.saveSubFolders();
    request.writeBom = dialog.writeBom();
    request.onlyMarked = dialog.saveMarkedOnly();
    file_manager::makeSaveFileNamesTask(m_task, nullptr, request, this);
    if (m_task.isNull()) return;
    launchTaskFor(
        m_task, this,
        taskEndsIn(&CFileManagerTab::_onSaveFileNamesTaskStarted, &CFileManagerTab::_onSaveFileNamesTaskDone));
}

void CFileManagerTab::_onSaveAllFileNames()
{
    if (m_view.isNull()) return;
    saveFileNamesFor(CItemKey(m_view->rootIdLocked(), 1));
}

void CFileManagerTab::_onLoadFileNamesAndMark()
{
    if (m_view.isNull()) return;
    const VirtualPathPtr path = selectTargetFileToOpen(kFileNamesListKind, this, makeLocalDataProvidersList());
    if (!path) return;
    SLoadFileNamesRequest request;
    request.view = m_view;
    request.listFile = path;
    file_manager::makeLoadFileNamesAndMarkTask(m_task, nullptr, request, this);
    if (m_task.isNull()) return;
    launchTaskFor(m_task, this,
                  taskEndsIn(&CFileManagerTab::_onLoadFileNamesAndMarkTaskStarted,
                             &CFileManagerTab::_onLoadFileNamesAndMarkTaskDone));
}

void CFileManagerTab::_onSaveFileNamesTaskStarted()
{
    m_treeModel->setUpdating(true);
    m_listModel->setUpdating(true);
}

void CFileManagerTab::_onSaveFileNamesTaskDone()
{
    m_treeModel->setUpdating(false);
    m_listModel->setUpdating(false);
    refreshViews(false);
}

void CFileManagerTab::_onLoadFileNamesAndMarkTaskStarted()
{
    m_treeModel->setUpdating(true);
    m_listModel->setUpdating(true);
}

void CFileManagerTab::_onLoadFileNamesAndMarkTaskDone()
{
    m_treeModel->setUpdating(false);
    m_listModel->setUpdating(false);
    refreshViews(false);
    updateMarkActions();
}
