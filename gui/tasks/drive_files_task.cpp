/*
 * Fills a view either from the file system enumerator or from another view, and keeps the count
 * that lets a later task continue. The constructor takes its reference on the enumerator and works
 * out title and expected total; execute() wraps runPass() in the wait dialog, and runPass() picks
 * the way of filling. The portion object is shared between tasks: loadedCount tells the next one
 * whether to rewind, and moreRemain tells that a pass was stopped early. The memory question
 * travels as a signal to CFilesTaskUI, whose answer comes back through a pointer.
 */
#include "gui/tasks/drive_files_task.h"

#include <QMessageBox>

#include <mutex>

#include "engine/io/fs_enum.h"
#include "gui/app/log_front_end.h"
#include "gui/app/memory_figures.h"
#include "gui/app/product_texts.h"

using namespace file_system;

namespace {

std::mutex g_monitorLock;
std::function<bool()> g_monitor;

bool isMemoryShort()
{
    {
        std::lock_guard<std::mutex> lock(g_monitorLock);
        // The installed monitor runs with the mutex held, so it must not call
        // setMemoryMonitorForTest(), which would wait on the same mutex. The regular control below
        // is asked after the lock is released.
        if (g_monitor) return g_monitor();
    }
    return memoryUsageControl().isOverLimit();
}

// The file and folder references the view fills for each item.
struct ItemRefs {
    CCommonFile file;
    CCommonFile folder;
};

}  // namespace

void CDriveFilesTask::setMemoryMonitorForTest(std::function<bool()> monitor)
{
    std::lock_guard<std::mutex> lock(g_monitorLock);
    g_monitor = std::move(monitor);
}

CDriveFilesTask::CDriveFilesTask(const ViewPtr& view, IRFsEnum* enumerator, const QString& sourceName, int64_t folderId,
                                 const DriveFilesBreakContextPtr& portion, QWidget* parentWidget)
    : CDriveTask(parentWidget), m_folderId(folderId), m_sourceName(sourceName), m_portion(portion)
{
    // A missing view or enumerator leaves m_valid false and m_enumerator null, so execute()
    // refuses to run and the destructor has nothing to release.
    if (view.isNull() || enumerator == nullptr) return;
    m_valid = true;
    scrollLogToBottom();
    m_view = view;
    enumerator->AddRefInterface(enumerator);
    m_enumerator = enumerator;
    CEnumInfo info;
    if (readEnumInfo(enumerator, &info) && info.expectedItems > 0) m_expectedTotal = uint64_t(info.expectedItems);
    if (m_portion) {
        const uint64_t loaded = m_portion->loadedCount.load();
        // What earlier portions loaded is taken off: 10000 expected with 4000 loaded leaves 6000.
        // The comparison keeps the unsigned subtraction from wrapping when more was loaded than
        // expected.
        m_expectedTotal = m_expectedTotal > loaded ? m_expectedTotal - loaded : 0;
        m_portion->moreRemain = 0;
    }
    // A folder id of -1 stands for the whole tree; any other value means one folder is read again.
    if (folderId == -1) {
        m_title = tr("Enumeration of files for %1").arg(sourceName);
    } else {
        QString path;
        {
            CriticalSection& lock = m_view->lock();
            lock.lock();
            if (!m_view->sourceFolderPath(folderId, &path, true, false)) path.clear();
            lock.unlock();
        }
        m_title = tr("Rescan folder %1").arg(path);
    }
    setProgressSteps(300);
}

CDriveFilesTask::~CDriveFilesTask()
{
    if (m_enumerator != nullptr) m_enumerator->Release();
}

bool CDriveFilesTask::execute()
{
    // The constructor tolerates a missing portion, but both ways of filling write to it, so it is
    // required here.
    if (m_enumerator == nullptr || m_view.isNull() || !m_portion) return false;
    showWaitDialog(tr("%1 entries found").arg(0), 6);
    const bool ok = runPass();
    hideWaitDialog();
    return ok;
}

bool CDriveFilesTask::runPass()
{
    // A grouping view cannot rescan a single folder. A real view that is already initialized needs
    // no second reading of the whole tree, just fresh statistics.
    if (m_view->isGroupingView() && m_folderId != -1) return false;
    if (m_view->isRealView() && m_view->isInitialized() && m_folderId == -1) {
        m_view->recountStatisticsLocked();
        return true;
    }
    const bool ok = m_view->hasSourceView() ? buildFromSource() : readFromEnumerator();
    // Closing the enumeration and recounting also follow a failed or canceled fill, because the
    // items added so far stay in the view.
    m_view->finishEnumerationLocked(m_enumerator);
    m_view->recountStatisticsLocked();
    return ok;
}

