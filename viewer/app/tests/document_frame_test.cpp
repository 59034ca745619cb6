// The document viewer inside the viewer's frame: it converts behind the
// frame's modal wait dialog, records the converter's folder for removal,
// keeps the frame's placement under "User3", is an idle handler while it
// lives, and the wait dialog's Stop kills the converter child and ends the
// process with 10, the folder gone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/runtime/reg_key.h"
#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"
#include "platform/frame/window_api.h"
#include "platform/win32/registry_api.h"
#include "viewer/app/client_file.h"
#include "viewer/app/conversion_folder.h"
#include "viewer/app/file_viewer.h"
#include "viewer/app/main_frame.h"
#include "viewer/app/viewer_placement.h"
#include "viewer/app/viewer_start.h"

namespace {

std::string Scratch(const std::string& leaf)
{
    const char* root = std::getenv("TEST_TMPDIR");
    // Named by the test, not the process: the Stop case's child runs the
    // test again in a fresh process and must find the same folders, while
    // other tests may run at the same time in other processes.
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string path = std::string(root != nullptr && *root ? root : "/tmp") + "/docframe-" + test + "-" + leaf;
    std::system(("rm -rf '" + path + "'").c_str());
    mkdir(path.c_str(), 0700);
    return path;
}

bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Entries of a folder other than "." and "..".
QStringList Entries(const std::string& folder)
{
    return QDir(QString::fromStdString(folder))
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
}

// Watches for the wait dialog: the text it showed first.
class WaitDialogSpy final : public QObject {
public:
    WaitDialogSpy() { qApp->installEventFilter(this); }
    ~WaitDialogSpy() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && seenText.isEmpty()) {
            auto* dialog = qobject_cast<QDialog*>(watched);
            if (dialog != nullptr && dialog->isModal()) {
                // Read once it is filled in, from the dialog's own loop.
                QPointer<QDialog> shown(dialog);
                QTimer::singleShot(0, dialog, [this, shown] {
                    if (shown.isNull()) return;
                    for (QLabel* label : shown->findChildren<QLabel*>()) seenText += label->text();
                    for (QPushButton* button : shown->findChildren<QPushButton*>()) stopShown |= button->isVisible();
                });
            }
        }
        return false;
    }
    QString seenText;
    bool stopShown = false;
};

class DocumentFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearPlacement();
        m_oldTemp = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "";
        m_temp = Scratch("temp");
        setenv("TMPDIR", m_temp.c_str(), 1);
        m_base = m_temp + "/quillview-" + std::to_string(geteuid());
        const RECT screen{0, 0, 1920, 1080};
        const RECT available{0, 0, 1920, 1040};
        SetScreenGeometryForTest(&screen, &available);
    }
    void TearDown() override
    {
        SetScreenGeometryForTest(nullptr, nullptr);
        ClearConversionResult();
        m_oldTemp.empty() ? unsetenv("TMPDIR") : setenv("TMPDIR", m_oldTemp.c_str(), 1);
        ClearPlacement();
    }
    static void ClearPlacement()
    {
        CARegKey key;
        if (key.OpenCreateW(HKEY_CURRENT_USER, kViewerKeyPath, true)) key.DeleteValueW(u"User3WindowPlacement");
    }
    static std::u16string ProgramDirectory() { return QFileInfo(QM_QUILLCONVERT).absolutePath().toStdU16String(); }

    std::string m_oldTemp;
    std::string m_temp;
    std::string m_base;
};

}  // namespace

