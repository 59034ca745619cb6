// CFindView: the "Find Results" pane: the results of one "find all" search
// of a drive's found files with a header naming the criteria and a footer
// with the totals, and the commands on them (copy the paths, clear, select
// all, go to an item, step to the next or previous one, preview, mark,
// unmark). The pane acts on nothing itself: it emits the drive index with
// the item keys, and the file manager tab showing that drive acts.
#pragma once

#include <QPointer>
#include <QWidget>

#include "gui/app/file_filter_criteria.h"
#include "gui/app/int_types.h"
#include "gui/filemanager/find_signal_types.h"
#include "gui/fsview/base_fs.h"
#include "gui/app/double_action.h"
#include "gui/widgets/styled_views.h"

#include "gui/filemanager/find_result_model.h"

class CFindViewTable : public CStyledTableView {
    Q_OBJECT
public:
    explicit CFindViewTable(QWidget* parent = nullptr);

public slots:
    // Adds every row but the first and the last to the selection.
    void onSelectAll();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class CFindView : public QWidget {
    Q_OBJECT
public:
    // The find task's match limit, named in the footer when it is reached.
    static constexpr int kMatchLimit = 100000;

    explicit CFindView(QWidget* parent = nullptr);
    ~CFindView() override;

    void beginFind(u32 driveIndex, const CFileFilterCriteria& criteria, const QString& scopeText);
    void setView(const file_system::ViewPtr& view);
    void addFoundItem(const file_system::CItemKey& key);
    void setLimitReached();
    // -1 for a kind of item that was not searched.
    void endFind(qint64 filesSearched, qint64 foldersSearched);
    u32 driveIndex() const { return m_driveIndex; }
    // The kind of the results' view, -1 without one.
    int viewKind() const;
    // Enables the actions for a context menu at pos (the pane's coordinates).
    void updateActions(const QPoint& pos);
    void retranslate();

    CFindViewTable* table() const { return m_table; }
    CFindResultModel* model() const { return m_model; }
    CDoubleAction* copyAction() const { return m_copy; }
    CDoubleAction* clearAllAction() const { return m_clearAll; }
    CDoubleAction* selectAllAction() const { return m_selectAll; }
    CDoubleAction* gotoAction() const { return m_goto; }
    CDoubleAction* gotoNextAction() const { return m_gotoNext; }
    CDoubleAction* gotoPrevAction() const { return m_gotoPrev; }
    CDoubleAction* previewAction() const { return m_preview; }
    CDoubleAction* markAction() const { return m_mark; }
    CDoubleAction* unmarkAction() const { return m_unmark; }

signals:
    void vlFindFileSelected(u32 uDriveIdx, u64 vlFileIdx, bool bFolder);
    void findFilePreview(u32 uDriveIdx, file_system::CFile rFile);
    void findFileMark(u32 uDriveIdx, recovery::TFileList listFileIdx, bool bMark);

public slots:
    void clear();
    void copyFileName();
    void gotoLocation();
    void gotoNextLocation();
    void gotoPrevLocation();
    void updateOnScroll(int nPos);

private slots:
    void _onItemDoubleClicked(QModelIndex idx);
    void _onPreview();
    void _onMark();
    void _onUnmark();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void emitSelected(const QModelIndex& index);
    void emitMark(bool mark);
    void stepTo(int row);

    bool m_limitReached = false;
    u32 m_driveIndex = 0;
    qint32 m_matchedFiles = 0;
    qint32 m_matchedFolders = 0;
    QPointer<CFindViewTable> m_table;
    QPointer<CFindResultModel> m_model;
    CDoubleAction* m_copy = nullptr;
    CDoubleAction* m_clearAll = nullptr;
    CDoubleAction* m_selectAll = nullptr;
    CDoubleAction* m_goto = nullptr;
    CDoubleAction* m_gotoNext = nullptr;
    CDoubleAction* m_gotoPrev = nullptr;
    CDoubleAction* m_preview = nullptr;
    CDoubleAction* m_mark = nullptr;
    CDoubleAction* m_unmark = nullptr;
};
