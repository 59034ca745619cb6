// End to end: the preview session starts the real quillview for a found
// file held in memory, and the viewer's outcome becomes the result.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>

#include <csignal>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

#include "engine/io/memory_io.h"
#include "engine/objects/if_ptr.h"
#include "preview/preview_proc.h"
#include "preview/viewer_proc_stub.h"

namespace {

class Catcher final : public QObject {
public:
    bool event(QEvent* event) override
    {
        if (event->type() != CPreviewProcEvent::kType) return QObject::event(event);
        result = static_cast<CPreviewProcEvent*>(event)->result();
        return true;
    }
    int result = 0;
};

// This process's children (the viewer a session worker started).
std::vector<pid_t> AllChildren()
{
    std::vector<pid_t> children;
    const std::string tasks = "/proc/self/task";
    for (int tid = getpid(); tid < getpid() + 4096; ++tid) {
        std::ifstream in(tasks + "/" + std::to_string(tid) + "/children");
        if (!in) continue;
        pid_t pid;
        while (in >> pid) children.push_back(pid);
    }
    return children;
}

QByteArray PngBytes()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct Preview {
    explicit Preview(QByteArray data) : bytes(std::move(data))
    {
        file.attach(CreateMemStoreIo(CBufRef(reinterpret_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size())), false));
        proc = new CWtlPreviewProc(file.get(), u"/found/picture.png", kPreviewPicture, nullptr, &catcher, "en_US");
    }
    ~Preview()
    {
        proc->stop();
        proc->Release();
    }
    bool WaitFor(const std::function<bool()>& done, int ms = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }
    QByteArray bytes;
    if_ptr<IRIO> file;
    Catcher catcher;
    CWtlPreviewProc* proc = nullptr;
};

class QuillviewPreview : public testing::Test {
protected:
    void SetUp() override
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        CViewerProcStub::SetViewerFolderForTest(QFileInfo(QM_QUILLVIEW).absolutePath().toStdString());
    }
    void TearDown() override { CViewerProcStub::SetViewerFolderForTest(std::string()); }
};

}  // namespace

TEST_F(QuillviewPreview, APictureIsShownACorruptOneAborts)
{
    {
        // The viewer shows the picture and runs until it ends; killed with
        // SIGTERM (its crash path, exit 10) after Finished, the preview
        // counts as shown.
        Preview preview(PngBytes());
        ASSERT_TRUE(preview.WaitFor([] { return !AllChildren().empty(); }));
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 3000 && preview.catcher.result == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(preview.catcher.result, 0) << "a shown picture keeps the viewer open";
        for (pid_t child : AllChildren()) kill(child, SIGTERM);
        ASSERT_TRUE(preview.WaitFor([&] { return preview.catcher.result != 0; }));
        EXPECT_EQ(preview.catcher.result, kPreviewShown);
    }
    {
        // Bytes no decoder takes: the viewer reports Abort and ends with 0.
        QByteArray broken = PngBytes();
        for (int i = 16; i < broken.size(); ++i) broken[i] = char(broken[i] ^ 0x5a);
        Preview preview(broken);
        ASSERT_TRUE(preview.WaitFor([&] { return preview.catcher.result != 0; }));
        EXPECT_EQ(preview.catcher.result, kPreviewAborted);
    }
}