TEST_F(DocumentFrameTest, ASheetConvertsBehindTheWaitDialogAndItsPlacementIsKept)
{
    auto* frame = new CMainFrame();
    AttachViewers(frame, ProgramDirectory());
    auto* document = dynamic_cast<CFileViewer*>(frame->ViewerWidget(CMainFrame::kDocumentSlot));
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->parentWidget(), frame);
    EXPECT_TRUE(IsIdleHandler(document)) << "registered as it is made";
    frame->setGeometry(120, 90, 700, 500);
    frame->show();

    const std::string sheet = std::string(QM_CONVERTER_TESTDATA) + "/pictures.xls";
    CRClientFile* file = new CRLocalClientFile(QString::fromStdString(sheet).toStdU16String().c_str());
    ASSERT_TRUE(file->IsOpen());
    {
        // The wait dialog is no message box: let it through the guard.
        qm_testing::ModalDialogPassage passage("QDialog");
        WaitDialogSpy spy;
        ASSERT_TRUE(frame->OpenPreviewFile(file, false));
        EXPECT_NE(spy.seenText.indexOf("pictures.xls"), -1) << spy.seenText.toStdString();
        EXPECT_TRUE(spy.stopShown);
    }
    EXPECT_FALSE(frame->WaitDialog().IsWindow()) << "the conversion thread closed it";
    EXPECT_EQ(frame->ActiveViewer(), static_cast<CBaseViewer*>(document));
    EXPECT_FALSE(frame->CommandBand()->isVisible()) << "documents hide the band";
    EXPECT_TRUE(document->isVisible());
    EXPECT_FALSE(document->toPlainText().isEmpty());

    // The converter's folder lies in the private base and is the one
    // recorded for removal.
    const QString folder = document->ConversionFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_EQ(QFileInfo(folder).absolutePath(), QFileInfo(QString::fromStdString(m_base)).canonicalFilePath());
    EXPECT_EQ(QFileInfo(QString::fromUtf8(RecordedConversionFolder())).canonicalFilePath(), folder);
    EXPECT_TRUE(document->Placement().IsUsed());

    // Destroying the frame saves its placement under "User3" and takes the
    // viewer off the idle handlers.
    frame->resize(640, 420);
    CViewerPlacement expected;
    expected.Capture(frame);
    const RECT shown = expected.Placement().rcNormalPosition;
    delete frame;
    EXPECT_FALSE(IsIdleHandler(document));
    CViewerPlacement stored;
    ASSERT_TRUE(stored.Load(kViewerKeyPath, kDocumentViewerPrefix, HKEY_CURRENT_USER));
    const auto same = [](const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    EXPECT_TRUE(same(stored.Placement().rcNormalPosition, shown));

    // A new frame's document viewer applies it when it is activated.
    auto* next = new CMainFrame();
    AttachViewers(next, ProgramDirectory());
    next->setGeometry(10, 10, 200, 150);
    auto* nextDocument = dynamic_cast<CFileViewer*>(next->ViewerWidget(CMainFrame::kDocumentSlot));
    ASSERT_NE(nextDocument, nullptr);
    nextDocument->Activate();
    CViewerPlacement applied;
    applied.Capture(next);
    EXPECT_TRUE(same(applied.Placement().rcNormalPosition, shown));
    delete next;

    DeleteConversionFolder();
    EXPECT_FALSE(Exists(folder.toStdString()));
}

// A document that does not convert, refused by its converter or crashing
// the converter's process, leaves the frame 150 wide with the empty viewer
// saying so; the crash stays in the child. The next open clears the text.
TEST_F(DocumentFrameTest, AFileThatDoesNotConvertSaysSoAndKeepsNoPlacement)
{
    const std::string broken = m_temp + "/broken.xls";
    std::ofstream(broken, std::ios::binary) << std::string(4096, 'x');
    // A converter whose process crashes after making its folder.
    const std::string crashing = Scratch("crashing");
    const std::string script = crashing + "/quillconvert";
    std::ofstream(script) << "#!/bin/sh\nexec '" << QM_MISBEHAVING_CONVERT << "' 1 \"$2\" \"$3\"\n";
    ASSERT_EQ(chmod(script.c_str(), 0700), 0);
    const std::string sheet = std::string(QM_CONVERTER_TESTDATA) + "/pictures.xls";
    struct Case {
        const char* what;
        std::u16string programs;
        std::string file;
        const char* screenshot;
    };
    const std::vector<Case> cases = {
        {"refused by its converter", ProgramDirectory(), broken, "CMainFrame_not_converted"},
        {"the converter's process crashes", QString::fromStdString(crashing).toStdU16String(), sheet,
         "CMainFrame_converter_crashed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* frame = new CMainFrame();
        AttachViewers(frame, c.programs);
        frame->show();
        // Opened as stand-alone use opens it, through the local open dialog.
        static QString chosen;
        chosen = QString::fromStdString(c.file);
        CMainFrame::SetOpenFileChooserForTest([](QWidget*) { return chosen; });
        {
            qm_testing::ModalDialogPassage passage("QDialog");
            frame->OpenLocalFile();
        }
        CMainFrame::SetOpenFileChooserForTest({});
        EXPECT_EQ(frame->windowTitle().toStdString(), c.file);
        EXPECT_EQ(frame->ActiveViewer(), nullptr);
        EXPECT_EQ(frame->frameGeometry().width(), 150) << "a failed local open leaves the frame 150 wide";
        QWidget* empty = frame->ViewerWidget(CMainFrame::kNullSlot);
        EXPECT_TRUE(empty->isVisible());
        const QLabel* label = empty->findChild<QLabel*>();
        ASSERT_NE(label, nullptr) << "the empty viewer says something";
        EXPECT_TRUE(label->isVisible());
        EXPECT_EQ(label->text(), "This document could not be converted");
        EXPECT_LE(label->sizeHint().height(), empty->height()) << "the whole text fits";
        EXPECT_FALSE(qm_testing::grabWidget(frame, c.screenshot).isEmpty());

        // The next open starts from an empty viewer that says nothing (only
        // the last conversion's folder is kept on record).
        DeleteConversionFolder();
        CRClientFile* next = new CRLocalClientFile(QString::fromStdString(broken).toStdU16String().c_str());
        {
            qm_testing::ModalDialogPassage passage("QDialog");
            EXPECT_FALSE(frame->OpenPreviewFile(next, true));
        }
        EXPECT_FALSE(label->isVisible()) << "a failed open for the main program says nothing here";
        delete frame;
        CViewerPlacement stored;
        EXPECT_FALSE(stored.Load(kViewerKeyPath, kDocumentViewerPrefix, HKEY_CURRENT_USER))
            << "nothing shown, nothing stored";
        DeleteConversionFolder();
        EXPECT_TRUE(Entries(m_base).isEmpty()) << Entries(m_base).join(",").toStdString();
    }
}

// Stop while the converter runs: the child is killed, its folder removed,
// the process ends with 10. The converter is a stand-in that reports its
// folder and hangs; the child process tells its folder through a file. The
// child is this program started again (earlier tests leave threads that a
// plain fork could find holding locks).
TEST_F(DocumentFrameTest, StopKillsTheConverterRemovesItsFolderAndEndsWith10)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string programs = Scratch("programs");
    const std::string script = programs + "/quillconvert";
    {
        std::ofstream out(script);
        out << "#!/bin/sh\nexec '" << QM_MISBEHAVING_CONVERT << "' 6 \"$2\" \"$3\"\n";
    }
    ASSERT_EQ(chmod(script.c_str(), 0700), 0);
    const std::string told = m_temp + "/folder.txt";
    const std::string sheet = std::string(QM_CONVERTER_TESTDATA) + "/pictures.xls";
    EXPECT_EXIT(
        {
            qm_testing::RemoveModalBoxGuard();
            auto* frame = new CMainFrame();
            AttachViewers(frame, QString::fromStdString(programs).toStdU16String());
            frame->show();
            // Once the converter's folder is recorded, tell it and press Stop.
            auto* poll = new QTimer(frame);
            QObject::connect(poll, &QTimer::timeout, [frame, told] {
                const std::string folder = RecordedConversionFolder();
                QPushButton* stop = frame->WaitDialog().StopButton();
                if (folder.empty() || stop == nullptr || !stop->isVisible()) return;
                std::ofstream(told) << folder;
                stop->click();
            });
            poll->start(20);
            frame->OpenPreviewFile(new CRLocalClientFile(QString::fromStdString(sheet).toStdU16String().c_str()),
                                   false);
            std::_Exit(4);
        },
        ::testing::ExitedWithCode(10), "");
    std::ifstream in(told);
    std::string folder;
    std::getline(in, folder);
    ASSERT_FALSE(folder.empty()) << "the stand-in's folder was recorded";
    EXPECT_FALSE(Exists(folder)) << folder;
    // The stand-in names its folder "child<pid>": that process is gone.
    const std::string pid = folder.substr(folder.rfind("child") + 5);
    bool gone = false;
    for (int i = 0; i < 3000 && !gone; ++i) {  // up to 60 s
        std::ifstream stat("/proc/" + pid + "/stat");
        std::string text;
        std::getline(stat, text);
        gone = !stat.is_open() || text.find(") Z") != std::string::npos;
        if (!gone) usleep(20000);
    }
    EXPECT_TRUE(gone) << "converter " << pid << " still runs";
    GTEST_FLAG_SET(death_test_style, "fast");
}

