#include "gui/widgets/nine_slice_pixmap.h"

#include <gtest/gtest.h>

#include <QResource>

#include "gui/testing/grab.h"

namespace {

// slices_20_30_10_14.png: 40 x 24 pixels, each pixel's colour made of its
// position, so that any copied pixel can be traced to its source.
const char* const kPicture = ":/pictures/slices_20_30_10_14.png";
const char* const kResources = QM_TEST_TRANSLATIONS_DIR "/test_resources.rcc";

class NineSlice : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QResource::registerResource(QLatin1String(kResources))); }
    void TearDown() override { QResource::unregisterResource(QLatin1String(kResources)); }
    static QImage image(const QPixmap& p) { return p.toImage().convertToFormat(QImage::Format_ARGB32); }
    static QImage source() { return QImage(QLatin1String(kPicture)).convertToFormat(QImage::Format_ARGB32); }
};

TEST_F(NineSlice, CutsFromTheNameAndTheirMinimum)
{
    CNineSlicePixmap named{QLatin1String(kPicture)};
    ASSERT_EQ(named.pixmap().size(), QSize(40, 24));
    ASSERT_EQ(named.cells().size(), 3);
    ASSERT_EQ(named.cells()[0].size(), 3);
    EXPECT_EQ(named.cells()[1][1].source, QRect(20, 10, 10, 4));
    EXPECT_TRUE(named.cells()[1][1].stretchHorizontally && named.cells()[1][1].stretchVertically);
    EXPECT_TRUE(named.cells()[1][0].stretchHorizontally && !named.cells()[1][0].stretchVertically);
    EXPECT_TRUE(!named.cells()[0][1].stretchHorizontally && named.cells()[0][1].stretchVertically);
    EXPECT_TRUE(!named.cells()[2][2].stretchHorizontally && !named.cells()[2][2].stretchVertically);
    EXPECT_EQ(named.minimumSize(), QSize(30, 20));

    struct Case {
        int x1, x2, y1, y2;
        int columns, cellsPerColumn;
        QSize minimum;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0, QSize(40, 24)},      // not cut
        {30, 20, 14, 10, 3, 3, QSize(30, 20)},  // reversed pairs cut the same
        {20, 30, 0, 0, 3, 1, QSize(30, 24)},    // horizontal only
        {0, 0, 10, 14, 1, 3, QSize(40, 20)},    // vertical only
        {0, 30, 0, 0, 3, 1, QSize(40, 24)},     // cut, but the minimum stays
        {41, 30, 10, 14, 0, 0, QSize(40, 24)},  // too wide: not cut at all
        {20, 30, 10, 25, 0, 0, QSize(40, 24)},  // too tall: not cut at all
        {20, 40, 10, 24, 3, 3, QSize(20, 10)},  // the edges themselves are accepted
    };
    for (const Case& c : cases) {
        CNineSlicePixmap p(QLatin1String(kPicture), c.x1, c.x2, c.y1, c.y2);
        SCOPED_TRACE(testing::Message() << c.x1 << " " << c.x2 << " " << c.y1 << " " << c.y2);
        EXPECT_EQ(p.cells().size(), c.columns);
        if (c.columns > 0) {
            EXPECT_EQ(p.cells()[0].size(), c.cellsPerColumn);
        }
        EXPECT_EQ(p.minimumSize(), c.minimum);
    }
    // The reversed pairs give the same picture.
    EXPECT_EQ(image(CNineSlicePixmap(QLatin1String(kPicture), 30, 20, 14, 10).scaled(QSize(70, 50))),
              image(named.scaled(QSize(70, 50))));
}

TEST_F(NineSlice, ScaledCopiesCornersAndStretchesEdges)
{
    CNineSlicePixmap p{QLatin1String(kPicture)};
    const QImage src = source();
    const QImage big = image(p.scaled(QSize(70, 50)));
    ASSERT_EQ(big.size(), QSize(70, 50));
    const int dw = 30, dh = 26;
    // Corners pixel for pixel.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(big.pixel(x, y), src.pixel(x, y)) << x << "," << y;
    for (int y = 14; y < 24; ++y)
        for (int x = 30; x < 40; ++x) ASSERT_EQ(big.pixel(x + dw, y + dh), src.pixel(x, y)) << x << "," << y;
    // The left edge stretches vertically only: its columns keep their colours'
    // horizontal part (red = 6 x).
    for (int y = 10; y < 10 + 4 + dh; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(qRed(big.pixel(x, y)), 6 * x) << x << "," << y;
    // The top edge stretches horizontally only (green = 10 y).
    for (int y = 0; y < 10; ++y)
        for (int x = 20; x < 20 + 10 + dw; ++x) ASSERT_EQ(qGreen(big.pixel(x, y)), 10 * y) << x << "," << y;

    // Smaller than the minimum gives the minimum; the picture's own size the
    // picture itself; at the minimum width the outer columns touch.
    const QPixmap small = p.scaled(QSize(5, 5));
    EXPECT_EQ(small.size(), QSize(30, 20));
    const QImage smallImage = image(small);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(smallImage.pixel(20 + x, 0), src.pixel(30 + x, 0)) << x;
    EXPECT_EQ(p.scaled(QSize(40, 24)).cacheKey(), p.pixmap().cacheKey());

    // Horizontal cut only, at the picture's height: the middle stretched.
    CNineSlicePixmap wide(QLatin1String(kPicture), 20, 30, 0, 0);
    const QImage w = image(wide.scaled(QSize(60, 24)));
    for (int y = 0; y < 24; ++y) {
        EXPECT_EQ(w.pixel(5, y), src.pixel(5, y));
        EXPECT_EQ(w.pixel(55, y), src.pixel(35, y));
    }
}

TEST_F(NineSlice, UncutPicturesAndNamesWithoutNumbers)
{
    for (const QString& name :
         {QStringLiteral(":/icons/normal/recover"), QStringLiteral(":/pictures/slices_20_30_10_14.png")}) {
        CNineSlicePixmap p(name, 0, 0, 0, 0);
        EXPECT_EQ(p.scaled(QSize(300, 300)).cacheKey(), p.pixmap().cacheKey());
        EXPECT_EQ(p.minimumSize(), p.pixmap().size());
    }
    // More than four numbers: the last four count.
    CNineSlicePixmap onlyName(QStringLiteral(":/no_1_2_3_4_5"));
    EXPECT_TRUE(onlyName.cells().isEmpty());
}

TEST_F(NineSlice, ImageViewRedrawsAtItsSize)
{
    CImageView view{QLatin1String(kPicture)};
    EXPECT_EQ(view.minimumSize(), QSize(30, 20));
    view.resize(10, 10);
    EXPECT_EQ(view.size(), QSize(30, 20));
    view.show();
    view.resize(160, 60);
    EXPECT_EQ(view.currentPixmap().size(), QSize(160, 60));
    const QImage shown = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(shown.pixel(159, 59), source().pixel(39, 23));
    qm_testing::grabWidget(&view, QStringLiteral("CImageView"));
}

}  // namespace
