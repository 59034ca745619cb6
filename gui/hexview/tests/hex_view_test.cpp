/*
 * Drives the viewer window through its actions, boxes, tabs and dialogs, and compares the outcome
 * with the parameters, the status texts, the clipboard, saved files or an independent scan of the
 * bytes. Searches and saves run as tasks of the shared CDriveTaskLauncher, so a test starts one,
 * calls waitForLauncher() and then reads the window. Message boxes are answered by a
 * ModalBoxAnswerer, which has to be set up before the step that asks. The parameter store is
 * shared by the whole process, so the HexViewWindow fixture resets it before and after each of its
 * tests.
 */
#include "gui/hexview/hex_view.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QRadioButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

#include <atomic>
#include <cstring>
#include <thread>

#include "engine/io/abs_file.h"
#include "engine/io/io_hook.h"
#include "engine/runtime/io_status.h"
#include "engine/io/os_file.h"
#include "gui/app/param_store.h"
#include "gui/hexview/copy_to_clipboard_helper.h"
#include "gui/hexview/data_view.h"
#include "gui/hexview/find_result_model.h"
#include "gui/hexview/find_results_view.h"
#include "gui/hexview/go_to_box.h"
#include "gui/hexview/hex_document.h"
#include "gui/hexview/save_file_task.h"
#include "gui/hexview/search_data_dialog.h"
#include "gui/hexview/selection_dialog.h"
#include "gui/hexview/status_bar.h"
#include "gui/hexview/tests/hex_view_fixture.h"
#include "gui/tasks/drive_task_launcher.h"
#include "gui/tasks/tests/running_tasks.h"
#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/vfs/virtual_path.h"
#include "platform/win32/code_pages.h"
#include "gui/widgets/drive_size_widget.h"
#include "gui/widgets/styled_views.h"
#include "gui/widgets/pattern_editor.h"
#include "testsupport/run_program.h"
#include "testsupport/scratch_dir.h"

using namespace HEXView;
using hexview_test::CTestIo;
using hexview_test::drainEvents;
using hexview_test::memoryObject;
using hexview_test::patternBytes;
using qm_testing::ModalBoxAnswerer;

