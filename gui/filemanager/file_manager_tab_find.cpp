// The file manager tab's find and open commands: the Find/Mark dialog and
// its searches, Find Next and Previous, the hand-over of results to the
// find results pane and back, and opening a found file in the preview
// program or the hex viewer.
#include <QApplication>
#include <QMessageBox>

#include <mutex>

#include "engine/filetypes/file_type.h"
#include "engine/filetypes/file_type_recognizer.h"
#include "engine/filetypes/file_type_registry.h"
#include "engine/io/irio.h"
#include "engine/io/fs_enum.h"
#include "engine/runtime/hidden_sync.h"
#include "engine/scan/object_file_type.h"
#include "gui/app/file_filter_criteria.h"
#include "gui/app/param_store.h"
#include "gui/app/product_texts.h"
#include "gui/app/window_placement.h"
#include "gui/filemanager/file_manager_services.h"
#include "gui/filemanager/file_manager_tab.h"
#include "gui/filemanager/ooxml_preview_kind.h"
#include "gui/filemanager/file_manager_tab_internal.h"
#include "gui/filemanager/find_mark_dialog.h"
#include "gui/filemanager/find_view.h"
#include "gui/filemanager/info_view_manager.h"
#include "gui/filemanager/preview_helper.h"
#include "gui/fsview/base_fs.h"
#include "gui/fsview/file_tree_model.h"
#include "gui/hexview/hex_view_registrar.h"
#include "gui/tasks/drive_task_launcher.h"
#include "gui/tasks/file_mark_find_tasks.h"
#include "gui/tasks/task_wiring.h"
#include "gui/widgets/main_actions.h"
#include "gui/widgets/styled_views.h"

using namespace file_system;
using namespace file_manager_tab;

namespace {

constexpr uint32_t fourCc(const char* text)
{
    uint32_t code = 0;
    for (; *text != 0; ++text) code = (code << 8) | uint8_t(*text);
    return code;
}

struct CodeKind {
    uint32_t code;
    PreviewKind kind;
};

constexpr CodeKind kCodeKinds[] = {
    {fourCc("ASF"), kPreviewWindowsMedia},  {fourCc("WMA"), kPreviewWindowsMedia},
    {fourCc("F_v1"), kPreviewWindowsMedia}, {fourCc("PDF"), kPreviewPdf},
    {fourCc("MPPT"), kPreviewPpt},          {fourCc("MXLS"), kPreviewXls},
    {fourCc("WORD"), kPreviewDoc},          {fourCc("_XMM"), kPreviewXlsx},
    {fourCc("_XMN"), kPreviewDocx},         {fourCc("_XMO"), kPreviewPptx},
};

int findScope() { return int((activeFileMask().criteriaFlags() >> kFindScopeShift) & kFindScopeMask); }

bool findAllMode() { return activeFileMask().resultListMode() == 1; }

}  // namespace

PreviewKind previewKindForFileType(uint32_t fileTypeId)
{
    const CRFileType* type = FindFileType(fileTypeId);
    if (type == nullptr) return kPreviewUnknown;
    const uint32_t flags = type->GetFlags();
    if ((flags & 0x1000) != 0) return kPreviewFlag1000;
    if ((flags & 0x2000) != 0) return kPreviewFlag2000;
    for (const CodeKind& entry : kCodeKinds)
        if (type->GetId() == entry.code) return entry.kind;
    switch (type->GetGroup()) {
    case 4:
        return kPreviewPicture;
    case 6:
    case 8:
        return kPreviewVideo;
    case 7:
        return kPreviewAudio;
    default:
        return kPreviewUnknown;
    }
}

PreviewKind previewKindOfFile(IRIO* file)
{
    SObjectFileType type;
    type.level = 3;
    const uint32_t typeId = RecognizeObjectFileType(file, &type, GetFileTypesRecognizer(1)) ? type.typeId : 0;
    const PreviewKind kind = previewKindForFileType(typeId);
    // A package whose members its signature did not type (its content
    // types part not first, no document properties) is typed by that part.
    return kind != kPreviewUnknown ? kind : ooxmlPreviewKind(file);
}

CFindView* CFileManagerTab::findPane()
{
    CInfoViewManager* info = CInfoViewManager::instance();
    CFindView* pane = info != nullptr ? info->findView() : nullptr;
    if (pane != nullptr && pane != m_connectedFindView) {
        m_connectedFindView = pane;
        connect(pane, &CFindView::vlFindFileSelected, this, &CFileManagerTab::_onvlFindResultFileSelected);
        connect(pane, &CFindView::findFileMark, this, &CFileManagerTab::_onFindFileMark);
        connect(pane, &CFindView::findFilePreview, this, &CFileManagerTab::_onFindFilePreview);
    }
    return pane;
}

