// A file manager tab bound to the volume of a real image (FAT32 made by
// mkfs.fat + mtools with nested folders and deleted files, or the committed
// mkntfs + ntfs-3g NTFS image), opened as a drive of a drive array held for
// the test and filled by the enumeration task, with the main action table
// wired to the tab the way the page embedding it wires it.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>
#include <string>

#include "engine/drives/drive_array.h"
#include "engine/objects/if_ptr.h"
#include "engine/scan/tests/tool_support.h"
#include "gui/app/param_store.h"
#include "gui/drives/drive_list_manager.h"
#include "gui/drives/drive_properties.h"
#include "gui/filemanager/file_manager_tab.h"
#include "gui/filemanager/info_view_manager.h"
#include "gui/fsview/file_tree_model.h"
#include "gui/tasks/drive_files_task.h"
#include "gui/tasks/drive_task_launcher.h"
#include "gui/tasks/image_files.h"
#include "gui/tasks/tests/engine_disk_fixture.h"
#include "gui/widgets/main_actions.h"
#include "gui/widgets/styled_views.h"

namespace file_manager_testing {

struct TabImage {
    const char* name;
    const char* make;  // writes "$OUT/<name>.img"
    bool ntfs;
};

inline const TabImage kTabImages[] = {
    {"fat32", "\"" QM_FSVIEW_TESTDATA_DIR "/make_tree_images.sh\" \"$OUT\" fat32", false},
    {"ntfs-512", "zcat \"" QM_NTFS_TESTDATA_DIR "/ntfs-512.img.gz\" > \"$OUT/ntfs-512.img\"", true},
};

// Waits until the launcher runs no task and the posted events are handled.
inline bool WaitForTasks(int timeoutMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (CDriveTaskLauncher::instance().isBusy() && clock.elapsed() < timeoutMs)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    return !CDriveTaskLauncher::instance().isBusy();
}

class TabFixture {
public:
    bool open(const TabImage& image)
    {
        engine_disk::StartEngine();
        // Another test of the process may have replaced the drive library's
        // hooks or the file-system handlers; the enumeration's memory watch answers "enough" (the
        // real one may find memory short while other tests run beside).
        engine_disk::RegisterFileSystemReading();
        CDriveFilesTask::setMemoryMonitorForTest([] { return false; });
        CParamStore::instance().resetForTest();
        m_actionsOwner = std::make_unique<QObject>();
        createMainActions(m_actionsOwner.get());
        m_array.attach(CreateDriveArray());
        CDriveListManager::instance().setDriveArrayForTest(m_array.get());
        // A folder of its own: test processes run side by side in one
        // TEST_TMPDIR.
        m_dir = std::make_unique<QTemporaryDir>(
            QDir(qEnvironmentVariable("TEST_TMPDIR", QDir::tempPath())).filePath(QStringLiteral("fm-tab-XXXXXX")));
        if (!m_dir->isValid()) return fail("no scratch folder");
        m_scratch = m_dir->path();
        imagePath = m_scratch + QStringLiteral("/") + QString::fromLatin1(image.name) + QStringLiteral(".img");
        if (scan_tests::RunTool("OUT='" + m_scratch.toStdString() + "'; " + image.make + " && echo ok") != "ok\n")
            return fail("the image was not made");
        bool already = false;
        uint32_t status = 0;
        if (openImageFileAsDrive(imagePath, nullptr, QByteArray(), &already, &status, true) < 0)
            return fail("the image did not open as a drive");
        for (uint32_t i = 0; i < m_array->GetCount() && volume < 0; ++i) {
            if_ptr<IRFsEnum> enumerator(driveFileEnumerator(CDriveHandle(int(i)), false, false));
            if (enumerator) volume = int(i);
        }
        if (volume < 0) return fail("no volume with a file enumerator");
        info = std::make_unique<CInfoViewManager>();
        tab = std::make_unique<CFileManagerTab>();
        wire();
        tab->resize(900, 600);
        QSignalSpy done(tab.get(), &CFileManagerTab::updateDone);
        {
            qm_testing::ModalDialogPassage progress("CWaitDialog");
            if (tab->openDriveFiles(volume, 0, true, true).isNull()) return fail("no enumeration task");
            if (!done.wait(60000)) return fail("the enumeration did not end");
            WaitForTasks();
        }
        return true;
    }