namespace {

class CountingViewer final : public CBaseViewer {
public:
    int OnIdle() override { return ++idles; }
    void CloseFile() override {}
    bool Activate() override { return true; }
    QSize GetMinSize() override { return QSize(-1, -1); }
    QSize GetMaxSize() override { return QSize(-1, -1); }
    QWidget* GetHwnd() override { return nullptr; }
    int idles = 0;
};

void Spin(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

// The frame's idle hook runs every listed idle handler, active or not, and
// a removed one no more.
TEST(IdleHandlers, TheFrameRunsTheListedHandlers)
{
    CMainFrame frame;
    CountingViewer listed, other;
    AddIdleHandler(&listed);
    // Until the frame's idle timer has run the handler once.
    QElapsedTimer timer;
    timer.start();
    while (listed.idles == 0 && timer.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_GT(listed.idles, 0);
    EXPECT_EQ(other.idles, 0);
    RemoveIdleHandler(&listed);
    RemoveIdleHandler(&other);  // not listed: nothing
    const int before = listed.idles;
    Spin(300);
    EXPECT_EQ(listed.idles, before);
}

// A wait dialog that never showed leaves the conversion thread's close
// request waiting for the user-interface thread: Open still ends, handling
// it while it waits for the thread.
TEST(DocumentViewerWait, ACloseRequestWithoutADialogStillEndsTheOpen)
{
    CMainFrame frame;
    auto* document = new CFileViewer(&frame);
    const std::string path = std::string(QM_CONVERTER_TESTDATA) + "/slide1.png";
    CRClientFile* file = new CRLocalClientFile(QString::fromStdString(path).toStdU16String().c_str());
    ASSERT_TRUE(file->IsOpen());
    ConversionEnvironment environment;  // a picture's kind: nothing converts
    environment.closeWaitDialog = [](void* user) { CloseWaitDialog(static_cast<CMainFrame*>(user), true); };
    environment.user = &frame;
    bool waited = false;
    const auto noDialog = [](void* user, const QString&) { *static_cast<bool*>(user) = true; };
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(document->Open(file, environment, noDialog, &waited));
    EXPECT_TRUE(waited);
    EXPECT_LT(timer.elapsed(), 10000);
    file->Release();
}