void CFileManagerTab::infoMessage(const QString& text)
{
    QMessageBox box(QMessageBox::Information, productNameWithVersion(2, true), text, QMessageBox::Ok, this);
    box.exec();
}

void CFileManagerTab::_onFind() { _onFindItems(false); }
void CFileManagerTab::_onFindAll() { _onFindItems(true); }

void CFileManagerTab::_onFindItems(bool bFindAll)
{
    if (!m_driveObject || CDriveTaskLauncher::instance().isBusy()) return;
    CFindMarkDialog dialog(m_driveShortName, activeFileMask().settings(), this, bFindAll);
    if (dialog.exec() != QDialog::Accepted) return;
    CFindMarkSettings settings;
    dialog.getOptions(settings);
    activeFileMask().store(settings, m_driveIndex);
    const int mode = dialog.findMode();
    m_findScopeText = m_driveShortName + QLatin1Char('/');
    if (mode == CFindMarkDialog::kFindAll || mode == CFindMarkDialog::kFindFirst)
        startSearch(dialog.isDirectionDown(), true);
    else
        markByCriteria(dialog.isDirectionDown(), mode == CFindMarkDialog::kMark);
}

void CFileManagerTab::_onFindNext() { startSearch(true, false); }
void CFileManagerTab::_onFindPrevious() { startSearch(false, false); }

void CFileManagerTab::startSearch(bool down, bool newSearch)
{
    if (m_view.isNull()) return;
    m_findAllMode = findAllMode();
    SFindFileRequest request;
    request.view = m_view;
    if (m_driveObject) request.driveObject.attach(m_driveObject->AddRefInterface(m_driveObject.get()));
    request.searchKind = uint32_t(activeFileMask().scope());
    request.sortKey = uint32_t(m_listModel->sortMode());
    request.criteria = activeFileMask().settings().criteria;
    request.direction = down ? 1 : 0;
    if (m_findAllMode) {
        const QModelIndex tree = m_treeView->currentIndex();
        m_currentFolderId = tree.isValid() ? m_treeModel->folderIdOf(tree) : m_view->rootIdLocked();
        const QModelIndex list = m_listView->currentIndex();
        m_currentRow = list.isValid() ? list.row() : -1;
    }
    if (!m_findPosition) m_findPosition = std::make_shared<SFindFileContext>();
    const int scope = findScope();
    if (newSearch) {
        if (scope == 1) {
            m_findPosition->folderId = m_view->rootIdLocked();
            m_findPosition->itemIndex = -1;
        } else {
            m_findPosition->folderId = m_currentFolderId;
            m_findPosition->itemIndex = m_currentRow;
        }
        m_findPosition->startFolderId = m_findPosition->folderId.load();
    } else if (m_findAllMode || scope == 1 || scope == 4) {
        m_findPosition->folderId = m_currentFolderId;
        m_findPosition->itemIndex = m_currentRow;
    }
    request.cursor = m_findPosition;
    file_manager::makeFindFileTask(m_task, nullptr, request, m_findAllMode ? 1 : 0, false, this);
    if (m_task.isNull()) return;
    auto* task = static_cast<CFindFileTask*>(m_task.get());
    connectTaskSlots(task, this, taskEndsIn(&CFileManagerTab::_onFindStarted, &CFileManagerTab::_onFindDone));
    connect(task, &CFindFileTask::fileFound, this, &CFileManagerTab::_onFindFileFound, Qt::QueuedConnection);
    connect(task, &CFindFileTask::fileProcessed, this, &CFileManagerTab::_onFindFileProcessed, Qt::QueuedConnection);
    connect(task, &CFindFileTask::searchLimitReached, this, &CFileManagerTab::_onFindSearchLimitReached,
            Qt::QueuedConnection);
    connect(task, &CFindFileTask::fileNotFound, this, &CFileManagerTab::_onFindFileNotFound, Qt::QueuedConnection);
    m_findFiles = 0;
    m_findFolders = 0;
    CDriveTaskLauncher::instance().launch(m_task, CDriveTaskLauncher::eStarterMainWindow);
}