bool CDriveFilesTask::buildFromSource()
{
    ViewPtr source = m_view->sourceView();
    if (source.isNull()) return false;
    m_view->initLocked(source->fileCountLocked(), source->crossLinkCountLocked(), source->sourceRootIdLocked());
    m_view->beginEnumeration(m_enumerator);
    intptr_t cursor = source->firstFileCursorLocked();
    CItemData* item = cursor != 0 ? source->nextFileLocked(cursor) : nullptr;
    if (item == nullptr) return false;
    bool ok = true;
    // The cursor is tested before each fetch, since zero means there is nothing further; the item
    // already in hand is still processed.
    for (; item != nullptr && !isCanceled(); item = cursor != 0 ? source->nextFileLocked(cursor) : nullptr) {
        ItemRefs refs;
        int added = 0;
        try {
            added = m_view->addSourceItemLocked(item, &refs.file, &refs.folder);
        } catch (...) {
            // An exception counts as an item that was not added. It makes the result false, but
            // the remaining items are still tried.
            added = 0;
        }
        if (added == 0) {
            ok = false;
            continue;
        }
        waitIfPaused();
    }
    m_portion->loadedCount = 0;
    m_portion->moreRemain = 0;
    return ok && !isCanceled();
}

bool CDriveFilesTask::readFromEnumerator()
{
    if (m_folderId == -1) {
        CEnumInfo info;
        readEnumInfo(m_enumerator, &info);
        if (!m_view->initLocked(info.expectedItems, info.expectedVersions, info.rootId)) return false;
        // The enumerator is rewound for a first portion only. With entries already loaded it keeps
        // its position, so reading goes on after the last one.
        if (m_portion->loadedCount.load() == 0) m_enumerator->Rewind();
    } else if (!m_view->rescanFolderLocked(m_enumerator, m_folderId)) {
        return false;
    }
    m_view->beginEnumeration(m_enumerator);
    uint64_t read = 0, failed = 0;
    uint32_t added = 0;
    bool stopped = false;
    while (!isCanceled()) {
        // Memory is checked before Next(), so stopping here does not consume an entry that the
        // next portion would then miss.
        if (!m_ignoreMemoryWarnings && isMemoryShort()) {
            // Without a receiver the value stays false and reading goes on. The receiver writes to
            // this local variable, so it must finish before emit returns.
            bool stop = false;
            emit onMemoryLimit(&stop);
            if (stop) {
                m_portion->moreRemain = 1;
                stopped = true;
                break;
            }
            // Once the user has chosen to go on, this task does not ask again.
            m_ignoreMemoryWarnings = true;
        }
        if (!m_enumerator->Next()) break;
        ItemRefs refs;
        int answer = 0;
        try {
            answer = m_view->importItemLocked(m_enumerator, false, &refs.file, &refs.folder);
        } catch (...) {
            answer = 0;
        }
        ++read;
        if (answer == 0) {
            ++failed;
            continue;
        }
        // Answer 0 is a failure, and only answer 2 counts towards loadedCount. Answers 2, 1, 0, 2
        // give four read, one failed and two added, and the pass returns false.
        if (answer == 2) ++added;
        waitIfPaused();
    }
    // A stop for memory adds to the running count, such as 4000 plus 2500 making 6500. Any other
    // end, a cancel included, sets it to 0, so the next reading of the whole tree rewinds.
    if (stopped)
        m_portion->loadedCount += added;
    else
        m_portion->loadedCount = 0;
    // The pass is judged by every item, not by the last one read: one that
    // could not be put into the view fails it, and the count is logged.
    if (failed != 0) logMessage(4, tr("%1 of %2 entries could not be read.").arg(failed).arg(read));
    return read != 0 && failed == 0;
}

void CDriveFilesTask::updateProgress()
{
    CItemStatistics whole;
    {
        CriticalSection& lock = m_view->lock();
        lock.lock();
        // The statistics are copied under the view's lock, and the text and position are worked
        // out after it is released, so the filling thread is not held up.
        whole = m_view->statistics(0);
        lock.unlock();
    }
    const int64_t entries = whole.files + whole.folders;
    setProgressMessage(tr("%1 entries found").arg(entries));
    int position = 0;
    if (m_expectedTotal != 0) {
        const double share = static_cast<double>(entries) / static_cast<double>(m_expectedTotal);
        const double scaled = share * progressScale();
        // At a scale of 300, 1500 of 6000 entries give 75. The expected total can be too low, so
        // the value is limited while still a double, before the conversion to int. An unknown
        // total leaves the position at 0.
        position = scaled >= progressScale() ? progressScale() : static_cast<int>(scaled);
    }
    setProgress(position);
}

CFilesTaskUI::CFilesTaskUI(QWidget* tab) : QObject(tab), m_tab(tab) {}

void CFilesTaskUI::_onMemoryLimit(bool* isBreak)
{
    if (isBreak == nullptr) return;
    QMessageBox box(QMessageBox::Warning, productNameWithVersion(2, true),
                    tr("There is not enough process memory to open drive files. If you will abort file enumeration, "
                       "then some of the files and folders will not be shown. You can use \"Open Next\" button on "
                       "the toolbar to open the next portion of files. To ignore memory warnings for the current task "
                       "select Ignore button"),
                    QMessageBox::Abort | QMessageBox::Ignore, m_tab);
    // Abort is the default button, and only Abort stores true; any other result lets the task read
    // on.
    box.setDefaultButton(QMessageBox::Abort);
    *isBreak = box.exec() == QMessageBox::Abort;
}
