#include "viewer/app/progress_bar_ex.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include "platform/frame/theme_api.h"
#include "viewer/app/theme.h"

namespace {

// Theming on or off for the whole test, and the binder built again after.
class ThemeSwitch {
public:
    explicit ThemeSwitch(bool on)
    {
        if (!on) SetThemeEntryMissingForTest("DrawThemeBackgroundEx", true);
        Theme::ResetThemeApiForTest();
    }
    ~ThemeSwitch()
    {
        ResetThemeOverridesForTest();
        Theme::ResetThemeApiForTest();
    }
};

TEST(MarqueeLayout, AQuarterBlockOfEightPixelChunksMovesAndWraps)
{
    // Inner rectangle 0..100, chunks of 8, a quarter: (100 / 4) / 8 = 3.
    struct Case {
        int32_t offset;
        int32_t storedOffset;
        int runs;
        MarqueeRun first;
        MarqueeRun second;
    };
    const Case cases[] = {
        {0, 0, 1, {0, 3}, {}},
        {10, 10, 1, {10, 3}, {}},
        // 80: the third chunk runs 4 pixels past the end, which show at the
        // start.
        {80, 80, 2, {-4, 1}, {80, 3}},
        // 90: 10 pixels left before the end: one whole chunk and 2 pixels
        // of the next stay at the end, the rest starts over at -2.
        {90, 90, 2, {-2, 2}, {90, 2}},
        {100, 100, 1, {0, 3}, {}},
        {101, 0, 1, {0, 3}, {}},  // past the end: back to the start
        {110, 9, 1, {9, 3}, {}},
    };
    for (const Case& c : cases) {
        int32_t offset = c.offset;
        const MarqueeLayout layout = LayoutMarquee(0, 100, 8, 1, 4, &offset);
        EXPECT_EQ(layout.chunks, 3) << c.offset;
        EXPECT_EQ(offset, c.storedOffset) << c.offset;
        ASSERT_EQ(layout.runCount, c.runs) << c.offset;
        EXPECT_EQ(layout.runs[0].position, c.first.position) << c.offset;
        EXPECT_EQ(layout.runs[0].count, c.first.count) << c.offset;
        if (layout.runCount == 2) {
            EXPECT_EQ(layout.runs[1].position, c.second.position) << c.offset;
            EXPECT_EQ(layout.runs[1].count, c.second.count) << c.offset;
        }
    }
    // A zero denominator counts as 1, a zero chunk as 1 pixel; at least one chunk.
    int32_t offset = 0;
    EXPECT_EQ(LayoutMarquee(0, 100, 0, 1, 0, &offset).chunks, 100);
    EXPECT_EQ(LayoutMarquee(0, 100, 200, 1, 4, &offset).chunks, 1);
}

// Columns of the image that hold the colour (along the middle row).
std::vector<int> ColouredColumns(const QImage& image, QColor colour)
{
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x) {
        if (image.pixelColor(x, image.height() / 2) == colour) columns.push_back(x);
    }
    return columns;
}

TEST(ProgressBarEx, WithoutAThemeTheBlockIsPlainChunksMovingTenPixelsATick)
{
    ThemeSwitch plain(false);
    ASSERT_FALSE(Theme::IsThemingAvailable());
    QWidget parent;
    auto* placeholder = new QProgressBar(&parent);
    placeholder->setGeometry(0, 0, 102, 14);  // inner 100 x 12
    auto* bar = new CProgressBarEx(&parent);
    ASSERT_TRUE(bar->Subclass(placeholder));
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 102, 14));
    EXPECT_EQ(bar->theme, nullptr);
    EXPECT_EQ(bar->ChunkWidth(), 8) << "two thirds of the inner height";
    EXPECT_EQ(bar->ChunkHeight(), 12);
    bar->SetBarColor(RGB(255, 0, 0));
    bar->SetBkColor(RGB(0, 0, 255));
    bar->SetMarquee(true, 50, 1, 4);

    const auto draw = [bar] {
        QImage image(bar->size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        bar->DrawMarquee(painter);
        return ColouredColumns(image, QColor(255, 0, 0));
    };
    // Inner starts at x = 1: chunks at 1, 9, 17, each 6 red + 2 gap pixels.
    std::vector<int> expected;
    for (int chunk = 0; chunk < 3; ++chunk) {
        for (int x = 0; x < 6; ++x) expected.push_back(1 + chunk * 8 + x);
    }
    EXPECT_EQ(draw(), expected);
    bar->StepMarquee();
    EXPECT_EQ(bar->BlockOffset(), 10);
    for (int& x : expected) x += 10;
    EXPECT_EQ(draw(), expected);
    // Near the end the block reappears at the start.
    for (int i = 0; i < 8; ++i) bar->StepMarquee();
    const std::vector<int> wrapped = draw();
    ASSERT_FALSE(wrapped.empty());
    EXPECT_LT(wrapped.front(), 10) << "part of the block is back at the start";
    EXPECT_GT(wrapped.back(), 85);

    bar->SetMarquee(false, 100, 1, 4);
    EXPECT_FALSE(bar->IsMarqueeOn());
    EXPECT_EQ(bar->BlockOffset(), 0);
}