void CFileManagerTab::_onFindStarted()
{
    if (m_findAllMode) {
        if (CInfoViewManager* info = CInfoViewManager::instance()) info->showFindResults(true);
        if (CFindView* pane = findPane()) {
            pane->beginFind(u32(m_driveIndex), activeFileMask().settings().criteria, m_findScopeText);
            pane->setView(m_view);
        }
    }
    setActionEnabled(MainActionId::actFindNext, false);
    setActionEnabled(MainActionId::actFindPrevious, false);
    emit markStateChanged(hasMarkedItems());
    const QModelIndex list = m_listView->currentIndex();
    const QModelIndex tree = m_treeView->currentIndex();
    if (tree.isValid()) _onTreeItemActivated(tree, tree);
    if (list.isValid()) m_listView->setCurrentIndex(m_listModel->index(list.row(), list.column()));
    if (CDoubleAction* next = actOpenNextFiles()) next->setVisible(m_portion && m_portion->moreRemain.load() != 0);
    const bool repeat = activeFileMask().canRepeatFor(m_driveIndex);
    setActionEnabled(MainActionId::actFindNext, repeat);
    setActionEnabled(MainActionId::actFindPrevious, repeat);
}

void CFileManagerTab::_onFindFileFound(const CCommonFile& file)
{
    hidden_sync::Acquire(&file);
    if (m_findAllMode) {
        if (CFindView* pane = findPane()) pane->addFoundItem(file.key());
    } else {
        _onvlFindFileSelected(u32(m_driveIndex), u64(file.itemId()), file.isFolder());
    }
}

void CFileManagerTab::_onFindFileProcessed(const CCommonFile& file)
{
    hidden_sync::Acquire(&file);
    // The task goes on changing the view's records (a folder's sort state
    // word) while this runs: the record is read under the view lock.
    bool present = false;
    if (CBaseFS* view = file.viewPtr()) {
        std::lock_guard<CriticalSection> guard(view->lock());
        present = file.isPresent();
    }
    if (!present) return;
    if (file.isFolder())
        ++m_findFolders;
    else
        ++m_findFiles;
}

void CFileManagerTab::_onFindSearchLimitReached()
{
    if (CFindView* pane = findPane()) pane->setLimitReached();
}

void CFileManagerTab::_onFindDone()
{
    if (m_findAllMode) {
        const int kinds = activeFileMask().scope();
        if (CFindView* pane = findPane())
            pane->endFind(kinds == 2 ? -1 : qint64(m_findFiles), kinds == 1 ? -1 : qint64(m_findFolders));
    } else if (m_findPosition) {
        m_currentFolderId = m_findPosition->folderId.load();
        m_currentRow = m_findPosition->itemIndex.load();
        emit activeFindChanged(this);
    }
    const bool repeat = activeFileMask().canRepeatFor(m_driveIndex);
    setActionEnabled(MainActionId::actFindNext, repeat);
    setActionEnabled(MainActionId::actFindPrevious, repeat);
}

void CFileManagerTab::_onFindFileNotFound()
{
    restoreMinimizedWindow(window());
    const int scope = findScope();
    QString text;
    if ((scope == 2 || scope == 3) && m_driveIndex >= 0 && !m_view.isNull() && m_findPosition) {
        const int64_t folder = m_findPosition->startFolderId.load();
        QString folderText;
        if (folder == m_view->rootIdLocked()) {
            folderText = m_driveName;
        } else {
            CriticalSection& lock = m_view->lock();
            lock.lock();
            if (!m_view->folderPath(folder, &folderText, false, false)) folderText.clear();
            lock.unlock();
        }
        if (!folderText.isEmpty())
            text = (scope == 3 ? tr("The file specified has not been found in \"%1\" and subfolders.")
                               : tr("The file specified has not been found in \"%1\"."))
                       .arg(folderText);
    }
    if (text.isEmpty())
        text = scope == 1 ? tr("The file specified has not been found on the entire disk.")
                          : tr("The file specified has not been found.");
    infoMessage(text);
}

void CFileManagerTab::_onvlFindFileSelected(u32 uDriveIdx, u64 vlFileIdx, bool bFolder)
{
    if (int(uDriveIdx) != m_driveIndex || !m_driveObject) return;
    emit activateFileView(uDriveIdx);
    selectFoundItem(vlFileIdx, bFolder);
}

void CFileManagerTab::selectFoundItem(u64 id, bool folder)
{
    if (m_view.isNull()) return;
    if (folder) {
        m_treeView->setFocus();
        selectTreeFolder(int64_t(id));
        return;
    }
    CCommonFile file;
    if (!m_view->fileRefLocked(int64_t(id), &file)) return;
    m_treeView->setFocus();
    selectTreeFolder(file.parentItemId());
    m_listView->setFocus();
    const QModelIndex row = m_listModel->indexOfKey(file.key());
    if (row.isValid()) m_listView->setCurrentIndex(row);
}

