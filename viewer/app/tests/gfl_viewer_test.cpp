// The picture viewer over the imaging library: size limits, pictures made
// by ImageMagick (good ones by sampled pixels, broken ones refused without
// a crash), zoom steps, scales, fit rules, full screen and the DIB header.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QStandardPaths>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/frame/gfl.h"
#include "gui/testing/picture_bytes.h"
#include "viewer/app/client_file.h"
#include "testsupport/run_program.h"
#include "viewer/app/gfl_viewer.h"

namespace {

// A previewed file held in memory; counts its reads. A size beyond the
// bytes reads as zeros.
class MemoryFile final : public CRClientFile {
public:
    MemoryFile(QByteArray bytes, uint64_t size) : m_bytes(std::move(bytes))
    {
        m_open = true;
        m_size = size;
        m_kind = static_cast<PreviewKind>(4);
    }
    explicit MemoryFile(QByteArray bytes) : MemoryFile(bytes, uint64_t(bytes.size())) {}
    int64_t Read(void*, uint32_t) override { return -1; }
    int64_t ReadAt(void* buffer, int64_t offset, uint32_t length) override
    {
        ++reads;
        std::memset(buffer, 0, length);
        if (offset < m_bytes.size())
            std::memcpy(buffer, m_bytes.constData() + offset,
                        size_t(std::min<int64_t>(length, m_bytes.size() - offset)));
        return int64_t(std::min<uint64_t>(length, m_size - uint64_t(offset)));
    }
    int64_t Seek(int64_t, int) override { return 0; }
    int64_t Tell() override { return 0; }
    void Finish(bool) override {}
    int reads = 0;

private:
    ~MemoryFile() override = default;
    QByteArray m_bytes;
};

QByteArray Png(const QImage& image) { return qm_testing::PictureBytes(image, "PNG"); }

QByteArray Picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return Png(image);
}

// A viewer shown inside a frame window of the given client size.
struct Shown {
    explicit Shown(QSize client = QSize(400, 300))
    {
        frame.resize(client);
        viewer = new CGFLViewer(&frame);
        viewer->setGeometry(QRect(QPoint(0, 0), client));
        frame.show();
        viewer->show();
    }
    bool Open(const QByteArray& bytes)
    {
        MemoryFile* file = new MemoryFile(bytes);
        const bool ok = viewer->OpenImage(file);
        file->Release();
        return ok;
    }
    QWidget frame;
    CGFLViewer* viewer;
};

QString Scratch(const QString& name) { return QString::fromLocal8Bit(qgetenv("TEST_TMPDIR")) + "/" + name; }

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

}  // namespace

TEST(GflViewer, FileSizeLimits)
{
    const struct {
        uint64_t size;
        int reads;
    } cases[] = {{0, 0}, {104857601, 0}, {104857600, 1}};
    for (const auto& c : cases) {
        Shown shown;
        MemoryFile* file = new MemoryFile(QByteArray(), c.size);
        EXPECT_FALSE(shown.viewer->OpenImage(file));  // zeros are no picture
        EXPECT_EQ(file->reads, c.reads) << c.size;
        file->Release();
    }
}

