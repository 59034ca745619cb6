// The preview helper over the real quillview: a shown preview leaves the
// list quietly, a failed one asks about the hex viewer through the real
// question box, a remembered answer skips it, a closed tab opens nothing, a
// viewer killed while it previews fails the preview, several previews keep
// it busy, and stopAll asks nothing.
#include <gtest/gtest.h>

#include <QDir>
#include <QStringList>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>

#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/io/memory_io.h"
#include "engine/objects/if_ptr.h"
#include "gui/app/ext_label.h"
#include "gui/app/param_store.h"
#include "gui/filemanager/preview_helper.h"
#include "gui/recovery/show_again_message_box.h"
#include "gui/testing/event_wait.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/testing/picture_bytes.h"
#include "preview/viewer_proc_stub.h"
#include "testsupport/gated_file.h"

namespace {

using testsupport::GatedFile;

std::vector<pid_t> Children()
{
    // Every thread of this process: thread ids need not lie near the
    // process id when other processes start many programs meanwhile.
    std::vector<pid_t> children;
    const QStringList threads = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& tid : threads) {
        std::ifstream in("/proc/self/task/" + tid.toStdString() + "/children");
        if (!in) continue;
        pid_t pid;
        while (in >> pid) children.push_back(pid);
    }
    return children;
}

// The bound only ends a hang: on a loaded machine the sanitizer build of the
// viewer takes tens of seconds to start and answer (two at once went past
// 30 seconds beside a load of 40).
bool WaitFor(const std::function<bool()>& done, int ms = 600000) { return qm_testing::ProcessEventsUntil(done, ms); }

QByteArray Png() { return qm_testing::FilledPictureBytes(32, 32, Qt::green, "PNG"); }

QByteArray Broken()
{
    QByteArray bytes = Png();
    for (int i = 16; i < bytes.size(); ++i) bytes[i] = char(bytes[i] ^ 0x5a);
    return bytes;
}

struct Found {
    explicit Found(QByteArray data) : bytes(std::move(data))
    {
        file.attach(CreateMemStoreIo(CBufRef(reinterpret_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size())), false));
    }
    QByteArray bytes;
    if_ptr<IRIO> file;
};

// Records the result of every preview event before the helper handles it.
class ResultSpy final : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == CPreviewProcEvent::kType)
            results.push_back(static_cast<CPreviewProcEvent*>(event)->result());
        return false;
    }
    std::vector<int> results;
};

// Answers the hex-viewer question box whenever one is shown: records its
// message, ticks "Never show again" when asked, presses OK or Cancel.
class QuestionAnswerer {
public:
    QuestionAnswerer() : m_passage("CShowAgainMessageBox")
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start();
    }
    std::vector<QString> questions;
    bool ok = true;
    bool neverAgain = false;

private:
    void Poll()
    {
        QWidget* box = QApplication::activeModalWidget();
        if (box == nullptr || !box->inherits("CShowAgainMessageBox") || box->property("answered").toBool()) return;
        box->setProperty("answered", true);
        for (QWidget* child : box->findChildren<QWidget*>())
            if (auto* label = dynamic_cast<CExtLabel*>(child)) {
                questions.push_back(label->text());
                break;
            }
        if (neverAgain) box->findChild<QCheckBox*>()->setChecked(true);
        const QString wanted = ok ? QStringLiteral("Ok") : QStringLiteral("Cancel");
        for (QAbstractButton* button : box->findChild<QDialogButtonBox*>()->buttons())
            if (button->text() == wanted) QTimer::singleShot(0, button, &QAbstractButton::click);
    }
    qm_testing::ModalDialogPassage m_passage;
    QTimer m_timer;
};

class PreviewHelper : public testing::Test {
protected:
    void SetUp() override
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        CParamStore::instance().setInt(16, 0);
        CViewerProcStub::SetViewerFolderForTest(QFileInfo(QM_QUILLVIEW).absolutePath().toStdString());
        helper = CPreviewHelper::instance();
        helper->SetHexViewOpener([this](QObject* tab, IRIO*, const QString& name) { opened.push_back({tab, name}); });
        helper->installEventFilter(&spy);
    }
    void TearDown() override
    {
        helper->stopAll();
        helper->removeEventFilter(&spy);
        helper->SetHexViewOpener({});
        CViewerProcStub::SetViewerFolderForTest(std::string());
        CParamStore::instance().setInt(16, 0);
    }
    CPreviewHelper* helper = nullptr;
    QuestionAnswerer answerer;
    std::vector<QString>& questions = answerer.questions;
    std::vector<std::pair<QObject*, QString>> opened;
    ResultSpy spy;
};

}  // namespace

TEST_F(PreviewHelper, MessagesByResult)
{
    const struct {
        int result;
        bool message;
    } cases[] = {{1, false}, {2, true}, {3, true}, {4, true}, {0, false}, {5, false}};
    for (const auto& c : cases) {
        const QString text = CPreviewHelper::MessageFor(c.result, "a<b>.png");
        EXPECT_EQ(!text.isEmpty(), c.message) << c.result;
        if (c.message) {
            EXPECT_NE(text.indexOf("a&lt;b&gt;.png"), -1) << text.toStdString();
        }
    }
    EXPECT_NE(CPreviewHelper::MessageFor(2, "x").indexOf("is damaged or the file format is not supported"), -1);
}

