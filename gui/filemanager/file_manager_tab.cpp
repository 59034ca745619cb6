// The file manager tab's widget, its loading of a drive's found files and
// the refresh that keeps the current folder and row across reloads. The
// browsing commands are in file_manager_tab_menus.cpp, marking, masks and
// name lists in file_manager_tab_marking.cpp, find and preview in
// file_manager_tab_find.cpp.
#include "gui/filemanager/file_manager_tab.h"

#include <QBoxLayout>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QTabBar>

#include "engine/objects/info_id.h"
#include "gui/app/file_filter_criteria.h"
#include "gui/app/param_store.h"
#include "gui/app/window_placement.h"
#include "gui/filemanager/file_manager_services.h"
#include "gui/filemanager/file_manager_tab_internal.h"
#include "gui/filemanager/info_view_manager.h"
#include "gui/filemanager/preview_helper.h"
#include "gui/fsview/file_tree_model.h"
#include "gui/fsview/virtual_base_fs.h"
#include "gui/tasks/blocking_connection.h"
#include "gui/tasks/drive_files_task.h"
#include "engine/scan/lost_files.h"
#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_names.h"
#include "gui/drives/drive_properties.h"
#include "gui/tasks/drive_task_launcher.h"
#include "gui/app/double_action.h"
#include "gui/widgets/main_actions.h"
#include "gui/widgets/styled_views.h"
#include "gui/widgets/tab_box_widget.h"

using namespace file_system;
using namespace file_manager_tab;

// triggered() carries no id, so the action keeps one and sends it on with govlToLink(), which lets
// a single slot serve many links.
CDynamicLinkAction::CDynamicLinkAction(u64 vlId, const QString& text, QObject* parent)
    : QAction(text, parent), m_id(vlId)
{
    connect(this, &QAction::triggered, this, &CDynamicLinkAction::_onClick);
}

void CDynamicLinkAction::_onClick() { emit govlToLink(m_id); }

// Twenty pixels is a floor, and a taller font keeps its own height. The list's default section
// size uses the same floor.
QSize CFixRowHeightDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (size.height() < 20) size.setHeight(20);
    return size;
}

namespace file_manager_tab {

// mainAction() may give null; this helper and the next then do nothing, and isActionChecked()
// answers false.
void setActionEnabled(MainActionId id, bool enabled)
{
    if (CDoubleAction* action = mainAction(id)) action->setEnabled(enabled);
}

void setActionChecked(MainActionId id, bool checked)
{
    if (CDoubleAction* action = mainAction(id)) action->setChecked(checked);
}

bool isActionChecked(MainActionId id)
{
    CDoubleAction* action = mainAction(id);
    return action != nullptr && action->isChecked();
}

uint32_t sortingModeParameter()
{
    return file_manager::sortingModeFor(CParamStore::instance().getBool(kParamDisableFsSorting));
}

}  // namespace file_manager_tab