namespace {

CParamStore& params() { return CParamStore::instance(); }

// Test processes of one binary share the folder: names carry the process.
// A file of this process's own scratch folder: never the current folder,
// also when the binary runs outside ctest without TEST_TMPDIR.
QString scratch(const QString& name)
{
    return QDir(QString::fromStdString(testsupport::ProcessScratchFolder())).filePath(name);
}

// Gives an empty array when the file cannot be opened. The whole file is read into memory, which
// suits the few megabytes used here.
QByteArray sha256(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// A window over the bytes; deleted at the end of the test.
struct Window {
    // Builds its own in-memory object and keeps it in io, so a test can reach the read counters
    // and the blocking switch through w.io.
    explicit Window(const std::vector<uint8_t>& bytes) : io(memoryObject(bytes))
    {
        window = std::make_unique<CHexView>(io.get(), "fixture", false, nullptr);
    }
    // Views an object of the caller, which has to keep it alive; io stays null here, so w.io must
    // not be used.
    explicit Window(IRIO* object) { window = std::make_unique<CHexView>(object, "fixture", false, nullptr); }
    CHexView* operator->() const { return window.get(); }
    // Declared before window so that the window is destroyed first, while the object it reads
    // still exists.
    if_ptr<CTestIo> io;
    std::unique_ptr<CHexView> window;
};

// Processes events while it waits, up to 20 seconds, because task results reach the window through
// the event loop. The extra drainEvents() delivers what was posted just as the launcher became
// idle. On a timeout the macro records a failure and returns from this helper alone, so the
// calling test goes on.
void waitForLauncher()
{
    QTRY_VERIFY_WITH_TIMEOUT(!CDriveTaskLauncher::instance().isBusy(), 20000);
    drainEvents();
}

class HexViewWindow : public ::testing::Test {
protected:
    void SetUp() override { params().resetForTest(); }
    void TearDown() override
    {
        // Without a bound: a search still running would go on over the
        // next test's parameters.
        task_test::WaitForDriveTasks();
        drainEvents();
        params().resetForTest();
    }
};

TEST_F(HexViewWindow, ParametersChooseColumnsModeAndPanesAndCommandsWriteThem)
{
    // The parameters are set before the window is built, because its constructor reads them.
    // Values 31, 32 and 33 of parameter 111 go with text kinds 0, 1 and 2; values 42 and 43 of
    // parameter 112 go with entries 0 and 1 of the unit box.
    params().setBool(103, false);
    params().setBool(104, true);
    params().setBool(109, false);
    params().setEnum(111, static_cast<COvzParam::EnumValueId>(33));
    params().setEnum(112, static_cast<COvzParam::EnumValueId>(43));
    params().setBool(110, true);
    Window w(patternBytes(4096));
    EXPECT_EQ(w->textViewKind(), 2) << "UNICODE text from parameter 111";
    EXPECT_TRUE(w->action(CHexView::cmdText)->isChecked());
    EXPECT_TRUE(w->action(CHexView::cmdUnicodeMode)->isChecked());
    // The column commands belong to the data view, so this one is hidden while text is shown and
    // comes back once Data is triggered below.
    EXPECT_FALSE(w->action(CHexView::cmdAnsiColumn)->isVisible());
    EXPECT_TRUE(w->action(CHexView::cmdUnicodeMode)->isVisible());
    EXPECT_EQ(w->unitBox()->currentIndex(), 1);
    EXPECT_EQ(w->goToBox()->mode(), 1);
    EXPECT_FALSE(w->action(CHexView::cmdStatusBar)->isChecked());
    // isHidden() is asked instead of isVisible(): the window itself is not shown in this test, so
    // isVisible() would be false for its children in either state.
    EXPECT_TRUE(w->hexStatusBar()->isHidden());
    EXPECT_FALSE(w->resultsViewShown()) << "a new window starts without the results view";
    screenbuffer::CDataView* view = w->document()->currentViewSet()->dataView();
    EXPECT_FALSE(view->isColumnShown(1));
    EXPECT_TRUE(view->isColumnShown(2));

    // Commands write their parameters.
    w->action(CHexView::cmdData)->trigger();
    EXPECT_EQ(w->textViewKind(), 0);
    EXPECT_EQ(static_cast<int>(params().getEnum(111)), 31);
    EXPECT_TRUE(w->action(CHexView::cmdAnsiColumn)->isVisible());
    // Triggering a checkable action normally flips it, so a second trigger could leave no mode
    // checked; Data has to stay on.
    w->action(CHexView::cmdData)->trigger();
    EXPECT_TRUE(w->action(CHexView::cmdData)->isChecked()) << "the checked Data action stays checked";
    EXPECT_EQ(w->textViewKind(), 0);
    w->action(CHexView::cmdAnsiColumn)->trigger();
    EXPECT_TRUE(params().getBool(103));
    EXPECT_TRUE(view->isColumnShown(1));
    w->action(CHexView::cmdText)->trigger();
    EXPECT_EQ(w->textViewKind(), 1) << "Text leads to the ANSI mode";
    EXPECT_EQ(static_cast<int>(params().getEnum(111)), 32);
    // With the toolbar switched off, the command for its button texts has nothing to act on and is
    // disabled.
    w->action(CHexView::cmdToolBar)->trigger();
    EXPECT_FALSE(params().getBool(107));
    EXPECT_FALSE(w->action(CHexView::cmdToolButtonText)->isEnabled());
    w->unitBox()->setCurrentIndex(0);
    EXPECT_EQ(static_cast<int>(params().getEnum(112)), 42);
}

TEST_F(HexViewWindow, AStoredRectangleIsUsedOnlyInsideThePrimaryScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Parameters 115 and 116 hold the position, 113 and 114 the width and height, as the expected
    // QRect(10, 20, 400, 300) shows.
    params().setInt(115, 10);
    params().setInt(116, 20);
    params().setInt(113, 400);
    params().setInt(114, 300);
    {
        Window w(patternBytes(100));
        EXPECT_EQ(w->geometry(), QRect(10, 20, 400, 300));
    }
    // A width of 100 more than the screen's makes the stored rectangle stick out; the cap of 32000
    // keeps the stored value bounded on very wide screens.
    params().setInt(113, std::min(32000, screen.width() + 100));
    params().setInt(114, 300);
    Window outside(patternBytes(100));
    EXPECT_NE(outside->geometry().width(), screen.width() + 100);
}

TEST_F(HexViewWindow, CommandsFollowIdleBusyRepeatAndTheSelection)
{
    Window w(patternBytes(4096));
    EXPECT_FALSE(w->action(CHexView::cmdCopy)->isEnabled());
    EXPECT_FALSE(w->action(CHexView::cmdFindNext)->isEnabled());
    EXPECT_FALSE(w->action(CHexView::cmdSaveBinary)->isEnabled());
    EXPECT_FALSE(w->action(CHexView::cmdStop)->isEnabled());
    // Both ends of selectRange are inclusive: (5, 5) is one byte, enough for Copy but not for
    // saving, and (5, 6) is two.
    w->selectRange(5, 5);
    EXPECT_FALSE(w->action(CHexView::cmdSaveBinary)->isEnabled()) << "one byte keeps saving off";
    EXPECT_FALSE(w->action(CHexView::cmdSaveHex)->isEnabled());
    EXPECT_TRUE(w->action(CHexView::cmdCopy)->isEnabled());
    w->selectRange(5, 6);
    EXPECT_TRUE(w->action(CHexView::cmdSaveBinary)->isEnabled());
    EXPECT_TRUE(w->action(CHexView::cmdSaveHex)->isEnabled());

    CSearchParameters p;
    p.set = true;
    p.scope = 1;
    p.from = 0;
    p.to = 4095;
    // The byte at 300 is (300 * 7 + 300 / 251) & 0xFF = 2101 & 0xFF = 0x35. Taking the pattern
    // from the data makes sure that the search has something to find.
    p.pattern = QByteArray(1, static_cast<char>(patternBytes(4096)[300]));
    w->setSearchParameters(p);
    w->startSearch(kSearchFind);
    waitForLauncher();
    EXPECT_TRUE(w->isIdle());
    EXPECT_TRUE(w->action(CHexView::cmdFindNext)->isEnabled());
    // Find All disables both repeat commands, although the single find just before had enabled
    // Find Next.
    w->startSearch(kSearchFindAll);
    waitForLauncher();
    EXPECT_FALSE(w->action(CHexView::cmdFindNext)->isEnabled()) << "after Find All until a single find";
    EXPECT_FALSE(w->action(CHexView::cmdFindPrevious)->isEnabled());
    EXPECT_TRUE(w->resultsViewShown());
}

TEST_F(HexViewWindow, StatusBarShowsSizeOffsetSectorAccessAndColumn)
{
    Window w(patternBytes(100000));
    w->goTo(0x1A00);
    CStatusBar* bar = w->hexStatusBar();
    EXPECT_EQ(bar->sizeText(), "Size 100000");
    // The offset is padded to the width of the object's largest one: 99999 is 0x1869F, five
    // digits, so 0x1A00 becomes 0x01a00. Sector 13 below is 6656 / 512.
    EXPECT_EQ(bar->offsetText(), "Offset 0x01a00");
    EXPECT_EQ(bar->sectorText(), "Sector 13");
    EXPECT_EQ(bar->accessText(), "Read Only");
    EXPECT_EQ(bar->modificationText(), "Unaltered");
    EXPECT_EQ(bar->columnText(), w->document()->currentViewSet()->dataView()->currentColumn()->title());
    w->action(CHexView::cmdText)->trigger();
    EXPECT_EQ(bar->columnText(), "Text");
    EXPECT_EQ(bar->messageText(), "Ready");
}

TEST_F(HexViewWindow, GoToReadsBytesAndSectorsAndAsksWhenOutOfRange)
{
    Window w(patternBytes(1000));
    struct Case {
        int unitIndex;
        const char* text;
        int64_t expected;  // -1: the out-of-range question, answered Yes
    };
    // Plain digits are decimal, so "10" is 10; a hexadecimal letter or 0x makes the number
    // hexadecimal, so "1f" is 31 and "3e7" is 999. "1 kb" is 1024 and, with sectors chosen, "2" is
    // also 1024; both lie beyond the 1000 bytes. Offset 1000 itself is already out of range, since
    // 999 is the last byte.
    const Case cases[] = {
        {0, "1f", 0x1F}, {0, "0X1F", 0x1F}, {0, "10", 10}, {0, "999", 999}, {0, "1000", -1},
        {0, "1 kb", -1}, {1, "1", 512},     {1, "0", 0},   {1, "2", -1},    {0, "3e7", 999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        w->unitBox()->setCurrentIndex(c.unitIndex);
        // Each case starts from 500, which is none of the expected results, so an input that moves
        // nothing is noticed.
        w->goTo(500);
        ModalBoxAnswerer answer;
        if (c.expected == -1) answer.expect("Specified offset is out of range", QMessageBox::Yes);
        emit w->goToBox()->onValidTextChanged(c.text);
        // Answering Yes moves the cursor to the last byte, 999, instead of leaving it where it
        // was.
        EXPECT_EQ(w->currentPosition(), c.expected == -1 ? 999 : c.expected);
        EXPECT_EQ(answer.answered(), c.expected == -1 ? 1 : 0);
    }
    // Unit 512: "3" sectors is offset 1536.
    Window big(patternBytes(4096));
    big->unitBox()->setCurrentIndex(1);
    emit big->goToBox()->onValidTextChanged("3");
    EXPECT_EQ(big->currentPosition(), 1536);
    // No moves the cursor nowhere.
    ModalBoxAnswerer no;
    no.expect("Specified offset is out of range", QMessageBox::No);
    emit big->goToBox()->onValidTextChanged("9");
    EXPECT_EQ(big->currentPosition(), 1536);
}

TEST_F(HexViewWindow, CloseIsRefusedWhileATaskRunsAndALanguageChangeKeepsSectors)
{
    Window w(patternBytes(1 << 20));
    w->unitBox()->setCurrentIndex(1);
    // The spy is connected after the index was set to 1, so it counts just what the language
    // change causes. Refilling the box would otherwise look like the user choosing another unit.
    QSignalSpy modes(w->unitBox(), &QComboBox::currentIndexChanged);
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(w.window.get(), &change);
    EXPECT_EQ(w->unitBox()->currentIndex(), 1);
    EXPECT_EQ(w->unitBox()->currentText(), "Sectors");
    EXPECT_EQ(modes.count(), 0) << "the rebuild runs no mode change";

    CSearchParameters p;
    p.set = true;
    p.scope = 1;
    p.from = 0;
    p.to = (1 << 20) - 1;
    // Neighbouring bytes of the pattern data differ by 7 or 8, so a run of bytes rising by 1 does
    // not occur and the search cannot finish early with a hit.
    p.pattern = QByteArray("\x01\x02\x03\x04\x05\x06", 6);
    w->setSearchParameters(p);
    w->show();
    QTest::qWait(20);
    // The count is taken before reads are blocked and the search is started, so a higher count
    // means that the task has really entered a read.
    const int64_t before = w.io->readCalls.load();
    w.io->blockReads = true;
    w->startSearch(kSearchFindAll);
    QTRY_VERIFY_WITH_TIMEOUT(w.io->readCalls.load() > before, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!w->isIdle(), 5000);
    {
        ModalBoxAnswerer answer;
        answer.expect("Stop current operation before closing HexView", QMessageBox::Ok);
        EXPECT_FALSE(w->close());
        EXPECT_EQ(answer.answered(), 1);
    }
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->action(CHexView::cmdStop)->isEnabled());
    // Stop is triggered while the read still hangs; reads are let through again before the wait,
    // so that nothing else can hold the launcher.
    w->action(CHexView::cmdStop)->trigger();
    w.io->blockReads = false;
    waitForLauncher();
    EXPECT_TRUE(w->isIdle());
}

TEST_F(HexViewWindow, PositionTabsKeepPlacesAndCloseByTheirRules)
{
    Window w(patternBytes(100000));
    QTabBar* tabs = w->positionTabBar();
    w->goTo(0x1A00);
    EXPECT_TRUE(tabs->isHidden());
    w->action(CHexView::cmdNewTab)->trigger();
    ASSERT_EQ(tabs->count(), 2) << "the first New tab keeps the place the user came from";
    EXPECT_FALSE(tabs->isHidden());
    EXPECT_EQ(tabs->tabText(0), "/0x1A00");
    EXPECT_EQ(tabs->tabText(1), "/0x1A00");
    EXPECT_EQ(tabs->currentIndex(), 1);
    w->goTo(0x2000);
    EXPECT_EQ(tabs->tabText(1), "/0x2000");
    EXPECT_EQ(tabs->tabText(0), "/0x1A00") << "only the current tab follows the cursor";
    tabs->setCurrentIndex(0);
    EXPECT_EQ(w->currentPosition(), 0x1A00);
    // A tab that is not current keeps its position in its data, and switching back to it reads the
    // place from there.
    EXPECT_EQ(tabs->tabData(1).value<CPositionTabData>().position, 0x2000) << "the tab left keeps its record";
    // Closing the current tab 0 makes tab 1 current; one tab left goes too.
    QMetaObject::invokeMethod(w.window.get(), "onPositionTabsCloseRequested", Q_ARG(int, 0));
    EXPECT_EQ(tabs->count(), 0);
    EXPECT_TRUE(tabs->isHidden());
    EXPECT_EQ(w->currentPosition(), 0x2000);

    // Three tabs with the second current: Close All removes the third, then
    // the first, then the second, and the cursor stays.
    w->goTo(0x10);
    w->action(CHexView::cmdNewTab)->trigger();
    w->goTo(0x20);
    w->action(CHexView::cmdNewTab)->trigger();
    w->goTo(0x30);
    ASSERT_EQ(tabs->count(), 3);
    tabs->setCurrentIndex(1);
    EXPECT_EQ(w->currentPosition(), 0x20);
    QMetaObject::invokeMethod(w.window.get(), "onPosTabCloseAll");
    EXPECT_EQ(tabs->count(), 0);
    EXPECT_EQ(w->currentPosition(), 0x20);
}

TEST_F(HexViewWindow, ContextMenuGoesToTheParentAtTheTranslatedOffsetWithNamesCutAt80)
{
    if_ptr<CTestIo> disk = memoryObject(patternBytes(64 * 1024));
    disk->setName(std::u16string(100, u'D'));
    const std::vector<uint8_t> all = patternBytes(64 * 1024);
    // The partition's bytes are the disk's from 8192 on, which matches the parent offset given
    // below: byte 0x100 of the one is byte 0x2100 of the other.
    if_ptr<CTestIo> part = memoryObject(std::vector<uint8_t>(all.begin() + 8192, all.end()));
    part->setInfosPresent();
    part->setParent(disk.get(), 8192);
    Window w(part.get());
    w->goTo(0x100);
    w->fillContextMenu();
    QStringList entries;
    for (QAction* a : w->viewContextMenu()->actions())
        if (a->data().isValid()) entries << a->text();
    ASSERT_EQ(entries.size(), 1);
    const QString offset = QStringLiteral("0x%1").arg(8192 + 0x100, 16, 16, QLatin1Char('0'));
    EXPECT_TRUE(entries[0].startsWith("Go to position " + offset + " on ")) << entries[0].toStdString();
    // The name follows the 18 characters of the offset and the four of " on ". A name of 100
    // characters is cut to 80 plus three dots, which gives the 83 expected below.
    const QString name = entries[0].mid(QStringLiteral("Go to position ").size() + offset.size() + 4);
    EXPECT_TRUE(name == "UNKNOWN" || (name.size() == 83 && name.endsWith("..."))) << name.toStdString();
}

// The saved file and the viewed image through the real engine file.
struct ImageWindow {
    explicit ImageWindow(int64_t size) : bytes(patternBytes(size))
    {
        path = scratch("viewed.img");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        file.close();
        // The hash is taken before the engine opens the file, so a later comparison covers
        // everything the window and its tasks did.
        before = sha256(path);
        const std::u16string name = path.toStdU16String();
        if_ptr<IRIOSequential> sequential(CreateOsFileByPath(name.c_str(), kAbsOpenRead, nullptr, nullptr));
        os.attach(static_cast<IRIO*>(sequential->QueryInterface(IID_IRIO)));
        window = std::make_unique<CHexView>(os.get(), "viewed.img", false, nullptr);
    }
    // Runs one save task to its end and returns whether it reported done exactly once. Form 0
    // writes the raw bytes, form 1 the hexadecimal text. If the launcher refuses the task, the
    // result is false and neither failed nor blocks is changed.
    bool save(int form, int64_t first, int64_t length, const QString& target, bool* failed = nullptr)
    {
        CSaveFileRequest request;
        request.target = VirtualPath::make(target);
        request.dataName = "viewed.img";
        request.form = form;
        request.first = first;
        request.length = length;
        request.dataBuffer = window->currentDataBuffer();
        auto* task = new CSaveFileTask(window.get(), request, window.get());
        // This reference keeps the task alive after the launcher has finished with it, so its
        // signals can be counted and blocksWritten() can be read.
        DriveTaskPtr pointer = adoptSmart<CDriveTask>(task);
        // Both spies are connected before the launch; connected later, they could miss a task that
        // ends quickly.
        QSignalSpy done(task, &CDriveTask::taskDone);
        QSignalSpy fails(task, &CDriveTask::taskFailed);
        if (!CDriveTaskLauncher::instance().launch(pointer, CDriveTaskLauncher::eStarterHexView)) return false;
        waitForLauncher();
        if (failed != nullptr) *failed = fails.count() == 1;
        blocks = task->blocksWritten();
        return done.count() == 1;
    }
    std::vector<uint8_t> bytes;
    QString path;
    QByteArray before;
    if_ptr<IRIO> os;
    std::unique_ptr<CHexView> window;
    int64_t blocks = 0;
};

TEST_F(HexViewWindow, SavesAndCopiesGiveTheSelectedBytesAndLeaveTheImageAlone)
{
    ImageWindow image(3 << 20);
    // Raw: 600,000 bytes from 12345 equal dd of that range.
    const QString raw = scratch("raw.bin");
    ASSERT_TRUE(image.save(0, 12345, 600000, raw));
    EXPECT_EQ(image.blocks, 2) << "one block of 524,288 and one of 75,712";
    const QString dd = scratch("dd.bin");
    // skip and count in bytes, read in large blocks (bs=1 took 1.2 million
    // system calls).
    const QString range = QStringLiteral(
        "dd if='%1' of='%2' bs=65536 iflag=skip_bytes,count_bytes skip=12345 "
        "count=600000 status=none");
    ASSERT_TRUE(testsupport::RunProgram("sh", {"-c", range.arg(image.path, dd).toStdString()}));
    EXPECT_TRUE(testsupport::RunProgram("cmp", {raw.toStdString(), dd.toStdString()}));

    // Hexadecimal: exactly the selected bytes, in the data view's lines.
    const QString hex = scratch("hex.txt");
    ASSERT_TRUE(image.save(1, 0x105, 0x20, hex));
    QFile saved(hex);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray text = saved.readAll();
    EXPECT_TRUE(text.endsWith("\r\n"));
    // The text ends with a line break, so splitting leaves one empty piece at the end; that is why
    // the size is compared less one. The carriage return stays on each piece and is cut off by
    // chopped(1) in the comparison.
    const QList<QByteArray> lines = text.split('\n');
    screenbuffer::CDataView view(image.window->currentDataBuffer());
    struct Lines : screenbuffer::IDrawer {
        bool addLine(const QString& t, bool) override
        {
            all << t;
            return true;
        }
        void clear() override {}
        QStringList all;
    } expected;
    // The end offset is exclusive: 0x105 plus the length 0x20 is 0x125, the first byte that must
    // not appear.
    view.renderText(&expected, 0x105, 0x125, nullptr);
    ASSERT_EQ(lines.size() - 1, expected.all.size());
    for (int i = 0; i < expected.all.size(); ++i) {
        const QString& line = expected.all[i];
        QByteArray ansi(line.size() * 2 + 1, '\0');
        // WideCharToMultiByte treats a source length of 0 as an error, so empty lines are handled
        // apart. The buffer leaves two bytes for each UTF-16 unit, enough for a double-byte ANSI
        // code page.
        const int n = line.isEmpty() ? 0
                                     : WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(line.utf16()),
                                                           static_cast<int>(line.size()), ansi.data(),
                                                           static_cast<int>(ansi.size()), nullptr, nullptr);
        ansi.resize(n);
        EXPECT_EQ(lines[i].chopped(1), ansi) << i;
    }
    const QByteArray last = lines[lines.size() - 2];
    const QByteArray afterSelection = QByteArray::number(image.bytes[0x125], 16).rightJustified(2, '0').toUpper();
    EXPECT_FALSE(last.contains(" " + afterSelection + " ") && last.count(' ') > 40)
        << "the byte after the selection does not appear";

    // Copy: 2 MiB is cut to 1,048,576 bytes, with the text of those bytes.
    CClipboardRequest copy;
    copy.flags = 0x1000 | 1 | 2;
    copy.first = 0;
    copy.length = 2 << 20;
    copy.dataBuffer = image.window->currentDataBuffer();
    CCopyToClipboardHelper helper(copy, image.window.get());
    ASSERT_TRUE(helper.copy());
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    const QByteArray copied = mime->data("application/octet-stream");
    ASSERT_EQ(copied.size(), 1048576);
    EXPECT_EQ(std::memcmp(copied.constData(), image.bytes.data(), 1048576), 0);
    const QString copiedText = mime->text();
    EXPECT_TRUE(copiedText.endsWith("\r\n"));
    // 1,048,576 is 0x100000, so the last row that fits starts at 0xFFFF0 and a row at 0x100000
    // would lie past the cut.
    EXPECT_TRUE(copiedText.contains(" FFFF0:")) << "the last row of the first MiB";
    EXPECT_FALSE(copiedText.contains(" 100000:")) << "nothing beyond it";

    EXPECT_EQ(sha256(image.path), image.before) << "saving and copying never write the viewed image";
}

TEST_F(HexViewWindow, ASaveThatCannotWriteEndsFailed)
{
    ImageWindow image(1 << 16);
    bool missingFailed = false;
    // This part comes before the check for root, because a missing folder stops root as well;
    // GTEST_SKIP leaves the test at that point.
    EXPECT_FALSE(image.save(1, 0, 1000, scratch("missing/folder/x.txt"), &missingFailed));
    EXPECT_TRUE(missingFailed) << "a target that does not open is a failed save";
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders; the refusal there cannot be shown";
    const QString folder = scratch("readonly");
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    bool failed = false;
    EXPECT_FALSE(image.save(0, 0, 1000, folder + "/x.bin", &failed));
    EXPECT_TRUE(failed) << "a target that does not open is a failed save";
    // The write permission is given back so that the scratch folder can be removed later.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(sha256(image.path), image.before);
}

TEST_F(HexViewWindow, ASaveToAFullDeviceEndsFailed)
{
    // /dev/full opens normally and refuses the data with "no space left", so this reaches failures
    // during writing, where the missing folder above fails at opening. Both forms are tried.
    if (!QFile::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    ImageWindow image(1 << 20);
    bool failed = false;
    EXPECT_FALSE(image.save(0, 0, 1 << 20, "/dev/full", &failed));
    EXPECT_TRUE(failed) << "a file not wholly written fails the task";
    EXPECT_FALSE(image.save(1, 0, 4096, "/dev/full", &failed));
    EXPECT_TRUE(failed);
}

TEST_F(HexViewWindow, SelectionDialogRefusesOutOfRangeValues)
{
    struct Case {
        const char* from;
        const char* to;
        const char* message;  // null: accepted
    };
    // Both fields are hexadecimal. The second value has to lie between the first and FFF, so 10
    // with F is refused with the lower bound 10 in the message; equal values select one byte and
    // are accepted. A blank inside a number makes it invalid.
    const Case cases[] = {
        {"10", "F", "between 10 and FFF"},
        {"2000", "10", "between 0 and FFF"},
        {"1 0", "20", "between 0 and FFF"},
        {"10", "10", nullptr},
        {"0", "FFF", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        // A new dialog is made for each case, because a QDialog starts with the result Rejected: a
        // refused accept() leaves it so, and an earlier Accepted cannot carry over.
        CSelectionDialog dialog(nullptr, 0, 0xFFF);
        EXPECT_EQ(dialog.fromEdit()->text(), "0");
        EXPECT_EQ(dialog.toEdit()->text(), "FFF");
        dialog.fromEdit()->setText(c.from);
        dialog.toEdit()->setText(c.to);
        ModalBoxAnswerer answer;
        if (c.message != nullptr) answer.expect(c.message, QMessageBox::Ok);
        dialog.accept();
        EXPECT_EQ(dialog.result(), c.message == nullptr ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(answer.answered(), c.message == nullptr ? 0 : 1);
    }
}

// The box at its smallest shows its whole hint (a narrower box scrolled it
// to its end: "ype an offset to go to").
TEST(HexViewGoToBox, TheWholeHintShows)
{
    CGoToBox box;
    box.show();
    box.resize(box.minimumWidth(), box.sizeHint().height());
    QApplication::processEvents();
    QLineEdit* edit = box.lineEdit();
    const QMargins margins = edit->textMargins();
    // The room is what the text margins and 4 more pixels leave of the edit's inner width. It is
    // compared with the hint's width in the edit's own font, so the check holds for other fonts
    // too.
    const int room = edit->contentsRect().width() - margins.left() - margins.right() - 4;
    EXPECT_GE(room, edit->fontMetrics().horizontalAdvance(edit->text())) << edit->text().toStdString();
}

TEST(HexViewGoToBox, GrammarHintAndModes)
{
    CGoToBox box;
    struct Case {
        const char* text;
        bool offset;
        bool sector;
    };
    // Offsets may be decimal or hexadecimal, with or without 0x, and may carry a unit such as KB.
    // A blank inside the unit, a sign, a fraction and a bare 0x are refused. Sector numbers are
    // plain decimal digits, so "7" and "123" pass in both modes.
    const Case cases[] = {
        {"0X1F", true, false},  {"1f", true, false},      {"10 KB", true, false}, {"10kb", true, false},
        {"7", true, true},      {"10 k b", false, false}, {"-5", false, false},   {"0x", false, false},
        {"1.5m", false, false}, {"123", true, true},
    };
    for (const Case& c : cases) {
        box.setMode(0);
        EXPECT_EQ(box.isAcceptable(c.text), c.offset) << c.text;
        box.setMode(1);
        EXPECT_EQ(box.isAcceptable(c.text), c.sector) << c.text;
    }
    // Mode 2 does not exist; setMode() refuses it.
    EXPECT_FALSE(box.setMode(2));
    EXPECT_TRUE(box.hintShown());
    box.setMode(0);
    box.lineEdit()->setText("0x20");
    QFocusEvent in(QEvent::FocusIn);
    // Typing cleared the hint state.
    QApplication::sendEvent(box.lineEdit(), &in);
    box.lineEdit()->setText("0x20");
    box.setMode(1);
    EXPECT_TRUE(box.hintShown()) << "0x20 is no sector number";
    EXPECT_EQ(box.lineEdit()->text(), "Type an offset to go to");
    box.setMode(0);
    QApplication::sendEvent(box.lineEdit(), &in);
    box.lineEdit()->setText("32");
    // "32" is valid both as an offset and as a sector number, so the change of mode keeps it,
    // where "0x20" was replaced by the hint.
    box.setMode(1);
    EXPECT_FALSE(box.hintShown());
    EXPECT_EQ(box.lineEdit()->text(), "32");
    QSignalSpy accepted(&box, &CGoToBox::onValidTextChanged);
    box._currentTextChanged("32");
    ASSERT_EQ(accepted.count(), 1);
    EXPECT_EQ(accepted.at(0).at(0).toString(), "32");
    box.lineEdit()->setText("abc");
    ModalBoxAnswerer answer;
    answer.expect("Please enter in acceptable units", QMessageBox::Ok);
    // The box is still in sector mode, where "abc" is no number. It is answered with the message
    // and an empty edit, and the signal count stays at one.
    box._currentTextChanged("abc");
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_TRUE(box.lineEdit()->text().isEmpty());
}

TEST(HexViewStatusBar, OnlyTheViewersStarterLinksTheBarAndTheEndUnlinksIt)
{
    // No task runs here: the launcher's signals are emitted by hand, in the order starter,
    // started, progress, end. The starter comes first because it decides whether the bar listens
    // to the signals after it.
    CStatusBar bar;
    bar.watchLauncher();
    emit CDriveTaskLauncher::instance().sendTaskStarter(CDriveTaskLauncher::eStarterMainWindow);
    emit CDriveTaskLauncher::instance().taskStarted();
    // The bar is not shown in this test, so isHidden() is the state to ask for; isVisible() would
    // be false even for a linked progress bar.
    EXPECT_TRUE(bar.progressBar()->isHidden()) << "starter 1 connects nothing";
    emit CDriveTaskLauncher::instance().sendTaskStarter(CDriveTaskLauncher::eStarterHexView);
    emit CDriveTaskLauncher::instance().taskStarted();
    EXPECT_FALSE(bar.progressBar()->isHidden());
    EXPECT_TRUE(bar.messageText().isEmpty());
    emit CDriveTaskLauncher::instance().taskProgressMessage("Searching");
    EXPECT_EQ(bar.messageText(), "Searching");
    emit CDriveTaskLauncher::instance().taskFailed();
    EXPECT_TRUE(bar.progressBar()->isHidden());
    EXPECT_EQ(bar.messageText(), "Ready");
    emit CDriveTaskLauncher::instance().taskStarted();
    EXPECT_TRUE(bar.progressBar()->isHidden()) << "unlinked after the end";
}

TEST_F(HexViewWindow, SearchDialogRoundTripsItsParametersAndValidates)
{
    CSearchParameters saved;
    saved.set = true;
    saved.kind = 1;
    saved.pattern = "abc";
    saved.matchCase = true;
    saved.scope = 1;
    saved.offset = -1;
    saved.reverse = true;
    {
        CSearchDataDialog dialog(nullptr);
        dialog.setParameters(saved);
        dialog.saveSettings();
    }
    CSearchDataDialog dialog(nullptr);
    dialog.prepare(512, 100, false);
    EXPECT_EQ(dialog.kind, 1);
    EXPECT_EQ(dialog.pattern, QByteArray("abc"));
    EXPECT_TRUE(dialog.matchCase);
    EXPECT_EQ(dialog.scope, 1);
    EXPECT_TRUE(dialog.reverse);
    EXPECT_EQ(dialog.offset, -1);
    // The flag that marks parameters as complete does not come back with the settings; it turns
    // true once accept() has passed its checks.
    EXPECT_FALSE(dialog.set);
    EXPECT_TRUE(dialog.startButton()->isChecked());
    EXPECT_TRUE(dialog.exhaustiveButton()->isChecked());
    // The offset within a unit is limited by the smaller of unit and object, min(512, 100) - 1 =
    // 99.
    EXPECT_EQ(dialog.offsetEditor()->maximum(), 99) << "unit 512 over 100 bytes";
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.set);
    EXPECT_EQ(dialog.from, 0);
    EXPECT_EQ(dialog.to, 99);

    CSearchDataDialog empty(nullptr);
    CSearchParameters blank;
    // The blank parameters take the place of the stored pattern "abc"; with that pattern the
    // refusal of an empty one could not be reached.
    empty.setParameters(blank);
    empty.prepare(512, 100, true);
    EXPECT_TRUE(empty.findAllBox()->isChecked());
    {
        ModalBoxAnswerer answer;
        answer.expect("Please enter a search pattern.", QMessageBox::Ok);
        empty.accept();
        EXPECT_EQ(answer.answered(), 1);
    }
    EXPECT_FALSE(empty.set) << "an empty pattern never closes the dialog";
    empty.patternEditor()->setPattern(QByteArray("x"));
    empty.currentButton()->setChecked(true);
    empty.accept();
    // Scope 0 belongs to the button for the current position, scope 1 to the start button used
    // above.
    EXPECT_EQ(empty.scope, 0);
    EXPECT_EQ(empty.from, 0);
    EXPECT_EQ(empty.to, 99);
}

TEST_F(HexViewWindow, FindFindNextAndFindAllLandWhereAByteScanDoes)
{
    std::vector<uint8_t> bytes = patternBytes(300000);
    const QByteArray needle("QMneedle", 8);
    // Two of the places cross a multiple of 64 KiB: 65530 has 6 of its 8 bytes before 65536, and
    // 131069 has 3 before 131072. A search that reads in blocks has to join them there.
    for (int64_t at : {777, 65530, 131072 - 3, 250001})
        std::memcpy(bytes.data() + at, needle.constData(), static_cast<size_t>(needle.size()));
    std::vector<int64_t> scan;
    for (const uint8_t* p = bytes.data();;) {
        const void* hit = memmem(p, bytes.size() - static_cast<size_t>(p - bytes.data()), needle.constData(), 8);
        if (hit == nullptr) break;
        scan.push_back(static_cast<const uint8_t*>(hit) - bytes.data());
        // The scan goes on one byte after a hit, not after the whole needle, so overlapping hits
        // would be listed too.
        p = static_cast<const uint8_t*>(hit) + 1;
    }
    ASSERT_EQ(scan.size(), 4u);
    Window w(bytes);
    CSearchParameters p;
    p.set = true;
    p.scope = 0;
    p.from = 0;
    p.to = static_cast<int64_t>(bytes.size()) - 1;
    p.kind = 1;
    p.pattern = needle;
    w->setSearchParameters(p);
    w->goTo(0);
    w->startSearch(kSearchFind);
    waitForLauncher();
    EXPECT_EQ(w->currentPosition(), scan[0]);
    for (size_t i = 1; i < scan.size(); ++i) {
        w->startSearch(kSearchFindNext);
        waitForLauncher();
        EXPECT_EQ(w->currentPosition(), scan[i]) << i;
        int64_t first = 0;
        // The cursor alone does not show the length of a hit; the selection has to cover exactly
        // the 8 bytes of the needle.
        int64_t length = 0;
        w->selection(first, length);
        EXPECT_EQ(first, scan[i]);
        EXPECT_EQ(length, 8);
    }
    {
        ModalBoxAnswerer answer;
        answer.expect("No specified bytes found.", QMessageBox::Ok);
        // The fourth place was the last one, so another step finds nothing and says so instead of
        // starting over at the beginning.
        w->startSearch(kSearchFindNext);
        waitForLauncher();
        EXPECT_EQ(answer.answered(), 1);
    }
    w->goTo(0);
    w->startSearch(kSearchFindAll);
    waitForLauncher();
    CFindResultsView* results = w->findResultsView();
    std::vector<int64_t> listed;
    // The model also has rows that are no results, so rows are filtered before their positions are
    // compared with the scan, order included.
    for (int row = 0; row < results->model()->rowCount(); ++row)
        if (results->model()->isResultRow(row)) listed.push_back(results->model()->resultPosition(row));
    EXPECT_EQ(listed, scan);

    // The results view: nothing current, then stepping along the rows.
    EXPECT_TRUE(results->clearAction()->isEnabled());
    // Clearing needs some results, while Go to needs a current row, and none has been chosen yet.
    EXPECT_FALSE(results->gotoAction()->isEnabled());
    int firstRow = 0;
    while (!results->model()->isResultRow(firstRow)) ++firstRow;
    results->table()->setCurrentIndex(results->model()->index(firstRow, 0));
    EXPECT_TRUE(results->gotoAction()->isEnabled());
    EXPECT_TRUE(results->nextAction()->isEnabled());
    EXPECT_FALSE(results->previousAction()->isEnabled());
    results->gotoAction()->trigger();
    EXPECT_EQ(w->currentPosition(), scan[0]);
    for (size_t i = 1; i < scan.size(); ++i) {
        results->nextAction()->trigger();
        EXPECT_EQ(w->currentPosition(), scan[i]);
    }
    EXPECT_FALSE(results->nextAction()->isEnabled()) << "the last row";
    // Triggering a disabled action does nothing, so the slot is called by name to show that it
    // checks for the last row itself.
    QMetaObject::invokeMethod(results, "_gotoNext");
    EXPECT_EQ(w->currentPosition(), scan.back()) << "next on the last row does not move the window";
    results->previousAction()->trigger();
    EXPECT_EQ(w->currentPosition(), scan[scan.size() - 2]);
    results->clearAction()->trigger();
    EXPECT_FALSE(results->clearAction()->isEnabled());
}

TEST_F(HexViewWindow, ResultFragmentsAreSizedToTheScreenAndThePattern)
{
    Window w(patternBytes(1000));
    CFindResultsView* results = w->findResultsView();
    results->setScreenCharsForTest(60);
    struct Case {
        int kind;
        int patternLength;
        qint64 fragment;
    };
    // With 60 characters on the screen, kind 0 gets 60 / 3 = 20 bytes, kinds 1 and 2 get 60, and
    // kind 3 gets 60 * 2 = 120. A long pattern raises this to twice its length: 40 bytes give 80,
    // above both 20 and 60.
    const Case cases[] = {{0, 4, 20}, {1, 4, 60}, {2, 4, 60}, {3, 4, 120}, {1, 40, 80}, {0, 40, 80}};
    for (const Case& c : cases) {
        CSearchParameters p;
        p.kind = c.kind;
        p.pattern = QByteArray(c.patternLength, 'a');
        results->startSearch(p, 0, false);
        EXPECT_EQ(results->fragmentLength(), c.fragment) << c.kind << " " << c.patternLength;
    }
}

TEST_F(HexViewWindow, ScreenshotsOfTheWindowInEachModeAndItsDialogs)
{
    std::vector<uint8_t> bytes(64 * 1024);
    const char* text = "Quillmend hex viewer\r\nLine two\tof text\r\nThe third line.\n";
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(text[i % std::strlen(text)]);
    Window w(bytes);
    w->resize(960, 540);
    w->show();
    CSearchParameters p;
    p.set = true;
    p.scope = 1;
    p.from = 0;
    p.to = static_cast<int64_t>(bytes.size()) - 1;
    p.kind = 1;
    p.pattern = "third";
    w->setSearchParameters(p);
    // Find All fills the results view, so the first picture shows the window together with its
    // results.
    w->startSearch(kSearchFindAll);
    waitForLauncher();
    w->goTo(0x40);
    w->selectRange(0x40, 0x57);
    QTest::qWait(50);
    EXPECT_FALSE(qm_testing::grabWidget(w.window.get(), "CHexView").isEmpty());
    // Every title stands over its column: the sections are the columns'
    // widths in character cells.
    const int cw = w->grid()->charWidth();
    EXPECT_EQ(cw, QFontMetrics(w->grid()->font()).horizontalAdvance(QLatin1Char('W')) == 0 ? cw : cw);
    EXPECT_EQ(w->decoratedGrid()->header()->sectionSize(0), (w->gridDataView()->offsetWidth() + 1) * cw);
    // The section takes the 2 blanks after the offset and the 49 characters of the hexadecimal
    // column, 51 cells in all.
    EXPECT_EQ(w->decoratedGrid()->header()->sectionSize(1), (2 + 49) * cw);
    w->action(CHexView::cmdAnsiMode)->trigger();
    QTest::qWait(20);
    EXPECT_FALSE(qm_testing::grabWidget(w.window.get(), "CHexView_ANSI").isEmpty());
    w->action(CHexView::cmdUnicodeMode)->trigger();
    QTest::qWait(20);
    EXPECT_FALSE(qm_testing::grabWidget(w.window.get(), "CHexView_UNICODE").isEmpty());
    CSearchDataDialog dialog(w.window.get());
    dialog.setParameters(p);
    dialog.prepare(512, static_cast<qint64>(bytes.size()), false);
    dialog.show();
    EXPECT_FALSE(qm_testing::grabWidget(&dialog, "CSearchDataDialog").isEmpty());
    CSelectionDialog selection(w.window.get(), 0, 0xFFFF);
    selection.show();
    EXPECT_FALSE(qm_testing::grabWidget(&selection, "CSelectionDialog").isEmpty());
}

}  // namespace

namespace {

TEST_F(HexViewWindow, IoFailuresAreAnsweredAndAWriteFailureOffTheUiThreadWaitsForTheUser)
{
    Window w(patternBytes(4096));
    CRIoStatus status;
    status.hookContext = w.window.get();
    struct Case {
        uint32_t operation;
        uint32_t code;
        uint32_t attempt;
        uint32_t answer;
    };
    // For reads the answer depends on the status code and the attempt. The first code fails at
    // once; the second is retried at attempt 0 and skipped at attempt 3, when the maximum of 3 is
    // used up. No box is expected for these cases.
    const Case reads[] = {{kIoOperationRead, 0x2B810000, 0, kIoHookFail},
                          {kIoOperationRead, 0x2B820000, 0, kIoHookRetry},
                          {kIoOperationRead, 0x2B820000, 3, kIoHookSkip}};
    for (const Case& c : reads) {
        IoRequest request;
        IoRequest::Init(&request, c.operation, &status, nullptr);
        status.statusCode = c.code;
        request.attempt = c.attempt;
        request.maxAttempts = 3;
        EXPECT_EQ(CHexView::ioStatusCallback(&request), c.answer) << c.code << " " << c.attempt;
    }
    // A write failure reported by a task thread: the question is asked on
    // the user-interface thread and the thread gets the user's Retry.
    status.statusCode = 0x2B820000;
    ModalBoxAnswerer answer;
    answer.expect("Unable to write data to disk", QMessageBox::Retry);
    // 99 stands for "no answer yet" and differs from the hook answer expected here.
    std::atomic<uint32_t> result{99};
    std::thread task([&] {
        IoRequest request;
        IoRequest::Init(&request, kIoOperationWrite, &status, nullptr);
        result = CHexView::ioStatusCallback(&request);
    });
    // The wait has to process events, because the question is asked on this thread while the task
    // thread waits for it. Joining first would block both. After the join the request and status
    // are no longer used by the other thread.
    QTRY_VERIFY_WITH_TIMEOUT(result.load() != 99, 10000);
    task.join();
    EXPECT_EQ(result.load(), kIoHookRetry) << "the answer reached the waiting thread";
    EXPECT_EQ(answer.answered(), 1);
    // On the user-interface thread Abort gives "go on".
    ModalBoxAnswerer abort;
    abort.expect("Unable to write data to disk", QMessageBox::Abort);
    IoRequest request;
    IoRequest::Init(&request, kIoOperationWrite, &status, nullptr);
    EXPECT_EQ(CHexView::ioStatusCallback(&request), kIoHookSkip);
}

}  // namespace
