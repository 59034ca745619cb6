// CFileManagerTab: the browser of the found files of one drive object: the
// folder tree on the left, the current folder's contents on the right, a
// bar choosing the real structure or one of four grouping views. Every
// command that marks, masks, lists, finds or opens found files runs from
// here as a drive task of the process-wide launcher; the tab itself runs on
// the user-interface thread only and keeps its current folder and row (and
// the marks and counts the view keeps) across every reload.
//
// The commands of the main action table reach it through the slots below;
// the page embedding the tab connects them. The file map command is not
// bound here: `fileMapRequested` is its seam for the page that opens the
// file map dialog.
#pragma once

#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <memory>

#include "engine/io/fs_enum.h"
#include "engine/objects/if_ptr.h"
#include "gui/app/int_types.h"
#include "gui/filemanager/find_signal_types.h"
#include "gui/fsview/base_fs.h"
#include "gui/fsview/file_list_model.h"
#include "gui/tasks/drive_task.h"
#include "gui/tasks/file_task_records.h"
#include "gui/app/smart_ptr.h"
#include "preview/preview_kind.h"

namespace file_system {
// The kind of a found-file view: 0 the real structure, 1 grouping by
// extension, 2 by creation, 3 by modification, 4 by last access time.
using EFS = int32_t;
}  // namespace file_system

class CBoxWidget;
class CDoubleAction;
class CFileTreeModel;
class CFilesTaskUI;
class CFindView;
class CStyledTableView;
class CTableTreeView;
class IRIO;
class QHeaderView;
class QItemSelection;
class QItemSelectionModel;
class QLabel;
class QMenu;
class QSplitter;
class QTabBar;

// One entry of the "Cross Linked Folders" menu: emits its folder id.
class CDynamicLinkAction : public QAction {
    Q_OBJECT
public:
    CDynamicLinkAction(u64 vlId, const QString& text, QObject* parent);
    u64 linkId() const { return m_id; }

signals:
    void govlToLink(u64 vlId);

private slots:
    void _onClick();

private:
    u64 m_id;
};

// Rows of at least 20 pixels in both views of the tab.
class CFixRowHeightDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The preview kind of a known file type (0 for an unknown id).
PreviewKind previewKindForFileType(uint32_t fileTypeId);
// The kind of preview a found file's content asks for: its recognised type's,
// or for an Office Open XML package that its signature did not type, the
// kind its content types part names.
PreviewKind previewKindOfFile(IRIO* file);

class CFileManagerTab : public QWidget {
    Q_OBJECT
public:
    using TaskPtr = smart_ptr<CDriveTask>;

    explicit CFileManagerTab(QWidget* parent = nullptr);
    ~CFileManagerTab() override;

    TaskPtr openDriveFiles(int driveIndex, int viewKind, bool reopenDrive, bool newView);
    void emitStatistics();
    int driveIndex() const { return m_driveIndex; }
    bool hasMarkedItems() const;
    void refreshIfRescanned();
    void setPanelsClosable(bool closable);
    file_system::ViewPtr view() const { return m_view; }
    IRFsEnum* driveObject() const { return m_driveObject.get(); }
    int viewKind() const { return m_viewKind; }
    void openInHexView(IRIO* file, const QString& name);