bool CFileManagerTab::findResultsConform()
{
    CFindView* pane = findPane();
    const int kind = pane != nullptr ? pane->viewKind() : m_viewKind;
    if (kind == m_viewKind || kind < 0) return true;
    QMessageBox box(QMessageBox::Question, productNameWithVersion(2, true),
                    tr("Current type of sorting of the file system don't conform results of the search. Do you want "
                       "to change sorting ?<br /> Click OK to change the sorting or Cancel to cancel the action."),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Ok);
    if (box.exec() != QMessageBox::Ok) return false;
    TaskPtr task = openDriveFiles(m_driveIndex, kind, false, false);
    if (task.isNull()) return false;
    while (task->isRunning() || m_listModel->isUpdating()) QApplication::processEvents(QEventLoop::AllEvents, 20);
    QApplication::processEvents();
    return !task->isFailed() && !task->isCanceled();
}

void CFileManagerTab::_onvlFindResultFileSelected(u32 uDriveIdx, u64 vlFileIdx, bool bFolder)
{
    if (int(uDriveIdx) != m_driveIndex) return;
    if (!findResultsConform()) return;
    _onvlFindFileSelected(uDriveIdx, vlFileIdx, bFolder);
}

void CFileManagerTab::_onFindFilePreview(u32 uDriveIdx, file_system::CFile rFile)
{
    if (int(uDriveIdx) != m_driveIndex) return;
    if (!findResultsConform()) return;
    if (rFile.isValid()) openItem(rFile, kOpenPreview);
    updatePreviewActions();
}

void CFileManagerTab::openItem(const CItemKey& key, int mode)
{
    if (!m_driveObject || m_view.isNull()) return;
    if_ptr<IRFsEnum> fileSystem(static_cast<IRFsEnum*>(m_driveObject->AddRefInterface(m_driveObject.get())));
    CCommonFile item;
    if (!m_view->itemRefLocked(key, &item) || item.engineRecord() == nullptr) return;
    IRIO* opened = nullptr;
    CRIoStatus status;
    fileSystem->OpenData(&opened, nullptr, item.engineRecord(), uint32_t(item.recordSize()), &status);
    if_ptr<IRIO> data;
    data.attach(opened);
    if (!data) return;
    // The source file system's location of the item (its folders, each
    // followed by "/") and its name.
    QString location;
    if (!m_view->sourcePathLocked(key, &location, false, false)) location.clear();
    QString own;
    item.name(&own, false);
    const QString name = m_driveName + QLatin1Char('/') + location + own;
    if (mode == kOpenHexView) {
        openInHexView(data.get(), name);
        return;
    }
    const PreviewKind kind = previewKindOfFile(data.get());
    if (kind == kPreviewAudio || kind == kPreviewVideo || kind == kPreviewPicture ||
        (kind >= kPreviewDoc && kind <= kPreviewPdf))
        CPreviewHelper::instance()->startPreview(this, data.get(), name, kind);
    else
        openInHexView(data.get(), name);
}

void CFileManagerTab::openInHexView(IRIO* file, const QString& name)
{
    if (file == nullptr) return;
    // The flag asks for an editable window only when writing is allowed;
    // the viewer opens found files read-only whatever it is given.
    HEXView::showHexView(m_driveIndex, file, 0, name, CParamStore::instance().getBool(kParamEnableWrite), false, this);
}

void CFileManagerTab::_onPreview()
{
    const CItemKey key = currentListKey();
    if (key.isValid()) openItem(key, kOpenPreview);
    updatePreviewActions();
}

bool CFileManagerTab::_onViewEditList()
{
    const CItemKey key = currentListKey();
    if (!key.isValid()) return false;
    openItem(key, kOpenHexView);
    return true;
}

bool CFileManagerTab::_onViewEditTree()
{
    const CItemKey key = currentTreeKey();
    if (!key.isValid()) return false;
    openItem(key, kOpenHexView);
    return true;
}

void CFileManagerTab::_onViewEdit()
{
    if (m_lastFocused == kFocusTree) {
        _onViewEditTree();
    } else if (m_lastFocused == kFocusList) {
        _onViewEditList();
    } else if (!_onViewEditList()) {
        _onViewEditTree();
    }
}

void CFileManagerTab::_onCloseAllPreviews()
{
    if (CPreviewHelper::instance()->isBusy()) CPreviewHelper::instance()->stopAll();
    updatePreviewActions();
}

void CFileManagerTab::_onFileMap()
{
    const CItemKey key = currentListKey();
    if (key.isValid() && !key.isFolderKey()) emit fileMapRequested(u32(m_driveIndex), key);
}