// Builds the tab from the inside out: views and models first, then the panels around them, the
// sort bar, the actions and near the end the texts. retranslate() has to come after all of these,
// because it uses the panels, the sort actions, the tab bar and m_selectAll without testing for
// null. No drive is loaded here; openDriveFiles() does that.
CFileManagerTab::CFileManagerTab(QWidget* parent) : QWidget(parent)
{
    registerFindSignalTypes();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setContentsMargins(0, 0, 0, 0);

    m_treeModel = new CFileTreeModel(this);
    m_treeView = new CTableTreeView();
    m_treeView->setHeaderHidden(true);
    // The one column is as wide as its widest shown name, scrolled sideways
    // when the pane is narrower: a stretched column cuts long names.
    m_treeView->header()->setStretchLastSection(false);
    m_treeView->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_treeView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_treeView->setItemDelegate(new CFixRowHeightDelegate(m_treeView));
    m_treeView->setModel(m_treeModel);
    m_treeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(m_treeView, &CTableTreeView::currentChangedSignal, this, &CFileManagerTab::_onTreeItemActivated);
    connect(m_treeView, &QWidget::customContextMenuRequested, this, &CFileManagerTab::_onTreeViewMenuRequested);

    m_listModel = new CFileListModel(this, int(kSortKeys[CFileListModel::Name]));
    m_listView = new CStyledTableView();
    m_listView->setSortingEnabled(true);
    m_listView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_listView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listView->setShowGrid(false);
    m_listView->verticalHeader()->hide();
    m_listView->verticalHeader()->setDefaultSectionSize(qMax(m_listView->verticalHeader()->minimumSectionSize(), 20));
    m_listView->setItemDelegate(new CFixRowHeightDelegate(m_listView));
    m_listView->setModel(m_listModel);
    // setModel() gives the view a selection model of its own, so the tab's replaces it afterwards.
    // Qt does not delete the replaced one, hence the delete. The signals below are connected to
    // m_selection and would fall silent if the view were given another.
    m_selection = new QItemSelectionModel(m_listModel, this);
    QItemSelectionModel* former = m_listView->selectionModel();
    m_listView->setSelectionModel(m_selection);
    delete former;
    m_header = m_listView->horizontalHeader();
    m_header->setContextMenuPolicy(Qt::CustomContextMenu);
    m_header->setSortIndicator(0, Qt::AscendingOrder);
    m_header->setHighlightSections(false);
    connect(m_selection, &QItemSelectionModel::currentChanged, this, &CFileManagerTab::_onListItemActivated);
    connect(m_listView, &QAbstractItemView::doubleClicked, this, &CFileManagerTab::_onListItemDoubleClicked);
    connect(m_header, &QHeaderView::sectionClicked, this, &CFileManagerTab::_onSortFileListView);
    connect(m_header, &QHeaderView::sectionResized, this, &CFileManagerTab::_onSectionResized);
    connect(m_header, &QWidget::customContextMenuRequested, this, &CFileManagerTab::_onListViewHeaderMenuRequested);
    connect(m_listView, &QWidget::customContextMenuRequested, this, &CFileManagerTab::_onListViewMenuRequested);
    connect(m_selection, &QItemSelectionModel::selectionChanged, this, &CFileManagerTab::_onListViewSelectionChanged);
    connect(m_treeModel, &QAbstractItemModel::dataChanged, this, &CFileManagerTab::_onTreeItemChanged);
    connect(m_listModel, &QAbstractItemModel::dataChanged, this, &CFileManagerTab::_onListItemChanged);

    m_leftPanel = new CBoxWidget(static_cast<QWidget*>(m_treeView), tr("Folders"), m_splitter);
    m_rightPanel = new CBoxWidget(static_cast<QWidget*>(m_listView), tr("Contents"), m_splitter);
    m_splitter->addWidget(m_leftPanel);
    m_splitter->addWidget(m_rightPanel);
    m_splitter->setStretchFactor(1, 1);
    connect(m_leftPanel, &CBoxWidget::closeWidget, this, &CFileManagerTab::_onLeftPanelClose);
    connect(m_rightPanel, &CBoxWidget::closeWidget, this, &CFileManagerTab::_OnRightPanelClose);

    m_sortBar = new QWidget(this);
    auto* barLayout = new QHBoxLayout(m_sortBar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(0);
    m_sortLabel = new QLabel(m_sortBar);
    m_tabBar = new QTabBar(m_sortBar);
    m_tabBar->setShape(QTabBar::RoundedSouth);
    m_tabBar->setDrawBase(false);
    barLayout->addWidget(m_sortLabel, 0);
    barLayout->addWidget(m_tabBar, 1);
    layout->addWidget(m_splitter, 1);
    layout->addWidget(m_sortBar, 0);

    using Slot = void (CFileManagerTab::*)();
    // The index is the view kind that openDriveFiles() takes, so the order must match the texts
    // and tabs in retranslate().
    const Slot sortSlots[5] = {&CFileManagerTab::_onSortByRealStruct, &CFileManagerTab::_onSortByExtensions,
                               &CFileManagerTab::_onSortByCreationTime, &CFileManagerTab::_onSortByModificationTime,
                               &CFileManagerTab::_onSortByLastAccessedTime};
    for (int kind = 0; kind < 5; ++kind) {
        m_sortViewActions[kind] = new CDoubleAction(this);
        m_sortViewActions[kind]->setCheckable(true);
        connect(m_sortViewActions[kind], &QAction::triggered, this, sortSlots[kind]);
    }
    m_sortViewActions[0]->setChecked(true);

    buildColumns();
    connect(m_listModel, &QAbstractItemModel::modelReset, this, &CFileManagerTab::fitColumnsToContents);

    m_menu = new QMenu(this);
    m_selectAll = new QAction(this);
    m_selectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    m_selectAll->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(m_selectAll);
    connect(m_selectAll, &QAction::triggered, m_listView, &QAbstractItemView::selectAll);
    // The shared actions that the menus show with a shortcut answer it
    // while the tab is shown: a shortcut works only for an action that a
    // visible widget holds, and a closed menu is not one.
    for (CDoubleAction* action : {actReopenDriveFiles(), actPreview(), actHexView(), actFind(), actFindNext(),
                                  actFindPrevious(), actFileMask()})
        if (action != nullptr) addAction(action);

    connect(m_splitter, &QSplitter::splitterMoved, this, &CFileManagerTab::_onSplitterMoved);
    findPane();
    // A failed preview's "open in the hex viewer" comes back to the tab that
    // asked for the preview.
    CPreviewHelper::instance()->SetHexViewOpener([](QObject* tab, IRIO* file, const QString& name) {
        // The lambda captures nothing and finds its tab from the argument, so it does not depend
        // on the tab that installed it. An object that is not a file manager tab is ignored.
        if (auto* owner = qobject_cast<CFileManagerTab*>(tab)) owner->openInHexView(file, name);
    });
    retranslate();
    updatePreviewActions();
    const bool repeat = activeFileMask().canRepeatFor(m_driveIndex);
    setActionEnabled(MainActionId::actFindNext, repeat);
    setActionEnabled(MainActionId::actFindPrevious, repeat);
}

CFileManagerTab::~CFileManagerTab()
{
    disconnectLauncher();
    // Find results are kept per drive; a negative index means that there is no drive to clear them
    // for.
    if (CInfoViewManager* info = CInfoViewManager::instance(); info != nullptr && m_driveIndex >= 0)
        info->clearFindResults(m_driveIndex);
}

CDoubleAction* CFileManagerTab::sortViewAction(int kind) const
{
    return kind >= 0 && kind < 5 ? m_sortViewActions[kind] : nullptr;
}

// statistics(2) counts the marked items and statistics(1) the view's whole contents; the same two
// numbers recur below.
bool CFileManagerTab::hasMarkedItems() const
{
    if (m_view.isNull()) return false;
    const CItemStatistics marked = m_view->statistics(2);
    return marked.files + marked.folders != 0;
}

void CFileManagerTab::emitStatistics()
{
    if (m_view.isNull()) return;
    const CItemStatistics marked = m_view->statistics(2);
    const CItemStatistics current = m_view->statistics(1);
    emit updateMarkedFiles(marked.totalSize, marked.files, marked.folders);
    emit updateTotalSize(current.totalSize, current.files, current.folders);
}

// Detects a rescan by the enumerator id that _onUpdateDone() recorded. A drive that gives no id
// yields 0xFFFFFFFF, which int32_t turns into -1, the value that also stands for nothing recorded.
// A different id reopens both drive and view. The sorting mode is renewed in either case, so a
// changed setting takes effect.
void CFileManagerTab::refreshIfRescanned()
{
    if (m_driveIndex >= 0 && m_enumUid != -1) {
        const int64_t uid = int32_t(driveDword(CDriveHandle(m_driveIndex), DI_FSENUM_UID, 0xFFFFFFFFu));
        if (uid != m_enumUid) openDriveFiles(m_driveIndex, m_viewKind, true, true);
    }
    if (!m_view.isNull()) m_view->setSortingModeLocked(sortingModeParameter());
}

void CFileManagerTab::setPanelsClosable(bool closable)
{
    m_leftPanel->setCloseButtonVisible(closable);
    m_rightPanel->setCloseButtonVisible(closable);
}

// Loads a drive's files into the tab: notes the current position, opens the enumerator if asked,
// gets a view, hands it to both models and launches the task that fills it. _onUpdateDone() later
// puts folder and row back. An empty pointer means that nothing was launched, though the drive
// index and names have changed by then.
CFileManagerTab::TaskPtr CFileManagerTab::openDriveFiles(int driveIndex, int viewKind, bool reopenDrive, bool newView)
{
    // Folder ids and rows belong to one kind of view, so a change of kind drops them together with
    // the find position.
    if (viewKind != m_viewKind) {
        m_findPosition = std::make_shared<SFindFileContext>();
        m_currentFolderId = -1;
        m_currentRow = -1;
    }
    if (m_currentRow >= 0 && m_currentRow < m_listModel->rowCount()) {
        // The row number loses its meaning once the list is refilled, so the item's key is kept;
        // refreshViews() uses it once to find the row again.
        const CItemKey key = m_listModel->itemKey(m_listModel->index(m_currentRow, 0));
        if (key.isValid()) m_rememberedItem = key;
    }
    m_driveIndex = driveIndex;
    const CDriveHandle drive(driveIndex);
    if (!driveDisplayName(drive, m_driveName)) m_driveName.clear();
    if (!driveStringInfo(drive, DI_NAME, m_driveShortName)) m_driveShortName = m_driveName;
    // The source of a recovery is never written: the drive's file system is
    // opened read-only whatever "EnableWrite" says, so no found file opened
    // through it (the hex viewer's included) can write to the disk.
    if (reopenDrive) m_driveObject.attach(driveFileEnumerator(drive, false, false));
    // Without reopenDrive the enumerator of an earlier call is used again, so there must have been
    // one.
    if (!m_driveObject) return TaskPtr();

    m_viewKind = viewKind;
    // Dropping the view makes makeFileSystemView() start with none; otherwise it is given the
    // present view, as when only the kind changes.
    if (newView) m_view.release();
    CEnumInfo info;
    readEnumInfo(m_driveObject.get(), &info);
    bool fresh = false;
    ViewPtr view = makeFileSystemView(viewKind, int(info.extraSize), m_view.get(), &fresh);
    if (view.isNull()) return TaskPtr();
    m_view = view;
    // A drive of the files found by signature alone: its root is recovered
    // as "Extra Found Files", as beside a found file system's root.
    const bool extraOnly = (driveFsType(drive) & kFsTypeExtraFiles) != 0;
    m_view->setRootIsExtraFound(extraOnly);
    if (const ViewPtr source = m_view->sourceView(); !source.isNull()) source->setRootIsExtraFound(extraOnly);
    m_view->setSortingModeLocked(sortingModeParameter());
    m_treeModel->setView(m_view.get());
    m_treeModel->setRoot(m_driveIndex, m_driveName);
    m_treeModel->resetModel();
    m_listModel->setView(m_view.get());
    m_listModel->clearFolder();

    // Connected before the launch so that taskStarted is not missed; the failing paths of
    // launchFilesTask() disconnect again.
    connectLauncher();
    file_manager::ensurePortion(m_portion);
    TaskPtr task;
    // m_portion is shared with the task and outlives it, so a later call can go on from the same
    // record; _onReopenDriveFiles() swaps in a new one to start over.
    file_manager::makeDriveFilesTask(task, nullptr, m_view, m_driveObject.get(), m_driveName, -1, m_portion, this);
    if (!launchFilesTask(task)) return TaskPtr();
    for (int kind = 0; kind < 5; ++kind) m_sortViewActions[kind]->setChecked(kind == viewKind);
    // setCurrentIndex() emits currentChanged, and without the guard _onSortTabChanged() would open
    // the drive a second time.
    m_tabBarGuard = true;
    m_tabBar->setCurrentIndex(viewKind);
    m_tabBarGuard = false;
    settlePathColumn();
    return task;
}

// Hooks up and starts a task that must be a CDriveFilesTask, as the static_cast does not check it.
// On failure the launcher connections are removed, so the tab does not react to tasks started by
// others.
bool CFileManagerTab::launchFilesTask(TaskPtr& task)
{
    if (task.isNull() || !task->isValid()) {
        disconnectLauncher();
        return false;
    }
    auto* filesTask = static_cast<CDriveFilesTask*>(task.get());
    // The former task has ended (the launcher runs one at a time): its
    // prompt object goes.
    if (m_filesTaskUI) m_filesTaskUI->deleteLater();
    m_filesTaskUI = new CFilesTaskUI(this);
    // The prompt object is made anew for each task and connected before the launch, so a
    // memory-limit question raised at once finds its receiver.
    connectBlocking(filesTask, &CDriveFilesTask::onMemoryLimit, m_filesTaskUI.data(), &CFilesTaskUI::_onMemoryLimit);
    connect(filesTask, &CDriveTask::taskCanceled, m_treeModel, &CFileTreeModel::onCancel);
    m_task = task;
    if (!CDriveTaskLauncher::instance().launch(task, CDriveTaskLauncher::eStarterMainWindow)) {
        disconnectLauncher();
        return false;
    }
    return true;
}

// Needs m_view to be set. The column's switch depends on a grouping view alone, while sorting by
// path also needs the column shown. The slot is called directly because setChecked() emits nothing
// when the action is already in that state.
void CFileManagerTab::settlePathColumn()
{
    const bool grouping = m_view->isGroupingView();
    const bool shown = grouping && CParamStore::instance().getBool(kColumns[CFileListModel::Path].shownParam);
    setActionEnabled(MainActionId::actSortByPath, shown);
    setActionChecked(MainActionId::actColumnPath, shown);
    _onViewPathColumn(shown);
    setActionEnabled(MainActionId::actColumnPath, grouping);
}

void CFileManagerTab::connectLauncher()
{
    // Clearing first keeps a second load from doubling the connections, which would run each slot
    // twice.
    disconnectLauncher();
    CDriveTaskLauncher& launcher = CDriveTaskLauncher::instance();
    m_launcherConnections
        << connect(&launcher, &CDriveTaskLauncher::taskStarted, this, &CFileManagerTab::_onUpdateStarted)
        << connect(&launcher, &CDriveTaskLauncher::taskDone, this, &CFileManagerTab::_onUpdateDone)
        << connect(&launcher, &CDriveTaskLauncher::taskCanceled, this, &CFileManagerTab::_onUpdateDone)
        << connect(&launcher, &CDriveTaskLauncher::taskFailed, this, &CFileManagerTab::_onUpdateDone)
        << connect(&launcher, &CDriveTaskLauncher::taskProgressValue, this, &CFileManagerTab::_onUpdateProgress);
}

void CFileManagerTab::disconnectLauncher()
{
    for (const QMetaObject::Connection& connection : m_launcherConnections) disconnect(connection);
    m_launcherConnections.clear();
}

void CFileManagerTab::switchViewKind(CDoubleAction* action, int kind)
{
    // A click on the active kind has just unchecked its action; it is checked again and nothing is
    // loaded. setChecked() does not emit triggered(), so this does not call itself.
    if (!action->isChecked()) {
        action->setChecked(true);
        return;
    }
    openDriveFiles(m_driveIndex, kind, false, false);
    emit sortingChanged(m_viewKind);
}

void CFileManagerTab::_onSortByRealStruct() { switchViewKind(m_sortViewActions[0], 0); }
void CFileManagerTab::_onSortByExtensions() { switchViewKind(m_sortViewActions[1], 1); }
void CFileManagerTab::_onSortByCreationTime() { switchViewKind(m_sortViewActions[2], 2); }
void CFileManagerTab::_onSortByModificationTime() { switchViewKind(m_sortViewActions[3], 3); }
void CFileManagerTab::_onSortByLastAccessedTime() { switchViewKind(m_sortViewActions[4], 4); }

void CFileManagerTab::_onSortTabChanged(int index)
{
    // The guard marks index changes made by openDriveFiles() itself; -1 is what a tab bar reports
    // when it has no tabs.
    if (m_tabBarGuard || index < 0 || index > 4) return;
    openDriveFiles(m_driveIndex, index, false, false);
}

void CFileManagerTab::_onReopenDriveFiles()
{
    if (m_driveIndex < 0) return;
    // Replaced rather than reset, so a task still holding the old record is not disturbed; with
    // none held, openDriveFiles() makes one.
    if (m_portion) m_portion = std::make_shared<SDriveFilesBreakContext>();
    openDriveFiles(m_driveIndex, m_viewKind, true, true);
}

void CFileManagerTab::_onOpenRestDriveFiles()
{
    if (m_driveIndex < 0) return;
    // Keeps the enumerator and the portion record but asks for a new view, so the next part does
    // not join the files already shown.
    openDriveFiles(m_driveIndex, m_viewKind, false, true);
}

void CFileManagerTab::_onUpdateStarted()
{
    m_treeModel->setUpdating(true);
    m_listModel->setUpdating(true);
}

void CFileManagerTab::_onUpdateProgress()
{
    if (m_view.isNull()) return;
    const CItemStatistics current = m_view->statistics(1);
    emit updateTotalSize(current.totalSize, current.files, current.folders);
}

void CFileManagerTab::_onUpdateDone()
{
    // The launcher serves other tasks too, so the tab stops listening once its own has ended,
    // however it ended. The id read next is what refreshIfRescanned() compares against.
    disconnectLauncher();
    m_enumUid = int32_t(driveDword(CDriveHandle(m_driveIndex), DI_FSENUM_UID, 0xFFFFFFFFu));
    if (m_portion) {
        // A remainder shows the command for the next part and brings back a minimized window.
        const bool more = m_portion->moreRemain.load() != 0;
        if (CDoubleAction* next = mainAction(MainActionId::actOpenNextFiles)) next->setVisible(more);
        if (more) restoreMinimizedWindow(window());
    }
    // Both models leave updating mode before refreshViews(), which looks up folders and rows in
    // them.
    m_treeModel->setUpdating(false);
    m_listModel->setUpdating(false);
    refreshViews(true);
    emit updateDone();
}

void CFileManagerTab::_onTaskDone() { refreshViews(false); }
void CFileManagerTab::_onTaskFailed() { refreshViews(false); }
void CFileManagerTab::_onFileRecover()
{
    if (m_view.isNull()) return;
    const CItemStatistics marked = m_view->statistics(2);
    emit updateMarkedFiles(marked.totalSize, marked.files, marked.folders);
}

// Brings the views in line with the data, with reset after a load and without it for a plain
// repaint. The tree comes first, then the current folder is found by id and activated, and last
// the list row is found by key. A folder that is gone gives way to the file system root, or to the
// tree's first item when there is no such root.
void CFileManagerTab::refreshViews(bool reset)
{
    if (reset) m_treeModel->resetModel();
    // Looked up after the reset, which invalidates earlier model indexes.
    const QModelIndex fsRoot = topFolderIndex();
    if (reset) {
        m_treeView->expand(m_treeModel->index(0, 0));
        if (fsRoot.isValid()) m_treeView->expand(fsRoot);
    } else {
        m_treeView->viewport()->update();
        m_listView->viewport()->update();
    }
    const QModelIndex current = m_currentFolderId != -1 ? m_treeModel->indexOfFolder(m_currentFolderId) : QModelIndex();
    if (current.isValid()) {
        // Read before the folder is activated, since the tree's slot runs in between and may
        // change m_currentRow.
        const int savedRow = m_currentRow;
        // The view emits nothing when told to select the index it is already on, so the slot is
        // called by hand.
        if (m_treeView->currentIndex() == current)
            _onTreeItemActivated(current, current);
        else
            m_treeView->setCurrentIndex(current);
        CItemKey key;
        if (m_rememberedItem.isValid()) {
            // The remembered key wins over the row number and is used up here, so that a later
            // refresh follows the row chosen since.
            key = m_rememberedItem;
            m_rememberedItem = CItemKey();
        } else if (savedRow != -1) {
            key = m_listModel->itemKey(m_listModel->index(savedRow, 0));
        }
        const QModelIndex row = key.isValid() ? m_listModel->indexOfKey(key) : QModelIndex();
        if (row.isValid()) {
            m_listView->setCurrentIndex(row);
            m_currentRow = row.row();
        } else {
            m_currentRow = -1;
        }
    } else {
        const QModelIndex folder = fsRoot.isValid() ? fsRoot : m_treeModel->index(0, 0);
        if (folder.isValid()) {
            if (m_treeView->currentIndex() == folder)
                _onTreeItemActivated(folder, folder);
            else
                m_treeView->setCurrentIndex(folder);
        }
        m_currentFolderId = folder.isValid() ? m_treeModel->folderIdOf(folder) : -1;
        m_currentRow = -1;
    }
    emit markStateChanged(hasMarkedItems());
    emitStatistics();
}

// Gives an invalid index when there is no view or no root. The view's lock covers only the reading
// of the root reference and is released before the tree model is searched.
QModelIndex CFileManagerTab::topFolderIndex() const
{
    if (m_view.isNull()) return QModelIndex();
    CCommonFile root;
    CriticalSection& lock = m_view->lock();
    lock.lock();
    const bool hasRoot = m_view->hasFsRoot() && m_view->fsRootRef(&root);
    lock.unlock();
    return hasRoot ? m_treeModel->indexOfFolder(root.itemId()) : QModelIndex();
}

void CFileManagerTab::showPanels()
{
    m_leftPanel->setVisible(isActionChecked(MainActionId::actViewFolderPane));
    m_rightPanel->setVisible(isActionChecked(MainActionId::actViewContentsPane));
}

void CFileManagerTab::_onLeftPanelClose()
{
    // One panel must stay: closing this one switches the other on if it was off. The menu actions
    // hold the state, and showPanels() only follows them.
    if (!isActionChecked(MainActionId::actViewContentsPane)) setActionChecked(MainActionId::actViewContentsPane, true);
    setActionChecked(MainActionId::actViewFolderPane, false);
    showPanels();
}

void CFileManagerTab::_OnRightPanelClose()
{
    if (!isActionChecked(MainActionId::actViewFolderPane)) setActionChecked(MainActionId::actViewFolderPane, true);
    setActionChecked(MainActionId::actViewContentsPane, false);
    showPanels();
}

void CFileManagerTab::_onSplitterMoved(int, int)
{
    const QList<int> sizes = m_splitter->sizes();
    if (sizes.size() < 2) return;
    CParamStore::instance().setInt(kParamTreeSplitterSize, sizes[0]);
    CParamStore::instance().setInt(kParamListSplitterSize, sizes[1]);
}

void CFileManagerTab::setVisible(bool visible)
{
    QWidget::setVisible(visible);
    // Stored sizes are applied once, after which the user's own moves stand. A zero on either side
    // counts as not stored and leaves the flag up for the next call.
    if (!m_restoreSplitter) return;
    const int left = CParamStore::instance().getInt(kParamTreeSplitterSize);
    const int right = CParamStore::instance().getInt(kParamListSplitterSize);
    if (left != 0 && right != 0) {
        m_splitter->setSizes({left, right});
        m_restoreSplitter = false;
    }
}

void CFileManagerTab::focusInEvent(QFocusEvent* event) { QWidget::focusInEvent(event); }
void CFileManagerTab::focusOutEvent(QFocusEvent* event) { QWidget::focusOutEvent(event); }

void CFileManagerTab::changeEvent(QEvent* event)
{
    // The totals are sent again after the texts change, so that receivers can rebuild what they
    // show in the new language.
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        if (!m_view.isNull()) {
            const CItemStatistics marked = m_view->statistics(2);
            const CItemStatistics current = m_view->statistics(1);
            emit updateTotalSize(current.totalSize, current.files, current.folders);
            emit updateMarkedFiles(marked.totalSize, marked.files, marked.folders);
        }
    }
    QWidget::changeEvent(event);
}