    // The parts tests and the embedding page look at.
    CTableTreeView* treeView() const { return m_treeView; }
    CStyledTableView* listView() const { return m_listView; }
    CFileTreeModel* treeModel() const { return m_treeModel; }
    CFileListModel* listModel() const { return m_listModel; }
    QSplitter* splitter() const { return m_splitter; }
    QTabBar* sortTabBar() const { return m_tabBar; }
    QMenu* contextMenu() const { return m_menu; }
    CBoxWidget* leftPanel() const { return m_leftPanel; }
    CBoxWidget* rightPanel() const { return m_rightPanel; }
    CDoubleAction* sortViewAction(int kind) const;
    int64_t currentFolderId() const { return m_currentFolderId; }
    int currentListRow() const { return m_currentRow; }
    const FindFileContextPtr& findPosition() const { return m_findPosition; }
    const DriveFilesBreakContextPtr& portionState() const { return m_portion; }
    // The menu the last context-menu request built, without popping it up
    // (tests read its entries); the pop-up itself is skipped while set.
    static void setMenuPopupForTest(bool popup);

signals:
    void activateFileView(u32 uDriveIdx);
    void updateMarkedFiles(i64 iMarkedSize, i64 iMarkedFiles, i64 iMarkedFolders);
    void updateTotalSize(i64 iMarkedSize, i64 iMarkedFiles, i64 iMarkedFolders);
    void activeFindChanged(QWidget* pActiveWidget);
    void markStateChanged(bool bHasMarked);
    void maskChanged();
    void updateDone();
    void sortingChanged(file_system::EFS eFSType);
    // The seam of the file map command: the list's current file, for the
    // page that opens the file map dialog.
    void fileMapRequested(u32 uDriveIdx, file_system::CFile rFile);

public slots:
    void _onRescanFolder();
    void _onSetAsDefaultTarget();
    void _onGotoTarget();
    void _onvlGotoLink(u64 vlId);
    void _onLevelUp();
    void _onReopenDriveFiles();
    void _onOpenRestDriveFiles();
    void _onSortByExtensions();
    void _onSortByCreationTime();
    void _onSortByModificationTime();
    void _onSortByLastAccessedTime();
    void _onSortByRealStruct();
    void _onSortListByName();
    void _onSortListByPath();
    void _onSortListBySize();
    void _onSortListByCreationTime();
    void _onSortListByModificationTime();
    void _onSortListByAccessedTime();
    void _onSortListByFileID();
    void _onSortListByParentID();
    void _onViewPathColumn(bool checked);
    void _onViewSizeColumn(bool checked);
    void _onViewCreatedColumn(bool checked);
    void _onViewModifiedColumn(bool checked);
    void _onViewAccessedColumn(bool checked);
    void _onViewFileIDColumn(bool checked);
    void _onViewParentIDColumn(bool checked);
    void _setSortIndicator(CFileListModel::EColumns column);
    void _onMark();
    void _onMarkAll();
    void _onUnmark();
    void _onUnmarkAll();
    void _onSaveFileNames();
    void _onSaveAllFileNames();
    void _onLoadFileNamesAndMark();
    void _onSaveFileNamesTaskStarted();
    void _onSaveFileNamesTaskDone();
    void _onLoadFileNamesAndMarkTaskStarted();
    void _onLoadFileNamesAndMarkTaskDone();
    void _onFileMask();
    void _onShowAllFiles();
    void _onShowDeletedFiles();
    void _onFind();
    void _onFindAll();
    void _onFindItems(bool bFindAll);
    void _onFindStarted();
    void _onFindDone();
    void _onFindNext();
    void _onFindPrevious();
    void _onvlFindFileSelected(u32 uDriveIdx, u64 vlFileIdx, bool bFolder);
    void _onvlFindResultFileSelected(u32 uDriveIdx, u64 vlFileIdx, bool bFolder);
    void _onFindFileMark(u32 uDriveIdx, recovery::TFileList fileList, bool bMark);
    void _onFindFilePreview(u32 uDriveIdx, file_system::CFile rFile);
    void _onPreview();
    void _onViewEdit();
    bool _onViewEditList();
    bool _onViewEditTree();
    void _onCloseAllPreviews();
    void _onFileMap();

private slots:
    void _onTaskDone();
    void _onTaskFailed();
    void _onUpdateStarted();
    void _onUpdateDone();
    void _onUpdateProgress();
    void _onMarkDone();
    void _onTreeItemActivated(const QModelIndex& current, const QModelIndex& previous);
    void _onListItemActivated(const QModelIndex& current, const QModelIndex& previous);
    void _onTreeItemChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void _onListItemChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void _onListViewSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void _onListItemDoubleClicked(const QModelIndex& index);
    void _onTreeViewMenuRequested(const QPoint& pos);
    void _onListViewMenuRequested(const QPoint& pos);
    void _onListViewHeaderMenuRequested(const QPoint& pos);
    void _onLeftPanelClose();
    void _OnRightPanelClose();
    void _onSectionResized(int logicalIndex, int oldSize, int newSize);
    void _onSplitterMoved(int pos, int index);
    void _onSortTabChanged(int index);
    void _onSortFileListView(int section);
    void _onFileRecover();
    void _onFindFileFound(const file_system::CCommonFile& file);
    void _onFindFileProcessed(const file_system::CCommonFile& file);
    void _onFindSearchLimitReached();
    void _onFindFileNotFound();

public:
    void setVisible(bool visible) override;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    enum { kFocusNone = 0, kFocusTree = 1, kFocusList = 2 };
    enum { kOpenActivate = 0, kOpenPreview = 1, kOpenHexView = 2 };

