// The road a first-time user takes through the wizard's real windows, on
// small disks made by real tools (sfdisk, mkfs.fat, mtools), made once for
// the suite:
//
// - the 4 MiB disk of one FAT16 partition, opened as an image: a fast
//   search of the partition, the root marked, a file shown in the hex
//   viewer, everything recovered; the files equal what mtools reads from
//   the partition;
// - the 5 MiB disk of two FAT file systems with its partition table zeroed
//   (sparse zeros after it, 64 MiB in all): a detailed scan, held half way
//   through until it is asked to stop, stopped (the part read holds both
//   file systems and is analysed), a picture it found previewed in the real
//   viewer, the FAT16 file system recovered
//   twice into one folder, the second time with Rename for all: the log,
//   the summary and the files written agree, and no viewer outlives the
//   wizard;
// - the same disk's detailed scan stopped once it has read the last byte,
//   before its analysis: the stop analyses it, and Next goes on;
// - the same two file systems at the start of an 8 GiB disk (sparse), the
//   scan stopped at 5 %: the map follows the scan, the stop finds both, and
//   Continue reads only the rest;
// - a read-only loop device attached while Select Disk shows appears in
//   its list (root only).
//
// Every page is grabbed at the wizard's default size and in a wide window.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/types.h>

#include "engine/drives/computer_wnt.h"
#include "engine/drives/drives_library.h"
#include "engine/io/irio.h"
#include "engine/objects/interface_ids.h"
#include "gui/app/log_front_end.h"
#include "gui/fsview/file_list_model.h"
#include "gui/filemanager/preview_helper.h"
#include "gui/hexview/hex_view.h"
#include "gui/hexview/hex_view_registrar.h"
#include "gui/recovery/file_exists_dialog.h"
#include "gui/recovery/written_finds.h"
#include "gui/tasks/drive_list_watch.h"
#include "gui/app/progress_bar_ex.h"
#include "gui/drives/drive_names.h"
#include "gui/drives/drive_properties.h"
#include "gui/tasks/scan_task.h"
#include "gui/wizard/tests/log_test_view.h"
#include "gui/wizard/tests/road_wizard_fixture.h"
#include "gui/wizard/stop_scan_dialog.h"
#include "gui/wizard/scan_progress_model.h"
#include "gui/wizard/scan_progress_widget.h"
#include "gui/wizard/scan_view.h"
#include "gui/app/gui_constants.h"
#include "gui/wizard/undelete_wizard.h"
#include "preview/duplex_channel.h"
#include "preview/viewer_proc_stub.h"
#include "testsupport/loop_device.h"
#include "testsupport/run_program.h"

namespace {

using recovery_testing::whileModal;

// Answers the question about a file that exists with Rename, for all files,
// while it lives. The question comes while the recovery runs: answered from
// a poll of the event loop the dialog runs. `seen` is told of each dialog
// before it is answered.
class RenameForAll {
public:
    explicit RenameForAll(std::function<void(QDialog*)> seen = {})
    {
        QObject::connect(&m_poll, &QTimer::timeout, [seen = std::move(seen)] {
            auto* shown = qobject_cast<recovery::CFileAlreadyExistsDialog*>(QApplication::activeModalWidget());
            if (shown == nullptr || !shown->isVisible()) return;
            if (seen) seen(shown);
            shown->findChild<QCheckBox*>()->setChecked(true);
            for (QPushButton* button : shown->findChildren<QPushButton*>())
                if (button->text() == QStringLiteral("Rename")) button->click();
        });
        m_poll.start(10);
    }

private:
    QTimer m_poll;
};

// The bytes of a drive as a scan reads them, with the scan held at an
// offset: the first read reaching it waits until the scan's stop request
// is in its status record (or open() is called), so the scan is still
// running when it is asked to stop, with the bytes before the offset
// scanned. Every other read passes at once.
//
// Held at kAfterTheEnd, every read passes and the scan is held once it has
// read the last byte and recorded the whole range as scanned: the first
// reference to the source the scan gives back (on a thread other than the
// one that made the source) waits for the stop request in the record the
// reads carried.
class CHeldScanIo final : public IRIO {
public:
    static constexpr int64_t kAfterTheEnd = INT64_MAX;

    // One reference for the caller; the drive's source gets one of its own.
    CHeldScanIo(IRIO* drive, int64_t holdAt) : m_drive(drive), m_holdAt(holdAt), m_maker(std::this_thread::get_id())
    {
        drive->AddRefInterface(drive);
    }