TEST(GflViewer, PicturesMadeByImageMagick)
{
    if (QStandardPaths::findExecutable("convert").isEmpty()) {
        if (qEnvironmentVariableIsSet("CI")) FAIL() << "convert (imagemagick) is missing";
        GTEST_SKIP() << "convert (imagemagick) is not installed";
    }
    // Left half red (or black), right half blue (or white).
    const struct {
        const char* name;
        QStringList options;
        QString output;
        QRgb left, right;
    } cases[] = {
        {"png", {}, "a.png", qRgb(255, 0, 0), qRgb(0, 0, 255)},
        {"jpeg", {}, "a.jpg", qRgb(255, 0, 0), qRgb(0, 0, 255)},
        {"gif", {}, "a.gif", qRgb(255, 0, 0), qRgb(0, 0, 255)},
        {"bmp", {}, "a.bmp", qRgb(255, 0, 0), qRgb(0, 0, 255)},
        {"tiff", {}, "a.tif", qRgb(255, 0, 0), qRgb(0, 0, 255)},
        {"palette", {}, "PNG8:p.png", qRgb(255, 0, 0), qRgb(0, 0, 255)},
        {"16-bit", {"-depth", "16"}, "PNG48:d.png", qRgb(255, 0, 0), qRgb(0, 0, 255)},
        {"cmyk", {"-colorspace", "CMYK"}, "c.jpg", qRgb(255, 0, 0), qRgb(0, 0, 255)},
        {"grey", {"-colorspace", "Gray"}, "g.png", qRgb(0, 0, 0), qRgb(255, 255, 255)},
        {"1-bit", {"-type", "bilevel"}, "m.png", qRgb(0, 0, 0), qRgb(255, 255, 255)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool mono = c.left == qRgb(0, 0, 0);
        QStringList arguments = {
            "-size", "20x30", mono ? "xc:black" : "xc:red", "-size", "20x30", mono ? "xc:white" : "xc:blue", "+append"};
        arguments << c.options;
        QString output = c.output;
        const QString prefix = output.contains(':') ? output.section(':', 0, 0) + ":" : QString();
        const QString path = Scratch(output.section(':', -1));
        arguments << prefix + path;
        std::vector<std::string> args;
        for (const QString& argument : arguments) args.push_back(argument.toStdString());
        ASSERT_TRUE(testsupport::RunProgram("convert", args));
        const QByteArray bytes = ReadAll(path);
        ASSERT_FALSE(bytes.isEmpty());

        Shown shown;
        ASSERT_TRUE(shown.Open(bytes));
        ASSERT_TRUE(shown.viewer->ApplyImageMode(32830));
        ASSERT_EQ(shown.viewer->GetDisplayWidth(), 40);
        const QImage seen = DibImage(shown.viewer->Display(), shown.viewer->Header());
        for (auto [x, expected] : {std::pair{5, c.left}, {34, c.right}}) {
            const QRgb pixel = seen.pixel(x, 15);
            EXPECT_NEAR(qRed(pixel), qRed(expected), 40) << x;
            EXPECT_NEAR(qGreen(pixel), qGreen(expected), 40) << x;
            EXPECT_NEAR(qBlue(pixel), qBlue(expected), 40) << x;
        }

        // Broken copies: truncated and bit-flipped ones load or are refused,
        // never crash; what loads has the picture's size.
        for (qsizetype cut : {bytes.size() / 2, qsizetype(12), qsizetype(1)}) {
            const bool ok = shown.Open(bytes.left(cut));
            if (ok) {
                EXPECT_LE(shown.viewer->GetImageWidth(), 40);
            }
        }
        for (int seed = 1; seed <= 8; ++seed) {
            QByteArray flipped = bytes;
            for (int i = 0; i < 6; ++i)
                flipped[(seed * 7919 + i * 104729) % flipped.size()] ^= char(1 << ((seed + i) % 8));
            shown.Open(flipped);
        }
    }
}

TEST(GflViewer, APictureDeclaringHugeSizeIsRefused)
{
    QByteArray png = Png(QImage(1, 1, QImage::Format_RGB32));
    // IHDR starts at 8 (length) + 4 (type): width and height are big-endian.
    for (int i = 0; i < 2; ++i) {
        png[16 + 4 * i + 2] = char(0xff);
        png[16 + 4 * i + 3] = char(0xff);
    }
    // The chunk's CRC over its type and data (bytes 12 to 28), so that only
    // the size is wrong.
    uint32_t crc = 0xffffffffu;
    for (int i = 12; i < 29; ++i) {
        crc ^= uint8_t(png[i]);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xffffffffu;
    for (int i = 0; i < 4; ++i) png[29 + i] = char(crc >> (24 - 8 * i));
    ASSERT_EQ(QImage::fromData(png).isNull(), true);
    GFL_LOAD_PARAMS params;
    gflGetDefaultLoadParams(&params);
    GFL_BITMAP* bitmap = reinterpret_cast<GFL_BITMAP*>(1);
    EXPECT_NE(gflLoadBitmapFromMemory(reinterpret_cast<const uint8_t*>(png.constData()), uint32_t(png.size()), &bitmap,
                                      &params, nullptr),
              0);
    EXPECT_EQ(bitmap, nullptr);
    Shown shown;
    EXPECT_FALSE(shown.Open(png));
}

TEST(GflViewer, ZoomSteps)
{
    const struct {
        int width, height;
        double from;
        int direction;
        double to;
    } cases[] = {
        {1000, 1000, 0.15, +1, 0.16}, {1000, 1000, 0.25, +1, 0.35}, {1000, 1000, 0.2, +1, 0.21},
        {1000, 1000, 0.02, -1, 0.01}, {50, 2000, 0.25, -1, 0.2},  // the width stops at 10 pixels
        {50, 60, 0.1, -1, 10.0 / 60},                             // both under: the height wins
    };
    for (const auto& c : cases) {
        Shown shown;
        ASSERT_TRUE(shown.Open(Picture(c.width, c.height)));
        shown.viewer->SetZoomForTest(c.from);
        shown.viewer->onCommand(c.direction > 0 ? kCmdZoomIn : kCmdZoomOut);
        EXPECT_NEAR(shown.viewer->Zoom(), c.to, 1e-9) << c.width << "x" << c.height << " from " << c.from;
        EXPECT_EQ(shown.viewer->ImageMode(), c.direction > 0 ? kCmdZoomIn : kCmdZoomOut);
    }
}

TEST(GflViewer, ScalesAndFitRules)
{
    {  // 90% of 1000 pixels is 899, and then the item is not checked.
        Shown shown;
        ASSERT_TRUE(shown.Open(Picture(1000, 1000)));
        ASSERT_TRUE(shown.viewer->ApplyImageMode(32850));
        EXPECT_EQ(shown.viewer->GetDisplayWidth(), 899);
        EXPECT_EQ(shown.viewer->GetDisplayHeight(), 899);
        shown.viewer->UpdateImageCommands();
        EXPECT_FALSE(shown.viewer->UIState(32850)->checked);
        ASSERT_TRUE(shown.viewer->ApplyImageMode(32854));
        shown.viewer->UpdateImageCommands();
        EXPECT_TRUE(shown.viewer->UIState(32854)->checked) << "50% is exact";
    }
    {  // Large Only keeps the zoom of a small picture; Fit Image to Window does not.
        Shown shown(QSize(400, 300));
        ASSERT_TRUE(shown.Open(Picture(100, 100)));
        shown.viewer->SetZoomForTest(0.5);
        ASSERT_TRUE(shown.viewer->ApplyImageMode(kImageFitLargeOnly));
        EXPECT_DOUBLE_EQ(shown.viewer->Zoom(), 0.5);
        ASSERT_TRUE(shown.viewer->ApplyImageMode(kImageFitToWindow));
        EXPECT_DOUBLE_EQ(shown.viewer->Zoom(), 3.0);
    }
    {  // A size change the viewer did not ask for ends Fit Window to Image.
        Shown shown;
        ASSERT_TRUE(shown.Open(Picture(100, 100)));
        ASSERT_TRUE(shown.viewer->ApplyImageMode(kImageFitWindowToImage));
        EXPECT_TRUE(shown.viewer->FitWindowToImage());
        shown.viewer->resize(250, 260);
        EXPECT_FALSE(shown.viewer->FitWindowToImage());
        shown.viewer->UpdateImageCommands();
        EXPECT_TRUE(shown.viewer->UIState(kImageNoFit)->checked);
    }
}

TEST(GflViewer, FullScreenIgnoresZoomAndRestoresTheFrame)
{
    Shown shown;
    shown.frame.move(40, 50);
    ASSERT_TRUE(shown.Open(Picture(200, 100)));
    ASSERT_TRUE(shown.viewer->ApplyImageMode(32830));
    const QRect before = shown.frame.frameGeometry();
    shown.viewer->HandleCommand(kCmdFullScreen);
    ASSERT_TRUE(shown.viewer->IsFullScreen());
    const double zoom = shown.viewer->Zoom();
    for (uint32_t id : {kCmdZoomIn, kCmdZoomOut, 32832u, kImageFitWidth, uint32_t(ID_FIT_AUTO)})
        shown.viewer->onCommand(id);
    EXPECT_DOUBLE_EQ(shown.viewer->Zoom(), zoom);
    EXPECT_EQ(shown.viewer->ImageMode(), 32830u);
    shown.viewer->HandleCommand(kCmdLeaveFullScreen);
    EXPECT_FALSE(shown.viewer->IsFullScreen());
    EXPECT_EQ(shown.frame.frameGeometry(), before);
}

TEST(BuildDibHeader, Palettes)
{
    GFL_COLORMAP map{};
    map.Red[1] = 10;
    map.Green[1] = 20;
    map.Blue[1] = 30;
    const struct {
        GFL_UINT16 type;
        int used;
        uint16_t bits;
        uint32_t clrUsed;
        std::vector<DibRgbQuad> first;  // blue, green, red
    } cases[] = {
        {GFL_BINARY, 2, 1, 2, {{255, 255, 255, 0}, {0, 0, 0, 0}}},
        {GFL_GREY, 4, 8, 256, {{0, 0, 0, 0}, {85, 85, 85, 0}, {170, 170, 170, 0}, {255, 255, 255, 0}, {0, 0, 0, 0}}},
        {GFL_GREY, 1, 8, 256, {{0, 0, 0, 0}, {0, 0, 0, 0}}},
        {GFL_COLORS, 2, 8, 256, {{0, 0, 0, 0}, {30, 20, 10, 0}, {0, 0, 0, 0}}},
        {GFL_BGR, 0, 24, 0, {{0, 0, 0, 0}}},
    };
    for (const auto& c : cases) {
        GFL_BITMAP bitmap;
        bitmap.Type = c.type;
        bitmap.Width = 33;
        bitmap.Height = 2;
        bitmap.ColorUsed = c.used;
        bitmap.ColorMap = &map;
        DibHeader* header = BuildDibHeader(&bitmap);
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->biSize, 40u);
        EXPECT_EQ(header->biHeight, 2);
        EXPECT_EQ(header->biBitCount, c.bits);
        EXPECT_EQ(header->biClrUsed, c.clrUsed);
        const uint32_t row = c.bits == 1 ? 8 : c.bits == 8 ? 36 : 100;
        EXPECT_EQ(header->biSizeImage, row * 2);
        for (size_t i = 0; i < c.first.size(); ++i) {
            EXPECT_EQ(header->colours[i].blue, c.first[i].blue) << c.type << " " << i;
            EXPECT_EQ(header->colours[i].green, c.first[i].green) << c.type << " " << i;
            EXPECT_EQ(header->colours[i].red, c.first[i].red) << c.type << " " << i;
        }
        std::free(header);
    }
}
