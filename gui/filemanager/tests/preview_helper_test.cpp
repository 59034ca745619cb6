// The preview helper over the real quillview: a shown preview leaves the
// list quietly, a failed one asks about the hex viewer, a closed tab opens
// nothing, several previews keep it busy, and stopAll asks nothing.
#include <gtest/gtest.h>

#include <QDir>
#include <QStringList>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>

#include <csignal>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/io/memory_io.h"
#include "engine/objects/if_ptr.h"
#include "gui/filemanager/preview_helper.h"
#include "preview/viewer_proc_stub.h"

namespace {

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

bool WaitFor(const std::function<bool()>& done, int ms = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

QByteArray Png()
{
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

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

class PreviewHelper : public testing::Test {
protected:
    void SetUp() override
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        CViewerProcStub::SetViewerFolderForTest(QFileInfo(QM_QUILLVIEW).absolutePath().toStdString());
        helper = CPreviewHelper::instance();
        helper->SetQuestion([this](const QString& message) {
            questions.push_back(message);
            return answer;
        });
        helper->SetHexViewOpener([this](QObject* tab, IRIO*, const QString& name) { opened.push_back({tab, name}); });
    }
    void TearDown() override
    {
        helper->stopAll();
        helper->SetQuestion({});
        helper->SetHexViewOpener({});
        CViewerProcStub::SetViewerFolderForTest(std::string());
    }
    CPreviewHelper* helper = nullptr;
    std::vector<QString> questions;
    std::vector<std::pair<QObject*, QString>> opened;
    bool answer = true;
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
    {  // Shown: the list empties with no question.
        Found found(Png());
        helper->startPreview(&tab, found.file.get(), "shown.png", kPreviewPicture);
        EXPECT_TRUE(helper->isBusy());
        ASSERT_TRUE(WaitFor([] { return !Children().empty(); }));
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 2500) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        for (pid_t child : Children()) kill(child, SIGTERM);
        ASSERT_TRUE(WaitFor([&] { return !helper->isBusy(); }));
        EXPECT_TRUE(questions.empty());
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
    helper->stopAll();
    EXPECT_FALSE(helper->isBusy());
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(questions.empty()) << "stopped previews ask nothing";
}