TEST(ProgressBarEx, SmoothBarsDrawOneRectangle)
{
    ThemeSwitch plain(false);
    QWidget parent;
    auto* placeholder = new QProgressBar(&parent);
    placeholder->setGeometry(0, 0, 102, 14);
    placeholder->setProperty("qmStyle", PBS_SMOOTH);
    auto* bar = new CProgressBarEx(&parent);
    ASSERT_TRUE(bar->Subclass(placeholder));
    EXPECT_TRUE(bar->IsSmooth());
    EXPECT_EQ(bar->ChunkWidth(), 1);
    bar->SetBarColor(RGB(255, 0, 0));
    bar->SetMarquee(true, 50, 1, 4);
    QImage image(bar->size(), QImage::Format_RGB32);
    QPainter painter(&image);
    bar->DrawMarquee(painter);
    painter.end();
    const std::vector<int> columns = ColouredColumns(image, QColor(255, 0, 0));
    ASSERT_EQ(columns.size(), 25u) << "a quarter of 100 pixels, no gaps";
    EXPECT_EQ(columns.front(), 1);
}

TEST(ProgressBarEx, AStyleChangeReopensTheTheme)
{
    ThemeSwitch themed(true);
    ASSERT_TRUE(Theme::IsThemingAvailable());
    QWidget parent;
    auto* placeholder = new QProgressBar(&parent);
    placeholder->setGeometry(0, 0, 200, 16);
    auto* bar = new CProgressBarEx(&parent);
    ASSERT_TRUE(bar->Subclass(placeholder));
    ASSERT_NE(bar->theme, nullptr);
    EXPECT_EQ(bar->ChunkWidth(), bar->style()->pixelMetric(QStyle::PM_ProgressBarChunkWidth));
    bar->SetMarquee(true, 50, 1, 4);
    // Closed here, so only the style change can open it again.
    ASSERT_TRUE(bar->CloseThemeData());
    ASSERT_EQ(bar->theme, nullptr);
    auto* windows = QStyleFactory::create(QStringLiteral("Windows"));
    ASSERT_NE(windows, nullptr);
    bar->setStyle(windows);  // sends QEvent::StyleChange
    EXPECT_NE(bar->theme, nullptr) << "opened again for its class list";
    EXPECT_EQ(bar->ChunkWidth(), windows->pixelMetric(QStyle::PM_ProgressBarChunkWidth, nullptr, bar))
        << "the chunks are measured again";
    bar->setStyle(nullptr);
    delete windows;
}

TEST(ThemeApi, OneMissingEntryTurnsThemingOff)
{
    {
        ThemeSwitch themed(true);
        EXPECT_TRUE(Theme::IsThemingAvailable());
        for (const char* name : Theme::CThemeAPI::kEntryNames) {
            EXPECT_NE(GetThemeProcAddress(Theme::themeApi().module, name), nullptr) << name;
        }
    }
    // "OpenThemeData" exists, the last entry does not: off.
    SetThemeEntryMissingForTest("DrawThemeBackgroundEx", true);
    Theme::ResetThemeApiForTest();
    EXPECT_FALSE(Theme::IsThemingAvailable());
    EXPECT_NE(Theme::themeApi().entries[Theme::kOpenThemeData], nullptr);
    Theme::CTheme holder;
    QWidget window;
    EXPECT_EQ(holder.OpenThemeData(&window, u"PROGRESS"), nullptr);
    EXPECT_TRUE(holder.CloseThemeData()) << "nothing open";
    // A missing entry in the middle stops the binding there.
    ResetThemeOverridesForTest();
    SetThemeEntryMissingForTest("GetThemeColor", true);
    Theme::ResetThemeApiForTest();
    EXPECT_FALSE(Theme::IsThemingAvailable());
    EXPECT_EQ(Theme::themeApi().entries[Theme::kGetThemeInt], nullptr);
    // No library at all.
    ResetThemeOverridesForTest();
    SetThemeLibraryMissingForTest(true);
    Theme::ResetThemeApiForTest();
    EXPECT_EQ(Theme::themeApi().module, nullptr);
    EXPECT_FALSE(Theme::IsThemingAvailable());
    ResetThemeOverridesForTest();
    Theme::ResetThemeApiForTest();
}

TEST(ThemeApi, TheMixInKeepsItsClassListAndTheme)
{
    Theme::ResetThemeApiForTest();
    class Window : public QWidget, public Theme::CThemeImpl<Window> {};
    Window window;
    EXPECT_NE(window.OpenThemeForClass(u"PROGRESS"), nullptr);
    EXPECT_EQ(QString::fromUtf16(window.classList), QStringLiteral("PROGRESS"));
    EXPECT_EQ(window.OpenThemeForClass(u"NOSUCHCLASS"), nullptr) << "a class the style does not draw";
    EXPECT_TRUE(window.SetThemeClassNames(nullptr));
    EXPECT_EQ(window.classList, nullptr);
    window.ReopenTheme();  // nothing without a class list
    EXPECT_EQ(window.theme, nullptr);

    // The themed client edge paints the border and leaves the inside.
    ASSERT_NE(window.OpenThemeForClass(u"EDIT"), nullptr);
    window.resize(60, 40);
    QImage image(window.size(), QImage::Format_RGB32);
    image.fill(QColor(1, 2, 3));
    QPainter painter(&image);
    EXPECT_TRUE(Theme::DrawThemedClientEdge(window.theme, &window, &painter, nullptr, nullptr, 0, 0));
    painter.end();
    EXPECT_EQ(image.pixelColor(30, 20), QColor(1, 2, 3)) << "the client area is untouched";
    EXPECT_NE(image.pixelColor(0, 20), QColor(1, 2, 3)) << "the edge is drawn";
}

}  // namespace