    // Construction and texts.
    void buildColumns();
    // Each time the list is filled, every column but the name is widened to
    // its contents when they need more (a wider width stays): a folder opened
    // later may hold longer sizes than the first one did.
    void fitColumnsToContents();
    void retranslate();
    // Loading and refreshing.
    void connectLauncher();
    void disconnectLauncher();
    bool launchFilesTask(TaskPtr& task);
    void settlePathColumn();
    void refreshViews(bool reset);
    QModelIndex topFolderIndex() const;
    void switchViewKind(CDoubleAction* action, int kind);
    void showPanels();
    // Navigation and actions.
    void sortListByColumn(int column);
    void setColumnShown(int column, bool shown);
    void selectTreeFolder(int64_t folderId);
    void updateTreeActions();
    void updateListActions();
    void updateMarkActions();
    void updatePreviewActions();
    void popupMenu();
    file_system::CItemKey currentTreeKey() const;
    file_system::CItemKey currentListKey() const;
    // Masks.
    void applyCriteria(const CFileFilterCriteria& criteria, const CFileFilterCriteria& fallback, bool resetModels);
    // Marks (or unmarks) everything the current folder shows, then shows it
    // again with the marks and the commands that depend on them.
    void markShownFolder(bool mark);
    void markByCriteria(bool down, bool mark);
    void saveFileNamesFor(const file_system::CItemKey& key);
    // Find.
    CFindView* findPane();
    void startSearch(bool down, bool newSearch);
    bool findResultsConform();
    void selectFoundItem(u64 id, bool folder);
    void openItem(const file_system::CItemKey& key, int mode);
    void infoMessage(const QString& text);

    int m_driveIndex = -1;
    QString m_driveName;
    QString m_driveShortName;
    QSplitter* m_splitter = nullptr;
    CTableTreeView* m_treeView = nullptr;
    CStyledTableView* m_listView = nullptr;
    QHeaderView* m_header = nullptr;
    CFileTreeModel* m_treeModel = nullptr;
    CFileListModel* m_listModel = nullptr;
    QItemSelectionModel* m_selection = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_selectAll = nullptr;
    CBoxWidget* m_leftPanel = nullptr;
    CBoxWidget* m_rightPanel = nullptr;
    QWidget* m_sortBar = nullptr;
    QTabBar* m_tabBar = nullptr;
    QLabel* m_sortLabel = nullptr;
    CDoubleAction* m_sortViewActions[5] = {};
    file_system::ViewPtr m_view;
    int m_viewKind = 0;
    if_ptr<IRFsEnum> m_driveObject;
    DriveFilesBreakContextPtr m_portion;
    QPointer<CFilesTaskUI> m_filesTaskUI;
    u32 m_findFiles = 0;
    u32 m_findFolders = 0;
    QString m_findScopeText;
    bool m_restoreSplitter = true;
    FindFileContextPtr m_findPosition;
    int64_t m_currentFolderId = -1;
    int m_currentRow = -1;
    file_system::CItemKey m_rememberedItem;
    bool m_tabBarGuard = false;
    int64_t m_enumUid = -1;
    int m_lastFocused = kFocusNone;
    // The running task of the tab's last command (the launcher holds it too).
    TaskPtr m_task;
    QList<QMetaObject::Connection> m_launcherConnections;
    QPointer<CFindView> m_connectedFindView;
    bool m_findAllMode = false;
};
