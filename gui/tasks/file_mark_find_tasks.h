// The file manager's mark and find tasks over a found-file view:
// CFileMarkTask marks or unmarks the items that pass a file filter (or the
// items of a list); CFindFileTask walks the view in the order the user sees
// it, reports every item it examines and every match, and can stop at the
// first match so that the next search goes on after it (the find cursor).
#pragma once

#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>

#include "gui/app/file_filter_criteria.h"
#include "gui/app/rstring.h"
#include "gui/fsview/base_fs.h"
#include "gui/fsview/common_file.h"
#include "gui/fsview/file_filter.h"
#include "gui/tasks/drive_task.h"
#include "gui/tasks/file_task_records.h"

// The criteria bits these tasks read: the "Look in" scope in bits 24 to 27
// (1 entire disk, 2 current folder, 3 current folder and subfolders, 4 from
// current folder) and "find all".
constexpr uint32_t kFindScopeShift = 24;
constexpr uint32_t kFindScopeMask = 0xF;
constexpr uint32_t kFindAllMatches = 0x100000;
constexpr uint32_t kFindLimit = 100000;

// What the Find/Mark dialog hands to the mark task.
struct SFileMarkRequest {
    file_system::ViewPtr view;
    CFileFilterCriteria criteria;
    bool down = true;
    file_system::CItemKey startFolder;
};

class CFileMarkTask : public CDriveTask, public file_system::COperationCallback {
    Q_OBJECT
public:
    CFileMarkTask(const SFileMarkRequest& request, bool mark, QWidget* parentWidget);
    CFileMarkTask(const file_system::ViewPtr& view, const QList<file_system::CItemKey>& items, bool mark,
                  QWidget* parentWidget);

    QString title() override { return tr("File Mark"); }
    bool isCanceled() override { return CDriveTask::isCanceled(); }

protected:
    bool execute() override;

private:
    bool prepare();

    file_system::ViewPtr m_view;
    CFileFilterCriteria m_criteria;
    bool m_down = true;
    file_system::CItemKey m_startFolder;
    bool m_recursive = true;
    bool m_mark;
    QList<file_system::CItemKey> m_items;
};

class CFindFileTask : public CDriveTask {
    Q_OBJECT
public:
    // `findAll` non-zero collects every match, 0 stops at the next one.
    CFindFileTask(const SFindFileRequest& request, uint32_t findAll, bool markFound, QWidget* parentWidget);
    ~CFindFileTask() override;

    QString title() override { return tr("File Find"); }
    void updateProgress() override;

    uint32_t processed() const { return m_processed.load(); }
    uint32_t found() const { return m_found.load(); }
    uint64_t total() const { return m_total.load(); }

signals:
    // Emitted on the task's thread, received queued: a slot acquires the
    // copy it is given before reading it (see CCommonFile's copy).
    void fileFound(file_system::CCommonFile);
    void fileProcessed(file_system::CCommonFile);
    void searchLimitReached();
    void fileNotFound();

protected:
    bool execute() override;

private:
    bool prepare();
    bool search();
    bool walk();
    // Counts the item as processed (and reports it) unless it was counted
    // already; answers whether it matches.
    bool examine(const file_system::CCommonFile& item, bool counted = false);
    bool accept(const file_system::CCommonFile& item);
    bool limitReached(bool emitSignal);
    bool childAt(const file_system::CCommonFile& folder, int64_t index, file_system::CCommonFile* child);
    bool searchChildren(int64_t folderId, int64_t from);
    bool searchSubtree(int64_t folderId);
    bool examineFolder(int64_t folderId, bool* stop);
    // The cursor's folder when the view has it, else the root (which also
    // restarts the cursor there); kNoItem when neither exists.
    int64_t cursorFolder();
    bool insideStartFolder(int64_t folderId);

    file_system::ViewPtr m_view;
    if_ptr<IRInterface> m_driveObject;
    CFileFilterCriteria m_criteria;
    bool m_down;
    uint32_t m_findAll;
    file_system::CFileFilter m_filter;
    uint32_t m_lookAt;
    FindFileContextPtr m_cursor;
    uint32_t m_sortMode;
    common::RString m_driveName;
    std::atomic<uint64_t> m_total{0};
    std::atomic<uint32_t> m_processed{0};
    std::atomic<uint32_t> m_found{0};
    bool m_findAllByCriteria = false;
    bool m_markFound;
};