TEST_F(PreviewHelper, ShownFailedAndClosedTab)
{
    QObject tab;
    // Shown: the list empties with no question. The viewer is closed once it
    // has read the picture to its end (a viewer ended before it took the
    // file has not shown it).
    {
        GatedFile file(Png().toStdString(), true);
        helper->startPreview(&tab, &file, "shown.png", kPreviewPicture);
        EXPECT_TRUE(helper->isBusy());
        ASSERT_TRUE(WaitFor([&] { return file.ReadToItsEnd(); }));
        const std::vector<pid_t> viewers = Children();
        ASSERT_FALSE(viewers.empty());
        for (pid_t child : viewers) kill(child, SIGTERM);
        ASSERT_TRUE(WaitFor([&] { return !helper->isBusy(); }));
        EXPECT_TRUE(questions.empty());
        ASSERT_EQ(spy.results.size(), 1u);
        EXPECT_EQ(spy.results[0], kPreviewShown);
    }
    {  // Failed: the question names the file; OK opens it in the tab's hex viewer.
        Found found(Broken());
        helper->startPreview(&tab, found.file.get(), "broken.png", kPreviewPicture);
        ASSERT_TRUE(WaitFor([&] { return !helper->isBusy(); }));
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_NE(questions[0].indexOf("broken.png"), -1);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].first, &tab);
        EXPECT_EQ(opened[0].second, QString("broken.png"));
    }
    {  // The tab closed meanwhile: asked, but OK opens nothing.
        auto* gone = new QObject;
        Found found(Broken());
        helper->startPreview(gone, found.file.get(), "orphan.png", kPreviewPicture);
        delete gone;
        ASSERT_TRUE(WaitFor([&] { return !helper->isBusy(); }));
        EXPECT_EQ(questions.size(), 2u);
        EXPECT_EQ(opened.size(), 1u);
    }
}

TEST_F(PreviewHelper, BusyUntilTheLastEndsAndStopAllAsksNothing)
{
    Found first(Broken()), second(Broken());
    helper->startPreview(nullptr, first.file.get(), "one.png", kPreviewPicture);
    helper->startPreview(nullptr, second.file.get(), "two.png", kPreviewPicture);
    ASSERT_TRUE(WaitFor([&] { return questions.size() >= 1; }));
    ASSERT_TRUE(WaitFor([&] { return !helper->isBusy(); }));
    EXPECT_EQ(questions.size(), 2u);

    questions.clear();
    Found a(Png()), b(Png());
    helper->startPreview(nullptr, a.file.get(), "a.png", kPreviewPicture);
    helper->startPreview(nullptr, b.file.get(), "b.png", kPreviewPicture);
    ASSERT_TRUE(WaitFor([] { return Children().size() >= 2; }));
    const size_t handled = spy.results.size();
    helper->stopAll();
    EXPECT_FALSE(helper->isBusy());
    // A session posts its result before its worker ends, and stopAll returns
    // once both workers have ended: the two results are queued, and handling
    // them is the last chance the stopped previews have to ask.
    QCoreApplication::sendPostedEvents(helper, CPreviewProcEvent::kType);
    EXPECT_EQ(spy.results.size(), handled + 2) << "both stopped previews' results were handled";
    EXPECT_TRUE(questions.empty()) << "stopped previews ask nothing";
}

TEST_F(PreviewHelper, TheQuestionBoxAnswersCancelAndRemembersOk)
{
    QObject tab;
    struct Case {
        const char* what;
        bool ok;
        bool neverAgain;
        size_t questionsAfter;  // in all, counted from the start
        size_t openedAfter;
        int stored;  // parameter 16 afterwards
    } cases[] = {
        {"Cancel opens nothing and is not remembered", false, true, 1, 0, 0},
        {"OK without the tick opens, nothing stored", true, false, 2, 1, 0},
        {"OK with the tick opens and is stored", true, true, 3, 2, 16},
        {"the remembered OK opens without asking", false, false, 3, 3, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answerer.ok = c.ok;
        answerer.neverAgain = c.neverAgain;
        Found found(Broken());
        helper->startPreview(&tab, found.file.get(), "damaged.png", kPreviewPicture);
        ASSERT_TRUE(WaitFor([&] { return !helper->isBusy(); }));
        EXPECT_EQ(questions.size(), c.questionsAfter);
        EXPECT_EQ(opened.size(), c.openedAfter);
        EXPECT_EQ(CParamStore::instance().getInt(16), c.stored);
    }
    ASSERT_FALSE(questions.empty());
    EXPECT_NE(questions.back().indexOf("damaged.png"), -1);
    EXPECT_NE(questions.back().indexOf("Press OK to view the file content in HexView"), -1);
}

TEST_F(PreviewHelper, AViewerKilledWhilePreviewingFailsThePreview)
{
    QObject tab;
    GatedFile file(Png().toStdString());
    helper->startPreview(&tab, &file, "held.png", kPreviewPicture);
    ASSERT_TRUE(WaitFor([&] { return file.Entered(); }));
    const std::vector<pid_t> viewers = Children();
    ASSERT_FALSE(viewers.empty());
    for (pid_t child : viewers) kill(child, SIGKILL);
    file.Open();
    ASSERT_TRUE(WaitFor([&] { return !helper->isBusy(); }));
    ASSERT_EQ(spy.results.size(), 1u);
    EXPECT_EQ(spy.results[0], 2) << "killed: neither shown (10) nor a reason (99)";
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].indexOf("held.png"), -1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, &tab);
}
