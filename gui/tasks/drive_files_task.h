// CDriveFilesTask: fills a found-file view on a thread of its own: the
// whole real tree of a recognised file system read from its enumerator, a
// grouping view built from its source view, or one folder read again.
// While the real tree is read the process's memory is watched; when it runs
// short the user is asked (through CFilesTaskUI) whether to stop: what was
// read stays in the view, and the next task of the same tab goes on from
// there (the shared portion state).
#pragma once

#include <QObject>
#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>

#include "gui/fsview/base_fs.h"
#include "gui/tasks/drive_task.h"
#include "gui/tasks/file_task_records.h"

class IRFsEnum;

class CDriveFilesTask : public CDriveTask {
    Q_OBJECT
public:
    CDriveFilesTask(const file_system::ViewPtr& view, IRFsEnum* enumerator, const QString& sourceName, int64_t folderId,
                    const DriveFilesBreakContextPtr& portion, QWidget* parentWidget);
    ~CDriveFilesTask() override;

    bool isValid() override { return m_valid; }
    QString title() override { return m_title; }
    void updateProgress() override;

    uint64_t expectedTotal() const { return m_expectedTotal; }

    // Whether memory runs short; the memory-usage control unless a test
    // installs its own (null restores it).
    static void setMemoryMonitorForTest(std::function<bool()> monitor);

signals:
    void onMemoryLimit(bool* isBreak);

protected:
    bool execute() override;

private:
    bool runPass();
    bool buildFromSource();
    bool readFromEnumerator();

    file_system::ViewPtr m_view;
    IRFsEnum* m_enumerator = nullptr;  // one reference of its own
    QString m_title;
    uint64_t m_expectedTotal = 0;
    int64_t m_folderId;
    QString m_sourceName;
    bool m_valid = false;
    DriveFilesBreakContextPtr m_portion;
    bool m_ignoreMemoryWarnings = false;
};

// The memory question's receiver on the user-interface thread; its parent
// is the file manager tab, over which it shows its box.
class CFilesTaskUI : public QObject {
    Q_OBJECT
public:
    explicit CFilesTaskUI(QWidget* tab);

public slots:
    void _onMemoryLimit(bool* isBreak);

private:
    QWidget* m_tab;
};