    IRInterface* QueryInterface(InterfaceId id) noexcept override
    {
        return id == IID_IRIO ? AddRefInterface(this) : m_drive->QueryInterface(id);
    }
    IRInterface* AddRefInterface(IRInterface* part) noexcept override
    {
        ++m_refs;
        return part;
    }
    void Release() noexcept override
    {
        CRIoStatus* lastRead = m_lastRead.load();
        if (lastRead != nullptr && std::this_thread::get_id() != m_maker && !m_reached.exchange(true)) hold(lastRead);
        if (--m_refs == 0) delete this;
    }
    uint32_t Read(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override
    {
        ++m_reads;
        for (int64_t low = m_lowestRead.load(); offset < low && !m_lowestRead.compare_exchange_weak(low, offset);) {
        }
        if (offset + int64_t(length) > m_holdAt && !m_reached.exchange(true)) hold(status);
        const uint32_t read = m_drive->Read(buffer, offset, length, status);
        if (m_holdAt == kAfterTheEnd && offset + int64_t(length) >= m_drive->GetSize()) m_lastRead = status;
        return read;
    }
    uint32_t Write(const void*, int64_t, uint32_t, CRIoStatus*) noexcept override { return 0; }
    uint32_t GetAccessMode() noexcept override { return kIoAccessRead; }
    int64_t GetSize() noexcept override { return m_drive->GetSize(); }
    uint32_t GetUid() noexcept override { return m_drive->GetUid(); }
    IRIO* MapRegion(void* context, int64_t offset, int64_t length, IoRegionMapping* mapping) noexcept override
    {
        return m_drive->MapRegion(context, offset, length, mapping);
    }
    int64_t CollectRegions(uint32_t kind, int64_t offset, int64_t length, CRIoStatus* status) noexcept override
    {
        return m_drive->CollectRegions(kind, offset, length, status);
    }

    // Waits up to the time for the scan to reach the offset.
    bool waitHeld(std::chrono::milliseconds time)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_heldChanged.wait_for(lock, time, [this] { return m_held; });
    }
    // The reads the scans made through the source, and the lowest offset
    // one of them started at (INT64_MAX before any).
    int reads() const { return m_reads.load(); }
    int64_t lowestRead() const { return m_lowestRead.load(); }
    // Lets the held read go without a stop request (a test that failed
    // before it stopped the scan).
    void open() { m_open = true; }

private:
    ~CHeldScanIo() { m_drive->Release(); }

    // Waits until the stop request is in the record (or open() is called).
    void hold(CRIoStatus* status)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_held = true;
        }
        m_heldChanged.notify_all();
        // The stop request is a flag of the record, set from the thread
        // that stops the scan: looked at every millisecond.
        while (!CRIoStatus::IsCancelRequested(status) && !m_open.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    IRIO* m_drive;
    const int64_t m_holdAt;
    const std::thread::id m_maker;
    std::atomic<CRIoStatus*> m_lastRead{nullptr};
    std::atomic<int> m_refs{1};
    std::atomic<int> m_reads{0};
    std::atomic<int64_t> m_lowestRead{INT64_MAX};
    std::atomic<bool> m_reached{false};
    std::atomic<bool> m_open{false};
    std::mutex m_lock;
    std::condition_variable m_heldChanged;
    bool m_held = false;
};

// Set by the channel's chunk hook (on a session's worker): the viewer and
// this process have talked.
std::atomic<bool> g_channelMoved{false};
std::mutex g_channelLock;
std::condition_variable g_channelChanged;
void noteChannelMoved(void*)
{
    {
        std::lock_guard<std::mutex> lock(g_channelLock);
        g_channelMoved = true;
    }
    g_channelChanged.notify_all();
}

// The wizard's default size and a wide window.
const QSize kDefaultSize(900, 650);
const QSize kWideSize(1600, 900);

class RoadFirstUse : public road::WizardRoad {
protected:
    // The two disks, made once for the suite; the tests only read them.
    static void SetUpTestSuite()
    {
        disks = testsupport::MakeScratchFolder("first-use-disks");
        small = disks + "/small.img";
        wiped = disks + "/wiped.img";
        large = disks + "/large.img";
        made = engine_disk::MakeSmallDisk(small, false) && engine_disk::MakeTwoFatDisk(wiped, true) &&
               QFile::resize(QString::fromStdString(wiped), kWipedSize) && engine_disk::MakeTwoFatDisk(large, true) &&
               QFile::resize(QString::fromStdString(large), kLargeSize);
    }
    static void TearDownTestSuite() { testsupport::RemoveScratchTree(disks); }

    void TearDown() override
    {
        if (held != nullptr) {
            held->open();
            CScanTask::setSourceForTest(nullptr);
            if (wizard != nullptr) waitForTask();
            held->Release();
            held = nullptr;
        }
        HEXView::_private::CHexViewRegistar::instance().closeAll();
        CViewerProcStub::SetViewerFolderForTest(std::string());
        road::WizardRoad::TearDown();
        SetComputerObjectMaker(ComputerMakerKind::LocalNT, nullptr);
    }