    void close()
    {
        WaitForTasks();
        CDriveFilesTask::setMemoryMonitorForTest(nullptr);
        tab.reset();
        info.reset();
        CDriveListManager::instance().setDriveArrayForTest(nullptr);
        m_array.reset();
        resetMainActionsForTest();
        m_actionsOwner.reset();
        CParamStore::instance().resetForTest();
        m_dir.reset();
    }

    // The page's wiring of the main actions to the tab.
    void wire()
    {
        CFileManagerTab* t = tab.get();
        auto bind = [t](CDoubleAction* action, void (CFileManagerTab::*slot)()) {
            QObject::connect(action, &QAction::triggered, t, slot);
        };
        bind(actReopenDriveFiles(), &CFileManagerTab::_onReopenDriveFiles);
        bind(actOpenNextFiles(), &CFileManagerTab::_onOpenRestDriveFiles);
        bind(actRescanFolder(), &CFileManagerTab::_onRescanFolder);
        bind(actSetAsDefaultTarget(), &CFileManagerTab::_onSetAsDefaultTarget);
        bind(actGotoTarget(), &CFileManagerTab::_onGotoTarget);
        bind(actPreview(), &CFileManagerTab::_onPreview);
        bind(actHexView(), &CFileManagerTab::_onViewEdit);
        bind(actCloseAllPreviews(), &CFileManagerTab::_onCloseAllPreviews);
        bind(actMark(), &CFileManagerTab::_onMark);
        bind(actMarkAll(), &CFileManagerTab::_onMarkAll);
        bind(actUnmark(), &CFileManagerTab::_onUnmark);
        bind(actUnmarkAll(), &CFileManagerTab::_onUnmarkAll);
        bind(actFind(), &CFileManagerTab::_onFind);
        bind(actFindNext(), &CFileManagerTab::_onFindNext);
        bind(actFindPrevious(), &CFileManagerTab::_onFindPrevious);
        bind(actFileMask(), &CFileManagerTab::_onFileMask);
        bind(actUp(), &CFileManagerTab::_onLevelUp);
    }

    // The tree index whose folder has that name (depth first), invalid when none.
    QModelIndex treeFolder(const QString& name, const QModelIndex& parent = QModelIndex()) const
    {
        CFileTreeModel* model = tab->treeModel();
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex child = model->index(row, 0, parent);
            if (child.data().toString() == name) return child;
            const QModelIndex deeper = treeFolder(name, child);
            if (deeper.isValid()) return deeper;
        }
        return QModelIndex();
    }

    // Makes the folder current in the tree (which lists it).
    bool showFolder(const QString& name)
    {
        const QModelIndex folder = treeFolder(name);
        if (!folder.isValid()) return false;
        tab->treeView()->setCurrentIndex(folder);
        return true;
    }

    // The list row whose name is that, -1 when none.
    int listRow(const QString& name) const
    {
        CFileListModel* model = tab->listModel();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data().toString() == name) return row;
        return -1;
    }

    void selectRows(std::initializer_list<int> rows)
    {
        QItemSelectionModel* selection = tab->listView()->selectionModel();
        selection->clearSelection();
        bool first = true;
        for (int row : rows) {
            const QModelIndex index = tab->listModel()->index(row, 0);
            if (first) selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
            first = false;
        }
    }

    // The test's own scratch folder (the image lies in it).
    QString scratch() const { return m_scratch; }

    QString imagePath;
    int volume = -1;
    std::unique_ptr<CInfoViewManager> info;
    std::unique_ptr<CFileManagerTab> tab;

private:
    static bool fail(const char* step)
    {
        ADD_FAILURE() << "the tab's image: " << step;
        return false;
    }

    std::unique_ptr<QObject> m_actionsOwner;
    if_ptr<IRDriveArray> m_array;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_scratch;
};

}  // namespace file_manager_testing
