#include "viewer/app/file_viewer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTextDocument>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "gui/testing/grab.h"

namespace {

QString Scratch(const QString& leaf)
{
    const char* tmp = std::getenv("TEST_TMPDIR");
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString path =
        QString::fromUtf8(tmp && *tmp ? tmp : "/tmp") + "/" + info->test_suite_name() + "." + info->name() + "." + leaf;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

void Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

}  // namespace

TEST(FileViewer, LoadsResourcesFromTheConversionFolderOnly)
{
    const QString root = Scratch("root");
    const QString folder = root + "/xls1";
    QDir().mkpath(folder);
    Write(folder + "/test.html", "<html><body><b>page</b><img src=\"img1.png\"></body></html>");
    Write(folder + "/img1.png", "png bytes");
    Write(root + "/secret.txt", "secret");
    ASSERT_EQ(symlink((root + "/secret.txt").toUtf8().constData(), (folder + "/link.txt").toUtf8().constData()), 0);
    CFileViewer viewer;
    viewer.Navigate(folder + "/test.html");
    EXPECT_NE(viewer.toPlainText().indexOf("page"), -1);
    const struct {
        QUrl url;
        bool served;
    } cases[] = {
        {QUrl("img1.png"), true},
        {QUrl::fromLocalFile(folder + "/img1.png"), true},
        {QUrl("../secret.txt"), false},
        {QUrl::fromLocalFile(root + "/secret.txt"), false},
        {QUrl("link.txt"), false},  // a link out of the folder
        {QUrl("http://example.invalid/x.png"), false},
        {QUrl("data:text/plain,hello"), false},
        {QUrl("missing.png"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(viewer.loadResource(QTextDocument::ImageResource, c.url).isValid(), c.served)
            << c.url.toString().toStdString();
    EXPECT_EQ(viewer.GetMinSize(), QSize(10, 10));
    EXPECT_EQ(viewer.GetMaxSize(), QSize(-1, -1));
}

TEST(FileViewer, ShowsAConvertedWorkbook)
{
    const QString files = Scratch("files");
    const QString base = Scratch("base");
    QFile::copy(QString(QM_CONVERTER_TESTDATA) + "/pictures.xls", files + "/book.xls");
    CRClientFile* source = new CRLocalClientFile((files + "/book.xls").toStdU16String().c_str());
    ConversionEnvironment environment;
    environment.process.program = QM_QUILLCONVERT;
    environment.process.base = base.toStdString();
    static int waited = 0;
    static QString waitedFor;
    waited = 0;
    CFileViewer viewer;
    viewer.resize(640, 360);
    ASSERT_TRUE(viewer.Open(source, environment, [](void*, const QString& name) {
        ++waited;
        waitedFor = name;
    }));
    EXPECT_EQ(waited, 1);
    EXPECT_TRUE(waitedFor.endsWith(QStringLiteral("book.xls"))) << waitedFor.toStdString();
    EXPECT_TRUE(viewer.ConversionFolder().startsWith(QDir(base).canonicalPath() + "/xls"));
    const QString text = viewer.toPlainText();
    EXPECT_NE(text.indexOf("Inventory"), -1);
    EXPECT_NE(text.indexOf("Merged over two"), -1);
    EXPECT_NE(text.indexOf("a & b <c>"), -1);
    const QString shot = qm_testing::grabWidget(&viewer, "CFileViewer_xls");
    ASSERT_FALSE(shot.isEmpty());
    EXPECT_FALSE(QImage(shot).isNull());
    source->Release();

    // A file that converts to nothing: Open is false and shows nothing new.
    CRClientFile* broken =
        new CRLocalClientFile((QString(QM_CONVERTER_TESTDATA) + "/slide1.png").toStdU16String().c_str());
    CFileViewer other;
    EXPECT_FALSE(other.Open(broken, environment));
    EXPECT_TRUE(other.ConversionFolder().isEmpty());
    broken->Release();
}