    // The page (or another window) at both sizes; the wizard goes back to
    // its default size.
    void shootBoth(const QString& name, QWidget* widget = nullptr)
    {
        QWidget* window = widget != nullptr ? widget : wizard;
        const QSize before = window->size();
        shoot(name, widget);
        window->resize(kWideSize);
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        shoot(name + "-wide", widget);
        window->resize(before);
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    // Select Disk's row of the FAT partition of the opened image.
    int fatPartition()
    {
        auto* drives = current<CDrivesPage>();
        if (drives == nullptr) return -1;
        for (uint32_t i = 0; i < array->GetCount(); ++i) {
            const uint32_t type = driveDword(CDriveHandle(int(i)), DI_FS_TYPE, 0);
            if (type >= 0x20 && type <= 0x23 && drives->treeModel()->indexFor(int(i)).isValid()) return int(i);
        }
        return -1;
    }
    // What mtools reads from the FAT file system at the byte offset of the
    // image: path -> SHA-256.
    road::HashedSet mtoolsFiles(const std::string& image, int64_t offset, const QString& into)
    {
        QDir(into).removeRecursively();
        QDir().mkpath(into);
        scan_tests::RunTool("MTOOLS_SKIP_CHECK=1 mcopy -s -n -i " + road::quoted(QString::fromStdString(image)) + "@@" +
                            std::to_string(offset) + " '::*' " + road::quoted(into) + " 2>/dev/null");
        return road::hashedFilesUnder(into);
    }
    // The Mark Files list showing the folder of the tree, and the row of
    // the file in it.
    int showFileRow(const QString& folderName, const QString& fileName)
    {
        CFileManagerTab* tab = current<CFilesPage>()->fileManagerTab();
        CFileTreeModel* tree = tab->treeModel();
        std::vector<QModelIndex> pending{tree->index(0, 0)};
        while (!pending.empty()) {
            const QModelIndex at = pending.back();
            pending.pop_back();
            if (at.data().toString() == folderName) {
                tab->treeView()->setCurrentIndex(at);
                QApplication::processEvents();
                break;
            }
            for (int row = 0; row < tree->rowCount(at); ++row) pending.push_back(tree->index(row, 0, at));
        }
        for (int row = 0; row < tab->listModel()->rowCount(); ++row) {
            if (tab->listModel()->index(row, 0).data().toString() != fileName) continue;
            const QModelIndex index = tab->listModel()->index(row, 0);
            tab->listView()->selectionModel()->setCurrentIndex(
                index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            tab->listView()->setFocus();
            return row;
        }
        return -1;
    }

    // Mark Files: the first picture under "Extra Found Files" (a folder per
    // type below it) made current and previewed; true once the viewer runs.
    bool previewFoundPicture()
    {
        CFileManagerTab* tab = current<CFilesPage>()->fileManagerTab();
        CFileTreeModel* tree = tab->treeModel();
        std::vector<QModelIndex> pending{tree->index(0, 0)};
        for (int row = 1; row < tree->rowCount(); ++row) pending.push_back(tree->index(row, 0));
        while (!pending.empty()) {
            const QModelIndex at = pending.back();
            pending.pop_back();
            tab->treeView()->setCurrentIndex(at);
            QApplication::processEvents();
            for (int row = 0; row < tab->listModel()->rowCount(); ++row) {
                const QString name = tab->listModel()->index(row, 0).data().toString();
                if (!name.endsWith(QStringLiteral(".jpg"), Qt::CaseInsensitive) &&
                    !name.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
                    continue;
                tab->listView()->selectionModel()->setCurrentIndex(
                    tab->listModel()->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                tab->listView()->setFocus();
                std::cout << "previewing " << name.toStdString() << std::endl;
                if (!actPreview()->isEnabled()) return false;
                // The viewer runs once it and this process have moved a
                // chunk through the session's channel (the session waits
                // for the viewer before anything moves).
                g_channelMoved = false;
                CASectionPipe::SetAfterChunkHookForTest(&noteChannelMoved, nullptr);
                actPreview()->trigger();
                for (int i = 0; i < 3000 && !g_channelMoved.load() && CPreviewHelper::instance()->isBusy(); ++i) {
                    QCoreApplication::processEvents();
                    std::unique_lock<std::mutex> lock(g_channelLock);
                    g_channelChanged.wait_for(lock, std::chrono::milliseconds(10),
                                              [] { return g_channelMoved.load(); });
                }
                CASectionPipe::SetAfterChunkHookForTest(nullptr, nullptr);
                return g_channelMoved.load() && CPreviewHelper::instance()->isBusy() &&
                       !testsupport::ChildProcesses().empty();
            }
            for (int row = 0; row < tree->rowCount(at); ++row) pending.push_back(tree->index(row, 0, at));
        }
        return false;
    }

    // Waits until the scan is held at its point (with the progress shown,
    // if asked), however slowly a loaded machine runs it: the wait ends
    // early only when the scan task ended without reaching it (it failed),
    // never on a clock. True when it was reached.
    bool waitUntilHeld(CScanPage* scan, bool withProgress)
    {
        bool reached = false;
        bool seenBusy = false;
        while (!(reached && (!withProgress || scan->progressBar()->isVisibleTo(scan)))) {
            QCoreApplication::processEvents();
            reached = held->waitHeld(std::chrono::milliseconds(10));
            const bool busy = CDriveTaskLauncher::instance().isBusy();
            seenBusy = seenBusy || busy;
            if (!reached && seenBusy && !busy) return false;
        }
        return true;
    }

    // The wiped disk opened, a detailed scan chosen and started through a
    // source held at the offset (CHeldScanIo); the scan page once the scan
    // is held there with its progress shown. Screenshots with shots.
    CScanPage* startHeldScan(int64_t holdAt, bool shots, const std::string& image = wiped)
    {
        makeWizard();
        openImage(QString::fromStdString(image));
        if (shots) shootBoth("CDrivesPage");
        wizard->next();
        auto* action = current<CActionPage>();
        EXPECT_NE(action, nullptr);
        if (action == nullptr) return nullptr;
        action->detailedChoice()->click();
        if (shots) shootBoth("CActionPage");
        {
            if_ptr<IRIO> disk(driveIoObject(CDriveHandle(preferredEqualDrive(wizard->currentDrive())), false, false));
            EXPECT_TRUE(disk);
            if (!disk) return nullptr;
            held = new CHeldScanIo(disk.get(), holdAt);
            CScanTask::setSourceForTest(held);
        }
        wizard->next();
        auto* scan = current<CScanPage>();
        EXPECT_NE(scan, nullptr);
        if (scan == nullptr) return nullptr;
        const bool reached = waitUntilHeld(scan, true);
        EXPECT_TRUE(reached) << "the scan reached the point it is held at";
        EXPECT_TRUE(scan->progressBar()->isVisibleTo(scan));
        EXPECT_TRUE(CDriveTaskLauncher::instance().isBusy());
        if (!reached) return nullptr;
        if (shots) shootBoth("CScanPage-running");
        return scan;
    }
    // Next while the scan runs, answered with the choice to stop and stay
    // on the map; what validatePage gave. Later scans read the drive again.
    bool stopToTheMap(CScanPage* scan, bool shots)
    {
        const bool moved = whileModal(
            "CStopScanDlg",
            [this, shots](QWidget* shown) {
                auto* dialog = static_cast<CStopScanDlg*>(shown);
                if (shots) shoot("CStopScanDlg", dialog);
                dialog->option(3)->setChecked(true);
                dialog->okButton()->click();
            },
            [&] { return scan->validatePage(); });
        CScanTask::setSourceForTest(nullptr);
        return moved;
    }

    // The scan map's colour at the byte offset of the drive the page shows
    // (invalid before the map has an image).
    static QColor mapColourAt(CScanPage* scan, int64_t offset)
    {
        scanview2::CScanProgressWidget* map = scan->scanView()->map();
        if (map->model() == nullptr) return QColor();
        const QImage image = map->model()->imageCopy();
        QRect cell;
        if (image.isNull() || !map->geometry().cellRect(map->geometry().cellOfOffset(offset), &cell)) return QColor();
        return image.pixelColor(cell.center());
    }
    // A colour as the map's image holds it (16 bits a pixel).
    static QColor asMapped(const QColor& colour)
    {
        QImage one(1, 1, QImage::Format_RGB16);
        one.fill(colour);
        return one.pixelColor(0, 0);
    }
    // The file systems of that type range on Select Found Disk.
    int foundCount(uint32_t fsLow, uint32_t fsHigh) { return int(foundDrives(fsLow, fsHigh).size()); }

    static constexpr qint64 kWipedSize = 64LL * 1024 * 1024;
    // A large disk (sparse): its two file systems lie in its first 5 MiB.
    static constexpr qint64 kLargeSize = 8LL * 1024 * 1024 * 1024;
    static inline std::string disks, small, wiped, large;
    // The source the detailed scan reads while it is held.
    CHeldScanIo* held = nullptr;
    static inline bool made = false;
};

TEST_F(RoadFirstUse, FastSearchHexViewAndRecovery)
{
    QM_REQUIRE_DISK_TOOLS();
    ASSERT_TRUE(made);
    const QByteArray smallSha = road::sha256Of(QString::fromStdString(small));
    shotPrefix = "first-use-";

    makeWizard();
    shootBoth("CDrivesPage-empty");
    openImage(QString::fromStdString(small));
    const int partition = fatPartition();
    ASSERT_GE(partition, 0) << "the FAT partition is listed";
    auto* drives = current<CDrivesPage>();
    drives->treeView()->setCurrentIndex(drives->treeModel()->indexFor(partition));
    ASSERT_TRUE(drives->isComplete());
    shootBoth("CDrivesPage");
    wizard->next();

    // Select Action: fast search.
    auto* action = current<CActionPage>();
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->fastChoice()->isEnabled());
    action->fastChoice()->click();
    shootBoth("CActionPage");
    wizard->next();

    // Mark Files: the root marked; a text file shown in the hex viewer.
    markRoot();
    ASSERT_GE(showFileRow(QStringLiteral("Notes"), QStringLiteral("note-1.txt")), 0);
    shootBoth("CFilesPage");
    ASSERT_TRUE(actHexView()->isEnabled());
    actHexView()->trigger();
    QApplication::processEvents();
    const auto hexViewers = HEXView::_private::CHexViewRegistar::instance().viewers();
    ASSERT_EQ(hexViewers.size(), 1);
    HEXView::CHexView* hex = hexViewers.first();
    EXPECT_TRUE(hex->windowTitle().contains(QStringLiteral("/Notes/note-1.txt"))) << hex->windowTitle().toStdString();
    hex->resize(kDefaultSize);
    hex->show();
    shootBoth("CHexView", hex);
    HEXView::_private::CHexViewRegistar::instance().closeAll();
    QApplication::processEvents();

    // Recover Options, then the summary.
    wizard->next();
    const QString out = folder + "/out-fast";
    recoverInto(out);
    shootBoth("CRecoverProgressPage");
    const road::HashedSet written = belowRoot(out);
    expectSummary(written.size());
    const road::HashedSet reference =
        mtoolsFiles(small, engine_disk::kSmallFatStart * engine_disk::kSector, folder + "/mtools");
    EXPECT_EQ(road::differences(written, reference), "") << "the wizard (+) against mtools (-)";
    EXPECT_FALSE(reference.empty());

    EXPECT_EQ(road::sha256Of(QString::fromStdString(small)), smallSha) << "the source is never written";
}

TEST_F(RoadFirstUse, DetailedScanStoppedAndRecoveredTwiceIntoOneFolder)
{
    QM_REQUIRE_DISK_TOOLS();
    ASSERT_TRUE(made);
    const QByteArray wipedSha = road::sha256Of(QString::fromStdString(wiped));
    shotPrefix = "first-use-scan-";
    CViewerProcStub::SetViewerFolderForTest(QFileInfo(QString::fromUtf8(QM_QUILLVIEW)).absolutePath().toStdString());
    // Detailed Scan: held half way while it runs, then stopped with the
    // choice to stay on the map.
    CScanPage* scan = startHeldScan(kWipedSize / 2, true);
    ASSERT_NE(scan, nullptr);
    const bool moved = stopToTheMap(scan, true);
    EXPECT_FALSE(moved);
    EXPECT_FALSE(CDriveTaskLauncher::instance().isBusy());
    EXPECT_EQ(scan->buttonText(QWizard::NextButton), QStringLiteral("&Next >"));
    // The part read (both file systems lie in it) was analysed.
    EXPECT_TRUE(scan->description()->text().startsWith(QStringLiteral("Scan has been stopped for ")))
        << scan->description()->text().toStdString();
    shootBoth("CScanPage-stopped");
    {
        qm_testing::ModalBoxAnswerer answerer;
        wizard->next();
    }

    // Select Found Disk: both FAT file systems; the FAT16 one is recovered.
    ASSERT_NE(current<CRecognizedPage>(), nullptr);
    const int fat16 = foundDrive(0x21, 0x21);
    const int any = foundDrive(0x20, 0x23);
    ASSERT_GE(any, 0);
    pickFound(fat16 >= 0 ? fat16 : any);
    shootBoth("CRecognizedPage");
    wizard->next();
    markRoot();
    shootBoth("CFilesPage");
    // A picture the scan found beside the file systems, previewed in the
    // real viewer.
    ASSERT_TRUE(previewFoundPicture());
    wizard->next();
    const QString out = folder + "/out-scan";
    recoverInto(out);
    const road::HashedSet first = road::hashedFilesUnder(out);
    ASSERT_FALSE(first.empty());
    expectSummary(first.size());

    // Again into the same folder: every name is there. Rename, for all.
    ASSERT_FALSE(current<CRecoverProgressPage>()->validatePage());
    ASSERT_NE(current<CFilesPage>(), nullptr);
    waitForTask();
    if (!current<CFilesPage>()->isComplete()) {
        CFileTreeModel* tree = current<CFilesPage>()->fileManagerTab()->treeModel();
        ASSERT_TRUE(tree->setData(tree->index(0, 0), Qt::Checked, Qt::CheckStateRole));
        QApplication::processEvents();
    }
    ASSERT_TRUE(current<CFilesPage>()->isComplete());
    wizard->next();
    ASSERT_NE(current<CRecoverPage>(), nullptr);
    current<CRecoverPage>()->outputEditor()->lineEdit()->setText(out);
    current<CRecoverPage>()->outputEditor()->_onTextEdited(out);
    TestLogView log;
    attachLogView(&log);
    int asked = 0;
    {
        // The question comes while the recovery runs: answered from a poll
        // of the event loop the dialog runs.
        qm_testing::ModalDialogPassage passage("recovery::CFileAlreadyExistsDialog");
        const RenameForAll answer([this, &asked](QDialog* shown) {
            ++asked;
            shoot("CFileAlreadyExistsDialog", shown);
        });
        wizard->next();
        waitForTask();
    }
    EXPECT_EQ(asked, 1) << "asked once, the answer applied to all";
    ASSERT_NE(current<CRecoverProgressPage>(), nullptr);
    shootBoth("CRecoverProgressPage-again");
    const QString summary = current<CRecoverProgressPage>()->summaryBox()->toPlainText();
    ASSERT_TRUE(drainLogQueue(logViewProxy()));
    detachLogView(&log);

    // The files: the first run's kept as they were, each beside a renamed
    // copy of the same bytes.
    const road::HashedSet again = road::hashedFilesUnder(out);
    std::map<QByteArray, int> copies;
    for (const auto& [path, sha] : first) {
        const auto kept = again.find(path);
        EXPECT_TRUE(kept != again.end() && kept->second == sha) << path.toStdString();
    }
    QStringList renamed;
    for (const auto& [path, sha] : again)
        if (first.count(path) == 0) {
            renamed << path;
            EXPECT_FALSE(road::findBySha(first, sha).isEmpty()) << "a copy of a recovered file: " << path.toStdString();
        }
    EXPECT_EQ(size_t(renamed.size()), first.size()) << renamed.join(' ').toStdString();
    // The summary counts them; the log ends each with its new name and
    // tells no failure: none occurred.
    EXPECT_EQ(summary, QStringLiteral("%1 files of %1 files were recovered.\nFailed 0 files.").arg(first.size()));
    QStringList lines;
    for (const LogRecord& record : log.records()) lines << record.text;
    EXPECT_TRUE(lines.filter(QStringLiteral(" failed.")).isEmpty()) << lines.join('\n').toStdString();
    for (const QString& path : renamed)
        EXPECT_EQ(lines.filter(QFileInfo(path).fileName() + QStringLiteral(" OK.")).size(), 1)
            << path.toStdString() << "\n"
            << lines.join('\n').toStdString();
    EXPECT_EQ(
        lines.filter(QStringLiteral("Successfully restored: %1 files. Failed: 0 files.").arg(first.size())).size(), 1)
        << lines.join('\n').toStdString();
    // Exit: the preview goes with the wizard.
    delete wizard;
    wizard = nullptr;
    EXPECT_FALSE(CPreviewHelper::instance()->isBusy());
    std::vector<pid_t> left;
    for (int i = 0; i < 500 && !(left = testsupport::ChildProcesses()).empty(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(left.empty()) << "a viewer outlives the wizard";
    for (pid_t child : left) kill(child, SIGKILL);
    EXPECT_EQ(road::sha256Of(QString::fromStdString(wiped)), wipedSha) << "the source is never written";
}

// Every file system the scan found lists under its "Extra Found Files" the
// pictures that lie between its start and the disk's end: the FAT12 and the
// FAT16 file systems, both before the pictures, recovered one after the
// other into one folder write each picture once, and the second run says
// why it passes them over. Once the pictures are removed from the folder, a
// third run writes them again.
TEST_F(RoadFirstUse, FoundDisksRecoveredIntoOneFolderWriteEachFindOnce)
{
    QM_REQUIRE_DISK_TOOLS();
    ASSERT_TRUE(made);
    recovery::CWrittenFinds::instance().clear();
    CScanPage* scan = startHeldScan(kWipedSize / 2, false);
    ASSERT_NE(scan, nullptr);
    EXPECT_FALSE(stopToTheMap(scan, false));
    {
        qm_testing::ModalBoxAnswerer answerer;
        wizard->next();
    }
    ASSERT_NE(current<CRecognizedPage>(), nullptr);
    const int fat12 = foundDrive(0x20, 0x20), fat16 = foundDrive(0x21, 0x21);
    ASSERT_GE(fat12, 0);
    ASSERT_GE(fat16, 0);
    const auto isPicture = [](const QString& path) {
        return path.endsWith(".jpg", Qt::CaseInsensitive) || path.endsWith(".png", Qt::CaseInsensitive);
    };
    struct Run {
        int volume;
        bool removePictures;  // from the folder, before the run
        bool passesOver;      // the pictures, as written by another volume
    };
    const Run runs[] = {{fat12, false, false}, {fat16, false, true}, {fat16, true, false}};
    const QString out = folder + "/out-found";
    QDir().mkpath(out);
    TestLogView log;
    attachLogView(&log);
    std::vector<QString> summaries;
    std::vector<size_t> wrote;
    for (size_t run = 0; run < std::size(runs); ++run) {
        if (run > 0) {
            // From the status page back to Mark Files, then Select Found Disk.
            ASSERT_FALSE(current<CRecoverProgressPage>()->validatePage());
            ASSERT_NE(current<CFilesPage>(), nullptr);
            waitForTask();
            wizard->back();
            ASSERT_NE(current<CRecognizedPage>(), nullptr);
        }
        if (runs[run].removePictures) {
            for (const auto& [path, sha] : road::hashedFilesUnder(out)) {
                if (isPicture(path)) {
                    ASSERT_TRUE(QFile::remove(out + "/" + path)) << path.toStdString();
                }
            }
        }
        const size_t before = road::hashedFilesUnder(out).size();
        const size_t linesBefore = log.records().size();
        pickFound(runs[run].volume);
        wizard->next();
        markRoot();
        wizard->next();
        ASSERT_NE(current<CRecoverPage>(), nullptr);
        current<CRecoverPage>()->outputEditor()->lineEdit()->setText(out);
        current<CRecoverPage>()->outputEditor()->_onTextEdited(out);
        // A name the file systems share is written under a new name.
        qm_testing::ModalDialogPassage passage("recovery::CFileAlreadyExistsDialog");
        const RenameForAll answer;
        wizard->next();
        waitForTask();
        ASSERT_NE(current<CRecoverProgressPage>(), nullptr);
        summaries.push_back(current<CRecoverProgressPage>()->summaryBox()->toPlainText());
        wrote.push_back(road::hashedFilesUnder(out).size() - before);
        // A run that passes finds over says so, and only then.
        ASSERT_TRUE(drainLogQueue(logViewProxy()));
        const std::vector<LogRecord> records = log.records();
        int passedOver = 0;
        for (size_t i = linesBefore; i < records.size(); ++i)
            passedOver += records[i].text.contains(QStringLiteral("from another found disk already")) ? 1 : 0;
        EXPECT_EQ(passedOver, runs[run].passesOver ? 1 : 0) << "run " << run;
    }
    detachLogView(&log);
    shootBoth("CRecoverProgressPage-found-disks");

    // The pictures on the disk: each written once, whichever volume wrote it.
    const road::HashedSet written = road::hashedFilesUnder(out);
    std::map<QByteArray, QStringList> pictures;
    for (const auto& [path, sha] : written)
        if (isPicture(path)) pictures[sha] << path;
    EXPECT_GE(pictures.size(), 2u) << "the JPEG and the PNG were found and written";
    for (const auto& [sha, paths] : pictures) EXPECT_EQ(paths.size(), 1) << paths.join(' ').toStdString();
    // Each run counts what it wrote.
    for (size_t run = 0; run < summaries.size(); ++run)
        EXPECT_EQ(summaries[run],
                  QStringLiteral("%1 files of %1 files were recovered.\nFailed 0 files.").arg(wrote[run]));
    recovery::CWrittenFinds::instance().clear();
}

// A scan stopped after it read the last byte, before its analysis: the
// stop still analyses what was read (the whole disk), so the page says it
// stopped and Next goes on to the file systems found, with no question.
TEST_F(RoadFirstUse, DetailedScanStoppedWithNothingLeftIsAnalysed)
{
    QM_REQUIRE_DISK_TOOLS();
    ASSERT_TRUE(made);
    shotPrefix = "first-use-scan-end-";
    CScanPage* scan = startHeldScan(CHeldScanIo::kAfterTheEnd, false);
    ASSERT_NE(scan, nullptr);
    EXPECT_FALSE(stopToTheMap(scan, false));
    EXPECT_FALSE(CDriveTaskLauncher::instance().isBusy());
    EXPECT_TRUE(scan->description()->text().startsWith(QStringLiteral("Scan has been stopped for ")))
        << scan->description()->text().toStdString();
    const int drive = preferredEqualDrive(wizard->currentDrive());
    EXPECT_LE(CScanPage::remainingBytes(drive, driveTotalSize(CDriveHandle(drive))), 0) << "the whole disk was read";
    EXPECT_EQ(scan->buttonText(QWizard::NextButton), QStringLiteral("&Next >"));
    shootBoth("CScanPage-done");
    {
        qm_testing::ModalBoxAnswerer answerer;
        wizard->next();
    }
    ASSERT_NE(current<CRecognizedPage>(), nullptr);
    EXPECT_GE(foundDrive(0x20, 0x23), 0);
    EXPECT_TRUE(current<CRecognizedPage>()->description()->text().startsWith(
        QStringLiteral("The following partitions have been found during the detailed scan.")))
        << "the whole disk was read";
}

// A large disk stopped at 5 % of its scan, both its file systems inside the
// part read: the map showed the scan moving, the stop analysed the part
// read (both file systems found), and Continue reads only the rest, with
// the bar and the log going on from the stop.
TEST_F(RoadFirstUse, ALargeDiskStoppedEarlyShowsWhatItReadAndContinuesWithTheRest)
{
    QM_REQUIRE_DISK_TOOLS();
    ASSERT_TRUE(made);
    shotPrefix = "first-use-large-";
    const int64_t stopAt = kLargeSize / 20;
    CScanPage* scan = startHeldScan(stopAt, false, large);
    ASSERT_NE(scan, nullptr);

    // Midway: the part read turns from unscanned to its kind at the map
    // thread's pace; the rest stays unscanned.
    const QColor unscanned = asMapped(gui_constants::scanVacantColour());
    // The scan is held, so the map has its final state to draw: no clock
    // bounds the wait on a loaded machine.
    while (mapColourAt(scan, stopAt * 9 / 10) == unscanned) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
    EXPECT_TRUE(mapColourAt(scan, stopAt * 9 / 10).isValid());
    for (const int64_t read : {int64_t(0), int64_t(stopAt / 2), int64_t(stopAt * 9 / 10)})
        EXPECT_NE(mapColourAt(scan, read), unscanned) << "read, at " << read;
    for (const int64_t ahead : {int64_t(stopAt * 3 / 2), int64_t(kLargeSize / 2), int64_t(kLargeSize - 1)})
        EXPECT_EQ(mapColourAt(scan, ahead), unscanned) << "not read yet, at " << ahead;
    shootBoth("CScanPage-midway");

    // Stopped, staying on the map: the part read was analysed.
    EXPECT_FALSE(stopToTheMap(scan, false));
    EXPECT_TRUE(scan->description()->text().startsWith(QStringLiteral("Scan has been stopped for ")))
        << scan->description()->text().toStdString();
    const int drive = preferredEqualDrive(wizard->currentDrive());
    const int64_t remaining = CScanPage::remainingBytes(drive, kLargeSize);
    EXPECT_GT(remaining, kLargeSize - stopAt - 64LL * 1024 * 1024) << "the scan read up to about the stop";
    EXPECT_LE(remaining, kLargeSize - stopAt + 64LL * 1024 * 1024);
    EXPECT_NE(mapColourAt(scan, stopAt / 2), unscanned) << "the stopped scan's map keeps the part read";
    shootBoth("CScanPage-stopped");
    // Next goes on without a question: both file systems were found.
    {
        qm_testing::ModalBoxAnswerer answerer;
        wizard->next();
    }
    ASSERT_NE(current<CRecognizedPage>(), nullptr);
    EXPECT_EQ(foundCount(0x20, 0x23), 2) << "both FAT file systems in the part read";
    // Found in the part read, not "during the detailed scan" as if it ran to the end.
    EXPECT_TRUE(current<CRecognizedPage>()->description()->text().startsWith(
        QStringLiteral("Detailed scan is not completed and some files may not be found. The following partitions "
                       "have been found in the part of the disk scanned.")))
        << current<CRecognizedPage>()->description()->text().toStdString();
    shootBoth("CRecognizedPage");

    // Back to Select Action and forward: Continue goes on from the stop.
    wizard->back();
    wizard->back();
    ASSERT_NE(current<CActionPage>(), nullptr);
    const int64_t resumeAt = kLargeSize - remaining;
    {
        if_ptr<IRIO> disk(driveIoObject(CDriveHandle(drive), false, false));
        ASSERT_TRUE(disk);
        held->open();
        held->Release();
        held = new CHeldScanIo(disk.get(), resumeAt);
        CScanTask::setSourceForTest(held);
    }
    TestLogView log;
    attachLogView(&log);
    {
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QStringLiteral("Detailed scan is not completed"), QMessageBox::Ok);
        wizard->next();
        EXPECT_EQ(answerer.answered(), 1);
    }
    scan = current<CScanPage>();
    ASSERT_NE(scan, nullptr);
    ASSERT_TRUE(waitUntilHeld(scan, false)) << "the continued scan reached the point it is held at";
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(held->lowestRead(), resumeAt) << "Continue reads only the rest";
    EXPECT_GE(scan->progressBar()->bar()->value(), int(int64_t(65535) * resumeAt / kLargeSize) - 1)
        << "the bar carries on";
    EXPECT_NE(mapColourAt(scan, stopAt / 2), unscanned) << "the map starts with the part read";
    EXPECT_FALSE(stopToTheMap(scan, false));
    ASSERT_TRUE(drainLogQueue(logViewProxy()));
    detachLogView(&log);
    QStringList lines;
    for (const LogRecord& record : log.records()) lines << record.text;
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^Scanning drive .* continued$"))).size(), 1)
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.filter(QRegularExpression(QStringLiteral("^Scanning drive .* started$"))).isEmpty())
        << lines.join('\n').toStdString();
}

// A target the system refuses (a read-only file system, root only): no
// file is written, and every one of them counts as failed on the status
// page and in the log, which gives the system's reason.
TEST_F(RoadFirstUse, ARefusedTargetCountsEveryFileAsFailed)
{
    QM_REQUIRE_DISK_TOOLS();
    QM_REQUIRE_LOOP_DEVICES();
    ASSERT_TRUE(made);
    shotPrefix = "first-use-refused-";
    const QString target = folder + "/read-only";
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_TRUE(testsupport::RunCommand("mount -t tmpfs -o ro,size=1m tmpfs " + road::quoted(target)));
    struct Unmount {
        QString at;
        ~Unmount() { testsupport::RunCommand("umount " + road::quoted(at)); }
    } unmount{target};

    makeWizard();
    openImage(QString::fromStdString(small));
    const int partition = fatPartition();
    ASSERT_GE(partition, 0);
    auto* drives = current<CDrivesPage>();
    drives->treeView()->setCurrentIndex(drives->treeModel()->indexFor(partition));
    wizard->next();
    ASSERT_NE(current<CActionPage>(), nullptr);
    current<CActionPage>()->fastChoice()->click();
    wizard->next();
    markRoot();
    wizard->next();
    CRecoverPage* options = current<CRecoverPage>();
    ASSERT_NE(options, nullptr);
    options->outputEditor()->lineEdit()->setText(target);
    options->outputEditor()->_onTextEdited(target);
    TestLogView log;
    attachLogView(&log);
    {
        qm_testing::ModalBoxAnswerer answerer;
        wizard->next();
        ASSERT_NE(current<CRecoverProgressPage>(), nullptr);
        waitForTask();
    }
    shootBoth("CRecoverProgressPage");
    ASSERT_TRUE(drainLogQueue(logViewProxy()));
    detachLogView(&log);
    EXPECT_TRUE(road::hashedFilesUnder(target).empty());
    const QString summary = current<CRecoverProgressPage>()->summaryBox()->toPlainText();
    const QRegularExpression counts(QStringLiteral("^0 files of (\\d+) files were recovered.\nFailed (\\d+) files.$"));
    const QRegularExpressionMatch matched = counts.match(summary);
    ASSERT_TRUE(matched.hasMatch()) << summary.toStdString();
    EXPECT_GT(matched.captured(1).toInt(), 0);
    EXPECT_EQ(matched.captured(2), matched.captured(1)) << "every file not written counts as failed";
    QStringList lines;
    for (const LogRecord& record : log.records()) lines << record.text;
    EXPECT_EQ(lines.filter(QStringLiteral("Successfully restored: 0 files. Failed: %1 files.").arg(matched.captured(1)))
                  .size(),
              1)
        << lines.join('\n').toStdString();
    EXPECT_FALSE(lines.filter(QStringLiteral("The media is write protected.")).isEmpty())
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.filter(QStringLiteral("error #1001")).isEmpty()) << lines.join('\n').toStdString();
}

// The machine's own disks in the list: a read-only loop device attached
// while Select Disk shows is listed once the kernel's change is seen.
TEST_F(RoadFirstUse, ALoopDeviceAttachedMidRunIsListed)
{
    QM_REQUIRE_LOOP_DEVICES();
    ASSERT_TRUE(made);
    SetComputerObjectMaker(ComputerMakerKind::LocalNT, &MakeComputerWNT);
    CDriveListManager::instance().resetForTest();
    shotPrefix = "first-use-loop-";
    makeWizard();
    CDrivesPage* page = current<CDrivesPage>();
    ASSERT_NE(page, nullptr);
    // The disks listed by device name; other test processes attach and
    // detach loop devices meanwhile, and the kernel hands a freed number
    // out again at once.
    const auto listedDevices = [&] {
        CDriveListManager& manager = CDriveListManager::instance();
        manager.lock();
        const QList<int> all = manager.allDrives();
        manager.unlock();
        QStringList devices;
        for (int index : all) {
            QString device;
            if (driveKind(CDriveHandle(index)) == kDriveKindPhysical &&
                driveOsObjectName(CDriveHandle(index), device) && page->treeModel()->indexFor(index).isValid())
                devices << device;
        }
        return devices;
    };
    page->blockDeviceWatch()->check();
    const QStringList before = listedDevices();
    testsupport::LoopDevice loop;
    ASSERT_TRUE(loop.Attach(disks + "/loop.img", 4 << 20, "-r"));
    const QString path = QString::fromStdString(loop.Path());
    const auto listed = [&] { return listedDevices().contains(path); };
    // A listed device of that name before the attach was another image's.
    if (!before.contains(path)) {
        EXPECT_FALSE(listed()) << "attached after the list was made";
    }
    page->blockDeviceWatch()->check();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_TRUE(listed()) << "the watch lists " << loop.Path();
    shootBoth("CDrivesPage");
    // Gone again: the list follows.
    loop.Detach();
    page->blockDeviceWatch()->check();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    if (listed()) {
        EXPECT_NE(QString::fromStdString(testsupport::LoopBackingFile(path.toStdString())),
                  QFileInfo(QString::fromStdString(loop.File())).canonicalFilePath())
            << "a detached device leaves the list: only another image's device of that number is listed";
    }
}

}  // namespace
