// End to end: the preview session starts the real quillview for a found
// file held in memory, and the viewer's outcome becomes the result. A
// document is converted by the real quillconvert into a folder of the
// viewer's private base, which is gone when the viewer has ended.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QStandardPaths>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "engine/io/memory_io.h"
#include "gui/testing/event_wait.h"
#include "gui/testing/grab.h"
#include "gui/testing/picture_bytes.h"
#include "gui/testing/test_display.h"
#include "engine/objects/if_ptr.h"
#include "preview/preview_proc.h"
#include "preview/viewer_proc_stub.h"
#include "testsupport/gated_file.h"
#include "viewer/app/tests/preview_test_support.h"

namespace {

using Catcher = preview_test::ResultCatcher;

// The children of a process, of every thread of it ("self" for this one:
// the viewer a session worker started).
using preview_test::ChildrenOf;

std::vector<pid_t> AllChildren() { return ChildrenOf("self"); }

QByteArray PngBytes() { return qm_testing::FilledPictureBytes(64, 48, Qt::red, "PNG"); }

struct Preview {
    explicit Preview(QByteArray data, const char16_t* name = u"/found/picture.png", PreviewKind kind = kPreviewPicture)
        : bytes(std::move(data))
    {
        file.attach(CreateMemStoreIo(CBufRef(reinterpret_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size())), false));
        proc = new CWtlPreviewProc(file.get(), name, kind, nullptr, &catcher, "en_US");
    }
    // A preview of a file the test holds (and keeps past the preview).
    explicit Preview(IRIO* found, const char16_t* name = u"/found/picture.png", PreviewKind kind = kPreviewPicture)
    {
        proc = new CWtlPreviewProc(found, name, kind, nullptr, &catcher, "en_US");
    }
    ~Preview()
    {
        proc->stop();
        proc->Release();
    }
    bool WaitFor(const std::function<bool()>& done, int ms = 30000) { return qm_testing::ProcessEventsUntil(done, ms); }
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
        // SIGTERM (its crash path, exit 10) once it has read the picture to
        // its end, the preview counts as shown. (A viewer killed before it
        // connected has shown nothing: a loaded machine can take longer than
        // any fixed wait to start one.)
        testsupport::GatedFile picture(PngBytes().toStdString(), true);
        Preview preview(&picture);
        ASSERT_TRUE(preview.WaitFor([&] { return picture.ReadToItsEnd(); }));
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 3000 && preview.catcher.result == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(preview.catcher.result, 0) << "a shown picture keeps the viewer open";
        const std::vector<pid_t> viewers = AllChildren();
        ASSERT_FALSE(viewers.empty());
        for (pid_t child : viewers) kill(child, SIGTERM);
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

namespace {

QByteArray ReadAll(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The folders in the viewer's private base.
QStringList ConversionFolders(const std::string& base)
{
    return QDir(QString::fromStdString(base)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// Until the viewer has converted the document: one folder in the base
// holding the page, and no converter child left. The viewer's pid.
bool WaitUntilConverted(Preview& preview, const std::string& base, pid_t* viewer)
{
    return preview.WaitFor(
        [&] {
            const std::vector<pid_t> children = AllChildren();
            if (children.empty()) return false;
            *viewer = children[0];
            const QStringList folders = ConversionFolders(base);
            return folders.size() == 1 &&
                   QFileInfo::exists(QString::fromStdString(base) + "/" + folders[0] + "/test.html") &&
                   ChildrenOf(std::to_string(*viewer)).empty();
        },
        60000);
}

bool HavePythonModule(const char* module)
{
    return std::system((std::string("/usr/bin/python3 -c 'import ") + module + "' 2>/dev/null").c_str()) == 0;
}

class QuillviewDocuments : public QuillviewPreview {
protected:
    void SetUp() override
    {
        QuillviewPreview::SetUp();
        const char* root = std::getenv("TEST_TMPDIR");
        m_temp = std::string(root != nullptr && *root ? root : "/tmp") + "/quillview-docs-" + std::to_string(getpid());
        std::system(("rm -rf '" + m_temp + "'").c_str());
        mkdir(m_temp.c_str(), 0700);
        const char* old = std::getenv("TMPDIR");
        m_oldTemp = old != nullptr ? old : "";
        m_hadTemp = old != nullptr;
        // The viewer inherits it: its private base lies here.
        setenv("TMPDIR", m_temp.c_str(), 1);
        m_base = m_temp + "/quillview-" + std::to_string(geteuid());
    }
    void TearDown() override
    {
        m_hadTemp ? setenv("TMPDIR", m_oldTemp.c_str(), 1) : unsetenv("TMPDIR");
        std::system(("rm -rf '" + m_temp + "'").c_str());
        QuillviewPreview::TearDown();
    }
    std::string m_temp, m_base, m_oldTemp;
    bool m_hadTemp = false;
};

}  // namespace

// A DOCX, an XLSX and a PDF made by their own tools: each is converted and
// shown (the viewer stays open with no result), and once the viewer has
// ended its folder is gone. A damaged package is refused (Abort), its
// folder removed at the viewer's exit too.
TEST_F(QuillviewDocuments, DocumentsAreShownAndTheirFoldersRemoved)
{
    const struct {
        const char* tool;
        const char* module;
        const char16_t* name;
        PreviewKind kind;
    } cases[] = {
        {"docx", "docx", u"/found/letter.docx", kPreviewDocx},
        {"xlsx", "openpyxl", u"/found/book.xlsx", kPreviewXlsx},
        {"pdf", "reportlab", u"/found/paper.pdf", kPreviewPdf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        if (!HavePythonModule(c.module)) {
            if (std::getenv("CI") != nullptr) ADD_FAILURE() << "python3 module " << c.module << " is missing";
            continue;
        }
        const std::string out = m_temp + "/fixture." + c.tool;
        const std::string command = "/usr/bin/python3 '" QM_CONVERTER_TESTDATA "/make_document_fixtures.py' " +
                                    std::string(c.tool) + " '" + out + "' > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const QByteArray bytes = ReadAll(out);
        ASSERT_FALSE(bytes.isEmpty());

        Preview preview(bytes, c.name, c.kind);
        // Converted: a folder holding the page, and the converter gone.
        pid_t viewer = 0;
        ASSERT_TRUE(WaitUntilConverted(preview, m_base, &viewer)) << ConversionFolders(m_base).join(",").toStdString();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 1500 && preview.catcher.result == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(preview.catcher.result, 0) << "a shown document keeps the viewer open";
        kill(viewer, SIGTERM);
        ASSERT_TRUE(preview.WaitFor([&] { return preview.catcher.result != 0; }));
        EXPECT_EQ(preview.catcher.result, kPreviewShown);
        EXPECT_TRUE(ConversionFolders(m_base).isEmpty()) << ConversionFolders(m_base).join(",").toStdString();
    }

    // A zip that holds no document.
    QByteArray damaged("PK\x03\x04", 4);
    damaged.append(QByteArray(3000, '\x5a'));
    Preview preview(damaged, u"/found/damaged.docx", kPreviewDocx);
    ASSERT_TRUE(preview.WaitFor([&] { return preview.catcher.result != 0; }, 60000));
    EXPECT_EQ(preview.catcher.result, kPreviewAborted);
    EXPECT_TRUE(ConversionFolders(m_base).isEmpty()) << ConversionFolders(m_base).join(",").toStdString();
}

namespace {

// The whole X screen as ImageMagick's import grabs it, into the screenshot
// folder; the number of colours in it (0 when it could not be grabbed).
int GrabScreen(const QString& name)
{
    const QString path = qm_testing::screenshotFolder() + "/" + name + ".png";
    if (std::system(("import -window root '" + path.toStdString() + "'").c_str()) != 0) return 0;
    const QImage image(path);
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4) colours.insert(image.pixel(x, y));
    return int(colours.size());
}

// Grabs the screen until it shows more than `colours` colours (the viewer's
// window drawn) or a minute has passed, handling events between grabs: a
// loaded machine can take longer than any fixed wait to draw it. The number
// of colours of the last grab.
int GrabScreenOnceDrawn(const QString& name, int colours)
{
    QElapsedTimer timer;
    timer.start();
    int seen = GrabScreen(name);
    while (seen <= colours && timer.elapsed() < 60000) {
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < 250) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        seen = GrabScreen(name);
    }
    return seen;
}

class QuillviewXvfb : public QuillviewDocuments {
protected:
    void SetUp() override
    {
        QuillviewDocuments::SetUp();
        // The viewer inherits it and shows on the X server.
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
};

}  // namespace

// quillview on a real X server: a converted workbook in the document viewer
// and a picture in the image viewer, each grabbed from the screen.
TEST_F(QuillviewXvfb, AWorkbookAndAPictureOnTheScreen)
{
    QM_REQUIRE_X_SERVER();
    if (QStandardPaths::findExecutable("import").isEmpty()) {
        if (std::getenv("CI") != nullptr) FAIL() << "import (imagemagick) is missing";
        GTEST_SKIP() << "import (imagemagick) is not installed";
    }
    if (!HavePythonModule("openpyxl")) {
        if (std::getenv("CI") != nullptr) FAIL() << "python3 module openpyxl is missing";
        GTEST_SKIP() << "python3-openpyxl is not installed";
    }
    const std::string out = m_temp + "/book.xlsx";
    ASSERT_EQ(std::system(("/usr/bin/python3 '" QM_CONVERTER_TESTDATA "/make_document_fixtures.py' xlsx '" + out +
                           "' > /dev/null")
                              .c_str()),
              0);
    {
        Preview preview(ReadAll(out), u"/found/book.xlsx", kPreviewXlsx);
        pid_t viewer = 0;
        ASSERT_TRUE(preview.WaitFor(
            [&] {
                const std::vector<pid_t> children = AllChildren();
                if (children.empty()) return false;
                viewer = children[0];
                const QStringList folders = ConversionFolders(m_base);
                return folders.size() == 1 &&
                       QFileInfo::exists(QString::fromStdString(m_base) + "/" + folders[0] + "/test.html") &&
                       ChildrenOf(std::to_string(viewer)).empty();
            },
            60000));
        EXPECT_GT(GrabScreenOnceDrawn("CFileViewer_quillview", 3), 3) << "the page is on the screen";
        kill(viewer, SIGTERM);
        ASSERT_TRUE(preview.WaitFor([&] { return preview.catcher.result != 0; }));
        EXPECT_EQ(preview.catcher.result, kPreviewShown);
    }
    {
        QImage picture(320, 200, QImage::Format_RGB32);
        picture.fill(Qt::white);
        for (int x = 0; x < 160; ++x)
            for (int y = 0; y < 200; ++y) picture.setPixel(x, y, qRgb(200, 30, 30));
        const QByteArray bytes = qm_testing::PictureBytes(picture, "PNG");
        testsupport::GatedFile found(bytes.toStdString(), true);
        Preview preview(&found);
        ASSERT_TRUE(preview.WaitFor([&] { return found.ReadToItsEnd(); }));
        EXPECT_GT(GrabScreenOnceDrawn("CMainFrame_quillview", 2), 2) << "the picture is on the screen";
        const std::vector<pid_t> viewers = AllChildren();
        ASSERT_FALSE(viewers.empty());
        for (pid_t child : viewers) kill(child, SIGTERM);
        ASSERT_TRUE(preview.WaitFor([&] { return preview.catcher.result != 0; }));
        EXPECT_EQ(preview.catcher.result, kPreviewShown);
    }
}