void CFileManagerTab::retranslate()
{
    m_leftPanel->setTitle(tr("Folders"));
    m_rightPanel->setTitle(tr("Contents"));
    const char* const actionTexts[5] = {QT_TR_NOOP("Real File System Structure"), QT_TR_NOOP("Extensions"),
                                        QT_TR_NOOP("Creation Time"), QT_TR_NOOP("Modification Time"),
                                        QT_TR_NOOP("Last Accessed Time")};
    for (int kind = 0; kind < 5; ++kind) m_sortViewActions[kind]->setText(tr(actionTexts[kind]));
    // Removing and adding tabs moves the current index and would emit currentChanged, reloading
    // the drive. The slot is connected again only after the old index is back; the first call
    // makes the first connection.
    disconnect(m_tabBar, &QTabBar::currentChanged, this, &CFileManagerTab::_onSortTabChanged);
    // An empty bar, as on the first call, starts at 0.
    const int index = m_tabBar->count() > 0 ? m_tabBar->currentIndex() : 0;
    while (m_tabBar->count() > 0) m_tabBar->removeTab(0);
    for (const char* text : {QT_TR_NOOP("Real"), QT_TR_NOOP("Extensions"), QT_TR_NOOP("Creation Time"),
                             QT_TR_NOOP("Modification Time"), QT_TR_NOOP("Access Time")})
        m_tabBar->addTab(tr(text));
    m_tabBar->setCurrentIndex(index);
    connect(m_tabBar, &QTabBar::currentChanged, this, &CFileManagerTab::_onSortTabChanged);
    m_sortLabel->setText(tr("  Sorted by: "));
    m_selectAll->setText(tr("Select All"));
}
